// wirecfg-cli against a device played by the test on a pseudo-terminal, where faults are
// staged: a refused login, no configuration mode, the device leaving configuration mode in
// the middle of an apply, a verify that does not match, a busy port, files that must not be
// sent, and a dry run. Then what a user and a hostile environment do from outside: a device
// at work, replies in pieces, files read from pipes or changed meanwhile, one device under
// two names, paths that are no serial port, output that cannot be written, device texts with
// escape sequences, a code file that is no code file, and Ctrl-C in the middle of an apply.
#include "CliHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

// Heading that every settings file in these tests starts with; the "wrong vendor" row shows that a
// lower-case vendor is refused with a message naming VENDOR.
const QString kHead = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");

// A settings file that changes three parameters of the fake's initial set.
QByteArray ThreeChanges()
{
    // ToGbk encodes the text as GBK, the encoding the program reads, as the "not GBK" row shows;
    // lines end in CRLF. The tests expect exactly three writes from it, in file order:
    // QK+GNOD=UNINET, QK+GUSER=user2 and QK+PCENTERPORT=9100.
    return ToGbk(kHead
                 + QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=user2\r\n"
                                  "主数据中心端口号码=9100\r\n"));
}

// Request lines that write a parameter (not the login, version, read or save).
QList<QByteArray> Writes(const QList<QByteArray>& requests)
{
    // Keeps each line that has '=', except the code-less probe and the login (both start with
    // QK+LOGIN=) and the read-back QK+READ=2. QK+VER, QK+READ, QK+SAVE and QK+QUIT carry no '='
    // and drop out. The order is kept, so comparing the result also checks the order of the
    // writes.
    QList<QByteArray> writes;
    for (const QByteArray& r : requests)
        if (r.contains('=') && !r.startsWith("QK+LOGIN=") && !r.startsWith("QK+READ="))
            writes << r;
    return writes;
}

}  // namespace

// Each private slot is one QtTest case; a slot with the suffix _data supplies the rows that its
// partner fetches with QFETCH. Every case builds its own FakeDtu, whose requests list records each
// request line the program sent.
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
    void noCodeBeforeConfigurationMode_data();
    void noCodeBeforeConfigurationMode();
    void verboseMasksWholeLines();
    void settingsFileReadOnce_data();
    void settingsFileReadOnce();
    void fileChangedWhileWaitingIsNotRead();
    void oneLockPerDevice_data();
    void oneLockPerDevice();
    void onlySerialDevices_data();
    void onlySerialDevices();
    void leavesTheDeviceAsFound_data();
    void leavesTheDeviceAsFound();
    void readGivesAFileThatApplyTakes();
    void deviceTextsAreEscaped();
    void jsonEscapesDelete();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void codeFileCheckedBeforeThePort_data();
    void codeFileCheckedBeforeThePort();
    void backupNeverReplacesWhatIsNoFile_data();
    void backupNeverReplacesWhatIsNoFile();
    void shortOptionForms_data();
    void shortOptionForms();
    void quietStillAsksForTheKey();
    void interruptedApplySaysWhatWasLeft();

private:
    // One temporary folder for the whole class. init empties and recreates it before every test
    // and every data row, so files, FIFOs, links and device nodes made by one case never reach the
    // next.
    QTemporaryDir m_dir;
    // Path of gprs.ini in m_dir; init fills it with ThreeChanges, and some cases overwrite it with
    // their own file.
    QString m_file;
};

void TestCliFaults::init()
{
    // Each test starts in an empty folder.
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    // removeRecursively deletes the folder itself as well, so it has to be made again before the
    // file can be written.
    QVERIFY(QDir().mkpath(m_dir.path()));
    m_file = m_dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(m_file, ThreeChanges()));
}

void TestCliFaults::configurationMode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("announceAfterMs");  // -1: the device never announces it
    QTest::addColumn<int>("exitCode");
    // --now does not wait for an announcement, so with a silent device the command still succeeds.
    QTest::newRow("--now logs in at once") << QStringList{QStringLiteral("--now")} << -1 << 0;
    // With a one-second wait and no announcement the program gives up with exit code 5.
    QTest::newRow("no configuration mode within --wait")
        << QStringList{QStringLiteral("--wait"), QStringLiteral("1")} << -1 << 5;
    // The announcement comes after 500 ms, well inside the 20-second wait.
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
        // Only the first requests are compared; the version request that follows them is not
        // checked here.
        QCOMPARE(fake.requests.mid(0, logins.size()), logins);
    } else {
        QVERIFY2(r.err.contains("configuration mode"), r.err.constData());
        QVERIFY(fake.requests.isEmpty());  // not even the login
        QVERIFY(r.out.isEmpty());
    }
    // On a timeout the message tells the user to hold the device's configuration key.
    if (announceAfterMs < 0 && exitCode != 0)
        QVERIFY(r.err.contains("hold the device's configuration key"));
}

