/*
 * Qt Test cases that drive the configuration window through WindowFixture, which builds the
 * dialog, a pseudo-terminal device whose replies the test sends and whose received bytes it reads
 * back, and a message-box recorder that takes queued answers. Each test builds its own fixture,
 * often opens the port and forces the logged-in state, then clicks widgets found by object name or
 * sends device bytes. It then checks status text, widget states, recorded boxes and the exact
 * bytes the device got. Time-based cases pass shorter timings to the fixture as a pair; the
 * comment in tabsBeforeAndAfterLogin treats the first value as the reply time-out. They then wait
 * with QTest::qWait or the QTRY macros.
 */
#include "WindowFixture.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <thread>

namespace {
// Expected text of the notice shown when a command gets no reply in time;
// timeoutOnceAfterLastCommand compares the recorded box against it exactly.
const QString kTimeout = QStringLiteral("操作指令超时或设备无响应，请检查连接重试！");
// The seven buttons that need a logged-in device. startState and quitWithPortClosed loop over them
// to check that each is disabled, and QVERIFY2 names the failing button.
const char* const kCommandButtons[]
    = {"readButton", "testButton", "importButton", "backupButton", "resetButton", "saveButton", "quitButton"};
}  // namespace

// QTEST_MAIN runs each private slot as a test, calling init before every one; the slots ending in
// _data feed rows to the slot of the same name.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void startState();
    void securityCodeFromSetting();
    void openAndClosePort();
    void openFailureShowsSerialError();
    void openPortNamesAnotherReader();
    void commandButtons_data();
    void commandButtons();
    void closedPortSendsNothingAndArmsNoTimeout();
    void timeoutOnceAfterLastCommand();
    void anyByteCancelsTimeout();
    void batching_data();
    void batching();
    void zeroByteDropped();
    void tabsBeforeAndAfterLogin();
    void quitWithPortClosed();
    void unplugWhileOpen();
    void escClosesEnterDoesNothing();
    void nestedNoticeHandlesEachBatchOnce();
    void statusValuesReachScreenReaders_data();
    void statusValuesReachScreenReaders();
    void hugeImeiIsCutAndKeepsTheWindow();
    void programIconIsThePackagedPngs();
    void tabOrderFollowsTheWindow();
};

// Clears both environment variables that the window reads at construction, so a value set by one
// test never leaks into the next fixture.
void TestMainWindow::init()
{
    qunsetenv("WIRECFG_SECURITY_CODE");
    qunsetenv("WIRECFG_COM2");
}

// Checks the logged-out defaults: masked security code, the toggle that unmasks it, a closed port
// on the first of nine entries, disabled command buttons, empty status labels, accessible names
// and the serial settings string.
void TestMainWindow::startState()
{
    WindowFixture f;
    QCOMPARE(f.Status(), QStringLiteral("欢迎使用TolvaneDTU参数配置工具！"));
    auto* code = f.Find<QLineEdit>("securityCode");
    QCOMPARE(code->text(), QStringLiteral("TOLVANE"));
    QCOMPARE(code->echoMode(), QLineEdit::Password);
    f.Click("showCodeToggle");
    QCOMPARE(code->echoMode(), QLineEdit::Normal);
    QCOMPARE(f.Find<QComboBox>("portSelector")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.Find<QComboBox>("portSelector")->count(), 9);
    // The first entry's tooltip carries the fixture's pty path, which is how COM1 reaches the test
    // device here.
    QCOMPARE(f.Find<QComboBox>("portSelector")->itemData(0, Qt::ToolTipRole).toString(), f.device.SlavePath());
    QCOMPARE(f.Find<QLabel>("portIndicator")->property("portOpen").toBool(), false);
    // Index 4 is the page the window stays on while logged out; tabsBeforeAndAfterLogin shows that
    // clicks on pages 0 to 3 fall back to it.
    QCOMPARE(f.CurrentTab(), 4);
    for (const char* b : kCommandButtons)
        QVERIFY2(!f.Find<QPushButton>(b)->isEnabled(), b);
    QVERIFY(f.Find<QPushButton>("loginButton")->isEnabled());
    for (const char* l : {"signalValue", "temperatureValue", "voltageValue", "imeiLabel", "ipLabel", "versionLabel"})
        QVERIFY2(f.Find<QLabel>(l)->text().isEmpty(), l);
    QCOMPARE(f.Find<QLineEdit>("statusLine")->accessibleName(), QStringLiteral("操作指示"));
    QCOMPARE(code->accessibleName(), QStringLiteral("请输入安全码："));
    QCOMPARE(f.Find<QComboBox>("portSelector")->accessibleName(), QStringLiteral("选择串口"));
    QCOMPARE(f.Find<QLabel>("signalValue")->accessibleName(), QStringLiteral("网络信号"));
    QCOMPARE(f.dlg->PortSettings(), QStringLiteral("38400,n,8,1"));
}

