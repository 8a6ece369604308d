// The bridge between device events and MQTT topics, against a real mosquitto started by the
// test: registration and retained status, uplink order and bytes, big blocks, duplicate and
// hostile registrations, downlink to connected and departed devices, stale retained downlinks,
// a broker that is absent at start, and the stop.
#include "Gateway.h"
#include "GatewayTestKit.h"
#include "MqttBroker.h"
#include "MqttTestClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace GatewayTestKit;
using State = MqttLink::State;

// A broker whose subscribers' sessions and stored messages survive a kill and a restart.
const MqttBroker::Config kPersistent{{}, {}, {}, true};

namespace {

// Fixed start of the test clock, so every "since" field is predictable: the join publishes
// 2025-05-20T08:00:00.000Z, and adding 90 s before a leave gives 08:01:30.000Z.
const QDateTime kJoinTime = QDateTime(QDate(2025, 5, 20), QTime(8, 0), Qt::UTC);

// Yields an empty object when no retained message came back, so a QTRY_COMPARE against a status
// keeps retrying instead of dereferencing nothing; a payload that is not a JSON object also ends
// as an empty object.
QJsonObject Json(const std::optional<QByteArray>& payload)
{
    return payload ? QJsonDocument::fromJson(*payload).object() : QJsonObject();
}

// Keeps only the payloads, dropping topic and retained flag, so received messages compare directly
// against a list of expected byte arrays.
QList<QByteArray> PayloadsOf(const QList<MqttTestClient::Message>& messages)
{
    QList<QByteArray> payloads;
    for (const auto& message : messages)
        payloads << message.payload;
    return payloads;
}

// Builds a block unique per device and index, e.g. Block(1, 7) is "1.7" followed by five fixed
// bytes including a NUL, CR and LF, so the tests also check that binary bytes reach MQTT
// unchanged.
QByteArray Block(int device, int i)
{
    QByteArray block = QByteArray::number(device) + '.' + QByteArray::number(i);
    block += QByteArray("\0\xFE\xED\r\n", 5);
    return block;
}

}  // namespace

// Each test gets a fresh temporary directory, broker and gateway from init(), and cleanup() tears
// them down, so no retained message or session carries over between tests.
class TestGatewayBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void registrationStatusAndLeave();
    void binaryRegistrationAndUnit();
    void uplinkOrderAndBytes();
    void bigBlockSplit();
    void duplicateRegistrations();
    void hostileRegistrationsStayUnderPrefix_data();
    void hostileRegistrationsStayUnderPrefix();
    void downlinkToConnectedDevice();
    void downlinkToDepartedDevice();
    void downlinkThatCannotBeWritten();
    void retainedDownlinkNotReplayed();
    void brokerAbsentAtStart();
    void stopPublishesOffline();

private:
    // Starts the gateway on the test broker with prefix "t" and a fixed clock.
    bool StartGateway();

    // Working directory handed to the broker; it is destroyed last in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MqttBroker> m_broker;
    std::unique_ptr<Gateway> m_gateway;
    // Time returned by the clock installed in init(); tests move it forward before an event to
    // control the "since" the gateway publishes.
    QDateTime m_now;
    // What SendToDevice was given, and whether it can write.
    QList<QPair<Gateway::ClientId, QByteArray>> m_sent;
    // Read by the SendToDevice stub at each call; a test sets it false to make every downlink
    // write fail.
    bool m_canSend = true;
};

// Runs before each test: the gateway is built but not started, so tests can still install a unit
// lookup or start it against an absent broker.
void TestGatewayBridge::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_broker = std::make_unique<MqttBroker>(m_dir->path());
    m_gateway = std::make_unique<Gateway>();
    m_now = kJoinTime;
    // The lambda reads m_now at each call rather than a copy, so a later change of m_now affects
    // the next published status.
    m_gateway->SetClock([this] { return m_now; });
    m_sent.clear();
    m_canSend = true;
    // Downlinks are recorded instead of written to a socket; returning false reports a failed
    // write, which downlinkThatCannotBeWritten shows being counted as dropped.
    m_gateway->SetSendToDevice([this](Gateway::ClientId client, const QByteArray& bytes) {
        if (!m_canSend)
            return false;
        m_sent.append({client, bytes});
        return true;
    });
}

