#pragma once
// wirecfg-cli record: a station's record printed for the customer, one line per attempt, as
// CSV or as JSON lines (see RecordReport), for every unit or one unit or IMEI.
#include "CliOptions.h"

class CliOutput;

class CliRecord {
public:
    CliRecord(const CliOptions& options, CliOutput& output);

    int Run();

private:
    const CliOptions& m_options;
    CliOutput& m_out;
};
