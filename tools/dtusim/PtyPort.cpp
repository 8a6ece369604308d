/*
 * Opens a pseudo-terminal pair, keeps both of its ends for the life of the object and turns the
 * master side into a Qt signal source. Open must succeed first: it sets the descriptors and the
 * slave path that MakeLink, Write and the read notifier use. The destructor removes a link made by
 * MakeLink and closes both descriptors. Bytes the tool writes to the slave reach Received in
 * blocks of at most kReadBlock bytes, each time the notifier reports the master readable.
 */
#include "PtyPort.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Reads errno when it is called, so it has to run straight after the failing call, before any
// other call can change errno.
QString ErrnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
}  // namespace

PtyPort::PtyPort(QObject* parent) : QObject(parent) {}

PtyPort::~PtyPort()
{
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

Result<> PtyPort::Open()
{
    // O_NOCTTY keeps the master from becoming the controlling terminal of this process.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return Result<>::Failure(ErrnoText("posix_openpt"));
    // The slave cannot be opened until both grantpt and unlockpt have succeeded, so a failure of
    // either ends Open.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return Result<>::Failure(ErrnoText("grantpt/unlockpt"));
    const char* name = ::ptsname(m_master);
    if (!name)
        return Result<>::Failure(ErrnoText("ptsname"));
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        return Result<>::Failure(ErrnoText("open slave"));
    // Raw 8-bit line without echo, as a serial port; the tool sets its own line settings
    // when it opens the port.
    termios tio{};
    // The settings go on the slave, the side the tool opens; 38400 matches the default line rate
    // of WirePacer.
    if (::tcgetattr(m_slave, &tio) != 0)
        return Result<>::Failure(ErrnoText("tcgetattr"));
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return Result<>::Failure(ErrnoText("tcsetattr"));
    // With a non-blocking master, Write returns at once when the pty buffer is full and the loop
    // in OnReadable ends on EAGAIN instead of stalling the event loop.
    const int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPort::OnReadable);
    return Result<>::Success();
}

Result<> PtyPort::MakeLink(const QString& linkPath)
{
    const QFileInfo existing(linkPath);
    // Only a symbolic link is removed, so an ordinary file that happens to sit at linkPath is
    // never deleted.
    if (existing.isSymLink()) {
        QFile::remove(linkPath);
    } else if (existing.exists()) {
        return Result<>::Failure(QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath));
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), QFile::encodeName(linkPath).constData()) != 0)
        return Result<>::Failure(ErrnoText("symlink"));
    // The path is recorded only on success, so the destructor removes only a link this object
    // made.
    m_linkPath = linkPath;
    return Result<>::Success();
}

qint64 PtyPort::Write(const QByteArray& bytes)
{
    if (m_master < 0)
        return 0;
    const ssize_t n = ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size()));
    // A failed write, EAGAIN included, counts as 0 bytes taken, which WirePacer reads as a full
    // sink and retries later.
    return n < 0 ? 0 : n;
}

void PtyPort::OnReadable()
{
    char buffer[kReadBlock];
    for (;;) {
        // Reads until the master is drained: 2500 waiting bytes arrive as three Received signals
        // of 1024, 1024 and 452 bytes.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            Q_EMIT Received(QByteArray(buffer, static_cast<qsizetype>(n)));
            continue;
        }
        // Only EINTR is retried; end of input or any other error ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: drained. EIO cannot come while our own slave descriptor is open.
        break;
    }
}
