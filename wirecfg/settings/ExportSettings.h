#pragma once
// Writes the whole parameter set into a settings file: GBK text with CR LF line ends,
// a device section, the four parameter sections in the order of the parameter table,
// the maker's web address and the time of the export.
#include "Result.h"

#include <QDateTime>
#include <QFileDevice>
#include <QString>

class IParamStore;

// The file holds the GPRS and user passwords in the clear: only its owner may read it.
inline constexpr QFileDevice::Permissions kSettingsFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes the file at path, replacing one of that name. Each value is taken from the
// pages' read-outs (and the center texts) in file order; stamp is the local time of the
// export, written "yyyy.MM.dd.HH:mm:ss"; webAddress is the maker's web address line.
// A replaced file is swapped in whole, so a failure leaves the old one as it was.
// A value the import would not give back exactly as it stands (CR, LF or another control
// character, a character without a GBK form, blanks at either end, the missing-key
// marker) fails the export: the error names the parameter and no file is touched.
// A failure's text is for the user: the path on its first line, the reason on the second.
Result<> ExportSettings(const QString& path, IParamStore& params, const QDateTime& stamp, const QString& webAddress);
