// CCenterServerDlg offscreen, driven through its controls, with real loopback clients.
#include "BoxRecorder.h"
#include "CCenterServerDlg.h"
#include "ClientTableModel.h"
#include "DataFormat.h"
#include "FolderDialog.h"
#include "FullFilesystem.h"
#include "NetHelpers.h"
#include "ReceiveTextEdit.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace NetHelpers;

namespace {

// The combo box entry that stands for every client. Tests expect it after the client identities in
// sorted order, and choosing it makes the dialog's Target() return -1.
const QString kAllClients = QStringLiteral("所有客户端");

// Builds the bytes a GBK client would put on the wire, so tests can feed Chinese text to the
// window and compare what it sends back. For example, "中文" becomes 4 bytes, two per character,
// which the split-read test depends on.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The window with its controls found by object name.
struct Window {
    // The dialog is shown before the lookups so that every test acts on a visible window. Each
    // control goes through Find, so a renamed or missing control stops the run here rather than as
    // a null dereference later in a test.
    Window()
    {
        dialog.show();
        startButton = Find<QPushButton>("startButton");
        tcpRadio = Find<QRadioButton>("tcpRadio");
        udpRadio = Find<QRadioButton>("udpRadio");
        addressEdit = Find<QLineEdit>("addressEdit");
        portEdit = Find<QLineEdit>("portEdit");
        clientChoice = Find<QComboBox>("clientChoice");
        hexCheck = Find<QCheckBox>("hexCheck");
        clearButton = Find<QPushButton>("clearButton");
        receiveEdit = Find<QPlainTextEdit>("receiveEdit");
        sendEdit = Find<QPlainTextEdit>("sendEdit");
        sendButton = Find<QPushButton>("sendButton");
        operationLine = Find<QLineEdit>("operationLine");
        runStateText = Find<QLabel>("runStateText");
        clientCountText = Find<QLabel>("clientCountText");
        localAddressText = Find<QLabel>("localAddressText");
        timeCheck = Find<QCheckBox>("timeCheck");
        logCheck = Find<QCheckBox>("logCheck");
        logFolderButton = Find<QPushButton>("logFolderButton");
        lineLimitSpin = Find<QSpinBox>("lineLimitSpin");
        clientTable = Find<QTableView>("clientTable");
    }

    // Finds a child by type and object name. It uses qFatal rather than a test macro because the
    // constructor that calls it cannot report a test failure, and every later step would
    // dereference the pointer.
    template <typename T>
    T* Find(const char* name)
    {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("control %s missing", name);
        return widget;
    }

    // Starts the server on 127.0.0.1 and a free port through the controls.
    int Start(CenterServer::Protocol protocol)
    {
        // The radio is clicked before the port is picked because the protocol decides whether a
        // free TCP or UDP port is taken.
        if (protocol == CenterServer::Protocol::Udp)
            QTest::mouseClick(udpRadio, Qt::LeftButton);
        else
            QTest::mouseClick(tcpRadio, Qt::LeftButton);
        const int port = protocol == CenterServer::Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
        addressEdit->setText(kLoopback);
        portEdit->setText(QString::number(port));
        QTest::mouseClick(startButton, Qt::LeftButton);
        // Gives -1 when the click did not leave the server running, so every caller checks port >
        // 0 before going on.
        return dialog.Server().IsRunning() ? port : -1;
    }

    // If the entry is missing, QVERIFY records the failure and returns from this helper only,
    // leaving the choice unchanged. The calling test then goes on.
    void Choose(const QString& entry)
    {
        const int index = clientChoice->findText(entry);
        QVERIFY(index >= 0);
        clientChoice->setCurrentIndex(index);
    }

    // Collects the entries in the order the combo box holds them. Comparisons against it therefore
    // also check the sort order, such as identities before the all-clients entry.
    QStringList Entries() const
    {
        QStringList entries;
        for (int i = 0; i < clientChoice->count(); ++i)
            entries << clientChoice->itemText(i);
        return entries;
    }

    CCenterServerDlg dialog;
    QPushButton* startButton;
    QRadioButton* tcpRadio;
    QRadioButton* udpRadio;
    QLineEdit* addressEdit;
    QLineEdit* portEdit;
    QComboBox* clientChoice;
    QCheckBox* hexCheck;
    QPushButton* clearButton;
    QPlainTextEdit* receiveEdit;
    QPlainTextEdit* sendEdit;
    QPushButton* sendButton;
    QLineEdit* operationLine;
    QLabel* runStateText;
    QLabel* clientCountText;
    QLabel* localAddressText;
    QCheckBox* timeCheck;
    QCheckBox* logCheck;
    QPushButton* logFolderButton;
    QSpinBox* lineLimitSpin;
    QTableView* clientTable;
    // The client table as the window shows it.
    int Rows() const { return clientTable->model()->rowCount(); }
    // Reads through the view's model rather than the dialog's own data, so it returns what the
    // table actually shows. The role argument also gives access to things such as the foreground
    // brush.
    QVariant Cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return clientTable->model()->index(row, column).data(role);
    }
};

// A clock that stands still until a test moves it.
struct FixedClock {
    // The instant carries milliseconds so that headings and log lines show a known, exact value.
    // Tests move it forward by assigning to now, for example with addSecs(10).
    QDateTime now{QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC};
    // The returned Clock captures this object, so the dialog sees later changes to now. Each test
    // declares the FixedClock before its Window, so the clock outlives the dialog that calls it.
    Clock Get()
    {
        return [this] { return now; };
    }
};

// Returns an empty string when the file cannot be opened. A contains() check on a log that does
// not exist yet then just keeps polling instead of failing at once.
QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Types text into widget one character at a time, as a keyboard or an input method would.
void Type(QWidget* widget, const QString& text)
{
    // Key_unknown with the character as the event's text makes the edit insert only that text, and
    // any filter on typed input sees one character per event. Iterating QChar splits a surrogate
    // pair into two events, which is why the emoji case sends its whole string in one event.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The receive area's text as a user copies it: the "\r\n" ending a headed block is a line break.
QString Headed(const QString& identity, const QString& display)
{
    // Builds one received block as the receive area shows it: the identity and the data wrapped in
    // the window's header text. With the trailing '\n', several blocks concatenate the way
    // toPlainText returns them, for example Headed(id, "a") + Headed(id, "b").
    return QStringLiteral("收到【") + identity + QStringLiteral("】数据：") + display + QLatin1Char('\n');
}

}  // namespace

// Qt Test runs initTestCase once, then init, the test function and cleanup around every function
// and around each data row of a data-driven function.
class TestCenterServerDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startState();
    void startAndStop();
    void rejectedStarts_data();
    void rejectedStarts();
    void createFailure();
    void emptyPortPromptsThenStartsWithEarlierValues();
    void protocolAndHexModeLines();
    void joinAndLeaveTexts();
    void display_data();
    void display();
    void chosenClientShowsBareDataOnly();
    void gbkCharacterSplitAcrossReadsShowsWhole();
    void hexParse_data();
    void hexParse();
    void longLineKeepsReceivedTextWhole();
    void sendToOneAndToAll();
    void hexSendOfMoreThan1024Bytes();
    void leavingRemovesOnlyItsOwnEntry();
    void chosenClientLeavingChoosesNothing();
    void typedSendTextIsKept();
    void slotsExhaustedLine();
    void clearEmptiesBothAreas();
    void keysAndAboutEntry();
    void statusValuesReachAccessibility();
    void hexBoxThroughAccessibleAction_data();
    void hexBoxThroughAccessibleAction();
    void receiveAreaBound_data();
    void receiveAreaBound();
    void lineLimitIsRemembered();
    void sessionLog();
    void logFailure_data();
    void logFailure();
    void logFolderIsPrivate();
    void sendToClientThatNeverReads();
    void timeHeadings();
    void clientTable_data();
    void clientTable();

