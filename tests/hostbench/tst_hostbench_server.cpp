// CenterServer against real TCP and UDP clients on 127.0.0.1.
#include "CenterServer.h"
#include "NetHelpers.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>
#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>

using namespace NetHelpers;
using Protocol = CenterServer::Protocol;
// The start's outcome as one value, so a table row names success or the kind of failure.
enum class StartResult { Started, BadPort, BadAddress, CreateFailed };
// A start counts as Started when the result tests true; otherwise its kind() picks the failure.
// This turns the result into a plain enum that QCOMPARE can compare and print in table-driven
// rows.
StartResult Outcome(const Result<CenterServer::StartFailure>& r)
{
    if (r)
        return StartResult::Started;
    // CreateFailed leaves the switch by break. It, and any kind this switch does not name, ends at
    // the final return as CreateFailed.
    switch (r.kind()) {
    case CenterServer::StartFailure::BadPort: return StartResult::BadPort;
    case CenterServer::StartFailure::BadAddress: return StartResult::BadAddress;
    case CenterServer::StartFailure::CreateFailed: break;
    }
    return StartResult::CreateFailed;
}

namespace {

// Collects the server's events in the order they are raised.
struct Recorder {
    // The server is the context object, so every connection ends when the server is destroyed. The
    // lambdas reach this Recorder through this, so it must stay alive for as long as the server
    // can raise these signals.
    explicit Recorder(CenterServer& server)
    {
        QObject::connect(&server, &CenterServer::ClientJoined, &server,
                         [this](int slot) { events << QStringLiteral("join %1").arg(slot); });
        QObject::connect(&server, &CenterServer::ClientClosed, &server,
                         [this](int slot) { events << QStringLiteral("close %1").arg(slot); });
        QObject::connect(&server, &CenterServer::SlotsExhausted, &server,
                         [this] { events << QStringLiteral("exhausted"); });
        // One data signal feeds three views. The bytes are joined per slot, each block's size is
        // kept per slot, and the slot is appended to one list in arrival order. For a 3000-byte
        // UDP datagram that gives 3000 bytes, sizes {1024, 1024, 952} and slot 0 three times.
        QObject::connect(&server, &CenterServer::ClientData, &server, [this](int slot, const QByteArray& bytes) {
            data[slot] += bytes;
            blockSizes[slot] << bytes.size();
            dataEvents << slot;
        });
    }
    // Counts exact matches only. After a restart, "join 0" counts 2, while "join 01" would count
    // 0.
    int Count(const QString& event) const { return static_cast<int>(events.count(event)); }
    // Join, close and exhausted events in the order raised; data signals go to the other members,
    // not here.
    QStringList events;
    QHash<int, QByteArray> data;
    QHash<int, QList<qsizetype>> blockSizes;
    QList<int> dataEvents;
};

}  // namespace

// Each slot runs real sockets on the loopback address. The _data slots fill tables that QFETCH
// reads row by row in the slot of the same name.
class TestCenterServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startChecks_data();
    void startChecks();
    void portsAtTheLimitsPassTheCheck_data();
    void portsAtTheLimitsPassTheCheck();
    void portInUseFailsTheStart_data();
    void portInUseFailsTheStart();
    void tcpSixClientsThenExhaustedUntilRestart();
    void tcpFreedMiddleSlotIsReused();
    void tcpBurstArrivesWholeInBlocks_data();
    void tcpBurstArrivesWholeInBlocks();
    void tcpResetFreesSlot();
    void tcpCloseLeavesOtherClientsData();
    void udpSendersArePairsOfAddressAndPort();
    void udpSevenSendersExhaustSlots();
    void udpLongDatagramArrivesWholeInBlocks();
    void sendToOneAndToAll_data();
    void sendToOneAndToAll();
    void stopClosesEverythingSilently_data();
    void stopClosesEverythingSilently();
    void keepAliveOnAcceptedConnections();
    void clientCounters_data();
    void clientCounters();
    void refusingPolicyKeepsAccepting();
    void silentUdpSenderFreesItsSlot();
    void sendsToClientThatNeverReadsAreBounded();
};

