// wirecfg-cli against the simulated DTU on a pseudo-terminal: each command's output and exit
// code, provisioning from a settings file and checking it, the network test's verdict, and a
// backup byte for byte the same as the window's.
#include "CConfigMainDlg.h"
#include "CliHarness.h"
#include "Gbk.h"
#include "MsgBox.h"
#include "SerialLink.h"
#include "SettingsActions.h"

#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTcpServer>

namespace {

// Every settings file written by these tests starts with this section and vendor line;
// Provisioning puts its sections after it.
const QString kHead = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");

// Puts the port and --now before the command, e.g. Now(sim, {"version"}) gives {"-p", port,
// "--now", "version"}; the run after an apply passes --wait 20 instead, because --now and --wait
// may not be combined.
QStringList Now(const SimulatedDevice& sim, const QStringList& rest)
{
    return QStringList{QStringLiteral("-p"), sim.port, QStringLiteral("--now")} + rest;
}

// A file that changes parameters of every kind from dtusim's factory values.
QByteArray Provisioning(quint16 centerPort = 9100)
{
    // The center port is left to the caller so that networkTest can point the primary center at a
    // listener of its own; the whole text, section names included, is encoded as GBK.
    return ToGbk(kHead
                 + QStringLiteral("[用户界面配置]\r\n用户电话=13911112222\r\n工作串口波特率=115200\r\n工作串口校验位="
                                  "偶\r\n调试信息输出=开\r\n"
                                  "[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=用户\r\nGPRS接入密码="
                                  "pw2\r\n主DNS服务器IP地址=8.8.4.4\r\n"
                                  "主数据中心地址=127.0.0.1\r\n主数据中心端口号码=%1\r\n副数据中心地址=up.example\r\n"
                                  "[工作参数配置]\r\n工作方式=触发上线-数据触发-来电唤醒\r\n自定义心跳包内容=H,"
                                  "3132\r\n掉线重连最大次数=5\r\n"
                                  "[扩展功能配置]\r\n自定义本机设备标识=A,dev-7\r\n")
                       .arg(centerPort));
}

}  // namespace

// Each test starts its own SimulatedDevice, so no test depends on the state another one left in a
// device.
class TestCliDtusim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
    void provisionAndCheck_data();
    void provisionAndCheck();
    void networkTest_data();
    void networkTest();
    void backupIsTheWindowsBackup();
    void ports();
    void usage_data();
    void usage();
};

// A row gives the arguments after the port, the expected exit code and parts the standard output
// must contain; a row with no parts requires empty output.
void TestCliDtusim::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outHolds");
    // read's settings file is GBK with CR LF line ends, as the window's backup.
    QTest::newRow("read") << QStringList{QStringLiteral("read")} << 0
                          << QStringList{QStringLiteral("[数据中心配置]\r\n\r\nGPRS接入点名称=CMNET\r\n"),
                                         QStringLiteral("用户密码=***\r\n"), QStringLiteral("工作方式=实时在线\r\n")};
    QTest::newRow("read json")
        << QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("read")} << 0
        << QStringList{QStringLiteral("{\n  \"DUSER\": "), QStringLiteral("\"GNOD\": \"CMNET\",\n"),
                       QStringLiteral("\"GPSWD\": \"***\""), QStringLiteral("\"SMSCOM\": \"关\"\n}\n")};
    // Unmasked, the simulator's GPRS password reads back empty, so the line ends right after "="
    // where a plain read shows "***".
    QTest::newRow("read with secrets") << QStringList{QStringLiteral("--show-secrets"), QStringLiteral("read")} << 0
                                       << QStringList{QStringLiteral("GPRS接入密码=\r\n")};
    QTest::newRow("version") << QStringList{QStringLiteral("version")} << 0 << QStringList{QStringLiteral("2.43\n")};
    QTest::newRow("status") << QStringList{QStringLiteral("status")} << 0
                            << QStringList{
                                   QStringLiteral("signal=好\ntemperature=26℃\nvoltage=4.1V\nimei=868120034567890\n")};
    QTest::newRow("reset") << QStringList{QStringLiteral("reset")} << 0 << QStringList{};
    // diff without a settings file is misuse: exit code 1 and nothing on standard output.
    QTest::newRow("no file for diff") << QStringList{QStringLiteral("diff")} << 1 << QStringList{};
}

