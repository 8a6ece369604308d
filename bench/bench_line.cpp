// A production line: wirecfg-cli station against dtusim jigs paced like a 38400-baud line.
//
//   bench_line [runs] [units per jig]
//
// Row "unit": one unit through the station. A settings file with three of apply's changes and
// a units table whose rows give each unit its own DEVICE ({imei}) and REGDATA (REG{unit}), so
// five parameters differ from the jig's factory values. The clock runs from the jig's next
// unit (SIGUSR2: dtusim sends "+LOGIN IN") to the station's result line for it, and is divided
// by the least time of the same exchange (ApplyLimit.h, as apply's row): "+LOGIN IN", the
// login, version, read-back and status replies, the five lines' pauses, the verify read-back
// and the save's answer at 3840 B/s, six 100 ms quiet periods (login, version, read-back,
// status, verify, save) and dtusim's logged turnaround for those requests.
//
// Rows "line1" and "line8": eight jigs, each given its next unit as soon as the station waits
// for one, until every jig has had [units per jig] (default 50). "line1" runs one station
// process over the eight ports, "line8" eight station processes with one port each, all on
// one record. Units per minute are compared with eight ports each doing one unit after the
// other at the time of the unit row: 8 × 60 s ÷ one unit's time. Afterwards the record must
// hold every unit given to exactly one device and one completed attempt per unit.
#include "ApplyLimit.h"
#include "BenchCommon.h"
#include "DeviceOptions.h"
#include "StationRecord.h"
#include "UnitsTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace ApplyLimit;

namespace {

constexpr int kCommonChanges = 3;
constexpr int kJigs = 8;

QString JigImei(int jig) { return QStringLiteral("86812003%1").arg(jig * 100000, 7, 10, QLatin1Char('0')); }

// The IMEI dtusim reports after n next units from its --imei.
QString NextImei(const QString& imei, int n) { return QString::number(imei.toLongLong() + n).rightJustified(15, '0'); }

struct Files {
    QTemporaryDir dir;
    QString settings;
    QString units;
    QString record;

    bool Write(int rows)
    {
        settings = dir.filePath(QStringLiteral("line.ini"));
        units = dir.filePath(QStringLiteral("units.csv"));
        record = dir.filePath(QStringLiteral("line.sqlite"));
        QByteArray csv = "unit,DEVICE,REGDATA\n";
        for (int i = 1; i <= rows; ++i)
            csv += "U" + QByteArray::number(10000 + i) + ",{imei},REG{unit}\n";
        QFile s(settings), u(units);
        return s.open(QIODevice::WriteOnly) && s.write(SettingsFile(kCommonChanges)) > 0 && u.open(QIODevice::WriteOnly)
            && u.write(csv) == csv.size();
    }
};

// A station process whose JSON lines are read as they come.
struct Station {
    QProcess process;
    QByteArray pending;
    QByteArray err;