// Every accepted connection probes a silent peer: idle 60 s, then every 10 s, 3 probes.
void TestCenterServer::keepAliveOnAcceptedConnections()
{
    CenterServer server;
    const int port = FreeTcpPort();
    // QTRY_COMPARE is needed because the client's connect finishes before the server's event loop
    // has accepted it.
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto first = ConnectTcp(port);
    auto second = ConnectTcp(port);
    QVERIFY(first && second);
    QTRY_COMPARE(server.ClientCount(), 2);
    for (int slot = 0; slot < 2; ++slot) {
        // The server's own accepted socket is read through its descriptor, so the values are the
        // kernel's settings on that connection.
        QTcpSocket* accepted = server.Slot(slot).connection;
        QVERIFY(accepted);
        const int fd = static_cast<int>(accepted->socketDescriptor());
        // Each failed getsockopt turns into -1, so a missing option shows as a mismatch against
        // the expected number.
        auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t size = sizeof value;
            return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        // TCP_KEEPIDLE, TCP_KEEPINTVL and TCP_KEEPCNT are counted in seconds, seconds and probes.
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    }
}

void TestCenterServer::clientCounters_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("tcp") << Protocol::Tcp;
    QTest::newRow("udp") << Protocol::Udp;
}

// Each slot counts its client's bytes both ways from the moment it joined, keeps the start of
// its first block and the times of the join and of the last data.
void TestCenterServer::clientCounters()
{
    QFETCH(Protocol, protocol);
    // The server's clock returns this variable by reference, so moving now moves the server's
    // time. It must outlive the server, which it does by being declared first.
    QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime joined = now;
    CenterServer server;
    server.SetClock([&now] { return now; });
    QList<QByteArray> sent;
    // Each ClientSent is kept as "slot:bytes", so the order and target of every send can be
    // compared in one list.
    connect(&server, &CenterServer::ClientSent, &server,
            [&sent](int slot, const QByteArray& bytes) { sent << QByteArray::number(slot) + ':' + bytes; });
    const int port = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
    QCOMPARE(Outcome(server.Start(protocol, kLoopback, port)), StartResult::Started);
    std::unique_ptr<QTcpSocket> tcp;
    std::unique_ptr<QUdpSocket> udp;
    const QByteArray first = Pattern(100);
    if (protocol == Protocol::Tcp) {
        tcp = ConnectTcp(port);
        QVERIFY(tcp);
        QTRY_COMPARE(server.ClientCount(), 1);
        // For TCP the join happens at connect. The clock then moves 5 s before data, so the join
        // time and the first-data time differ.
        now = now.addSecs(5);
        tcp->write(first);
    } else {
        udp = BindUdp();
        QVERIFY(udp);
        // A UDP client exists only once its first datagram arrives, so its join time is the
        // first-data time.
        udp->writeDatagram(first, QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    QTRY_COMPARE(server.Slot(0).bytesReceived, quint64(100));
    // For TCP this is the join time plus 5 s; for UDP it is the join time itself.
    const QDateTime firstData = now;
    // The clock moves 7 s more, so lastData must follow the tail rather than stay at the first
    // block.
    now = now.addSecs(7);
    if (tcp)
        tcp->write("tail");
    else
        udp->writeDatagram("tail", QHostAddress::LocalHost, static_cast<quint16>(port));
    QTRY_COMPARE(server.Slot(0).bytesReceived, quint64(104));
    // left() returns the whole array when kFirstBlockKept is at least 100, so this holds whether
    // the kept start is shorter than the first block or not.
    QCOMPARE(server.Slot(0).firstBlock, first.left(ClientSlot::kFirstBlockKept));
    // A TCP slot dates from the accept, and a UDP slot from its first datagram.
    QCOMPARE(server.Slot(0).connectedSince, protocol == Protocol::Tcp ? joined : firstData);
    QCOMPARE(server.Slot(0).lastData, now);

    // Slot -1 sends to every client in use. Here that is only slot 0, so "abc" and then "de" add 3
    // + 2 = 5 bytes sent.
    QVERIFY(server.Send("abc", -1));
    QVERIFY(server.Send("de", 0));
    // A failed send to an empty slot raises no ClientSent, which the list compared below shows.
    QVERIFY(!server.Send("x", 1));  // no client in slot 1
    QCOMPARE(server.Slot(0).bytesSent, quint64(5));
    QCOMPARE(sent, (QList<QByteArray>{"0:abc", "0:de"}));
}

void TestCenterServer::startChecks_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<StartResult>("expected");

    for (const Protocol protocol : {Protocol::Tcp, Protocol::Udp}) {
        const char* p = protocol == Protocol::Tcp ? "tcp" : "udp";
        // Row names are prefixed with the protocol. The lambda returns the QTestData reference so
        // the column values can be chained with <<.
        auto row = [p](const char* name) -> QTestData& { return QTest::addRow("%s %s", p, name); };
        row("port 0") << protocol << kLoopback << 0 << StartResult::BadPort;
        row("port 65536") << protocol << kLoopback << 65536 << StartResult::BadPort;
        row("negative port") << protocol << kLoopback << -1 << StartResult::BadPort;
        // Port 0 with a malformed address still yields BadPort, so the port is validated before
        // the address.
        row("port checked before address") << protocol << QStringLiteral("x") << 0 << StartResult::BadPort;
        // A well-formed dotted address is still rejected as BadAddress when all four parts are
        // 255.
        row("all-ones address") << protocol << QStringLiteral("255.255.255.255") << 8801 << StartResult::BadAddress;
        row("letter in address") << protocol << QStringLiteral("127.0.0.a") << 8801 << StartResult::BadAddress;
        row("empty address") << protocol << QString() << 8801 << StartResult::BadAddress;
        row("three parts") << protocol << QStringLiteral("127.0.1") << 8801 << StartResult::BadAddress;
        row("five parts") << protocol << QStringLiteral("127.0.0.1.1") << 8801 << StartResult::BadAddress;
        row("part above 255") << protocol << QStringLiteral("127.0.0.256") << 8801 << StartResult::BadAddress;
        row("empty part") << protocol << QStringLiteral("127..0.1") << 8801 << StartResult::BadAddress;
        // Surrounding blanks are not trimmed, and a part with a leading zero is not read as a
        // number.
        row("blank around") << protocol << QStringLiteral(" 127.0.0.1") << 8801 << StartResult::BadAddress;
        row("leading zero") << protocol << QStringLiteral("127.0.0.01") << 8801 << StartResult::BadAddress;
        // Only dotted numbers are accepted; a host name is not looked up.
        row("host name") << protocol << QStringLiteral("localhost") << 8801 << StartResult::BadAddress;
        // A documentation address is well formed but belongs to no interface of this machine.
        row("foreign address") << protocol << QStringLiteral("192.0.2.1") << 8801 << StartResult::CreateFailed;
    }
}

void TestCenterServer::startChecks()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(StartResult, expected);

    CenterServer server;
    QCOMPARE(Outcome(server.Start(protocol, address, port)), expected);
    // A rejected start leaves the server stopped with no clients.
    QVERIFY(!server.IsRunning());
    QCOMPARE(server.ClientCount(), 0);
    // A rejected start leaves nothing open: a good start right after succeeds.
    QCOMPARE(Outcome(server.Start(protocol, kLoopback, FreeTcpPort())), StartResult::Started);
    QVERIFY(server.IsRunning());
    // A good start after a rejected one takes the protocol it was given.
    QCOMPARE(server.GetProtocol(), protocol);
}

