#pragma once
// What wirecfg-cli prints: the parameter set as JSON text, device texts with their control
// characters escaped, and command lines and replies with their secrets masked.
#include "DeviceParams.h"
#include "ParamValues.h"
#include "SessionEvent.h"

#include <QByteArray>
#include <QString>

namespace CliFormat {

inline const QString kMask = QStringLiteral("***");

// A parameter in a message: "GNOD (GPRS接入点名称)".
QString Name(ParamKey key);
// A parameter's value in its settings-file text form, escaped for human output; a secret as
// kMask unless asked for.
QString Shown(const ParamValues& values, ParamKey key, bool showSecrets);
// A network test step in a progress message.
QString TestStepText(TestStep step);

// One member per parameter key ("DUSER" …) in table order, text-form values.
QString Json(const ParamValues& values, bool showSecrets);
// A string as a JSON string literal; control characters (C0, DEL, C1) as \u escapes.
QString JsonString(const QString& text);

// A device text for a terminal or a tab-separated column: a backslash doubled, tab, CR and LF
// as \t, \r and \n, any other control character (C0, DEL, C1) as \xHH. An escape sequence
// from a device then reaches no terminal, and a value never splits a column or a line.
QString Escaped(const QString& text);

// A command line or received text for the verbose log: one line per request or reply line,
// line ends dropped, the security code and the passwords masked unless asked for, control
// characters escaped. Masking works on whole lines: give it complete lines.
QString Printable(const QByteArray& bytes, bool showSecrets);

}  // namespace CliFormat
