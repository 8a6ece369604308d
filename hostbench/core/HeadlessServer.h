#pragma once
// hostbench without a window: the same session as the window's (server core, decoders, session
// log), its log printed on standard output and, when asked, written to a file; with echo every
// received block (every UDP datagram) goes back to its sender. Meant to run for days: clients
// past the last slot are refused while the server keeps accepting, silent UDP senders free
// their slots, and neither a full disk nor an unread or closed standard output stops or blocks
// the serving.
//
// With a broker it is also the devices' MQTT gateway (Gateway): each device's registration,
// data and state go to the broker, and what applications publish for a device is written to
// its connection. The devices are served whatever the broker does; while the broker takes
// messages more slowly than the devices send them, reads from the devices pause (TCP flow
// control holds the devices back) instead of dropping data that could still be delivered.
//
// SIGINT and SIGTERM stop it cleanly: a leave line (and with a broker an "offline" status) for
// every client still connected, the server stopped (every connection closed), the stop line,
// the gateway's own "offline" and what waits for the broker sent within kGatewayStopMs, the
// logs flushed, and the event loop ends with kExitStopped; a second SIGINT or SIGTERM ends the
// wait for the broker at once. SIGHUP opens the log file again under its name (logrotate's
// convention).
//
// Run by systemd (NOTIFY_SOCKET set) it reports READY=1 once it serves and a STATUS= line with
// its counts every kStatusIntervalMs, which `systemctl status` shows.
#include "CenterServer.h"
#include "Clock.h"
#include "Gateway.h"
#include "LogWriter.h"
#include "RateLimitedWarning.h"
#include "RegistrationUnits.h"
#include "ServerSession.h"
#include "SystemdNotifier.h"
#include "UnixSignalWatcher.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class HeadlessServer : public QObject {
    Q_OBJECT
public:
    // Exit codes of `hostbench --headless`.
    enum ExitCode {
        kExitStopped = 0,  // stopped by SIGINT or SIGTERM
        kExitStartFailed = 1,  // the endpoint could not be created or bound
        kExitUsage = 2,  // bad option, address or port
        kExitLogFailed = 3,  // the log could not be opened or written at start
        kExitGatewayFailed = 4,  // the units table, credentials or CA file could not be used
    };
    static constexpr int kDefaultUdpIdleSeconds = 300;
    // --max-clients: the window's six by default; the upper bound keeps the slot table (about
    // 200 bytes a slot, made at start) reasonable.
    static constexpr int kMaxClientsLimit = 100000;
    // Descriptors the program needs beside one per client: standard streams, the listening
    // socket, log files, the broker's connection, the event loop's and the signal pipe.
    static constexpr int kDescriptorsBesideClients = 64;
    static constexpr int kStatusIntervalMs = 5000;
    // The longest wait at stop for the broker to take what waits for it.
    static constexpr int kGatewayStopMs = 5000;
    // How often a pause of the reads looks whether the broker has caught up.
    static constexpr int kResumeCheckMs = 5;

    struct Options {
        CenterServer::Protocol protocol = CenterServer::Protocol::Tcp;
        QString address = QStringLiteral("127.0.0.1");
        int port = 8800;
        // A file, or a folder in which the log is named as the window names it; empty: no file.
        QString logPath;
        SessionLog::Format logFormat = SessionLog::Format::Both;
        bool echo = false;
        // No session log on standard output.
        bool quiet = false;
        // A UDP sender silent for longer frees its slot; 0 keeps it until the server stops.
        int udpIdleSeconds = kDefaultUdpIdleSeconds;
        int slotCount = CenterServer::kSlotCount;
        // Standard output was closed when the program started (its descriptor now leads to
        // /dev/null, so no file opened later takes its number).
        bool stdoutClosed = false;
        // The broker of the gateway; none: no gateway.
        std::optional<MqttLink::Options> mqtt;
        // The station's units table that names devices by their registration; empty: none.
        QString unitsPath;
    };

    explicit HeadlessServer(Options options, QObject* parent = nullptr);
    ~HeadlessServer() override;

    void SetClock(Clock clock);
    const ServerSession& Session() const { return m_session; }
    // Catches the signals, opens the logs, starts the gateway and the server. On failure the
    // message is written to standard error and the exit code returned; kExitStopped means
    // running. Call it before the event loop runs.
    int Start();
    // Writes a leave line for every client, stops the server, writes the stop line, stops the
    // gateway (waiting for the broker at most kGatewayStopMs), flushes and ends the event loop
    // with code.
    void Finish(int code);
    // The line systemd shows: the clients, and with a broker the gateway's counts.
    QString StatusLine() const;

    // Whether standard output is the systemd journal's stream (JOURNAL_STREAM names its device
    // and inode): the journal stamps every line itself.
    static bool IsJournalStream(int descriptor);
    // The log file for logPath begun at start: logPath itself, or a file named as the window
    // names it when logPath is a folder (or ends in "/").
    static QString LogFileFor(const QString& logPath, const QDateTime& start);
    // Raises the soft limit of open files towards wanted, as far as the hard limit allows.
    // Returns the soft limit in force afterwards.
    static quint64 RaiseOpenFileLimit(quint64 wanted, quint64* hardLimit = nullptr);

private:
    void OnSignal(int signal);
    void Warn(const QString& text);
    QString SlotsText() const;
    bool CheckOpenFileLimit();
    int StartGateway();
    void ConnectGateway();
    void OnLinkState(MqttLink::State state, const QString& reason);
    // Pauses the reads while the broker is connected but behind; see kResumeCheckMs.
    void WatchBacklog();
    void OnResumeCheck();
    void OnStatusTick();
    void CompleteFinish();

    Options m_options;
    // Standard error, written without waiting like the log; it outlives the log's messages.
    LogWriter m_errors;
    // Its log goes to standard output, and to the file when one is given.
    ServerSession m_session;
    UnixSignalWatcher m_signals;
    RateLimitedWarning m_refusals;
    RateLimitedWarning m_sendDrops;
    RateLimitedWarning m_brokerTrouble;
    std::unique_ptr<Gateway> m_gateway;
    RegistrationUnits m_units;
    SystemdNotifier m_systemd;
    QTimer m_statusTimer;
    QTimer m_resumeTimer;
    // Read for every block and log line: the local time without a time-zone lookup per call.
    Clock m_clock = CachedLocalClock;
    // What a send that is dropped was: "echo" or "downlink".
    const char* m_sending = "echo";
    quint64 m_reportedDrops = 0;
    bool m_wasConnected = false;
    bool m_started = false;
    bool m_finished = false;
    bool m_completed = false;
    int m_exitCode = kExitStopped;
};