void TestCenterServer::portsAtTheLimitsPassTheCheck_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("port");
    QTest::newRow("tcp 1") << Protocol::Tcp << 1;
    QTest::newRow("tcp 65535") << Protocol::Tcp << 65535;
    QTest::newRow("udp 1") << Protocol::Udp << 1;
    QTest::newRow("udp 65535") << Protocol::Udp << 65535;
}

void TestCenterServer::portsAtTheLimitsPassTheCheck()
{
    QFETCH(Protocol, protocol);
    QFETCH(int, port);
    CenterServer server;
    // Binding may still fail (a privileged port, a port in use); the port check must not.
    const StartResult result = Outcome(server.Start(protocol, kLoopback, port));
    // On failure the message shows the enum's integer value.
    QVERIFY2(result == StartResult::Started || result == StartResult::CreateFailed,
             qPrintable(QString::number(static_cast<int>(result))));
    // The server reports running exactly when the start succeeded.
    QCOMPARE(server.IsRunning(), result == StartResult::Started);
}

void TestCenterServer::portInUseFailsTheStart_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("tcp") << Protocol::Tcp;
    QTest::newRow("udp") << Protocol::Udp;
}

void TestCenterServer::portInUseFailsTheStart()
{
    QFETCH(Protocol, protocol);
    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    int port = 0;
    if (protocol == Protocol::Tcp) {
        // Port 0 lets the system choose a free port, which serverPort() then reports. The holder
        // keeps it bound for the rest of the slot.
        QVERIFY(tcpHolder.listen(QHostAddress::LocalHost, 0));
        port = tcpHolder.serverPort();
    } else {
        QVERIFY(udpHolder.bind(QHostAddress::LocalHost, 0));
        port = udpHolder.localPort();
    }
    CenterServer first;
    // A port already bound by another socket fails at creation, after the port and address checks
    // have passed.
    QCOMPARE(Outcome(first.Start(protocol, kLoopback, port)), StartResult::CreateFailed);
    QVERIFY(!first.IsRunning());

    // Two servers of our own cannot share a port either.
    const int ownPort = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
    CenterServer second;
    CenterServer third;
    QCOMPARE(Outcome(second.Start(protocol, kLoopback, ownPort)), StartResult::Started);
    // The second server keeps its port; only the third start fails.
    QCOMPARE(Outcome(third.Start(protocol, kLoopback, ownPort)), StartResult::CreateFailed);
}

