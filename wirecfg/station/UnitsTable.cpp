/*
 * Reads a units table from CSV, checks each field against the device parameter table, and keeps
 * the rows with lookups by unit and by IMEI. Load reads the file up to a size limit and passes the
 * bytes to Parse. Parse reads the header, mapping each column to unit, imei or a parameter, then
 * reads each row and collects every problem on the way. Any problem leaves the table with no rows
 * and returns a failure listing the problems. A clean reading gets a new generation number, so two
 * readings can be told apart. Cell and Values then serve rows by index, with {unit} and {imei}
 * substituted in Values.
 */
#include "UnitsTable.h"

#include "SettingsFileCheck.h"

#include <QFile>

#include <atomic>

namespace {

// Size of each read; since the loop checks the limit only between reads, at most one block past
// kMaxFileBytes is ever held.
constexpr qint64 kReadBlock = 64 * 1024;

// Column names match regardless of case, so "Unit", "UNIT" and "unit" are the same column.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Strips only spaces and tabs at both ends, where QString::trimmed would also strip CR, LF and
// other whitespace. For example, " \tDEVICE " gives "DEVICE", and an all-blank text gives an empty
// one.
QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// True for any code unit below 0x20 (tab, CR and LF included) or DEL; characters above 0x7F pass.
bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// The parameter a column name stands for: its device key or its settings-file key.
std::optional<ParamKey> ParamOfColumn(const QString& name)
{
    // A column may name a parameter by its device key or by its label; the first entry of the
    // parameter table that matches wins.
    for (const ParamInfo& info : DeviceParams::Table())
        if (SameName(name, QLatin1String(info.name)) || SameName(name, info.label))
            return info.key;
    return std::nullopt;
}

// Curly quotes keep leading or trailing blanks of a value visible in a message.
QString Quoted(const QString& text) { return QStringLiteral("\u201C%1\u201D").arg(text); }

}  // namespace

