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
#include "PageBinder.h"
#include "ParamFill.h"
#include "PortDoctor.h"
#include "ReadBackParser.h"
#include "ProgramIcon.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SessionTexts.h"
#include "SettingsActions.h"
#include "ui_CConfigMainDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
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

#include <utility>

namespace {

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
    p.drawText(QRect(14, 6, 280, 40), Qt::AlignLeft | Qt::AlignVCenter, AppInfo::kInfo.maker);
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(14, 44, 280, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GPRS DTU 远程无线数传设备"));
    return pm;
}

// Characters of a device text kept for a status value's tooltip and screen-reader
// description. Real values are a few dozen characters; the cut keeps a faulty device's
// megabytes out of the text layout.
constexpr int kStatusTextChars = 256;

// A device status value: the caption is its accessible name, the value its accessible
// description. Its text is elided to the label's textWidth pixels (set by the form), which
// the window has room for, so no device text can widen the window.
void ShowStatusValue(QLabel* label, const QString& text)
{
    const QString kept = text.size() > kStatusTextChars ? text.left(kStatusTextChars) + QChar(0x2026) : text;
    label->setText(label->fontMetrics().elidedText(kept, Qt::ElideRight, label->property("textWidth").toInt()));
    label->setToolTip(kept);
    label->setAccessibleDescription(kept);
}

}  // namespace

CConfigMainDlg::CConfigMainDlg(QWidget* parent, WindowTiming timing)
    : QDialog(parent), m_session(new DeviceSession(timing, this)), m_ui(std::make_unique<Ui::CConfigMainDlg>())
{
    setWindowTitle(AppInfo::kInfo.WindowTitle());
    setWindowIcon(ProgramIcon(AppInfo::kInfo.icon));
    AboutBox::AddToContextMenu(this, AppInfo::kInfo);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    connect(m_session, &DeviceSession::Event, this, &CConfigMainDlg::OnSessionEvent);

    // Start-up: welcome line, default code, COM1.
    m_statusText = AppInfo::kInfo.WelcomeLine();
    m_securityCode = AppInfo::DefaultSecurityCode();
    m_portIndex = 0;

    m_ui->setupUi(this);
    BuildPages();
    BindControls();
    m_binder = std::make_unique<PageBinder>(*m_userPage, *m_centerPage, *m_workPage, *m_extendPage);

    ClearStatusLabels();
    // Configure the link: COM1, 38400,n,8,1; the port stays closed until the user opens it.
    m_portSettings = PortSettingsString();
    m_session->Link().Configure(1, m_portSettings);
    EnterLoggedOut();
    RefreshControls();
}

CConfigMainDlg::~CConfigMainDlg() = default;

// ---------------------------------------------------------------------------------------
// Form

void CConfigMainDlg::BuildPages()
{
    // The parameter pages take the window as their host, so the form cannot make them: it
    // keeps their places and titles on the tab control, and each page takes its place.
    QTabWidget* tabs = m_ui->tabs;
    m_userPage = new CUserPage(*this, tabs);
    m_centerPage = new CCenterPage(*this, tabs);
    m_workPage = new CWorkPage(*this, tabs);
    m_extendPage = new CExtendPage(*this, tabs);
    const std::pair<QWidget*, QWidget*> places[] = {{m_ui->userTab, m_userPage},
                                                    {m_ui->centerTab, m_centerPage},
                                                    {m_ui->workTab, m_workPage},
                                                    {m_ui->extendTab, m_extendPage}};
    for (const auto& [place, page] : places) {
        const int index = tabs->indexOf(place);
        tabs->insertTab(index, page, tabs->tabText(index));
        tabs->removeTab(index + 1);
        delete place;
    }
    // Made after the form, the pages' controls joined the Tab order behind the command
    // buttons; the buttons go back behind the pages, as the window shows them.
    QWidget* previous = previousInFocusChain();
    while (previous != this && previous->focusPolicy() == Qt::NoFocus)
        previous = previous->previousInFocusChain();
    for (QPushButton* button : CommandButtons()) {
        setTabOrder(previous, button);
        previous = button;
    }
}

