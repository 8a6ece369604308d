#pragma once
// A folder whose filesystem a test can fill up and free again, to see what a program does when
// its log cannot be written. As root (with the right to mount) it is a small tmpfs mounted on a
// temporary folder, filled by a filler file: writes then fail with ENOSPC, exactly as on a full
// disk. Where the test cannot mount, the file-size limit of the process that writes
// (RLIMIT_FSIZE, lowered to what the folder's files already hold) stands in for the full disk:
// writes then fail with EFBIG ("File too large"). DTU_TEST_NO_MOUNT=1 forces the second form.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class FullFilesystem {
public:
    // sizeBytes: the tmpfs's size when one is mounted.
    explicit FullFilesystem(qint64 sizeBytes = 8 * 1024 * 1024)
    {
        if (!m_dir.isValid())
            return;
        if (qEnvironmentVariableIntValue("DTU_TEST_NO_MOUNT") == 0 && ::geteuid() == 0) {
            const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0700";
            m_mounted
                = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
        }
    }
    ~FullFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    bool IsValid() const { return m_dir.isValid(); }
    bool IsMounted() const { return m_mounted; }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    // The system's text for a write that does not fit.
    QString Reason() const { return QString::fromLocal8Bit(std::strerror(m_mounted ? ENOSPC : EFBIG)); }
    // How the full disk came about, for the test's messages.
    QString How() const
    {
        return m_mounted ? QStringLiteral("a full tmpfs") : QStringLiteral("RLIMIT_FSIZE (cannot mount here)");
    }

    // Fills the filesystem so that the next write of process pid (0: this process) into the
    // folder fails. False when it cannot.
    bool Fill(pid_t pid = 0)
    {
        if (m_mounted) {
            QFile filler(FilePath(QStringLiteral(".filler")));
            if (!filler.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(64 * 1024, '\0');
            while (filler.write(block) == block.size() && filler.flush()) {}
            // The last partial page too: a tmpfs may still take a few bytes after a failed block.
            const QByteArray byte(1, '\0');
            while (filler.write(byte) == 1 && filler.flush()) {}
            return true;
        }
        // The limit counts the file offset of each write: no file in the folder may grow.
        if (pid == 0)
            std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {};
        if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        m_saved = limit;
        m_limited = pid;
        m_hasSaved = true;
        limit.rlim_cur = static_cast<rlim_t>(LargestFile());
        return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }
    // Frees the room again.
    bool Free()
    {
        if (m_mounted)
            return QFile::remove(FilePath(QStringLiteral(".filler")));
        if (!m_hasSaved)
            return false;
        m_hasSaved = false;
        return ::prlimit(m_limited, RLIMIT_FSIZE, &m_saved, nullptr) == 0;
    }

private:
    qint64 LargestFile() const
    {
        qint64 largest = 0;
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            largest = qMax(largest, QFileInfo(files.next()).size());
        return largest;
    }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_hasSaved = false;
    pid_t m_limited = 0;
    struct rlimit m_saved = {};
};
