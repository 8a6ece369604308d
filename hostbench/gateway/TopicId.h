#pragma once
// The topic id of a device: the one MQTT topic level that names it under the gateway's prefix,
// made from the device's registration packet (the first block it sends).
//
// A packet of 1 to kMaxTextLength printable ASCII characters (0x20-0x7E) is taken as text:
// every character outside A-Z a-z 0-9 - _ . becomes %XX with upper-case hex ("/" -> "%2F",
// "+" -> "%2B", "#" -> "%23", " " -> "%20", "%" -> "%25", "~" -> "%7E"). Any other packet
// (binary, control characters, NUL, longer) gives the lower-case hex of its first
// kMaxHexBytes bytes. Either way the id holds none of "/", "+", "#", "$", "~" or NUL, so it is
// exactly one topic level, never a wildcard, and never clashes with a registry suffix "~N".
#include <QByteArray>
#include <QString>

namespace TopicId {

constexpr int kMaxTextLength = 64;
constexpr int kMaxHexBytes = 32;

// True when the packet is named by its text: 1 to 64 printable ASCII characters.
bool IsText(const QByteArray& registration);

// The id of a registration packet; empty only for an empty packet.
QString FromRegistration(const QByteArray& registration);

// The registration as the status payload shows it: the text itself when IsText, otherwise the
// lower-case hex of at most maxBytes bytes.
QString Describe(const QByteArray& registration, int maxBytes);

}  // namespace TopicId
