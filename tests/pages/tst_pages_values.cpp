// The value of the parameters without any page against the real pages: the same read-back
// or settings file gives the same 33 values whether or not pages show it, so the command
// line's backup, save lines and comparisons match the window's; and the pages' rules give the
// same verdict as the command line's check of a settings file.
#include "PageBench.h"

#include "Gbk.h"
#include "ImportSettings.h"
#include "ReadBackParser.h"
#include "SettingsFileCheck.h"
#include "SettingsText.h"

#include <QLineEdit>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Encodes with Qt's GBK encoder, so read-backs and settings files here carry the bytes a device or
// a saved file would. The Chinese rows rely on this: each of their characters becomes two bytes.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// Holds one "+KEY:value" line for each of the 33 parameters, closed by "+READ:OK". Several values
// are in the device's own words (ODD, ON, DATAON,RINGON, DATABIT 9), which deviceValues expects to
// come back out. The import test also starts both sides from it, so parameters a file leaves out
// still have values to compare.
const char* const kFullReadBack
    = "+DUSER:13800000000\r\n+DPSWD:123456\r\n+BAUDRATE:115200\r\n+CHECKBIT:ODD\r\n+DATABIT:9\r\n"
      "+BREAKBIT:1.5\r\n+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:user\r\n"
      "+GPSWD:pw\r\n+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:dc.example.net\r\n"
      "+PCENTERPORT:8800\r\n+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n"
      "+SCENTERPROTOCOL:UDP\r\n+WORKTYPE:DATAON,RINGON\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n"
      "+HEARTTIME:60\r\n+HEARTDATA:hb\r\n+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n"
      "+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";

// Builds one "name=text" line per row of DeviceParams::Table, in table order, with
// SettingsText::Of giving the text. Comparing two such lists makes a failing QCOMPARE show which
// parameter differs, not just that two value sets differ.
QStringList ReadOuts(const ParamValues& values)
{
    QStringList out;
    for (const ParamInfo& info : DeviceParams::Table())
        out << QLatin1String(info.name) + QLatin1Char('=') + SettingsText::Of(values, info.key);
    return out;
}

// What the pages show, collected.
QStringList ReadOuts(PageBench& bench)
{
    // Collect writes the controls' current state into bench.host.values. The tests compare
    // bench.host.values right after this, so they check the collected values as well as the
    // read-out.
    bench.binder->Collect(bench.host.values);
    return ReadOuts(bench.host.values);
}

}  // namespace

class TestParamValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readBackReadsOutAsThePages_data();
    void readBackReadsOutAsThePages();
    void importReadsOutAsThePages_data();
    void importReadsOutAsThePages();
    void deviceValues();
    void pageRulesAgreeWithTheFileCheck_data();
    void pageRulesAgreeWithTheFileCheck();
};

// Each row is raw read-back bytes. "nothing" holds only the closing line, so both sides must keep
// the same defaults. The unknown-values row gives texts outside the choice lists, such as baud
// 14400 and lower-case parity.
void TestParamValues::readBackReadsOutAsThePages_data()
{
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("every key") << QByteArray(kFullReadBack);
    QTest::newRow("nothing") << QByteArray("+READ:OK\r\n");
    QTest::newRow("values the lists do not know") << QByteArray(
        "+BAUDRATE:14400\r\n+CHECKBIT:odd\r\n+DATABIT:8bit\r\n+BREAKBIT:1bit\r\n+PCENTERPROTOCOL:SCTP\r\n+READ:OK\r\n");
    // Each text is past a limit the check tests show: a 15-digit phone (11 allowed), a 7-digit
    // password (6), a 17-byte APN (14), 31 bytes of heartbeat data, a 60-byte address (50) and
    // interval 9999 (255).
    QTest::newRow("over the page limits")
        << ToGbk(QStringLiteral("+DUSER:138000000001234\r\n+DPSWD:1234567\r\n+GNOD:abcdefghijklmnopq\r\n+HEARTDATA:"
                                "0123456789012345678901234567890\r\n"
                                "+ITVTIME:9999\r\n+PCENTERADDR:%1\r\n+READ:OK\r\n")
                     .arg(QString(60, QLatin1Char('a'))));
    QTest::newRow("work types") << QByteArray("+WORKTYPE:ONLINE,NONE\r\n+READ:OK\r\n");
    QTest::newRow("triggered then none") << QByteArray("+WORKTYPE:DATAON,SMSON,NONE\r\n+READ:OK\r\n");
    // Triggers are separated by spaces instead of commas, and the registration data carries an
    // "A," marker.
    QTest::newRow("three triggers") << QByteArray("+WORKTYPE:SMSON RINGON DATAON\r\n+REGDATA:A,x\r\n+READ:OK\r\n");
    QTest::newRow("DNS not an address") << QByteArray("+PDNSIP:abc\r\n+SDNSIP:1.2.3\r\n+READ:OK\r\n");
    QTest::newRow("Chinese text") << ToGbk(QStringLiteral("+GUSER:用户\r\n+DEVICE:H,设备\r\n+READ:OK\r\n"));
}

