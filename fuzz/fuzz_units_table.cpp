// The units table on arbitrary bytes: the CSV reader and every check of the table. A table
// that is accepted gives every row's values for the IMEI it was checked with, and every
// problem names a line of the input.
#include "FuzzSupport.h"
#include "UnitsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    UnitsTable table;
    const Result<UnitsFailure> read = table.Parse(bytes, QStringLiteral("units.csv"));
    const int lines = int(bytes.count('\n')) + 1;
    for (const UnitsTable::Problem& p : table.Problems())
        FuzzSupport::Check(p.line >= 1 && p.line <= lines + 1 && p.column >= 0, "a problem names a line of the input");
    FuzzSupport::Check(read.ok() == table.Problems().isEmpty(), "a table is usable exactly when it has no problem");
    if (!read)
        return 0;
    UnitValues values;
    for (int row = 0; row < table.Count(); ++row) {
        const QString imei = table.Imei(row).isEmpty() ? QString::fromLatin1(UnitsTable::kCheckImei) : table.Imei(row);
        FuzzSupport::Check(table.Values(row, imei, &values).ok(), "an accepted row gives its values");
        FuzzSupport::Check(table.RowOfUnit(table.Unit(row)) == row, "units are unique");
    }
    return 0;
}
