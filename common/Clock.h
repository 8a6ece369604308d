#pragma once
// The programs' time sources, as one seam that tests replace: the wall clock for what a person
// reads (log lines, join times, file names) and a monotonic clock for what is measured
// (silence, pacing, turnaround), which no change of the system time moves.
#include <QDateTime>
#include <chrono>
#include <functional>

// Wall time.
using Clock = std::function<QDateTime()>;

inline QDateTime SystemClock() { return QDateTime::currentDateTime(); }

// Nanoseconds from an arbitrary start that stays fixed for the life of the program.
using MonotonicClock = std::function<qint64()>;

// The system's monotonic clock (CLOCK_MONOTONIC on Linux, the one QElapsedTimer reads).
inline qint64 SystemMonotonicClock()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
