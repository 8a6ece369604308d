#include "CliTool.h"

#include "AppInfo.h"
#include "CliFormat.h"
#include "CommandSet.h"
#include "ExportSettings.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "PortDoctor.h"
#include "ParamFill.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsFileCheck.h"
#include "SettingsText.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The configuration port's line settings are fixed: 38400 baud, no parity, 8 data, 1 stop.
const LineSettings kPortSettings = LineSettings::ConfigurationPort();

// Limits of the waits that IDT_COMMAND does not cover (replies that keep coming).
constexpr int kReplyLimitMs = 30000;
constexpr int kTestLimitMs = 180000;  // the device's network test: modem steps and a connect
// A device in configuration mode answers a login at once; a device at work forwards it to
// its data center, and whatever comes back is no answer.
constexpr int kProbeLimitMs = 5000;
// The quit's "+LOGIN OUT" normally follows within a few hundred ms; nothing waits on it.
constexpr int kQuitLimitMs = 3000;
// The longest security code line read from a code file.
constexpr qint64 kCodeLineBytes = 4096;

bool IsTerminal(FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void WriteStderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

QString Name(ParamKey key)
{
    const ParamInfo& info = DeviceParams::Info(key);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(info.name), info.label);
}

// The values with the passwords masked: what read prints unless asked.
ParamValues Masked(ParamValues values)
{
    for (const ParamInfo& info : DeviceParams::Table())
        if (CliFormat::IsSecret(info.key))
            values.SetText(info.key, CliFormat::kMask);
    return values;
}

QDateTime FileStamp()
{
    // SOURCE_DATE_EPOCH fixes the time line, as for reproducible files.
    bool fixed = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&fixed);
    return fixed ? QDateTime::fromSecsSinceEpoch(epoch) : QDateTime::currentDateTime();
}

QString UnsavableText(const SettingsExport::Unsavable& u)
{
    using SettingsExport::ValueProblem;
    QString why;
    switch (u.problem) {
    case ValueProblem::LineBreak: why = QStringLiteral("holds a line break"); break;
    case ValueProblem::ControlCharacter: why = QStringLiteral("holds a control character"); break;
    case ValueProblem::NoGbkForm: why = QStringLiteral("holds a character without a GBK form"); break;
    case ValueProblem::OuterBlanks: why = QStringLiteral("starts or ends with a blank"); break;
    case ValueProblem::MissingMarker:
        why = QStringLiteral("is %1, which a settings file takes for no value")
                  .arg(QLatin1String(SettingsImport::kMissingMarker));
        break;
    }
    return (u.key ? Name(*u.key) : QStringLiteral("the web address line")) + QLatin1Char(' ') + why
        + QStringLiteral(": a settings file would not give it back as the device holds it");
}

#ifdef Q_OS_UNIX
// SIGINT, SIGTERM and SIGHUP reach the event loop through a socket pair.
int g_signalPipe[2] = {-1, -1};

void OnUnixSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a signal to act on
}
#endif

}  // namespace

