#pragma once
// wirecfg-cli's commands: one table (name, what it takes, its handler, its help) and the
// handlers, which run once the device is logged in and its parameters read (ports: without
// a device).
#include "CliOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class CliOutput;
class CliSession;

class CliCommands {
public:
    // Where a command leaves the device.
    enum class AtEnd {
        Stays,  // in configuration mode (reset; apply, which saves or stops with --no-save)
        LeavesUnlessStay,  // it only reads: out of configuration mode unless --stay
        Leaves,  // out of configuration mode (quit)
    };
    // What a command works on.
    enum class Kind {
        Local,  // no device (ports, record)
        Device,  // one device on the port given, logged in and read before the handler runs
        Line,  // a production line: its handler opens the ports itself (station)
    };
    struct Command {
        QString name;
        Kind kind;
        bool takesFile;  // one FILE operand
        AtEnd atEnd;  // apply --dry-run only reads: LeavesUnlessStay
        QStringList options;  // the options of its own (long names)
        QStringList formats;  // what --format takes, the default first; empty: no --format
        QString synopsis;  // "diff FILE"
        QString help;  // what it does, for --help
        int (CliCommands::*run)();
    };

    static const QList<Command>& Table();
    static const Command* Find(const QString& name);

    // device is null for a command that uses none; fileBytes is the settings file, read once;
    // code is the security code for a line's devices.
    CliCommands(const CliOptions& options, CliOutput& output, CliSession* device, const QByteArray& fileBytes,
                const QString& code = QString());

    int Run(const Command& command) { return (this->*command.run)(); }

private:
    int Ports();
    int Read();
    int Diff();
    int Apply();
    int Backup();
    int Test();
    int Status();
    int Version();
    int Reset();
    int Quit();
    int Station();
    int Record();

    const CliOptions& m_options;
    CliOutput& m_out;
    CliSession* m_device;
    QByteArray m_fileBytes;
    QString m_code;
};
