// hostbench's send-text hex parse and receive display formatting on arbitrary input.
// Properties: the display has three characters per byte and parses back to the same bytes;
// the text part is a prefix without zero bytes; the GBK filter keeps an encodable text.
#include "DataFormat.h"
#include "FuzzSupport.h"
#include "Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString shown = DataFormat::FormatHex(bytes);
    FuzzSupport::Check(shown.size() == bytes.size() * 3, "three characters per byte");
    FuzzSupport::Check(DataFormat::HexParse(shown) == bytes, "hex display parses back");

    const QByteArray text = DataFormat::TextPart(bytes);
    FuzzSupport::Check(bytes.startsWith(text) && !text.contains('\0'), "text part");

    // The same bytes as typed send texts: UTF-16 code units and UTF-8.
    const QString typed16(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    const QString typed8 = QString::fromUtf8(bytes);
    for (const QString& typed : {typed16, typed8}) {
        const QByteArray parsed = DataFormat::HexParse(typed);
        FuzzSupport::Check(parsed.size() <= typed.size() / 2, "at most one byte per two characters");
        const QString kept = Gbk::KeepEncodable(typed);
        FuzzSupport::Check(Gbk::CanEncode(kept), "kept text encodes");
    }
    return 0;
}
