#include "CCenterServerDlg.h"

#include "AboutBox.h"
#include "DataFormat.h"
#include "FolderDialog.h"
#include "Gbk.h"
#include "GbkTextEdit.h"
#include "HostbenchInfo.h"
#include "MsgBox.h"
#include "ProgramIcon.h"
#include "ReceiveTextEdit.h"
#include "ui_CCenterServerDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>

namespace {

const QString kAllClients = QStringLiteral("所有客户端");
const QString kLineLimitKey = QStringLiteral("receive/lineLimit");
const QString kLogFolderKey = QStringLiteral("log/folder");

QSettings Settings() { return QSettings(QStringLiteral("hostbench"), QStringLiteral("hostbench")); }

void SetTextIfChanged(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// A value label keeps its caption as accessible name and carries its value as the accessible
// description, so a screen reader says both ("客户端数 2").
void SetTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
    if (label->accessibleDescription() != text)
        label->setAccessibleDescription(text);
}

}  // namespace

CCenterServerDlg::CCenterServerDlg(QWidget* parent) : QDialog(parent)
{
    BuildControls();
    // The session writes the log; the window shows what happened.
    connect(&m_session, &ServerSession::ClientJoined, this, &CCenterServerDlg::OnClientJoined);
    connect(&m_session, &ServerSession::ClientData, this, &CCenterServerDlg::OnClientData);
    connect(&m_session, &ServerSession::ClientLeft, this,
            [this](const SessionClient& client, ServerSession::LeaveReason reason) {
                // A stop resets the list and the texts itself.
                if (reason == ServerSession::LeaveReason::Closed)
                    OnClientClosed(client);
            });
    connect(&m_session, &ServerSession::SlotsExhausted, this, &CCenterServerDlg::OnSlotsExhausted);
    // A client that does not take what it is sent gets no more until it has taken the rest.
    connect(&m_session, &ServerSession::SendDropped, this, [this](const SessionClient& client) {
        SetOperationLine(QStringLiteral("连接【") + client.identity
                         + QStringLiteral("】未及时接收数据，本次发送已丢弃！"));
    });
    connect(&m_session.Log(), &SessionLog::WriteFailed, this, &CCenterServerDlg::OnLogFailed);
    Initialise();
}

void CCenterServerDlg::BuildControls()
{
    setWindowTitle(HostbenchInfo::kInfo.WindowTitle());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    Ui::CCenterServerDlg ui;
    ui.setupUi(this);
    setAccessibleName(windowTitle());

    // The band carries the banner with the program's name; both come from the program info,
    // as does the maker's web address on the bottom line.
    ui.topBand->setAccessibleName(HostbenchInfo::kInfo.name);
    ui.banner->setAccessibleName(HostbenchInfo::kInfo.name);
    ui.banner->setPixmap(HostbenchInfo::Banner(ui.banner->minimumSize()));
    ui.webAddressText->setText(HostbenchInfo::kInfo.webAddress);
    ui.webAddressText->setAccessibleName(HostbenchInfo::kInfo.webAddress);

    m_runStateLabel = ui.runStateText;
    m_clientCountLabel = ui.clientCountText;
    m_operationEdit = ui.operationLine;
    m_tcpRadio = ui.tcpRadio;
    m_udpRadio = ui.udpRadio;
    m_addressEdit = ui.addressEdit;
    m_portEdit = ui.portEdit;
    m_startButton = ui.startButton;
    m_clientChoice = ui.clientChoice;
    m_hexCheck = ui.hexCheck;
    m_clearButton = ui.clearButton;
    m_receiveEdit = ui.receiveEdit;
    m_sendEdit = ui.sendEdit;
    m_sendButton = ui.sendButton;
    m_localAddressLabel = ui.localAddressText;
    m_timeCheck = ui.timeCheck;
    m_logCheck = ui.logCheck;
    m_logFolderButton = ui.logFolderButton;
    m_lineLimitSpin = ui.lineLimitSpin;
    m_clientTable = ui.clientTable;

    m_portEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_portEdit));
    m_lineLimitSpin->setRange(ReceiveTextEdit::kMinLineLimit, ReceiveTextEdit::kMaxLineLimit);
    m_clientColors.setSourceModel(&m_clientModel);
    m_clientTable->setModel(&m_clientColors);
    // Six rows at most: the columns follow their contents, the identity takes the rest.
    for (int column = 0; column < ClientTableModel::kColumnIdentity; ++column)
        m_clientTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    AboutBox::AddToContextMenu(this, HostbenchInfo::kInfo);

    connect(m_startButton, &QPushButton::clicked, this, &CCenterServerDlg::OnStartStop);
    connect(m_tcpRadio, &QRadioButton::clicked, this, [this] { OnChooseProtocol(CenterServer::Protocol::Tcp); });
    connect(m_udpRadio, &QRadioButton::clicked, this, [this] { OnChooseProtocol(CenterServer::Protocol::Udp); });
    // toggled, not clicked: the accessibility toggle action flips the box without a click, and
    // must switch the mode and the operation line as a click does.
    connect(m_hexCheck, &QCheckBox::toggled, this, &CCenterServerDlg::OnHexMode);
    connect(m_logCheck, &QCheckBox::toggled, this, &CCenterServerDlg::OnLogToggled);
    connect(m_logFolderButton, &QPushButton::clicked, this, &CCenterServerDlg::OnChooseLogFolder);
    connect(m_lineLimitSpin, &QSpinBox::valueChanged, this, &CCenterServerDlg::OnLineLimitChanged);
    connect(m_clientChoice, &QComboBox::currentIndexChanged, this, &CCenterServerDlg::OnTargetChanged);
    connect(m_clearButton, &QPushButton::clicked, this, &CCenterServerDlg::OnClear);
    connect(m_sendButton, &QPushButton::clicked, this, &CCenterServerDlg::OnSend);

    setWindowIcon(ProgramIcon(HostbenchInfo::kInfo.icon));
}