void TestCliFaults::loginRefused()
{
    FakeDtu fake;
    QTemporaryDir dir;
    const QString codeFile = dir.filePath(QStringLiteral("code"));
    // The code is the file's first line; the trailing newline ends it.
    QVERIFY(WriteFile(codeFile, "WRONG\n"));
    const CliResult r = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                QStringLiteral("--code-file"), codeFile, QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains("refused the security code"), r.err.constData());
    // The request list ends at the refused login: nothing follows it, not even a QK+QUIT.
    QCOMPARE(fake.requests, (QList<QByteArray>{"QK+LOGIN=", "QK+LOGIN=WRONG"}));
}

void TestCliFaults::logoutInTheMiddleOfApply()
{
    FakeDtu fake;
    // Stays -1 unless the fake answers a GNOD write; afterwards it holds the fake's clock at that
    // answer, the bound for the chunk check below.
    qint64 logoutAt = -1;
    fake.answer = [&](const QByteArray& request) {
        QByteArray reply = fake.WellBehaved(request);
        // The device leaves configuration mode right after the first write.
        if (request.startsWith("QK+GNOD=")) {
            logoutAt = fake.device.NowMs();
            // The logout is appended to the normal reply, so the program gets OK and the logout in
            // the same batch.
            reply += "+LOGIN OUT\r\n";
        }
        return reply;
    };
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains("left configuration mode"), r.err.constData());
    QVERIFY(logoutAt >= 0);
    // Only the first of the three writes went out; the program stopped as soon as it saw the
    // logout.
    QCOMPARE(Writes(fake.requests), QList<QByteArray>{"QK+GNOD=UNINET"});
    QVERIFY(!fake.requests.contains("QK+SAVE"));
    // No read-back to verify was requested either.
    QVERIFY(!fake.requests.contains("QK+READ=2"));
    // Every chunk the program wrote carries the time it arrived; none may come later than 5 ms
    // after the logout.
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
    // Exit code 6 marks a read-back that does not match the file.
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains("GUSER"), r.err.constData());
    QVERIFY(r.err.contains("nothing was saved"));
    // All three writes went out before the mismatch was seen, because the check happens on the
    // QK+READ=2 read-back after the writes.
    QCOMPARE(Writes(fake.requests), (QList<QByteArray>{"QK+GNOD=UNINET", "QK+GUSER=user2", "QK+PCENTERPORT=9100"}));
    QVERIFY(fake.requests.contains("QK+READ=2"));
    QVERIFY(!fake.requests.contains("QK+SAVE"));
}

void TestCliFaults::deviceRefusesAWrite()
{
    FakeDtu fake;
    fake.answer = [&](const QByteArray& request) {
        // PCENTERPORT is the third write of ThreeChanges, so the two writes before it have already
        // been accepted.
        if (request.startsWith("QK+PCENTERPORT="))
            return QByteArray("ERROR\r\n");
        return fake.WellBehaved(request);
    };
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 4);
    // The device's own answer is passed on in the message, and QK+SAVE is never sent after the
    // refusal.
    QVERIFY2(r.err.contains("ERROR"), r.err.constData());
    QVERIFY(!fake.requests.contains("QK+SAVE"));
}

void TestCliFaults::busyPort()
{
    FakeDtu fake;
    // The first process holds the port while it waits for configuration mode.
    QProcess first;
    first.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    // The 60-second wait keeps the first process holding the port for the rest of the test.
    first.setArguments({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--wait"), QStringLiteral("60"),
                        QStringLiteral("read")});
    first.setProcessEnvironment(CliEnvironment());
    first.start();
    QByteArray firstErr;
    // Standard error is gathered across polls until the prompt shows; by then the first process
    // has opened the port and waits.
    QVERIFY(QTest::qWaitFor(
        [&] {
            firstErr += first.readAllStandardError();
            return firstErr.contains("hold the device's configuration key");
        },
        10000));

    const CliResult second
        = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("read")});
    // The second process fails with exit code 2 and a "busy" message, with nothing on standard
    // output.
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.err.contains("busy"), second.err.constData());
    QVERIFY(second.out.isEmpty());
    QVERIFY(fake.requests.isEmpty());  // the second process wrote nothing

    // The first one is undisturbed: the device announces configuration mode and it reads.
    fake.device.Send("+LOGIN IN\r\n");
    // After the announcement the first process finishes its read; its output holds the fake's APN
    // value CMNET in GBK.
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(first.readAllStandardOutput().contains(ToGbk(QStringLiteral("GPRS接入点名称=CMNET\r\n"))));
}

