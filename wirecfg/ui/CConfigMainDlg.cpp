#include "CConfigMainDlg.h"

#include "AboutBox.h"
#include "AppInfo.h"
#include "CCenterPage.h"
#include "CExtendPage.h"
#include "CHelpPage.h"
#include "CUserPage.h"
#include "CWorkPage.h"
#include "CommandSet.h"
#include "MsgBox.h"
#include "PortDoctor.h"
#include "PageParamStore.h"
#include "ProgramIcon.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsActions.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kFirstCenterKey = static_cast<int>(ParamKey::PCENTERADDR);

const QString kNotImportedStatus = QStringLiteral("设备已退出配置模式，未导入配置。");

QString PortSettingsString()
{
    // Line settings of the configuration port are fixed: 38400 baud, no parity, 8 data, 1 stop.
    return LineSettings::ConfigurationPort().ToText();
}

QPixmap SolidBlock(const QColor& color)
{
    QPixmap pm(20, 12);
    pm.fill(color);
    return pm;
}

QPixmap BannerPixmap()
{
    QPixmap pm(300, 84);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 300, 84);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    g.setColorAt(1, QColor(0x4a, 0x90, 0xd9));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(14, 6, 280, 40), Qt::AlignLeft | Qt::AlignVCenter, AppInfo::kMaker);
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(14, 44, 280, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GPRS DTU 远程无线数传设备"));
    return pm;
}

QPushButton* CommandButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// A device status value: the caption is its accessible name, the value its accessible
// description (ShowStatusValue). Its text is elided to textWidth pixels, which the window
// has room for, so no device text can widen the window.
QLabel* ValueLabel(const char* name, const QString& accessible, QWidget* parent, int textWidth)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(accessible);
    l->setProperty("textWidth", textWidth);
    return l;
}

// Characters of a device text kept for a status value's tooltip and screen-reader
// description. Real values are a few dozen characters; the cut keeps a faulty device's
// megabytes out of the text layout.
constexpr int kStatusTextChars = 256;

void ShowStatusValue(QLabel* label, const QString& text)
{
    const QString kept = text.size() > kStatusTextChars ? text.left(kStatusTextChars) + QChar(0x2026) : text;
    label->setText(label->fontMetrics().elidedText(kept, Qt::ElideRight, label->property("textWidth").toInt()));
    label->setToolTip(kept);
    label->setAccessibleDescription(kept);
}

}  // namespace

CConfigMainDlg::CConfigMainDlg(QWidget* parent, WindowTiming timing)
    : QDialog(parent), m_session(new DeviceSession(*this, timing, this))
{
    setObjectName(QStringLiteral("configMainDlg"));
    setWindowTitle(AppInfo::kMaker + QLatin1Char(' ') + AppInfo::kProgram + QLatin1Char(' ') + AppInfo::kVersionMark);
    setWindowIcon(ProgramIcon(AppInfo::kInfo.icon));
    AboutBox::AddToContextMenu(this, AppInfo::kInfo);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    connect(m_session, &DeviceSession::CommandTimedOut, this,
            [this] { MsgBox::Notice(this, DeviceSession::kTimeoutNotice); });
    connect(m_session, &DeviceSession::WriteFailed, this, [this](const QString& error) { MsgBox::Error(this, error); });
    connect(m_session, &DeviceSession::PortLost, this, &CConfigMainDlg::OnPortLost);

    // Start-up: welcome line, default code, COM1.
    m_statusText = QStringLiteral("欢迎使用") + AppInfo::kMaker + AppInfo::kProgram + QStringLiteral("！");
    m_securityCode = AppInfo::DefaultSecurityCode();
    m_portIndex = 0;

    BuildWindow();
    connect(m_session, &DeviceSession::SequenceStarted, this, [this](int totalMs) {
        m_progress->setRange(0, qMax(1, totalMs));
        m_progress->setValue(0);
        m_progress->setVisible(true);
    });
    connect(m_session, &DeviceSession::SequenceProgress, m_progress, &QProgressBar::setValue);
    connect(m_session, &DeviceSession::SequenceEnded, m_progress, [this] { m_progress->setVisible(false); });
    m_params = std::make_unique<PageParamStore>(*m_userPage, *m_centerPage, *m_workPage, *m_extendPage, *this);

    ClearStatusLabels();
    // Configure the link: COM1, 38400,n,8,1; the port stays closed until the user opens it.
    m_portSettings = PortSettingsString();
    m_session->Link().Configure(1, m_portSettings);
    EnterLoggedOut();
    RefreshControls();
    resize(820, 660);
}

