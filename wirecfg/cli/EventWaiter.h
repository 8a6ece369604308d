#pragma once
// The command line's wait on the session: it keeps the events reported since a mark, and runs
// the event loop (a ModalWait) until a decision function gives an outcome for one of them, an
// interruption ends the wait, or a limit passes. The events that came before the wait (a
// write refused as the request went out, a batch handled as a sequence ended) are looked at
// first, in order.
#include "ModalWait.h"
#include "SessionEvent.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class DeviceSession;

class EventWaiter : public QObject {
    Q_OBJECT
public:
    explicit EventWaiter(DeviceSession& session, QObject* parent = nullptr);

    // An outcome for the event, or nothing to go on waiting.
    using Decide = std::function<std::optional<int>(const SessionEvent&)>;
    enum class End { Decided, TimedOut, Interrupted };
    struct Outcome {
        End end;
        int code = 0;  // Decided: the decision's outcome
    };

    // Events from now on count for the next wait; those before are forgotten.
    void Mark();
    // Waits as above; limitMs < 0: no limit.
    Outcome Wait(const Decide& decide, int limitMs);
    // Ends the running wait (a signal came in); nothing when none runs.
    void Interrupt();

private:
    void OnEvent(const SessionEvent& event);
    // Runs the decision over the events not yet looked at.
    void DecidePending();

    QList<SessionEvent> m_events;  // reported since the mark
    qsizetype m_next = 0;  // the first event not yet looked at
    const Decide* m_decide = nullptr;  // while a wait runs
    std::optional<int> m_outcome;
    bool m_interrupted = false;
    ModalWait m_wait;
};
