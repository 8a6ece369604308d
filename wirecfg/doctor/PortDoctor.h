#pragma once
// Why a serial port cannot be used, and what to do about it. The usual reasons on Linux: the
// adapter is not plugged in (or came back under another name), the user is not in the group
// that owns the device node, another program holds the port, or ModemManager probes the
// adapter with AT commands after plug-in. The system facts sit behind ISystemFacts so each
// verdict can be shown on a fake.
#include <QFileDevice>
#include <QList>
#include <QString>
#include <optional>

struct PortHolder {
    qint64 pid = 0;
    QString name;  // the process's command name
};

struct AdapterInfo {
    QString description;  // e.g. "FT232R USB UART"
    QString manufacturer;  // e.g. "FTDI"
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    bool IsUsb() const { return vendorId.has_value(); }
};

class ISystemFacts {
public:
    virtual ~ISystemFacts() = default;
    virtual bool Exists(const QString& path) const = 0;
    // Whether this process may open the node for reading and writing.
    virtual bool CanReadWrite(const QString& path) const = 0;
    // The user and the group that own the node ("root" and "dialout" on Debian), and its
    // permission bits.
    virtual QString OwnerUser(const QString& path) const = 0;
    virtual QString OwnerGroup(const QString& path) const = 0;
    virtual QFileDevice::Permissions NodePermissions(const QString& path) const = 0;
    // Whether this process runs with that group (its supplementary groups are fixed at login).
    virtual bool ProcessInGroup(const QString& group) const = 0;
    // Whether the group database lists the user in that group (added, but not logged in again).
    virtual bool UserListedInGroup(const QString& group) const = 0;
    virtual QString UserName() const = 0;
    // Other processes that have the node open; empty when none can be seen. The process
    // that holds a pseudo-terminal's other end (the device, such as dtusim) is not one.
    virtual QList<PortHolder> Holders(const QString& path) const = 0;
    virtual bool ModemManagerRunning() const = 0;
    // Whether udev marked the device ID_MM_DEVICE_IGNORE; nullopt when it cannot be told.
    virtual std::optional<bool> ModemManagerIgnores(const QString& path) const = 0;
    virtual AdapterInfo Adapter(const QString& path) const = 0;
};

// The facts of the machine this program runs on (/proc, /sys, /run/udev, the group database).
class HostSystemFacts : public ISystemFacts {
public:
    bool Exists(const QString& path) const override;
    bool CanReadWrite(const QString& path) const override;
    QString OwnerUser(const QString& path) const override;
    QString OwnerGroup(const QString& path) const override;
    QFileDevice::Permissions NodePermissions(const QString& path) const override;
    bool ProcessInGroup(const QString& group) const override;
    bool UserListedInGroup(const QString& group) const override;
    QString UserName() const override;
    QList<PortHolder> Holders(const QString& path) const override;
    bool ModemManagerRunning() const override;
    std::optional<bool> ModemManagerIgnores(const QString& path) const override;
    AdapterInfo Adapter(const QString& path) const override;
};

enum class PortVerdict { Ok, NotPresent, PermissionDenied, Busy, ModemManager };

struct PortDiagnosis {
    int portNumber = 0;  // COMn; 0 when a path was named directly
    QString path;  // the device path COMn resolves to; empty when none
    QString adapter;  // one line describing the adapter; empty when nothing is known
    PortVerdict verdict = PortVerdict::Ok;
    // Facts behind the verdict, for its advice.
    QString group;  // PermissionDenied: the group that owns the node
    QString user;  // PermissionDenied: the user to add
    bool needsNewLogin = false;  // PermissionDenied: already listed in the group
    // PermissionDenied: joining the group would let the user open the node (the group may
    // read and write it, and it is not root's group); otherwise an administrator must change
    // the node's owner or mode.
    bool groupOpens = false;
    QString owner;  // PermissionDenied: the user that owns the node
    QString mode;  // PermissionDenied: the node's permission bits, as ls shows them ("rw-------")
    QList<PortHolder> holders;  // Busy
    // Busy: the port opened all the same (the holders did not take it exclusively), and they
    // read from it beside this program. Set by the caller that opened it.
    bool shared = false;

    // A short fixed word for scripts: "ok", "absent", "permission", "busy", "modemmanager".
    QString VerdictWord() const;
};

// Looks at one port. portNumber is only used in the texts (0 for a path named directly).
PortDiagnosis DiagnosePort(int portNumber, const QString& path, const ISystemFacts& facts);

// What is wrong and the fix, in the window's language (Chinese) or the command line's
// (English); an empty text when the doctor sees nothing wrong.
enum class AdviceLanguage { Chinese, English };
QString PortAdvice(const PortDiagnosis& diagnosis, AdviceLanguage language = AdviceLanguage::Chinese);