CConfigMainDlg::~CConfigMainDlg() = default;

// ---------------------------------------------------------------------------------------
// Layout

void CConfigMainDlg::BuildWindow()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 6);
    root->setSpacing(6);
    root->addWidget(BuildTopBand());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);
    middle->addWidget(BuildLeftColumn());

    auto* paramArea = new QGroupBox(QStringLiteral("参数配置区"), this);
    paramArea->setObjectName(QStringLiteral("paramArea"));
    auto* paramLayout = new QVBoxLayout(paramArea);
    paramLayout->setContentsMargins(6, 4, 6, 6);
    m_tabs = new QTabWidget(paramArea);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(QStringLiteral("参数配置区"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_userPage = new CUserPage(*this, m_tabs);
    m_centerPage = new CCenterPage(*this, m_tabs);
    m_workPage = new CWorkPage(*this, m_tabs);
    m_extendPage = new CExtendPage(*this, m_tabs);
    m_helpPage = new CHelpPage(m_tabs);
    m_tabs->addTab(m_userPage, QStringLiteral("用户界面配置"));
    m_tabs->addTab(m_centerPage, QStringLiteral("数据中心配置"));
    m_tabs->addTab(m_workPage, QStringLiteral("工作参数配置"));
    m_tabs->addTab(m_extendPage, QStringLiteral("扩展功能配置"));
    m_tabs->addTab(m_helpPage, QStringLiteral("使用帮助信息"));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_selectingPage)
            OnTabChanged(index);
    });
    paramLayout->addWidget(m_tabs);
    middle->addWidget(paramArea, 1);
    root->addLayout(middle, 1);

    root->addWidget(BuildCommandArea());
    root->addWidget(BuildBottomLine());
}

