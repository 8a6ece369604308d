/*
 * Waiting uplink messages sit in a deque and waiting state messages in a seq-ordered map with a
 * topic-to-seq index. Both take their seq from one m_nextSeq counter, so TakeNext can pick the
 * older of the two heads. Taken messages stay in m_inFlight until Delivered or Reject settles
 * them, or until ReturnInFlight puts them back. Uplink counts and bytes are kept separately for
 * waiting and in-flight messages, so Enforce sees both.
 */
#include "UplinkBuffer.h"

void UplinkBuffer::SetLimits(Limits limits)
{
    m_limits = limits;
    // Lower limits take effect at once: the oldest waiting uplinks are dropped until the totals
    // fit.
    Enforce();
}

void UplinkBuffer::PushUplink(const QByteArray& topic, const QByteArray& payload)
{
    Message message{m_nextSeq++, topic, payload, false};
    m_upBytes += Size(message);
    m_up.push_back(std::move(message));
    Enforce();
}

void UplinkBuffer::PushState(const QByteArray& topic, const QByteArray& payload)
{
    const auto waiting = m_stateSeq.constFind(topic);
    if (waiting != m_stateSeq.constEnd())
        m_states.erase(*waiting);
    const quint64 seq = m_nextSeq++;
    m_states.emplace(seq, Message{seq, topic, payload, true});
    m_stateSeq.insert(topic, seq);
    while (static_cast<qsizetype>(m_states.size()) > kMaxWaitingStates) {
        m_stateSeq.remove(m_states.begin()->second.topic);
        m_states.erase(m_states.begin());
        ++m_statesDropped;
    }
}

std::optional<UplinkBuffer::Message> UplinkBuffer::TakeNext()
{
    // Seqs are unique across both kinds, so comparing the two heads gives the oldest message
    // overall. Example: uplinks 3 and 5 with state 4 are taken as 3, then 4, then 5.
    const bool upFirst = !m_up.empty() && (m_states.empty() || m_up.front().seq < m_states.begin()->first);
    Message message;
    if (upFirst) {
        message = std::move(m_up.front());
        m_up.pop_front();
        m_upBytes -= Size(message);
        ++m_inFlightUpCount;
        m_inFlightUpBytes += Size(message);
    } else if (!m_states.empty()) {
        message = std::move(m_states.begin()->second);
        m_states.erase(m_states.begin());
        m_stateSeq.remove(message.topic);
    } else {
        return std::nullopt;
    }
    m_inFlight.emplace(message.seq, message);
    return message;
}

bool UplinkBuffer::Settle(quint64 seq)
{
    const auto it = m_inFlight.find(seq);
    if (it == m_inFlight.end())
        return false;
    if (!it->second.state) {
        --m_inFlightUpCount;
        m_inFlightUpBytes -= Size(it->second);
    }
    m_inFlight.erase(it);
    return true;
}

void UplinkBuffer::Delivered(quint64 seq)
{
    if (Settle(seq))
        ++m_delivered;
}

void UplinkBuffer::Reject(quint64 seq)
{
    if (Settle(seq))
        ++m_dropped;
}

void UplinkBuffer::ReturnInFlight()
{
    // Everything in flight was taken before anything now waiting, so uplink messages go back to
    // the front newest first, and state messages keep their seq in the ordered map.
    for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it) {
        Message& message = it->second;
        if (message.state) {
            // A newer state for the topic waits already: the old one is of no use.
            if (m_stateSeq.contains(message.topic))
                continue;
            m_stateSeq.insert(message.topic, message.seq);
            m_states.emplace(message.seq, std::move(message));
        } else {
            m_upBytes += Size(message);
            m_up.push_front(std::move(message));
        }
    }
    m_inFlight.clear();
    m_inFlightUpCount = 0;
    m_inFlightUpBytes = 0;
}

void UplinkBuffer::Clear()
{
    m_undelivered += static_cast<quint64>(m_up.size() + m_states.size() + m_inFlight.size());
    m_up.clear();
    m_upBytes = 0;
    m_states.clear();
    m_stateSeq.clear();
    m_inFlight.clear();
    m_inFlightUpCount = 0;
    m_inFlightUpBytes = 0;
}

void UplinkBuffer::Enforce()
{
    // Only waiting uplinks can be dropped. When in-flight ones alone exceed a limit, the loop
    // stops once the deque is empty.
    while (!m_up.empty() && (UplinkCount() > m_limits.maxCount || UplinkBytes() > m_limits.maxBytes)) {
        m_upBytes -= Size(m_up.front());
        m_up.pop_front();
        ++m_dropped;
    }
}
