#pragma once
// Names of the settings file shared by the export and the import.
#include <QByteArray>
#include <QString>

namespace SettingsFileFormat {

// The device section: its VENDOR value is the only thing the import checks.
inline const QString kDeviceSection = QStringLiteral("设备信息");
inline const QByteArray kVendorKey = QByteArrayLiteral("VENDOR");
inline const QByteArray kVendor = QByteArrayLiteral("TOLVANE");

}  // namespace SettingsFileFormat
