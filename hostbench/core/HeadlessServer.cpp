/*
 * Runs the program's server without a display. It sets a ServerSession's policy and routes the
 * session's signals to echo replies, to throttled warnings on standard error and, when MQTT
 * options are given, to a Gateway that forwards device data to a broker. Start runs once, before
 * the event loop: it catches signals, opens the log destinations, starts the gateway and the
 * listener, and returns an exit code, kExitStopped when serving has begun. A SIGINT or SIGTERM
 * leads to Finish, which stops the session and the gateway; CompleteFinish then closes the log and
 * exits the application loop with the stored code. WatchBacklog and OnResumeCheck pause and resume
 * reads while the broker lags.
 */
#include "HeadlessServer.h"

#include "UnitsTable.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own bound on listen's backlog (net.core.somaxconn) is 4096 on current kernels.
constexpr int kMaxListenBacklog = 4096;

}  // namespace

// Each of the three warning channels gets a writer that goes through Warn and a formatter for a
// summary line of the form "N more ... in the last S s".
HeadlessServer::HeadlessServer(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_errors(QStringLiteral("standard error")),
      m_refusals([this](const QString& line) { Warn(line); },
                 [this](quint64 count, int seconds) {
                     return QStringLiteral("%1: refused %2 more clients in the last %3 s")
                         .arg(SlotsText())
                         .arg(count)
                         .arg(seconds);
                 }),
      m_sendDrops([this](const QString& line) { Warn(line); },
                  [](quint64 count, int seconds) {
                      return QStringLiteral("%1 more sends dropped in the last %2 s").arg(count).arg(seconds);
                  }),
      m_brokerTrouble(
          [this](const QString& line) { Warn(line); },
          [](quint64 count, int seconds) {
              return QStringLiteral("the broker: %1 more failed attempts in the last %2 s").arg(count).arg(seconds);
          })
{
    // The session shares the server's clock; SetClock can later replace it for both.
    m_session.SetClock(m_clock);
    CenterServer::Policy policy;
    policy.slotCount = m_options.slotCount;
    policy.refuseWhenFull = true;
    policy.udpIdleSeconds = m_options.udpIdleSeconds;
    policy.holdReadsWhileBacklogged = true;
    // The backlog follows the slot count, bounded below by CenterServer::kListenBacklog and above
    // by kMaxListenBacklog.
    policy.listenBacklog = qBound(CenterServer::kListenBacklog, m_options.slotCount, kMaxListenBacklog);
    m_session.SetPolicy(policy);
    // A failing log destination does not stop serving; the DestinationTrouble,
    // DestinationRecovered and DestinationGone connections below report it.
    m_session.Log().SetFailurePolicy(SessionLog::FailurePolicy::KeepTrying);
    m_session.Log().SetFormat(m_options.logFormat);
    // Nothing here shows a block's text: the log makes its text column from the bytes.
    m_session.SetTextNeeded(false);

    // The session writes every log line; what is the headless server's own is the echo and the
    // warnings on standard error.
    connect(&m_session, &ServerSession::ClientData, this, [this](const SessionClient& client, const QByteArray& bytes) {
        // A UDP datagram goes back whole, as one datagram, once all its blocks are logged.
        if (m_options.echo && m_session.Server().GetProtocol() == CenterServer::Protocol::Tcp) {
            // m_sending labels the send, so that a SendDropped warning can say which kind of send
            // was dropped.
            m_sending = "echo";
            m_session.Send(client.id, bytes);
        }
    });
    connect(&m_session, &ServerSession::DatagramReceived, this,
            [this](const SessionClient& client, const QByteArray& datagram) {
                if (m_options.echo) {
                    m_sending = "echo";
                    m_session.Send(client.id, datagram);
                }
            });
    connect(&m_session, &ServerSession::ClientRefused, this, [this](const QString& identity) {
        m_refusals.Raise(SlotsText() + QStringLiteral(": refused ") + identity);
    });
    connect(&m_session, &ServerSession::AcceptFailed, this,
            [this](const QString& reason) { m_refusals.Raise(QStringLiteral("cannot accept a client: ") + reason); });
    connect(&m_session, &ServerSession::SendDropped, this,
            [this](const SessionClient& client, qint64 bytes, qint64 waiting) {
                m_sendDrops.Raise(QStringLiteral("%1 of %2 bytes to %3 dropped: %4 bytes wait for it already")
                                      .arg(QLatin1String(m_sending))
                                      .arg(bytes)
                                      .arg(client.identity)
                                      .arg(waiting));
            });

    const SessionLog& log = m_session.Log();
    connect(&log, &SessionLog::DestinationTrouble, this, [this](const QString& destination, const QString& reason) {
        // These are not reported before Start has succeeded; a log failure during the start is
        // reported by Start itself.
        if (m_started)
            Warn(QStringLiteral("log to %1 not written: %2; serving goes on, the log is tried again")
                     .arg(destination, reason));
    });
    connect(&log, &SessionLog::DestinationRecovered, this, [this](const QString& destination, quint64 lost) {
        if (m_started)
            Warn(QStringLiteral("log to %1 written again; %2 lines were lost").arg(destination).arg(lost));
    });
    connect(&log, &SessionLog::DestinationGone, this, [this](const QString& destination, const QString& reason) {
        if (m_started)
            Warn(QStringLiteral("log to %1 ended: %2; serving goes on").arg(destination, reason));
    });
    // Unlike the other log warnings, this one is reported even before the start.
    connect(&log, &SessionLog::LinesNotWritten, this,
            [this](const QString& destination, quint64 count, const QString& reason) {
                Warn(QStringLiteral("log to %1: %2 lines not written: %3").arg(destination).arg(count).arg(reason));
            });
    connect(&m_signals, &UnixSignalWatcher::Raised, this, &HeadlessServer::OnSignal);

    m_statusTimer.setInterval(kStatusIntervalMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &HeadlessServer::OnStatusTick);
    m_resumeTimer.setInterval(kResumeCheckMs);
    connect(&m_resumeTimer, &QTimer::timeout, this, &HeadlessServer::OnResumeCheck);
    // The gateway is created and wired here, but only StartGateway loads the units table and
    // starts it.
    if (m_options.mqtt) {
        m_gateway = std::make_unique<Gateway>();
        ConnectGateway();
    }
}

HeadlessServer::~HeadlessServer()
{
    // A start that failed leaves the log open; what it could not write was said already.
    m_session.Log().disconnect(this);
    m_session.Log().Close();
}

// The gateway and the session get copies of the same clock; the session receives it last, by move,
// after the other copies have been made.
void HeadlessServer::SetClock(Clock clock)
{
    m_clock = clock;
    if (m_gateway)
        m_gateway->SetClock(clock);
    m_session.SetClock(std::move(clock));
}

QString HeadlessServer::SlotsText() const
{
    return QStringLiteral("all %1 client slots are in use").arg(m_session.Server().SlotCount());
}

// When m_errors is not open, as before Start attaches standard error to it, the line goes straight
// to descriptor 2 in one write call.
void HeadlessServer::Warn(const QString& text)
{
    const QByteArray line = "hostbench: " + text.toLocal8Bit() + '\n';
    if (!m_errors.IsOpen()) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), line.size());
        return;
    }
    m_errors.Append(line);
    // Flushed at once, so each warning appears when it is raised.
    m_errors.Flush();
}

