/*
 * Works out why a serial port may fail to open and words advice about it in English or Chinese.
 * DiagnosePort puts a fixed sequence of questions to an ISystemFacts: is the port present, can it
 * be read and written, does another process hold it, could ModemManager take it. The first
 * question that fails decides the verdict, and only that verdict's fields are filled. PortAdvice
 * turns a diagnosis into a single message. HostSystemFacts answers the questions on a Linux host
 * from /proc, /etc/group, /sys/class/tty and the udev database, while DiagnosePort reads only the
 * facts it is given.
 */
#include "PortDoctor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include <tuple>

namespace {

// Joins the known parts with ", ". The manufacturer is skipped when it repeats the description.
// The vendor and product ids appear only when both are known, each as four zero-padded lowercase
// hex digits: vendor 0x1a2b with product 0xc3 gives "1a2b:00c3".
QString AdapterLine(const AdapterInfo& a)
{
    QStringList parts;
    if (!a.description.isEmpty())
        parts << a.description;
    if (!a.manufacturer.isEmpty() && a.manufacturer != a.description)
        parts << a.manufacturer;
    if (!a.serialNumber.isEmpty())
        parts << QStringLiteral("S/N %1").arg(a.serialNumber);
    if (a.vendorId && a.productId)
        parts << QStringLiteral("%1:%2")
                     .arg(*a.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(*a.productId, 4, 16, QLatin1Char('0'));
    return parts.join(QStringLiteral(", "));
}

// Permission bits in ls order for owner, group and others: read and write for owner and group only
// gives "rw-rw----".
QString ModeText(QFileDevice::Permissions p)
{
    using P = QFileDevice;
    QString text;
    for (const auto& [read, write, exec] :
         {std::tuple{P::ReadOwner, P::WriteOwner, P::ExeOwner}, std::tuple{P::ReadGroup, P::WriteGroup, P::ExeGroup},
          std::tuple{P::ReadOther, P::WriteOther, P::ExeOther}}) {
        text += QLatin1Char(p & read ? 'r' : '-');
        text += QLatin1Char(p & write ? 'w' : '-');
        text += QLatin1Char(p & exec ? 'x' : '-');
    }
    return text;
}

// A port number above zero is named as such (3 gives "COM3"); otherwise the path stands for it.
QString PortName(int portNumber, const QString& path)
{
    return portNumber > 0 ? QStringLiteral("COM%1").arg(portNumber) : path;
}

}  // namespace

// One lowercase word per verdict; a value outside the enum gives an empty string.
QString PortDiagnosis::VerdictWord() const
{
    switch (verdict) {
    case PortVerdict::Ok: return QStringLiteral("ok");
    case PortVerdict::NotPresent: return QStringLiteral("absent");
    case PortVerdict::PermissionDenied: return QStringLiteral("permission");
    case PortVerdict::Busy: return QStringLiteral("busy");
    case PortVerdict::ModemManager: return QStringLiteral("modemmanager");
    }
    return QString();
}

PortDiagnosis DiagnosePort(int portNumber, const QString& path, const ISystemFacts& facts)
{
    PortDiagnosis d;
    d.portNumber = portNumber;
    d.path = path;
    // An empty path counts as absent without asking the facts.
    if (path.isEmpty() || !facts.Exists(path)) {
        d.verdict = PortVerdict::NotPresent;
        return d;
    }
    // The adapter is read before the permission check, so every verdict past absent carries the
    // adapter line.
    const AdapterInfo adapter = facts.Adapter(path);
    d.adapter = AdapterLine(adapter);

    if (!facts.CanReadWrite(path)) {
        d.verdict = PortVerdict::PermissionDenied;
        d.group = facts.OwnerGroup(path);
        d.owner = facts.OwnerUser(path);
        d.user = facts.UserName();
        const QFileDevice::Permissions p = facts.NodePermissions(path);
        d.mode = ModeText(p);
        // Membership is only worth advising when it opens the node; root's group is never
        // advised: its members get much more than a serial port.
        d.groupOpens = !d.group.isEmpty() && d.group != QLatin1String("root") && (p & QFileDevice::ReadGroup)
            && (p & QFileDevice::WriteGroup);
        // The user is listed in the group's entry but this process does not carry the group, which
        // happens when membership was added after this login began.
        d.needsNewLogin = d.groupOpens && facts.UserListedInGroup(d.group) && !facts.ProcessInGroup(d.group);
        return d;
    }
    d.holders = facts.Holders(path);
    if (!d.holders.isEmpty()) {
        d.verdict = PortVerdict::Busy;
        return d;
    }
    // Only USB adapters are exposed to ModemManager here. An unknown ignore state (nullopt) counts
    // as not ignored, so only a confirmed ignore clears the verdict.
    if (adapter.IsUsb() && facts.ModemManagerRunning() && facts.ModemManagerIgnores(path) != std::optional<bool>(true))
        d.verdict = PortVerdict::ModemManager;
    return d;
}

QString PortAdvice(const PortDiagnosis& d, AdviceLanguage language)
{
    const bool zh = language == AdviceLanguage::Chinese;
    QStringList who;
    // The holders as "pid (name)", for example "1234 (cat)", joined with ", " in the busy
    // messages.
    for (const PortHolder& h : d.holders)
        who << QStringLiteral("%1 (%2)").arg(h.pid).arg(h.name);
    switch (d.verdict) {
    case PortVerdict::Ok: return QString();
    case PortVerdict::NotPresent:
        // With no path, the port is named by its number, so port 3 is reported as "COM3".
        if (d.path.isEmpty()) {
            const QString name = PortName(d.portNumber, d.path);
            return zh
                ? QStringLiteral("%1 没有对应的串口设备：请插好USB串口线后再试。").arg(name)
                : QStringLiteral("%1 has no serial device: plug the USB serial adapter in and try again.").arg(name);
        }
        return zh
            ? QStringLiteral("%1 不存在：请插好USB串口线；重新插拔后设备名可能改变，请重新选择串口。").arg(d.path)
            : QStringLiteral(
                  "%1 does not exist: plug the adapter in; after a replug its name may change, so pick the port again.")
                  .arg(d.path);
    // Three cases in turn: no group membership would open the node; the user is a member but this
    // login does not carry it yet; otherwise the user is told which group to join.
    case PortVerdict::PermissionDenied:
        if (!d.groupOpens)
            return zh ? QStringLiteral("没有权限打开 %1：它属于 %2:%3，权限为 %4，加入任何组都无法打开；"
                                       "请管理员修改其属主或权限（或添加 udev 规则）。")
                            .arg(d.path, d.owner, d.group, d.mode)
                      : QStringLiteral("no permission to open %1: it belongs to %2:%3 with mode %4, which no group "
                                       "membership opens; an administrator must change its owner or mode (or add a "
                                       "udev rule).")
                            .arg(d.path, d.owner, d.group, d.mode);
        if (d.needsNewLogin)
            return zh ? QStringLiteral("没有权限打开 %1：用户 %2 已加入 %3 组，但本次登录尚未生效，请注销后重新登录。")
                            .arg(d.path, d.user, d.group)
                      : QStringLiteral("no permission to open %1: user %2 is in the %3 group, but this login predates "
                                       "it; log out and log in again.")
                            .arg(d.path, d.user, d.group);
        return zh
            ? QStringLiteral("没有权限打开 %1：请将用户加入 %2 组（sudo usermod -aG %2 %3），然后注销并重新登录。")
                  .arg(d.path, d.group, d.user)
            : QStringLiteral("no permission to open %1: add the user to the %2 group (sudo usermod -aG %2 %3), then "
                             "log out and log in again.")
                  .arg(d.path, d.group, d.user);
    case PortVerdict::Busy:
        if (d.shared)
            return zh ? QStringLiteral("注意：%1 同时被其他程序打开：进程 %2。它可能会读走设备的回复，请关闭该程序。")
                            .arg(d.path, who.join(QStringLiteral(", ")))
                      : QStringLiteral("%1 is also open in process %2, which may read the device's replies; close "
                                       "that program.")
                            .arg(d.path, who.join(QStringLiteral(", ")));
        return zh ? QStringLiteral("%1 正被其他程序占用：进程 %2。请关闭该程序后再试。")
                        .arg(d.path, who.join(QStringLiteral(", ")))
                  : QStringLiteral("%1 is busy: process %2 has it open; close that program and try again.")
                        .arg(d.path, who.join(QStringLiteral(", ")));
    case PortVerdict::ModemManager:
        return zh
            ? QStringLiteral("ModemManager 正在运行且未忽略此USB串口，插入后数秒内它会向端口发送AT命令并占用端口："
                             "请安装本软件的 udev 规则后重新插拔，或执行 sudo systemctl stop ModemManager。")
            : QStringLiteral(
                "ModemManager is running and does not ignore this USB adapter: it sends AT commands into the port for "
                "several seconds after plug-in. Install this package's udev rule and replug, or run "
                "sudo systemctl stop ModemManager.");
    }
    return QString();
}

// ---- the host's facts ----------------------------------------------------------------------

namespace {

// The numeric group ids of this process (the Groups: line and the effective Gid of
// /proc/self/status).
QList<uint> ProcessGroupIds()
{
    // The supplementary groups come from the Groups: line, plus the effective gid, the second of
    // the Gid: fields (real, effective, saved, filesystem). A status file that cannot be opened
    // gives an empty list, so ProcessInGroup answers false.
    QList<uint> ids;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return ids;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Groups:")) {
            for (const QByteArray& id : line.mid(7).simplified().split(' '))
                if (!id.isEmpty())
                    ids << id.toUInt();
        } else if (line.startsWith("Gid:")) {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            if (fields.size() > 1)
                ids << fields[1].toUInt();  // effective gid
        }
    }
    return ids;
}

