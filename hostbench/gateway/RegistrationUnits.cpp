/*
 * Maps a device's registration bytes to the unit of the table row whose REGDATA cell produces
 * them. The constructor turns each cell into an exact byte string when the IMEI is known or the
 * text has no {imei}, and stores it in m_exact. Otherwise it builds a Pattern whose pieces
 * surround the {imei} gaps and indexes it by the length and bytes of its first piece, with
 * separate indexes for hex and text cells. UnitOf checks the exact map, then both indexes,
 * matching hex patterns against the registration's upper-case hex text, and keeps the lowest row
 * that matches.
 */
#include "RegistrationUnits.h"

#include "Gbk.h"
#include "SettingsText.h"
#include "UnitsTable.h"

namespace {

const QString kImeiMark = QStringLiteral("{imei}");

// Hex text as upper-case digits without the spaces the settings file allows between them, or
// nothing when it holds anything else.
std::optional<QByteArray> HexDigits(const QString& text)
{
    // Example: "0a 1B" gives "0A1B", "0x1B" gives nothing at the 'x', and an empty text gives an
    // empty array.
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ')
            continue;
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))
            digits.append(static_cast<char>(u));
        else if (u >= 'a' && u <= 'f')
            digits.append(static_cast<char>(u - 'a' + 'A'));
        else
            return std::nullopt;
    }
    return digits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

RegistrationUnits::RegistrationUnits(const UnitsTable& table)
{
    for (int row = 0; row < table.Count(); ++row) {
        const QString unit = table.Unit(row);
        m_units.append(unit);
        const QString cell = table.Cell(row, ParamKey::REGDATA);
        if (cell.isEmpty())
            continue;
        const DeviceParams::Payload payload = SettingsText::PayloadFromText(cell);
        const QString imei = table.Imei(row);
        // The exact path is taken when the IMEI is known or the text has no {imei}; a row with an
        // unknown IMEI and an {imei} mark becomes a pattern instead.
        if (!imei.isEmpty() || !payload.text.contains(kImeiMark)) {
            const QString value = UnitsTable::Substitute(payload.text, unit, imei);
            std::optional<QByteArray> bytes;
            if (payload.hex) {
                const std::optional<QByteArray> digits = HexDigits(value);
                // An odd digit count cannot form whole bytes and leaves bytes empty.
                if (digits && digits->size() % 2 == 0)
                    bytes = QByteArray::fromHex(*digits);
            } else {
                bytes = Gbk::Encode(value);
            }
            // A value no device can send (the table's check refuses those) names nothing.
            if (!bytes || bytes->isEmpty())
                continue;
            // Rows are visited in ascending order, so for a repeated value the lowest row keeps
            // the entry, though every such row is counted in m_count.
            if (!m_exact.contains(*bytes))
                m_exact.insert(*bytes, row);
            ++m_count;
            continue;
        }
        Pattern pattern;
        pattern.row = row;
        bool usable = true;
        // Example: "ID{imei}#" splits into "ID" and "#". A leading {imei} gives an empty first
        // piece. Hex pieces stay as hex digit text, not bytes.
        for (const QString& piece : payload.text.split(kImeiMark)) {
            // No "{imei}" is left in a piece, so only "{unit}" is put in.
            const QString fixed = UnitsTable::Substitute(piece, unit, QString());
            const std::optional<QByteArray> bytes = payload.hex ? HexDigits(fixed) : Gbk::Encode(fixed);
            if (!bytes) {
                usable = false;
                break;
            }
            pattern.pieces.append(*bytes);
        }
        if (!usable)
            continue;
        (payload.hex ? m_hex : m_text).Add(std::move(pattern));
        ++m_count;
    }
}

void RegistrationUnits::PatternIndex::Add(Pattern pattern)
{
    const QByteArray& first = pattern.pieces.constFirst();
    // Patterns are grouped by the length and then the bytes of their first piece. An empty first
    // piece sits under length 0 and is tried against every subject.
    byPrefix[static_cast<int>(first.size())][first].append(static_cast<int>(patterns.size()));
    patterns.push_back(std::move(pattern));
}

int RegistrationUnits::PatternIndex::Match(const QByteArray& subject) const
{
    int best = -1;
    // Each distinct first-piece length costs one hash lookup of the subject's prefix of that
    // length, not a scan of every pattern.
    for (auto length = byPrefix.constBegin(); length != byPrefix.constEnd(); ++length) {
        if (length.key() > subject.size())
            continue;
        const auto candidates = length->constFind(subject.left(length.key()));
        if (candidates == length->constEnd())
            continue;
        for (const int index : *candidates) {
            const Pattern& pattern = patterns[static_cast<size_t>(index)];
            // Fits runs only for a pattern that could lower the best row.
            if ((best < 0 || pattern.row < best) && Fits(pattern, subject))
                best = pattern.row;
        }
    }
    return best;
}

bool RegistrationUnits::Fits(const Pattern& pattern, const QByteArray& subject)
{
    // subject = piece0 D piece1 D ... pieceN, every D the same 15 digits.
    qsizetype at = 0;
    QByteArray digits;
    for (qsizetype i = 0; i < pattern.pieces.size(); ++i) {
        const QByteArray& piece = pattern.pieces.at(i);
        if (subject.size() - at < piece.size() || QByteArrayView(subject).sliced(at, piece.size()) != piece)
            return false;
        at += piece.size();
        if (i + 1 == pattern.pieces.size())
            break;
        if (subject.size() - at < kImeiDigits)
            return false;
        const QByteArray here = subject.mid(at, kImeiDigits);
        for (const char c : here) {
            if (!IsDigit(c))
                return false;
        }
        if (digits.isEmpty())
            digits = here;
        else if (here != digits)
            return false;
        at += kImeiDigits;
    }
    // Bytes left after the last piece make the subject fail.
    return at == subject.size();
}

std::optional<QString> RegistrationUnits::UnitOf(const QByteArray& registration) const
{
    // An empty registration, or a table with no usable REGDATA, names no unit.
    if (registration.isEmpty() || m_count == 0)
        return std::nullopt;
    int row = m_exact.value(registration, -1);
    const auto better = [&row](int candidate) {
        if (candidate >= 0 && (row < 0 || candidate < row))
            row = candidate;
    };
    if (!m_text.patterns.empty())
        better(m_text.Match(registration));
    if (!m_hex.patterns.empty())
        better(m_hex.Match(registration.toHex().toUpper()));
    if (row < 0)
        return std::nullopt;
    return m_units.at(row);
}