CliTool::CliTool(CliOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_session(new DeviceSession(m_view, {}, this))
{
    m_view.Attach(m_session);
    m_view.SetParams(&m_device);
    m_stderrIsTerminal = IsTerminal(stderr);
    connect(m_session, &DeviceSession::BatchHandled, this, [this] { ++m_batches; });
    connect(m_session, &DeviceSession::CommandTimedOut, this, [this] { m_commandTimedOut = true; });
    connect(m_session, &DeviceSession::PortLost, this, [this](const QString& text) { m_portLost = text; });
    connect(m_session, &DeviceSession::WriteFailed, this, [this](const QString& text) { m_writeError = text; });
    connect(m_session, &DeviceSession::BytesReceived, this, [this](const QByteArray& bytes) {
        m_readLines += int(bytes.count("\r\n"));
        if (m_options.verbose)
            LogReceived(bytes, false);
    });
    connect(m_session, &DeviceSession::LineWritten, this, [this](const QByteArray& line) {
        if (m_options.verbose) {
            EndProgress();
            WriteStderr(QStringLiteral("> ") + CliFormat::Printable(line, m_options.showSecrets) + QLatin1Char('\n'));
        }
    });
    connect(m_session, &DeviceSession::SequenceProgress, this,
            [this](int done, int total) { Progress(QStringLiteral("writing"), done, total); });
}

CliTool::~CliTool()
{
    delete m_session;  // before the view it reports to
}

QString CliTool::Usage()
{
    return QStringLiteral(
        "Usage: wirecfg-cli [options] COMMAND [FILE]\n"
        "Configures a GPRS DTU over its configuration port from the command line.\n"
        "\n"
        "Commands:\n"
        "  ports                 COM1..COM9: device path, verdict (ok, absent, permission, busy,\n"
        "                        modemmanager, error), adapter, and the fix or the other\n"
        "                        programs that have the port open\n"
        "  read                  print all 33 parameters: --format ini (default) is the window's\n"
        "                        settings file (GBK, CR LF; UTF-8 on a terminal) that apply takes\n"
        "  diff FILE             print the parameters the device holds differently from FILE\n"
        "  apply FILE            write what differs from FILE, verify by reading back, save and restart\n"
        "  backup FILE           write the device's parameters to a settings file (GBK, as the window's\n"
        "                        backup); FILE is replaced only if it is a regular file\n"
        "  test                  run the device's network test; the verdict is the exit code\n"
        "  status                print signal, temperature, voltage, IMEI and version\n"
        "  version               print the device's firmware version\n"
        "  reset                 restore the factory parameters (not stored until a save; the device\n"
        "                        stays in configuration mode)\n"
        "  quit                  leave configuration mode: the device goes back to work unsaved\n"
        "FILE of diff and apply may be - for standard input; it is read once, before the port is\n"
        "opened. read, diff, status, version, test, backup and apply --dry-run leave configuration\n"
        "mode at their end (the device goes back to work) unless --stay.\n"
        "\n"
        "Options:\n"
        "  -p, --port PORT       COM1..COM9 (resolved as the window does: WIRECFG_COMn, else the n-th\n"
        "                        of /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*) or a serial device path\n"
        "                        (a name with a /, or a file in this folder; otherwise /dev/NAME)\n"
        "  --wait SECONDS        wait this long for the device's configuration mode (default 60)\n"
        "  --now                 the device is already in configuration mode: check that with a login\n"
        "                        without the code (QK+LOGIN=, answered only in configuration mode), then\n"
        "                        log in; without that answer within 5 s stop, the code unsent\n"
        "  --code-file FILE      read the security code from FILE (first line); otherwise\n"
        "                        WIRECFG_SECURITY_CODE, otherwise the factory code\n"
        "  --format ini|json     output of read (default ini)\n"
        "  --no-save             apply: stop after the verify (the device stays in configuration mode)\n"
        "  --dry-run             apply: print the lines that would be written, write none\n"
        "  --stay                stay in configuration mode after a command that only reads\n"
        "  --show-secrets        show passwords and the security code instead of ***\n"
        "  -q, --quiet           no progress messages (warnings and the configuration-key prompt stay)\n"
        "  -v, --verbose         also log every line sent and received\n"
        "  -h, --help            this text\n"
        "  --version             the program's version\n"
        "Device texts in human output have control characters escaped (\\t, \\x1b, \\\\).\n"
        "\n"
        "Exit status:\n"
        "  0  done; no difference\n"
        "  1  usage error, or an invalid or unsafe settings file or code file (nothing was sent)\n"
        "  2  the port cannot be opened (busy, missing, no permission, not a serial port), or went away\n"
        "  3  diff: differences found\n"
        "  4  the device refused (wrong security code, ERROR, +SAVE:NG) or left configuration mode\n"
        "  5  time-out: no configuration mode within --wait or 5 s (--now), no reply within 10 s,\n"
        "     or replies that do not end within 30 s\n"
        "  6  apply: the parameters read back differ from the file; nothing was saved\n"
        "  7  test: the network test failed\n"
        "  8  the result could not be written (the backup file, or standard output)\n"
        "  128+N  stopped by signal N (SIGINT, SIGTERM, SIGHUP); what was left is said on stderr\n");
}

QString CliTool::OptionMisuse(const CliOptions& o, const QStringList& given)
{
    const QString& c = o.command;
    auto is = [&](std::initializer_list<const char*> commands) {
        for (const char* name : commands)
            if (c == QLatin1String(name))
                return true;
        return false;
    };
    const bool apply = is({"apply"});
    const bool quits = is({"read", "diff", "status", "version", "test", "backup"}) || (apply && o.dryRun);
    const QMap<QString, bool> applies{
        {QStringLiteral("format"), is({"read"})},
        {QStringLiteral("no-save"), apply},
        {QStringLiteral("dry-run"), apply},
        {QStringLiteral("stay"), quits},
        // The passwords appear in read's and diff's results, apply's messages and the lines
        // of the verbose log.
        {QStringLiteral("show-secrets"), is({"read", "diff", "apply"}) || o.verbose},
        {QStringLiteral("port"), !is({"ports"})},
        {QStringLiteral("wait"), !is({"ports"})},
        {QStringLiteral("now"), !is({"ports"})},
        {QStringLiteral("code-file"), !is({"ports"})},
    };
    for (const QString& option : given)
        if (!applies.value(option, true))
            return QStringLiteral("--%1 does not apply to %2%3")
                .arg(option, c,
                     option == QLatin1String("stay") && apply ? QStringLiteral(" (only with --dry-run)") : QString());
    if (given.contains(QStringLiteral("now")) && given.contains(QStringLiteral("wait")))
        return QStringLiteral("--now and --wait exclude each other");
    return QString();
}

// ---------------------------------------------------------------------------------------
// Output

QString CliTool::Prefix() const
{
    // Many processes may share one terminal: each line names its port.
    return m_options.port.isEmpty() || m_options.command == QLatin1String("ports")
        ? QStringLiteral("wirecfg-cli: ")
        : QStringLiteral("wirecfg-cli: %1: ").arg(m_options.port);
}

int CliTool::Fail(int code, const QString& text)
{
    EndProgress();
    WriteStderr(Prefix() + text + QLatin1Char('\n'));
    return code;
}

void CliTool::Step(const QString& text)
{
    if (m_options.quiet)
        return;
    Say(text);
}

void CliTool::Say(const QString& text)
{
    EndProgress();
    WriteStderr(Prefix() + text + QLatin1Char('\n'));
}

void CliTool::Out(const QString& text) { m_out += text.toUtf8(); }

void CliTool::OutBytes(const QByteArray& bytes) { m_out += bytes; }

int CliTool::WriteOutput(int code)
{
    if (m_out.isEmpty())
        return code;
    QString error;
    if (m_options.stdoutClosed) {
        error = QStringLiteral("standard output is closed");
    } else {
        errno = 0;
        const size_t written = fwrite(m_out.constData(), 1, size_t(m_out.size()), stdout);
        if (written != size_t(m_out.size()) || fflush(stdout) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    }
    if (error.isEmpty())
        return code;
    Fail(kExitOutput, QStringLiteral("cannot write the result to standard output: %1").arg(error));
    return code >= kExitSignal ? code : kExitOutput;
}

void CliTool::Progress(const QString& label, int done, int total)
{
    // A bar redrawn in place only makes sense on a terminal.
    if (m_options.quiet || m_options.verbose || !m_stderrIsTerminal || total <= 0)
        return;
    constexpr int kWidth = 30;
    const int filled = qBound(0, done * kWidth / total, kWidth);
    WriteStderr(QStringLiteral("\r%1 [%2%3] %4%")
                    .arg(label, QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')))
                    .arg(qBound(0, done * 100 / total, 100)));
    m_progressShown = true;
}

void CliTool::EndProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    WriteStderr(QStringLiteral("\n"));
}

void CliTool::LogReceived(const QByteArray& bytes, bool flush)
{
    // A reply can arrive in pieces of a few bytes: masking a piece would let a password
    // through in two halves. Whole lines are logged; the rest waits for its line end (or
    // the end of the program).
    constexpr qsizetype kLongestLine = 64 * 1024;
    m_received += bytes;
    qsizetype end = m_received.lastIndexOf('\n');
    if (flush || (end < 0 && m_received.size() > kLongestLine))
        end = m_received.size() - 1;
    if (end < 0)
        return;
    const QByteArray lines = m_received.left(end + 1);
    m_received.remove(0, end + 1);
    const QString text = CliFormat::Printable(lines, m_options.showSecrets);
    if (text.isEmpty())
        return;
    EndProgress();
    WriteStderr(QStringLiteral("< ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\n< "))
                + QLatin1Char('\n'));
}

void CliTool::OnSignal(int signal)
{
    if (m_signal)
        return;
    m_signal = signal;
    m_session->RequestStop();
    Q_EMIT Interrupted();
}

// ---------------------------------------------------------------------------------------
// Waiting

std::optional<int> CliTool::Failure(bool logoutEnds)
{
    if (m_signal) {
        if (m_signalReported)
            return kExitSignal + m_signal;
        m_signalReported = true;
        QString name = QStringLiteral("signal %1").arg(m_signal);
#ifdef Q_OS_UNIX
        name = m_signal == SIGINT ? QStringLiteral("SIGINT")
            : m_signal == SIGTERM ? QStringLiteral("SIGTERM")
            : m_signal == SIGHUP  ? QStringLiteral("SIGHUP")
                                  : name;
#endif
        return Fail(kExitSignal + m_signal, QStringLiteral("stopped by %1").arg(name));
    }
    if (!m_portLost.isEmpty())
        return Fail(kExitPort, QStringLiteral("the port went away: ") + m_portLost);
    if (!m_writeError.isEmpty())
        return Fail(kExitPort, QStringLiteral("cannot write to the port: ") + m_writeError);
    if (logoutEnds && m_view.LogoutCount() > m_logoutsSeen)
        return Fail(kExitRefused,
                    QStringLiteral("the device left configuration mode (+LOGIN OUT); nothing more was written"));
    const QStringList& notices = m_view.Notices();
    for (; m_noticesSeen < notices.size(); ++m_noticesSeen) {
        const QString& notice = notices[m_noticesSeen];
        if (notice == ReplyTexts::kLoginRefused && !m_refusalAnswers)
            return Fail(kExitRefused, QStringLiteral("the device refused the security code (+LOGIN:NG)"));
        if (notice == ReplyTexts::kOperationError && m_refusalAnswers)
            return Fail(kExitRefused,
                        QStringLiteral("the device answered ERROR to a login without a code; the "
                                       "security code was not sent"));
        if (notice == ReplyTexts::kOperationError) {
            const QString why = m_view.StatusText().startsWith(QStringLiteral("错误"))
                ? QStringLiteral(": ") + m_view.StatusText()
                : QString();
            return Fail(kExitRefused, QStringLiteral("the device answered ERROR") + why);
        }
    }
    if (m_commandTimedOut)
        return Fail(kExitTimedOut, QStringLiteral("no reply from the device within 10 s"));
    return std::nullopt;
}

int CliTool::Await(const std::function<bool()>& done, int limitMs, const QString& timeoutText, bool logoutEnds)
{
    m_commandTimedOut = false;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool expired = false;
    std::optional<int> result;
    auto check = [&] {
        if (result)
            return;
        if (const auto failure = Failure(logoutEnds))
            result = *failure;
        else if (done())
            result = kExitDone;
        if (result || expired)
            loop.quit();
    };
    connect(&limit, &QTimer::timeout, &loop, [&] {
        expired = true;
        check();
    });
    connect(&m_view, &CliView::Changed, &loop, check);
    connect(m_session, &DeviceSession::BatchHandled, &loop, check);
    connect(m_session, &DeviceSession::BytesReceived, &loop, check);
    connect(m_session, &DeviceSession::CommandTimedOut, &loop, check);
    connect(m_session, &DeviceSession::PortLost, &loop, check);
    connect(m_session, &DeviceSession::WriteFailed, &loop, check);
    connect(this, &CliTool::Interrupted, &loop, check);
    check();
    if (!result && !expired) {
        limit.start(limitMs);
        loop.exec();
    }
    if (result)
        return *result;
    return Fail(kExitTimedOut, timeoutText);
}

// ---------------------------------------------------------------------------------------
// Steps

int CliTool::Run()
{
    int code = RunCommand();
    if (m_options.verbose)
        LogReceived(QByteArray(), true);
    // The session goes before the output: the device is left as found first, and a port that
    // was open is closed (its lock released) before a slow reader of standard output.
    m_session->Link().Close();
    return WriteOutput(code);
}

bool CliTool::LeavesConfigurationMode() const
{
    const QString& c = m_options.command;
    if (c == QLatin1String("apply"))
        return m_options.dryRun;
    return c != QLatin1String("reset");
}

int CliTool::RunCommand()
{
    const QString& c = m_options.command;
    if (c == QLatin1String("ports"))
        return Ports();

    const bool takesFile = c == QLatin1String("diff") || c == QLatin1String("apply") || c == QLatin1String("backup");
    if (takesFile != (m_options.operands.size() == 1) || (!takesFile && !m_options.operands.isEmpty()))
        return Fail(kExitUsage,
                    takesFile ? QStringLiteral("%1 takes one FILE").arg(c) : QStringLiteral("%1 takes no FILE").arg(c));
    // Everything the command needs from files is read and checked before the port is
    // touched: an unusable file sends nothing, and a file cannot change under the command.
    if (c == QLatin1String("diff") || c == QLatin1String("apply")) {
        if (const int r = ReadSettingsFile())
            return r;
    }
    if (c == QLatin1String("backup")) {
        const QString target = m_options.operands.first();
        if (target == QLatin1String("-"))
            return Fail(kExitUsage, QStringLiteral("backup writes a file; read --format ini writes standard output"));
        const QFileInfo info(target);
        if (info.isSymLink() || (info.exists() && !info.isFile()))
            return Fail(kExitOutput,
                        QStringLiteral("%1 is not a regular file (a device, FIFO, folder or symbolic link); the "
                                       "backup never replaces one")
                            .arg(target));
    }
    if (const int r = ReadCode())
        return r;

    if (const int r = OpenPort())
        return r;
#ifdef Q_OS_UNIX
    // From here on a signal stops the command cleanly and says what was left. The socket
    // pair is made only now: main has put /dev/null on any standard stream that was closed,
    // so it cannot take descriptor 1 or 2.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0)
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    connect(&signalNotifier, &QSocketNotifier::activated, this, [this] {
        unsigned char signal = 0;
        if (::read(g_signalPipe[0], &signal, 1) == 1)
            OnSignal(signal);
    });
    struct sigaction action {};
    action.sa_handler = OnUnixSignal;
    action.sa_flags = SA_RESETHAND;  // a second one ends the program at once
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
#endif
    int r = EnterConfigurationMode();
    if (!r)
        r = LogIn();
    if (!r)
        r = ReadParams(&m_device);
    if (!r) {
        if (c == QLatin1String("read"))
            r = CmdRead();
        else if (c == QLatin1String("status"))
            r = CmdStatus();
        else if (c == QLatin1String("version"))
            r = CmdVersion();
        else if (c == QLatin1String("test"))
            r = CmdTest();
        else if (c == QLatin1String("reset"))
            r = CmdReset();
        else if (c == QLatin1String("backup"))
            r = CmdBackup();
        else if (c == QLatin1String("diff"))
            r = CmdDiff();
        else if (c == QLatin1String("apply"))
            r = CmdApply();
    }
    // A command that only read leaves the device as it was found: back at work.
    const bool loggedIn
        = m_view.GetLoginState() == LoginState::LoggedIn && m_session->Link().IsOpen() && !m_session->DeviceLeft();
    if (loggedIn && LeavesConfigurationMode() && (!m_options.stay || c == QLatin1String("quit")))
        LeaveConfigurationMode();
    else if (m_signal && !m_loginSent)
        Say(QStringLiteral("the security code was not sent"));
    else if (m_signal && loggedIn && c != QLatin1String("apply"))  // apply says what it left
        Say(QStringLiteral("the device is still in configuration mode"));
#ifdef Q_OS_UNIX
    // The device is left; a signal while the result is written ends the program as usual.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::signal(s, SIG_DFL);
#endif
    return r;
}

void CliTool::LeaveConfigurationMode()
{
    Step(QStringLiteral("leaving configuration mode"));
    const int logouts = m_view.LogoutCount();
    // A stop already reported must not end this short wait at once.
    const int signal = std::exchange(m_signal, 0);
    m_session->SendCommand(CommandSet::BuildCommand("QUIT"));
    const bool left = Await([&] { return m_view.LogoutCount() > logouts; }, kQuitLimitMs, QString(), false) == 0;
    m_signal = signal;
    if (left)
        Step(QStringLiteral("the device left configuration mode"));
    else if (m_session->Link().IsOpen())
        Say(QStringLiteral("the quit line was sent, but the device did not answer +LOGIN OUT within %1 s")
                .arg(kQuitLimitMs / 1000));
}

int CliTool::Ports()
{
    // One line per COMn: the device path, a verdict word, the adapter, and when the port
    // cannot be used, the serial layer's text and the fix; when it can, the other programs
    // that have it open (each of them may read the device's replies).
    const HostSystemFacts facts;
    const QStringList devices = SerialLink::SerialDevices();
    for (int n = 1; n <= 9; ++n) {
        const QString path = SerialLink::ResolvePort(n, devices);
        PortDiagnosis d = DiagnosePort(n, path, facts);
        QString error;
        if (d.verdict != PortVerdict::NotPresent) {
            // Try it as a command would: a port that opens is usable, even with another
            // process holding it open without exclusivity; that one is named.
            SerialLink link;
            link.Configure(quint16(n), kPortSettings);
            if (const auto opened = link.Open(); opened) {
                link.Close();
                // It opens; a holder seen makes it busy all the same: not for this program alone.
                d.shared = d.verdict == PortVerdict::Busy;
                if (d.verdict != PortVerdict::Busy && d.verdict != PortVerdict::ModemManager)
                    d.verdict = PortVerdict::Ok;
            } else {
                error = opened.error();
            }
        }
        QString word = d.VerdictWord();
        if (!error.isEmpty() && d.verdict == PortVerdict::Ok)
            word = QStringLiteral("error");
        QString line = QStringLiteral("COM%1\t%2\t%3\t%4")
                           .arg(n)
                           .arg(path.isEmpty() ? QStringLiteral("-") : CliFormat::Escaped(path), word,
                                d.adapter.isEmpty() ? QStringLiteral("-") : CliFormat::Escaped(d.adapter));
        QStringList why;
        if (!error.isEmpty())
            why << error;
        if (d.verdict != PortVerdict::NotPresent && d.verdict != PortVerdict::Ok)
            why << PortAdvice(d, AdviceLanguage::English);
        if (!why.isEmpty())
            line += QStringLiteral("\t") + CliFormat::Escaped(why.join(QStringLiteral("; ")));
        Out(line + QLatin1Char('\n'));
    }
    return kExitDone;
}

int CliTool::ReadSettingsFile()
{
    const QString path = m_options.operands.value(0);
    const bool fromStdin = path == QLatin1String("-");
    QFile f(fromStdin ? QString() : path);
    const bool opened = fromStdin ? f.open(stdin, QIODevice::ReadOnly) : f.open(QIODevice::ReadOnly);
    const QString shown = fromStdin ? QStringLiteral("standard input") : path;
    if (!opened)
        return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(shown, f.errorString()));
    // One byte more than a settings file may hold tells one that is too large, whatever its
    // size claims (a FIFO, /dev/zero).
    m_fileBytes = f.read(SettingsImport::kMaxFileBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(shown, f.errorString()));
    const SettingsFileCheck::Report report = SettingsFileCheck::Check(m_fileBytes, CliFormat::kMask.toLatin1());
    for (const QString& warning : report.warnings)
        Say(QStringLiteral("%1: %2").arg(shown, warning));
    if (!report.error.isEmpty())
        return Fail(kExitUsage, QStringLiteral("%1: %2").arg(shown, report.error));
    return kExitDone;
}

