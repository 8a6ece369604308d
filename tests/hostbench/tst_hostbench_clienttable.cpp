// The client table model over a real session with loopback clients: rows follow the clients in
// the order they joined, and a change is reported only for the cells of a client whose figures
// (or age, or silence) changed; an idle table reports nothing.
#include "ClientTableModel.h"
#include "NetHelpers.h"
#include "ServerSession.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace NetHelpers;
using Column = ClientTableModel::Column;

namespace {

// A dataChanged report: rows and columns first to last.
struct Report {
    int firstRow, firstColumn, lastRow, lastColumn;
    bool operator==(const Report& other) const
    {
        return firstRow == other.firstRow && firstColumn == other.firstColumn && lastRow == other.lastRow
            && lastColumn == other.lastColumn;
    }
};

char* toString(const Report& r)
{
    return QTest::toString(
        QStringLiteral("(%1,%2)-(%3,%4)").arg(r.firstRow).arg(r.firstColumn).arg(r.lastRow).arg(r.lastColumn));
}

QList<Report> Reports(QSignalSpy& spy)
{
    QList<Report> reports;
    for (const QList<QVariant>& arguments : std::as_const(spy)) {
        const auto from = arguments.at(0).value<QModelIndex>();
        const auto to = arguments.at(1).value<QModelIndex>();
        reports.append({from.row(), from.column(), to.row(), to.column()});
    }
    spy.clear();
    return reports;
}

// A session on a free loopback port, its table tested by Qt's model tester throughout.
struct Table {
    Table()
    {
        session.SetClock([this] { return now; });
        port = FreeTcpPort();
        started = session.Start(CenterServer::Protocol::Tcp, kLoopback, port).ok();
    }
    // A client that has joined and whose first bytes (if any) the session has taken.
    std::unique_ptr<QTcpSocket> Join(const QByteArray& first = QByteArray())
    {
        QSignalSpy joined(&session, &ServerSession::ClientJoined);
        auto client = ConnectTcp(port);
        if (!client || !joined.wait(5000))
            return nullptr;
        if (!first.isEmpty() && !Send(*client, first))
            return nullptr;
        return client;
    }
    // Sends bytes and waits until the session has taken all of them.
    bool Send(QTcpSocket& client, const QByteArray& bytes)
    {
        const quint64 before = Received(client);
        client.write(bytes);
        return QTest::qWaitFor([&] { return Received(client) == before + quint64(bytes.size()); }, 5000);
    }
    quint64 Received(const QTcpSocket& client) const
    {
        const int slot = session.Server().FindClient(Identity(client));
        return slot >= 0 ? session.Server().Slot(slot).bytesReceived : 0;
    }
    QString Text(int row, int column) const { return model.index(row, column).data().toString(); }

    QDateTime now{QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC};
    ServerSession session;
    ClientTableModel model{session};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    int port = -1;
    bool started = false;
};

}  // namespace

class TestClientTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowTheClients();
    void onlyChangedCellsAreReported();
    void idleTableReportsNothing();
};

void TestClientTable::rowsFollowTheClients()
{
    Table t;
    QVERIFY(t.started);
    QCOMPARE(t.model.rowCount(), 0);
    QCOMPARE(t.model.columnCount(), int(ClientTableModel::kColumnCount));
    QCOMPARE(t.model.headerData(ClientTableModel::kColumnLastData, Qt::Horizontal).toString(),
             QStringLiteral("最后数据"));
    auto a = t.Join();
    auto b = t.Join(QByteArray("DTU-0002\r\n"));
    auto c = t.Join();
    QVERIFY(a && b && c);
    QCOMPARE(t.model.rowCount(), 3);
    QCOMPARE(t.Text(0, Column::kColumnClient), Identity(*a));
    QCOMPARE(t.Text(1, Column::kColumnClient), Identity(*b));
    QCOMPARE(t.Text(2, Column::kColumnClient), Identity(*c));
    QCOMPARE(t.Text(0, Column::kColumnSince), QStringLiteral("2026-01-02 03:04:05"));
    QCOMPARE(t.Text(0, Column::kColumnLastData), QStringLiteral("无数据"));

    // The middle client leaves: its row goes, the others keep their places and their figures.
    QSignalSpy removed(&t.model, &QAbstractItemModel::rowsRemoved);
    const SessionClient::Id cId = t.model.ClientAt(2);
    b->disconnectFromHost();
    QVERIFY(removed.wait(5000));
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(t.model.rowCount(), 2);
    QCOMPARE(t.Text(1, Column::kColumnClient), Identity(*c));
    QCOMPARE(t.model.RowOf(cId), 1);
    QCOMPARE(t.model.ClientAt(1), cId);

    // A stop empties the table at once.
    QSignalSpy reset(&t.model, &QAbstractItemModel::modelReset);
    t.session.Stop();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(t.model.rowCount(), 0);
}