private:
    // Installed again in every init, so each message box the window raises is recorded instead of
    // shown and the test never blocks on a modal box.
    BoxRecorder m_recorder;  // answers every box with OK
    // A reference into the recorder's list, so tests read every box requested during the current
    // test in order. init empties it first.
    QList<MsgBox::Request>& m_boxes = m_recorder.shown;
    // Lives for the whole run, so the settings path set in initTestCase stays valid until the test
    // object is destroyed.
    QTemporaryDir m_settingsDir;
};

void TestCenterServerDlg::initTestCase()
{
    // The window's settings go to a folder of this run, never the user's.
    QVERIFY(m_settingsDir.isValid());
    // Both formats are redirected because the dialog could store its settings in either, and
    // neither may reach the user's real settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestCenterServerDlg::init()
{
    // The list is cleared before Install, so a test starts with no boxes, and the handler that
    // cleanup removed is put back.
    m_boxes.clear();
    m_recorder.Install();
}

void TestCenterServerDlg::cleanup()
{
    // Resets both handlers. A test's folder handler is a lambda that captures locals by reference,
    // and those locals are gone once the test returns.
    MsgBox::SetHandler(nullptr);
    FolderDialog::SetHandler(nullptr);
    // Wipes whatever the window remembered under these names, such as a changed line limit, so the
    // next test's window starts from the defaults.
    QSettings(QStringLiteral("hostbench"), QStringLiteral("hostbench")).clear();
}

// Checks the window's first state before any click: the texts, the defaults, which controls are
// enabled, and that no client is chosen.
void TestCenterServerDlg::startState()
{
    Window w;
    QVERIFY(w.dialog.windowTitle().contains(QStringLiteral("Tolvane")));
    QVERIFY(w.dialog.windowTitle().contains(QStringLiteral("V1.2")));
    QCOMPARE(w.operationLine->text(), QStringLiteral("欢迎使用Tolvane数据中心演示程序！"));
    QVERIFY(w.operationLine->isReadOnly());
    QCOMPARE(w.clientCountText->text(), QString());
    QCOMPARE(w.runStateText->text(), QString());
    QCOMPARE(w.portEdit->text(), QStringLiteral("8800"));
    QVERIFY(w.tcpRadio->isChecked());
    QVERIFY(!w.udpRadio->isChecked());
    QCOMPARE(w.Entries(), QStringList{kAllClients});
    QCOMPARE(w.clientChoice->currentText(), kAllClients);
    QCOMPARE(w.sendEdit->toPlainText(), QStringLiteral("www.example.com"));
    QCOMPARE(w.receiveEdit->toPlainText(), QString());
    QVERIFY(!w.hexCheck->isChecked());
    QCOMPARE(w.startButton->text(), QStringLiteral("启动服务器"));
    QVERIFY(w.tcpRadio->isEnabled() && w.udpRadio->isEnabled());
    QVERIFY(w.addressEdit->isEnabled() && w.portEdit->isEnabled());
    // -1 means the all-clients entry is the current choice.
    QCOMPARE(w.dialog.Target(), -1);

    // The local address is a reachable IPv4 address of this machine, never the loopback.
    const QString local = w.localAddressText->text();
    // The address field starts with the detected local address, the same text as the status label.
    QCOMPARE(w.addressEdit->text(), local);
    // When detection fails, the label holds the failure text instead of an address, so there is
    // nothing to parse.
    if (local != QStringLiteral("IP检测失败")) {
        const auto address = CenterServer::ParseAddress(local);
        QVERIFY2(address.has_value(), qPrintable(local));
        // The check assumes ParseAddress puts the first octet in the top byte, so shifting by 24
        // yields it. A result of 127 would mean a loopback address.
        QVERIFY2((*address >> 24) != 127, qPrintable(local));
    }

    // Every control carries an accessible name.
    const QList<QWidget*> widgets = w.dialog.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Children without an object name and Qt's internal qt_ children are skipped. Only the
        // named controls must carry an accessible name.
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
    QCOMPARE(w.clientChoice->accessibleName(), QStringLiteral("客户端选择"));
    QCOMPARE(w.operationLine->accessibleName(), QStringLiteral("操作指示"));
}

// Starts and then stops a TCP server through the start button, which doubles as the stop button.
// It checks that the fields lock while running and unlock afterwards.
void TestCenterServerDlg::startAndStop()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    QCOMPARE(w.operationLine->text(), QStringLiteral("数据中心服务器启动成功！"));
    QCOMPARE(w.startButton->text(), QStringLiteral("关闭服务器"));
    QCOMPARE(w.runStateText->text(), QStringLiteral("服务器运行中..."));
    QVERIFY(!w.tcpRadio->isEnabled() && !w.udpRadio->isEnabled());
    QVERIFY(!w.addressEdit->isEnabled() && !w.portEdit->isEnabled());
    // A successful start raises no message box.
    QVERIFY(m_boxes.isEmpty());

    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QVERIFY(!w.dialog.Server().IsRunning());
    QCOMPARE(w.operationLine->text(), QStringLiteral("数据中心服务器关闭成功！"));
    QCOMPARE(w.startButton->text(), QStringLiteral("启动服务器"));
    QCOMPARE(w.runStateText->text(), QString());
    QCOMPARE(w.clientCountText->text(), QString());  // empty, not "0"
    QVERIFY(w.tcpRadio->isEnabled() && w.udpRadio->isEnabled());
    QVERIFY(w.addressEdit->isEnabled() && w.portEdit->isEnabled());
    // After the stop, the fields keep the values the server ran with, which Start set to the
    // loopback address and the free port.
    QCOMPARE(w.addressEdit->text(), kLoopback);
    QCOMPARE(w.portEdit->text(), QString::number(port));
}

// Each row gives an address, a port and the one box text the start click must raise.
void TestCenterServerDlg::rejectedStarts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    const QString badPort = QStringLiteral("服务端口设置错误，端口号范围：1-65535，请核对！");
    const QString badAddress = QStringLiteral("服务IP地址格式错误，请核对后重新设置！");
    QTest::newRow("port 0") << kLoopback << "0" << badPort;
    QTest::newRow("port 65536") << kLoopback << "65536" << badPort;
    // An invalid address paired with port 0 still gives the port message, which fixes the order of
    // the checks: the port is validated before the address.
    QTest::newRow("port before address") << "x"
                                         << "0" << badPort;
    // A dotted quad that parses but is all ones must still be refused.
    QTest::newRow("all-ones address") << "255.255.255.255"
                                      << "8800" << badAddress;
    // If the detection failure text is still in the address field, it must be refused rather than
    // sent on to the server.
    QTest::newRow("detection failure text") << "IP检测失败"
                                            << "8800" << badAddress;
}

// For each refused start there is exactly one exclamation box with the prompt caption. The server
// is not running, the operation line still shows the welcome text, and the fields stay editable
// with what was typed.
void TestCenterServerDlg::rejectedStarts()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, message);
    Window w;
    const QString welcome = w.operationLine->text();
    w.addressEdit->setText(address);
    w.portEdit->setText(port);
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, message);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("提示信息"));
    QCOMPARE(m_boxes[0].icon, MsgBox::Icon::Exclamation);
    QVERIFY(!w.dialog.Server().IsRunning());
    QCOMPARE(w.operationLine->text(), welcome);
    QCOMPARE(w.startButton->text(), QStringLiteral("启动服务器"));
    QCOMPARE(w.runStateText->text(), QString());
    QVERIFY(w.addressEdit->isEnabled());
    QCOMPARE(w.addressEdit->text(), address);
}

