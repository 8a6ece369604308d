#include "HeadlessServer.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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
                      return QStringLiteral("%1 more echoes dropped in the last %2 s").arg(count).arg(seconds);
                  })
{
    CenterServer::Policy policy;
    policy.slotCount = m_options.slotCount;
    policy.refuseWhenFull = true;
    policy.udpIdleSeconds = m_options.udpIdleSeconds;
    policy.holdReadsWhileBacklogged = true;
    m_session.SetPolicy(policy);
    m_session.Log().SetFailurePolicy(SessionLog::FailurePolicy::KeepTrying);

    // The session writes every log line; what is the headless server's own is the echo and the
    // warnings on standard error.
    connect(&m_session, &ServerSession::ClientData, this, [this](const SessionClient& client, const QByteArray& bytes) {
        // A UDP datagram goes back whole, as one datagram, once all its blocks are logged.
        if (m_options.echo && m_session.Server().GetProtocol() == CenterServer::Protocol::Tcp)
            m_session.Send(client.id, bytes);
    });
    connect(&m_session, &ServerSession::DatagramReceived, this,
            [this](const SessionClient& client, const QByteArray& datagram) {
                if (m_options.echo)
                    m_session.Send(client.id, datagram);
            });
    connect(&m_session, &ServerSession::ClientRefused, this, [this](const QString& identity) {
        m_refusals.Raise(SlotsText() + QStringLiteral(": refused ") + identity);
    });
    connect(&m_session, &ServerSession::AcceptFailed, this,
            [this](const QString& reason) { m_refusals.Raise(QStringLiteral("cannot accept a client: ") + reason); });
    connect(&m_session, &ServerSession::SendDropped, this,
            [this](const SessionClient& client, qint64 bytes, qint64 waiting) {
                m_sendDrops.Raise(QStringLiteral("echo of %1 bytes to %2 dropped: %3 bytes wait for it already")
                                      .arg(bytes)
                                      .arg(client.identity)
                                      .arg(waiting));
            });

    const SessionLog& log = m_session.Log();
    connect(&log, &SessionLog::DestinationTrouble, this, [this](const QString& destination, const QString& reason) {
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
    connect(&log, &SessionLog::LinesNotWritten, this,
            [this](const QString& destination, quint64 count, const QString& reason) {
                Warn(QStringLiteral("log to %1: %2 lines not written: %3").arg(destination).arg(count).arg(reason));
            });
    connect(&m_signals, &UnixSignalWatcher::Raised, this, &HeadlessServer::OnSignal);
}

HeadlessServer::~HeadlessServer()
{
    // A start that failed leaves the log open; what it could not write was said already.
    m_session.Log().disconnect(this);
    m_session.Log().Close();
}

void HeadlessServer::SetClock(Clock clock)
{
    m_clock = clock;
    m_session.SetClock(std::move(clock));
}

QString HeadlessServer::SlotsText() const
{
    return QStringLiteral("all %1 client slots are in use").arg(m_session.Server().SlotCount());
}

void HeadlessServer::Warn(const QString& text)
{
    const QByteArray line = "hostbench: " + text.toLocal8Bit() + '\n';
    if (!m_errors.IsOpen()) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), line.size());
        return;
    }
    m_errors.Append(line);
    m_errors.Flush();
}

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

QString HeadlessServer::LogFileFor(const QString& logPath, const QDateTime& start)
{
    if (logPath.endsWith(QLatin1Char('/')) || QFileInfo(logPath).isDir())
        return SessionLog::PathIn(logPath, start);
    return logPath;
}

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

    SessionLog& log = m_session.Log();
    QString error;
    if (!m_options.logPath.isEmpty()) {
        const QString path = LogFileFor(m_options.logPath, m_clock());
        if (!log.Open(path, &error)) {
            Warn(error);
            return kExitLogFailed;
        }
    }
    if (!m_options.quiet) {
        if (m_options.stdoutClosed) {
            Warn(QStringLiteral("standard output is closed; --quiet runs without it"));
            return kExitLogFailed;
        }
        if (!log.AddStream(STDOUT_FILENO, QStringLiteral("standard output"), !IsJournalStream(STDOUT_FILENO), &error)) {
            Warn(QStringLiteral("standard output: ") + error);
            return kExitLogFailed;
        }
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
    m_started = true;
    return kExitStopped;
}

void HeadlessServer::OnSignal(int signal)
{
    if (!m_started)
        return;
    if (signal == SIGHUP) {
        QString error;
        SessionLog& log = m_session.Log();
        if (log.IsFileOpen() && !log.Reopen(&error))
            Warn(QStringLiteral("log file not opened again: %1; the old one is still written").arg(error));
        return;
    }
    Finish(kExitStopped);
}

void HeadlessServer::Finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    // A leave line for every client, every connection closed, the stop line.
    m_session.Stop();
    m_session.Log().Close();
    m_refusals.Flush();
    m_sendDrops.Flush();
    m_errors.Close();
    QCoreApplication::exit(code);
}