void TestMainWindow::securityCodeFromSetting()
{
    // Set before the fixture exists, because the security code is only read when the window is
    // built.
    qputenv("WIRECFG_SECURITY_CODE", "SITE42");
    WindowFixture f;
    QCOMPARE(f.Find<QLineEdit>("securityCode")->text(), QStringLiteral("SITE42"));
}

// Opening switches the button text, status and indicator, and locks the port selector. Closing
// undoes each of these and must show no box.
void TestMainWindow::openAndClosePort()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    QCOMPARE(f.Find<QPushButton>("openButton")->text(), QStringLiteral("关闭串口"));
    QCOMPARE(f.Status(), QStringLiteral("串口打开！"));
    QVERIFY(!f.Find<QComboBox>("portSelector")->isEnabled());
    QCOMPARE(f.Find<QLabel>("portIndicator")->property("portOpen").toBool(), true);
    f.Click("openButton");
    QVERIFY(!f.dlg->Link().IsOpen());
    QCOMPARE(f.Find<QPushButton>("openButton")->text(), QStringLiteral("打开串口"));
    QCOMPARE(f.Status(), QStringLiteral("串口关闭！"));
    QVERIFY(f.Find<QComboBox>("portSelector")->isEnabled());
    QCOMPARE(f.Find<QLabel>("portIndicator")->property("portOpen").toBool(), false);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestMainWindow::openFailureShowsSerialError()
{
    // Points the second port entry at a path that does not exist, so the open is bound to fail at
    // the serial layer.
    qputenv("WIRECFG_COM2", "/nonexistent/ttyNONE");
    WindowFixture f;
    auto* selector = f.Find<QComboBox>("portSelector");
    selector->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the test emits it by hand. The link's port
    // number and settings checked next only change through that signal.
    Q_EMIT selector->activated(1);  // the user picked COM2
    QCOMPARE(selector->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/nonexistent/ttyNONE"));
    QCOMPARE(f.dlg->Link().PortNumber(), quint16(2));
    QCOMPARE(f.dlg->Link().Settings(), QStringLiteral("38400,n,8,1"));
    // A failed open yields exactly one Stop box. The status keeps the welcome text, because only a
    // successful open writes its own status.
    QVERIFY(!f.OpenPort());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::Stop);
    QVERIFY(!f.boxes.shown[0].text.isEmpty());
    // The port doctor's line follows the serial layer's text.
    QVERIFY2(f.boxes.shown[0].text.contains(QStringLiteral("/nonexistent/ttyNONE 不存在")),
             qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.Find<QPushButton>("openButton")->text(), QStringLiteral("打开串口"));
    QCOMPARE(f.Status(), QStringLiteral("欢迎使用TolvaneDTU参数配置工具！"));
}