void TestCenterServer::tcpSixClientsThenExhaustedUntilRestart()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Waiting for each join before the next connect makes slot i belong to client i, since slots
    // are filled in connect order.
    for (int i = 0; i < CenterServer::kSlotCount; ++i) {
        clients.push_back(ConnectTcp(port));
        QVERIFY(clients.back());
        QTRY_COMPARE(recorder.Count(QStringLiteral("join %1").arg(i)), 1);
        QCOMPARE(server.ClientCount(), i + 1);
        QVERIFY(server.Slot(i).inUse);
        QCOMPARE(server.Slot(i).address, kLoopback);
        // The slot's port text is the client's local port in decimal.
        QCOMPARE(server.Slot(i).port, QString::number(clients.back()->localPort()));
    }
    // Clients from one address differ by port: each identity finds its own slot.
    for (int i = 0; i < CenterServer::kSlotCount; ++i)
        QCOMPARE(server.FindClient(Identity(*clients[i])), i);
    // A port that no slot holds, and text that is not an address, both yield -1.
    QCOMPARE(server.FindClient(QStringLiteral("127.0.0.1:1")), -1);
    QCOMPARE(server.FindClient(QStringLiteral("所有客户端")), -1);

    // The connect still completes at the client. The server raises SlotsExhausted once and does
    // not serve this connection.
    auto seventh = ConnectTcp(port);
    QVERIFY(seventh);
    QTRY_COMPARE(recorder.Count(QStringLiteral("exhausted")), 1);
    auto eighth = ConnectTcp(port);  // waits in the backlog
    QVERIFY(eighth);

    clients[2]->disconnectFromHost();
    QTRY_COMPARE(recorder.Count(QStringLiteral("close 2")), 1);
    QCOMPARE(server.ClientCount(), 5);

    // Neither waiting client is taken into the freed slot, nor is what they send read. A marker
    // from a served client shows that the server has handled the notices queued before it.
    seventh->write("seventh");
    eighth->write("eighth");
    // Both writes are flushed from the clients first, so if the server read them, they would
    // arrive ahead of the marker.
    QVERIFY(seventh->waitForBytesWritten(5000));
    QVERIFY(eighth->waitForBytesWritten(5000));
    clients[0]->write("marker");
    // Slot 0 receiving the marker shows that the queued notices before it have been handled.
    QTRY_COMPARE(recorder.data.value(0), QByteArray("marker"));
    // The join count for slot 2 is still 1, so the freed slot was not given to a waiting client.
    QCOMPARE(recorder.Count(QStringLiteral("join 2")), 1);
    QVERIFY(!server.Slot(2).inUse);
    // Only slot 0 has data, so nothing from the waiting clients was delivered under any slot.
    QCOMPARE(recorder.data.size(), 1);

    // Stop closes the unserved connections too; after a new start clients are taken again.
    server.Stop();
    // Stop closes the two unserved connections too, not only the slots.
    QTRY_COMPARE(seventh->state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(eighth->state(), QAbstractSocket::UnconnectedState);
    // The same port binds again right after Stop.
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto later = ConnectTcp(port);
    QVERIFY(later);
    // A new start fills slots from 0 again, so slot 0 is joined a second time.
    QTRY_COMPARE(recorder.Count(QStringLiteral("join 0")), 2);
    QCOMPARE(server.FindClient(Identity(*later)), 0);
    QCOMPARE(server.ClientCount(), 1);
}

void TestCenterServer::tcpFreedMiddleSlotIsReused()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(ConnectTcp(port));
        QVERIFY(clients.back());
        QTRY_COMPARE(server.ClientCount(), i + 1);
    }
    // The identity is taken while the client is still connected, to compare against the freed slot
    // afterwards.
    const QString leftIdentity = Identity(*clients[1]);
    clients[1]->disconnectFromHost();
    QTRY_COMPARE(recorder.Count(QStringLiteral("close 1")), 1);
    QVERIFY(!server.Slot(1).inUse);
    // A freed slot keeps its texts until it is taken again, but is no longer found.
    QCOMPARE(server.Slot(1).Identity(), leftIdentity);
    QCOMPARE(server.FindClient(leftIdentity), -1);

    auto newcomer = ConnectTcp(port);
    QVERIFY(newcomer);
    // The newcomer takes the freed slot 1 rather than slot 3, so the lowest free slot is used.
    QTRY_COMPARE(recorder.Count(QStringLiteral("join 1")), 2);
    QCOMPARE(server.Slot(1).Identity(), Identity(*newcomer));
    QCOMPARE(server.ClientCount(), 3);

    // The newcomer is served on the slot's new connection.
    newcomer->write("new");
    QTRY_COMPARE(recorder.data.value(1), QByteArray("new"));
    QVERIFY(server.Send("back", 1));
    QByteArray received;
    // The comma expression drains into received and then yields it. Each retry of QTRY_COMPARE
    // therefore adds what has newly arrived before comparing.
    QTRY_COMPARE((Drain(*newcomer, received), received), QByteArray("back"));
}

