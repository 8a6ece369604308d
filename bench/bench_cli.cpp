// wirecfg-cli apply against dtusim paced like a 38400-baud line.
//
// Row "apply k": a settings file in which k of the 33 parameters differ from the device. The
// clock runs from the configuration key press (dtusim's "+LOGIN IN") to the exit of
//   wirecfg-cli -p PORT --wait 60 apply FILE
// and is divided by the least time the exchange can take: every reply byte on the critical
// path at 3840 B/s ("+LOGIN IN", the login answer, the version, the read-back, the verify
// read-back, the save's answer), the 100 ms quiet periods that close the login, version,
// read-back, verify and save batches, the pauses of the lines written (100 ms, 150 ms after
// PCENTERPORT), and dtusim's own turnaround for the requests that are waited for. The replies
// to the written lines arrive during the pauses and are not counted. The reply sizes are
// exact: dtusim's parameter model gives both read-backs.
//
// Row "parallel": eight dtusim devices and eight apply processes (all 33 parameters) started
// together; the wall time from the eight key presses to the last exit, divided by the time of
// one such apply alone.
#include "ApplyLimit.h"
#include "BenchCommon.h"
#include "DeviceOptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace ApplyLimit;

namespace {

struct Apply {
    QProcess process;
    QByteArray err;

    bool StartAndWait(const QString& link, const QString& file)
    {
        process.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
        process.setArguments({QStringLiteral("-p"), link, QStringLiteral("--wait"), QStringLiteral("60"),
                              QStringLiteral("apply"), file});
        process.start();
        return process.waitForStarted(5000)
            && Bench::WaitFor(
                   [&] {
                       err += process.readAllStandardError();
                       return err.contains("hold the device's configuration key");
                   },
                   10000);
    }
    bool Finished() const { return process.state() == QProcess::NotRunning; }
};

// One apply of the first k changes to a factory device: the time and its limit.
bool RunOne(int k, double* ms, double* limitMs)
{
    Device device;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(file);
    if (!device.Start() || !f.open(QIODevice::WriteOnly) || f.write(SettingsFile(k)) < 0)
        return false;
    f.close();
    const std::optional<Plan> plan = MakePlan(file);
    if (!plan)
        return false;
    Apply apply;
    if (!apply.StartAndWait(device.link, file))
        return false;
    QElapsedTimer clock;
    clock.start();
    device.PressKey();
    if (!Bench::WaitFor([&] { return apply.Finished(); }, 60000))
        return false;
    *ms = double(clock.nsecsElapsed()) / 1e6;
    apply.err += apply.process.readAllStandardError();
    if (apply.process.exitCode() != 0) {
        Bench::Note(
            QStringLiteral("apply exited %1: %2").arg(apply.process.exitCode()).arg(QString::fromUtf8(apply.err)));
        return false;
    }
    const qint64 wireBytes = 11 /* +LOGIN IN */ + 11 /* +LOGIN:OK */
        + qint64(QByteArray("+VER:").size() + DeviceOptions().versionText.size() + 2) + plan->readBackBytes
        + plan->verifyBytes + 16 /* OK, +LOGIN OUT */;
    const double wireMs = double(wireBytes) * 1000.0 / kBytesPerSecond;
    const double turnaround = device.TurnaroundMs();
    *limitMs = wireMs + 5 * kQuietMs + plan->pausesMs + turnaround;
    Bench::Note(
        QStringLiteral("apply k=%1: %2 ms; limit %3 ms = wire %4 bytes %5 ms + quiet 500 ms + pauses %6 ms (%7 lines) "
                       "+ turnaround %8 ms")
            .arg(k)
            .arg(*ms, 0, 'f', 1)
            .arg(*limitMs, 0, 'f', 1)
            .arg(wireBytes)
            .arg(wireMs, 0, 'f', 1)
            .arg(plan->pausesMs, 0, 'f', 0)
            .arg(plan->lines.size())
            .arg(turnaround, 0, 'f', 2));
    return true;
}

// Eight devices and eight applies of all 33 changes at once: wall time from the key presses.
bool RunParallel(int n, double* ms)
{
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Apply>> applies;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(SettingsFile(kParamCount)) < 0)
        return false;
    f.close();
    for (int i = 0; i < n; ++i) {
        devices.push_back(std::make_unique<Device>());
        if (!devices.back()->Start())
            return false;
    }
    for (int i = 0; i < n; ++i) {
        applies.push_back(std::make_unique<Apply>());
        if (!applies.back()->StartAndWait(devices[size_t(i)]->link, file))
            return false;
    }
    QElapsedTimer clock;
    clock.start();
    for (auto& d : devices)
        d->PressKey();
    const bool done = Bench::WaitFor(
        [&] {
            for (auto& a : applies)
                if (!a->Finished())
                    return false;
            return true;
        },
        120000);
    *ms = double(clock.nsecsElapsed()) / 1e6;
    for (auto& a : applies)
        if (!done || a->process.exitCode() != 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3;

    for (int k : {1, 3, 5, kParamCount}) {
        QList<double> ratios, times, limits;
        for (int i = 0; i < runs; ++i) {
            double ms = 0, limit = 0;
            if (!RunOne(k, &ms, &limit)) {
                Bench::Note(QStringLiteral("apply k=%1 failed").arg(k));
                return 1;
            }
            ratios << ms / limit;
            times << ms;
            limits << limit;
        }
        const QByteArray key = "apply_k" + QByteArray::number(k);
        Bench::Result((key + "_ms").constData(), Bench::Median(times));
        Bench::Result((key + "_limit_ms").constData(), Bench::Median(limits));
        Bench::Result((key + "_ratio").constData(), Bench::Median(ratios));
    }

    QList<double> parallel;
    for (int i = 0; i < runs; ++i) {
        double ms = 0;
        if (!RunParallel(8, &ms)) {
            Bench::Note(QStringLiteral("parallel apply failed"));
            return 1;
        }
        Bench::Note(QStringLiteral("8 parallel applies: %1 ms").arg(ms, 0, 'f', 1));
        parallel << ms;
    }
    Bench::Result("parallel8_ms", Bench::Median(parallel));
    return 0;
}
