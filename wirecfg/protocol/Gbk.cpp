/*
 * Converts between QString and GBK bytes at the serial and file edges. Encode fails as a whole
 * instead of substituting a character, and CanEncode and ByteLength each run a full Encode.
 * CutAtCharBoundary walks the bytes by each character's width so that a trim never splits a
 * two-byte pair.
 */
#include "Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Gbk {

std::optional<QByteArray> Encode(const QString& text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // The encoder flags any character with no GBK form, and the whole text then yields nullopt.
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QString Decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool CanEncode(const QString& text)
{
    return Encode(text).has_value();
}

int ByteLength(const QString& text)
{
    const auto bytes = Encode(text);
    return bytes ? int(bytes->size()) : -1;
}

QByteArray CutAtCharBoundary(const QByteArray& bytes, int limit)
{
    if (limit < 0)
        limit = 0;
    // A GBK lead byte is 0x81-0xFE and takes the byte after it; single bytes are 0x00-0x80 and 0xFF.
    int pos = 0;
    while (pos < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[pos]);
        // A lead byte in the last position counts as one byte. Example: bytes 41 B0 A1 with limit
        // 2 keep only 41, because the pair B0 A1 would end at byte 3.
        const int width = (b >= 0x81 && b <= 0xFE && pos + 1 < bytes.size()) ? 2 : 1;
        if (pos + width > limit)
            break;
        pos += width;
    }
    return bytes.left(pos);
}

}  // namespace Gbk