void TestCliFaults::unsafeFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("named");  // what the message must name
    // Each row puts kHead in front of its body; named is a text the error message must contain,
    // mostly the device parameter name.
    auto row = [](const char* name, const QString& body, const char* named) {
        QTest::newRow(name) << ToGbk(kHead + body) << QByteArray(named);
    };
    // The value has 17 bytes, three over the limit in the row name.
    row("APN over 14 bytes", QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=abcdefghijklmnopq\r\n"), "GNOD");
    row("center address over 50 bytes",
        QStringLiteral("[数据中心配置]\r\n主数据中心地址=%1\r\n").arg(QString(60, QLatin1Char('a'))), "PCENTERADDR");
    // 70000 is above 65535, the largest port number.
    row("port out of range", QStringLiteral("[数据中心配置]\r\n主数据中心端口号码=70000\r\n"), "PCENTERPORT");
    row("port not a number", QStringLiteral("[数据中心配置]\r\n副数据中心端口号码=80a\r\n"), "SCENTERPORT");
    row("interval out of range", QStringLiteral("[用户界面配置]\r\n数据包间隔时间=300\r\n"), "ITVTIME");
    row("baud rate not in the list", QStringLiteral("[用户界面配置]\r\n工作串口波特率=14400\r\n"), "BAUDRATE");
    row("switch not 开 or 关", QStringLiteral("[用户界面配置]\r\n调试信息输出=ON\r\n"), "DEBUG");
    row("DNS not an address", QStringLiteral("[数据中心配置]\r\n主DNS服务器IP地址=dns.example\r\n"), "PDNSIP");
    row("work type unknown", QStringLiteral("[工作参数配置]\r\n工作方式=ONLINE\r\n"), "WORKTYPE");
    row("tab in a value", QStringLiteral("[数据中心配置]\r\nGPRS接入密码=a\tb\r\n"), "GPSWD");
    // The 31 'F' characters alone already exceed the 30-byte limit.
    row("heartbeat over 30 bytes",
        QStringLiteral("[工作参数配置]\r\n自定义心跳包内容=H,%1\r\n").arg(QString(31, QLatin1Char('F'))), "HEARTDATA");
    row("device id cut by the file limit", QStringLiteral("[扩展功能配置]\r\n自定义本机设备标识=abcdefghijklmnop\r\n"),
        "DEVICE");
    row("user password not digits", QStringLiteral("[用户界面配置]\r\n用户密码=abc\r\n"), "DPSWD");
    row("user phone not digits", QStringLiteral("[用户界面配置]\r\n用户电话=+8613800138000\r\n"), "DUSER");
    // "***" is the mask that read prints for secrets; a file that still holds it is refused, so
    // the mask never reaches the device.
    row("masked password", QStringLiteral("[数据中心配置]\r\nGPRS接入密码=***\r\n"), "GPSWD");
    QTest::newRow("escape sequence in a value")
        << QByteArray(ToGbk(kHead + QStringLiteral("[用户界面配置]\r\n用户电话=1\x1b[2J\r\n"))) << QByteArray("DUSER");
    QTest::newRow("CR inside a value") << QByteArray(
        ToGbk(kHead + QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=CM\rNET\r\n")))
                                       << QByteArray("CR without LF");
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF" + ToGbk(kHead)) << QByteArray("byte-order mark");
    QTest::newRow("wrong vendor") << ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=tolvane\r\n")) << QByteArray("VENDOR");
    // The 0x01 byte makes the whole file count as no settings file at all.
    QTest::newRow("a control byte") << QByteArray(ToGbk(kHead) + "[x]\r\nk=\x01\r\n")
                                    << QByteArray("not a settings file");
    // The bytes 0xFF 0xFE do not form a valid GBK character, so the file is rejected as not being
    // a settings file.
    QTest::newRow("not GBK") << QByteArray(ToGbk(kHead) + "[x]\r\nk=\xff\xfe\r\n") << QByteArray("not a settings file");
}

void TestCliFaults::unsafeFileSendsNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, named);
    QVERIFY(WriteFile(m_file, file));
    FakeDtu fake;
    // Both diff and apply must reject the file with exit code 1, and nothing appears on standard
    // output.
    for (const char* command : {"diff", "apply"}) {
        const CliResult r = RunCli(
            {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QLatin1String(command), m_file});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(named), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
    // The 50 ms wait gives any late bytes time to reach the fake before it is checked.
    QTest::qWait(50);
    QCOMPARE(fake.device.Received(), QByteArray());  // the port was not even opened
}

void TestCliFaults::dryRunSendsNothing()
{
    FakeDtu fake;
    const CliResult r = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                QStringLiteral("--dry-run"), QStringLiteral("apply"), m_file});
    QCOMPARE(r.exitCode, 0);
    // A dry run prints the writes it would send, one per line, in file order, and sends none of
    // them.
    QCOMPARE(r.out, QByteArray("QK+GNOD=UNINET\nQK+GUSER=user2\nQK+PCENTERPORT=9100\n"));
    // It still logs in, reads the version and all parameters to compute the difference, and quits,
    // but sends no write and no QK+SAVE.
    QCOMPARE(fake.requests, (QList<QByteArray>{"QK+LOGIN=", "QK+LOGIN=TOLVANE", "QK+VER", "QK+READ", "QK+QUIT"}));
}

