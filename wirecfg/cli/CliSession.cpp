#include "CliSession.h"

#include "CliExit.h"
#include "CliOutput.h"
#include "CommandSet.h"
#include "ParamFill.h"
#include "PortDoctor.h"
#include "SerialLink.h"

#include <QFileInfo>
#include <QTimer>
#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

// Limits of the waits that IDT_COMMAND does not cover (replies that keep coming).
constexpr int kReplyLimitMs = 30000;
// A device in configuration mode answers a login at once; a device at work forwards it to
// its data center, and whatever comes back is no answer.
constexpr int kProbeLimitMs = 5000;
// The quit's "+LOGIN OUT" normally follows within a few hundred ms; nothing waits on it.
constexpr int kQuitLimitMs = 3000;

QString SimWords(SimProblem sim)
{
    switch (sim) {
    case SimProblem::NoSimCard: return QStringLiteral(": no SIM card");
    case SimProblem::InvalidSimCard: return QStringLiteral(": the SIM card is not valid");
    case SimProblem::None: break;
    }
    return QString();
}

}  // namespace

CliSession::CliSession(CliOutput& output, QObject* parent)
    : QObject(parent), m_out(output), m_session(new DeviceSession({}, this)), m_waiter(*m_session)
{
    // What the login chain reports on its way, whichever wait is running.
    connect(m_session, &DeviceSession::Event, this, [this](const SessionEvent& event) {
        if (const auto* version = std::get_if<Ev::VersionRead>(&event))
            m_version = version->version;
    });
    connect(m_session, &DeviceSession::BytesReceived, this, [this](const QByteArray& bytes) {
        m_readLines += int(bytes.count("\r\n"));
        m_out.LogReceived(bytes);
    });
    connect(m_session, &DeviceSession::LineWritten, this, [this](const QByteArray& line) { m_out.LogSent(line); });
}

CliSession::~CliSession() { m_out.LogReceived(QByteArray(), true); }

bool CliSession::LoggedIn() const
{
    return m_session->GetLoginState() == LoginState::LoggedIn && m_session->Link().IsOpen() && !m_session->DeviceLeft();
}

// ---------------------------------------------------------------------------------------
// Waiting

std::optional<int> CliSession::FailureOf(const SessionEvent& event, Logout logout)
{
    if (const auto* lost = std::get_if<Ev::PortLost>(&event))
        return m_out.Fail(kExitPort, QStringLiteral("the port went away: ") + lost->errorText);
    if (const auto* refused = std::get_if<Ev::WriteFailed>(&event))
        return m_out.Fail(kExitPort, QStringLiteral("cannot write to the port: ") + refused->errorText);
    if (std::holds_alternative<Ev::LeftConfigMode>(event) && logout == Logout::Fails)
        return m_out.Fail(kExitRefused,
                          QStringLiteral("the device left configuration mode (+LOGIN OUT); nothing more was written"));
    if (std::holds_alternative<Ev::LoginRefused>(event) && !m_probing)
        return m_out.Fail(kExitRefused, QStringLiteral("the device refused the security code (+LOGIN:NG)"));
    if (const auto* error = std::get_if<Ev::DeviceError>(&event)) {
        if (m_probing)
            return m_out.Fail(kExitRefused,
                              QStringLiteral("the device answered ERROR to a login without a code; "
                                             "the security code was not sent"));
        return m_out.Fail(kExitRefused, QStringLiteral("the device answered ERROR") + SimWords(error->sim));
    }
    if (std::holds_alternative<Ev::ReplyTimedOut>(event))
        return m_out.Fail(kExitTimedOut, QStringLiteral("no reply from the device within 10 s"));
    return std::nullopt;
}

int CliSession::SignalFailure()
{
    if (std::exchange(m_signalReported, true))
        return kExitSignal + m_signal;
    QString name = QStringLiteral("signal %1").arg(m_signal);
#ifdef Q_OS_UNIX
    name = m_signal == SIGINT ? QStringLiteral("SIGINT")
        : m_signal == SIGTERM ? QStringLiteral("SIGTERM")
        : m_signal == SIGHUP  ? QStringLiteral("SIGHUP")
                              : name;
#endif
    return m_out.Fail(kExitSignal + m_signal, QStringLiteral("stopped by %1").arg(name));
}