void TestCenterServerDlg::createFailure()
{
    Window w;
    // This address is reserved for documentation, so no local interface holds it. It passes the
    // window's format checks, and the failure only comes when the server tries to bind. That
    // failure is reported on the operation line without a box.
    w.addressEdit->setText(QStringLiteral("192.0.2.1"));
    w.portEdit->setText(QString::number(FreeTcpPort()));
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!w.dialog.Server().IsRunning());
    QCOMPARE(w.operationLine->text(), QStringLiteral("数据中心服务器启动失败，请检查设置！"));
    QCOMPARE(w.startButton->text(), QStringLiteral("启动服务器"));
    QCOMPARE(w.runStateText->text(), QString());
    QVERIFY(w.addressEdit->isEnabled());
}

// An empty port raises the integer prompt, yet the start goes ahead with the address and port the
// window took earlier.
void TestCenterServerDlg::emptyPortPromptsThenStartsWithEarlierValues()
{
    Window w;
    const int port = FreeTcpPort();
    w.addressEdit->setText(kLoopback);
    w.portEdit->setText(QString::number(port));
    // The click gives the window stored values to fall back on before the port field is emptied.
    QTest::mouseClick(w.tcpRadio, Qt::LeftButton);  // takes the address and the port
    QVERIFY(m_boxes.isEmpty());

    w.portEdit->clear();
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("请键入一个整数。"));
    // Only one box appears, and the server runs on the earlier port; the field is refilled with
    // that port.
    QVERIFY(w.dialog.Server().IsRunning());
    QCOMPARE(w.portEdit->text(), QString::number(port));
    auto client = ConnectTcp(port);
    QVERIFY(client);
    // A real client connecting shows the server is listening on the remembered port and not just
    // reporting that it runs.
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
}

// Each protocol click and each hex box click writes its own mode line to the operation line. The
// last part checks that the radio chosen before the start decides the server's protocol.
void TestCenterServerDlg::protocolAndHexModeLines()
{
    Window w;
    QTest::mouseClick(w.udpRadio, Qt::LeftButton);
    QCOMPARE(w.operationLine->text(), QStringLiteral("UDP协议"));
    QVERIFY(w.udpRadio->isChecked());
    QTest::mouseClick(w.tcpRadio, Qt::LeftButton);
    QCOMPARE(w.operationLine->text(), QStringLiteral("TCP协议"));
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    QVERIFY(w.hexCheck->isChecked());
    QCOMPARE(w.operationLine->text(), QStringLiteral("十六进制数据收发模式"));
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    QCOMPARE(w.operationLine->text(), QStringLiteral("正常数据收发模式"));

    // The chosen protocol is the one started.
    QTest::mouseClick(w.udpRadio, Qt::LeftButton);
    w.addressEdit->setText(kLoopback);
    w.portEdit->setText(QString::number(FreeUdpPort()));
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QVERIFY(w.dialog.Server().IsRunning());
    QCOMPARE(w.dialog.Server().GetProtocol(), CenterServer::Protocol::Udp);
}

// The identity is the client's address and port as the window shows it, taken from the client
// socket's own local end.
void TestCenterServerDlg::joinAndLeaveTexts()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    const QString identity = Identity(*client);
    // The accept and the count update happen in the event loop, so the check polls until the count
    // shows 1.
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    QCOMPARE(w.operationLine->text(), QStringLiteral("连接【") + identity + QStringLiteral("】加入！"));
    QCOMPARE(w.Entries(), (QStringList{identity, kAllClients}));  // sorted by text
    QCOMPARE(w.clientChoice->currentText(), kAllClients);

    // When a client leaves while the server runs, the count shows 0. Only a stop empties the count
    // text, as the end of this test checks.
    client->disconnectFromHost();
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("0"));
    QCOMPARE(w.operationLine->text(), QStringLiteral("连接【") + identity + QStringLiteral("】关闭！"));
    QCOMPARE(w.Entries(), QStringList{kAllClients});

    // A stop with a client connected empties the list and the count text.
    auto second = ConnectTcp(port);
    QVERIFY(second);
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    // A stop while a client is connected clears the list and the count in the same click. The
    // client then sees its connection closed.
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QCOMPARE(w.clientCountText->text(), QString());
    QCOMPARE(w.Entries(), QStringList{kAllClients});
    QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
}

// In hex mode each byte shows as two upper-case digits followed by a space, so 0x0D 0x0A gives "0D
// 0A ". In text mode the bytes are decoded as GBK, and the shown text ends at the first zero byte:
// "AB\0CD" shows "AB", and a leading zero shows nothing but the header.
void TestCenterServerDlg::display_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("display");
    QTest::newRow("hex CR LF") << true << QByteArray("\x31\x0D\x0A") << QStringLiteral("31 0D 0A ");
    QTest::newRow("hex upper case") << true << QByteArray("\x01\xAB") << QStringLiteral("01 AB ");
    QTest::newRow("hex zero byte") << true << QByteArray("A\0B", 3) << QStringLiteral("41 00 42 ");
    QTest::newRow("text") << false << QByteArray("hello") << QStringLiteral("hello");
    QTest::newRow("text GBK") << false << ToGbk(QStringLiteral("数据中心")) << QStringLiteral("数据中心");
    QTest::newRow("text zero byte ends") << false << QByteArray("AB\0CD", 5) << QStringLiteral("AB");
    QTest::newRow("text zero byte first") << false << QByteArray("\0CD", 3) << QString();
}

// UDP keeps each datagram as one block. The second datagram, 0x21, checks that the next block
// still starts on its own headed line after the case's display, even when that display is empty or
// was cut at a zero byte.
void TestCenterServerDlg::display()
{
    QFETCH(bool, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, display);
    Window w;
    if (hex)
        QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);
    auto sender = BindUdp();
    QVERIFY(sender);
    sender->writeDatagram(bytes, QHostAddress::LocalHost, port);
    sender->writeDatagram("\x21", QHostAddress::LocalHost, port);
    const QString identity = Identity(*sender);
    const QString expected = Headed(identity, display) + Headed(identity, hex ? "21 " : "!");
    QTRY_COMPARE(w.receiveEdit->toPlainText(), expected);
}

// A UDP sender becomes a client with its first datagram, so the two sends make three entries
// together with the all-clients entry.
void TestCenterServerDlg::chosenClientShowsBareDataOnly()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);
    auto chosen = BindUdp();
    auto other = BindUdp();
    QVERIFY(chosen && other);
    chosen->writeDatagram("a", QHostAddress::LocalHost, port);
    other->writeDatagram("b", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.clientChoice->count(), 3);
    const QString before = w.receiveEdit->toPlainText();
    QCOMPARE(before, Headed(Identity(*chosen), "a") + Headed(Identity(*other), "b"));

    // Once a client is chosen, only its data is shown, with no header and no line break. That is
    // why x1 and x2 run together and the other client's y1 never appears.
    w.Choose(Identity(*chosen));
    QCOMPARE(w.dialog.Target(), w.dialog.Server().FindClient(Identity(*chosen)));
    chosen->writeDatagram("x1", QHostAddress::LocalHost, port);
    other->writeDatagram("y1", QHostAddress::LocalHost, port);
    chosen->writeDatagram("x2", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), before + QStringLiteral("x1x2"));

    // The hex mode also applies to the bare data of the chosen client: CR LF shows as "0D 0A "
    // right after the earlier text.
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    chosen->writeDatagram("\x0D\x0A", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), before + QStringLiteral("x1x20D 0A "));

    w.Choose(kAllClients);
    QCOMPARE(w.dialog.Target(), -1);
}

