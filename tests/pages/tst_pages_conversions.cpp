// The conversions of the parameters as one table: list index <-> device form (DeviceParams)
// <-> the settings file's text form (SettingsText), switches, payloads, work type and dotted
// quads.
#include "DeviceParams.h"
#include "ParamFill.h"
#include "SettingsText.h"

#include <QTest>

class TestParamConversions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversions_data();
    void conversions();
};

namespace {

// Applies one named conversion to an input given as text; the result as text.
QString Convert(const QString& conversion, ParamKey key, const QString& input)
{
    using namespace DeviceParams;
    using namespace SettingsText;
    // The conversion is chosen by name. An unknown name returns a fixed text that no expected
    // value matches, so that row fails.
    if (conversion == QLatin1String("indexFromReadBack"))
        return QString::number(IndexFromReadBack(key, input));
    if (conversion == QLatin1String("indexFromText"))
        return QString::number(IndexFromText(key, input));
    // The index is parsed with QString::toInt, which gives 0 for text that is not a number.
    if (conversion == QLatin1String("writtenFromIndex"))
        return WrittenFromIndex(key, input.toInt());
    if (conversion == QLatin1String("textFromIndex"))
        return TextFromIndex(key, input.toInt());
    // This route goes through the same fill path as an import: ParamFill over empty ParamValues.
    // Several device values are joined with commas.
    if (conversion == QLatin1String("writtenFromText")) {
        // The text form filled into a value, as the import does, and the device form it writes.
        ParamValues values;
        ParamFill fill(values);
        SettingsText::Fill(fill, Info(key), input);
        return values.DeviceValues(key).join(QLatin1Char(','));
    }
    // The result is reduced to "on"/"off" so rows can compare plain text.
    if (conversion == QLatin1String("switchFromDevice"))
        return SwitchFromDevice(input) ? "on" : "off";
    if (conversion == QLatin1String("switchFromText"))
        return SwitchFromText(input) ? "on" : "off";
    // Both payload forms print as the hex flag and the remaining text, separated by "|".
    if (conversion == QLatin1String("payloadFromDevice") || conversion == QLatin1String("payloadFromText")) {
        const Payload p
            = conversion == QLatin1String("payloadFromDevice") ? PayloadFromDevice(input) : PayloadFromText(input);
        return (p.hex ? QStringLiteral("hex|") : QStringLiteral("text|")) + p.text;
    }
    // Work codes print as a comma-separated list. An empty list gives an empty string.
    if (conversion == QLatin1String("workCodesFromDevice") || conversion == QLatin1String("workCodesFromText")) {
        const QList<int> codes = conversion == QLatin1String("workCodesFromDevice") ? WorkCodesFromDevice(input)
                                                                                    : WorkCodesFromText(input);
        QStringList parts;
        for (int c : codes)
            parts << QString::number(c);
        return parts.join(QLatin1Char(','));
    }
    // When only the index is given (e.g. "-1"), the flags default to "000". Each of the three
    // characters counts as true only when it is '1'.
    if (conversion == QLatin1String("workModeText")) {
        // input: index and the three trigger flags, e.g. "1 101"
        const QStringList parts = input.split(QLatin1Char(' '));
        const QString flags = parts.value(1, QStringLiteral("000"));
        return WorkTypeText(
            {parts[0].toInt(),
             {flags[0] == QLatin1Char('1'), flags[1] == QLatin1Char('1'), flags[2] == QLatin1Char('1')}});
    }
    // A parse failure prints "-". Otherwise the parsed quad is formatted again, so the row shows
    // the normalized form.
    if (conversion == QLatin1String("dottedQuad")) {
        const auto quad = ParseDottedQuad(input);
        return quad ? FormatDottedQuad(*quad) : QStringLiteral("-");
    }
    if (conversion == QLatin1String("leadingNumber"))
        return QString::number(LeadingNumber(input));
    return QStringLiteral("unknown conversion");
}

}  // namespace

