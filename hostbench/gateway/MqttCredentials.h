#pragma once
// The broker's user name and password, read from a file so that they never stand in a command
// line (visible to every user in ps and /proc) or in the environment. The file holds the user
// name on its first line and the password on its second; a trailing CR or LF is not part of
// either. A file that every user may read is still used, with a warning.
#include <QByteArray>
#include <QString>
#include <optional>

struct MqttCredentials {
    QByteArray user;
    QByteArray password;

    // Longest file read, in bytes: two short lines.
    static constexpr qint64 kMaxFileBytes = 4096;

    // The credentials in path, or nothing with the reason in error. warning is set (and the
    // credentials returned) when users other than the owner and group may read the file.
    static std::optional<MqttCredentials> Read(const QString& path, QString* error, QString* warning);
};
