#pragma once
// The device's parameter storage: a small text file, one "KEY=VALUE" line per written form,
// values as raw bytes. Saving replaces the file atomically, so a crash mid-save keeps the old
// parameters, as a device's flash page swap would.
#include <QString>

class DeviceModel;

class StateFile {
public:
    explicit StateFile(const QString& path = QString());

    QString Path() const { return m_path; }
    // No path: the parameters are stored in memory only and are gone when the program ends.
    bool IsPersistent() const { return !m_path.isEmpty(); }

    // Factory defaults, then each stored line applied in order. A missing file leaves the
    // defaults; lines the device would refuse are skipped and counted in *rejected.
    bool Load(DeviceModel* model, int* rejected = nullptr) const;
    bool Save(const DeviceModel& model, QString* errorText = nullptr);

    static QByteArray Serialize(const DeviceModel& model);
    static void Apply(const QByteArray& text, DeviceModel* model, int* rejected);

private:
    QString m_path;
    QByteArray m_memory;  // the stored text when there is no file
};
