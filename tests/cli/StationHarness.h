#pragma once
// A simulated production line for the station's tests: dtusim jigs on pseudo-terminals (at
// work until the test puts a unit on them), and wirecfg-cli station as a process whose JSON
// lines the test reads as they come. Every wait is on output, with a generous limit.
#include "CliHarness.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Line {

constexpr int kWaitMs = 60000;

// A jig with dtusim on it, at work: Next() puts the next unit (IMEI + 1) on it in
// configuration mode, PressKey() puts the same unit in configuration mode again.
struct Jig {
    QTemporaryDir dir;
    QProcess process;
    QString link;
    QByteArray log;  // dtusim's standard error: every request it received (--verbose)

    bool Start(const QString& imei, const QStringList& extra = {})
    {
        link = dir.filePath(QStringLiteral("tty"));
        process.setProgram(QStringLiteral(DTUSIM_PATH));
        process.setArguments(QStringList{QStringLiteral("--run"), QStringLiteral("--verbose"), QStringLiteral("--imei"),
                                         imei, QStringLiteral("--state"), dir.filePath(QStringLiteral("state")),
                                         QStringLiteral("--link"), link}
                             + extra);
        process.start();
        return process.waitForStarted(5000) && QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 10000);
    }
    void Next() { ::kill(pid_t(process.processId()), SIGUSR2); }
    void PressKey() { ::kill(pid_t(process.processId()), SIGUSR1); }
    // What the jig received, request after request, as one text ("QK+LOGIN=TOLVANEQK+VER...").
    QByteArray Requests()
    {
        log += process.readAllStandardError();
        QByteArray joined;
        for (const QByteArray& line : log.split('\n'))
            if (line.startsWith("<- "))
                joined += line.mid(3);
        return joined;
    }
    QByteArray State() const { return ReadFile(dir.filePath(QStringLiteral("state"))); }
    ~Jig()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

// wirecfg-cli station (or any wirecfg-cli command) as a process, its standard output read as
// JSON lines while it runs.
struct Station {
    QProcess process;
    QByteArray out;
    QByteArray err;
    QList<QJsonObject> events;

    bool Start(const QStringList& args, const QString& workDir = QString())
    {
        process.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
        process.setArguments(args);
        process.setProcessEnvironment(CliEnvironment());
        if (!workDir.isEmpty())
            process.setWorkingDirectory(workDir);
        process.start();
        return process.waitForStarted(5000);
    }
    void Poll()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        qsizetype end;
        while ((end = out.indexOf('\n')) >= 0) {
            const QByteArray line = out.left(end);
            out.remove(0, end + 1);
            events << QJsonDocument::fromJson(line).object();
        }
    }
    // The events of one kind ("result"), on one port when given.
    QList<QJsonObject> Events(const QString& kind, const QString& port = QString())
    {
        Poll();
        QList<QJsonObject> found;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")).toString() == kind
                && (port.isEmpty() || e.value(QStringLiteral("port")).toString() == port))
                found << e;
        return found;
    }
    // Waits until there are n events of the kind (on the port).
    bool WaitFor(const QString& kind, int n = 1, const QString& port = QString())
    {
        return QTest::qWaitFor([&] { return Events(kind, port).size() >= n || !Running(); }, kWaitMs)
            && Events(kind, port).size() >= n;
    }
    bool Running() const { return process.state() != QProcess::NotRunning; }
    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    int Finish(int limitMs = kWaitMs)
    {
        if (!QTest::qWaitFor([&] { return !Running(); }, limitMs)) {
            process.kill();
            process.waitForFinished(3000);
            return -1;
        }
        Poll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void Signal(int signal) { ::kill(pid_t(process.processId()), signal); }
    ~Station()
    {
        if (Running()) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// The record printed as JSON lines, one object per attempt.
inline QList<QJsonObject> RecordLines(const QString& record, const QStringList& filter = {})
{
    const CliResult r = RunCli(
        QStringList{QStringLiteral("record"), record, QStringLiteral("--format"), QStringLiteral("json")} + filter);
    QList<QJsonObject> lines;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

}  // namespace Line
