// The broker link against a real mosquitto started by the test on a free port of 127.0.0.1:
// connection state, the gateway's status and last will, QoS 1 uplink order and bytes, outages
// (broker absent at start, killed and restarted), the buffer's bound, the reconnect back-off,
// password and TLS authentication, and downlink reception.
#include "GatewayTestKit.h"
#include "MqttBroker.h"
#include "MqttLink.h"
#include "MqttTestClient.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

using namespace GatewayTestKit;
using State = MqttLink::State;

// A broker whose subscribers' sessions and stored messages survive a kill and a restart.
const MqttBroker::Config kPersistent{{}, {}, {}, true};

namespace {

// Payloads that a text path would damage: NUL, bytes that are not UTF-8, a lone CR.
QByteArray Payload(int i)
{
    QByteArray bytes = QByteArray::number(i) + ':';
    bytes += QByteArray("\0\xFF\xC3\x28\x80\r", 6);
    bytes += QByteArray(i % 50, static_cast<char>(i & 0xFF));
    return bytes;
}

QList<QByteArray> Payloads(int from, int to)
{
    QList<QByteArray> payloads;
    for (int i = from; i <= to; ++i)
        payloads << Payload(i);
    return payloads;
}

QList<QByteArray> PayloadsOf(const QList<MqttTestClient::Message>& messages)
{
    QList<QByteArray> payloads;
    for (const auto& message : messages)
        payloads << message.payload;
    return payloads;
}

}  // namespace

class TestMqttLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void connectsAnnouncesAndStops();
    void lastWillWhenKilled();
    void uplinkOrderAndBytes();
    void brokerAbsentAtStart();
    void brokerKilledAndRestarted();
    void connectionLossResendsInFlight();
    void dropsCountedPastBound();
    void boundHoldsWhileDown();
    void reconnectBackOff();
    void stopWhileDisconnected();
    void stopFromStateHandler();
    void stopThatCannotFlush();
    void passwordFile();
    void tlsWithCaFile();
    void unusableCaFileRefusedAtStart_data();
    void unusableCaFileRefusedAtStart();
    void downlinkReceived();

private:
    // A subscriber with a persistent session on "t/+/up", so it misses nothing across a restart.
    std::unique_ptr<MqttTestClient> PersistentSubscriber();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MqttBroker> m_broker;
};

void TestMqttLink::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_broker = std::make_unique<MqttBroker>(m_dir->path());
}

void TestMqttLink::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning("broker log:\n%s", qPrintable(m_broker->Log()));
    m_broker.reset();
    m_dir.reset();
}

std::unique_ptr<MqttTestClient> TestMqttLink::PersistentSubscriber()
{
    auto subscriber = std::make_unique<MqttTestClient>(MqttTestClient::Options{"subscriber", false, {}, {}, {}});
    if (!subscriber->Connect(m_broker->Port()) || !subscriber->Subscribe("t/+/up"))
        return nullptr;
    return subscriber;
}

void TestMqttLink::connectsAnnouncesAndStops()
{
    QVERIFY(m_broker->Start());
    MqttLink link;
    StateLog log(link);
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Connected));
    QCOMPARE(log.states, (QList<State>{State::Connecting, State::Connected}));
    QCOMPARE(link.GetCounters().connects, 1u);
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("online"));

    // A second start while running is refused and changes nothing.
    QVERIFY(!link.Start(LinkOptions(*m_broker)));

    QSignalSpy stopped(&link, &MqttLink::Stopped);
    link.Stop();
    QVERIFY(stopped.wait(5000) || stopped.count() == 1);
    QCOMPARE(link.GetState(), State::Stopped);
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("offline"));
    // The broker saw a clean DISCONNECT, not a lost connection.
    QVERIFY2(m_broker->Log().contains(QLatin1String("disconnected.")), qPrintable(m_broker->Log()));

    // The stopped link can start again.
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Connected));
    QCOMPARE(MqttTestClient::AwaitRetained(m_broker->Port(), "t/gateway/status", "online"), QByteArray("online"));
}

