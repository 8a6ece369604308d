// The built `hostbench --headless` as the devices' MQTT gateway, faults from outside: a broker
// absent at start or killed mid-run (devices kept, the buffer delivered after the reconnect,
// drops past its bound counted), one device sending 10 MB at once, hostile registration
// packets, many connect/close cycles, downlink to a device that left, SIGTERM under load,
// SIGHUP during a flood and clients past --max-clients. Each test starts its own mosquitto on
// a free port of 127.0.0.1 and talks to the program only through its sockets, signals, log and
// systemd's notification socket.
#include "HeadlessGateway.h"
#include "MqttBroker.h"
#include "MqttTestClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace HeadlessGateway;

namespace {

// A broker whose subscribers' sessions and stored messages survive a kill and a restart.
const MqttBroker::Config kPersistent{{}, {}, {}, true};

QStringList GatewayArguments(int port, const MqttBroker& broker, const QStringList& more = {})
{
    return QStringList{"--headless",          "--tcp",  "--address",  "127.0.0.1",      "--port",
                       QString::number(port), "--mqtt", broker.Url(), "--topic-prefix", "dtu"}
    + more;
}

QJsonObject Json(const std::optional<QByteArray>& payload)
{
    return payload ? QJsonDocument::fromJson(*payload).object() : QJsonObject();
}

QByteArray Concatenated(const QList<MqttTestClient::Message>& messages)
{
    QByteArray all;
    for (const auto& message : messages)
        all += message.payload;
    return all;
}

// The bytes of every "recv" line of a session log, added up.
qint64 ReceivedBytes(const QString& log)
{
    static const QRegularExpression recv(QStringLiteral(" recv \\S+ (\\d+)"));
    qint64 total = 0;
    for (auto it = recv.globalMatch(log); it.hasNext();)
        total += it.next().captured(1).toLongLong();
    return total;
}

// A run of the program with its notification socket, started and READY.
struct RunningGateway {
    explicit RunningGateway(const QString& dir) : notify(dir) {}
    bool Start(const QStringList& arguments)
    {
        if (!notify.IsValid())
            return false;
        program.SetEnvironment(QStringLiteral("NOTIFY_SOCKET"), notify.Path());
        program.Start(arguments);
        return QTest::qWaitFor([this] { return notify.Assignments().contains(QStringLiteral("READY=1")); }, 10000);
    }
    // Waits until the STATUS= line holds text (the status comes every 5 s).
    bool AwaitStatus(const QString& text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return notify.LastStatus().contains(text); }, timeoutMs);
    }
    NotifySocket notify;
    Program program;
};

}  // namespace

class TestGatewayHeadless : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void brokerOutage_data();
    void brokerOutage();
    void tenMegabytesAtOnce();
    void hostileRegistration_data();
    void hostileRegistration();
    void connectCloseCycles();
    void downlinkToDepartedDevice();
    void sigtermUnderLoad();
    void sighupDuringFlood();
    void clientsPastMaxClients();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MqttBroker> m_broker;
};

void TestGatewayHeadless::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_broker = std::make_unique<MqttBroker>(m_dir->path());
}

void TestGatewayHeadless::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning("broker log:\n%s", qPrintable(m_broker->Log()));
    m_broker.reset();
    m_dir.reset();
}

void TestGatewayHeadless::brokerOutage_data()
{
    QTest::addColumn<bool>("absentAtStart");
    QTest::addColumn<int>("bufferCount");
    QTest::addColumn<int>("blocks");

    QTest::newRow("absent at start") << true << 1000 << 30;
    QTest::newRow("killed mid-run") << false << 1000 << 30;
    QTest::newRow("absent at start, past the bound") << true << 10 << 30;
    QTest::newRow("killed mid-run, past the bound") << false << 10 << 30;
}

