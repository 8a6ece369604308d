#pragma once
// JSON string literals for line-oriented output (JSON lines read by scripts and, as often, on a
// terminal).
#include <QString>

namespace JsonText {

// text as a JSON string literal; control characters (C0, DEL, C1) as \u escapes, so that an
// escape sequence from a device reaches no terminal and a value never splits a line.
QString Quoted(const QString& text);

}  // namespace JsonText
