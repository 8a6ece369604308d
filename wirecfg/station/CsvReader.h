#pragma once
// Reader of comma-separated values as RFC 4180 has them, in UTF-8, keeping where each field
// starts in the file, so that every complaint about a value can name its line and column.
//
// Reading rules:
// - A UTF-8 byte-order mark at the very start is dropped; bytes that are not UTF-8 stop the
//   reading.
// - Records end at CR LF or LF. A CR on its own outside quotes stops the reading: what it means
//   differs from one program to the next.
// - A field that starts with a double quote is quoted: it runs to the next quote that is not
//   doubled, may hold commas, CR and LF, and "" in it stands for one quote. Only a comma or the
//   end of the record may follow its closing quote.
// - A quote inside an unquoted field stops the reading (the field should have been quoted).
// - A line with nothing on it is no record (a blank line at the end, for instance).
// - Lines are the file's physical lines, counted from 1 at each LF, line breaks inside quoted
//   fields included; columns are field positions, counted from 1.
#include <QByteArray>
#include <QList>
#include <QString>

class CsvReader {
public:
    struct Field {
        QString text;
        int line = 0;  // where the field starts
        int column = 0;
    };
    struct Record {
        int line = 0;  // where the record starts
        QList<Field> fields;
    };
    struct Error {
        int line = 0;
        int column = 0;
        QString text;
    };

    explicit CsvReader(const QByteArray& utf8);

    bool Ok() const { return m_ok; }
    // The first thing that stopped the reading; only meaningful when !Ok().
    const Error& Failure() const { return m_error; }
    // The records read; the ones before the failure when !Ok().
    const QList<Record>& Records() const { return m_records; }

private:
    void Parse(const QString& text, qsizetype badAt);
    void Stop(int line, int column, const QString& text);

    QList<Record> m_records;
    Error m_error;
    bool m_ok = true;
};