void TestCenterServer::tcpBurstArrivesWholeInBlocks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("closeAfter");
    QTest::newRow("3000 bytes") << 3000 << false;
    QTest::newRow("3000 bytes then close") << 3000 << true;
    QTest::newRow("one byte") << 1 << false;
    // 1 << 20 is 1 MiB, or 1048576 bytes.
    QTest::newRow("1 MiB then close") << (1 << 20) << true;
}

void TestCenterServer::tcpBurstArrivesWholeInBlocks()
{
    QFETCH(int, length);
    QFETCH(bool, closeAfter);
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(server.ClientCount(), 1);

    const QByteArray sent = Pattern(length);
    client->write(sent);
    // disconnectFromHost lets the pending written bytes go out before the socket closes, so the
    // server sees all the data and then the close.
    if (closeAfter)
        client->disconnectFromHost();
    else
        QVERIFY(client->waitForBytesWritten(5000));

    if (closeAfter) {
        QTRY_COMPARE(recorder.Count(QStringLiteral("close 0")), 1);
        // Everything sent before the close was delivered before the close was reported.
        QCOMPARE(recorder.events.last(), QStringLiteral("close 0"));
    }
    QTRY_COMPARE(recorder.data.value(0).size(), length);
    QCOMPARE(recorder.data.value(0), sent);
    // Each delivered block is between 1 and kReadBlockSize bytes.
    for (const qsizetype size : recorder.blockSizes.value(0))
        QVERIFY2(size >= 1 && size <= CenterServer::kReadBlockSize, QByteArray::number(size));
    // (length + 1023) / 1024 rounds up to whole 1024-byte blocks. That is 3 for 3000 bytes, 1 for
    // 1 byte and 1024 for 1 MiB, so the data cannot arrive in fewer signals than that.
    QVERIFY(recorder.blockSizes.value(0).size() >= (length + 1023) / 1024);
}

void TestCenterServer::tcpResetFreesSlot()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto first = ConnectTcp(port);
    auto second = ConnectTcp(port);
    QVERIFY(first && second);
    QTRY_COMPARE(server.ClientCount(), 2);

    // After Reset, the server must still free slot 0 and raise its close.
    Reset(*first);
    QTRY_COMPARE(recorder.Count(QStringLiteral("close 0")), 1);
    QVERIFY(!server.Slot(0).inUse);
    QCOMPARE(server.ClientCount(), 1);

    auto third = ConnectTcp(port);
    QVERIFY(third);
    // The next client takes slot 0, the lowest free one, while slot 1 stays with the second
    // client.
    QTRY_COMPARE(recorder.Count(QStringLiteral("join 0")), 2);
    QCOMPARE(server.FindClient(Identity(*third)), 0);
}

void TestCenterServer::tcpCloseLeavesOtherClientsData()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto talker = ConnectTcp(port);
    auto leaver = ConnectTcp(port);
    QVERIFY(talker && leaver);
    QTRY_COMPARE(server.ClientCount(), 2);

    const QByteArray sent = Pattern(3000);
    talker->write(sent);
    // The talker's bytes are flushed before the other client leaves, so the close overlaps data
    // already on its way.
    QVERIFY(talker->waitForBytesWritten(5000));
    leaver->disconnectFromHost();
    QTRY_COMPARE(recorder.Count(QStringLiteral("close 1")), 1);
    QTRY_COMPARE(recorder.data.value(0).size(), sent.size());
    QCOMPARE(recorder.data.value(0), sent);
    // The leaver sent nothing, so it has no entry, and closing it lost none of slot 0's bytes.
    QVERIFY(!recorder.data.contains(1));
    QCOMPARE(server.ClientCount(), 1);
}

