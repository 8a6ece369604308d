// The units table of a production line: RFC 4180 as spreadsheets write it, every problem named
// by its line and column before a station starts, and each unit's values with {unit} and
// {imei} put in.
#include "UnitsTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Parsing, the reported problems, row lookups and placeholder substitution of UnitsTable are
// tested, along with the CsvReader it reads with and the size limit of Load.
class TestStationUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tables_data();
    void tables();
    void problemText();
    void values();
    void substitute();
    void csvFields_data();
    void csvFields();
    void boundedReading_data();
    void boundedReading();
};

// Each problem as "LINE:COLUMN" in file order.
static QStringList Places(const UnitsTable& table)
{
    // Problems come back in the order the table reports them, and each is printed here as
    // line:column.
    QStringList places;
    for (const UnitsTable::Problem& p : table.Problems())
        places << QStringLiteral("%1:%2").arg(p.line).arg(p.column);
    return places;
}

void TestStationUnits::tables_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");  // LINE:COLUMN of each; empty: the table is good
    QTest::addColumn<QString>("firstText");  // part of the first problem's text
    QTest::addColumn<QStringList>("units");  // the units read from a good table

    // A good row expects no problems and no problem text, only the units in file order.
    auto good = [](const char* name, const QByteArray& csv, const QStringList& units) {
        QTest::newRow(name) << csv << QStringList() << QString() << units;
    };
    // A bad row expects no units, because a table with problems offers no rows.
    auto bad = [](const char* name, const QByteArray& csv, const QStringList& problems, const QString& text) {
        QTest::newRow(name) << csv << problems << text << QStringList();
    };

    // {imei} is accepted in a cell even where the imei column is empty, since the IMEI is put in
    // only when values are asked for.
    good("good file", "unit,imei,DEVICE,REGDATA\nA0001,,{imei},REG{unit}\nA0002,868120034567891,,\n",
         {"A0001", "A0002"});
    good("CR LF line ends", "unit,DEVICE\r\nA1,x\r\nA2,y\r\n", {"A1", "A2"});
    good("no line end at the end", "unit,DEVICE\nA1,x\nA2,y", {"A1", "A2"});
    // Blank lines, including a line of only CR LF, are skipped and yield no unit.
    good("blank lines", "unit,DEVICE\n\nA1,x\n\r\n", {"A1"});
    // The byte-order mark is dropped, so the first header name still reads as unit.
    good("byte-order mark", "\xEF\xBB\xBFunit,DEVICE\nA1,x\n", {"A1"});
    good("quoted fields", "\"unit\",REGDATA\n\"A,1\",\"say \"\"hi\"\", then, more\"\n", {"A,1"});
    // Header names are matched after trimming and without regard to case. A settings-file name is
    // accepted for a parameter as well as its device key.
    good("settings-file keys and case", " Unit ,自定义本机设备标识,regdata,IMEI\nA1,{imei},r,\n", {"A1"});
    good("Chinese unit", "unit,DEVICE\n单元一,{unit}\n", {"单元一"});
    // The hex forms begin with "H," and so must be quoted to keep the comma inside the field.
    good("hex flag", "unit,DEVICE,HEARTDATA\nA1,\"H,{imei}\",\"H,31 32 33\"\n", {"A1"});
    good("switch, list and work mode", "unit,DEBUG,BAUDRATE,WORKTYPE\nA1,开,9600,触发上线-数据触发\n", {"A1"});

    // Column 0 marks a problem with a whole line rather than with one field.
    bad("empty file", "", {"1:0"}, "no header row");
    bad("header only", "unit,DEVICE\n", {"2:0"}, "no unit rows");
    bad("no unit column", "DEVICE,REGDATA\nx,y\n", {"1:0"}, "no unit column");
    bad("unknown column", "unit,DEVICE,COLOUR\nA1,x,red\n", {"1:3"}, "unknown column");
    bad("column without a name", "unit,,DEVICE\nA1,,x\n", {"1:2"}, "without a name");
    // The second header names the same parameter as DEVICE, so the problem is placed at column 3
    // and its text points back to column 2.
    bad("same parameter twice", "unit,DEVICE,自定义本机设备标识\nA1,x,y\n", {"1:3"}, "column 2");
    bad("unit column twice", "unit,imei,UNIT\nA1,,A2\n", {"1:3"}, "column 1");
    // A duplicate is placed where it repeats, and the text names the line where it first appeared.
    bad("duplicate unit", "unit,DEVICE\nA1,x\nA2,y\nA1,z\n", {"4:1"}, "first on line 2");
    bad("duplicate IMEI", "unit,imei\nA1,868120034567890\nA2,868120034567890\n", {"3:2"}, "first on line 2");
    bad("IMEI of 14 digits", "unit,imei\nA1,86812003456789\n", {"2:2"}, "not 15 digits");
    bad("IMEI with a letter", "unit,imei\nA1,86812003456789X\n", {"2:2"}, "not 15 digits");
    bad("empty unit", "unit,DEVICE\n,x\n", {"2:1"}, "empty unit");
    bad("blank unit", "unit,DEVICE\n  ,x\n", {"2:1"}, "empty unit");
    bad("unit with a tab", "unit,DEVICE\n\"A\t1\",x\n", {"2:1"}, "control character");
    // 14400 is refused as a BAUDRATE value, and the text names the column.
    bad("value the page refuses", "unit,BAUDRATE\nA1,14400\n", {"2:2"}, "BAUDRATE");
    bad("switch in device form", "unit,DEBUG\nA1,ON\n", {"2:2"}, "DEBUG");
    // The cell passes as written but is refused once a 15-digit IMEI is put in; the check is made
    // with the substituted text.
    bad("refused only once the IMEI is in", "unit,DEVICE\nA1,SN{imei}\n", {"2:2"}, "15-digit IMEI");
    bad("hex text over the limit", "unit,DEVICE\nA1,\"H,00112233445566778\"\n", {"2:2"}, "16 bytes");
    // 65536 is one past the largest port, 65535.
    bad("port over the range", "unit,主数据中心端口号码\nA1,65536\n", {"2:2"}, "65535");
    // An extra field is placed at its own column, while a missing field is placed at column 0 of
    // its line.
    bad("too many fields", "unit,DEVICE\nA1,x,y\n", {"2:3"}, "3 fields");
    bad("too few fields", "unit,DEVICE,REGDATA\nA1,x\n", {"2:0"}, "2 fields");
    // Parsing does not stop at the first problem: the bad IMEI "1", the repeated unit A1 and the
    // SN{imei} value are all reported, in file order.
    bad("every problem, in file order", "unit,imei,DEVICE\nA1,1,x\nA1,,SN{imei}\n", {"2:2", "3:1", "3:3"},
        "not 15 digits");
    // A line break inside quotes is a physical line: the rows after it are counted with it.
    bad("embedded line break", "unit,REGDATA\nA1,\"first\nsecond\"\nA1,z\n", {"2:2", "4:1"}, "control character");
    // The unclosed quote is reported where it opens and takes in the rest of the file, so A3
    // raises no problem of its own.
    bad("quote never closed", "unit,REGDATA\nA1,x\nA2,\"open\n\nA3,y\n", {"3:2"}, "never closed");
    bad("quote inside an unquoted field", "unit,REGDATA\nA1,say \"hi\"\n", {"2:2"}, "quote inside");
    bad("text after the closing quote", "unit,REGDATA\nA1,\"x\"y\n", {"2:2"}, "after the closing quote");
    bad("bare CR", "unit,REGDATA\rA1,x\r", {"1:2"}, "CR without LF");
    // Bytes that do not form valid UTF-8 are reported at the field that holds them.
    bad("not UTF-8", "unit,REGDATA\nA1,ok\nA2,\xB5\xA5\xD4\xAA\n", {"3:2"}, "not UTF-8");
    bad("overlong UTF-8", "unit,REGDATA\nA1,\xC0\xAF\n", {"2:2"}, "not UTF-8");
}

