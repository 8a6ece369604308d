// Import of the settings file: vendor check, per-key rules, read limits, bad files and
// the round trip with the export.
#include "DeviceParams.h"
#include "ExportSettings.h"
#include "FillSteps.h"
#include "ImportSettings.h"
#include "SamplePages.h"
#include "SettingsText.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// What an import came to, as the tables name it.
enum class Status { Valid, Invalid, OpenFailed };

// Maps an import result to the tables' three states: success is Valid, an Invalid failure stays
// Invalid, and every other failure kind counts as OpenFailed.
Status StatusOf(const Result<ImportFailure>& result)
{
    if (result)
        return Status::Valid;
    return result.kind() == ImportFailure::Invalid ? Status::Invalid : Status::OpenFailed;
}

// Encodes to GBK, the form File() and the byte-level rows write to disk.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// The device section has a blank line after its header and the TOLVANE vendor; File() puts it in
// front of each body so the vendor check passes. badFileChangesNothing also writes it raw as
// UTF-16.
const QString kDeviceSection = QStringLiteral("[设备信息]\r\n\r\nVENDOR=TOLVANE\r\nDEVICE=REZERAZ\r\nVERSION=1.4\r\n");

// A settings file: the device section with the right vendor, then body.
QByteArray File(const QString& body) { return ToGbk(kDeviceSection + body); }

// True only if the file opens and every byte is written; a short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every value in its text form, the state a user sees, then the center the page shows after
// the fill and the protocol list's entry.
QStringList Snapshot(const ParamValues& values, const QList<FillStep>& steps, const QString& centerBefore)
{
    QStringList snapshot;
    // One entry per table parameter, in table order, so index 0 is the first table key;
    // missingKeysLeaveFieldsAsTheyWere expects the user phone there.
    for (const ParamInfo& info : DeviceParams::Table())
        snapshot << SettingsText::Of(values, info.key);
    // The last CenterChoice step decides the center; with no such step, centerBefore stays.
    QString center = centerBefore;
    for (const FillStep& step : steps)
        if (step.op == FillOp::CenterChoice)
            center = step.text;
    // With kParamCount table entries, the center lands at index kParamCount and the protocol list
    // index right after it.
    snapshot << center << QString::number(values.Index(ParamKey::PCENTERPROTOCOL));
    return snapshot;
}

// An import into values; the fill's steps.
struct Imported {
    Result<ImportFailure> result;
    QList<FillStep> steps;
};

// ImportSettings drives a ParamFill that writes into values and records each step; the steps are
// read after the import, so they hold the full sequence.
Imported Import(const QString& path, ParamValues& values)
{
    ParamFill fill(values);
    Result<ImportFailure> result = ImportSettings(path, fill);
    return {result, fill.Steps()};
}

// Every valid import in these tables records this call, even one with no center keys, as the "only
// the device section" row shows.
const QString kCenter = QStringLiteral("SetCenterChoice(1)");

}  // namespace

// Lets Status be a QTest data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(Status)

class TestImportSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cases_data();
    void cases();
    void fullFileFillsInTableOrder();
    void roundTripOfEveryParameter_data();
    void roundTripOfEveryParameter();
    void missingKeysLeaveFieldsAsTheyWere();
    void triggeredModeAloneKeepsTheModeList();
    void tooLongForThePageBringsItsNotice();
    void badFileChangesNothing_data();
    void badFileChangesNothing();
    void sizeLimit_data();
    void sizeLimit();
    void unreadableFileFails_data();
    void unreadableFileFails();
};