// The broker log is printed only for a failed test and only before the broker is destroyed.
void TestGatewayBridge::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning("broker log:\n%s", qPrintable(m_broker->Log()));
    // The gateway goes before the broker it is linked to, and the broker before the directory it
    // was started in.
    m_gateway.reset();
    m_broker.reset();
    m_dir.reset();
}

// Returns false at once if Start refuses the options; otherwise waits for the link to reach
// Connected.
bool TestGatewayBridge::StartGateway()
{
    if (!m_gateway->Start(LinkOptions(*m_broker)))
        return false;
    return WaitForState(m_gateway->Link(), State::Connected);
}

void TestGatewayBridge::registrationStatusAndLeave()
{
    QVERIFY(m_broker->Start());
    // Before the start there is no prefix to publish under: the events are ignored.
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "early");
    QCOMPARE(m_gateway->GetCounters().devicesConnected, 0);
    QCOMPARE(m_gateway->IdOf(1), std::nullopt);
    QVERIFY(StartGateway());
    QSignalSpy registered(m_gateway.get(), &Gateway::DeviceRegistered);
    // Joining alone counts a connected device but gives it no id; the first data block that
    // follows is taken as its registration.
    m_gateway->DeviceJoined(7, "10.0.0.7:5001");
    QCOMPARE(m_gateway->IdOf(7), std::nullopt);
    QCOMPARE(m_gateway->GetCounters().devicesConnected, 1);
    QCOMPARE(m_gateway->GetCounters().devicesRegistered, 0);
    m_gateway->DeviceData(7, "DTU-0001");
    QCOMPARE(m_gateway->IdOf(7), std::optional<QString>("DTU-0001"));
    QCOMPARE(registered.count(), 1);
    // The second argument of DeviceRegistered carries the id.
    QCOMPARE(registered[0][1].toString(), QStringLiteral("DTU-0001"));

    // No unit lookup is installed in this test, so "unit" is null; "registrationFormat" is "text"
    // because the packet is printable.
    const QJsonObject online{
        {"state", "online"},        {"since", "2025-05-20T08:00:00.000Z"}, {"address", "10.0.0.7:5001"},
        {"unit", QJsonValue::Null}, {"registration", "DTU-0001"},          {"registrationFormat", "text"},
        {"downDropped", 0}};
    // Publishing is asynchronous, so the retained status is polled until it matches; until it
    // arrives Json gives an empty object.
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/DTU-0001/status")), online);
    // The registration packet itself is not uplink data.
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/+/up"));
    // The subscriber joined after the registration, and only "data" must arrive on the up topic.
    m_gateway->DeviceData(7, "data");
    QTRY_COMPARE(PayloadsOf(subscriber.Messages()), QList<QByteArray>{"data"});

    m_now = kJoinTime.addSecs(90);
    m_gateway->DeviceLeft(7);
    // The offline status keeps every field of the online one; only state and since change.
    QJsonObject offline = online;
    offline["state"] = "offline";
    offline["since"] = "2025-05-20T08:01:30.000Z";
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/DTU-0001/status")), offline);
    const Gateway::Counters counters = m_gateway->GetCounters();
    QCOMPARE(counters.devicesConnected, 0);
    QCOMPARE(counters.devicesRegistered, 0);
    // One uplink of 4 bytes, the size of "data"; the registration packet is counted in neither
    // figure.
    QCOMPARE(counters.upMessages, 1u);
    QCOMPARE(counters.upBytes, 4u);
    QVERIFY(m_gateway->StatusLine().startsWith(QLatin1String("devices 0 (0 registered), up 1, down 0")));

    // Blocks of a device that left (or never joined) are not published.
    m_gateway->DeviceData(7, "late");
    m_gateway->DeviceData(99, "stranger");
    // Absence cannot be polled for, so a fixed wait gives stray publishes time to arrive before
    // the count is checked.
    QTest::qWait(200);
    QCOMPARE(subscriber.Count(), 1);
}

