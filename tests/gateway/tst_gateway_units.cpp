// Unit names of devices from their registration packets, by the production line's units table:
// each row's REGDATA with {unit} and {imei} put in, as text or hex, bound to its IMEI or open to
// any; the first row that fits wins.
#include "RegistrationUnits.h"
#include "UnitsTable.h"

#include <QTest>

// Each case builds its own UnitsTable and RegistrationUnits, so no match state carries over
// between cases.
class TestGatewayUnits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitOf_data();
    void unitOf();
    void rowsWithoutRegdataNameNothing();
    void largeTableNamesEveryDevice();
};

// Each row gives a units CSV, the raw registration packet and the unit expected, an empty unit
// meaning UnitOf finds none.
void TestGatewayUnits::unitOf_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("registration");
    QTest::addColumn<QString>("unit");  // empty: no unit

    // Rows with an empty imei are open to any IMEI and PUMP-2 is bound to one. A REGDATA starting
    // "H," is hex and is quoted because of its comma.
    const QByteArray open = "unit,imei,REGDATA\n"
                            "PUMP-1,,REG{unit}\n"
                            "PUMP-2,868120034567891,REG{unit}-{imei}\n"
                            "ANY-1,,ID{imei}@{unit}\n"
                            "HEX-1,,\"H,41 42 43\"\n"
                            "HEXIMEI,,\"H,FF{imei}0\"\n"
                            "CN-1,,站{unit}\n";
    QTest::newRow("text with {unit}") << open << QByteArray("REGPUMP-1") << "PUMP-1";
    QTest::newRow("text, another unit's name") << open << QByteArray("REGPUMP-3") << "";
    QTest::newRow("text cut short") << open << QByteArray("REGPUMP-") << "";
    QTest::newRow("bound IMEI, its own") << open << QByteArray("REGPUMP-2-868120034567891") << "PUMP-2";
    QTest::newRow("bound IMEI, another device's") << open << QByteArray("REGPUMP-2-868120034567892") << "";
    // An open {imei} takes exactly 15 decimal digits: the next three rows fail on 14, on 16, and
    // on a letter among 15.
    QTest::newRow("open {imei}, any 15 digits") << open << QByteArray("ID123456789012345@ANY-1") << "ANY-1";
    QTest::newRow("open {imei}, 14 digits") << open << QByteArray("ID12345678901234@ANY-1") << "";
    QTest::newRow("open {imei}, 16 digits") << open << QByteArray("ID1234567890123456@ANY-1") << "";
    QTest::newRow("open {imei}, a letter among them") << open << QByteArray("ID12345678901234X@ANY-1") << "";
    // Hex "41 42 43" is matched as three bytes, so "ABC" fits; one byte more and the whole packet
    // no longer fits.
    QTest::newRow("hex compares bytes") << open << QByteArray("ABC") << "HEX-1";
    QTest::newRow("hex, one byte more") << open << QByteArray("ABCD") << "";
    // The 15 digits fill 15 nibbles, so FF, then 123456789012345, then a 0 nibble makes 18 hex
    // digits, or 9 bytes.
    QTest::newRow("hex with {imei}: its digits as hex digits")
        << open << QByteArray::fromHex("FF1234567890123450") << "HEXIMEI";
    QTest::newRow("hex with {imei}: a digit that is not decimal")
        << open << QByteArray::fromHex("FF12345678901234A0") << "";
    // The packet carries the text's GBK bytes followed by "CN-1", so the match is by GBK and not
    // by UTF-8.
    QTest::newRow("text is sent as GBK") << open
                                         << QByteArray("\xD5\xBE"
                                                       "CN-1")
                                         << "CN-1";
    QTest::newRow("the same text as UTF-8 is another packet") << open << QByteArray("站CN-1") << "";
    QTest::newRow("empty packet") << open << QByteArray() << "";

    // FIRST is open, SECOND exact and THIRD bound to 111111111111111. File order alone decides, so
    // the first two cases both name FIRST.
    const QByteArray repeated = "unit,imei,REGDATA\n"
                                "FIRST,,DTU{imei}\n"
                                "SECOND,,DTU123456789012345\n"
                                "THIRD,111111111111111,DTU{imei}\n";
    QTest::newRow("two rows fit: the first in the file") << repeated << QByteArray("DTU123456789012345") << "FIRST";
    // FIRST fits any 15 digits, so it wins even over THIRD, which is bound to exactly these.
    QTest::newRow("an exact row after an open one") << repeated << QByteArray("DTU111111111111111") << "FIRST";
    const QByteArray exactFirst = "unit,imei,REGDATA\n"
                                  "EXACT,,DTU123456789012345\n"
                                  "OPEN,,DTU{imei}\n";
    // With the exact row first, its packet names EXACT and any other 15 digits fall through to
    // OPEN.
    QTest::newRow("an exact row before an open one") << exactFirst << QByteArray("DTU123456789012345") << "EXACT";
    QTest::newRow("the open one for the others") << exactFirst << QByteArray("DTU123456789012346") << "OPEN";
    // A table without an imei column; both {imei} in one REGDATA must carry the same 15 digits.
    const QByteArray twice = "unit,REGDATA\nTWICE,{imei}/{imei}\n";
    QTest::newRow("{imei} twice: the same digits") << twice << QByteArray("123456789012345/123456789012345") << "TWICE";
    QTest::newRow("{imei} twice: other digits") << twice << QByteArray("123456789012345/123456789012346") << "";
    // An "A," prefix makes the rest plain text, so "A,H,1" matches the bytes "H,1" and not hex.
    const QByteArray marker = "unit,REGDATA\nPLAIN,\"A,H,1\"\n";
    QTest::newRow("A, marks plain text that begins with H,") << marker << QByteArray("H,1") << "PLAIN";
}

