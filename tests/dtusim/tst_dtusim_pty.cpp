// The dtusim program as the configuration tool meets it: started as a process, reached
// through its pseudo-terminal with QSerialPort, spoken to in the device protocol.
#include "SimulatedDtu.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Upper bound in milliseconds for every wait in this file: process start, the first stdout line,
// each QTRY poll and each stop step. It is generous so that a loaded machine delays a test rather
// than failing it.
constexpr int kWaitMs = 15000;

// One running dtusim and a serial port opened on its pseudo-terminal.
class Dtusim {
public:
    // Runs Stop, so the port is closed and the process ended even when a failed QVERIFY returns
    // early from a test.
    ~Dtusim() { Stop(); }

    // Launches the program and takes its first complete stdout line as the pseudo-terminal path.
    // It fails if the process does not start, or if no whole line arrives within kWaitMs, or if
    // the line is blank. It must succeed before OpenPort is called without a path.
    bool Start(const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(DTUSIM_EXECUTABLE));
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        QElapsedTimer waited;
        waited.start();
        // Polls in 100 ms steps, because a line can arrive in pieces and canReadLine stays false
        // until its newline is in.
        while (!m_process.canReadLine() && waited.elapsed() < kWaitMs)
            m_process.waitForReadyRead(100);
        if (!m_process.canReadLine())
            return false;
        // Consumes the path line, so later readAllStandardOutput calls in the tests see only what
        // the program prints after it; trimmed drops the line ending.
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_path.isEmpty();
    }

    // An empty path falls back to the one read in Start. portSurvivesReopenAndLink passes the
    // symlink instead. Line settings are 38400 baud, 8 data bits, no parity, one stop bit and no
    // flow control.
    bool OpenPort(const QString& path = QString())
    {
        m_port.setPortName(path.isEmpty() ? m_path : path);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(QSerialPort::Baud38400);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        // Appends every arriving chunk to m_received and counts each readyRead delivery.
        // pacedAndSplitReplies uses that count to see a reply arrive in more than one burst. With
        // m_port as the context object, the connection ends with the port.
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] {
            m_received += m_port.readAll();
            ++m_reads;
        });
        return true;
    }

    void Write(const QByteArray& bytes)
    {
        // flush pushes the buffered bytes toward the device now, so the program sees the request
        // before the test starts polling for a reply.
        m_port.write(bytes);
        m_port.flush();
    }

    // Everything received so far, and forgets it.
    QByteArray Take()
    {
        // Resets the read counter along with the bytes, so Reads counts only deliveries since the
        // last Take; EXCHANGE calls this before writing so that leftovers of an earlier reply
        // cannot satisfy the end-marker check.
        const QByteArray all = m_received;
        m_received.clear();
        m_reads = 0;
        return all;
    }

    // The port is closed first, then the process is asked to end, and it is killed only if it has
    // not finished within kWaitMs. A second call, as from the destructor after an explicit Stop,
    // finds the port closed and the process not running and does nothing.
    void Stop()
    {
        if (m_port.isOpen())
            m_port.close();
        if (m_process.state() != QProcess::NotRunning) {
            // terminate sends SIGTERM on Unix, so the program can run its exit handling;
            // portSurvivesReopenAndLink relies on that to see the symlink removed.
            m_process.terminate();
            if (!m_process.waitForFinished(kWaitMs)) {
                m_process.kill();
                m_process.waitForFinished(kWaitMs);
            }
        }
    }

    // Sends a raw POSIX signal to the child's process id; the tests use SIGUSR1 and SIGUSR2.
    void Signal(int signalNumber) { ::kill(static_cast<pid_t>(m_process.processId()), signalNumber); }

    QString Path() const { return m_path; }
    QProcess& Process() { return m_process; }
    QSerialPort& Port() { return m_port; }
    const QByteArray& Received() const { return m_received; }
    int Reads() const { return m_reads; }