// The devices are served while the broker is away; what they send waits within the bound of
// --mqtt-buffer and reaches the broker once it is back, the oldest dropped and counted past it.
void TestGatewayHeadless::brokerOutage()
{
    QFETCH(bool, absentAtStart);
    QFETCH(int, bufferCount);
    QFETCH(int, blocks);

    // A subscriber with a persistent session, made while the broker ran once: what the gateway
    // publishes after a restart reaches it whether or not it has reconnected yet.
    QVERIFY(m_broker->Start(kPersistent));
    MqttTestClient subscriber({"app", false, {}, {}, {}});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("dtu/#"));
    if (absentAtStart)
        m_broker->Terminate();

    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--mqtt-buffer", QString::number(bufferCount)})));
    auto device = ConnectDevice(port, "OUT-1");
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Out().contains(QStringLiteral(" recv ")), 10000);
    if (!absentAtStart) {
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("dtu/OUT-1/status").size(), 1, 10000);
        m_broker->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Err().contains(QStringLiteral("lost the broker")), 10000);
    }

    // One block per read: each is logged before the next leaves.
    QList<QByteArray> sent;
    for (int i = 0; i < blocks; ++i) {
        const QByteArray block = "block " + QByteArray::number(i) + QByteArray("\0\xFF\r\n", 4);
        device->write(block);
        QVERIFY(device->waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(CountOf(gateway.program.Out(), QStringLiteral(" recv ")), i + 2, 5000);
        sent << block;
    }

    QVERIFY(m_broker->Restart());
    const QList<QByteArray> kept = sent.mid(qMax(0, blocks - bufferCount));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("dtu/OUT-1/up").size(), kept.size(), 20000);
    QList<QByteArray> delivered;
    for (const auto& message : subscriber.On("dtu/OUT-1/up"))
        delivered << message.payload;
    QCOMPARE(delivered, kept);
    const int dropped = blocks - static_cast<int>(kept.size());
    QVERIFY2(gateway.AwaitStatus(QStringLiteral("dropped: buffer %1,").arg(dropped)),
             qPrintable(gateway.notify.LastStatus()));
    if (dropped > 0)
        QVERIFY(gateway.program.Err().contains(QStringLiteral("%1 dropped since the start").arg(dropped)));

    // The device was never let go, and the downlink works again after the reconnect.
    QCOMPARE(device->state(), QAbstractSocket::ConnectedState);
    QVERIFY(!gateway.program.Out().contains(QStringLiteral(" leave ")));
    const QJsonObject status = Json(MqttTestClient::Retained(m_broker->Port(), "dtu/OUT-1/status"));
    QCOMPARE(status["state"].toString(), QStringLiteral("online"));
    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    QVERIFY(application.Publish("dtu/OUT-1/down", "after the outage"));
    QCOMPARE(Receive(*device, 16), QByteArray("after the outage"));
    QCOMPARE(gateway.program.Stop(), 0);
}

// One device sends 10 MB in one go: it reaches the broker whole and in order, in messages of
// bounded size, and the gateway does not hold the block (the devices' reads pause while the
// broker is behind, so TCP holds the rest in the sender).
void TestGatewayHeadless::tenMegabytesAtOnce()
{
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("dtu/BIG/up"));
    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--quiet", "--mqtt-buffer", "2000,2M"})));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("broker connected")));
    const qint64 before = gateway.program.StatusKiB("VmRSS");
    QVERIFY(before > 0);

    auto device = ConnectDevice(port, "BIG");
    QVERIFY(device);
    // The registration packet is read on its own before the block follows.
    QTRY_VERIFY_WITH_TIMEOUT(MqttTestClient::Retained(m_broker->Port(), "dtu/BIG/status", 500).has_value(), 10000);
    QByteArray block(10 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    device->write(block);
    QTRY_VERIFY_WITH_TIMEOUT(Concatenated(subscriber.On("dtu/BIG/up")).size() >= block.size(), 120000);
    const QList<MqttTestClient::Message> messages = subscriber.On("dtu/BIG/up");
    QCOMPARE(Concatenated(messages), block);
    for (const auto& message : messages)
        QVERIFY(message.payload.size() <= 64 * 1024);
    const qint64 peak = gateway.program.StatusKiB("VmHWM");
    // Well under the block: what waits for the broker is held within --mqtt-buffer, not the 10 MB.
    if (kMemoryMeasurable)
        QVERIFY2(peak - before < 5 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(peak - before)));
    QCOMPARE(device->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(gateway.program.Stop(), 0);
}