int CliTool::ReadCode()
{
    if (m_options.codeFile.isEmpty()) {
        m_code = AppInfo::DefaultSecurityCode();
    } else {
        const QString& path = m_options.codeFile;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        const QByteArray line = f.readLine(kCodeLineBytes + 1);
        if (f.error() != QFileDevice::NoError)
            return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        QByteArray code = line;
        while (code.endsWith('\n') || code.endsWith('\r'))
            code.chop(1);
        if (!line.endsWith('\n') && line.size() >= kCodeLineBytes)
            return Fail(
                kExitUsage,
                QStringLiteral("%1: no line end in the first %2 bytes; not a code file").arg(path).arg(kCodeLineBytes));
        if (code.isEmpty())
            return Fail(kExitUsage,
                        QStringLiteral("%1: the first line is empty; it must hold the security code").arg(path));
        for (char c : code)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return Fail(kExitUsage, QStringLiteral("%1: the first line holds a control character").arg(path));
        m_code = QString::fromLocal8Bit(code);
        const QFileInfo info(path);
        if (info.isFile() && (info.permissions() & QFileDevice::ReadOther))
            Say(QStringLiteral("warning: %1 can be read by every user; keep the security code private "
                               "(chmod 600 %1)")
                    .arg(path));
    }
    if (!CommandSet::BuildSetCommand("LOGIN", m_code))
        return Fail(
            kExitUsage,
            QStringLiteral("the security code cannot be sent (a line break, or a character without a GBK form)"));
    return kExitDone;
}