void CCenterServerDlg::Initialise()
{
    m_hexMode = false;
    m_localAddressText = DetectLocalAddress();
    m_address = m_localAddressText;
    m_port = kDefaultPort;
    m_operationLine = HostbenchInfo::kInfo.WelcomeLine();
    m_clientCountText.clear();
    m_sendText = HostbenchInfo::kInfo.webAddress;
    m_runStateText.clear();
    m_protocol = CenterServer::Protocol::Tcp;
    m_tcpRadio->setChecked(true);
    m_target = -1;
    ResetClientChoice();
    SetRunningControls(false);
    Refresh();

    const QSettings settings = Settings();
    m_logFolder = settings.value(kLogFolderKey, SessionLog::DefaultFolder()).toString();
    m_logFolderButton->setToolTip(m_logFolder);
    {
        const QSignalBlocker blocker(m_lineLimitSpin);
        m_lineLimitSpin->setValue(settings.value(kLineLimitKey, ReceiveTextEdit::kDefaultLineLimit).toInt());
    }
    m_receiveEdit->SetLineLimit(m_lineLimitSpin->value());
}

void CCenterServerDlg::SetClock(Clock clock)
{
    m_clock = clock;
    m_session.SetClock(std::move(clock));
}

void CCenterServerDlg::SetSilenceSeconds(int seconds) { m_clientModel.SetSilenceSeconds(seconds); }

void CCenterServerDlg::RefreshClientTable() { m_clientModel.Refresh(); }

QString CCenterServerDlg::DetectLocalAddress()
{
    // The host name resolves to 127.0.1.1 on Debian, which no DTU can reach: take the first
    // IPv4 address of an interface that is up and not the loopback.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    return QStringLiteral("IP检测失败");
}

bool CCenterServerDlg::Collect()
{
    // The send text is always taken, so typed text is neither reverted nor sent stale.
    m_sendText = m_sendEdit->toPlainText();
    bool isInteger = false;
    const int port = m_portEdit->text().toInt(&isInteger);
    if (!isInteger) {
        MsgBox::Notice(this, QStringLiteral("请键入一个整数。"));
        m_portEdit->setFocus();
        return false;
    }
    m_port = port;
    m_operationLine = m_operationEdit->text();
    m_address = m_addressEdit->text();
    m_clientCountText = m_clientCountLabel->text();
    m_hexMode = m_hexCheck->isChecked();
    m_runStateText = m_runStateLabel->text();
    return true;
}

void CCenterServerDlg::Refresh()
{
    SetTextIfChanged(m_localAddressLabel, m_localAddressText);
    SetTextIfChanged(m_portEdit, QString::number(m_port));
    SetOperationLine(m_operationLine);
    SetTextIfChanged(m_addressEdit, m_address);
    SetClientCountText(m_clientCountText);
    // Rewriting an unchanged text would move the user's cursor and drop the undo history.
    if (m_sendEdit->toPlainText() != m_sendText)
        m_sendEdit->setPlainText(m_sendText);
    {
        // Writing the field back is not a user's switch of the mode.
        const QSignalBlocker blocker(m_hexCheck);
        m_hexCheck->setChecked(m_hexMode);
    }
    SetTextIfChanged(m_runStateLabel, m_runStateText);
}