// JOURNAL_STREAM holds "device:inode", and the descriptor matches only if fstat gives the same two
// numbers. Any other shape returns false; for example, an unset variable splits into one empty
// part.
bool HeadlessServer::IsJournalStream(int descriptor)
{
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = value.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat info = {};
    if (!deviceOk || !inodeOk || ::fstat(descriptor, &info) != 0)
        return false;
    return static_cast<qulonglong>(info.st_dev) == device && static_cast<qulonglong>(info.st_ino) == inode;
}

// A path ending in '/' or naming an existing directory gets a file name that SessionLog::PathIn
// makes from the start time; any other path is used as the file itself.
QString HeadlessServer::LogFileFor(const QString& logPath, const QDateTime& start)
{
    if (logPath.endsWith(QLatin1Char('/')) || QFileInfo(logPath).isDir())
        return SessionLog::PathIn(logPath, start);
    return logPath;
}

// Raises the soft RLIMIT_NOFILE toward wanted, capped by the hard limit, and returns the soft
// limit then in force, or 0 if it cannot be read. Infinity is reported as the largest quint64. The
// limit is read again after setrlimit, so a refused raise returns the old value. Example: soft
// 1024, hard 4096, wanted 5000 gives target 4096 and result 4096.
quint64 HeadlessServer::RaiseOpenFileLimit(quint64 wanted, quint64* hardLimit)
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (hardLimit)
        *hardLimit = limit.rlim_max == RLIM_INFINITY ? std::numeric_limits<quint64>::max() : limit.rlim_max;
    const rlim_t target = limit.rlim_max == RLIM_INFINITY
        ? static_cast<rlim_t>(wanted)
        : std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
    // An unlimited soft limit, or one already at or above target, is never lowered.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        limit.rlim_cur = target;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<quint64>::max() : limit.rlim_cur;
}