int CliTool::OpenPort()
{
    SerialLink& link = m_session->Link();
    const QString port = m_options.port;
    if (port.isEmpty())
        return Fail(kExitUsage, QStringLiteral("no port given (-p COMn or -p PATH)"));
    const bool isCom = port.size() == 4 && port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
        && port[3] >= QLatin1Char('1') && port[3] <= QLatin1Char('9');
    link.Configure(isCom ? quint16(port[3].unicode() - '0') : quint16(1), kPortSettings);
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
        return Fail(kExitPort,
                    QStringLiteral("no serial device (set WIRECFG_%1 or give a device path)").arg(port.toUpper()));
    Step(QStringLiteral("opening %1").arg(path));
    const QString where = isCom || path != port ? path + QStringLiteral(": ") : QString();
    if (const auto opened = link.Open(); !opened) {
        QString error = opened.error();
        switch (opened.kind()) {
        case DeviceFailure::Busy: {
            // Named when it can be seen; otherwise the lock says the device is taken.
            const PortDiagnosis d = DiagnosePort(isCom ? port[3].unicode() - '0' : 0, path, HostSystemFacts());
            return Fail(kExitPort, d.holders.isEmpty() ? error : PortAdvice(d, AdviceLanguage::English));
        }
        case DeviceFailure::NotSerial: return Fail(kExitPort, error);
        case DeviceFailure::Missing:
        case DeviceFailure::Failed: break;
        }
        const QString advice = PortAdvice(DiagnosePort(isCom ? port[3].unicode() - '0' : 0, path, HostSystemFacts()),
                                          AdviceLanguage::English);
        if (!advice.isEmpty())
            error += QStringLiteral("; ") + advice;
        return Fail(kExitPort, where + error);
    }
    // Another program that has the device open (not exclusively) reads the replies too.
    const PortDiagnosis d = DiagnosePort(0, path, HostSystemFacts());
    if (!d.holders.isEmpty())
        Say(QStringLiteral("warning: ") + PortAdvice(d, AdviceLanguage::English));
    return kExitDone;
}

