// The pages' rules from the parameter table, one function each, and the settings-file value
// check built on them: a value the pages would refuse, or that would not reach the device as
// written, is named.
#include "ParamCheck.h"
#include "SettingsFileCheck.h"

#include <QTest>

// Registers ParamKey with Qt's meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(ParamKey)

class TestParamCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileValues_data();
    void fileValues();
    void textValues_data();
    void textValues();
    void editRule_data();
    void editRule();
    void pageRules_data();
    void pageRules();
};

// Each row names a parameter, a value as it would appear in a settings file, and whether the file
// check takes it.
void TestParamCheck::fileValues_data()
{
    QTest::addColumn<ParamKey>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    using K = ParamKey;
    auto row = [](const char* name, K key, const QString& value, bool accepted) {
        QTest::newRow(name) << key << value << accepted;
    };
    row("phone of 11 digits", K::DUSER, QStringLiteral("13800000000"), true);
    row("phone of 12 digits", K::DUSER, QStringLiteral("138000000001"), false);
    row("password of 7 bytes", K::DPSWD, QStringLiteral("1234567"), false);
    // An empty text passes for text and number parameters alike, as the empty password, interval
    // and DNS rows also show.
    row("empty text", K::GNOD, QString(), true);
    row("APN of 14 bytes", K::GNOD, QStringLiteral("abcdefghijklmn"), true);
    // Each of these characters is two GBK bytes, so 7 fill the 14-byte APN limit and 8 exceed it.
    row("APN of 7 Chinese characters", K::GNOD, QStringLiteral("中文中文中文中"), true);
    row("APN of 8 Chinese characters", K::GNOD, QStringLiteral("中文中文中文中文"), false);
    // Characters without a GBK form, control bytes, tabs and line breaks are refused whatever the
    // length.
    row("no GBK form", K::GUSER, QStringLiteral("a\u0E01b"), false);
    row("emoji", K::GUSER, QString::fromUtf8("\xF0\x9F\x98\x80"), false);
    row("control byte", K::GUSER, QStringLiteral("a\u0001b"), false);
    row("tab", K::GPSWD, QStringLiteral("a\tb"), false);
    row("LF", K::PCENTERADDR, QStringLiteral("a\nb"), false);
    row("CR", K::PCENTERADDR, QStringLiteral("a\rQK+SAVE"), false);
    row("user phone of 11 digits", K::DUSER, QStringLiteral("13800138000"), true);
    row("user phone with a dash", K::DUSER, QStringLiteral("138-0013800"), false);
    row("user phone over 11 digits", K::DUSER, QStringLiteral("138001380001"), false);
    row("user password of 6 digits", K::DPSWD, QStringLiteral("123456"), true);
    row("user password of letters", K::DPSWD, QStringLiteral("abc"), false);
    row("user password empty", K::DPSWD, QString(), true);
    row("interval 255", K::ITVTIME, QStringLiteral("255"), true);
    row("interval 256", K::ITVTIME, QStringLiteral("256"), false);
    row("interval not digits", K::ITVTIME, QStringLiteral("1a"), false);
    row("interval empty", K::ITVTIME, QString(), true);
    row("port 65535", K::PCENTERPORT, QStringLiteral("65535"), true);
    row("port 65536", K::SCENTERPORT, QStringLiteral("65536"), false);
    row("port with a sign", K::PCENTERPORT, QStringLiteral("+80"), false);
    row("address of 50 bytes", K::PCENTERADDR, QString(50, QLatin1Char('a')), true);
    row("address of 51 bytes", K::PCENTERADDR, QString(51, QLatin1Char('a')), false);
    // The secondary address takes 50 bytes in textValues, so this refusal comes from the file's
    // shorter read limit. The 16-byte device id below is the same case.
    row("secondary address over the file limit", K::SCENTERADDR, QString(50, QLatin1Char('a')), false);
    row("device id cut by the file limit", K::DEVICE, QStringLiteral("abcdefghijklmnop"), false);
    row("baud rate in the list", K::BAUDRATE, QStringLiteral("115200"), true);
    row("baud rate not in the list", K::BAUDRATE, QStringLiteral("14400"), false);
    // List parameters take only the pages' display texts. Parity 奇 and switch 开 pass, while the
    // device forms ODD and ON, and "none" data bits, do not.
    row("parity text", K::CHECKBIT, QStringLiteral("奇"), true);
    row("parity device form", K::CHECKBIT, QStringLiteral("ODD"), false);
    row("no data bits", K::DATABIT, QStringLiteral("none"), false);
    row("protocol UDP", K::PCENTERPROTOCOL, QStringLiteral("UDP"), true);
    row("protocol lower case", K::SCENTERPROTOCOL, QStringLiteral("udp"), false);
    row("switch on", K::DEBUG, QStringLiteral("开"), true);
    row("switch off", K::SMSCOM, QStringLiteral("关"), true);
    row("switch ON", K::DEBUG, QStringLiteral("ON"), false);
    row("work online", K::WORKTYPE, QStringLiteral("实时在线"), true);
    // Trigger sources must follow the mode in the order the pages write them; the same two in
    // reverse order are refused.
    row("work triggered by two", K::WORKTYPE, QStringLiteral("触发上线-数据触发-来电唤醒"), true);
    row("work triggered by none", K::WORKTYPE, QStringLiteral("触发上线"), true);
    row("work sources out of order", K::WORKTYPE, QStringLiteral("触发上线-来电唤醒-数据触发"), false);
    row("work device form", K::WORKTYPE, QStringLiteral("ONLINE"), false);
    // A DNS value must be empty or four dot-separated numbers of at most 255, with nothing after
    // them.
    row("DNS address", K::PDNSIP, QStringLiteral("114.114.114.114"), true);
    row("DNS empty", K::SDNSIP, QString(), true);
    row("DNS name", K::PDNSIP, QStringLiteral("dns.example"), false);
    row("DNS number over 255", K::PDNSIP, QStringLiteral("300.1.1.1"), false);
    row("DNS with a tail", K::SDNSIP, QStringLiteral("1.2.3.4x"), false);
    // An "A," marker is not counted: 80 bytes after it pass, where 81 plain bytes fail. The hex
    // heartbeat likewise passes with 30 characters after "H,", while 31 plain bytes fail.
    row("hex heartbeat of 30 bytes", K::HEARTDATA, QStringLiteral("H,") + QString(30, QLatin1Char('F')), true);
    row("heartbeat of 31 bytes", K::HEARTDATA, QString(31, QLatin1Char('x')), false);
    row("registration of 80 bytes", K::REGDATA, QStringLiteral("A,") + QString(80, QLatin1Char('r')), true);
    row("registration of 81 bytes", K::REGDATA, QString(81, QLatin1Char('r')), false);
}

