#pragma once
// An event dispatcher for Qt on Linux that waits with epoll instead of poll, for the headless
// server with thousands of connections.
//
// Qt's own dispatchers (glib's and the Unix one) hand every socket notifier to poll() at every
// pass of the event loop. With N connections each pass costs O(N) in the kernel whatever
// happens: 2 000 devices sending one block each every 2 s (1 000 blocks/s, a few passes per
// block) kept a core fully busy just polling. epoll keeps the set in the kernel: a pass costs
// what is ready, not what is watched.
//
// It keeps the semantics the program relies on: socket notifiers are level-triggered as with
// poll (a notifier fires again while its condition holds; a hang-up or error wakes both the read
// and the write notifier), timers fire in the order they are due and not again while their own
// handler runs (a nested loop inside it), posted events are sent at every pass and wake a
// waiting loop from any thread, and ExcludeSocketNotifiers passes leave the notifiers alone.
// Timers keep their phase (a repeating timer is due interval after its last due time, or after
// now once it has fallen behind); the timer types are treated alike, to the millisecond.
#include <QAbstractEventDispatcher>
#include <QList>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

class EpollEventDispatcher : public QAbstractEventDispatcher {
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    // Whether the epoll and wake-up descriptors were made; use another dispatcher if not.
    bool IsValid() const { return m_epoll >= 0 && m_wake >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        quint32 events = 0;  // as given to epoll
    };
    struct Timer {
        int id = 0;
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        Clock::time_point due;
        bool inHandler = false;
    };

    void UpdateWatch(int fd);
    // Milliseconds until the next timer is due (0 when one is), -1 when there is none.
    int MsUntilNextTimer() const;
    int ActivateTimers();
    int DispatchSocketEvents(int count);
    void DrainWake();
    Timer* FindTimer(int id);

    int m_epoll = -1;
    int m_wake = -1;  // eventfd: wakeUp() from any thread
    std::unordered_map<int, Watch> m_watches;
    std::vector<Timer> m_timers;
    std::atomic<bool> m_interrupt{false};
    // epoll_wait's results of the current pass.
    std::vector<struct epoll_event> m_ready;
};
