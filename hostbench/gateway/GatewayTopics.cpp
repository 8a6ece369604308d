/*
 * Builds the gateway's MQTT topic names from a prefix and a device id, checks that a prefix is
 * usable, and reads the id back out of a downlink topic. Join and the per-topic functions produce
 * UTF-8 bytes. DownId reverses Down for any topic that matches DownFilter.
 */
#include "GatewayTopics.h"

#include <QStringList>

namespace GatewayTopics {

namespace {

QByteArray Join(const QString& prefix, const QString& id, const char* leaf)
{
    return (prefix + QLatin1Char('/') + id + QLatin1Char('/')).toUtf8() + leaf;
}

}  // namespace

QString CheckPrefix(const QString& prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("the topic prefix is empty");
    // The limit is in UTF-8 bytes, so non-ASCII prefixes reach it with fewer characters.
    if (prefix.toUtf8().size() > kMaxPrefixBytes)
        return QStringLiteral("the topic prefix is longer than %1 bytes").arg(kMaxPrefixBytes);
    if (prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("the topic prefix starts with \"$\", which names the broker's own topics");
    for (const QChar c : prefix) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#'))
            return QStringLiteral("the topic prefix holds the MQTT wildcard \"%1\"").arg(c);
        // Rejects C0 control characters, including NUL, and DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the topic prefix holds a control character");
        // Lone surrogates and the noncharacters U+FFFE and U+FFFF cannot become valid UTF-8 text.
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return QStringLiteral("the topic prefix is not valid text");
    }
    // Example: "a//b", "/a" and "a/" each split into a list that holds an empty level.
    for (const QString& level : prefix.split(QLatin1Char('/'))) {
        if (level.isEmpty())
            return QStringLiteral("the topic prefix has an empty level (a leading, trailing or double \"/\")");
    }
    return QString();
}

QByteArray GatewayStatus(const QString& prefix) { return prefix.toUtf8() + "/gateway/status"; }
QByteArray Status(const QString& prefix, const QString& id) { return Join(prefix, id, "status"); }
QByteArray Up(const QString& prefix, const QString& id) { return Join(prefix, id, "up"); }
QByteArray Down(const QString& prefix, const QString& id) { return Join(prefix, id, "down"); }
QByteArray DownFilter(const QString& prefix) { return prefix.toUtf8() + "/+/down"; }

std::optional<QString> DownId(const QString& prefix, const QByteArray& topic)
{
    const QByteArray head = prefix.toUtf8() + '/';
    static constexpr char kTail[] = "/down";
    const qsizetype tailLength = sizeof kTail - 1;
    // The size check requires at least one id byte. Example: prefix "p" with topic "p//down" has
    // size 7, which is not more than 2 + 5, so it is refused.
    if (!topic.startsWith(head) || !topic.endsWith(kTail) || topic.size() <= head.size() + tailLength)
        return std::nullopt;
    const QByteArray id = topic.mid(head.size(), topic.size() - head.size() - tailLength);
    // A "+" subscription matches exactly one level, so an id holding "/" is not a device downlink.
    if (id.contains('/'))
        return std::nullopt;
    return QString::fromUtf8(id);
}

}  // namespace GatewayTopics
