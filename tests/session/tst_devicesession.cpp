// The widget-free device session on a pseudo-terminal, seen through its events: the
// paced-line runner stops before the next line once the device has left configuration mode
// (also with "+LOGIN OUT" split between the reply buffer and the bytes that came in during
// the run), replies that came in during a run are handled after its last line, and a pass
// stops the reply time-out.
#include "DeviceSession.h"
#include "EventNames.h"
#include "PtyDevice.h"
#include "SerialLink.h"
#include "SessionTexts.h"

#include <QTest>
#include <QTimer>

namespace {

QList<PacedLine> Lines(int count)
{
    QList<PacedLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({std::nullopt, "QK+GNOD=" + QByteArray::number(i) + "\r\n", 100});
    return lines;
}

struct Fixture {
    PtyDevice device;
    DeviceSession session;
    QList<SessionEvent> events;
    int batches = 0;

    explicit Fixture(SessionTiming timing = {}) : session(timing)
    {
        QObject::connect(&session, &DeviceSession::Event, [this](const SessionEvent& event) {
            events << event;
            if (std::holds_alternative<Ev::BatchHandled>(event))
                ++batches;
        });
        session.Link().Configure(1, QStringLiteral("38400,n,8,1"));
        session.Link().SetDevicePath(device.SlavePath());
    }
    bool OpenLoggedIn()
    {
        if (!session.Link().Open())
            return false;
        session.EnterLoggedIn();
        return true;
    }
    // The status line the window would show after the events so far.
    QString StatusText() const
    {
        QString status;
        for (const SessionEvent& event : events)
            if (const auto look = SessionTexts::LookOf(event); look.status)
                status = *look.status;
        return status;
    }
    int Count(const QString& name) const { return int(EventNames(events).count(name)); }
    const Ev::StatusRead* LastStatus() const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (const auto* status = std::get_if<Ev::StatusRead>(&events[i]))
                return status;
        return nullptr;
    }
};

}  // namespace

class TestDeviceSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logoutDuringTheRun_data();
    void logoutDuringTheRun();
    void repliesDuringTheRunAreOneBatchAfterIt();
    void nothingIsSentWhenTheDeviceCannotTakeIt_data();
    void nothingIsSentWhenTheDeviceCannotTakeIt();
    void aPassStopsTheReplyTimeOut();
};

void TestDeviceSession::logoutDuringTheRun_data()
{
    QTest::addColumn<QByteArray>("before");  // received before the run, still in its quiet time
    QTest::addColumn<QByteArray>("during");  // received duringMs into the run
    QTest::addColumn<int>("duringMs");
    QTest::addColumn<QString>("statusAfter");  // right after the run returns
    QTest::newRow("whole keyword") << QByteArray() << QByteArray("+LOGIN OUT\r\n") << 250
                                   << QStringLiteral("设备已退出配置模式，未发送。");
    // The run starts while the first half waits for its quiet time; the rest follows 30 ms
    // later, so the device sent it as one reply.
    // The first half's batch is handled as the run ends, with the whole keyword in it.
    QTest::newRow("split across the buffer")
        << QByteArray("+LOGIN O") << QByteArray("UT\r\n") << 30 << QStringLiteral("设备退出配置模式，请确认！");
}

void TestDeviceSession::logoutDuringTheRun()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, during);
    QFETCH(int, duringMs);
    QFETCH(QString, statusAfter);
    Fixture f;
    QVERIFY(f.OpenLoggedIn());
    if (!before.isEmpty()) {
        f.device.Send(before);
        QTRY_COMPARE(f.session.ReplyBuffer(), before);
    }
    qint64 sentAt = -1;
    QTimer::singleShot(duringMs, [&] {
        sentAt = f.device.NowMs();
        f.device.Send(during);
    });
    QCOMPARE(f.session.RunPacedLines(Lines(10)), DeviceSession::RunOutcome::Stopped);
    QCOMPARE(f.StatusText(), statusAfter);
    QCOMPARE(f.Count(QStringLiteral("NotSent")), 1);
    QVERIFY(sentAt >= 0);
    QTest::qWait(50);
    const QByteArray received = f.device.Received();
    QVERIFY2(received.count("\r\n") >= 1 && received.count("\r\n") < 10, received.constData());
    for (const auto& chunk : f.device.Chunks())
        QVERIFY(chunk.atMs <= sentAt + 5);
    // The bytes are then handled as always: one batch, the device logged out.
    QTRY_COMPARE(f.Count(QStringLiteral("LeftConfigMode")), 1);
    QCOMPARE(f.session.Logouts(), quint64(1));
    QCOMPARE(f.session.GetLoginState(), LoginState::LoggedOut);
    QCOMPARE(f.batches, 1);
}

void TestDeviceSession::repliesDuringTheRunAreOneBatchAfterIt()
{
    Fixture f;
    QVERIFY(f.OpenLoggedIn());
    QTimer::singleShot(120, [&] { f.device.Send("OK\r\n+STATUS:HIG,26,4.1,8601\r\n"); });
    QTimer::singleShot(320, [&] { f.device.Send("OK\r\n"); });
    QCOMPARE(f.session.RunPacedLines(Lines(5)), DeviceSession::RunOutcome::Completed);
    // Nothing was handled while the lines went out; the whole answer is one batch after them.
    QVERIFY(!f.LastStatus());
    QCOMPARE(f.batches, 0);
    QCOMPARE(f.device.Received().count("\r\n"), 5);
    QTRY_COMPARE(f.batches, 1);
    QCOMPARE(f.Count(QStringLiteral("StatusRead(HIG, 26, 4.1, 8601)")), 1);
    QCOMPARE(SessionTexts::LookOf(*f.LastStatus()).labels.last().second, QStringLiteral("IMEI:8601"));
    QTest::qWait(250);
    QCOMPARE(f.batches, 1);
}

void TestDeviceSession::nothingIsSentWhenTheDeviceCannotTakeIt_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("port closed") << false << true;
    QTest::newRow("logged out") << true << false;
}

void TestDeviceSession::nothingIsSentWhenTheDeviceCannotTakeIt()
{
    QFETCH(bool, open);
    QFETCH(bool, loggedIn);
    Fixture f;
    if (open) {
        const auto opened = f.session.Link().Open();
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
    }
    if (loggedIn)
        f.session.EnterLoggedIn();
    QVERIFY(!f.session.ConfirmCanSend());
    QCOMPARE(EventNames(f.events), QStringList{QStringLiteral("NotSent")});
    QCOMPARE(f.StatusText(), QStringLiteral("设备已退出配置模式，未发送。"));
    QCOMPARE(f.session.RunPacedLines(Lines(3)), DeviceSession::RunOutcome::Stopped);
    QTest::qWait(100);
    QCOMPARE(f.device.Received(), QByteArray());
}

void TestDeviceSession::aPassStopsTheReplyTimeOut()
{
    // A line goes out while a reply's quiet time runs: its time-out starts, and the pass of the
    // batch stops it (the reply handling stops IDT_COMMAND first). A long quiet time leaves
    // room to send in it.
    Fixture f({10000, 600});
    QVERIFY(f.OpenLoggedIn());
    f.device.Send("OK\r\n");
    QTRY_VERIFY(!f.session.ReplyBuffer().isEmpty());
    QVERIFY(f.session.SendCommand("QK+STATUS\r\n"));
    QVERIFY(f.session.CommandTimerActive());
    QTRY_COMPARE(f.batches, 1);
    QVERIFY(!f.session.CommandTimerActive());
    QCOMPARE(f.Count(QStringLiteral("ReplyTimedOut")), 0);
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
