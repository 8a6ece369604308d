/*
 * Routes Unix signals to the Qt event loop through a process-wide socket pair. The handler writes
 * each signal's number as one byte into g_pair[0], a QSocketNotifier on g_pair[1] wakes the loop,
 * and OnReadable emits Raised once per byte read. Watch sets all of this up, and the destructor
 * undoes it.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = {-1, -1};

void OnSignalNumber(int number)
{
    // write may change errno, and the interrupted code must find its own value again.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    for (const int number : std::as_const(m_signals))
        std::signal(number, SIG_DFL);
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

bool SignalWatcher::Watch(const QList<int>& signals)
{
    // g_pair is global, so a second watcher is refused while any pair is open, even one made by
    // another watcher.
    if (m_notifier || g_pair[0] >= 0)
        return false;
    // Non-blocking: a burst of signals that fills the pair must not block the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return false;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(g_pair[1]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
    struct sigaction action = {};
    action.sa_handler = OnSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signals)
        ::sigaction(number, &action, nullptr);
    m_signals = signals;
    return true;
}

void SignalWatcher::OnReadable()
{
    unsigned char numbers[64];
    // One read takes at most 64 queued numbers. The notifier fires again for any left behind, and
    // a failed read (count -1) emits nothing.
    const ssize_t count = ::read(g_pair[1], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i)
        Q_EMIT Raised(numbers[i]);
}
