// Starts each start program several times, interleaved, and reports the median time from the
// process start to the end of the first paint and the resident set at that moment.
//   bench_startup [runs]
#include "BenchCommon.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 9;
    // Every name starts with "start_", so name.mid(6) gives bare, wirecfg and hostbench as result
    // keys.
    const QStringList programs{QStringLiteral("start_bare"), QStringLiteral("start_wirecfg"),
                               QStringLiteral("start_hostbench")};
    QHash<QString, QList<double>> ms, inMainMs, peakKiB;
    // One extra round is run, and round 0 is discarded. Within each round the programs take turns.
    for (int i = 0; i < runs + 1; ++i) {
        for (const QString& name : programs) {
            QProcess p;
            // The child's stderr goes straight to this console, and only its stdout is read here.
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer clock;
            // The clock starts before the process starts, so the wall time includes spawning it.
            clock.start();
            p.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name, {});
            bool got = false;
            QList<QByteArray> fields;
            // Reads until the first line starting "painted ". A 10 s silence ends the loop with
            // got still false.
            while (!got && p.waitForReadyRead(10000)) {
                while (p.canReadLine()) {
                    const QByteArray line = p.readLine().trimmed();
                    if (line.startsWith("painted ")) {
                        // fields[1] is divided by 1e6 as nanoseconds and fields[2] by 1024 as KiB.
                        // "painted 85000000 40960 x" gives 85 ms in main and 40 MiB.
                        fields = line.split(' ');
                        got = true;
                        break;
                    }
                }
            }
            // The wall time is taken as soon as the painted line is read, before waiting for the
            // child to exit.
            const double wall = double(clock.nsecsElapsed()) / 1e6;
            // The child gets up to 5 s to exit, and whether it does is not checked.
            p.waitForFinished(5000);
            if (!got || fields.size() < 4) {
                Bench::Note(name + QStringLiteral(" did not paint"));
                return 1;
            }
            if (i == 0)
                continue;  // the first round warms the file cache
            ms[name] << wall;
            inMainMs[name] << fields[1].toDouble() / 1e6;
            peakKiB[name] << fields[2].toDouble();
        }
    }
    for (const QString& name : programs) {
        // For example, "start_wirecfg" becomes the key "wirecfg", giving wirecfg_paint_ms and the
        // other results.
        const QByteArray key = name.mid(6).toLatin1();
        Bench::Note(QStringLiteral("%1: first paint %2 ms after spawn (%3 ms after main), peak RSS %4 MiB")
                        .arg(name)
                        .arg(Bench::Median(ms[name]), 0, 'f', 1)
                        .arg(Bench::Median(inMainMs[name]), 0, 'f', 1)
                        .arg(Bench::Median(peakKiB[name]) / 1024, 0, 'f', 1));
        Bench::Result((key + "_paint_ms").constData(), Bench::Median(ms[name]));
        Bench::Result((key + "_main_ms").constData(), Bench::Median(inMainMs[name]));
        Bench::Result((key + "_peak_rss_mib").constData(), Bench::Median(peakKiB[name]) / 1024);
    }
    return 0;
}
