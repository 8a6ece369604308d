// The serial-port doctor's verdicts on a fake system, and one real port held by another process.
#include "PortDoctor.h"
#include "PortListing.h"
#include "PtyDevice.h"

#include <QProcess>
#include <QSet>
#include <QtTest>

#include <pty.h>
#include <unistd.h>

namespace {

// Answers each ISystemFacts query from one field, so a case changes only the fields it needs. The
// defaults describe a readable and writable node owned by root:dialout with mode rw-rw----, whose
// user is not in that group.
struct FakeFacts : ISystemFacts {
    // Exists is true only for inserted paths; while this is empty, every path counts as absent.
    QSet<QString> present;
    bool readWrite = true;
    QString owner = QStringLiteral("root");
    QString group = QStringLiteral("dialout");
    QFileDevice::Permissions permissions
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    bool inGroup = false;
    // The DeniedNeedsRelogin row sets only this, leaving inGroup false, and expects advice to log
    // in again instead of a usermod command.
    bool listedInGroup = false;
    QList<PortHolder> holders;
    bool modemManager = false;
    // Left empty unless a case sets it; ModemUnknownIgnore keeps it empty and expects the
    // modemmanager verdict.
    std::optional<bool> ignored;
    AdapterInfo adapter;

    bool Exists(const QString& path) const override { return present.contains(path); }
    bool CanReadWrite(const QString&) const override { return readWrite; }
    QString OwnerUser(const QString&) const override { return owner; }
    QString OwnerGroup(const QString&) const override { return group; }
    QFileDevice::Permissions NodePermissions(const QString&) const override { return permissions; }
    bool ProcessInGroup(const QString&) const override { return inGroup; }
    bool UserListedInGroup(const QString&) const override { return listedInGroup; }
    // Fixed name that appears in the expected "sudo usermod -aG dialout tech".
    QString UserName() const override { return QStringLiteral("tech"); }
    QList<PortHolder> Holders(const QString&) const override { return holders; }
    bool ModemManagerRunning() const override { return modemManager; }
    std::optional<bool> ModemManagerIgnores(const QString&) const override { return ignored; }
    AdapterInfo Adapter(const QString&) const override { return adapter; }
};

// An adapter with every field set; adapterLine expects them joined as description, manufacturer,
// "S/N" serial, then vendor:product in four hex digits.
AdapterInfo Ftdi()
{
    AdapterInfo a;
    a.description = QStringLiteral("FT232R USB UART");
    a.manufacturer = QStringLiteral("FTDI");
    a.serialNumber = QStringLiteral("A10K2Z3");
    a.vendorId = 0x0403;
    a.productId = 0x6001;
    return a;
}

}  // namespace

class TestPortDoctor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void adapterLine();
    void realPortHeldByAnotherProcess();
    void permissionAdviceThatCanWork_data();
    void permissionAdviceThatCanWork();
    void pseudoTerminalsOtherEndIsNoHolder();
    void listing_data();
    void listing();
};

// One value per verdicts row; verdicts turns each into changes to a shared baseline of FakeFacts.
enum Setup {
    Absent,
    NoPath,
    Denied,
    DeniedNeedsRelogin,
    Busy,
    ModemProbing,
    ModemIgnored,
    ModemUnknownIgnore,
    SerialOnBoardWithModem,
    Fine
};
Q_DECLARE_METATYPE(Setup)

