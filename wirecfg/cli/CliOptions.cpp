#include "CliOptions.h"

#include "CliCommands.h"
#include "CliExit.h"
#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace CliCommandLine {

namespace {

constexpr int kLongestWait = 86400;  // a day, well inside the timer's range in ms

struct Options {
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("COM1..COM9 (resolved as the window does: WIRECFG_COMn, else the n-th of "
                                           "/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*) or a serial device path (a name "
                                           "with a /, or a file in this folder; otherwise /dev/NAME)."),
                            QStringLiteral("PORT")};
    QCommandLineOption wait{QStringLiteral("wait"),
                            QStringLiteral("Wait this long for the device's configuration mode (default 60)."),
                            QStringLiteral("SECONDS")};
    QCommandLineOption now{QStringLiteral("now"),
                           QStringLiteral("The device is already in configuration mode: check that with a login "
                                          "without the code (QK+LOGIN=, answered only in configuration mode), then "
                                          "log in; without that answer within 5 s stop, the code unsent.")};
    QCommandLineOption codeFile{QStringLiteral("code-file"),
                                QStringLiteral("Read the security code from FILE (first line); otherwise "
                                               "WIRECFG_SECURITY_CODE, otherwise the factory code."),
                                QStringLiteral("FILE")};
    QCommandLineOption format{QStringLiteral("format"), QStringLiteral("Output of read: ini (default) or json."),
                              QStringLiteral("ini|json")};
    QCommandLineOption noSave{QStringLiteral("no-save"),
                              QStringLiteral("apply: stop after the verify (the device stays in configuration mode).")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("apply: print the lines that would be written, write none.")};
    QCommandLineOption stay{QStringLiteral("stay"),
                            QStringLiteral("Stay in configuration mode after a command that only reads.")};
    QCommandLineOption showSecrets{QStringLiteral("show-secrets"),
                                   QStringLiteral("Show passwords and the security code instead of ***.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("No progress messages (warnings and the configuration-key prompt stay).")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QStringLiteral("Also log every line sent and received.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This text.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("The program's version.")};

    // The options a user gives for a command (help and version stand alone).
    QList<const QCommandLineOption*> Given() const
    {
        return {&port, &wait, &now, &codeFile, &format, &noSave, &dryRun, &stay, &showSecrets, &quiet, &verbose};
    }
};

void SetUp(QCommandLineParser& parser, const Options& o)
{
    // getopt's forms: -pPORT, -p PORT, -qp PORT.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setApplicationDescription(
        QStringLiteral("Configures a GPRS DTU over its configuration port from the command line."));
    for (const QCommandLineOption* option : o.Given())
        parser.addOption(*option);
    parser.addOption(o.help);
    parser.addOption(o.version);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("One of the commands below."),
                                 QStringLiteral("COMMAND"));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The settings file of diff, apply, backup."),
                                 QStringLiteral("[FILE]"));
}

// Whether an option given (by its long name) applies to the command, with the options given.
bool Applies(const QString& option, const CliCommands::Command& command, const CliOptions& options)
{
    using AtEnd = CliCommands::AtEnd;
    if (option == QLatin1String("port") || option == QLatin1String("wait") || option == QLatin1String("now")
        || option == QLatin1String("code-file"))
        return command.usesDevice;
    if (option == QLatin1String("stay"))
        return command.atEnd == AtEnd::LeavesUnlessStay || (command.name == QLatin1String("apply") && options.dryRun);
    // The passwords appear in the verbose log of every command.
    if (option == QLatin1String("show-secrets") && options.verbose)
        return true;
    if (option == QLatin1String("format") || option == QLatin1String("no-save") || option == QLatin1String("dry-run")
        || option == QLatin1String("show-secrets"))
        return command.options.contains(option);
    return true;
}

Parsed UsageError(const QString& text) { return {Parsed::Kind::UsageError, {}, text}; }

// "  name  text" with text wrapped at 79 columns under its first line, as the options are.
QString Entry(const QString& name, const QString& text, int nameWidth)
{
    constexpr int kWidth = 79;
    const QString indent(2 + nameWidth, QLatin1Char(' '));
    QString out = QStringLiteral("  ") + name.leftJustified(nameWidth);
    int column = int(out.size());
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (!first && column + 1 + word.size() > kWidth) {
            out += QLatin1Char('\n') + indent;
            column = int(indent.size());
        } else if (!first) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += int(word.size());
        first = false;
    }
    return out + QLatin1Char('\n');
}

}  // namespace