// Each row gives the file bytes, the expected status and the exact list of fill calls, in order.
void TestImportSettings::cases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QStringList>("calls");

    const QString user = QStringLiteral("[用户界面配置]\r\n");
    const QString center = QStringLiteral("[数据中心配置]\r\n");
    const QString work = QStringLiteral("[工作参数配置]\r\n");
    const QString extend = QStringLiteral("[扩展功能配置]\r\n");
    const QStringList none;

    // Vendor and file form.
    QTest::newRow("vendor in lower case")
        << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=tolvane\r\n") + user + QStringLiteral("用户电话=123\r\n"))
        << Status::Invalid << none;
    QTest::newRow("other vendor") << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=OTHER\r\n")) << Status::Invalid << none;
    QTest::newRow("vendor longer than TOLVANE")
        << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=TOLVANEX\r\n")) << Status::Invalid << none;
    QTest::newRow("vendor value NOFIND") << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=NOFIND\r\n")) << Status::Invalid
                                         << none;
    // VENDOR outside the device section does not count, so the file has no vendor.
    QTest::newRow("no device section") << ToGbk(user + QStringLiteral("VENDOR=TOLVANE\r\n用户电话=123\r\n"))
                                       << Status::Invalid << none;
    QTest::newRow("empty file") << QByteArray() << Status::Invalid << none;
    QTest::newRow("not in INI form") << QByteArray("just some notes\r\nabout a device\r\n") << Status::Invalid << none;
    // A file with nothing but the device section is valid and only chooses the center.
    QTest::newRow("only the device section") << File(QString()) << Status::Valid << QStringList{kCenter};
    QTest::newRow("any device type and version")
        << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\nDEVICE=OTHER\r\nVERSION=9.9\r\n")) << Status::Valid
        << QStringList{kCenter};
    // Unlike its value, the VENDOR key name may be in any case and may have blanks around it.
    QTest::newRow("vendor key name in any case, blanks around")
        << ToGbk(QStringLiteral("[设备信息]\r\n  vendor =  TOLVANE \r\n")) << Status::Valid << QStringList{kCenter};

    // Text edits and the missing marker.
    QTest::newRow("user phone") << File(user + QStringLiteral("用户电话=13800138000\r\n")) << Status::Valid
                                << QStringList{QStringLiteral("FillText(DUSER, 13800138000)"), kCenter};
    // The value NOFIND is treated as if the key were absent, so no fill call is made for it.
    QTest::newRow("value NOFIND is a missing key")
        << File(center + QStringLiteral("GPRS接入点名称=NOFIND\r\n")) << Status::Valid << QStringList{kCenter};
    QTest::newRow("key in the wrong section is missing")
        << File(work + QStringLiteral("GPRS接入点名称=cmnet\r\n")) << Status::Valid << QStringList{kCenter};
    // 16 characters are cut to their first 14 bytes, giving 1234567890ABCD. The DEVICE steps come
    // after the center choice, because calls follow table order.
    QTest::newRow("16-character identifier cut to 14 bytes")
        << File(extend + QStringLiteral("自定义本机设备标识=1234567890ABCDEF\r\n")) << Status::Valid
        << QStringList{kCenter, QStringLiteral("FillHex(DEVICE, 0)"),
                       QStringLiteral("FillText(DEVICE, 1234567890ABCD)")};
    // 13 ASCII bytes plus a two-byte GBK character are more than the key takes, so the character
    // is dropped whole rather than split.
    QTest::newRow("Chinese value cut at a character boundary")
        << File(user + QStringLiteral("用户密码=1234567890123中\r\n")) << Status::Valid
        << QStringList{QStringLiteral("FillText(DPSWD, 1234567890123)"), kCenter};
    // 'a' plus 25 Chinese characters is 1 + 50 = 51 bytes; cutting at 49 keeps 'a' and 24
    // characters, 1 + 48 = 49 bytes.
    QTest::newRow("Chinese value within 49 bytes")
        << File(center + QStringLiteral("GPRS接入用户名=a一二三四五六七八九十一二三四五六七八九十一二三四五\r\n"))
        << Status::Valid
        << QStringList{QStringLiteral("FillText(GUSER, a一二三四五六七八九十一二三四五六七八九十一二三四)"), kCenter};

    // Digits rule.
    QTest::newRow("interval 1a") << File(user + QStringLiteral("数据包间隔时间=1a\r\n")) << Status::Valid
                                 << QStringList{kCenter};
    // An empty value passes the digits rule and clears the field.
    QTest::newRow("interval empty") << File(user + QStringLiteral("数据包间隔时间=\r\n")) << Status::Valid
                                    << QStringList{QStringLiteral("FillText(ITVTIME, )"), kCenter};
    QTest::newRow("interval 50") << File(user + QStringLiteral("数据包间隔时间=50\r\n")) << Status::Valid
                                 << QStringList{QStringLiteral("FillText(ITVTIME, 50)"), kCenter};
    QTest::newRow("negative number") << File(work + QStringLiteral("心跳包发送间隔时间=-1\r\n")) << Status::Valid
                                     << QStringList{kCenter};
    QTest::newRow("full-width digits") << File(work + QStringLiteral("空闲下线时间=１２\r\n")) << Status::Valid
                                       << QStringList{kCenter};
    QTest::newRow("primary port digits") << File(center + QStringLiteral("主数据中心端口号码=8800\r\n"))
                                         << Status::Valid
                                         << QStringList{QStringLiteral("FillText(PCENTERPORT, 8800)"), kCenter};
    QTest::newRow("primary port not digits")
        << File(center + QStringLiteral("主数据中心端口号码=88a0\r\n")) << Status::Valid << QStringList{kCenter};
    QTest::newRow("secondary port not digits")
        << File(center + QStringLiteral("副数据中心端口号码=9 000\r\n")) << Status::Valid << QStringList{kCenter};

    // Lists.
    QTest::newRow("baud rate 14400") << File(user + QStringLiteral("工作串口波特率=14400\r\n")) << Status::Valid
                                     << QStringList{QStringLiteral("FillIndex(BAUDRATE, -1)"), kCenter};
    QTest::newRow("baud rate 115200") << File(user + QStringLiteral("工作串口波特率=115200\r\n")) << Status::Valid
                                      << QStringList{QStringLiteral("FillIndex(BAUDRATE, 7)"), kCenter};
    QTest::newRow("parity 奇") << File(user + QStringLiteral("工作串口校验位=奇\r\n")) << Status::Valid
                               << QStringList{QStringLiteral("FillIndex(CHECKBIT, 1)"), kCenter};
    // The list is matched on its own entry text, so ODD for 奇 and a bare 8 for 8bit find no entry.
    QTest::newRow("parity ODD names no entry") << File(user + QStringLiteral("工作串口校验位=ODD\r\n")) << Status::Valid
                                               << QStringList{QStringLiteral("FillIndex(CHECKBIT, -1)"), kCenter};
    QTest::newRow("data bits 9bit") << File(user + QStringLiteral("工作串口数据位=9bit\r\n")) << Status::Valid
                                    << QStringList{QStringLiteral("FillIndex(DATABIT, 1)"), kCenter};
    QTest::newRow("data bits 8 names no entry") << File(user + QStringLiteral("工作串口数据位=8\r\n")) << Status::Valid
                                                << QStringList{QStringLiteral("FillIndex(DATABIT, -1)"), kCenter};
    QTest::newRow("stop bits 2bit") << File(user + QStringLiteral("工作串口停止位=2bit\r\n")) << Status::Valid
                                    << QStringList{QStringLiteral("FillIndex(BREAKBIT, 2)"), kCenter};
    // Each protocol brings two calls: one with the text as given, and one with the list index,
    // found by an exact, case-sensitive match, so udp gives -1.
    QTest::newRow("primary protocol UDP")
        << File(center + QStringLiteral("主数据中心传输协议=UDP\r\n")) << Status::Valid
        << QStringList{QStringLiteral("FillText(PCENTERPROTOCOL, UDP)"),
                       QStringLiteral("FillIndex(PCENTERPROTOCOL, 1)"), kCenter};
    QTest::newRow("primary protocol udp taken unchanged, no entry")
        << File(center + QStringLiteral("主数据中心传输协议=udp\r\n")) << Status::Valid
        << QStringList{QStringLiteral("FillText(PCENTERPROTOCOL, udp)"),
                       QStringLiteral("FillIndex(PCENTERPROTOCOL, -1)"), kCenter};
    // The file gives protocol before address, but the calls come in table order: center choice,
    // address, then protocol.
    QTest::newRow("secondary center after the primary is shown")
        << File(center + QStringLiteral("副数据中心传输协议=TCP\r\n副数据中心地址=10.0.0.2\r\n")) << Status::Valid
        << QStringList{kCenter, QStringLiteral("FillText(SCENTERADDR, 10.0.0.2)"),
                       QStringLiteral("FillText(SCENTERPROTOCOL, TCP)")};
    // DNS: only an address is taken, as the page's IP-address control shows it.
    QTest::newRow("DNS text that is not an address is passed over")
        << File(center + QStringLiteral("主DNS服务器IP地址=not an address\r\n")) << Status::Valid
        << QStringList{kCenter};
    QTest::newRow("empty DNS text is passed over")
        << File(center + QStringLiteral("副DNS服务器IP地址=\r\n")) << Status::Valid << QStringList{kCenter};
    // The first address becomes what the IP control shows: 300 wraps to 300 - 256 = 44, and the
    // trailing x is dropped.
    QTest::newRow("DNS address as the control shows it")
        << File(center + QStringLiteral("主DNS服务器IP地址=300.1.2.3x\r\n副DNS服务器IP地址=8.8.8.8\r\n"))
        << Status::Valid
        << QStringList{QStringLiteral("FillDns(PDNSIP, 44.1.2.3)"), QStringLiteral("FillDns(SDNSIP, 8.8.8.8)"),
                       kCenter};

    // Switch rule.
    QTest::newRow("debug ON is off") << File(user + QStringLiteral("调试信息输出=ON\r\n")) << Status::Valid
                                     << QStringList{QStringLiteral("FillSwitch(DEBUG, 0)"), kCenter};
    QTest::newRow("debug 开 is on") << File(user + QStringLiteral("调试信息输出=开\r\n")) << Status::Valid
                                    << QStringList{QStringLiteral("FillSwitch(DEBUG, 1)"), kCenter};
    QTest::newRow("SMS mode empty is off") << File(extend + QStringLiteral("短信数据收发模式=\r\n")) << Status::Valid
                                           << QStringList{kCenter, QStringLiteral("FillSwitch(SMSCOM, 0)")};

    // Work type.
    QTest::newRow("triggered, SMS and call")
        << File(work + QStringLiteral("工作方式=触发上线-短信唤醒-来电唤醒\r\n")) << Status::Valid
        << QStringList{kCenter, QStringLiteral("ClearTriggers()"), QStringLiteral("SetWorkMode(2)"),
                       QStringLiteral("SetWorkMode(3)")};
    // 触发上线 alone only clears the triggers and sets no mode.
    QTest::newRow("triggered alone") << File(work + QStringLiteral("工作方式=触发上线\r\n")) << Status::Valid
                                     << QStringList{kCenter, QStringLiteral("ClearTriggers()")};
    // When 实时在线 is among the parts, only SetWorkMode(0) is made and the other parts are ignored.
    QTest::newRow("always on line wins") << File(work + QStringLiteral("工作方式=休眠待机-实时在线-数据触发\r\n"))
                                         << Status::Valid
                                         << QStringList{kCenter, QStringLiteral("ClearTriggers()"),
                                                        QStringLiteral("SetWorkMode(0)")};
    QTest::newRow("sleep") << File(work + QStringLiteral("工作方式=休眠待机\r\n")) << Status::Valid
                           << QStringList{kCenter, QStringLiteral("ClearTriggers()"), QStringLiteral("SetWorkMode(4)")};

    // Payload rule.
    QTest::newRow("H,3132") << File(work + QStringLiteral("自定义注册包内容=H,3132\r\n")) << Status::Valid
                            << QStringList{kCenter, QStringLiteral("FillHex(REGDATA, 1)"),
                                           QStringLiteral("FillText(REGDATA, 3132)")};
    QTest::newRow("A,abc") << File(work + QStringLiteral("自定义注册包内容=A,abc\r\n")) << Status::Valid
                           << QStringList{kCenter, QStringLiteral("FillHex(REGDATA, 0)"),
                                          QStringLiteral("FillText(REGDATA, abc)")};
    QTest::newRow("h,3132") << File(work + QStringLiteral("自定义注册包内容=h,3132\r\n")) << Status::Valid
                            << QStringList{kCenter, QStringLiteral("FillHex(REGDATA, 0)"),
                                           QStringLiteral("FillText(REGDATA, h,3132)")};
    QTest::newRow("H, not at the start") << File(work + QStringLiteral("自定义心跳包内容=xH,31\r\n")) << Status::Valid
                                         << QStringList{kCenter, QStringLiteral("FillHex(HEARTDATA, 0)"),
                                                        QStringLiteral("FillText(HEARTDATA, xH,31)")};
    // "H," plus 200 sevens is 202 bytes, cut to 199; removing the two-byte prefix leaves 197
    // sevens.
    QTest::newRow("payload cut to 199 bytes")
        << File(work + QStringLiteral("自定义注销包内容=H,") + QString(200, QLatin1Char('7')) + QStringLiteral("\r\n"))
        << Status::Valid
        << QStringList{kCenter, QStringLiteral("FillHex(SHUTDATA, 1)"),
                       QStringLiteral("FillText(SHUTDATA, %1)").arg(QString(197, QLatin1Char('7')))};
}

