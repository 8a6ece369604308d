/*
 * Parses a UTF-8 table in comma-separated form into records of fields, each field keeping its line
 * and column for messages. The constructor drops a byte-order mark, finds the first byte that is
 * not UTF-8, and decodes only the bytes before it. Parse reads that text with badAt marking where
 * the bad bytes begin, so it stops with an error when it reaches them. Stop records the error and
 * clears m_ok, and Parse returns right after each Stop, so at most one error is kept.
 */
#include "CsvReader.h"

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Offset of the first byte that does not start a well-formed UTF-8 character (no overlong
// forms, no surrogates, nothing above U+10FFFF), or -1 when all of bytes is UTF-8.
qsizetype FirstNonUtf8(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        // The second byte's range narrows for some lead bytes: E0 needs A0-BF (no overlong forms),
        // ED needs 80-9F (no surrogates), F0 needs 90-BF, and F4 needs 80-8F (nothing above
        // U+10FFFF).
        unsigned char low = 0x80;  // range of the second byte
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            // C0, C1, F5-FF and a continuation byte with no lead byte before it start no
            // character.
            return i;
        }
        // A character cut off by the end of the bytes fails at its lead byte. Example: "A"
        // followed by E4 B8 gives 1.
        if (i + more >= n)
            return i;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return i;
        // After the range-checked second byte, the remaining bytes need only be continuation
        // bytes.
        for (int k = 2; k <= more; ++k)
            if (!IsContinuation(static_cast<unsigned char>(bytes[i + k])))
                return i;
        i += more + 1;
    }
    return -1;
}

}  // namespace

CsvReader::CsvReader(const QByteArray& utf8)
{
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const qsizetype bad = FirstNonUtf8(bytes);
    // The text up to the first byte that is not UTF-8: the reading stops there.
    const QString text = QString::fromUtf8(bad < 0 ? bytes : bytes.left(bad));
    // badAt is counted in UTF-16 units of the decoded prefix, which is where pos meets it in
    // Parse; -1 when every byte is UTF-8.
    Parse(text, bad < 0 ? -1 : text.size());
}

void CsvReader::Stop(int line, int column, const QString& text)
{
    m_ok = false;
    m_error = {line, column, text};
}

void CsvReader::Parse(const QString& text, qsizetype badAt)
{
    const qsizetype n = text.size();
    qsizetype pos = 0;
    int line = 1;
    auto at = [&](qsizetype i) { return i < n ? text[i].unicode() : char16_t(0); };
    auto notUtf8
        = [&](int column) { Stop(line, column, QStringLiteral("bytes that are not UTF-8 (save the table as UTF-8)")); };

    // The loop also runs once when pos equals badAt at the end of the text, so bad bytes right
    // after the last record are still reported, at column 1.
    while (pos < n || (badAt >= 0 && pos == badAt)) {
        if (pos == badAt) {
            notUtf8(1);
            return;
        }
        // A line with nothing on it is no record.
        if (at(pos) == u'\n') {
            // Line counts go on across skipped blank lines; a line holding only spaces is not
            // blank and becomes a one-field record.
            ++pos;
            ++line;
            continue;
        }
        if (at(pos) == u'\r' && at(pos + 1) == u'\n') {
            pos += 2;
            ++line;
            continue;
        }
        Record record;
        record.line = line;
        bool recordEnds = false;
        while (!recordEnds) {
            Field field;
            field.line = line;
            field.column = int(record.fields.size()) + 1;
            if (at(pos) == u'"' && pos < n) {
                const int openLine = line;
                ++pos;
                bool closed = false;
                while (pos < n) {
                    if (pos == badAt) {
                        notUtf8(field.column);
                        return;
                    }
                    const QChar c = text[pos];
                    if (c == u'"') {
                        // A doubled quote inside a quoted field stands for one quote.
                        if (at(pos + 1) == u'"' && pos + 1 < n) {
                            field.text += QLatin1Char('"');
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        closed = true;
                        break;
                    }
                    // An LF inside quotes belongs to the field and advances the line count, while
                    // the field and record keep the line where they opened.
                    if (c == u'\n')
                        ++line;
                    field.text += c;
                    ++pos;
                }
                // The text or the valid bytes ended before the closing quote; the error names the
                // line where the quote opened.
                if (!closed) {
                    if (pos == badAt)
                        notUtf8(field.column);
                    else
                        Stop(openLine, field.column, QStringLiteral("a quoted field that is never closed"));
                    return;
                }
                // After the closing quote: a comma, the end of the line or of the file.
                if (pos == badAt) {
                    notUtf8(field.column);
                    return;
                }
                const char16_t next = at(pos);
                // After a closing quote, only a comma, LF, CR LF or the end of the text may
                // follow. Example: "a"b fails with the text-after-quote message.
                if (pos < n && next != u',' && next != u'\n' && !(next == u'\r' && at(pos + 1) == u'\n')) {
                    Stop(line, field.column,
                         next == u'\r' ? QStringLiteral("a CR without LF after a quoted field")
                                       : QStringLiteral("text after the closing quote of a field (a quote inside "
                                                        "a quoted field is written twice)"));
                    return;
                }
            } else {
                // An unquoted field runs to a comma, LF, CR LF, the end of the text, or the first
                // bad byte.
                while (pos < n) {
                    if (pos == badAt)
                        break;
                    const QChar c = text[pos];
                    if (c == u',' || c == u'\n')
                        break;
                    if (c == u'\r') {
                        if (at(pos + 1) == u'\n')
                            break;
                        Stop(line, field.column,
                             QStringLiteral("a CR without LF (save the table with LF or CR LF line ends)"));
                        return;
                    }
                    if (c == u'"') {
                        Stop(line, field.column,
                             QStringLiteral("a quote inside an unquoted field (quote the whole field and write "
                                            "the quote twice)"));
                        return;
                    }
                    field.text += c;
                    ++pos;
                }
                if (pos == badAt) {
                    notUtf8(field.column);
                    return;
                }
            }
            // Empty fields count too. Example: "a,b\n" gives one record of two fields, and "a," at
            // the end of the text gives a second, empty field.
            record.fields.append(field);
            // The field ends at a comma (another follows), a line end or the end of the text.
            if (pos >= n) {
                recordEnds = true;
            } else if (text[pos] == u',') {
                ++pos;
            } else {
                // CR LF takes two characters; a lone CR never gets here, because it stopped the
                // parse above.
                pos += text[pos] == u'\r' ? 2 : 1;
                ++line;
                recordEnds = true;
            }
        }
        m_records.append(record);
    }
}
