#pragma once
// Request lines of the DTU command set: "QK+" name ["=" value] "\r\n", values as GBK bytes.
#include <QByteArray>
#include <QString>
#include <optional>

namespace CommandSet {

// "QK+" key "=" value "\r\n". Refused (nothing) when the value holds CR or LF, which would
// smuggle a second command onto the line, or a character GBK cannot encode.
std::optional<QByteArray> BuildSetCommand(const QByteArray& key, const QString& value);
// "QK+" key "=H," text "\r\n", refused as above.
std::optional<QByteArray> BuildHexSetCommand(const QByteArray& key, const QString& text);
// "QK+" name "\r\n".
QByteArray BuildCommand(const QByteArray& name);
// Head of a payload line written in three pieces: "QK+" key "=" or "QK+" key "=H,".
QByteArray BuildPayloadHead(const QByteArray& key, bool hex);

// Whether a value may travel on a command line (no CR, no LF, GBK-encodable).
bool IsSendableValue(const QString& value);

inline const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
inline const QByteArray kReadAgain = QByteArrayLiteral("QK+READ=2\r\n");

}  // namespace CommandSet
