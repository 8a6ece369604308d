// `hostbench --headless` run as a separate process against real loopback clients, with no
// display in its environment: the session, the command line, and what a server that runs for
// days meets: more clients than slots, clients that never read, senders that change port, a
// disk that fills up, a standard output nobody reads, logrotate's SIGHUP and planted log files.
#include "FullFilesystem.h"
#include "NetHelpers.h"
#include "ProgramVersion.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace NetHelpers;

namespace {

QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// The program; arguments given to Start, its output read by the caller.
struct Program {
    Program() { process.setProcessEnvironment(WithoutDisplay()); }
    explicit Program(const QStringList& arguments) : Program() { Start(arguments); }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void Start(const QStringList& arguments) { process.start(QStringLiteral(HOSTBENCH_PATH), arguments); }
    // Standard output read so far.
    QString Out()
    {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }
    QString Err()
    {
        err += QString::fromUtf8(process.readAllStandardError());
        return err;
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    // Ends it with SIGTERM; its exit code, or -1 when it did not end within 10 s or crashed.
    int Stop()
    {
        process.terminate();
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }
    QProcess process;
    QString out;
    QString err;
};

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sends block and reads it back, running the event loop meanwhile (so QProcess keeps reading
// the program's output). False when the echo did not come back whole within timeoutMs.
bool RoundTrip(QTcpSocket& client, const QByteArray& block, int timeoutMs = 5000)
{
    client.write(block);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < block.size() && clock.elapsed() < timeoutMs) {
        client.waitForReadyRead(20);
        got += client.readAll();
        QCoreApplication::processEvents();
        if (client.state() != QAbstractSocket::ConnectedState && client.bytesAvailable() == 0)
            break;
    }
    return got == block;
}

bool DatagramRoundTrip(QUdpSocket& sender, int port, const QByteArray& datagram, int timeoutMs = 3000)
{
    sender.writeDatagram(datagram, QHostAddress::LocalHost, static_cast<quint16>(port));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (sender.hasPendingDatagrams() || sender.waitForReadyRead(20)) {
            const QByteArray got = ReadDatagrams(sender);
            if (!got.isEmpty())
                return got == datagram;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

// Every line of a session log: an ISO 8601 time with milliseconds, then one known event.
const QRegularExpression kLogLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:"
                                                 "\\d\\d) (start|stop|join|leave|recv|send|lost) "));

// The first line of text that does not have the shape of a log line, or an empty text; text
// must end on a whole line.
QString BadLine(const QString& text)
{
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("cut last line: ") + text.right(80);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!kLogLine.match(line).hasMatch())
            return line.left(200);
    }
    return QString();
}

// Sum of the lengths of the recv lines of a log.
qint64 ReceivedBytes(const QString& text)
{
    qint64 total = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() > 3 && words[1] == QLatin1String("recv"))
            total += words[3].toLongLong();
    }
    return total;
}

// A pipe (or a stream socket, as the journal gives) for the program's standard output that the
// test controls: its write end is dup2'ed onto descriptor 1 in the child, its read end stays with
// the test.
struct OutputPipe {
    explicit OutputPipe(bool socket = false)
    {
        valid = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 : ::pipe2(fds, O_CLOEXEC) == 0;
    }
    ~OutputPipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    void AttachTo(QProcess& process)
    {
        const int writeEnd = fds[1];
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    }
    // What can be read now, without waiting.
    QByteArray ReadAvailable()
    {
        QByteArray all;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }
    int fds[2] = {-1, -1};
    bool valid = false;
};

QStringList TcpArguments(int port)
{
    return {QStringLiteral("--headless"), QStringLiteral("--tcp"), QStringLiteral("--address"), kLoopback,
            QStringLiteral("--port"),     QString::number(port)};
}

}  // namespace

class TestHeadless : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionEchoLogAndCleanStop_data();
    void sessionEchoLogAndCleanStop();
    void commandLine_data();
    void commandLine();
    void startFailsWithoutHanging_data();
    void startFailsWithoutHanging();
    void clientsPastTheLastSlotAreRefused();
    void echoToClientThatNeverReadsIsHeldBack();
    void silentUdpSendersFreeTheirSlots();
    void largeDatagramIsEchoedWhole();
    void fullDiskWhileRunning();
    void standardOutputClosedEarly();
    void standardOutputNeverRead();
    void quietRunsWithoutStandardOutput();
    void journalStreamLines_data();
    void journalStreamLines();
    void sighupReopensTheLogLosingNothing();
    void logPathRules_data();
    void logPathRules();
};