// The same bytes are parsed twice: into a bare ParamValues, and inside bench.Fill with the
// ParamFill it hands over. Both the read-out lines and the full value sets must then match.
void TestParamValues::readBackReadsOutAsThePages()
{
    QFETCH(QByteArray, readBack);
    PageBench bench;
    ParamValues memory;
    ParamFill fill(memory);
    ReadBackParser::Run(readBack, fill);
    bench.Fill([&](ParamFill& f) { ReadBackParser::Run(readBack, f); });
    // ReadOuts(bench) calls Collect, so it must run before bench.host.values is compared on the
    // next line.
    QCOMPARE(ReadOuts(bench), ReadOuts(memory));
    QCOMPARE(bench.host.values, memory);
}

void TestParamValues::importReadsOutAsThePages_data()
{
    QTest::addColumn<QString>("file");
    const QString head = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");
    QTest::newRow("a full file") << head
            + QStringLiteral("[用户界面配置]\r\n用户电话=13911112222\r\n用户密码=654321\r\n工作串口波特率="
                             "9600\r\n工作串口校验位=偶\r\n"
                             "工作串口数据位=8bit\r\n工作串口停止位=2bit\r\n调试信息输出=关\r\n数据包间隔时间="
                             "20\r\n数据包最大包长=128\r\n"
                             "[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=u\r\nGPRS接入密码="
                             "p\r\n主DNS服务器IP地址=1.2.3.4\r\n"
                             "副DNS服务器IP地址=5.6.7.8\r\n主数据中心地址=10.1.1.1\r\n主数据中心端口号码="
                             "9001\r\n主数据中心传输协议=UDP\r\n"
                             "副数据中心地址=b.example\r\n副数据中心端口号码=9002\r\n副数据中心传输协议=TCP\r\n"
                             "[工作参数配置]\r\n工作方式=触发上线-短信唤醒-来电唤醒\r\n上线发送注册包功能="
                             "开\r\n自定义注册包内容=A,reg\r\n"
                             "心跳包发送间隔时间=120\r\n自定义心跳包内容=H,3132\r\n掉线重连间隔时间="
                             "10\r\n掉线重连最大次数=3\r\n空闲下线时间=60\r\n"
                             "下线发送注销包功能=开\r\n自定义注销包内容=bye\r\n"
                             "[扩展功能配置]\r\n数据包设备标识显示=关\r\n自定义本机设备标识="
                             "abcdefghijklmnop\r\n短信数据收发模式=开\r\n");
    QTest::newRow("values the pages pass over") << head
            + QStringLiteral("[用户界面配置]\r\n工作串口波特率=14400\r\n调试信息输出=ON\r\n数据包间隔时间=1a\r\n"
                             "[工作参数配置]\r\n工作方式=触发上线\r\n");
}

void TestParamValues::importReadsOutAsThePages()
{
    QFETCH(QString, file);
    // The file goes into a temporary directory removed with dir. Both sides take kFullReadBack
    // first and then the import, so parameters the file leaves out or gives values the pages pass
    // over keep the device's values, and those must match too.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(path);
    // QVERIFY returns from the test on failure, so ImportSettings never runs on a file that could
    // not be written.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ToGbk(file));
    f.close();

    // Both start from the same device, as the command line's value of the file does.
    PageBench bench;
    ParamValues memory;
    ParamFill fill(memory);
    ReadBackParser::Run(kFullReadBack, fill);
    QVERIFY(ImportSettings(path, fill).ok());
    bench.Fill([&](ParamFill& f) { ReadBackParser::Run(kFullReadBack, f); });
    // The callback cannot return the import's result through bench.Fill, so it is carried out in
    // this flag and checked afterwards.
    bool imported = false;
    bench.Fill([&](ParamFill& f) { imported = ImportSettings(path, f).ok(); });
    QVERIFY(imported);
    QCOMPARE(ReadOuts(bench), ReadOuts(memory));
    QCOMPARE(bench.host.values, memory);
}

// DeviceValues gives back the device's words for a stored value. ODD stays ODD, DATABIT 9 becomes
// "9bit" and REGDATA keeps its "H," marker. WORKTYPE "DATAON,RINGON" becomes three entries in
// data, SMS, ring order, with SMSOFF for the trigger not named.
void TestParamValues::deviceValues()
{
    ParamValues memory;
    ParamFill fill(memory);
    ReadBackParser::Run(kFullReadBack, fill);
    QCOMPARE(memory.DeviceValues(ParamKey::CHECKBIT), QStringList{QStringLiteral("ODD")});
    QCOMPARE(memory.DeviceValues(ParamKey::DATABIT), QStringList{QStringLiteral("9bit")});
    QCOMPARE(memory.DeviceValues(ParamKey::DEBUG), QStringList{QStringLiteral("ON")});
    QCOMPARE(memory.DeviceValues(ParamKey::REGDATA), QStringList{QStringLiteral("H,3132")});
    QCOMPARE(memory.DeviceValues(ParamKey::WORKTYPE),
             (QStringList{QStringLiteral("DATAON"), QStringLiteral("SMSOFF"), QStringLiteral("RINGON")}));
    QCOMPARE(ParamValues().DeviceValues(ParamKey::DATABIT), QStringList{QStringLiteral("none")});
}

