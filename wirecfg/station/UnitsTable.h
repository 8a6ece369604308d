#pragma once
// The units table of a production line (units.csv): one row per unit, with the unit's own
// parameter values next to the common ones of the settings file.
//
// The file is CSV as CsvReader reads it (UTF-8, RFC 4180, a header row). Columns, named in the
// header (blanks around a name dropped, letter case ignored, as the settings file's keys are
// matched):
// - "unit" (required): the unit's name, unique, not empty, no control characters.
// - "imei" (optional): empty, or the 15 digits of the device the row belongs to; unique.
// - one column per parameter, named by its device key ("DEVICE", "REGDATA") or by its key in
//   the settings file ("自定义本机设备标识"); at most one column per parameter.
// A parameter value is written as the settings file writes it: "开"/"关" for a switch, the
// list texts, the work-mode text, and "H," before hex text in a packet field (the hex flag).
// It may hold "{unit}" (the row's unit) and "{imei}" (the IMEI the device reports). An empty
// cell gives the unit no value of its own for that parameter: the settings file's stays.
//
// The whole table is checked when it is read, and any problem makes it unusable: an unknown,
// empty or repeated column name, no "unit" column, a row with another number of fields than
// the header, an empty or repeated unit, an IMEI that is not 15 digits or that two rows hold,
// and a value that the window's pages would refuse once "{unit}" and a 15-digit IMEI are put
// in. Each problem names the line and column of the file.
#include "CsvReader.h"
#include "DeviceParams.h"
#include "Result.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// A unit's own values: parameter -> value in the settings file's form, after substitution.
using UnitValues = QMap<ParamKey, QString>;

enum class UnitsFailure {
    Unreadable,  // the file cannot be read, is too large or not a regular file
    Invalid,  // the file was read and holds problems; Problems() names each one
};

class UnitsTable {
public:
    // Larger files are refused unread: 16 MiB hold several hundred thousand units.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // Problems kept (and put in the failure's text); more are counted only.
    static constexpr int kMaxProblems = 50;
    // What stands for the device's IMEI while the table is checked: the largest 15-digit
    // number, so no range rule can pass it that a real IMEI would fail.
    static constexpr char kCheckImei[] = "999999999999999";

    struct Problem {
        int line = 0;
        int column = 0;  // 0: the line as a whole
        QString text;
    };

    UnitsTable() = default;

    // Reads and checks the file at path. A failure's text names the file, and for Invalid,
    // every problem as "FILE:LINE: column N (NAME): what", one per line.
    Result<UnitsFailure> Load(const QString& path);
    // The same for bytes already read; name stands for the file in the texts.
    Result<UnitsFailure> Parse(const QByteArray& bytes, const QString& name);

    // The problems of the last Load or Parse, in file order (at most kMaxProblems).
    const QList<Problem>& Problems() const { return m_problems; }

    // The rows, in file order; valid after a successful Load or Parse.
    int Count() const { return int(m_rows.size()); }
    QString Unit(int row) const { return m_rows.at(row).unit; }
    // The IMEI the row is bound to; empty when the row is for any device.
    QString Imei(int row) const { return m_rows.at(row).imei; }
    // The file line the row starts on.
    int Line(int row) const { return m_rows.at(row).line; }
    std::optional<int> RowOfUnit(const QString& unit) const;
    std::optional<int> RowOfImei(const QString& imei) const;
    // The row's cell for the parameter as the file writes it, "{unit}" and "{imei}" not put in;
    // empty when the row has none of its own or the table has no such column.
    QString Cell(int row, ParamKey key) const;
    // The parameter columns, in file order.
    const QList<ParamKey>& Columns() const { return m_columns; }
    // Tells one reading of a table from another: new at every successful Load or Parse, 0
    // before the first.
    quint64 Generation() const { return m_generation; }

    // The row's own values for the device with this IMEI, "{unit}" and "{imei}" put in. Each
    // value is checked again with the real IMEI; a failure names the parameter and why.
    Result<> Values(int row, const QString& imei, UnitValues* out) const;

    // Whether text is an IMEI as the table and the record take it: 15 decimal digits.
    static bool IsImei(const QString& text);
    // value with each "{unit}" and "{imei}" replaced, in one pass (a unit name holding
    // "{imei}" is not replaced again).
    static QString Substitute(const QString& value, const QString& unit, const QString& imei);

private:
    struct Row {
        QString unit;
        QString imei;
        int line = 0;
        QList<QString> values;  // one per parameter column; empty: none of its own
    };

    void AddProblem(int line, int column, const QString& text);
    QString ColumnName(int column) const;
    void ReadHeader(const CsvReader::Record& header);
    void ReadRow(const CsvReader::Record& record);

    QString m_name;
    QList<Row> m_rows;
    QList<ParamKey> m_columns;
    QList<QString> m_headerNames;  // as written, by column
    // Column index of "unit", "imei" and of each parameter column (-1: none).
    int m_unitColumn = -1;
    int m_imeiColumn = -1;
    QList<int> m_paramColumns;  // file column of m_columns[i]
    QHash<QString, int> m_rowOfUnit;
    QHash<QString, int> m_rowOfImei;
    QList<Problem> m_problems;
    int m_problemCount = 0;
    quint64 m_generation = 0;
};
