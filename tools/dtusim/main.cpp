// dtusim: a simulated GPRS DTU on a pseudo-terminal. The first line on standard output is the
// path of the port to give the configuration tool (e.g. WIRECFG_COM1=<path> wirecfg).
#include "DeviceOptions.h"
#include "ProgramVersion.h"
#include "PtyPort.h"
#include "SimulatedDtu.h"
#include "UnixSignalWatcher.h"
#include "WirePacer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kStdinBlock = 1024;

QString Printable(const QByteArray& data)
{
    for (char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\r' && c != '\n' && c != '\t') || b == 0x7F)
            return QStringLiteral("[hex] ") + QString::fromLatin1(data.toHex(' ').toUpper());
    }
    return QString::fromLocal8Bit(data);
}

void PrintLine(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int IntOption(const QCommandLineParser& parser, const QString& name, int fallback, bool* ok)
{
    if (!parser.isSet(name))
        return fallback;
    bool valid = false;
    const int value = parser.value(name).toInt(&valid);
    if (!valid || value < 0) {
        PrintLine(stderr, QStringLiteral("dtusim: --%1 wants a number >= 0").arg(name));
        *ok = false;
    }
    return value;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dtusim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated GPRS DTU on a pseudo-terminal. Prints the port path on the first line.\n"
                       "Console: a line \"key\" presses the configuration key (as does SIGUSR1); a line \"next\"\n"
                       "puts the next unit on the jig (as does SIGUSR2): IMEI + 1, factory parameters (the state\n"
                       "file too), configuration mode. In run mode every other line is sent to the data center.\n"
                       "Exit status: 0 after SIGINT, SIGTERM or SIGHUP; 1 when the pseudo-terminal or its link\n"
                       "cannot be made; 2 for a bad option; 3 when the state file cannot be read or is damaged\n"
                       "(it is then left as it is)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Also make a symbolic link to the port at <path>."),
         QStringLiteral("path")},
        {QStringLiteral("code"),
         QStringLiteral("Security code for the login (default TOLVANE). Other users can read a command "
                        "line: prefer --code-file for a code that matters."),
         QStringLiteral("code")},
        {QStringLiteral("code-file"), QStringLiteral("Read the security code from the first line of <file>."),
         QStringLiteral("file")},
        {QStringLiteral("state"), QStringLiteral("Parameter storage file (default: kept in memory only)."),
         QStringLiteral("file")},
        {QStringLiteral("run"), QStringLiteral("Start in run mode instead of configuration mode.")},
        {QStringLiteral("no-pacing"), QStringLiteral("Write replies at once, not at 38400 baud.")},
        {QStringLiteral("bytes-per-second"), QStringLiteral("Line rate of replies (default 3840, i.e. 38400 baud)."),
         QStringLiteral("n")},
        {QStringLiteral("split-ms"), QStringLiteral("Cut every reply in two with a pause of <ms> between the halves."),
         QStringLiteral("ms")},
        {QStringLiteral("step-ms"), QStringLiteral("Pause between network-test progress lines (default 200)."),
         QStringLiteral("ms")},
        {QStringLiteral("no-sim"), QStringLiteral("Behave as without a SIM card.")},
        {QStringLiteral("invalid-sim"), QStringLiteral("Behave as with an invalid SIM card.")},
        {QStringLiteral("version-text"),
         QStringLiteral("Text of the version reply after \"+VER:\" (default SV2.43,HV1.0)."), QStringLiteral("text")},
        {QStringLiteral("imei"),
         QStringLiteral("IMEI reported in the status reply: 15 digits (default 868120034567890)."),
         QStringLiteral("imei")},
        {QStringLiteral("local-ip"), QStringLiteral("Address the simulated network hands out (default 127.0.0.1)."),
         QStringLiteral("address")},
        {QStringLiteral("allow-remote"), QStringLiteral("Let the unit reach centers other than this machine.")},
        {QStringLiteral("verbose"),
         QStringLiteral("Log requests and per-request turnaround (receive to reply start, "
                        "microseconds) on standard error.")},
    });
    parser.process(app);

    DeviceOptions options;
    bool ok = true;
    if (parser.isSet(QStringLiteral("code")))
        options.securityCode = parser.value(QStringLiteral("code")).toLocal8Bit();
    if (parser.isSet(QStringLiteral("code-file"))) {
        QFile codeFile(parser.value(QStringLiteral("code-file")));
        if (!codeFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "dtusim: cannot read %s: %s\n", qPrintable(codeFile.fileName()),
                         qPrintable(codeFile.errorString()));
            return 1;
        }
        QByteArray line = codeFile.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        options.securityCode = line;
    }
    if (parser.isSet(QStringLiteral("version-text")))
        options.versionText = parser.value(QStringLiteral("version-text")).toLocal8Bit();
    if (parser.isSet(QStringLiteral("imei"))) {
        options.imei = parser.value(QStringLiteral("imei")).toLocal8Bit();
        if (!SimulatedDtu::IsImei(options.imei)) {
            PrintLine(stderr, QStringLiteral("dtusim: --imei wants 15 digits"));
            ok = false;
        }
    }
    if (parser.isSet(QStringLiteral("local-ip")))
        options.localAddress = parser.value(QStringLiteral("local-ip")).toLatin1();
    if (parser.isSet(QStringLiteral("no-sim")))
        options.sim = DeviceOptions::Sim::Missing;
    else if (parser.isSet(QStringLiteral("invalid-sim")))
        options.sim = DeviceOptions::Sim::Invalid;
    options.allowRemote = parser.isSet(QStringLiteral("allow-remote"));
    options.testStepMs = IntOption(parser, QStringLiteral("step-ms"), options.testStepMs, &ok);
    const int splitMs = IntOption(parser, QStringLiteral("split-ms"), 0, &ok);
    int rate = IntOption(parser, QStringLiteral("bytes-per-second"), WirePacer::kDefaultBytesPerSecond, &ok);
    if (parser.isSet(QStringLiteral("no-pacing")))
        rate = 0;
    if (!ok)
        return 2;
    const bool verbose = parser.isSet(QStringLiteral("verbose"));

    // The stored parameters come first: a state file that cannot be read whole stops the
    // program before any port exists, and the file is left as it is.
    SimulatedDtu dtu(options, parser.value(QStringLiteral("state")));
    if (const Result<> loaded = dtu.LoadStorage(); !loaded) {
        PrintLine(stderr, QStringLiteral("dtusim: ") + loaded.error());
        return 3;
    }

    PtyPort port;
    if (const Result<> opened = port.Open(); !opened) {
        PrintLine(stderr, QStringLiteral("dtusim: cannot create a pseudo-terminal: ") + opened.error());
        return 1;
    }
    if (parser.isSet(QStringLiteral("link"))) {
        if (const Result<> linked = port.MakeLink(parser.value(QStringLiteral("link"))); !linked) {
            PrintLine(stderr, QStringLiteral("dtusim: ") + linked.error());
            return 1;
        }
    }
    PrintLine(stdout, port.SlavePath());

    WirePacer pacer([&port](const QByteArray& bytes) { return port.Write(bytes); });
    pacer.SetBytesPerSecond(rate);
    pacer.SetSplitPauseMs(splitMs);

    // Receive time of the request being handled, for the turnaround log.
    qint64 receivedNs = -1;
    QObject::connect(&port, &PtyPort::Received, &dtu, [&](const QByteArray& bytes) {
        receivedNs = pacer.Clock().nsecsElapsed();
        if (verbose)
            PrintLine(stderr, QStringLiteral("<- ") + Printable(bytes).trimmed());
        dtu.ReceiveSerial(bytes);
    });
    QObject::connect(&dtu, &SimulatedDtu::SerialOutput, &pacer,
                     [&](const QByteArray& bytes, const QByteArray& command) {
                         if (command.isEmpty())
                             pacer.Send(bytes);
                         else
                             pacer.Send(bytes, command, receivedNs);
                     });
    if (verbose) {
        QObject::connect(&pacer, &WirePacer::Turnaround, &dtu, [](const QByteArray& label, qint64 us) {
            PrintLine(stderr, QStringLiteral("turnaround %1 %2 us").arg(QString::fromLatin1(label)).arg(us));
        });
    }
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
        if (n <= 0) {
            console.setEnabled(false);  // end of input: keep running on the port alone
            return;
        }
        consoleLine.append(buffer, static_cast<qsizetype>(n));
        qsizetype nl = 0;
        while ((nl = consoleLine.indexOf('\n')) >= 0) {
            QByteArray line = consoleLine.left(nl);
            consoleLine.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.trimmed() == "key")
                dtu.PressKey();
            else if (line.trimmed() == "next")
                dtu.NextUnit();
            else if (!line.isEmpty())
                dtu.SendConsoleData(line);
        }
    });

    dtu.PowerOn(parser.isSet(QStringLiteral("run")));
    return app.exec();
}
