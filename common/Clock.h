#pragma once
// The programs' time sources, as one seam that tests replace: the wall clock for what a person
// reads (log lines, join times, file names) and a monotonic clock for what is measured
// (silence, pacing, turnaround), which no change of the system time moves.
#include <QDateTime>
#include <chrono>
#include <functional>
#include <limits>

// Wall time.
using Clock = std::function<QDateTime()>;

inline QDateTime SystemClock() { return QDateTime::currentDateTime(); }

// The same local wall time for a caller that reads the clock for every block and log line (the
// headless server): QDateTime's local time looks the time zone up again at every call, which
// glibc does by a stat of /etc/localtime, so here the offset from UTC is looked up once per
// second of the clock and the time is returned with that offset (Qt::OffsetFromUTC). A change
// of the zone or of daylight saving time shows from the next second.
inline QDateTime CachedLocalClock()
{
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        cachedOffset = QDateTime::fromSecsSinceEpoch(second).offsetFromUtc();
        cachedSecond = second;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cachedOffset);
}

// Nanoseconds from an arbitrary start that stays fixed for the life of the program.
using MonotonicClock = std::function<qint64()>;

// The system's monotonic clock (CLOCK_MONOTONIC on Linux, the one QElapsedTimer reads).
inline qint64 SystemMonotonicClock()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
