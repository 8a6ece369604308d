/*
 * Helpers that run wirecfg-cli as a child process and collect its exit code and output, and a
 * scripted fake device for faults the simulator does not make. RunCli and RunCliWith start the
 * program and wait with QTest::qWaitFor, so the test's event loop keeps turning. Each fills a
 * CliResult, and a failed start or a timeout leaves exitCode at -1 with empty output. FakeDtu
 * polls its pseudo-terminal every 2 ms from that same event loop, splits what arrived into CR LF
 * lines and passes each to its answer function, so it only answers while such a wait is running.
 * ToGbk, WriteFile and ReadFile prepare and inspect the GBK settings files.
 */
#pragma once
// Runs wirecfg-cli as a process against a device on a pseudo-terminal: dtusim, or a scripted
// fake played by the test (for faults dtusim does not make).
#include "PtyDevice.h"
#include "SimulatedDevice.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

// exitCode stays -1 when the program did not start, did not end within its limit, or did not end
// normally; out and err are then empty.
struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// WIRECFG_SECURITY_CODE is taken out of the inherited environment, so a value set in the shell
// that runs the tests cannot reach the program; a run that needs it has to insert it into the
// returned environment.
inline QProcessEnvironment CliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WIRECFG_SECURITY_CODE"));
    return env;
}

// Runs the program to its end while this process's event loop keeps running (a fake device
// answers from it).
inline CliResult RunCli(const QStringList& args, const QProcessEnvironment& env = CliEnvironment(), int limitMs = 90000)
{
    QProcess p;
    p.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    CliResult r;
    // A start that fails within 5 s returns the default result, exitCode -1.
    if (!p.waitForStarted(5000))
        return r;
    // qWaitFor processes events while it polls the state, unlike a blocking waitForFinished, which
    // would stall a FakeDtu whose timer must answer the program; a hung program fails the test
    // after limitMs instead of hanging it.
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, limitMs);
    if (!ended) {
        // Past the limit the program is killed and reaped for up to 3 s, and -1 is returned, so a
        // timeout can never pass as a success.
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    // A crash gives -1 rather than whatever exitCode reports for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A run with more set up than arguments: the folder it runs in, its standard input, where its
// standard output goes (or that it is closed).
struct CliRun {
    QStringList args;
    QProcessEnvironment env = CliEnvironment();
    QString workDir;
    QByteArray input;
    // When set, standard output goes to this file instead of the pipe, so out stays empty.
    QString outputFile;  // e.g. /dev/full
    bool closeOutput = false;
    int limitMs = 90000;
};

inline CliResult RunCliWith(const CliRun& run)
{
    QProcess p;
    if (run.closeOutput) {
        // QProcess cannot close a descriptor of the child; a shell does it and then runs it.
        p.setProgram(QStringLiteral("/bin/sh"));
        // "$0" is the program path (the first word after the script) and "$@" the run's arguments;
        // exec replaces the shell, so the exit code is the program's own, and ">&-" closes
        // descriptor 1 first. For args {"read"} this runs wirecfg-cli read with standard output
        // closed.
        p.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"),
                                   QStringLiteral(WIRECFG_CLI_PATH)}
                       + run.args);
    } else {
        p.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
        p.setArguments(run.args);
    }
    p.setProcessEnvironment(run.env);
    if (!run.workDir.isEmpty())
        p.setWorkingDirectory(run.workDir);
    if (!run.outputFile.isEmpty())
        p.setStandardOutputFile(run.outputFile);
    p.start();
    CliResult r;
    if (!p.waitForStarted(5000))
        return r;
    // The input is written once and the channel closed, so a program that reads standard input
    // sees end of file after it; an empty input gives end of file at once.
    p.write(run.input);
    p.closeWriteChannel();
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, run.limitMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Gives the GBK bytes that the settings files are written in, for building input files and for
// matching parts of a backup.
inline QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// True only when the file opened and every byte was written; opening WriteOnly truncates an
// existing file.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A device played by the test: answers each request line the program writes, in the test's
// event loop. The parameters start as a complete read-back and follow the writes.
struct FakeDtu {
    PtyDevice device;
    QTimer poll;
    // Offset in device.Received() up to which lines have been handled; Serve searches from it on
    // each poll, so it treats Received() as everything received so far.
    qsizetype consumed = 0;
    QList<QByteArray> requests;  // request lines as received, without CR LF
    // QMap keeps its keys sorted, so ReadBack lists them in key order (BAUDRATE first, WORKTYPE
    // last), not in the order of the table below.
    QMap<QByteArray, QByteArray> params;
    QByteArray imei = "868120034567890";
    // Returns the reply to a request; the default plays a well-behaved device.
    std::function<QByteArray(const QByteArray& request)> answer;

