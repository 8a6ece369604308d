// The SQLite record that stations share: the assignment rules, races between threads and
// between processes, a record locked past the busy time-out, read-only and full filesystems,
// files that are no record, and a station killed in the middle of a unit.
//
// The same executable plays the other stations: started with "--helper", it runs one of the
// commands at the end of this file in its own process.
#include "StationRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_DECLARE_METATYPE(RecordFailure)

namespace {

constexpr int kWaitMs = 20000;
constexpr uid_t kNobody = 65534;

QString KindName(RecordFailure kind)
{
    switch (kind) {
    case RecordFailure::Busy: return QStringLiteral("Busy");
    case RecordFailure::Full: return QStringLiteral("Full");
    case RecordFailure::ReadOnly: return QStringLiteral("ReadOnly");
    case RecordFailure::Corrupt: return QStringLiteral("Corrupt");
    case RecordFailure::NotRecord: return QStringLiteral("NotRecord");
    case RecordFailure::NewerSchema: return QStringLiteral("NewerSchema");
    case RecordFailure::Unusable: return QStringLiteral("Unusable");
    case RecordFailure::InvalidImei: return QStringLiteral("InvalidImei");
    case RecordFailure::TableMismatch: return QStringLiteral("TableMismatch");
    case RecordFailure::NoAttempt: return QStringLiteral("NoAttempt");
    case RecordFailure::Output: return QStringLiteral("Output");
    }
    return QStringLiteral("?");
}

QString Imei(int n) { return QStringLiteral("86812003%1").arg(n, 7, 10, QLatin1Char('0')); }

UnitsTable Table(const QByteArray& csv)
{
    UnitsTable table;
    const Result<UnitsFailure> read = table.Parse(csv, QStringLiteral("units.csv"));
    if (!read)
        qFatal("test table: %s", qPrintable(read.error()));
    return table;
}

// A table of n units U1 ... Un, none bound.
UnitsTable Units(int n)
{
    QByteArray csv = "unit,DEVICE,REGDATA\n";
    for (int i = 1; i <= n; ++i)
        csv += "U" + QByteArray::number(i) + ",{imei},REG{unit}\n";
    return Table(csv);
}

StationRecord::Options Quick(int busyMs = 2000)
{
    StationRecord::Options options;
    options.busyTimeoutMs = busyMs;
    return options;
}

// One SQL statement on a connection of the test's own, beside the record's.
bool RawExec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool IsRoot() { return ::geteuid() == 0; }

// A helper process: this executable with "--helper" and a command.
class Helper {
public:
    explicit Helper(const QStringList& arguments, bool asNobody = false)
    {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments(QStringList{QStringLiteral("--helper")} + arguments);
        // The helper's failure texts land in the test's log.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asNobody) {
            // Root passes every permission check: the helper gives root up to meet them.
            m_process.setChildProcessModifier([] {
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(99);
            });
        }
    }
    bool Start()
    {
        m_process.start();
        return m_process.waitForStarted(kWaitMs);
    }
    // The next line the helper prints.
    QString Line()
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < kWaitMs && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(50);
        if (!m_process.canReadLine() && m_process.state() != QProcess::Running)
            m_process.waitForReadyRead(0);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    void Send(const QByteArray& line) { m_process.write(line + '\n'); }
    QString Run()
    {
        if (!Start())
            return QStringLiteral("helper did not start");
        return Line();
    }
    QProcess& Process() { return m_process; }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

private:
    QProcess m_process;
};

// A small tmpfs mounted for one test; root only.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const QString& where, const char* options) : m_where(where)
    {
        QDir().mkpath(where);
        m_mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options) == 0;
    }
    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(m_where).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    }

private:
    QString m_where;
    bool m_mounted = false;
};

}  // namespace

class TestStationRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void assignment_data();
    void assignment();
    void attemptLifecycle();
    void secretsMasked_data();
    void secretsMasked();
    void threadsRace();
    void processesRaceForLastRow();
    void processesRaceForManyRows();
    void processesOpenANewRecordTogether();
    void lockedPastTimeout();
    void notARecord_data();
    void notARecord();
    void notAFile_data();
    void notAFile();
    void newFileMode();
    void readOnly_data();
    void readOnly();
    void readOnlyFilesystem();
    void fullFilesystem_data();
    void fullFilesystem();
    void killedStation();
    void stationInAnotherContainer();
    void ownerIdentity();

private:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
};