void TestMainWindow::openPortNamesAnotherReader()
{
    // Another program has the line open without taking it for itself: the port opens, and
    // the window names that program, which would read the device's replies too.
    WindowFixture f;
    // A child process with its standard input on the pty's slave side keeps the line open without
    // locking it. Its pid is read before OpenPort so the warning text can be matched against "pid
    // (sleep)".
    QProcess reader;
    reader.setStandardInputFile(f.device.SlavePath());
    reader.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(reader.waitForStarted());
    const qint64 pid = reader.processId();
    const bool opened = f.OpenPort();
    // The open result is saved first, then the child is ended, and only then is the result
    // asserted.
    reader.kill();
    reader.waitForFinished();
    QVERIFY(opened);
    QCOMPARE(f.Status(), QStringLiteral("串口打开！"));
    QCOMPARE(f.boxes.shown.size(), 1);
    // Another reader does not stop the open; it yields one Exclamation box that names the process.
    QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::Exclamation);
    QVERIFY2(f.boxes.shown[0].text.contains(QStringLiteral("%1 (sleep)").arg(pid)), qPrintable(f.boxes.shown[0].text));
    QVERIFY(f.boxes.captionsOk);
}

void TestMainWindow::commandButtons_data()
{
    // Each row gives the button, the queued yes/no answer, the exact bytes expected on the device,
    // the confirmation text (empty means no box is asked) and the status and login state
    // afterwards.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("question");  // "" = none asked
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("loggedInAfter");

    const QString testQ = QStringLiteral("将对当前数据中心配置参数进行网络连接测试，请确认？");
    const QString resetQ = QStringLiteral("将恢复设备参数为出厂配置，请确认？");
    const QString saveQ = QStringLiteral("将保存当前配置参数到设备并重启生效，请确认？");
    const QString quitQ = QStringLiteral("参数未保存到设备，确认退出配置模式吗？");
    const QString opened = QStringLiteral("串口打开！");
    // Read sends without asking. For the other buttons a "no" sends nothing and leaves the
    // open-port status. The exception is save, whose "no" row expects an empty status.
    QTest::newRow("read") << QByteArray("readButton") << true << QByteArray("QK+READ=2\r\n") << QString()
                          << QStringLiteral("正在读取当前设备配置信息，请稍候...") << true;
    QTest::newRow("test yes") << QByteArray("testButton") << true << QByteArray("QK+TEST\r\n") << testQ
                              << QStringLiteral("正在进行网络连接测试，请稍候...") << true;
    QTest::newRow("test no") << QByteArray("testButton") << false << QByteArray() << testQ << opened << true;
    QTest::newRow("reset yes") << QByteArray("resetButton") << true << QByteArray("QK+RESET\r\n") << resetQ
                               << QStringLiteral("正在读取设备出厂配置信息，请稍候...") << true;
    QTest::newRow("reset no") << QByteArray("resetButton") << false << QByteArray() << resetQ << opened << true;
    QTest::newRow("save yes") << QByteArray("saveButton") << true << QByteArray("QK+SAVE\r\n") << saveQ
                              << QStringLiteral("正在保存配置信息到设备，请稍候...") << true;
    QTest::newRow("save no empties status")
        << QByteArray("saveButton") << false << QByteArray() << saveQ << QString() << true;
    QTest::newRow("quit yes") << QByteArray("quitButton") << true << QByteArray("QK+QUIT\r\n") << quitQ
                              << QStringLiteral("设备退出配置模式，请确认！") << false;
    QTest::newRow("quit no") << QByteArray("quitButton") << false << QByteArray() << quitQ << opened << true;
}

// The answer is queued before the click, because the confirmation box is shown and answered inside
// the click itself.
void TestMainWindow::commandButtons()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, yes);
    QFETCH(QByteArray, line);
    QFETCH(QString, question);
    QFETCH(QString, status);
    QFETCH(bool, loggedInAfter);

    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.boxes.answers.push_back(yes);
    f.Click(button.constData());
    if (question.isEmpty()) {
        QVERIFY(f.boxes.shown.isEmpty());
    } else {
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, question);
        QCOMPARE(f.boxes.shown[0].caption, QStringLiteral("提示信息"));
        QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::None);
        QCOMPARE(f.boxes.shown[0].buttons, MsgBox::Buttons::YesNo);
    }
    // QTRY waits until the expected bytes arrive; the extra 50 ms then shows nothing more follows.
    // In the "no" rows line is empty, so the first check passes at once and the second shows
    // nothing was sent.
    QTRY_COMPARE(f.device.Received(), line);
    QTest::qWait(50);
    QCOMPARE(f.device.Received(), line);  // and nothing else
    QCOMPARE(f.Status(), status);
    QCOMPARE(f.dlg->GetLoginState() == LoginState::LoggedIn, loggedInAfter);
    // Only "quit yes" logs out. The window must then return to page 4 and disable quit again.
    if (!loggedInAfter) {
        QCOMPARE(f.CurrentTab(), 4);
        QVERIFY(!f.Find<QPushButton>("quitButton")->isEnabled());
    }
}