// Each row starts from fresh values and its own temporary gprs.ini, so nothing carries over
// between rows.
void TestImportSettings::cases()
{
    QFETCH(QByteArray, file);
    QFETCH(Status, status);
    QFETCH(QStringList, calls);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, file));
    ParamValues pages;
    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), status);
    QCOMPARE(FillCalls(imported.steps), calls);
}

void TestImportSettings::fullFileFillsInTableOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    // The sample text is built with a fixed host and time string, so both the fill calls and the
    // values are predictable.
    QVERIFY(WriteFile(path,
                      ToGbk(SampleFileText(QStringLiteral("www.example.com"), QStringLiteral("2013.03.07.10:01:48")))));
    ParamValues pages;
    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), Status::Valid);

    // The calls follow table order: the center choice comes right after the primary protocol's two
    // calls and before the secondary center keys.
    const QStringList expected{
        QStringLiteral("FillText(DUSER, 13800138000)"),
        QStringLiteral("FillText(DPSWD, 123456)"),
        QStringLiteral("FillIndex(BAUDRATE, 3)"),
        QStringLiteral("FillIndex(CHECKBIT, 2)"),
        QStringLiteral("FillIndex(DATABIT, 0)"),
        QStringLiteral("FillIndex(BREAKBIT, 1)"),
        QStringLiteral("FillSwitch(DEBUG, 1)"),
        QStringLiteral("FillText(ITVTIME, 50)"),
        QStringLiteral("FillText(MAXPACKET, 200)"),
        QStringLiteral("FillText(GNOD, cmnet)"),
        QStringLiteral("FillText(GUSER, 用户甲)"),
        QStringLiteral("FillText(GPSWD, p@ss=word)"),
        QStringLiteral("FillDns(PDNSIP, 202.96.128.86)"),
        QStringLiteral("FillDns(SDNSIP, 8.8.8.8)"),
        QStringLiteral("FillText(PCENTERADDR, dc.example.net)"),
        QStringLiteral("FillText(PCENTERPORT, 8800)"),
        QStringLiteral("FillText(PCENTERPROTOCOL, TCP)"),
        QStringLiteral("FillIndex(PCENTERPROTOCOL, 0)"),
        kCenter,
        QStringLiteral("FillText(SCENTERADDR, 10.0.0.2)"),
        QStringLiteral("FillText(SCENTERPORT, 9000)"),
        QStringLiteral("FillText(SCENTERPROTOCOL, UDP)"),
        QStringLiteral("ClearTriggers()"),
        QStringLiteral("SetWorkMode(1)"),
        QStringLiteral("SetWorkMode(3)"),
        QStringLiteral("FillSwitch(REGENABLE, 1)"),
        QStringLiteral("FillHex(REGDATA, 0)"),
        QStringLiteral("FillText(REGDATA, 注册包ABC)"),
        QStringLiteral("FillText(HEARTTIME, 60)"),
        QStringLiteral("FillHex(HEARTDATA, 1)"),
        QStringLiteral("FillText(HEARTDATA, 3132)"),
        QStringLiteral("FillText(RECNTIME, 30)"),
        QStringLiteral("FillText(RECNTMAX, 0)"),
        QStringLiteral("FillText(IDLETIME, 600)"),
        QStringLiteral("FillSwitch(SHUTENABLE, 0)"),
        QStringLiteral("FillHex(SHUTDATA, 0)"),
        QStringLiteral("FillText(SHUTDATA, bye)"),
        QStringLiteral("FillSwitch(DEVSHOW, 1)"),
        QStringLiteral("FillHex(DEVICE, 0)"),
        QStringLiteral("FillText(DEVICE, DTU-0001)"),
        QStringLiteral("FillSwitch(SMSCOM, 0)"),
    };
    QCOMPARE(FillCalls(imported.steps), expected);
    // After the import, every value must equal the sample pages.
    QCOMPARE(pages, SampleValues());  // the file's value, as the export wrote it
}