// The GBK bytes of two characters reach the window in three separate reads. Each write waits for
// its ClientData signal, so TCP cannot merge them.
void TestCenterServerDlg::gbkCharacterSplitAcrossReadsShowsWhole()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(w.clientChoice->count(), 2);
    w.Choose(Identity(*client));
    // Counts the server's ClientData emissions, one per block read, so the test knows how each
    // read arrived.
    QSignalSpy blocks(&w.dialog.Server(), &CenterServer::ClientData);

    const QByteArray bytes = ToGbk(QStringLiteral("中文"));
    QCOMPARE(bytes.size(), 4);
    // The sends are 1 byte, 2 bytes and 1 byte: the first character's lead byte, then its trail
    // byte with the second character's lead byte, then the last trail byte. The window has to hold
    // a trailing incomplete character until the next block completes it.
    client->write(bytes.left(1));
    QVERIFY(blocks.wait());
    client->write(bytes.mid(1, 2));
    QTRY_COMPARE(blocks.size(), 2);
    client->write(bytes.mid(3));
    QTRY_COMPARE(w.receiveEdit->toPlainText(), QStringLiteral("中文"));
    QCOMPARE(blocks.size(), 3);
}

// The parse reads pairs of hex digits in either case, skipping spaces between pairs, and stops at
// the first other character. A space inside a pair, a bad digit, a line break, a comma or a
// full-width digit ends it, and a lone last digit is dropped: "01020" gives 01 02.
void TestCenterServerDlg::hexParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("pairs with spaces") << "01 02 0a FF" << QByteArray("\x01\x02\x0A\xFF");
    QTest::newRow("pairs without spaces") << "010203" << QByteArray("\x01\x02\x03");
    QTest::newRow("space inside a pair") << "0 1" << QByteArray();
    QTest::newRow("bad digit ends") << "01 0G 02" << QByteArray("\x01");
    QTest::newRow("odd digits drop the last") << "01020" << QByteArray("\x01\x02");
    QTest::newRow("leading and double spaces") << "  ab  cd " << QByteArray("\xAB\xCD");
    QTest::newRow("line break ends") << "01\n02" << QByteArray("\x01");
    QTest::newRow("comma ends") << "01,02" << QByteArray("\x01");
    QTest::newRow("zero byte kept") << "00 41" << QByteArray("\x00\x41", 2);
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("full-width digit ends") << QStringLiteral("01０2") << QByteArray("\x01");
}

void TestCenterServerDlg::hexParse()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DataFormat::HexParse(text), bytes);
}

// The receive area is a ReceiveTextEdit, which keeps the received text apart from the document it
// lays out. The test checks both against each other.
void TestCenterServerDlg::longLineKeepsReceivedTextWhole()
{
    Window w;
    auto* receive = qobject_cast<ReceiveTextEdit*>(w.receiveEdit);
    QVERIFY(receive);
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(w.clientChoice->count(), 2);

    // A headed hex block of 1024 bytes is one line.
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    // 1024 bytes in hex give one headed line of 3072 characters, shown and stored alike.
    const QByteArray block = Pattern(1024);
    client->write(block);
    const QString headed = Headed(Identity(*client), DataFormat::FormatHex(block));
    QTRY_COMPARE(receive->ReceivedText(), headed);
    QCOMPARE(receive->toPlainText(), headed);

    // A chosen client streaming without line ends grows one line; it is laid out in pieces,
    // but its text, and a copy of it, stay whole.
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    w.Choose(Identity(*client));
    QByteArray stream;
    // 5000 characters without a line end, then CR LF and a short tail. The window shows the CR LF
    // as a single line break.
    for (int i = 0; i < 5000; ++i)
        stream += "0123456789abcdef"[i % 16];
    stream += "\r\nend";
    client->write(stream);
    const QString expected = headed + QString::fromLatin1(stream).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTRY_COMPARE(receive->ReceivedText(), expected);
    // More document blocks than line breaks plus one shows that the long run was split into
    // several blocks for layout. ReceivedText and the copied text still come out without those
    // splits.
    QVERIFY(receive->document()->blockCount() > expected.count(QLatin1Char('\n')) + 1);
    receive->selectAll();
    receive->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

// The first send goes only to the chosen client. The second goes to all clients in hex mode. The
// send text stays in the edit after a send.
void TestCenterServerDlg::sendToOneAndToAll()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto first = ConnectTcp(port);
    auto second = ConnectTcp(port);
    QVERIFY(first && second);
    QTRY_COMPARE(w.clientChoice->count(), 3);

    w.Choose(Identity(*first));
    // The line break in the edit goes out as CR LF and the text as GBK, as the expected bytes for
    // the first client show.
    w.sendEdit->setPlainText(QStringLiteral("你好, DTU\nline 2"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    QCOMPARE(w.sendEdit->toPlainText(), QStringLiteral("你好, DTU\nline 2"));  // the send text stays

    w.Choose(kAllClients);
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    w.sendEdit->setPlainText(QStringLiteral("01 02 0a FF"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);

    QByteArray toFirst;
    QByteArray toSecond;
    const QByteArray hexBytes("\x01\x02\x0A\xFF");
    // The comma expression drains the socket into the buffer and then yields the buffer, so QTRY
    // keeps reading until everything has arrived. The first client gets the text and then the hex
    // bytes; the second gets only the hex bytes.
    QTRY_COMPARE((Drain(*first, toFirst), toFirst), ToGbk(QStringLiteral("你好, DTU\r\nline 2")) + hexBytes);
    QTRY_COMPARE((Drain(*second, toSecond), toSecond), hexBytes);
    // Nothing that is sent shows in the receive area.
    QCOMPARE(w.receiveEdit->toPlainText(), QString());
}

// 1500 bytes written as hex text make a send text of 4500 characters. All of it is parsed and
// sent, not cut at 1024 bytes.
void TestCenterServerDlg::hexSendOfMoreThan1024Bytes()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    const QByteArray bytes = Pattern(1500);
    QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    w.sendEdit->setPlainText(DataFormat::FormatHex(bytes));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    QByteArray received;
    // The size is compared first so that QTRY waits until every byte has arrived. The exact bytes
    // are then checked once.
    QTRY_COMPARE((Drain(*client, received), received.size()), bytes.size());
    QCOMPARE(received, bytes);
}

// Leaving removes the entry that equals the identity, not every entry that starts with it.
void TestCenterServerDlg::leavingRemovesOnlyItsOwnEntry()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    // Two identities where one is the start of the other: 127.0.0.1:P and 127.0.0.1:P0.
    std::unique_ptr<QTcpSocket> shortOne;
    std::unique_ptr<QTcpSocket> longOne;
    // Tries local ports from 2001 upward. The top is 6553 so that ten times the port stays within
    // 65535. If binding the short one fails, the next port is tried; the loop ends once the long
    // one connects.
    for (quint16 local = 2001; local <= 6553 && !longOne; ++local) {
        shortOne = ConnectTcp(port, local);
        if (!shortOne)
            continue;
        longOne = ConnectTcp(port, static_cast<quint16>(local * 10));
    }
    QVERIFY(shortOne && longOne);
    const QString shortIdentity = Identity(*shortOne);
    const QString longIdentity = Identity(*longOne);
    QVERIFY(longIdentity.startsWith(shortIdentity));
    QTRY_COMPARE(w.clientChoice->count(), 3);
    // Sorting puts the shorter identity first, with the all-clients entry last.
    QCOMPARE(w.Entries(), (QStringList{shortIdentity, longIdentity, kAllClients}));

    shortOne->disconnectFromHost();
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    QCOMPARE(w.Entries(), (QStringList{longIdentity, kAllClients}));
}

// When the chosen client leaves, the choice is cleared rather than moved. Neither a newcomer in
// the freed slot nor a send can reach the old choice.
void TestCenterServerDlg::chosenClientLeavingChoosesNothing()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto leaver = ConnectTcp(port);
    auto stayer = ConnectTcp(port);
    QVERIFY(leaver && stayer);
    QTRY_COMPARE(w.clientChoice->count(), 3);
    w.Choose(Identity(*leaver));
    // 0 is the slot of the first client to join, which here is the one about to leave.
    QCOMPARE(w.dialog.Target(), 0);

    leaver->disconnectFromHost();
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    // With the chosen client gone, there is no target and the combo box shows no entry.
    QCOMPARE(w.dialog.Target(), CCenterServerDlg::kNoTarget);
    QCOMPARE(w.clientChoice->currentIndex(), -1);
    QCOMPARE(w.Entries(), (QStringList{Identity(*stayer), kAllClients}));

    // A later client in the freed slot is not taken for the chosen one: its data is headed.
    auto newcomer = ConnectTcp(port);
    QVERIFY(newcomer);
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("2"));
    newcomer->write("hi");
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(Identity(*newcomer), "hi"));
    // A send reaches nobody and says why.
    w.sendEdit->setPlainText(QStringLiteral("to one"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    QCOMPARE(w.operationLine->text(), QStringLiteral("所选客户端已离开，请重新选择客户端！"));
    // Slots 0 and 1 hold the newcomer and the one that stayed, and neither was sent a byte.
    QCOMPARE(w.dialog.Server().Slot(0).bytesSent + w.dialog.Server().Slot(1).bytesSent, 0u);
    // A new choice sends again.
    w.Choose(kAllClients);
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    QByteArray toStayer;
    QByteArray toNewcomer;
    QTRY_COMPARE((Drain(*stayer, toStayer), toStayer), QByteArray("to one"));
    QTRY_COMPARE((Drain(*newcomer, toNewcomer), toNewcomer), QByteArray("to one"));
}

// Text typed into the send area survives a protocol change, a start and incoming data. Input that
// GBK cannot encode is refused character by character.
void TestCenterServerDlg::typedSendTextIsKept()
{
    Window w;
    // Removes the default send text so the comparison covers only what was typed.
    w.sendEdit->clear();
    w.sendEdit->setFocus();
    Type(w.sendEdit, QStringLiteral("typed 文字"));
    QTest::keyClick(w.sendEdit, Qt::Key_Return);
    Type(w.sendEdit, QStringLiteral("line two"));
    const QString typed = QStringLiteral("typed 文字\nline two");
    QCOMPARE(w.sendEdit->toPlainText(), typed);

    QTest::mouseClick(w.udpRadio, Qt::LeftButton);
    QCOMPARE(w.sendEdit->toPlainText(), typed);
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);
    QCOMPARE(w.sendEdit->toPlainText(), typed);
    auto sender = BindUdp();
    QVERIFY(sender);
    sender->writeDatagram("data", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(Identity(*sender), "data"));
    QCOMPARE(w.sendEdit->toPlainText(), typed);

    // A character without a GBK form is refused as it is typed.
    Type(w.sendEdit, QStringLiteral("ก"));  // Thai letters have no GBK form
    // The typed Thai letter is refused, so the text stays as it was.
    QCOMPARE(w.sendEdit->toPlainText(), typed);
    // The emoji is sent as one event because Type would split its surrogate pair into two
    // characters.
    QTest::sendKeyEvent(QTest::Click, w.sendEdit, Qt::Key_unknown, QStringLiteral("😀"), Qt::NoModifier);
    QCOMPARE(w.sendEdit->toPlainText(), typed);
    // A paste keeps what GBK can carry and drops the rest.
    QGuiApplication::clipboard()->setText(QStringLiteral("ok😀ก!"));
    // The paste keeps the characters GBK can encode, in order: "ok😀ก!" becomes "ok!".
    w.sendEdit->paste();
    QCOMPARE(w.sendEdit->toPlainText(), typed + QStringLiteral("ok!"));
}