// Returns whether the soft limit covers one descriptor per slot plus kDescriptorsBesideClients.
// Otherwise it warns with how many clients fit, and serving still goes on.
bool HeadlessServer::CheckOpenFileLimit()
{
    const quint64 wanted = quint64(m_options.slotCount) + kDescriptorsBesideClients;
    quint64 hard = 0;
    const quint64 soft = RaiseOpenFileLimit(wanted, &hard);
    if (soft >= wanted)
        return true;
    // Floored at 0, so a soft limit below the reserve does not wrap around the unsigned
    // subtraction.
    const quint64 fit = soft > quint64(kDescriptorsBesideClients) ? soft - kDescriptorsBesideClients : 0;
    Warn(QStringLiteral("--max-clients %1 needs %2 open files, but the limit is %3 (the hard limit): about %4 "
                        "clients can be served at once, the others are refused while no descriptor is free; "
                        "raise the hard limit (LimitNOFILE= of the service, or ulimit -Hn)")
             .arg(m_options.slotCount)
             .arg(wanted)
             .arg(soft)
             .arg(fit));
    Q_UNUSED(hard);
    return false;
}

// The connections use gateway as their context object, so Qt removes them when the gateway is
// destroyed. After each block is handed to the gateway, the ClientData connection calls
// WatchBacklog.
void HeadlessServer::ConnectGateway()
{
    Gateway* gateway = m_gateway.get();
    gateway->SetSendToDevice([this](Gateway::ClientId client, const QByteArray& bytes) {
        m_sending = "downlink";
        // The gateway gets the session's own send result.
        return m_session.Send(client, bytes);
    });
    connect(&m_session, &ServerSession::ClientJoined, gateway,
            [gateway](const SessionClient& client) { gateway->DeviceJoined(client.id, client.identity); });
    connect(&m_session, &ServerSession::ClientData, gateway,
            [this, gateway](const SessionClient& client, const QByteArray& bytes) {
                gateway->DeviceData(client.id, bytes);
                WatchBacklog();
            });
    connect(&m_session, &ServerSession::ClientLeft, gateway,
            [gateway](const SessionClient& client) { gateway->DeviceLeft(client.id); });
    connect(&gateway->Link(), &MqttLink::StateChanged, this, &HeadlessServer::OnLinkState);
}

