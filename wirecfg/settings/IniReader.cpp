#include "IniReader.h"

#include "Gbk.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray TrimBlanks(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsBlank(bytes[begin]))
        ++begin;
    while (end > begin && IsBlank(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

// Width of the GBK character that starts at pos: a lead byte 0x81-0xFE takes the byte after it.
int CharWidth(const QByteArray& bytes, qsizetype pos)
{
    const auto b = static_cast<unsigned char>(bytes[pos]);
    return (b >= 0x81 && b <= 0xFE && pos + 1 < bytes.size()) ? 2 : 1;
}

// Position of the first whole character c (an ASCII character) in bytes, or -1.
qsizetype FindChar(const QByteArray& bytes, char c, qsizetype from = 0)
{
    for (qsizetype pos = from; pos < bytes.size(); pos += CharWidth(bytes, pos))
        if (bytes[pos] == c)
            return pos;
    return -1;
}

}  // namespace

bool IniReader::SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

IniReader::IniReader(const QByteArray& gbkBytes)
{
    // CR and LF are below 0x40 and so never the second byte of a GBK character.
    std::optional<QString> section;
    qsizetype start = 0;
    int lineNumber = 0;
    while (start <= gbkBytes.size()) {
        qsizetype end = start;
        while (end < gbkBytes.size() && gbkBytes[end] != '\r' && gbkBytes[end] != '\n')
            ++end;
        const QByteArray line = TrimBlanks(gbkBytes.mid(start, end - start));
        ++lineNumber;
        start = end + 1;
        if (end + 1 < gbkBytes.size() && gbkBytes[end] == '\r' && gbkBytes[end + 1] == '\n')
            ++start;  // CR LF ends one line
        if (line.isEmpty())
            continue;

        if (line.startsWith('[')) {
            const qsizetype close = FindChar(line, ']', 1);
            if (close >= 0)
                section = Gbk::Decode(TrimBlanks(line.mid(1, close - 1)));
            continue;
        }
        const qsizetype equals = FindChar(line, '=');
        if (equals < 0 || !section)
            continue;
        const QByteArray key = TrimBlanks(line.left(equals));
        if (key.isEmpty())
            continue;
        m_entries.append({*section, Gbk::Decode(key), TrimBlanks(line.mid(equals + 1)), lineNumber});
    }
}

std::optional<QByteArray> IniReader::Value(const QString& section, const QString& key) const
{
    for (const Entry& entry : m_entries)
        if (SameName(entry.section, section) && SameName(entry.key, key))
            return entry.value;
    return std::nullopt;
}

QByteArray IniReader::Read(const QString& section, const QString& key, const QByteArray& defaultText, int limit) const
{
    return Gbk::CutAtCharBoundary(Value(section, key).value_or(defaultText), limit);
}
