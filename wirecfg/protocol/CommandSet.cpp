/*
 * Builds DTU request lines as bytes: a "QK+" head, the value encoded to GBK, then CRLF. Build is
 * the one gate for values, refusing a line break or any character GBK cannot encode.
 */
#include "CommandSet.h"

#include "Gbk.h"

namespace CommandSet {

bool IsSendableValue(const QString& value)
{
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) && Gbk::CanEncode(value);
}

static std::optional<QByteArray> Build(const QByteArray& head, const QString& value)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        return std::nullopt;
    const auto bytes = Gbk::Encode(value);
    if (!bytes)
        return std::nullopt;
    // With the head "QK+BAUDRATE=" and the value "9600" the line is QK+BAUDRATE=9600\r\n.
    return head + *bytes + kLineEnd;
}

std::optional<QByteArray> BuildSetCommand(const QByteArray& key, const QString& value)
{
    return Build(BuildPayloadHead(key, false), value);
}

std::optional<QByteArray> BuildHexSetCommand(const QByteArray& key, const QString& text)
{
    return Build(BuildPayloadHead(key, true), text);
}

QByteArray BuildCommand(const QByteArray& name) { return QByteArrayLiteral("QK+") + name + kLineEnd; }

// The hex head ends in "=H,", so the device sees the same marker PayloadToForm adds.
QByteArray BuildPayloadHead(const QByteArray& key, bool hex)
{
    return QByteArrayLiteral("QK+") + key + (hex ? QByteArrayLiteral("=H,") : QByteArrayLiteral("="));
}

}  // namespace CommandSet
