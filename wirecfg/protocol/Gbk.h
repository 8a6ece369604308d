#pragma once
// GBK is the code page of everything on the serial line and in the settings file.
// The program holds QString; bytes are made only at those edges.
#include <QByteArray>
#include <QString>
#include <optional>

namespace Gbk {

// GBK bytes of text, or nothing when a character has no GBK form (it is never sent as "?").
std::optional<QByteArray> Encode(const QString& text);

// Text of GBK bytes; bytes that are not valid GBK decode to U+FFFD, never fail.
QString Decode(const QByteArray& bytes);

// Whether every character of text has a GBK form.
bool CanEncode(const QString& text);

// Length in bytes of the GBK form (what the device stores); -1 when text cannot be encoded.
int ByteLength(const QString& text);

// The longest prefix of bytes that does not end inside a two-byte GBK character,
// cut to at most limit bytes.
QByteArray CutAtCharBoundary(const QByteArray& bytes, int limit);

}  // namespace Gbk