// With the port closed, read still sets its status, but no bytes are written and no time-out is
// armed. After 600 ms, twice the 300 ms reply time-out, no box has appeared.
void TestMainWindow::closedPortSendsNothingAndArmsNoTimeout()
{
    WindowFixture f({300, 100});
    f.dlg->EnterLoggedIn();
    f.Click("readButton");
    QCOMPARE(f.Status(), QStringLiteral("正在读取当前设备配置信息，请稍候..."));
    QTest::qWait(600);
    QVERIFY(f.device.Received().isEmpty());
    QVERIFY(f.boxes.shown.isEmpty());
}

// A second command restarts the reply time-out. With a 400 ms time-out and clicks at 0 and 200 ms,
// a time-out counted from the first click would fire about 200 ms after the second. The check
// demands at least 380 ms, which allows 20 ms of timer slack.
void TestMainWindow::timeoutOnceAfterLastCommand()
{
    constexpr int kCommandMs = 400;
    WindowFixture f({kCommandMs, 100});
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.Click("readButton");
    QTest::qWait(kCommandMs / 2);
    f.Click("readButton");
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), 1, 5000);
    QVERIFY2(sinceSecond.elapsed() >= kCommandMs - 20, "the time-out counts from the last command");
    QCOMPARE(f.boxes.shown[0].text, kTimeout);
    QCOMPARE(f.boxes.shown[0].caption, QStringLiteral("提示信息"));
    QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::Exclamation);
    // Waiting two more time-out periods proves the notice fires once, not once per command, and
    // that a time-out leaves the login state alone.
    QTest::qWait(kCommandMs * 2);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
}

// Any received byte, even one that means nothing, stops the armed time-out; 700 ms is more than
// twice the 300 ms limit.
void TestMainWindow::anyByteCancelsTimeout()
{
    WindowFixture f({300, 100});
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.Click("readButton");
    f.device.Send("x");
    QTest::qWait(700);
    QVERIFY(f.boxes.shown.isEmpty());
}

// With the real 100 ms quiet time, a 20 ms gap joins both halves into "+LOGIN:OK\r\n". A 150 ms
// gap handles "+LOGI" on its own, which matches nothing, so no login and no QK+VER follow.
void TestMainWindow::batching_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("oneBatch");
    QTest::newRow("20 ms apart: one batch") << 20 << true;
    QTest::newRow("150 ms apart: two batches") << 150 << false;
}

void TestMainWindow::batching()
{
    QFETCH(int, gapMs);
    QFETCH(bool, oneBatch);
    WindowFixture f;  // the real 100 ms quiet time
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGI");
    QTest::qWait(gapMs);
    f.device.Send("N:OK\r\n");
    QTest::qWait(400);
    QCOMPARE(f.dlg->GetLoginState() == LoginState::LoggedIn, oneBatch);
    QCOMPARE(f.device.Received(), oneBatch ? QByteArray("QK+VER\r\n") : QByteArray());
}

// The first block uses long timings so the buffer is still unhandled when it is inspected:
// "A\0B\0" must be stored as "AB". Its scope closes before the second fixture is built, so that
// one starts fresh.
void TestMainWindow::zeroByteDropped()
{
    {
        WindowFixture f({10000, 2000});
        QVERIFY(f.OpenPort());
        f.device.Send(QByteArray("A\0B\0", 4));
        QTRY_COMPARE(f.dlg->ReplyBuffer(), QByteArray("AB"));
    }
    WindowFixture f;
    QVERIFY(f.OpenPort());
    // A NUL inside the login reply is dropped before parsing, so the reply still logs in.
    f.device.Send(QByteArray("+LOGIN:\0OK\r\n", 12));
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
}

