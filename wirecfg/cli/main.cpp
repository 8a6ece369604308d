// wirecfg-cli: configures a GPRS DTU over its configuration port without a window.
#include "CliTool.h"
#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const QStringList kCommands{QStringLiteral("ports"),  QStringLiteral("read"),    QStringLiteral("diff"),
                            QStringLiteral("apply"),  QStringLiteral("backup"),  QStringLiteral("test"),
                            QStringLiteral("status"), QStringLiteral("version"), QStringLiteral("reset")};

int UsageError(const QString& text)
{
    fprintf(stderr, "wirecfg-cli: %s\nTry 'wirecfg-cli --help'.\n", text.toUtf8().constData());
    return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wirecfg-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, QString(), QStringLiteral("PORT"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption now(QStringLiteral("now"));
    const QCommandLineOption codeFile(QStringLiteral("code-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("FORMAT"));
    const QCommandLineOption noSave(QStringLiteral("no-save"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption showSecrets(QStringLiteral("show-secrets"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, wait, now, codeFile, format, noSave, dryRun, showSecrets, quiet, verbose, help, version});
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        fputs(CliTool::Usage().toUtf8().constData(), stdout);
        return kExitDone;
    }
    if (parser.isSet(version)) {
        fprintf(stdout, "wirecfg-cli %s\n", ProgramVersion::kText);
        return kExitDone;
    }

    CliOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    options.command = positional.first();
    if (!kCommands.contains(options.command))
        return UsageError(QStringLiteral("unknown command '%1'").arg(options.command));
    options.operands = positional.mid(1);
    options.port = parser.value(port);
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
    options.showSecrets = parser.isSet(showSecrets);
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    if (options.quiet && options.verbose)
        return UsageError(QStringLiteral("--quiet and --verbose exclude each other"));

    CliTool tool(options);
    return tool.Run();
}
