// wirecfg-cli against a device played by the test on a pseudo-terminal, where faults are
// staged: a refused login, no configuration mode, the device leaving configuration mode in
// the middle of an apply, a verify that does not match, a busy port, files that must not be
// sent, and a dry run.
#include "CliHarness.h"

namespace {

const QString kHead = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");

// A settings file that changes three parameters of the fake's initial set.
QByteArray ThreeChanges()
{
    return ToGbk(kHead
                 + QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=user2\r\n"
                                  "主数据中心端口号码=9100\r\n"));
}

// Request lines that write a parameter (not the login, version, read or save).
QList<QByteArray> Writes(const QList<QByteArray>& requests)
{
    QList<QByteArray> writes;
    for (const QByteArray& r : requests)
        if (r.contains('=') && !r.startsWith("QK+LOGIN=") && !r.startsWith("QK+READ="))
            writes << r;
    return writes;
}

}  // namespace

class TestCliFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void configurationMode_data();
    void configurationMode();
    void loginRefused();
    void logoutInTheMiddleOfApply();
    void verifyMismatchSavesNothing();
    void deviceRefusesAWrite();
    void busyPort();
    void unsafeFileSendsNothing_data();
    void unsafeFileSendsNothing();
    void dryRunSendsNothing();
    void secretsAreMasked();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestCliFaults::init()
{
    m_file = m_dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(m_file, ThreeChanges()));
}

void TestCliFaults::configurationMode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("announceAfterMs");  // -1: the device never announces it
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--now logs in at once") << QStringList{QStringLiteral("--now")} << -1 << 0;
    QTest::newRow("no configuration mode within --wait")
        << QStringList{QStringLiteral("--wait"), QStringLiteral("1")} << -1 << 5;
    QTest::newRow("configuration mode announced in time")
        << QStringList{QStringLiteral("--wait"), QStringLiteral("20")} << 500 << 0;
}

void TestCliFaults::configurationMode()
{
    QFETCH(QStringList, options);
    QFETCH(int, announceAfterMs);
    QFETCH(int, exitCode);
    FakeDtu fake;
    if (announceAfterMs >= 0)
        QTimer::singleShot(announceAfterMs, [&] { fake.device.Send("+LOGIN IN\r\n"); });
    const CliResult r = RunCli(QStringList{QStringLiteral("-p"), fake.device.SlavePath()} + options
                               + QStringList{QStringLiteral("version")});
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(r.out, QByteArray("2.43\n"));
        // With --now the device first shows configuration mode by refusing a login without a
        // code; only then does the code go out.
        const QList<QByteArray> logins = options.contains(QStringLiteral("--now"))
            ? QList<QByteArray>{"QK+LOGIN=", "QK+LOGIN=TOLVANE"}
            : QList<QByteArray>{"QK+LOGIN=TOLVANE"};
        QCOMPARE(fake.requests.mid(0, logins.size()), logins);
    } else {
        QVERIFY2(r.err.contains("configuration mode"), r.err.constData());
        QVERIFY(fake.requests.isEmpty());  // not even the login
        QVERIFY(r.out.isEmpty());
    }
    if (announceAfterMs < 0 && exitCode != 0)
        QVERIFY(r.err.contains("hold the device's configuration key"));
}

void TestCliFaults::loginRefused()
{
    FakeDtu fake;
    QTemporaryDir dir;
    const QString codeFile = dir.filePath(QStringLiteral("code"));
    QVERIFY(WriteFile(codeFile, "WRONG\n"));
    const CliResult r = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                QStringLiteral("--code-file"), codeFile, QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains("refused the security code"), r.err.constData());
    QCOMPARE(fake.requests, (QList<QByteArray>{"QK+LOGIN=", "QK+LOGIN=WRONG"}));
}

void TestCliFaults::logoutInTheMiddleOfApply()
{
    FakeDtu fake;
    qint64 logoutAt = -1;
    fake.answer = [&](const QByteArray& request) {
        QByteArray reply = fake.WellBehaved(request);
        // The device leaves configuration mode right after the first write.
        if (request.startsWith("QK+GNOD=")) {
            logoutAt = fake.device.NowMs();
            reply += "+LOGIN OUT\r\n";
        }
        return reply;
    };
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains("left configuration mode"), r.err.constData());
    QVERIFY(logoutAt >= 0);
    QCOMPARE(Writes(fake.requests), QList<QByteArray>{"QK+GNOD=UNINET"});
    QVERIFY(!fake.requests.contains("QK+SAVE"));
    QVERIFY(!fake.requests.contains("QK+READ=2"));
    for (const auto& chunk : fake.device.Chunks())
        QVERIFY2(chunk.atMs <= logoutAt + 5, chunk.bytes.constData());  // nothing after the logout
}

void TestCliFaults::verifyMismatchSavesNothing()
{
    FakeDtu fake;
    fake.answer = [&](const QByteArray& request) {
        if (request.startsWith("QK+GUSER="))
            return QByteArray("OK\r\n");  // says yes, keeps its old value
        return fake.WellBehaved(request);
    };
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains("GUSER"), r.err.constData());
    QVERIFY(r.err.contains("nothing was saved"));
    QCOMPARE(Writes(fake.requests), (QList<QByteArray>{"QK+GNOD=UNINET", "QK+GUSER=user2", "QK+PCENTERPORT=9100"}));
    QVERIFY(fake.requests.contains("QK+READ=2"));
    QVERIFY(!fake.requests.contains("QK+SAVE"));
}

void TestCliFaults::deviceRefusesAWrite()
{
    FakeDtu fake;
    fake.answer = [&](const QByteArray& request) {
        if (request.startsWith("QK+PCENTERPORT="))
            return QByteArray("ERROR\r\n");
        return fake.WellBehaved(request);
    };
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains("ERROR"), r.err.constData());
    QVERIFY(!fake.requests.contains("QK+SAVE"));
}