void TestImportSettings::roundTripOfEveryParameter_data()
{
    QTest::addColumn<bool>("longest");
    QTest::newRow("sample pages") << false;
    QTest::newRow("every text at its page limit") << true;
}

void TestImportSettings::roundTripOfEveryParameter()
{
    QFETCH(bool, longest);
    ParamValues source = SampleValues();
    // Each value below is set to the longest its page takes, or to an edge value, so a cut on
    // export or import would show.
    if (longest) {
        using K = ParamKey;
        source.SetText(K::DUSER, QStringLiteral("13912345678"));
        source.SetText(K::GNOD, QStringLiteral("移动接入点名称"));  // 7 characters, 14 bytes
        source.SetText(K::GUSER, QStringLiteral("abcdefghijklmn"));
        source.SetText(K::GPSWD, QStringLiteral("ABCDEFGHIJKLMN"));
        source.SetText(K::PDNSIP, QStringLiteral("255.255.255.255"));
        source.SetText(K::SDNSIP, QStringLiteral("255.255.255.254"));
        // 40 letters plus the 9 characters of ".example." make 49; one 'n' pads the address to
        // exactly 50.
        QString address = QString(40, QLatin1Char('a')) + QStringLiteral(".example.");
        address += QString(50 - address.size(), QLatin1Char('n'));
        source.SetText(K::PCENTERADDR, address);
        source.SetText(K::PCENTERPORT, QStringLiteral("65535"));
        source.SetText(K::SCENTERADDR, QString(49, QLatin1Char('s')));  // its read limit is 49 bytes
        source.SetText(K::SCENTERPORT, QStringLiteral("0"));
        source.SetText(K::REGDATA, QString(80, QLatin1Char('F')));
        source.SetHex(K::REGDATA, true);
        source.SetText(K::HEARTDATA, QStringLiteral("心跳") + QString(26, QLatin1Char('h')));  // 30 bytes
        source.SetHex(K::HEARTDATA, false);
        source.SetText(K::SHUTDATA, QString(30, QLatin1Char('0')));
        source.SetText(K::DEVICE, QStringLiteral("设备0123456789"));  // 14 bytes, the read limit
        // Standby with no triggers set.
        source.SetWork({DeviceParams::ModeStandby, {}});
        source.SetIndex(K::BAUDRATE, 7);
        // An index of -1 means no list entry is chosen, and the round trip must keep it as -1.
        source.SetIndex(K::CHECKBIT, -1);
        source.SetIndex(K::DATABIT, -1);
        source.SetIndex(K::BREAKBIT, -1);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    // A fixed date and host keep the export's output independent of the clock.
    QVERIFY(
        ExportSettings(path, source, QDateTime(QDate(2020, 2, 2), QTime(2, 2, 2)), QStringLiteral("www.example.com"))
            .ok());

    ParamValues target;
    const Imported imported = Import(path, target);
    QCOMPARE(StatusOf(imported.result), Status::Valid);
    // No key may be emptied for being too long for its page; on failure the emptied keys are
    // printed.
    QVERIFY2(EmptiedKeys(imported.steps).isEmpty(), qPrintable(EmptiedKeys(imported.steps).join(QLatin1Char(','))));
    // Comparing text per key first shows which parameter differs before the whole-value
    // comparison.
    for (const ParamInfo& info : DeviceParams::Table())
        QCOMPARE(SettingsText::Of(target, info.key), SettingsText::Of(source, info.key));
    QCOMPARE(target, source);
    QVERIFY(FillCalls(imported.steps).contains(QStringLiteral("SetCenterChoice(1)")));
    QCOMPARE(target.Index(ParamKey::PCENTERPROTOCOL), 0);
}

void TestImportSettings::missingKeysLeaveFieldsAsTheyWere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, File(QStringLiteral("[用户界面配置]\r\n用户电话=13900000000\r\n"))));
    // The values start as the sample pages, and the snapshot before the import records center "2".
    ParamValues pages = SampleValues();
    QStringList expected = Snapshot(pages, {}, QStringLiteral("2"));

    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), Status::Valid);
    // Only the phone, table entry 0, changes; the center entry becomes "1" from the import's
    // CenterChoice step.
    expected[0] = QStringLiteral("13900000000");
    expected[kParamCount] = QStringLiteral("1");
    QCOMPARE(Snapshot(pages, imported.steps, QStringLiteral("2")), expected);
    QVERIFY(pages.On(ParamKey::DEBUG));  // without its key, debug output stays on
}