QWidget* CConfigMainDlg::BuildTopBand()
{
    auto* band = new QGroupBox(this);
    band->setObjectName(QStringLiteral("topBand"));
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(8, 6, 8, 6);

    auto* banner = new QLabel(band);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setPixmap(BannerPixmap());
    banner->setAccessibleName(AppInfo::kMaker);
    layout->addWidget(banner);

    auto* status = new QGroupBox(QStringLiteral("设备状态区"), band);
    status->setObjectName(QStringLiteral("deviceStatusArea"));
    auto* grid = new QGridLayout(status);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    m_signalValue = ValueLabel("signalValue", QStringLiteral("网络信号"), status, 80);
    m_temperatureValue = ValueLabel("temperatureValue", QStringLiteral("设备温度"), status, 80);
    m_voltageValue = ValueLabel("voltageValue", QStringLiteral("电源电压"), status, 80);
    auto addPair = [&](const QString& caption, QLabel* value, int col) {
        auto* c = new QLabel(caption, status);
        c->setBuddy(value);
        grid->addWidget(c, 0, col);
        value->setMinimumWidth(40);
        grid->addWidget(value, 0, col + 1);
    };
    addPair(QStringLiteral("网络信号"), m_signalValue, 0);
    addPair(QStringLiteral("设备温度"), m_temperatureValue, 2);
    addPair(QStringLiteral("电源电压"), m_voltageValue, 4);
    auto* statusCaption = new QLabel(QStringLiteral("操作指示"), status);
    m_statusLine = new QLineEdit(status);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setAccessibleName(QStringLiteral("操作指示"));
    m_statusLine->setReadOnly(true);
    statusCaption->setBuddy(m_statusLine);
    grid->addWidget(statusCaption, 1, 0);
    grid->addWidget(m_statusLine, 1, 1, 1, 5);
    m_progress = new QProgressBar(status);
    m_progress->setObjectName(QStringLiteral("sequenceProgress"));
    m_progress->setAccessibleName(QStringLiteral("进度"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progress->setVisible(false);
    grid->addWidget(m_progress, 2, 1, 1, 5);
    grid->setColumnStretch(5, 1);
    layout->addWidget(status, 1);
    return band;
}

QWidget* CConfigMainDlg::BuildLeftColumn()
{
    auto* column = new QWidget(this);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);

    auto* steps = new QGroupBox(QStringLiteral("操作说明区"), column);
    steps->setObjectName(QStringLiteral("instructionArea"));
    auto* sv = new QVBoxLayout(steps);
    sv->setSpacing(8);
    for (const char* s : {"1.连接设备", "2.设备上电", "3.选择串口", "4.打开串口", "5.长按配置", "6.点击登录"})
        sv->addWidget(new QLabel(QString::fromUtf8(s), steps));
    v->addWidget(steps, 1);

    auto* login = new QGroupBox(QStringLiteral("设备登陆区"), column);
    login->setObjectName(QStringLiteral("loginArea"));
    auto* lg = new QGridLayout(login);
    auto* codeCaption = new QLabel(QStringLiteral("请输入安全码："), login);
    m_codeEdit = new QLineEdit(login);
    m_codeEdit->setObjectName(QStringLiteral("securityCode"));
    m_codeEdit->setAccessibleName(QStringLiteral("请输入安全码："));
    m_codeEdit->setEchoMode(QLineEdit::Password);
    m_codeEdit->setText(m_securityCode);
    // The code travels on one command line: no CR or LF.
    m_codeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\r\\n]*")), m_codeEdit));
    codeCaption->setBuddy(m_codeEdit);
    m_showCode = new QToolButton(login);
    m_showCode->setObjectName(QStringLiteral("showCodeToggle"));
    m_showCode->setText(QStringLiteral("显示"));
    m_showCode->setAccessibleName(QStringLiteral("显示安全码"));
    m_showCode->setCheckable(true);
    connect(m_showCode, &QToolButton::toggled, this, [this](bool shown) {
        m_codeEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_showCode->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    });
    m_loginButton = CommandButton(QStringLiteral("登录"), "loginButton", login);
    connect(m_loginButton, &QPushButton::clicked, this, &CConfigMainDlg::OnLogin);
    lg->addWidget(codeCaption, 0, 0, 1, 2);
    lg->addWidget(m_codeEdit, 1, 0);
    lg->addWidget(m_showCode, 1, 1);
    lg->addWidget(m_loginButton, 2, 0, 1, 2);
    lg->setColumnStretch(0, 1);
    v->addWidget(login);

    auto* comm = new QGroupBox(QStringLiteral("通信设置区"), column);
    comm->setObjectName(QStringLiteral("commArea"));
    auto* cg = new QGridLayout(comm);
    auto* portCaption = new QLabel(QStringLiteral("选择串口"), comm);
    m_portSelector = new QComboBox(comm);
    m_portSelector->setObjectName(QStringLiteral("portSelector"));
    m_portSelector->setAccessibleName(QStringLiteral("选择串口"));
    for (int i = 1; i <= 9; ++i)
        m_portSelector->addItem(QStringLiteral("COM%1").arg(i));
    portCaption->setBuddy(m_portSelector);
    connect(m_portSelector, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ApplyPortSettings(); });
    m_portIndicator = new QLabel(comm);
    m_portIndicator->setObjectName(QStringLiteral("portIndicator"));
    m_portIndicator->setAccessibleName(QStringLiteral("串口状态"));
    m_openButton = CommandButton(QStringLiteral("打开串口"), "openButton", comm);
    connect(m_openButton, &QPushButton::clicked, this, &CConfigMainDlg::TogglePort);
    cg->addWidget(portCaption, 0, 0);
    cg->addWidget(m_portSelector, 0, 1);
    cg->addWidget(m_portIndicator, 1, 0, Qt::AlignCenter);
    cg->addWidget(m_openButton, 1, 1);
    v->addWidget(comm);

    UpdatePortIndicator();
    UpdatePortTooltips();
    column->setFixedWidth(200);
    return column;
}