void TestCliFaults::busyPort()
{
    FakeDtu fake;
    // The first process holds the port while it waits for configuration mode.
    QProcess first;
    first.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    first.setArguments({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--wait"), QStringLiteral("60"),
                        QStringLiteral("read")});
    first.setProcessEnvironment(CliEnvironment());
    first.start();
    QByteArray firstErr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            firstErr += first.readAllStandardError();
            return firstErr.contains("hold the device's configuration key");
        },
        10000));

    const CliResult second
        = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("read")});
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.err.contains("busy"), second.err.constData());
    QVERIFY(second.out.isEmpty());
    QVERIFY(fake.requests.isEmpty());  // the second process wrote nothing

    // The first one is undisturbed: the device announces configuration mode and it reads.
    fake.device.Send("+LOGIN IN\r\n");
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(first.readAllStandardOutput().contains(ToGbk(QStringLiteral("GPRS接入点名称=CMNET\r\n"))));
}

void TestCliFaults::unsafeFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("named");  // what the message must name
    auto row = [](const char* name, const QString& body, const char* named) {
        QTest::newRow(name) << ToGbk(kHead + body) << QByteArray(named);
    };
    row("APN over 14 bytes", QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=abcdefghijklmnopq\r\n"), "GNOD");
    row("center address over 50 bytes",
        QStringLiteral("[数据中心配置]\r\n主数据中心地址=%1\r\n").arg(QString(60, QLatin1Char('a'))), "PCENTERADDR");
    row("port out of range", QStringLiteral("[数据中心配置]\r\n主数据中心端口号码=70000\r\n"), "PCENTERPORT");
    row("port not a number", QStringLiteral("[数据中心配置]\r\n副数据中心端口号码=80a\r\n"), "SCENTERPORT");
    row("interval out of range", QStringLiteral("[用户界面配置]\r\n数据包间隔时间=300\r\n"), "ITVTIME");
    row("baud rate not in the list", QStringLiteral("[用户界面配置]\r\n工作串口波特率=14400\r\n"), "BAUDRATE");
    row("switch not 开 or 关", QStringLiteral("[用户界面配置]\r\n调试信息输出=ON\r\n"), "DEBUG");
    row("DNS not an address", QStringLiteral("[数据中心配置]\r\n主DNS服务器IP地址=dns.example\r\n"), "PDNSIP");
    row("work type unknown", QStringLiteral("[工作参数配置]\r\n工作方式=ONLINE\r\n"), "WORKTYPE");
    row("tab in a value", QStringLiteral("[数据中心配置]\r\nGPRS接入密码=a\tb\r\n"), "GPSWD");
    row("heartbeat over 30 bytes",
        QStringLiteral("[工作参数配置]\r\n自定义心跳包内容=H,%1\r\n").arg(QString(31, QLatin1Char('F'))), "HEARTDATA");
    row("device id cut by the file limit", QStringLiteral("[扩展功能配置]\r\n自定义本机设备标识=abcdefghijklmnop\r\n"),
        "DEVICE");
    QTest::newRow("wrong vendor") << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=tolvane\r\n")) << QByteArray("VENDOR");
    QTest::newRow("a control byte") << QByteArray(ToGbk(kHead) + "[x]\r\nk=\x01\r\n")
                                    << QByteArray("not a settings file");
    QTest::newRow("not GBK") << QByteArray(ToGbk(kHead) + "[x]\r\nk=\xff\xfe\r\n") << QByteArray("not a settings file");
}

void TestCliFaults::unsafeFileSendsNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, named);
    QVERIFY(WriteFile(m_file, file));
    FakeDtu fake;
    for (const char* command : {"diff", "apply"}) {
        const CliResult r = RunCli(
            {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QLatin1String(command), m_file});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(named), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
    QTest::qWait(50);
    QCOMPARE(fake.device.Received(), QByteArray());  // the port was not even opened
}

void TestCliFaults::dryRunSendsNothing()
{
    FakeDtu fake;
    const CliResult r = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                QStringLiteral("--dry-run"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("QK+GNOD=UNINET\nQK+GUSER=user2\nQK+PCENTERPORT=9100\n"));
    QCOMPARE(fake.requests, (QList<QByteArray>{"QK+LOGIN=", "QK+LOGIN=TOLVANE", "QK+VER", "QK+READ", "QK+QUIT"}));
}

void TestCliFaults::secretsAreMasked()
{
    FakeDtu fake;
    QVERIFY(WriteFile(m_file, ToGbk(kHead + QStringLiteral("[数据中心配置]\r\nGPRS接入密码=newsecret\r\n"))));
    const QStringList base{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now")};
    const CliResult diff = RunCli(base + QStringList{QStringLiteral("--verbose"), QStringLiteral("diff"), m_file});
    QCOMPARE(diff.exitCode, 3);
    QCOMPARE(diff.out, QByteArray("GPSWD\t***\t***\n"));
    for (const QByteArray& secret : {QByteArray("newsecret"), QByteArray("TOLVANE"), QByteArray("123456")})
        QVERIFY2(!diff.err.contains(secret) && !diff.out.contains(secret), secret.constData());
    const CliResult shown
        = RunCli(base + QStringList{QStringLiteral("--show-secrets"), QStringLiteral("diff"), m_file});
    QCOMPARE(shown.exitCode, 3);
    QCOMPARE(shown.out, QByteArray("GPSWD\tp\tnewsecret\n"));
}

QTEST_MAIN(TestCliFaults)
#include "tst_cli_faults.moc"
