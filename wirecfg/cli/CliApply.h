#pragma once
// wirecfg-cli apply: writes the parameters that differ from a settings file with the save
// sequence's pacing, reads the device again to verify, then saves (or, with --dry-run, prints
// the lines; with --no-save, stops after the verify). What was left is said when it stops.
#include "CliOptions.h"
#include "ParamValues.h"

#include <QByteArray>

class CliOutput;
class CliSession;

class CliApply {
public:
    CliApply(const CliOptions& options, CliOutput& output, CliSession& device, const QByteArray& fileBytes);

    int Run();

private:
    // Writes the lines of keys; 0, or the exit code of a stop (what was written is said).
    int Write(const QList<ParamKey>& keys);
    int Verify();
    int Save();

    const CliOptions& m_options;
    CliOutput& m_out;
    CliSession& m_device;
    QByteArray m_fileBytes;
    ParamValues m_wanted;
};
