#include "LogFileOpener.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Why an existing file may not take the log, or an empty text.
QString RefusalOf(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link; a log file is never opened through one");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("is owned by another user (uid %1)").arg(info.st_uid);
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("can be read or written by other users (mode %1); make it 0600")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (info.st_nlink > 1)
        return QStringLiteral("has %1 hard links; a log file must have one").arg(info.st_nlink);
    return QString();
}

}  // namespace

bool LogFileOpener::MakeFolders(const QString& folder, QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Every missing part is made in turn, each with mode 0700 (QDir::mkpath would use 0777
    // less the umask, typically 0755).
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat info = {};
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                SetError(error, path + QStringLiteral(" is not a folder"));
                return false;
            }
            continue;
        }
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST) {
            SetError(error, QStringLiteral("cannot create folder %1: %2").arg(path, SystemText(errno)));
            return false;
        }
    }
    return true;
}

int LogFileOpener::Open(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        SetError(error, QStringLiteral("no log file named"));
        return -1;
    }
    if (!MakeFolders(QFileInfo(path).absolutePath(), error))
        return -1;
    const QByteArray native = QFile::encodeName(path);
    // A first look without opening: a FIFO or a device is refused before an open could block
    // on it or disturb it.
    struct stat before = {};
    if (::lstat(native.constData(), &before) == 0) {
        const QString refusal = RefusalOf(before);
        if (!refusal.isEmpty()) {
            SetError(error, path + QLatin1Char(' ') + refusal);
            return -1;
        }
    }
    // O_NOFOLLOW: a link planted after the look still fails the open; O_NONBLOCK: a FIFO
    // swapped in meanwhile does not hold the open up. The descriptor is checked again below.
    const int fd
        = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        const int why = errno;
        SetError(error,
                 why == ELOOP ? path + QStringLiteral(" is a symbolic link; a log file is never opened through one")
                              : path + QStringLiteral(": ") + SystemText(why));
        return -1;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        SetError(error, path + QStringLiteral(": ") + SystemText(errno));
        ::close(fd);
        return -1;
    }
    const QString refusal = RefusalOf(opened);
    if (!refusal.isEmpty()) {
        SetError(error, path + QLatin1Char(' ') + refusal);
        ::close(fd);
        return -1;
    }
    // Writes to a regular file do not block; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}