void CCenterServerDlg::SetOperationLine(const QString& text)
{
    m_operationLine = text;
    if (m_operationEdit->text() != text) {
        m_operationEdit->setText(text);
        m_operationEdit->setCursorPosition(0);  // show the start of a long line
    }
}

void CCenterServerDlg::SetClientCountText(const QString& text)
{
    m_clientCountText = text;
    SetTextIfChanged(m_clientCountLabel, text);
}

void CCenterServerDlg::SetRunningControls(bool running)
{
    const QString text = running ? QStringLiteral("关闭服务器") : QStringLiteral("启动服务器");
    m_startButton->setText(text);
    m_startButton->setAccessibleName(text);
    m_tcpRadio->setEnabled(!running);
    m_udpRadio->setEnabled(!running);
    m_addressEdit->setEnabled(!running);
    m_portEdit->setEnabled(!running);
}

void CCenterServerDlg::ResetClientChoice()
{
    const QSignalBlocker blocker(m_clientChoice);
    m_clientChoice->clear();
    m_clientChoice->addItem(kAllClients);
    m_clientChoice->setCurrentIndex(0);
}

void CCenterServerDlg::OnStartStop()
{
    Collect();  // an invalid port was prompted for; the start goes on with the earlier values
    if (m_session.IsRunning()) {
        m_target = -1;
        ResetClientChoice();
        // The log gets a leave line for every client, then the stop line; the table empties.
        m_session.Stop();
        m_operationLine = QStringLiteral("数据中心服务器关闭成功！");
        SetRunningControls(false);
        m_runStateText.clear();
        m_clientCountText.clear();
    } else {
        const auto started = m_session.Start(m_protocol, m_address, m_port);
        if (!started) {
            switch (started.kind()) {
            case CenterServer::StartFailure::BadPort:
                MsgBox::Notice(this, QStringLiteral("服务端口设置错误，端口号范围：1-65535，请核对！"));
                return;
            case CenterServer::StartFailure::BadAddress:
                MsgBox::Notice(this, QStringLiteral("服务IP地址格式错误，请核对后重新设置！"));
                return;
            case CenterServer::StartFailure::CreateFailed:
                m_operationLine = QStringLiteral("数据中心服务器启动失败，请检查设置！");
                break;
            }
        } else {
            m_operationLine = QStringLiteral("数据中心服务器启动成功！");
            SetRunningControls(true);
            m_runStateText = QStringLiteral("服务器运行中...");
        }
    }
    Refresh();
}

void CCenterServerDlg::OnChooseProtocol(CenterServer::Protocol protocol)
{
    Collect();
    const bool tcp = protocol == CenterServer::Protocol::Tcp;
    if ((tcp ? m_tcpRadio : m_udpRadio)->isChecked()) {
        m_protocol = protocol;
        m_operationLine = tcp ? QStringLiteral("TCP协议") : QStringLiteral("UDP协议");
    }
    Refresh();
}

void CCenterServerDlg::OnHexMode()
{
    Collect();
    m_operationLine = m_hexMode ? QStringLiteral("十六进制数据收发模式") : QStringLiteral("正常数据收发模式");
    Refresh();
}

void CCenterServerDlg::OnTargetChanged()
{
    // "所有客户端" matches no client and gives -1.
    m_target = m_session.Server().FindClient(m_clientChoice->currentText());
}

void CCenterServerDlg::OnClear()
{
    m_receiveEdit->clear();
    m_sendText.clear();
    m_sendEdit->clear();
}

void CCenterServerDlg::OnSend()
{
    Collect();
    if (m_target == kNoTarget) {
        // A line meant for one device never goes to the others.
        SetOperationLine(QStringLiteral("所选客户端已离开，请重新选择客户端！"));
        return;
    }
    QByteArray bytes;
    if (m_hexMode) {
        bytes = DataFormat::HexParse(m_sendText);
    } else {
        // A line break typed in the send area leaves as CR LF, the line end that the serial
        // devices behind a DTU expect. The send area refuses characters without a GBK form,
        // so the encoding succeeds.
        QString text = m_sendText;
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        bytes = Gbk::Encode(text).value_or(QByteArray());
    }
    m_session.Server().Send(bytes, m_target);
}

