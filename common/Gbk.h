#pragma once
// GBK is the code page of everything on the wire: wirecfg's serial line and settings file,
// hostbench's client sockets. The programs hold QString; bytes are made only at those edges.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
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

// text without the characters that have no GBK form; a surrogate pair counts as one character.
QString KeepEncodable(const QString& text);

// Text of a byte stream that arrives in blocks, such as one client's socket: a two-byte
// character split across two blocks is held back and decoded whole with the next block.
class StreamDecoder {
public:
    StreamDecoder() = default;

    QString Decode(const QByteArray& block);
    // Drops a held half character: the next block starts with a new character.
    void Reset();
    // Whether a block decoded so far held bytes that are not valid GBK.
    bool HasError() const;

private:
    QStringDecoder m_decoder{"GBK"};
};

}  // namespace Gbk