void TestCliDtusim::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outHolds);
    SimulatedDevice sim;
    QVERIFY(sim.Start());
    const CliResult r = RunCli(Now(sim, args));
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    // The ini form of read is GBK and is decoded as such; json output and the other commands are
    // UTF-8. For {"--format", "json", "read"} the args contain "json", so the UTF-8 branch is
    // taken.
    const bool settingsFile = args.contains(QStringLiteral("read")) && !args.contains(QStringLiteral("json"));
    const QString out = settingsFile ? Gbk::Decode(r.out) : QString::fromUtf8(r.out);
    for (const QString& part : outHolds)
        QVERIFY2(out.contains(part), qPrintable(out));
    // reset and the misused diff must print nothing at all.
    if (outHolds.isEmpty())
        QCOMPARE(out, QString());
}

void TestCliDtusim::provisionAndCheck_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("differences");
    QTest::addColumn<QByteArray>("oneOfThem");
    // 14 of the file's 15 values differ from the factory set (the primary center address is
    // already 127.0.0.1); the triggered work mode is one parameter.
    QTest::newRow("every kind of value") << Provisioning() << 14
                                         << QStringLiteral("WORKTYPE\t实时在线\t触发上线-数据触发-来电唤醒\n").toUtf8();
    QTest::newRow("the README's sample file")
        << ReadFile(QStringLiteral(SAMPLE_SETTINGS_FILE)) << 7 << QByteArray("DEVICE\tDTU0001\tSITE-0042\n");
}

void TestCliDtusim::provisionAndCheck()
{
    QFETCH(QByteArray, file);
    QFETCH(int, differences);
    QFETCH(QByteArray, oneOfThem);
    SimulatedDevice sim;
    QVERIFY(sim.Start());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, file));

    // --stay: the device stays in configuration mode for the apply.
    const CliResult before = RunCli(Now(sim, {QStringLiteral("--stay"), QStringLiteral("diff"), path}));
    QCOMPARE(before.exitCode, 3);
    QCOMPARE(before.out.count('\n'), differences);
    QVERIFY2(before.out.contains(oneOfThem), before.out.constData());
    // Both rows' files move the access point name away from CMNET.
    QVERIFY(before.out.contains("GNOD\tCMNET\tUNINET\n"));

    const CliResult apply = RunCli(Now(sim, {QStringLiteral("apply"), path}));
    QVERIFY2(apply.exitCode == 0, apply.err.constData());
    // Progress goes to standard error, which is where the word "saved" appears.
    QVERIFY(apply.err.contains("saved"));

    // The device stored the values and restarted at work; the configuration key brings it
    // back, and the file then matches.
    QTimer::singleShot(300, [&] { sim.PressKey(); });
    const CliResult after = RunCli(
        {QStringLiteral("-p"), sim.port, QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("diff"), path});
    QVERIFY2(after.exitCode == 0, after.err.constData());
    // Exit 0 with empty output means no parameter differs any more.
    QCOMPARE(after.out, QByteArray());
}

void TestCliDtusim::networkTest_data()
{
    QTest::addColumn<bool>("centerListens");
    QTest::addColumn<int>("exitCode");
    // A listening center gives exit 0 and "passed"; with no listener the network test fails with
    // exit 7 and "failed".
    QTest::newRow("center listening") << true << 0;
    QTest::newRow("nothing listening") << false << 7;
}

void TestCliDtusim::networkTest()
{
    QFETCH(bool, centerListens);
    QFETCH(int, exitCode);
    // Listening on a free local port yields a port number to provision; for the failing row the
    // server is closed, leaving that port with no listener.
    QTcpServer center;
    QVERIFY(center.listen(QHostAddress::LocalHost));
    const quint16 port = center.serverPort();
    if (!centerListens)
        center.close();

    SimulatedDevice sim;
    QVERIFY(sim.Start());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(file, Provisioning(port)));
    QCOMPARE(RunCli(Now(sim, {QStringLiteral("--no-save"), QStringLiteral("apply"), file})).exitCode, 0);

    const CliResult r = RunCli(Now(sim, {QStringLiteral("test")}));
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QCOMPARE(r.out, exitCode == 0 ? QByteArray("passed\n") : QByteArray("failed\n"));
}

