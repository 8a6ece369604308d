/*
 * Turns wirecfg-cli's argument list into a CliOptions and builds its --help text. Parse sets up a
 * QCommandLineParser with SetUp from one Options set and finds the command in CliCommands' table.
 * It then reads and range-checks each option into CliOptions and rejects any option that Applies
 * says the command does not use. Every failure returns a Parsed of kind UsageError with its
 * message. Help and version are answered before any command is looked at, so they work without
 * one. HelpText sets up the same parser and adds the command table and the exit codes, laid out by
 * Entry.
 */
#include "CliOptions.h"

#include "CliCommands.h"
#include "CliExit.h"
#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace CliCommandLine {

namespace {

// 86400 × 1000 = 86,400,000 ms, far below an int's 2,147,483,647.
constexpr int kLongestWait = 86400;  // a day, well inside the timer's range in ms
constexpr int kLongestRecordWait = 10;  // the record's longest busy time-out, in s

// Each option is defined once here, so Parse and HelpText build identical parsers from the same
// definitions.
struct Options {
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("COM1..COM9 (resolved as the window does: WIRECFG_COMn, else the n-th of "
                                           "/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*) or a serial device path (a name "
                                           "with a /, or a file in this folder; otherwise /dev/NAME). station: once "
                                           "per port."),
                            QStringLiteral("PORT")};
    QCommandLineOption wait{QStringLiteral("wait"),
                            QStringLiteral("Wait this long for the device's configuration mode (default 60). "
                                           "station: for each next unit; a port stops after that long without one "
                                           "(default: no limit)."),
                            QStringLiteral("SECONDS")};
    QCommandLineOption now{QStringLiteral("now"),
                           QStringLiteral("The device is already in configuration mode: check that with a login "
                                          "without the code (QK+LOGIN=, answered only in configuration mode), then "
                                          "log in; without that answer within 5 s stop, the code unsent.")};
    QCommandLineOption codeFile{QStringLiteral("code-file"),
                                QStringLiteral("Read the security code from FILE (first line); otherwise "
                                               "WIRECFG_SECURITY_CODE, otherwise the factory code."),
                                QStringLiteral("FILE")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Output of read: ini (default) or json; of station: text (default; a "
                                             "live view on a terminal) or json (JSON lines); of record: csv "
                                             "(default) or json (JSON lines)."),
                              QStringLiteral("FORMAT")};
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("station: the settings file every unit gets (the window's format)."),
                                QStringLiteral("FILE")};
    QCommandLineOption units{QStringLiteral("units"),
                             QStringLiteral("station: the units table (CSV: unit, imei, parameter columns)."),
                             QStringLiteral("FILE")};
    QCommandLineOption record{QStringLiteral("record"),
                              QStringLiteral("station: the record (SQLite), made when missing; several stations "
                                             "may share it."),
                              QStringLiteral("FILE")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("station: stop after N units (all ports together)."), QStringLiteral("N")};
    QCommandLineOption again{QStringLiteral("again"),
                             QStringLiteral("station: provision a unit again that comes back right after its own "
                                            "save on the same port.")};
    QCommandLineOption recordSecrets{QStringLiteral("record-secrets"),
                                     QStringLiteral("station: keep passwords in the record in the clear (default "
                                                    "***).")};
    QCommandLineOption recordWait{QStringLiteral("record-wait"),
                                  QStringLiteral("station: wait at most SEC seconds (0 to 10, default 10) for another "
                                                 "station's hold on the record; then nothing is written to the "
                                                 "device."),
                                  QStringLiteral("SEC")};
    QCommandLineOption unit{QStringLiteral("unit"), QStringLiteral("record: only this unit's attempts."),
                            QStringLiteral("UNIT")};
    QCommandLineOption imei{QStringLiteral("imei"), QStringLiteral("record: only this IMEI's attempts."),
                            QStringLiteral("IMEI")};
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
        // Only options listed here go through the copy into the given list and so the Applies
        // check. An option added to the parser but left out of this list is never checked against
        // the command.
        return {&port,  &wait,        &now,           &codeFile,   &format,   &noSave, &dryRun,
                &stay,  &showSecrets, &quiet,         &verbose,    &settings, &units,  &record,
                &count, &again,       &recordSecrets, &recordWait, &unit,     &imei};
    }
};

