#pragma once
// Conversions between the bytes on a client's wire and the texts of the window: the hex forms
// and the text part of a block. The GBK conversions of the text itself are common's Gbk.
#include "Gbk.h"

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

// The text shown for a received block: its text part decoded with the client's own decoder,
// so a character split across two blocks is whole. A character cut by the zero byte is not
// completed by the next block.
QString DecodeTextPart(const QByteArray& bytes, Gbk::StreamDecoder& decoder);

}  // namespace DataFormat
