#pragma once
// The record printed for the customer (`wirecfg-cli record FILE`): one line per attempt, as
// CSV or as JSON lines, passwords masked unless asked for.
//
// CSV (RFC 4180, CR LF line ends, a header row): unit, imei, firmware, port, started, ended,
// result, reason, then one column per device key that any printed attempt has a value for,
// in parameter-table order.
// JSON lines: one object per attempt with the members id, unit, imei, firmware, port, started,
// ended (null while not ended), result ("started", "ok", "failed" or "interrupted"), reason
// (empty when ok), how ("again", "bound", "next", "none"), exit_class and duration_ms (null
// while not known), and values (device key -> value).
// Times are ISO 8601 in UTC with milliseconds ("2026-12-13T05:51:02.123Z").
#include "StationRecord.h"

#include <QByteArray>
#include <QIODevice>

enum class ReportFormat { Csv, JsonLines };

struct ReportOptions {
    ReportFormat format = ReportFormat::Csv;
    RecordFilter filter;
    bool showSecrets = false;  // print recorded passwords instead of "***"
};

namespace RecordReport {

QByteArray Csv(const QList<AttemptEntry>& attempts, bool showSecrets);
QByteArray JsonLines(const QList<AttemptEntry>& attempts, bool showSecrets);

// Opens the record at path for reading and writes the attempts that match the filter to out.
// A failure to write to out is an Output failure.
Result<RecordFailure> Print(const QString& path, const ReportOptions& options, QIODevice* out);

}  // namespace RecordReport