void TestImportSettings::triggeredModeAloneKeepsTheModeList()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, File(QStringLiteral("[工作参数配置]\r\n工作方式=触发上线\r\n"))));
    ParamValues pages;
    // Before the import, the mode is triggered with all three trigger flags set.
    pages.SetWork({DeviceParams::ModeTriggered, {true, true, true}});

    QCOMPARE(StatusOf(Import(path, pages).result), Status::Valid);
    // The mode stays triggered, and its text shows 触发上线 alone, with no trigger parts after it.
    QCOMPARE(pages.Work().mode, int(DeviceParams::ModeTriggered));
    QCOMPARE(SettingsText::Of(pages, ParamKey::WORKTYPE), QStringLiteral("触发上线"));
}

void TestImportSettings::tooLongForThePageBringsItsNotice()
{
    // 20 characters fit the read limit of 49 bytes but not the page's 14.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, File(QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=abcdefghijklmnopqrst\r\n"))));
    ParamValues pages;
    // A previous value, so the test shows it is not kept.
    pages.SetText(ParamKey::GNOD, QStringLiteral("cmnet"));

    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), Status::Valid);
    // The full 20-character text is still sent to the fill.
    QVERIFY(FillCalls(imported.steps).contains(QStringLiteral("FillText(GNOD, abcdefghijklmnopqrst)")));
    // GNOD is reported as emptied, and the field ends empty rather than keeping cmnet or a cut
    // text.
    QCOMPARE(EmptiedKeys(imported.steps), QStringList{QStringLiteral("GNOD")});
    QCOMPARE(pages.Text(ParamKey::GNOD), QString());
}

