// The record as the customer gets it: CSV (RFC 4180) and JSON lines, passwords masked unless
// asked for, filtered by unit or IMEI, interrupted attempts shown as such.
#include "RecordReport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

const QString kImeiOk = QStringLiteral("868120030000001");
const QString kImeiFailed = QStringLiteral("868120030000002");
const QString kImeiNone = QStringLiteral("868120030000003");
const QString kImeiGone = QStringLiteral("868120030000004");
const QString kReason = QStringLiteral("verify: DEVICE, \"A0002\" read back as \"\"\nsaved: no");

}  // namespace

// Each slot reads the one record built in initTestCase through the Print helper, except secrets
// and failures, which make files of their own in m_dir.
class TestStationReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void csv();
    void jsonLines();
    void filters_data();
    void filters();
    void secrets_data();
    void secrets();
    void failures();

private:
    // Print sends the report to an in-memory buffer; on failure it logs the error text and returns
    // the marker "FAILED", so a broken print fails every comparison instead of looking like an
    // empty report.
    QByteArray Print(const ReportOptions& options, const QString& path = QString());

    // m_dir lives as long as the test object, so the record at m_path stays on disk for every slot
    // that runs after initTestCase.
    QTemporaryDir m_dir;
    QString m_path;
};

// One record: an attempt that succeeded, one that failed with an awkward reason, one still
// running (no unit left), and one whose station is gone.
void TestStationReport::initTestCase()
{
    m_path = m_dir.filePath(QStringLiteral("line3.sqlite"));
    StationRecord record;
    QVERIFY(record.Open(m_path, StationRecord::Options()));
    qint64 id = 0;
    // The succeeded attempt holds three values, one of them the DPSWD password, which csv and
    // jsonLines later expect to be printed as "***" when secrets are not shown.
    QVERIFY(record.StartAttempt({QStringLiteral("COM1"), kImeiOk, QStringLiteral("SV2.43,HV1.0"),
                                 QStringLiteral("A0001"), AssignHow::Next,
                                 UnitValues{{ParamKey::DEVICE, kImeiOk},
                                            {ParamKey::REGDATA, QStringLiteral("REGA0001")},
                                            {ParamKey::DPSWD, QStringLiteral("654321")}}},
                                &id));
    // Exit class 0 on success is what jsonLines reads back as exit_class.
    QVERIFY(record.CompleteAttempt(id, AttemptResult::Ok, QString(), 0));
    // The failed attempt has a DEVICE value with a comma and a non-ASCII HEARTDATA value, so both
    // formats must quote or encode them. It is completed with exit class 6.
    QVERIFY(record.StartAttempt(
        {QStringLiteral("/dev/ttyUSB1"), kImeiFailed, QStringLiteral("SV2.43"), QStringLiteral("A0002"),
         AssignHow::Bound,
         UnitValues{{ParamKey::DEVICE, QStringLiteral("H,0A0B")}, {ParamKey::HEARTDATA, QStringLiteral("心跳")}}},
        &id));
    QVERIFY(record.CompleteAttempt(id, AttemptResult::Failed, kReason, 6));
    // The third attempt is started and never completed, with no unit and no values, because
    // AssignHow::Exhausted left none to give.
    QVERIFY(record.StartAttempt(
        {QStringLiteral("COM2"), kImeiNone, QStringLiteral("SV2.43"), QString(), AssignHow::Exhausted, UnitValues()},
        &id));
    // The record is closed before a raw sqlite3 connection writes to the same file.
    record.Close();

    // An attempt of a station from another boot of the machine, never completed.
    sqlite3* db = nullptr;
    // This row is written by hand with result 'started', a boot_id that is not this machine's and
    // pid 4242. The report is expected to show it as interrupted, with a reason that names that
    // pid.
    QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "INSERT INTO attempt (started, port, imei, firmware, unit, how, values_json, result, "
                          "reason, host, boot_id, pid, pid_start, pid_ns) VALUES ('2026-12-13T05:00:00.000Z', "
                          "'COM3', '868120030000004', 'SV2.43', 'A0003', 'next', '{\"DEVICE\":\"x\"}', 'started', "
                          "'', 'line3-pc', 'another-boot', 4242, 99, 'pid:[4026531836]')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

QByteArray TestStationReport::Print(const ReportOptions& options, const QString& path)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // An empty path selects the shared record at m_path.
    const Result<RecordFailure> printed = RecordReport::Print(path.isEmpty() ? m_path : path, options, &out);
    if (!printed)
        qWarning("%s", qPrintable(printed.error()));
    return printed ? out.data() : QByteArray("FAILED");
}

