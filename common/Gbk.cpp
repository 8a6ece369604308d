#include "Gbk.h"

#include <QStringEncoder>

namespace Gbk {

std::optional<QByteArray> Encode(const QString& text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    // Without a GBK converter (a Qt built without ICU) nothing can be encoded.
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QString Decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool CanEncode(const QString& text) { return Encode(text).has_value(); }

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
        const int width = (b >= 0x81 && b <= 0xFE && pos + 1 < bytes.size()) ? 2 : 1;
        if (pos + width > limit)
            break;
        pos += width;
    }
    return bytes.left(pos);
}

QString KeepEncodable(const QString& text)
{
    if (CanEncode(text))
        return text;
    QString kept;
    kept.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // One code point: a surrogate pair stays together.
        const qsizetype length
            = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString character = text.mid(i, length);
        if (CanEncode(character))
            kept += character;
        i += length;
    }
    return kept;
}

QString StreamDecoder::Decode(const QByteArray& block) { return m_decoder.decode(block); }

void StreamDecoder::Reset() { m_decoder.resetState(); }

bool StreamDecoder::HasError() const { return m_decoder.hasError(); }

}  // namespace Gbk