void TestCliFaults::secretsAreMasked()
{
    FakeDtu fake;
    // This file changes only the GPRS password, so the diff has a single line.
    QVERIFY(WriteFile(m_file, ToGbk(kHead + QStringLiteral("[数据中心配置]\r\nGPRS接入密码=newsecret\r\n"))));
    const QStringList base{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now")};
    const CliResult diff = RunCli(base + QStringList{QStringLiteral("--verbose"), QStringLiteral("diff"), m_file});
    // Exit code 3 means the diff found differences.
    QCOMPARE(diff.exitCode, 3);
    // Both the device's value and the file's value are masked, even in verbose mode.
    QCOMPARE(diff.out, QByteArray("GPSWD\t***\t***\n"));
    // The new password, the login code and 123456 must appear in neither stream.
    for (const QByteArray& secret : {QByteArray("newsecret"), QByteArray("TOLVANE"), QByteArray("123456")})
        QVERIFY2(!diff.err.contains(secret) && !diff.out.contains(secret), secret.constData());
    const CliResult shown
        = RunCli(base + QStringList{QStringLiteral("--show-secrets"), QStringLiteral("diff"), m_file});
    QCOMPARE(shown.exitCode, 3);
    // With --show-secrets the device's value "p" and the file's value appear as they are.
    QCOMPARE(shown.out, QByteArray("GPSWD\tp\tnewsecret\n"));
}

void TestCliFaults::noCodeBeforeConfigurationMode_data()
{
    QTest::addColumn<QByteArray>("reply");  // what comes back; "echo": the request itself
    QTest::addColumn<int>("exitCode");
    // The device is at work and nothing comes back.
    QTest::newRow("device at work, center silent") << QByteArray() << 5;
    QTest::newRow("device at work, center echoes") << QByteArray("echo") << 5;
    // The text contains "+LOGIN" but is no answer of configuration mode and must not be taken for
    // one.
    QTest::newRow("device at work, center talks") << QByteArray("hello +LOGIN\r\n") << 5;
    // A plain ERROR answer gives exit code 4, where the three rows before it give 5.
    QTest::newRow("an ERROR answer") << QByteArray("ERROR\r\n") << 4;
}

void TestCliFaults::noCodeBeforeConfigurationMode()
{
    // At work a DTU forwards serial bytes to its data center, and what comes back is center
    // data: no answer of configuration mode. --now must not send the code then.
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);
    FakeDtu fake;
    // reply is captured by value; "echo" sends the request back with CRLF added.
    fake.answer = [reply](const QByteArray& request) { return reply == "echo" ? request + "\r\n" : reply; };
    const CliResult r
        = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("version")});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains("security code was not sent"), r.err.constData());
    // Only the code-less probe went out.
    QCOMPARE(fake.requests, QList<QByteArray>{"QK+LOGIN="});
    // The raw bytes are checked as well as the parsed requests, so no form of the code slipped
    // out.
    QVERIFY(!fake.device.Received().contains("TOLVANE"));
}

void TestCliFaults::verboseMasksWholeLines()
{
    // The read-back arrives three bytes every 4 ms (one batch): a password split across
    // reads must not be printed in pieces.
    FakeDtu fake;
    // Both passwords are six bytes, so each half (987, 654, pw9, x7q) can be searched for in the
    // output.
    fake.params["DPSWD"] = "987654";
    fake.params["GPSWD"] = "pw9x7q";
    fake.answer = [&](const QByteArray& request) {
        const QByteArray reply = fake.WellBehaved(request);
        if (!request.startsWith("QK+READ"))
            return reply;
        // Piece n goes out n * 4 ms after the request; a 30-byte reply becomes ten pieces sent at
        // 0, 4, …, 36 ms. Each timer captures fake by reference and its piece by value.
        for (qsizetype at = 0; at < reply.size(); at += 3)
            QTimer::singleShot(int(at / 3) * 4, [&fake, piece = reply.mid(at, 3)] { fake.device.Send(piece); });
        // Nothing is sent at once; the timers deliver the whole reply.
        return QByteArray();
    };
    const CliResult r
        = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("-v"),
                  QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("read")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // No half of either password and no part of the login code may appear on standard error.
    for (const char* part : {"987", "654", "pw9", "x7q", "TOLVANE"})
        QVERIFY2(!r.err.contains(part), part);
    // One line per reply line, whole.
    QVERIFY2(r.err.contains("\n< +DPSWD:***\n< +DUSER:13800000000\n"), r.err.constData());
    QVERIFY(r.err.contains("\n< +GPSWD:***\n"));
    // --now's probe carries no code and shows as sent; the login with the code comes after it.
    const qsizetype probe = r.err.indexOf("> QK+LOGIN=\n");
    const qsizetype login = r.err.indexOf("\n> QK+LOGIN=***\n");
    // The probe has to show on standard error before the masked login.
    QVERIFY2(probe >= 0 && login > probe, r.err.constData());
}

void TestCliFaults::settingsFileReadOnce_data()
{
    QTest::addColumn<QString>("source");
    // "-" makes the program read the settings from its standard input.
    QTest::newRow("standard input") << QStringLiteral("-");
    // A FIFO stands for what process substitution passes in: a path that can be read only once.
    QTest::newRow("a FIFO, as <(cat f) gives") << QStringLiteral("fifo");
    QTest::newRow("/dev/stdin") << QStringLiteral("/dev/stdin");
}