void TestHeadless::sessionEchoLogAndCleanStop_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("tcp") << true;
    QTest::newRow("udp") << false;
}

// Start, a client's block echoed back, every event on standard output and in the log file, and
// a clean stop on SIGTERM: the connection closed, the stop line written, exit status 0.
void TestHeadless::sessionEchoLogAndCleanStop()
{
    QFETCH(bool, tcp);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("session.log"));
    const int port = tcp ? FreeTcpPort() : FreeUdpPort();
    const QString protocol = tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
    Program program({QStringLiteral("--headless"), tcp ? QStringLiteral("--tcp") : QStringLiteral("--udp"),
                     QStringLiteral("--address"), kLoopback, QStringLiteral("--port"), QString::number(port),
                     QStringLiteral("--log"), logPath, QStringLiteral("--echo")});
    QVERIFY(program.process.waitForStarted(5000));
    const QString startLine = QStringLiteral(" start %1 127.0.0.1 %2\n").arg(protocol).arg(port);
    QTRY_VERIFY_WITH_TIMEOUT(program.Out().contains(startLine), 10000);

    const QByteArray block("ping \xC4\xE3\r\n");  // "ping 你" in GBK
    QByteArray echoed;
    QString identity;
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QUdpSocket> sender;
    if (tcp) {
        client = ConnectTcp(port);
        QVERIFY(client);
        identity = Identity(*client);
        client->write(block);
        QTRY_COMPARE((Drain(*client, echoed), echoed), block);
    } else {
        sender = BindUdp();
        QVERIFY(sender);
        identity = Identity(*sender);
        sender->writeDatagram(block, QHostAddress::LocalHost, static_cast<quint16>(port));
        QTRY_COMPARE((echoed += ReadDatagrams(*sender), echoed), block);
    }
    const QString received = QStringLiteral(" recv %1 9 \"ping 你\\r\\n\" 70 69 6E 67 20 C4 E3 0D 0A\n").arg(identity);
    const QString sent = QStringLiteral(" send %1 9 70 69 6E 67 20 C4 E3 0D 0A\n").arg(identity);
    QTRY_VERIFY(program.Out().contains(sent));
    QVERIFY(program.Out().contains(QStringLiteral(" join ") + identity + QLatin1Char('\n')));
    QVERIFY(program.Out().contains(received));

    program.process.terminate();  // SIGTERM
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    const QString out = program.Out();
    QVERIFY(out.endsWith(QStringLiteral(" stop %1 127.0.0.1 %2\n").arg(protocol).arg(port)));
    // The client still connected (the sender still in the table) leaves before the stop.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines[lines.size() - 2].endsWith(QStringLiteral(" leave ") + identity), qPrintable(out));
    if (client)
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);

    // The file holds the same lines, flushed at the stop, readable by its owner only.
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), out);
    const QFile::Permissions anyone(0x7077);
    QCOMPARE(log.permissions() & anyone, QFile::ReadOwner | QFile::WriteOwner);
    // Every line starts with an ISO 8601 time with milliseconds.
    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "));
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
}

void TestHeadless::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--headless"
                          << "";
    // The package version, as every program of the package prints it.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("hostbench %1\n").arg(QLatin1String(ProgramVersion::kText)) << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "bogus";
    QTest::newRow("no --headless") << QStringList{"--tcp"} << 2 << ""
                                   << "--headless";
    QTest::newRow("no protocol") << QStringList{"--headless"} << 2 << ""
                                 << "--tcp";
    QTest::newRow("both protocols") << QStringList{"--headless", "--tcp", "--udp"} << 2 << ""
                                    << "--tcp";
    QTest::newRow("port 0") << QStringList{"--headless", "--tcp", "--port", "0"} << 2 << ""
                            << "1-65535";
    QTest::newRow("port text") << QStringList{"--headless", "--tcp", "--port", "x"} << 2 << ""
                               << "port";
    QTest::newRow("bad address") << QStringList{"--headless", "--udp", "--address", "1.2.3"} << 2 << ""
                                 << "1.2.3";
    QTest::newRow("port in use") << QStringList{"--headless", "--tcp", "--port", "BUSY"} << 1 << ""
                                 << "cannot listen";
    QTest::newRow("log not writable") << QStringList{"--headless", "--tcp", "--log", "/dev/full/session.log"} << 3 << ""
                                      << "/dev/full";
    QTest::newRow("udp-idle text") << QStringList{"--headless", "--udp", "--udp-idle", "soon"} << 2 << ""
                                   << "--udp-idle";
    QTest::newRow("udp-idle negative") << QStringList{"--headless", "--udp", "--udp-idle", "-1"} << 2 << ""
                                       << "--udp-idle";
    QTest::newRow("help names the new options") << QStringList{"--help"} << 0 << "--udp-idle"
                                                << "";
}

