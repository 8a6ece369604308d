#pragma once
// One UTF-16 code unit of a log line's quoted text, written as UTF-8 with the session log's
// escapes (\\, \", \r, \n, \t, \uXXXX for the other control characters and for the line and
// paragraph separators, which some readers take as line breaks), so an event stays on one
// line. Surrogates are the caller's: they need their pair. At most six bytes are written.
#include <QChar>

namespace QuotedUtf8 {

inline void WriteUnit(char*& at, char16_t c)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    if (c < 0x80) {
        if (c >= 0x20 && c != '\\' && c != '"' && c != 0x7F) {
            *at++ = static_cast<char>(c);
            return;
        }
        *at++ = '\\';
        switch (c) {
        case '\\': *at++ = '\\'; return;
        case '"': *at++ = '"'; return;
        case '\r': *at++ = 'r'; return;
        case '\n': *at++ = 'n'; return;
        case '\t': *at++ = 't'; return;
        default:
            *at++ = 'u';
            *at++ = '0';
            *at++ = '0';
            *at++ = kDigits[c >> 4];
            *at++ = kDigits[c & 0x0F];
            return;
        }
    }
    if (c < 0x800) {
        *at++ = static_cast<char>(0xC0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
        return;
    }
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
        *at++ = '\\';
        *at++ = 'u';
        *at++ = '2';
        *at++ = '0';
        *at++ = '2';
        *at++ = kDigits[c & 0x0F];
        return;
    }
    *at++ = static_cast<char>(0xE0 | (c >> 12));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace QuotedUtf8
