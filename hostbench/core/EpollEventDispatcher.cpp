/*
 * Implements a Qt event dispatcher that waits on one epoll descriptor holding every watched socket
 * descriptor and an eventfd used for wake-ups. Notifiers are grouped per descriptor in m_watches,
 * and UpdateWatch turns the set notifier slots into that descriptor's epoll interest mask. Timers
 * live in a flat vector that is scanned linearly: MsUntilNextTimer gives the wait's timeout and
 * ActivateTimers sends QTimerEvents after the wait. Each processEvents pass sends posted events,
 * waits, dispatches the ready sockets that epoll_wait wrote into m_ready, then fires due timers.
 * wakeUp and interrupt write to the eventfd to end a wait.
 */
#include "EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Events taken from epoll per pass; more ready descriptors are taken at the next pass.
constexpr int kMaxEventsPerPass = 1024;

}  // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    // Either descriptor may fail to open; the eventfd is registered only when both exist, and
    // IsValid reports the outcome.
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking so that DrainWake's read and wakeUp's write never stall; the counter adds up
    // writes until one read resets it to zero.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll >= 0 && m_wake >= 0) {
        struct epoll_event event = {};
        event.events = EPOLLIN;
        // data.fd is how DispatchSocketEvents tells the wake descriptor apart from the sockets.
        event.data.fd = m_wake;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    }
    // Sized once, so epoll_wait can write up to kMaxEventsPerPass entries straight into
    // m_ready.data().
    m_ready.resize(kMaxEventsPerPass);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void EpollEventDispatcher::UpdateWatch(int fd)
{
    const auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    Watch& watch = it->second;
    quint32 events = 0;
    if (watch.read)
        events |= EPOLLIN;
    if (watch.write)
        events |= EPOLLOUT;
    if (watch.exception)
        events |= EPOLLPRI;
    struct epoll_event event = {};
    event.events = events;
    event.data.fd = fd;
    if (events == 0) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
        m_watches.erase(it);
        return;
    }
    // epoll forgets a descriptor when it is closed, and one number may come back for a new
    // socket: whichever of add and modify fails first, the other one is tried.
    const int op = watch.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_epoll, op, fd, &event) != 0) {
        if (errno == EEXIST)
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
        else if (errno == ENOENT)
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    watch.events = events;
}

// Sets the slot for the notifier's type, replacing any notifier of that type already on the
// descriptor. operator[] creates the Watch on first use.
void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = static_cast<int>(notifier->socket());
    Watch& watch = m_watches[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read: watch.read = notifier; break;
    case QSocketNotifier::Write: watch.write = notifier; break;
    case QSocketNotifier::Exception: watch.exception = notifier; break;
    }
    UpdateWatch(fd);
}

// Clears only the slots that still hold this notifier, so unregistering a notifier that was
// already replaced leaves its replacement watched. Once all three slots are empty, UpdateWatch
// removes the descriptor.
void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = static_cast<int>(notifier->socket());
    const auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    Watch& watch = it->second;
    if (watch.read == notifier)
        watch.read = nullptr;
    if (watch.write == notifier)
        watch.write = nullptr;
    if (watch.exception == notifier)
        watch.exception = nullptr;
    UpdateWatch(fd);
}

// A negative interval is treated as zero, which makes the timer due at every pass. The first due
// time is one interval from now. The type is stored only so that registeredTimers can report it
// back.
void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    Timer timer;
    timer.id = timerId;
    timer.intervalMs = std::max<qint64>(interval, 0);
    timer.type = timerType;
    timer.object = object;
    timer.due = Clock::now() + std::chrono::milliseconds(timer.intervalMs);
    m_timers.push_back(timer);
}

// Handlers may erase timers while ActivateTimers runs, which is why that loop works by id and
// looks each timer up again instead of holding iterators.
bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it
        = std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer& t) { return t.id == timerId; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    const auto before = m_timers.size();
    m_timers.erase(
        std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer& t) { return t.object == object; }),
        m_timers.end());
    return m_timers.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> timers;
    for (const Timer& timer : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(timer.id, static_cast<int>(timer.intervalMs), timer.type));
    }
    return timers;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const Timer* timer = FindTimer(timerId);
    if (!timer)
        return -1;
    // A timer already overdue, for example one that was due 30 ms ago, reports 0 rather than -30.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer->due - Clock::now()).count();
    return static_cast<int>(std::max<qint64>(left, 0));
}

EpollEventDispatcher::Timer* EpollEventDispatcher::FindTimer(int id)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
    // The pointer is valid only until m_timers next changes, because push_back or erase can move
    // the elements.
    return it == m_timers.end() ? nullptr : &*it;
}

void EpollEventDispatcher::wakeUp()
{
    const quint64 one = 1;
    // A full counter (EAGAIN) still wakes the loop.
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void EpollEventDispatcher::interrupt()
{
    // processEvents checks the flag before it waits; the eventfd write ends a wait that is already
    // in progress.
    m_interrupt.store(true);
    wakeUp();
}

// One read returns the eventfd counter and resets it, however many wakeUp calls came before, so
// one drain per pass is enough.
void EpollEventDispatcher::DrainWake()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
}