void TestParamCheck::fileValues()
{
    QFETCH(ParamKey, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    // On a mismatch, the message is the check's error text, or "accepted" when the check took a
    // value the row expects refused.
    const Result<> fits = SettingsFileCheck::CheckValue(DeviceParams::Info(key), value);
    QVERIFY2(fits.ok() == accepted, fits ? "accepted" : qPrintable(fits.error()));
    // The file adds its read limits to the pages' rule and takes nothing the pages refuse.
    if (accepted)
        QVERIFY(SettingsFileCheck::CheckTextValue(DeviceParams::Info(key), value));
}

// Values that never pass through the settings file's reader are held to the pages' limits,
// not to the file's shorter read limits.
void TestParamCheck::textValues_data()
{
    QTest::addColumn<ParamKey>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    using K = ParamKey;
    auto row = [](const char* name, K key, const QString& value, bool accepted) {
        QTest::newRow(name) << key << value << accepted;
    };
    // CheckTextValue applies the pages' limits, so the device id takes 16 bytes here, though the
    // file check refused 16.
    row("device id of 16 bytes", K::DEVICE, QStringLiteral("abcdefghijklmnop"), true);
    row("device id of 17 bytes", K::DEVICE, QStringLiteral("abcdefghijklmnopq"), false);
    row("hex device id of 16 bytes", K::DEVICE, QStringLiteral("H,") + QString(16, QLatin1Char('0')), true);
    // A 15-digit IMEI passes as an ordinary text.
    row("IMEI as device id", K::DEVICE, QStringLiteral("868120034567890"), true);
    row("secondary address of 50 bytes", K::SCENTERADDR, QString(50, QLatin1Char('a')), true);
    row("secondary address of 51 bytes", K::SCENTERADDR, QString(51, QLatin1Char('a')), false);
    row("phone of 12 digits", K::DUSER, QStringLiteral("138000000001"), false);
    // A backslash followed by n is two plain characters and passes; a real line feed is refused.
    row("backslash and n", K::REGDATA, QStringLiteral("REG\\nA"), true);
    row("line feed", K::REGDATA, QStringLiteral("REG\nA"), false);
    row("switch ON", K::DEBUG, QStringLiteral("ON"), false);
    row("no GBK form", K::DEVICE, QStringLiteral("a\u0E01b"), false);
}

void TestParamCheck::textValues()
{
    QFETCH(ParamKey, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    const Result<> fits = SettingsFileCheck::CheckTextValue(DeviceParams::Info(key), value);
    QVERIFY2(fits.ok() == accepted, fits ? "accepted" : qPrintable(fits.error()));
}

// AcceptsText counts GBK bytes: "中a" is 2+1 = 3 bytes and fits a limit of 3, while "中ab" is 4. A
// limit of -1 turns off the length check, yet a line feed is still refused.
void TestParamCheck::editRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<bool>("digitsOnly");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("fits") << QStringLiteral("中a") << 3 << false << true;
    QTest::newRow("one byte over") << QStringLiteral("中ab") << 3 << false << false;
    QTest::newRow("no limit") << QString(300, QLatin1Char('a')) << -1 << false << true;
    QTest::newRow("digits") << QStringLiteral("0123") << 5 << true << true;
    QTest::newRow("not digits") << QStringLiteral("12a") << 5 << true << false;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << -1 << false << false;
}

void TestParamCheck::editRule()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(bool, digitsOnly);
    QFETCH(bool, accepted);
    QCOMPARE(ParamCheck::AcceptsText(text, maxBytes, digitsOnly), accepted);
}

