#pragma once
// A security code kept in a file of its own (a program's --code-file), so that it is never an
// argument, which every user can read in the process list. The first line holds the code.
#include "Result.h"

#include <QString>

namespace CodeFile {

// The longest first line read; a file without a line end within it (a binary file,
// /dev/zero) is no code file.
constexpr qint64 kLongestLine = 4096;

enum class Failure {
    Unreadable,  // missing, a folder, no permission, a read error
    NoLineEnd,  // no line end within kLongestLine bytes
    Empty,  // the first line is empty
    ControlCharacter,  // the first line holds a control character
};

struct Code {
    QString code;  // the first line without its line end (CR LF, LF or CR)
    // Not fatal: the file is a regular file every user may read.
    QString warning;
};

// Reads the code from path; a failure's text (English) names the file and says what is
// wrong with it.
Result<Failure> Read(const QString& path, Code& code);

}  // namespace CodeFile