// Steps, one after the other on one record:
//   "IMEI how unit"   Assign gives that ("again", "bound", "next"), or "IMEI none" (exhausted)
//   "IMEI fail KIND"  Assign fails with that kind
//   "table N"         the following steps use table N of the row
//   "reopen"          the record is closed and opened again
void TestStationRecord::assignment_data()
{
    QTest::addColumn<QList<QByteArray>>("tables");
    QTest::addColumn<QStringList>("steps");

    const QByteArray lineTable = "unit,imei\nA1,868120030000009\nA2,\nA3,868120030000008\nA4,\n";
    QTest::newRow("rules in order") << QList<QByteArray>{lineTable}
                                    << QStringList{
                                           "868120030000001 next A2",
                                           "868120030000001 again A2",
                                           "868120030000009 bound A1",
                                           // A3 is kept for its own device: the next free row is A4.
                                           "868120030000002 next A4",
                                           "868120030000003 none",
                                           "868120030000008 bound A3",
                                           "868120030000008 again A3",
                                           "868120030000003 none",
                                           "868120030000002 again A4",
                                       };
    QTest::newRow("the record outlives the station")
        << QList<QByteArray>{lineTable} << QStringList{"868120030000001 next A2", "reopen", "868120030000001 again A2",
                                                       "868120030000002 next A4", "reopen", "868120030000003 none",
                                                       "868120030000002 again A4"};
    QTest::newRow("a table edited between runs")
        << QList<QByteArray>{"unit\nB1\nB2\nB3\n", "unit,imei\nB0,\nB1,\nB2,868120030000005\nB3,\n", "unit\nB3\n"}
        << QStringList{"868120030000001 next B1", "table 1",
                       // New first row: never given, so it comes next.
                       "868120030000002 next B0", "868120030000001 again B1",
                       // B2 is bound now and no one had it: its device gets it.
                       "868120030000005 bound B2", "868120030000003 next B3", "868120030000004 none",
                       // B1 is gone from the table: its device cannot be given it again.
                       "table 2", "868120030000001 fail TableMismatch", "868120030000003 again B3"};
    QTest::newRow("a bound row already given to another device")
        << QList<QByteArray>{"unit\nC1\nC2\n", "unit,imei\nC1,868120030000007\nC2,\n"}
        << QStringList{"868120030000001 next C1", "table 1", "868120030000007 fail TableMismatch",
                       "868120030000002 next C2"};
    QTest::newRow("IMEI not 15 digits") << QList<QByteArray>{"unit\nD1\n"}
                                        << QStringList{"8681200300000 fail InvalidImei",
                                                       "86812003000000X fail InvalidImei", "868120030000001 next D1"};
}

void TestStationRecord::assignment()
{
    QFETCH(QList<QByteArray>, tables);
    QFETCH(QStringList, steps);
    QList<UnitsTable> units;
    for (const QByteArray& csv : tables)
        units.append(Table(csv));
    const QString path = Path(QStringLiteral("assign-%1.sqlite").arg(QTest::currentDataTag()));
    StationRecord record;
    QVERIFY(record.Open(path, Quick()));
    int current = 0;
    int given = 0;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("table")) {
            current = words[1].toInt();
            continue;
        }
        if (words[0] == QLatin1String("reopen")) {
            record.Close();
            QVERIFY(record.Open(path, Quick()));
            continue;
        }
        Assignment a;
        const Result<RecordFailure> r = record.Assign(units[current], words[0], &a);
        if (words[1] == QLatin1String("fail")) {
            QVERIFY2(!r, qPrintable(step));
            QCOMPARE(KindName(r.kind()), words[2]);
            continue;
        }
        QVERIFY2(r, qPrintable(step + QStringLiteral(": ") + r.error()));
        QCOMPARE(StationRecord::HowText(a.how) + (a.unit.isEmpty() ? QString() : QLatin1Char(' ') + a.unit),
                 words.mid(1).join(QLatin1Char(' ')));
        if (a.how != AssignHow::Exhausted) {
            QCOMPARE(units[current].Unit(a.row), a.unit);
            given += a.how != AssignHow::Again;
        } else {
            QCOMPARE(a.row, -1);
        }
    }
    // Every new assignment is in the record once.
    QList<AssignmentEntry> entries;
    QVERIFY(record.Assignments(&entries));
    QCOMPARE(entries.size(), given);
    QSet<QString> unitsGiven, imeis;
    for (const AssignmentEntry& e : entries) {
        unitsGiven.insert(e.unit);
        imeis.insert(e.imei);
        QVERIFY(e.assigned.isValid());
    }
    QCOMPARE(unitsGiven.size(), given);
    QCOMPARE(imeis.size(), given);
}

