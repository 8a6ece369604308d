// wirecfg-cli station on a simulated line: dtusim jigs on pseudo-terminals (and a device
// played by the test for the faults dtusim does not make), real SQLite records, the station
// as a process. Units go through several ports; a unit back right after its own save; a
// units table that stops the station before any port; a table that runs out; two stations
// racing for the last row; a record that cannot be written (locked past the time-out, a full
// or read-only filesystem); a station killed mid-unit; a device that leaves configuration
// mode mid-unit or reads back wrong; Ctrl-C once and twice; the terminal view.
#include "FullFilesystem.h"
#include "StationHarness.h"

#include <QDir>
#include <QJsonArray>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

using Line::Jig;
using Line::Station;

namespace {

const QString kHead = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");

// Two common values that differ from dtusim's (and the fake's) factory values.
QByteArray LineSettings()
{
    return ToGbk(kHead + QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=UNINET\r\n主数据中心端口号码=9100\r\n"));
}

// Many common values: writing them takes over three seconds of paced lines.
QByteArray LongSettings()
{
    return ToGbk(kHead
                 + QStringLiteral("[用户界面配置]\r\n用户电话=13911112222\r\n工作串口波特率=115200\r\n"
                                  "工作串口校验位=偶\r\n调试信息输出=开\r\n数据包间隔时间=20\r\n数据包最大包长=128\r\n"
                                  "[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=user\r\n"
                                  "主DNS服务器IP地址=8.8.4.4\r\n副DNS服务器IP地址=1.1.1.1\r\n"
                                  "主数据中心地址=127.0.0.2\r\n主数据中心端口号码=9100\r\n副数据中心地址=up.example\r\n"
                                  "副数据中心端口号码=9000\r\n"
                                  "[工作参数配置]\r\n心跳包发送间隔时间=90\r\n掉线重连间隔时间=15\r\n"
                                  "掉线重连最大次数=3\r\n空闲下线时间=120\r\n自定义注销包内容=bye\r\n"
                                  "[扩展功能配置]\r\n数据包设备标识显示=开\r\n短信数据收发模式=开\r\n"));
}

QByteArray Units(int rows)
{
    QByteArray csv = "unit,DEVICE,REGDATA\n";
    for (int i = 1; i <= rows; ++i)
        csv += "A" + QByteArray::number(i) + ",{imei},REG{unit}\n";
    return csv;
}

QString Imei(int jig, int unit) { return QStringLiteral("8681200300%1%2").arg(jig).arg(unit, 4, 10, QLatin1Char('0')); }

// Parameter lines and saves among a jig's requests (the login, reads, status and quit are none).
bool WroteAnything(const QByteArray& requests)
{
    for (const QByteArray& request : requests.split('Q')) {
        if (request.startsWith("K+SAVE"))
            return true;
        if (request.startsWith("K+") && request.contains('=') && !request.startsWith("K+LOGIN=")
            && !request.startsWith("K+READ="))
            return true;
    }
    return false;
}

// What a jig received from its last login on.
QByteArray SinceLastLogin(const QByteArray& requests) { return requests.mid(requests.lastIndexOf("QK+LOGIN=")); }

QString Text(const QJsonObject& o, const char* member) { return o.value(QLatin1String(member)).toString(); }
int Number(const QJsonObject& o, const char* member) { return o.value(QLatin1String(member)).toInt(-1); }

// A connection of the test's own that holds the record's write lock.
class RecordLock {
public:
    explicit RecordLock(const QString& path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }
    ~RecordLock()
    {
        Release();
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

}  // namespace

class TestCliStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void unitsThroughSeveralPorts();
    void unitBackAfterItsSave_data();
    void unitBackAfterItsSave();
    void tableStopsTheStation_data();
    void tableStopsTheStation();
    void tableExhausted();
    void twoStationsRaceForTheLastRow();
    void recordCannotBeWritten_data();
    void recordCannotBeWritten();
    void killedMidUnitCarriesOn();
    void deviceFaults_data();
    void deviceFaults();
    void interrupt_data();
    void interrupt();
    void terminalView();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void textLinesAndWait();

private:
    QStringList Args(const QStringList& ports, const QStringList& more = {}) const;

    QTemporaryDir m_dir;
    QString m_settings;
    QString m_units;
    QString m_record;
};

void TestCliStation::init()
{
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    QVERIFY(QDir().mkpath(m_dir.path()));
    m_settings = m_dir.filePath(QStringLiteral("line.ini"));
    m_units = m_dir.filePath(QStringLiteral("units.csv"));
    m_record = m_dir.filePath(QStringLiteral("line.sqlite"));
    QVERIFY(WriteFile(m_settings, LineSettings()));
    QVERIFY(WriteFile(m_units, Units(10)));
}

QStringList TestCliStation::Args(const QStringList& ports, const QStringList& more) const
{
    QStringList args{QStringLiteral("station"), QStringLiteral("--format"), QStringLiteral("json")};
    for (const QString& port : ports)
        args << QStringLiteral("-p") << port;
    return args + QStringList{QStringLiteral("--settings"), m_settings, QStringLiteral("--units"), m_units,
                              QStringLiteral("--record"),   m_record}
    + more;
}

// Two jigs, two units each, one station: every unit gets its own row and values, the devices
// hold them saved, and the record tells which unit went to which IMEI.
void TestCliStation::unitsThroughSeveralPorts()
{
    Jig a, b;
    QVERIFY(a.Start(Imei(1, 0)));
    QVERIFY(b.Start(Imei(2, 0)));
    Station station;
    QVERIFY(station.Start(Args({a.link, b.link}, {QStringLiteral("--count"), QStringLiteral("4")})));
    for (int round = 1; round <= 2; ++round) {
        QVERIFY2(station.WaitFor(QStringLiteral("waiting"), round, a.link), station.err.constData());
        QVERIFY(station.WaitFor(QStringLiteral("waiting"), round, b.link));
        a.Next();
        b.Next();
        QVERIFY2(station.WaitFor(QStringLiteral("result"), round, a.link), station.err.constData());
        QVERIFY(station.WaitFor(QStringLiteral("result"), round, b.link));
        for (Jig* jig : {&a, &b}) {
            const QJsonObject result = station.Events(QStringLiteral("result"), jig->link).last();
            QCOMPARE(Text(result, "result"), QStringLiteral("ok"));
            QCOMPARE(Text(result, "how"), QStringLiteral("next"));
            const QString imei = Imei(jig == &a ? 1 : 2, round);
            QCOMPARE(Text(result, "imei"), imei);
            // Saved in the device: the common values and the unit's own.
            const QByteArray state = jig->State();
            QVERIFY2(state.contains("\nDEVICE=" + imei.toLatin1() + '\n'), state.constData());
            QVERIFY(state.contains("\nREGDATA=REG" + Text(result, "unit").toLatin1() + '\n'));
            QVERIFY(state.contains("\nGNOD=UNINET\n"));
            QVERIFY(state.contains("\nPCENTERPORT=9100\n"));
        }
    }
    QCOMPARE(station.Finish(), 0);
    const QJsonObject counts = station.Events(QStringLiteral("counts")).value(0);
    QCOMPARE(Number(counts, "done"), 4);
    QCOMPARE(Number(counts, "failed"), 0);
    QCOMPARE(Number(counts, "left"), 6);

    // The record: four units, each to one device, in the order of the table.
    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 4);
    QSet<QString> units, imeis;
    for (const QJsonObject& attempt : attempts) {
        QCOMPARE(Text(attempt, "result"), QStringLiteral("ok"));
        units << Text(attempt, "unit");
        imeis << Text(attempt, "imei");
        const QJsonObject values = attempt.value(QStringLiteral("values")).toObject();
        QCOMPARE(values.value(QStringLiteral("DEVICE")).toString(), Text(attempt, "imei"));
        QCOMPARE(values.value(QStringLiteral("REGDATA")).toString(), QStringLiteral("REG") + Text(attempt, "unit"));
    }
    QCOMPARE(units,
             (QSet<QString>{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("A4")}));
    QCOMPARE(imeis.size(), 4);
    // One IMEI's attempts, and the CSV for the customer.
    const QList<QJsonObject> one = Line::RecordLines(m_record, {QStringLiteral("--imei"), Imei(2, 2)});
    QCOMPARE(one.size(), 1);
    const CliResult csv = RunCli({QStringLiteral("record"), m_record});
    QCOMPARE(csv.exitCode, 0);
    const QList<QByteArray> rows = csv.out.split('\n');
    QVERIFY2(rows.value(0).startsWith("unit,imei,firmware,port,started,ended,result,reason,"), csv.out.constData());
    QVERIFY(rows.value(0).contains("DEVICE") && rows.value(0).contains("REGDATA"));
    QCOMPARE(csv.out.count("\r\n"), 5);
}

void TestCliStation::unitBackAfterItsSave_data()
{
    QTest::addColumn<bool>("again");
    QTest::newRow("recognised, not provisioned twice") << false;
    QTest::newRow("--again provisions it again") << true;
}

// A unit that enters configuration mode again right after its own save (its key still held)
// is the unit just done: not provisioned twice unless --again.
void TestCliStation::unitBackAfterItsSave()
{
    QFETCH(bool, again);
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    Station station;
    QStringList more{QStringLiteral("--count"), QStringLiteral("2")};
    if (again)
        more << QStringLiteral("--again");
    QVERIFY(station.Start(Args({jig.link}, more)));
    QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
    jig.Next();
    QVERIFY(station.WaitFor(QStringLiteral("result")));
    QVERIFY(station.WaitFor(QStringLiteral("waiting"), 2));
    const qsizetype before = jig.Requests().size();
    jig.PressKey();  // the same unit, in configuration mode again
    if (again) {
        QVERIFY(station.WaitFor(QStringLiteral("result"), 2));
        const QJsonObject second = station.Events(QStringLiteral("result")).value(1);
        QCOMPARE(Text(second, "result"), QStringLiteral("ok"));
        QCOMPARE(Text(second, "how"), QStringLiteral("again"));
        QCOMPARE(Text(second, "unit"), QStringLiteral("A1"));
    } else {
        QVERIFY(station.WaitFor(QStringLiteral("skipped")));
        QVERIFY(station.WaitFor(QStringLiteral("waiting"), 3));
        const QByteArray since = jig.Requests().mid(before);
        QVERIFY2(!WroteAnything(since), since.constData());
        QVERIFY(since.contains("QK+QUIT"));  // back to work as it was
        QCOMPARE(station.Events(QStringLiteral("result")).size(), 1);
        jig.Next();  // the skipped one did not count: the next unit is the second
        QVERIFY(station.WaitFor(QStringLiteral("result"), 2));
        QCOMPARE(Text(station.Events(QStringLiteral("result")).value(1), "unit"), QStringLiteral("A2"));
    }
    QCOMPARE(station.Finish(), 0);
    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(Text(attempts[1], "how"), again ? QStringLiteral("again") : QStringLiteral("next"));
}

void TestCliStation::tableStopsTheStation_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("named");  // what the error names: line, column, why
    QTest::newRow("duplicate unit") << QByteArray("unit,DEVICE\nA1,x\nA2,y\nA1,z\n")
                                    << QStringLiteral("units.csv:4: column 1 (unit): unit \u201CA1\u201D again");
    QTest::newRow("duplicate IMEI") << QByteArray("unit,imei\nA1,868120030000001\nA2,868120030000001\n")
                                    << QStringLiteral("units.csv:3: column 2 (imei): IMEI 868120030000001 again");
    QTest::newRow("value refused after {imei}")
        << QByteArray("unit,DEVICE\nA1,ID{imei}\n")
        << QStringLiteral("units.csv:2: column 2 (DEVICE): DEVICE \u201CID{imei}\u201D gives");
    QTest::newRow("unknown column") << QByteArray("unit,COLOUR\nA1,red\n")
                                    << QStringLiteral("units.csv:1: column 2 (COLOUR): unknown column");
}