QWidget* CConfigMainDlg::BuildCommandArea()
{
    auto* area = new QGroupBox(QStringLiteral("命令执行区"), this);
    area->setObjectName(QStringLiteral("commandArea"));
    auto* h = new QHBoxLayout(area);
    h->setSpacing(8);
    m_readButton = CommandButton(QStringLiteral("读取配置"), "readButton", area);
    m_testButton = CommandButton(QStringLiteral("测试配置"), "testButton", area);
    m_importButton = CommandButton(QStringLiteral("导入配置"), "importButton", area);
    m_backupButton = CommandButton(QStringLiteral("备份配置"), "backupButton", area);
    m_resetButton = CommandButton(QStringLiteral("出厂配置"), "resetButton", area);
    m_saveButton = CommandButton(QStringLiteral("保存重启"), "saveButton", area);
    m_quitButton = CommandButton(QStringLiteral("退出配置"), "quitButton", area);
    connect(m_readButton, &QPushButton::clicked, this, &CConfigMainDlg::OnReadButton);
    connect(m_testButton, &QPushButton::clicked, this, &CConfigMainDlg::OnTestButton);
    connect(m_importButton, &QPushButton::clicked, this, &CConfigMainDlg::OnImportButton);
    connect(m_backupButton, &QPushButton::clicked, this, &CConfigMainDlg::OnBackupButton);
    connect(m_resetButton, &QPushButton::clicked, this, &CConfigMainDlg::OnResetButton);
    connect(m_saveButton, &QPushButton::clicked, this, &CConfigMainDlg::OnSaveButton);
    connect(m_quitButton, &QPushButton::clicked, this, &CConfigMainDlg::OnQuitButton);
    for (auto* b : {m_readButton, m_testButton, m_importButton, m_backupButton, m_resetButton, m_saveButton, m_quitButton})
        h->addWidget(b);
    return area;
}

QWidget* CConfigMainDlg::BuildBottomLine()
{
    auto* line = new QWidget(this);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 0, 4, 0);
    m_versionLabel = ValueLabel("versionLabel", QStringLiteral("固件版本"), line, 160);
    m_imeiLabel = ValueLabel("imeiLabel", QStringLiteral("IMEI"), line, 220);
    m_ipLabel = ValueLabel("ipLabel", QStringLiteral("IP地址"), line, 200);
    m_versionLabel->setMinimumWidth(70);
    m_imeiLabel->setMinimumWidth(150);
    m_ipLabel->setMinimumWidth(150);
    h->addWidget(m_versionLabel);
    h->addWidget(m_imeiLabel);
    h->addWidget(m_ipLabel);
    h->addStretch(1);
    auto* web = new QLabel(AppInfo::kWebAddress, line);
    web->setObjectName(QStringLiteral("webAddress"));
    h->addWidget(web);
    return line;
}

// ---------------------------------------------------------------------------------------
// Binding

void CConfigMainDlg::CollectControls()
{
    m_securityCode = m_codeEdit->text();
    m_portIndex = m_portSelector->currentIndex();
}

void CConfigMainDlg::RefreshControls()
{
    // Only the status line is written back. The security code and the port selector keep
    // what the user typed or picked: a refresh must never throw input away.
    if (m_statusLine->text() != m_statusText)
        m_statusLine->setText(m_statusText);
    m_statusLine->setCursorPosition(0);
}