// Returns kExitStopped, meaning no failure, or kExitGatewayFailed when the units table cannot be
// loaded or the gateway does not start. A table with no REGDATA value only causes a warning.
int HeadlessServer::StartGateway()
{
    if (!m_options.unitsPath.isEmpty()) {
        UnitsTable table;
        const Result<UnitsFailure> loaded = table.Load(m_options.unitsPath);
        if (!loaded) {
            Warn(loaded.error());
            return kExitGatewayFailed;
        }
        m_units = RegistrationUnits(table);
        if (m_units.Count() == 0)
            Warn(
                QStringLiteral("%1: no row has a REGDATA value, so no device is named by it").arg(m_options.unitsPath));
        // The lambda reads m_units at each call, so it sees the table assigned just above.
        m_gateway->SetUnitLookup([this](const QByteArray& registration) { return m_units.UnitOf(registration); });
    }
    QString warning;
    const Result<> started = m_gateway->Start(*m_options.mqtt, &warning);
    if (!warning.isEmpty())
        Warn(warning);
    if (!started) {
        Warn(started.error());
        return kExitGatewayFailed;
    }
    return kExitStopped;
}

// Returns kExitStopped once serving has begun, otherwise the exit code of the step that failed; no
// later step runs. After a failure m_started stays false, so signals and log trouble are ignored.
int HeadlessServer::Start()
{
    // Caught before anything else, so a stop asked for during the start is not lost; it is
    // handled once the event loop runs.
    if (!m_signals.Watch(SIGINT) || !m_signals.Watch(SIGTERM) || !m_signals.Watch(SIGHUP)) {
        Warn(QStringLiteral("cannot catch signals"));
        return kExitStartFailed;
    }
    // A reader of standard output that went away, or a log file that reached the file-size
    // limit (systemd's LimitFSIZE=), must not kill the server mid-write: the write fails with
    // EPIPE or EFBIG instead, and the log handles it like any other failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    m_errors.Attach(STDERR_FILENO, false);
    // The result is not used: too low a limit only causes a warning.
    CheckOpenFileLimit();

    SessionLog& log = m_session.Log();
    QString error;
    if (!m_options.logPath.isEmpty()) {
        // m_clock() gives the start time used for a directory log's file name.
        const QString path = LogFileFor(m_options.logPath, m_clock());
        if (!log.Open(path, &error)) {
            Warn(error);
            return kExitLogFailed;
        }
    }
    if (!m_options.quiet) {
        // With standard output closed, the log could not be written there, so the start fails
        // unless --quiet is given.
        if (m_options.stdoutClosed) {
            Warn(QStringLiteral("standard output is closed; --quiet runs without it"));
            return kExitLogFailed;
        }
        if (!log.AddStream(STDOUT_FILENO, QStringLiteral("standard output"), !IsJournalStream(STDOUT_FILENO), &error)) {
            Warn(QStringLiteral("standard output: ") + error);
            return kExitLogFailed;
        }
    }
    // The gateway is ready before the first device can join; it connects to the broker in the
    // background, and the devices are served meanwhile.
    if (m_gateway) {
        const int gateway = StartGateway();
        if (gateway != kExitStopped)
            return gateway;
    }

    const auto started = m_session.Start(m_options.protocol, m_options.address, m_options.port);
    if (!started) {
        switch (started.kind()) {
        case CenterServer::StartFailure::BadPort: Warn(QStringLiteral("port must be 1-65535")); return kExitUsage;
        case CenterServer::StartFailure::BadAddress:
            Warn(QStringLiteral("address must be a dotted IPv4 address: ") + m_options.address);
            return kExitUsage;
        case CenterServer::StartFailure::CreateFailed:
            Warn(QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(m_options.address)
                     .arg(m_options.port)
                     .arg(started.error()));
            return kExitStartFailed;
        }
    }
    if (!log.Flush(&error)) {
        // Nothing has been served yet: a log that cannot be written now ends the start.
        m_session.Server().Stop();
        Warn(error);
        return kExitLogFailed;
    }
    // From here on, signals and log-destination trouble are acted on.
    m_started = true;
    m_systemd.Ready(StatusLine());
    // OnStatusTick sends the status line to m_systemd and reports gateway drops, so the timer is
    // needed only when one of those applies.
    if (m_systemd.Active() || m_gateway)
        m_statusTimer.start();
    return kExitStopped;
}