void TestHeadless::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    QTcpServer holder;
    const int index = static_cast<int>(arguments.indexOf(QStringLiteral("BUSY")));
    if (index >= 0) {
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        arguments[index] = QString::number(holder.serverPort());
    }
    Program program(arguments);
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), exitCode);
    const QString out = program.Out();
    const QString err = QString::fromUtf8(program.process.readAllStandardError());
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // Nothing but the help and version texts goes to standard output when it fails.
    if (exitCode != 0)
        QCOMPARE(out, QString());
}

void TestHeadless::startFailsWithoutHanging_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("standard output full") << "stdout /dev/full";
    QTest::newRow("standard output closed") << "stdout closed";
    QTest::newRow("log on a full filesystem") << "full log";
}

// A log that cannot be written at start ends the program with 3 and its reason; it never hangs
// (a hang would also ignore SIGTERM and SIGINT), and nothing is left listening.
void TestHeadless::startFailsWithoutHanging()
{
    QFETCH(QString, how);
    FullFilesystem disk;
    QVERIFY(disk.IsValid());
    const int port = FreeTcpPort();
    QStringList arguments = TcpArguments(port);
    QString reason;
    Program program;
    if (how == QLatin1String("stdout /dev/full")) {
        program.process.setStandardOutputFile(QStringLiteral("/dev/full"));
        reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    } else if (how == QLatin1String("stdout closed")) {
        program.process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        reason = QStringLiteral("standard output is closed");
    } else {
        arguments << QStringLiteral("--log") << disk.FilePath(QStringLiteral("session.log"));
        if (disk.IsMounted())
            QVERIFY(disk.Fill());
        else  // the file-size limit set in the child: no byte fits in a file
            program.process.setChildProcessModifier([] {
                struct rlimit none = {0, RLIM_INFINITY};
                ::getrlimit(RLIMIT_FSIZE, &none);
                none.rlim_cur = 0;
                ::setrlimit(RLIMIT_FSIZE, &none);
            });
        reason = disk.Reason();
    }
    program.Start(arguments);
    QVERIFY(program.process.waitForStarted(5000));
    const bool ended = program.process.waitForFinished(10000);
    if (!ended)
        program.Signal(SIGTERM);
    QVERIFY2(ended, "the program hung after its log failed");
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 3);
    QVERIFY2(program.Err().contains(reason), qPrintable(program.Err()));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    QVERIFY(!probe.waitForConnected(1000));
}

