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
#include <QTableWidget>
#include <QTimer>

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
    connect(&m_server, &CenterServer::ClientJoined, this, &CCenterServerDlg::OnClientJoined);
    connect(&m_server, &CenterServer::ClientData, this, &CCenterServerDlg::OnClientData);
    connect(&m_server, &CenterServer::ClientClosed, this, &CCenterServerDlg::OnClientClosed);
    connect(&m_server, &CenterServer::SlotsExhausted, this, &CCenterServerDlg::OnSlotsExhausted);
    // A client that does not take what it is sent gets no more until it has taken the rest.
    connect(&m_server, &CenterServer::SendDropped, this, [this](int slot, qint64) {
        SetOperationLine(QStringLiteral("连接【") + m_server.Slot(slot).Identity()
                         + QStringLiteral("】未及时接收数据，本次发送已丢弃！"));
    });
    connect(&m_server, &CenterServer::ClientSent, this, &CCenterServerDlg::OnClientSent);
    connect(&m_log, &SessionLog::WriteFailed, this, &CCenterServerDlg::OnLogFailed);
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
    // Six rows at most: the columns follow their contents, the identity takes the rest.
    Q_ASSERT(m_clientTable->columnCount() == kColumnCount);
    for (int column = 0; column < kColumnIdentity; ++column)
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
    m_tableTimer = new QTimer(this);
    m_tableTimer->setInterval(1000);
    connect(m_tableTimer, &QTimer::timeout, this, &CCenterServerDlg::RefreshClientTable);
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
    ResetDecoders();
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
    m_server.SetClock(clock);
    m_log.SetClock(std::move(clock));
}

void CCenterServerDlg::SetSilenceSeconds(int seconds)
{
    m_silenceSeconds = seconds;
    RefreshClientTable();
}