void TestCenterServer::udpSendersArePairsOfAddressAndPort()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeUdpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Udp, kLoopback, port)), StartResult::Started);
    auto first = BindUdp();
    auto second = BindUdp();
    QVERIFY(first && second);
    const QHostAddress host(QHostAddress::LocalHost);

    first->writeDatagram("one", host, port);
    first->writeDatagram("two", host, port);
    // Two datagrams from one sender land in one slot, joined once, with their bytes concatenated.
    QTRY_COMPARE(recorder.data.value(0), QByteArray("onetwo"));
    // The data signals are not in events, so one join is the only event.
    QCOMPARE(recorder.events, QStringList{QStringLiteral("join 0")});
    QCOMPARE(server.FindClient(Identity(*first)), 0);

    // The same machine from another port is a second client. An empty datagram registers the
    // sender but delivers no data.
    second->writeDatagram(QByteArray(), host, port);
    QTRY_COMPARE(recorder.Count(QStringLiteral("join 1")), 1);
    QCOMPARE(server.FindClient(Identity(*second)), 1);
    QCOMPARE(server.ClientCount(), 2);
    second->writeDatagram("x", host, port);
    QTRY_COMPARE(recorder.data.value(1), QByteArray("x"));
    // There are two data signals for slot 0 and one for slot 1. The empty datagram added none.
    QCOMPARE(recorder.dataEvents, (QList<int>{0, 0, 1}));
}

void TestCenterServer::udpSevenSendersExhaustSlots()
{
    CenterServer server;
    Recorder recorder(server);
    const int port = FreeUdpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Udp, kLoopback, port)), StartResult::Started);
    const QHostAddress host(QHostAddress::LocalHost);
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < CenterServer::kSlotCount; ++i) {
        senders.push_back(BindUdp());
        QVERIFY(senders.back());
        senders.back()->writeDatagram(QByteArray::number(i), host, port);
        // Waiting for sender i's datagram before binding the next keeps sender i on slot i.
        QTRY_COMPARE(recorder.data.value(i), QByteArray::number(i));
    }
    // Six is the default number of slots here, matching kSlotCount.
    QCOMPARE(server.ClientCount(), 6);

    auto seventh = BindUdp();
    QVERIFY(seventh);
    seventh->writeDatagram("dropped", host, port);
    // The seventh sender is not registered and not found. SlotsExhausted is raised once for it.
    QTRY_COMPARE(recorder.Count(QStringLiteral("exhausted")), 1);
    QCOMPARE(server.ClientCount(), 6);
    QCOMPARE(server.FindClient(Identity(*seventh)), -1);

    // Known senders are still read and delivered behind the dropped datagram.
    senders[5]->writeDatagram("still", host, port);
    QTRY_COMPARE(recorder.data.value(5), QByteArray("5still"));
    // Seven is the six first datagrams plus "still"; the dropped datagram added none.
    QCOMPARE(recorder.dataEvents.size(), 7);
}

void TestCenterServer::udpLongDatagramArrivesWholeInBlocks()
{
    CenterServer server;
    Recorder recorder(server);
    // DatagramReceived carries the whole datagram once, separately from the ClientData blocks.
    QSignalSpy whole(&server, &CenterServer::DatagramReceived);
    const int port = FreeUdpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Udp, kLoopback, port)), StartResult::Started);
    auto sender = BindUdp();
    QVERIFY(sender);
    const QByteArray sent = Pattern(3000);
    sender->writeDatagram(sent, QHostAddress::LocalHost, port);
    QTRY_COMPARE(recorder.data.value(0).size(), sent.size());
    QCOMPARE(recorder.data.value(0), sent);
    // 3000 bytes split into 1024-byte blocks gives 1024 + 1024 + 952.
    QCOMPARE(recorder.blockSizes.value(0), (QList<qsizetype>{1024, 1024, 952}));
    // After its blocks, the datagram once more as a whole (an echo sends it back as one).
    QCOMPARE(whole.size(), 1);
    // The first argument is the slot and the second is the datagram's bytes.
    QCOMPARE(whole.first().at(0).toInt(), 0);
    QCOMPARE(whole.first().at(1).toByteArray(), sent);
}

void TestCenterServer::sendToOneAndToAll_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("tcp") << Protocol::Tcp;
    QTest::newRow("udp") << Protocol::Udp;
}