Parsed Parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options o;
    SetUp(parser, o);
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    if (parser.isSet(o.help))
        return {Parsed::Kind::Help, {}, HelpText()};
    if (parser.isSet(o.version))
        return {Parsed::Kind::Version, {}, QStringLiteral("wirecfg-cli ") + QLatin1String(ProgramVersion::kText)};

    CliOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    options.command = positional.first();
    const CliCommands::Command* command = CliCommands::Find(options.command);
    if (!command)
        return UsageError(QStringLiteral("unknown command '%1'").arg(options.command));
    options.operands = positional.mid(1);
    options.port = parser.value(o.port);
    // COM1 to COM9 are the window's ports; COM10 is no device path either.
    const QRegularExpression anyCom(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression windowCom(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption);
    if (anyCom.match(options.port).hasMatch() && !windowCom.match(options.port).hasMatch())
        return UsageError(QStringLiteral("the ports are COM1 to COM9, or a device path"));
    if (parser.isSet(o.wait)) {
        bool ok = false;
        options.waitSeconds = parser.value(o.wait).toInt(&ok);
        if (!ok || options.waitSeconds < 0 || options.waitSeconds > kLongestWait)
            return UsageError(QStringLiteral("--wait takes a number of seconds from 0 to %1").arg(kLongestWait));
    }
    options.now = parser.isSet(o.now);
    options.codeFile = parser.value(o.codeFile);
    if (parser.isSet(o.format)) {
        options.format = parser.value(o.format);
        if (options.format != QLatin1String("ini") && options.format != QLatin1String("json"))
            return UsageError(QStringLiteral("--format takes ini or json"));
    }
    options.noSave = parser.isSet(o.noSave);
    options.dryRun = parser.isSet(o.dryRun);
    options.stay = parser.isSet(o.stay);
    options.showSecrets = parser.isSet(o.showSecrets);
    options.quiet = parser.isSet(o.quiet);
    options.verbose = parser.isSet(o.verbose);
    if (options.quiet && options.verbose)
        return UsageError(QStringLiteral("--quiet and --verbose exclude each other"));

    // Each option given, by its long name (-p counts as --port).
    QStringList given;
    for (const QCommandLineOption* option : o.Given())
        if (parser.isSet(*option))
            given << option->names().last();
    for (const QString& option : given)
        if (!Applies(option, *command, options))
            return UsageError(QStringLiteral("--%1 does not apply to %2%3")
                                  .arg(option, command->name,
                                       option == QLatin1String("stay") && command->name == QLatin1String("apply")
                                           ? QStringLiteral(" (only with --dry-run)")
                                           : QString()));
    if (options.now && parser.isSet(o.wait))
        return UsageError(QStringLiteral("--now and --wait exclude each other"));
    return {Parsed::Kind::Run, options, QString()};
}

QString HelpText()
{
    QCommandLineParser parser;
    const Options o;
    SetUp(parser, o);
    QString text = parser.helpText();
    // The program by its name, wherever it was started from.
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(QStringLiteral("Usage: ")) && options > 0)
        text.replace(7, options - 7, QStringLiteral("wirecfg-cli"));

    text += QStringLiteral("\nCommands:\n");
    for (const CliCommands::Command& command : CliCommands::Table())
        text += Entry(command.synopsis, command.help, 21);
    text += QStringLiteral("\nFILE of diff and apply may be - for standard input; it is read once, before the\n"
                           "port is opened. read, diff, status, version, test, backup and apply --dry-run\n"
                           "leave configuration mode at their end (the device goes back to work) unless\n"
                           "--stay. Device texts in human output have control characters escaped (\\t,\n"
                           "\\x1b, \\\\).\n");

    text += QStringLiteral("\nExit status:\n");
    for (const auto& [code, meaning] : ExitCodes())
        text += Entry(code, meaning, 7);
    return text;
}

}  // namespace CliCommandLine
