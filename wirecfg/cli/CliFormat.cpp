/*
 * Turns parameter values and device traffic into text for wirecfg-cli's output. Name and Shown
 * build message parts from DeviceParams' table, and Json writes every parameter. Printable splits
 * raw bytes into lines, masks secret values with kMask, decodes each line with Gbk::Decode and
 * escapes it. Escaped is the last step of Shown and Printable, so device text bound for a terminal
 * passes through it. JsonValue skips Escaped because JsonString quotes and escapes the value
 * itself. Secrets are chosen per key through DeviceParams::IsSecret, or per line from a fixed list
 * of line heads.
 */
#include "CliFormat.h"

#include "Gbk.h"
#include "JsonText.h"
#include "SettingsText.h"

#include <optional>

namespace CliFormat {

QString Name(ParamKey key)
{
    // The name is Latin-1 text from the table; the label goes in unescaped, as the table holds it.
    const ParamInfo& info = DeviceParams::Info(key);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(info.name), info.label);
}

QString Shown(const ParamValues& values, ParamKey key, bool showSecrets)
{
    // The mask replaces the whole value before any escaping, so neither a secret's content nor its
    // length shows; any other value is the settings-file text form, escaped for a terminal.
    return DeviceParams::IsSecret(key) && !showSecrets ? kMask : Escaped(SettingsText::Of(values, key));
}

QString TestStepText(TestStep step)
{
    using S = TestStep;
    // With no default case, a compiler's switch warning can point at a step that has no text; a
    // value outside the enum reaches the empty string at the end.
    switch (step) {
    case S::Preparing: return QStringLiteral("preparing");
    case S::Started: return QStringLiteral("started");
    case S::ClosingNetwork: return QStringLiteral("closing the current network connection");
    case S::NetworkClosed: return QStringLiteral("network connection closed");
    case S::Attaching: return QStringLiteral("attaching to GPRS");
    case S::Attached: return QStringLiteral("attached to GPRS");
    case S::CheckingApn: return QStringLiteral("checking the APN and its user");
    case S::ApnChecked: return QStringLiteral("APN checked");
    case S::Activating: return QStringLiteral("activating the PDP context");
    case S::Activated: return QStringLiteral("PDP context active");
    case S::GettingAddress: return QStringLiteral("getting a local IP address");
    case S::AddressGot: return QStringLiteral("local IP address got");
    case S::SettingDns: return QStringLiteral("setting the DNS servers");
    case S::DnsSet: return QStringLiteral("DNS servers set");
    case S::PlatformReady: return QStringLiteral("GPRS platform ready");
    case S::DnsFailed: return QStringLiteral("setting the DNS servers failed");
    case S::PlatformFailed: return QStringLiteral("GPRS platform failed; try again later");
    case S::Connecting: return QStringLiteral("connecting to the data center");
    case S::Connected: return QStringLiteral("connected to the data center");
    case S::SendingPacket: return QStringLiteral("sending the registration packet");
    case S::ConnectFailed: return QStringLiteral("connecting to the data center failed");
    // Both failure steps print the same text.
    case S::TestFailedAfterConnect:
    case S::TestFailed: return QStringLiteral("test failed");
    case S::PacketSent: return QStringLiteral("registration packet sent; check the data center");
    case S::TestPassed: return QStringLiteral("test passed");
    case S::PacketFailed: return QStringLiteral("sending the registration packet failed; try again later");
    }
    return QString();
}

namespace {

// Unlike Shown, the value stays unescaped here, because JsonString escapes it as a JSON literal.
QString JsonValue(const ParamValues& values, ParamKey key, bool showSecrets)
{
    return DeviceParams::IsSecret(key) && !showSecrets ? kMask : SettingsText::Of(values, key);
}

// A request "QK+KEY=value" or a read-back line "+KEY:value" that carries a secret: the
// position where its value starts.
std::optional<qsizetype> SecretValueStart(const QByteArray& line)
{
    // Heads are tried in this order and the first one found wins. The request heads end in '=', so
    // the value follows at once. The read-back heads leave out the separator, and the +1 skips it:
    // for "+DPSWD:abc", at is 0 and start is 0+6+1=7, which is where "abc" begins. For
    // "QK+LOGIN=x", start is 9.
    for (const char* head : {"QK+LOGIN=", "QK+DPSWD=", "QK+GPSWD=", "+DPSWD", "+GPSWD"}) {
        const qsizetype at = line.indexOf(head);
        if (at < 0)
            continue;
        const qsizetype start = at + qsizetype(qstrlen(head)) + (head[0] == '+' ? 1 : 0);
        // qMin keeps start inside the line when a read-back head ends it: a bare "+GPSWD" gives 7,
        // clamped to 6, which Printable then treats as an empty value.
        return qMin(start, line.size());
    }
    return std::nullopt;
}

}  // namespace

QString JsonString(const QString& text) { return JsonText::Quoted(text); }

QString Json(const ParamValues& values, bool showSecrets)
{
    QString out = QStringLiteral("{\n");
    const auto& table = DeviceParams::Table();
    // Members follow DeviceParams::Table() order. The test i + 1 < size puts a comma after every
    // member but the last, so an empty table gives "{\n}\n".
    for (size_t i = 0; i < table.size(); ++i) {
        out += QStringLiteral("  ") + JsonString(QLatin1String(table[i].name)) + QStringLiteral(": ")
            + JsonString(JsonValue(values, table[i].key, showSecrets));
        out += i + 1 < table.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    return out + QStringLiteral("}\n");
}

QString Escaped(const QString& text)
{
    QString out;
    // The reserve is only a lower bound; each escape makes the output longer than the input.
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        default:
            // C0 (below 0x20), DEL (0x7F) and C1 (0x80 to 0x9F) become \x with two lower-case hex
            // digits; ESC, 0x1B, becomes \x1b. Everything from 0xA0 up, non-Latin text included,
            // passes through unchanged.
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
    // Splitting on '\n' and then chopping one '\r' handles both LF and CRLF line ends. Blank
    // lines, including the empty piece after a final line end, are dropped.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (!showSecrets) {
            // An empty value hides nothing: --now's probe "QK+LOGIN=" shows as sent, so that
            // a reader can tell it from the login that carries the code.
            if (const auto start = SecretValueStart(line); start && *start < line.size())
                line = line.left(*start) + kMask.toLatin1();
        }
        // Each line is decoded before it is escaped, so escaping sees characters rather than
        // single bytes of a multi-byte sequence.
        lines << Escaped(Gbk::Decode(line));
    }
    // The lines are joined with '\n' and get no trailing line end.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace CliFormat