// Socket events write only the texts they change: they never prompt for the port or revert
// what the user is typing.
void CCenterServerDlg::OnClientJoined(const SessionClient& client)
{
    const QString& identity = client.identity;
    {
        // The list is kept sorted by text; the chosen entry stays chosen.
        const QSignalBlocker blocker(m_clientChoice);
        int position = 0;
        while (position < m_clientChoice->count()
               && QString::localeAwareCompare(m_clientChoice->itemText(position), identity) <= 0)
            ++position;
        m_clientChoice->insertItem(position, identity);
    }
    SetOperationLine(QStringLiteral("连接【") + identity + QStringLiteral("】加入！"));
    SetClientCountText(QString::number(m_session.Server().ClientCount()));
}

void CCenterServerDlg::OnClientClosed(const SessionClient& client)
{
    const QString& identity = client.identity;
    SetOperationLine(QStringLiteral("连接【") + identity + QStringLiteral("】关闭！"));
    SetClientCountText(QString::number(m_session.Server().ClientCount()));
    const QSignalBlocker blocker(m_clientChoice);
    for (int i = m_clientChoice->count() - 1; i >= 0; --i) {
        if (m_clientChoice->itemText(i) == identity)
            m_clientChoice->removeItem(i);
    }
    // When the chosen client leaves nothing is chosen: the freed slot may be taken by another
    // client, and a send meant for one device must not go to the others. Sends wait for a new
    // choice; data from the remaining clients is shown headed, as for all clients.
    if (m_target == client.slot) {
        m_target = kNoTarget;
        m_clientChoice->setCurrentIndex(-1);
    }
}

void CCenterServerDlg::OnLogToggled(bool on)
{
    if (!on) {
        m_session.Log().Close();
        SetOperationLine(QStringLiteral("已停止记录到文件"));
        return;
    }
    const QString path = SessionLog::PathIn(m_logFolder, m_clock());
    QString error;
    // While the server runs the file begins with its start line.
    if (!m_session.OpenLogFile(path, &error)) {
        const QSignalBlocker blocker(m_logCheck);
        m_logCheck->setChecked(false);
        SetOperationLine(QStringLiteral("无法记录到文件：") + error);
        return;
    }
    SetOperationLine(QStringLiteral("记录到文件：") + path);
}

void CCenterServerDlg::OnLogFailed(const QString& reason)
{
    {
        const QSignalBlocker blocker(m_logCheck);
        m_logCheck->setChecked(false);
    }
    SetOperationLine(QStringLiteral("记录文件写入失败，已停止记录：") + reason);
}

void CCenterServerDlg::OnChooseLogFolder()
{
    const QString folder = FolderDialog::Choose(this, QStringLiteral("日志文件夹"), m_logFolder);
    if (folder.isEmpty())
        return;
    m_logFolder = folder;
    m_logFolderButton->setToolTip(folder);
    Settings().setValue(kLogFolderKey, folder);
}

void CCenterServerDlg::OnLineLimitChanged(int lines)
{
    m_receiveEdit->SetLineLimit(lines);
    Settings().setValue(kLineLimitKey, lines);
}

void CCenterServerDlg::OnSlotsExhausted() { SetOperationLine(QStringLiteral("可用的连接耗尽，请关闭服务重新再试！")); }

void CCenterServerDlg::OnClientData(const SessionClient& client, const QByteArray& bytes, const QString& text)
{
    // Text mode shows the session's text of the block: up to its first zero byte, a character
    // split across two reads whole.
    const QString display = m_hexMode ? DataFormat::FormatHex(bytes) : text;
    const QString& identity = client.identity;
    if (m_target == -1 || m_target == kNoTarget) {
        const QString time = m_timeCheck->isChecked()
            ? QLatin1Char('[') + m_clock().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ")
            : QString();
        AppendReceived(time + QStringLiteral("收到【") + identity + QStringLiteral("】数据：") + display
                       + QStringLiteral("\r\n"));
    } else if (m_target == client.slot) {
        AppendReceived(display);
    }
}

void CCenterServerDlg::AppendReceived(const QString& text)
{
    if (text.isEmpty())
        return;
    // Appended at the end instead of rewriting the whole text; a view at the end follows.
    QScrollBar* bar = m_receiveEdit->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    m_receiveEdit->Append(text);
    if (following)
        bar->setValue(bar->maximum());
}