void TestGatewayHeadless::hostileRegistration_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::addColumn<QByteArray>("id");

    QTest::newRow("slash") << QByteArray("a/b") << QByteArray("a%2Fb");
    QTest::newRow("wildcards") << QByteArray("+/#") << QByteArray("%2B%2F%23");
    QTest::newRow("climbs out") << QByteArray("../../x") << QByteArray("..%2F..%2Fx");
    QTest::newRow("system topic") << QByteArray("$SYS/broker") << QByteArray("%24SYS%2Fbroker");
    QTest::newRow("gateway's own") << QByteArray("gateway") << QByteArray("gateway~2");
    QTest::newRow("NUL and newline") << QByteArray("a\0b\n", 4) << QByteArray("6100620a");
}

// A registration packet with "/", MQTT wildcards or other topic characters is escaped into
// one level under the prefix: nothing is published elsewhere, the gateway's own status stays
// its own, and the downlink topic of the escaped id reaches the device.
void TestGatewayHeadless::hostileRegistration()
{
    QFETCH(QByteArray, registration);
    QFETCH(QByteArray, id);
    QVERIFY(m_broker->Start());
    MqttTestClient everything({});
    QVERIFY(everything.Connect(m_broker->Port()));
    QVERIFY(everything.Subscribe("#"));
    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker)));
    QTRY_COMPARE_WITH_TIMEOUT(everything.On("dtu/gateway/status").size(), 1, 10000);

    auto device = ConnectDevice(port, registration);
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Out().contains(QStringLiteral(" recv ")), 10000);
    device->write("data");
    QVERIFY(device->waitForBytesWritten(5000));
    const QByteArray up = "dtu/" + id + "/up";
    QTRY_COMPARE_WITH_TIMEOUT(everything.On(up).size(), 1, 10000);
    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    QVERIFY(application.Publish("dtu/" + id + "/down", "to the device"));
    QCOMPARE(Receive(*device, 13), QByteArray("to the device"));
    device->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Out().contains(QStringLiteral(" leave ")), 10000);
    QCOMPARE(gateway.program.Stop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(everything.On("dtu/gateway/status").size() >= 2, 10000);

    QSet<QByteArray> topics;
    for (const auto& message : everything.Messages())
        topics << message.topic;
    const QSet<QByteArray> expected{"dtu/gateway/status", "dtu/" + id + "/status", up, "dtu/" + id + "/down"};
    QCOMPARE(topics, expected);
    for (const auto& message : everything.On("dtu/gateway/status"))
        QVERIFY(message.payload == "online" || message.payload == "offline");
    QCOMPARE(everything.On("dtu/gateway/status").constLast().payload, QByteArray("offline"));
    const QJsonObject status = Json(everything.On("dtu/" + id + "/status").constLast().payload);
    QCOMPARE(status["state"].toString(), QStringLiteral("offline"));
}

