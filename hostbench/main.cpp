// hostbench: the data-center demo server for GPRS DTUs. Without arguments (or with Qt's own
// window options) it opens its window; with --headless it runs the same session on the command
// line, without a display.
#include "CCenterServerDlg.h"
#include "EpollEventDispatcher.h"
#include "GatewayTopics.h"
#include "HeadlessServer.h"
#include "HostbenchInfo.h"
#include "ProgramShell.h"
#include "ProgramStart.h"
#include "ProgramVersion.h"

#include <QCoreApplication>
#include <cerrno>
#include <limits>
#include <memory>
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
    // Descriptors 0, 1 and 2 are checked in that order, which is what lets open() below land on
    // the number just checked.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // A successful F_GETFD means the descriptor is open. Any failure other than EBADF is also
        // left alone, so only a number that is surely closed gets filled.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputClosed = true;
        // open() returns the lowest free number, which is fd.
        const int opened = ::open("/dev/null", O_RDWR);
        // If an earlier open failed, a lower number is still free and opened lands there instead
        // of on fd. That descriptor is closed again, leaving fd closed.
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
                                           "  3  the log could not be opened or written at start\n"
                                           "  4  the units table, the broker credentials file or the CA file\n"
                                           "     could not be used\n");

int RunHeadless(int argc, char* argv[], HeadlessServer::Options options)
{
    // With many clients Qt's poll()-based loop costs O(clients) per pass; epoll does not.
    auto dispatcher = std::make_unique<EpollEventDispatcher>();
    // When epoll cannot be set up, the unique_ptr deletes the dispatcher and Qt keeps its default
    // loop. The dispatcher has to be installed before the QCoreApplication is constructed.
    if (dispatcher->IsValid())
        QCoreApplication::setEventDispatcher(dispatcher.release());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(HostbenchInfo::kInfo.command);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    // The server is built after the application object. Start runs before exec, so a listen or log
    // failure ends the program before any event is handled.
    HeadlessServer server(std::move(options));
    const int started = server.Start();
    // Any result other than kExitStopped becomes the exit status without entering the event loop.
    // Otherwise the loop's own result is returned when it ends.
    if (started != HeadlessServer::kExitStopped)
        return started;
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    // This runs first, before the shell or anything else opens a descriptor that could take a
    // closed standard number.
    const bool stdoutClosed = ReserveStandardDescriptors();
    // The command line is read before an application object exists, so --headless, --help and
    // --version never need a display.
    ProgramShell shell({HostbenchInfo::kInfo.command, QStringLiteral("[--headless (--tcp | --udp) [OPTION]...]"),
                        QStringLiteral("GPRS DTU data-center demo server. Without options it opens its window; with "
                                       "--headless it\nruns without a display and prints its session log on standard "
                                       "output; with --mqtt it is also the\ndevices' gateway to an MQTT broker "
                                       "(topics, payloads and the service: hostbench(1))."),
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
    const QCommandLineOption logFormat(
        QStringLiteral("log-format"),
        QStringLiteral("What a received block's log line holds: both (its text and its hex bytes, the default), "
                       "text or hex."),
        QStringLiteral("FORMAT"), QStringLiteral("both"));
    const QCommandLineOption maxClients(
        QStringLiteral("max-clients"),
        QStringLiteral("Clients served at once, 1-%1 (default 6); later ones are refused until one leaves. The "
                       "open-file limit is raised to fit them as far as the hard limit allows.")
            .arg(HeadlessServer::kMaxClientsLimit),
        QStringLiteral("N"), QString::number(CenterServer::kSlotCount));
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Be the devices' gateway on the MQTT broker at URL: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] "
                       "(TLS)."),
        QStringLiteral("URL"));
    const QCommandLineOption topicPrefix(QStringLiteral("topic-prefix"),
                                         QStringLiteral("The gateway's topics begin with PREFIX/ (default dtu)."),
                                         QStringLiteral("PREFIX"), QStringLiteral("dtu"));
    const QCommandLineOption mqttCredentials(
        QStringLiteral("mqtt-credentials"),
        QStringLiteral("The broker's user name (first line) and password (second line) are in FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttCa(
        QStringLiteral("mqtt-ca"),
        QStringLiteral("mqtts: the broker's certificate must chain to a CA in FILE (PEM) instead of the system's."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttBuffer(
        QStringLiteral("mqtt-buffer"),
        QStringLiteral("Device messages kept while the broker is away: at most COUNT messages and BYTES bytes "
                       "(K, M, G; default 10000,16M); past it the oldest are dropped."),
        QStringLiteral("COUNT[,BYTES]"));
    const QCommandLineOption units(
        QStringLiteral("units"),
        QStringLiteral("Name devices by the production line's units table FILE (units.csv): the unit whose "
                       "REGDATA a device registers with."),
        QStringLiteral("FILE"));
    // These options only mean something with --mqtt. Each is also in headlessOptions, so the
    // --headless check catches them first when --headless is missing.
    const QList<QCommandLineOption> gatewayOptions{topicPrefix, mqttCredentials, mqttCa, mqttBuffer, units};
    const QList<QCommandLineOption> headlessOptions{
        tcp,  udp,         address,         port,   log,        echo, quiet, udpIdle, logFormat, maxClients,
        mqtt, topicPrefix, mqttCredentials, mqttCa, mqttBuffer, units};
    shell.AddOption(headless);
    shell.AddOptions(headlessOptions);
    // The window takes Qt's own options (-platform, -style, ...).
    shell.AcceptWindowSystemOptions();
    // The shell is told that standard output was closed: it is now /dev/null, and --help or
    // --version output would vanish there (exit status 1).
    shell.SetStandardOutputClosed(stdoutClosed);
    // Parse returns an exit code when the run is already over (help, version or a bad option);
    // otherwise the run goes on.
    if (const std::optional<int> done = shell.Parse(argc, argv))
        return *done;

    if (!shell.IsSet(headless)) {
        // Any headless-only option without --headless is a usage error, reported under its long
        // name, the last of its names.
        for (const QCommandLineOption& option : headlessOptions) {
            if (shell.IsSet(option))
                return shell.UsageError(QStringLiteral("--%1 needs --headless").arg(option.names().constLast()));
        }
        // The server's sockets close with the window.
        return ProgramStart::RunWindow<CCenterServerDlg>(argc, argv, HostbenchInfo::kInfo);
    }
    // Both set or neither set is refused, because exactly one protocol is served.
    if (shell.IsSet(tcp) == shell.IsSet(udp))
        return shell.UsageError(QStringLiteral("choose one of --tcp and --udp"));

    HeadlessServer::Options options;
    // Exactly one of udp and tcp is set here, so testing udp alone decides the protocol.
    options.protocol = shell.IsSet(udp) ? CenterServer::Protocol::Udp : CenterServer::Protocol::Tcp;
    options.address = shell.Value(address);
    bool isNumber = false;
    // Only that the value is a number is checked here; its range is not checked in this function.
    options.port = shell.Value(port).toInt(&isNumber);
    if (!isNumber)
        return shell.UsageError(QStringLiteral("port must be a number: ") + shell.Value(port));
    options.logPath = shell.Value(log);
    // The option is set but its value is empty, as with an explicitly empty argument; that would
    // otherwise pass as no log file at all.
    if (shell.IsSet(log) && options.logPath.isEmpty())
        return shell.UsageError(QStringLiteral("--log needs a file or folder"));
    options.echo = shell.IsSet(echo);
    options.quiet = shell.IsSet(quiet);
    const std::optional<int> idle
        = shell.IntValue(udpIdle, HeadlessServer::kDefaultUdpIdleSeconds, 0, std::numeric_limits<int>::max());
    if (!idle)
        return shell.UsageExitCode();
    options.udpIdleSeconds = *idle;
    // FormatFromName accepts both, text or hex; any other name gives nothing and is a usage error.
    const std::optional<SessionLog::Format> format = SessionLog::FormatFromName(shell.Value(logFormat));
    if (!format)
        return shell.UsageError(QStringLiteral("--log-format must be both, text or hex: ") + shell.Value(logFormat));
    options.logFormat = *format;
    // The allowed range is 1 to kMaxClientsLimit, falling back to CenterServer::kSlotCount, the
    // same default the option's help text shows.
    const std::optional<int> slots
        = shell.IntValue(maxClients, CenterServer::kSlotCount, 1, HeadlessServer::kMaxClientsLimit);
    if (!slots)
        return shell.UsageExitCode();
    options.slotCount = *slots;
    // Passed on so the server knows that standard output was found closed at start.
    options.stdoutClosed = stdoutClosed;

    // Without --mqtt any gateway option is an error; the checks after this block run only for the
    // gateway.
    if (!shell.IsSet(mqtt)) {
        for (const QCommandLineOption& option : gatewayOptions) {
            if (shell.IsSet(option))
                return shell.UsageError(QStringLiteral("--%1 needs --mqtt").arg(option.names().constLast()));
        }
        return RunHeadless(argc, argv, std::move(options));
    }
    MqttLink::Options link;
    link.url = shell.Value(mqtt);
    QString error;
    // ParseUrl also tells whether the scheme asks for TLS, which the --mqtt-ca check below needs.
    const std::optional<MqttLink::Endpoint> endpoint = MqttLink::ParseUrl(link.url, &error);
    if (!endpoint)
        return shell.UsageError(error);
    link.topicPrefix = shell.Value(topicPrefix);
    // CheckPrefix returns an empty string for an accepted prefix and a reason otherwise.
    error = GatewayTopics::CheckPrefix(link.topicPrefix);
    if (!error.isEmpty())
        return shell.UsageError(QStringLiteral("--topic-prefix: ") + error);
    link.credentialsFile = shell.Value(mqttCredentials);
    if (shell.IsSet(mqttCredentials) && link.credentialsFile.isEmpty())
        return shell.UsageError(QStringLiteral("--mqtt-credentials needs a file"));
    link.caFile = shell.Value(mqttCa);
    if (shell.IsSet(mqttCa) && (link.caFile.isEmpty() || !endpoint->tls))
        return shell.UsageError(QStringLiteral("--mqtt-ca needs a file and an mqtts:// broker"));
    // Only a given --mqtt-buffer overrides link.buffer; a bad COUNT[,BYTES] value is a usage error
    // carrying ParseBufferOption's reason.
    if (shell.IsSet(mqttBuffer)) {
        const std::optional<UplinkBuffer::Limits> limits = MqttLink::ParseBufferOption(shell.Value(mqttBuffer), &error);
        if (!limits)
            return shell.UsageError(QStringLiteral("--mqtt-buffer: ") + error);
        link.buffer = *limits;
    }
    // The units path goes in the server options, not the link options, and the file is not opened
    // here, so a missing or unreadable file is not detected at this point.
    options.unitsPath = shell.Value(units);
    if (shell.IsSet(units) && options.unitsPath.isEmpty())
        return shell.UsageError(QStringLiteral("--units needs a file"));
    // link is copied into the options last, after every gateway check has passed.
    options.mqtt = link;
    return RunHeadless(argc, argv, std::move(options));
}