int CliSession::Await(const EventWaiter::Decide& decide, int limitMs, const QString& timeoutText, Logout logout)
{
    if (m_signal)
        return SignalFailure();
    const EventWaiter::Outcome outcome = m_waiter.Wait(
        [&](const SessionEvent& event) -> std::optional<int> {
            if (const auto failure = FailureOf(event, logout))
                return failure;
            return decide(event);
        },
        limitMs);
    switch (outcome.end) {
    case EventWaiter::End::Decided: return outcome.code;
    case EventWaiter::End::Interrupted: return m_signal ? SignalFailure() : int(kExitSignal);
    case EventWaiter::End::TimedOut: break;
    }
    return timeoutText.isEmpty() ? int(kExitTimedOut) : m_out.Fail(kExitTimedOut, timeoutText);
}

void CliSession::OnSignal(int signal)
{
    if (m_signal)
        return;
    m_signal = signal;
    m_session->RequestStop();
    m_waiter.Interrupt();
}

// ---------------------------------------------------------------------------------------
// Steps

int CliSession::OpenPort(const QString& port)
{
    SerialLink& link = m_session->Link();
    if (port.isEmpty())
        return m_out.Fail(kExitUsage, QStringLiteral("no port given (-p COMn or -p PATH)"));
    const bool isCom = port.size() == 4 && port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
        && port[3] >= QLatin1Char('1') && port[3] <= QLatin1Char('9');
    const int portNumber = isCom ? port[3].unicode() - '0' : 0;
    link.Configure(quint16(isCom ? portNumber : 1), LineSettings::ConfigurationPort());
    if (!isCom) {
        // A name with a slash, or a file of that name here, is a path (relative to this
        // folder); a bare name is a device under /dev, as the serial layer takes it.
        const QFileInfo here(port);
        link.SetDevicePath(port.contains(QLatin1Char('/')) || here.exists() || here.isSymLink()
                               ? here.absoluteFilePath()
                               : QStringLiteral("/dev/") + port);
    }
    const QString path = link.TargetPath();
    if (path.isEmpty())
        return m_out.Fail(
            kExitPort, QStringLiteral("no serial device (set WIRECFG_%1 or give a device path)").arg(port.toUpper()));
    m_out.Step(QStringLiteral("opening %1").arg(path));
    const QString where = isCom || path != port ? path + QStringLiteral(": ") : QString();
    if (const auto opened = link.Open(); !opened) {
        QString error = opened.error();
        switch (opened.kind()) {
        case DeviceFailure::Busy: {
            // Named when it can be seen; otherwise the lock says the device is taken.
            const PortDiagnosis d = DiagnosePort(portNumber, path, HostSystemFacts());
            return m_out.Fail(kExitPort, d.holders.isEmpty() ? error : PortAdvice(d, AdviceLanguage::English));
        }
        case DeviceFailure::NotSerial: return m_out.Fail(kExitPort, error);
        case DeviceFailure::Missing:
        case DeviceFailure::Failed: break;
        }
        const QString advice = PortAdvice(DiagnosePort(portNumber, path, HostSystemFacts()), AdviceLanguage::English);
        if (!advice.isEmpty())
            error += QStringLiteral("; ") + advice;
        return m_out.Fail(kExitPort, where + error);
    }
    // Another program that has the device open (not exclusively) reads the replies too.
    const PortDiagnosis d = DiagnosePort(0, path, HostSystemFacts());
    if (!d.holders.isEmpty())
        m_out.Say(QStringLiteral("warning: ") + PortAdvice(d, AdviceLanguage::English));
    return kExitDone;
}