// Devices that connect, register and close in a tight loop: every join has its leave, the
// server keeps accepting, the gateway's state for them ends offline, and memory does not grow
// with the number of cycles.
void TestGatewayHeadless::connectCloseCycles()
{
    QVERIFY(m_broker->Start());
    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--quiet", "--max-clients", "1000"})));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("broker connected")));

    constexpr int kCycles = 10000;
    // The heap first grows to the loop's working set (connections whose close is still being
    // handled, status messages on their way to the broker), then stays: measured from half-way.
    // It still creeps a little after that, as the most closes ever waiting at once sets the
    // allocator's high-water mark (2.3 MiB seen on a loaded machine). What this catches is a
    // connection left behind: its socket, slot and session entry cost over 3 KiB (an idle
    // registered device measures 3.3 KiB), so 5 000 of them pass the bound.
    constexpr int kWarmUp = kCycles / 2;
    constexpr qint64 kGrowthBoundKiB = 4 * 1024;
    qint64 afterWarmUp = 0;
    for (int i = 0; i < kCycles; ++i) {
        QTcpSocket device;
        device.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        QVERIFY(device.waitForConnected(5000));
        device.write("CYCLE-" + QByteArray::number(i % 50));
        // Refused while the closes of the loop are still handled: the server closed it first.
        device.waitForBytesWritten(5000);
        // Half of them reset instead of closing in order.
        if (i % 2 == 0)
            device.abort();
        else
            device.disconnectFromHost();
        if (i == kWarmUp)
            afterWarmUp = gateway.program.StatusKiB("VmRSS");
    }
    QVERIFY2(gateway.AwaitStatus(QStringLiteral("clients 0 of 1000; devices 0 (0 registered)")),
             qPrintable(gateway.notify.LastStatus()));
    const qint64 end = gateway.program.StatusKiB("VmRSS");
    if (kMemoryMeasurable)
        QVERIFY2(
            end - afterWarmUp < kGrowthBoundKiB,
            qPrintable(
                QStringLiteral("%1 KiB after %2 cycles, %3 KiB at the end").arg(afterWarmUp).arg(kWarmUp).arg(end)));

    // Still serving: a device registers and its data arrives.
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    // Only the new device's topics: the loop left up to a thousand retained statuses (ids
    // numbered while their closes waited), which a subscription to everything would receive
    // first. A loaded machine under the sanitizers then took longer than the wait.
    QVERIFY(subscriber.Subscribe("dtu/AFTER/#"));
    auto device = ConnectDevice(port, "AFTER");
    QVERIFY(device);
    // The registration packet is read on its own before the data follows.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("dtu/AFTER/status").size(), 1, 20000);
    device->write("still served");
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.On("dtu/AFTER/up").size(), 1, 20000);
    // The loop's devices are all offline (their last status is retained).
    for (int i = 0; i < 50; ++i) {
        const QByteArray topic = "dtu/CYCLE-" + QByteArray::number(i) + "/status";
        QCOMPARE(Json(MqttTestClient::Retained(m_broker->Port(), topic))["state"].toString(),
                 QStringLiteral("offline"));
    }
    QCOMPARE(gateway.program.Stop(), 0);
}

// A message for a device that has left is not written anywhere: it is dropped and counted on
// the device's retained status, and a device that connects later under the same id starts
// from zero.
void TestGatewayHeadless::downlinkToDepartedDevice()
{
    QVERIFY(m_broker->Start());
    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker)));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("broker connected")));
    auto first = ConnectDevice(port, "GONE");
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Out().contains(QStringLiteral(" recv ")), 10000);
    first->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Out().contains(QStringLiteral(" leave ")), 10000);
    auto other = ConnectDevice(port, "STAYS");
    QVERIFY(other);

    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(application.Publish("dtu/GONE/down", "for nobody"));
    QTRY_COMPARE_WITH_TIMEOUT(
        Json(MqttTestClient::Retained(m_broker->Port(), "dtu/GONE/status"))["downDropped"].toInt(), 3, 10000);
    const QJsonObject status = Json(MqttTestClient::Retained(m_broker->Port(), "dtu/GONE/status"));
    QCOMPARE(status["state"].toString(), QStringLiteral("offline"));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("downlink 3;")));
    // Nothing went to the device that stayed, and nothing was sent by the server at all.
    QTest::qWait(200);
    QCOMPARE(other->bytesAvailable(), 0);
    QVERIFY(!gateway.program.Out().contains(QStringLiteral(" send ")));

    auto again = ConnectDevice(port, "GONE");
    QVERIFY(again);
    QTRY_COMPARE_WITH_TIMEOUT(Json(MqttTestClient::Retained(m_broker->Port(), "dtu/GONE/status"))["state"].toString(),
                              QStringLiteral("online"), 10000);
    QCOMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "dtu/GONE/status"))["downDropped"].toInt(), 0);
    QVERIFY(application.Publish("dtu/GONE/down", "now here"));
    QCOMPARE(Receive(*again, 8), QByteArray("now here"));
    QCOMPARE(gateway.program.Stop(), 0);
}