private:
    // Owned child process; its stdout carries the path line and console output, and its stdin
    // takes console lines.
    QProcess m_process;
    QSerialPort m_port;
    // Pseudo-terminal path as printed by the program, empty until Start succeeds.
    QString m_path;
    // All serial bytes since the last Take, filled by the readyRead handler.
    QByteArray m_received;
    // Number of readyRead deliveries since the last Take.
    int m_reads = 0;
};

// Sends a request and waits until the reply that ends with endMarker is complete.
#define EXCHANGE(sim, request, endMarker, reply)                                                                       \
    do {                                                                                                               \
        (sim).Take();                                                                                                  \
        (sim).Write(request);                                                                                          \
        QTRY_VERIFY_WITH_TIMEOUT((sim).Received().endsWith(endMarker), kWaitMs);                                       \
        (reply) = (sim).Take();                                                                                        \
    } while (false)

// A port on 127.0.0.1 that nothing listens on, so a unit sent to work by a test reaches no
// one else's server.
QByteArray ClosedPort()
{
    // Listening on port 0 makes the system pick a free port; closing the server right after leaves
    // that number with no listener. If listening fails, "1" is returned instead.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return "1";
    const quint16 port = probe.serverPort();
    probe.close();
    return QByteArray::number(port);
}

// Finds the line "+KEY:value" in a read-back and returns its value up to the next "\r\n", or
// "(missing)" so a failed QCOMPARE prints something readable. Example: in
// "+DUSER:\r\n+BAUDRATE:9600\r\n" with key BAUDRATE, at is 7 and start is 7 + 8 + 4 = 19, the '9'.
QByteArray ReadBackValue(const QByteArray& readBack, const QByteArray& key)
{
    const qsizetype at = readBack.indexOf("\r\n+" + key + ':');
    // A key on the very first line has no "\r\n" before it, so it is checked first with offset
    // key.size() + 2 for '+' and ':'. Otherwise the offset after the match adds 4 for "\r\n+" and
    // ':'.
    const qsizetype start = readBack.startsWith('+' + key + ':') ? key.size() + 2 : at < 0 ? -1 : at + key.size() + 4;
    if (start < 0)
        return "(missing)";
    // When no "\r\n" follows, the length is negative and mid returns the rest of the array.
    return readBack.mid(start, readBack.indexOf("\r\n", start) - start);
}

}  // namespace

// Runs the built dtusim executable as a child process and talks to it over its pseudo-terminal.
// Every test starts its own instance and most open the port through Dtusim.
class TestDtusimPty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configurationSession();
    void codeFromAFile();
    void portSurvivesReopenAndLink();
    void pacedAndSplitReplies_data();
    void pacedAndSplitReplies();
    void networkTestOverPort();
    void badInputIsAnsweredWithError();
    void simCardOptions_data();
    void simCardOptions();
    void runModeAndConsole();
    void verboseReportsTurnaround();
    void stateFileNotReadStopsTheProgram_data();
    void stateFileNotReadStopsTheProgram();
    void imeiOption_data();
    void imeiOption();
    void nextUnit_data();
    void nextUnit();
};