void CConfigMainDlg::BindControls()
{
    m_ui->banner->setPixmap(BannerPixmap());
    m_ui->banner->setAccessibleName(AppInfo::kInfo.maker);
    m_ui->webAddress->setText(AppInfo::kInfo.webAddress);
    m_ui->sequenceProgress->setVisible(false);  // shown while a paced sequence runs

    m_ui->securityCode->setText(m_securityCode);
    // The code travels on one command line: no CR or LF.
    m_ui->securityCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\r\\n]*")), m_ui->securityCode));
    connect(m_ui->showCodeToggle, &QToolButton::toggled, this, [this](bool shown) {
        m_ui->securityCode->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_ui->showCodeToggle->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    });
    connect(m_ui->loginButton, &QPushButton::clicked, this, &CConfigMainDlg::OnLogin);
    connect(m_ui->portSelector, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ApplyPortSettings(); });
    connect(m_ui->openButton, &QPushButton::clicked, this, &CConfigMainDlg::TogglePort);
    UpdatePortIndicator();
    UpdatePortTooltips();

    connect(m_ui->tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_selectingPage)
            OnTabChanged(index);
    });

    connect(m_ui->readButton, &QPushButton::clicked, this, &CConfigMainDlg::OnReadButton);
    connect(m_ui->testButton, &QPushButton::clicked, this, &CConfigMainDlg::OnTestButton);
    connect(m_ui->importButton, &QPushButton::clicked, this, &CConfigMainDlg::OnImportButton);
    connect(m_ui->backupButton, &QPushButton::clicked, this, &CConfigMainDlg::OnBackupButton);
    connect(m_ui->resetButton, &QPushButton::clicked, this, &CConfigMainDlg::OnResetButton);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &CConfigMainDlg::OnSaveButton);
    connect(m_ui->quitButton, &QPushButton::clicked, this, &CConfigMainDlg::OnQuitButton);
}

std::array<QPushButton*, 7> CConfigMainDlg::CommandButtons() const
{
    return {m_ui->readButton,  m_ui->testButton, m_ui->importButton, m_ui->backupButton,
            m_ui->resetButton, m_ui->saveButton, m_ui->quitButton};
}

// ---------------------------------------------------------------------------------------
// Binding

void CConfigMainDlg::CollectControls()
{
    m_securityCode = m_ui->securityCode->text();
    m_portIndex = m_ui->portSelector->currentIndex();
}

void CConfigMainDlg::RefreshControls()
{
    // Only the status line is written back. The security code and the port selector keep
    // what the user typed or picked: a refresh must never throw input away.
    if (m_ui->statusLine->text() != m_statusText)
        m_ui->statusLine->setText(m_statusText);
    m_ui->statusLine->setCursorPosition(0);
}

void CConfigMainDlg::SetStatusText(const QString& text)
{
    m_statusText = text;
    RefreshControls();
}

void CConfigMainDlg::SetStatusLabel(StatusLabel label, const QString& text)
{
    switch (label) {
    case StatusLabel::Signal: ShowStatusValue(m_ui->signalValue, text); break;
    case StatusLabel::Temperature: ShowStatusValue(m_ui->temperatureValue, text); break;
    case StatusLabel::Voltage: ShowStatusValue(m_ui->voltageValue, text); break;
    case StatusLabel::Imei: ShowStatusValue(m_ui->imeiLabel, text); break;
    case StatusLabel::Ip: ShowStatusValue(m_ui->ipLabel, text); break;
    case StatusLabel::Version: ShowStatusValue(m_ui->versionLabel, text); break;
    }
}

void CConfigMainDlg::ClearStatusLabels()
{
    for (auto l : {StatusLabel::Signal, StatusLabel::Temperature, StatusLabel::Voltage, StatusLabel::Version,
                   StatusLabel::Imei, StatusLabel::Ip})
        SetStatusLabel(l, QString());
}

void CConfigMainDlg::CollectPages() { m_binder->Collect(m_values); }

void CConfigMainDlg::ShowFill(const QList<FillStep>& steps) { m_binder->Show(steps); }

void CConfigMainDlg::FillFromReadBack(const ReadBack& readBack)
{
    // Fields the read-back does not hold keep what the pages show.
    CollectPages();
    ParamFill fill(m_values);
    ReadBackParser::Fill(readBack, fill);
    ShowFill(fill.Steps());
}

// ---------------------------------------------------------------------------------------
// Serial link

void CConfigMainDlg::SendCommand(const QByteArray& line) { m_session->SendCommand(line); }

bool CConfigMainDlg::WriteRaw(const QByteArray& bytes) { return m_session->WriteRaw(bytes); }

void CConfigMainDlg::OnReceive() { m_session->OnReceive(); }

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
        if (const auto opened = Link().Open(); !opened) {
            // The serial layer's text, then why the port cannot be used and the fix.
            QString error = opened.error();
            const QString advice
                = PortAdvice(DiagnosePort(Link().PortNumber(), Link().TargetPath(), HostSystemFacts()));
            if (!advice.isEmpty())
                error += QStringLiteral("\n\n") + advice;
            MsgBox::Error(this, error);
            return;
        }
        m_ui->openButton->setText(QStringLiteral("关闭串口"));
        m_statusText = QStringLiteral("串口打开！");
        m_ui->portSelector->setEnabled(false);
    } else {
        Link().Close();
        SetPortClosedLook();
        m_statusText = QStringLiteral("串口关闭！");
        m_session->StopCommandTimer();
    }
    UpdatePortIndicator();
    RefreshControls();
    if (Link().IsOpen())
        WarnOfOtherReaders();
}