void TestCenterServer::sendToOneAndToAll()
{
    QFETCH(Protocol, protocol);
    CenterServer server;
    const int port = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
    QCOMPARE(Outcome(server.Start(protocol, kLoopback, port)), StartResult::Started);

    // Nobody to send to yet.
    QVERIFY(!server.Send("nobody", -1));
    // With no clients, both a send to all and a send to slot 0 fail.
    QVERIFY(!server.Send("nobody", 0));

    std::vector<std::unique_ptr<QAbstractSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        if (protocol == Protocol::Tcp) {
            clients.push_back(ConnectTcp(port));
        } else {
            clients.push_back(BindUdp());
            // A UDP client must send first to be registered before the server can send to it.
            static_cast<QUdpSocket&>(*clients.back()).writeDatagram("hi", QHostAddress::LocalHost, port);
        }
        QVERIFY(clients.back());
        QTRY_COMPARE(server.ClientCount(), i + 1);
    }
    // A TCP client reads its stream, and a UDP client collects its pending datagrams.
    auto received = [protocol](QAbstractSocket& socket) {
        return protocol == Protocol::Tcp ? socket.readAll() : ReadDatagrams(static_cast<QUdpSocket&>(socket));
    };

    QVERIFY(server.Send("one", 1));
    QVERIFY(server.Send("all", -1));
    // The slot index kSlotCount is one past the last slot, so the send fails.
    QVERIFY(!server.Send("out of range", CenterServer::kSlotCount));
    QByteArray got[3];
    // Accumulating across retries, client 1 must see "one" before "all", in send order.
    QTRY_COMPARE((got[1] += received(*clients[1]), got[1]), QByteArray("oneall"));
    QTRY_COMPARE((got[0] += received(*clients[0]), got[0]), QByteArray("all"));
    QTRY_COMPARE((got[2] += received(*clients[2]), got[2]), QByteArray("all"));
    // Every byte of a block larger than a read block leaves.
    const QByteArray large = Pattern(3000);
    QVERIFY(server.Send(large, 2));
    got[2].clear();
    // Sizes are compared while the data accumulates, and the content is compared once all of it is
    // in.
    QTRY_COMPARE((got[2] += received(*clients[2]), got[2].size()), large.size());
    QCOMPARE(got[2], large);
    // Nothing of the large block reached client 0.
    QCOMPARE(received(*clients[0]), QByteArray());
}

void TestCenterServer::stopClosesEverythingSilently_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("tcp") << Protocol::Tcp;
    QTest::newRow("udp") << Protocol::Udp;
}

void TestCenterServer::stopClosesEverythingSilently()
{
    QFETCH(Protocol, protocol);
    CenterServer server;
    Recorder recorder(server);
    const int port = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
    QCOMPARE(Outcome(server.Start(protocol, kLoopback, port)), StartResult::Started);
    std::vector<std::unique_ptr<QTcpSocket>> tcpClients;
    std::vector<std::unique_ptr<QUdpSocket>> udpClients;
    for (int i = 0; i < 3; ++i) {
        if (protocol == Protocol::Tcp) {
            tcpClients.push_back(ConnectTcp(port));
            QVERIFY(tcpClients.back());
        } else {
            udpClients.push_back(BindUdp());
            QVERIFY(udpClients.back());
            udpClients.back()->writeDatagram("hi", QHostAddress::LocalHost, port);
        }
        QTRY_COMPARE(server.ClientCount(), i + 1);
    }

    server.Stop();
    QVERIFY(!server.IsRunning());
    QCOMPARE(server.ClientCount(), 0);
    // Every slot is free after Stop, not only the three that were used.
    for (int i = 0; i < CenterServer::kSlotCount; ++i)
        QVERIFY(!server.Slot(i).inUse);
    for (auto& client : tcpClients)
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
    // Stop closes the clients without raising a close event for any of them.
    QCOMPARE(recorder.Count(QStringLiteral("close 0")) + recorder.Count(QStringLiteral("close 1"))
                 + recorder.Count(QStringLiteral("close 2")),
             0);
    // A send after Stop fails even to all, since no slot is in use.
    QVERIFY(!server.Send("after stop", -1));
    // The port is free again at once.
    QCOMPARE(Outcome(server.Start(protocol, kLoopback, port)), StartResult::Started);
}

// The headless server's policy: with every slot taken a further client is accepted and closed at
// once, and the next client after a close takes the freed slot; the window's rule (stop
// accepting until a restart) does not apply.
void TestCenterServer::refusingPolicyKeepsAccepting()
{
    CenterServer server;
    // This policy has two slots and closes clients it cannot serve, instead of raising
    // SlotsExhausted.
    CenterServer::Policy policy;
    policy.slotCount = 2;
    policy.refuseWhenFull = true;
    server.SetPolicy(policy);
    // SlotCount follows the policy rather than kSlotCount.
    QCOMPARE(server.SlotCount(), 2);
    Recorder recorder(server);
    QSignalSpy refused(&server, &CenterServer::ClientRefused);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto first = ConnectTcp(port);
    auto second = ConnectTcp(port);
    QVERIFY(first && second);
    QTRY_COMPARE(server.ClientCount(), 2);
    for (int round = 0; round < 3; ++round) {
        auto extra = ConnectTcp(port);
        QVERIFY(extra);
        const QString identity = Identity(*extra);
        // Each extra client raises ClientRefused once, with its identity as the first argument.
        QTRY_COMPARE(refused.size(), round + 1);
        QCOMPARE(refused.last().at(0).toString(), identity);
        // The server closes each refused client's connection.
        QTRY_COMPARE(extra->state(), QAbstractSocket::UnconnectedState);
    }
    // A refusing policy never raises SlotsExhausted.
    QCOMPARE(recorder.Count(QStringLiteral("exhausted")), 0);
    first->disconnectFromHost();
    QTRY_COMPARE(recorder.Count(QStringLiteral("close 0")), 1);
    auto next = ConnectTcp(port);
    QVERIFY(next);
    // The next client after the close takes the freed slot 0.
    QTRY_COMPARE(server.FindClient(Identity(*next)), 0);
    next->write("served");
    QTRY_COMPARE(recorder.data.value(0), QByteArray("served"));
}

