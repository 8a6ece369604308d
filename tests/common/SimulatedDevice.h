/*
 * Runs the simulator as a child process, with its state file in a temporary folder the object
 * owns. Start must succeed before port, PressKey or a non-empty State mean anything; the
 * destructor terminates the process and kills it after three seconds.
 */
#pragma once
// dtusim on its own pseudo-terminal, with its state in a temporary folder. The including test
// target defines DTUSIM_PATH, the built simulator.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

struct SimulatedDevice {
    QTemporaryDir dir;
    QProcess process;
    QString port;
    int stepMs = 30;  // between network-test progress lines

    bool Start(const QStringList& extra = {})
    {
        process.setProgram(QStringLiteral(DTUSIM_PATH));
        process.setArguments(QStringList{QStringLiteral("--state"), dir.filePath(QStringLiteral("device.state")),
                                         QStringLiteral("--step-ms"), QString::number(stepMs)}
                             + extra);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        // The first output line is taken as the port path; up to 50 waits of 100 ms give about
        // five seconds for it, and Start fails unless it begins with '/'.
        for (int i = 0; i < 50 && !process.canReadLine(); ++i)
            process.waitForReadyRead(100);
        port = QString::fromLocal8Bit(process.readLine()).trimmed();
        return port.startsWith(QLatin1Char('/'));
    }
    void PressKey() { ::kill(pid_t(process.processId()), SIGUSR1); }
    QByteArray State() const
    {
        QFile f(dir.filePath(QStringLiteral("device.state")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    ~SimulatedDevice()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};