void TestStationReport::csv()
{
    // The options are format, filter and whether to show secrets: an empty filter prints every
    // attempt, and false keeps passwords masked.
    const QByteArray text = Print({ReportFormat::Csv, {}, false});
    // RFC 4180: CR LF after every record, fields with commas, quotes or line breaks quoted.
    QVERIFY(text.endsWith("\r\n"));
    // The firmware text holds a comma, so it must be printed inside quotes.
    QVERIFY(text.contains(",\"SV2.43,HV1.0\","));
    // The quotes inside the reason are doubled, the empty quoted value "" becomes four quote
    // characters, and the line feed stays inside the quoted field.
    QVERIFY(text.contains("\"verify: DEVICE, \"\"A0002\"\" read back as \"\"\"\"\nsaved: no\""));

    // The text is read back with the project's own CSV reader, so the quoting must round-trip to
    // the exact values that were recorded.
    const CsvReader csv(text);
    QVERIFY(csv.Ok());
    const QList<CsvReader::Record>& records = csv.Records();
    // One header record plus the four attempts.
    QCOMPARE(records.size(), 5);
    auto fields = [&](int i) {
        QStringList out;
        for (const CsvReader::Field& f : records[i].fields)
            out << f.text;
        return out;
    };
    // One column per device key present, in parameter-table order.
    QCOMPARE(fields(0),
             (QStringList{"unit", "imei", "firmware", "port", "started", "ended", "result", "reason", "DPSWD",
                          "REGDATA", "HEARTDATA", "DEVICE"}));
    // Record 1 is the succeeded attempt. Fields 0 to 3 are unit, imei, firmware and port, in the
    // header's order.
    QStringList ok = fields(1);
    QCOMPARE(ok.mid(0, 4), (QStringList{"A0001", kImeiOk, "SV2.43,HV1.0", "COM1"}));
    // The started time is ISO 8601 with milliseconds and ends in Z, so it is given in UTC.
    QVERIFY(QDateTime::fromString(ok[4], Qt::ISODateWithMs).isValid());
    QVERIFY(ok[4].endsWith(QLatin1Char('Z')));
    // The ended time must not be earlier than the started time.
    QVERIFY(QDateTime::fromString(ok[5], Qt::ISODateWithMs) >= QDateTime::fromString(ok[4], Qt::ISODateWithMs));
    // DPSWD is masked while REGDATA is printed as it is. HEARTDATA is empty because this attempt
    // recorded no value for it.
    QCOMPARE(ok.mid(6), (QStringList{"ok", "", "***", "REGA0001", "", kImeiOk}));
    // The failed attempt's reason comes back with its line feed and quotes intact. HEARTDATA and
    // DEVICE follow the column order of the header.
    QCOMPARE(fields(2).mid(6), (QStringList{"failed", kReason, "", "", "心跳", "H,0A0B"}));
    // The running attempt has no unit, an empty ended field and the result "started".
    QStringList running = fields(3);
    QCOMPARE(running[0], QString());
    QCOMPARE(running[5], QString());  // not ended
    QCOMPARE(running[6], QStringLiteral("started"));
    // The hand-written row keeps its unit A0003 but is reported as interrupted, with a reason that
    // holds the pid.
    QStringList gone = fields(4);
    QCOMPARE(gone[0], QStringLiteral("A0003"));
    QCOMPARE(gone[6], QStringLiteral("interrupted"));
    QVERIFY2(gone[7].contains(QStringLiteral("4242")), qPrintable(gone[7]));
}

