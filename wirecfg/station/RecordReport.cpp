/*
 * Turns the attempts a station record holds into report text: CSV with a header row, or one JSON
 * object per line. Print opens the record read-only, fetches the attempts that pass the filter,
 * hands them to Csv or JsonLines, and writes the whole UTF-8 text to the device in one call. Both
 * formats pass each device value through Shown, so secret parameters print as the mask unless
 * showSecrets is set. Both formats also print an invalid time as an empty field or as null.
 */
#include "RecordReport.h"

#include "DeviceParams.h"
#include "JsonText.h"

namespace {

// An invalid time, such as the end of an attempt that is still running, gives an empty string,
// which the CSV writes as an empty field.
QString Time(const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString(); }

// Masks only the keys that the parameter table knows and marks as secret; a key the table does not
// know is printed as it was recorded.
QString Shown(const QString& key, const QString& value, bool showSecrets)
{
    const auto param = DeviceParams::FindByName(key);
    return param && DeviceParams::IsSecret(*param) && !showSecrets ? QString::fromLatin1(StationRecord::kMask) : value;
}

// A field with no comma, quote, CR or LF goes out as it is. Any other field is wrapped in quotes
// with each inner quote doubled, so a"b,c becomes "a""b,c", which CsvReader reads back as the
// original text.
QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString JsonString(const QString& text) { return JsonText::Quoted(text); }

QString JsonTimeOrNull(const QDateTime& t) { return t.isValid() ? JsonString(Time(t)) : QStringLiteral("null"); }

template <typename T>
QString JsonNumberOrNull(const std::optional<T>& n)
{
    // An empty optional prints the JSON literal null; otherwise the bare number is printed with no
    // quotes.
    return n ? QString::number(*n) : QStringLiteral("null");
}

}  // namespace

namespace RecordReport {

QByteArray Csv(const QList<AttemptEntry>& attempts, bool showSecrets)
{
    // One column per device key that any attempt has, in parameter-table order.
    QStringList keys;
    // A key counts as soon as any attempt has it. Looping over the table on the outside fixes the
    // column order, whatever order the attempts store their values in.
    for (const ParamInfo& info : DeviceParams::Table()) {
        const QString key = QLatin1String(info.name);
        for (const AttemptEntry& a : attempts) {
            const bool has
                = std::any_of(a.values.cbegin(), a.values.cend(), [&](const auto& kv) { return kv.first == key; });
            if (has) {
                keys << key;
                break;
            }
        }
    }
    QStringList header{QStringLiteral("unit"),   QStringLiteral("imei"),    QStringLiteral("firmware"),
                       QStringLiteral("port"),   QStringLiteral("started"), QStringLiteral("ended"),
                       QStringLiteral("result"), QStringLiteral("reason")};
    header += keys;
    QString out = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const AttemptEntry& a : attempts) {
        QStringList fields{
            a.unit,  a.imei, a.firmware, a.port, Time(a.started), Time(a.ended), StationRecord::ResultText(a.result),
            a.reason};
        for (const QString& key : keys) {
            QString value;
            // An attempt without the key leaves its field empty. If an attempt holds the same key
            // twice, the last value wins.
            for (const auto& [k, v] : a.values)
                if (k == key)
                    value = Shown(k, v, showSecrets);
            fields << value;
        }
        for (QString& f : fields)
            f = CsvField(f);
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray JsonLines(const QList<AttemptEntry>& attempts, bool showSecrets)
{
    QString out;
    for (const AttemptEntry& a : attempts) {
        QStringList values;
        for (const auto& [key, value] : a.values)
            values << JsonString(key) + QLatin1Char(':') + JsonString(Shown(key, value, showSecrets));
        // The object is built from two format strings joined together, each filled on its own, so
        // the second one's placeholders start again at %1. Every string goes through JsonString;
        // id, exit class and duration go in as bare numbers or null.
        out += QStringLiteral("{\"id\":%1,\"unit\":%2,\"imei\":%3,\"firmware\":%4,\"port\":%5,\"started\":%6,"
                              "\"ended\":%7,\"result\":%8,\"reason\":%9,")
                   .arg(a.id)
                   .arg(JsonString(a.unit), JsonString(a.imei), JsonString(a.firmware), JsonString(a.port),
                        JsonTimeOrNull(a.started), JsonTimeOrNull(a.ended),
                        JsonString(StationRecord::ResultText(a.result)), JsonString(a.reason))
            + QStringLiteral("\"how\":%1,\"exit_class\":%2,\"duration_ms\":%3,\"values\":{%4}}\n")
                  .arg(JsonString(StationRecord::HowText(a.how)), JsonNumberOrNull(a.exitClass),
                       JsonNumberOrNull(a.durationMs), values.join(QLatin1Char(',')));
    }
    return out.toUtf8();
}

Result<RecordFailure> Print(const QString& path, const ReportOptions& options, QIODevice* out)
{
    StationRecord record;
    if (const Result<RecordFailure> opened = record.OpenForReading(path); !opened)
        return opened;
    QList<AttemptEntry> attempts;
    if (const Result<RecordFailure> read = record.Attempts(options.filter, &attempts); !read)
        return read;
    // Any format other than Csv gives JSON lines.
    const QByteArray text = options.format == ReportFormat::Csv ? Csv(attempts, options.showSecrets)
                                                                : JsonLines(attempts, options.showSecrets);
    // A short write counts as a failure, not only an error. Because the report is written in one
    // call, a partial report is caught here.
    if (out->write(text) != text.size())
        return Result<RecordFailure>::Failure(RecordFailure::Output,
                                              QStringLiteral("cannot write the report: %1").arg(out->errorString()));
    return Result<RecordFailure>::Success();
}

}  // namespace RecordReport