    FakeDtu()
    {
        const char* const initial[][2] = {{"DUSER", "13800000000"},
                                          {"DPSWD", "123456"},
                                          {"BAUDRATE", "9600"},
                                          {"CHECKBIT", "NONE"},
                                          {"DATABIT", "8"},
                                          {"BREAKBIT", "1"},
                                          {"DEBUG", "OFF"},
                                          {"ITVTIME", "50"},
                                          {"MAXPACKET", "255"},
                                          {"GNOD", "CMNET"},
                                          {"GUSER", "u"},
                                          {"GPSWD", "p"},
                                          {"PDNSIP", "114.114.114.114"},
                                          {"SDNSIP", "8.8.8.8"},
                                          {"PCENTERADDR", "10.0.0.1"},
                                          {"PCENTERPORT", "8800"},
                                          {"PCENTERPROTOCOL", "TCP"},
                                          {"SCENTERADDR", "up.example"},
                                          {"SCENTERPORT", "9000"},
                                          {"SCENTERPROTOCOL", "UDP"},
                                          {"WORKTYPE", "ONLINE"},
                                          {"REGENABLE", "ON"},
                                          {"REGDATA", "H,3132"},
                                          {"HEARTTIME", "60"},
                                          {"HEARTDATA", "hb"},
                                          {"RECNTIME", "30"},
                                          {"RECNTMAX", "0"},
                                          {"IDLETIME", "300"},
                                          {"SHUTENABLE", "OFF"},
                                          {"SHUTDATA", "H,FF"},
                                          {"DEVSHOW", "ON"},
                                          {"DEVICE", "dev01"},
                                          {"SMSCOM", "OFF"}};
        for (const auto& kv : initial)
            params[kv[0]] = kv[1];
        // The lambdas capture this, so the object must stay where it was built while the timer
        // runs.
        answer = [this](const QByteArray& request) { return WellBehaved(request); };
        QObject::connect(&poll, &QTimer::timeout, [this] { Serve(); });
        // Serve runs every 2 ms, but only while the event loop is being processed.
        poll.start(2);
    }

    QByteArray ReadBack() const
    {
        QByteArray text;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            text += '+' + it.key() + ':' + it.value() + "\r\n";
        return text + "+READ:OK\r\n";
    }

    QByteArray WellBehaved(const QByteArray& request)
    {
        if (request.startsWith("QK+LOGIN="))
            return request == "QK+LOGIN=TOLVANE" ? "+LOGIN:OK\r\n" : "+LOGIN:NG\r\n";
        if (request == "QK+VER")
            return "+VER:SV2.43,HV1.0\r\n";
        if (request == "QK+READ" || request == "QK+READ=2")
            return ReadBack();
        // A save is answered with OK and a logout line in one reply.
        if (request == "QK+SAVE")
            return "OK\r\n+LOGIN OUT\r\n";
        if (request == "QK+QUIT")
            return "+LOGIN OUT\r\n";
        if (request == "QK+STATUS")
            return "+STATUS:HIG,26,4.1," + imei + "\r\n";
        if (request == "QK+RESET")
            return "+RESET:OK\r\n";
        // Any other "QK+KEY=VALUE" is a write. For "QK+DATABIT=8bit" the key is the text from
        // index 3 up to the '=' (DATABIT), and the value "8bit" becomes "8", so a later read shows
        // "+DATABIT:8". Unknown keys are stored too and appear in later reads. A line without
        // "QK+" or without '=' gets ERROR.
        const qsizetype eq = request.indexOf('=');
        if (request.startsWith("QK+") && eq > 0) {
            const QByteArray key = request.mid(3, eq - 3);
            QByteArray value = request.mid(eq + 1);
            if (key == "DATABIT" || key == "BREAKBIT")
                value.replace("bit", "");
            params[key] = value;
            return "OK\r\n";
        }
        return "ERROR\r\n";
    }

    void Serve()
    {
        const QByteArray all = device.Received();
        qsizetype end;
        // A line not yet ended by CR LF stays unconsumed until a later poll completes it; several
        // complete lines arriving in one poll are each answered, in order.
        while ((end = all.indexOf("\r\n", consumed)) >= 0) {
            const QByteArray line = all.mid(consumed, end - consumed);
            consumed = end + 2;
            // The request is recorded before it is answered, so a test sees it even when the
            // answer sends nothing.
            requests << line;
            const QByteArray reply = answer(line);
            if (!reply.isEmpty())
                device.Send(reply);
        }
    }
};