void TestCliFaults::settingsFileReadOnce()
{
    QFETCH(QString, source);
    FakeDtu fake;
    CliRun run;
    std::thread writer;
    QString file = source;
    if (source == QLatin1String("fifo")) {
        file = m_dir.filePath(QStringLiteral("fifo"));
        // The FIFO is made with mode 0600 inside the test folder.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        // Opening a FIFO for writing waits for its reader: the program.
        writer = std::thread([file] { WriteFile(file, ThreeChanges()); });
    } else {
        // For "-" and /dev/stdin the settings reach the program through its standard input.
        run.input = ThreeChanges();
    }
    run.args = QStringList{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                           QStringLiteral("apply"), file};
    const CliResult r = RunCliWith(run);
    // The writer is joined only in the FIFO row; in the other rows no thread was started.
    if (writer.joinable())
        writer.join();
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // All three writes went out, each once, even though the source could be read only once.
    QCOMPARE(Writes(fake.requests), (QList<QByteArray>{"QK+GNOD=UNINET", "QK+GUSER=user2", "QK+PCENTERPORT=9100"}));
    QVERIFY(fake.requests.contains("QK+SAVE"));
}

void TestCliFaults::fileChangedWhileWaitingIsNotRead()
{
    // The file is read and checked before the wait for configuration mode; what it holds
    // later (here a value the pages refuse) changes nothing.
    FakeDtu fake;
    QProcess p;
    p.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    // --wait without --now: the program reads the file, then waits for the announcement.
    p.setArguments({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--wait"), QStringLiteral("20"),
                    QStringLiteral("apply"), m_file});
    p.setProcessEnvironment(CliEnvironment());
    p.start();
    QByteArray err;
    // Once the prompt shows, the file has already been read and checked.
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += p.readAllStandardError();
            return err.contains("hold the device's configuration key");
        },
        10000));
    // An interval of 300 is refused by the checks in unsafeFileSendsNothing; here the change comes
    // too late to matter.
    QVERIFY(WriteFile(m_file, ToGbk(kHead + QStringLiteral("[用户界面配置]\r\n数据包间隔时间=300\r\n"))));
    fake.device.Send("+LOGIN IN\r\n");
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(p.exitCode(), 0);
    // The writes come from the file as it was when the program started.
    QCOMPARE(Writes(fake.requests), (QList<QByteArray>{"QK+GNOD=UNINET", "QK+GUSER=user2", "QK+PCENTERPORT=9100"}));
}

void TestCliFaults::oneLockPerDevice_data()
{
    QTest::addColumn<bool>("secondNode");  // false: a symbolic link; true: another device node
    QTest::newRow("a link to the device") << false;
    QTest::newRow("a second node of the device") << true;
}

void TestCliFaults::oneLockPerDevice()
{
    QFETCH(bool, secondNode);
    FakeDtu fake;
    const QString other = m_dir.filePath(QStringLiteral("tty"));
    if (secondNode) {
        struct stat st;
        // st_rdev is the device number of the pseudo-terminal's slave side.
        QCOMPARE(::stat(QFile::encodeName(fake.device.SlavePath()).constData(), &st), 0);
        // A second character node with the same device number is another path to the same device;
        // making it needs privileges, so the row is skipped without them.
        if (::mknod(QFile::encodeName(other).constData(), S_IFCHR | 0600, st.st_rdev) != 0)
            QSKIP("no privilege to make a device node");
    } else {
        // A symbolic link gives the same device under a second name.
        QVERIFY(QFile::link(fake.device.SlavePath(), other));
    }
    // The first process holds the device under its own name while it waits.
    QProcess first;
    first.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    first.setArguments({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--wait"), QStringLiteral("60"),
                        QStringLiteral("version")});
    first.setProcessEnvironment(CliEnvironment());
    first.start();
    QByteArray firstErr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            firstErr += first.readAllStandardError();
            return firstErr.contains("hold the device's configuration key");
        },
        10000));

    // The second process names the device only by the other path, yet still gets exit code 2 and
    // "busy", so the lock is held per device, not per name.
    const CliResult second = RunCli({QStringLiteral("-p"), other, QStringLiteral("--now"), QStringLiteral("version")});
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.err.contains("busy"), second.err.constData());
    QVERIFY(fake.requests.isEmpty());

    fake.device.Send("+LOGIN IN\r\n");
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(first.exitCode(), 0);
}

void TestCliFaults::onlySerialDevices_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("linkHere");  // a link named tty to the device in the working folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("errHolds");
    // The relative name "tty" resolves in the working folder through the link, so the command
    // succeeds.
    QTest::newRow("tty, a link here") << QStringLiteral("tty") << true << 0 << QByteArray();
    // Without a link, the bare name "tty" is refused as the controlling terminal.
    QTest::newRow("tty, no link here: the controlling terminal")
        << QStringLiteral("tty") << false << 2 << QByteArray("controlling terminal");
    QTest::newRow("/dev/tty") << QStringLiteral("/dev/tty") << false << 2 << QByteArray("controlling terminal");
    // /dev/null is a character device but no serial port.
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << false << 2 << QByteArray("not a serial port");
    // gprs.ini is the file init wrote into the working folder.
    QTest::newRow("a regular file") << QStringLiteral("gprs.ini") << false << 2 << QByteArray("regular file");
    // The FIFO is made in the test below.
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << false << 2 << QByteArray("FIFO");
    // COM10 is refused with exit code 1 and a message naming COM1 to COM9.
    QTest::newRow("COM10") << QStringLiteral("COM10") << false << 1 << QByteArray("COM1 to COM9");
}