QString CCenterServerDlg::ProtocolText() const
{
    return m_protocol == CenterServer::Protocol::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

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

void CCenterServerDlg::ResetDecoders()
{
    for (Gbk::StreamDecoder& decoder : m_decoders)
        decoder = Gbk::StreamDecoder();
}

void CCenterServerDlg::OnStartStop()
{
    Collect();  // an invalid port was prompted for; the start goes on with the earlier values
    if (m_server.IsRunning()) {
        m_target = -1;
        ResetClientChoice();
        m_server.Stop();
        m_log.ServerStopped(ProtocolText(), m_runningAddress, m_runningPort);
        m_tableTimer->stop();
        m_clientTable->setRowCount(0);
        m_operationLine = QStringLiteral("数据中心服务器关闭成功！");
        SetRunningControls(false);
        m_runStateText.clear();
        m_clientCountText.clear();
    } else {
        const auto started = m_server.Start(m_protocol, m_address, m_port);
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
            m_runningAddress = m_address;
            m_runningPort = m_port;
            m_log.ServerStarted(ProtocolText(), m_address, m_port);
            m_tableTimer->start();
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
    // A character half-read before the switch must not join bytes read after it.
    ResetDecoders();
    Refresh();
}

void CCenterServerDlg::OnTargetChanged()
{
    // "所有客户端" matches no client and gives -1.
    m_target = m_server.FindClient(m_clientChoice->currentText());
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
    m_server.Send(bytes, m_target);
}

// Socket events write only the texts they change: they never prompt for the port or revert
// what the user is typing.
void CCenterServerDlg::OnClientJoined(int slot)
{
    const QString identity = m_server.Slot(slot).Identity();
    {
        // The list is kept sorted by text; the chosen entry stays chosen.
        const QSignalBlocker blocker(m_clientChoice);
        int position = 0;
        while (position < m_clientChoice->count()
               && QString::localeAwareCompare(m_clientChoice->itemText(position), identity) <= 0)
            ++position;
        m_clientChoice->insertItem(position, identity);
    }
    m_decoders[static_cast<size_t>(slot)].Reset();
    SetOperationLine(QStringLiteral("连接【") + identity + QStringLiteral("】加入！"));
    SetClientCountText(QString::number(m_server.ClientCount()));
    m_log.ClientJoined(identity);

    const int row = m_clientTable->rowCount();
    m_clientTable->insertRow(row);
    for (int column = 0; column < kColumnCount; ++column)
        m_clientTable->setItem(row, column, new QTableWidgetItem);
    m_clientTable->item(row, kColumnClient)->setData(Qt::UserRole, slot);
    RefreshClientTable();
}

void CCenterServerDlg::OnClientClosed(int slot)
{
    const QString identity = m_server.Slot(slot).Identity();
    SetOperationLine(QStringLiteral("连接【") + identity + QStringLiteral("】关闭！"));
    SetClientCountText(QString::number(m_server.ClientCount()));
    m_log.ClientLeft(identity);
    const int row = TableRowOf(slot);
    if (row >= 0)
        m_clientTable->removeRow(row);
    const QSignalBlocker blocker(m_clientChoice);
    for (int i = m_clientChoice->count() - 1; i >= 0; --i) {
        if (m_clientChoice->itemText(i) == identity)
            m_clientChoice->removeItem(i);
    }
    // When the chosen client leaves nothing is chosen: the freed slot may be taken by another
    // client, and a send meant for one device must not go to the others. Sends wait for a new
    // choice; data from the remaining clients is shown headed, as for all clients.
    if (m_target == slot) {
        m_target = kNoTarget;
        m_clientChoice->setCurrentIndex(-1);
    }
}

void CCenterServerDlg::OnClientSent(int slot, const QByteArray& bytes)
{
    m_log.Sent(m_server.Slot(slot).Identity(), bytes);
    RefreshClientTable();
}

int CCenterServerDlg::TableRowOf(int slot) const
{
    for (int row = 0; row < m_clientTable->rowCount(); ++row) {
        if (m_clientTable->item(row, kColumnClient)->data(Qt::UserRole).toInt() == slot)
            return row;
    }
    return -1;
}

QString CCenterServerDlg::IdentityText(const QByteArray& firstBlock)
{
    Gbk::StreamDecoder decoder;
    QString text = decoder.Decode(firstBlock);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    bool printable = !decoder.HasError() && !text.isEmpty();
    for (const QChar c : std::as_const(text)) {
        if (!c.isPrint() && !c.isSurrogate()) {
            printable = false;
            break;
        }
    }
    return printable ? text : DataFormat::FormatHex(firstBlock).trimmed();
}

void CCenterServerDlg::RefreshClientTable()
{
    const QDateTime now = m_clock();
    auto set = [this](int row, int column, const QString& text) {
        QTableWidgetItem* item = m_clientTable->item(row, column);
        if (item->text() != text)
            item->setText(text);
    };
    for (int row = 0; row < m_clientTable->rowCount(); ++row) {
        const int slot = m_clientTable->item(row, kColumnClient)->data(Qt::UserRole).toInt();
        const ClientSlot& client = m_server.Slot(slot);
        if (!client.inUse)
            continue;
        set(row, kColumnClient, client.Identity());
        set(row, kColumnSince, client.connectedSince.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        const QDateTime heard = client.lastData.isValid() ? client.lastData : client.connectedSince;
        const qint64 silence = qMax<qint64>(0, heard.secsTo(now));
        set(row, kColumnLastData,
            client.lastData.isValid() ? QString::number(silence) + QStringLiteral(" 秒前") : QStringLiteral("无数据"));
        QTableWidgetItem* age = m_clientTable->item(row, kColumnLastData);
        const bool silent = silence > m_silenceSeconds;
        if (age->data(Qt::UserRole).toBool() != silent) {
            age->setData(Qt::UserRole, silent);
            age->setForeground(silent ? QBrush(Qt::red) : QBrush());
            age->setToolTip(silent ? QStringLiteral("超过%1秒未收到数据").arg(m_silenceSeconds) : QString());
        }
        set(row, kColumnReceived, QString::number(client.bytesReceived));
        set(row, kColumnSent, QString::number(client.bytesSent));
        const QString identity = client.firstBlock.isEmpty() ? QString() : IdentityText(client.firstBlock);
        set(row, kColumnIdentity, identity);
        if (m_clientTable->item(row, kColumnIdentity)->toolTip() != identity)
            m_clientTable->item(row, kColumnIdentity)->setToolTip(identity);
    }
}

void CCenterServerDlg::OnLogToggled(bool on)
{
    if (!on) {
        m_log.Close();
        SetOperationLine(QStringLiteral("已停止记录到文件"));
        return;
    }
    const QString path = SessionLog::PathIn(m_logFolder, m_clock());
    QString error;
    if (!m_log.Open(path, &error)) {
        const QSignalBlocker blocker(m_logCheck);
        m_logCheck->setChecked(false);
        SetOperationLine(QStringLiteral("无法记录到文件：") + error);
        return;
    }
    if (m_server.IsRunning())
        m_log.ServerStarted(ProtocolText(), m_runningAddress, m_runningPort);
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

void CCenterServerDlg::OnClientData(int slot, const QByteArray& bytes)
{
    QString display;
    if (m_hexMode) {
        display = DataFormat::FormatHex(bytes);
    } else {
        // A zero byte ends the text; the rest of the block is not shown.
        display = DataFormat::DecodeTextPart(bytes, m_decoders[static_cast<size_t>(slot)]);
    }
    const QString identity = m_server.Slot(slot).Identity();
    m_log.Received(identity, bytes, display);
    if (m_target == -1 || m_target == kNoTarget) {
        const QString time = m_timeCheck->isChecked()
            ? QLatin1Char('[') + m_clock().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ")
            : QString();
        AppendReceived(time + QStringLiteral("收到【") + identity + QStringLiteral("】数据：") + display
                       + QStringLiteral("\r\n"));
    } else if (m_target == slot) {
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
