// dtusim: a simulated GPRS DTU on a pseudo-terminal. The first line on standard output is the
// path of the port to give the configuration tool (e.g. WIRECFG_COM1=<path> wirecfg).
#include "CodeFile.h"
#include "DeviceOptions.h"
#include "Gbk.h"
#include "ProgramShell.h"
#include "ProgramVersion.h"
#include "PtyPort.h"
#include "SimulatedDtu.h"
#include "UnixSignalWatcher.h"
#include "WirePacer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

constexpr int kStdinBlock = 1024;

// Any control byte other than CR, LF and tab, or DEL, switches the whole block to spaced
// upper-case hex, so bytes 01 41 print as "[hex] 01 41".
QString Printable(const QByteArray& data)
{
    for (char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\r' && c != '\n' && c != '\t') || b == 0x7F)
            return QStringLiteral("[hex] ") + QString::fromLatin1(data.toHex(' ').toUpper());
    }
    return QString::fromLocal8Bit(data);
}

// Flushing each line lets a reader on a pipe see the port path and each note at once.
void PrintLine(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Exit status of dtusim (dtusim(1)).
enum ExitCode {
    kExitStopped = 0,  // SIGINT, SIGTERM or SIGHUP
    kExitPortFailed = 1,  // the pseudo-terminal or its --link cannot be made
    kExitUsage = 2,  // a bad option or option value, or a --code-file that cannot be read
    kExitStateFailed = 3,  // the state file cannot be read or is damaged (it is left as it is)
};

}  // namespace