void TestStationRecord::attemptLifecycle()
{
    const QString path = Path(QStringLiteral("lifecycle.sqlite"));
    StationRecord record;
    QVERIFY(record.Open(path, Quick()));
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);

    qint64 okId = 0, failedId = 0, noneId = 0;
    AttemptStart start{QStringLiteral("COM1"),
                       Imei(1),
                       QStringLiteral("SV2.43,HV1.0"),
                       QStringLiteral("A1"),
                       AssignHow::Next,
                       UnitValues{{ParamKey::DEVICE, Imei(1)}, {ParamKey::REGDATA, QStringLiteral("REG\"A1\"")}}};
    QVERIFY(record.StartAttempt(start, &okId));
    start.port = QStringLiteral("/dev/ttyUSB1");
    start.imei = Imei(2);
    start.unit = QStringLiteral("A2");
    QVERIFY(record.StartAttempt(start, &failedId));
    QVERIFY(record.StartAttempt(
        {QStringLiteral("COM3"), Imei(3), QStringLiteral("SV2.43"), QString(), AssignHow::Exhausted, UnitValues()},
        &noneId));
    QVERIFY(okId > 0 && failedId > okId && noneId > failedId);

    // Started attempts are there before they complete, and their owner is alive.
    QList<AttemptEntry> attempts;
    QVERIFY(record.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), 3);
    for (const AttemptEntry& a : attempts) {
        QCOMPARE(a.result, AttemptResult::Started);
        QVERIFY(!a.ended.isValid());
        QVERIFY(!a.exitClass);
    }

    QTest::qWait(20);
    QVERIFY(record.CompleteAttempt(okId, AttemptResult::Ok, QStringLiteral("ignored for ok"), 0));
    QVERIFY(record.CompleteAttempt(failedId, AttemptResult::Failed, QStringLiteral("verify: DEVICE"), 6));
    // Completed once only; an unknown attempt cannot be completed.
    Result<RecordFailure> again = record.CompleteAttempt(okId, AttemptResult::Failed, QStringLiteral("x"), 4);
    QVERIFY(!again);
    QCOMPARE(again.kind(), RecordFailure::NoAttempt);
    again = record.CompleteAttempt(9999, AttemptResult::Ok, QString(), 0);
    QVERIFY(!again);
    QCOMPARE(again.kind(), RecordFailure::NoAttempt);

    // Another connection (a report) sees what was committed.
    StationRecord reader;
    QVERIFY(reader.OpenForReading(path));
    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), 3);
    const AttemptEntry& ok = attempts[0];
    QCOMPARE(ok.id, okId);
    QCOMPARE(ok.result, AttemptResult::Ok);
    QCOMPARE(ok.reason, QString());
    QCOMPARE(ok.exitClass, std::optional<int>(0));
    QCOMPARE(ok.port, QStringLiteral("COM1"));
    QCOMPARE(ok.firmware, QStringLiteral("SV2.43,HV1.0"));
    QCOMPARE(ok.unit, QStringLiteral("A1"));
    QCOMPARE(ok.how, AssignHow::Next);
    QCOMPARE(ok.values,
             (QList<QPair<QString, QString>>{{QStringLiteral("REGDATA"), QStringLiteral("REG\"A1\"")},
                                             {QStringLiteral("DEVICE"), Imei(1)}}));
    QVERIFY(ok.started >= before && ok.ended >= ok.started);
    QVERIFY(ok.durationMs && *ok.durationMs >= 20);
    QCOMPARE(ok.owner.pid, QCoreApplication::applicationPid());

    const AttemptEntry& failed = attempts[1];
    QCOMPARE(failed.result, AttemptResult::Failed);
    QCOMPARE(failed.reason, QStringLiteral("verify: DEVICE"));
    QCOMPARE(failed.exitClass, std::optional<int>(6));
    QCOMPARE(attempts[2].unit, QString());
    QCOMPARE(attempts[2].how, AssignHow::Exhausted);
    QCOMPARE(attempts[2].result, AttemptResult::Started);

    // Filters.
    QVERIFY(reader.Attempts({QStringLiteral("A2"), QString()}, &attempts));
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts[0].id, failedId);
    QVERIFY(reader.Attempts({QString(), Imei(3)}, &attempts));
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts[0].id, noneId);
    QVERIFY(reader.Attempts({QStringLiteral("A1"), Imei(2)}, &attempts));
    QCOMPARE(attempts.size(), 0);
    // A filter is a value, never SQL.
    QVERIFY(reader.Attempts({QStringLiteral("' OR '1'='1"), QString()}, &attempts));
    QCOMPARE(attempts.size(), 0);
}

void TestStationRecord::secretsMasked_data()
{
    QTest::addColumn<bool>("recordSecrets");
    QTest::newRow("masked") << false;
    QTest::newRow("recorded on purpose") << true;
}

// Passwords never reach the file in the clear unless asked for.
void TestStationRecord::secretsMasked()
{
    QFETCH(bool, recordSecrets);
    const QString path = Path(QStringLiteral("secrets-%1.sqlite").arg(int(recordSecrets)));
    {
        StationRecord record;
        StationRecord::Options options = Quick();
        options.recordSecrets = recordSecrets;
        QVERIFY(record.Open(path, options));
        qint64 id = 0;
        QVERIFY(record.StartAttempt({QStringLiteral("COM1"), Imei(1), QStringLiteral("SV"), QStringLiteral("A1"),
                                     AssignHow::Next,
                                     UnitValues{{ParamKey::DPSWD, QStringLiteral("654321")},
                                                {ParamKey::GPSWD, QStringLiteral("gprs-secret")},
                                                {ParamKey::GUSER, QStringLiteral("gprs-user")}}},
                                    &id));
        QVERIFY(record.CompleteAttempt(id, AttemptResult::Ok, QString(), 0));
    }
    StationRecord reader;
    QVERIFY(reader.OpenForReading(path));
    QList<AttemptEntry> attempts;
    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), 1);
    const QString mask = QString::fromLatin1(StationRecord::kMask);
    QCOMPARE(attempts[0].values,
             (QList<QPair<QString, QString>>{
                 {QStringLiteral("DPSWD"), recordSecrets ? QStringLiteral("654321") : mask},
                 {QStringLiteral("GUSER"), QStringLiteral("gprs-user")},
                 {QStringLiteral("GPSWD"), recordSecrets ? QStringLiteral("gprs-secret") : mask}}));
    // Nowhere in the files either: the record and the log beside it.
    reader.Close();
    QDir dir(m_dir.path());
    QByteArray bytes;
    for (const QString& name : dir.entryList({QStringLiteral("secrets-%1.sqlite*").arg(int(recordSecrets))})) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes += f.readAll();
    }
    QVERIFY(bytes.contains("gprs-user"));
    QCOMPARE(bytes.contains("654321"), recordSecrets);
    QCOMPARE(bytes.contains("gprs-secret"), recordSecrets);
}

