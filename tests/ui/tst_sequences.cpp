#include "WindowFixture.h"

#include <QProgressBar>

namespace {

// The device side stamps a line when its reader thread wakes: on a loaded machine (or a
// sanitizer build) that can be tens of ms late for one line and on time for the next. The
// tolerance still tells 100 ms from 150 ms, and the whole sequence is checked against the
// sum of its pauses.
constexpr qint64 kReaderJitterMs = 25;

struct LineArrival {
    QByteArray line;
    qint64 atMs;
};

// Splits what the device received into lines with the time the first byte of each arrived.
QList<LineArrival> Lines(const QList<PtyDevice::Chunk>& chunks)
{
    QList<LineArrival> lines;
    QByteArray current;
    qint64 start = -1;
    for (const auto& c : chunks) {
        for (char b : c.bytes) {
            if (current.isEmpty())
                start = c.atMs;
            current += b;
            if (current.endsWith("\r\n")) {
                lines.append({current, start});
                current.clear();
            }
        }
    }
    return lines;
}

}  // namespace

class TestSequences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveAfterImportWritesEverythingPaced();
    void testAfterImportWritesNetworkLinesUntilSave();
    void batchDuringSequenceIsHandledAfterIt();
};

void TestSequences::saveAfterImportWritesEverythingPaced()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("10.0.0.1"));
    f.dlg->Values().SetText(ParamKey::PCENTERPORT, QStringLiteral("8800"));
    f.dlg->SetImportPending(true);
    f.Click("saveButton");
    QVERIFY(!f.dlg->ImportPending());
    QCOMPARE(f.Status(), QStringLiteral("正在重启设备..."));
    QVERIFY(!f.Find<QProgressBar>("sequenceProgress")->isVisible());
    QTRY_VERIFY(f.device.Received().endsWith("QK+SAVE\r\n"));

    const auto lines = Lines(f.device.Chunks());
    QCOMPARE(lines.size(), 34);
    static const char* const kOrder[]
        = {"DUSER",       "DPSWD",           "BAUDRATE",    "CHECKBIT",    "DATABIT",         "BREAKBIT",
           "DEBUG",       "ITVTIME",         "MAXPACKET",   "GNOD",        "GUSER",           "GPSWD",
           "PDNSIP",      "SDNSIP",          "PCENTERADDR", "PCENTERPORT", "PCENTERPROTOCOL", "SCENTERADDR",
           "SCENTERPORT", "SCENTERPROTOCOL", "WORKTYPE",    "REGENABLE",   "REGDATA",         "HEARTTIME",
           "HEARTDATA",   "RECNTIME",        "RECNTMAX",    "IDLETIME",    "SHUTENABLE",      "SHUTDATA",
           "DEVSHOW",     "DEVICE",          "SMSCOM"};
    for (int i = 0; i < 33; ++i)
        QVERIFY2(lines[i].line.startsWith(QByteArray("QK+") + kOrder[i] + "="), lines[i].line.constData());
    QCOMPARE(lines[14].line, QByteArray("QK+PCENTERADDR=10.0.0.1\r\n"));
    QCOMPARE(lines[15].line, QByteArray("QK+PCENTERPORT=8800\r\n"));
    QCOMPARE(lines[33].line, QByteArray("QK+SAVE\r\n"));
    QVERIFY(lines[33].atMs - lines[0].atMs >= 3350 - kReaderJitterMs);
    // Pacing as seen by the device: 100 ms between lines, 150 ms after the center port.
    for (int i = 1; i < lines.size(); ++i) {
        const qint64 gap = lines[i].atMs - lines[i - 1].atMs;
        const qint64 wanted = lines[i - 1].line.startsWith("QK+PCENTERPORT=") ? 150 : 100;
        QVERIFY2(gap >= wanted - kReaderJitterMs,
                 qPrintable(QStringLiteral("%1 ms before %2").arg(gap).arg(QString::fromLatin1(lines[i].line))));
    }

    // The import is written once: the next save only saves.
    f.device.ClearReceived();
    f.Click("saveButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+SAVE\r\n"));
}

void TestSequences::testAfterImportWritesNetworkLinesUntilSave()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->Values().SetText(ParamKey::PCENTERPROTOCOL, QStringLiteral("UDP"));
    f.dlg->SetImportPending(true);
    const QByteArray network("QK+GNOD=\r\nQK+GUSER=\r\nQK+GPSWD=\r\nQK+PDNSIP=\r\nQK+SDNSIP=\r\nQK+PCENTERADDR=\r\n"
                             "QK+PCENTERPORT=\r\nQK+PCENTERPROTOCOL=UDP\r\nQK+TEST\r\n");
    for (int run = 0; run < 2; ++run) {
        f.device.ClearReceived();
        f.Click("testButton");
        QTRY_COMPARE(f.device.Received(), network);
        QVERIFY(f.dlg->ImportPending());
        QCOMPARE(f.Status(), QStringLiteral("正在进行网络连接测试..."));
    }
    f.boxes.answers = {true};
    f.Click("saveButton");
    QTRY_VERIFY(f.device.Received().endsWith("QK+SAVE\r\n"));
    f.device.ClearReceived();
    f.Click("testButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+TEST\r\n"));
}

void TestSequences::batchDuringSequenceIsHandledAfterIt()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->SetImportPending(true);
    f.device.Send("+SAVE:NG\r\n");
    QTRY_VERIFY(!f.dlg->ReplyBuffer().isEmpty());  // received; its quiet time is running
    f.Click("saveButton");
    // The batch was not handled in the middle of the sequence (a later stage text would have
    // replaced its status); it was handled once the last line was written.
    QCOMPARE(f.Status(), QStringLiteral("设备保存参数失败，请检查重新操作！"));
    QVERIFY(f.dlg->ReplyBuffer().isEmpty());
}

QTEST_MAIN(TestSequences)
#include "tst_sequences.moc"