// With an idle time, a UDP sender that stays silent frees its slot, with a close event, and a
// new sender (the same device behind a new NAT port) takes it.
void TestCenterServer::silentUdpSenderFreesItsSlot()
{
    CenterServer server;
    CenterServer::Policy policy;
    policy.slotCount = 1;
    policy.refuseWhenFull = true;
    // An idle time of one second frees a silent UDP sender's slot.
    policy.udpIdleSeconds = 1;
    server.SetPolicy(policy);
    Recorder recorder(server);
    QSignalSpy refused(&server, &CenterServer::ClientRefused);
    const int port = FreeUdpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Udp, kLoopback, port)), StartResult::Started);
    auto before = BindUdp();
    auto after = BindUdp();
    QVERIFY(before && after);
    before->writeDatagram("old port", QHostAddress::LocalHost, port);
    QTRY_COMPARE(recorder.Count(QStringLiteral("join 0")), 1);
    after->writeDatagram("new port", QHostAddress::LocalHost, port);
    // The only slot is held by the first sender, so the second is refused.
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toString(), Identity(*after));
    // The timeout is raised to 5000 ms, leaving room for the one-second idle check to run.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(QStringLiteral("close 0")), 1, 5000);
    QCOMPARE(server.ClientCount(), 0);
    // The refused sender retries once the slot is free and takes slot 0.
    after->writeDatagram("new port", QHostAddress::LocalHost, port);
    QTRY_COMPARE(server.FindClient(Identity(*after)), 0);
    // The recorder keys by slot, so the bytes of the old and new sender join under slot 0. The
    // refused datagram added nothing.
    QCOMPARE(recorder.data.value(0), QByteArray("old portnew port"));
}

// Sends to a client that never reads stop growing the server's buffer at the bound: the rest
// is dropped with SendDropped, while a client that reads gets every block.
void TestCenterServer::sendsToClientThatNeverReadsAreBounded()
{
    CenterServer server;
    QSignalSpy dropped(&server, &CenterServer::SendDropped);
    const int port = FreeTcpPort();
    QCOMPARE(Outcome(server.Start(Protocol::Tcp, kLoopback, port)), StartResult::Started);
    auto deaf = ConnectTcp(port);
    QVERIFY(deaf);
    const int small = 16 * 1024;
    ::setsockopt(static_cast<int>(deaf->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    deaf->setReadBufferSize(small);  // Qt stops taking bytes off the socket beyond this
    QTRY_COMPARE(server.ClientCount(), 1);
    const QByteArray block = Pattern(64 * 1024);
    qint64 largest = 0;
    // 400 blocks of 64 KiB offer 26214400 bytes in all.
    for (int i = 0; i < 400; ++i) {
        server.Send(block, 0);
        // UnsentBytes is sampled after every send, and processing events lets the socket write
        // between sends.
        largest = qMax(largest, server.UnsentBytes(0));
        QCoreApplication::processEvents();
    }
    // A block may be taken while below the bound, so the peak may pass kMaxUnsentBytes by at most
    // one block.
    QVERIFY2(largest <= CenterServer::kMaxUnsentBytes + block.size(), qPrintable(QString::number(largest)));
    QVERIFY(!dropped.isEmpty());
    QCOMPARE(dropped.last().at(0).toInt(), 0);
    // SendDropped names slot 0 and the size of the whole block dropped.
    QCOMPARE(dropped.last().at(1).toLongLong(), qint64(block.size()));
    // Bytes sent stay below the 400 blocks offered, so dropped blocks are not counted as sent.
    QVERIFY(server.Slot(0).bytesSent < quint64(400) * quint64(block.size()));
}

// A QCoreApplication without a GUI supplies the event loop that the QTRY macros and socket signals
// need.
QTEST_GUILESS_MAIN(TestCenterServer)
#include "tst_hostbench_server.moc"
