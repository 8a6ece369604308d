#pragma once
// Writes the whole parameter set into a settings file: GBK text with CR LF line ends,
// a device section, the four parameter sections in the order of the parameter table,
// the maker's web address and the time of the export.
#include "DeviceParams.h"
#include "ParamValues.h"
#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>
#include <optional>

// The file holds the GPRS and user passwords in the clear: only its owner may read it.
inline constexpr QFileDevice::Permissions kSettingsFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

namespace SettingsExport {

// Why a value cannot go into the file: the import would not give it back as it stands.
enum class ValueProblem {
    LineBreak,  // CR or LF: the reader would split the line
    ControlCharacter,  // another control character: the import refuses the whole file
    NoGbkForm,  // a character GBK cannot hold
    OuterBlanks,  // blanks at either end: the reader drops them
    MissingMarker,  // the missing-key marker: the import takes it for no value
};

struct Unsavable {
    std::optional<ParamKey> key;  // nothing: the web-address line
    ValueProblem problem;
};

// The file's bytes, each value in its text form, or the first value in file order that the
// import would not give back exactly.
// stamp is the local time of the export, written "yyyy.MM.dd.HH:mm:ss"; webAddress is the
// maker's web address line.
struct Built {
    QByteArray bytes;  // valid only without unsavable
    std::optional<Unsavable> unsavable;
};
Built Build(const ParamValues& values, const QDateTime& stamp, const QString& webAddress);

enum class WriteFailure {
    NotRegularFile,  // the path names a device, FIFO, socket, folder or symbolic link
    CannotWrite,  // the text holds the file layer's reason
};
// Whether Write may put a file at path: nothing is there, or a regular file (a symbolic link,
// device, FIFO, socket or folder is never replaced).
bool IsReplaceable(const QString& path);

// Writes bytes at path, owner-only. An existing regular file is replaced whole: the new file
// takes its place only once it is complete, so a failure leaves the old one as it was. Any
// other kind of file is never replaced, and a symbolic link is not followed: whoever it
// points at, the backup would land somewhere else than the name says.
Result<WriteFailure> Write(const QString& path, const QByteArray& bytes);

}  // namespace SettingsExport

// The window's backup: Build, then Write. A failure's text is for the user (Chinese): the
// path on its first line, the reason on the second; a refused value names the parameter,
// and then no file is touched.
Result<> ExportSettings(const QString& path, const ParamValues& values, const QDateTime& stamp,
                        const QString& webAddress);