// The group database entry "name:x:gid:member,member" of a group.
QList<QByteArray> GroupEntry(const QString& group)
{
    QFile file(QStringLiteral("/etc/group"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The colon keeps a group name from matching a longer one: "dial:" does not match a
    // "dialout:..." line. The first matching line wins; no match or an unreadable file gives an
    // empty list.
    const QByteArray wanted = group.toLocal8Bit() + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.split(':');
    return {};
}

// Whether the fdinfo file of a /dev/ptmx descriptor names the pseudo-terminal index.
bool IsMasterOf(const QString& fdinfo, const QByteArray& index)
{
    QFile info(fdinfo);
    if (!info.open(QIODevice::ReadOnly))
        return false;
    // Only the first tty-index line is compared; a file without one counts as not the master.
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed() == index;
    return false;
}

QString DeviceNumbers(const QString& path)
{
    // /sys/class/tty/<name>/dev holds "major:minor".
    QFile dev(QStringLiteral("/sys/class/tty/%1/dev").arg(QFileInfo(path).fileName()));
    if (!dev.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(dev.readAll().trimmed());
}

}  // namespace

bool HostSystemFacts::Exists(const QString& path) const { return QFileInfo::exists(path); }

bool HostSystemFacts::CanReadWrite(const QString& path) const
{
    const QFileInfo info(path);
    return info.isReadable() && info.isWritable();
}

QString HostSystemFacts::OwnerUser(const QString& path) const { return QFileInfo(path).owner(); }

QString HostSystemFacts::OwnerGroup(const QString& path) const { return QFileInfo(path).group(); }

QFileDevice::Permissions HostSystemFacts::NodePermissions(const QString& path) const
{
    return QFileInfo(path).permissions();
}

bool HostSystemFacts::ProcessInGroup(const QString& group) const
{
    const QList<QByteArray> entry = GroupEntry(group);
    if (entry.size() < 3)
        return false;
    // The group id is the third field of the entry; a malformed or missing entry gives false.
    return ProcessGroupIds().contains(entry[2].toUInt());
}

bool HostSystemFacts::UserListedInGroup(const QString& group) const
{
    const QList<QByteArray> entry = GroupEntry(group);
    if (entry.size() < 4)
        return false;
    const QByteArray user = UserName().toLocal8Bit();
    // The member list is the fourth field, comma separated; an entry without members gives false.
    return !user.isEmpty() && entry[3].trimmed().split(',').contains(user);
}

QString HostSystemFacts::UserName() const
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    // Falls back to the literal "$USER", so the advised usermod command still works once a shell
    // expands it.
    return user.isEmpty() ? QStringLiteral("$USER") : user;
}

QList<PortHolder> HostSystemFacts::Holders(const QString& path) const
{
    QList<PortHolder> holders;
    // The canonical path makes a symlinked name compare equal to the descriptor link targets in
    // /proc; a path that does not resolve has no holders.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    // A pseudo-terminal's slave /dev/pts/N: its master is a descriptor of /dev/ptmx whose
    // fdinfo names "tty-index: N".
    std::optional<QByteArray> ptyIndex;
    if (target.startsWith(QLatin1String("/dev/pts/")))
        ptyIndex = target.mid(9).toLatin1();
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pidName : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = pidName.toLongLong(&isPid);
        // Entries of /proc that are not numbers are skipped, and so is this process, whose own
        // descriptor on the port is not a competitor.
        if (!isPid || pid == self)
            continue;
        // Another user's descriptors cannot be read without privilege: such a holder stays unseen.
        const QDir fds(proc.filePath(pidName + QStringLiteral("/fd")));
        const QStringList entries = fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        bool holds = false;
        bool deviceEnd = false;
        for (const QString& fd : entries) {
            const QString linked = QFileInfo(fds.filePath(fd)).symLinkTarget();
            // A process that holds both the slave and the master with the same index is the other
            // end of the pseudo-terminal, not a competitor, so it is left out.
            if (linked == target)
                holds = true;
            else if (ptyIndex && (linked == QLatin1String("/dev/ptmx") || linked == QLatin1String("/dev/pts/ptmx")))
                deviceEnd
                    = deviceEnd || IsMasterOf(proc.filePath(pidName + QStringLiteral("/fdinfo/") + fd), *ptyIndex);
        }
        if (holds && !deviceEnd) {
            QFile comm(proc.filePath(pidName + QStringLiteral("/comm")));
            PortHolder h;
            h.pid = pid;
            if (comm.open(QIODevice::ReadOnly))
                h.name = QString::fromLocal8Bit(comm.readAll().trimmed());
            holders << h;
        }
    }
    return holders;
}