int CliTool::EnterConfigurationMode()
{
    if (m_options.now) {
        // A device at work sends what comes in on its serial port to its data center: the code
        // may go out only once the device has answered as only configuration mode answers. A
        // login without a code carries nothing secret; in configuration mode it is answered
        // "+LOGIN:NG" (or "+LOGIN:OK" where the code is empty), at work nothing answers it.
        Step(QStringLiteral("checking that the device is in configuration mode"));
        m_refusalAnswers = true;
        m_logoutsSeen = m_view.LogoutCount();
        m_session->SendCommand(*CommandSet::BuildSetCommand("LOGIN", QString()));
        const int r = Await([this] { return m_view.GetLoginState() != LoginState::LoggedOut; }, kProbeLimitMs,
                            QStringLiteral("the device did not answer as in configuration mode within %1 s; it "
                                           "may be at work, where it forwards what it receives to its data center. "
                                           "The security code was not sent: hold the configuration key and run "
                                           "without --now")
                                .arg(kProbeLimitMs / 1000),
                            false);
        // The refusal of the empty code was the answer looked for; later ones are failures.
        m_noticesSeen = m_view.Notices().size();
        m_refusalAnswers = false;
        return r;
    }
    Say(QStringLiteral("hold the device's configuration key until it enters configuration mode (waiting up to %1 s)")
            .arg(m_options.waitSeconds));
    // The login goes out as soon as "+LOGIN IN" has come in, without waiting for its batch
    // to end: the answer then joins that batch, which the reply handling takes in order.
    return Await(
        [this] {
            return m_view.GetLoginState() != LoginState::LoggedOut || m_session->ReplyBuffer().contains("+LOGIN IN");
        },
        m_options.waitSeconds * 1000,
        QStringLiteral("the device did not enter configuration mode within %1 s").arg(m_options.waitSeconds), false);
}

