#pragma once
// hostbench without a window: the same session as the window's (server core, decoders, session
// log), its log printed on standard output and, when asked, written to a file; with echo every
// received block (every UDP datagram) goes back to its sender. Meant to run for days: clients
// past the last slot are refused while the server keeps accepting, silent UDP senders free
// their slots, and neither a full disk nor an unread or closed standard output stops or blocks
// the serving.
//
// SIGINT and SIGTERM stop it cleanly: a leave line for every client still connected, the server
// stopped (every connection closed), the stop line, the logs flushed, and the event loop ends
// with kExitStopped. SIGHUP opens the log file again under its name (logrotate's convention).
#include "CenterServer.h"
#include "Clock.h"
#include "LogWriter.h"
#include "RateLimitedWarning.h"
#include "ServerSession.h"
#include "UnixSignalWatcher.h"

#include <QObject>

class HeadlessServer : public QObject {
    Q_OBJECT
public:
    // Exit codes of `hostbench --headless`.
    enum ExitCode {
        kExitStopped = 0,  // stopped by SIGINT or SIGTERM
        kExitStartFailed = 1,  // the endpoint could not be created or bound
        kExitUsage = 2,  // bad option, address or port
        kExitLogFailed = 3,  // the log could not be opened or written at start
    };
    static constexpr int kDefaultUdpIdleSeconds = 300;

    struct Options {
        CenterServer::Protocol protocol = CenterServer::Protocol::Tcp;
        QString address = QStringLiteral("127.0.0.1");
        int port = 8800;
        // A file, or a folder in which the log is named as the window names it; empty: no file.
        QString logPath;
        bool echo = false;
        // No session log on standard output.
        bool quiet = false;
        // A UDP sender silent for longer frees its slot; 0 keeps it until the server stops.
        int udpIdleSeconds = kDefaultUdpIdleSeconds;
        int slotCount = CenterServer::kSlotCount;
        // Standard output was closed when the program started (its descriptor now leads to
        // /dev/null, so no file opened later takes its number).
        bool stdoutClosed = false;
    };

    explicit HeadlessServer(Options options, QObject* parent = nullptr);
    ~HeadlessServer() override;

    void SetClock(Clock clock);
    const ServerSession& Session() const { return m_session; }
    // Catches the signals, opens the logs and starts the server. On failure the message is
    // written to standard error and the exit code returned; kExitStopped means running. Call
    // it before the event loop runs.
    int Start();
    // Writes a leave line for every client, stops the server, writes the stop line, flushes
    // and ends the event loop with code.
    void Finish(int code);

    // Whether standard output is the systemd journal's stream (JOURNAL_STREAM names its device
    // and inode): the journal stamps every line itself.
    static bool IsJournalStream(int descriptor);
    // The log file for logPath begun at start: logPath itself, or a file named as the window
    // names it when logPath is a folder (or ends in "/").
    static QString LogFileFor(const QString& logPath, const QDateTime& start);

private:
    void OnSignal(int signal);
    void Warn(const QString& text);
    QString SlotsText() const;

    Options m_options;
    // Standard error, written without waiting like the log; it outlives the log's messages.
    LogWriter m_errors;
    // Its log goes to standard output, and to the file when one is given.
    ServerSession m_session;
    UnixSignalWatcher m_signals;
    RateLimitedWarning m_refusals;
    RateLimitedWarning m_sendDrops;
    Clock m_clock = SystemClock;
    bool m_started = false;
    bool m_finished = false;
};