// Login, read-back, field edits, save with restart, key press, factory reset and quit, with
// the stored parameters surviving a restart of the program.
void TestDtusimPty::configurationSession()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath("dtu.state");

    Dtusim sim;
    // --no-pacing makes replies leave at once, and --code sets the login code to 424242. The
    // second run below, started without --code, accepts TOLVANE.
    QVERIFY(sim.Start({"--no-pacing", "--state", state, "--code", "424242"}));
    QVERIFY(sim.OpenPort());
    // Configuration mode was announced at start and waited in the port for the tool.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);

    QByteArray reply;
    // Before login, a valid command is answered only with ERROR.
    EXCHANGE(sim, "QK+VER\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:NG\r\n"));
    // The earlier NG reply does not block a later correct login.
    EXCHANGE(sim, "QK+LOGIN=424242\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));
    EXCHANGE(sim, "QK+VER\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+VER:SV2.43,HV1.0\r\n"));
    EXCHANGE(sim, "QK+READ\r\n", "+READ:OK\r\n", reply);
    // A full read-back is 34 lines, the last being "+READ:OK".
    QCOMPARE(reply.count("\r\n"), 34);
    QCOMPARE(ReadBackValue(reply, "BAUDRATE"), QByteArray("9600"));
    QCOMPARE(ReadBackValue(reply, "DATABIT"), QByteArray("8"));

    // Field edits, a payload in three writes like the pages send it.
    EXCHANGE(sim, "QK+PCENTERPORT=" + ClosedPort() + "\r\n", "\r\n", reply);
    // ClosedPort points the center at a port with no listener, so nothing outside the test
    // receives data from this unit.
    QCOMPARE(reply, QByteArray("OK\r\n"));
    // The value "9bit" reads back as "9" but is stored as written, as the state-file checks below
    // show.
    EXCHANGE(sim, "QK+DATABIT=9bit\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("OK\r\n"));
    sim.Take();
    // One command sent in three writes gets exactly one OK, only once "\r\n" arrives; no partial
    // line is answered early.
    sim.Write("QK+REGDATA=H,");
    sim.Write("41 42 43");
    sim.Write("\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("OK\r\n"), kWaitMs);
    // Two commands in one write give two replies, and the read-back of WORKTYPE as "DATAON,RINGON"
    // shows that the second value is added to the first rather than replacing it.
    EXCHANGE(sim, "QK+WORKTYPE=DATAON\r\nQK+WORKTYPE=RINGON\r\n", "OK\r\nOK\r\n", reply);
    // A baud rate of 300 is refused with ERROR, and the read-back below still shows 9600.
    EXCHANGE(sim, "QK+BAUDRATE=300\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    // A READ with an argument still ends with "+READ:OK", so the same end marker works.
    EXCHANGE(sim, "QK+READ=2\r\n", "+READ:OK\r\n", reply);
    QCOMPARE(ReadBackValue(reply, "DATABIT"), QByteArray("9"));
    QCOMPARE(ReadBackValue(reply, "REGDATA"), QByteArray("H,41 42 43"));
    QCOMPARE(ReadBackValue(reply, "WORKTYPE"), QByteArray("DATAON,RINGON"));
    QCOMPARE(ReadBackValue(reply, "BAUDRATE"), QByteArray("9600"));

    // Save: stored, restarted into run mode.
    EXCHANGE(sim, "QK+SAVE\r\n", "+LOGIN OUT\r\n", reply);
    // SAVE answers OK and then "+LOGIN OUT", the restart into run mode.
    QCOMPARE(reply, QByteArray("OK\r\n+LOGIN OUT\r\n"));
    QFile stored(state);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray storedText = stored.readAll();
    // The leading "\n" in each match checks for a whole key=value line that is not the first in
    // the file.
    QVERIFY(storedText.contains("\nDATABIT=9bit\n"));
    QVERIFY(storedText.contains("\nREGDATA=H,41 42 43\n"));

    // The key brings configuration mode back.
    sim.Take();
    // SIGUSR1 acts as the key press: the unit announces configuration mode again and needs a new
    // login.
    sim.Signal(SIGUSR1);
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    EXCHANGE(sim, "QK+LOGIN=424242\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));

    // Factory reset takes effect at once but is not stored; quitting drops it.
    EXCHANGE(sim, "QK+RESET\r\n", "\r\n", reply);
    // After the reset the read-back shows factory values, DATABIT 8 and WORKTYPE ONLINE.
    QCOMPARE(reply, QByteArray("+RESET:OK\r\n"));
    EXCHANGE(sim, "QK+READ\r\n", "+READ:OK\r\n", reply);
    QCOMPARE(ReadBackValue(reply, "DATABIT"), QByteArray("8"));
    QCOMPARE(ReadBackValue(reply, "WORKTYPE"), QByteArray("ONLINE"));
    // QUIT answers "+LOGIN OUT" without an OK, and leaves the saved file as it was.
    EXCHANGE(sim, "QK+QUIT\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN OUT\r\n"));
    // The first instance is stopped before the second starts on the same state file.
    sim.Stop();

    // A new run starts from the stored parameters.
    Dtusim again;
    // No --code here, and TOLVANE is accepted below.
    QVERIFY(again.Start({"--no-pacing", "--state", state}));
    QVERIFY(again.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(again.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    EXCHANGE(again, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));
    EXCHANGE(again, "QK+READ\r\n", "+READ:OK\r\n", reply);
    // The saved edits come back rather than the reset values, so the reset was never written.
    QCOMPARE(ReadBackValue(reply, "DATABIT"), QByteArray("9"));
    QCOMPARE(ReadBackValue(reply, "WORKTYPE"), QByteArray("DATAON,RINGON"));
}

void TestDtusimPty::codeFromAFile()
{
    // The code read from a file, so it never shows in the process list.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile codeFile(dir.filePath("code"));
    QVERIFY(codeFile.open(QIODevice::WriteOnly));
    // The code is written with "\r\n", and login with 557799 succeeds below, so the line ending is
    // not part of the code.
    codeFile.write("557799\r\n");
    codeFile.close();
    Dtusim sim;
    QVERIFY(sim.Start({"--no-pacing", "--code-file", codeFile.fileName()}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:NG\r\n"));
    EXCHANGE(sim, "QK+LOGIN=557799\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));

    // A code file that cannot be read stops the program instead of starting on the default,
    // with the status of a bad option (1 says the pseudo-terminal failed).
    QProcess missing;
    // A plain QProcess is used because no port path is ever printed; the run ends on its own.
    missing.start(QStringLiteral(DTUSIM_EXECUTABLE), {QStringLiteral("--code-file"), dir.filePath("none")});
    QVERIFY(missing.waitForFinished(kWaitMs));
    // Exit status 2 for an unreadable code file, the same status as a rejected --imei.
    QCOMPARE(missing.exitCode(), 2);
    QVERIFY(missing.readAllStandardError().contains("cannot read"));
}

void TestDtusimPty::portSurvivesReopenAndLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyDTU");
    Dtusim sim;
    // --link makes a symlink at the given path that points at the pseudo-terminal.
    QVERIFY(sim.Start({"--no-pacing", "--link", link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.Path());

    // The port is opened through the symlink.
    QVERIFY(sim.OpenPort(link));
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));

    // Close and reopen as the tool does; the unit is still there and still logged in.
    sim.Port().close();
    // The reopen uses the printed path rather than the link; either name reaches the same unit.
    QVERIFY(sim.OpenPort());
    // TEL succeeds with no new login, so the session outlived the close.
    EXCHANGE(sim, "QK+TEL\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("OK\r\n"));
    QCOMPARE(sim.Process().state(), QProcess::Running);

    sim.Stop();
    // Checked after Stop, which ends the program with SIGTERM before falling back to kill.
    QVERIFY(!QFileInfo(link).isSymLink());  // removed on exit
}

void TestDtusimPty::pacedAndSplitReplies_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("split");
    // No options, so replies are paced at the default rate without a split.
    QTest::newRow("38400 baud") << QStringList{} << false;
    QTest::newRow("38400 baud, split 150 ms") << QStringList{"--split-ms", "150"} << true;
    QTest::newRow("unpaced, split 150 ms") << QStringList{"--no-pacing", "--split-ms", "150"} << true;
}

// Pacing and splitting change when bytes arrive, never which bytes.
void TestDtusimPty::pacedAndSplitReplies()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, split);

    Dtusim sim;
    QVERIFY(sim.Start(arguments));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n"));

    sim.Take();
    // Written without EXCHANGE because the read count must be taken before Take resets it.
    sim.Write("QK+READ\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim.Received().endsWith("+READ:OK\r\n"), kWaitMs);
    const int reads = sim.Reads();
    reply = sim.Take();
    QVERIFY(reply.startsWith("+DUSER:\r\n"));
    QCOMPARE(reply.count("\r\n"), 34);
    // Exactly one end line: pacing and splitting must not duplicate any part of the reply.
    QCOMPARE(reply.count("+READ:OK"), 1);
    // A split reply reaches the port as two bursts at least.
    if (split)
        QVERIFY2(reads >= 2, QByteArray::number(reads).constData());
}

void TestDtusimPty::networkTestOverPort()
{
    // A local server plays the center, with port 0 so the system chooses the number.
    QTcpServer center;
    QVERIFY(center.listen(QHostAddress::LocalHost, 0));
    QByteArray atCenter;
    // Every accepted socket appends what it reads to atCenter. The lambdas hold atCenter by
    // reference, which the test function outlives.
    connect(&center, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = center.nextPendingConnection())
            connect(s, &QTcpSocket::readyRead, this, [&atCenter, s] { atCenter += s->readAll(); });
    });

    Dtusim sim;
    // No --no-pacing, so these replies travel at the default paced rate.
    QVERIFY(sim.Start({"--step-ms", "20"}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+PCENTERPORT=" + QByteArray::number(center.serverPort()) + "\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("OK\r\n"));
    // REGDATA "H,A0A1" reaches the center as the two raw bytes 0xA0 0xA1, checked below.
    EXCHANGE(sim, "QK+REGDATA=H,A0A1\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("OK\r\n"));

    EXCHANGE(sim, "QK+TEST\r\n", "+TEST:PASS\r\n", reply);
    const QList<QByteArray> order{"+TEST:OK\r\n",
                                  "+TEST:ON\r\n",
                                  "+TEST:CIFSR OK\r\n",
                                  "+TEST:SET DNS ON\r\n",
                                  "+TEST:GPRS PLAT OK\r\n",
                                  "+TEST:GPRS CONNECT ON\r\n",
                                  "+TEST:GPRS CONNECT OK\r\n",
                                  "+TEST:SENG REG ON\r\n",
                                  "+TEST:SENG REG OK\r\n",
                                  "+TEST:PASS\r\n"};
    qsizetype at = 0;
    // Each step is searched for from the end of the one before, so steps must appear in this
    // order; a missing step makes indexOf return -1, below at, and the failure message names that
    // step.
    for (const QByteArray& step : order) {
        const qsizetype found = reply.indexOf(step, at);
        QVERIFY2(found >= at, step.constData());
        at = found + step.size();
    }
    QVERIFY(!reply.contains("CONNECT NG"));
    QVERIFY(!reply.contains("FAIL"));
    QTRY_COMPARE_WITH_TIMEOUT(atCenter, QByteArray("\xA0\xA1"), kWaitMs);

    EXCHANGE(sim, "QK+IPADD\r\n", "\r\n", reply);
    // The address reported is 127.0.0.1.
    QCOMPARE(reply, QByteArray("+IPADD:127.0.0.1\r\n"));

    // With the center gone the same test fails at the connect step.
    const quint16 port = center.serverPort();
    center.close();
    // The same port is set again after the center closed, so the connect is refused and the test
    // stops at "CONNECT NG" followed by "FAIL".
    EXCHANGE(sim, "QK+PCENTERPORT=" + QByteArray::number(port) + "\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+TEST\r\n", "+TEST:FAIL\r\n", reply);
    QVERIFY(reply.contains("+TEST:GPRS CONNECT ON\r\n+TEST:GPRS CONNECT NG\r\n+TEST:FAIL\r\n"));
}

void TestDtusimPty::badInputIsAnsweredWithError()
{
    Dtusim sim;
    QVERIFY(sim.Start({"--no-pacing"}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);

    EXCHANGE(sim, "QK+NOSUCH\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    // The length 9 is given explicitly because the leading NUL would otherwise end the literal at
    // once.
    EXCHANGE(sim, QByteArray("\x00\xFF\xFEQK+\x01\r\n", 9), "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    // An over-long line of 2000 bytes gets ERROR and, as checked at the end, does not stop the
    // program.
    EXCHANGE(sim, "QK+GNOD=" + QByteArray(2000, 'z') + "\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    EXCHANGE(sim, "QK+GNOD=" + QByteArray(15, 'z') + "\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("ERROR\r\n"));

    // A line that never gets its "\r\n" is given up and answered.
    EXCHANGE(sim, "QK+VER", "ERROR\r\n", reply);
    // A line left without "\r\n" is dropped after a wait and answered with ERROR; the QTRY timeout
    // covers that wait.
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    // The next full line is handled normally, so the dropped bytes were not kept in front of it.
    EXCHANGE(sim, "QK+VER\r\n", "\r\n", reply);
    QCOMPARE(reply, QByteArray("+VER:SV2.43,HV1.0\r\n"));
    QCOMPARE(sim.Process().state(), QProcess::Running);
}

void TestDtusimPty::simCardOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no SIM") << "--no-sim" << QByteArray("+ERROR:NO SIMCARD\r\n");
    QTest::newRow("invalid SIM") << "--invalid-sim" << QByteArray("+ERROR:INVALID SIMCARD\r\n");
}

void TestDtusimPty::simCardOptions()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    Dtusim sim;
    // Besides the SIM option, the version text and the IMEI are replaced; the VER and STATUS
    // checks confirm both.
    QVERIFY(sim.Start({"--no-pacing", option, "--version-text", "SV9.99,X", "--imei", "868120030000042"}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    // "X\r\n" is used as the end marker because the VER reply is the second line and ends in X.
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\nQK+VER\r\n", "X\r\n", reply);
    QCOMPARE(reply, QByteArray("+LOGIN:OK\r\n+VER:SV9.99,X\r\n"));
    EXCHANGE(sim, "QK+TEST\r\n", "\r\n", reply);
    // With no SIM or a bad SIM, TEST answers with a single error line and no step lines.
    QCOMPARE(reply, expected);
    EXCHANGE(sim, "QK+STATUS\r\n", "\r\n", reply);
    QVERIFY(reply.endsWith(",868120030000042\r\n"));
}

// Run mode from the start: registration to the center, console lines as data, center data
// printed, and "key" on the console entering configuration mode.
void TestDtusimPty::runModeAndConsole()
{
    QTcpServer center;
    QVERIFY(center.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    const QString state = dir.filePath("dtu.state");
    QFile file(state);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A state file holding only these two keys is enough to start.
    file.write("PCENTERPORT=" + QByteArray::number(center.serverPort()) + "\nREGDATA=HELLO|\n");
    file.close();

    Dtusim sim;
    // --run starts in run mode, so the unit connects to the center without any login.
    QVERIFY(sim.Start({"--no-pacing", "--run", "--state", state}));
    QVERIFY(sim.OpenPort());
    QTRY_VERIFY_WITH_TIMEOUT(center.hasPendingConnections(), kWaitMs);
    QTcpSocket* peer = center.nextPendingConnection();
    QByteArray atCenter;
    // Bytes that arrived before the handler is connected raise no new readyRead, so they are taken
    // here first.
    atCenter += peer->readAll();
    connect(peer, &QTcpSocket::readyRead, this, [&] { atCenter += peer->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(atCenter, QByteArray("HELLO|"), kWaitMs);

    // A console line on stdin goes to the center without its newline.
    sim.Process().write("typed line\n");
    QTRY_COMPARE_WITH_TIMEOUT(atCenter, QByteArray("HELLO|typed line"), kWaitMs);
    sim.Write("serial bytes");  // the serial port carries data at work
    QTRY_COMPARE_WITH_TIMEOUT(atCenter, QByteArray("HELLO|typed lineserial bytes"), kWaitMs);

    QByteArray printed;
    peer->write("from center");
    // The condition keeps adding stdout to printed on each retry, so text split across reads still
    // matches.
    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.Process().readAllStandardOutput()).contains("center> from center"),
                             kWaitMs);

    sim.Take();
    sim.Process().write("key\n");
    // The console word "key" brings back configuration mode, as SIGUSR1 does.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    // Entering configuration mode closes the connection to the center.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);
}

void TestDtusimPty::verboseReportsTurnaround()
{
    Dtusim sim;
    // Pacing stays on; --verbose writes one turnaround line per reply to stderr.
    QVERIFY(sim.Start({"--verbose"}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+VER\r\n", "\r\n", reply);
    QByteArray log;
    const QRegularExpression line(QStringLiteral("turnaround VER \\d+ us"));
    // stderr is accumulated across retries, as with stdout above, and each turnaround line gives
    // the command name and a whole number of microseconds.
    QTRY_VERIFY_WITH_TIMEOUT(line.match(QString::fromLatin1(log += sim.Process().readAllStandardError())).hasMatch(),
                             kWaitMs);
    QVERIFY(log.contains("turnaround LOGIN "));
}

void TestDtusimPty::stateFileNotReadStopsTheProgram_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("unreadable");  // no read permission
    QTest::addColumn<bool>("directory");  // the path names a folder
    QTest::newRow("no read permission") << QByteArray("GPSWD=stored\n") << true << false;
    QTest::newRow("a folder") << QByteArray() << false << true;
    QTest::newRow("corrupt") << QByteArray("GPSWD=stored\n\x01\x02garbage\xff\n") << false << false;
    QTest::newRow("truncated in a key") << QByteArray("GPSWD=stored\nBAUDR") << false << false;
}

void TestDtusimPty::stateFileNotReadStopsTheProgram()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, unreadable);
    QFETCH(bool, directory);
    // The superuser can read a file without read permission, so that row would not fail.
    if (unreadable && ::geteuid() == 0)
        QSKIP("permissions do not stop the superuser");
    QTemporaryDir dir;
    const QString state = dir.filePath("dtu.state");
    if (directory) {
        QVERIFY(QDir(dir.path()).mkdir("dtu.state"));
    } else {
        QFile file(state);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        if (unreadable)
            QVERIFY(QFile::setPermissions(state, QFileDevice::WriteOwner));
    }

    QProcess sim;
    sim.start(QStringLiteral(DTUSIM_EXECUTABLE), {"--no-pacing", "--state", state});
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // Status 3 sets a state file that cannot be read apart from a bad option (2) and a
    // pseudo-terminal failure (1).
    QCOMPARE(sim.exitCode(), 3);
    QVERIFY(sim.readAllStandardOutput().isEmpty());  // no port was made
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    // The error is prefixed "dtusim: " and names the file path, and is also the failure message.
    QVERIFY2(error.startsWith(QStringLiteral("dtusim: ")) && error.contains(state), qPrintable(error));

    if (!directory) {
        // Read permission is restored first so the file can be checked, and so the folder can be
        // removed afterwards.
        QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The program did not overwrite a file it could not read.
        QCOMPARE(file.readAll(), contents);
    }
}

void TestDtusimPty::imeiOption_data()
{
    QTest::addColumn<QString>("imei");
    QTest::addColumn<bool>("taken");
    QTest::newRow("15 digits") << QStringLiteral("860000000000001") << true;
    QTest::newRow("14 digits") << QStringLiteral("86000000000000") << false;
    QTest::newRow("16 digits") << QStringLiteral("8600000000000011") << false;
    QTest::newRow("a letter") << QStringLiteral("86000000000000A") << false;
    QTest::newRow("a line break") << QStringLiteral("86000000000000\n") << false;
    QTest::newRow("empty") << QString() << false;
}

// The IMEI of the status reply comes from --imei, 15 digits or the program refuses to start.
void TestDtusimPty::imeiOption()
{
    QFETCH(QString, imei);
    QFETCH(bool, taken);
    // Each rejected IMEI ends the program with status 2 before any port is made.
    if (!taken) {
        QProcess sim;
        sim.start(QStringLiteral(DTUSIM_EXECUTABLE), {"--no-pacing", "--imei", imei});
        QVERIFY(sim.waitForFinished(kWaitMs));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardOutput().isEmpty());  // no port was made
        QVERIFY(sim.readAllStandardError().contains("--imei wants 15 digits"));
        return;
    }
    Dtusim sim;
    QVERIFY(sim.Start({"--no-pacing", "--imei", imei}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+STATUS\r\n", "\r\n", reply);
    // The fields before the IMEI are fixed in this reply.
    QCOMPARE(reply, "+STATUS:HIG,26,4.1," + imei.toLatin1() + "\r\n");
}

void TestDtusimPty::nextUnit_data()
{
    QTest::addColumn<bool>("bySignal");  // SIGUSR2, else the console line "next"
    QTest::addColumn<QByteArray>("imei");
    QTest::addColumn<QByteArray>("nextImei");
    QTest::newRow("SIGUSR2") << true << QByteArray("868120030000009") << QByteArray("868120030000010");
    QTest::newRow("console") << false << QByteArray("868120030000099") << QByteArray("868120030000100");
    // The step after 999999999999999 wraps to fifteen zeros.
    QTest::newRow("the last IMEI") << false << QByteArray("999999999999999") << QByteArray("000000000000000");
}

// The next unit on the jig: a saved unit at work is replaced by one with the next IMEI, factory
// parameters (in memory and in the state file) and the key held, so in configuration mode.
void TestDtusimPty::nextUnit()
{
    QFETCH(bool, bySignal);
    QFETCH(QByteArray, imei);
    QFETCH(QByteArray, nextImei);
    QTemporaryDir dir;
    const QString state = dir.filePath("dtu.state");
    // Returns the state file contents, or "(missing)" when it cannot be opened, so comparisons
    // fail with a readable value.
    auto stateText = [&] {
        QFile f(state);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };

    Dtusim sim;
    QVERIFY(sim.Start({"--no-pacing", "--state", state, "--imei", QString::fromLatin1(imei)}));
    QVERIFY(sim.OpenPort());
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    QByteArray reply;
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+READ\r\n", "+READ:OK\r\n", reply);
    // The read-back of a fresh unit is kept so the replaced unit can be compared with it byte for
    // byte.
    const QByteArray factory = reply;
    EXCHANGE(sim, "QK+DEVICE=" + imei + "\r\nQK+PCENTERPORT=" + ClosedPort() + "\r\n", "OK\r\nOK\r\n", reply);
    EXCHANGE(sim, "QK+SAVE\r\n", "+LOGIN OUT\r\n", reply);
    QVERIFY(stateText().contains("DEVICE=" + imei));

    sim.Take();
    // SIGUSR2 and the console line "next" are expected to act the same.
    if (bySignal)
        sim.Signal(SIGUSR2);
    else
        sim.Process().write("next\n");
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    // A new unit: logged out, its own IMEI, factory values, nothing of the last unit stored.
    EXCHANGE(sim, "QK+VER\r\n", "\r\n", reply);
    // ERROR shows the new unit starts logged out.
    QCOMPARE(reply, QByteArray("ERROR\r\n"));
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+STATUS\r\n", "\r\n", reply);
    QVERIFY2(reply.endsWith("," + nextImei + "\r\n"), reply.constData());
    EXCHANGE(sim, "QK+READ\r\n", "+READ:OK\r\n", reply);
    QCOMPARE(reply, factory);
    DeviceModel factoryModel;
    factoryModel.RestoreFactoryDefaults();
    // The state file is rewritten with the same text StateFile::Serialize gives for a model with
    // factory defaults.
    QCOMPARE(stateText(), StateFile::Serialize(factoryModel));
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.Process().readAllStandardOutput()).contains("next unit, IMEI " + nextImei),
                             kWaitMs);

    // And the one after it, from configuration mode.
    sim.Take();
    // The second step is taken from configuration mode; the first was taken at work, after SAVE.
    if (bySignal)
        sim.Signal(SIGUSR2);
    else
        sim.Process().write("next\n");
    QTRY_COMPARE_WITH_TIMEOUT(sim.Received(), QByteArray("+LOGIN IN\r\n"), kWaitMs);
    EXCHANGE(sim, "QK+LOGIN=TOLVANE\r\n", "\r\n", reply);
    EXCHANGE(sim, "QK+STATUS\r\n", "\r\n", reply);
    // The expected IMEI comes from SimulatedDtu::NextImei applied to nextImei, not from the data
    // table.
    QVERIFY2(reply.endsWith("," + SimulatedDtu::NextImei(nextImei) + "\r\n"), reply.constData());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the event loop inside the QTRY
// macros delivers readyRead and socket signals.
QTEST_GUILESS_MAIN(TestDtusimPty)
#include "tst_dtusim_pty.moc"
