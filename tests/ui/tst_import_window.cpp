// A settings file imported into the real window, then written to the device by the save:
// the lines the device receives are what the pages show, and the data-center page shows the
// center it names.
#include "IpAddressEdit.h"
#include "ParamFill.h"
#include "SettingsActions.h"
#include "WindowFixture.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

// The box text expected when an imported value is too long, as in the 199-character row below.
const QString kLengthNotice = QStringLiteral("输入超出规定长度，请重新输入！");

// Builds the settings file in GBK with CRLF line ends: a fixed first section with VENDOR=TOLVANE,
// then the center section header followed by the given lines.
QByteArray SettingsFile(const QString& centerSection)
{
    QStringEncoder gbk("GBK");
    return gbk.encode(QStringLiteral("[设备信息]\r\n\r\nVENDOR=TOLVANE\r\n\r\n[数据中心配置]\r\n") + centerSection);
}

// The one line of the device's input that sets key, without its line end.
QByteArray LineOf(const QByteArray& received, const QByteArray& key)
{
    for (const QByteArray& line : received.split('\n'))
        if (line.startsWith("QK+" + key + '='))
            return line.chopped(1);  // the CR
    // No sent line equals this marker, so a comparison against it fails and shows it.
    return "(missing)";
}

QString ShownDns(const WindowFixture& f)
{
    auto* control = f.Find<IpAddressEdit>("dnsAddress");
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << control->Field(i)->text();
    return parts.join(QLatin1Char('.'));
}

// Imports bytes through the import button, as a user picking the file.
bool Import(WindowFixture& f, const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // The provider answers the window's file dialog with the written path. It is removed right
    // after the click so later dialogs are not answered with this path.
    SettingsActions::SetPathProvider([path](QWidget*, SettingsActions::DialogKind) { return path; });
    QTest::mouseClick(f.Find<QPushButton>("importButton"), Qt::LeftButton);
    SettingsActions::SetPathProvider(nullptr);
    return f.dlg->ImportPending();
}

}  // namespace

class TestImportWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveWritesWhatThePagesShow_data();
    void saveWritesWhatThePagesShow();
    void centerlessImportShowsThePrimaryCenter();
};

void TestImportWindow::saveWritesWhatThePagesShow_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("address");  // the primary center's address shown and written
    QTest::addColumn<QString>("dns");  // the primary DNS address shown and written

    // Before the import the pages hold the address dc.example.net and the DNS 1.2.3.4.
    QTest::newRow("over-long center address emptied")
        << QStringLiteral("主数据中心地址=%1\r\n").arg(QString(199, QLatin1Char('a'))) << QStringList{kLengthNotice}
        << QString() << QStringLiteral("1.2.3.4");
    // 199 characters are refused with the notice and the address emptied, while 50 are kept
    // without a notice.
    QTest::newRow("center address of 50 bytes kept")
        << QStringLiteral("主数据中心地址=%1\r\n").arg(QString(50, QLatin1Char('b'))) << QStringList()
        << QString(50, QLatin1Char('b')) << QStringLiteral("1.2.3.4");
    QTest::newRow("DNS that is not an address keeps the shown one")
        << QStringLiteral("主DNS服务器IP地址=dns.example\r\n") << QStringList() << QStringLiteral("dc.example.net")
        << QStringLiteral("1.2.3.4");
    QTest::newRow("DNS numbers taken as the control shows them")
        << QStringLiteral("主DNS服务器IP地址=300.8.8.8\r\n") << QStringList() << QStringLiteral("dc.example.net")
        << QStringLiteral("44.8.8.8");
}