// Before login, pages 0 to 3 cannot be entered. A "+LOGIN IN" reply only reaches the awaiting
// state, which still locks the pages and sends nothing.
void TestMainWindow::tabsBeforeAndAfterLogin()
{
    WindowFixture f({300, 100});
    QVERIFY(f.OpenPort());
    for (int tab : {0, 1, 2, 3}) {
        f.ClickTab(tab);
        QCOMPARE(f.CurrentTab(), 4);
    }
    f.device.Send("+LOGIN IN\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    f.ClickTab(2);
    QCOMPARE(f.CurrentTab(), 4);
    QVERIFY(f.device.Received().isEmpty());

    // Logging in shows page 0 without a query. Each later click on pages 1, 3 and 0 sends one
    // QK+STATUS, for three in all, while page 4 sends none.
    f.dlg->EnterLoggedIn();
    QCOMPARE(f.CurrentTab(), 0);
    QVERIFY(f.device.Received().isEmpty());  // entering the first page is no status query
    for (int tab : {1, 3, 0}) {
        f.ClickTab(tab);
        QCOMPARE(f.CurrentTab(), tab);
    }
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+STATUS\r\nQK+STATUS\r\nQK+STATUS\r\n"));
    f.ClickTab(4);
    QCOMPARE(f.CurrentTab(), 4);
    QTest::qWait(600);  // twice the shortened reply time-out
    QCOMPARE(f.device.Received(), QByteArray("QK+STATUS\r\nQK+STATUS\r\nQK+STATUS\r\n"));
    QVERIFY(f.boxes.shown.isEmpty());  // the status query runs without a time-out
}

// Quit with no open port still logs out locally. It disables the command buttons, clears the
// status labels and sets the quit status; no byte can reach the device.
void TestMainWindow::quitWithPortClosed()
{
    WindowFixture f;
    f.dlg->EnterLoggedIn();
    f.dlg->SetStatusLabel(StatusLabel::Signal, QStringLiteral("好"));
    f.dlg->SetStatusLabel(StatusLabel::Version, QStringLiteral("VER:1"));
    f.Click("quitButton");
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
    QCOMPARE(f.CurrentTab(), 4);
    for (const char* b : kCommandButtons)
        QVERIFY2(!f.Find<QPushButton>(b)->isEnabled(), b);
    QVERIFY(f.Find<QLabel>("signalValue")->text().isEmpty());
    QVERIFY(f.Find<QLabel>("versionLabel")->text().isEmpty());
    QCOMPARE(f.Status(), QStringLiteral("设备退出配置模式，请确认！"));
}

// Unplugging the device while a read waits for its reply closes the port and resets the port
// controls under one Stop box. The login state is kept, so read stays enabled, and the pending
// time-out is cancelled along with the port.
void TestMainWindow::unplugWhileOpen()
{
    WindowFixture f({300, 100});
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.Click("readButton");  // arms the reply time-out
    f.device.Unplug();
    QTRY_COMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::Stop);
    QVERIFY(!f.dlg->Link().IsOpen());
    QCOMPARE(f.Find<QPushButton>("openButton")->text(), QStringLiteral("打开串口"));
    QVERIFY(f.Find<QComboBox>("portSelector")->isEnabled());
    QCOMPARE(f.Find<QLabel>("portIndicator")->property("portOpen").toBool(), false);
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
    QTest::qWait(600);
    QCOMPARE(f.boxes.shown.size(), 1);  // the time-out was stopped with the port
    QVERIFY(f.Find<QPushButton>("readButton")->isEnabled());
}

// Return and Enter in the code field must neither close the dialog nor send anything; only Escape
// hides it.
void TestMainWindow::escClosesEnterDoesNothing()
{
    WindowFixture f;
    auto* code = f.Find<QLineEdit>("securityCode");
    code->setFocus();
    QTest::keyClick(code, Qt::Key_Return);
    QTest::keyClick(code, Qt::Key_Enter);
    QVERIFY(f.dlg->isVisible());
    QTest::keyClick(code, Qt::Key_Escape);
    QVERIFY(!f.dlg->isVisible());
    QVERIFY(f.device.Received().isEmpty());
}

