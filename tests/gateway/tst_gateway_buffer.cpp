// The broker link's bounded uplink buffer, its option parsers and the credentials file.
#include "MqttCredentials.h"
#include "MqttLink.h"
#include "UplinkBuffer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes every waiting message (as a connected link would) and acknowledges it; the payloads
// in the order taken.
QList<QByteArray> DrainDelivered(UplinkBuffer& buffer)
{
    QList<QByteArray> payloads;
    // TakeNext moves the next waiting message into flight; Delivered with its seq releases it, so
    // the loop ends only once nothing waits.
    while (const auto message = buffer.TakeNext()) {
        payloads << message->payload;
        buffer.Delivered(message->seq);
    }
    return payloads;
}

QByteArray Numbered(int i) { return QByteArray::number(i); }

}  // namespace

// Covers the buffer and also the link's static parsers, the credentials reader and Start's
// refusals, which need no broker.
class TestUplinkBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsOrderAcrossKinds();
    void dropsOldestPastCount();
    void dropsOldestPastBytes();
    void boundHoldsUnderFlood();
    void inFlightCountsTowardsBound();
    void lostConnectionResendsInOrder();
    void stateReplacesWaitingState();
    void stateNeverDropped();
    void newerStateWinsOverReturnedOne();
    void waitingStatesBounded();
    void rejectCountsAsDropped();
    void clearCountsUndelivered();

    void parseUrl_data();
    void parseUrl();
    void parseBufferOption_data();
    void parseBufferOption();
    void credentials_data();
    void credentials();
    void credentialsWorldReadableWarns();
    void credentialsFromOddFiles_data();
    void credentialsFromOddFiles();
    void startRefusesBadOptions_data();
    void startRefusesBadOptions();
};

void TestUplinkBuffer::keepsOrderAcrossKinds()
{
    UplinkBuffer buffer;
    buffer.PushUplink("t/up", "1");
    buffer.PushState("t/status", "s1");
    buffer.PushUplink("t/up", "2");
    // Uplinks and states leave in the order pushed; afterwards the counters of held uplinks and
    // bytes are back at zero.
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"1", "s1", "2"}));
    QCOMPARE(buffer.DeliveredCount(), 3u);
    QCOMPARE(buffer.UplinkCount(), 0);
    QCOMPARE(buffer.UplinkBytes(), 0);
}

void TestUplinkBuffer::dropsOldestPastCount()
{
    // Bound of 3 messages with ample bytes: pushing 1 to 5 drops 1 and 2, the oldest.
    UplinkBuffer buffer({3, 1 << 20});
    for (int i = 1; i <= 5; ++i)
        buffer.PushUplink("t", Numbered(i));
    QCOMPARE(buffer.Dropped(), 2u);
    QCOMPARE(buffer.UplinkCount(), 3);
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"3", "4", "5"}));
}

void TestUplinkBuffer::dropsOldestPastBytes()
{
    // Each message counts topic + payload: 1 + 9 = 10 bytes.
    UplinkBuffer buffer({100, 25});
    for (int i = 1; i <= 4; ++i)
        buffer.PushUplink("t", QByteArray(8, 'a') + Numbered(i));
    QCOMPARE(buffer.UplinkBytes(), 20);
    QCOMPARE(buffer.Dropped(), 2u);
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"aaaaaaaa3", "aaaaaaaa4"}));
    // A message larger than the whole bound is dropped itself.
    buffer.PushUplink("t", QByteArray(30, 'b'));
    QCOMPARE(buffer.UplinkCount(), 0);
    QCOMPARE(buffer.Dropped(), 3u);
}

void TestUplinkBuffer::boundHoldsUnderFlood()
{
    const UplinkBuffer::Limits limits{1000, 256 * 1024};
    UplinkBuffer buffer(limits);
    // 50 MB offered while nothing is taken: what is held never passes the bound.
    const QByteArray payload(5000, 'p');
    qsizetype highestCount = 0;
    qsizetype highestBytes = 0;
    for (int i = 0; i < 10000; ++i) {
        // The 8-byte topic counts too, so each push weighs 5008 bytes.
        buffer.PushUplink("dtu/x/up", payload);
        highestCount = qMax(highestCount, buffer.UplinkCount());
        highestBytes = qMax(highestBytes, buffer.UplinkBytes());
    }
    QVERIFY(highestCount <= limits.maxCount);
    QVERIFY(highestBytes <= limits.maxBytes);
    const qsizetype held = buffer.UplinkCount();
    // 262144 / 5008 is 52 by integer division, since 53 would need 265424 bytes; the byte bound
    // binds before the 1000-message bound.
    QCOMPARE(held, limits.maxBytes / (payload.size() + 8));
    QCOMPARE(buffer.Dropped(), quint64(10000 - held));
}