int CliTool::LogIn()
{
    if (m_view.GetLoginState() == LoginState::LoggedIn)
        return kExitDone;  // the device takes an empty code: the check logged in
    Step(QStringLiteral("logging in"));
    m_logoutsSeen = m_view.LogoutCount();
    m_loginSent = true;
    m_session->SendCommand(*CommandSet::BuildSetCommand("LOGIN", m_code));
    return kExitDone;
}

int CliTool::ReadParams(ParamValues* into)
{
    // The login's answer starts the chain: "+LOGIN:OK" asks for the version, the version reply
    // for the read-back; the verify asks for the read-back itself.
    m_view.SetParams(into);
    const int before = m_view.StatusCount(ReplyTexts::kReadDone);
    m_readLines = 0;
    Step(QStringLiteral("reading the parameters"));
    QTimer progress;
    connect(&progress, &QTimer::timeout, this,
            [this] { Progress(QStringLiteral("reading"), qMin(m_readLines, kParamCount), kParamCount); });
    progress.start(100);
    const int r = Await([&] { return m_view.StatusCount(ReplyTexts::kReadDone) > before; }, kReplyLimitMs,
                        QStringLiteral("the device's parameters did not arrive within %1 s").arg(kReplyLimitMs / 1000));
    progress.stop();
    EndProgress();
    m_view.SetParams(&m_device);
    return r;
}

// ---------------------------------------------------------------------------------------
// Commands