void TestMqttLink::lastWillWhenKilled()
{
    QVERIFY(m_broker->Start());
    QProcess holder;
    holder.start(QStringLiteral(LINK_HOLDER_PATH), {m_broker->Url(), QStringLiteral("t")});
    QVERIFY(holder.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("connected"); }, 10000));
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("online"));

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    QCOMPARE(MqttTestClient::AwaitRetained(m_broker->Port(), "t/gateway/status", "offline"), QByteArray("offline"));
}

void TestMqttLink::uplinkOrderAndBytes()
{
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/+/up"));
    MqttLink link;
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Connected));

    // More than the in-flight window, so the buffer hands them over in several rounds.
    constexpr int kCount = 3 * MqttLink::kMaxInFlight + 17;
    for (int i = 1; i <= kCount; ++i)
        link.Publish("t/d/up", Payload(i));
    link.Publish("t/d/up", QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Count(), kCount + 1, 10000);
    QList<QByteArray> expected = Payloads(1, kCount);
    expected << QByteArray();
    QCOMPARE(PayloadsOf(subscriber.On("t/d/up")), expected);
    for (const auto& message : subscriber.Messages())
        QVERIFY(!message.retained);
    QTRY_COMPARE(link.GetCounters().delivered, quint64(kCount + 1));
    QCOMPARE(link.GetCounters().inFlight, 0);
    QCOMPARE(link.GetCounters().dropped, 0u);
}

void TestMqttLink::brokerAbsentAtStart()
{
    // The subscriber's persistent session is made first, then the broker goes away.
    QVERIFY(m_broker->Start(kPersistent));
    auto subscriber = PersistentSubscriber();
    QVERIFY(subscriber);
    m_broker->Terminate();

    MqttLink link;
    StateLog log(link);
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Waiting));
    QVERIFY2(log.LastReason().contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(log.LastReason()));
    for (int i = 1; i <= 200; ++i)
        link.Publish("t/d/up", Payload(i));
    QCOMPARE(link.GetCounters().waiting, 200);

    QVERIFY(m_broker->Restart());
    QVERIFY(WaitForState(link, State::Connected));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber->Count(), 200, 15000);
    QCOMPARE(PayloadsOf(subscriber->On("t/d/up")), Payloads(1, 200));
    QCOMPARE(link.GetCounters().dropped, 0u);
    QCOMPARE(MqttTestClient::Retained(m_broker->Port(), "t/gateway/status"), std::optional<QByteArray>("online"));
}

void TestMqttLink::brokerKilledAndRestarted()
{
    QVERIFY(m_broker->Start(kPersistent));
    auto subscriber = PersistentSubscriber();
    QVERIFY(subscriber);
    MqttLink link;
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Connected));
    for (int i = 1; i <= 100; ++i)
        link.Publish("t/d/up", Payload(i));
    QTRY_COMPARE_WITH_TIMEOUT(link.GetCounters().delivered, 100u, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber->Count(), 100, 10000);

    m_broker->Kill();
    QVERIFY(WaitForState(link, State::Waiting));
    for (int i = 101; i <= 300; ++i)
        link.Publish("t/d/up", Payload(i));
    QCOMPARE(link.GetCounters().waiting, 200);

    QVERIFY(m_broker->Restart());
    QVERIFY(WaitForState(link, State::Connected));
    const QList<QByteArray> before = Payloads(1, 100);
    const auto after = [&] {
        // The broker, killed with SIGKILL, may resend messages it had saved as queued for the
        // subscriber before its PUBACKs (QoS 1 is at least once on that hop too): those are
        // the broker's, so only what the link sent after the restart is looked at.
        QList<QByteArray> later;
        for (const QByteArray& payload : PayloadsOf(subscriber->On("t/d/up")).mid(100)) {
            if (!before.contains(payload))
                later << payload;
        }
        return later;
    };
    QTRY_VERIFY_WITH_TIMEOUT(after().size() >= 200, 15000);
    QTest::qWait(300);
    QCOMPARE(PayloadsOf(subscriber->On("t/d/up")).mid(0, 100), before);
    // Every buffered message once, in order.
    QCOMPARE(after(), Payloads(101, 300));
    QCOMPARE(link.GetCounters().dropped, 0u);
    QCOMPARE(link.GetCounters().connects, 2u);
}