int CliSession::EnterConfigurationMode(bool now, int waitSeconds)
{
    if (now) {
        // A device at work sends what comes in on its serial port to its data center: the code
        // may go out only once the device has answered as only configuration mode answers. A
        // login without a code carries nothing secret; in configuration mode it is answered
        // "+LOGIN:NG" (or "+LOGIN:OK" where the code is empty), at work nothing answers it.
        m_out.Step(QStringLiteral("checking that the device is in configuration mode"));
        m_probing = true;
        Mark();
        m_session->SendCommand(*CommandSet::BuildSetCommand("LOGIN", QString()));
        const int r = Await(
            [](const SessionEvent& event) -> std::optional<int> {
                if (std::holds_alternative<Ev::ConfigModeAnnounced>(event)
                    || std::holds_alternative<Ev::LoginRefused>(event) || std::holds_alternative<Ev::LoggedIn>(event))
                    return kExitDone;
                return std::nullopt;
            },
            kProbeLimitMs,
            QStringLiteral("the device did not answer as in configuration mode within %1 s; it may be at work, where "
                           "it forwards what it receives to its data center. The security code was not sent: hold "
                           "the configuration key and run without --now")
                .arg(kProbeLimitMs / 1000),
            Logout::Allowed);
        m_probing = false;
        return r;
    }
    m_out.Say(waitSeconds < 0 ? QStringLiteral("hold the device's configuration key until it enters configuration mode")
                              : QStringLiteral("hold the device's configuration key until it enters configuration mode "
                                               "(waiting up to %1 s)")
                                    .arg(waitSeconds));
    // The login goes out as soon as "+LOGIN IN" has come in, without waiting for its batch
    // to end: the answer then joins that batch, which the reply handling takes in order.
    Mark();
    return Await(
        [](const SessionEvent& event) -> std::optional<int> {
            if (std::holds_alternative<Ev::ConfigModeHeard>(event)
                || std::holds_alternative<Ev::ConfigModeAnnounced>(event)
                || std::holds_alternative<Ev::LoginRefused>(event) || std::holds_alternative<Ev::LoggedIn>(event))
                return kExitDone;
            return std::nullopt;
        },
        waitSeconds < 0 ? -1 : waitSeconds * 1000,
        QStringLiteral("the device did not enter configuration mode within %1 s").arg(waitSeconds), Logout::Allowed);
}

int CliSession::LogIn(const QString& code)
{
    if (m_session->GetLoginState() == LoginState::LoggedIn)
        return kExitDone;  // the device takes an empty code: the check logged in
    m_out.Step(QStringLiteral("logging in"));
    m_loginSent = true;
    Mark();
    m_session->SendCommand(*CommandSet::BuildSetCommand("LOGIN", code));
    return kExitDone;
}

int CliSession::ReadParams(ParamValues* into)
{
    // The login's answer starts the chain: "+LOGIN:OK" asks for the version, the version reply
    // for the read-back; the verify and the reset ask for the read-back themselves.
    m_readLines = 0;
    m_out.Step(QStringLiteral("reading the parameters"));
    QTimer progress;
    connect(&progress, &QTimer::timeout, this,
            [this] { m_out.Progress(QStringLiteral("reading"), qMin(m_readLines, kParamCount), kParamCount); });
    progress.start(100);
    const int r = Await(
        [into](const SessionEvent& event) -> std::optional<int> {
            const auto* read = std::get_if<Ev::ParamsRead>(&event);
            if (!read)
                return std::nullopt;
            ParamFill fill(*into);
            ReadBackParser::Fill(read->readBack, fill);
            return kExitDone;
        },
        kReplyLimitMs, QStringLiteral("the device's parameters did not arrive within %1 s").arg(kReplyLimitMs / 1000));
    progress.stop();
    m_out.EndProgress();
    return r;
}

int CliSession::ReadStatus(DeviceStatus* status)
{
    Mark();
    m_session->SendCommand(CommandSet::BuildCommand("STATUS"));
    return Await(
        [&](const SessionEvent& event) -> std::optional<int> {
            if (const auto* read = std::get_if<Ev::StatusRead>(&event)) {
                *status = read->status;
                return kExitDone;
            }
            // A batch without a status: the device has none to report.
            if (std::holds_alternative<Ev::StatusUnavailable>(event) || std::holds_alternative<Ev::BatchHandled>(event))
                return m_out.Fail(kExitRefused, QStringLiteral("the device has no status to report (+STATUS:NG)"));
            return std::nullopt;
        },
        kReplyLimitMs, QStringLiteral("the device's status did not arrive"));
}

void CliSession::LeaveConfigurationMode()
{
    m_out.Step(QStringLiteral("leaving configuration mode"));
    // A stop already reported must not end this short wait at once.
    const int signal = std::exchange(m_signal, 0);
    Mark();
    m_session->SendCommand(CommandSet::BuildCommand("QUIT"));
    const bool left = Await(
                          [](const SessionEvent& event) -> std::optional<int> {
                              if (std::holds_alternative<Ev::LeftConfigMode>(event))
                                  return kExitDone;
                              return std::nullopt;
                          },
                          kQuitLimitMs, QString(), Logout::Allowed)
        == kExitDone;
    m_signal = signal;
    if (left)
        m_out.Step(QStringLiteral("the device left configuration mode"));
    else if (m_session->Link().IsOpen())
        m_out.Say(QStringLiteral("the quit line was sent, but the device did not answer +LOGIN OUT within %1 s")
                      .arg(kQuitLimitMs / 1000));
}
