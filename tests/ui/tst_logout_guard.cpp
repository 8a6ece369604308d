// The device leaving configuration mode ("+LOGIN OUT") while a confirmation is open or a paced
// sequence runs: outside configuration mode a DTU forwards serial bytes to its data center,
// so nothing more may be written to it. A refused second login is no such case: the device
// answered in configuration mode, and the command buttons work as before.
#include "SettingsActions.h"
#include "WindowFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kNotSent = QStringLiteral("设备已退出配置模式，未发送。");
const QString kNotImported = QStringLiteral("设备已退出配置模式，未导入配置。");
const QString kLoggedOut = QStringLiteral("设备退出配置模式，请确认！");

}  // namespace

class TestLogoutGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SettingsActions::SetPathProvider(nullptr); }
    void confirmationAnsweredAfterLogout_data();
    void confirmationAnsweredAfterLogout();
    void closedPortAfterConfirmationSendsNothing_data();
    void closedPortAfterConfirmationSendsNothing();
    void logoutInTheMiddleOfTheSave();
    void commandsAfterARefusedSecondLogin_data();
    void commandsAfterARefusedSecondLogin();
    void logoutAndReentryWhileAsked();
};

void TestLogoutGuard::confirmationAnsweredAfterLogout_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("importPending");
    QTest::addColumn<bool>("handledFirst");  // the logout batch is handled before the answer
    QTest::addColumn<QString>("status");
    for (bool handled : {true, false}) {
        const char* when = handled ? "handled" : "still in its quiet time";
        auto row = [&](const char* name, const char* button, bool pending, const QString& status) {
            QTest::newRow(qPrintable(QStringLiteral("%1, logout %2").arg(QLatin1String(name), QLatin1String(when))))
                << QByteArray(button) << pending << handled << status;
        };
        row("save", "saveButton", false, kNotSent);
        row("save after import", "saveButton", true, kNotSent);
        row("test", "testButton", false, kNotSent);
        row("test after import", "testButton", true, kNotSent);
        row("reset", "resetButton", false, kNotSent);
        row("quit", "quitButton", false, kNotSent);
        row("import", "importButton", false, kNotImported);
    }
}

void TestLogoutGuard::confirmationAnsweredAfterLogout()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, importPending);
    QFETCH(bool, handledFirst);
    QFETCH(QString, status);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[\xc9\xe8\xb1\xb8\xd0\xc5\xcf\xa2]\r\nVENDOR=TOLVANE\r\n");  // [设备信息] in GBK
    file.close();

    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->SetImportPending(importPending);
    f.dlg->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("10.0.0.1"));

    // The device leaves configuration mode while the question (or the file dialog) is open.
    auto leave = [&] {
        f.device.Send("+LOGIN OUT\r\n");
        if (handledFirst)
            QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
        else
            QTRY_VERIFY(f.dlg->ReplyBuffer().contains("+LOGIN OUT"));
    };
    f.boxes.whileOpen = [&](const MsgBox::Request&) { leave(); };
    SettingsActions::SetPathProvider([&](QWidget*, SettingsActions::DialogKind) {
        leave();
        return path;
    });

    f.Click(button.constData());
    QCOMPARE(f.Status(), status);
    QTest::qWait(400);  // time for anything written to arrive, and for the logout batch
    QCOMPARE(f.device.Received(), QByteArray());
    QCOMPARE(f.dlg->ImportPending(), importPending);  // nothing was written, nothing imported
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
    QCOMPARE(f.CurrentTab(), CConfigMainDlg::kHelpPage);
}

void TestLogoutGuard::closedPortAfterConfirmationSendsNothing_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("save") << QByteArray("saveButton");
    QTest::newRow("test") << QByteArray("testButton");
    QTest::newRow("reset") << QByteArray("resetButton");
}

void TestLogoutGuard::closedPortAfterConfirmationSendsNothing()
{
    QFETCH(QByteArray, button);
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->SetImportPending(true);
    // The user closes the port while the question is open (the question is modal, so this
    // stands for any way the port goes away meanwhile).
    f.boxes.whileOpen = [&](const MsgBox::Request&) { f.dlg->Link().Close(); };
    f.Click(button.constData());
    QCOMPARE(f.Status(), kNotSent);
    QVERIFY(f.dlg->ImportPending());
    QCOMPARE(f.device.Received(), QByteArray());
}

