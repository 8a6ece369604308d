#include "ProcessIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);  // /proc files are read in one go; these are short
}

QString PidNamespace()
{
    // The link's target, "pid:[4026531836]", names the namespace.
    const QString target = QFileInfo(QStringLiteral("/proc/self/ns/pid")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString BootId()
{
    return QString::fromLatin1(ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

}  // namespace

qint64 ProcessIdentity::StartTicksOf(qint64 pid)
{
    if (pid <= 0)
        return -1;
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses, so the
    // fields are counted from the last ")". The start time is field 22 of the line, the 20th
    // after the command.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

ProcessIdentity ProcessIdentity::Current()
{
    static const ProcessIdentity self = [] {
        ProcessIdentity id;
        id.host = QSysInfo::machineHostName();
        id.pid = QCoreApplication::applicationPid();
        id.bootId = BootId();
        id.startTicks = qMax<qint64>(0, StartTicksOf(id.pid));
        id.pidNamespace = PidNamespace();
        if (id.startTicks == 0)
            id.bootId.clear();  // without a start time, a reused process id cannot be told
        return id;
    }();
    return self;
}

bool ProcessIdentity::HasEnded() const
{
    if (bootId.isEmpty())
        return false;
    const QString now = BootId();
    if (now.isEmpty())
        return false;
    if (now != bootId)
        return true;
    if (pidNamespace != PidNamespace())
        return false;
    return StartTicksOf(pid) != startTicks;
}
