#pragma once
// Small helpers shared by the bench programs: clocks, memory figures, result lines.
// Every program prints its figures as "RESULT key value" lines on standard output;
// bench/run.sh collects them into the table.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Bench {

// Peak (VmHWM) or current (VmRSS) resident set in KiB, from /proc: of this process, or of
// process pid; -1 when it cannot be read.
inline qint64 StatusKiB(const char* field, qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
inline qint64 PeakRssKiB() { return StatusKiB("VmHWM"); }
inline qint64 RssKiB() { return StatusKiB("VmRSS"); }

// Runs the event loop until pred() holds or the time is up. Unlike QTest::qWaitFor it never
// sleeps between passes, so what it waits for is seen as soon as the loop gets to it.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return pred();
}

// Runs the event loop for ms milliseconds.
inline void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the calling thread.
inline qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline void Result(const char* key, double value)
{
    std::printf("RESULT %s %.6g\n", key, value);
    std::fflush(stdout);
}

inline void Note(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// Longest gap between the ticks of a timer on the thread it lives in: how long the event loop
// went without running. The interval is short next to the 50 ms limit.
class StallMeter : public QObject {
public:
    explicit StallMeter(int intervalMs = 5) : m_intervalMs(intervalMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (now - m_lastNs > m_maxGapNs) {
                m_maxGapNs = now - m_lastNs;
                m_maxGapEndNs = now;
                m_maxGapCpuNs = cpu - m_lastCpuNs;
            }
            if (now - m_lastNs > kLongGapNs && m_longGaps.size() < 20)
                m_longGaps << QStringLiteral("%1 ms (thread busy %2 ms) ending at %3 ms")
                                  .arg(double(now - m_lastNs) / 1e6, 0, 'f', 1)
                                  .arg(double(cpu - m_lastCpuNs) / 1e6, 0, 'f', 1)
                                  .arg(double(now) / 1e6, 0, 'f', 0);
            m_lastNs = now;
            m_lastCpuNs = cpu;
            ++m_ticks;
        });
    }
    void Start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_lastCpuNs = ThreadCpuNs();
        m_maxGapNs = 0;
        m_maxGapEndNs = 0;
        m_ticks = 0;
        m_longGaps.clear();
        m_timer.start(m_intervalMs);
    }
    // Also counts the time since the last tick, so a stall at the very end is not missed.
    void Stop()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_lastNs > m_maxGapNs) {
            m_maxGapNs = now - m_lastNs;
            m_maxGapEndNs = now;
        }
        m_timer.stop();
    }
    double MaxGapMs() const { return double(m_maxGapNs) / 1e6; }
    // CPU time this thread spent inside the longest gap: less than the gap when the thread
    // was waiting for a core of a busy machine rather than working.
    double MaxGapCpuMs() const { return double(m_maxGapCpuNs) / 1e6; }
    // When the longest gap ended, in ms after Start().
    double MaxGapEndMs() const { return double(m_maxGapEndNs) / 1e6; }
    qint64 Ticks() const { return m_ticks; }
    // Gaps over 50 ms, as text (the first 20).
    QStringList LongGaps() const { return m_longGaps; }

private:
    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_maxGapNs = 0;
    qint64 m_maxGapEndNs = 0;
    qint64 m_maxGapCpuNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_ticks = 0;
    QStringList m_longGaps;
    static constexpr qint64 kLongGapNs = 50 * 1000000;
};

}  // namespace Bench
