/*
 * Runs whole sessions of the real window against a SimulatedDevice that answers commands by
 * itself, unlike the pty fixture where the test writes each reply. Session starts the device,
 * points the window's port variable at it and opens the port; LogIn then presses the device key
 * and waits for the two status texts of a finished login. One test walks through login, the status
 * query, an edit, save with restart and factory reset. The other runs the network test against a
 * CenterServer that either listens or not, at two step paces.
 */
#include "CenterServer.h"
#include "SimulatedDevice.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>

namespace {

// Start must succeed before any other member is used: dlg stays null until then.
struct Session {
    SimulatedDevice device;
    BoxRecorder boxes;
    std::unique_ptr<CConfigMainDlg> dlg;

    bool Start()
    {
        if (!device.Start())
            return false;
        // Set only after the device has started, since its port path is known only then, and
        // before the window is constructed.
        qputenv("WIRECFG_COM1", device.port.toLocal8Bit());
        boxes.Install();
        dlg = std::make_unique<CConfigMainDlg>();
        dlg->show();
        dlg->activateWindow();
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("openButton")), Qt::LeftButton);
        return dlg->Link().IsOpen();
    }
    // The destructor body runs before the members are destroyed, so the handler is replaced while
    // the recorder and window still exist.
    ~Session() { MsgBox::SetHandler(nullptr); }

    template <typename T>
    T* Find(const char* name) const
    {
        return dlg->findChild<T*>(QLatin1String(name));
    }
    QString Status() const { return Find<QLineEdit>("statusLine")->text(); }
    // Unlike WindowFixture::Click, this checks neither that the button exists nor that it is
    // enabled.
    void Click(const char* name) const { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    void ClickTab(int index) const
    {
        auto* bar = Find<QTabWidget>("tabs")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
    // Types into an edit as a user does: focus in, replace the text, focus out.
    void Type(const char* name, const QString& text, const char* next) const
    {
        // setFocus on a widget in an inactive window only takes effect once the window becomes
        // active, so the window is activated first.
        dlg->activateWindow();
        auto* edit = Find<QLineEdit>(name);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Moving focus to next is what ends the edit; callers then wait so that whatever the
        // focus-out sends reaches the device.
        Find<QWidget>(next)->setFocus(Qt::MouseFocusReason);
    }
    // Returns false if either status text does not appear in time, 5 s after the key press or 10 s
    // after the login click, so callers can QVERIFY it.
    bool LogIn()
    {
        device.PressKey();
        if (!QTest::qWaitFor([&] { return Status() == QStringLiteral("设备进入配置模式，请登录！"); }, 5000))
            return false;
        Click("loginButton");
        return QTest::qWaitFor([&] { return Status() == QStringLiteral("读取设备配置参数成功！"); }, 10000);
    }
};

}  // namespace

class TestDtusimSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { qunsetenv("WIRECFG_SECURITY_CODE"); }
    void loginEditSaveAndFactoryReset();
    void networkTest_data();
    void networkTest();
};

