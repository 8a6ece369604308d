#pragma once
// The device's parameter storage: a small text file, one "KEY=VALUE" line per written form,
// values as raw bytes. Saving replaces the file atomically, so a crash mid-save keeps the old
// parameters, as a device's flash page swap would. The file holds the unit's passwords, so it
// is written readable by its owner only.
#include "Result.h"

#include <QFileDevice>
#include <QString>

class DeviceModel;

class StateFile {
public:
    static constexpr QFileDevice::Permissions kPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    explicit StateFile(const QString& path = QString());

    QString Path() const { return m_path; }
    // No path: the parameters are stored in memory only and are gone when the program ends.
    bool IsPersistent() const { return !m_path.isEmpty(); }

    // Factory defaults, then each stored line applied in order. A missing file leaves the
    // defaults; lines the device would refuse are skipped and counted in *rejected. A file
    // that exists but cannot be read fails, with the reason as its text, and leaves the
    // model as it was.
    // A file that was not read whole (unreadable, or with refused lines) is never replaced:
    // Save fails until a later Load reads the file whole.
    Result<> Load(DeviceModel* model, int* rejected = nullptr);
    Result<> Save(const DeviceModel& model);

    static QByteArray Serialize(const DeviceModel& model);
    static void Apply(const QByteArray& text, DeviceModel* model, int* rejected);

private:
    QString m_path;
    QByteArray m_memory;  // the stored text when there is no file
    bool m_keepFile = false;  // the last Load did not read the file whole
};