void TestPortDoctor::verdicts_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("adviceHas");

    // Each row gives the expected verdict word and a text the default-language advice must
    // contain.
    QTest::newRow("device node missing") << Absent << "absent"
                                         << "/dev/ttyUSB0 不存在";
    QTest::newRow("COMn resolves to nothing") << NoPath << "absent"
                                              << "COM3 没有对应的串口设备";
    QTest::newRow("not in the group") << Denied << "permission"
                                      << "sudo usermod -aG dialout tech";
    QTest::newRow("added, not logged in again") << DeniedNeedsRelogin << "permission"
                                                << "重新登录";
    QTest::newRow("held by another program") << Busy << "busy"
                                             << "4242 (minicom)";
    QTest::newRow("ModemManager probes the adapter") << ModemProbing << "modemmanager"
                                                     << "udev";
    // Rows with the ok verdict expect empty advice in both languages.
    QTest::newRow("ModemManager, adapter ignored") << ModemIgnored << "ok"
                                                   << "";
    QTest::newRow("ModemManager, udev data unreadable") << ModemUnknownIgnore << "modemmanager"
                                                        << "ModemManager";
    QTest::newRow("on-board UART, ModemManager running") << SerialOnBoardWithModem << "ok"
                                                         << "";
    QTest::newRow("all well") << Fine << "ok"
                              << "";
}

void TestPortDoctor::verdicts()
{
    QFETCH(Setup, setup);
    QFETCH(QString, word);
    QFETCH(QString, adviceHas);

    // Baseline: the node exists, the adapter is the FTDI one, and read/write access is allowed.
    FakeFacts facts;
    const QString path = QStringLiteral("/dev/ttyUSB0");
    facts.present.insert(path);
    facts.adapter = Ftdi();
    QString asked = path;
    switch (setup) {
    case Absent: facts.present.clear(); break;
    // An empty path goes to DiagnosePort; the expected advice names COM3, matching the 3 passed as
    // the port number below.
    case NoPath: asked.clear(); break;
    case Denied: facts.readWrite = false; break;
    case DeniedNeedsRelogin:
        facts.readWrite = false;
        facts.listedInGroup = true;
        break;
    case Busy:
        // ModemManager also runs here with its ignore flag unknown, which alone gives
        // modemmanager, so the busy verdict must take precedence.
        facts.holders = {{4242, QStringLiteral("minicom")}};
        facts.modemManager = true;
        break;
    case ModemProbing:
        facts.modemManager = true;
        facts.ignored = false;
        break;
    case ModemIgnored:
        facts.modemManager = true;
        facts.ignored = true;
        break;
    case ModemUnknownIgnore: facts.modemManager = true; break;
    case SerialOnBoardWithModem:
        facts.modemManager = true;
        facts.adapter = AdapterInfo();
        break;
    case Fine: break;
    }
    const PortDiagnosis d = DiagnosePort(3, asked, facts);
    QCOMPARE(d.VerdictWord(), word);
    // The diagnosis keeps the path it was asked about, even when it is empty.
    QCOMPARE(d.path, asked);
    // Without a language argument the advice is the Chinese text that the rows check; the English
    // text must exist and differ whenever advice is expected.
    const QString advice = PortAdvice(d);
    const QString english = PortAdvice(d, AdviceLanguage::English);
    if (adviceHas.isEmpty()) {
        QVERIFY(advice.isEmpty());
        QVERIFY(english.isEmpty());
    } else {
        QVERIFY2(advice.contains(adviceHas), qPrintable(advice));
        QVERIFY(!english.isEmpty());
        QVERIFY(english != advice);
    }
    if (setup == Denied)
        QVERIFY(english.contains(QStringLiteral("sudo usermod -aG dialout tech")));
    // Once the user is already listed in the group, neither language may suggest usermod again.
    if (setup == DeniedNeedsRelogin)
        QVERIFY(!advice.contains(QStringLiteral("usermod")) && !english.contains(QStringLiteral("usermod")));
    if (setup == Busy)
        QVERIFY(english.contains(QStringLiteral("busy")));
}

void TestPortDoctor::adapterLine()
{
    FakeFacts facts;
    facts.present.insert(QStringLiteral("/dev/ttyUSB0"));
    facts.adapter = Ftdi();
    QCOMPARE(DiagnosePort(1, QStringLiteral("/dev/ttyUSB0"), facts).adapter,
             QStringLiteral("FT232R USB UART, FTDI, S/N A10K2Z3, 0403:6001"));
    facts.adapter = AdapterInfo();
    QVERIFY(DiagnosePort(1, QStringLiteral("/dev/ttyUSB0"), facts).adapter.isEmpty());
}

