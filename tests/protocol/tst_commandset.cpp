/*
 * Checks how CommandSet builds device lines. A set line is "QK+", the key, "=", the value's GBK
 * bytes and CRLF, and the hex form puts "H," before the value. A value with CR, LF or a character
 * lacking a GBK form gives no line. Each refused row also needs IsSendableValue to reject the
 * value, so the builders and that check agree.
 */
#include "CommandSet.h"

#include <QTest>

class TestCommandSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setCommand_data();
    void setCommand();
    void fixedLines();
};

void TestCommandSet::setCommand_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("expected");  // empty: refused

    QTest::newRow("baud") << QByteArray("BAUDRATE") << QStringLiteral("9600") << false
                          << QByteArray("QK+BAUDRATE=9600\r\n");
    QTest::newRow("empty value") << QByteArray("CHECKBIT") << QString() << false << QByteArray("QK+CHECKBIT=\r\n");
    QTest::newRow("hex form") << QByteArray("REGDATA") << QStringLiteral("31 32") << true
                              << QByteArray("QK+REGDATA=H,31 32\r\n");
    QTest::newRow("hex empty") << QByteArray("DEVICE") << QString() << true << QByteArray("QK+DEVICE=H,\r\n");
    QTest::newRow("GBK bytes") << QByteArray("GNOD") << QStringLiteral("中国") << false
                               << QByteArray("QK+GNOD=\xd6\xd0\xb9\xfa\r\n");
    // A plain value that already starts with "H," is sent as given; only the hex builder adds the
    // marker.
    QTest::newRow("H, without hex flag kept")
        << QByteArray("REGDATA") << QStringLiteral("H,01") << false << QByteArray("QK+REGDATA=H,01\r\n");
    // A CR or LF in a value would end the line early and let the rest reach the device as a second
    // command, such as QK+RESET here.
    QTest::newRow("CR refused") << QByteArray("DUSER") << QStringLiteral("1\rQK+RESET") << false << QByteArray();
    QTest::newRow("LF refused") << QByteArray("GNOD") << QStringLiteral("a\nQK+SAVE") << false << QByteArray();
    QTest::newRow("CR LF refused in hex") << QByteArray("SHUTDATA") << QStringLiteral("01\r\n") << true << QByteArray();
    QTest::newRow("no GBK form refused") << QByteArray("GNOD") << QStringLiteral("a\U0001F600") << false
                                         << QByteArray();
}

void TestCommandSet::setCommand()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    QFETCH(bool, hex);
    QFETCH(QByteArray, expected);
    const auto line = hex ? CommandSet::BuildHexSetCommand(key, value) : CommandSet::BuildSetCommand(key, value);
    // An empty expected line marks a refused value. No accepted line is empty, since even an empty
    // value yields "QK+KEY=\r\n".
    if (expected.isEmpty()) {
        QVERIFY(!line.has_value());
        QVERIFY(!CommandSet::IsSendableValue(value));
    } else {
        QVERIFY(line.has_value());
        QCOMPARE(*line, expected);
    }
}

void TestCommandSet::fixedLines()
{
    QCOMPARE(CommandSet::BuildCommand("VER"), QByteArray("QK+VER\r\n"));
    QCOMPARE(CommandSet::kReadAgain, QByteArray("QK+READ=2\r\n"));
    // BuildPayloadHead gives a set line's opening without value or line end, with "H," only when
    // asked.
    QCOMPARE(CommandSet::BuildPayloadHead("HEARTDATA", true), QByteArray("QK+HEARTDATA=H,"));
    QCOMPARE(CommandSet::BuildPayloadHead("HEARTDATA", false), QByteArray("QK+HEARTDATA="));
}

QTEST_GUILESS_MAIN(TestCommandSet)
#include "tst_commandset.moc"
