/*
 * Prints the first event of a burst and starts the timer; while it runs, later events are only
 * counted. Each timeout prints their summary, and a timeout with none counted stops the timer.
 */
#include "RateLimitedWarning.h"

RateLimitedWarning::RateLimitedWarning(Printer print, Summary summary, int intervalMs, QObject* parent)
    : QObject(parent), m_print(std::move(print)), m_summary(std::move(summary))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &RateLimitedWarning::OnInterval);
}

void RateLimitedWarning::Raise(const QString& line)
{
    if (m_timer.isActive()) {
        ++m_suppressed;
        return;
    }
    m_print(line);
    m_timer.start();
}

void RateLimitedWarning::OnInterval()
{
    if (m_suppressed == 0) {
        m_timer.stop();  // the burst is over; the next event is printed at once
        return;
    }
    // intervalSeconds is whole seconds: the default 10000 ms gives 10.
    m_print(m_summary(m_suppressed, m_timer.interval() / 1000));
    m_suppressed = 0;
}

void RateLimitedWarning::Flush()
{
    if (m_suppressed > 0)
        m_print(m_summary(m_suppressed, m_timer.interval() / 1000));
    m_suppressed = 0;
    m_timer.stop();
}