void TestStationUnits::tables()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    QFETCH(QString, firstText);
    QFETCH(QStringList, units);

    UnitsTable table;
    // The name passed with the bytes is the one used in problem texts.
    const Result<UnitsFailure> read = table.Parse(csv, QStringLiteral("units.csv"));
    QCOMPARE(Places(table), problems);
    QCOMPARE(read.ok(), problems.isEmpty());
    if (!read) {
        QCOMPARE(read.kind(), UnitsFailure::Invalid);
        QVERIFY2(table.Problems().first().text.contains(firstText), qPrintable(table.Problems().first().text));
        // After a failed parse, Generation is 0. A good parse makes it non-zero, as checked below.
        QCOMPARE(table.Count(), 0);  // an unusable table offers no rows
        QCOMPARE(table.Generation(), quint64(0));
        return;
    }
    QStringList read_units;
    for (int row = 0; row < table.Count(); ++row)
        read_units << table.Unit(row);
    QCOMPARE(read_units, units);
    QVERIFY(table.Generation() != 0);
}

// The failure's text names the file, line, column and the column's name, one problem a line.
void TestStationUnits::problemText()
{
    UnitsTable table;
    const Result<UnitsFailure> read
        = table.Parse("unit,imei,DEVICE\nA1,1,x\nA2,,\"SN{imei}\"\n", QStringLiteral("line3/units.csv"));
    QVERIFY(!read);
    const QStringList lines = read.error().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("line3/units.csv:2: column 2 (imei): ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("line3/units.csv:3: column 3 (DEVICE): ")), qPrintable(lines[1]));
    // The text quotes the value as it was checked, with fifteen nines where {imei} stood.
    QVERIFY2(lines[1].contains(QStringLiteral("SN999999999999999")), qPrintable(lines[1]));

    // Beyond the kept problems the rest are counted.
    QByteArray many = "unit,imei\n";
    // Each row carries the bad IMEI "1", so there is one problem per row. Only kMaxProblems are
    // kept, and the last line of the text counts the other 7.
    for (int i = 0; i < UnitsTable::kMaxProblems + 7; ++i)
        many += "A" + QByteArray::number(i) + ",1\n";
    const Result<UnitsFailure> manyRead = table.Parse(many, QStringLiteral("u.csv"));
    QCOMPARE(table.Problems().size(), UnitsTable::kMaxProblems);
    QVERIFY2(manyRead.error().endsWith(QStringLiteral("u.csv: 7 more problems")), qPrintable(manyRead.error()));
}

void TestStationUnits::values()
{
    UnitsTable table;
    const Result<UnitsFailure> read = table.Parse("unit,imei,DEVICE,REGDATA,DPSWD,HEARTDATA\n"
                                                  "A0042,,{imei},REG{unit}-{imei},123456,\n"
                                                  "A0043,868120034567899,\"H,{imei}\",,,{unit}\n",
                                                  QStringLiteral("units.csv"));
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(table.Count(), 2);
    // Columns lists only the parameter columns, in table order, leaving out unit and imei.
    QCOMPARE(table.Columns(),
             (QList<ParamKey>{ParamKey::DEVICE, ParamKey::REGDATA, ParamKey::DPSWD, ParamKey::HEARTDATA}));
    QCOMPARE(table.Imei(0), QString());
    QCOMPARE(table.Imei(1), QStringLiteral("868120034567899"));
    QCOMPARE(table.RowOfImei(QStringLiteral("868120034567899")), std::optional<int>(1));
    QCOMPARE(table.RowOfUnit(QStringLiteral("A0042")), std::optional<int>(0));
    QCOMPARE(table.RowOfUnit(QStringLiteral("a0042")), std::nullopt);  // units are compared exactly
    QCOMPARE(table.Line(1), 3);

    UnitValues values;
    // Row 0 has no IMEI of its own, so {imei} takes the argument passed here.
    QVERIFY(table.Values(0, QStringLiteral("868120034567890"), &values));
    // An empty cell gives no value of the unit's own.
    QCOMPARE(values,
             (UnitValues{{ParamKey::DEVICE, QStringLiteral("868120034567890")},
                         {ParamKey::REGDATA, QStringLiteral("REGA0042-868120034567890")},
                         {ParamKey::DPSWD, QStringLiteral("123456")}}));
    // Row 1's empty REGDATA and DPSWD cells are left out, and HEARTDATA takes its own unit name.
    QVERIFY(table.Values(1, QStringLiteral("868120034567899"), &values));
    QCOMPARE(values,
             (UnitValues{{ParamKey::DEVICE, QStringLiteral("H,868120034567899")},
                         {ParamKey::HEARTDATA, QStringLiteral("A0043")}}));

    // The real IMEI is checked again: one longer than the table was checked with is refused.
    const Result<> tooLong = table.Values(0, QStringLiteral("86812003456789012"), &values);
    // A refused value leaves values empty rather than keeping the previous row's values.
    QVERIFY(!tooLong);
    QVERIFY2(tooLong.error().contains(QStringLiteral("DEVICE")), qPrintable(tooLong.error()));
    QVERIFY(values.isEmpty());
}

void TestStationUnits::substitute()
{
    // Every occurrence of each placeholder is replaced.
    QCOMPARE(UnitsTable::Substitute(QStringLiteral("{unit}/{imei}/{unit}"), QStringLiteral("U"), QStringLiteral("1")),
             QStringLiteral("U/1/U"));
    // One pass: a unit name holding a placeholder is put in as it stands.
    QCOMPARE(UnitsTable::Substitute(QStringLiteral("{unit}-{imei}"), QStringLiteral("{imei}"), QStringLiteral("1")),
             QStringLiteral("{imei}-1"));
    // Other braces and other spellings stay.
    QCOMPARE(UnitsTable::Substitute(QStringLiteral("{\"id\":\"{unit}\"}{Unit}{imei"), QStringLiteral("U"),
                                    QStringLiteral("1")),
             QStringLiteral("{\"id\":\"U\"}{Unit}{imei"));
    QVERIFY(UnitsTable::IsImei(QStringLiteral("868120034567890")));
    QVERIFY(!UnitsTable::IsImei(QStringLiteral("86812003456789")));
    // IsImei accepts exactly 15 ASCII digits, so 14 digits or a full-width digit fail.
    QVERIFY(!UnitsTable::IsImei(QStringLiteral("８68120034567890")));  // a full-width digit
}

// The reader itself: fields, their lines and columns.
void TestStationUnits::csvFields_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("fields");  // "LINE:COLUMN=text", record by record, "|" between records

    QTest::newRow("plain") << QByteArray("a,b\nc,d\n") << QStringList{"1:1=a", "1:2=b", "|", "2:1=c", "2:2=d"};
    // A trailing comma gives an empty last field. The reader itself allows records of different
    // lengths.
    QTest::newRow("empty fields") << QByteArray(",\n,x,\n")
                                  << QStringList{"1:1=", "1:2=", "|", "2:1=", "2:2=x", "2:3="};
    QTest::newRow("quoted line break and CR LF")
        << QByteArray("\"a\r\nb\",c\r\nd\r\n") << QStringList{"1:1=a\r\nb", "2:2=c", "|", "3:1=d"};
    QTest::newRow("doubled quotes") << QByteArray("\"\"\"\",\"x\"\"y\"\n") << QStringList{"1:1=\"", "1:2=x\"y"};
    // A quoted empty field makes a record with one empty field, unlike a blank line.
    QTest::newRow("quoted empty line is a record") << QByteArray("\"\"\n") << QStringList{"1:1="};
    // A comma at the end of the file gives a final empty field even without a line end.
    QTest::newRow("comma at the end of the file") << QByteArray("a,") << QStringList{"1:1=a", "1:2="};
    // The reader keeps spaces around fields, so any trimming of header names happens in
    // UnitsTable.
    QTest::newRow("blanks kept") << QByteArray(" a , b \n") << QStringList{"1:1= a ", "1:2= b "};
}

