/*
 * Converts between wire bytes and the window's forms: a hand-written hex parser and formatter, and
 * the cut of a block at its first zero byte before GBK decoding with the caller's stream decoder.
 */
#include "DataFormat.h"

namespace DataFormat {

namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    // Any other character gives -1, which ends HexParse.
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

}  // namespace

QByteArray HexParse(const QString& text)
{
    QByteArray bytes;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Spaces are skipped only where a pair would begin.
        if (text.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        // A lone last digit is dropped: "0A B" gives the single byte 0A.
        if (i + 1 >= size)
            break;
        const int high = HexValue(text.at(i));
        const int low = HexValue(text.at(i + 1));
        if (high < 0 || low < 0)
            break;
        // "aB" gives 10 * 16 + 11 = 171, the byte AB.
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

QString FormatHex(const QByteArray& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Exactly three characters per byte, so the loop writes every position; an empty input gives
    // an empty text.
    QString text(bytes.size() * 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = QLatin1Char(kDigits[value >> 4]);
        *out++ = QLatin1Char(kDigits[value & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return text;
}

QByteArray TextPart(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    // A block starting with a zero byte gives an empty text part.
    return zero < 0 ? bytes : bytes.left(zero);
}

QString DecodeTextPart(const QByteArray& bytes, Gbk::StreamDecoder& decoder)
{
    const QByteArray text = TextPart(bytes);
    const QString shown = decoder.Decode(text);
    // Reset only when the block was cut, so a partial character before the zero byte is not
    // completed by the next block's bytes.
    if (text.size() != bytes.size())
        decoder.Reset();
    return shown;
}

}  // namespace DataFormat