void TestImportSettings::badFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray good = File(QStringLiteral("[用户界面配置]\r\n用户电话=13900000000\r\n"));

    QTest::newRow("wrong vendor") << ToGbk(
        QStringLiteral("[设备信息]\r\nVENDOR=Tolvane\r\n[用户界面配置]\r\n用户电话=1\r\n"));
    // The NUL goes just before the final CRLF, inside the phone value.
    QTest::newRow("NUL byte") << QByteArray(good).insert(good.size() - 2, '\0');
    QTest::newRow("NUL after the last line") << good + QByteArray(1, '\0');
    // The literal is split so that the 9 after \x01 is not read as another hex digit of the
    // escape; the DEL and 0xFF rows do the same.
    QTest::newRow("control byte") << QByteArray(good).replace("139",
                                                              "1\x01"
                                                              "9");
    QTest::newRow("DEL byte") << QByteArray(good).replace("139",
                                                          "1\x7f"
                                                          "9");
    // A GBK lead byte at the end of the file, with no second byte after it.
    QTest::newRow("lead byte without its second byte") << good + QByteArray("\x81");
    QTest::newRow("lead byte before a line end") << QByteArray(good).replace("000\r\n", "000\xb0\r\n");
    QTest::newRow("byte 0xFF") << QByteArray(good).replace("139",
                                                           "1\xff"
                                                           "9");
    // Appends every byte value from 0 to 255 after a good file.
    QByteArray binary = good;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    QTest::newRow("binary file") << binary;
    // Borrows kDeviceSection's UTF-16 storage without copying; the global lives for the whole run.
    QTest::newRow("UTF-16 text") << QByteArray::fromRawData(reinterpret_cast<const char*>(kDeviceSection.utf16()),
                                                            kDeviceSection.size() * 2);
}

