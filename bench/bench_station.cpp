// The production line's record: what recording one attempt costs a station (start committed
// before the device is written, completion after), so the record is never what holds a jig up.
//
//   bench_station [attempts]
//
// Prints RESULT lines: the median and 95th percentile of one attempt's recording (StartAttempt +
// CompleteAttempt, two commits), the median of one assignment (one transaction), and, as the
// floor the same disk sets, the median of two 4 KiB writes each followed by fdatasync in the
// same folder, taken in turn with the attempts. The record is a real file in a temporary folder on the disk TMPDIR
// names.
#include "BenchCommon.h"
#include "StationRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr double kLimitMs = 5.0;

double Ms(qint64 ns) { return double(ns) / 1e6; }

double Percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qMin(values.size() - 1, qsizetype(p * double(values.size())))];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int attempts = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 300;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        Bench::Note(QStringLiteral("no temporary folder"));
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("line.sqlite"));

    // A table as a line would have it: the unit's identifier, registration packet and password.
    QByteArray csv = "unit,DEVICE,REGDATA,HEARTDATA,DPSWD\n";
    for (int i = 1; i <= attempts; ++i)
        csv += "A" + QByteArray::number(100000 + i) + ",{imei},REG{unit}-{imei},HB{unit},123456\n";
    UnitsTable table;
    if (const Result<UnitsFailure> read = table.Parse(csv, QStringLiteral("units.csv")); !read) {
        Bench::Note(read.error());
        return 1;
    }

    StationRecord record;
    if (const Result<RecordFailure> opened = record.Open(path, StationRecord::Options()); !opened) {
        Bench::Note(opened.error());
        return 1;
    }

    // The disk's own cost of two durable commits, measured in turn with the attempts so that
    // the load of a shared machine falls on both alike: two small writes, each made durable.
    QFile probe(dir.filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return 1;
    const QByteArray page(4096, 'x');

    QList<double> attemptMs;
    QList<double> assignMs;
    QList<double> syncMs;
    QElapsedTimer clock;
    for (int i = 0; i < attempts; ++i) {
        clock.start();
        for (int k = 0; k < 2; ++k) {
            probe.write(page);
            ::fdatasync(probe.handle());
        }
        syncMs << Ms(clock.nsecsElapsed());

        const QString imei = QStringLiteral("86812003%1").arg(i, 7, 10, QLatin1Char('0'));
        Assignment assignment;
        clock.start();
        if (const Result<RecordFailure> r = record.Assign(table, imei, &assignment); !r) {
            Bench::Note(r.error());
            return 1;
        }
        assignMs << Ms(clock.nsecsElapsed());
        UnitValues values;
        if (!table.Values(assignment.row, imei, &values))
            return 1;

        clock.start();
        qint64 id = 0;
        const Result<RecordFailure> started = record.StartAttempt(
            {QStringLiteral("COM1"), imei, QStringLiteral("SV2.43,HV1.0"), assignment.unit, assignment.how, values},
            &id);
        const Result<RecordFailure> completed
            = started ? record.CompleteAttempt(id, AttemptResult::Ok, QString(), 0) : started;
        attemptMs << Ms(clock.nsecsElapsed());
        if (!completed) {
            Bench::Note(completed.error());
            return 1;
        }
    }

    const double median = Bench::Median(attemptMs);
    Bench::Note(QStringLiteral("%1 attempts recorded in %2; max %3 ms")
                    .arg(attempts)
                    .arg(path)
                    .arg(*std::max_element(attemptMs.cbegin(), attemptMs.cend()), 0, 'f', 2));
    Bench::Result("attempt_ms", median);
    Bench::Result("attempt_p95_ms", Percentile(attemptMs, 0.95));
    Bench::Result("attempt_limit_ms", kLimitMs);
    Bench::Result("attempt_ratio", median / kLimitMs);
    Bench::Result("assign_ms", Bench::Median(assignMs));
    Bench::Result("two_syncs_ms", Bench::Median(syncMs));
    return 0;
}
