// The session that the window and the headless server share, against real loopback clients:
// client ids that a later client in the same slot never takes over, the log lines and events of
// a stop, the text of each block, and a log opened while the server runs.
#include "NetHelpers.h"
#include "ServerSession.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace NetHelpers;

namespace {

const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
const QString kTime = QStringLiteral("2026-01-02T03:04:05.678Z ");

QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A client that has joined the session, or null.
std::unique_ptr<QTcpSocket> Join(ServerSession& session, int port)
{
    QSignalSpy joined(&session, &ServerSession::ClientJoined);
    auto client = ConnectTcp(port);
    return client && joined.wait(5000) ? std::move(client) : nullptr;
}

}  // namespace

class TestServerSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idOfAClientThatLeftReachesNobody();
    void stopSaysWhoWasThere();
    void textOfEachBlock();
    void logOpenedWhileRunningNamesTheServer();
};

// A reference to a client that left (a downlink queued for it) must not reach the next client
// that takes its slot.
void TestServerSession::idOfAClientThatLeftReachesNobody()
{
    ServerSession session;
    const int port = FreeTcpPort();
    QVERIFY(session.Start(CenterServer::Protocol::Tcp, kLoopback, port).ok());
    auto first = Join(session, port);
    QVERIFY(first);
    const SessionClient* joined = session.ClientInSlot(0);
    QVERIFY(joined);
    const SessionClient::Id gone = joined->id;
    QCOMPARE(session.Client(gone)->identity, Identity(*first));

    QSignalSpy left(&session, &ServerSession::ClientLeft);
    first->disconnectFromHost();
    QVERIFY(left.wait(5000));
    QCOMPARE(left.at(0).at(1).value<ServerSession::LeaveReason>(), ServerSession::LeaveReason::Closed);
    QCOMPARE(session.Client(gone), nullptr);
    QCOMPARE(session.ClientCount(), 0);

    auto second = Join(session, port);
    QVERIFY(second);
    QVERIFY(session.ClientInSlot(0));
    QVERIFY(session.ClientInSlot(0)->id != gone);
    QVERIFY(!session.Send(gone, "for the first client"));
    QVERIFY(session.Send(session.ClientInSlot(0)->id, "for the second"));
    QByteArray got;
    QTRY_COMPARE((got += second->readAll(), got), QByteArray("for the second"));
}

// A stop names every client still there in the log, in slot order, before the stop line; its
// leave events say the stop closed them, and the table of clients is empty afterwards.
void TestServerSession::stopSaysWhoWasThere()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("session.log"));
    ServerSession session;
    session.SetClock([] { return kNow; });
    QVERIFY(session.OpenLogFile(path));
    const int port = FreeTcpPort();
    QVERIFY(session.Start(CenterServer::Protocol::Tcp, kLoopback, port).ok());
    auto a = Join(session, port);
    auto b = Join(session, port);
    auto c = Join(session, port);
    QVERIFY(a && b && c);
    const QString bIdentity = Identity(*b);  // gone with the connection
    QSignalSpy left(&session, &ServerSession::ClientLeft);
    b->disconnectFromHost();
    QVERIFY(left.wait(5000));
    left.clear();

    QStringList order;
    connect(&session, &ServerSession::ClientLeft, this,
            [&](const SessionClient& client) { order << QStringLiteral("left ") + client.identity; });
    connect(&session, &ServerSession::Stopped, this, [&] { order << QStringLiteral("stopped"); });
    session.Stop();
    QCOMPARE(order,
             (QStringList{QStringLiteral("left ") + Identity(*a), QStringLiteral("left ") + Identity(*c),
                          QStringLiteral("stopped")}));
    for (const QList<QVariant>& event : std::as_const(left))
        QCOMPARE(event.at(1).value<ServerSession::LeaveReason>(), ServerSession::LeaveReason::ServerStopped);
    QCOMPARE(session.ClientCount(), 0);
    QVERIFY(!session.ClientInSlot(0));
    session.Stop();  // stopped already: no second stop line
    session.Log().Close();

    const QString server = QStringLiteral("TCP 127.0.0.1 ") + QString::number(port);
    QCOMPARE(Lines(path),
             (QStringList{
                 kTime + QStringLiteral("start ") + server,
                 kTime + QStringLiteral("join ") + Identity(*a),
                 kTime + QStringLiteral("join ") + bIdentity,
                 kTime + QStringLiteral("join ") + Identity(*c),
                 kTime + QStringLiteral("leave ") + bIdentity,
                 kTime + QStringLiteral("leave ") + Identity(*a),
                 kTime + QStringLiteral("leave ") + Identity(*c),
                 kTime + QStringLiteral("stop ") + server,
             }));
    QTRY_COMPARE(a->state(), QAbstractSocket::UnconnectedState);
}

// Each block's text is read with its client's own decoder: a character split across two blocks
// comes whole with the second, and a zero byte ends a block's text.
void TestServerSession::textOfEachBlock()
{
    ServerSession session;
    const int port = FreeUdpPort();
    QVERIFY(session.Start(CenterServer::Protocol::Udp, kLoopback, port).ok());
    auto one = BindUdp();
    auto other = BindUdp();
    QVERIFY(one && other);
    QSignalSpy data(&session, &ServerSession::ClientData);
    const QByteArray zhong = QStringEncoder("GBK").encode(QStringLiteral("中"));
    const QByteArray wen = QStringEncoder("GBK").encode(QStringLiteral("文"));
    QCOMPARE(zhong.size(), 2);
    QCOMPARE(wen.size(), 2);
    // Both clients split a character, interleaved: each half finds its own other half.
    const QList<std::pair<QUdpSocket*, QByteArray>> blocks{
        {one.get(), zhong.left(1)},       {other.get(), wen.left(1)},         {one.get(), zhong.mid(1)},
        {other.get(), wen.mid(1) + "ok"}, {one.get(), QByteArray("A\0B", 3)},
    };
    for (const auto& [sender, bytes] : blocks) {
        const qsizetype before = data.size();
        sender->writeDatagram(bytes, QHostAddress::LocalHost, static_cast<quint16>(port));
        QTRY_COMPARE(data.size(), before + 1);
    }
    QStringList texts;
    for (const QList<QVariant>& event : std::as_const(data))
        texts << event.at(2).toString();
    QCOMPARE(texts,
             (QStringList{QString(), QString(), QStringLiteral("中"), QStringLiteral("文ok"), QStringLiteral("A")}));
    // The bytes go on whole, whatever the text shows.
    QCOMPARE(data.at(4).at(1).toByteArray(), QByteArray("A\0B", 3));
}

// A log begun while the server runs starts with the running server's start line.
void TestServerSession::logOpenedWhileRunningNamesTheServer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ServerSession session;
    session.SetClock([] { return kNow; });
    const int port = FreeUdpPort();
    QVERIFY(session.Start(CenterServer::Protocol::Udp, kLoopback, port).ok());
    const QString path = folder.filePath(QStringLiteral("late.log"));
    QVERIFY(session.OpenLogFile(path));
    session.Stop();
    session.Log().Close();
    const QString server = QStringLiteral("UDP 127.0.0.1 ") + QString::number(port);
    QCOMPARE(Lines(path),
             (QStringList{kTime + QStringLiteral("start ") + server, kTime + QStringLiteral("stop ") + server}));
}

QTEST_GUILESS_MAIN(TestServerSession)
#include "tst_hostbench_session.moc"
