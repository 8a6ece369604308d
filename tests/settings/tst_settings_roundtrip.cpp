// End to end with the real window and pages: a device's parameters read back into one
// window, backed up, imported into a fresh window and saved from there reach the device
// exactly as they were.
#include "CConfigMainDlg.h"
#include "MsgBox.h"
#include "ParamFill.h"
#include "PtyDevice.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsActions.h"

#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both the device read-back and the expected written lines go through this, so "用户" is compared as
// the same GBK bytes on both sides.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// The device's parameters as its read-back reports them.
QByteArray DeviceReadBack()
{
    // This is the read-back in "+KEY:value" form, ending in "+READ:OK". Some values are written
    // back in another form: DATABIT 9 becomes "9bit", BREAKBIT 1.5 becomes "1.5bit", and WORKTYPE
    // "DATAON,RINGON" becomes three WORKTYPE lines with SMSOFF between them.
    return ToGbk(QStringLiteral(
        "+DUSER:13800000000\r\n+DPSWD:123456\r\n+BAUDRATE:115200\r\n+CHECKBIT:ODD\r\n+DATABIT:9\r\n"
        "+BREAKBIT:1.5\r\n+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:用户\r\n"
        "+GPSWD:pw\r\n+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:dc.example.net\r\n"
        "+PCENTERPORT:8800\r\n+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n"
        "+SCENTERPROTOCOL:UDP\r\n+WORKTYPE:DATAON,RINGON\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n"
        "+HEARTTIME:60\r\n+HEARTDATA:hb\r\n+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n"
        "+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n"));
}

// The same values as the lines that write them, in the order of a full save.
QList<QByteArray> DeviceWriteLines()
{
    // Lines are compared one by one in this order, so the order of keys here is part of the
    // expectation. "QK+SAVE" must come last.
    const QStringList lines{"QK+DUSER=13800000000",
                            "QK+DPSWD=123456",
                            "QK+BAUDRATE=115200",
                            "QK+CHECKBIT=ODD",
                            "QK+DATABIT=9bit",
                            "QK+BREAKBIT=1.5bit",
                            "QK+DEBUG=ON",
                            "QK+ITVTIME=50",
                            "QK+MAXPACKET=255",
                            "QK+GNOD=CMNET",
                            QStringLiteral("QK+GUSER=用户"),
                            "QK+GPSWD=pw",
                            "QK+PDNSIP=114.114.114.114",
                            "QK+SDNSIP=8.8.8.8",
                            "QK+PCENTERADDR=dc.example.net",
                            "QK+PCENTERPORT=8800",
                            "QK+PCENTERPROTOCOL=TCP",
                            "QK+SCENTERADDR=up.example",
                            "QK+SCENTERPORT=9000",
                            "QK+SCENTERPROTOCOL=UDP",
                            "QK+WORKTYPE=DATAON",
                            "QK+WORKTYPE=SMSOFF",
                            "QK+WORKTYPE=RINGON",
                            "QK+REGENABLE=ON",
                            "QK+REGDATA=H,3132",
                            "QK+HEARTTIME=60",
                            "QK+HEARTDATA=hb",
                            "QK+RECNTIME=30",
                            "QK+RECNTMAX=0",
                            "QK+IDLETIME=300",
                            "QK+SHUTENABLE=OFF",
                            "QK+SHUTDATA=H,FF",
                            "QK+DEVSHOW=ON",
                            "QK+DEVICE=dev01",
                            "QK+SMSCOM=OFF",
                            "QK+SAVE"};
    QList<QByteArray> bytes;
    // The CRLF is appended after encoding, matching SplitLines, which keeps each line's
    // terminator.
    for (const QString& line : lines)
        bytes << ToGbk(line) + "\r\n";
    return bytes;
}

// Cuts the bytes after each CRLF and keeps the CRLF in each piece. Bytes after the last CRLF are
// dropped, so "a\r\nb" gives only "a\r\n", and a half-received line never shows up.
QList<QByteArray> SplitLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    // start moves past the two terminator bytes to the beginning of the next line.
    for (qsizetype end; (end = bytes.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines << bytes.mid(start, end + 2 - start);
    return lines;
}

// A window whose COM1 is the slave side of device, shown and logged in with the port open.
std::unique_ptr<CConfigMainDlg> OpenWindow(PtyDevice& device)
{
    // Set before the window is constructed, so the window made next sees COM1 as the
    // pseudo-terminal's slave path.
    qputenv("WIRECFG_COM1", device.SlavePath().toLocal8Bit());
    auto window = std::make_unique<CConfigMainDlg>();
    window->show();
    // The port is opened with the window's own button before EnterLoggedIn. Callers check
    // Link().IsOpen() afterwards.
    window->findChild<QPushButton*>(QStringLiteral("openButton"))->click();
    window->EnterLoggedIn();
    return window;
}

}  // namespace

class TestSettingsRoundTrip : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void backupOfReadBackImportedAndSavedWritesTheOriginalValues();
    void textTooLongForItsPageBringsThePageNotice();
};

