#include "DeviceSession.h"

#include "ModalWait.h"
#include "SerialLink.h"

#include <utility>

DeviceSession::DeviceSession(SessionTiming timing, QObject* parent)
    : QObject(parent), m_link(new SerialLink(this)), m_dispatcher(*this)
{
    // Precise timers: a coarse one may fire up to 5 % early and split a batch at 95 ms.
    m_commandTimer.setTimerType(Qt::PreciseTimer);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setInterval(timing.commandMs);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(timing.quietMs);
    connect(&m_commandTimer, &QTimer::timeout, this, &DeviceSession::OnCommandTimeout);
    connect(&m_quietTimer, &QTimer::timeout, this, &DeviceSession::OnQuietExpired);
    connect(m_link, &SerialLink::DataReceived, this, &DeviceSession::OnReceive);
    connect(m_link, &SerialLink::PortLost, this, [this](const QString& errorText) {
        m_commandTimer.stop();
        Report(Ev::PortLost{errorText});
    });
}

DeviceSession::~DeviceSession() = default;

void DeviceSession::Report(const SessionEvent& event)
{
    m_loginState = LoginStateAfter(m_loginState, event);
    if (std::holds_alternative<Ev::LeftConfigMode>(event)) {
        ++m_logouts;
        m_commandTimer.stop();
    }
    Q_EMIT Event(event);
}

bool DeviceSession::SendCommand(const QByteArray& line)
{
    if (!m_link->IsOpen())
        return false;
    if (const Result<> written = m_link->Write(line); !written) {
        Report(Ev::WriteFailed{written.error()});
        return false;
    }
    m_commandTimer.start();
    Q_EMIT LineWritten(line);
    return true;
}

bool DeviceSession::WriteRaw(const QByteArray& bytes)
{
    if (const Result<> written = m_link->Write(bytes); !written) {
        Report(Ev::WriteFailed{written.error()});
        return false;
    }
    return true;
}

void DeviceSession::OnReceive()
{
    if (m_sequenceRunning)
        return;  // the runner only looks; the bytes are taken once the sequence has ended
    QByteArray block = m_link->ReadAll();
    block.replace('\0', QByteArray());  // a zero byte adds nothing to the buffer
    m_replyBuffer += block;
    m_quietTimer.start();
    m_commandTimer.stop();
    if (!block.isEmpty())
        Q_EMIT BytesReceived(block);
    if (!m_announcementHeard && Replies::AnnouncesConfigMode(m_replyBuffer)) {
        m_announcementHeard = true;
        Report(Ev::ConfigModeHeard{});
    }
}

void DeviceSession::OnQuietExpired()
{
    m_quietTimer.stop();
    if (m_sequenceRunning) {
        // A paced sequence blocks the session as a whole; the batch is handled once it ends.
        m_quietDeferred = true;
        return;
    }
    // The pass takes its batch out of the buffer, so a pass nested in a driver's modal wait
    // sees only what arrived after it and every batch is handled exactly once.
    const QByteArray batch = std::exchange(m_replyBuffer, QByteArray());
    m_announcementHeard = false;
    m_commandTimer.stop();
    m_dispatcher.ProcessBatch(batch);
    Report(Ev::BatchHandled{});
}

void DeviceSession::OnCommandTimeout()
{
    m_commandTimer.stop();
    Report(Ev::ReplyTimedOut{});
}

void DeviceSession::EnterLoggedOut()
{
    m_loginState = LoginState::LoggedOut;
    ++m_logouts;
    m_commandTimer.stop();
}

QByteArray DeviceSession::PendingBytes() const
{
    if (!m_link->IsOpen())
        return m_replyBuffer;
    // Joined, so that a keyword split between the buffer and what the link holds counts too.
    QByteArray held = m_link->Peek();
    held.replace('\0', QByteArray());
    return m_replyBuffer + held;
}

bool DeviceSession::LogoutPending() const { return Replies::AnnouncesLogout(PendingBytes()); }

bool DeviceSession::ErrorPending() const { return Replies::ReportsError(PendingBytes()); }

bool DeviceSession::DeviceLeft() const { return m_loginState == LoginState::LoggedOut || LogoutPending(); }

bool DeviceSession::CanSend() const { return m_link->IsOpen() && !DeviceLeft(); }

bool DeviceSession::ConfirmCanSend(std::optional<quint64> logoutsBefore)
{
    if (CanSend() && (!logoutsBefore || *logoutsBefore == m_logouts))
        return true;
    Report(Ev::NotSent{});
    return false;
}

DeviceSession::RunOutcome DeviceSession::RunPacedLines(const QList<PacedLine>& lines)
{
    m_sequenceRunning = true;
    m_stopRequested = false;
    int total = 0;
    for (const PacedLine& l : lines)
        total += l.pauseMs;
    Report(Ev::SequenceStarted{total});
    RunOutcome outcome = RunOutcome::Completed;
    bool logoutSeen = false;
    int done = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const PacedLine& l = lines[index];
        if (!CanSend() || m_stopRequested) {
            outcome = RunOutcome::Stopped;
            logoutSeen = LogoutPending();
            break;
        }
        if (l.stage)
            Report(Ev::SequenceStageReached{*l.stage});
        const bool written = SendCommand(l.line);
        // The lines are spaced as by a blocking pause: user input waits, and so does the
        // handling of replies (OnReceive leaves them with the link). The link still reads, so
        // the runner can see a "+LOGIN OUT" between lines, and a window keeps painting.
        if (l.pauseMs > 0)
            ModalWait::Pause(l.pauseMs);
        done += l.pauseMs;
        Report(Ev::SequenceProgress{done, total, int(index), written});
    }
    m_sequenceRunning = false;
    if (outcome == RunOutcome::Stopped)
        Report(Ev::NotSent{});
    Report(Ev::SequenceEnded{});
    ReleaseHeldReplies(logoutSeen);
    return outcome;
}

void DeviceSession::ReleaseHeldReplies(bool logoutSeen)
{
    // Bytes that came in meanwhile are taken as the next receive notice would take them.
    if (m_link->IsOpen() && m_link->BytesAvailable() > 0) {
        QTimer::singleShot(0, this, [this] {
            if (!m_sequenceRunning && m_link->IsOpen() && m_link->BytesAvailable() > 0)
                OnReceive();
        });
    }
    if (!m_quietDeferred)
        return;
    m_quietDeferred = false;
    // A "+LOGIN OUT" that began in the deferred batch and ended during the run: the whole
    // keyword goes into that batch, so the logout the runner stopped for is acted on.
    if (logoutSeen && !Replies::AnnouncesLogout(m_replyBuffer) && m_link->IsOpen()) {
        QByteArray held = m_link->ReadAll();
        held.replace('\0', QByteArray());
        m_replyBuffer += held;
        if (!held.isEmpty())
            Q_EMIT BytesReceived(held);
    }
    OnQuietExpired();
}
