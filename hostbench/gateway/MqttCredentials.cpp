/*
 * Reads the broker's user name and password from a small file as its first two lines. It returns
 * the reason in error when the file cannot be opened, is too large, lacks a user name or holds a
 * zero byte, and sets warning when others may read it.
 */
#include "MqttCredentials.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray Chomp(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

}  // namespace

std::optional<MqttCredentials> MqttCredentials::Read(const QString& path, QString* error, QString* warning)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the credentials file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The size is checked before reading, so a large file is refused instead of being cut off.
    if (file.size() > kMaxFileBytes) {
        *error = QStringLiteral("the credentials file %1 is larger than %2 bytes; it holds a user name line and a "
                                "password line")
                     .arg(path)
                     .arg(kMaxFileBytes);
        return std::nullopt;
    }
    // Reading one byte past the limit bounds the read even if the file grows after the size check.
    const QByteArray content = file.read(kMaxFileBytes + 1);
    const qsizetype firstEnd = content.indexOf('\n');
    MqttCredentials credentials;
    // Example: "alice\r\nsecret\n" gives user "alice" and password "secret". With no newline, the
    // whole content is the user and the password stays empty.
    credentials.user = Chomp(content.left(firstEnd < 0 ? content.size() : firstEnd));
    if (firstEnd >= 0) {
        const QByteArray rest = content.mid(firstEnd + 1);
        const qsizetype secondEnd = rest.indexOf('\n');
        credentials.password = Chomp(rest.left(secondEnd < 0 ? rest.size() : secondEnd));
    }
    if (credentials.user.isEmpty()) {
        *error = QStringLiteral("the credentials file %1 has no user name on its first line").arg(path);
        return std::nullopt;
    }
    // A zero byte would end the string early for any consumer that treats it as C text.
    if (credentials.user.contains('\0') || credentials.password.contains('\0')) {
        *error = QStringLiteral("the credentials file %1 holds a zero byte").arg(path);
        return std::nullopt;
    }
    // Only the other-read bit is checked; group read is accepted without a warning.
    if (QFileInfo(file).permissions() & QFileDevice::ReadOther) {
        *warning = QStringLiteral("the credentials file %1 can be read by every user; chmod o-r it").arg(path);
    }
    return credentials;
}
