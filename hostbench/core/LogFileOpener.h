#pragma once
// Opens a session log file under the rules for a file that holds device traffic: it may sit in
// a folder that others can write (/tmp, a shared log folder), and the program may run as root,
// so the file is never reached through a symbolic link, is a regular file owned by the user
// that runs the program, and gives nothing to group or others. Folders it creates are 0700.
#include <QString>

class LogFileOpener {
public:
    // Creates folder and every missing folder above it with mode 0700. False with the reason
    // when one cannot be created or a part of the path is not a folder.
    static bool MakeFolders(const QString& folder, QString* error = nullptr);

    // Opens path for appending (creating its missing folders, and the file with mode 0600) and
    // returns the descriptor (close-on-exec), or -1 with the reason. Refused: a symbolic link
    // as the file itself, anything but a regular file, a file owned by another user, a file
    // with any permission for group or others, a file with more than one hard link.
    static int Open(const QString& path, QString* error = nullptr);
};