void TestGatewayBridge::binaryRegistrationAndUnit()
{
    QVERIFY(m_broker->Start());
    // Registration with non-printable bytes, one of them a NUL, so the id is derived as lowercase
    // hex.
    const QByteArray registration("\x01\x02\xAB\0\xFF", 5);
    // The lookup is keyed on the raw packet bytes, not on the derived id.
    m_gateway->SetUnitLookup([registration](const QByteArray& packet) {
        return packet == registration ? std::optional<QString>(QStringLiteral("泵站 3")) : std::nullopt;
    });
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "192.168.1.20:40000");
    m_gateway->DeviceData(1, registration);
    QCOMPARE(m_gateway->IdOf(1), std::optional<QString>("0102ab00ff"));
    // Waits for the exact bytes that StatusJson produces for the same inputs, then checks the
    // fields one by one.
    const QJsonObject status = Json(MqttTestClient::AwaitRetained(
        m_broker->Port(), "t/0102ab00ff/status",
        Gateway::StatusJson(true, kJoinTime, "192.168.1.20:40000", QStringLiteral("泵站 3"), registration, 0)));
    QCOMPARE(status["registration"].toString(), QStringLiteral("0102ab00ff"));
    QCOMPARE(status["registrationFormat"].toString(), QStringLiteral("hex"));
    QCOMPARE(status["unit"].toString(), QStringLiteral("泵站 3"));

    // A text registration without a unit in the table.
    m_gateway->DeviceJoined(2, "192.168.1.21:40000");
    m_gateway->DeviceData(2, "other");
    // An id missing from the table publishes "unit" as a null value.
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/other/status"))["unit"], QJsonValue());
}

void TestGatewayBridge::uplinkOrderAndBytes()
{
    QVERIFY(m_broker->Start());
    // The subscriber subscribes before the gateway starts, so no uplink can be published before it
    // listens.
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/+/up"));
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceJoined(2, "10.0.0.2:2");
    m_gateway->DeviceData(1, "A");
    m_gateway->DeviceData(2, "B");
    QList<QByteArray> expectedA;
    QList<QByteArray> expectedB;
    // Device 1 sends 300 blocks; device 2 sends one on every third index (0, 3, …, 297), i.e. 100
    // blocks, so 400 messages are awaited in all.
    for (int i = 0; i < 300; ++i) {
        m_gateway->DeviceData(1, Block(1, i));
        expectedA << Block(1, i);
        if (i % 3 == 0) {
            m_gateway->DeviceData(2, Block(2, i));
            expectedB << Block(2, i);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Count(), expectedA.size() + expectedB.size(), 10000);
    // Order is checked per device topic only; how the two devices interleave is not asserted.
    QCOMPARE(PayloadsOf(subscriber.On("t/A/up")), expectedA);
    QCOMPARE(PayloadsOf(subscriber.On("t/B/up")), expectedB);
}

void TestGatewayBridge::bigBlockSplit()
{
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/big/up"));
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "big");
    // One byte more than three maximum-size messages, so the split must give three full parts and
    // a 1-byte tail.
    QByteArray block(3 * Gateway::kMaxUpMessageBytes + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    m_gateway->DeviceData(1, block);
    m_gateway->DeviceData(1, "after");
    // Four parts of the big block plus the 5-byte "after" make 5 messages.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Count(), 5, 10000);
    const QList<QByteArray> parts = PayloadsOf(subscriber.Messages());
    QList<qsizetype> sizes;
    for (const QByteArray& part : parts)
        sizes << part.size();
    const qsizetype max = Gateway::kMaxUpMessageBytes;
    QCOMPARE(sizes, (QList<qsizetype>{max, max, max, 1, 5}));
    QCOMPARE(parts[0] + parts[1] + parts[2] + parts[3], block);
    // Each part counts as its own uplink message.
    QCOMPARE(m_gateway->GetCounters().upMessages, 5u);
}

void TestGatewayBridge::duplicateRegistrations()
{
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/+/up"));
    QVERIFY(StartGateway());
    // Three clients register the same id; the first keeps it and later ones get "~2" and "~3"
    // appended, after their client number order of registration.
    for (Gateway::ClientId client = 1; client <= 3; ++client) {
        m_gateway->DeviceJoined(client, QStringLiteral("10.0.0.%1:9").arg(client));
        m_gateway->DeviceData(client, "SAME");
    }
    QCOMPARE(m_gateway->IdOf(1), std::optional<QString>("SAME"));
    QCOMPARE(m_gateway->IdOf(2), std::optional<QString>("SAME~2"));
    QCOMPARE(m_gateway->IdOf(3), std::optional<QString>("SAME~3"));
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/SAME~2/status"))["address"].toString(),
                 QStringLiteral("10.0.0.2:9"));

    // Once client 1 leaves, the plain id is free again, so client 4 takes "SAME" rather than
    // another numbered suffix.
    m_gateway->DeviceLeft(1);
    m_gateway->DeviceJoined(4, "10.0.0.4:9");
    m_gateway->DeviceData(4, "SAME");
    QCOMPARE(m_gateway->IdOf(4), std::optional<QString>("SAME"));
    // The retained status of t/SAME now carries client 4's address, overwriting client 1's.
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/SAME/status"))["address"].toString(),
                 QStringLiteral("10.0.0.4:9"));

    m_gateway->DeviceData(2, "from 2");
    m_gateway->DeviceData(4, "from 4");
    QTRY_COMPARE(subscriber.Count(), 2);
    QCOMPARE(PayloadsOf(subscriber.On("t/SAME~2/up")), QList<QByteArray>{"from 2"});
    QCOMPARE(PayloadsOf(subscriber.On("t/SAME/up")), QList<QByteArray>{"from 4"});
}