void TestMainWindow::nestedNoticeHandlesEachBatchOnce()
{
    // A notice box runs a nested event loop; the next batch is handled inside it. Every
    // batch must be handled exactly once.
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    // The hook runs while the recorded box is open. It sends a status batch and waits past that
    // batch's quiet time, so the batch is handled inside the box's nested loop.
    f.boxes.whileOpen = [&](const MsgBox::Request&) {
        f.device.Send("+STATUS:HIG,21,4.0,86012\r\n");
        QTest::qWait(400);  // the box stays open while the batch arrives and its quiet time ends
    };
    // The version plus ERROR batch opens the single error box. The test then checks that the
    // signal label got the nested batch and the version label its own. It also checks that one
    // QK+READ reached the device and that no second box appeared.
    f.device.Send("+VER:SV3.1,\r\nERROR\r\n");
    QTRY_COMPARE(f.boxes.shown.size(), 1);
    QTRY_COMPARE(f.Find<QLabel>("signalValue")->text(), QStringLiteral("好"));
    QTest::qWait(400);
    QCOMPARE(f.device.Received(), QByteArray("QK+READ\r\n"));
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("操作错误，请检查输入！")});
    QCOMPARE(f.Find<QLabel>("versionLabel")->text(), QStringLiteral("VER:3.1"));
}

void TestMainWindow::statusValuesReachScreenReaders_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");

    // One status line feeds four labels: signal quality, temperature, voltage and IMEI; IP and
    // version come from their own replies.
    const QByteArray status("+STATUS:HIG,26,3.7,860123456789012\r\n");
    QTest::newRow("signal") << status << QByteArray("signalValue") << QStringLiteral("网络信号")
                            << QStringLiteral("好");
    QTest::newRow("temperature") << status << QByteArray("temperatureValue") << QStringLiteral("设备温度")
                                 << QStringLiteral("26℃");
    QTest::newRow("voltage") << status << QByteArray("voltageValue") << QStringLiteral("电源电压")
                             << QStringLiteral("3.7V");
    QTest::newRow("IMEI") << status << QByteArray("imeiLabel") << QStringLiteral("IMEI")
                          << QStringLiteral("IMEI:860123456789012");
    QTest::newRow("IP") << QByteArray("+IPADD:10.1.2.3\r\n") << QByteArray("ipLabel") << QStringLiteral("IP地址")
                        << QStringLiteral("IP:10.1.2.3");
    QTest::newRow("version") << QByteArray("+VER:SV3.1,HV1.0\r\n") << QByteArray("versionLabel")
                             << QStringLiteral("固件版本") << QStringLiteral("VER:3.1");
}

// Before a reply, the accessible name is the caption and the description is empty. After the
// reply, the shown value becomes both the description and the tooltip while the name keeps the
// caption; quit clears both again.
void TestMainWindow::statusValuesReachScreenReaders()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, label);
    QFETCH(QString, caption);
    QFETCH(QString, value);

    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    auto* shown = f.Find<QLabel>(label.constData());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), caption);
    QCOMPARE(reader->text(QAccessible::Description), QString());

    f.device.Send(reply);
    QTRY_COMPARE(shown->text(), value);
    // The caption stays the name; the value is what a screen reader says after it.
    QCOMPARE(reader->text(QAccessible::Name), caption);
    QCOMPARE(reader->text(QAccessible::Description), value);
    QCOMPARE(shown->toolTip(), value);

    // Cleared when the device leaves configuration mode.
    f.Click("quitButton");
    QVERIFY(shown->text().isEmpty());
    QCOMPARE(reader->text(QAccessible::Description), QString());
}

