#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int UnixSignalWatcher::s_pipe[2] = {-1, -1};

UnixSignalWatcher::UnixSignalWatcher(QObject* parent) : QObject(parent)
{
    // Non-blocking: a burst of signals that fills the pipe must not block the handler.
    // Close-on-exec: a program started from here does not inherit it.
    if (s_pipe[0] < 0) [[maybe_unused]]
        const int made = ::pipe2(s_pipe, O_NONBLOCK | O_CLOEXEC);
    if (s_pipe[0] >= 0) {
        m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::OnReadable);
    }
}

UnixSignalWatcher::~UnixSignalWatcher() = default;

bool UnixSignalWatcher::Watch(int signalNumber)
{
    if (s_pipe[1] < 0)
        return false;
    struct sigaction action {};
    action.sa_handler = &UnixSignalWatcher::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

bool UnixSignalWatcher::Unwatch(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

void UnixSignalWatcher::Handler(int signalNumber)
{
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

void UnixSignalWatcher::OnReadable()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1)
        Q_EMIT Raised(byte);
}
