#include "CliFormat.h"

#include "Gbk.h"
#include "SettingsText.h"

#include <optional>

namespace CliFormat {

bool IsSecret(ParamKey key) { return key == ParamKey::DPSWD || key == ParamKey::GPSWD; }

namespace {

QString Shown(const ParamValues& values, ParamKey key, bool showSecrets)
{
    return IsSecret(key) && !showSecrets ? kMask : SettingsText::Of(values, key);
}

// A request "QK+KEY=value" or a read-back line "+KEY:value" that carries a secret: the
// position where its value starts.
std::optional<qsizetype> SecretValueStart(const QByteArray& line)
{
    for (const char* head : {"QK+LOGIN=", "QK+DPSWD=", "QK+GPSWD=", "+DPSWD", "+GPSWD"}) {
        const qsizetype at = line.indexOf(head);
        if (at < 0)
            continue;
        const qsizetype start = at + qsizetype(qstrlen(head)) + (head[0] == '+' ? 1 : 0);
        return qMin(start, line.size());
    }
    return std::nullopt;
}

}  // namespace

QString JsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString Json(const ParamValues& values, bool showSecrets)
{
    QString out = QStringLiteral("{\n");
    const auto& table = DeviceParams::Table();
    for (size_t i = 0; i < table.size(); ++i) {
        out += QStringLiteral("  ") + JsonString(QLatin1String(table[i].name)) + QStringLiteral(": ")
            + JsonString(Shown(values, table[i].key, showSecrets));
        out += i + 1 < table.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    return out + QStringLiteral("}\n");
}

QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        default:
            if (u < 0x20 || (u >= 0x7F && u < 0xA0))
                out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString Printable(const QByteArray& bytes, bool showSecrets)
{
    QStringList lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (!showSecrets) {
            if (const auto start = SecretValueStart(line))
                line = line.left(*start) + kMask.toLatin1();
        }
        lines << Escaped(Gbk::Decode(line));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace CliFormat
