// wirecfg against a misbehaving device on a real pseudo-terminal: the tty vanishing in the
// middle of a read-back and of the paced save sequence, a flood of garbage, replies that are
// not GBK, and a read-back of 10 000 lines. The window must not crash, must tell the user once
// where the user has to act, and must work again afterwards.
#include "Gbk.h"
#include "SettingsText.h"
#include "WindowFixture.h"

#include <QProgressBar>
#include <QRandomGenerator>
#include <atomic>
#include <thread>

namespace {

// What the window's pages show of a parameter, in its text form.
QString ShownValue(CConfigMainDlg& dlg, ParamKey key)
{
    dlg.CollectPages();
    return SettingsText::Of(dlg.Values(), key);
}

const QString kLost = QStringLiteral("串口连接已断开");
const QString kReadOk = QStringLiteral("读取设备配置参数成功！");

// A complete read-back of every key, as the device sends it.
QByteArray FullReadBack(const QByteArray& user = "13800000000")
{
    return "+DUSER:" + user
        + "\r\n+DPSWD:123456\r\n+BAUDRATE:9600\r\n+CHECKBIT:EVEN\r\n+DATABIT:8\r\n"
          "+BREAKBIT:1\r\n+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:u\r\n"
          "+GPSWD:p\r\n+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:10.0.0.1\r\n"
          "+PCENTERPORT:8800\r\n+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n"
          "+SCENTERPROTOCOL:UDP\r\n+WORKTYPE:ONLINE\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n"
          "+HEARTTIME:60\r\n+HEARTDATA:hb\r\n+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n"
          "+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";
}

// Writes bytes as the device from another thread: a pty holds only a few KB, and the window
// has to keep reading on the GUI thread while a large answer goes in.
void SendLarge(PtyDevice& device, const QByteArray& bytes)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        device.Send(bytes);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 120000);
    writer.join();
    QVERIFY(finished);
}

int CountContaining(const QStringList& texts, const QString& part)
{
    int n = 0;
    for (const QString& t : texts)
        n += t.contains(part) ? 1 : 0;
    return n;
}

// Logs in on the fixture's device and answers the version query, so the window waits for the
// read-back.
void LogIn(WindowFixture& f)
{
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGIN IN\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    f.Click("loginButton");
    QTRY_VERIFY(f.device.Received().endsWith("QK+LOGIN=TOLVANE\r\n"));
    f.device.Send("+LOGIN:OK\r\n");
    QTRY_VERIFY(f.device.Received().endsWith("QK+VER\r\n"));
    f.device.Send("+VER:SV2.43,HV1.0\r\n");
    QTRY_VERIFY(f.device.Received().endsWith("QK+READ\r\n"));
    f.device.ClearReceived();
}

// The window after a fault: the port opens on a fresh line, and a read-back fills the pages.
void WorksAgainOn(WindowFixture& f, PtyDevice& fresh)
{
    qputenv("WIRECFG_COM1", fresh.SlavePath().toLocal8Bit());
    if (!f.dlg->Link().IsOpen())
        QVERIFY(f.OpenPort());
    f.Click("readButton");
    QTRY_VERIFY(fresh.Received().startsWith("QK+READ"));
    fresh.Send(FullReadBack("13911112222"));
    QTRY_COMPARE(f.Status(), kReadOk);
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DUSER), QStringLiteral("13911112222"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERADDR), QStringLiteral("10.0.0.1"));
}

}  // namespace

class TestDeviceFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portVanishesDuringReadBack_data();
    void portVanishesDuringReadBack();
    void portVanishesDuringSaveSequence();
    void floodOfGarbage();
    void repliesThatAreNotGbk_data();
    void repliesThatAreNotGbk();
    void readBackOfTenThousandLines();
};

void TestDeviceFaults::portVanishesDuringReadBack_data()
{
    QTest::addColumn<int>("linesBeforeUnplug");
    QTest::newRow("before the first line") << 0;
    QTest::newRow("half the lines") << 16;
    QTest::newRow("all but the end mark") << 33;
}

void TestDeviceFaults::portVanishesDuringReadBack()
{
    QFETCH(int, linesBeforeUnplug);
    WindowFixture f;
    LogIn(f);
    const QList<QByteArray> lines = FullReadBack().split('\n');
    QByteArray part;
    for (int i = 0; i < linesBeforeUnplug; ++i)
        part += lines.at(i) + '\n';
    part += "+DUSER";  // and a line cut in the middle
    f.device.Send(part);
    QTest::qWait(20);
    f.device.Unplug();

    QTRY_COMPARE(CountContaining(f.boxes.Texts(), kLost), 1);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().icon, MsgBox::Icon::Stop);
    QVERIFY(!f.dlg->Link().IsOpen());
    QCOMPARE(f.Find<QPushButton>("openButton")->text(), QStringLiteral("打开串口"));
    QTest::qWait(300);  // the partial batch ends without a read-back
    QVERIFY(f.Status() != kReadOk);
    QCOMPARE(f.boxes.shown.size(), 1);

    PtyDevice fresh;
    WorksAgainOn(f, fresh);
    QCOMPARE(f.boxes.shown.size(), 1);
}

