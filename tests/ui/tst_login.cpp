/*
 * Checks the login handshake and the commands around it against a pseudo-terminal, where the test
 * writes each device reply by hand and reads back every line the window sends. In the chain,
 * +LOGIN IN puts the window in AwaitingLogin and the login button sends QK+LOGIN=code. +LOGIN:OK
 * moves the window to LoggedIn and sends QK+VER, +VER brings QK+READ, and +READ:OK ends the chain
 * with the read-success status. Other tests cover a closed port, the security code, refused codes,
 * the device leaving configuration mode, the status query and factory reset.
 */
#include "WindowFixture.h"

class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function, so no WIRECFG_SECURITY_CODE from the environment or an
    // earlier test is set.
    void init() { qunsetenv("WIRECFG_SECURITY_CODE"); }
    void loginAndReadBackChain();
    void closedPortNotice();
    void emptyCodeSendsEmptyValue();
    void codeWithLineBreakIsNotSent();
    void typedCodeSurvivesRefresh();
    void refusedCodeNotice();
    void refusedWhileLoggedInKeepsButtons();
    void deviceLeavesConfigurationMode();
    void statusQueryAndFactoryReset();
};

void TestLogin::loginAndReadBackChain()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGIN IN\r\n");
    QTRY_COMPARE(f.Status(), QStringLiteral("设备进入配置模式，请登录！"));
    QCOMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);

    f.Click("loginButton");
    // With the code edit untouched and the variable unset, the code sent is TOLVANE.
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+LOGIN=TOLVANE\r\n"));
    // Cleared after each step so every comparison sees only the next command.
    f.device.ClearReceived();

    f.device.Send("OK\r\n+LOGIN:OK\r\n");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+VER\r\n"));
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
    QCOMPARE(f.CurrentTab(), 0);
    QVERIFY(f.Find<QPushButton>("saveButton")->isEnabled());
    QCOMPARE(f.Status(), QStringLiteral("登录配置模式成功！读取数据，请稍候..."));
    f.device.ClearReceived();

    // For example, "+VER:SV2.43,HV1.0" shows as "VER:2.43": the SV prefix and the HV part are left
    // out.
    f.device.Send("+VER:SV2.43,HV1.0\r\n");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+READ\r\n"));
    QCOMPARE(f.Find<QLabel>("versionLabel")->text(), QStringLiteral("VER:2.43"));

    f.device.Send("+PCENTERADDR:10.9.8.7\r\n+PCENTERPORT:8800\r\n+READ:OK\r\n");
    QTRY_COMPARE(f.Status(), QStringLiteral("读取设备配置参数成功！"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERADDR), QStringLiteral("10.9.8.7"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERPORT), QStringLiteral("8800"));
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestLogin::closedPortNotice()
{
    WindowFixture f;
    f.Find<QLineEdit>("securityCode")->setText(QStringLiteral("ABC"));
    f.Click("loginButton");
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("请先打开串口再进行登录！")});
    QCOMPARE(f.boxes.shown[0].icon, MsgBox::Icon::Exclamation);
    // The typed code was taken: it is what the next login sends.
    QVERIFY(f.OpenPort());
    f.Click("loginButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+LOGIN=ABC\r\n"));
}

void TestLogin::emptyCodeSendsEmptyValue()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Find<QLineEdit>("securityCode")->clear();
    f.Click("loginButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+LOGIN=\r\n"));
}

void TestLogin::codeWithLineBreakIsNotSent()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    auto* code = f.Find<QLineEdit>("securityCode");
    code->setFocus();
    code->clear();
    QTest::keyClicks(code, QStringLiteral("AB"));
    // insert bypasses typing, so the CR reaches the edit's text; the test only checks that no
    // separate QK+RESET line reaches the device.
    code->insert(QStringLiteral("\rQK+RESET"));  // a paste cannot carry a second command
    f.Click("loginButton");
    // Time for anything the click writes to arrive before the check.
    QTest::qWait(100);
    QVERIFY(!f.device.Received().contains("QK+RESET\r\n"));
}