void TestParamValues::pageRulesAgreeWithTheFileCheck_data()
{
    // Values the user types into a parameter's edit, and a settings file gives the command
    // line: the page sends the value as it stands exactly when the file check takes it. The
    // rows stay within the file's read limits, which only the import has.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Keys are given by name and looked up in the test. Each pair of rows sits on either side of
    // one limit.
    auto row = [](const char* name, const char* key, const QString& value) { QTest::newRow(name) << key << value; };
    row("phone of 11 digits", "DUSER", QStringLiteral("13800138000"));
    row("phone of 12 digits", "DUSER", QStringLiteral("138001380001"));
    row("phone with a letter", "DUSER", QStringLiteral("1380a"));
    row("password of 6 digits", "DPSWD", QStringLiteral("123456"));
    row("password of 7 digits", "DPSWD", QStringLiteral("1234567"));
    row("interval 255", "ITVTIME", QStringLiteral("255"));
    row("interval 256", "ITVTIME", QStringLiteral("256"));
    row("interval with leading zeros", "ITVTIME", QStringLiteral("007"));
    row("APN of 14 bytes", "GNOD", QStringLiteral("abcdefghijklmn"));
    row("APN of 15 bytes", "GNOD", QStringLiteral("abcdefghijklmno"));
    // Each of these characters is two GBK bytes, so the pair tests 14 bytes against 16, not a
    // count of characters.
    row("user of 7 Chinese characters", "GUSER", QStringLiteral("中文中文中文中"));
    row("user of 8 Chinese characters", "GUSER", QStringLiteral("中文中文中文中文"));
    row("heartbeat 65535", "HEARTTIME", QStringLiteral("65535"));
    row("heartbeat 65536", "HEARTTIME", QStringLiteral("65536"));
    row("reconnects 0", "RECNTMAX", QStringLiteral("0"));
    row("reconnects 256", "RECNTMAX", QStringLiteral("256"));
    row("registration of 80 bytes", "REGDATA", QString(80, QLatin1Char('r')));
    row("registration of 81 bytes", "REGDATA", QString(81, QLatin1Char('r')));
    row("port 65535", "PCENTERPORT", QStringLiteral("65535"));
    row("port 65536", "PCENTERPORT", QStringLiteral("65536"));
    row("address of 50 bytes", "PCENTERADDR", QString(50, QLatin1Char('a')));
    row("address of 51 bytes", "PCENTERADDR", QString(51, QLatin1Char('a')));
}

void TestParamValues::pageRulesAgreeWithTheFileCheck()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // FindByName is dereferenced without a check, so each row's key must name a parameter in the
    // table.
    const ParamInfo& info = DeviceParams::Info(*DeviceParams::FindByName(key));
    const bool fileTakesIt = SettingsFileCheck::CheckValue(info, value).ok();

    PageBench bench;
    QVERIFY(bench.Show(static_cast<int>(info.section)));
    bench.center->SetCenterChoice(QStringLiteral("1"));
    // The edit is found by its "paramKey" property matching the key name. If several match, the
    // last one found is used; if none match, the test fails.
    QLineEdit* edit = nullptr;
    for (QLineEdit* e : bench.window.findChildren<QLineEdit*>())
        if (e->property("paramKey").toString() == key)
            edit = e;
    QVERIFY(edit);
    // Erase clears whatever the page already held, and leaving the edit commits the typed value.
    QVERIFY2(bench.Run({"focus " + edit->objectName(), "erase", "type " + value, "leave"}), qPrintable(bench.error));
    // The page counts as sending the value only if the wire holds exactly this one set line with
    // the value's GBK bytes. A refused keystroke or a range box leaves the wire empty and makes
    // this false.
    const bool pageSendsIt = bench.host.wire == "QK+" + key.toLatin1() + '=' + *Gbk::Encode(value) + "\r\n";
    QCOMPARE(pageSendsIt, fileTakesIt);

    // A text put into the edit as a fill puts it: the page's over-length rule and the value's
    // fill rule empty the same texts.
    edit->setText(value);
    const bool pageEmptied = edit->text().isEmpty() && !value.isEmpty();
    ParamValues values;
    ParamFill fill(values);
    fill.Text(info.key, value);
    QCOMPARE(fill.Steps().constFirst().emptied, pageEmptied);
    QCOMPARE(values.Text(info.key).isEmpty(), pageEmptied);
}

QTEST_MAIN(TestParamValues)
#include "tst_pages_values.moc"
