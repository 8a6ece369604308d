#include "LogWriter.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A reader that closed its end, or a descriptor that is not there: no later write can succeed.
bool IsFinal(int error) { return error == EPIPE || error == EBADF || error == EINVAL || error == ECONNRESET; }

}  // namespace

LogWriter::LogWriter(QString name, QObject* parent) : QObject(parent), m_name(std::move(name))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { Flush(); });
    // Lines also go out whenever the event loop runs out of work: a burst is written as soon as
    // it has been handled instead of at the flush delay, and under a flood, where the loop
    // never waits, the lines still gather into large writes.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_flushTimer.isActive())
                Flush();
        });
}

LogWriter::~LogWriter() { Close(); }

bool LogWriter::Attach(int descriptor, bool owned, QString* error)
{
    Close();
    struct stat info = {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
        if (error)
            *error = SystemText(descriptor < 0 ? EBADF : errno);
        if (owned && descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    m_isRegular = S_ISREG(info.st_mode);
    m_isSocket = S_ISSOCK(info.st_mode);
    int fd = descriptor;
    bool ownsFd = owned;
    if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && ::isatty(descriptor))) {
        // O_NONBLOCK belongs to the open file description, which a shell shares with its
        // children; a description of our own keeps the flag to ourselves.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
        const int own = ::open(self.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            if (owned)
                ::close(descriptor);
            fd = own;
            ownsFd = true;
        } else {
            // Without /proc the shared description gets the flag, and its old flags back when
            // the writer lets it go.
            const int flags = ::fcntl(descriptor, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0)
                m_restoreFlags = flags;
        }
    }
    m_fd = fd;
    m_owned = ownsFd;
    m_pending.clear();
    m_head = 0;
    m_lost = 0;
    m_lostSinceTrouble = 0;
    m_droppedTotal = 0;
    m_trouble = false;
    m_lastError.clear();
    if (!m_isRegular) {
        m_writable = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, [this] {
            m_writable->setEnabled(false);
            Flush();
        });
    }
    return true;
}

void LogWriter::Replace(int descriptor, bool owned)
{
    if (m_fd >= 0 && PendingSize() > 0 && !m_trouble)
        WritePending();  // what the old file still takes belongs in it
    const QByteArray waiting = m_pending.mid(m_head);
    const quint64 lost = m_lost;
    const quint64 lostSinceTrouble = m_lostSinceTrouble;
    const quint64 dropped = m_droppedTotal;
    const bool trouble = m_trouble;
    const QString lostReason = m_lostReason;
    ReleaseDescriptor();
    if (!Attach(descriptor, owned))
        return;
    m_pending = waiting;
    m_lost = lost;
    m_lostSinceTrouble = lostSinceTrouble;
    m_droppedTotal = dropped;
    m_trouble = trouble;
    m_lostReason = lostReason;
    Flush();
}

void LogWriter::Append(QByteArrayView line)
{
    if (m_fd < 0)
        return;
    if (m_lost > 0) {
        // A gap is recorded where it happened, before the next line that is kept.
        const QByteArray record = m_lostLine ? m_lostLine(m_lost, m_lostReason) : QByteArray();
        if (PendingSize() + record.size() + line.size() <= kMaxPendingBytes) {
            m_pending += record;
            m_lostSinceTrouble += m_lost;
            m_lost = 0;
        }
    }
    if (m_lost > 0 || PendingSize() + line.size() > kMaxPendingBytes) {
        ++m_lost;
        ++m_droppedTotal;
        if (!m_trouble) {
            // A reader that does not keep up: say so once, as for a failing write.
            m_trouble = true;
            m_lostReason = m_lastError;
            Q_EMIT Trouble(m_lastError);
        }
        return;
    }
    m_pending.append(line);
    ScheduleFlush();
}