// Timers whose handler is still running are left out, so a nested loop inside a handler does not
// get timeout 0 from that same timer. Example: a timer due 2.3 ms ahead gives 2300 µs, and (2300 +
// 999) / 1000 = 3 ms.
int EpollEventDispatcher::MsUntilNextTimer() const
{
    if (m_timers.empty())
        return -1;
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (const Timer& timer : m_timers) {
        if (!timer.inHandler)
            next = std::min(next, timer.due);
    }
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // Rounded up, so the wait does not end just before the timer is due.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    return static_cast<int>(std::min<qint64>((us + 999) / 1000, std::numeric_limits<int>::max()));
}

// Snapshots the due timers as (due, id) pairs and sorts them, so timers fire in due order, with
// ties broken by id. Returns how many timer events were sent.
int EpollEventDispatcher::ActivateTimers()
{
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const Timer& timer : m_timers) {
        if (!timer.inHandler && timer.due <= now)
            due.emplace_back(timer.due, timer.id);
    }
    std::sort(due.begin(), due.end());
    int fired = 0;
    for (const auto& [when, id] : due) {
        Timer* timer = FindTimer(id);
        if (!timer || timer->inHandler)
            continue;
        // Keep the phase; a timer that has fallen behind is next due an interval from now.
        timer->due += std::chrono::milliseconds(timer->intervalMs);
        // Example: interval 100, due 1000, now 1350. The due time becomes 1100, which is still ≤
        // now, so it is set to 1450.
        if (timer->due <= now)
            timer->due = now + std::chrono::milliseconds(timer->intervalMs);
        // Nested processEvents calls inside the handler then neither fire this timer again nor
        // count it in their timeout.
        timer->inHandler = true;
        QObject* object = timer->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // The handler may have stopped the timer, or started one under the same id.
        if (Timer* after = FindTimer(id))
            after->inHandler = false;
        ++fired;
    }
    return fired;
}

// Returns how many notifiers were sent SockAct.
int EpollEventDispatcher::DispatchSocketEvents(int count)
{
    // The notifiers to activate, collected first: each activation may register or unregister
    // others, so each is looked up again right before it is activated.
    struct Pending {
        int fd;
        QSocketNotifier::Type type;
        QSocketNotifier* notifier;
    };
    std::vector<Pending> pending;
    pending.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int fd = m_ready[static_cast<size_t>(i)].data.fd;
        const quint32 events = m_ready[static_cast<size_t>(i)].events;
        // The wake descriptor carries no notifier. Draining it resets the counter, so
        // level-triggered epoll does not report it again.
        if (fd == m_wake) {
            DrainWake();
            continue;
        }
        const auto it = m_watches.find(fd);
        if (it == m_watches.end())
            continue;
        const Watch& watch = it->second;
        // As with poll: a hang-up or an error is news for the reader and the writer.
        if (watch.read && (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
            pending.push_back({fd, QSocketNotifier::Read, watch.read});
        if (watch.write && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
            pending.push_back({fd, QSocketNotifier::Write, watch.write});
        if (watch.exception && (events & EPOLLPRI))
            pending.push_back({fd, QSocketNotifier::Exception, watch.exception});
    }
    int activated = 0;
    for (const Pending& entry : pending) {
        const auto it = m_watches.find(entry.fd);
        if (it == m_watches.end())
            continue;
        const Watch& watch = it->second;
        // Skips a notifier that an earlier activation in this pass replaced by another of the same
        // type, as well as one whose descriptor was removed.
        const QSocketNotifier* current = entry.type == QSocketNotifier::Read ? watch.read
            : entry.type == QSocketNotifier::Write                           ? watch.write
                                                                             : watch.exception;
        if (current != entry.notifier)
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(entry.notifier, &event);
        ++activated;
    }
    return activated;
}

// Posted events are sent first, at every pass. A waiting pass uses the nearest timer as its
// timeout, or -1 (no limit) when timers are excluded or none is pending. A non-waiting pass uses
// timeout 0 and only collects what is already ready. Returns true when any notifier or timer was
// activated.
bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupt.store(false);
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupt.load();
    if (canWait)
        Q_EMIT aboutToBlock();
    // An interrupt raised since the reset, by an aboutToBlock handler or by another thread, ends
    // the pass before any wait or dispatch.
    if (m_interrupt.load())
        return false;

    int timeout = 0;
    if (canWait)
        timeout = includeTimers ? MsUntilNextTimer() : -1;

    int handled = 0;
    if (includeNotifiers) {
        const int count = ::epoll_wait(m_epoll, m_ready.data(), kMaxEventsPerPass, timeout);
        if (count > 0)
            handled += DispatchSocketEvents(count);
    } else {
        // Only a wake-up (posted events, interrupt) or a timer ends the wait; the notifiers'
        // descriptors, level-triggered, would end every wait at once.
        struct pollfd wake = {m_wake, POLLIN, 0};
        if (::poll(&wake, 1, timeout) > 0)
            DrainWake();
    }
    if (canWait)
        Q_EMIT awake();
    if (includeTimers)
        handled += ActivateTimers();
    return handled > 0;
}