// Fills every slot, then checks what happens to one connection beyond them.
void TestCenterServerDlg::slotsExhaustedLine()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Each connect waits for the count before the next, so the slots fill one at a time in a known
    // order.
    for (int i = 0; i < CenterServer::kSlotCount; ++i) {
        clients.push_back(ConnectTcp(port));
        QVERIFY(clients.back());
        QTRY_COMPARE(w.clientCountText->text(), QString::number(i + 1));
    }
    // The TCP connect itself succeeds; the window reports that no slot is free.
    auto seventh = ConnectTcp(port);
    QVERIFY(seventh);
    QTRY_COMPARE(w.operationLine->text(), QStringLiteral("可用的连接耗尽，请关闭服务重新再试！"));
    // These literals hold only while kSlotCount is 6: six counted clients, and six identities plus
    // the all-clients entry in the combo box.
    QCOMPARE(w.clientCountText->text(), QStringLiteral("6"));
    QCOMPARE(w.clientChoice->count(), 7);
}

// Clear empties both the receive and the send area but leaves the operation line as it was. Later
// data is shown again from an empty area.
void TestCenterServerDlg::clearEmptiesBothAreas()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);
    auto sender = BindUdp();
    QVERIFY(sender);
    sender->writeDatagram("data", QHostAddress::LocalHost, port);
    QTRY_VERIFY(!w.receiveEdit->toPlainText().isEmpty());
    const QString line = w.operationLine->text();
    QTest::mouseClick(w.clearButton, Qt::LeftButton);
    QCOMPARE(w.receiveEdit->toPlainText(), QString());
    QCOMPARE(w.sendEdit->toPlainText(), QString());
    QCOMPARE(w.operationLine->text(), line);
    // The receive area grows again afterwards.
    sender->writeDatagram("more", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(Identity(*sender), "more"));
    // A click on a protocol button later does not bring the old send text back.
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QCOMPARE(w.sendEdit->toPlainText(), QString());
}

void TestCenterServerDlg::keysAndAboutEntry()
{
    Window w;
    const QList<QPushButton*> buttons = w.dialog.findChildren<QPushButton*>();
    // No button is auto-default or default, so Enter in a line edit triggers none of them through
    // the dialog's default-button handling.
    for (const QPushButton* button : buttons)
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));

    // Enter in a single-line field does nothing: no start, no close.
    w.addressEdit->setText(kLoopback);
    w.portEdit->setText(QString::number(FreeTcpPort()));
    w.portEdit->setFocus();
    // Enter in the port field must neither start the server nor close the window.
    QTest::keyClick(w.portEdit, Qt::Key_Return);
    QVERIFY(w.dialog.isVisible());
    QVERIFY(!w.dialog.Server().IsRunning());

    // The about entry sits in the window's context menu.
    QAction* about = w.dialog.findChild<QAction*>(QStringLiteral("aboutAction"));
    QVERIFY(about);
    QVERIFY(w.dialog.actions().contains(about));
    // With this policy, the window's right-click menu lists its actions, which is where the about
    // entry appears.
    QCOMPARE(w.dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    // Triggers the action directly rather than through the menu. The about box carries the program
    // icon, and its text names the program and its version.
    about->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].icon, MsgBox::Icon::Program);
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("数据中心演示程序")));
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("1.2")));

    // Escape closes the window.
    QTest::keyClick(w.portEdit, Qt::Key_Escape);
    // Escape reached the dialog from the port field and closed it.
    QVERIFY(!w.dialog.isVisible());
}

// The value labels keep their caption as accessible name and expose their value as the
// description, as a screen reader reads them through the accessibility tree.
void TestCenterServerDlg::statusValuesReachAccessibility()
{
    Window w;
    // Gives an empty list when a label has no accessible interface, so the comparisons fail
    // instead of dereferencing null.
    auto read = [](QLabel* label) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(label);
        return node ? QStringList{node->text(QAccessible::Name), node->text(QAccessible::Description)} : QStringList{};
    };
    QCOMPARE(read(w.localAddressText), (QStringList{QStringLiteral("本地IP:"), w.localAddressText->text()}));
    // Before a start, the run-state description is empty.
    QCOMPARE(read(w.runStateText), (QStringList{QStringLiteral("运行状态"), QString()}));

    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    QCOMPARE(read(w.runStateText), (QStringList{QStringLiteral("运行状态"), QStringLiteral("服务器运行中...")}));
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(read(w.clientCountText), (QStringList{QStringLiteral("客户端数"), QStringLiteral("1")}));
    client->disconnectFromHost();
    QTRY_COMPARE(read(w.clientCountText), (QStringList{QStringLiteral("客户端数"), QStringLiteral("0")}));
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QCOMPARE(read(w.runStateText), (QStringList{QStringLiteral("运行状态"), QString()}));
    // After a stop, the count's description is empty rather than 0, matching its label text.
    QCOMPARE(read(w.clientCountText), (QStringList{QStringLiteral("客户端数"), QString()}));
}