    bool Start(const Files& files, const QStringList& ports, int count)
    {
        QStringList args{QStringLiteral("station"), QStringLiteral("--format"), QStringLiteral("json")};
        for (const QString& port : ports)
            args << QStringLiteral("-p") << port;
        args << QStringLiteral("--settings") << files.settings << QStringLiteral("--units") << files.units
             << QStringLiteral("--record") << files.record << QStringLiteral("--count") << QString::number(count);
        process.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
        process.setArguments(args);
        process.start();
        return process.waitForStarted(5000);
    }
    // The lines that came since the last call.
    QList<QJsonObject> Take()
    {
        pending += process.readAllStandardOutput();
        err += process.readAllStandardError();
        QList<QJsonObject> events;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            events << QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
        }
        return events;
    }
    bool Finished() const { return process.state() == QProcess::NotRunning; }
    ~Station()
    {
        if (!Finished()) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

QString Kind(const QJsonObject& event) { return event.value(QStringLiteral("event")).toString(); }

// One unit: its time from the next unit to the station's result, and the limit.
bool RunUnit(double* ms, double* limitMs)
{
    Files files;
    Device jig;
    const QString firstImei = JigImei(9);
    if (!files.Write(1) || !jig.Start({QStringLiteral("--imei"), firstImei}, false))
        return false;
    const QString imei = NextImei(firstImei, 1);
    const std::optional<Plan> plan
        = MakePlan(files.settings, {{ParamKey::DEVICE, imei}, {ParamKey::REGDATA, QStringLiteral("REGU10001")}});
    if (!plan)
        return false;
    Station station;
    if (!station.Start(files, {jig.link}, 1))
        return false;
    bool waiting = false;
    if (!Bench::WaitFor(
            [&] {
                for (const QJsonObject& e : station.Take())
                    waiting = waiting || Kind(e) == QLatin1String("waiting");
                return waiting || station.Finished();
            },
            20000)
        || !waiting) {
        Bench::Note(QStringLiteral("the station did not wait for a unit: ") + QString::fromUtf8(station.err));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    jig.Next();
    QJsonObject result;
    if (!Bench::WaitFor(
            [&] {
                for (const QJsonObject& e : station.Take())
                    if (Kind(e) == QLatin1String("result"))
                        result = e;
                return !result.isEmpty() || station.Finished();
            },
            60000)
        || result.value(QStringLiteral("result")).toString() != QLatin1String("ok")) {
        Bench::Note(QStringLiteral("unit failed: %1 %2")
                        .arg(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)),
                             QString::fromUtf8(station.err)));
        return false;
    }
    *ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::WaitFor([&] { return station.Finished(); }, 10000);
    const QByteArray status = "+STATUS:HIG,26,4.1," + imei.toLatin1() + "\r\n";
    const qint64 wireBytes = 11 /* +LOGIN IN */ + 11 /* +LOGIN:OK */
        + qint64(QByteArray("+VER:").size() + DeviceOptions().versionText.size() + 2) + plan->readBackBytes
        + status.size() + plan->verifyBytes + 16 /* OK, +LOGIN OUT */;
    const double wireMs = double(wireBytes) * 1000.0 / kBytesPerSecond;
    const double turnaround = jig.TurnaroundMs();
    *limitMs = wireMs + 6 * kQuietMs + plan->pausesMs + turnaround;
    Bench::Note(QStringLiteral("station unit: %1 ms; limit %2 ms = wire %3 bytes %4 ms + quiet 600 ms + pauses %5 ms "
                               "(%6 lines) + turnaround %7 ms")
                    .arg(*ms, 0, 'f', 1)
                    .arg(*limitMs, 0, 'f', 1)
                    .arg(wireBytes)
                    .arg(wireMs, 0, 'f', 1)
                    .arg(plan->pausesMs, 0, 'f', 0)
                    .arg(plan->lines.size())
                    .arg(turnaround, 0, 'f', 2));
    return true;
}

// The record after a line run: every unit given once, to one device, and one completed
// attempt per unit. False with a note otherwise.
bool CheckRecord(const Files& files, int units)
{
    StationRecord record;
    if (const Result<RecordFailure> opened = record.OpenForReading(files.record); !opened) {
        Bench::Note(opened.error());
        return false;
    }
    QList<AssignmentEntry> given;
    QList<AttemptEntry> attempts;
    if (!record.Assignments(&given) || !record.Attempts({}, &attempts))
        return false;
    QSet<QString> givenUnits, givenImeis, attemptUnits;
    QHash<QString, QString> unitOfImei;
    for (const AssignmentEntry& a : given) {
        givenUnits << a.unit;
        givenImeis << a.imei;
        unitOfImei.insert(a.imei, a.unit);
    }
    int ok = 0;
    bool consistent = true;
    for (const AttemptEntry& a : attempts) {
        ok += a.result == AttemptResult::Ok && a.ended.isValid() ? 1 : 0;
        attemptUnits << a.unit;
        consistent = consistent && unitOfImei.value(a.imei) == a.unit;
    }
    Bench::Note(QStringLiteral("record: %1 assignments (%2 units, %3 IMEIs), %4 attempts, %5 completed ok")
                    .arg(given.size())
                    .arg(givenUnits.size())
                    .arg(givenImeis.size())
                    .arg(attempts.size())
                    .arg(ok));
    return given.size() == units && givenUnits.size() == units && givenImeis.size() == units && attempts.size() == units
        && ok == units && attemptUnits.size() == units && consistent;
}

// Eight jigs, unitsPerJig units each, through one station process (processes = 1) or one
// station per jig (processes = 8), one record. The wall time from the first next unit to the
// last station's exit.
bool RunLine(int processes, int unitsPerJig, double* seconds)
{
    const int units = kJigs * unitsPerJig;
    Files files;
    if (!files.Write(units))
        return false;
    std::vector<std::unique_ptr<Device>> jigs;
    QHash<QString, int> jigOfPort;
    for (int j = 0; j < kJigs; ++j) {
        jigs.push_back(std::make_unique<Device>());
        if (!jigs.back()->Start({QStringLiteral("--imei"), JigImei(j + 1)}, false))
            return false;
        jigOfPort.insert(jigs.back()->link, j);
    }
    std::vector<std::unique_ptr<Station>> stations;
    for (int p = 0; p < processes; ++p) {
        QStringList ports;
        for (int j = p; j < kJigs; j += processes)
            ports << jigs[size_t(j)]->link;
        stations.push_back(std::make_unique<Station>());
        if (!stations.back()->Start(files, ports, units / processes))
            return false;
    }
    QVector<int> put(kJigs, 0);  // units put on each jig
    int results = 0;
    int failed = 0;
    QElapsedTimer clock;
    bool started = false;
    const bool done = Bench::WaitFor(
        [&] {
            bool allFinished = true;
            for (auto& station : stations) {
                for (const QJsonObject& e : station->Take()) {
                    const int jig = jigOfPort.value(e.value(QStringLiteral("port")).toString(), -1);
                    if (Kind(e) == QLatin1String("result")) {
                        ++results;
                        failed += e.value(QStringLiteral("result")).toString() == QLatin1String("ok") ? 0 : 1;
                    } else if (Kind(e) == QLatin1String("waiting") && jig >= 0 && put[jig] < unitsPerJig) {
                        // The operator puts the next unit on the jig as soon as it waits.
                        if (!started) {
                            clock.start();
                            started = true;
                        }
                        ++put[jig];
                        jigs[size_t(jig)]->Next();
                    }
                }
                allFinished = allFinished && station->Finished();
            }
            return allFinished;
        },
        units * 10000);
    *seconds = double(clock.nsecsElapsed()) / 1e9;
    for (auto& station : stations) {
        if (!station->Finished() || station->process.exitCode() != 0) {
            Bench::Note(QStringLiteral("station exited %1: %2")
                            .arg(station->process.exitCode())
                            .arg(QString::fromUtf8(station->err.right(2000))));
            return false;
        }
    }
    Bench::Note(QStringLiteral("line, %1 station process(es): %2 units in %3 s (%4 results, %5 failed)")
                    .arg(processes)
                    .arg(units)
                    .arg(*seconds, 0, 'f', 2)
                    .arg(results)
                    .arg(failed));
    return done && results == units && failed == 0 && CheckRecord(files, units);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int unitsPerJig = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 50;

    QList<double> ratios, times, limits;
    for (int i = 0; i < runs; ++i) {
        double ms = 0, limit = 0;
        if (!RunUnit(&ms, &limit)) {
            Bench::Note(QStringLiteral("station unit failed"));
            return 1;
        }
        ratios << ms / limit;
        times << ms;
        limits << limit;
    }
    const double unitMs = Bench::Median(times);
    Bench::Result("unit_ms", unitMs);
    Bench::Result("unit_limit_ms", Bench::Median(limits));
    Bench::Result("unit_ratio", Bench::Median(ratios));

    // Eight ports each doing one unit after the other at the time of one unit.
    const double referencePerMinute = kJigs * 60000.0 / unitMs;
    Bench::Result("reference_units_per_min", referencePerMinute);
    for (int processes : {1, kJigs}) {
        double seconds = 0;
        if (!RunLine(processes, unitsPerJig, &seconds)) {
            Bench::Note(QStringLiteral("line with %1 station process(es) failed").arg(processes));
            return 1;
        }
        const double perMinute = kJigs * unitsPerJig * 60.0 / seconds;
        const QByteArray key = "line" + QByteArray::number(processes);
        Bench::Result((key + "_units").constData(), kJigs * unitsPerJig);
        Bench::Result((key + "_seconds").constData(), seconds);
        Bench::Result((key + "_units_per_min").constData(), perMinute);
        Bench::Result((key + "_ratio").constData(), perMinute / referencePerMinute);
    }
    return 0;
}
