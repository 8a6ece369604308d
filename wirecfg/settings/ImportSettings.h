#pragma once
// Loads a settings file into a ParamValues (and so, through its fill steps, into the pages).
#include "Result.h"

#include <QString>

class ParamFill;

// Why an import changed nothing.
enum class ImportFailure {
    Invalid,  // wrong or missing vendor, or not a settings file at all; no text, the caller words it
    OpenFailed,  // the file could not be read; the text holds the path and the reason, for the user
};

namespace SettingsImport {

// Larger files are refused unread: an export is about 1.5 KiB.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
// Default text of every key read; a read that gives it counts as a missing key.
inline constexpr char kMissingMarker[] = "NOFIND";

// Whether bytes can be the text of a settings file: no control characters other than
// tab, CR and LF (a NUL among them), no byte 0xFF, every lead byte 0x81-0xFE followed by
// a second byte 0x40-0x7E or 0x80-0xFE, and every character known to GBK.
bool IsText(const QByteArray& bytes);

}  // namespace SettingsImport

// Checks the vendor, then applies each parameter key present in table order (digits,
// switch and payload rules; a DNS text only when it reads as an address, in the form the
// page shows it; the primary center shown after the primary center's keys).
// Only the vendor can make the file invalid; a key missing or not fitting its field is
// passed over. Success: every key present was applied.
Result<ImportFailure> ImportSettings(const QString& path, ParamFill& fill);
// The same on a file's bytes already read: fails only as Invalid (more than kMaxFileBytes too).
Result<ImportFailure> ImportSettingsText(const QByteArray& bytes, ParamFill& fill);