void TestUplinkBuffer::inFlightCountsTowardsBound()
{
    UplinkBuffer buffer({4, 1 << 20});
    for (int i = 1; i <= 3; ++i)
        buffer.PushUplink("t", Numbered(i));
    const auto first = buffer.TakeNext();
    const auto second = buffer.TakeNext();
    QVERIFY(first && second);
    QCOMPARE(buffer.InFlightCount(), 2);
    for (int i = 4; i <= 6; ++i)
        buffer.PushUplink("t", Numbered(i));
    // In flight: 1, 2. Waiting: 3..6 would be six in all; the oldest waiting go.
    QCOMPARE(buffer.UplinkCount(), 4);
    // In-flight messages are never dropped, so the two oldest waiting, 3 and 4, go instead.
    QCOMPARE(buffer.Dropped(), 2u);
    buffer.Delivered(first->seq);
    buffer.Delivered(second->seq);
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"5", "6"}));
}

void TestUplinkBuffer::lostConnectionResendsInOrder()
{
    UplinkBuffer buffer;
    for (int i = 1; i <= 6; ++i)
        buffer.PushUplink("t", Numbered(i));
    const auto one = buffer.TakeNext();
    const auto two = buffer.TakeNext();
    const auto three = buffer.TakeNext();
    buffer.Delivered(two->seq);  // PUBACKs may come in any order
    buffer.PushUplink("t", "7");
    // Unacknowledged in-flight messages 1 and 3 go back ahead of the waiting ones in their
    // original order; 2 was acknowledged and is not resent.
    buffer.ReturnInFlight();
    QCOMPARE(buffer.InFlightCount(), 0);
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"1", "3", "4", "5", "6", "7"}));
    Q_UNUSED(one);
    Q_UNUSED(three);
}

void TestUplinkBuffer::stateReplacesWaitingState()
{
    UplinkBuffer buffer;
    buffer.PushState("a/status", "online");
    buffer.PushUplink("a/up", "x");
    buffer.PushState("b/status", "online");
    buffer.PushState("a/status", "offline");
    // The newer a/status removes the waiting one and queues at the end, after x and b/status;
    // WaitingCount covers states and uplinks.
    QCOMPARE(buffer.WaitingCount(), 3);
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"x", "online", "offline"}));
}

void TestUplinkBuffer::stateNeverDropped()
{
    // The count bound of 2 applies to uplinks only: 1 to 3 are dropped while the earlier state
    // survives.
    UplinkBuffer buffer({2, 1 << 20});
    buffer.PushState("a/status", "online");
    for (int i = 1; i <= 5; ++i)
        buffer.PushUplink("a/up", Numbered(i));
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"online", "4", "5"}));
}

void TestUplinkBuffer::newerStateWinsOverReturnedOne()
{
    UplinkBuffer buffer;
    buffer.PushState("a/status", "online");
    QVERIFY(buffer.TakeNext());
    buffer.PushState("a/status", "offline");
    // The returned "online" is discarded because a newer state for the same topic already waits.
    buffer.ReturnInFlight();
    QCOMPARE(DrainDelivered(buffer), (QList<QByteArray>{"offline"}));
}

void TestUplinkBuffer::waitingStatesBounded()
{
    // Devices with ever new ids during an outage: one waiting status per topic, within a bound.
    UplinkBuffer buffer;
    const qsizetype extra = 10;
    // Ten topics past the bound: the oldest ten are dropped, so the first taken is t/10/status.
    for (qsizetype i = 0; i < UplinkBuffer::kMaxWaitingStates + extra; ++i)
        buffer.PushState("t/" + QByteArray::number(i) + "/status", "offline");
    QCOMPARE(buffer.WaitingCount(), UplinkBuffer::kMaxWaitingStates);
    QCOMPARE(buffer.StatesDropped(), quint64(extra));
    QCOMPARE(buffer.TakeNext()->topic, "t/" + QByteArray::number(extra) + "/status");
    // A newer state for a waiting topic replaces it and drops nothing.
    buffer.PushState("t/20/status", "online");
    QCOMPARE(buffer.StatesDropped(), quint64(extra));
}

void TestUplinkBuffer::rejectCountsAsDropped()
{
    UplinkBuffer buffer;
    buffer.PushUplink("t", "1");
    const auto message = buffer.TakeNext();
    // Reject ends the in-flight message as dropped, so ReturnInFlight afterwards has nothing to
    // put back.
    buffer.Reject(message->seq);
    QCOMPARE(buffer.Dropped(), 1u);
    QCOMPARE(buffer.UplinkCount(), 0);
    buffer.ReturnInFlight();
    QVERIFY(!buffer.HasWaiting());
}

