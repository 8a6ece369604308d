#include "DeviceLock.h"

#include <QFile>
#include <QObject>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The device number of the controlling terminal (field 7 of /proc/self/stat), 0 when none.
dev_t ControllingTerminal()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may hold blanks: count after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 4 ? dev_t(fields[4].toULongLong()) : 0;
}

// Why a character device is no serial line, or an empty text.
QString NotASerialLine(dev_t device)
{
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    if (major == 1)
        return QStringLiteral("a memory device (null, zero, full, random), not a serial port");
    if (major == 5 && minor == 0)
        return QStringLiteral("the controlling terminal (/dev/tty), not a serial port");
    if (major == 5 && minor == 1)
        return QStringLiteral("the system console, not a serial port");
    if (major == 5 && minor == 2)
        return QStringLiteral("the pseudo-terminal multiplexer (/dev/ptmx), not a serial port");
    if (major == 4 && minor < 64)
        return QStringLiteral("a virtual console, not a serial port");
    if (device == ControllingTerminal())
        return QStringLiteral("the terminal this program runs in, not a serial port");
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            return QStringLiteral("the terminal this program runs in, not a serial port");
    }
    return QString();
}

QString KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    return QStringLiteral("not a device");
}

Result<DeviceFailure> StatDevice(const QString& path, struct stat* st)
{
    if (::stat(QFile::encodeName(path).constData(), st) != 0) {
        const int error = errno;
        return Result<DeviceFailure>::Failure(error == ENOENT ? DeviceFailure::Missing : DeviceFailure::Failed,
                                              ErrnoText(error));
    }
    return Result<DeviceFailure>::Success();
}

// The lock folders in order of preference. Processes agree on the folder as long as they can
// all write the first one (Debian's /run/lock is open to everyone).
constexpr const char* kLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};

}  // namespace

Result<DeviceFailure> CheckSerialDevice(const QString& path)
{
    struct stat st;
    if (const Result<DeviceFailure> found = StatDevice(path, &st); !found)
        return found;
    if (!S_ISCHR(st.st_mode))
        return Result<DeviceFailure>::Failure(
            DeviceFailure::NotSerial, QStringLiteral("%1 is %2, not a serial port").arg(path, KindOf(st.st_mode)));
    if (const QString why = NotASerialLine(st.st_rdev); !why.isEmpty())
        return Result<DeviceFailure>::Failure(DeviceFailure::NotSerial, QStringLiteral("%1 is %2").arg(path, why));
    return Result<DeviceFailure>::Success();
}

Result<DeviceFailure> DeviceLock::Acquire(const QString& path)
{
    Release();
    struct stat st;
    if (const Result<DeviceFailure> found = StatDevice(path, &st); !found)
        return found;
    const QString lockName = QStringLiteral("LCK..wirecfg-dev-%1-%2").arg(::major(st.st_rdev)).arg(::minor(st.st_rdev));
    QString lockPath;
    int fd = -1;
    int error = 0;
    for (const char* folder : kLockFolders) {
        lockPath = QString::fromLatin1(folder) + QLatin1Char('/') + lockName;
        // Read-only is enough for flock, and lets another user's process lock a file that the
        // first one made. O_NOFOLLOW: a link planted in a shared folder is not followed.
        fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            break;
        error = errno;
        if (error != ENOENT && error != EACCES && error != EROFS)
            break;  // the folder is there and usable; the lock file itself is wrong
    }
    if (fd < 0)
        return Result<DeviceFailure>::Failure(
            DeviceFailure::Failed, QStringLiteral("cannot lock %1 (%2): %3").arg(path, lockPath, ErrnoText(error)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result<DeviceFailure>::Failure(
                DeviceFailure::Busy,
                QStringLiteral("%1 is busy: another program has this device open (lock %2)").arg(path, lockPath));
        return Result<DeviceFailure>::Failure(
            DeviceFailure::Failed, QStringLiteral("cannot lock %1 (%2): %3").arg(path, lockPath, ErrnoText(error)));
    }
    m_fd = fd;
    return Result<DeviceFailure>::Success();
}

void DeviceLock::Release()
{
    if (m_fd < 0)
        return;
    // The file stays: removing it could race with a process that has just opened it.
    ::close(m_fd);
    m_fd = -1;
}

#else

Result<DeviceFailure> CheckSerialDevice(const QString&) { return Result<DeviceFailure>::Success(); }

Result<DeviceFailure> DeviceLock::Acquire(const QString&) { return Result<DeviceFailure>::Success(); }

void DeviceLock::Release() {}

#endif