void CConfigMainDlg::WarnOfOtherReaders()
{
    // The port opened, but a program that has it open without exclusivity reads the device's
    // replies too: replies go missing and the login seems to time out. Say who it is.
    PortDiagnosis d = DiagnosePort(Link().PortNumber(), Link().TargetPath(), HostSystemFacts());
    if (d.holders.isEmpty())
        return;
    d.verdict = PortVerdict::Busy;
    d.shared = true;
    MsgBox::Notice(this, PortAdvice(d));
}

void CConfigMainDlg::SetPortClosedLook()
{
    m_ui->openButton->setText(QStringLiteral("打开串口"));
    m_ui->portSelector->setEnabled(true);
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
    m_ui->portIndicator->setPixmap(SolidBlock(open ? QColor(0, 190, 0) : QColor(220, 0, 0)));
    m_ui->portIndicator->setProperty("portOpen", open);
    m_ui->portIndicator->setAccessibleDescription(open ? QStringLiteral("串口已打开") : QStringLiteral("串口已关闭"));
}

void CConfigMainDlg::UpdatePortTooltips()
{
    // One scan of the serial devices serves every entry.
    const QStringList devices = SerialLink::SerialDevices();
    for (int i = 0; i < m_ui->portSelector->count(); ++i) {
        const QString path = SerialLink::ResolvePort(i + 1, devices);
        m_ui->portSelector->setItemData(i, path.isEmpty() ? QStringLiteral("未找到串口设备") : path, Qt::ToolTipRole);
    }
    const QString current = SerialLink::ResolvePort(m_ui->portSelector->currentIndex() + 1, devices);
    m_ui->portSelector->setToolTip(current.isEmpty() ? QStringLiteral("未找到串口设备") : current);
}

// ---------------------------------------------------------------------------------------
// Login state and pages

void CConfigMainDlg::SelectPage(int index)
{
    m_selectingPage = true;
    m_ui->tabs->setCurrentIndex(index);
    m_selectingPage = false;
}

void CConfigMainDlg::ShowLoggedOut()
{
    SelectPage(kHelpPage);
    m_ui->loginButton->setEnabled(true);
    for (QPushButton* b : CommandButtons())
        b->setEnabled(false);
}

void CConfigMainDlg::ShowLoggedIn()
{
    SelectPage(0);
    for (QPushButton* b : CommandButtons())
        b->setEnabled(true);
}

void CConfigMainDlg::EnterLoggedOut()
{
    ShowLoggedOut();
    m_session->EnterLoggedOut();
}

void CConfigMainDlg::EnterLoggedIn()
{
    ShowLoggedIn();
    m_session->EnterLoggedIn();
}

// ---------------------------------------------------------------------------------------
// Session events

void CConfigMainDlg::OnSessionEvent(const SessionEvent& event)
{
    // The states an event changes come first, then the texts it shows (SessionTexts), then
    // what the login changes after its status line.
    std::visit(EventVisitor{
                   [&](const Ev::LeftConfigMode&) { ShowLoggedOut(); },
                   [&](const Ev::StatusRead& e) { m_imei = e.status.imei; },  // the IMEI button takes it whole
                   [&](const Ev::ParamsRead& e) { FillFromReadBack(e.readBack); },
                   [&](const Ev::PortLost& e) { OnPortLost(e.errorText); },
                   [&](const Ev::WriteFailed& e) { MsgBox::Error(this, e.errorText); },
                   [&](const Ev::SequenceStarted& e) {
                       m_ui->sequenceProgress->setRange(0, qMax(1, e.totalMs));
                       m_ui->sequenceProgress->setValue(0);
                       m_ui->sequenceProgress->setVisible(true);
                   },
                   [&](const Ev::SequenceProgress& e) { m_ui->sequenceProgress->setValue(e.doneMs); },
                   [&](const Ev::SequenceEnded&) { m_ui->sequenceProgress->setVisible(false); },
                   [&](const Ev::BatchHandled&) { RefreshControls(); },
                   [](const auto&) {},
               },
               event);
    const SessionTexts::Look look = SessionTexts::LookOf(event);
    if (look.clearLabels)
        ClearStatusLabels();
    for (const auto& [label, text] : look.labels)
        SetStatusLabel(label, text);
    if (look.status)
        SetStatusText(*look.status);
    if (look.notice)
        MsgBox::Notice(this, *look.notice);
    if (std::holds_alternative<Ev::LoggedIn>(event)) {
        ShowLoggedIn();
        m_userPage->ClearRememberedUserTexts();
    }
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
    const quint64 logouts = m_session->Logouts();
    if (!MsgBox::Ask(this, QStringLiteral("将对当前数据中心配置参数进行网络连接测试，请确认？")))
        return;
    if (!m_session->ConfirmCanSend(logouts))
        return;
    SetStatusText(QStringLiteral("正在进行网络连接测试，请稍候..."));
    if (m_importPending) {
        CollectPages();
        RunPacedLines(BuildNetworkTest(m_values));
    } else
        SendCommand(CommandSet::BuildCommand("TEST"));
}

