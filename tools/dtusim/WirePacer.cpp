/*
 * Queues replies and hands them to the sink under a token bucket: credit grows with the monotonic
 * clock at m_bytesPerSecond, and each byte the sink takes spends one. Send appends chunks and
 * pumps at once. Pump then reschedules itself through m_tick: every 1 ms while it waits for credit
 * or a pause, and every 5 ms after the sink refused bytes. When the queue is empty it stops the
 * timer and emits Drained.
 */
#include "WirePacer.h"

#include <algorithm>

namespace {
constexpr int kTickMs = 1;
constexpr int kRetryMs = 5;  // the sink was full: try again shortly
constexpr qint64 kNsPerMs = 1000000;
constexpr double kNsPerSecond = 1e9;
}  // namespace

WirePacer::WirePacer(Sink sink, QObject* parent) : QObject(parent), m_sink(std::move(sink))
{
    // Starting the credit time here keeps the first Pump from counting time from before the pacer
    // existed.
    m_lastCreditNs = m_clock();
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &WirePacer::Pump);
}

void WirePacer::SetMonotonicClock(MonotonicClock clock)
{
    m_clock = std::move(clock);
    // Readings of the old clock cannot be compared with the new one, so the credit time restarts.
    m_lastCreditNs = m_clock();
}

void WirePacer::SetBytesPerSecond(int bytesPerSecond) { m_bytesPerSecond = std::max(0, bytesPerSecond); }

void WirePacer::SetSplitPauseMs(int ms) { m_splitPauseMs = std::max(0, ms); }

void WirePacer::Send(const QByteArray& bytes, const QByteArray& label, qint64 receivedNs)
{
    if (bytes.isEmpty())
        return;
    // With a 50 ms split, a 7-byte reply becomes 3 bytes, a 50 ms pause, then 4 bytes. Only the
    // first half carries the label, so Turnaround is reported once.
    if (m_splitPauseMs > 0 && bytes.size() >= 2) {
        const qsizetype half = bytes.size() / 2;
        m_queue.append({bytes.left(half), 0, label, receivedNs, false});
        m_queue.append({QByteArray(), m_splitPauseMs, QByteArray(), -1, false});
        m_queue.append({bytes.mid(half), 0, QByteArray(), -1, false});
    } else {
        m_queue.append({bytes, 0, label, receivedNs, false});
    }
    Pump();
}

qint64 WirePacer::QueuedBytes() const
{
    qint64 n = 0;
    for (const Chunk& c : m_queue)
        n += c.bytes.size();
    return n;
}

void WirePacer::Pump()
{
    const qint64 now = m_clock();
    if (m_bytesPerSecond > 0) {
        // Credit grows with time at the line rate, capped at one FIFO burst.
        m_credit = std::min<double>(
            kBurstBytes, m_credit + static_cast<double>(now - m_lastCreditNs) * m_bytesPerSecond / kNsPerSecond);
    }
    m_lastCreditNs = now;

    bool sinkFull = false;
    while (!m_queue.isEmpty() && !sinkFull) {
        Chunk& chunk = m_queue.first();
        if (chunk.pauseMs > 0) {
            // The deadline is fixed the first time the pause is reached and kept across pumps
            // until it passes.
            if (m_pauseUntilNs == 0)
                m_pauseUntilNs = now + chunk.pauseMs * kNsPerMs;
            if (now < m_pauseUntilNs)
                break;
            m_pauseUntilNs = 0;
            m_queue.removeFirst();
            continue;
        }
        qint64 allowed = chunk.bytes.size();
        if (m_bytesPerSecond > 0)
            allowed = std::min<qint64>(allowed, static_cast<qint64>(m_credit));
        if (allowed <= 0)
            break;
        const qint64 taken = m_sink(chunk.bytes.left(allowed));
        if (taken <= 0) {
            sinkFull = true;
            break;
        }
        if (!chunk.started) {
            chunk.started = true;
            // Timed when the sink takes the chunk's first bytes; dividing by 1000 turns
            // nanoseconds into microseconds.
            if (chunk.receivedNs >= 0)
                Q_EMIT Turnaround(chunk.label, (m_clock() - chunk.receivedNs) / 1000);
        }
        if (m_bytesPerSecond > 0)
            m_credit -= static_cast<double>(taken);
        chunk.bytes.remove(0, taken);
        if (chunk.bytes.isEmpty())
            m_queue.removeFirst();
    }

    if (m_queue.isEmpty()) {
        m_tick.stop();
        Q_EMIT Drained();
        return;
    }
    const int interval = sinkFull ? kRetryMs : kTickMs;
    if (!m_tick.isActive() || m_tick.interval() != interval)
        m_tick.start(interval);
}