void TestLogin::typedCodeSurvivesRefresh()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    auto* code = f.Find<QLineEdit>("securityCode");
    code->setText(QStringLiteral("NEWCODE"));
    f.device.Send("+LOGIN IN\r\n");
    QTRY_COMPARE(f.Status(), QStringLiteral("设备进入配置模式，请登录！"));
    QCOMPARE(code->text(), QStringLiteral("NEWCODE"));
    f.Click("loginButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+LOGIN=NEWCODE\r\n"));
}

void TestLogin::refusedCodeNotice()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGIN IN\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    f.Click("loginButton");
    // The refusal is sent right after the click, without waiting for the login command.
    f.device.Send("+LOGIN:NG\r\n");
    QTRY_COMPARE(f.boxes.Texts(), QStringList{QStringLiteral("设备安全码错误，请重新输入！")});
    QCOMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    QCOMPARE(f.CurrentTab(), 4);
    QVERIFY(!f.Find<QPushButton>("readButton")->isEnabled());
}

void TestLogin::refusedWhileLoggedInKeepsButtons()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    // +LOGIN:OK alone, without +LOGIN IN first, is enough to reach LoggedIn.
    f.device.Send("+LOGIN:OK\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
    f.ClickTab(2);
    QCOMPARE(f.CurrentTab(), 2);
    f.device.Send("+LOGIN:NG\r\n");
    QTRY_COMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    // A refusal while logged in leaves the tab and the read button as they were; only a later
    // click on tab 1 or 0 lands on tab 4.
    QCOMPARE(f.CurrentTab(), 2);
    QVERIFY(f.Find<QPushButton>("readButton")->isEnabled());
    f.ClickTab(1);
    QCOMPARE(f.CurrentTab(), 4);
    f.ClickTab(0);
    QCOMPARE(f.CurrentTab(), 4);
}

void TestLogin::deviceLeavesConfigurationMode()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGIN:OK\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
    // The third STATUS field is the voltage: 3.7 shows as "3.7V".
    f.device.Send("+STATUS:LOW,30,3.7,8601\r\n");
    QTRY_COMPARE(f.Find<QLabel>("voltageValue")->text(), QStringLiteral("3.7V"));
    f.device.Send("+LOGIN OUT\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
    QCOMPARE(f.Status(), QStringLiteral("设备退出配置模式，请确认！"));
    QCOMPARE(f.CurrentTab(), 4);
    QVERIFY(f.Find<QLabel>("voltageValue")->text().isEmpty());
    QVERIFY(!f.Find<QPushButton>("quitButton")->isEnabled());
}

void TestLogin::statusQueryAndFactoryReset()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.device.Send("+LOGIN:OK\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedIn);
    f.device.ClearReceived();
    f.ClickTab(1);
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+STATUS\r\n"));
    // In field order, HIG shows as 好 in the signal label and 26 as "26℃", 4.1 is the voltage and
    // the last field is the IMEI.
    f.device.Send("+STATUS:HIG,26,4.1,860123456789012\r\n");
    QTRY_COMPARE(f.Find<QLabel>("imeiLabel")->text(), QStringLiteral("IMEI:860123456789012"));
    QCOMPARE(f.Find<QLabel>("signalValue")->text(), QStringLiteral("好"));
    QCOMPARE(f.Find<QLabel>("temperatureValue")->text(), QStringLiteral("26℃"));
    QCOMPARE(f.dlg->Imei(), QStringLiteral("860123456789012"));

    f.device.ClearReceived();
    f.Click("resetButton");
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+RESET\r\n"));
    f.device.Send("+RESET:OK\r\n");
    // Received was not cleared after QK+RESET, so the QK+READ that the window sends by itself on
    // +RESET:OK is appended to it.
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+RESET\r\nQK+READ\r\n"));
    f.device.Send("+PCENTERADDR:factory.example\r\n+READ:OK\r\n");
    QTRY_COMPARE(f.Status(), QStringLiteral("读取设备配置参数成功！"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERADDR), QStringLiteral("factory.example"));

    // Leaving configuration mode empties the labels; the IMEI stays for the IMEI button.
    f.device.Send("+LOGIN OUT\r\n");
    QTRY_COMPARE(f.Status(), QStringLiteral("设备退出配置模式，请确认！"));
    QCOMPARE(f.Find<QLabel>("imeiLabel")->text(), QString());
    QCOMPARE(f.dlg->Imei(), QStringLiteral("860123456789012"));
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