void TestGatewayBridge::hostileRegistrationsStayUnderPrefix_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::newRow("multi-level wildcard") << QByteArray("#");
    QTest::newRow("single-level wildcard") << QByteArray("+");
    QTest::newRow("levels") << QByteArray("a/b/c");
    QTest::newRow("climb") << QByteArray("../../../etc");
    QTest::newRow("leading slash") << QByteArray("/x");
    QTest::newRow("system topic") << QByteArray("$SYS/broker/uptime");
    QTest::newRow("NUL") << QByteArray("a\0/#", 4);
    // 100000 slashes, checking both the topic-level rule and the length of the derived id.
    QTest::newRow("huge") << QByteArray(100000, '/');
    // Would collide with the gateway's own status topic t/gateway/status, so it has to be given
    // another id.
    QTest::newRow("the gateway's own id") << QByteArray("gateway");
    QTest::newRow("a numbered id") << QByteArray("gateway~2");
    QTest::newRow("percent") << QByteArray("%2F%23");
}

void TestGatewayBridge::hostileRegistrationsStayUnderPrefix()
{
    QFETCH(QByteArray, registration);
    QVERIFY(m_broker->Start());
    MqttTestClient everything({});
    QVERIFY(everything.Connect(m_broker->Port()));
    // A "#" subscriber sees every topic, so any publish outside the prefix would be caught.
    QVERIFY(everything.Subscribe("#"));
    QVERIFY(StartGateway());
    // Waits for the gateway's own status, then clears it so only messages caused by the device are
    // counted.
    QTRY_COMPARE(everything.On("t/gateway/status").size(), 1);
    everything.Clear();

    m_gateway->DeviceJoined(1, "10.6.6.6:666");
    m_gateway->DeviceData(1, registration);
    m_gateway->DeviceData(1, "payload");
    m_gateway->DeviceLeft(1);
    // Exactly three messages are expected: the online status, the uplink and the offline status.
    QTRY_COMPARE(everything.Count(), 3);
    // Extra wait so any further message published late would still show up in the count below.
    QTest::qWait(200);
    for (const auto& message : everything.Messages()) {
        // Exactly three levels means the derived id contains no slash; level 1 must be non-empty,
        // not "gateway", and free of wildcard, "$" and NUL characters.
        const QList<QByteArray> levels = message.topic.split('/');
        QVERIFY2(levels.size() == 3 && levels[0] == "t" && !levels[1].isEmpty()
                     && (levels[2] == "status" || levels[2] == "up"),
                 message.topic.constData());
        QVERIFY2(levels[1] != "gateway", message.topic.constData());
        for (const char c : levels[1])
            QVERIFY2(c != '+' && c != '#' && c != '$' && c != '\0', message.topic.constData());
    }
    QCOMPARE(everything.Count(), 3);
    // The gateway's own status is untouched.
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("online"));
}