void SetUp(QCommandLineParser& parser, const Options& o)
{
    // getopt's forms: -pPORT, -p PORT, -qp PORT.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setApplicationDescription(
        QStringLiteral("Configures a GPRS DTU over its configuration port from the command line."));
    // QCommandLineParser lists options in the order they were added, so --help shows these first,
    // then help and version.
    for (const QCommandLineOption* option : o.Given())
        parser.addOption(*option);
    parser.addOption(o.help);
    parser.addOption(o.version);
    // The positional names only shape the usage line and the help. Parse reads all positionals
    // itself: the first is the command and the rest are operands.
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("One of the commands below."),
                                 QStringLiteral("COMMAND"));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The settings file of diff, apply, backup; the record of record."),
                                 QStringLiteral("[FILE]"));
}

// Whether an option given (by its long name) applies to the command, with the options given.
bool Applies(const QString& option, const CliCommands::Command& command, const CliOptions& options)
{
    using AtEnd = CliCommands::AtEnd;
    using Kind = CliCommands::Kind;
    // These three need a port: either one device (Device) or a station's ports (Line).
    if (option == QLatin1String("port") || option == QLatin1String("wait") || option == QLatin1String("code-file"))
        return command.kind != Kind::Local;
    if (option == QLatin1String("now"))
        return command.kind == Kind::Device;
    // A station's ports log in parallel: one log of lines would mix them.
    if (option == QLatin1String("verbose"))
        return command.kind != Kind::Line;
    // --format is accepted only where the command's table entry lists formats.
    if (option == QLatin1String("format"))
        return !command.formats.isEmpty();
    // --stay fits commands that leave unless told to stay, and apply only with --dry-run, which
    // only reads.
    if (option == QLatin1String("stay"))
        return command.atEnd == AtEnd::LeavesUnlessStay || (command.name == QLatin1String("apply") && options.dryRun);
    // The passwords appear in the verbose log of every command.
    if (option == QLatin1String("show-secrets") && options.verbose)
        return true;
    // Without --verbose, show-secrets falls through to the command's own option list, like any
    // other option.
    if (option == QLatin1String("quiet") || option == QLatin1String("help") || option == QLatin1String("version"))
        return true;
    // Every other option must be in the command's own long-name list; an option that no table
    // entry names is refused for every command.
    return command.options.contains(option);
}

// The message travels with a default-constructed CliOptions.
Parsed UsageError(const QString& text) { return {Parsed::Kind::UsageError, {}, text}; }