void CConfigMainDlg::SetStatusText(const QString& text)
{
    m_statusText = text;
    RefreshControls();
}

void CConfigMainDlg::SetStatusLabel(StatusLabel label, const QString& text)
{
    switch (label) {
    case StatusLabel::Signal: ShowStatusValue(m_signalValue, text); break;
    case StatusLabel::Temperature: ShowStatusValue(m_temperatureValue, text); break;
    case StatusLabel::Voltage: ShowStatusValue(m_voltageValue, text); break;
    case StatusLabel::Imei: ShowStatusValue(m_imeiLabel, text); break;
    case StatusLabel::Ip: ShowStatusValue(m_ipLabel, text); break;
    case StatusLabel::Version: ShowStatusValue(m_versionLabel, text); break;
    }
}

void CConfigMainDlg::ClearStatusLabels()
{
    for (auto l : {StatusLabel::Signal, StatusLabel::Temperature, StatusLabel::Voltage, StatusLabel::Version,
                   StatusLabel::Imei, StatusLabel::Ip})
        SetStatusLabel(l, QString());
}

void CConfigMainDlg::ShowNotice(const QString& text)
{
    MsgBox::Notice(this, text);
}

void CConfigMainDlg::ClearRememberedUserTexts()
{
    m_userPage->ClearRememberedUserTexts();
}

QString CConfigMainDlg::CenterText(ParamKey key) const
{
    const int i = static_cast<int>(key) - kFirstCenterKey;
    return (i >= 0 && i < 6) ? m_centerTexts[size_t(i)] : QString();
}

void CConfigMainDlg::SetCenterText(ParamKey key, const QString& text)
{
    const int i = static_cast<int>(key) - kFirstCenterKey;
    if (i >= 0 && i < 6)
        m_centerTexts[size_t(i)] = text;
}

// ---------------------------------------------------------------------------------------
// Serial link

void CConfigMainDlg::SendCommand(const QByteArray& line)
{
    m_session->SendCommand(line);
}

bool CConfigMainDlg::WriteRaw(const QByteArray& bytes)
{
    return m_session->WriteRaw(bytes);
}

void CConfigMainDlg::OnReceive()
{
    m_session->OnReceive();
}

void CConfigMainDlg::StopCommandTimer()
{
    m_session->StopCommandTimer();
}

bool CConfigMainDlg::ApplyPortSettings()
{
    CollectControls();
    if (Link().IsOpen()) {
        MsgBox::Error(this, QStringLiteral("请先关闭串口再进行操作！"));
        RefreshControls();
        return false;
    }
    const int portNumber = (m_portIndex >= 0 && m_portIndex <= 8) ? m_portIndex + 1 : 0;
    m_portSettings = PortSettingsString();
    Link().Configure(quint16(portNumber), m_portSettings);
    UpdatePortTooltips();
    return true;
}

void CConfigMainDlg::TogglePort()
{
    if (!Link().IsOpen()) {
        if (const Result<> opened = Link().Open(); !opened) {
            // The serial layer's text, then why the port cannot be used and the fix.
            QString error = opened.error();
            const QString advice = PortAdvice(DiagnosePort(Link().PortNumber(), Link().TargetPath(), HostSystemFacts()));
            if (!advice.isEmpty())
                error += QStringLiteral("\n\n") + advice;
            MsgBox::Error(this, error);
            return;
        }
        m_openButton->setText(QStringLiteral("关闭串口"));
        m_statusText = QStringLiteral("串口打开！");
        m_portSelector->setEnabled(false);
    } else {
        Link().Close();
        SetPortClosedLook();
        m_statusText = QStringLiteral("串口关闭！");
        m_session->StopCommandTimer();
    }
    UpdatePortIndicator();
    RefreshControls();
}

void CConfigMainDlg::SetPortClosedLook()
{
    m_openButton->setText(QStringLiteral("打开串口"));
    m_portSelector->setEnabled(true);
}

