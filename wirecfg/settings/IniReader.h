#pragma once
// Reader of the settings file's sections-and-keys form, working on GBK bytes.
//
// Reading rules:
// - Lines end at LF, CR or CR LF.
// - A section head is a line whose first non-blank character is "[" and which holds a
//   closing "]"; the name lies between them, and text after the "]" is ignored.
// - A key line holds "="; the key is the text before the first "=", the value everything
//   after it. Blanks (space, tab) around section names, key names and values are dropped.
// - Section and key names are matched without regard to letter case.
// - When a key occurs more than once in sections of the same name, the first one wins.
// - Lines before the first section head, and lines that are neither section heads nor key
//   lines, play no part.
// The scan is aware of two-byte GBK characters, whose second byte can equal "[", "]" or a
// letter: only whole characters are compared or taken as delimiters.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class IniReader {
public:
    explicit IniReader(const QByteArray& gbkBytes);

    // The value bytes of key in section, blanks around it dropped; nothing when the
    // section or the key is not there.
    std::optional<QByteArray> Value(const QString& section, const QString& key) const;

    // The profile-read form: the value, or defaultText when the key is missing, cut to
    // at most limit bytes without splitting a GBK character.
    QByteArray Read(const QString& section, const QString& key, const QByteArray& defaultText, int limit) const;

    struct Entry {
        QString section;  // decoded, for case-insensitive comparison
        QString key;
        QByteArray value;
        int line;  // 1-based; CR LF, a lone LF and a lone CR each end one line
    };
    // Every key line, in file order (a repeated key too).
    const QList<Entry>& Entries() const { return m_entries; }
    // Whether two names are the same name to the reader.
    static bool SameName(const QString& a, const QString& b);

private:
    QList<Entry> m_entries;  // in file order
};
