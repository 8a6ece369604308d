#pragma once
// The command line's check of a settings file before anything is sent: every value present
// must reach the device exactly as the file holds it and as the window's pages would accept
// it. Messages are the command line's (English), naming the line and the parameter.
#include "DeviceParams.h"
#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SettingsFileCheck {

struct Report {
    QString error;  // empty: the file may be applied
    QStringList warnings;  // not fatal: a repeated key (the first one is used, as the window does)
};

// Checks the bytes of a whole settings file: its size, that it is GBK text without a
// byte-order mark, no control character and no CR without LF on any line, the vendor of
// this device, and each of the 33 values by the pages' rules. A value equal to mask (what a
// read prints for a password it does not show) is refused: it would be written literally.
Report Check(const QByteArray& bytes, const QByteArray& mask);

// Reads the settings file a command names, once, before anything is sent: a path, or "-" for
// standard input. At most one byte more than a settings file may hold is read, so a FIFO or
// /dev/zero ends there (Check then refuses it as too large). A failure says "cannot read
// NAME: reason".
Result<> ReadFile(const QString& path, QByteArray& bytes);
// The name a message gives the file: the path, or "standard input" for "-".
QString ShownName(const QString& path);
// Whether the settings-file value of a parameter reaches the device as written, by the pages'
// rules (wirecfg/protocol's ParamCheck); a failure says why not: longer than the file's read
// limit for the key (the import would cut it), a control character, a character without a
// GBK form, over the page's byte limit or range, not digits where the page takes digits only,
// a list, switch, protocol or work-type text that names no entry, or a DNS text that is not
// an address. value is the whole value as the file holds it.
Result<> CheckValue(const ParamInfo& info, const QString& value);
// The pages' rules alone, for a value in the settings file's text form that never passes
// through the file's reader (a units table): the same as CheckValue without the read limits.
Result<> CheckTextValue(const ParamInfo& info, const QString& value);

}  // namespace SettingsFileCheck