void CConfigMainDlg::OnPortLost(const QString& errorText)
{
    // The tty went away under an open port: back to the closed-port state; the login state
    // and the pages stay as they are. The session has stopped the reply time-out.
    SetPortClosedLook();
    UpdatePortIndicator();
    UpdatePortTooltips();
    MsgBox::Error(this, QStringLiteral("串口连接已断开，请检查设备连接后重新打开串口。\n") + errorText);
}

void CConfigMainDlg::UpdatePortIndicator()
{
    const bool open = Link().IsOpen();
    m_portIndicator->setPixmap(SolidBlock(open ? QColor(0, 190, 0) : QColor(220, 0, 0)));
    m_portIndicator->setProperty("portOpen", open);
    m_portIndicator->setAccessibleDescription(open ? QStringLiteral("串口已打开") : QStringLiteral("串口已关闭"));
}

void CConfigMainDlg::UpdatePortTooltips()
{
    // One scan of the serial devices serves every entry.
    const QStringList devices = SerialLink::SerialDevices();
    for (int i = 0; i < m_portSelector->count(); ++i) {
        const QString path = SerialLink::ResolvePort(i + 1, devices);
        m_portSelector->setItemData(i, path.isEmpty() ? QStringLiteral("未找到串口设备") : path, Qt::ToolTipRole);
    }
    const QString current = SerialLink::ResolvePort(m_portSelector->currentIndex() + 1, devices);
    m_portSelector->setToolTip(current.isEmpty() ? QStringLiteral("未找到串口设备") : current);
}

// ---------------------------------------------------------------------------------------
// Login state and pages

void CConfigMainDlg::SelectPage(int index)
{
    m_selectingPage = true;
    m_tabs->setCurrentIndex(index);
    m_selectingPage = false;
}

void CConfigMainDlg::EnterLoggedOut()
{
    SelectPage(kHelpPage);
    m_loginButton->setEnabled(true);
    for (auto* b : {m_readButton, m_testButton, m_importButton, m_backupButton, m_resetButton, m_saveButton, m_quitButton})
        b->setEnabled(false);
    m_session->EnterLoggedOut();
}

void CConfigMainDlg::EnterLoggedIn()
{
    SelectPage(0);
    for (auto* b : {m_readButton, m_testButton, m_importButton, m_backupButton, m_resetButton, m_saveButton, m_quitButton})
        b->setEnabled(true);
    m_session->EnterLoggedIn();
}

void CConfigMainDlg::OnTabChanged(int index)
{
    if (GetLoginState() != LoginState::LoggedIn) {
        SelectPage(kHelpPage);  // the help page stays until the device accepted the login
        return;
    }
    if (index >= 0 && index <= 3 && Link().IsOpen()) {
        SendCommand(CommandSet::BuildCommand("STATUS"));
        m_session->StopCommandTimer();  // the status query runs without a reply time-out
    }
}

void CConfigMainDlg::OnLogin()
{
    CollectControls();
    if (!Link().IsOpen()) {
        MsgBox::Notice(this, QStringLiteral("请先打开串口再进行登录！"));
        return;
    }
    // "QK+LOGIN=" code "\r\n"; a code that cannot travel on one line is not sent.
    if (const auto line = CommandSet::BuildSetCommand("LOGIN", m_securityCode))
        SendCommand(*line);
    RefreshControls();
}

// ---------------------------------------------------------------------------------------
// Command buttons

void CConfigMainDlg::OnReadButton()
{
    SendCommand(CommandSet::kReadAgain);
    SetStatusText(QStringLiteral("正在读取当前设备配置信息，请稍候..."));
}

void CConfigMainDlg::OnTestButton()
{
    if (!MsgBox::Ask(this, QStringLiteral("将对当前数据中心配置参数进行网络连接测试，请确认？")))
        return;
    if (!m_session->ConfirmCanSend())
        return;
    SetStatusText(QStringLiteral("正在进行网络连接测试，请稍候..."));
    if (m_importPending)
        RunPacedLines(BuildNetworkTest(*m_params));
    else
        SendCommand(CommandSet::BuildCommand("TEST"));
}

