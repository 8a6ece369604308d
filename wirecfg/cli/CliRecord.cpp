#include "CliRecord.h"

#include "CliExit.h"
#include "CliOutput.h"
#include "RecordReport.h"

#include <QBuffer>

CliRecord::CliRecord(const CliOptions& options, CliOutput& output) : m_options(options), m_out(output) {}

int CliRecord::Run()
{
    ReportOptions report;
    report.format = m_options.format == QLatin1String("json") ? ReportFormat::JsonLines : ReportFormat::Csv;
    report.filter = {m_options.unit, m_options.imei};
    report.showSecrets = m_options.showSecrets;
    // Kept until the end as every result: a report that cannot be read whole prints nothing.
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    if (const Result<RecordFailure> printed = RecordReport::Print(m_options.operands.value(0), report, &text); !printed)
        return m_out.Fail(kExitRecord, printed.error());
    m_out.OutBytes(text.data());
    return kExitDone;
}