// Runs after each test function. The handlers capture locals such as boxes and path by reference
// or copy, so they are cleared before a later test could call them.
void TestSettingsRoundTrip::cleanup()
{
    SettingsActions::SetPathProvider(nullptr);
    MsgBox::SetHandler(nullptr);
}

void TestSettingsRoundTrip::backupOfReadBackImportedAndSavedWritesTheOriginalValues()
{
    QStringList boxes;
    // Records every box's text and answers yes. The test compares the list at each stage to prove
    // that the save question is the only box that appears.
    MsgBox::SetHandler([&boxes](const MsgBox::Request& request) {
        boxes << request.text;
        return true;  // Yes to the save question
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    // The same path is returned for every dialog kind, so the backup writes the file that the
    // import later reads, and no file dialog opens.
    SettingsActions::SetPathProvider([path](QWidget*, SettingsActions::DialogKind) { return path; });

    // Read back from the device and back up.
    QList<PacedLine> originalSave;
    {
        // The first device and window live only in this block and are destroyed at its closing
        // brace. The backup file in dir outlives them.
        PtyDevice device;
        QVERIFY(device.IsValid());
        auto window = OpenWindow(device);
        QVERIFY(window->Link().IsOpen());
        device.Send(DeviceReadBack());
        QTRY_COMPARE(window->StatusText(), QStringLiteral("读取设备配置参数成功！"));
        window->findChild<QPushButton*>(QStringLiteral("backupButton"))->click();
        QCOMPARE(window->StatusText(), QStringLiteral("备份当前配置参数成功！"));
        // The save sequence the first window would send is kept, to compare with what the second
        // window actually writes.
        window->CollectPages();
        originalSave = BuildSaveSequence(window->Values());
    }
    QCOMPARE(boxes, QStringList());

    // Import into a fresh window and save.
    PtyDevice device;
    QVERIFY(device.IsValid());
    auto window = OpenWindow(device);
    QVERIFY(window->Link().IsOpen());
    window->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    QCOMPARE(boxes, QStringList());
    QCOMPARE(window->StatusText(), QStringLiteral("导入配置信息成功！"));
    // The import only leaves the values pending: nothing reaches the device until save is clicked.
    QVERIFY(window->ImportPending());
    QVERIFY(device.Received().isEmpty());  // the import itself sends nothing

    window->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    // Lines are sent paced, so the wait allows up to 30000 ms for the final "QK+SAVE".
    QTRY_VERIFY_WITH_TIMEOUT(device.Received().endsWith("QK+SAVE\r\n"), 30000);
    QCOMPARE(boxes, QStringList{QStringLiteral("将保存当前配置参数到设备并重启生效，请确认？")});

    const QList<QByteArray> written = SplitLines(device.Received());
    // Comparing against both the fixed expected lines and the first window's sequence checks the
    // values and their order.
    QCOMPARE(written, DeviceWriteLines());
    QList<QByteArray> fromOriginalWindow;
    for (const PacedLine& line : originalSave)
        fromOriginalWindow << line.line;
    QCOMPARE(written, fromOriginalWindow);
}

void TestSettingsRoundTrip::textTooLongForItsPageBringsThePageNotice()
{
    // 20 bytes fit the read limit of 49 but not the access point edit's 14.
    QStringList boxes;
    MsgBox::SetHandler([&boxes](const MsgBox::Request& request) {
        boxes << request.text;
        return true;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n[数据中心配置]\r\n"
                                    "GPRS接入点名称=abcdefghijklmnopqrst\r\nGPRS接入用户名=user\r\n")));
    file.close();
    SettingsActions::SetPathProvider([path](QWidget*, SettingsActions::DialogKind) { return path; });

    CConfigMainDlg window;
    window.EnterLoggedIn();
    // GNOD is pre-filled with "CMNET", so the later empty result shows the import cleared the
    // field instead of keeping the old text.
    ParamFill fill(window.Values());
    fill.Text(ParamKey::GNOD, QStringLiteral("CMNET"));
    window.ShowFill(fill.Steps());
    window.findChild<QPushButton*>(QStringLiteral("importButton"))->click();

    // Exactly one notice appears, the length notice, although only one key is too long.
    QCOMPARE(boxes, QStringList{QStringLiteral("输入超出规定长度，请重新输入！")});
    window.CollectPages();
    // The over-long access point becomes empty, neither kept as "CMNET" nor cut short, while the
    // next key, GUSER, is still imported.
    QCOMPARE(window.Values().Text(ParamKey::GNOD), QString());
    QCOMPARE(window.Values().Text(ParamKey::GUSER), QStringLiteral("user"));
    // The import still reports success and stays pending despite the rejected field.
    QCOMPARE(window.StatusText(), QStringLiteral("导入配置信息成功！"));
    QVERIFY(window.ImportPending());
}

// A full application object is needed because the test builds widgets.
QTEST_MAIN(TestSettingsRoundTrip)
#include "tst_settings_roundtrip.moc"