// Both the toggle action and the press action are tried, since assistive tools may use either on a
// check box.
void TestCenterServerDlg::hexBoxThroughAccessibleAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
    QTest::newRow("press") << QAccessibleActionInterface::pressAction();
}

// Operated through the accessibility tree the box switches the mode, the operation line and the
// display exactly as a mouse click does.
void TestCenterServerDlg::hexBoxThroughAccessibleAction()
{
    QFETCH(QString, action);
    Window w;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w.hexCheck);
    QVERIFY(node && node->actionInterface());
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);

    // QTRY is used because the accessibility action may reach the box through the event loop
    // rather than at once.
    node->actionInterface()->doAction(action);
    QTRY_VERIFY(w.hexCheck->isChecked());
    QCOMPARE(w.operationLine->text(), QStringLiteral("十六进制数据收发模式"));
    auto sender = BindUdp();
    QVERIFY(sender);
    sender->writeDatagram("A", QHostAddress::LocalHost, port);
    // "A" is shown as its hex byte 41 followed by a space.
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(Identity(*sender), "41 "));

    node->actionInterface()->doAction(action);
    QTRY_VERIFY(!w.hexCheck->isChecked());
    QCOMPARE(w.operationLine->text(), QStringLiteral("正常数据收发模式"));
    sender->writeDatagram("B", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(Identity(*sender), "41 ") + Headed(Identity(*sender), "B"));
}

void TestCenterServerDlg::receiveAreaBound_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("chosen");
    QByteArray line(62, 'x');
    line += "\r\n";
    QByteArray binary = Pattern(4096);
    binary.replace('\0', '\x7F');  // a zero byte would end the shown text of each block
    // More lines than the line bound, or more text than the character bound.
    QTest::newRow("64-byte text lines") << line << 40000 << false << false;
    // 200 blocks of 1024 line breaks give 204800 lines, far above the line bound.
    QTest::newRow("bare LF") << QByteArray(1024, '\n') << 200 << false << false;
    // The same flood, but of bare CR bytes, which the area must bound too.
    QTest::newRow("bare CR") << QByteArray(1024, '\r') << 200 << false << false;
    QTest::newRow("bare LF chosen client") << QByteArray(1024, '\n') << 200 << false << true;
    // 700 blocks of 4096 bytes give about 2.8 MB of data shown as text.
    QTest::newRow("binary as text") << binary << 700 << false << false;
    // 1000 blocks of 1024 bytes in hex become three characters per byte, about 3 MB of text.
    QTest::newRow("hex mode") << Pattern(1024) << 1000 << true << false;
    // About 3 MB of 'y' with no line end, shown bare for a chosen client, so the bound must work
    // inside a single line.
    QTest::newRow("one endless line, chosen client") << QByteArray(1024, 'y') << 3000 << false << true;
}

// Whatever a client floods the window with, the receive area keeps at most its line bound and
// about 2 MB of text, and what it keeps is the newest.
void TestCenterServerDlg::receiveAreaBound()
{
    QFETCH(QByteArray, unit);
    QFETCH(int, count);
    QFETCH(bool, hex);
    QFETCH(bool, chosen);
    Window w;
    auto* receive = qobject_cast<ReceiveTextEdit*>(w.receiveEdit);
    QVERIFY(receive);
    // The spin box starts at the area's default line bound, which the checks below use.
    QCOMPARE(w.lineLimitSpin->value(), ReceiveTextEdit::kDefaultLineLimit);
    if (hex)
        QTest::mouseClick(w.hexCheck, Qt::LeftButton);
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(w.clientChoice->count(), 2);
    if (chosen)
        w.Choose(Identity(*client));
    // Counts every byte written so the test knows when the server has read all of it.
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        client->write(unit);
        total += unit.size();
        // Once more than 256 KiB waits in the client's buffer, the loop blocks until it is
        // written. The flood then goes at the pace the server reads.
        if (client->bytesToWrite() > 256 * 1024)
            QVERIFY(client->waitForBytesWritten(5000));
    }
    // A marker sent last, so the test can check that the area keeps the newest text.
    const QByteArray end("\r\nEND-OF-FLOOD\r\n");
    client->write(end);
    total += end.size();
    const QString endShown = hex ? DataFormat::FormatHex(end) : QStringLiteral("END-OF-FLOOD");
    // Polls for up to 60 seconds until slot 0 has received every byte, so each block has reached
    // the window before its text is checked.
    QTRY_VERIFY_WITH_TIMEOUT(w.dialog.Server().Slot(0).bytesReceived == static_cast<quint64>(total), 60000);
    QTRY_VERIFY(receive->toPlainText().contains(endShown));

    // The received text may be at most three characters per byte in hex mode and one per byte
    // otherwise. The size check below asks for less than that, so the oldest text has been
    // dropped.
    QTextDocument* document = receive->document();
    QVERIFY2(document->blockCount() <= ReceiveTextEdit::kDefaultLineLimit,
             qPrintable(QString::number(document->blockCount())));
    // A document's character count includes the final paragraph separator, hence the +1.
    QVERIFY2(document->characterCount() <= ReceiveTextEdit::kMaxCharacters + 1,
             qPrintable(QString::number(document->characterCount())));
    // The newest text stays: the end of the flood is the last thing shown.
    const QString text = receive->ReceivedText();
    QVERIFY(text.trimmed().endsWith(hex ? endShown.trimmed() + QStringLiteral("\n").trimmed()
                                        : QStringLiteral("END-OF-FLOOD")));
    // The oldest text left: far less is kept than arrived.
    QVERIFY(text.size() < total * (hex ? 3 : 1));
}

// Changing the spin box sets the area's bound at once. The bound survives a clear, and a later
// window reads it back from the settings.
void TestCenterServerDlg::lineLimitIsRemembered()
{
    {
        Window w;
        // The new value must reach the receive area right away, without a restart.
        w.lineLimitSpin->setValue(1000);
        auto* receive = qobject_cast<ReceiveTextEdit*>(w.receiveEdit);
        QCOMPARE(receive->LineLimit(), 1000);
        const int port = w.Start(CenterServer::Protocol::Udp);
        QVERIFY(port > 0);
        auto sender = BindUdp();
        QVERIFY(sender);
        // 1024 line breaks exceed the bound of 1000, so the oldest lines must go.
        sender->writeDatagram(QByteArray(1024, '\n'), QHostAddress::LocalHost, port);
        sender->writeDatagram("last", QHostAddress::LocalHost, port);
        QTRY_VERIFY(receive->toPlainText().contains(QStringLiteral("last")));
        QVERIFY(receive->document()->blockCount() <= 1000);
        // Clearing the area keeps its bound.
        QTest::mouseClick(w.clearButton, Qt::LeftButton);
        // Clearing the area keeps the bound of 1000 rather than going back to the default.
        QCOMPARE(receive->LineLimit(), 1000);
        sender->writeDatagram(QByteArray(1024, '\n') + QByteArray(1024, '\n'), QHostAddress::LocalHost, port);
        sender->writeDatagram("again", QHostAddress::LocalHost, port);
        QTRY_VERIFY(receive->toPlainText().contains(QStringLiteral("again")));
        QVERIFY(receive->document()->blockCount() <= 1000);
    }
    // The first window was destroyed at the end of the block. This one reads the stored bound
    // back; cleanup removes the stored value afterwards.
    Window again;
    QCOMPARE(again.lineLimitSpin->value(), 1000);
    QCOMPARE(qobject_cast<ReceiveTextEdit*>(again.receiveEdit)->LineLimit(), 1000);
}