void TestPortDoctor::realPortHeldByAnotherProcess()
{
    PtyDevice device;
    QVERIFY(device.IsValid());
    // Real system queries, not FakeFacts.
    const HostSystemFacts host;
    // This process's own descriptor on the line is not "another program".
    QCOMPARE(DiagnosePort(0, device.SlavePath(), host).VerdictWord(), QStringLiteral("ok"));

    QProcess holder;
    // The child gets the pseudo-terminal's slave as its standard input, so it holds the line open
    // for as long as it sleeps.
    holder.setStandardInputFile(device.SlavePath());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    const PortDiagnosis d = DiagnosePort(0, device.SlavePath(), host);
    // Killed before the checks, so a failing QCOMPARE, which returns at once, does not leave the
    // sleep running.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(d.VerdictWord(), QStringLiteral("busy"));
    // The busy advice names the holder as "pid (command)".
    QVERIFY2(PortAdvice(d).contains(QStringLiteral("%1 (sleep)").arg(pid)), qPrintable(PortAdvice(d)));
    QCOMPARE(DiagnosePort(0, QStringLiteral("/dev/ttyUSB-none"), host).VerdictWord(), QStringLiteral("absent"));
}

void TestPortDoctor::permissionAdviceThatCanWork_data()
{
    using P = QFileDevice;
    QTest::addColumn<QString>("group");
    QTest::addColumn<QFileDevice::Permissions>("permissions");
    QTest::addColumn<QString>("mustHold");  // in the English advice
    QTest::addColumn<QString>("mustNotHold");
    const P::Permissions ownerOnly = P::ReadOwner | P::WriteOwner;
    QTest::newRow("dialout may read and write")
        << QStringLiteral("dialout") << (ownerOnly | P::ReadGroup | P::WriteGroup)
        << QStringLiteral("sudo usermod -aG dialout tech") << QString();
    // With owner and group root and mode 0600, the advice must spell out owner:group and the mode
    // string instead of offering a group to join.
    QTest::newRow("root:root 0600") << QStringLiteral("root") << P::Permissions(ownerOnly)
                                    << QStringLiteral("root:root with mode rw-------") << QStringLiteral("usermod");
    // Joining root's group is never offered even when it could read and write; the advice sends
    // the user to an administrator.
    QTest::newRow("root's group may read and write")
        << QStringLiteral("root") << (ownerOnly | P::ReadGroup | P::WriteGroup) << QStringLiteral("administrator")
        << QStringLiteral("usermod");
    // Group tty can only write, so joining it would not allow reading; the advice shows mode
    // rw--w---- and offers no usermod.
    QTest::newRow("a pseudo-terminal, group tty may only write")
        << QStringLiteral("tty") << (ownerOnly | P::WriteGroup) << QStringLiteral("rw--w----")
        << QStringLiteral("usermod");
}

void TestPortDoctor::permissionAdviceThatCanWork()
{
    QFETCH(QString, group);
    QFETCH(QFileDevice::Permissions, permissions);
    QFETCH(QString, mustHold);
    QFETCH(QString, mustNotHold);
    FakeFacts facts;
    facts.present.insert(QStringLiteral("/dev/ttyUSB0"));
    // Refused access plus not being listed in the group is what makes this a permission verdict.
    facts.readWrite = false;
    facts.group = group;
    facts.permissions = permissions;
    facts.listedInGroup = false;
    const PortDiagnosis d = DiagnosePort(1, QStringLiteral("/dev/ttyUSB0"), facts);
    QCOMPARE(d.VerdictWord(), QStringLiteral("permission"));
    const QString english = PortAdvice(d, AdviceLanguage::English);
    const QString chinese = PortAdvice(d);
    QVERIFY2(english.contains(mustHold), qPrintable(english));
    // Wherever no group is worth joining, both languages point to an administrator.
    if (!mustNotHold.isEmpty()) {
        QVERIFY2(!english.contains(mustNotHold) && !chinese.contains(mustNotHold), qPrintable(english));
        QVERIFY2(english.contains(QStringLiteral("administrator")), qPrintable(english));
        QVERIFY2(chinese.contains(QStringLiteral("管理员")), qPrintable(chinese));
    }
    // No row may suggest adding the user to root.
    QVERIFY(!english.contains(QStringLiteral("-aG root")) && !chinese.contains(QStringLiteral("-aG root")));
}