namespace {

// Devices that send as fast as the server takes it, from the test's event loop.
struct Flood {
    Flood(int port, int count, const QByteArray& prefix)
    {
        for (int i = 0; i < count; ++i) {
            devices.push_back(ConnectDevice(port, prefix + QByteArray::number(i)));
            sent.push_back(0);
        }
    }
    bool Valid() const
    {
        for (const auto& device : devices) {
            if (!device)
                return false;
        }
        return true;
    }
    // Writes to every device whose output is not backed up, for ms milliseconds.
    void Run(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            for (size_t i = 0; i < devices.size(); ++i) {
                if (devices[i]->state() != QAbstractSocket::ConnectedState || devices[i]->bytesToWrite() > 64 * 1024)
                    continue;
                const QByteArray block = "line " + QByteArray::number(sent[i]) + " of flood\r\n";
                devices[i]->write(block);
                sent[i] += block.size();
            }
            QTest::qWait(1);
        }
    }
    qint64 Total() const
    {
        qint64 total = 0;
        for (const qint64 n : sent)
            total += n;
        return total;
    }
    std::vector<std::unique_ptr<QTcpSocket>> devices;
    std::vector<qint64> sent;
};

}  // namespace

// SIGTERM while devices flood: the program ends with 0 in time, every device's status and the
// gateway's own end "offline", the log file ends with the stop line and holds whole lines only.
void TestGatewayHeadless::sigtermUnderLoad()
{
    QVERIFY(m_broker->Start());
    RunningGateway gateway(m_dir->path());
    gateway.program.process.setStandardOutputFile(QProcess::nullDevice());
    const int port = FreeTcpPort();
    const QString logPath = QDir(m_dir->path()).filePath(QStringLiteral("session.log"));
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--max-clients", "40", "--log", logPath})));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("broker connected")));
    Flood flood(port, 30, "TERM-");
    QVERIFY(flood.Valid());
    // Each registration packet is read on its own before the flood follows it.
    QTRY_COMPARE_WITH_TIMEOUT(CountOf(ReadText(logPath), QStringLiteral(" recv ")), 30, 10000);
    flood.Run(1500);
    gateway.program.Signal(SIGTERM);
    flood.Run(200);
    QCOMPARE(gateway.program.WaitForExit(15000), 0);

    const QString log = ReadText(logPath);
    QCOMPARE(BadLogLine(log), QString());
    QVERIFY(log.endsWith(QStringLiteral(" stop TCP 127.0.0.1 %1\n").arg(port)));
    QCOMPARE(CountOf(log, QStringLiteral(" join ")), 30);
    QCOMPARE(CountOf(log, QStringLiteral(" leave ")), 30);
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "dtu/gateway/status"), std::optional<QByteArray>("offline"));
    for (int i = 0; i < 30; ++i) {
        const QByteArray topic = "dtu/TERM-" + QByteArray::number(i) + "/status";
        QCOMPARE(Json(MqttTestClient::Retained(m_broker->Port(), topic))["state"].toString(),
                 QStringLiteral("offline"));
    }
    QVERIFY2(!gateway.program.Err().contains(QStringLiteral("not delivered")), qPrintable(gateway.program.Err()));
    for (const auto& device : flood.devices)
        QTRY_COMPARE_WITH_TIMEOUT(device->state(), QAbstractSocket::UnconnectedState, 5000);
}