// Threads with a connection each, many devices, few rows: no row goes to two devices.
void TestStationRecord::threadsRace()
{
    const QString path = Path(QStringLiteral("threads.sqlite"));
    const UnitsTable table = Units(5);
    {
        StationRecord first;
        QVERIFY(first.Open(path, Quick()));
    }
    constexpr int kThreads = 8;
    constexpr int kDevicesEach = 3;
    QList<QStringList> got(kThreads);
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([&, t] {
            StationRecord record;
            if (!record.Open(path, Quick(10000))) {
                ++failures;
                return;
            }
            while (!go)
                QThread::yieldCurrentThread();
            for (int d = 0; d < kDevicesEach; ++d) {
                Assignment a;
                if (!record.Assign(table, Imei(t * 100 + d), &a))
                    ++failures;
                else if (a.how == AssignHow::Next)
                    got[t] << a.unit;
                else if (a.how != AssignHow::Exhausted)
                    ++failures;
            }
        });
        threads.last()->start();
    }
    go = true;
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(kWaitMs));
        delete thread;
    }
    QCOMPARE(failures.load(), 0);
    QStringList all;
    for (const QStringList& units : got)
        all += units;
    all.sort();
    QCOMPARE(all, (QStringList{"U1", "U2", "U3", "U4", "U5"}));
}

// Several station processes ask for the last row at the same moment: exactly one gets it.
void TestStationRecord::processesRaceForLastRow()
{
    constexpr int kRounds = 4;
    constexpr int kProcesses = 4;
    const QString tablePath = Path(QStringLiteral("race-units.csv"));
    QFile tableFile(tablePath);
    QVERIFY(tableFile.open(QIODevice::WriteOnly));
    tableFile.write("unit,REGDATA\nL1,REG{unit}\nL2,REG{unit}\n");
    tableFile.close();

    for (int round = 0; round < kRounds; ++round) {
        const QString path = Path(QStringLiteral("race-%1.sqlite").arg(round));
        {
            // L1 is gone already; L2 is the last row.
            StationRecord record;
            QVERIFY(record.Open(path, Quick()));
            Assignment a;
            QVERIFY(record.Assign(Table("unit\nL1\nL2\n"), Imei(999), &a));
            QCOMPARE(a.unit, QStringLiteral("L1"));
        }
        QList<Helper*> helpers;
        for (int p = 0; p < kProcesses; ++p) {
            helpers << new Helper({QStringLiteral("assign"), path, tablePath, Imei(round * 10 + p)});
            QVERIFY(helpers.last()->Start());
        }
        for (Helper* h : helpers)
            QCOMPARE(h->Line(), QStringLiteral("ready"));
        for (Helper* h : helpers)
            h->Send("go");
        QStringList answers;
        for (Helper* h : helpers)
            answers << h->Line();
        qDeleteAll(helpers);
        answers.sort();
        QStringList expected(kProcesses - 1, QStringLiteral("none"));
        expected << QStringLiteral("next L2");
        expected.sort();
        QCOMPARE(answers, expected);

        StationRecord record;
        QVERIFY(record.OpenForReading(path));
        QList<AssignmentEntry> entries;
        QVERIFY(record.Assignments(&entries));
        QCOMPARE(entries.size(), 2);
    }
}

// Stations started together on a record that does not exist yet: one makes it, the others
// take it as it is being made, none takes it for another program's database. Processes start
// a few milliseconds apart, as stations started together do, so that some check the file
// while another one commits its schema.
void TestStationRecord::processesOpenANewRecordTogether()
{
    constexpr int kRounds = 30;
    constexpr int kProcesses = 8;
    for (int round = 0; round < kRounds; ++round) {
        const QString path = Path(QStringLiteral("together-%1.sqlite").arg(round));
        QList<Helper*> helpers;
        for (int p = 0; p < kProcesses; ++p) {
            helpers << new Helper({QStringLiteral("open"), path});
            QVERIFY(helpers.last()->Start());
        }
        QStringList answers;
        for (Helper* h : helpers)
            answers << h->Line();
        qDeleteAll(helpers);
        QCOMPARE(answers, QStringList(kProcesses, QStringLiteral("ok")));
    }
}

// Many station processes give out a table at once: every row goes to exactly one device.
void TestStationRecord::processesRaceForManyRows()
{
    constexpr int kProcesses = 6;
    constexpr int kDevicesEach = 12;
    constexpr int kRows = 40;
    const QString path = Path(QStringLiteral("race-many.sqlite"));
    const QString tablePath = Path(QStringLiteral("race-many.csv"));
    QFile tableFile(tablePath);
    QVERIFY(tableFile.open(QIODevice::WriteOnly));
    tableFile.write("unit\n");
    for (int i = 1; i <= kRows; ++i)
        tableFile.write("M" + QByteArray::number(i) + "\n");
    tableFile.close();

    QList<Helper*> helpers;
    for (int p = 0; p < kProcesses; ++p) {
        QStringList args{QStringLiteral("assign"), path, tablePath};
        for (int d = 0; d < kDevicesEach; ++d)
            args << Imei(p * 100 + d);
        helpers << new Helper(args);
        QVERIFY(helpers.last()->Start());
    }
    for (Helper* h : helpers)
        QCOMPARE(h->Line(), QStringLiteral("ready"));
    for (Helper* h : helpers)
        h->Send("go");
    QStringList given;
    int none = 0;
    for (Helper* h : helpers) {
        for (int d = 0; d < kDevicesEach; ++d) {
            const QString answer = h->Line();
            if (answer == QLatin1String("none"))
                ++none;
            else if (answer.startsWith(QLatin1String("next ")))
                given << answer.mid(5);
            else
                QFAIL(qPrintable(answer));
        }
    }
    qDeleteAll(helpers);
    QCOMPARE(given.size(), kRows);
    QCOMPARE(QSet<QString>(given.cbegin(), given.cend()).size(), kRows);
    QCOMPARE(none, kProcesses * kDevicesEach - kRows);
}