void TestGatewayUnits::unitOf()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, registration);
    QFETCH(QString, unit);
    UnitsTable table;
    const Result<UnitsFailure> parsed = table.Parse(csv, QStringLiteral("units.csv"));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    const RegistrationUnits units(table);
    const std::optional<QString> found = units.UnitOf(registration);
    QCOMPARE(found.value_or(QString()), unit);
    // Tells a found unit with an empty name apart from no unit, which value_or alone would hide.
    QCOMPARE(found.has_value(), !unit.isEmpty());
}

void TestGatewayUnits::rowsWithoutRegdataNameNothing()
{
    UnitsTable table;
    // Row A has an empty REGDATA and is left out, so Count is 1 and neither an empty packet nor
    // "dev" names A.
    QVERIFY(table.Parse("unit,DEVICE,REGDATA\nA,dev,\nB,,REGB\n", QStringLiteral("units.csv")).ok());
    const RegistrationUnits units(table);
    QCOMPARE(units.Count(), 1);
    QVERIFY(!units.UnitOf(QByteArray()).has_value());
    QVERIFY(!units.UnitOf("dev").has_value());
    QCOMPARE(units.UnitOf("REGB").value_or(QString()), QStringLiteral("B"));

    UnitsTable noColumn;
    // With no REGDATA column at all, every row is left out.
    QVERIFY(noColumn.Parse("unit,DEVICE\nA,dev\n", QStringLiteral("units.csv")).ok());
    QCOMPARE(RegistrationUnits(noColumn).Count(), 0);
}

// A table of a whole production run, half its rows open to any IMEI: every device is named by
// its own row, whichever kind of row it is.
void TestGatewayUnits::largeTableNamesEveryDevice()
{
    // Even rows are open to any IMEI and odd rows are bound to 868120000000000 plus i. Both kinds
    // share the pattern REG{unit}{imei}.
    QByteArray csv = "unit,imei,REGDATA\n";
    constexpr int kRows = 20000;
    for (int i = 0; i < kRows; ++i) {
        // Zero-padded to five digits, for example i = 7 gives U00007, so no unit's name is a
        // prefix of another's.
        const QByteArray unit = "U" + QByteArray::number(i).rightJustified(5, '0');
        if (i % 2 == 0)
            csv += unit + ",,REG{unit}{imei}\n";
        else
            csv += unit + "," + QByteArray::number(868120000000000LL + i) + ",REG{unit}{imei}\n";
    }
    UnitsTable table;
    QVERIFY(table.Parse(csv, QStringLiteral("units.csv")).ok());
    const RegistrationUnits units(table);
    QCOMPARE(units.Count(), kRows);
    // A step of 7 visits both kinds: i = 7 is a bound row with IMEI 868120000000007, and i = 14 is
    // an open row.
    for (int i = 0; i < kRows; i += 7) {
        const QByteArray unit = "U" + QByteArray::number(i).rightJustified(5, '0');
        const QByteArray imei = QByteArray::number(868120000000000LL + i);
        QCOMPARE(units.UnitOf("REG" + unit + imei).value_or(QString()), QString::fromLatin1(unit));
    }
    // U00001 is bound to ...001, so ...002 fails its row. No open row has an odd unit name, so
    // nothing else fits.
    QVERIFY(!units.UnitOf("REGU00001868120000000002").has_value());
}

QTEST_GUILESS_MAIN(TestGatewayUnits)
#include "tst_gateway_units.moc"
