// The Unix signal watcher of the command-line programs: a signal arrives in the event loop as
// Raised, as often as it was sent; one watched with Repeat::EndsProgram has its default action
// back once it has been delivered, so a second one ends a stuck program.
#include "UnixSignalWatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// The signal's current disposition.
void (*Disposition(int signalNumber))(int)
{
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

}  // namespace

class TestSignalWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalsReachTheEventLoop();
    void endsProgramOnTheSecond();
};

void TestSignalWatcher::signalsReachTheEventLoop()
{
    UnixSignalWatcher watcher;
    QVERIFY(watcher.Watch(SIGUSR1));
    QVERIFY(watcher.Watch(SIGHUP));
    QSignalSpy raised(&watcher, &UnixSignalWatcher::Raised);
    ::raise(SIGUSR1);
    ::raise(SIGHUP);
    ::raise(SIGUSR1);
    // Nothing is emitted inside the signal handler; the event loop delivers them in order.
    QCOMPARE(raised.size(), 0);
    QTRY_COMPARE(raised.size(), 3);
    QCOMPARE(raised.at(0).at(0).toInt(), SIGUSR1);
    QCOMPARE(raised.at(1).at(0).toInt(), SIGHUP);
    QCOMPARE(raised.at(2).at(0).toInt(), SIGUSR1);
    // Still caught after delivery.
    QVERIFY(Disposition(SIGUSR1) != SIG_DFL);
    UnixSignalWatcher::Restore(SIGUSR1);
    UnixSignalWatcher::Restore(SIGHUP);
    QVERIFY(Disposition(SIGUSR1) == SIG_DFL);
}

void TestSignalWatcher::endsProgramOnTheSecond()
{
    UnixSignalWatcher watcher;
    QVERIFY(watcher.Watch(SIGUSR2, UnixSignalWatcher::Repeat::EndsProgram));
    QVERIFY(Disposition(SIGUSR2) != SIG_DFL);
    QSignalSpy raised(&watcher, &UnixSignalWatcher::Raised);
    ::raise(SIGUSR2);
    QTRY_COMPARE(raised.size(), 1);
    QCOMPARE(raised.at(0).at(0).toInt(), SIGUSR2);
    // The first delivery gave the signal its default action back: a second would end the program.
    QVERIFY(Disposition(SIGUSR2) == SIG_DFL);
}

QTEST_GUILESS_MAIN(TestSignalWatcher)
#include "tst_signalwatcher.moc"