void TestLogoutGuard::logoutInTheMiddleOfTheSave()
{
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->SetImportPending(true);
    qint64 sentAt = -1;
    // About a third of the way through the 3.35 s of the sequence, between two lines.
    QTimer::singleShot(1250, [&] {
        sentAt = f.device.NowMs();
        f.device.Send("+LOGIN OUT\r\n");
    });
    f.Click("saveButton");  // returns when the sequence has stopped
    QVERIFY(sentAt >= 0);
    QCOMPARE(f.Status(), kNotSent);
    QTRY_COMPARE(f.Status(), kLoggedOut);  // the logout batch is then handled as always
    QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);

    const QByteArray received = f.device.Received();
    QVERIFY2(received.startsWith("QK+DUSER="), received.constData());
    QVERIFY(!received.contains("QK+SAVE"));
    // Nothing reached the device after the logout, apart from a line already on its way
    // when the bytes came in (the runner looks before each line).
    int after = 0;
    for (const auto& chunk : f.device.Chunks())
        after += chunk.atMs > sentAt + 5 ? 1 : 0;
    QCOMPARE(after, 0);
}

void TestLogoutGuard::commandsAfterARefusedSecondLogin_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("importPending");
    QTest::addColumn<QByteArray>("sentStart");  // the first line written
    QTest::addColumn<QByteArray>("sentEnd");  // the last line written
    QTest::addColumn<QString>("status");
    QTest::newRow("quit") << QByteArray("quitButton") << false << QByteArray("QK+QUIT\r\n") << QByteArray("QK+QUIT\r\n")
                          << kLoggedOut;
    QTest::newRow("save") << QByteArray("saveButton") << false << QByteArray("QK+SAVE\r\n") << QByteArray("QK+SAVE\r\n")
                          << QStringLiteral("正在保存配置信息到设备，请稍候...");
    QTest::newRow("save after import") << QByteArray("saveButton") << true << QByteArray("QK+DUSER=")
                                       << QByteArray("QK+SAVE\r\n") << QStringLiteral("正在重启设备...");
    QTest::newRow("test") << QByteArray("testButton") << false << QByteArray("QK+TEST\r\n") << QByteArray("QK+TEST\r\n")
                          << QStringLiteral("正在进行网络连接测试，请稍候...");
    QTest::newRow("test after import") << QByteArray("testButton") << true << QByteArray("QK+GNOD=")
                                       << QByteArray("QK+TEST\r\n") << QStringLiteral("正在进行网络连接测试...");
    QTest::newRow("reset") << QByteArray("resetButton") << false << QByteArray("QK+RESET\r\n")
                           << QByteArray("QK+RESET\r\n") << QStringLiteral("正在读取设备出厂配置信息，请稍候...");
    QTest::newRow("import") << QByteArray("importButton") << false << QByteArray() << QByteArray()
                            << QStringLiteral("导入配置信息成功！");
}

void TestLogoutGuard::commandsAfterARefusedSecondLogin()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, importPending);
    QFETCH(QByteArray, sentStart);
    QFETCH(QByteArray, sentEnd);
    QFETCH(QString, status);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[\xc9\xe8\xb1\xb8\xd0\xc5\xcf\xa2]\r\nVENDOR=TOLVANE\r\n");  // [设备信息] in GBK
    file.close();
    SettingsActions::SetPathProvider([&](QWidget*, SettingsActions::DialogKind) { return path; });

    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.dlg->SetImportPending(importPending);
    f.dlg->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("10.0.0.1"));
    // A second login with a wrong code: the device stays in configuration mode and says so.
    f.device.Send("+LOGIN:NG\r\n");
    QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    QTRY_VERIFY(f.boxes.Texts().contains(QStringLiteral("设备安全码错误，请重新输入！")));

    f.Click(button.constData());
    QCOMPARE(f.Status(), status);
    QTest::qWait(300);  // time for every line written to arrive
    const QByteArray received = f.device.Received();
    QVERIFY2(received.startsWith(sentStart), received.constData());
    QVERIFY2(received.endsWith(sentEnd), received.constData());
    if (button == "quitButton") {
        QCOMPARE(received, QByteArray("QK+QUIT\r\n"));
        QCOMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
        QCOMPARE(f.CurrentTab(), CConfigMainDlg::kHelpPage);
        QVERIFY(!f.Find<QPushButton>("saveButton")->isEnabled());
    }
    if (button == "importButton")
        QVERIFY(f.dlg->ImportPending());
    if (button == "saveButton")
        QVERIFY(!f.dlg->ImportPending());
}

void TestLogoutGuard::logoutAndReentryWhileAsked()
{
    // The device leaves and announces configuration mode again while the question is open: the
    // answer belongs to the session that ended, so nothing goes out.
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    f.boxes.whileOpen = [&](const MsgBox::Request&) {
        f.device.Send("+LOGIN OUT\r\n");
        QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::LoggedOut);
        f.device.Send("+LOGIN IN\r\n");
        QTRY_COMPARE(f.dlg->GetLoginState(), LoginState::AwaitingLogin);
    };
    f.Click("saveButton");
    QCOMPARE(f.Status(), kNotSent);
    QTest::qWait(200);
    QCOMPARE(f.device.Received(), QByteArray());
}

QTEST_MAIN(TestLogoutGuard)
#include "tst_logout_guard.moc"
