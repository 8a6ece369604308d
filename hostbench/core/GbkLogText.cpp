#include "GbkLogText.h"

#include "QuotedUtf8.h"

#include <QString>
#include <QStringDecoder>
#include <array>
#include <memory>

namespace {

constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFE;
constexpr char16_t kReplacement = 0xFFFD;

bool IsLead(unsigned char b) { return b >= kFirstLead && b <= kLastLead; }
// Bytes that can end a two-byte character.
bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

struct Mapping {
    std::array<char16_t, 256> single{};
    // By (lead - 0x81) * 256 + trail; 0 where the trail cannot end a character.
    std::array<char16_t, (kLastLead - kFirstLead + 1) * 256> pair{};
};

// Every single byte and every two-byte character decoded by Qt's GBK decoder, or null when it
// has none or it does not decode as expected (one character per two-byte pair).
std::unique_ptr<Mapping> MakeMapping()
{
    auto mapping = std::make_unique<Mapping>();
    QStringDecoder probe("GBK", QStringConverter::Flag::Stateless);
    if (!probe.isValid())
        return nullptr;
    QByteArray singles;
    for (int b = 0; b < 256; ++b) {
        if (!IsLead(static_cast<unsigned char>(b)))
            singles.append(static_cast<char>(b));
    }
    QByteArray pairs;
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            if (IsTrail(static_cast<unsigned char>(trail))) {
                pairs.append(static_cast<char>(lead));
                pairs.append(static_cast<char>(trail));
            }
        }
    }
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    const QString singleText = decoder.decode(singles);
    const QString pairText = decoder.decode(pairs);
    if (singleText.size() != singles.size() || pairText.size() * 2 != pairs.size())
        return nullptr;
    for (qsizetype i = 0; i < singles.size(); ++i) {
        const char16_t unit = singleText.at(i).unicode();
        if (QChar::isSurrogate(unit))
            return nullptr;
        mapping->single[static_cast<unsigned char>(singles.at(i))] = unit;
    }
    for (qsizetype i = 0; i < pairText.size(); ++i) {
        const char16_t unit = pairText.at(i).unicode();
        if (unit == 0 || QChar::isSurrogate(unit))
            return nullptr;
        const auto lead = static_cast<unsigned char>(pairs.at(2 * i));
        const auto trail = static_cast<unsigned char>(pairs.at(2 * i + 1));
        mapping->pair[(lead - kFirstLead) * 256 + trail] = unit;
    }
    return mapping;
}

const Mapping* TheMapping()
{
    static const std::unique_ptr<Mapping> mapping = MakeMapping();
    return mapping.get();
}

}  // namespace

bool GbkLogText::Available() { return TheMapping() != nullptr; }

void GbkLogText::AppendQuoted(QByteArray& out, const QByteArray& block)
{
    const Mapping& map = *TheMapping();
    const qsizetype zero = block.indexOf('\0');
    const qsizetype size = zero < 0 ? block.size() : zero;
    const auto* in = reinterpret_cast<const unsigned char*>(block.constData());

    // At most six bytes per byte of the text part (a control character escaped), a replacement
    // character for a waiting lead, and the two quotes.
    const qsizetype start = out.size();
    out.resize(start + size * 6 + 8);
    char* at = out.data() + start;
    *at++ = '"';
    qsizetype i = 0;
    int lead = m_lead;
    m_lead = -1;
    for (;;) {
        if (lead >= 0) {
            if (i >= size) {
                // The part ends inside a character: it waits for the next block, unless a zero
                // byte ended the part (a character cut by it is not completed).
                if (zero < 0)
                    m_lead = lead;
                break;
            }
            const unsigned char trail = in[i];
            const char16_t unit = map.pair[(lead - kFirstLead) * 256 + trail];
            lead = -1;
            if (unit != 0) {
                QuotedUtf8::WriteUnit(at, unit);
                ++i;
                continue;
            }
            // Not a character: the lead byte alone is replaced, the next byte read on its own.
            QuotedUtf8::WriteUnit(at, kReplacement);
        }
        if (i >= size)
            break;
        const unsigned char b = in[i++];
        if (IsLead(b))
            lead = b;
        else
            QuotedUtf8::WriteUnit(at, map.single[b]);
    }
    *at++ = '"';
    out.truncate(at - out.constData());
}