void TestCliFaults::onlySerialDevices()
{
    QFETCH(QString, port);
    QFETCH(bool, linkHere);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, errHolds);
    FakeDtu fake;
    if (linkHere)
        QVERIFY(QFile::link(fake.device.SlavePath(), m_dir.filePath(QStringLiteral("tty"))));
    if (port == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(port)).constData(), 0600), 0);
    CliRun run;
    // The working folder is m_dir, so relative port names such as tty, gprs.ini and fifo resolve
    // there.
    run.workDir = m_dir.path();
    run.args = QStringList{QStringLiteral("-p"), port, QStringLiteral("--now"), QStringLiteral("version")};
    const CliResult r = RunCliWith(run);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QVERIFY2(r.err.contains(errHolds), r.err.constData());
    if (exitCode == 0)
        QCOMPARE(r.out, QByteArray("2.43\n"));
    else
        QVERIFY(fake.requests.isEmpty());
}

void TestCliFaults::leavesTheDeviceAsFound_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Whether the command must end with QK+QUIT, leaving configuration mode.
    QTest::addColumn<bool>("quits");
    QTest::newRow("read") << QStringList{QStringLiteral("read")} << 0 << true;
    // --stay leaves the device in configuration mode after a read.
    QTest::newRow("read --stay") << QStringList{QStringLiteral("--stay"), QStringLiteral("read")} << 0 << false;
    QTest::newRow("version") << QStringList{QStringLiteral("version")} << 0 << true;
    QTest::newRow("status") << QStringList{QStringLiteral("status")} << 0 << true;
    QTest::newRow("diff") << QStringList{QStringLiteral("diff"), QStringLiteral("FILE")} << 3 << true;
    QTest::newRow("apply --dry-run") << QStringList{QStringLiteral("--dry-run"), QStringLiteral("apply"),
                                                    QStringLiteral("FILE")}
                                     << 0 << true;
    QTest::newRow("apply --no-save keeps what it wrote")
        << QStringList{QStringLiteral("--no-save"), QStringLiteral("apply"), QStringLiteral("FILE")} << 0 << false;
    // reset also stays in configuration mode, so that a later save can store it.
    QTest::newRow("reset is stored by a later save") << QStringList{QStringLiteral("reset")} << 0 << false;
    QTest::newRow("quit") << QStringList{QStringLiteral("quit")} << 0 << true;
}

void TestCliFaults::leavesTheDeviceAsFound()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, quits);
    FakeDtu fake;
    // FILE in a row stands for m_file, which init has just written.
    args.replaceInStrings(QStringLiteral("FILE"), m_file);
    const CliResult r
        = RunCli(QStringList{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now")} + args);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QCOMPARE(fake.requests.contains("QK+QUIT"), quits);
    if (quits) {
        // QK+QUIT has to be the very last request, and the message says that the device left
        // configuration mode.
        QCOMPARE(fake.requests.last(), QByteArray("QK+QUIT"));
        QVERIFY2(r.err.contains("left configuration mode"), r.err.constData());
    }
}

void TestCliFaults::readGivesAFileThatApplyTakes()
{
    FakeDtu fake;
    const QStringList base{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now")};
    // --show-secrets makes the output hold the passwords as they are, so it can be applied again.
    const CliResult read = RunCli(base + QStringList{QStringLiteral("--show-secrets"), QStringLiteral("read")});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    // read puts an empty line after each section heading; apply must accept that form.
    QVERIFY(read.out.startsWith(ToGbk(QStringLiteral("[设备信息]\r\n\r\nVENDOR=TOLVANE\r\n"))));
    QVERIFY(WriteFile(m_file, read.out));
    // The requests are cleared so the checks below see only what apply sent.
    fake.requests.clear();
    const CliResult apply = RunCli(base + QStringList{QStringLiteral("apply"), m_file});
    QVERIFY2(apply.exitCode == 0, apply.err.constData());
    QVERIFY(apply.err.contains("already holds the file's values"));
    // The device already holds every value, so apply writes nothing.
    QCOMPARE(Writes(fake.requests), QList<QByteArray>());

    // Without --show-secrets the passwords are masked; the mask is never written.
    const CliResult masked = RunCli(base + QStringList{QStringLiteral("read")});
    // Without --show-secrets, read prints the user password as "***".
    QVERIFY(masked.out.contains(ToGbk(QStringLiteral("\r\n用户密码=***\r\n"))));
    QVERIFY(WriteFile(m_file, masked.out));
    fake.requests.clear();
    const CliResult refused = RunCli(base + QStringList{QStringLiteral("apply"), m_file});
    QCOMPARE(refused.exitCode, 1);
    // apply refuses the mask with exit code 1 and names DPSWD and --show-secrets, and no request
    // reaches the device.
    QVERIFY2(refused.err.contains("DPSWD") && refused.err.contains("--show-secrets"), refused.err.constData());
    QVERIFY(fake.requests.isEmpty());
}

void TestCliFaults::deviceTextsAreEscaped()
{
    FakeDtu fake;
    // Parameter values and the IMEI hold a tab, an ESC sequence and a BEL byte.
    fake.params["GUSER"] = "u\tv";
    fake.params["DEVICE"] = "a\x1b[2Jb";
    fake.imei = "86\x07";
    const QStringList base{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now")};
    QVERIFY(WriteFile(m_file,
                      ToGbk(kHead
                            + QStringLiteral("[数据中心配置]\r\nGPRS接入用户名=w\r\n"
                                             "[扩展功能配置]\r\n自定义本机设备标识=dev\r\n"))));
    const CliResult diff = RunCli(base + QStringList{QStringLiteral("diff"), m_file});
    QCOMPARE(diff.exitCode, 3);
    // Real tabs separate name, device value and file value; the tab and the ESC inside the values
    // are printed as \t and \x1b.
    QCOMPARE(diff.out, QByteArray("GUSER\tu\\tv\tw\nDEVICE\ta\\x1b[2Jb\tdev\n"));

    const CliResult status = RunCli(base + QStringList{QStringLiteral("status")});
    QVERIFY2(status.exitCode == 0, status.err.constData());
    // The IMEI's BEL byte is shown as \x07.
    QVERIFY2(status.out.contains("\nimei=86\\x07\n"), status.out.constData());

    // The settings file cannot hold the escape sequence: read says so; JSON escapes it.
    const CliResult ini = RunCli(base + QStringList{QStringLiteral("read")});
    // A settings file cannot hold the ESC sequence, so read fails with exit code 8, prints nothing
    // and points to JSON output.
    QCOMPARE(ini.exitCode, 8);
    QVERIFY2(ini.err.contains("DEVICE") && ini.err.contains("--format json"), ini.err.constData());
    QVERIFY(ini.out.isEmpty());
    const CliResult json
        = RunCli(base + QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("read")});
    QVERIFY2(json.exitCode == 0, json.err.constData());
    QVERIFY(json.out.contains("\"DEVICE\": \"a\\u001b[2Jb\""));
    // No raw ESC or BEL may reach either stream of any of the four runs.
    for (const CliResult* r : {&diff, &status, &ini, &json})
        QVERIFY(!r->out.contains('\x1b') && !r->err.contains('\x1b') && !r->out.contains('\x07'));
}

// JSON output may be read on a terminal too: DEL is escaped as the other control characters.
void TestCliFaults::jsonEscapesDelete()
{
    FakeDtu fake;
    // 0x7F is DEL.
    fake.params["GUSER"] = "u\x7f";
    const CliResult json = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                   QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("read")});
    QVERIFY2(json.exitCode == 0, json.err.constData());
    QVERIFY2(json.out.contains("\"GUSER\": \"u\\u007f\""), json.out.constData());
    QVERIFY(!json.out.contains('\x7f'));
}