// The columns are: conversion name, parameter key name, input text, expected text.
void TestParamConversions::conversions_data()
{
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // The conversion and key names are plain ASCII and go through fromLatin1. Input and expected
    // are QString, so Chinese rows can use QStringLiteral.
    auto row
        = [](const char* name, const char* conversion, const char* key, const QString& input, const QString& expected) {
              QTest::newRow(name) << QString::fromLatin1(conversion) << QString::fromLatin1(key) << input << expected;
          };
    // Read-back matching is exact: 115200 maps to index 7, and the same text with a trailing blank
    // maps to -1.
    row("baud 115200 read back", "indexFromReadBack", "BAUDRATE", "115200", "7");
    row("baud with blank", "indexFromReadBack", "BAUDRATE", "115200 ", "-1");
    // Index 0 is written as 1200, and -1 (nothing selected) is written as an empty value.
    row("baud written", "writtenFromIndex", "BAUDRATE", "0", "1200");
    row("baud none written", "writtenFromIndex", "BAUDRATE", "-1", "");
    row("baud text", "textFromIndex", "BAUDRATE", "3", "9600");
    row("parity read back", "indexFromReadBack", "CHECKBIT", "EVEN", "2");
    row("parity text", "textFromIndex", "CHECKBIT", "1", QStringLiteral("奇"));
    row("parity from text", "indexFromText", "CHECKBIT", QStringLiteral("无"), "0");
    row("parity written from text", "writtenFromText", "CHECKBIT", QStringLiteral("偶"), "EVEN");
    // The device reports "8", but "8bit" is the written and text form. Reading "8bit" back
    // therefore gives -1 while indexFromText accepts it.
    row("data 8 read back", "indexFromReadBack", "DATABIT", "8", "0");
    row("data 8bit read back", "indexFromReadBack", "DATABIT", "8bit", "-1");
    row("data written", "writtenFromIndex", "DATABIT", "1", "9bit");
    // For data bits, -1 and an out-of-range 5 both come out as "none", not as an empty string.
    row("data none written", "writtenFromIndex", "DATABIT", "-1", "none");
    row("data none text", "textFromIndex", "DATABIT", "5", "none");
    row("data from text", "indexFromText", "DATABIT", "8bit", "0");
    row("stop 1.5 read back", "indexFromReadBack", "BREAKBIT", "1.5", "1");
    row("stop written", "writtenFromIndex", "BREAKBIT", "2", "2bit");
    // Stop bits with -1 give an empty text, unlike the "none" of data bits.
    row("stop none", "textFromIndex", "BREAKBIT", "-1", "");
    // Protocol names match case-sensitively, so "udp" gives -1.
    row("protocol read back", "indexFromReadBack", "PCENTERPROTOCOL", "UDP", "1");
    row("protocol lower case", "indexFromReadBack", "SCENTERPROTOCOL", "udp", "-1");
    // Only the exact uppercase "ON" counts as on. Lower-case "on" is off.
    row("switch ON", "switchFromDevice", "DEBUG", "ON", "on");
    row("switch on", "switchFromDevice", "DEBUG", "on", "off");
    row("switch text", "switchFromText", "SMSCOM", QStringLiteral("开"), "on");
    row("switch written from text", "writtenFromText", "DEVSHOW", QStringLiteral("关"), "OFF");
    row("text passes", "writtenFromText", "GNOD", "CMNET", "CMNET");
    // Only an "H," at the very start marks hex. "AH,01" stays text, with its prefix kept.
    row("payload hex", "payloadFromDevice", "REGDATA", "H,0102", "hex|0102");
    row("payload H inside", "payloadFromDevice", "REGDATA", "AH,01", "text|AH,01");
    // In the text form both "A," and "H," are prefixes and are stripped, and the letter chooses
    // text or hex.
    row("payload text A", "payloadFromText", "DEVICE", "A,abc", "text|abc");
    row("payload text H", "payloadFromText", "DEVICE", "H,31", "hex|31");
    // Device work-type words map to codes: ONLINE 0, DATAON 1, SMSON 2, NONE 4.
    row("work online and none", "workCodesFromDevice", "WORKTYPE", "ONLINE,NONE", "0,4");
    row("work data and sms", "workCodesFromDevice", "WORKTYPE", "DATAON,SMSON", "1,2");
    // The text form is split on "-": the two trigger words give codes 2 and 3, and the lead word
    // adds no code of its own.
    row("work text triggers", "workCodesFromText", "WORKTYPE", QStringLiteral("触发上线-短信唤醒-来电唤醒"), "2,3");
    row("work text online", "workCodesFromText", "WORKTYPE", QStringLiteral("实时在线"), "0");
    // Index 1 with flags 011 produces the same text the row above parses. With no selection (-1),
    // the text is empty.
    row("work mode text triggered", "workModeText", "WORKTYPE", "1 011", QStringLiteral("触发上线-短信唤醒-来电唤醒"));
    row("work mode text none", "workModeText", "WORKTYPE", "-1", "");
    row("dns zeros", "dottedQuad", "PDNSIP", "0.0.0.0", "0.0.0.0");
    // Each number keeps its low 8 bits: 256 becomes 0 and 300 becomes 44.
    row("dns low 8 bits", "dottedQuad", "PDNSIP", "256.1.2.300", "0.1.2.44");
    // Exactly four numbers are required, and a host name is rejected too.
    row("dns three numbers", "dottedQuad", "PDNSIP", "1.2.3", "-");
    row("dns name", "dottedQuad", "PDNSIP", "dns.example", "-");
    // Empty text gives 0, and leading zeros are ignored.
    row("number empty", "leadingNumber", "ITVTIME", "", "0");
    row("number leading zeros", "leadingNumber", "ITVTIME", "007", "7");
    // Parsing stops at the first non-digit, so 65536x gives 65536.
    row("number digits then text", "leadingNumber", "HEARTTIME", "65536x", "65536");
    // A value past the int range saturates at 2147483647 instead of wrapping.
    row("number huge saturates", "leadingNumber", "HEARTTIME", "99999999999999999999", "2147483647");
}

// The key name is looked up first. QVERIFY stops the row if the name is unknown, before Convert
// ever runs.
void TestParamConversions::conversions()
{
    QFETCH(QString, conversion);
    QFETCH(QString, key);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const auto k = DeviceParams::FindByName(key);
    QVERIFY(k);
    QCOMPARE(Convert(conversion, *k, input), expected);
}

QTEST_MAIN(TestParamConversions)
#include "tst_pages_conversions.moc"