void TestClientTable::onlyChangedCellsAreReported()
{
    Table t;
    QVERIFY(t.started);
    auto a = t.Join(QByteArray("A-1\r\n"));
    auto b = t.Join(QByteArray("B-1\r\n"));
    auto c = t.Join();  // never sends
    QVERIFY(a && b && c);
    t.model.Refresh();
    QCOMPARE(t.Text(1, Column::kColumnIdentity), QStringLiteral("B-1"));
    QCOMPARE(t.Text(1, Column::kColumnLastData), QStringLiteral("0 秒前"));
    QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);

    // Nothing happened: nothing is reported.
    t.model.Refresh();
    QCOMPARE(changed.size(), 0);

    // Five seconds on: the two ages that count move, in one report; "无数据" stays as it is.
    t.now = t.now.addSecs(5);
    t.model.Refresh();
    QCOMPARE(Reports(changed), (QList<Report>{{0, Column::kColumnLastData, 1, Column::kColumnLastData}}));
    QCOMPARE(t.Text(0, Column::kColumnLastData), QStringLiteral("5 秒前"));
    QCOMPARE(t.Text(2, Column::kColumnLastData), QStringLiteral("无数据"));

    // B sends: a block only marks its row; the refresh reports B's age and byte count, and
    // neither its identity (the first block stays) nor another row.
    QVERIFY(t.Send(*b, "more"));
    QCOMPARE(changed.size(), 0);
    t.model.Refresh();
    QCOMPARE(Reports(changed), (QList<Report>{{1, Column::kColumnLastData, 1, Column::kColumnReceived}}));
    QCOMPARE(t.Text(1, Column::kColumnReceived), QStringLiteral("9"));
    QCOMPARE(t.Text(1, Column::kColumnLastData), QStringLiteral("0 秒前"));
    QCOMPARE(t.Text(1, Column::kColumnIdentity), QStringLiteral("B-1"));

    // A send is shown at once, in its own cell.
    QVERIFY(t.session.Send(t.model.ClientAt(2), "abc"));
    QCOMPARE(Reports(changed), (QList<Report>{{2, Column::kColumnSent, 2, Column::kColumnSent}}));
    QCOMPARE(t.Text(2, Column::kColumnSent), QStringLiteral("3"));

    // A limit of 5 s: nobody has been silent for longer yet, so nothing changes.
    t.model.SetSilenceSeconds(5);
    QCOMPARE(changed.size(), 0);
    // A second on, with a block from B: A's age moves and turns silent, B's count moves (its
    // age stays "0 秒前"), and C turns silent with its text still "无数据"; three reports.
    t.now = t.now.addSecs(1);
    QVERIFY(t.Send(*b, "x"));
    t.model.Refresh();
    QCOMPARE(Reports(changed),
             (QList<Report>{{0, Column::kColumnLastData, 0, Column::kColumnLastData},
                            {1, Column::kColumnReceived, 1, Column::kColumnReceived},
                            {2, Column::kColumnLastData, 2, Column::kColumnLastData}}));
    auto silent = [&](int row) {
        return t.model.index(row, Column::kColumnLastData).data(ClientTableModel::kSilentRole).toBool();
    };
    QVERIFY(silent(0));
    QVERIFY(!silent(1));
    QVERIFY(silent(2));
    QCOMPARE(t.Text(2, Column::kColumnLastData), QStringLiteral("无数据"));
    QCOMPARE(t.model.index(2, Column::kColumnLastData).data(Qt::ToolTipRole).toString(),
             QStringLiteral("超过5秒未收到数据"));
    QVERIFY(!t.model.index(1, Column::kColumnLastData).data(Qt::ToolTipRole).isValid());
}

// The table's own once-a-second refresh, left to run with a stopped clock and quiet clients.
void TestClientTable::idleTableReportsNothing()
{
    Table t;
    QVERIFY(t.started);
    auto a = t.Join(QByteArray("A-1\r\n"));
    auto b = t.Join();
    QVERIFY(a && b);
    t.model.Refresh();
    QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);
    QTest::qWait(ClientTableModel::kRefreshIntervalMs * 5 / 2);
    QCOMPARE(changed.size(), 0);
    // The same refresh reports the age once the clock moves.
    t.now = t.now.addSecs(1);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, ClientTableModel::kRefreshIntervalMs * 3);
    QCOMPARE(t.Text(0, Column::kColumnLastData), QStringLiteral("1 秒前"));
}

QTEST_GUILESS_MAIN(TestClientTable)
#include "tst_hostbench_clienttable.moc"