void TestStationUnits::csvFields()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, fields);
    const CsvReader reader(csv);
    QVERIFY(reader.Ok());
    QStringList got;
    for (const CsvReader::Record& record : reader.Records()) {
        // "|" separates records in the expected list.
        if (!got.isEmpty())
            got << QStringLiteral("|");
        for (const CsvReader::Field& f : record.fields)
            got << QStringLiteral("%1:%2=%3").arg(f.line).arg(f.column).arg(f.text);
    }
    QCOMPARE(got, fields);
}

// The reading stops at the size limit, whatever the file: no endless read, no huge buffer.
void TestStationUnits::boundedReading_data()
{
    QTest::addColumn<QString>("path");  // "TMP/..." is made in a temporary folder
    QTest::addColumn<qint64>("bytes");  // size of the file made there (-1: none)
    QTest::addColumn<bool>("ok");
    // /dev/zero never ends, so only the size limit can stop the read.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << qint64(-1) << false;
    // A file of exactly kMaxFileBytes is read, while one byte more is refused as Unreadable.
    QTest::newRow("one byte over") << QStringLiteral("TMP/big.csv") << UnitsTable::kMaxFileBytes + 1 << false;
    QTest::newRow("at the limit") << QStringLiteral("TMP/limit.csv") << UnitsTable::kMaxFileBytes << true;
    QTest::newRow("missing") << QStringLiteral("TMP/missing.csv") << qint64(-1) << false;
    // A folder cannot be read as a table.
    QTest::newRow("a folder") << QStringLiteral("TMP") << qint64(-1) << false;
}

void TestStationUnits::boundedReading()
{
    QFETCH(QString, path);
    QFETCH(qint64, bytes);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    // TMP is replaced by the temporary folder, so rows can name files that do not exist yet.
    path.replace(QStringLiteral("TMP"), dir.path());
    if (bytes >= 0) {
        // A good table padded with blank lines to the size asked for.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray head = "unit,DEVICE\nA1,x\n";
        file.write(head);
        // The padding is all line feeds, which parse as blank lines, so a file at the limit still
        // holds the one unit A1.
        file.write(QByteArray(bytes - head.size(), '\n'));
        file.close();
    }
    UnitsTable table;
    // Load reads the file and then parses it. Every read failure here is Unreadable, and its text
    // names the path.
    const Result<UnitsFailure> read = table.Load(path);
    QVERIFY2(read.ok() == ok, qPrintable(read.error()));
    if (!ok) {
        QCOMPARE(read.kind(), UnitsFailure::Unreadable);
        QVERIFY2(read.error().contains(path), qPrintable(read.error()));
    } else {
        QCOMPARE(table.Count(), 1);
    }
}

QTEST_GUILESS_MAIN(TestStationUnits)
#include "tst_station_units.moc"