// A table with a problem stops the station before any port is opened: nothing reaches a
// device and no record is made.
void TestCliStation::tableStopsTheStation()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, named);
    QVERIFY(WriteFile(m_units, table));
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    CliRun run;
    run.args = Args({jig.link});
    run.args.replace(run.args.indexOf(m_units), QStringLiteral("units.csv"));
    run.workDir = m_dir.path();
    const CliResult r = RunCliWith(run);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(named), r.err.constData());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(m_record));
    QCOMPARE(jig.Requests(), QByteArray());  // the port was never opened
}

// One row: the first unit gets it, the next device gets nothing written, says why and is
// recorded as having got no unit.
void TestCliStation::tableExhausted()
{
    QVERIFY(WriteFile(m_units, Units(1)));
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    Station station;
    QVERIFY(station.Start(Args({jig.link}, {QStringLiteral("--count"), QStringLiteral("2")})));
    QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
    jig.Next();
    QVERIFY(station.WaitFor(QStringLiteral("result")));
    QCOMPARE(Text(station.Events(QStringLiteral("result"))[0], "result"), QStringLiteral("ok"));
    QVERIFY(station.WaitFor(QStringLiteral("waiting"), 2));
    jig.Next();
    QCOMPARE(station.Finish(), 10);
    const QJsonObject second = station.Events(QStringLiteral("result")).value(1);
    QCOMPARE(Text(second, "result"), QStringLiteral("failed"));
    QVERIFY2(Text(second, "reason").contains(QStringLiteral("no unit left")), qPrintable(Text(second, "reason")));
    QCOMPARE(Number(second, "exit_class"), 10);
    QCOMPARE(Number(second, "left"), 0);
    const QByteArray since = SinceLastLogin(jig.Requests());
    QVERIFY2(!WroteAnything(since), since.constData());

    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(Text(attempts[1], "imei"), Imei(1, 2));
    QCOMPARE(Text(attempts[1], "unit"), QString());
    QCOMPARE(Text(attempts[1], "how"), QStringLiteral("none"));
    QCOMPARE(Text(attempts[1], "result"), QStringLiteral("failed"));
}

