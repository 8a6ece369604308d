#include "CliTool.h"

#include "AppInfo.h"
#include "CliCommands.h"
#include "CliExit.h"
#include "CliFormat.h"
#include "CliSession.h"
#include "CommandSet.h"
#include "ImportSettings.h"
#include "SettingsFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The longest security code line read from a code file.
constexpr qint64 kCodeLineBytes = 4096;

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

CliTool::CliTool(CliOptions options)
    : m_options(std::move(options)),
      m_out({m_options.command == QLatin1String("ports") ? QString() : m_options.port, m_options.quiet,
             m_options.verbose, m_options.showSecrets, m_options.stdoutClosed})
{
}

CliTool::~CliTool() = default;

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

int CliTool::Run()
{
    int code = RunCommand();
    // The session goes before the output: the device is left as found first, and a port that
    // was open is closed (its lock released) before a slow reader of standard output.
    m_device.reset();
    return m_out.WriteOutput(code, kExitOutput, kExitSignal);
}

int CliTool::RunCommand()
{
    const CliCommands::Command* command = CliCommands::Find(m_options.command);
    if (!command)
        return m_out.Fail(kExitUsage, QStringLiteral("unknown command '%1'").arg(m_options.command));
    const QString& c = command->name;
    if (!command->usesDevice)
        return CliCommands(m_options, m_out, nullptr, QByteArray()).Run(*command);

    if (command->takesFile != (m_options.operands.size() == 1)
        || (!command->takesFile && !m_options.operands.isEmpty()))
        return m_out.Fail(kExitUsage,
                          command->takesFile ? QStringLiteral("%1 takes one FILE").arg(c)
                                             : QStringLiteral("%1 takes no FILE").arg(c));
    // Everything the command needs from files is read and checked before the port is
    // touched: an unusable file sends nothing, and a file cannot change under the command.
    if (c == QLatin1String("diff") || c == QLatin1String("apply")) {
        if (const int r = ReadSettingsFile())
            return r;
    }
    if (c == QLatin1String("backup")) {
        const QString target = m_options.operands.first();
        if (target == QLatin1String("-"))
            return m_out.Fail(kExitUsage,
                              QStringLiteral("backup writes a file; read --format ini writes standard output"));
        const QFileInfo info(target);
        if (info.isSymLink() || (info.exists() && !info.isFile()))
            return m_out.Fail(kExitOutput,
                              QStringLiteral("%1 is not a regular file (a device, FIFO, folder or symbolic link); "
                                             "the backup never replaces one")
                                  .arg(target));
    }
    if (const int r = ReadCode())
        return r;

    m_device = std::make_unique<CliSession>(m_out);
    CliSession& device = *m_device;
    if (const int r = device.OpenPort(m_options.port))
        return r;
#ifdef Q_OS_UNIX
    // From here on a signal stops the command cleanly and says what was left. The socket
    // pair is made only now: main has put /dev/null on any standard stream that was closed,
    // so it cannot take descriptor 1 or 2.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0)
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &device, [&device] {
        unsigned char signal = 0;
        if (::read(g_signalPipe[0], &signal, 1) == 1)
            device.OnSignal(signal);
    });
    struct sigaction action {};
    action.sa_handler = OnUnixSignal;
    action.sa_flags = SA_RESETHAND;  // a second one ends the program at once
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
#endif
    int r = device.EnterConfigurationMode(m_options.now, m_options.waitSeconds);
    if (!r)
        r = device.LogIn(m_code);
    if (!r)
        r = device.ReadParams(&device.Device());
    if (!r)
        r = CliCommands(m_options, m_out, &device, m_fileBytes).Run(*command);
    // A command that only read leaves the device as it was found: back at work.
    const bool loggedIn = device.LoggedIn();
    const bool leaves = command->onlyReads || (c == QLatin1String("apply") && m_options.dryRun);
    if (loggedIn && leaves && (!m_options.stay || c == QLatin1String("quit")))
        device.LeaveConfigurationMode();
    else if (device.Signal() && !device.LoginSent())
        m_out.Say(QStringLiteral("the security code was not sent"));
    else if (device.Signal() && loggedIn && c != QLatin1String("apply"))  // apply says what it left
        m_out.Say(QStringLiteral("the device is still in configuration mode"));
#ifdef Q_OS_UNIX
    // The device is left; a signal while the result is written ends the program as usual.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::signal(s, SIG_DFL);
#endif
    return r;
}

int CliTool::ReadSettingsFile()
{
    const QString path = m_options.operands.value(0);
    const bool fromStdin = path == QLatin1String("-");
    QFile f(fromStdin ? QString() : path);
    const bool opened = fromStdin ? f.open(stdin, QIODevice::ReadOnly) : f.open(QIODevice::ReadOnly);
    const QString shown = fromStdin ? QStringLiteral("standard input") : path;
    if (!opened)
        return m_out.Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(shown, f.errorString()));
    // One byte more than a settings file may hold tells one that is too large, whatever its
    // size claims (a FIFO, /dev/zero).
    m_fileBytes = f.read(SettingsImport::kMaxFileBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return m_out.Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(shown, f.errorString()));
    const SettingsFileCheck::Report report = SettingsFileCheck::Check(m_fileBytes, CliFormat::kMask.toLatin1());
    for (const QString& warning : report.warnings)
        m_out.Say(QStringLiteral("%1: %2").arg(shown, warning));
    if (!report.error.isEmpty())
        return m_out.Fail(kExitUsage, QStringLiteral("%1: %2").arg(shown, report.error));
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
            return m_out.Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        const QByteArray line = f.readLine(kCodeLineBytes + 1);
        if (f.error() != QFileDevice::NoError)
            return m_out.Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        QByteArray code = line;
        while (code.endsWith('\n') || code.endsWith('\r'))
            code.chop(1);
        if (!line.endsWith('\n') && line.size() >= kCodeLineBytes)
            return m_out.Fail(
                kExitUsage,
                QStringLiteral("%1: no line end in the first %2 bytes; not a code file").arg(path).arg(kCodeLineBytes));
        if (code.isEmpty())
            return m_out.Fail(kExitUsage,
                              QStringLiteral("%1: the first line is empty; it must hold the security code").arg(path));
        for (char c : code)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return m_out.Fail(kExitUsage, QStringLiteral("%1: the first line holds a control character").arg(path));
        m_code = QString::fromLocal8Bit(code);
        const QFileInfo info(path);
        if (info.isFile() && (info.permissions() & QFileDevice::ReadOther))
            m_out.Say(QStringLiteral("warning: %1 can be read by every user; keep the security code private "
                                     "(chmod 600 %1)")
                          .arg(path));
    }
    if (!CommandSet::BuildSetCommand("LOGIN", m_code))
        return m_out.Fail(
            kExitUsage,
            QStringLiteral("the security code cannot be sent (a line break, or a character without a GBK form)"));
    return kExitDone;
}
