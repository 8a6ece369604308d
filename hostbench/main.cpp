// hostbench: the data-center demo server for GPRS DTUs. Without arguments (or with Qt's own
// window options) it opens its window; with --headless it runs the same session on the command
// line, without a display.
#include "CCenterServerDlg.h"
#include "HeadlessServer.h"
#include "HostbenchInfo.h"
#include "ProgramShell.h"
#include "ProgramStart.h"
#include "ProgramVersion.h"

#include <QCoreApplication>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard input, output and error that were closed when the program started are opened on
// /dev/null, so that no socket or log file opened later takes their numbers (a log line
// written to "standard output" would then land in it). Returns whether standard output was
// closed.
bool ReserveStandardDescriptors()
{
    bool outputClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputClosed = true;
        // open() returns the lowest free number, which is fd.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
    return outputClosed;
}

// The exit status lines of --help, as hostbench(1) gives them.
const QString kExitStatus = QStringLiteral("  0  stopped by SIGINT or SIGTERM (or --help, --version)\n"
                                           "  1  the server could not listen on the address and port; without\n"
                                           "     --headless: no display found; standard output could not take\n"
                                           "     --help or --version\n"
                                           "  2  bad option, address or port\n"
                                           "  3  the log could not be opened or written at start\n");

int RunHeadless(int argc, char* argv[], HeadlessServer::Options options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(HostbenchInfo::kInfo.command);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    HeadlessServer server(std::move(options));
    const int started = server.Start();
    if (started != HeadlessServer::kExitStopped)
        return started;
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool stdoutClosed = ReserveStandardDescriptors();
    // The command line is read before an application object exists, so --headless, --help and
    // --version never need a display.
    ProgramShell shell({HostbenchInfo::kInfo.command, QStringLiteral("[--headless (--tcp | --udp) [OPTION]...]"),
                        QStringLiteral("GPRS DTU data-center demo server. Without options it opens its window; with "
                                       "--headless it\nruns without a display and prints its session log on standard "
                                       "output."),
                        kExitStatus, HeadlessServer::kExitUsage});
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Serve TCP clients."));
    const QCommandLineOption udp(QStringLiteral("udp"), QStringLiteral("Serve UDP clients."));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Local IPv4 address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("A"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port, 1-65535 (default 8800)."),
                                  QStringLiteral("P"), QStringLiteral("8800"));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Also append the session log to FILE (mode 0600), or to a file named by the start "
                       "time in the folder FILE. SIGHUP opens it again."),
        QStringLiteral("FILE"));
    const QCommandLineOption echo(QStringLiteral("echo"),
                                  QStringLiteral("Send every received block (UDP: datagram) back to its sender."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not print the session log on standard output."));
    const QCommandLineOption udpIdle(
        QStringLiteral("udp-idle"),
        QStringLiteral("A UDP sender silent for longer frees its slot (default 300; 0: never)."),
        QStringLiteral("SECONDS"), QString::number(HeadlessServer::kDefaultUdpIdleSeconds));
    const QList<QCommandLineOption> headlessOptions{tcp, udp, address, port, log, echo, quiet, udpIdle};
    shell.AddOption(headless);
    shell.AddOptions(headlessOptions);
    // The window takes Qt's own options (-platform, -style, ...).
    shell.AcceptWindowSystemOptions();
    shell.SetStandardOutputClosed(stdoutClosed);
    if (const std::optional<int> done = shell.Parse(argc, argv))
        return *done;

    if (!shell.IsSet(headless)) {
        for (const QCommandLineOption& option : headlessOptions) {
            if (shell.IsSet(option))
                return shell.UsageError(QStringLiteral("--%1 needs --headless").arg(option.names().constLast()));
        }
        // The server's sockets close with the window.
        return ProgramStart::RunWindow<CCenterServerDlg>(argc, argv, HostbenchInfo::kInfo);
    }
    if (shell.IsSet(tcp) == shell.IsSet(udp))
        return shell.UsageError(QStringLiteral("choose one of --tcp and --udp"));

    HeadlessServer::Options options;
    options.protocol = shell.IsSet(udp) ? CenterServer::Protocol::Udp : CenterServer::Protocol::Tcp;
    options.address = shell.Value(address);
    bool isNumber = false;
    options.port = shell.Value(port).toInt(&isNumber);
    if (!isNumber)
        return shell.UsageError(QStringLiteral("port must be a number: ") + shell.Value(port));
    options.logPath = shell.Value(log);
    if (shell.IsSet(log) && options.logPath.isEmpty())
        return shell.UsageError(QStringLiteral("--log needs a file or folder"));
    options.echo = shell.IsSet(echo);
    options.quiet = shell.IsSet(quiet);
    const std::optional<int> idle
        = shell.IntValue(udpIdle, HeadlessServer::kDefaultUdpIdleSeconds, 0, std::numeric_limits<int>::max());
    if (!idle)
        return shell.UsageExitCode();
    options.udpIdleSeconds = *idle;
    options.stdoutClosed = stdoutClosed;
    return RunHeadless(argc, argv, std::move(options));
}