// Two station processes, one record, one row left: exactly one device gets it, the other
// gets nothing written.
void TestCliStation::twoStationsRaceForTheLastRow()
{
    QVERIFY(WriteFile(m_units, Units(1)));
    Jig a, b;
    QVERIFY(a.Start(Imei(1, 0)));
    QVERIFY(b.Start(Imei(2, 0)));
    Station first, second;
    QVERIFY(first.Start(Args({a.link}, {QStringLiteral("--count"), QStringLiteral("1")})));
    QVERIFY(second.Start(Args({b.link}, {QStringLiteral("--count"), QStringLiteral("1")})));
    QVERIFY2(first.WaitFor(QStringLiteral("waiting")), first.err.constData());
    QVERIFY2(second.WaitFor(QStringLiteral("waiting")), second.err.constData());
    a.Next();
    b.Next();
    const int codes[] = {first.Finish(), second.Finish()};
    QCOMPARE(QSet<int>({codes[0], codes[1]}), QSet<int>({0, 10}));
    Jig& loser = codes[0] == 10 ? a : b;
    const QByteArray since = SinceLastLogin(loser.Requests());
    QVERIFY2(!WroteAnything(since), since.constData());

    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 2);
    int given = 0;
    for (const QJsonObject& attempt : attempts)
        given += Text(attempt, "unit") == QStringLiteral("A1") && Text(attempt, "result") == QStringLiteral("ok");
    QCOMPARE(given, 1);
}