void TestGatewayBridge::downlinkToConnectedDevice()
{
    QVERIFY(m_broker->Start());
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(5, "10.0.0.5:5");
    m_gateway->DeviceData(5, "A");
    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    // An 8-byte command containing a NUL and CR LF, passed to the device byte for byte.
    const QByteArray command("\x10\0\xFFset\r\n", 8);
    QVERIFY(application.Publish("t/A/down", command));
    QVERIFY(application.Publish("t/A/down", "second"));
    QTRY_COMPARE(m_sent.size(), 2);
    QCOMPARE(m_sent[0], qMakePair(Gateway::ClientId(5), command));
    QCOMPARE(m_sent[1], qMakePair(Gateway::ClientId(5), QByteArray("second")));
    const Gateway::Counters counters = m_gateway->GetCounters();
    QCOMPARE(counters.downMessages, 2u);
    // 8 bytes of the command plus 6 of "second" give 14.
    QCOMPARE(counters.downBytes, quint64(command.size() + 6));
    QCOMPARE(counters.downDropped, 0u);
}

void TestGatewayBridge::downlinkToDepartedDevice()
{
    QVERIFY(m_broker->Start());
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "B");
    // The device leaves 60 s after the join, which fixes "since" at 08:01:00.000Z.
    m_now = kJoinTime.addSecs(60);
    m_gateway->DeviceLeft(1);
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/B/status"))["state"].toString(),
                 QStringLiteral("offline"));

    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    QVERIFY(application.Publish("t/B/down", "one"));
    QVERIFY(application.Publish("t/B/down", "two"));
    // An id that never registered; its drop counts in the gateway total of 3 but in no device
    // status.
    QVERIFY(application.Publish("t/nobody/down", "three"));
    QTRY_COMPARE(m_gateway->GetCounters().downDropped, 3u);
    QVERIFY(m_sent.isEmpty());
    // The departed device's status counts its two; the time it left stays.
    QTRY_COMPARE_WITH_TIMEOUT(Json(MqttTestClient::Retained(m_broker->Port(), "t/B/status"))["downDropped"].toInt(), 2,
                              5000);
    const QJsonObject status = Json(MqttTestClient::Retained(m_broker->Port(), "t/B/status"));
    QCOMPARE(status["state"].toString(), QStringLiteral("offline"));
    QCOMPARE(status["since"].toString(), QStringLiteral("2025-05-20T08:01:00.000Z"));
    // No status is made up for an id that never registered.
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/nobody/status", 500), std::nullopt);

    // Back online: the count starts again with the new connection.
    m_gateway->DeviceJoined(2, "10.0.0.2:2");
    m_gateway->DeviceData(2, "B");
    QTRY_COMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/B/status"))["state"].toString(),
                 QStringLiteral("online"));
    // The new connection starts its own drop count at zero.
    QCOMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/B/status"))["downDropped"].toInt(), 0);
    QVERIFY(application.Publish("t/B/down", "four"));
    QTRY_COMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent[0], qMakePair(Gateway::ClientId(2), QByteArray("four")));
}

void TestGatewayBridge::downlinkThatCannotBeWritten()
{
    QVERIFY(m_broker->Start());
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "C");
    // From here the stub reports every write as failed.
    m_canSend = false;
    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    QVERIFY(application.Publish("t/C/down", "x"));
    QTRY_COMPARE(m_gateway->GetCounters().downDropped, 1u);
    QTRY_COMPARE_WITH_TIMEOUT(Json(MqttTestClient::Retained(m_broker->Port(), "t/C/status"))["downDropped"].toInt(), 1,
                              5000);
    // A failed write counts as a drop but does not mark the device offline.
    QCOMPARE(Json(MqttTestClient::Retained(m_broker->Port(), "t/C/status"))["state"].toString(),
             QStringLiteral("online"));
}

