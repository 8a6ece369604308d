#pragma once
// wirecfg-cli's command line: the options, each with its description (the help is made from
// them and from the command table), their getopt forms (-pPORT, -p PORT, -qp PORT), and which
// commands each applies to (an option that does not apply is a usage error).
#include <QString>
#include <QStringList>

struct CliOptions {
    QString command;
    QStringList operands;  // the settings file of diff, apply and backup; the record of record
    QString port;  // COMn or a device path
    QStringList ports;  // station: every -p, in order
    int waitSeconds = 60;
    bool waitGiven = false;  // --wait was given (a station waits without a limit otherwise)
    bool now = false;
    bool quiet = false;
    bool verbose = false;
    bool showSecrets = false;
    bool noSave = false;
    bool dryRun = false;
    bool stay = false;
    QString format;  // one of the command's formats (its first when not given)
    QString codeFile;
    // station
    QString settingsFile;
    QString unitsFile;
    QString recordFile;
    int count = 0;  // units to go through before the station stops; 0: no limit
    bool again = false;  // provision a unit that comes back right after its own save
    bool recordSecrets = false;  // passwords in the clear in the record
    int recordWaitSeconds = 10;  // the record's busy time-out
    // record
    QString unit;
    QString imei;
    bool stdoutClosed = false;  // standard output was closed when the program started
};

namespace CliCommandLine {

struct Parsed {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::Run;
    CliOptions options;  // Run
    QString text;  // Help and Version: what to print; UsageError: the error
};

// Parses the program's arguments (the program name first).
Parsed Parse(const QStringList& arguments);

// The --help text: usage, the options, the commands, and the exit status list.
QString HelpText();

}  // namespace CliCommandLine