void TestStationReport::jsonLines()
{
    const QByteArray text = Print({ReportFormat::JsonLines, {}, false});
    // Splitting on the line feed leaves one empty element after the last one, so four objects give
    // five parts.
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 5);  // four objects, each ended by a line feed
    QVERIFY(lines.last().isEmpty());
    QList<QJsonObject> objects;
    // Each line is parsed on its own, and a parse error prints the line that failed.
    for (int i = 0; i < 4; ++i) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
        objects << doc.object();
    }
    // Every object carries all nine members, even where the value is null, as ended is for the
    // running attempt.
    for (const QJsonObject& o : objects)
        for (const char* member :
             {"unit", "imei", "firmware", "port", "started", "ended", "result", "reason", "values"})
            QVERIFY2(o.contains(QLatin1String(member)), member);

    const QJsonObject& ok = objects[0];
    QCOMPARE(ok.value("unit").toString(), QStringLiteral("A0001"));
    QCOMPARE(ok.value("imei").toString(), kImeiOk);
    QCOMPARE(ok.value("firmware").toString(), QStringLiteral("SV2.43,HV1.0"));
    QCOMPARE(ok.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(ok.value("reason").toString(), QString());
    QCOMPARE(ok.value("how").toString(), QStringLiteral("next"));
    // With -1 as the default, a missing or null exit_class would read as -1, so this check cannot
    // pass on absence alone.
    QCOMPARE(ok.value("exit_class").toInt(-1), 0);
    QVERIFY(ok.value("duration_ms").isDouble());
    QVERIFY(QDateTime::fromString(ok.value("started").toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(QDateTime::fromString(ok.value("ended").toString(), Qt::ISODateWithMs).isValid());
    // The JSON values are masked the same way as in CSV, and QJsonObject equality does not depend
    // on key order.
    QCOMPARE(ok.value("values").toObject(),
             (QJsonObject{{"DEVICE", kImeiOk}, {"REGDATA", "REGA0001"}, {"DPSWD", "***"}}));

    const QJsonObject& failed = objects[1];
    QCOMPARE(failed.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(failed.value("reason").toString(), kReason);
    QCOMPARE(failed.value("exit_class").toInt(), 6);
    QCOMPARE(failed.value("values").toObject().value("HEARTDATA").toString(), QStringLiteral("心跳"));

    const QJsonObject& running = objects[2];
    QCOMPARE(running.value("result").toString(), QStringLiteral("started"));
    // An attempt that was never completed has null for both ended and exit_class.
    QVERIFY(running.value("ended").isNull());
    QVERIFY(running.value("exit_class").isNull());
    // AssignHow::Exhausted prints as "none", while Next printed as "next".
    QCOMPARE(running.value("how").toString(), QStringLiteral("none"));
    QCOMPARE(running.value("values").toObject(), QJsonObject());

    const QJsonObject& gone = objects[3];
    // The interrupted attempt has no end time, but its reason is filled in by the report.
    QCOMPARE(gone.value("result").toString(), QStringLiteral("interrupted"));
    QVERIFY(gone.value("ended").isNull());
    QVERIFY(!gone.value("reason").toString().isEmpty());
}

void TestStationReport::filters_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("imei");
    // Expected IMEIs, in print order, of the attempts that pass the filter.
    QTest::addColumn<QStringList>("imeis");  // of the attempts printed
    QTest::newRow("unit") << QStringLiteral("A0002") << QString() << QStringList{kImeiFailed};
    QTest::newRow("IMEI") << QString() << kImeiGone << QStringList{kImeiGone};
    QTest::newRow("both") << QStringLiteral("A0001") << kImeiOk << QStringList{kImeiOk};
    // Unit and IMEI belong to different attempts, and both must match, so nothing is printed.
    QTest::newRow("nothing matches") << QStringLiteral("A0001") << kImeiFailed << QStringList();
    // A unit holding SQL syntax matches nothing, which shows the filter is compared as a value and
    // does not change the query.
    QTest::newRow("SQL text is a value") << QStringLiteral("x' OR 1=1 --") << QString() << QStringList();
}

void TestStationReport::filters()
{
    QFETCH(QString, unit);
    QFETCH(QString, imei);
    QFETCH(QStringList, imeis);
    // Each row is checked in both formats, so the filter must behave the same way in each.
    for (ReportFormat format : {ReportFormat::Csv, ReportFormat::JsonLines}) {
        const QByteArray text = Print({format, {unit, imei}, false});
        QStringList got;
        if (format == ReportFormat::Csv) {
            const CsvReader csv(text);
            QVERIFY(csv.Ok());
            // Record 0 is the header, and field 1 is the IMEI.
            for (qsizetype i = 1; i < csv.Records().size(); ++i)
                got << csv.Records()[i].fields[1].text;
        } else {
            // The empty part after the last line feed is skipped.
            for (const QByteArray& line : text.split('\n'))
                if (!line.isEmpty())
                    got << QJsonDocument::fromJson(line).object().value("imei").toString();
        }
        QCOMPARE(got, imeis);
    }
}

void TestStationReport::secrets_data()
{
    // The value is printed only when it was recorded unmasked and the report asks for secrets. A
    // value masked in the record stays "***" even when asked for.
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("printed");
    QTest::newRow("masked in the record") << false << true << QStringLiteral("***");
    QTest::newRow("recorded, not asked for") << true << false << QStringLiteral("***");
    QTest::newRow("recorded and asked for") << true << true << QStringLiteral("gprs-secret");
}

void TestStationReport::secrets()
{
    QFETCH(bool, recorded);
    QFETCH(bool, shown);
    QFETCH(QString, printed);
    // Each data row gets its own file, named by its tag, so the rows share no record.
    const QString path = m_dir.filePath(QStringLiteral("secrets-%1.sqlite").arg(QTest::currentDataTag()));
    {
        // The StationRecord goes out of scope at the end of the block, before the report reads the
        // file. The attempt is left started.
        StationRecord record;
        StationRecord::Options options;
        options.recordSecrets = recorded;
        QVERIFY(record.Open(path, options));
        qint64 id = 0;
        QVERIFY(record.StartAttempt({QStringLiteral("COM1"), kImeiOk, QStringLiteral("SV"), QStringLiteral("S1"),
                                     AssignHow::Next, UnitValues{{ParamKey::GPSWD, QStringLiteral("gprs-secret")}}},
                                    &id));
    }
    const QByteArray json = Print({ReportFormat::JsonLines, {}, shown}, path);
    // There is a single attempt, so the whole output parses as one JSON document.
    QCOMPARE(QJsonDocument::fromJson(json).object().value("values").toObject().value("GPSWD").toString(), printed);
    const QByteArray csv = Print({ReportFormat::Csv, {}, shown}, path);
    // GPSWD is the only value column, so it is the last field of the only data record.
    QVERIFY(csv.endsWith("," + printed.toUtf8() + "\r\n"));
    // When masked, the plain secret must appear nowhere in the CSV.
    QCOMPARE(csv.contains("gprs-secret"), printed == QLatin1String("gprs-secret"));
}

// What cannot be printed is a typed failure, never an empty report.
void TestStationReport::failures()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // A path with no file behind it is reported as Unusable.
    Result<RecordFailure> r = RecordReport::Print(m_dir.filePath(QStringLiteral("missing.sqlite")), {}, &out);
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::Unusable);

    const QString text = m_dir.filePath(QStringLiteral("units.csv"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A text file that is not an SQLite database is reported as NotRecord.
    file.write("unit\nA1\n");
    file.close();
    r = RecordReport::Print(text, {}, &out);
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::NotRecord);

    // An empty file is no record either (and is not made one by reading it).
    const QString empty = m_dir.filePath(QStringLiteral("empty.sqlite"));
    QFile emptyFile(empty);
    QVERIFY(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    r = RecordReport::Print(empty, {}, &out);
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::NotRecord);
    // The file size staying 0 shows that reading did not turn the empty file into a database. The
    // output also stays empty.
    QCOMPARE(QFileInfo(empty).size(), 0);
    QCOMPARE(out.size(), 0);

    // Standard output on a full disk.
    QFile full(QStringLiteral("/dev/full"));
    // /dev/full opens for writing, but every write fails for lack of space. Unbuffered makes that
    // failure show at Print's own writes.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    r = RecordReport::Print(m_path, {}, &full);
    QVERIFY(!r);
    // A failed write to the output is its own kind, Output, apart from the failures of the input.
    QCOMPARE(r.kind(), RecordFailure::Output);
}

QTEST_GUILESS_MAIN(TestStationReport)
#include "tst_station_report.moc"