// Exactly 15 ASCII digits; no check digit is tested.
bool UnitsTable::IsImei(const QString& text)
{
    if (text.size() != 15)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// One left-to-right pass, so substituted text is never scanned again, and a brace that starts
// neither placeholder is copied as it is. For example, "SN-{unit}-{imei}" with unit "A7" and IMEI
// 123456789012345 gives "SN-A7-123456789012345".
QString UnitsTable::Substitute(const QString& value, const QString& unit, const QString& imei)
{
    static const QString kUnit = QStringLiteral("{unit}");
    static const QString kImei = QStringLiteral("{imei}");
    QString out;
    qsizetype pos = 0;
    while (pos < value.size()) {
        if (value.at(pos) == u'{') {
            if (QStringView(value).mid(pos).startsWith(kUnit)) {
                out += unit;
                pos += kUnit.size();
                continue;
            }
            if (QStringView(value).mid(pos).startsWith(kImei)) {
                out += imei;
                pos += kImei.size();
                continue;
            }
        }
        out += value.at(pos);
        ++pos;
    }
    return out;
}

// The table is reset first, so it is empty after any failure to read.
Result<UnitsFailure> UnitsTable::Load(const QString& path)
{
    using Outcome = Result<UnitsFailure>;
    *this = UnitsTable();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::Failure(UnitsFailure::Unreadable,
                                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Read in blocks up to one byte over the limit, so that a pipe or an endless device
    // (/dev/zero) is refused as soon as it says more than a table may hold.
    QByteArray bytes;
    while (bytes.size() <= kMaxFileBytes) {
        const QByteArray block = file.read(kReadBlock);
        // An empty block means end of file or a read error; the error is told apart just below.
        if (block.isEmpty())
            break;
        bytes += block;
    }
    if (file.error() != QFileDevice::NoError)
        return Outcome::Failure(UnitsFailure::Unreadable,
                                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // The limit is shown in MiB, rounded down by the shift.
    if (bytes.size() > kMaxFileBytes)
        return Outcome::Failure(UnitsFailure::Unreadable,
                                QStringLiteral("%1 is larger than %2 MiB; a units table is far smaller")
                                    .arg(path)
                                    .arg(kMaxFileBytes >> 20));
    return Parse(bytes, path);
}

// Every problem is counted, but only the first kMaxProblems are kept; Parse reports the rest as a
// count.
void UnitsTable::AddProblem(int line, int column, const QString& text)
{
    ++m_problemCount;
    if (m_problems.size() < kMaxProblems)
        m_problems.append({line, column, text});
}

QString UnitsTable::ColumnName(int column) const
{
    // column counts from 1.
    return column >= 1 && column <= m_headerNames.size() ? m_headerNames.at(column - 1) : QString();
}

Result<UnitsFailure> UnitsTable::Parse(const QByteArray& bytes, const QString& name)
{
    *this = UnitsTable();
    m_name = name;
    const CsvReader csv(bytes);
    const QList<CsvReader::Record>& records = csv.Records();
    // An empty input with no CSV error gets this problem; with a CSV error, the CSV failure added
    // below reports it on its own.
    if (records.isEmpty() && csv.Ok()) {
        AddProblem(1, 0, QStringLiteral("no header row (the table is empty)"));
    } else if (!records.isEmpty()) {
        ReadHeader(records.first());
        // With the header unusable the rows cannot be read: each field would be checked
        // against the wrong column.
        if (m_problems.isEmpty()) {
            for (qsizetype i = 1; i < records.size(); ++i)
                ReadRow(records.at(i));
            if (records.size() == 1 && csv.Ok())
                AddProblem(records.first().line + 1, 0, QStringLiteral("no unit rows after the header"));
        }
    }
    if (!csv.Ok())
        AddProblem(csv.Failure().line, csv.Failure().column, csv.Failure().text);

    // The process-wide atomic counter gives each clean reading its own number, even when tables
    // are read on several threads; the pre-increment makes the first reading 1.
    if (m_problemCount == 0) {
        static std::atomic<quint64> readings{0};
        m_generation = ++readings;
        return Result<UnitsFailure>::Success();
    }
    QStringList lines;
    for (const Problem& p : m_problems) {
        // Each line reads "name:line:", followed by " column N (name):" when the problem has a
        // column; column 0 stands for the whole line.
        QString where = QStringLiteral("%1:%2:").arg(m_name).arg(p.line);
        if (p.column > 0) {
            const QString columnName = ColumnName(p.column);
            where += QStringLiteral(" column %1").arg(p.column);
            if (!columnName.isEmpty())
                where += QStringLiteral(" (%1)").arg(columnName);
            where += QLatin1Char(':');
        }
        lines << where + QLatin1Char(' ') + p.text;
    }
    if (m_problemCount > m_problems.size())
        lines << QStringLiteral("%1: %2 more problems").arg(m_name).arg(m_problemCount - m_problems.size());
    // The row lookups are emptied along with the rows, so no row of a table with a problem can be
    // reached; the header names stay.
    m_rows.clear();
    m_rowOfUnit.clear();
    m_rowOfImei.clear();
    return Result<UnitsFailure>::Failure(UnitsFailure::Invalid, lines.join(QLatin1Char('\n')));
}

// field.column counts from 1 and the stored columns count from 0, which is why messages add 1
// back. Every name is appended, even a faulty one, so m_headerNames.size() is the field count each
// row must have.
void UnitsTable::ReadHeader(const CsvReader::Record& header)
{
    QHash<ParamKey, int> columnOfParam;
    for (const CsvReader::Field& field : header.fields) {
        const QString name = TrimBlanks(field.text);
        m_headerNames.append(name);
        const int column = field.column;
        auto repeated = [&](int first) {
            AddProblem(field.line, column, QStringLiteral("a second column for what column %1 holds").arg(first));
        };
        if (name.isEmpty()) {
            AddProblem(field.line, column, QStringLiteral("a column without a name"));
        } else if (SameName(name, QStringLiteral("unit"))) {
            if (m_unitColumn >= 0)
                repeated(m_unitColumn + 1);
            else
                m_unitColumn = column - 1;
        } else if (SameName(name, QStringLiteral("imei"))) {
            if (m_imeiColumn >= 0)
                repeated(m_imeiColumn + 1);
            else
                m_imeiColumn = column - 1;
        } else if (const auto key = ParamOfColumn(name)) {
            // A parameter named once by its key and once by its label is caught here as a repeat.
            if (columnOfParam.contains(*key)) {
                repeated(columnOfParam.value(*key) + 1);
            } else {
                columnOfParam.insert(*key, column - 1);
                // m_columns and m_paramColumns run in parallel: the i-th parameter and its column.
                // Each row's values keep the same order.
                m_columns.append(*key);
                m_paramColumns.append(column - 1);
            }
        } else {
            AddProblem(field.line, column,
                       QStringLiteral("unknown column %1: not unit, imei, a device key (DEVICE, REGDATA, ...) or "
                                      "a key of the settings file")
                           .arg(Quoted(name)));
        }
    }
    // Only the unit column is required; without an imei column, no row is bound to a device.
    if (m_unitColumn < 0)
        AddProblem(header.line, 0, QStringLiteral("no unit column in the header"));
}

void UnitsTable::ReadRow(const CsvReader::Record& record)
{
    const QList<CsvReader::Field>& fields = record.fields;
    // A row with the wrong number of fields is not kept, so its unit and IMEI are not indexed.
    if (fields.size() != m_headerNames.size()) {
        // More fields: the first one too many is named; fewer: the line as a whole.
        const bool more = fields.size() > m_headerNames.size();
        // For example, with a 3-column header, a 5-field row is reported at its 4th field (column
        // 4), and a 2-field row at column 0.
        AddProblem(more ? fields.at(m_headerNames.size()).line : record.line, more ? int(m_headerNames.size()) + 1 : 0,
                   QStringLiteral("%1 fields where the header has %2").arg(fields.size()).arg(m_headerNames.size()));
        return;
    }
    Row row;
    row.line = record.line;

    const CsvReader::Field& unitField = fields.at(m_unitColumn);
    row.unit = unitField.text;
    // The unit is stored as written; trimming is used only for the emptiness test, so " A1" and
    // "A1" are different units.
    if (TrimBlanks(row.unit).isEmpty()) {
        AddProblem(unitField.line, unitField.column, QStringLiteral("an empty unit"));
    } else if (HasControlCharacter(row.unit)) {
        AddProblem(unitField.line, unitField.column, QStringLiteral("a unit with a control character (CR, LF, tab)"));
    } else if (const auto first = m_rowOfUnit.constFind(row.unit); first != m_rowOfUnit.constEnd()) {
        AddProblem(
            unitField.line, unitField.column,
            QStringLiteral("unit %1 again (first on line %2)").arg(Quoted(row.unit)).arg(m_rows.at(*first).line));
    } else {
        m_rowOfUnit.insert(row.unit, int(m_rows.size()));
    }

    if (m_imeiColumn >= 0) {
        const CsvReader::Field& imeiField = fields.at(m_imeiColumn);
        row.imei = imeiField.text;
        // An IMEI that is not valid is cleared, so the row counts as bound to no device and is not
        // indexed.
        if (!row.imei.isEmpty() && !IsImei(row.imei)) {
            AddProblem(imeiField.line, imeiField.column,
                       QStringLiteral("IMEI %1 is not 15 digits").arg(Quoted(row.imei)));
            row.imei.clear();
        } else if (const auto first = m_rowOfImei.constFind(row.imei);
                   !row.imei.isEmpty() && first != m_rowOfImei.constEnd()) {
            AddProblem(imeiField.line, imeiField.column,
                       QStringLiteral("IMEI %1 again (first on line %2)").arg(row.imei).arg(m_rows.at(*first).line));
        } else if (!row.imei.isEmpty()) {
            m_rowOfImei.insert(row.imei, int(m_rows.size()));
        }
    }

    // A row without an IMEI has its values checked with kCheckImei substituted for {imei}; Values
    // repeats the check with the device's own IMEI.
    const QString checkImei = row.imei.isEmpty() ? QString::fromLatin1(kCheckImei) : row.imei;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const CsvReader::Field& field = fields.at(m_paramColumns.at(i));
        row.values.append(field.text);
        // An empty cell gives this unit no value for the parameter; Values skips it too.
        if (field.text.isEmpty())
            continue;
        const ParamInfo& info = DeviceParams::Info(m_columns.at(i));
        const QString value = Substitute(field.text, row.unit, checkImei);
        if (const Result<> fits = SettingsFileCheck::CheckTextValue(info, value); !fits) {
            // When substitution changed the value, the message shows both the cell and the value
            // it gives.
            const QString text = value == field.text
                ? QStringLiteral("%1 %2: %3").arg(QLatin1String(info.name), Quoted(value), fits.error())
                : QStringLiteral("%1 %2 gives %3 for a 15-digit IMEI: %4")
                      .arg(QLatin1String(info.name), Quoted(field.text), Quoted(value), fits.error());
            AddProblem(field.line, field.column, text);
        }
    }
    // Kept even with a problem, so a later repeat of its unit or IMEI is still named; any
    // problem leaves the table without rows in the end.
    m_rows.append(row);
}

// The index into the rows, or nullopt when no row has this unit (always so after a failed
// reading).
std::optional<int> UnitsTable::RowOfUnit(const QString& unit) const
{
    const auto it = m_rowOfUnit.constFind(unit);
    return it == m_rowOfUnit.constEnd() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> UnitsTable::RowOfImei(const QString& imei) const
{
    const auto it = m_rowOfImei.constFind(imei);
    return it == m_rowOfImei.constEnd() ? std::nullopt : std::optional<int>(*it);
}

// Returns the cell as written, before substitution; empty when the table has no column for the
// key. row must be a valid index.
QString UnitsTable::Cell(int row, ParamKey key) const
{
    const qsizetype column = m_columns.indexOf(key);
    return column < 0 ? QString() : m_rows.at(row).values.at(column);
}

// Builds the unit's values for one device, with placeholders substituted. If any value fails its
// check, out is emptied, so a caller never gets a partial set; the message names the unit, the
// parameter, the cell, the IMEI and the value they gave.
Result<> UnitsTable::Values(int row, const QString& imei, UnitValues* out) const
{
    out->clear();
    const Row& r = m_rows.at(row);
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const QString& cell = r.values.at(i);
        if (cell.isEmpty())
            continue;
        const ParamInfo& info = DeviceParams::Info(m_columns.at(i));
        const QString value = Substitute(cell, r.unit, imei);
        if (const Result<> fits = SettingsFileCheck::CheckTextValue(info, value); !fits) {
            out->clear();
            return Result<>::Failure(
                QStringLiteral("unit %1: %2 %3 with IMEI %4 gives %5: %6")
                    .arg(r.unit, QLatin1String(info.name), Quoted(cell), imei, Quoted(value), fits.error()));
        }
        out->insert(info.key, value);
    }
    return Result<>::Success();
}