// Another process holds the record's write lock longer than this station waits: every change
// fails as Busy after the time-out, and works again once the lock is gone.
void TestStationRecord::lockedPastTimeout()
{
    constexpr int kBusyMs = 300;
    const QString path = Path(QStringLiteral("locked.sqlite"));
    const UnitsTable table = Units(3);
    StationRecord record;
    QVERIFY(record.Open(path, Quick(kBusyMs)));

    Helper holder({QStringLiteral("lock"), path});
    QVERIFY(holder.Start());
    QCOMPARE(holder.Line(), QStringLiteral("locked"));

    QElapsedTimer waited;
    waited.start();
    Assignment a;
    Result<RecordFailure> r = record.Assign(table, Imei(1), &a);
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::Busy);
    QVERIFY2(waited.elapsed() >= kBusyMs - 50, "the station waited for the lock first");
    QVERIFY2(r.error().contains(path) && r.error().contains(QStringLiteral("another station")), qPrintable(r.error()));

    qint64 id = 0;
    r = record.StartAttempt(
        {QStringLiteral("COM1"), Imei(1), QStringLiteral("SV"), QStringLiteral("U1"), AssignHow::Next, UnitValues()},
        &id);
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::Busy);
    QCOMPARE(id, qint64(0));

    StationRecord second;
    r = second.Open(path, Quick(kBusyMs));
    QVERIFY(!r);
    QCOMPARE(r.kind(), RecordFailure::Busy);
    QVERIFY(!second.IsOpen());

    // Reading is not held up by a writer.
    StationRecord reader;
    QVERIFY(reader.OpenForReading(path, kBusyMs));
    QList<AttemptEntry> attempts;
    QVERIFY(reader.Attempts({}, &attempts));

    holder.Send("release");
    QVERIFY(holder.Process().waitForFinished(kWaitMs));
    QVERIFY(record.Assign(table, Imei(1), &a));
    QCOMPARE(a.unit, QStringLiteral("U1"));
}

void TestStationRecord::notARecord_data()
{
    QTest::addColumn<QByteArray>("sqlOrBytes");  // "SQL:..." made with SQLite, else the file's bytes
    QTest::addColumn<RecordFailure>("kind");
    QTest::newRow("a text file") << QByteArray("unit,DEVICE\nA1,x\n") << RecordFailure::NotRecord;
    QTest::newRow("a settings file") << QByteArray("[设备信息]\r\nVENDOR=TOLVANE\r\n") << RecordFailure::NotRecord;
    QTest::newRow("another program's database")
        << QByteArray("SQL:CREATE TABLE things (x)") << RecordFailure::NotRecord;
    QTest::newRow("another program's id") << QByteArray("SQL:PRAGMA application_id = 42") << RecordFailure::NotRecord;
    QTest::newRow("a newer record") << QByteArray("SQL:PRAGMA application_id = 1464026706; PRAGMA user_version = 2")
                                    << RecordFailure::NewerSchema;
    QTest::newRow("damaged") << QByteArray("DAMAGE") << RecordFailure::Corrupt;
}

void TestStationRecord::notARecord()
{
    QFETCH(QByteArray, sqlOrBytes);
    QFETCH(RecordFailure, kind);
    const QString path = Path(QStringLiteral("other-%1.sqlite").arg(QTest::currentDataTag()));
    QFile file(path);
    if (sqlOrBytes.startsWith("SQL:")) {
        QVERIFY(RawExec(path, sqlOrBytes.mid(4).constData()));
    } else if (sqlOrBytes == "DAMAGE") {
        // A record with entries whose schema page is overwritten behind SQLite's back.
        {
            StationRecord record;
            QVERIFY(record.Open(path, Quick()));
            qint64 id = 0;
            QVERIFY(record.StartAttempt({QStringLiteral("COM1"), Imei(1), QStringLiteral("SV"), QStringLiteral("A"),
                                         AssignHow::Next, UnitValues()},
                                        &id));
        }
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(100));
        file.write(QByteArray(3000, '\xA5'));
        file.close();
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sqlOrBytes);
        file.close();
    }
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    StationRecord record;
    Result<RecordFailure> r = record.Open(path, Quick());
    QVERIFY(!r);
    QVERIFY2(r.kind() == kind, qPrintable(r.error()));
    QVERIFY2(r.error().contains(path), qPrintable(r.error()));
    QVERIFY(!record.IsOpen());
    r = record.OpenForReading(path);
    QVERIFY(!r);
    QVERIFY2(r.kind() == kind, qPrintable(r.error()));
    // The file is left as it was.
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestStationRecord::notAFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("symbolic link to a record") << QStringLiteral("link");
    QTest::newRow("dangling symbolic link") << QStringLiteral("dangling");
    QTest::newRow("missing folder") << QStringLiteral("missing");
    QTest::newRow("device node") << QStringLiteral("device");
}

// Only a regular file, or a new one, becomes a record: nothing else is opened or replaced.
void TestStationRecord::notAFile()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("record"));
    const QString target = dir.filePath(QStringLiteral("real.sqlite"));
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (what == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == QLatin1String("link")) {
        StationRecord real;
        QVERIFY(real.Open(target, Quick()));
        real.Close();
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("dangling")) {
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("missing")) {
        path = dir.filePath(QStringLiteral("no/such/folder/record"));
    } else if (what == QLatin1String("device")) {
        if (!IsRoot())
            QSKIP("making a device node needs root");
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 7)), 0);  // like /dev/full
    }
    StationRecord record;
    const Result<RecordFailure> r = record.Open(path, Quick());
    QVERIFY(!r);
    QCOMPARE(KindName(r.kind()), QStringLiteral("Unusable"));
    QVERIFY(!QFile::exists(target) || what == QLatin1String("link"));  // a dangling link is not followed
    if (what == QLatin1String("link")) {
        // The report may read through a link: it writes nothing.
        QVERIFY(record.OpenForReading(path));
    }
}

