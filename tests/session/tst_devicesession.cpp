// The widget-free device session on a pseudo-terminal, seen through the command line's view:
// the paced-line runner stops before the next line once the device has left configuration
// mode (also with "+LOGIN OUT" split between the reply buffer and the bytes that came in
// during the run), and replies that came in during a run are handled after its last line.
#include "CliView.h"
#include "DeviceSession.h"
#include "ParamValues.h"
#include "PtyDevice.h"
#include "SerialLink.h"

#include <QTest>
#include <QTimer>

namespace {

QList<PacedLine> Lines(int count)
{
    QList<PacedLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({QString(), "QK+GNOD=" + QByteArray::number(i) + "\r\n", 100});
    return lines;
}

struct Fixture {
    PtyDevice device;
    CliView view;
    ParamValues params;
    DeviceSession session{view};
    int batches = 0;

    Fixture()
    {
        view.Attach(&session);
        view.SetParams(&params);
        QObject::connect(&session, &DeviceSession::BatchHandled, [this] { ++batches; });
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
};

void TestDeviceSession::logoutDuringTheRun_data()
{
    QTest::addColumn<QByteArray>("before");  // received before the run, still in its quiet time
    QTest::addColumn<QByteArray>("during");  // received duringMs into the run
    QTest::addColumn<int>("duringMs");
    QTest::addColumn<QString>("statusAfter");  // right after the run returns
    QTest::newRow("whole keyword") << QByteArray() << QByteArray("+LOGIN OUT\r\n") << 250
                                   << DeviceSession::kNotSentStatus;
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
    QCOMPARE(f.view.StatusText(), statusAfter);
    QVERIFY(sentAt >= 0);
    QTest::qWait(50);
    const QByteArray received = f.device.Received();
    QVERIFY2(received.count("\r\n") >= 1 && received.count("\r\n") < 10, received.constData());
    for (const auto& chunk : f.device.Chunks())
        QVERIFY(chunk.atMs <= sentAt + 5);
    // The bytes are then handled as always: one batch, the device logged out.
    QTRY_COMPARE(f.view.LogoutCount(), 1);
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
    QCOMPARE(f.view.ImeiReports(), 0);
    QCOMPARE(f.batches, 0);
    QCOMPARE(f.device.Received().count("\r\n"), 5);
    QTRY_COMPARE(f.batches, 1);
    QCOMPARE(f.view.ImeiReports(), 1);
    QCOMPARE(f.view.Label(StatusLabel::Imei), QStringLiteral("IMEI:8601"));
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
    QCOMPARE(f.view.StatusText(), DeviceSession::kNotSentStatus);
    QCOMPARE(f.session.RunPacedLines(Lines(3)), DeviceSession::RunOutcome::Stopped);
    QTest::qWait(100);
    QCOMPARE(f.device.Received(), QByteArray());
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