void TestUplinkBuffer::clearCountsUndelivered()
{
    UplinkBuffer buffer;
    buffer.PushUplink("t", "1");
    buffer.PushUplink("t", "2");
    buffer.PushState("s", "x");
    QVERIFY(buffer.TakeNext());
    // Clear counts both waiting and in-flight messages as undelivered: two uplinks plus one state
    // make 3, the taken one included.
    buffer.Clear();
    QCOMPARE(buffer.Undelivered(), 3u);
    QVERIFY(!buffer.HasWaiting());
    QCOMPARE(buffer.InFlightCount(), 0);
    QCOMPARE(buffer.UplinkBytes(), 0);
}

void TestUplinkBuffer::parseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Default ports are 1883 and 8883 by scheme; the scheme is case-insensitive, IPv6 brackets are
    // removed, a lone trailing slash is accepted but a path, query or user info is refused.
    QTest::newRow("plain") << "mqtt://127.0.0.1:1884" << true << false << "127.0.0.1" << 1884;
    QTest::newRow("default port") << "mqtt://broker.example" << true << false << "broker.example" << 1883;
    QTest::newRow("tls default port") << "mqtts://broker.example" << true << true << "broker.example" << 8883;
    QTest::newRow("upper-case scheme") << "MQTTS://h:1" << true << true << "h" << 1;
    QTest::newRow("ipv6") << "mqtt://[::1]:1883" << true << false << "::1" << 1883;
    QTest::newRow("trailing slash") << "mqtt://h:1883/" << true << false << "h" << 1883;
    QTest::newRow("other scheme") << "http://h:1883" << false << false << "" << 0;
    QTest::newRow("no scheme") << "127.0.0.1:1883" << false << false << "" << 0;
    QTest::newRow("password in URL") << "mqtt://u:secret@h:1883" << false << false << "" << 0;
    QTest::newRow("path") << "mqtt://h:1883/topic" << false << false << "" << 0;
    QTest::newRow("query") << "mqtt://h:1883?x=1" << false << false << "" << 0;
    QTest::newRow("port 0") << "mqtt://h:0" << false << false << "" << 0;
    QTest::newRow("port too big") << "mqtt://h:65536" << false << false << "" << 0;
    QTest::newRow("no host") << "mqtt://:1883" << false << false << "" << 0;
}

void TestUplinkBuffer::parseUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QString error;
    const auto endpoint = MqttLink::ParseUrl(url, &error);
    QCOMPARE(endpoint.has_value(), ok);
    // The error text is set exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    if (!ok) {
        // The refusal never repeats a password it was given.
        QVERIFY(!error.contains(QLatin1String("secret")));
        return;
    }
    QTEST(endpoint->tls, "tls");
    QTEST(endpoint->host, "host");
    QTEST(endpoint->port, "port");
}

void TestUplinkBuffer::parseBufferOption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("bytes");
    // Count alone keeps the default byte bound of 16 MiB; K, M and G are powers of 1024 and
    // accepted in either case.
    QTest::newRow("count only") << "5000" << true << qint64(5000) << qint64(16 << 20);
    QTest::newRow("bytes") << "10,1048576" << true << qint64(10) << qint64(1 << 20);
    QTest::newRow("K") << "10,64K" << true << qint64(10) << qint64(64 << 10);
    QTest::newRow("m") << "10,2m" << true << qint64(10) << qint64(2 << 20);
    QTest::newRow("G") << "10,1G" << true << qint64(10) << (qint64(1) << 30);
    QTest::newRow("zero count") << "0" << false << qint64(0) << qint64(0);
    QTest::newRow("negative") << "-5" << false << qint64(0) << qint64(0);
    // Byte bounds under 64 KiB are refused.
    QTest::newRow("below 64 KiB") << "10,65535" << false << qint64(0) << qint64(0);
    QTest::newRow("three parts") << "1,2,3" << false << qint64(0) << qint64(0);
    QTest::newRow("words") << "many" << false << qint64(0) << qint64(0);
    QTest::newRow("bad unit") << "10,5T" << false << qint64(0) << qint64(0);
    QTest::newRow("empty bytes") << "10," << false << qint64(0) << qint64(0);
    QTest::newRow("overflow") << "10,99999999999999999999G" << false << qint64(0) << qint64(0);
}

void TestUplinkBuffer::parseBufferOption()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString error;
    const auto limits = MqttLink::ParseBufferOption(text, &error);
    QCOMPARE(limits.has_value(), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    QTEST(qint64(limits->maxCount), "count");
    QTEST(qint64(limits->maxBytes), "bytes");
}

