/*
 * Wraps a QCommandLineParser so every program parses the same way: the constructor registers help
 * and version, AddOption refuses undescribed options, and Parse answers help or version on stdout
 * or reports a usage error as one stderr line. Options must be added before Parse; values are then
 * read through IsSet, Value and IntValue.
 */
#include "ProgramShell.h"

#include "ProgramVersion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Whether the whole text reached the stream.
bool Write(FILE* stream, const QString& text)
{
    // Converts with the local 8-bit encoding and flushes even after a short write, so buffered
    // output is not left behind; both must succeed.
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream)
        == static_cast<size_t>(bytes.size());
    return std::fflush(stream) == 0 && written;
}

// Qt's own options of a window program (QGuiApplication, QApplication and the xcb platform),
// with and without a value.
constexpr char kWindowOptionsWithValue[] = "platform platformpluginpath platformtheme plugin qmljsdebugger "
                                           "qwindowgeometry geometry qwindowicon icon qwindowtitle title session "
                                           "display name visual style stylesheet";
// Names without a value; like the list above, split on single spaces.
constexpr char kWindowFlags[] = "reverse widgetcount nograb dograb sync";

}  // namespace

ProgramShell::ProgramShell(Program program)
    : m_program(std::move(program)),
      m_help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show the options and exit.")),
      m_version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                QStringLiteral("Show the version and exit."))
{
    m_parser.setApplicationDescription(m_program.description);
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
}

void ProgramShell::AddOption(const QCommandLineOption& option)
{
    // qFatal names the option by its last name: {"s", "state"} reports --state.
    if (option.description().trimmed().isEmpty())
        qFatal("option --%s has no description", qPrintable(option.names().constLast()));
    m_parser.addOption(option);
}

void ProgramShell::AddOptions(const QList<QCommandLineOption>& options)
{
    for (const QCommandLineOption& option : options)
        AddOption(option);
}

void ProgramShell::AcceptWindowSystemOptions()
{
    // From here "-platform" is the option platform, not the letters p, l, a...; a cluster such as
    // "-hv" is read as one unknown name.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto hidden = [this](const char* names, const QString& valueName) {
        for (const QString& name : QString::fromLatin1(names).split(QLatin1Char(' '))) {
            QCommandLineOption option(name, QStringLiteral("Qt's own option."), valueName);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            m_parser.addOption(option);
        }
    };
    hidden(kWindowOptionsWithValue, QStringLiteral("value"));
    hidden(kWindowFlags, QString());
}

std::optional<int> ProgramShell::Parse(int argc, char* argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    // argv[0] is kept because the parser treats the first argument as the program name.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return Parse(arguments);
}

std::optional<int> ProgramShell::Parse(const QStringList& arguments)
{
    if (!m_parser.parse(arguments)) {
        // Qt's texts read "Unknown option 'x'." : the line carries them in its own form.
        QString text = m_parser.errorText();
        // Example: "Unknown option 'x'." becomes "unknown option 'x'", then "dtusim: unknown
        // option 'x' (see dtusim --help)".
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return UsageError(text);
    }
    // Help is checked before version, and both before positional arguments, so "--help extra"
    // still shows the help.
    if (m_parser.isSet(m_help))
        return Answer(HelpText());
    if (m_parser.isSet(m_version))
        return Answer(VersionText());
    if (!m_parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().constFirst()));
    return std::nullopt;
}

std::optional<int> ProgramShell::IntValue(const QCommandLineOption& option, int fallback, int minimum,
                                          int maximum) const
{
    if (!m_parser.isSet(option))
        return fallback;
    bool isNumber = false;
    const int value = m_parser.value(option).toInt(&isNumber);
    // toInt fails on text like "12abc" and on values beyond int, so these reach the error line as
    // well.
    if (isNumber && value >= minimum && value <= maximum)
        return value;
    const QString name = QStringLiteral("--") + option.names().constLast();
    // With no upper limit the line names only the minimum: "--count wants a number >= 1: abc".
    if (maximum == std::numeric_limits<int>::max())
        UsageError(QStringLiteral("%1 wants a number >= %2: %3").arg(name).arg(minimum).arg(m_parser.value(option)));
    else
        UsageError(QStringLiteral("%1 wants a number from %2 to %3: %4")
                       .arg(name)
                       .arg(minimum)
                       .arg(maximum)
                       .arg(m_parser.value(option)));
    return std::nullopt;
}

int ProgramShell::Answer(const QString& text) const
{
    // errno is cleared so that a failure left by earlier code is not reported as this write's
    // reason.
    errno = 0;
    if (!m_stdoutClosed && Write(stdout, text))
        return EXIT_SUCCESS;
    // The reason is a closed stdout, else the errno left by fwrite or fflush, else a generic text.
    const QString why = m_stdoutClosed ? QStringLiteral("it is closed")
        : errno != 0                   ? QString::fromLocal8Bit(std::strerror(errno))
                                       : QStringLiteral("write error");
    Write(stderr, QStringLiteral("%1: cannot write to standard output: %2\n").arg(m_program.command, why));
    return kExitOutputFailed;
}

int ProgramShell::UsageError(const QString& text) const
{
    // One line, whatever the text holds: a value with a line break stays on it.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Write(stderr, QStringLiteral("%1: %2 (see %1 --help)\n").arg(m_program.command, line));
    return m_program.usageExitCode;
}

QString ProgramShell::HelpText() const
{
    // Qt's help starts with a usage line naming argv[0] (or nothing without an application)
    // and the description; ours names the command. Its option list is taken as it is.
    const QString qtHelp = m_parser.helpText();
    // Qt's text from "\nOptions:\n" on is kept, and its leading newline leaves a blank line after
    // the description; without that heading only the usage line and description remain.
    const qsizetype options = qtHelp.indexOf(QStringLiteral("\nOptions:\n"));
    QString text
        = QStringLiteral("Usage: %1 %2\n%3\n").arg(m_program.command, m_program.synopsis, m_program.description);
    if (options >= 0)
        text += qtHelp.mid(options);
    // Newlines are checked before and after the exit-status block, since neither Qt's text nor
    // exitStatus is sure to end in one.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    if (!m_program.exitStatus.isEmpty())
        text += QStringLiteral("\nExit status:\n") + m_program.exitStatus;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text;
}

QString ProgramShell::VersionText() const
{
    // The package version, not a per-program one, follows the command.
    return QStringLiteral("%1 %2\n").arg(m_program.command, QLatin1String(ProgramVersion::kText));
}
