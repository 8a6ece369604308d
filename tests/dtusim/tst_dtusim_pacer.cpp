// The paced serial output: every byte arrives once and in order whatever the rate, split or
// back-pressure, and the turnaround of a reply is reported when its first byte leaves.
#include "WirePacer.h"

#include <QSignalSpy>
#include <QtTest>

class TestDtusimPacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliversInOrder_data();
    void deliversInOrder();
    void splitMakesTwoWrites();
    void fullSinkIsRetried();
    void turnaroundReportedOnce();
};

void TestDtusimPacer::deliversInOrder_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("splitMs");

    QTest::newRow("unpaced") << 0 << 0;
    QTest::newRow("38400 baud") << WirePacer::kDefaultBytesPerSecond << 0;
    QTest::newRow("unpaced, split") << 0 << 20;
    QTest::newRow("38400 baud, split") << WirePacer::kDefaultBytesPerSecond << 20;
}

void TestDtusimPacer::deliversInOrder()
{
    QFETCH(int, rate);
    QFETCH(int, splitMs);

    QByteArray received;
    int writes = 0;
    WirePacer pacer([&](const QByteArray& bytes) {
        received += bytes;
        ++writes;
        return qint64(bytes.size());
    });
    pacer.SetBytesPerSecond(rate);
    pacer.SetSplitPauseMs(splitMs);
    QSignalSpy drained(&pacer, &WirePacer::Drained);

    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        const QByteArray line = "+LINE:" + QByteArray::number(i) + "\r\n";
        expected += line;
        pacer.Send(line);
    }
    pacer.Send(QByteArray());  // nothing to send is not a reply
    QTRY_COMPARE_WITH_TIMEOUT(received, expected, 10000);
    QVERIFY(pacer.IsIdle());
    QCOMPARE(pacer.QueuedBytes(), 0);
    QVERIFY(drained.count() >= 1);
    // Paced output never hands more than one FIFO burst to the line at once.
    if (rate > 0)
        QVERIFY(writes >= expected.size() / WirePacer::kBurstBytes);
}

void TestDtusimPacer::splitMakesTwoWrites()
{
    QList<QByteArray> writes;
    WirePacer pacer([&](const QByteArray& bytes) {
        writes.append(bytes);
        return qint64(bytes.size());
    });
    pacer.SetBytesPerSecond(0);
    pacer.SetSplitPauseMs(150);
    pacer.Send("+LOGIN:OK\r\n");
    // The first half leaves at once; the second waits for the pause.
    QCOMPARE(writes, QList<QByteArray>{"+LOGI"});
    QVERIFY(!pacer.IsIdle());
    QTRY_COMPARE_WITH_TIMEOUT(writes.size(), 2, 5000);
    QCOMPARE(writes[1], QByteArray("N:OK\r\n"));
}

void TestDtusimPacer::fullSinkIsRetried()
{
    QByteArray received;
    int refusals = 3;
    WirePacer pacer([&](const QByteArray& bytes) -> qint64 {
        if (refusals > 0) {
            --refusals;
            return 0;
        }
        // A sink that takes at most 3 bytes a call, like a nearly full tty buffer.
        const QByteArray part = bytes.left(3);
        received += part;
        return part.size();
    });
    pacer.SetBytesPerSecond(0);
    pacer.Send("+READ:OK\r\n");
    pacer.Send("OK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("+READ:OK\r\nOK\r\n"), 5000);
    QCOMPARE(refusals, 0);
}

void TestDtusimPacer::turnaroundReportedOnce()
{
    WirePacer pacer([](const QByteArray& bytes) { return qint64(bytes.size()); });
    pacer.SetBytesPerSecond(WirePacer::kDefaultBytesPerSecond);
    pacer.SetSplitPauseMs(10);
    QSignalSpy spy(&pacer, &WirePacer::Turnaround);
    const qint64 received = pacer.Now();
    pacer.Send(QByteArray(200, 'x'), "READ", received);
    pacer.Send("+TEST:OK\r\n");  // unsolicited: no turnaround
    QTRY_VERIFY_WITH_TIMEOUT(pacer.IsIdle(), 5000);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("READ"));
    QVERIFY(spy.at(0).at(1).toLongLong() >= 0);
}

QTEST_GUILESS_MAIN(TestDtusimPacer)
#include "tst_dtusim_pacer.moc"