QString HeadlessServer::StatusLine() const
{
    const QString clients
        = QStringLiteral("clients %1 of %2").arg(m_session.ClientCount()).arg(m_session.Server().SlotCount());
    if (!m_gateway)
        return clients;
    return clients + QStringLiteral("; ") + m_gateway->StatusLine();
}

// Connected flushes the throttled broker warnings and sets m_wasConnected. The first Waiting after
// a connection always warns, giving the buffer's bounds, while Waiting without a prior connection
// goes through m_brokerTrouble. Any state other than Connected resumes paused reads.
void HeadlessServer::OnLinkState(MqttLink::State state, const QString& reason)
{
    const QString url = m_options.mqtt ? m_options.mqtt->url : QString();
    if (state == MqttLink::State::Connected) {
        m_brokerTrouble.Flush();
        Warn(QStringLiteral("connected to the broker at %1").arg(url));
        m_wasConnected = true;
    } else if (state == MqttLink::State::Waiting) {
        const UplinkBuffer::Limits limits = m_options.mqtt->buffer;
        if (m_wasConnected) {
            // The first failure after a connection is always said, with what happens meanwhile.
            m_brokerTrouble.Flush();
            Warn(QStringLiteral("lost the broker at %1: %2; the devices are served and their data waits (at most %3 "
                                "messages, %4 bytes), connecting again")
                     .arg(url, reason)
                     .arg(limits.maxCount)
                     .arg(limits.maxBytes));
            m_wasConnected = false;
        } else {
            m_brokerTrouble.Raise(QStringLiteral("cannot reach the broker at %1: %2; the devices are served, "
                                                 "connecting again")
                                      .arg(url, reason));
        }
    }
    if (state != MqttLink::State::Connected && m_session.Server().ReadsPaused()) {
        // A broker that is gone takes nothing: the devices are read again and the buffer's
        // bound decides what is kept.
        m_resumeTimer.stop();
        m_session.Server().SetReadsPaused(false);
    }
}

// Only TCP reads are paused, and only while the broker is connected. Half of either bound pauses
// reads and a quarter resumes them (OnResumeCheck), so reads are not toggled on every block.
// Example: with maxCount 1000, 500 waiting messages pause reads because 500 * 2 is not below 1000;
// the byte count alone can also trip it.
void HeadlessServer::WatchBacklog()
{
    if (m_session.Server().ReadsPaused() || m_session.Server().GetProtocol() != CenterServer::Protocol::Tcp)
        return;
    const MqttLink& link = m_gateway->Link();
    if (link.GetState() != MqttLink::State::Connected)
        return;
    // Half the buffer's bound waiting although the broker is there: it is slower than the
    // devices for now. Waiting longer would end in dropping what could still be delivered.
    const UplinkBuffer::Limits limits = link.Buffer().GetLimits();
    const UplinkBuffer& buffer = link.Buffer();
    if (buffer.WaitingCount() * 2 < limits.maxCount && buffer.UplinkBytes() * 2 < limits.maxBytes)
        return;
    m_session.Server().SetReadsPaused(true);
    m_resumeTimer.start();
}

void HeadlessServer::OnResumeCheck()
{
    const MqttLink& link = m_gateway->Link();
    const UplinkBuffer::Limits limits = link.Buffer().GetLimits();
    const UplinkBuffer& buffer = link.Buffer();
    // Example: with maxCount 1000, reads resume at 250 waiting messages or fewer, provided the
    // bytes are also at or under a quarter of maxBytes. A broker that is no longer connected
    // resumes reads whatever the buffer holds.
    const bool caughtUp = buffer.WaitingCount() * 4 <= limits.maxCount && buffer.UplinkBytes() * 4 <= limits.maxBytes;
    if (!caughtUp && link.GetState() == MqttLink::State::Connected)
        return;
    m_resumeTimer.stop();
    m_session.Server().SetReadsPaused(false);
}

