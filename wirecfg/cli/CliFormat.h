#pragma once
// What wirecfg-cli prints: the parameter set as INI or JSON text, a difference line, and
// command lines with their secrets masked.
#include "DeviceParams.h"

#include <QByteArray>
#include <QString>

class MemoryParamStore;

namespace CliFormat {

inline const QString kMask = QStringLiteral("***");

// The passwords (DPSWD, GPSWD), shown as kMask unless asked for.
bool IsSecret(ParamKey key);

// The four parameter sections with their settings-file keys and text-form values, LF line ends.
QString Ini(const MemoryParamStore& store, bool showSecrets);
// One member per parameter key ("DUSER" …) in table order, text-form values.
QString Json(const MemoryParamStore& store, bool showSecrets);
// A string as a JSON string literal.
QString JsonString(const QString& text);

// A command line or received text for the verbose log: one line per request or reply line,
// line ends dropped, the security code and the passwords masked unless asked for.
QString Printable(const QByteArray& bytes, bool showSecrets);

}  // namespace CliFormat
