/*
 * Turns a device's registration packet into a topic id and a display string. IsText decides
 * between the percent-encoded text form and the hex form for both FromRegistration and Describe,
 * so the two always agree on which packets count as text.
 */
#include "TopicId.h"

namespace TopicId {

namespace {

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.';
}

}  // namespace

bool IsText(const QByteArray& registration)
{
    // Empty packets and packets longer than 64 bytes both fail here and take the hex form; for an
    // empty packet that hex is empty.
    if (registration.isEmpty() || registration.size() > kMaxTextLength)
        return false;
    for (const char c : registration) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

QString FromRegistration(const QByteArray& registration)
{
    if (!IsText(registration))
        return QString::fromLatin1(registration.left(kMaxHexBytes).toHex());
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    QString id;
    id.reserve(registration.size() * 3);
    for (const char c : registration) {
        if (IsUnreserved(c)) {
            id += QLatin1Char(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            id += QLatin1Char('%');
            // Example: a space (0x20) gives "%20", since 0x20 >> 4 is 2 and 0x20 & 0x0F is 0.
            id += QLatin1Char(kHexDigits[byte >> 4]);
            id += QLatin1Char(kHexDigits[byte & 0x0F]);
        }
    }
    return id;
}

QString Describe(const QByteArray& registration, int maxBytes)
{
    if (IsText(registration))
        return QString::fromLatin1(registration);
    return QString::fromLatin1(registration.left(maxBytes).toHex());
}

}  // namespace TopicId