void TestCliFaults::outputThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("standard output full (/dev/full)") << false;
    QTest::newRow("standard output closed") << true;
}

void TestCliFaults::outputThatCannotBeWritten()
{
    QFETCH(bool, closed);
    FakeDtu fake;
    CliRun run;
    run.args
        = QStringList{QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("read")};
    if (closed)
        run.closeOutput = true;
    else
        run.outputFile = QStringLiteral("/dev/full");
    const CliResult r = RunCliWith(run);
    // Exit code 8 means that standard output could not be written.
    QCOMPARE(r.exitCode, 8);
    QVERIFY2(r.err.contains("standard output"), r.err.constData());
    // The device was left as it was found all the same, and nothing of the result reached it.
    QCOMPARE(fake.requests.last(), QByteArray("QK+QUIT"));
    // VENDOR appears in read's output; its absence shows that none of the result was written to
    // the port.
    QVERIFY(!fake.device.Received().contains("VENDOR"));
}

void TestCliFaults::codeFileCheckedBeforeThePort_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");  // written to file unless it is a device
    QTest::addColumn<QByteArray>("errHolds");
    // An empty code file is refused.
    QTest::newRow("empty") << QStringLiteral("code") << QByteArray() << QByteArray("empty");
    // The second line holds a code, but the first line is empty, so the file is refused.
    QTest::newRow("empty first line") << QStringLiteral("code") << QByteArray("\nTOLVANE\n") << QByteArray("empty");
    // "missing" is never created.
    QTest::newRow("missing") << QStringLiteral("missing") << QByteArray() << QByteArray("cannot read");
    // /dev/zero gives endless zero bytes and never a line end.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QByteArray() << QByteArray("no line end");
    // An ESC byte inside the code is refused.
    QTest::newRow("control character") << QStringLiteral("code") << QByteArray("TOL\x1bVANE\n")
                                       << QByteArray("control character");
}

void TestCliFaults::codeFileCheckedBeforeThePort()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, errHolds);
    FakeDtu fake;
    // Absolute paths are used as they stand; the others point into m_dir.
    const QString path = file.startsWith(QLatin1Char('/')) ? file : m_dir.filePath(file);
    // Only the "code" rows write a file; "missing" stays absent and /dev/zero is used as it is.
    if (file == QLatin1String("code"))
        QVERIFY(WriteFile(path, contents));
    const CliResult r = RunCli({QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"),
                                QStringLiteral("--code-file"), path, QStringLiteral("version")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(errHolds), r.err.constData());
    // "opening" is a progress message of the program; its absence shows the port was never opened.
    QVERIFY2(!r.err.contains("opening"), r.err.constData());
    QTest::qWait(50);
    QCOMPARE(fake.device.Received(), QByteArray());
}