void TestDeviceFaults::portVanishesDuringSaveSequence()
{
    // After an import, the save writes every parameter in lines 100 ms apart; the line goes
    // away about a third of the way through.
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("10.0.0.1"));
    f.dlg->Values().SetText(ParamKey::PCENTERPORT, QStringLiteral("8800"));
    f.dlg->SetImportPending(true);
    QTimer::singleShot(1200, [&f] { f.device.Unplug(); });
    f.Click("saveButton");  // returns when the sequence has run to its end

    QTRY_COMPARE(CountContaining(f.boxes.Texts(), kLost), 1);
    QTest::qWait(300);
    // The confirmation, then one stop box for the lost line, not one per line still to send.
    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown.at(1).icon, MsgBox::Icon::Stop);
    QVERIFY(!f.dlg->Link().IsOpen());
    QVERIFY(!f.Find<QProgressBar>("sequenceProgress")->isVisible());
    QVERIFY(f.Find<QPushButton>("saveButton")->isEnabled());

    PtyDevice fresh;
    WorksAgainOn(f, fresh);
    QCOMPARE(f.boxes.shown.size(), 2);
}

void TestDeviceFaults::floodOfGarbage()
{
    WindowFixture f;
    LogIn(f);
    const QString before = f.Status();
    QRandomGenerator random(20240611);
    QByteArray garbage(1024 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = static_cast<char>(random.bounded(256));
    garbage.replace('+', '-');  // every reply keyword but "ERROR" starts with "+"
    QVERIFY(!garbage.contains("ERROR"));
    SendLarge(f.device, garbage);
    QTest::qWait(300);  // the batch ends and is looked at
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.Status(), before);
    QVERIFY(f.dlg->Link().IsOpen());

    // The garbage is gone with its batch: the next answer is understood on its own.
    f.device.Send(FullReadBack());
    QTRY_COMPARE(f.Status(), kReadOk);
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DUSER), QStringLiteral("13800000000"));
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestDeviceFaults::repliesThatAreNotGbk_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("byte 0xFF") << QByteArray("\xff\xff");
    QTest::newRow("lead byte without trail") << QByteArray("\x81");
    QTest::newRow("lead byte before CR") << QByteArray("\xfe");
    QTest::newRow("trail byte out of range") << QByteArray("\x81\x30\x81\x7f");
    QTest::newRow("UTF-8 text") << QByteArray("\xe4\xb8\xad\xe6\x96\x87");
}

void TestDeviceFaults::repliesThatAreNotGbk()
{
    QFETCH(QByteArray, bad);
    WindowFixture f;
    LogIn(f);
    f.device.Send("+STATUS:HIG," + bad + ",4.1," + bad + "\r\n");
    QTRY_VERIFY(f.Find<QLabel>("signalValue")->text() == QStringLiteral("好"));
    f.device.Send(FullReadBack(bad));
    QTRY_COMPARE(f.Status(), kReadOk);
    // The page shows what it could make of the bytes; the rest of the read-back is whole.
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DUSER), Gbk::Decode(bad));
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERPORT), QStringLiteral("8800"));
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DPSWD), QStringLiteral("123456"));
    QVERIFY(f.boxes.shown.isEmpty());

    PtyDevice fresh;
    f.dlg->Link().Close();
    WorksAgainOn(f, fresh);
}

void TestDeviceFaults::readBackOfTenThousandLines()
{
    WindowFixture f;
    LogIn(f);
    // Ten thousand lines of chatter the tool does not know, then the read-back, all one batch.
    QByteArray text;
    for (int i = 0; i < 10000; ++i)
        text += "+LOG:line " + QByteArray::number(i) + " of the device's debug output\r\n";
    text += FullReadBack();
    SendLarge(f.device, text);
    QTRY_COMPARE(f.Status(), kReadOk);
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DUSER), QStringLiteral("13800000000"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::SCENTERADDR), QStringLiteral("up.example"));
    QCOMPARE(ShownValue(*f.dlg, ParamKey::DEVICE), QStringLiteral("dev01"));
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(f.dlg->Link().IsOpen());
}

QTEST_MAIN(TestDeviceFaults)
#include "tst_device_faults.moc"
