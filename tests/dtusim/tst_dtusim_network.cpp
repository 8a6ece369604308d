// The unit's network side against real servers on 127.0.0.1: the network test passing and
// failing, and run mode with registration, heartbeat, identifier prefix, reconnection and the
// data-triggered mode.
#include "CenterLink.h"
#include "DeviceModel.h"
#include "NetworkTest.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Wait limit in milliseconds for each signal or polled condition; connects, timers and reconnects
// all run on the event loop in that time.
constexpr int kWaitMs = 15000;

// Progress lines, in order, that every network test reports before the connect result; "(address)"
// marks where AddressObtained fired, as RunTest records it.
const QList<QByteArray> kPreparation{"+TEST:OK\r\n",
                                     "+TEST:ON\r\n",
                                     "+TEST:SHUT NET ON\r\n",
                                     "+TEST:SHUT NET OK\r\n",
                                     "+TEST:CGATT ON\r\n",
                                     "+TEST:CGATT OK\r\n",
                                     "+TEST:CSTT ON\r\n",
                                     "+TEST:CSTT OK\r\n",
                                     "+TEST:CIICR ON\r\n",
                                     "+TEST:CIICR OK\r\n",
                                     "+TEST:CIFSR ON\r\n",
                                     "+TEST:CIFSR OK\r\n",
                                     "(address)",
                                     "+TEST:SET DNS ON\r\n",
                                     "+TEST:SET DNS OK\r\n",
                                     "+TEST:GPRS PLAT OK\r\n",
                                     "+TEST:GPRS CONNECT ON\r\n"};

// Shortens the delay between simulated test steps to 5 ms so a whole run finishes quickly.
DeviceOptions FastOptions()
{
    DeviceOptions options;
    options.testStepMs = 5;
    return options;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 ClosedPort()
{
    // Port 0 lets the system pick a free port; closing the server leaves a port nothing listens
    // on, unless another process takes it first. Returns 0 when listen fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Runs one network test and returns everything it reported, in order; the address notice
// appears as "(address)".
struct TestRun {
    // Progress lines and "(address)" markers in the order they were emitted.
    QList<QByteArray> events;
    QByteArray address;
    // finished stays false if Start did not begin a run or Finished did not arrive within kWaitMs;
    // passed means something only when finished is true.
    bool finished = false;
    bool passed = false;
};

TestRun RunTest(const DeviceModel& model, const DeviceOptions& options = FastOptions())
{
    NetworkTest test(options);
    TestRun run;
    // Both lambdas use the test object as context, so they are disconnected when it is destroyed
    // at the end of RunTest; they capture run by reference.
    QObject::connect(&test, &NetworkTest::Progress, &test, [&](const QByteArray& line) { run.events.append(line); });
    QObject::connect(&test, &NetworkTest::AddressObtained, &test, [&](const QByteArray& a) {
        run.events.append("(address)");
        run.address = a;
    });
    QSignalSpy finished(&test, &NetworkTest::Finished);
    test.Start(model);
    // When Start does not begin a run, the empty result is returned at once without waiting.
    if (!test.IsRunning())
        return run;
    if (finished.wait(kWaitMs)) {
        run.finished = true;
        // Finished's first argument is the pass or fail flag.
        run.passed = finished.at(0).at(0).toBool();
    }
    return run;
}

// Gathers everything peer receives, including what arrived before this was called.
void Collect(QTcpSocket* peer, QByteArray* into)
{
    *into += peer->readAll();
    // The handler lives as long as peer, so into must outlive peer.
    QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, into] { *into += peer->readAll(); });
}

// Set results are ignored here; tests that change these values again check their own Set calls.
DeviceModel CenterAt(quint16 port, const QByteArray& protocol = "TCP")
{
    DeviceModel model;
    model.Set("PCENTERADDR", "127.0.0.1");
    model.Set("PCENTERPORT", QByteArray::number(port));
    model.Set("PCENTERPROTOCOL", protocol);
    return model;
}

}  // namespace

class TestDtusimNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void testPassesAgainstTcpCenter_data();
    void testPassesAgainstTcpCenter();
    void testPassesAgainstUdpCenter();
    void testFailsAgainstClosedPort();
    void testRefusesOffMachineCenters_data();
    void testRefusesOffMachineCenters();
    void runModeRegistersAndExchangesData();
    void runModeReconnectsAfterLoss();
    void runModeGivesUpAfterRecntmax();
    void runModeWithoutRegistration();
    void dataTriggeredModeGoesIdle();
    void runModeOverUdp();
};

void TestDtusimNetwork::testPassesAgainstTcpCenter_data()
{
    QTest::addColumn<QByteArray>("regdata");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("hex packet") << QByteArray("H,31 32 FE 00") << QByteArray("12\xFE\x00", 4)
                                << QByteArray("127.0.0.1");
    QTest::newRow("text packet") << QByteArray("REG:DTU0001") << QByteArray("REG:DTU0001") << QByteArray("127.0.0.1");
    QTest::newRow("host by name") << QByteArray("ABC") << QByteArray("ABC") << QByteArray("localhost");
}

void TestDtusimNetwork::testPassesAgainstTcpCenter()
{
    QFETCH(QByteArray, regdata);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, host);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QList<QTcpSocket*> clients;
    // One newConnection signal can cover several pending connections, so the loop takes them all.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            clients.append(s);
            Collect(s, &received);
        }
    });

    DeviceModel model = CenterAt(server.serverPort());
    QVERIFY(model.Set("PCENTERADDR", host));
    QVERIFY(model.Set("REGDATA", regdata));
    const TestRun run = RunTest(model);

    QVERIFY(run.finished);
    QVERIFY(run.passed);
    QList<QByteArray> expected = kPreparation;
    // After preparation, a pass adds the connect result, the registration send and PASS.
    expected << "+TEST:GPRS CONNECT OK\r\n"
             << "+TEST:SENG REG ON\r\n"
             << "+TEST:SENG REG OK\r\n"
             << "+TEST:PASS\r\n";
    QCOMPARE(run.events, expected);
    QCOMPARE(run.address, QByteArray("127.0.0.1"));
    // The center must receive exactly the payload bytes of REGDATA, so hex rows arrive decoded.
    QTRY_COMPARE_WITH_TIMEOUT(received, packet, kWaitMs);
    // A single connection: the test does not connect twice.
    QCOMPARE(clients.size(), 1);
    // The test connection is closed once the packet is out.
    QTRY_COMPARE_WITH_TIMEOUT(clients.first()->state(), QAbstractSocket::UnconnectedState, kWaitMs);
}