bool HostSystemFacts::ModemManagerRunning() const
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pidName : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only numeric /proc entries are processes; the process counts only when its comm is
        // exactly "ModemManager".
        if (!pidName.front().isDigit())
            continue;
        QFile comm(proc.filePath(pidName + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ModemManager")
            return true;
    }
    return false;
}

std::optional<bool> HostSystemFacts::ModemManagerIgnores(const QString& path) const
{
    const QString numbers = DeviceNumbers(path);
    if (numbers.isEmpty())
        return std::nullopt;
    // The udev database entry for a character device is named c followed by its major:minor
    // numbers. Missing numbers or an unreadable entry give nullopt; false means the entry was read
    // and holds no ignore flag.
    QFile data(QStringLiteral("/run/udev/data/c%1").arg(numbers));
    if (!data.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : data.readAll().split('\n'))
        if (line.trimmed() == "E:ID_MM_DEVICE_IGNORE=1")
            return true;
    return false;
}

AdapterInfo HostSystemFacts::Adapter(const QString& path) const
{
    AdapterInfo a;
    const QSerialPortInfo info(path);
    a.description = info.description();
    a.manufacturer = info.manufacturer();
    a.serialNumber = info.serialNumber();
    // The vendor and product ids stay unset unless QSerialPortInfo reports them.
    if (info.hasVendorIdentifier())
        a.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        a.productId = info.productIdentifier();
    return a;
}