void TestUplinkBuffer::credentials_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    // Only the first line is the user; the whole second line, colons included, is the password.
    QTest::newRow("two lines") << QByteArray("gw\ns3cret:with colon\n") << true << QByteArray("gw")
                               << QByteArray("s3cret:with colon");
    QTest::newRow("CRLF") << QByteArray("gw\r\npw\r\n") << true << QByteArray("gw") << QByteArray("pw");
    QTest::newRow("no final newline") << QByteArray("gw\npw") << true << QByteArray("gw") << QByteArray("pw");
    QTest::newRow("user only") << QByteArray("gw\n") << true << QByteArray("gw") << QByteArray();
    QTest::newRow("third line ignored") << QByteArray("gw\npw\nmore\n") << true << QByteArray("gw") << QByteArray("pw");
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("no user") << QByteArray("\npw\n") << false << QByteArray() << QByteArray();
    // A NUL inside the password refuses the file.
    QTest::newRow("NUL") << QByteArray("gw\np\0w\n", 7) << false << QByteArray() << QByteArray();
    // One byte over the reader's size bound.
    QTest::newRow("too big") << QByteArray(MqttCredentials::kMaxFileBytes + 1, 'a') << false << QByteArray()
                             << QByteArray();
}

void TestUplinkBuffer::credentials()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QFile file(dir.filePath("credentials"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Owner-only permissions, so no warning may be produced for these rows.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QString error;
    QString warning;
    const auto credentials = MqttCredentials::Read(file.fileName(), &error, &warning);
    QCOMPARE(credentials.has_value(), ok);
    QCOMPARE(error.isEmpty(), ok);
    QVERIFY(warning.isEmpty());
    if (!ok) {
        // A refusal must not quote the password "pw" from the content.
        QVERIFY(!error.contains(QLatin1String("pw")));
        return;
    }
    QTEST(credentials->user, "user");
    QTEST(credentials->password, "password");
}

void TestUplinkBuffer::credentialsWorldReadableWarns()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("credentials"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("gw\npw\n");
    file.close();
    QString error;
    QString warning;
    // Readable by the group: accepted without warning.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    QVERIFY(MqttCredentials::Read(file.fileName(), &error, &warning));
    QVERIFY2(warning.isEmpty(), "a group may read the file of its service");
    // Readable by others: still accepted, with a warning naming the file but not its password.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QVERIFY(MqttCredentials::Read(file.fileName(), &error, &warning));
    QVERIFY(warning.contains(file.fileName()));
    QVERIFY(!warning.contains(QLatin1String("pw")));

    // A missing file is an error that names the path.
    QVERIFY(!MqttCredentials::Read(dir.filePath("missing"), &error, &warning));
    QVERIFY(error.contains(QLatin1String("missing")));
}

// Files that are not a small regular file are refused with a reason, never read without end.
void TestUplinkBuffer::credentialsFromOddFiles_data()
{
    QTest::addColumn<QString>("path");
    // A device that never ends, one that is empty, a directory and a path that does not exist.
    QTest::newRow("endless zeros") << "/dev/zero";
    QTest::newRow("empty device") << "/dev/null";
    QTest::newRow("folder") << "/";
    QTest::newRow("missing") << "/nonexistent/credentials";
}

void TestUplinkBuffer::credentialsFromOddFiles()
{
    QFETCH(QString, path);
    QString error;
    QString warning;
    QVERIFY(!MqttCredentials::Read(path, &error, &warning));
    QVERIFY(!error.isEmpty());
}

void TestUplinkBuffer::startRefusesBadOptions_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("credentialsFile");
    QTest::addColumn<int>("keepAlive");
    QTest::newRow("bad url") << "tcp://h"
                             << "dtu"
                             << "" << 30;
    QTest::newRow("wildcard prefix") << "mqtt://127.0.0.1:1"
                                     << "dtu/#"
                                     << "" << 30;
    QTest::newRow("missing credentials") << "mqtt://127.0.0.1:1"
                                         << "dtu"
                                         << "/nonexistent/credentials" << 30;
    QTest::newRow("keepalive too short") << "mqtt://127.0.0.1:1"
                                         << "dtu"
                                         << "" << 2;
}

void TestUplinkBuffer::startRefusesBadOptions()
{
    QFETCH(QString, url);
    QFETCH(QString, prefix);
    QFETCH(QString, credentialsFile);
    QFETCH(int, keepAlive);
    MqttLink link;
    int changes = 0;
    // Counts every StateChanged emission, so the test can check that a refusal emits none.
    connect(&link, &MqttLink::StateChanged, this, [&changes] { ++changes; });
    MqttLink::Options options;
    options.url = url;
    options.topicPrefix = prefix;
    options.credentialsFile = credentialsFile;
    options.keepAliveSeconds = keepAlive;
    const Result<> started = link.Start(options);
    QVERIFY(!started);
    QVERIFY(!started.error().isEmpty());
    // A refused Start leaves the link in Stopped without any state change.
    QCOMPARE(link.GetState(), MqttLink::State::Stopped);
    QCOMPARE(changes, 0);
}

QTEST_GUILESS_MAIN(TestUplinkBuffer)
#include "tst_gateway_buffer.moc"
