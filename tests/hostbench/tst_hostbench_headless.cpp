// `hostbench --headless` run as a separate process against real loopback clients, with no
// display in its environment.
#include "NetHelpers.h"
#include "ProgramVersion.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace NetHelpers;

namespace {

QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// The program started with arguments; its output is read by the caller.
struct Program {
    explicit Program(const QStringList& arguments)
    {
        process.setProcessEnvironment(WithoutDisplay());
        process.start(QStringLiteral(HOSTBENCH_PATH), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Standard output read so far.
    QString Out()
    {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }
    QProcess process;
    QString out;
};

}  // namespace

class TestHeadless : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionEchoLogAndCleanStop_data();
    void sessionEchoLogAndCleanStop();
    void commandLine_data();
    void commandLine();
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

QTEST_MAIN(TestHeadless)
#include "tst_hostbench_headless.moc"