void TestDtusimNetwork::testPassesAgainstUdpCenter()
{
    QUdpSocket center;
    QVERIFY(center.bind(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(center.localPort(), "UDP");
    QVERIFY(model.Set("REGDATA", "H,AA55"));
    const TestRun run = RunTest(model);
    QVERIFY(run.finished);
    QVERIFY(run.passed);
    QCOMPARE(run.events.last(), QByteArray("+TEST:PASS\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(center.hasPendingDatagrams(), kWaitMs);
    // The buffer is sized from pendingDatagramSize so the whole datagram is read in one call.
    QByteArray datagram(int(center.pendingDatagramSize()), '\0');
    center.readDatagram(datagram.data(), datagram.size());
    QCOMPARE(datagram, QByteArray("\xAA\x55"));
}

void TestDtusimNetwork::testFailsAgainstClosedPort()
{
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    const TestRun run = RunTest(CenterAt(port));
    QVERIFY(run.finished);
    QVERIFY(!run.passed);
    QList<QByteArray> expected = kPreparation;
    // A refused connection gives NG and then FAIL, with no registration lines.
    expected << "+TEST:GPRS CONNECT NG\r\n"
             << "+TEST:FAIL\r\n";
    QCOMPARE(run.events, expected);
}

void TestDtusimNetwork::testRefusesOffMachineCenters_data()
{
    QTest::addColumn<QByteArray>("host");
    // A remote address, a remote name and an empty address must all fail at the connect step.
    QTest::newRow("documentation address") << QByteArray("192.0.2.1");
    QTest::newRow("domain name") << QByteArray("center.example.com");
    QTest::newRow("empty address") << QByteArray("");
}

// Without --allow-remote the simulated network reaches this machine only: the test fails at
// the connect step and no packet is sent anywhere.
void TestDtusimNetwork::testRefusesOffMachineCenters()
{
    QFETCH(QByteArray, host);
    DeviceModel model = CenterAt(8800);
    QVERIFY(model.Set("PCENTERADDR", host));
    const TestRun run = RunTest(model);
    QVERIFY(run.finished);
    QVERIFY(!run.passed);
    // mid takes the last three events, the connect attempt and its failure.
    QCOMPARE(run.events.mid(run.events.size() - 3),
             (QList<QByteArray>{"+TEST:GPRS CONNECT ON\r\n", "+TEST:GPRS CONNECT NG\r\n", "+TEST:FAIL\r\n"}));
}

void TestDtusimNetwork::runModeRegistersAndExchangesData()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(server.serverPort());
    QVERIFY(model.Set("REGDATA", "H,52 45 47 01"));
    // HEARTTIME 1 lets a heartbeat arrive well within the wait; its payload is the single byte
    // 0xFE.
    QVERIFY(model.Set("HEARTTIME", "1"));
    QVERIFY(model.Set("HEARTDATA", "H,FE"));
    // DEVSHOW ON with DEVICE "DTU7:" puts the identifier in front of user data, as "DTU7:hello"
    // below shows.
    QVERIFY(model.Set("DEVSHOW", "ON"));
    QVERIFY(model.Set("DEVICE", "DTU7:"));
    QVERIFY(model.Set("SHUTENABLE", "ON"));
    QVERIFY(model.Set("SHUTDATA", "BYE"));

    CenterLink link(FastOptions());
    link.Start(model);
    // The QTRY macros run the event loop while polling, which is what lets the link connect during
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(peer);
    QByteArray received;
    Collect(peer, &received);

    QTRY_VERIFY_WITH_TIMEOUT(received.startsWith("REG\x01"), kWaitMs);
    // Data is sent only once IsConnected is true, so it arrives after the registration bytes.
    QTRY_VERIFY_WITH_TIMEOUT(link.IsConnected(), kWaitMs);
    link.SendData("hello");
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("DTU7:hello"), kWaitMs);
    // Heartbeats are sent as they are, without the identifier.
    QTRY_VERIFY_WITH_TIMEOUT(received.contains('\xFE'), kWaitMs);
    // The identifier is added to user data only, not to heartbeats.
    QVERIFY(!received.contains("DTU7:\xFE"));

    QByteArray down;
    connect(&link, &CenterLink::DataReceived, this, [&](const QByteArray& d) { down += d; });
    // Bytes written by the center reach DataReceived unchanged.
    peer->write("downlink");
    QTRY_COMPARE_WITH_TIMEOUT(down, QByteArray("downlink"), kWaitMs);

    // Leaving run mode sends the log-off packet and closes the link.
    link.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("BYE"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // After Stop the link reports it is no longer running.
    QVERIFY(!link.IsRunning());
}

void TestDtusimNetwork::runModeReconnectsAfterLoss()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(server.serverPort());
    QVERIFY(model.Set("REGDATA", "HELLO"));
    // RECNTIME 1 keeps the wait before reconnecting short; with HEARTTIME 0 the second connection
    // must carry exactly the registration text.
    QVERIFY(model.Set("RECNTIME", "1"));
    QVERIFY(model.Set("HEARTTIME", "0"));

    CenterLink link(FastOptions());
    QSignalSpy connected(&link, &CenterLink::Connected);
    QSignalSpy disconnected(&link, &CenterLink::Disconnected);
    link.Start(model);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* first = server.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    // Closing from the center side must make the link emit Disconnected and then reconnect by
    // itself.
    first->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);

    // A new connection after RECNTIME, registering again.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* second = server.nextPendingConnection();
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, kWaitMs);
    QByteArray received;
    // Reads accumulate across polls until the whole registration has arrived.
    QTRY_VERIFY_WITH_TIMEOUT((received += second->readAll()) == "HELLO", kWaitMs);
    link.Stop();
}