void TestMqttLink::connectionLossResendsInFlight()
{
    // The link's connection breaks while messages are in flight; the broker stays up, so what
    // the subscriber gets shows exactly what the link sent.
    QVERIFY(m_broker->Start());
    MqttTestClient subscriber({});
    QVERIFY(subscriber.Connect(m_broker->Port()));
    QVERIFY(subscriber.Subscribe("t/+/up"));
    TcpProxy proxy(m_broker->Port());
    QVERIFY(proxy.Listen());
    MqttLink link;
    MqttLink::Options options = LinkOptions(*m_broker);
    options.url = proxy.Url();
    QVERIFY(link.Start(options));
    QVERIFY(WaitForState(link, State::Connected));

    constexpr int kCount = 3000;
    for (int i = 1; i <= kCount; ++i)
        link.Publish("t/d/up", Payload(i));
    QTRY_VERIFY_WITH_TIMEOUT(link.GetCounters().delivered >= 300, 10000);
    QVERIFY(link.GetCounters().inFlight > 0);
    proxy.CutAll();
    QVERIFY(WaitForState(link, State::Waiting));
    QVERIFY(WaitForState(link, State::Connected));
    QCOMPARE(proxy.Accepted(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(link.GetCounters().delivered, quint64(kCount), 20000);
    QTest::qWait(300);
    // At least once, in order: a message whose PUBACK was lost with the connection comes again.
    const QList<QByteArray> received = PayloadsOf(subscriber.On("t/d/up"));
    QList<QByteArray> first;
    QSet<QByteArray> seen;
    for (const QByteArray& payload : received) {
        if (!seen.contains(payload)) {
            seen.insert(payload);
            first << payload;
        }
    }
    QCOMPARE(first, Payloads(1, kCount));
    QVERIFY2(received.size() - first.size() <= MqttLink::kMaxInFlight, qPrintable(QString::number(received.size())));
    QCOMPARE(link.GetCounters().dropped, 0u);
}

void TestMqttLink::dropsCountedPastBound()
{
    QVERIFY(m_broker->Start(kPersistent));
    auto subscriber = PersistentSubscriber();
    QVERIFY(subscriber);
    MqttLink link;
    MqttLink::Options options = LinkOptions(*m_broker);
    options.buffer = {50, 1 << 20};
    QVERIFY(link.Start(options));
    QVERIFY(WaitForState(link, State::Connected));

    m_broker->Kill();
    QVERIFY(WaitForState(link, State::Waiting));
    for (int i = 1; i <= 80; ++i)
        link.Publish("t/d/up", Payload(i));
    QCOMPARE(link.GetCounters().dropped, 30u);
    QCOMPARE(link.GetCounters().waiting, 50);

    QVERIFY(m_broker->Restart());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber->Count(), 50, 15000);
    // The oldest went; the newest 50 arrive in order.
    QCOMPARE(PayloadsOf(subscriber->On("t/d/up")), Payloads(31, 80));
    QTest::qWait(300);
    QCOMPARE(subscriber->Count(), 50);
}

void TestMqttLink::boundHoldsWhileDown()
{
    // Nothing listens on the port: every message waits, within the bound.
    QVERIFY(m_broker->Start());
    m_broker->Kill();
    MqttLink link;
    MqttLink::Options options = LinkOptions(*m_broker);
    options.buffer = {1000, 256 * 1024};
    QVERIFY(link.Start(options));
    QVERIFY(WaitForState(link, State::Waiting));
    const QByteArray topic("t/d/up");
    const QByteArray block(1024, 'b');
    qsizetype highest = 0;
    for (int i = 0; i < 20000; ++i) {
        link.Publish(topic, block);
        highest = qMax(highest, link.GetCounters().bufferedBytes);
    }
    const MqttLink::Counters counters = link.GetCounters();
    QVERIFY(highest <= options.buffer.maxBytes);
    QCOMPARE(counters.waiting, options.buffer.maxBytes / (topic.size() + block.size()));
    QCOMPARE(counters.dropped, quint64(20000 - counters.waiting));
}

void TestMqttLink::reconnectBackOff()
{
    QVERIFY(m_broker->Start());
    m_broker->Kill();
    MqttLink link;
    StateLog log(link);
    MqttLink::Options options = LinkOptions(*m_broker);
    options.retryMinMs = 100;
    options.retryMaxMs = 300;
    QVERIFY(link.Start(options));
    QTRY_VERIFY_WITH_TIMEOUT(log.Count(State::Connecting) >= 7, 10000);
    QList<qint64> attempts;
    for (qsizetype i = 0; i < log.states.size(); ++i) {
        if (log.states[i] == State::Connecting)
            attempts << log.times[i];
    }
    // Waits of 100, 200, then 300 ms: doubling from the minimum up to the maximum. Timers never
    // fire early by more than a few percent; late is possible on a busy machine, so only the
    // cap is checked from above, with room to spare (uncapped, the sixth wait would be 3.2 s).
    const qint64 expected[] = {100, 200, 300, 300, 300, 300};
    for (int i = 0; i < 6; ++i) {
        const qint64 wait = attempts[i + 1] - attempts[i];
        QVERIFY2(wait >= expected[i] * 95 / 100, qPrintable(QStringLiteral("wait %1: %2 ms").arg(i).arg(wait)));
    }
    QVERIFY2(attempts[6] - attempts[5] < 1500, qPrintable(QString::number(attempts[6] - attempts[5])));
    QVERIFY(log.LastReason().contains(QLatin1String("refused"), Qt::CaseInsensitive));

    // A successful connect starts the back-off again from the minimum.
    QVERIFY(m_broker->Restart());
    QVERIFY(WaitForState(link, State::Connected, 5000));
    m_broker->Kill();
    QVERIFY(WaitForState(link, State::Waiting));
    const qsizetype lost = log.states.size();
    QTRY_VERIFY_WITH_TIMEOUT(log.states.mid(lost).contains(State::Connecting), 5000);
    const qint64 retry = log.times[log.states.indexOf(State::Connecting, lost)] - log.times[lost - 1];
    QVERIFY2(retry < 1000, qPrintable(QString::number(retry)));
}

void TestMqttLink::stopWhileDisconnected()
{
    QVERIFY(m_broker->Start());
    m_broker->Kill();
    MqttLink link;
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Waiting));
    for (int i = 0; i < 10; ++i)
        link.Publish("t/d/up", Payload(i));
    QSignalSpy stopped(&link, &MqttLink::Stopped);
    link.Stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(link.GetState(), State::Stopped);
    QCOMPARE(link.Buffer().Undelivered(), 10u);
    // No further attempt after the stop.
    QVERIFY(m_broker->Restart());
    QTest::qWait(600);
    QCOMPARE(link.GetState(), State::Stopped);
}

