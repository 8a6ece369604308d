// wirecfg-cli: configures a GPRS DTU over its configuration port without a window.
#include "CliCommands.h"
#include "CliTool.h"
#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int UsageError(const QString& text)
{
    fprintf(stderr, "wirecfg-cli: %s\nTry 'wirecfg-cli --help'.\n", text.toUtf8().constData());
    return kExitUsage;
}

// Whether standard output was closed at start. A closed standard stream gets /dev/null, so
// that no descriptor opened later (the serial port) becomes 0, 1 or 2: the results would
// otherwise be written into the device.
bool GuardStandardStreams()
{
    bool stdoutClosed = false;
#ifdef Q_OS_UNIX
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    // A reader that went away (| head -1) is a write error reported like any other, after
    // the device was left as found, not a silent death in the middle of a command.
    ::signal(SIGPIPE, SIG_IGN);
#endif
    return stdoutClosed;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool stdoutClosed = GuardStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wirecfg-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    QCommandLineParser parser;
    // getopt's forms: -pPORT, -p PORT, -qp PORT.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, QString(), QStringLiteral("PORT"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption now(QStringLiteral("now"));
    const QCommandLineOption codeFile(QStringLiteral("code-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("FORMAT"));
    const QCommandLineOption noSave(QStringLiteral("no-save"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption stay(QStringLiteral("stay"));
    const QCommandLineOption showSecrets(QStringLiteral("show-secrets"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions(
        {port, wait, now, codeFile, format, noSave, dryRun, stay, showSecrets, quiet, verbose, help, version});
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(help) || parser.isSet(version)) {
        const QByteArray text = parser.isSet(help) ? CliTool::Usage().toUtf8()
                                                   : QByteArrayLiteral("wirecfg-cli ") + ProgramVersion::kText + '\n';
        if (stdoutClosed || fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
            || fflush(stdout) != 0) {
            fprintf(stderr, "wirecfg-cli: cannot write to standard output\n");
            return kExitOutput;
        }
        return kExitDone;
    }

    CliOptions options;
    options.stdoutClosed = stdoutClosed;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    options.command = positional.first();
    if (!CliCommands::Find(options.command))
        return UsageError(QStringLiteral("unknown command '%1'").arg(options.command));
    options.operands = positional.mid(1);
    options.port = parser.value(port);
    // COM1 to COM9 are the window's ports; COM10 is no device path either.
    if (QRegularExpression(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption)
            .match(options.port)
            .hasMatch()
        && !QRegularExpression(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption)
                .match(options.port)
                .hasMatch())
        return UsageError(QStringLiteral("the ports are COM1 to COM9, or a device path"));
    if (parser.isSet(wait)) {
        bool ok = false;
        options.waitSeconds = parser.value(wait).toInt(&ok);
        constexpr int kLongestWait = 86400;  // a day, well inside the timer's range in ms
        if (!ok || options.waitSeconds < 0 || options.waitSeconds > kLongestWait)
            return UsageError(QStringLiteral("--wait takes a number of seconds from 0 to %1").arg(kLongestWait));
    }
    options.now = parser.isSet(now);
    options.codeFile = parser.value(codeFile);
    if (parser.isSet(format)) {
        options.format = parser.value(format);
        if (options.format != QLatin1String("ini") && options.format != QLatin1String("json"))
            return UsageError(QStringLiteral("--format takes ini or json"));
    }
    options.noSave = parser.isSet(noSave);
    options.dryRun = parser.isSet(dryRun);
    options.stay = parser.isSet(stay);
    options.showSecrets = parser.isSet(showSecrets);
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    if (options.quiet && options.verbose)
        return UsageError(QStringLiteral("--quiet and --verbose exclude each other"));
    QStringList given;
    for (const QString& name : parser.optionNames()) {
        // The long name of each option given (-p counts as --port).
        for (const QCommandLineOption* o :
             {&port, &wait, &now, &codeFile, &format, &noSave, &dryRun, &stay, &showSecrets, &quiet, &verbose})
            if (o->names().contains(name))
                given << o->names().last();
    }
    if (const QString misuse = CliTool::OptionMisuse(options, given); !misuse.isEmpty())
        return UsageError(misuse);

    CliTool tool(options);
    return tool.Run();
}