void TestPortDoctor::pseudoTerminalsOtherEndIsNoHolder()
{
    // A process that holds a pseudo-terminal's master is the device end (a simulator), not a
    // second reader of the port, even when it holds the slave too.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // Both ends open in this process, and name receives the slave's path.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    QProcess device;  // inherits both ends
    device.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(device.waitForStarted());
    ::close(master);
    ::close(slave);
    const HostSystemFacts host;
    const QString path = QString::fromLocal8Bit(name);
    // Taken while only the master-holding child exists; it must list no holders.
    const QList<PortHolder> holders = host.Holders(path);
    QProcess reader;  // the slave alone
    reader.setStandardInputFile(path);
    reader.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(reader.waitForStarted());
    // Taken while a second process holds only the slave; that process is the single holder.
    const QList<PortHolder> withReader = host.Holders(path);
    const qint64 readerPid = reader.processId();
    // Both children are killed before any check, so a failed check leaves no sleeping process
    // behind.
    reader.kill();
    device.kill();
    reader.waitForFinished();
    device.waitForFinished();
    QVERIFY(holders.isEmpty());
    QCOMPARE(withReader.size(), 1);
    QCOMPARE(withReader[0].pid, readerPid);
}

void TestPortDoctor::listing_data()
{
    // One port, as the listing reports it: its verdict word and whether a reason follows.
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("heldByOther");
    QTest::addColumn<QString>("openError");  // what the serial layer says; empty: it opens
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("whyHolds");
    QTest::newRow("opens") << true << false << QString() << "ok" << QString();
    QTest::newRow("absent") << false << false << QString() << "absent" << QString();
    QTest::newRow("opens beside another program") << true << true << QString() << "busy"
                                                  << "process 42 (minicom)";
    // The serial layer's refusal text turns into the error verdict and appears in the reason.
    QTest::newRow("refused by the serial layer") << true << false << QStringLiteral("Resource busy") << "error"
                                                 << "Resource busy";
}

void TestPortDoctor::listing()
{
    QFETCH(bool, present);
    QFETCH(bool, heldByOther);
    QFETCH(QString, openError);
    QFETCH(QString, verdict);
    QFETCH(QString, whyHolds);
    FakeFacts facts;
    const QString path = QStringLiteral("/dev/ttyUSB0");
    if (present)
        facts.present.insert(path);
    if (heldByOther)
        facts.holders = {{42, QStringLiteral("minicom")}};
    facts.adapter = Ftdi();
    QList<int> tried;
    // Two entries, the second with an empty path. The callback receives the port number and the
    // path and returns the open error, where empty means the port opened; ports are numbered from
    // 1.
    const QList<PortReport> reports = ListPorts({path, QString()}, facts, [&](int n, const QString& p) {
        tried << n;
        // The empty path would get "no such device", but it is never asked for.
        return p == path ? openError : QStringLiteral("no such device");
    });
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0].portNumber, 1);
    QCOMPARE(reports[0].path, path);
    QCOMPARE(reports[0].verdict, verdict);
    if (whyHolds.isEmpty())
        QCOMPARE(reports[0].why, QString());
    else
        QVERIFY2(reports[0].why.contains(whyHolds), qPrintable(reports[0].why));
    // A port without a device is not tried.
    QCOMPARE(reports[1].verdict, QStringLiteral("absent"));
    // Only a present port reaches the callback, whether or not another program holds it.
    QCOMPARE(tried, present ? QList<int>{1} : QList<int>());
}

QTEST_GUILESS_MAIN(TestPortDoctor)
#include "tst_portdoctor.moc"
