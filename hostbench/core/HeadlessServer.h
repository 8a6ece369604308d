#pragma once
// hostbench without a window: the same server core, its session log printed on standard output
// and, when asked, written to a file; with echo every received block goes back to its sender.
// SIGINT and SIGTERM stop it cleanly: the server stops (every connection closed), the log is
// flushed and the event loop ends with kExitStopped.
#include "CenterServer.h"
#include "Gbk.h"
#include "SessionLog.h"

#include <QObject>
#include <array>

class QSocketNotifier;

class HeadlessServer : public QObject {
    Q_OBJECT
public:
    // Exit codes of `hostbench --headless`.
    enum ExitCode {
        kExitStopped = 0,  // stopped by SIGINT or SIGTERM
        kExitStartFailed = 1,  // the endpoint could not be created or bound
        kExitUsage = 2,  // bad option, address or port
        kExitLogFailed = 3,  // the log file could not be opened or written
    };

    struct Options {
        CenterServer::Protocol protocol = CenterServer::Protocol::Tcp;
        QString address = QStringLiteral("127.0.0.1");
        int port = 8800;
        QString logPath;  // empty: standard output only
        bool echo = false;
    };

    explicit HeadlessServer(Options options, QObject* parent = nullptr);
    ~HeadlessServer() override;

    void SetClock(Clock clock);
    // Opens the logs, installs the signal handlers and starts the server. On failure the message
    // is written to standard error and the exit code returned; kExitStopped means running.
    int Start();
    // Stops the server, writes the stop line, flushes and ends the event loop with code.
    void Finish(int code);

private:
    void OnData(int slot, const QByteArray& bytes);
    void OnSignal();

    Options m_options;
    CenterServer m_server;
    // Standard output, and the file when one is given.
    SessionLog m_log;
    std::array<Gbk::StreamDecoder, CenterServer::kSlotCount> m_decoders;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_finished = false;
};
