// hostbench: the data-center demo server for GPRS DTUs. Without arguments it opens its window;
// with --headless it runs the same server core on the command line, without a display.
#include "CCenterServerDlg.h"
#include "HeadlessServer.h"
#include "HostbenchInfo.h"
#include "ProgramStart.h"
#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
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

constexpr char kUsageTail[] = "\nExit status:\n"
                              "  0  stopped by SIGINT or SIGTERM (or --help, --version)\n"
                              "  1  the server could not listen on the address and port\n"
                              "  2  bad option, address or port\n"
                              "  3  the log could not be opened or written at start\n";

int RunCommandLine(int argc, char* argv[], bool stdoutClosed)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(HostbenchInfo::kInfo.command);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("GPRS DTU data-center demo server. Without options it opens its window; with --headless it\n"
                       "runs without a display and prints its session log on standard output."));
    parser.addHelpOption();
    parser.addVersionOption();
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
    parser.addOptions({headless, tcp, udp, address, port, log, echo, quiet, udpIdle});

    auto usageError = [&](const QString& text) {
        std::fprintf(stderr, "hostbench: %s\nTry 'hostbench --help'.\n", qPrintable(text));
        return static_cast<int>(HeadlessServer::kExitUsage);
    };
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fputs(kUsageTail, stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("hostbench %s\n", ProgramVersion::kText);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());
    if (!parser.isSet(headless))
        return usageError(QStringLiteral("options need --headless"));
    if (parser.isSet(tcp) == parser.isSet(udp))
        return usageError(QStringLiteral("choose one of --tcp and --udp"));

    HeadlessServer::Options options;
    options.protocol = parser.isSet(udp) ? CenterServer::Protocol::Udp : CenterServer::Protocol::Tcp;
    options.address = parser.value(address);
    bool isNumber = false;
    options.port = parser.value(port).toInt(&isNumber);
    if (!isNumber)
        return usageError(QStringLiteral("port must be a number: ") + parser.value(port));
    options.logPath = parser.value(log);
    if (parser.isSet(log) && options.logPath.isEmpty())
        return usageError(QStringLiteral("--log needs a file or folder"));
    options.echo = parser.isSet(echo);
    options.quiet = parser.isSet(quiet);
    options.udpIdleSeconds = parser.value(udpIdle).toInt(&isNumber);
    if (!isNumber || options.udpIdleSeconds < 0)
        return usageError(QStringLiteral("--udp-idle must be a number of seconds: ") + parser.value(udpIdle));
    options.stdoutClosed = stdoutClosed;

    HeadlessServer server(options);
    const int started = server.Start();
    if (started != HeadlessServer::kExitStopped)
        return started;
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Any argument means the command line (hostbench's own parser, for --headless and its
    // options): decided before an application object exists, so --headless, --help and
    // --version never need a display.
    const bool stdoutClosed = ReserveStandardDescriptors();
    if (argc > 1)
        return RunCommandLine(argc, argv, stdoutClosed);
    // The server's sockets close with the window.
    return ProgramStart::RunWindow<CCenterServerDlg>(argc, argv, HostbenchInfo::kInfo);
}
