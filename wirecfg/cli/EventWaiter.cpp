/*
 * Keeps every session event since Mark. During Wait it feeds them in order to the decision until
 * one gives an outcome. OnEvent and Wait both go through DecidePending, so events that came before
 * the wait are decided at once, without running the loop.
 */
#include "EventWaiter.h"

#include "DeviceSession.h"

EventWaiter::EventWaiter(DeviceSession& session, QObject* parent) : QObject(parent)
{
    connect(&session, &DeviceSession::Event, this, &EventWaiter::OnEvent);
}

void EventWaiter::Mark()
{
    m_events.clear();
    m_next = 0;
}

void EventWaiter::OnEvent(const SessionEvent& event)
{
    m_events.append(event);
    if (m_decide && !m_outcome)
        DecidePending();
}

void EventWaiter::DecidePending()
{
    while (!m_outcome && m_next < m_events.size()) {
        // The decision may report more (a failure's message); the event is taken first.
        const SessionEvent event = m_events.at(m_next++);
        m_outcome = (*m_decide)(event);
    }
    if (m_outcome && m_wait.Running())
        m_wait.Finish();
}

EventWaiter::Outcome EventWaiter::Wait(const Decide& decide, int limitMs)
{
    m_decide = &decide;
    // Resetting both keeps a leftover outcome or interruption from ending this wait.
    m_outcome.reset();
    m_interrupted = false;
    DecidePending();
    if (!m_outcome)
        m_wait.Run(limitMs);
    // Cleared so events that arrive between waits are only stored, not decided.
    m_decide = nullptr;
    if (m_outcome)
        return {End::Decided, *std::exchange(m_outcome, std::nullopt)};
    if (std::exchange(m_interrupted, false))
        return {End::Interrupted};
    return {End::TimedOut};
}

void EventWaiter::Interrupt()
{
    if (!m_decide)
        return;
    m_interrupted = true;
    m_wait.Finish();
}
