#pragma once
// wirecfg-cli apply: writes the parameters that differ from a settings file with the save
// sequence's pacing, reads the device again to verify, then saves (or, with --dry-run, prints
// the lines; with --no-save, stops after the verify). What was left is said when it stops.
// A production station applies the same way, with each unit's own values over the file's.
#include "CliOptions.h"
#include "ParamValues.h"

#include <QByteArray>
#include <QMap>

class CliOutput;
class CliSession;

class CliApply {
public:
    struct Input {
        QByteArray fileBytes;  // the settings file, read and checked once
        QString fileName;  // for messages
        // Values in the settings file's text form that go over the file's (a unit's own),
        // checked already.
        QMap<ParamKey, QString> own;
    };
    enum class Phase { Write, Verify, Save };

    CliApply(const CliOptions& options, CliOutput& output, CliSession& device, Input input);

    int Run();

    // Where the last Run got to (where it stopped, when it failed).
    Phase LastPhase() const { return m_phase; }
    // The parameters that read back differently in the verify, in table order.
    const QList<ParamKey>& Mismatched() const { return m_mismatched; }

private:
    // Writes the lines of keys; 0, or the exit code of a stop (what was written is said).
    int Write(const QList<ParamKey>& keys);
    int Verify();
    int Save();

    const CliOptions& m_options;
    CliOutput& m_out;
    CliSession& m_device;
    Input m_input;
    ParamValues m_wanted;
    Phase m_phase = Phase::Write;
    QList<ParamKey> m_mismatched;
};
