#pragma once
// Conversions between the bytes on a client's wire and the texts of the window: the hex forms
// and the text part of a block. The GBK conversions of the text itself are common's Gbk.
#include <QByteArray>
#include <QString>

namespace DataFormat {

// Bytes of a hex send text. Pairs of hex digits, upper or lower case, each give one byte; a
// space where a pair would begin is skipped. The parse ends at the first pair that holds a
// character which is not a hex digit (a space inside a pair, a line break, a comma), and a lone
// last digit is dropped. Nothing limits the count: every parsed byte is returned.
QByteArray HexParse(const QString& text);

// Each byte as two upper-case hex digits followed by one space: 0x01 0xAB give "01 AB ".
QString FormatHex(const QByteArray& bytes);

// The part of a received block shown in text mode: the bytes before the first zero byte.
QByteArray TextPart(const QByteArray& bytes);

}  // namespace DataFormat