int CliTool::CmdRead()
{
    if (m_options.format == QLatin1String("json")) {
        Out(CliFormat::Json(m_device, m_options.showSecrets));
        return kExitDone;
    }
    // The window's settings file, which apply takes back (a masked password excepted).
    const SettingsExport::Built built = SettingsExport::Build(m_options.showSecrets ? m_device : Masked(m_device),
                                                              FileStamp(), AppInfo::kInfo.webAddress);
    if (built.unsavable)
        return Fail(kExitOutput, UnsavableText(*built.unsavable) + QStringLiteral("; --format json shows it"));
    if (IsTerminal(stdout) && !m_options.stdoutClosed)
        Out(Gbk::Decode(built.bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else
        OutBytes(built.bytes);
    return kExitDone;
}

int CliTool::CmdVersion()
{
    QString version = m_view.Label(StatusLabel::Version);
    version.remove(0, 4);  // "VER:"
    Out(CliFormat::Escaped(version) + QLatin1Char('\n'));
    return kExitDone;
}

int CliTool::CmdStatus()
{
    const int reports = m_view.ImeiReports();
    const int batches = m_batches;
    m_session->SendCommand(CommandSet::BuildCommand("STATUS"));
    const int r = Await([&] { return m_view.ImeiReports() > reports || m_batches > batches; }, kReplyLimitMs,
                        QStringLiteral("the device's status did not arrive"));
    if (r)
        return r;
    if (m_view.ImeiReports() == reports)
        return Fail(kExitRefused, QStringLiteral("the device has no status to report (+STATUS:NG)"));
    auto value = [this](StatusLabel label, int prefix) { return CliFormat::Escaped(m_view.Label(label).mid(prefix)); };
    Out(QStringLiteral("signal=%1\ntemperature=%2\nvoltage=%3\nimei=%4\nversion=%5\n")
            .arg(value(StatusLabel::Signal, 0), value(StatusLabel::Temperature, 0), value(StatusLabel::Voltage, 0),
                 value(StatusLabel::Imei, 5), value(StatusLabel::Version, 4)));
    return kExitDone;
}

int CliTool::CmdTest()
{
    Step(QStringLiteral("running the network test"));
    const int notices = m_view.Notices().size();
    auto verdict = [&]() -> QString {
        for (int i = notices; i < m_view.Notices().size(); ++i)
            if (m_view.Notices()[i] == ReplyTexts::kTestPassed || m_view.Notices()[i] == ReplyTexts::kTestFailed)
                return m_view.Notices()[i];
        return QString();
    };
    const QMetaObject::Connection steps
        = connect(&m_view, &CliView::StatusTextSet, this, [this](const QString& text) { Step(text); });
    m_session->SendCommand(CommandSet::BuildCommand("TEST"));
    const int r
        = Await([&] { return !verdict().isEmpty(); }, kTestLimitMs, QStringLiteral("the network test gave no verdict"));
    disconnect(steps);
    if (r)
        return r;
    if (verdict() == ReplyTexts::kTestFailed) {
        Out(QStringLiteral("failed\n"));
        return Fail(kExitTestFailed, QStringLiteral("the network test failed: ") + m_view.StatusText());
    }
    Out(QStringLiteral("passed\n"));
    return kExitDone;
}

int CliTool::CmdReset()
{
    Step(QStringLiteral("restoring the factory parameters"));
    m_session->ClearReplyBuffer();
    m_session->SendCommand(CommandSet::BuildCommand("RESET"));
    if (const int r = ReadParams(&m_device))
        return r;
    Step(QStringLiteral("factory parameters restored; they are stored by the next save (apply); the device stays "
                        "in configuration mode"));
    return kExitDone;
}

int CliTool::CmdBackup()
{
    const QString path = m_options.operands.value(0);
    const SettingsExport::Built built = SettingsExport::Build(m_device, FileStamp(), AppInfo::kInfo.webAddress);
    if (built.unsavable)
        return Fail(kExitOutput, QStringLiteral("cannot back up to %1: %2").arg(path, UnsavableText(*built.unsavable)));
    const Result<SettingsExport::WriteFailure> written = SettingsExport::Write(path, built.bytes);
    if (!written) {
        switch (written.kind()) {
        case SettingsExport::WriteFailure::NotRegularFile:
            return Fail(kExitOutput,
                        QStringLiteral("cannot back up to %1: not a regular file (a device, FIFO, folder "
                                       "or symbolic link); the backup never replaces one")
                            .arg(path));
        case SettingsExport::WriteFailure::CannotWrite: break;
        }
        return Fail(kExitOutput, QStringLiteral("cannot back up to %1: %2").arg(path, written.error()));
    }
    Step(QStringLiteral("parameters written to %1").arg(QDir::toNativeSeparators(path)));
    return kExitDone;
}

int CliTool::CmdDiff()
{
    ParamValues wanted = m_device;
    ParamFill fill(wanted);
    if (!ImportSettingsText(m_fileBytes, fill))
        return Fail(kExitUsage,
                    QStringLiteral("%1 cannot be read as a settings file").arg(m_options.operands.value(0)));
    const QList<ParamKey> keys = ParamValues::Differences(m_device, wanted);
    for (ParamKey key : keys) {
        const bool masked = CliFormat::IsSecret(key) && !m_options.showSecrets;
        // Tab-separated columns of the settings file's text forms: a tab or line end inside a
        // value is escaped.
        Out(QStringLiteral("%1\t%2\t%3\n")
                .arg(QLatin1String(DeviceParams::Info(key).name),
                     masked ? CliFormat::kMask : CliFormat::Escaped(SettingsText::Of(m_device, key)),
                     masked ? CliFormat::kMask : CliFormat::Escaped(SettingsText::Of(wanted, key))));
    }
    return keys.isEmpty() ? kExitDone : kExitDifferent;
}

int CliTool::CmdApply()
{
    ParamValues wanted = m_device;
    ParamFill fill(wanted);
    if (!ImportSettingsText(m_fileBytes, fill))
        return Fail(kExitUsage,
                    QStringLiteral("%1 cannot be read as a settings file").arg(m_options.operands.value(0)));
    const QList<ParamKey> keys = ParamValues::Differences(m_device, wanted);

    // The differing parameters' lines, in save-sequence order and with its pacing.
    const QList<PacedLine> lines = BuildWriteLines(wanted, keys);

    if (m_options.dryRun) {
        for (const PacedLine& line : lines)
            Out(CliFormat::Printable(line.line, m_options.showSecrets) + QLatin1Char('\n'));
        Step(QStringLiteral("dry run: %1 line(s) for %2 parameter(s) not written").arg(lines.size()).arg(keys.size()));
        return kExitDone;
    }

    const QString unsaved = QStringLiteral("nothing was saved; the device is still in configuration mode with the "
                                           "values written (wirecfg-cli --now quit drops them)");
    if (!lines.isEmpty()) {
        Step(QStringLiteral("writing %1 parameter(s)").arg(keys.size()));
        m_logoutsSeen = m_view.LogoutCount();
        // The parameters whose lines went out, for a report of what was left.
        QList<ParamKey> written;
        const QMetaObject::Connection recording
            = connect(m_session, &DeviceSession::PacedLineWritten, this, [&](int index) {
                  const auto key = lines.value(index).key;
                  if (key && !written.contains(*key))
                      written << *key;
              });
        const DeviceSession::RunOutcome outcome = m_session->RunPacedLines(lines);
        disconnect(recording);
        EndProgress();
        if (outcome == DeviceSession::RunOutcome::Stopped) {
            // Let the logout, the signal (or whatever stopped the lines) be handled; it says why.
            const int r = Await([this] { return m_view.LogoutCount() > m_logoutsSeen || !m_session->Link().IsOpen(); },
                                kReplyLimitMs,
                                QStringLiteral("the device can no longer be written to; nothing more was written"));
            if (m_signal) {
                QStringList names;
                for (ParamKey key : written)
                    names << QLatin1String(DeviceParams::Info(key).name);
                Say(QStringLiteral("%1 of %2 parameter(s) written%3; %4")
                        .arg(written.size())
                        .arg(keys.size())
                        .arg(names.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')'),
                             written.isEmpty() ? QStringLiteral("nothing was saved; the device is still in "
                                                                "configuration mode")
                                               : unsaved));
                return kExitSignal + m_signal;
            }
            return r ? r
                     : Fail(kExitRefused,
                            QStringLiteral("the device can no longer be written to; nothing more was written"));
        }
        // The answers to the writes came in during the pauses ("OK", or "ERROR" for a value the
        // device refused). They are looked at here: the verify's read-back joins their batch,
        // and a batch with a read-back is not searched for "ERROR".
        if ((m_session->ReplyBuffer() + m_session->Link().Peek()).contains("ERROR"))
            return Fail(kExitRefused, QStringLiteral("the device answered ERROR to a write; ") + unsaved);

        Step(QStringLiteral("verifying"));
        ParamValues readBack;
        m_session->SendCommand(CommandSet::kReadAgain);
        if (const int r = ReadParams(&readBack)) {
            if (m_signal)
                Say(unsaved);
            return r;
        }
        const QList<ParamKey> wrong = ParamValues::Differences(readBack, wanted);
        if (!wrong.isEmpty()) {
            for (ParamKey key : wrong) {
                const bool masked = CliFormat::IsSecret(key) && !m_options.showSecrets;
                Say(QStringLiteral("%1 reads back as \"%2\", the file has \"%3\"")
                        .arg(Name(key),
                             masked ? CliFormat::kMask : CliFormat::Escaped(SettingsText::Of(readBack, key)),
                             masked ? CliFormat::kMask : CliFormat::Escaped(SettingsText::Of(wanted, key))));
            }
            return Fail(kExitMismatch,
                        QStringLiteral("verify failed for %1 parameter(s); %2").arg(wrong.size()).arg(unsaved));
        }
        m_device = readBack;
    } else {
        Step(QStringLiteral("the device already holds the file's values"));
    }

    if (m_options.noSave) {
        Step(QStringLiteral("verified; not saved (--no-save); the device stays in configuration mode"));
        return kExitDone;
    }
    Step(QStringLiteral("saving; the device restarts"));
    const int saveFailures = m_view.StatusCount(ReplyTexts::kSaveFailed);
    const int batches = m_batches;
    m_logoutsSeen = m_view.LogoutCount();
    m_session->SendCommand(CommandSet::BuildCommand("SAVE"));
    // After a save the device leaves configuration mode: its "+LOGIN OUT" is the answer.
    if (const int r = Await([&] { return m_batches > batches; }, kReplyLimitMs,
                            QStringLiteral("the device did not answer the save"), false)) {
        if (m_signal)
            Say(QStringLiteral("the save was sent; whether the device stored the parameters is not known"));
        return r;
    }
    if (m_view.StatusCount(ReplyTexts::kSaveFailed) > saveFailures)
        return Fail(kExitRefused, QStringLiteral("the device could not store the parameters (+SAVE:NG)"));
    Step(QStringLiteral("saved"));
    return kExitDone;
}
