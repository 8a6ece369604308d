// The headless server's epoll event dispatcher, installed as the application's as the program
// does: socket notifiers stay level-triggered like poll's (again while data waits, a hang-up
// wakes the reader, one registered while another is handled), timers fire in order and not
// again from a nested loop inside their own handler, posted events from another thread wake a
// waiting loop, deferred deletes happen, passes that exclude the notifiers leave them alone, and
// real TCP sockets work on it.
#include "EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A connected pair of stream sockets, closed at the end.
struct SocketPair {
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }
    ~SocketPair()
    {
        for (int& fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    void CloseSecond()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

class ProbeEvent : public QEvent {
public:
    ProbeEvent() : QEvent(QEvent::User) {}
};

class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++received;
            if (loop)
                loop->quit();
            return true;
        }
        return QObject::event(e);
    }
    int received = 0;
    QEventLoop* loop = nullptr;
};

}  // namespace

class TestEpollDispatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void installed();
    void readNotifierIsLevelTriggered();
    void hangUpWakesTheReader();
    void notifierMadeWhileAnotherIsHandled();
    void timersInOrderAndNotReentered();
    void postedEventFromAnotherThreadWakesTheLoop();
    void deferredDelete();
    void excludedNotifiersAreLeftAlone();
    void tcpRoundTrip();
};

void TestEpollDispatcher::installed()
{
    QVERIFY(dynamic_cast<EpollEventDispatcher*>(QCoreApplication::eventDispatcher()));
}

void TestEpollDispatcher::readNotifierIsLevelTriggered()
{
    // Each test below builds its own socket pair. Both ends are nonblocking, so a read on an empty
    // end returns at once instead of stalling the event loop that the test drives.
    SocketPair pair;
    QSocketNotifier notifier(pair.fds[0], QSocketNotifier::Read);
    int activations = 0;
    connect(&notifier, &QSocketNotifier::activated, this, [&] { ++activations; });
    QVERIFY(::write(pair.fds[1], "abc", 3) == 3);
    // Not read: it fires at every pass.
    QTRY_VERIFY(activations >= 3);
    char buffer[8];
    // Draining all three bytes leaves the socket with nothing to read, so from here on a
    // level-triggered notifier must stay quiet.
    QCOMPARE(::read(pair.fds[0], buffer, sizeof buffer), ssize_t(3));
    // Lets any activation that was already pending run before the baseline is taken, so only
    // later, wrong activations can change the count.
    QCoreApplication::processEvents();
    const int afterRead = activations;
    QTest::qWait(50);
    QCOMPARE(activations, afterRead);
    // Disabled: not at all; enabled again with data waiting: at once.
    notifier.setEnabled(false);
    QVERIFY(::write(pair.fds[1], "d", 1) == 1);
    QTest::qWait(50);
    QCOMPARE(activations, afterRead);
    notifier.setEnabled(true);
    // No new byte is written here: the single byte that arrived while the notifier was disabled
    // must be reported as soon as it is enabled again.
    QTRY_VERIFY(activations > afterRead);
}

void TestEpollDispatcher::hangUpWakesTheReader()
{
    SocketPair pair;
    QSocketNotifier notifier(pair.fds[0], QSocketNotifier::Read);
    bool endSeen = false;
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        char buffer[8];
        // A read that returns 0 means the peer closed its end. The closed socket stays readable
        // for good, so the notifier is disabled to stop the level-triggered activations.
        if (::read(pair.fds[0], buffer, sizeof buffer) == 0) {
            endSeen = true;
            notifier.setEnabled(false);
        }
    });
    pair.CloseSecond();
    QTRY_VERIFY(endSeen);
}

void TestEpollDispatcher::notifierMadeWhileAnotherIsHandled()
{
    SocketPair first;
    SocketPair second;
    QSocketNotifier trigger(first.fds[0], QSocketNotifier::Read);
    std::unique_ptr<QSocketNotifier> made;
    int secondActivations = 0;
    connect(&trigger, &QSocketNotifier::activated, this, [&] {
        // Disabled so the unread byte on the first pair does not fire the trigger again and
        // replace the notifier it just made.
        trigger.setEnabled(false);
        made = std::make_unique<QSocketNotifier>(second.fds[0], QSocketNotifier::Read);
        connect(made.get(), &QSocketNotifier::activated, this, [&] {
            ++secondActivations;
            made->setEnabled(false);
        });
    });
    // The second pair's byte is written before its notifier exists, so the new notifier must
    // report data that was already waiting when it was registered.
    QVERIFY(::write(second.fds[1], "x", 1) == 1);
    QVERIFY(::write(first.fds[1], "x", 1) == 1);
    QTRY_COMPARE(secondActivations, 1);
    // The same descriptor number given to a new notifier after the old one was deleted.
    made.reset();
    QSocketNotifier again(second.fds[0], QSocketNotifier::Read);
    bool fired = false;
    connect(&again, &QSocketNotifier::activated, this, [&] {
        fired = true;
        again.setEnabled(false);
    });
    QTRY_VERIFY(fired);
}