void TestDtusimNetwork::runModeGivesUpAfterRecntmax()
{
    const quint16 port = ClosedPort();
    DeviceModel model = CenterAt(port);
    QVERIFY(model.Set("RECNTIME", "1"));
    // RECNTMAX 2 allows two reconnections after the first failed attempt; the link then reports
    // giving up through Note.
    QVERIFY(model.Set("RECNTMAX", "2"));
    CenterLink link(FastOptions());
    QStringList notes;
    connect(&link, &CenterLink::Note, this, [&](const QString& n) { notes.append(n); });
    link.Start(model);
    QTRY_VERIFY_WITH_TIMEOUT(!notes.filter(QStringLiteral("gave up")).isEmpty(), kWaitMs);
    // The first attempt and two reconnections.
    QCOMPARE(notes.filter(QStringLiteral("connecting to")).size(), 3);
    QVERIFY(!link.IsConnected());
}

void TestDtusimNetwork::runModeWithoutRegistration()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(server.serverPort());
    // With REGENABLE OFF the REGDATA is never sent, so the first bytes on the link are user data.
    QVERIFY(model.Set("REGENABLE", "OFF"));
    QVERIFY(model.Set("REGDATA", "NOTME"));
    CenterLink link(FastOptions());
    link.Start(model);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(link.IsConnected(), kWaitMs);
    link.SendData("first");
    QByteArray received;
    // Waits until at least the 5 bytes of "first" are in; the comparison then shows nothing came
    // before them.
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= 5, kWaitMs);
    QCOMPARE(received, QByteArray("first"));
    link.Stop();
}

void TestDtusimNetwork::dataTriggeredModeGoesIdle()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(server.serverPort());
    // In DATAON mode the link starts without connecting and waits for data.
    QVERIFY(model.Set("WORKTYPE", "DATAON"));
    QVERIFY(model.Set("REGDATA", "R;"));
    QVERIFY(model.Set("IDLETIME", "1"));
    QVERIFY(model.Set("SHUTENABLE", "ON"));
    QVERIFY(model.Set("SHUTDATA", ";BYE"));

    CenterLink link(FastOptions());
    QSignalSpy connected(&link, &CenterLink::Connected);
    QSignalSpy disconnected(&link, &CenterLink::Disconnected);
    QStringList notes;
    connect(&link, &CenterLink::Note, this, [&](const QString& n) { notes.append(n); });
    link.Start(model);
    QVERIFY(link.IsRunning());
    // Start opens no connection yet; its only note is the waiting message.
    QCOMPARE(notes, QStringList{QStringLiteral("waiting for data to go on line")});

    // Data brings the link up; it is delivered after the registration packet.
    link.SendData("x1");
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray received;
    Collect(peer, &received);
    // The registration "R;" comes before "x1", so data sent while off line is held until
    // registration is out.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("R;x1"), kWaitMs);

    // IDLETIME without data: log-off packet, link down, no reconnection by itself.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);
    // After IDLETIME 1 with no data, the log-off ";BYE" follows the earlier bytes and the link
    // closes.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("R;x1;BYE"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);

    // The next data wakes it again.
    link.SendData("x2");
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket* again = server.nextPendingConnection();
    QByteArray second;
    // Waking again sends the registration anew before the new data.
    QTRY_VERIFY_WITH_TIMEOUT((second += again->readAll()) == "R;x2", kWaitMs);
    link.Stop();
}

void TestDtusimNetwork::runModeOverUdp()
{
    QUdpSocket center;
    QVERIFY(center.bind(QHostAddress::LocalHost, 0));
    DeviceModel model = CenterAt(center.localPort(), "UDP");
    QVERIFY(model.Set("REGDATA", "UREG"));
    CenterLink link(FastOptions());
    QSignalSpy fromCenter(&link, &CenterLink::DataReceived);
    link.Start(model);
    QTRY_VERIFY_WITH_TIMEOUT(center.hasPendingDatagrams(), kWaitMs);
    QByteArray datagram(int(center.pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    center.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
    QCOMPARE(datagram, QByteArray("UREG"));

    // The reply goes to the address and port the datagram came from, and the link must deliver it.
    center.writeDatagram("reply", from, fromPort);
    QVERIFY(fromCenter.wait(kWaitMs));
    // DataReceived's first argument is the datagram payload.
    QCOMPARE(fromCenter.at(0).at(0).toByteArray(), QByteArray("reply"));
    link.Stop();
}

QTEST_GUILESS_MAIN(TestDtusimNetwork)
#include "tst_dtusim_network.moc"