// logrotate's SIGHUP while devices flood: the rotated files and the new one hold whole lines
// only, and together every byte the devices sent, which the broker got too.
void TestGatewayHeadless::sighupDuringFlood()
{
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("dtu/+/up"));
    RunningGateway gateway(m_dir->path());
    gateway.program.process.setStandardOutputFile(QProcess::nullDevice());
    const int port = FreeTcpPort();
    const QString logPath = QDir(m_dir->path()).filePath(QStringLiteral("session.log"));
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--max-clients", "20", "--log", logPath})));
    QVERIFY(gateway.AwaitStatus(QStringLiteral("broker connected")));
    Flood flood(port, 10, "HUP-");
    QVERIFY(flood.Valid());
    QTRY_COMPARE_WITH_TIMEOUT(CountOf(ReadText(logPath), QStringLiteral(" recv ")), 10, 10000);
    // What the devices sent after their registration packets.
    QStringList files;
    for (int round = 0; round < 5; ++round) {
        flood.Run(300);
        const QString moved = logPath + QLatin1Char('.') + QString::number(round + 1);
        QVERIFY(QFile::rename(logPath, moved));
        files << moved;
        gateway.program.Signal(SIGHUP);
        // The next rename must not take the file before the program has made the new one.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 5000);
    }
    flood.Run(300);
    files << logPath;
    const qint64 sent = flood.Total();
    QTRY_COMPARE_WITH_TIMEOUT(qint64(Concatenated(subscriber.Messages()).size()), sent, 20000);
    QCOMPARE(gateway.program.Stop(), 0);

    QString all;
    for (const QString& path : files) {
        const QString text = ReadText(path);
        QCOMPARE(BadLogLine(text), QString());
        all += text;
    }
    // The registration packets are logged as received blocks too.
    qint64 registrations = 0;
    for (int i = 0; i < 10; ++i)
        registrations += QByteArray("HUP-" + QByteArray::number(i)).size();
    QCOMPARE(ReceivedBytes(all), sent + registrations);
    QVERIFY(ReadText(files.first()).contains(QStringLiteral(" start TCP")));
    QVERIFY(ReadText(logPath).endsWith(QStringLiteral(" stop TCP 127.0.0.1 %1\n").arg(port)));
}

// Clients past --max-clients are accepted and closed at once while the others are served; once
// one leaves, the next is taken and registered.
void TestGatewayHeadless::clientsPastMaxClients()
{
    QVERIFY(m_broker->Start());
    RunningGateway gateway(m_dir->path());
    const int port = FreeTcpPort();
    constexpr int kMax = 200;
    QVERIFY(gateway.Start(GatewayArguments(port, *m_broker, {"--quiet", "--max-clients", QString::number(kMax)})));
    std::vector<std::unique_ptr<QTcpSocket>> devices;
    for (int i = 0; i < kMax; ++i) {
        devices.push_back(ConnectDevice(port, "MAX-" + QByteArray::number(i)));
        QVERIFY(devices.back());
    }
    QVERIFY2(gateway.AwaitStatus(QStringLiteral("clients %1 of %1; devices %1 (%1 registered)").arg(kMax)),
             qPrintable(gateway.notify.LastStatus()));
    std::vector<std::unique_ptr<QTcpSocket>> refused;
    for (int i = 0; i < 20; ++i) {
        // The server may close it before its registration packet could leave.
        refused.push_back(ConnectDevice(port));
        QVERIFY(refused.back());
        refused.back()->write("PAST-" + QByteArray::number(i));
    }
    for (const auto& device : refused)
        QTRY_COMPARE_WITH_TIMEOUT(device->state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.program.Err().contains(QStringLiteral("all %1 client slots are in use").arg(kMax)),
                             5000);
    for (const auto& device : devices)
        QCOMPARE(device->state(), QAbstractSocket::ConnectedState);
    QVERIFY(!MqttTestClient::Retained(m_broker->Port(), "dtu/PAST-0/status", 500));

    devices[7]->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(Json(MqttTestClient::Retained(m_broker->Port(), "dtu/MAX-7/status"))["state"].toString(),
                              QStringLiteral("offline"), 10000);
    auto next = ConnectDevice(port, "NEXT");
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(Json(MqttTestClient::Retained(m_broker->Port(), "dtu/NEXT/status"))["state"].toString(),
                              QStringLiteral("online"), 10000);
    QCOMPARE(next->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(gateway.program.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayHeadless)
#include "tst_gateway_headless.moc"