void TestMqttLink::stopFromStateHandler()
{
    // A server that gives up when the broker cannot be reached stops the link from its handler
    // of the state change; no attempt may follow.
    QVERIFY(m_broker->Start());
    m_broker->Kill();
    MqttLink link;
    StateLog log(link);
    connect(&link, &MqttLink::StateChanged, this, [&link](MqttLink::State state) {
        if (state == State::Waiting)
            link.Stop();
    });
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Stopped));
    QTest::qWait(2 * LinkOptions(*m_broker).retryMinMs + 200);
    QCOMPARE(log.states, (QList<State>{State::Connecting, State::Waiting, State::Stopping, State::Stopped}));
}

void TestMqttLink::stopThatCannotFlush()
{
    // The broker takes the messages but its PUBACKs never come back: the stop cannot get its
    // "offline" through in time. It must then close without a DISCONNECT, so that the broker's
    // last will says "offline" rather than the status staying "online".
    QVERIFY(m_broker->Start());
    TcpProxy proxy(m_broker->Port());
    QVERIFY(proxy.Listen());
    MqttLink link;
    MqttLink::Options options = LinkOptions(*m_broker);
    options.url = proxy.Url();
    QVERIFY(link.Start(options));
    QVERIFY(WaitForState(link, State::Connected));
    QCOMPARE(MqttTestClient::AwaitRetained(m_broker->Port(), "t/gateway/status", "online"), QByteArray("online"));
    proxy.HoldReplies(true);
    for (int i = 0; i < 2 * MqttLink::kMaxInFlight; ++i)
        link.Publish("t/d/up", Payload(i));
    QCOMPARE(link.GetCounters().inFlight, MqttLink::kMaxInFlight);

    QSignalSpy stopped(&link, &MqttLink::Stopped);
    link.Stop(300);
    QVERIFY(stopped.wait(5000));
    QCOMPARE(link.GetState(), State::Stopped);
    QVERIFY(link.Buffer().Undelivered() > 0);
    QCOMPARE(MqttTestClient::AwaitRetained(m_broker->Port(), "t/gateway/status", "offline"), QByteArray("offline"));
}