// Reports only the drops since the previous tick, along with the running total; m_reportedDrops
// keeps the count already reported. Example: totals of 120 and then 150 report 120 and then 30,
// and nothing more while the total stays at 150.
void HeadlessServer::OnStatusTick()
{
    if (m_gateway) {
        const quint64 dropped = m_gateway->Link().GetCounters().dropped;
        if (dropped > m_reportedDrops) {
            const UplinkBuffer::Limits limits = m_options.mqtt->buffer;
            Warn(QStringLiteral("%1 uplink messages dropped in the last %2 s, the oldest first: the broker is not "
                                "reachable and the buffer is full (%3 messages, %4 bytes); %5 dropped since the "
                                "start")
                     .arg(dropped - m_reportedDrops)
                     .arg(kStatusIntervalMs / 1000)
                     .arg(limits.maxCount)
                     .arg(limits.maxBytes)
                     .arg(dropped));
            m_reportedDrops = dropped;
        }
    }
    m_systemd.Status(StatusLine());
}

// Signals are ignored until a start succeeds. SIGHUP reopens an open log file, and is ignored once
// finishing has begun. A first SIGINT or SIGTERM starts Finish; a second one, while the gateway
// still flushes, completes at once.
void HeadlessServer::OnSignal(int signal)
{
    if (!m_started)
        return;
    if (signal == SIGHUP) {
        if (m_finished)
            return;
        QString error;
        SessionLog& log = m_session.Log();
        if (log.IsFileOpen() && !log.Reopen(&error))
            Warn(QStringLiteral("log file not opened again: %1; the old one is still written").arg(error));
        return;
    }
    if (m_finished) {
        // A second stop while the broker still takes what waits: stop waiting.
        CompleteFinish();
        return;
    }
    Finish(kExitStopped);
}

// Runs once, guarded by m_finished. With a gateway, completion waits for its Stopped signal, with
// kGatewayStopMs given to Stop; without a gateway it completes at once.
void HeadlessServer::Finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = code;
    m_statusTimer.stop();
    m_resumeTimer.stop();
    m_systemd.Stopping(StatusLine());
    // A leave line for every client (and its "offline" status), every connection closed, the
    // stop line.
    m_session.Stop();
    if (m_gateway) {
        // Connected before Stop, because Stop can raise Stopped synchronously and the signal would
        // otherwise be missed.
        connect(m_gateway.get(), &Gateway::Stopped, this, &HeadlessServer::CompleteFinish);
        // Raises Stopped at once when there is no connection to flush.
        m_gateway->Stop(kGatewayStopMs);
        return;
    }
    CompleteFinish();
}

// Runs once, whether it is reached from Stopped, from a second signal or directly from Finish. The
// log is closed and the throttled warnings are flushed before m_errors closes, so their last lines
// still go through it. exit then ends the event loop with the code Finish stored.
void HeadlessServer::CompleteFinish()
{
    if (m_completed)
        return;
    m_completed = true;
    if (m_gateway) {
        // No further gateway signal reaches this object once the finish is complete.
        m_gateway->disconnect(this);
        const UplinkBuffer& buffer = m_gateway->Link().Buffer();
        if (buffer.Undelivered() > 0 || m_gateway->Link().GetState() != MqttLink::State::Stopped)
            Warn(QStringLiteral("stopped with messages not delivered to the broker (%1 waited for it)")
                     .arg(buffer.Undelivered() + static_cast<quint64>(buffer.WaitingCount() + buffer.InFlightCount())));
    }
    m_session.Log().Close();
    m_refusals.Flush();
    m_sendDrops.Flush();
    m_brokerTrouble.Flush();
    m_errors.Close();
    QCoreApplication::exit(m_exitCode);
}