void TestImportWindow::saveWritesWhatThePagesShow()
{
    QFETCH(QString, section);
    QFETCH(QStringList, notices);
    QFETCH(QString, address);
    QFETCH(QString, dns);

    QTemporaryDir dir;
    // EnterLoggedIn skips the login handshake, and ParamFill shows known values, so the import has
    // values to replace or keep.
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    ParamFill fill(f.dlg->Values());
    fill.Text(ParamKey::PCENTERADDR, QStringLiteral("dc.example.net"));
    fill.Dns(ParamKey::PDNSIP, QStringLiteral("1.2.3.4"));
    fill.CenterChoice(QStringLiteral("1"));
    f.dlg->ShowFill(fill.Steps());

    QVERIFY(Import(f, dir, SettingsFile(section)));
    QCOMPARE(f.boxes.Texts(), notices);
    QCOMPARE(f.Find<QLineEdit>("centerAddress")->text(), address);
    QCOMPARE(ShownDns(f), dns);
    QCOMPARE(f.dlg->Values().Text(ParamKey::PCENTERADDR), address);

    f.boxes.answers = {true};
    f.Click("saveButton");
    // The save sequence is paced line by line, hence the 15 s wait for its final QK+SAVE line.
    QTRY_VERIFY_WITH_TIMEOUT(f.device.Received().endsWith("QK+SAVE\r\n"), 15000);
    const QByteArray received = f.device.Received();
    // Each line is checked twice: against what the page shows after the save and against the row's
    // expected value, so the written line, the page and the expectation all agree.
    QCOMPARE(LineOf(received, "PCENTERADDR"),
             "QK+PCENTERADDR=" + f.Find<QLineEdit>("centerAddress")->text().toLatin1());
    QCOMPARE(LineOf(received, "PCENTERADDR"), "QK+PCENTERADDR=" + address.toLatin1());
    QCOMPARE(LineOf(received, "PDNSIP"), "QK+PDNSIP=" + ShownDns(f).toLatin1());
    QCOMPARE(LineOf(received, "PDNSIP"), "QK+PDNSIP=" + dns.toLatin1());
}

void TestImportWindow::centerlessImportShowsThePrimaryCenter()
{
    QTemporaryDir dir;
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.dlg->EnterLoggedIn();
    ParamFill params(f.dlg->Values());
    params.Text(ParamKey::PCENTERADDR, QStringLiteral("primary.example"));
    params.Text(ParamKey::PCENTERPORT, QStringLiteral("8800"));
    params.Text(ParamKey::PCENTERPROTOCOL, QStringLiteral("TCP"));
    params.Index(ParamKey::PCENTERPROTOCOL, 0);
    params.CenterChoice(QStringLiteral("1"));
    params.Text(ParamKey::SCENTERADDR, QStringLiteral("secondary.example"));
    params.Text(ParamKey::SCENTERPORT, QStringLiteral("9900"));
    params.Text(ParamKey::SCENTERPROTOCOL, QStringLiteral("UDP"));
    f.dlg->ShowFill(params.Steps());

    // The user shows the secondary center.
    f.dlg->activateWindow();
    // The tab click is a real mouse click, so the window must be active first.
    QVERIFY(QTest::qWaitForWindowActive(f.dlg.get()));
    f.ClickTab(1);
    // An exact match also proves that nothing was written to the device before the tab click.
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+STATUS\r\n"));  // the tab's status query
    auto* choice = f.Find<QComboBox>("centerChoice");
    choice->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only on a user's pick, so the signal
    // is emitted by hand.
    Q_EMIT choice->activated(1);
    QCOMPARE(f.Find<QLineEdit>("centerAddress")->text(), QStringLiteral("secondary.example"));
    QCOMPARE(f.Find<QComboBox>("protocol")->currentIndex(), 1);

    // A file without center keys: the page goes back to the primary center, values included.
    QVERIFY(Import(f, dir, SettingsFile(QStringLiteral("GPRS接入点名称=cmnet\r\n"))));
    QCOMPARE(choice->currentIndex(), 0);
    QVERIFY(!f.Find<QLabel>("primaryPortLabel")->isHidden());
    QCOMPARE(f.Find<QLineEdit>("centerAddress")->text(), QStringLiteral("primary.example"));
    QCOMPARE(f.Find<QLineEdit>("centerPort")->text(), QStringLiteral("8800"));
    QCOMPARE(f.Find<QComboBox>("protocol")->currentIndex(), 0);

    // An edit after it is the primary center's.
    f.device.ClearReceived();
    auto* addressEdit = f.Find<QLineEdit>("centerAddress");
    addressEdit->setFocus(Qt::MouseFocusReason);
    // End moves the cursor past the shown text, so ".cn" is appended and primary.example becomes
    // primary.example.cn.
    QTest::keyClick(addressEdit, Qt::Key_End);
    QTest::keyClicks(addressEdit, QStringLiteral(".cn"));
    // Focus leaving the edit is what sends the new address.
    f.Find<QLineEdit>("apn")->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(f.device.Received(), QByteArray("QK+PCENTERADDR=primary.example.cn\r\n"));
    QCOMPARE(f.dlg->Values().Text(ParamKey::SCENTERADDR), QStringLiteral("secondary.example"));
    QVERIFY(f.boxes.shown.isEmpty());
}

QTEST_MAIN(TestImportWindow)
#include "tst_import_window.moc"