void TestImportSettings::badFileChangesNothing()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, file));
    ParamValues pages = SampleValues();
    // An empty center is used before and after, so any CenterChoice step would change the
    // snapshot.
    const QStringList before = Snapshot(pages, {}, QString());

    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), Status::Invalid);
    // A bad file must produce no fill steps and leave every value as it was.
    QCOMPARE(FillCalls(imported.steps), QStringList());
    QCOMPARE(Snapshot(pages, imported.steps, QString()), before);
    QCOMPARE(pages, SampleValues());
}

void TestImportSettings::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Status>("status");
    // Exactly kMaxFileBytes bytes is accepted; one byte more is refused.
    QTest::newRow("1 MiB") << SettingsImport::kMaxFileBytes << Status::Valid;
    QTest::newRow("1 MiB and a byte") << SettingsImport::kMaxFileBytes + 1 << Status::Invalid;
}

void TestImportSettings::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(Status, status);
    // A good file padded with blank lines after its last key.
    QByteArray file = File(QStringLiteral("[用户界面配置]\r\n用户电话=13900000000\r\n"));
    // Pads with LF bytes after the last key, so the size reaches the target without adding keys.
    file.append(QByteArray(size - file.size(), '\n'));
    QCOMPARE(file.size(), size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.ini"));
    QVERIFY(WriteFile(path, file));

    ParamValues pages;
    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), status);
    // An accepted file produces steps and a refused one produces none.
    QCOMPARE(imported.steps.isEmpty(), status == Status::Invalid);
}

void TestImportSettings::unreadableFileFails_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("unreadable");
    // A missing path and a folder fail without any permission change; only locked.ini is made
    // unreadable.
    QTest::newRow("no such file") << QStringLiteral("missing.ini") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("no read permission") << QStringLiteral("locked.ini") << true;
}

void TestImportSettings::unreadableFileFails()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, unreadable);
    QTemporaryDir dir;
    // The folder is made in every row, though only the "folder" row opens it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relativePath);
    if (unreadable) {
        // A process with effective user id 0 can read the file despite its permissions, so the row
        // is skipped.
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        QVERIFY(WriteFile(path, File(QStringLiteral("[用户界面配置]\r\n用户电话=1\r\n"))));
        // Leaves only the owner's write bit, so the owner cannot read the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    ParamValues pages;
    const Imported imported = Import(path, pages);
    QCOMPARE(StatusOf(imported.result), Status::OpenFailed);
    // The error must hold the path in native separators.
    QVERIFY2(imported.result.error().contains(QDir::toNativeSeparators(path)), qPrintable(imported.result.error()));
    QCOMPARE(FillCalls(imported.steps), QStringList());
}

QTEST_GUILESS_MAIN(TestImportSettings)
#include "tst_settings_import.moc"