int main(int argc, char* argv[])
{
    // The exit-status text here follows ExitCode, and kExitUsage is given as the status for usage
    // errors.
    ProgramShell shell(
        {QStringLiteral("dtusim"), QStringLiteral("[OPTION]..."),
         QStringLiteral("Simulated GPRS DTU on a pseudo-terminal. Prints the port path on the first line.\n"
                        "Console: a line \"key\" presses the configuration key (as does SIGUSR1); a line \"next\"\n"
                        "puts the next unit on the jig (as does SIGUSR2): IMEI + 1, factory parameters (the state\n"
                        "file too), configuration mode. In run mode every other line is sent to the data center."),
         QStringLiteral("  0  stopped by SIGINT, SIGTERM or SIGHUP (or --help, --version)\n"
                        "  1  the pseudo-terminal or its link cannot be made, or standard output\n"
                        "     could not take --help or --version\n"
                        "  2  a bad option or option value, or a --code-file that cannot be read\n"
                        "  3  the state file cannot be read or is damaged (it is then left as it is)\n"),
         kExitUsage});
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make a symbolic link to the port at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption code(
        QStringLiteral("code"),
        QStringLiteral("Security code for the login (default TOLVANE). Other users can read a "
                       "command line: prefer --code-file for a code that matters."),
        QStringLiteral("code"));
    const QCommandLineOption codeFile(QStringLiteral("code-file"),
                                      QStringLiteral("Read the security code from the first line of <file>."),
                                      QStringLiteral("file"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Parameter storage file (default: kept in memory only)."),
                                   QStringLiteral("file"));
    const QCommandLineOption run(QStringLiteral("run"),
                                 QStringLiteral("Start in run mode instead of configuration mode."));
    const QCommandLineOption noPacing(QStringLiteral("no-pacing"),
                                      QStringLiteral("Write replies at once, not at 38400 baud."));
    const QCommandLineOption bytesPerSecond(QStringLiteral("bytes-per-second"),
                                            QStringLiteral("Line rate of replies (default 3840, i.e. 38400 baud)."),
                                            QStringLiteral("n"));
    const QCommandLineOption splitMs(QStringLiteral("split-ms"),
                                     QStringLiteral("Cut every reply in two with a pause of <ms> between the halves."),
                                     QStringLiteral("ms"));
    const QCommandLineOption stepMs(QStringLiteral("step-ms"),
                                    QStringLiteral("Pause between network-test progress lines (default 200)."),
                                    QStringLiteral("ms"));
    const QCommandLineOption noSim(QStringLiteral("no-sim"), QStringLiteral("Behave as without a SIM card."));
    const QCommandLineOption invalidSim(QStringLiteral("invalid-sim"),
                                        QStringLiteral("Behave as with an invalid SIM card."));
    const QCommandLineOption versionText(
        QStringLiteral("version-text"),
        QStringLiteral("Text of the version reply after \"+VER:\" (default SV2.43,HV1.0)."), QStringLiteral("text"));
    const QCommandLineOption imei(
        QStringLiteral("imei"),
        QStringLiteral("IMEI reported in the status reply: 15 digits (default 868120034567890)."),
        QStringLiteral("imei"));
    const QCommandLineOption localIp(QStringLiteral("local-ip"),
                                     QStringLiteral("Address the simulated network hands out (default 127.0.0.1)."),
                                     QStringLiteral("address"));
    const QCommandLineOption allowRemote(QStringLiteral("allow-remote"),
                                         QStringLiteral("Let the unit reach centers other than this machine."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Log requests and per-request turnaround (receive to reply start, "
                                                    "microseconds) on standard error."));
    shell.AddOptions({link, code, codeFile, state, run, noPacing, bytesPerSecond, splitMs, stepMs, noSim, invalidSim,
                      versionText, imei, localIp, allowRemote, verbose});
    // Parse returns a status when the run already ends there, as with --help, --version or a bad
    // option.
    if (const std::optional<int> done = shell.Parse(argc, argv))
        return *done;

    DeviceOptions options;
    if (shell.IsSet(code))
        options.securityCode = shell.Value(code).toLocal8Bit();
    // --code-file is read after --code, so when both are given the file's code wins.
    if (shell.IsSet(codeFile)) {
        // A code file that cannot be read is a bad option: the unit never starts on the default code.
        CodeFile::Code read;
        if (const Result<CodeFile::Failure> done = CodeFile::Read(shell.Value(codeFile), read); !done)
            return shell.UsageError(done.error());
        // A warning does not stop the run; the code read is still used.
        if (!read.warning.isEmpty())
            fprintf(stderr, "dtusim: warning: %s\n", qPrintable(read.warning));
        // The device compares the GBK bytes of the login line's value.
        const std::optional<QByteArray> bytes = Gbk::Encode(read.code);
        if (!bytes)
            return shell.UsageError(
                QStringLiteral("the code in %1 has a character without a GBK form").arg(shell.Value(codeFile)));
        options.securityCode = *bytes;
    }
    if (shell.IsSet(versionText))
        options.versionText = shell.Value(versionText).toLocal8Bit();
    if (shell.IsSet(imei)) {
        options.imei = shell.Value(imei).toLocal8Bit();
        if (!SimulatedDtu::IsImei(options.imei))
            return shell.UsageError(QStringLiteral("--imei wants 15 digits"));
    }
    if (shell.IsSet(localIp))
        options.localAddress = shell.Value(localIp).toLatin1();
    // --no-sim is checked first, so with both options the SIM counts as missing.
    if (shell.IsSet(noSim))
        options.sim = DeviceOptions::Sim::Missing;
    else if (shell.IsSet(invalidSim))
        options.sim = DeviceOptions::Sim::Invalid;
    options.allowRemote = shell.IsSet(allowRemote);
    constexpr int kMost = std::numeric_limits<int>::max();
    // The three numbers are read in a chain, each only when the one before it was valid. A missing
    // option gives the default shown, and any value outside 0 to int max leaves rate empty, so the
    // program ends with kExitUsage.
    const std::optional<int> step = shell.IntValue(stepMs, options.testStepMs, 0, kMost);
    const std::optional<int> split = step ? shell.IntValue(splitMs, 0, 0, kMost) : std::nullopt;
    std::optional<int> rate
        = split ? shell.IntValue(bytesPerSecond, WirePacer::kDefaultBytesPerSecond, 0, kMost) : std::nullopt;
    if (!rate)
        return kExitUsage;
    options.testStepMs = *step;
    // --no-pacing overrides --bytes-per-second; a rate of 0 writes as fast as the pty takes bytes.
    if (shell.IsSet(noPacing))
        rate = 0;
    const bool verboseLog = shell.IsSet(verbose);

    // Only now is there an application: a usage error needs none.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dtusim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    // The stored parameters come first: a state file that cannot be read whole stops the
    // program before any port exists, and the file is left as it is.
    SimulatedDtu dtu(options, shell.Value(state));
    // Storage is read before the port exists, so a damaged state file ends the run before the tool
    // can ever open a port.
    if (const Result<> loaded = dtu.LoadStorage(); !loaded) {
        PrintLine(stderr, QStringLiteral("dtusim: ") + loaded.error());
        return kExitStateFailed;
    }

    PtyPort port;
    if (const Result<> opened = port.Open(); !opened) {
        PrintLine(stderr, QStringLiteral("dtusim: cannot create a pseudo-terminal: ") + opened.error());
        return kExitPortFailed;
    }
    if (shell.IsSet(link)) {
        if (const Result<> linked = port.MakeLink(shell.Value(link)); !linked) {
            PrintLine(stderr, QStringLiteral("dtusim: ") + linked.error());
            return kExitPortFailed;
        }
    }
    // The path is printed only after the port and any link are ready, and it is the first line on
    // standard output.
    PrintLine(stdout, port.SlavePath());

    // Write returns 0 when the pty buffer is full, and the pacer then retries after its retry
    // pause.
    WirePacer pacer([&port](const QByteArray& bytes) { return port.Write(bytes); });
    pacer.SetBytesPerSecond(*rate);
    // Dereferencing split is valid here, because rate could only hold a value when split did.
    pacer.SetSplitPauseMs(*split);

    // Receive time of the request being handled, for the turnaround log.
    qint64 receivedNs = -1;
    QObject::connect(&port, &PtyPort::Received, &dtu, [&](const QByteArray& bytes) {
        // Each read is stamped before ReceiveSerial runs, so replies emitted inside that call are
        // timed from it. A request that spans two reads is timed from the later one.
        receivedNs = pacer.Now();
        if (verboseLog)
            PrintLine(stderr, QStringLiteral("<- ") + Printable(bytes).trimmed());
        dtu.ReceiveSerial(bytes);
    });
    QObject::connect(&dtu, &SimulatedDtu::SerialOutput, &pacer,
                     [&](const QByteArray& bytes, const QByteArray& command) {
                         // Output with no command, such as test progress or a reply for an expired
                         // line, is queued without timing.
                         if (command.isEmpty())
                             pacer.Send(bytes);
                         else
                             pacer.Send(bytes, command, receivedNs);
                     });
    if (verboseLog) {
        // Turnaround is connected only with --verbose; the pacer measures it either way.
        QObject::connect(&pacer, &WirePacer::Turnaround, &dtu, [](const QByteArray& label, qint64 us) {
            PrintLine(stderr, QStringLiteral("turnaround %1 %2 us").arg(QString::fromLatin1(label)).arg(us));
        });
    }
    // Notes share standard output, after the port path line.
    QObject::connect(&dtu, &SimulatedDtu::Note, &app,
                     [](const QString& text) { PrintLine(stdout, QStringLiteral("dtusim: ") + text); });
    QObject::connect(&dtu, &SimulatedDtu::CenterData, &app,
                     [](const QByteArray& data) { PrintLine(stdout, QStringLiteral("center> ") + Printable(data)); });

    UnixSignalWatcher signalWatcher;
    signalWatcher.Watch(SIGUSR1);
    signalWatcher.Watch(SIGUSR2);
    signalWatcher.Watch(SIGINT);
    signalWatcher.Watch(SIGTERM);
    signalWatcher.Watch(SIGHUP);
    // SIGUSR1 and SIGUSR2 act like the console commands. Every other watched signal quits, so
    // app.exec returns 0, which is kExitStopped.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::Raised, &app, [&](int signalNumber) {
        if (signalNumber == SIGUSR1)
            dtu.PressKey();
        else if (signalNumber == SIGUSR2)
            dtu.NextUnit();
        else
            QCoreApplication::quit();
    });

    // Console: "key" presses the key, "next" puts the next unit on the jig; other lines are
    // data in run mode.
    QByteArray consoleLine;
    QSocketNotifier console(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&console, &QSocketNotifier::activated, &dtu, [&] {
        char buffer[kStdinBlock];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input or on a read error the notifier is disabled, so it does not keep firing
        // on a closed descriptor.
        if (n <= 0) {
            console.setEnabled(false);  // end of input: keep running on the port alone
            return;
        }
        // A read may hold part of a line or several lines, so bytes gather here until a '\n' ends
        // a line.
        consoleLine.append(buffer, static_cast<qsizetype>(n));
        qsizetype nl = 0;
        while ((nl = consoleLine.indexOf('\n')) >= 0) {
            QByteArray line = consoleLine.left(nl);
            consoleLine.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // "  key \r\n" becomes "  key" after the chop, and trimming that gives "key". Data
            // lines are sent as typed, without trimming and without the '\n', and empty lines are
            // ignored.
            if (line.trimmed() == "key")
                dtu.PressKey();
            else if (line.trimmed() == "next")
                dtu.NextUnit();
            else if (!line.isEmpty())
                dtu.SendConsoleData(line);
        }
    });

    // Power comes on only after every connection is made, so the first mode announcement already
    // reaches the pacer and the note output.
    dtu.PowerOn(shell.IsSet(run));
    return app.exec();
}
