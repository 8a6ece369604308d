#pragma once
// Paces what the unit writes like a serial line: by default 38400 baud, 10 bits a byte, so
// about 3840 bytes a second. Optionally each reply is cut in two with a pause between the
// halves, so the receiver sees it in two bursts.
#include "Clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class WirePacer : public QObject {
    Q_OBJECT
public:
    // Takes as many bytes as it can and returns their count; 0 when it cannot take any now.
    using Sink = std::function<qint64(const QByteArray&)>;

    static constexpr int kDefaultBytesPerSecond = 3840;
    // Bytes a UART FIFO passes at once after a quiet spell.
    static constexpr int kBurstBytes = 16;

    explicit WirePacer(Sink sink, QObject* parent = nullptr);

    void SetBytesPerSecond(int bytesPerSecond);  // 0: as fast as the sink takes them
    void SetSplitPauseMs(int ms);  // 0: replies are not split

    // Queues one reply. label and receivedNs (a Now() when the request was read) identify the
    // request it answers; Turnaround is reported when its first byte leaves.
    void Send(const QByteArray& bytes, const QByteArray& label = QByteArray(), qint64 receivedNs = -1);
    bool IsIdle() const { return m_queue.isEmpty(); }
    qint64 QueuedBytes() const;
    // The time of the line's pacing and turnaround, in nanoseconds of its monotonic clock.
    qint64 Now() const { return m_clock(); }
    void SetMonotonicClock(MonotonicClock clock);

Q_SIGNALS:
    void Turnaround(const QByteArray& label, qint64 microseconds);
    void Drained();

private:
    struct Chunk {
        QByteArray bytes;
        int pauseMs = 0;  // a pause entry carries no bytes
        QByteArray label;
        qint64 receivedNs = -1;
        bool started = false;
    };
    void Pump();

    Sink m_sink;
    QList<Chunk> m_queue;
    QTimer m_tick;
    MonotonicClock m_clock = SystemMonotonicClock;
    qint64 m_lastCreditNs = 0;
    qint64 m_pauseUntilNs = 0;
    double m_credit = kBurstBytes;
    int m_bytesPerSecond = kDefaultBytesPerSecond;
    int m_splitPauseMs = 0;
};