void TestCliFaults::backupNeverReplacesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("device node") << QStringLiteral("node");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("symbolic link") << QStringLiteral("link");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestCliFaults::backupNeverReplacesWhatIsNoFile()
{
    QFETCH(QString, kind);
    FakeDtu fake;
    const QString target = m_dir.filePath(QStringLiteral("target"));
    const QByteArray name = QFile::encodeName(target);
    if (kind == QLatin1String("node")) {
        if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)  // as /dev/full
            QSKIP("no privilege to make a device node");
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("link")) {
        // Writing through this link would overwrite gprs.ini.
        QVERIFY(QFile::link(m_file, target));
    } else {
        QVERIFY(QDir().mkdir(target));
    }
    // The linked file's contents before the run, compared again at the end.
    const QByteArray linked = ReadFile(m_file);
    const CliResult r = RunCli(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("backup"), target});
    // backup refuses every target that is no regular file, with exit code 8, before the port is
    // opened.
    QCOMPARE(r.exitCode, 8);
    QVERIFY2(r.err.contains("not a regular file"), r.err.constData());
    QVERIFY(fake.requests.isEmpty());  // refused before the port was opened
    const QFileInfo after(target);
    // The target keeps its kind: the link is still a link and the folder still a folder.
    QCOMPARE(after.isSymLink(), kind == QLatin1String("link"));
    QCOMPARE(after.isDir(), kind == QLatin1String("folder"));
    if (kind == QLatin1String("node") || kind == QLatin1String("fifo"))
        QVERIFY(!after.isFile() && after.exists());
    QCOMPARE(ReadFile(m_file), linked);
}

void TestCliFaults::shortOptionForms_data()
{
    QTest::addColumn<QStringList>("options");
    // The port is attached to the option letter.
    QTest::newRow("-pPORT") << QStringList{QStringLiteral("-pPORT")};
    // -q and -p are combined; the port follows as its own argument.
    QTest::newRow("-qp PORT") << QStringList{QStringLiteral("-qp"), QStringLiteral("PORT")};
}

void TestCliFaults::shortOptionForms()
{
    QFETCH(QStringList, options);
    FakeDtu fake;
    // PORT stands for the fake's slave path.
    options.replaceInStrings(QStringLiteral("PORT"), fake.device.SlavePath());
    const CliResult r = RunCli(options + QStringList{QStringLiteral("--now"), QStringLiteral("version")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, QByteArray("2.43\n"));
}

void TestCliFaults::quietStillAsksForTheKey()
{
    FakeDtu fake;
    // -q with a one-second wait and no announcement from the fake.
    const CliResult r = RunCli({QStringLiteral("-q"), QStringLiteral("-p"), fake.device.SlavePath(),
                                QStringLiteral("--wait"), QStringLiteral("1"), QStringLiteral("version")});
    // Exit code 5: configuration mode never came.
    QCOMPARE(r.exitCode, 5);
    // Even with -q the prompt to hold the key is printed, since the user has to act on it.
    QVERIFY2(r.err.contains("hold the device's configuration key"), r.err.constData());
    QVERIFY(!r.err.contains("opening"));  // the steps stay quiet
}

void TestCliFaults::interruptedApplySaysWhatWasLeft()
{
    FakeDtu fake;
    // The program runs as a QProcess so the test can send it a signal while it works.
    QProcess p;
    p.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    p.setArguments(
        {QStringLiteral("-p"), fake.device.SlavePath(), QStringLiteral("--now"), QStringLiteral("apply"), m_file});
    p.setProcessEnvironment(CliEnvironment());
    p.start();
    QVERIFY(p.waitForStarted(5000));
    // Ctrl-C once the first parameter is written; the next follows 100 ms later.
    QVERIFY(QTest::qWaitFor([&] { return !Writes(fake.requests).isEmpty(); }, 20000));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    const QByteArray err = p.readAllStandardError();
    // NormalExit: the program caught SIGINT and exited by itself instead of being killed by the
    // signal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number 2.
    QCOMPARE(p.exitCode(), 130);
    const QList<QByteArray> writes = Writes(fake.requests);
    // At least one write was still missing when the program stopped.
    QVERIFY(writes.size() < 3);
    QVERIFY2(err.contains("stopped by SIGINT"), err.constData());
    // The count in the message matches the writes the fake received; for one write it reads "1 of
    // 3 parameter(s) written".
    QVERIFY2(err.contains(QStringLiteral("%1 of 3 parameter(s) written").arg(writes.size()).toUtf8()), err.constData());
    // GNOD is the first write, so it is the one the message names.
    QVERIFY(err.contains("GNOD"));
    QVERIFY(err.contains("nothing was saved"));
    QVERIFY(err.contains("still in configuration mode"));
    QVERIFY(!fake.requests.contains("QK+SAVE"));
    // No QK+QUIT was sent, so the device stayed in configuration mode, as the message says.
    QVERIFY(!fake.requests.contains("QK+QUIT"));
}

QTEST_MAIN(TestCliFaults)
#include "tst_cli_faults.moc"