enum class RecordFault { Locked, Full, ReadOnly };
Q_DECLARE_METATYPE(RecordFault)

void TestCliStation::recordCannotBeWritten_data()
{
    QTest::addColumn<RecordFault>("fault");
    QTest::addColumn<QString>("why");
    QTest::newRow("locked by another process past --record-wait")
        << RecordFault::Locked << QStringLiteral("held by another station");
    QTest::newRow("full filesystem") << RecordFault::Full << QStringLiteral("no room left");
    QTest::newRow("read-only filesystem") << RecordFault::ReadOnly << QStringLiteral("read-only");
}

// When the record cannot take the attempt, nothing is written to the device.
void TestCliStation::recordCannotBeWritten()
{
    QFETCH(RecordFault, fault);
    QFETCH(QString, why);
    FullFilesystem fs(2 * 1024 * 1024);
    QVERIFY(fs.IsValid());
    if (fault == RecordFault::Full)
        m_record = fs.FilePath(QStringLiteral("line.sqlite"));
    if (fault == RecordFault::ReadOnly) {
        // A folder this process cannot write; root passes permission bits, so it mounts one.
        if (fs.IsMounted()) {
            QVERIFY(::mount("tmpfs", QFile::encodeName(fs.Path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
                    == 0);
        } else {
            if (::geteuid() == 0)
                QSKIP("a read-only folder needs a mount or a user that is not root");
            QVERIFY(QFile::setPermissions(fs.Path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        m_record = fs.FilePath(QStringLiteral("line.sqlite"));
    }
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    Station station;
    QVERIFY(station.Start(
        Args({jig.link},
             {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--record-wait"), QStringLiteral("1")})));
    if (fault == RecordFault::ReadOnly) {
        // Refused at the start, before any port is opened.
        QCOMPARE(station.Finish(), 9);
        QVERIFY2(station.err.contains(why.toUtf8()), station.err.constData());
        QVERIFY(station.err.contains("no port was opened"));
        QCOMPARE(jig.Requests(), QByteArray());
        return;
    }
    QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
    std::unique_ptr<RecordLock> lock;
    if (fault == RecordFault::Locked) {
        lock = std::make_unique<RecordLock>(m_record);
        QVERIFY(lock->Held());
    } else {
        QVERIFY2(fs.Fill(pid_t(station.process.processId())), qPrintable(fs.How()));
    }
    jig.Next();
    QVERIFY(station.WaitFor(QStringLiteral("result")));
    const QJsonObject result = station.Events(QStringLiteral("result"))[0];
    QCOMPARE(Text(result, "result"), QStringLiteral("failed"));
    QCOMPARE(Number(result, "exit_class"), 9);
    QVERIFY2(Text(result, "reason").startsWith(QStringLiteral("record: ") + m_record),
             qPrintable(Text(result, "reason")));
    // The file-size limit that stands in for a full disk without a mount reaches SQLite as an
    // I/O error whose cause it does not keep: only a real full disk is named as one.
    if (fault == RecordFault::Locked || fs.IsMounted())
        QVERIFY2(Text(result, "reason").contains(why), qPrintable(Text(result, "reason")));
    QVERIFY(result.value(QStringLiteral("attempt")).isNull());
    QByteArray since = SinceLastLogin(jig.Requests());
    QVERIFY2(!WroteAnything(since), since.constData());

    // Room again, or the lock gone: the line carries on with the next unit.
    if (lock)
        lock->Release();
    else
        QVERIFY(fs.Free());
    QVERIFY(station.WaitFor(QStringLiteral("waiting"), 2));
    jig.Next();
    QCOMPARE(station.Finish(), 10);
    QCOMPARE(Text(station.Events(QStringLiteral("result")).value(1), "result"), QStringLiteral("ok"));
    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(Text(attempts[0], "imei"), Imei(1, 2));
}

// A station killed in the middle of a unit: the record shows the attempt interrupted, and the
// next station carries on, giving the device the same unit again.
void TestCliStation::killedMidUnitCarriesOn()
{
    QVERIFY(WriteFile(m_settings, LongSettings()));
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    {
        Station station;
        QVERIFY(station.Start(Args({jig.link})));
        QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
        jig.Next();
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QJsonObject& step : station.Events(QStringLiteral("step")))
                    if (Text(step, "text").startsWith(QStringLiteral("writing")))
                        return true;
                return !station.Running();
            },
            Line::kWaitMs));
        station.Signal(SIGKILL);
        QCOMPARE(station.Finish(), -1);
    }
    QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(Text(attempts[0], "result"), QStringLiteral("interrupted"));
    QCOMPARE(Text(attempts[0], "unit"), QStringLiteral("A1"));

    Station next;
    QVERIFY(next.Start(Args({jig.link}, {QStringLiteral("--count"), QStringLiteral("1")})));
    QVERIFY2(next.WaitFor(QStringLiteral("waiting")), next.err.constData());
    jig.PressKey();  // the same unit, its key pressed again
    QCOMPARE(next.Finish(), 0);
    const QJsonObject result = next.Events(QStringLiteral("result")).value(0);
    QCOMPARE(Text(result, "how"), QStringLiteral("again"));
    QCOMPARE(Text(result, "unit"), QStringLiteral("A1"));
    attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(Text(attempts[0], "result"), QStringLiteral("interrupted"));
    QCOMPARE(Text(attempts[1], "result"), QStringLiteral("ok"));
    QVERIFY(jig.State().contains("\nDEVICE=" + Imei(1, 1).toLatin1() + '\n'));
}

void TestCliStation::deviceFaults_data()
{
    QTest::addColumn<QByteArray>("trigger");  // the request after which the device misbehaves
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("exitClass");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("quits");  // the station brings the unit back to work
    QTest::newRow("leaves configuration mode mid-unit")
        << QByteArray("QK+GNOD=") << QByteArray("OK\r\n+LOGIN OUT\r\n") << 4
        << QStringLiteral("write: the device left configuration mode") << false;
    QTest::newRow("verify mismatch") << QByteArray("QK+DEVICE=") << QByteArray("OK\r\n") << 6
                                     << QStringLiteral("verify: DEVICE") << true;
}

// Faults of the device during a unit (played by the test): the unit fails, nothing is saved,
// and the record says why.
void TestCliStation::deviceFaults()
{
    QFETCH(QByteArray, trigger);
    QFETCH(QByteArray, reply);
    QFETCH(int, exitClass);
    QFETCH(QString, reason);
    QFETCH(bool, quits);
    FakeDtu fake;
    fake.answer = [&](const QByteArray& request) {
        if (request.startsWith(trigger))
            return reply;  // the value is not kept
        return fake.WellBehaved(request);
    };
    Station station;
    QVERIFY(station.Start(Args({fake.device.SlavePath()}, {QStringLiteral("--count"), QStringLiteral("1")})));
    QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
    QVERIFY(fake.requests.isEmpty());
    fake.device.Send("+LOGIN IN\r\n");
    QCOMPARE(station.Finish(), 10);
    const QJsonObject result = station.Events(QStringLiteral("result")).value(0);
    QCOMPARE(Text(result, "result"), QStringLiteral("failed"));
    QCOMPARE(Number(result, "exit_class"), exitClass);
    QVERIFY2(Text(result, "reason").startsWith(reason), qPrintable(Text(result, "reason")));
    QVERIFY(!fake.requests.contains("QK+SAVE"));
    QCOMPARE(fake.requests.contains("QK+QUIT"), quits);
    const QList<QJsonObject> attempts = Line::RecordLines(m_record);
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(Text(attempts[0], "result"), QStringLiteral("failed"));
    QCOMPARE(Number(attempts[0], "exit_class"), exitClass);
    QCOMPARE(Text(attempts[0], "reason"), Text(result, "reason"));
}

void TestCliStation::interrupt_data()
{
    QTest::addColumn<bool>("twice");
    QTest::newRow("once: the unit in progress is finished") << false;
    QTest::newRow("twice: stopped before the next write") << true;
}

// Ctrl-C during a unit's writes: once finishes the unit and takes no next one; twice stops
// before the next write, unsaved. Either way the counts are printed.
void TestCliStation::interrupt()
{
    QFETCH(bool, twice);
    QVERIFY(WriteFile(m_settings, LongSettings()));
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    Station station;
    QVERIFY(station.Start(Args({jig.link})));
    QVERIFY2(station.WaitFor(QStringLiteral("waiting")), station.err.constData());
    jig.Next();
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QJsonObject& step : station.Events(QStringLiteral("step")))
                if (Text(step, "text").startsWith(QStringLiteral("writing")))
                    return true;
            return !station.Running();
        },
        Line::kWaitMs));
    station.Signal(SIGINT);
    QVERIFY(station.WaitFor(QStringLiteral("notice"), 2));  // the start's and the stop's
    if (twice)
        station.Signal(SIGINT);
    QCOMPARE(station.Finish(), 130);
    const QJsonObject result = station.Events(QStringLiteral("result")).value(0);
    const QJsonObject counts = station.Events(QStringLiteral("counts")).value(0);
    const QByteArray requests = jig.Requests();
    if (twice) {
        QCOMPARE(Text(result, "result"), QStringLiteral("failed"));
        QVERIFY2(Text(result, "reason").contains(QStringLiteral("stopped by SIGINT")),
                 qPrintable(Text(result, "reason")));
        QVERIFY(!requests.contains("QK+SAVE"));
        QCOMPARE(Number(counts, "failed"), 1);
    } else {
        QCOMPARE(Text(result, "result"), QStringLiteral("ok"));
        QVERIFY(requests.contains("QK+SAVE"));
        QCOMPARE(Number(counts, "done"), 1);
    }
    // No next unit was waited for.
    QCOMPARE(station.Events(QStringLiteral("waiting")).size(), 1);
}

// On a terminal: one line per port turning into its result, a bell with a failure, the counts
// at the bottom, and a device's control characters escaped.
void TestCliStation::terminalView()
{
    FakeDtu fake;
    fake.imei = "8681\x1b[2J20030";  // not an IMEI, and an escape sequence for the screen
    PtyDevice terminal;
    QVERIFY(terminal.IsValid());
    QProcess station;
    station.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
    QStringList args = Args({fake.device.SlavePath()}, {QStringLiteral("--count"), QStringLiteral("1")});
    args.removeAt(args.indexOf(QStringLiteral("--format")) + 1);
    args.removeAt(args.indexOf(QStringLiteral("--format")));
    station.setArguments(args);
    station.setProcessEnvironment(CliEnvironment());
    const QByteArray tty = QFile::encodeName(terminal.SlavePath());
    {
        // A wide terminal: the lines are not cut.
        const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        struct winsize size {};
        size.ws_row = 40;
        size.ws_col = 200;
        QVERIFY(::ioctl(fd, TIOCSWINSZ, &size) == 0);
        ::close(fd);
    }
    station.setChildProcessModifier([tty] {
        const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(99);
    });
    station.start();
    QVERIFY(station.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return terminal.Received().contains("waiting for a unit"); }, Line::kWaitMs));
    fake.device.Send("+LOGIN IN\r\n");
    QVERIFY(QTest::qWaitFor([&] { return station.state() == QProcess::NotRunning; }, Line::kWaitMs));
    QCOMPARE(station.exitCode(), 10);
    QVERIFY(QTest::qWaitFor([&] { return terminal.Received().contains("done 0  failed 1"); }, 5000));
    const QByteArray screen = terminal.Received();
    QVERIFY2(screen.contains("FAILED  record: the device reports IMEI"), screen.constData());
    QVERIFY(screen.contains("8681\\x1b[2J20030"));
    QVERIFY(!screen.contains("\x1b[2J"));
    QVERIFY(screen.contains('\a'));
    QVERIFY(screen.contains("done 0  failed 1  left 10"));
    QVERIFY(!fake.requests.contains("QK+SAVE"));
}