void TestDtusimSession::loginEditSaveAndFactoryReset()
{
    Session s;
    QVERIFY(s.Start());
    QVERIFY(s.LogIn());
    QCOMPARE(s.dlg->GetLoginState(), LoginState::LoggedIn);
    QVERIFY(s.Find<QLabel>("versionLabel")->text().startsWith(QStringLiteral("VER:")));
    // The pages show what the device reported.
    QCOMPARE(s.Find<QComboBox>("baudRate")->currentText(), QStringLiteral("9600"));
    QCOMPARE(s.Find<QLineEdit>("apn")->text(), QStringLiteral("CMNET"));
    QCOMPARE(s.Find<QLineEdit>("centerPort")->text(), QStringLiteral("8800"));

    // The status query of a page tab fills the status area.
    s.ClickTab(1);
    QTRY_VERIFY(!s.Find<QLabel>("imeiLabel")->text().isEmpty());
    QVERIFY(!s.Find<QLabel>("signalValue")->text().isEmpty());

    // An edit reaches the device: a fresh read-back shows it.
    s.Type("apn", QStringLiteral("UNINET"), "gprsUser");
    // Gives the write triggered by the focus-out time to arrive before the read-back is requested.
    QTest::qWait(300);
    s.Click("readButton");
    QTRY_COMPARE(s.Status(), QStringLiteral("读取设备配置参数成功！"));
    QCOMPARE(s.Find<QLineEdit>("apn")->text(), QStringLiteral("UNINET"));

    // Save: the device stores the parameters and restarts.
    s.boxes.answers = {true};
    s.Click("saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(s.dlg->GetLoginState(), LoginState::LoggedOut, 5000);
    QCOMPARE(s.Status(), QStringLiteral("设备退出配置模式，请确认！"));
    QVERIFY(s.device.State().contains("GNOD=UNINET"));

    // Factory settings after a new login: the read-back that follows shows them.
    QVERIFY(s.LogIn());
    QCOMPARE(s.Find<QLineEdit>("apn")->text(), QStringLiteral("UNINET"));
    s.boxes.answers = {true};
    s.Click("resetButton");
    QTRY_COMPARE_WITH_TIMEOUT(s.Find<QLineEdit>("apn")->text(), QStringLiteral("CMNET"), 10000);
    QTRY_COMPARE(s.Status(), QStringLiteral("读取设备配置参数成功！"));
    QVERIFY(s.boxes.Texts()
            == QStringList({QStringLiteral("将保存当前配置参数到设备并重启生效，请确认？"),
                            QStringLiteral("将恢复设备参数为出厂配置，请确认？")}));
}

void TestDtusimSession::networkTest_data()
{
    QTest::addColumn<bool>("centerListening");
    QTest::addColumn<int>("stepMs");
    // With steps 200 ms apart every step is a batch of its own: a verdict must still arrive
    // in the batch of the step it belongs to.
    QTest::newRow("center reachable, quick steps") << true << 30;
    QTest::newRow("center reachable, steps 200 ms apart") << true << 200;
    QTest::newRow("center closed, steps 200 ms apart") << false << 200;
}

void TestDtusimSession::networkTest()
{
    QFETCH(bool, centerListening);
    QFETCH(int, stepMs);
    // A free loopback port for the center.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    CenterServer center;
    // The spies exist before the center starts, so no join or data signal is missed.
    QSignalSpy joined(&center, &CenterServer::ClientJoined);
    QSignalSpy data(&center, &CenterServer::ClientData);
    if (centerListening)
        QVERIFY(center.Start(CenterServer::Protocol::Tcp, QStringLiteral("127.0.0.1"), port).ok());

    Session s;
    s.device.stepMs = stepMs;
    QVERIFY(s.Start());
    QVERIFY(s.LogIn());
    s.ClickTab(1);
    s.Type("centerAddress", QStringLiteral("127.0.0.1"), "centerPort");
    s.Type("centerPort", QString::number(port), "apn");
    QTest::qWait(300);
    QCOMPARE(s.dlg->Values().Text(ParamKey::PCENTERPORT), QString::number(port));

    s.boxes.answers = {true};
    s.Click("testButton");
    const QString wanted = centerListening ? QStringLiteral("测试连接成功!") : QStringLiteral("测试连接失败!");
    QTRY_COMPARE_WITH_TIMEOUT(s.Status(), wanted, 15000);
    const QString notice = centerListening
        ? QStringLiteral("网络连接测试成功，请检查服务器端数据，使用当前参数请保存重启！")
        : QStringLiteral("网络连接测试失败，请检查配置参数或网络情况稍候再试！");
    QTRY_VERIFY(s.boxes.Texts().contains(notice));
    if (centerListening) {
        QTRY_COMPARE(joined.size(), 1);
        QTRY_VERIFY(!data.isEmpty());
        // "+TEST:CIFSR OK" asked for the address; its answer fills the IP label.
        QTRY_COMPARE(s.Find<QLabel>("ipLabel")->text(), QStringLiteral("IP:127.0.0.1"));
    }
}

QTEST_MAIN(TestDtusimSession)
#include "tst_dtusim_session.moc"