// "  name  text" with text wrapped at 79 columns under its first line, as the options are.
QString Entry(const QString& name, const QString& text, int nameWidth)
{
    constexpr int kWidth = 79;
    const QString indent(2 + nameWidth, QLatin1Char(' '));
    QString out = QStringLiteral("  ") + name.leftJustified(nameWidth);
    // A name as long as the field would leave no gap before the text, so it gets a line of its own
    // and the text starts on the next line at the indent.
    if (name.size() >= nameWidth)  // a long name stands on a line of its own
        out = QStringLiteral("  ") + name + QLatin1Char('\n') + indent;
    // Either way the text starts at 2 + nameWidth: for nameWidth 21, that is column 23.
    int column = int(indent.size());
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // A word that would pass column 79 starts a new indented line. At column 75, a 4-letter
        // word needs 75+1+4=80 and wraps, while a 3-letter word ends at 79 and stays. The first
        // word never wraps, and a word longer than the room on a fresh line is placed anyway.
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
    // parse fails on an unknown option or a missing option value, and its own error text is
    // returned as it stands.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    // Help is checked before version and before the command, so "wirecfg-cli nosuch --help" prints
    // help instead of an error.
    if (parser.isSet(o.help))
        return {Parsed::Kind::Help, {}, HelpText()};
    if (parser.isSet(o.version))
        return {Parsed::Kind::Version, {}, QStringLiteral("wirecfg-cli ") + QLatin1String(ProgramVersion::kText)};

    CliOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    // The first positional is always taken as the command, even when it looks like a file name.
    options.command = positional.first();
    const CliCommands::Command* command = CliCommands::Find(options.command);
    if (!command)
        return UsageError(QStringLiteral("unknown command '%1'").arg(options.command));
    // Everything after the command is kept as operands; their count is not checked here.
    options.operands = positional.mid(1);
    options.ports = parser.values(o.port);
    // value(0) gives an empty string when no -p is given.
    options.port = options.ports.value(0);
    // Only a Line command may repeat -p.
    if (options.ports.size() > 1 && command->kind != CliCommands::Kind::Line)
        return UsageError(QStringLiteral("-p is given more than once; only station takes several ports"));
    // COM1 to COM9 are the window's ports; COM10 is no device path either.
    const QRegularExpression anyCom(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    // "COM12" and "COM0" match anyCom but not windowCom and are refused. "com3" matches both,
    // because case is ignored, and passes. "/dev/ttyUSB0" matches neither and passes as a path.
    const QRegularExpression windowCom(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& port : options.ports) {
        if (anyCom.match(port).hasMatch() && !windowCom.match(port).hasMatch())
            return UsageError(QStringLiteral("the ports are COM1 to COM9, or a device path"));
        // A port given twice is reported as soon as the loop reaches its first occurrence.
        if (options.ports.count(port) > 1)
            return UsageError(QStringLiteral("port %1 is given twice").arg(port));
    }
    // waitGiven lets later code tell an explicit --wait from the default.
    options.waitGiven = parser.isSet(o.wait);
    if (parser.isSet(o.wait)) {
        bool ok = false;
        // toInt fails on non-digits and on overflow, and the range check keeps 0 to kLongestWait:
        // "90s" is refused, while "0" is accepted.
        options.waitSeconds = parser.value(o.wait).toInt(&ok);
        if (!ok || options.waitSeconds < 0 || options.waitSeconds > kLongestWait)
            return UsageError(QStringLiteral("--wait takes a number of seconds from 0 to %1").arg(kLongestWait));
    }
    options.now = parser.isSet(o.now);
    options.codeFile = parser.value(o.codeFile);
    // The first listed format is the default; a command without formats gets an empty string.
    options.format = command->formats.value(0);
    // --format on a command without formats is not refused here; Applies refuses it below.
    if (parser.isSet(o.format) && !command->formats.isEmpty()) {
        options.format = parser.value(o.format);
        if (!command->formats.contains(options.format))
            return UsageError(QStringLiteral("--format of %1 takes %2")
                                  .arg(command->name, command->formats.join(QStringLiteral(" or "))));
    }
    options.settingsFile = parser.value(o.settings);
    options.unitsFile = parser.value(o.units);
    options.recordFile = parser.value(o.record);
    if (parser.isSet(o.count)) {
        bool ok = false;
        options.count = parser.value(o.count).toInt(&ok);
        // --count has no upper limit beyond an int's range.
        if (!ok || options.count < 1)
            return UsageError(QStringLiteral("--count takes a number of units from 1"));
    }
    options.again = parser.isSet(o.again);
    options.recordSecrets = parser.isSet(o.recordSecrets);
    if (parser.isSet(o.recordWait)) {
        bool ok = false;
        options.recordWaitSeconds = parser.value(o.recordWait).toInt(&ok);
        if (!ok || options.recordWaitSeconds < 0 || options.recordWaitSeconds > kLongestRecordWait)
            return UsageError(
                QStringLiteral("--record-wait takes a number of seconds from 0 to %1").arg(kLongestRecordWait));
    }
    options.unit = parser.value(o.unit);
    options.imei = parser.value(o.imei);
    // Both are tested with isSet, so even an empty --unit "" clashes with --imei.
    if (parser.isSet(o.unit) && parser.isSet(o.imei))
        return UsageError(QStringLiteral("--unit and --imei exclude each other"));
    options.noSave = parser.isSet(o.noSave);
    options.dryRun = parser.isSet(o.dryRun);
    options.stay = parser.isSet(o.stay);
    options.showSecrets = parser.isSet(o.showSecrets);
    options.quiet = parser.isSet(o.quiet);
    options.verbose = parser.isSet(o.verbose);
    // This runs before Applies, so "station --quiet --verbose" reports this clash instead of
    // --verbose not applying.
    if (options.quiet && options.verbose)
        return UsageError(QStringLiteral("--quiet and --verbose exclude each other"));

    // Each option given, by its long name (-p counts as --port).
    QStringList given;
    // names().last() is the long name, because the options with a short form list it first: "-p"
    // is recorded as "port".
    for (const QCommandLineOption* option : o.Given())
        if (parser.isSet(*option))
            given << option->names().last();
    // The first option that does not apply ends the parse. Options are checked in Given's order,
    // not the order they were typed. apply --stay without --dry-run gets a hint added to the
    // message.
    for (const QString& option : given)
        if (!Applies(option, *command, options))
            return UsageError(QStringLiteral("--%1 does not apply to %2%3")
                                  .arg(option, command->name,
                                       option == QLatin1String("stay") && command->name == QLatin1String("apply")
                                           ? QStringLiteral(" (only with --dry-run)")
                                           : QString()));
    // This runs after Applies, so on a station --now is reported as not applying before this clash
    // is reached.
    if (options.now && parser.isSet(o.wait))
        return UsageError(QStringLiteral("--now and --wait exclude each other"));
    // station's required inputs are checked last, so an option that does not apply is reported
    // before a missing file.
    if (command->kind == CliCommands::Kind::Line) {
        if (options.ports.isEmpty())
            return UsageError(QStringLiteral("station needs at least one -p PORT"));
        if (options.settingsFile.isEmpty() || options.unitsFile.isEmpty() || options.recordFile.isEmpty())
            return UsageError(QStringLiteral("station needs --settings FILE, --units FILE and --record FILE"));
    }
    return {Parsed::Kind::Run, options, QString()};
}

QString HelpText()
{
    QCommandLineParser parser;
    const Options o;
    SetUp(parser, o);
    // The parser's usage line names the program as it was started. The text between "Usage: " (7
    // characters) and " [options]" is replaced, so "Usage: ./build/wirecfg-cli [options]" becomes
    // "Usage: wirecfg-cli [options]".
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
                           "\\x1b, \\\\).\n"
                           "\nstation reads the settings file and checks the whole units table before a port\n"
                           "is opened. The table (UTF-8 CSV with a header) has a unit column, an optional\n"
                           "imei column and parameter columns named by device key (DEVICE, REGDATA, ...) or\n"
                           "settings-file key; a value may hold {unit} and {imei}. Each unit is recorded as\n"
                           "started before anything is written to its device; when the record cannot be\n"
                           "written, nothing is. Ctrl-C finishes the units in progress; a second one stops\n"
                           "before the next write. See man wirecfg-cli for the table and the record.\n");

    text += QStringLiteral("\nExit status:\n");
    // Exit codes get a 7-column field, enough for "128+N", and are listed in ExitCodes' order.
    for (const auto& [code, meaning] : ExitCodes())
        text += Entry(code, meaning, 7);
    return text;
}

}  // namespace CliCommandLine
