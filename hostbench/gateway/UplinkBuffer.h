#pragma once
// The messages on their way to the broker: those waiting for a connection and those handed to
// the MQTT library whose PUBACK has not come yet ("in flight").
//
// Two kinds share one order (the order of Push calls):
// - uplink messages (a device's data): bounded by count and bytes (topic + payload), waiting
//   and in flight together. Past the bound the oldest waiting one is dropped and counted.
// - state messages (retained status): only the latest per topic matters, so a new one replaces
//   one still waiting for the same topic. The uplink bound never drops them; at most
//   kMaxWaitingStates wait (one per topic), past that the oldest is dropped and counted, so
//   devices that come and go with ever new ids during a long outage cannot grow the buffer.
// Messages are taken oldest first. When the connection is lost the ones in flight go back in
// front of the waiting ones, in their order, to be sent again after the reconnect (QoS 1 is
// "at least once": one the broker took but whose PUBACK was lost arrives twice).
#include <QByteArray>
#include <QHash>
#include <QtGlobal>
#include <deque>
#include <map>
#include <optional>

class UplinkBuffer {
public:
    struct Limits {
        qsizetype maxCount = 10000;
        qsizetype maxBytes = 16 * 1024 * 1024;
    };
    struct Message {
        quint64 seq = 0;
        QByteArray topic;
        QByteArray payload;
        bool state = false;  // a retained state message
    };

    static constexpr qsizetype kMaxWaitingStates = 50000;

    UplinkBuffer() = default;
    explicit UplinkBuffer(Limits limits) : m_limits(limits) {}

    void SetLimits(Limits limits);
    Limits GetLimits() const { return m_limits; }

    // Appends an uplink message, dropping the oldest waiting ones past the bound.
    void PushUplink(const QByteArray& topic, const QByteArray& payload);
    // Appends a state message, replacing a waiting one for the same topic.
    void PushState(const QByteArray& topic, const QByteArray& payload);

    bool HasWaiting() const { return !m_up.empty() || !m_states.empty(); }
    // The oldest waiting message, now in flight; nothing when none waits.
    std::optional<Message> TakeNext();
    // The broker acknowledged the message in flight with this seq.
    void Delivered(quint64 seq);
    // The message in flight with this seq cannot be sent at all (the library refused it).
    void Reject(quint64 seq);
    // The connection was lost: every message in flight waits again, ahead of the rest.
    void ReturnInFlight();
    // Forgets everything (at stop); the messages are counted as undelivered.
    void Clear();

    // Uplink messages and bytes held (waiting and in flight): never above the limits.
    qsizetype UplinkCount() const { return static_cast<qsizetype>(m_up.size()) + m_inFlightUpCount; }
    qsizetype UplinkBytes() const { return m_upBytes + m_inFlightUpBytes; }
    qsizetype WaitingCount() const { return static_cast<qsizetype>(m_up.size() + m_states.size()); }
    qsizetype InFlightCount() const { return static_cast<qsizetype>(m_inFlight.size()); }
    // Uplink messages dropped past the bound (or refused by the library), since construction.
    quint64 Dropped() const { return m_dropped; }
    // State messages dropped past kMaxWaitingStates.
    quint64 StatesDropped() const { return m_statesDropped; }
    quint64 DeliveredCount() const { return m_delivered; }
    // Messages still held when Clear was called.
    quint64 Undelivered() const { return m_undelivered; }

private:
    // Takes seq out of the in-flight set; false when it is not (or no longer) in flight.
    bool Settle(quint64 seq);
    static qsizetype Size(const Message& message) { return message.topic.size() + message.payload.size(); }
    void Enforce();

    Limits m_limits;
    quint64 m_nextSeq = 1;
    std::deque<Message> m_up;
    qsizetype m_upBytes = 0;
    // Waiting state messages by seq, and the seq of the waiting one per topic.
    std::map<quint64, Message> m_states;
    QHash<QByteArray, quint64> m_stateSeq;
    std::map<quint64, Message> m_inFlight;
    qsizetype m_inFlightUpCount = 0;
    qsizetype m_inFlightUpBytes = 0;
    quint64 m_dropped = 0;
    quint64 m_statesDropped = 0;
    quint64 m_delivered = 0;
    quint64 m_undelivered = 0;
};