// Six clients take the six slots; a seventh is accepted and closed at once, as are the clients
// of a tight connect/close loop while the six stay, with one warning for the burst; the server
// keeps accepting, so a client is served as soon as a slot frees, and a long loop of connects
// and closes never wears the accepting out.
void TestHeadless::clientsPastTheLastSlotAreRefused()
{
    const int port = FreeTcpPort();
    Program program(TcpArguments(port) << QStringLiteral("--echo"));
    QTRY_VERIFY_WITH_TIMEOUT(program.Out().contains(QStringLiteral(" start TCP")), 10000);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(ConnectTcp(port));
        QVERIFY(clients.back());
        QVERIFY(RoundTrip(*clients.back(), "client " + QByteArray::number(i)));
    }
    auto seventh = ConnectTcp(port);
    QVERIFY(seventh);  // the kernel completes the handshake; the server then closes it
    const QString seventhIdentity = Identity(*seventh);
    QTRY_COMPARE_WITH_TIMEOUT(seventh->state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_VERIFY(program.Err().contains(QStringLiteral("refused ") + seventhIdentity));

    for (int i = 0; i < 50; ++i) {
        auto quick = ConnectTcp(port);
        QVERIFY(quick);
        quick->abort();
    }
    // Everyone still served; the burst was one warning.
    for (auto& client : clients)
        QVERIFY(RoundTrip(*client, "still here"));
    QCOMPARE(program.Err().count(QStringLiteral("refused")), 1);

    clients[2]->disconnectFromHost();
    QTRY_VERIFY(program.Out().contains(QStringLiteral(" leave ") + kLoopback));
    auto next = ConnectTcp(port);
    QVERIFY(next);
    QVERIFY(RoundTrip(*next, "taken into the freed slot"));

    clients.clear();
    next.reset();
    QTRY_COMPARE(program.Out().count(QStringLiteral(" leave ")), 7);  // the six and the one in the freed slot
    // The old lock came after 13 to 16 such cycles.
    for (int i = 0; i < 100; ++i) {
        auto quick = ConnectTcp(port);
        QVERIFY(quick);
        quick->abort();
    }
    // A client that comes while closes of the loop are still being handled may be refused like
    // any client past the slots; it tries again, as a DTU does.
    bool served = false;
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        auto last = ConnectTcp(port);
        QVERIFY(last);
        served = RoundTrip(*last, "after the loop", 2000);
    }
    QVERIFY(served);
    QCOMPARE(program.Stop(), 0);
}

// --echo to a client that sends without ever reading: the server stops reading from it while
// its echo waits, so what the client can push stays bounded by the socket buffers instead of
// the server's memory; other clients are served meanwhile, and once the client reads, every
// byte comes back in order.
void TestHeadless::echoToClientThatNeverReadsIsHeldBack()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("echo.log"));
    const int port = FreeTcpPort();
    Program program;
    program.process.setStandardOutputFile(QProcess::nullDevice());
    program.Start(TcpArguments(port) << QStringLiteral("--echo") << QStringLiteral("--log") << logPath);
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(logPath).contains(QStringLiteral(" start TCP")), 10000);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);

    // Far more than the socket buffers on both sides can hold: the server's memory would have
    // to take the rest.
    constexpr qint64 kUnbounded = 64 * 1024 * 1024;
    const QByteArray stream = Pattern(1 << 20);
    qint64 sent = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (sent < kUnbounded && sinceProgress.elapsed() < 1500) {
        const qsizetype at = static_cast<qsizetype>(sent % stream.size());
        const ssize_t n = ::send(fd, stream.constData() + at, static_cast<size_t>(stream.size() - at), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            sinceProgress.restart();
        } else {
            QTest::qWait(20);
        }
    }
    QVERIFY2(sent < kUnbounded, "the server took everything the client sent without it reading its echo");

    auto other = ConnectTcp(port);
    QVERIFY(other);
    QVERIFY(RoundTrip(*other, "served meanwhile"));

    QByteArray received;
    received.reserve(static_cast<qsizetype>(sent));
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    while (received.size() < sent && clock.elapsed() < 30000) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, n);
        else
            QTest::qWait(5);
    }
    ::close(fd);
    QCOMPARE(received.size(), sent);
    for (qint64 offset = 0; offset < sent; offset += stream.size()) {
        const qsizetype length = static_cast<qsizetype>(qMin<qint64>(stream.size(), sent - offset));
        QVERIFY2(received.mid(static_cast<qsizetype>(offset), length) == stream.left(length),
                 qPrintable(QStringLiteral("echo differs at %1").arg(offset)));
    }
    QCOMPARE(program.Stop(), 0);
}