void TestCliDtusim::backupIsTheWindowsBackup()
{
    SimulatedDevice sim;
    QVERIFY(sim.Start());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(file, Provisioning()));
    QCOMPARE(RunCli(Now(sim, {QStringLiteral("--no-save"), QStringLiteral("apply"), file})).exitCode, 0);

    // One fixed time is given to both writers, through SetClock for the window and
    // SOURCE_DATE_EPOCH for the command, so any time written into the backup is the same in both
    // files.
    const qint64 epoch = 1700000000;
    const QString byWindow = dir.filePath(QStringLiteral("window.ini"));
    {
        // The window's COM1 is mapped to the simulator's port through the same variable the ports
        // test uses.
        qputenv("WIRECFG_COM1", sim.port.toLocal8Bit());
        // Message boxes are answered without showing, and the backup path comes from the provider
        // instead of a file dialog.
        MsgBox::SetHandler([](const MsgBox::Request&) { return true; });
        SettingsActions::SetPathProvider([&](QWidget*, SettingsActions::DialogKind) { return byWindow; });
        SettingsActions::SetClock([epoch] { return QDateTime::fromSecsSinceEpoch(epoch); });
        CConfigMainDlg dlg;
        dlg.show();
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("openButton")), Qt::LeftButton);
        QVERIFY(dlg.Link().IsOpen());
        sim.PressKey();
        // The window waits for the device to show configuration mode after the key press, then
        // logs in and waits up to 10 s for the read to report success.
        QTRY_COMPARE(dlg.GetLoginState(), LoginState::AwaitingLogin);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.StatusText(), QStringLiteral("读取设备配置参数成功！"), 10000);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("backupButton")), Qt::LeftButton);
        QCOMPARE(dlg.StatusText(), QStringLiteral("备份当前配置参数成功！"));
        // The hooks are reset so that nothing later uses the fixed path or clock, and the block
        // ends the dialog before the command opens the same port.
        SettingsActions::SetPathProvider(nullptr);
        SettingsActions::SetClock(nullptr);
        MsgBox::SetHandler(nullptr);
    }

    const QString byCli = dir.filePath(QStringLiteral("cli.ini"));
    QProcessEnvironment env = CliEnvironment();
    env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QString::number(epoch));
    const CliResult r = RunCli(Now(sim, {QStringLiteral("backup"), byCli}), env);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray windowBytes = ReadFile(byWindow);
    // Checks that the backup holds provisioned values, so the comparison below cannot pass on two
    // backups of factory values alone.
    QVERIFY(windowBytes.contains(ToGbk(QStringLiteral("GPRS接入用户名=用户"))));  // the provisioned values
    QCOMPARE(ReadFile(byCli), windowBytes);
    // The mask keeps the user, group and other flags of QFileDevice::Permissions and drops the
    // owner ones, so both files must be created with the same access.
    QCOMPARE(QFile(byCli).permissions() & 0x0FFF, QFile(byWindow).permissions() & 0x0FFF);
}

