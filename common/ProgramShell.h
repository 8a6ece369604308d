#pragma once
// The command line of every program of the package, one way: a QCommandLineParser in which
// every option has a description; --help and --version answered on standard output with exit
// status 0 (kExitOutputFailed, with a line on standard error, when standard output cannot take
// them); a usage error as one line on standard error, with the exit status that the program's
// man page gives for it. Parsing needs no application object, so a window program
// answers before any display is looked for.
//
//     ProgramShell shell({"dtusim", "[OPTION]...", "Simulated GPRS DTU ...", kExitStatus, 2});
//     const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Storage file."), "file");
//     shell.AddOption(state);
//     if (const std::optional<int> done = shell.Parse(argc, argv))
//         return *done;
//     if (bad)
//         return shell.UsageError(QStringLiteral("--state wants a file"));
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ProgramShell {
public:
    struct Program {
        QString command;  // the executable: "dtusim"
        QString synopsis;  // what follows the command in the usage line: "[OPTION]..."
        QString description;  // what the program does, a few lines
        // The exit status lines of --help ("  0  stopped by SIGINT ..."), as the man page has them.
        QString exitStatus;
        int usageExitCode = 2;  // the exit status of a usage error
    };

    // The exit status when --help or --version cannot be written (a full disk, a closed
    // standard output).
    static constexpr int kExitOutputFailed = 1;

    explicit ProgramShell(Program program);
    // Standard output was closed when the program started (and now leads to /dev/null): the
    // answer to --help or --version would go nowhere.
    void SetStandardOutputClosed(bool closed) { m_stdoutClosed = closed; }

    // An option without a description is a programming error: the program stops at once, so
    // every test run of --help finds it.
    void AddOption(const QCommandLineOption& option);
    void AddOptions(const QList<QCommandLineOption>& options);
    // A window program also takes Qt's own window-system options (-platform NAME, -style NAME,
    // -reverse, ...): they are parsed here, hidden from the help and left in argv for
    // QApplication. Single-dash words are then option names, as Qt reads them.
    void AcceptWindowSystemOptions();

    // Parses the command line. The exit status when the program is done here (--help or
    // --version shown: 0; a usage error: usageExitCode), or nothing when it goes on. A
    // positional argument is a usage error.
    std::optional<int> Parse(int argc, char* argv[]);
    std::optional<int> Parse(const QStringList& arguments);

    bool IsSet(const QCommandLineOption& option) const { return m_parser.isSet(option); }
    QString Value(const QCommandLineOption& option) const { return m_parser.value(option); }
    // The option's integer value in [minimum, maximum]; fallback when it is not given. Nothing
    // after the usage error's line naming the option (the caller returns UsageExitCode()).
    std::optional<int> IntValue(const QCommandLineOption& option, int fallback, int minimum, int maximum) const;

    // A usage error found after parsing: "<command>: <text> (see <command> --help)" as one line
    // on standard error. Returns the usage exit status.
    int UsageError(const QString& text) const;
    int UsageExitCode() const { return m_program.usageExitCode; }
    // The --help text: usage line, description, options, exit status.
    QString HelpText() const;
    QString VersionText() const;

private:
    // Writes an answer on standard output; kExitOutputFailed after a line on standard error
    // when it could not.
    int Answer(const QString& text) const;

    Program m_program;
    bool m_stdoutClosed = false;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
};