void LogWriter::ScheduleFlush()
{
    // While a write waits for the reader or for the retry, new lines only queue.
    const bool waiting = m_retryTimer.isActive() || (m_writable && m_writable->isEnabled());
    if (waiting)
        return;
    if (PendingSize() >= kWriteNowBytes)
        Flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void LogWriter::QueueLostLine()
{
    if (m_lostLine)
        m_pending += m_lostLine(m_lost, m_lostReason);
    m_lostSinceTrouble += m_lost;
    m_lost = 0;
}

bool LogWriter::Flush()
{
    if (m_fd < 0)
        return false;
    m_flushTimer.stop();
    Outcome outcome = WritePending();
    if (outcome == Outcome::Done && m_lost > 0) {
        QueueLostLine();
        outcome = WritePending();
    }
    Settle(outcome);
    return outcome == Outcome::Done || outcome == Outcome::WouldBlock;
}

void LogWriter::Settle(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        m_retryTimer.stop();
        if (m_trouble) {
            m_trouble = false;
            const quint64 lost = m_lostSinceTrouble;
            m_lostSinceTrouble = 0;
            Q_EMIT Recovered(lost);
        }
        break;
    case Outcome::WouldBlock:
        if (m_writable)
            m_writable->setEnabled(true);
        else
            m_retryTimer.start();
        break;
    case Outcome::Failed:
        if (!m_trouble) {
            m_trouble = true;
            m_lostReason = m_lastError;
            Q_EMIT Trouble(m_lastError);
        }
        m_lostReason = m_lastError;
        m_retryTimer.start();
        break;
    case Outcome::Gone: {
        const QString reason = m_lastError;
        m_droppedTotal += m_lost;
        ReleaseDescriptor();
        Q_EMIT Gone(reason);
        break;
    }
    }
}

qint64 LogWriter::WriteSome(const char* data, qint64 size)
{
    if (m_isSocket)
        return ::send(m_fd, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_fd, data, static_cast<size_t>(size));
}

LogWriter::Outcome LogWriter::WritePending()
{
    const qsizetype start = m_head;
    Outcome outcome = Outcome::Done;
    while (m_head < m_pending.size()) {
        const qint64 written = WriteSome(m_pending.constData() + m_head, m_pending.size() - m_head);
        if (written > 0) {
            m_head += written;
            continue;
        }
        const int error = written < 0 ? errno : EIO;
        if (error == EINTR)
            continue;
        m_lastError = SystemText(error);
        if (error == EAGAIN || error == EWOULDBLOCK) {
            outcome = Outcome::WouldBlock;
        } else {
            outcome = IsFinal(error) && !m_isRegular ? Outcome::Gone : Outcome::Failed;
        }
        break;
    }
    if (outcome == Outcome::Failed && m_isRegular && m_head > start && m_pending.at(m_head - 1) != '\n') {
        // The disk took part of a line: take it back, so the file ends on a whole line and the
        // line is written whole by the retry.
        qsizetype lineStart = m_head;
        while (lineStart > start && m_pending.at(lineStart - 1) != '\n')
            --lineStart;
        struct stat info = {};
        if (::fstat(m_fd, &info) == 0 && ::ftruncate(m_fd, info.st_size - (m_head - lineStart)) == 0)
            m_head = lineStart;
    }
    if (m_head == m_pending.size()) {
        // Emptied, not freed: the next lines fill the same buffer.
        m_pending.truncate(0);
        m_head = 0;
    } else if (m_head > kWriteNowBytes && m_head > m_pending.size() / 2) {
        m_pending.remove(0, m_head);
        m_head = 0;
    }
    return outcome;
}

quint64 LogWriter::Close()
{
    if (m_fd < 0)
        return 0;
    WritePending();
    const quint64 unwritten
        = m_lost + static_cast<quint64>(std::count(m_pending.cbegin() + m_head, m_pending.cend(), '\n'));
    ReleaseDescriptor();
    return unwritten;
}

void LogWriter::ReleaseDescriptor()
{
    m_flushTimer.stop();
    m_retryTimer.stop();
    if (m_writable) {
        // Possibly inside the notifier's own signal: it goes once that has returned.
        m_writable->setEnabled(false);
        m_writable->deleteLater();
        m_writable = nullptr;
    }
    if (m_fd >= 0 && m_restoreFlags >= 0)
        ::fcntl(m_fd, F_SETFL, m_restoreFlags);
    m_restoreFlags = -1;
    if (m_fd >= 0 && m_owned)
        ::close(m_fd);
    m_fd = -1;
    m_owned = false;
    m_pending.clear();
    m_head = 0;
    m_lost = 0;
}