// With --udp-idle 2 a sender silent for two seconds frees its slot: a sender refused while the
// six slots were taken (one warning however many new senders) is served afterwards, while a
// sender that keeps talking keeps its slot. The six talk between the crowd's datagrams, so a
// slow machine cannot let a slot go idle before the test means it to.
void TestHeadless::silentUdpSendersFreeTheirSlots()
{
    const int port = FreeUdpPort();
    Program program({QStringLiteral("--headless"), QStringLiteral("--udp"), QStringLiteral("--address"), kLoopback,
                     QStringLiteral("--port"), QString::number(port), QStringLiteral("--echo"),
                     QStringLiteral("--udp-idle"), QStringLiteral("2")});
    QTRY_VERIFY_WITH_TIMEOUT(program.Out().contains(QStringLiteral(" start UDP")), 10000);
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < 6; ++i) {
        senders.push_back(BindUdp());
        QVERIFY(senders.back());
        QVERIFY(DatagramRoundTrip(*senders.back(), port, "sender " + QByteArray::number(i)));
    }
    auto late = BindUdp();
    QVERIFY(late);
    QVERIFY(!DatagramRoundTrip(*late, port, "no slot", 500));
    std::vector<std::unique_ptr<QUdpSocket>> crowd;
    for (int i = 0; i < 200; ++i) {
        crowd.push_back(BindUdp());
        QVERIFY(crowd.back());
        crowd.back()->writeDatagram("new port", QHostAddress::LocalHost, static_cast<quint16>(port));
        if (i % 25 == 24)
            for (const auto& sender : senders)
                QVERIFY(DatagramRoundTrip(*sender, port, "still here"));
    }
    QVERIFY(DatagramRoundTrip(*senders[0], port, "known senders are served"));
    QCOMPARE(program.Err().count(QStringLiteral("refused")), 1);
    QVERIFY(program.Err().contains(Identity(*late)));

    // Sender 0 keeps talking; the other five fall silent and leave.
    QElapsedTimer clock;
    clock.start();
    while (program.Out().count(QStringLiteral(" leave ")) < 5 && clock.elapsed() < 20000) {
        QVERIFY(DatagramRoundTrip(*senders[0], port, "alive"));
        QTest::qWait(200);
    }
    QCOMPARE(program.Out().count(QStringLiteral(" leave ")), 5);
    QVERIFY(!program.Out().contains(QStringLiteral(" leave ") + Identity(*senders[0])));
    QVERIFY(DatagramRoundTrip(*late, port, "served now"));
    QTRY_VERIFY(program.Out().contains(QStringLiteral(" join ") + Identity(*late)));
    QCOMPARE(program.Stop(), 0);
}

// The largest UDP datagram comes back as one datagram, logged in blocks of 1024 bytes.
void TestHeadless::largeDatagramIsEchoedWhole()
{
    const int port = FreeUdpPort();
    Program program({QStringLiteral("--headless"), QStringLiteral("--udp"), QStringLiteral("--address"), kLoopback,
                     QStringLiteral("--port"), QString::number(port), QStringLiteral("--echo")});
    QTRY_VERIFY_WITH_TIMEOUT(program.Out().contains(QStringLiteral(" start UDP")), 10000);
    auto sender = BindUdp();
    QVERIFY(sender);
    const QByteArray datagram = Pattern(65507);
    sender->writeDatagram(datagram, QHostAddress::LocalHost, static_cast<quint16>(port));
    QList<QByteArray> echoes;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (sender->hasPendingDatagrams()) {
                QByteArray got(qMax<qint64>(sender->pendingDatagramSize(), 1), Qt::Uninitialized);
                got.truncate(sender->readDatagram(got.data(), got.size()));
                echoes << got;
            }
            return !echoes.isEmpty();
        }(),
        5000);
    QTest::qWait(200);
    while (sender->hasPendingDatagrams())
        echoes << ReadDatagrams(*sender);
    QCOMPARE(echoes.size(), 1);
    QCOMPARE(echoes.first(), datagram);
    QTRY_COMPARE(program.Out().count(QStringLiteral(" recv ")), 64);
    QCOMPARE(program.Out().count(QStringLiteral(" send ")), 1);
    QCOMPARE(program.Stop(), 0);
}