void TestMqttLink::passwordFile()
{
    const QString passwords = MqttBroker::MakePasswordFile(m_dir->path(), "gateway", "pa ss-w0rd");
    QVERIFY(!passwords.isEmpty());
    QVERIFY(m_broker->Start({{}, {}, passwords}));

    MqttLink link;
    MqttLink::Options options = LinkOptions(*m_broker);
    options.credentialsFile = WriteCredentials(m_dir->path(), "gateway", "pa ss-w0rd");
    QString warning;
    QVERIFY(link.Start(options, &warning));
    QVERIFY(warning.isEmpty());
    QVERIFY(WaitForState(link, State::Connected));
    link.Stop();
    QVERIFY(WaitForState(link, State::Stopped));

    // A wrong password is refused, reported and tried again, never connected.
    options.credentialsFile = WriteCredentials(m_dir->path(), "gateway", "wrong");
    StateLog log(link);
    QVERIFY(link.Start(options));
    QTRY_VERIFY_WITH_TIMEOUT(log.Count(State::Connecting) >= 3, 10000);
    QCOMPARE(log.Count(State::Connected), 0);
    QVERIFY2(log.LastReason().contains(QLatin1String("not authori"), Qt::CaseInsensitive),
             qPrintable(log.LastReason()));
    QVERIFY(!log.LastReason().contains(QLatin1String("wrong")));
    link.Stop();

    // Without credentials: refused as well.
    MqttLink anonymous;
    StateLog anonymousLog(anonymous);
    QVERIFY(anonymous.Start(LinkOptions(*m_broker)));
    QTRY_VERIFY_WITH_TIMEOUT(anonymousLog.Count(State::Waiting) >= 1, 10000);
    QCOMPARE(anonymousLog.Count(State::Connected), 0);
}

void TestMqttLink::tlsWithCaFile()
{
    const QString dir = m_dir->path();
    QVERIFY(MakeCa(dir, "ca"));
    QVERIFY(MakeCa(dir, "otherca"));
    QVERIFY(MakeServerCertificate(dir, "ca", "server", "IP:127.0.0.1"));
    QVERIFY(MakeServerCertificate(dir, "ca", "elsewhere", "DNS:broker.elsewhere.example"));
    const auto path = [&dir](const QString& name) { return QDir(dir).filePath(name); };

    QVERIFY(m_broker->Start({path("server.crt"), path("server.key"), {}}));
    QVERIFY(m_broker->Url().startsWith(QLatin1String("mqtts://")));
    {
        MqttLink link;
        MqttLink::Options options = LinkOptions(*m_broker);
        options.caFile = path("ca.crt");
        QVERIFY(link.Start(options));
        QVERIFY(WaitForState(link, State::Connected));
        link.Publish("t/d/up", Payload(1));
        QTRY_COMPARE(link.GetCounters().delivered, 1u);
    }
    {
        // A broker certificate from a CA the link does not trust.
        MqttLink link;
        StateLog log(link);
        MqttLink::Options options = LinkOptions(*m_broker);
        options.caFile = path("otherca.crt");
        QVERIFY(link.Start(options));
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(State::Waiting) >= 2, 10000);
        QCOMPARE(log.Count(State::Connected), 0);
        QVERIFY2(log.LastReason().contains(QLatin1String("certificate verify failed")), qPrintable(log.LastReason()));
    }
    {
        // Plain MQTT to the TLS listener does not get through either.
        MqttLink link;
        StateLog log(link);
        MqttLink::Options options = LinkOptions(*m_broker);
        options.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(m_broker->Port());
        QVERIFY(link.Start(options));
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(State::Waiting) >= 1, 10000);
        QCOMPARE(log.Count(State::Connected), 0);
    }
    m_broker->Kill();

    // A certificate from the trusted CA, but for another name than the one connected to.
    QVERIFY(m_broker->Start({path("elsewhere.crt"), path("elsewhere.key"), {}}));
    {
        MqttLink link;
        StateLog log(link);
        MqttLink::Options options = LinkOptions(*m_broker);
        options.caFile = path("ca.crt");
        QVERIFY(link.Start(options));
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(State::Waiting) >= 2, 10000);
        QCOMPARE(log.Count(State::Connected), 0);
        QVERIFY2(log.LastReason().contains(QLatin1String("certificate verify failed")), qPrintable(log.LastReason()));
    }
}