void TestStationRecord::newFileMode()
{
    const QString path = Path(QStringLiteral("mode.sqlite"));
    StationRecord record;
    QVERIFY(record.Open(path, Quick()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // The log beside it has the same mode.
    QVERIFY(::stat(QFile::encodeName(path + QStringLiteral("-wal")).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestStationRecord::readOnly_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("read-only file") << QStringLiteral("file");
    QTest::newRow("read-only folder, new record") << QStringLiteral("folder-new");
    QTest::newRow("read-only folder, existing record") << QStringLiteral("folder-existing");
}

// The station's process cannot write the file or its folder. As root, which passes every
// permission check, the helper runs as nobody.
void TestStationRecord::readOnly()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("line"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/record.sqlite");
    if (what != QLatin1String("folder-new")) {
        StationRecord record;
        QVERIFY(record.Open(path, Quick()));
        qint64 id = 0;
        QVERIFY(record.StartAttempt({QStringLiteral("COM1"), Imei(1), QStringLiteral("SV"), QStringLiteral("U1"),
                                     AssignHow::Next, UnitValues()},
                                    &id));
    }
    if (IsRoot()) {
        // The temporary folder is root's own: let nobody through it and own the files.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0711) == 0);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0);
        if (QFile::exists(path))
            QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
    }
    if (what == QLatin1String("file"))
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0400) == 0);
    else
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    Helper helper({QStringLiteral("open"), path}, IsRoot());
    QCOMPARE(helper.Run(), QStringLiteral("fail ReadOnly"));
    if (what == QLatin1String("folder-new"))
        QVERIFY(!QFile::exists(path));
    if (what != QLatin1String("folder-new")) {
        // Still readable for the customer's report.
        Helper reader({QStringLiteral("read"), path}, IsRoot());
        QCOMPARE(reader.Run(), QStringLiteral("ok 1"));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// The record on a filesystem mounted read-only (root only: it mounts one).
void TestStationRecord::readOnlyFilesystem()
{
    if (!IsRoot())
        QSKIP("mounting a filesystem needs root");
    QTemporaryDir dir;
    SmallFilesystem fs(dir.filePath(QStringLiteral("mnt")), "size=1m,mode=0755");
    if (!fs.Mounted())
        QSKIP("cannot mount a tmpfs here");
    const QString path = dir.filePath(QStringLiteral("mnt/record.sqlite"));
    {
        StationRecord record;
        QVERIFY(record.Open(path, Quick()));
        qint64 id = 0;
        QVERIFY(record.StartAttempt({QStringLiteral("COM1"), Imei(1), QStringLiteral("SV"), QStringLiteral("U1"),
                                     AssignHow::Next, UnitValues()},
                                    &id));
        QVERIFY(record.CompleteAttempt(id, AttemptResult::Ok, QString(), 0));
    }
    QVERIFY(fs.MakeReadOnly());
    // The customer's report reads it where it lies.
    StationRecord reader;
    QVERIFY(reader.OpenForReading(path));
    QList<AttemptEntry> attempts;
    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts[0].result, AttemptResult::Ok);
    reader.Close();

    StationRecord record;
    Result<RecordFailure> r = record.Open(path, Quick());
    QVERIFY(!r);
    QVERIFY2(r.kind() == RecordFailure::ReadOnly, qPrintable(r.error()));
    r = record.Open(dir.filePath(QStringLiteral("mnt/new.sqlite")), Quick());
    QVERIFY(!r);
    QVERIFY2(r.kind() == RecordFailure::ReadOnly, qPrintable(r.error()));
}

void TestStationRecord::fullFilesystem_data()
{
    QTest::addColumn<bool>("tmpfs");
    // Root mounts a small tmpfs. Without root, the helper's SQLite writes through a file layer
    // that answers SQLITE_FULL past a byte budget, as SQLite's own answers a write that fails
    // with ENOSPC.
    QTest::newRow("small tmpfs") << true;
    QTest::newRow("write budget in SQLite's file layer") << false;
}

// The disk fills while attempts are recorded: the failure is Full, and what was committed
// before stays readable.
void TestStationRecord::fullFilesystem()
{
    QFETCH(bool, tmpfs);
    QTemporaryDir dir;
    std::unique_ptr<SmallFilesystem> fs;
    QString path = dir.filePath(QStringLiteral("record.sqlite"));
    if (tmpfs) {
        if (!IsRoot())
            QSKIP("mounting a filesystem needs root");
        fs = std::make_unique<SmallFilesystem>(dir.filePath(QStringLiteral("mnt")), "size=512k,mode=0755");
        if (!fs->Mounted())
            QSKIP("cannot mount a tmpfs here");
        path = dir.filePath(QStringLiteral("mnt/record.sqlite"));
    }
    Helper filler(tmpfs ? QStringList{QStringLiteral("fill"), path}
                        : QStringList{QStringLiteral("fill"), path, QString::number(512 * 1024)});
    QVERIFY(filler.Start());
    const QString answer = filler.Line();
    QVERIFY2(answer.startsWith(QStringLiteral("fail Full after ")), qPrintable(answer));
    const int recorded = answer.section(QLatin1Char(' '), 3, 3).toInt();
    QVERIFY2(recorded > 10, qPrintable(answer));
    QVERIFY(filler.Process().waitForFinished(kWaitMs));
    QCOMPARE(filler.Process().exitCode(), 0);

    // Room again: the record holds every attempt committed before the failure.
    fs.reset();
    if (tmpfs)
        return;  // the filesystem went with its content
    StationRecord reader;
    QVERIFY(reader.OpenForReading(path));
    QList<AttemptEntry> attempts;
    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), recorded);
}

// A station killed in the middle of a unit leaves its attempt started; once the process is
// gone the record shows it interrupted, the next station marks it so, and the device gets its
// unit again.
void TestStationRecord::killedStation()
{
    const QString path = Path(QStringLiteral("killed.sqlite"));
    const QString tablePath = Path(QStringLiteral("killed-units.csv"));
    QFile tableFile(tablePath);
    QVERIFY(tableFile.open(QIODevice::WriteOnly));
    tableFile.write("unit,DEVICE\nK1,{imei}\nK2,{imei}\n");
    tableFile.close();

    Helper station({QStringLiteral("start"), path, tablePath, Imei(7)});
    QVERIFY(station.Start());
    const QString started = station.Line();
    QVERIFY2(started.startsWith(QStringLiteral("started K1 ")), qPrintable(started));
    const qint64 id = started.section(QLatin1Char(' '), 2, 2).toLongLong();

    StationRecord reader;
    QVERIFY(reader.OpenForReading(path));
    QList<AttemptEntry> attempts;
    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts[0].id, id);
    QCOMPARE(attempts[0].result, AttemptResult::Started);  // its station still runs
    QCOMPARE(attempts[0].owner.pid, station.Process().processId());

    ::kill(pid_t(station.Process().processId()), SIGKILL);
    QVERIFY(station.Process().waitForFinished(kWaitMs));

    QVERIFY(reader.Attempts({}, &attempts));
    QCOMPARE(attempts[0].result, AttemptResult::Interrupted);
    QVERIFY2(attempts[0].reason.contains(QString::number(attempts[0].owner.pid)), qPrintable(attempts[0].reason));
    QVERIFY(!attempts[0].ended.isValid());

    // The next station carries on: the attempt is marked for good, the device gets K1 again.
    StationRecord next;
    QVERIFY(next.Open(path, Quick()));
    UnitsTable table;
    QVERIFY(table.Load(tablePath));
    Assignment a;
    QVERIFY(next.Assign(table, Imei(7), &a));
    QCOMPARE(a.how, AssignHow::Again);
    QCOMPARE(a.unit, QStringLiteral("K1"));
    QVERIFY(next.Assign(table, Imei(8), &a));
    QCOMPARE(a.unit, QStringLiteral("K2"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT result FROM attempt", -1, &stmt, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), QByteArray("interrupted"));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // An interrupted attempt cannot be completed afterwards.
    QCOMPARE(next.CompleteAttempt(id, AttemptResult::Ok, QString(), 0).kind(), RecordFailure::NoAttempt);
}

// A station in another process-id namespace (a container) sharing the record: its process id
// means nothing here, so its running attempt is not taken for an interrupted one.
void TestStationRecord::stationInAnotherContainer()
{
    if (!IsRoot())
        QSKIP("a process-id namespace needs root");
    const QString path = Path(QStringLiteral("container.sqlite"));
    const QString tablePath = Path(QStringLiteral("container-units.csv"));
    QFile tableFile(tablePath);
    QVERIFY(tableFile.open(QIODevice::WriteOnly));
    tableFile.write("unit\nC1\n");
    tableFile.close();

    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --kill-child: the helper, the namespace's first process, goes when unshare is killed.
    station.start(QStringLiteral("unshare"),
                  {QStringLiteral("--pid"), QStringLiteral("--kill-child"), QStringLiteral("--mount-proc"),
                   QCoreApplication::applicationFilePath(), QStringLiteral("--helper"), QStringLiteral("start"), path,
                   tablePath, Imei(5)});
    QVERIFY(station.waitForStarted(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(station.canReadLine() || station.state() != QProcess::Running, kWaitMs);
    const QString started = QString::fromUtf8(station.readLine()).trimmed();
    if (!started.startsWith(QStringLiteral("started ")))
        QSKIP("cannot make a process-id namespace here");

    {
        StationRecord other;  // this station opens the record: nothing is swept
        QVERIFY(other.Open(path, Quick()));
        QList<AttemptEntry> attempts;
        QVERIFY(other.Attempts({}, &attempts));
        QCOMPARE(attempts.size(), 1);
        QCOMPARE(attempts[0].result, AttemptResult::Started);
        QVERIFY(attempts[0].owner.pidNamespace != ProcessIdentity::Current().pidNamespace);
    }
    station.kill();
    station.waitForFinished(kWaitMs);
}

void TestStationRecord::ownerIdentity()
{
    const ProcessIdentity self = ProcessIdentity::Current();
    QCOMPARE(self.pid, QCoreApplication::applicationPid());
    QVERIFY(!self.bootId.isEmpty());
    QVERIFY(self.startTicks > 0);
    QVERIFY(!self.HasEnded());

    ProcessIdentity reused = self;  // the same process id, started at another time
    reused.startTicks += 1;
    QVERIFY(reused.HasEnded());
    ProcessIdentity otherBoot = self;
    otherBoot.bootId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    QVERIFY(otherBoot.HasEnded());
    // Process ids of another namespace (a station in another container) cannot be looked up.
    ProcessIdentity otherNamespace = reused;
    otherNamespace.pidNamespace = QStringLiteral("pid:[1]");
    QVERIFY(!otherNamespace.HasEnded());
    ProcessIdentity unknown = self;  // recorded where the boot could not be told
    unknown.bootId.clear();
    unknown.startTicks = 0;
    QVERIFY(!unknown.HasEnded());

    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForFinished(kWaitMs));
    ProcessIdentity ended = self;
    ended.pid = gone.processId() > 0 ? gone.processId() : 0;
    QVERIFY(ended.HasEnded());
}

// A file layer over SQLite's own that fails every write once a byte budget is spent, with the
// answer SQLite's Unix layer gives for a write that fails with ENOSPC: SQLITE_FULL.
namespace WriteBudget {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
std::atomic<qint64> g_left{0};

struct File {
    sqlite3_file base;
    sqlite3_file* real;  // follows this struct in the same allocation
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    if ((g_left -= n) < 0)
        return SQLITE_FULL;
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); }
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
    if (file->real->pMethods)
        file->base.pMethods = &kMethods;
    return rc;
}

}  // namespace WriteBudget

static void InstallWriteBudget(qint64 bytes)
{
    using namespace WriteBudget;
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "write-budget";
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.xOpen = Open;
    g_left = bytes;
    sqlite3_vfs_register(&g_vfs, 1);
}

// The helper's commands; each prints its answer as one line.
//   assign RECORD TABLE IMEI...  opens, prints "ready", waits for a line, then for each IMEI in
//                                turn assigns: "next L2", "none", "fail KIND"
//   lock RECORD                holds the write lock: prints "locked", waits for a line
//   open RECORD                "ok" or "fail KIND"
//   read RECORD                "ok N" (N attempts) or "fail KIND"
//   fill RECORD [BUDGET]       records attempts until one fails: "fail KIND after N"; with a
//                              budget, SQLite's writes fail as on a full disk past BUDGET bytes
//   start RECORD TABLE IMEI    assigns and starts an attempt: "started UNIT ID", then waits to be killed
static int RunHelper(const QStringList& args)
{
    auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    // The text before the answer: the test may end the helper as soon as it has the answer.
    auto fail = [&](const Result<RecordFailure>& r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error()));
        say(QStringLiteral("fail ") + KindName(r.kind()));
        return 0;
    };
    const QString command = args.value(0);
    const QString path = args.value(1);
    StationRecord record;
    if (command == QLatin1String("assign")) {
        UnitsTable table;
        if (!table.Load(args.value(2)))
            return 2;
        // Open first: after "go" the helpers do nothing but ask for their unit.
        if (const auto r = record.Open(path, Quick(10000)); !r)
            return fail(r);
        say(QStringLiteral("ready"));
        std::string line;
        std::getline(std::cin, line);
        for (const QString& imei : args.mid(3)) {
            Assignment a;
            if (const auto r = record.Assign(table, imei, &a); !r)
                return fail(r);
            say(a.how == AssignHow::Exhausted ? QStringLiteral("none") : StationRecord::HowText(a.how) + ' ' + a.unit);
        }
        return 0;
    }
    if (command == QLatin1String("lock")) {
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK
            || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 2;
        say(QStringLiteral("locked"));
        std::string line;
        std::getline(std::cin, line);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    if (command == QLatin1String("open")) {
        if (const auto r = record.Open(path, Quick(10000)); !r)
            return fail(r);
        say(QStringLiteral("ok"));
        return 0;
    }
    if (command == QLatin1String("read")) {
        QList<AttemptEntry> attempts;
        if (const auto r = record.OpenForReading(path); !r)
            return fail(r);
        if (const auto r = record.Attempts({}, &attempts); !r)
            return fail(r);
        say(QStringLiteral("ok %1").arg(attempts.size()));
        return 0;
    }
    if (command == QLatin1String("fill")) {
        if (args.size() > 2)
            InstallWriteBudget(args.value(2).toLongLong());
        if (const auto r = record.Open(path, Quick()); !r)
            return fail(r);
        const UnitValues values{{ParamKey::REGDATA, QString(80, QLatin1Char('r'))},
                                {ParamKey::HEARTDATA, QString(30, QLatin1Char('h'))}};
        for (int n = 0; n < 1000000; ++n) {
            qint64 id = 0;
            if (const auto r = record.StartAttempt({QStringLiteral("COM1"), Imei(n % 1000000), QStringLiteral("SV"),
                                                    QStringLiteral("U%1").arg(n), AssignHow::Next, values},
                                                   &id);
                !r) {
                std::fprintf(stderr, "%s\n", qPrintable(r.error()));
                say(QStringLiteral("fail %1 after %2").arg(KindName(r.kind())).arg(n));
                return 0;
            }
        }
        say(QStringLiteral("never full"));
        return 0;
    }
    if (command == QLatin1String("start")) {
        UnitsTable table;
        if (!table.Load(args.value(2)))
            return 2;
        if (const auto r = record.Open(path, Quick()); !r)
            return fail(r);
        const QString imei = args.value(3);
        Assignment a;
        UnitValues values;
        qint64 id = 0;
        if (const auto r = record.Assign(table, imei, &a); !r)
            return fail(r);
        if (!table.Values(a.row, imei, &values))
            return 2;
        if (const auto r
            = record.StartAttempt({QStringLiteral("COM1"), imei, QStringLiteral("SV"), a.unit, a.how, values}, &id);
            !r)
            return fail(r);
        say(QStringLiteral("started %1 %2").arg(a.unit).arg(id));
        for (;;)
            QThread::sleep(60);
    }
    return 2;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--helper") == 0)
        return RunHelper(QCoreApplication::arguments().mid(2));
    TestStationRecord test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_station_record.moc"