void TestCliDtusim::ports()
{
    SimulatedDevice sim;
    QVERIFY(sim.Start());
    QProcessEnvironment env = CliEnvironment();
    env.insert(QStringLiteral("WIRECFG_COM1"), sim.port);
    // COM2 to COM9 point at paths that do not exist, so their verdict is "absent" on any machine;
    // COM3 is then replaced by a shared pseudo-terminal.
    for (int n = 2; n <= 9; ++n)
        env.insert(QStringLiteral("WIRECFG_COM%1").arg(n), QStringLiteral("/nonexistent/tty%1").arg(n));
    // COM3 opens, but another program has it open too: it is named.
    PtyDevice shared;
    env.insert(QStringLiteral("WIRECFG_COM3"), shared.SlavePath());
    QProcess reader;
    // sleep holds the pseudo-terminal open as its standard input; the listing has to name its
    // process id and program name.
    reader.setStandardInputFile(shared.SlavePath());
    reader.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(reader.waitForStarted());
    const qint64 readerPid = reader.processId();
    const CliResult r = RunCli({QStringLiteral("ports")}, env);
    // The holder is killed only after the listing has ended, so COM3 stays busy for the whole
    // listing.
    reader.kill();
    reader.waitForFinished();
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // Splitting on '\n' gives the nine COM lines and the empty piece after the last line end.
    QCOMPARE(lines.size(), 10);  // nine lines and the end of the last one
    // COMn, path, verdict word, adapter (a pseudo-terminal has none).
    QCOMPARE(lines[0], "COM1\t" + sim.port.toLocal8Bit() + "\tok\t-");
    QCOMPARE(lines[1], QByteArray("COM2\t/nonexistent/tty2\tabsent\t-"));
    QCOMPARE(lines[8], QByteArray("COM9\t/nonexistent/tty9\tabsent\t-"));
    // A busy line has a fifth field that names the process holding the port.
    QVERIFY2(lines[2].startsWith("COM3\t" + shared.SlavePath().toLocal8Bit() + "\tbusy\t-\t"), lines[2].constData());
    QVERIFY2(lines[2].contains(QStringLiteral("process %1 (sleep)").arg(readerPid).toUtf8()), lines[2].constData());
    // The listing opened and closed the port: it is free again.
    QCOMPARE(
        RunCli({QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--now"), QStringLiteral("version")}, env)
            .exitCode,
        0);
}

// A row with empty outHolds requires empty standard output, and any non-zero exit code must come
// with a message on standard error.
void TestCliDtusim::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outHolds");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Exit status:");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("wirecfg-cli ");
    QTest::newRow("no command") << QStringList{} << 1 << QByteArray();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("flash")} << 1 << QByteArray();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--code"), QStringLiteral("x"),
                                                   QStringLiteral("read")}
                                    << 1 << QByteArray();
    QTest::newRow("no port") << QStringList{QStringLiteral("read")} << 1 << QByteArray();
    QTest::newRow("wait out of range") << QStringList{QStringLiteral("--wait"), QStringLiteral("3000000"),
                                                      QStringLiteral("read")}
                                       << 1 << QByteArray();
    QTest::newRow("unknown format") << QStringList{QStringLiteral("--format"), QStringLiteral("xml"),
                                                   QStringLiteral("read")}
                                    << 1 << QByteArray();
    // Adds a misuse row: exit code 1 and nothing on standard output; every row below with a port
    // never gets as far as opening it.
    auto misuse = [](const char* name, const QStringList& args) { QTest::newRow(name) << args << 1 << QByteArray(); };
    misuse("COM10", {QStringLiteral("-p"), QStringLiteral("COM10"), QStringLiteral("read")});
    misuse("--no-save with read",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--no-save"), QStringLiteral("read")});
    misuse("--format with status",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--format"), QStringLiteral("json"),
            QStringLiteral("status")});
    misuse("--stay with a saving apply",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--stay"), QStringLiteral("apply"),
            QStringLiteral("f.ini")});
    misuse("--stay with quit",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--stay"), QStringLiteral("quit")});
    misuse("--show-secrets with status",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--show-secrets"), QStringLiteral("status")});
    misuse("--now with --wait",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--now"), QStringLiteral("--wait"),
            QStringLiteral("3"), QStringLiteral("read")});
    misuse("a port for ports", {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("ports")});
    misuse("two ports for read",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("-p"), QStringLiteral("COM2"),
            QStringLiteral("read")});
    misuse("station without its files", {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("station")});
    misuse("station without a port",
           {QStringLiteral("station"), QStringLiteral("--settings"), QStringLiteral("a.ini"), QStringLiteral("--units"),
            QStringLiteral("u.csv"), QStringLiteral("--record"), QStringLiteral("r.sqlite")});
    misuse("station with the same port twice",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("-p"), QStringLiteral("COM1"),
            QStringLiteral("station"), QStringLiteral("--settings"), QStringLiteral("a.ini"), QStringLiteral("--units"),
            QStringLiteral("u.csv"), QStringLiteral("--record"), QStringLiteral("r.sqlite")});
    misuse("--verbose with station",
           {QStringLiteral("-v"), QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("station"),
            QStringLiteral("--settings"), QStringLiteral("a.ini"), QStringLiteral("--units"), QStringLiteral("u.csv"),
            QStringLiteral("--record"), QStringLiteral("r.sqlite")});
    misuse("--count 0",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("station"), QStringLiteral("--settings"),
            QStringLiteral("a.ini"), QStringLiteral("--units"), QStringLiteral("u.csv"), QStringLiteral("--record"),
            QStringLiteral("r.sqlite"), QStringLiteral("--count"), QStringLiteral("0")});
    // The station's record wait is limited to 10 s, so 11 is rejected.
    misuse("--record-wait past 10 s",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("station"), QStringLiteral("--settings"),
            QStringLiteral("a.ini"), QStringLiteral("--units"), QStringLiteral("u.csv"), QStringLiteral("--record"),
            QStringLiteral("r.sqlite"), QStringLiteral("--record-wait"), QStringLiteral("11")});
    misuse("--settings with apply",
           {QStringLiteral("-p"), QStringLiteral("COM1"), QStringLiteral("--settings"), QStringLiteral("a.ini"),
            QStringLiteral("apply"), QStringLiteral("a.ini")});
    misuse("an ini record",
           {QStringLiteral("--format"), QStringLiteral("ini"), QStringLiteral("record"), QStringLiteral("r.sqlite")});
    misuse("--unit with --imei",
           {QStringLiteral("--unit"), QStringLiteral("A1"), QStringLiteral("--imei"), QStringLiteral("868120030000001"),
            QStringLiteral("record"), QStringLiteral("r.sqlite")});
    misuse("a record without its file", {QStringLiteral("record")});
    // A missing record file is a run failure with exit code 9, not misuse.
    QTest::newRow("a record that does not exist")
        << QStringList{QStringLiteral("record"), QStringLiteral("/nonexistent/r.sqlite")} << 9 << QByteArray();
    misuse("backup to standard output",
           {QStringLiteral("-p"), QStringLiteral("/nonexistent/tty"), QStringLiteral("backup"), QStringLiteral("-")});
    // Exit code 2 means that parsing passed and the run failed at opening the port.
    QTest::newRow("port that does not exist")
        << QStringList{QStringLiteral("-p"), QStringLiteral("/nonexistent/tty"), QStringLiteral("read")} << 2
        << QByteArray();
    // getopt's forms reach the port: the run gets as far as opening it.
    QTest::newRow("-pPATH") << QStringList{QStringLiteral("-p/nonexistent/tty"), QStringLiteral("read")} << 2
                            << QByteArray();
    QTest::newRow("-qp PATH") << QStringList{QStringLiteral("-qp"), QStringLiteral("/nonexistent/tty"),
                                             QStringLiteral("read")}
                              << 2 << QByteArray();
    // The help is made from the options' descriptions and the command table.
    QTest::newRow("--help lists an option") << QStringList{QStringLiteral("-h")} << 0
                                            << QByteArray("  --code-file <FILE>   Read the security code from FILE");
    QTest::newRow("--help lists a command") << QStringList{QStringLiteral("--help")} << 0
                                            << QByteArray("\n  backup FILE          write the device's parameters");
}

void TestCliDtusim::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outHolds);
    // Rows are run without a device; the ones with a real port path fail at opening it.
    const CliResult r = RunCli(args);
    QCOMPARE(r.exitCode, exitCode);
    if (outHolds.isEmpty())
        QVERIFY(r.out.isEmpty());
    else
        QVERIFY(r.out.contains(outHolds));
    if (exitCode != 0)
        QVERIFY(!r.err.isEmpty());
}

QTEST_MAIN(TestCliDtusim)
#include "tst_cli_dtusim.moc"