void TestCliStation::outputThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("standard output closed") << true;
    QTest::newRow("standard output full (/dev/full)") << false;
}

// The station shows its results on standard output as they come: when it cannot, it does not
// start a line that nobody sees.
void TestCliStation::outputThatCannotBeWritten()
{
    QFETCH(bool, closed);
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    CliRun run;
    run.args = Args({jig.link});
    run.closeOutput = closed;
    if (!closed)
        run.outputFile = QStringLiteral("/dev/full");
    const CliResult r = RunCliWith(run);
    QCOMPARE(r.exitCode, 8);
    QVERIFY2(r.err.contains("standard output") && r.err.contains("no port was opened"), r.err.constData());
    QCOMPARE(jig.Requests(), QByteArray());
}

// Without a terminal and without --format json: one text line per event, the counts last.
// With --wait a port that gets no next unit in that time stops, and the station ends.
void TestCliStation::textLinesAndWait()
{
    Jig jig;
    QVERIFY(jig.Start(Imei(1, 0)));
    QStringList args = Args({jig.link}, {QStringLiteral("--wait"), QStringLiteral("5")});
    args.removeAt(args.indexOf(QStringLiteral("--format")) + 1);
    args.removeAt(args.indexOf(QStringLiteral("--format")));
    Station station;
    QVERIFY(station.Start(args));
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += station.process.readAllStandardOutput();
            return out.contains("waiting for a unit") || !station.Running();
        },
        Line::kWaitMs));
    jig.Next();
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += station.process.readAllStandardOutput();
            return !station.Running();
        },
        Line::kWaitMs));
    out += station.process.readAllStandardOutput();
    QCOMPARE(station.process.exitCode(), 0);
    const QString text = QString::fromUtf8(out);
    const QString port = jig.link;
    QVERIFY2(text.contains(QStringLiteral("%1  A1  %2  OK  ").arg(port, Imei(1, 1))), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("%1  stopped: no unit within 5 s\n").arg(port)));
    QVERIFY(text.endsWith(QStringLiteral("\ndone 1  failed 0  left 9\n")));
    QCOMPARE(Line::RecordLines(m_record).size(), 1);
}

QTEST_MAIN(TestCliStation)
#include "tst_cli_station.moc"