void CConfigMainDlg::OnResetButton()
{
    if (!MsgBox::Ask(this, QStringLiteral("将恢复设备参数为出厂配置，请确认？")))
        return;
    if (!m_session->ConfirmCanSend())
        return;
    m_session->ClearReplyBuffer();
    SendCommand(CommandSet::BuildCommand("RESET"));
    SetStatusText(QStringLiteral("正在读取设备出厂配置信息，请稍候..."));
}

void CConfigMainDlg::OnSaveButton()
{
    SetStatusText(QStringLiteral("将保存配置信息到设备，请稍候..."));
    if (!MsgBox::Ask(this, QStringLiteral("将保存当前配置参数到设备并重启生效，请确认？"))) {
        SetStatusText(QString());
        return;
    }
    // The device may have left configuration mode while the question was open: then the
    // parameters, passwords included, must not go out, and the import stays pending.
    if (!m_session->ConfirmCanSend())
        return;
    SetStatusText(QStringLiteral("正在保存配置信息到设备，请稍候..."));
    if (m_importPending) {
        m_importPending = false;
        RunPacedLines(BuildSaveSequence(*m_params));
    } else {
        SendCommand(CommandSet::BuildCommand("SAVE"));
    }
}

void CConfigMainDlg::OnQuitButton()
{
    if (!MsgBox::Ask(this, QStringLiteral("参数未保存到设备，确认退出配置模式吗？")))
        return;
    // Leaving works on a closed port too (the line is dropped and the window logs out), but a
    // device that has already left is not sent anything.
    if (!StillLoggedInAfterConfirmation()) {
        SetStatusText(DeviceSession::kNotSentStatus);
        return;
    }
    SendCommand(CommandSet::BuildCommand("QUIT"));
    SetStatusText(QStringLiteral("设备正在退出配置模式..."));
    EnterLoggedOut();
    ClearStatusLabels();
    SetStatusText(QStringLiteral("设备退出配置模式，请确认！"));
    m_session->ClearReplyBuffer();
    RefreshControls();
}

void CConfigMainDlg::OnImportButton()
{
    // The import itself sends nothing, so it also works with the port closed; a device that
    // left configuration mode while the file dialog was open gets nothing imported for it.
    const auto stillLoggedIn = [this] { return StillLoggedInAfterConfirmation(); };
    switch (SettingsActions::Import(this, *m_params, stillLoggedIn)) {
    case SettingsActions::ImportOutcome::Abandoned:
        SetStatusText(kNotImportedStatus);
        break;
    case SettingsActions::ImportOutcome::Imported:
        m_importPending = true;
        SetStatusText(QStringLiteral("导入配置信息成功！"));
        break;
    case SettingsActions::ImportOutcome::Invalid:
        MsgBox::Notice(this, QStringLiteral("配置文件无效或数据错误，请检查后重试！"));
        break;
    case SettingsActions::ImportOutcome::Cancelled:
    case SettingsActions::ImportOutcome::OpenFailed:
        break;
    }
}

void CConfigMainDlg::OnBackupButton()
{
    if (SettingsActions::Backup(this, *m_params))
        SetStatusText(QStringLiteral("备份当前配置参数成功！"));
}

bool CConfigMainDlg::StillLoggedInAfterConfirmation()
{
    return GetLoginState() == LoginState::LoggedIn && !m_session->LogoutPending();
}

void CConfigMainDlg::RunPacedLines(const QList<PacedLine>& lines)
{
    // The session spaces the lines and holds the replies back until the last one; the
    // window keeps painting and shows the progress meanwhile.
    m_session->RunPacedLines(lines);
}

// ---------------------------------------------------------------------------------------
// Keys

void CConfigMainDlg::accept()
{
}

void CConfigMainDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter does nothing anywhere in the window
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes at once
}