// The log's filesystem fills up while clients are served: the serving goes on, standard error
// gives the system's reason, the log is tried again, and once the disk has room the log goes on
// with a line that counts the lines lost meanwhile. No line is ever cut, and the stop is clean.
void TestHeadless::fullDiskWhileRunning()
{
    FullFilesystem disk;
    QVERIFY(disk.IsValid());
    const QString logPath = disk.FilePath(QStringLiteral("session.log"));
    const int port = FreeTcpPort();
    Program program;
    program.process.setStandardOutputFile(QProcess::nullDevice());
    program.Start(TcpArguments(port) << QStringLiteral("--echo") << QStringLiteral("--log") << logPath);
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(logPath).contains(QStringLiteral(" start TCP")), 10000);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    const QByteArray block = Pattern(1000);
    for (int i = 0; i < 10; ++i)
        QVERIFY(RoundTrip(*client, block));
    QTRY_VERIFY(ReadText(logPath).contains(QStringLiteral(" send ")));

    QVERIFY2(disk.Fill(static_cast<pid_t>(program.process.processId())), qPrintable(disk.How()));
    // More lines than the program holds back for a failing log (about 5 KB per round trip).
    for (int i = 0; i < 400; ++i)
        QVERIFY2(RoundTrip(*client, block), "the server stopped serving when its log failed");
    QTRY_VERIFY2(program.Err().contains(disk.Reason()), qPrintable(program.Err()));
    QVERIFY(program.process.state() == QProcess::Running);

    QVERIFY(disk.Free());
    QTRY_VERIFY_WITH_TIMEOUT(program.Err().contains(QStringLiteral("written again")), 10000);
    for (int i = 0; i < 5; ++i)
        QVERIFY(RoundTrip(*client, block));
    QCOMPARE(program.Stop(), 0);

    const QString log = ReadText(logPath);
    QCOMPARE(BadLine(log), QString());
    const QRegularExpression lost(
        QStringLiteral(" lost (\\d+) \"%1\"\\n").arg(QRegularExpression::escape(disk.Reason())));
    const QRegularExpressionMatch match = lost.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log.right(2000)));
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY(log.endsWith(QStringLiteral(" stop TCP 127.0.0.1 %1\n").arg(port)));
    QVERIFY(log.contains(QStringLiteral(" leave ") + Identity(*client)));
}

// Standard output read for two lines and then closed (`| head -n 2`): the server goes on, says
// why on standard error, and the log file has everything.
void TestHeadless::standardOutputClosedEarly()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("session.log"));
    OutputPipe output;
    QVERIFY(output.valid);
    const int port = FreeTcpPort();
    Program program;
    output.AttachTo(program.process);
    program.Start(TcpArguments(port) << QStringLiteral("--echo") << QStringLiteral("--log") << logPath);
    QVERIFY(program.process.waitForStarted(5000));
    output.CloseWrite();
    QByteArray read;
    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), read.contains(" start TCP")), 10000);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QVERIFY(RoundTrip(*client, "one"));
    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), read.count('\n') >= 2), 5000);
    output.CloseRead();
    for (int i = 0; i < 50; ++i)
        QVERIFY2(RoundTrip(*client, "after the reader left"), "the server stopped when standard output closed");
    QTRY_VERIFY(program.Err().contains(QString::fromLocal8Bit(std::strerror(EPIPE))));
    QCOMPARE(program.Stop(), 0);
    const QString log = ReadText(logPath);
    QCOMPARE(BadLine(log), QString());
    QCOMPARE(log.count(QStringLiteral(" send ")), 51);
    QVERIFY(log.endsWith(QStringLiteral(" stop TCP 127.0.0.1 %1\n").arg(port)));
}

// A standard output pipe nobody reads: the server never waits for it. Clients are served and
// SIGINT is honoured; when the pipe is read again, a line says how many lines it lost.
void TestHeadless::standardOutputNeverRead()
{
    OutputPipe output;
    QVERIFY(output.valid);
    const int port = FreeTcpPort();
    Program program;
    output.AttachTo(program.process);
    program.Start(TcpArguments(port) << QStringLiteral("--echo"));
    QVERIFY(program.process.waitForStarted(5000));
    output.CloseWrite();
    QByteArray read;
    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), read.contains(" start TCP")), 10000);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    // About 15 MB of log lines, far beyond a pipe and what the program holds back.
    const QByteArray block = Pattern(1000);
    for (int i = 0; i < 3000; ++i)
        QVERIFY2(RoundTrip(*client, block), qPrintable(QStringLiteral("round trip %1 stalled").arg(i)));

    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), read.contains(" lost ")), 10000);
    const QRegularExpression lost(QStringLiteral("\\n\\S+ lost (\\d+) \"%1\"\\n")
                                      .arg(QRegularExpression::escape(QString::fromLocal8Bit(std::strerror(EAGAIN)))));
    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), lost.match(QString::fromUtf8(read)).hasMatch()), 5000);
    QVERIFY(lost.match(QString::fromUtf8(read)).captured(1).toInt() > 0);

    program.Signal(SIGINT);
    QVERIFY(program.process.waitForFinished(10000));
    QCOMPARE(program.process.exitCode(), 0);
}

