#pragma once
// The gateway's MQTT topics under one prefix:
//   <prefix>/gateway/status   the gateway's own state, retained "online" / "offline" (last will)
//   <prefix>/<id>/status      a device's state, retained JSON
//   <prefix>/<id>/up          what a device sends, as received
//   <prefix>/<id>/down        what is written to a device (the gateway subscribes <prefix>/+/down)
// <id> is one topic level made by TopicId and TopicIdRegistry.
#include <QByteArray>
#include <QString>
#include <optional>

namespace GatewayTopics {

// Longest prefix accepted, in UTF-8 bytes; topics stay far below MQTT's 65535-byte limit.
constexpr int kMaxPrefixBytes = 256;

// Why a prefix cannot be used, or an empty text when it can: one or more levels separated by
// "/", none empty, no "+", "#" or NUL, not starting with "$" (the broker's own topics).
QString CheckPrefix(const QString& prefix);

QByteArray GatewayStatus(const QString& prefix);
QByteArray Status(const QString& prefix, const QString& id);
QByteArray Up(const QString& prefix, const QString& id);
QByteArray Down(const QString& prefix, const QString& id);
// The subscription that receives every device's downlink.
QByteArray DownFilter(const QString& prefix);

// The id of a downlink topic "<prefix>/<id>/down", or nothing for any other topic.
std::optional<QString> DownId(const QString& prefix, const QByteArray& topic);

}  // namespace GatewayTopics
