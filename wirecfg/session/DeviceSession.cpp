#include "DeviceSession.h"

#include "SerialLink.h"

#include <QEventLoop>

#include <utility>

const QString DeviceSession::kNotSentStatus = QStringLiteral("设备已退出配置模式，未发送。");
const QString DeviceSession::kTimeoutNotice = QStringLiteral("操作指令超时或设备无响应，请检查连接重试！");

namespace {

constexpr char kLogoutKeyword[] = "+LOGIN OUT";

}  // namespace

DeviceSession::DeviceSession(IConfigWindow& view, SessionTiming timing, QObject* parent)
    : QObject(parent), m_view(view), m_link(new SerialLink(this)), m_dispatcher(view)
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
        Q_EMIT PortLost(errorText);
    });
}

DeviceSession::~DeviceSession() = default;

bool DeviceSession::SendCommand(const QByteArray& line)
{
    if (!m_link->IsOpen())
        return false;
    if (const Result<> written = m_link->Write(line); !written) {
        Q_EMIT WriteFailed(written.error());
        return false;
    }
    m_commandTimer.start();
    Q_EMIT LineWritten(line);
    return true;
}

bool DeviceSession::WriteRaw(const QByteArray& bytes)
{
    if (const Result<> written = m_link->Write(bytes); !written) {
        Q_EMIT WriteFailed(written.error());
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
    m_view.RefreshControls();
}

void DeviceSession::OnQuietExpired()
{
    m_quietTimer.stop();
    if (m_sequenceRunning) {
        // A paced sequence blocks the session as a whole; the batch is handled once it ends.
        m_quietDeferred = true;
        return;
    }
    // The pass takes its batch out of the buffer, so a pass nested in a notice box sees only
    // what arrived after it and every batch is handled exactly once.
    const QByteArray batch = std::exchange(m_replyBuffer, QByteArray());
    m_dispatcher.ProcessBatch(batch);
    Q_EMIT BatchHandled();
}

void DeviceSession::OnCommandTimeout()
{
    m_commandTimer.stop();
    Q_EMIT CommandTimedOut();
}

void DeviceSession::EnterLoggedOut()
{
    m_loginState = LoginState::LoggedOut;
    ++m_logouts;
    m_commandTimer.stop();
}

bool DeviceSession::LogoutPending() const
{
    if (m_replyBuffer.contains(kLogoutKeyword))
        return true;
    if (!m_link->IsOpen())
        return false;
    // A keyword split between the buffer and what the link holds counts too.
    const QByteArray held = m_link->Peek();
    if (held.isEmpty())
        return false;
    QByteArray joined = m_replyBuffer.right(qsizetype(sizeof kLogoutKeyword) - 2) + held;
    joined.replace('\0', QByteArray());
    return joined.contains(kLogoutKeyword);
}

bool DeviceSession::DeviceLeft() const { return m_loginState == LoginState::LoggedOut || LogoutPending(); }

bool DeviceSession::CanSend() const { return m_link->IsOpen() && !DeviceLeft(); }

bool DeviceSession::ConfirmCanSend(std::optional<quint64> logoutsBefore)
{
    if (CanSend() && (!logoutsBefore || *logoutsBefore == m_logouts))
        return true;
    m_view.SetStatusText(kNotSentStatus);
    return false;
}

void DeviceSession::Pause(int ms)
{
    // The lines are spaced as by a blocking pause: user input waits, and so does the handling
    // of replies (OnReceive leaves them with the link). The link still reads, so the runner
    // can see a "+LOGIN OUT" between lines, and the window keeps painting.
    QEventLoop pause;
    QTimer::singleShot(ms, Qt::PreciseTimer, &pause, &QEventLoop::quit);
    pause.exec(QEventLoop::ExcludeUserInputEvents);
}

DeviceSession::RunOutcome DeviceSession::RunPacedLines(const QList<PacedLine>& lines)
{
    m_sequenceRunning = true;
    m_stopRequested = false;
    int total = 0;
    for (const PacedLine& l : lines)
        total += l.pauseMs;
    Q_EMIT SequenceStarted(total);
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
        if (!l.statusBefore.isEmpty())
            m_view.SetStatusText(l.statusBefore);
        if (SendCommand(l.line))
            Q_EMIT PacedLineWritten(int(index));
        if (l.pauseMs > 0)
            Pause(l.pauseMs);
        done += l.pauseMs;
        Q_EMIT SequenceProgress(done, total);
    }
    m_sequenceRunning = false;
    if (outcome == RunOutcome::Stopped)
        m_view.SetStatusText(kNotSentStatus);
    Q_EMIT SequenceEnded();
    // Bytes that came in meanwhile are taken as the next receive notice would take them.
    if (m_link->IsOpen() && m_link->BytesAvailable() > 0) {
        QTimer::singleShot(0, this, [this] {
            if (!m_sequenceRunning && m_link->IsOpen() && m_link->BytesAvailable() > 0)
                OnReceive();
        });
    }
    if (m_quietDeferred) {
        m_quietDeferred = false;
        // A "+LOGIN OUT" that began in the deferred batch and ended during the run: the whole
        // keyword goes into that batch, so the logout the runner stopped for is acted on.
        if (logoutSeen && !m_replyBuffer.contains(kLogoutKeyword) && m_link->IsOpen()) {
            QByteArray held = m_link->ReadAll();
            held.replace('\0', QByteArray());
            m_replyBuffer += held;
            if (!held.isEmpty())
                Q_EMIT BytesReceived(held);
        }
        OnQuietExpired();
    }
    return outcome;
}