// Gives four page rules for one text: whether it can be typed, whether a fill of it is emptied for
// length, whether a re-read gets the limit notice, and whether a number is in range. A rule that
// does not apply to a parameter lets the text through; for example, inRange is true for texts.
void TestParamCheck::pageRules_data()
{
    QTest::addColumn<ParamKey>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");  // the edit lets the user type it
    QTest::addColumn<bool>("overLength");  // a fill of it is emptied with the length notice
    QTest::addColumn<bool>("overLimit");  // a re-read meets it with the limit notice
    QTest::addColumn<bool>("inRange");  // a number the page sends
    using K = ParamKey;
    // A 12-digit phone is refused when typed, emptied on a fill and flagged on a re-read. The
    // letter row below is only refused when typed.
    QTest::newRow("phone") << K::DUSER << "13800138000" << true << false << false << true;
    QTest::newRow("phone too long") << K::DUSER << "138001380001" << false << true << true << true;
    QTest::newRow("phone not digits") << K::DUSER << "1380a" << false << false << false << true;
    QTest::newRow("APN of 15 bytes") << K::GNOD << "abcdefghijklmno" << false << true << true << true;
    // The interval has no length rule, so a 4-digit fill is not emptied, but a re-read flags it
    // and it is out of range. 256 can be typed yet is out of range.
    QTest::newRow("interval of 4 digits, no length rule") << K::ITVTIME << "1000" << false << false << true << false;
    QTest::newRow("interval 255") << K::ITVTIME << "255" << true << false << false << true;
    QTest::newRow("interval 256") << K::ITVTIME << "256" << true << false << false << false;
    QTest::newRow("port 65535") << K::PCENTERPORT << "65535" << true << false << false << true;
    QTest::newRow("port 65536") << K::PCENTERPORT << "65536" << true << false << false << false;
    // The device id has no length rule on fills either, so 17 bytes are only flagged on a re-read.
    QTest::newRow("identifier of 17 bytes, no length rule")
        << K::DEVICE << "abcdefghijklmnopq" << false << false << true << true;
    QTest::newRow("registration with a line feed") << K::REGDATA << "a\nb" << false << false << false << true;
    // A list parameter has no edit, so every rule lets any text through.
    QTest::newRow("list without an edit") << K::BAUDRATE << "anything at all" << true << false << false << true;
}

void TestParamCheck::pageRules()
{
    QFETCH(ParamKey, key);
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(bool, overLength);
    QFETCH(bool, overLimit);
    QFETCH(bool, inRange);
    // Each rule is compared on its own, so a failure names which one differs.
    QCOMPARE(ParamCheck::AcceptsInput(key, text), typed);
    QCOMPARE(ParamCheck::OverLength(key, text), overLength);
    QCOMPARE(ParamCheck::OverLimit(key, text), overLimit);
    QCOMPARE(ParamCheck::InRange(key, text), inRange);
}

QTEST_MAIN(TestParamCheck)
#include "tst_paramcheck.moc"