void TestGatewayBridge::retainedDownlinkNotReplayed()
{
    // The persistent configuration keeps the broker's stored messages, including the retained
    // command, across the kill and restart.
    QVERIFY(m_broker->Start(kPersistent));
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "D");
    MqttTestClient application({});
    QVERIFY(application.Connect(m_broker->Port()));
    // An application that publishes its command retained: the live delivery reaches the device.
    QVERIFY(application.Publish("t/D/down", "open valve", true));
    QTRY_COMPARE(m_sent.size(), 1);

    // The broker restarts with the stored message; the gateway subscribes again and the broker
    // replays it, marked retained. The device must not get the old command a second time.
    m_broker->Kill();
    // After the kill the link goes to Waiting; the restart then lets it connect and subscribe
    // again.
    QVERIFY(WaitForState(m_gateway->Link(), State::Waiting));
    QVERIFY(m_broker->Restart());
    QVERIFY(WaitForState(m_gateway->Link(), State::Connected));
    // The replayed retained command is counted as dropped instead of sent, so m_sent still holds
    // only the live delivery.
    QTRY_COMPARE(m_gateway->GetCounters().downDropped, 1u);
    QCOMPARE(m_sent.size(), 1);
}

void TestGatewayBridge::brokerAbsentAtStart()
{
    // A subscriber with a persistent session, made while the broker ran once.
    QVERIFY(m_broker->Start(kPersistent));
    // Id "app" with cleanSession false: the broker keeps its subscription and queues messages for
    // it across the termination.
    MqttTestClient subscriber({"app", false, {}, {}, {}});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/E/#"));
    m_broker->Terminate();

    // Start succeeds with no broker listening; the link only reaches Waiting.
    QVERIFY(m_gateway->Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(m_gateway->Link(), State::Waiting));
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "E");
    QList<QByteArray> expected;
    for (int i = 0; i < 50; ++i) {
        m_gateway->DeviceData(1, Block(1, i));
        expected << Block(1, i);
    }
    // Blocks are counted as uplinks when handed to the link, even with the broker down; the
    // registration "E" is not counted, so 50.
    QCOMPARE(m_gateway->GetCounters().upMessages, 50u);

    QVERIFY(m_broker->Restart());
    QVERIFY(WaitForState(m_gateway->Link(), State::Connected));
    // 1 status plus 50 blocks; the longer timeout allows for the link's reconnect delay.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Count(), 51, 15000);
    // The status first, then the blocks in order.
    const QList<MqttTestClient::Message> received = subscriber.Messages();
    QCOMPARE(received[0].topic, QByteArray("t/E/status"));
    QCOMPARE(Json(received[0].payload)["state"].toString(), QStringLiteral("online"));
    QCOMPARE(PayloadsOf(subscriber.On("t/E/up")), expected);
    // The link's buffer held all 50 blocks through the outage and dropped none.
    QCOMPARE(m_gateway->GetCounters().link.dropped, 0u);
}

void TestGatewayBridge::stopPublishesOffline()
{
    QVERIFY(m_broker->Start());
    QVERIFY(StartGateway());
    m_gateway->DeviceJoined(1, "10.0.0.1:1");
    m_gateway->DeviceData(1, "F1");
    m_gateway->DeviceJoined(2, "10.0.0.2:2");
    m_gateway->DeviceData(2, "F2");
    // Has no id, so the stop publishes no status for it.
    m_gateway->DeviceJoined(3, "10.0.0.3:3");  // never registers
    QSignalSpy stopped(m_gateway.get(), &Gateway::Stopped);
    // Stop stamps offline statuses at 5 s after the join, 08:00:05.000Z.
    m_now = kJoinTime.addSecs(5);
    m_gateway->Stop();
    // Stopped may already have been emitted inside Stop, so the count is checked before waiting
    // for the signal.
    QVERIFY(stopped.count() == 1 || stopped.wait(5000));
    for (const char* topic : {"t/F1/status", "t/F2/status"}) {
        const QJsonObject status = Json(MqttTestClient::Retained(m_broker->Port(), topic));
        QCOMPARE(status["state"].toString(), QStringLiteral("offline"));
        QCOMPARE(status["since"].toString(), QStringLiteral("2025-05-20T08:00:05.000Z"));
    }
    // The gateway's own status is the plain string "offline", not JSON.
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("offline"));
    QCOMPARE(m_gateway->GetCounters().devicesConnected, 0);

    // The server closing its connections afterwards changes nothing.
    m_gateway->DeviceLeft(1);
    m_gateway->DeviceData(2, "late");
    // Only registrations came before the stop and later data is ignored, so no uplink was ever
    // counted.
    QCOMPARE(m_gateway->GetCounters().upMessages, 0u);
}

QTEST_GUILESS_MAIN(TestGatewayBridge)
#include "tst_gateway_bridge.moc"