// --quiet: nothing on standard output, which may even be closed.
void TestHeadless::quietRunsWithoutStandardOutput()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("session.log"));
    const int port = FreeTcpPort();
    Program program;
    program.process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    program.Start(TcpArguments(port) << QStringLiteral("--quiet") << QStringLiteral("--echo") << QStringLiteral("--log")
                                     << logPath);
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(logPath).contains(QStringLiteral(" start TCP")), 10000);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QVERIFY(RoundTrip(*client, "quiet"));
    QCOMPARE(program.Stop(), 0);
    QVERIFY(ReadText(logPath).contains(QStringLiteral(" send ") + Identity(*client)));

    const int pipePort = FreeTcpPort();
    Program toPipe(TcpArguments(pipePort) << QStringLiteral("--quiet"));
    // Nothing is printed to wait for: the server runs (and its signal handlers are in place)
    // once it accepts a connection.
    QTRY_VERIFY_WITH_TIMEOUT(ConnectTcp(pipePort) != nullptr, 10000);
    QCOMPARE(toPipe.Stop(), 0);
    QCOMPARE(toPipe.Out(), QString());
}

void TestHeadless::journalStreamLines_data()
{
    QTest::addColumn<bool>("socket");
    QTest::addColumn<bool>("matches");
    QTest::newRow("journal stream") << true << true;
    QTest::newRow("journal variable names a pipe") << false << true;
    QTest::newRow("another stream") << true << false;
}

// Under systemd (JOURNAL_STREAM names standard output's device and inode) the journal stamps
// every line, so the lines start with the event; any other standard output keeps the times.
void TestHeadless::journalStreamLines()
{
    QFETCH(bool, socket);
    QFETCH(bool, matches);
    OutputPipe output(socket);
    QVERIFY(output.valid);
    struct stat info = {};
    QVERIFY(::fstat(output.fds[1], &info) == 0);
    const quint64 inode = static_cast<quint64>(info.st_ino) + (matches ? 0 : 1);
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("JOURNAL_STREAM"),
                       QStringLiteral("%1:%2").arg(static_cast<quint64>(info.st_dev)).arg(inode));
    const int port = FreeTcpPort();
    Program program;
    program.process.setProcessEnvironment(environment);
    output.AttachTo(program.process);
    program.Start(TcpArguments(port));
    QVERIFY(program.process.waitForStarted(5000));
    output.CloseWrite();
    QByteArray read;
    QTRY_VERIFY_WITH_TIMEOUT((read += output.ReadAvailable(), read.contains('\n')), 5000);
    const QString first = QString::fromUtf8(read.left(read.indexOf('\n')));
    const QString start = QStringLiteral("start TCP 127.0.0.1 %1").arg(port);
    if (matches)
        QCOMPARE(first, start);
    else
        QVERIFY2(kLogLine.match(first).hasMatch() && first.endsWith(start), qPrintable(first));
    QCOMPARE(program.Stop(), 0);
}

// logrotate moves the log away and sends SIGHUP, several times during a flood: the program
// goes on in a new file under the old name, and the files together hold every received byte.
void TestHeadless::sighupReopensTheLogLosingNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("session.log"));
    const int port = FreeTcpPort();
    Program program;
    program.process.setStandardOutputFile(QProcess::nullDevice());
    program.Start(TcpArguments(port) << QStringLiteral("--log") << logPath);
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(logPath).contains(QStringLiteral(" start TCP")), 10000);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_VERIFY(ReadText(logPath).contains(QStringLiteral(" join ")));
    const QByteArray block = Pattern(1000);
    qint64 sent = 0;
    QStringList rotated;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 200; ++i) {
            client->write(block);
            sent += block.size();
            client->waitForBytesWritten(1000);
        }
        if (round < 3) {
            const QString moved = logPath + QLatin1Char('.') + QString::number(round + 1);
            QVERIFY(QFile::rename(logPath, moved));
            rotated << moved;
            program.Signal(SIGHUP);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 5000);
        }
    }
    client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(logPath).contains(QStringLiteral(" leave ")), 10000);
    QCOMPARE(program.Stop(), 0);

    QString all;
    const QStringList files = QStringList(rotated) << logPath;
    for (const QString& path : files) {
        const QString text = ReadText(path);
        QCOMPARE(BadLine(text), QString());
        all += text;
    }
    QCOMPARE(ReceivedBytes(all), sent);
    QVERIFY(ReadText(rotated.first()).contains(QStringLiteral(" start TCP")));
    QVERIFY(ReadText(logPath).endsWith(QStringLiteral(" stop TCP 127.0.0.1 %1\n").arg(port)));
    const QFile::Permissions anyone(0x7077);
    QCOMPARE(QFile::permissions(logPath) & anyone, QFile::ReadOwner | QFile::WriteOwner);
}