void TestMainWindow::hugeImeiIsCutAndKeepsTheWindow()
{
    WindowFixture f;
    // Waiting for exposure lets the layout settle, so the recorded window size and save-button
    // position are real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg.get()));
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.device.Send("+STATUS:HIG,26,3.7,860123456789012\r\n");
    QTRY_COMPARE(f.Find<QLabel>("imeiLabel")->text(), QStringLiteral("IMEI:860123456789012"));
    QApplication::processEvents();
    const QSize size = f.dlg->size();
    auto* save = f.Find<QPushButton>("saveButton");
    const QRect saveAt(save->mapTo(f.dlg.get(), QPoint(0, 0)), save->size());

    // 8 MB of IMEI, written by the device while the window reads it.
    const QByteArray imei(8 * 1024 * 1024, '7');
    // The 8 MiB line is written from another thread so this thread's event loop keeps running and
    // reading the pty while the bytes arrive.
    std::thread device([&] { f.device.Send("+STATUS:HIG,26,3.7," + imei + "\r\n"); });
    auto* label = f.Find<QLabel>("imeiLabel");
    // The loop waits up to 60 s until the label has left the short IMEI, then joins the writer
    // before the checks.
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != QStringLiteral("IMEI:860123456789012"), 60000);
    device.join();
    QApplication::processEvents();

    // The label shows the start of the text and marks the cut; the tooltip and the screen
    // reader have the start too, not megabytes.
    QVERIFY2(label->text().startsWith(QStringLiteral("IMEI:777")), qPrintable(label->text()));
    QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
    QVERIFY(label->text().size() < 100);
    QVERIFY(label->toolTip().startsWith(QStringLiteral("IMEI:777")));
    QVERIFY(label->toolTip().size() <= 1024);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description), label->toolTip());
    QCOMPARE(f.dlg->Imei().size(), imei.size());  // the window still holds the whole value

    // The long value must not grow the window or move the save button.
    QCOMPARE(f.dlg->size(), size);
    QCOMPARE(QRect(save->mapTo(f.dlg.get(), QPoint(0, 0)), save->size()), saveAt);
    QVERIFY(f.boxes.shown.isEmpty());
}

// The window icon must hold exactly the four packaged sizes, found through the DTU_ICON_DIR build
// definition. Each is compared pixel for pixel after both images are converted to one format.
void TestMainWindow::programIconIsThePackagedPngs()
{
    WindowFixture f;
    const QIcon icon = f.dlg->windowIcon();
    const QList<QSize> sizes{{48, 48}, {64, 64}, {128, 128}, {256, 256}};
    QCOMPARE(icon.availableSizes(), sizes);
    for (const QSize& size : sizes) {
        const QImage packaged(QStringLiteral(DTU_ICON_DIR "/wirecfg-%1.png").arg(size.width()));
        QVERIFY(!packaged.isNull());
        QCOMPARE(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 packaged.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void TestMainWindow::tabOrderFollowsTheWindow()
{
    // Tab goes down the left column, into the tabs and the pages, then along the command
    // buttons.
    WindowFixture f;
    QStringList chain;
    // Walks the focus chain from the dialog until it comes back round, keeping only widgets that
    // take Tab focus.
    for (QWidget* w = f.dlg->nextInFocusChain(); w != f.dlg.get(); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w->objectName();
    const QStringList expected{
        "statusLine", "securityCode", "loginButton",  "portSelector", "openButton",   "tabs",       "userPhone",
        "deviceTel",  "apn",          "protocol",     "workMode",     "reconnectMax", "devShow",    "smsMode",
        "readButton", "testButton",   "importButton", "backupButton", "resetButton",  "saveButton", "quitButton"};
    // Each name is searched from the previous match onward, so the expected names must appear in
    // this order. Other focusable widgets may sit between them, but quit must be last.
    qsizetype at = 0;
    for (const QString& name : expected) {
        at = chain.indexOf(name, at);
        QVERIFY2(at >= 0, qPrintable(name + QStringLiteral(" out of order in ") + chain.join(QLatin1Char(' '))));
    }
    QCOMPARE(chain.last(), QStringLiteral("quitButton"));
}

// QTEST_MAIN supplies the application and main; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