void TestEpollDispatcher::timersInOrderAndNotReentered()
{
    QStringList order;
    // The timers are started out of order (40, 10, 25 ms), so only firing by deadline can give the
    // order 10, 25, 40.
    QTimer::singleShot(40, this, [&] { order << QStringLiteral("40"); });
    QTimer::singleShot(10, this, [&] { order << QStringLiteral("10"); });
    QTimer::singleShot(25, this, [&] { order << QStringLiteral("25"); });
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, QStringList({"10", "25", "40"}));

    // A repeating timer whose handler runs a nested loop longer than its interval: it is not
    // fired again from inside its own handler.
    QTimer repeating;
    repeating.setInterval(5);
    int depth = 0;
    int maxDepth = 0;
    int ticks = 0;
    // The first tick waits 30 ms, six intervals, inside a nested loop. A maxDepth of 1 shows the
    // timer did not fire again while its own handler was still running.
    connect(&repeating, &QTimer::timeout, this, [&] {
        ++ticks;
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        if (ticks == 1)
            QTest::qWait(30);
        --depth;
        if (ticks == 4)
            repeating.stop();
    });
    repeating.start();
    QTRY_COMPARE(ticks, 4);
    QCOMPARE(maxDepth, 1);
    // After stop() no further tick may come, even though the interval has passed several times.
    QTest::qWait(30);
    QCOMPARE(ticks, 4);

    QTimer measured;
    measured.start(10000);
    // Read straight after start(), the remaining time in milliseconds must be close to the full
    // 10000, so the check allows anything from 9001 to 10000.
    const int remaining = QCoreApplication::eventDispatcher()->remainingTime(measured.timerId());
    QVERIFY2(remaining > 9000 && remaining <= 10000, qPrintable(QString::number(remaining)));
}

void TestEpollDispatcher::postedEventFromAnotherThreadWakesTheLoop()
{
    Receiver receiver;
    QEventLoop loop;
    receiver.loop = &loop;
    // The guard ends the loop after 10 s if the event never arrives, so the test fails instead of
    // hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000);
    QElapsedTimer clock;
    clock.start();
    std::thread poster([&receiver] {
        // The sleep lets the main thread enter exec() and block first, so the post has to wake a
        // loop that is really waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCoreApplication::postEvent(&receiver, new ProbeEvent);
    });
    loop.exec();
    poster.join();
    QCOMPARE(receiver.received, 1);
    // Well under the guard's 10 s: this shows the loop was woken by the posted event and not by
    // the guard timer.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestEpollDispatcher::deferredDelete()
{
    QPointer<QObject> object = new QObject;
    object->deleteLater();
    // QPointer turns null when the object is destroyed, which happens only when the event loop
    // handles the deferred delete.
    QTRY_VERIFY(object.isNull());
}

void TestEpollDispatcher::excludedNotifiersAreLeftAlone()
{
    SocketPair pair;
    QSocketNotifier notifier(pair.fds[0], QSocketNotifier::Read);
    int activations = 0;
    connect(&notifier, &QSocketNotifier::activated, this, [&] { ++activations; });
    QVERIFY(::write(pair.fds[1], "abc", 3) == 3);
    bool timerFired = false;
    QTimer::singleShot(20, this, [&] { timerFired = true; });
    QElapsedTimer clock;
    clock.start();
    // Each pass may block because of WaitForMoreEvents, yet the byte waiting on the socket must
    // not wake it; only the 20 ms timer or the 5 s limit ends the loop.
    while (!timerFired && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::WaitForMoreEvents);
    QVERIFY(timerFired);
    QCOMPARE(activations, 0);
    // Once passes include notifiers again, the byte that waited the whole time is reported.
    QTRY_VERIFY(activations > 0);
}

void TestEpollDispatcher::tcpRoundTrip()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which serverPort() then reports.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    constexpr int kClients = 50;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
    }
    std::vector<QTcpSocket*> accepted;
    // QTRY_VERIFY calls the lambda again and again, collecting connections as they arrive, until
    // all 50 have been accepted.
    QTRY_VERIFY([&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            accepted.push_back(socket);
        return accepted.size() == size_t(kClients);
    }());
    for (QTcpSocket* socket : accepted)
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
    for (int i = 0; i < kClients; ++i)
        clients[size_t(i)]->write("client " + QByteArray::number(i));
    for (int i = 0; i < kClients; ++i) {
        const QByteArray expected = "client " + QByteArray::number(i);
        // Waits for the full echo length. For example, "client 7" is 8 bytes and "client 42" is 9
        // bytes.
        QTRY_COMPARE(clients[size_t(i)]->bytesAvailable(), qint64(expected.size()));
        QCOMPARE(clients[size_t(i)]->readAll(), expected);
    }
    clients.clear();
}

int main(int argc, char* argv[])
{
    // As hostbench --headless installs it: before the application object exists.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    TestEpollDispatcher test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostbench_epolldispatcher.moc"