void TestHeadless::logPathRules_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("logArgument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("symbolic link planted") << "symlink"
                                           << "planted.log" << 3 << "symbolic link";
    QTest::newRow("file of another user") << "foreign"
                                          << "foreign.log" << 3 << "owned by another user";
    QTest::newRow("file others can read") << "0644"
                                          << "open.log" << 3 << "other users";
    QTest::newRow("FIFO") << "fifo"
                          << "fifo.log" << 3 << "not a regular file";
    QTest::newRow("new folders") << ""
                                 << "a/b/session.log" << 0 << "";
    QTest::newRow("a folder") << ""
                              << "logs/" << 0 << "";
    QTest::newRow("an existing folder") << "folder"
                                        << "logs" << 0 << "";
}

// The log file in a folder others can write, as root: no symbolic link followed, no file of
// another user or one others can read taken over; new folders 0700, the file 0600; a folder
// given for --log holds a file named by the start time, as the window names its logs.
void TestHeadless::logPathRules()
{
    QFETCH(QString, setup);
    QFETCH(QString, logArgument);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));  // like /tmp, without the sticky bit
    const QString target = shared.filePath(logArgument);
    const QString victim = shared.filePath(QStringLiteral("victim"));
    if (setup == QLatin1String("symlink")) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("victim's own text\n");
        file.close();
        QVERIFY(QFile::link(victim, target));
    } else if (setup == QLatin1String("foreign") || setup == QLatin1String("0644")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (setup == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("a file of another user can only be made as root");
            QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        } else {
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        }
    } else if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(target));
    }
    const int port = FreeTcpPort();
    const QDateTime before = QDateTime::currentDateTime();
    Program program(TcpArguments(port) << QStringLiteral("--quiet") << QStringLiteral("--log") << target);
    QVERIFY(program.process.waitForStarted(5000));
    if (exitCode == 0) {
        QTest::qWait(500);
        QCOMPARE(program.Stop(), 0);
    } else {
        QVERIFY(program.process.waitForFinished(10000));
    }
    QCOMPARE(program.process.exitCode(), exitCode);
    QVERIFY2(program.Err().contains(stderrHas), qPrintable(program.Err()));
    if (setup == QLatin1String("symlink"))
        QCOMPARE(ReadText(victim), QStringLiteral("victim's own text\n"));
    if (exitCode != 0)
        return;

    QString file = target;
    if (logArgument.endsWith(QLatin1Char('/')) || setup == QLatin1String("folder")) {
        const QStringList names = QDir(target).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        const QRegularExpression named(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log$"));
        QVERIFY2(named.match(names.first()).hasMatch(), qPrintable(names.first()));
        const QDateTime stamped
            = QDateTime::fromString(names.first().chopped(4), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        QVERIFY(qAbs(stamped.secsTo(before)) <= 5);
        file = QDir(target).filePath(names.first());
    }
    QVERIFY(ReadText(file).contains(QStringLiteral(" start TCP")));
    const QFile::Permissions anyone(0x7077);
    QCOMPARE(QFile::permissions(file) & anyone, QFile::ReadOwner | QFile::WriteOwner);
    // Every folder the program made is its user's alone.
    for (QString folder = QFileInfo(file).absolutePath(); folder != QDir(shared.path()).absolutePath();
         folder = QFileInfo(folder).absolutePath()) {
        if (setup == QLatin1String("folder"))
            break;
        QCOMPARE(QFile::permissions(folder) & anyone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QTEST_MAIN(TestHeadless)
#include "tst_hostbench_headless.moc"
