/*
 * Provides a raw pseudo-terminal pair for tests. The constructor opens it and starts a reader
 * thread, and that thread polls the master and appends timestamped chunks under the mutex. Send
 * writes from the caller's thread. Unplug and the destructor both stop and join the reader before
 * they close the descriptors.
 */
#include "PtyDevice.h"

#include <QElapsedTimer>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Uses the steady clock, so chunk times do not jump when the wall clock changes.
static qint64 MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PtyDevice::PtyDevice()
{
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    // Raw mode passes bytes through unchanged, with no echo, line editing or translation of
    // newlines.
    cfmakeraw(&raw);
    cfsetispeed(&raw, B38400);
    cfsetospeed(&raw, B38400);
    // On failure the descriptors stay -1: IsValid is then false and no reader thread is started.
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        return;
    // Programs the test starts must not hold the line's ends: they would count as other
    // programs that have the port open.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_spareSlave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    // Set before the thread starts, so every chunk time counts from here.
    m_startNs = MonotonicNs();
    m_reader = std::thread([this] { ReadLoop(); });
}

PtyDevice::~PtyDevice()
{
    // Joined before the close, so the reader never polls a descriptor that has been closed.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_spareSlave >= 0)
        ::close(m_spareSlave);
}

qint64 PtyDevice::NowMs() const { return (MonotonicNs() - m_startNs) / 1000000; }

void PtyDevice::ReadLoop()
{
    char buf[4096];
    while (!m_stop) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Read under the lock because Unplug resets it; the 20 ms poll timeout limits how long
            // it takes to notice m_stop.
            fd = m_master;
        }
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r <= 0 || !(p.revents & POLLIN)) {
            // A hang-up means that no program has the slave open at the moment, so the loop sleeps
            // briefly instead of spinning.
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                ::usleep(5000);  // no reader on the slave side right now
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // One read can join several program writes that arrived between two polls, so timing
            // is only as fine as the polling.
            m_chunks.append({NowMs(), QByteArray(buf, int(n))});
        } else {
            ::usleep(5000);
        }
    }
}

void PtyDevice::Send(const QByteArray& bytes)
{
    qsizetype done = 0;
    // Loops over partial writes, and stops on an error, on a zero-byte write or once the device is
    // unplugged.
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

QByteArray PtyDevice::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray all;
    for (const Chunk& c : m_chunks)
        all += c.bytes;
    return all;
}

QList<PtyDevice::Chunk> PtyDevice::Chunks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks;
}

void PtyDevice::ClearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.clear();
}

void PtyDevice::Unplug()
{
    // Stop and join come first; the descriptors are then set to -1, so Send does nothing, IsValid
    // is false and the destructor closes nothing a second time.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_master >= 0)
        ::close(m_master);
    if (m_spareSlave >= 0)
        ::close(m_spareSlave);
    m_master = m_spareSlave = -1;
}