// Every event of a session in the log file, with the fixed clock's time.
void TestCenterServerDlg::sessionLog()
{
    // The folder handler returns this directory and records the folder the window proposed as the
    // starting point.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FixedClock clock;
    Window w;
    w.dialog.SetClock(clock.Get());
    QString askedFrom;
    FolderDialog::SetHandler([&](QWidget*, const QString&, const QString& start) {
        askedFrom = start;
        return folder.path();
    });
    QTest::mouseClick(w.logFolderButton, Qt::LeftButton);
    // The window suggests a folder under the home directory as the starting point.
    QCOMPARE(askedFrom, QDir::homePath() + QStringLiteral("/hostbench-logs"));
    QTest::mouseClick(w.logCheck, Qt::LeftButton);
    QVERIFY(w.logCheck->isChecked());
    // The file name is the clock's date and time to the second, so the fixed clock fixes the name.
    const QString path = folder.filePath(QStringLiteral("2026-01-02_03-04-05.log"));
    QCOMPARE(w.dialog.Log().Path(), path);
    QCOMPARE(w.operationLine->text(), QStringLiteral("记录到文件：") + path);
    // The mask keeps the owner, group and other bits and leaves out the 0x0700 user bits, which Qt
    // fills in for the current user. The comparison therefore checks only the file's own mode.
    const QFile::Permissions anyone(0x7077);  // owner, group and others
    // Only the owner may read and write the log.
    QCOMPARE(QFile::permissions(path) & anyone, QFile::ReadOwner | QFile::WriteOwner);

    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    const QString identity = Identity(*client);
    const QString time = QStringLiteral("2026-01-02T03:04:05.678Z ");
    // A line reaches the file within a second, without a close.
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(path).contains(QStringLiteral("join ") + identity), 2000);
    // 9 bytes: the two GBK characters take four, the quotes and the digit three, and CR LF two.
    // The log line gives this count, the text with escapes, and every byte in hex.
    client->write(ToGbk(QStringLiteral("数据\"1\"\r\n")));
    QTRY_VERIFY(w.receiveEdit->toPlainText().contains(QStringLiteral("数据")));
    w.sendEdit->setPlainText(QStringLiteral("ok"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    client->disconnectFromHost();
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("0"));
    QTest::mouseClick(w.startButton, Qt::LeftButton);
    QTest::mouseClick(w.logCheck, Qt::LeftButton);
    QVERIFY(!w.dialog.Log().IsOpen());

    // Start and stop lines name the protocol, the address and the port.
    const QString start = QStringLiteral("TCP 127.0.0.1 ") + QString::number(port);
    // All six lines carry the same time because the fixed clock never moves during this test.
    const QStringList expected{
        time + QStringLiteral("start ") + start,
        time + QStringLiteral("join ") + identity,
        time + QStringLiteral("recv ") + identity
            + QStringLiteral(" 9 \"数据\\\"1\\\"\\r\\n\" CA FD BE DD 22 31 22 0D 0A"),
        time + QStringLiteral("send ") + identity + QStringLiteral(" 2 6F 6B"),
        time + QStringLiteral("leave ") + identity,
        time + QStringLiteral("stop ") + start,
    };
    // SkipEmptyParts drops the empty piece after the last line break, so the list holds just the
    // six events in order.
    QCOMPARE(ReadFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

// Each row names a setup, whether the log opens, the start of the operation line and a text the
// reason must contain. For the full row, logFailure replaces that text with the disk's own reason.
void TestCenterServerDlg::logFailure_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reasonHas");
    // The log's filesystem is full: the box goes off at the first write, with the system's reason.
    QTest::newRow("write fails") << "full" << true << QStringLiteral("记录文件写入失败，已停止记录：") << "";
    // The folder is a file: the log cannot be opened.
    QTest::newRow("open fails") << "folder is a file" << false << QStringLiteral("无法记录到文件：") << "";
    // A symbolic link planted under the log's name (to /dev/full here) is never followed.
    QTest::newRow("symbolic link") << "symlink" << false << QStringLiteral("无法记录到文件：") << "symbolic link";
}

// Every row turns logging on, checks that the box ends unchecked with the log closed, and reads
// the reason from the operation line.
void TestCenterServerDlg::logFailure()
{
    QFETCH(QString, setup);
    QFETCH(bool, opens);
    QFETCH(QString, line);
    QFETCH(QString, reasonHas);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FullFilesystem disk;
    QVERIFY(disk.IsValid());
    FixedClock clock;
    QString logFolder = folder.path();
    // The full row points the log at a filesystem with no free space left, so the first write
    // fails.
    if (setup == QLatin1String("full")) {
        logFolder = disk.Path();
        // If filling the disk fails, How() gives the reason in the failure message.
        QVERIFY2(disk.Fill(), qPrintable(disk.How()));
        reasonHas = disk.Reason();
    } else if (setup == QLatin1String("symlink")) {
        // The link takes the exact name the fixed clock gives the log file, so opening the log
        // meets the link.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), folder.filePath(QStringLiteral("2026-01-02_03-04-05.log"))));
    } else {
        // A plain file where the folder should be, so the log cannot be created inside it.
        logFolder = folder.filePath(QStringLiteral("plain-file"));
        QFile file(logFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Window w;
    w.dialog.SetClock(clock.Get());
    FolderDialog::SetHandler([&](QWidget*, const QString&, const QString&) { return logFolder; });
    QTest::mouseClick(w.logFolderButton, Qt::LeftButton);
    QTest::mouseClick(w.logCheck, Qt::LeftButton);
    // The box stays checked only when the log opened.
    QCOMPARE(w.logCheck->isChecked(), opens);
    if (opens) {
        // Starting the server writes the first log line, which is where the full disk fails.
        const int port = w.Start(CenterServer::Protocol::Udp);
        QVERIFY(port > 0);
    }
    // Polls until the write failure has turned logging off.
    QTRY_VERIFY(!w.logCheck->isChecked());
    // Space is freed again before the remaining checks, whatever they find.
    if (setup == QLatin1String("full"))
        QVERIFY(disk.Free());
    // In the open-failure rows the server never started, so the running state below equals whether
    // the log opened.
    QVERIFY(!w.dialog.Log().IsOpen());
    QVERIFY2(w.operationLine->text().startsWith(line), qPrintable(w.operationLine->text()));
    QVERIFY(w.operationLine->text().size() > line.size());  // the system's reason follows
    QVERIFY2(w.operationLine->text().contains(reasonHas), qPrintable(w.operationLine->text()));
    // The server goes on.
    QCOMPARE(w.dialog.Server().IsRunning(), opens);
}

// A log folder that does not exist yet is made for its user alone, every part of it.
void TestCenterServerDlg::logFolderIsPrivate()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FixedClock clock;
    // Two folder levels do not exist yet, and turning logging on creates both.
    const QString logFolder = folder.filePath(QStringLiteral("logs/hostbench"));
    Window w;
    w.dialog.SetClock(clock.Get());
    FolderDialog::SetHandler([&](QWidget*, const QString&, const QString&) { return logFolder; });
    QTest::mouseClick(w.logFolderButton, Qt::LeftButton);
    QTest::mouseClick(w.logCheck, Qt::LeftButton);
    QVERIFY(w.logCheck->isChecked());
    const QFile::Permissions anyone(0x7077);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Each created level is 0700, the inner and the outer one alike.
    QCOMPARE(QFile::permissions(logFolder) & anyone, ownerOnly);
    QCOMPARE(QFile::permissions(folder.filePath(QStringLiteral("logs"))) & anyone, ownerOnly);
    QCOMPARE(QFile::permissions(w.dialog.Log().Path()) & anyone, QFile::ReadOwner | QFile::WriteOwner);
}

// Sending again and again to a client that never reads: the window's server holds at most the
// bound for it, says that a send was dropped, and a client that reads still gets its sends.
void TestCenterServerDlg::sendToClientThatNeverReads()
{
    Window w;
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto deaf = ConnectTcp(port);
    QVERIFY(deaf);
    // The client's kernel receive buffer and Qt's read buffer are both shrunk to 16 KiB, so the
    // client soon stops taking bytes and the server's queue for it grows.
    const int small = 16 * 1024;
    ::setsockopt(static_cast<int>(deaf->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // With a bounded read buffer, Qt stops reading from the socket once it is full, so the client
    // never drains it.
    deaf->setReadBufferSize(small);
    const QString identity = Identity(*deaf);
    QTRY_COMPARE(w.clientCountText->text(), QStringLiteral("1"));
    w.Choose(identity);
    // Each send is 64 K characters, so 200 sends offer about 12.8 million bytes in total.
    const QString text(64 * 1024, QLatin1Char('x'));
    w.sendEdit->setPlainText(text);
    qint64 largest = 0;
    for (int i = 0; i < 200; ++i) {
        QTest::mouseClick(w.sendButton, Qt::LeftButton);
        // Records the largest queue held for slot 0, the unread client, after each send.
        largest = qMax(largest, w.dialog.Server().UnsentBytes(0));
        QCoreApplication::processEvents();
    }
    // The bound plus one send, because a send accepted just under the bound may go over it by up
    // to that send's size.
    QVERIFY2(largest <= CenterServer::kMaxUnsentBytes + text.size(), qPrintable(QString::number(largest)));
    QCOMPARE(w.operationLine->text(),
             QStringLiteral("连接【") + identity + QStringLiteral("】未及时接收数据，本次发送已丢弃！"));

    auto reader = ConnectTcp(port);
    QVERIFY(reader);
    const QString readerIdentity = Identity(*reader);
    QTRY_VERIFY(w.clientChoice->findText(readerIdentity) >= 0);
    w.Choose(readerIdentity);
    w.sendEdit->setPlainText(QStringLiteral("to the reader"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    QByteArray got;
    QTRY_COMPARE((got += reader->readAll(), got), QByteArray("to the reader"));
}

// A heading with the clock's time of day, in milliseconds, comes before a block's header only
// while the time box is checked.
void TestCenterServerDlg::timeHeadings()
{
    FixedClock clock;
    Window w;
    w.dialog.SetClock(clock.Get());
    QVERIFY(!w.timeCheck->isChecked());
    const int port = w.Start(CenterServer::Protocol::Udp);
    QVERIFY(port > 0);
    auto sender = BindUdp();
    QVERIFY(sender);
    const QString identity = Identity(*sender);
    sender->writeDatagram("a", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(), Headed(identity, "a"));
    // From this click on, each block starts with the bracketed time followed by a space.
    QTest::mouseClick(w.timeCheck, Qt::LeftButton);
    sender->writeDatagram("b", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(),
                 Headed(identity, "a") + QStringLiteral("[03:04:05.678] ") + Headed(identity, "b"));
    // Unchecking stops the headings; the block before keeps its heading.
    QTest::mouseClick(w.timeCheck, Qt::LeftButton);
    sender->writeDatagram("c", QHostAddress::LocalHost, port);
    QTRY_COMPARE(w.receiveEdit->toPlainText(),
                 Headed(identity, "a") + QStringLiteral("[03:04:05.678] ") + Headed(identity, "b")
                     + Headed(identity, "c"));
}

void TestCenterServerDlg::clientTable_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("identity");
    // The identity is the first block's text up to the line end.
    QTest::newRow("registration text") << QByteArray("DTU-0001\r\n") << QStringLiteral("DTU-0001");
    // GBK text is decoded for the identity.
    QTest::newRow("GBK text") << ToGbk(QStringLiteral("泵站3")) << QStringLiteral("泵站3");
    // Bytes that are not text are shown as hex pairs.
    QTest::newRow("binary") << QByteArray("\x01\x02\xFF", 3) << QStringLiteral("01 02 FF");
}

// The client table: address, joined time, last data age (red once silent too long), counters
// and the identity from the first block.
void TestCenterServerDlg::clientTable()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, identity);
    FixedClock clock;
    Window w;
    w.dialog.SetClock(clock.Get());
    const int port = w.Start(CenterServer::Protocol::Tcp);
    QVERIFY(port > 0);
    auto client = ConnectTcp(port);
    QVERIFY(client);
    QTRY_COMPARE(w.Rows(), 1);
    // Reads a display cell of the table's only row by column.
    auto cell = [&](int column) { return w.Cell(0, column).toString(); };
    QCOMPARE(cell(ClientTableModel::kColumnClient), Identity(*client));
    // The joined time is the clock's value to the second.
    QCOMPARE(cell(ClientTableModel::kColumnSince), QStringLiteral("2026-01-02 03:04:05"));
    // Before any data, the last-data cell shows the no-data text instead of an age.
    QCOMPARE(cell(ClientTableModel::kColumnLastData), QStringLiteral("无数据"));

    client->write(first);
    QTRY_COMPARE(cell(ClientTableModel::kColumnReceived), QString::number(first.size()));
    // The clock moves before the second block, so the last-data time is ten seconds after joining,
    // while the identity stays as taken from the first block.
    clock.now = clock.now.addSecs(10);
    client->write("more");
    QTRY_COMPARE(cell(ClientTableModel::kColumnReceived), QString::number(first.size() + 4));
    QCOMPARE(cell(ClientTableModel::kColumnIdentity), identity);
    w.sendEdit->setPlainText(QStringLiteral("abc"));
    QTest::mouseClick(w.sendButton, Qt::LeftButton);
    // The sent counter shows 3 right after the click, without waiting.
    QCOMPARE(cell(ClientTableModel::kColumnSent), QStringLiteral("3"));

    const QColor normal = w.Cell(0, ClientTableModel::kColumnLastData, Qt::ForegroundRole).value<QBrush>().color();
    // The last data was at +10 seconds and the clock is now at +10 plus the silence limit. The age
    // is therefore exactly the limit, which the literal 180 below assumes.
    clock.now = clock.now.addSecs(CCenterServerDlg::kDefaultSilenceSeconds);
    // Refreshes the table directly rather than waiting for its timer.
    w.dialog.RefreshClientTable();
    // At exactly the limit, the age is not yet shown in red.
    QCOMPARE(cell(ClientTableModel::kColumnLastData), QStringLiteral("180 秒前"));
    QVERIFY(w.Cell(0, ClientTableModel::kColumnLastData, Qt::ForegroundRole).value<QBrush>().color() != Qt::red);
    // One second past the limit, the age turns red, so silence must exceed the limit.
    clock.now = clock.now.addSecs(1);
    // The table's own once-a-second refresh turns the age red.
    QTRY_COMPARE(cell(ClientTableModel::kColumnLastData), QStringLiteral("181 秒前"));
    // The foreground brush of the age cell is now red.
    QCOMPARE(w.Cell(0, ClientTableModel::kColumnLastData, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    Q_UNUSED(normal);

    // Values reach screen readers through the table's accessible cells.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.clientTable);
    // The table exposes a table interface, so screen readers reach each cell.
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* identityCell = table->tableInterface()->cellAt(0, ClientTableModel::kColumnIdentity);
    QVERIFY(identityCell);
    QCOMPARE(identityCell->text(QAccessible::Name), identity);

    client->disconnectFromHost();
    // The row goes away once the client leaves.
    QTRY_COMPARE(w.Rows(), 0);
}

QTEST_MAIN(TestCenterServerDlg)
#include "tst_hostbench_window.moc"