void TestMqttLink::unusableCaFileRefusedAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QString("absent.crt") << QByteArray() << QString("does not exist");
    QTest::newRow("empty") << QString("empty.crt") << QByteArray("") << QString("holds no PEM certificate");
    QTest::newRow("not PEM") << QString("passwd") << QByteArray("root:x:0:0:root:/root:/bin/bash\n")
                             << QString("holds no PEM certificate");
    QTest::newRow("a key, no certificate")
        << QString("key.pem") << QByteArray("-----BEGIN PRIVATE KEY-----\nMIG\n-----END PRIVATE KEY-----\n")
        << QString("holds no PEM certificate");
    QTest::newRow("a folder") << QString("folder") << QByteArray() << QString("is not a regular file");
    QTest::newRow("a device") << QString("/dev/zero") << QByteArray() << QString("is not a regular file");
}

// A CA file that cannot be a CA (the administrator named the wrong file) ends the start with
// the reason, instead of a retry every 30 s with a TLS error that never mends.
void TestMqttLink::unusableCaFileRefusedAtStart()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QDir(m_dir->path()).filePath(name);
    if (name == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (!name.startsWith(QLatin1Char('/')) && name != QLatin1String("absent.crt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    MqttLink link;
    MqttLink::Options options;
    options.url = QStringLiteral("mqtts://127.0.0.1:1");
    options.caFile = path;
    const Result<> started = link.Start(options);
    QVERIFY(!started);
    QVERIFY2(started.error().contains(reason), qPrintable(started.error()));
    QCOMPARE(link.GetState(), State::Stopped);
}

void TestMqttLink::downlinkReceived()
{
    QVERIFY(m_broker->Start());
    MqttTestClient publisher({});
    QVERIFY(publisher.Connect(m_broker->Port()));
    // Stored before the link subscribes: the broker replays it, marked retained.
    QVERIFY(publisher.Publish("t/old/down", "stale", true));

    MqttLink link;
    QList<std::tuple<QByteArray, QByteArray, bool>> received;
    connect(&link, &MqttLink::MessageReceived, this,
            [&received](const QByteArray& topic, const QByteArray& payload, bool retained) {
                received << std::make_tuple(topic, payload, retained);
            });
    QVERIFY(link.Start(LinkOptions(*m_broker)));
    QVERIFY(WaitForState(link, State::Connected));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0], std::make_tuple(QByteArray("t/old/down"), QByteArray("stale"), true));

    const QByteArray command("\x01\0\xFFon\r\n", 7);
    QVERIFY(publisher.Publish("t/dev/down", command));
    QVERIFY(publisher.Publish("t/dev/other", "not a downlink"));
    QVERIFY(publisher.Publish("elsewhere/dev/down", "other prefix"));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received[1], std::make_tuple(QByteArray("t/dev/down"), command, false));
    QTest::qWait(200);
    QCOMPARE(received.size(), 2);
}

QTEST_GUILESS_MAIN(TestMqttLink)
#include "tst_gateway_link.moc"
