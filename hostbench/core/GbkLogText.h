#pragma once
// The text column of the session log for one client's byte stream, made straight from its GBK
// bytes: what quoting the text that Gbk::StreamDecoder gives for the block's text part (the
// bytes before the first zero byte, DataFormat::DecodeTextPart) would write, without the
// UTF-16 text in between. A driver without a display (the headless server) has no other use
// for that text, and the GBK decoding with the quoting was most of the time its log took.
//
// The GBK mapping is taken once from Qt's own GBK decoder (every two-byte character of the
// code page, decoded in one pass), so both paths give the same text; what the decoder does with
// the bytes that are not GBK is followed as it behaves: a byte 0x81-0xFE waits for the byte
// after it, also across blocks; followed by a byte that cannot end a character (below 0x40,
// 0x7F or 0xFF) it gives U+FFFD and the byte after it is read on its own; 0x80 is U+20AC and
// 0xFF U+F8F5. Where Qt has no GBK decoder (built without ICU), Available() is false and the
// caller decodes as before.
#include <QByteArray>

class GbkLogText {
public:
    // Whether the mapping could be taken from Qt's GBK decoder.
    static bool Available();

    // Appends the quoted UTF-8 text of block's text part to out, as SessionLog::QuoteUtf8 of
    // its decoded text would; a lead byte at the end of the part waits for the next block. A
    // zero byte in the block drops a waiting lead byte, as DecodeTextPart's reset does.
    void AppendQuoted(QByteArray& out, const QByteArray& block);

private:
    int m_lead = -1;  // a lead byte waiting for the next block, or -1
};