void CConfigMainDlg::OnResetButton()
{
    const quint64 logouts = m_session->Logouts();
    if (!MsgBox::Ask(this, QStringLiteral("将恢复设备参数为出厂配置，请确认？")))
        return;
    if (!m_session->ConfirmCanSend(logouts))
        return;
    m_session->ClearReplyBuffer();
    SendCommand(CommandSet::BuildCommand("RESET"));
    SetStatusText(QStringLiteral("正在读取设备出厂配置信息，请稍候..."));
}

void CConfigMainDlg::OnSaveButton()
{
    const quint64 logouts = m_session->Logouts();
    SetStatusText(QStringLiteral("将保存配置信息到设备，请稍候..."));
    if (!MsgBox::Ask(this, QStringLiteral("将保存当前配置参数到设备并重启生效，请确认？"))) {
        SetStatusText(QString());
        return;
    }
    // The device may have left configuration mode while the question was open: then the
    // parameters, passwords included, must not go out, and the import stays pending.
    if (!m_session->ConfirmCanSend(logouts))
        return;
    SetStatusText(QStringLiteral("正在保存配置信息到设备，请稍候..."));
    if (m_importPending) {
        m_importPending = false;
        CollectPages();
        RunPacedLines(BuildSaveSequence(m_values));
    } else {
        SendCommand(CommandSet::BuildCommand("SAVE"));
    }
}

void CConfigMainDlg::OnQuitButton()
{
    const quint64 logouts = m_session->Logouts();
    if (!MsgBox::Ask(this, QStringLiteral("参数未保存到设备，确认退出配置模式吗？")))
        return;
    // Leaving works on a closed port too (the line is dropped and the window logs out), and
    // after a refused login (the device is still in configuration mode), but a device that has
    // already left is not sent anything.
    if (!DeviceStillConfiguring(logouts)) {
        SetStatusText(SessionTexts::kNotSent);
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
    const quint64 logouts = m_session->Logouts();
    const auto stillLoggedIn = [this, logouts] { return DeviceStillConfiguring(logouts); };
    // Fields the file does not hold keep what the pages show.
    CollectPages();
    ParamFill fill(m_values);
    const SettingsActions::ImportOutcome outcome = SettingsActions::Import(this, fill, stillLoggedIn);
    ShowFill(fill.Steps());
    switch (outcome) {
    case SettingsActions::ImportOutcome::Abandoned: SetStatusText(kNotImportedStatus); break;
    case SettingsActions::ImportOutcome::Imported:
        m_importPending = true;
        SetStatusText(QStringLiteral("导入配置信息成功！"));
        break;
    case SettingsActions::ImportOutcome::Invalid:
        MsgBox::Notice(this, QStringLiteral("配置文件无效或数据错误，请检查后重试！"));
        break;
    case SettingsActions::ImportOutcome::Cancelled:
    case SettingsActions::ImportOutcome::OpenFailed: break;
    }
}

void CConfigMainDlg::OnBackupButton()
{
    const auto collected = [this] {
        CollectPages();
        return m_values;
    };
    if (SettingsActions::Backup(this, collected))
        SetStatusText(QStringLiteral("备份当前配置参数成功！"));
}

bool CConfigMainDlg::DeviceStillConfiguring(quint64 logoutsBefore) const
{
    return !m_session->DeviceLeft() && m_session->Logouts() == logoutsBefore;
}

void CConfigMainDlg::RunPacedLines(const QList<PacedLine>& lines)
{
    // The session spaces the lines and holds the replies back until the last one; the
    // window keeps painting and shows the progress meanwhile.
    m_session->RunPacedLines(lines);
}

// ---------------------------------------------------------------------------------------
// Keys

void CConfigMainDlg::accept() {}

void CConfigMainDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter does nothing anywhere in the window
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes at once
}
