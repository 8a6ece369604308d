#include "CUserPage.h"

#include "CommandSet.h"
#include "DeviceParams.h"
#include "PageHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// Byte limits of the edits; the two numbers also have their largest value.
constexpr int kPhoneBytes = 11;
constexpr int kPasswordBytes = 6;
constexpr int kNumberBytes = 3;
constexpr qint64 kLargestByteValue = 255;

// The device form a list entry writes; an index outside the list writes the fallback.
QString ChoiceValue(ParamKey key, int index, const QString& fallback)
{
    const ChoiceForms* forms = DeviceParams::Info(key).choice;
    return (index >= 0 && index < forms->written.size()) ? forms->written[index] : fallback;
}

void SelectIndex(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

CUserPage::CUserPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, QStringLiteral("-> 用户配置界面"), parent)
{
    setObjectName(QStringLiteral("userPage"));
    QGridLayout* g = Grid();
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* control, QWidget* hint, QWidget* buddy = nullptr) {
        QLabel* label = MakeLabel(caption);
        label->setBuddy(buddy ? buddy : control);
        g->addWidget(label, row, 0);
        g->addWidget(control, row, 1);
        if (hint)
            g->addWidget(hint, row, 2);
        ++row;
    };

    m_userPhone = MakeEdit("userPhone", QStringLiteral("1> 用户电话"), kPhoneBytes, true);
    addRow(QStringLiteral("1> 用户电话"), m_userPhone, MakeHint(QStringLiteral("* 短信/来电唤醒 设置为11位电话号码")));
    m_userPassword = MakeEdit("userPassword", QStringLiteral("2> 用户密码"), kPasswordBytes, true);
    QWidget* passwordRow = WithShowToggle(m_userPassword, "showUserPassword", QStringLiteral("显示用户密码"));
    addRow(QStringLiteral("2> 用户密码"), passwordRow, MakeHint(QStringLiteral("* 短信唤醒 设置为6位数字")), m_userPassword);

    m_baudRate = MakeCombo("baudRate", QStringLiteral("3> 工作串口波特率"),
                           {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    addRow(QStringLiteral("3> 工作串口波特率"), m_baudRate, nullptr);
    m_checkBit = MakeCombo("checkBit", QStringLiteral("4> 工作串口校验位"),
                           {QStringLiteral("无"), QStringLiteral("奇"), QStringLiteral("偶")});
    addRow(QStringLiteral("4> 工作串口校验位"), m_checkBit, nullptr);
    m_dataBit = MakeCombo("dataBit", QStringLiteral("5> 工作串口数据位"), {QStringLiteral("8位"), QStringLiteral("9位")});
    addRow(QStringLiteral("5> 工作串口数据位"), m_dataBit, nullptr);
    m_breakBit = MakeCombo("breakBit", QStringLiteral("6> 工作串口停止位"),
                           {QStringLiteral("1位"), QStringLiteral("1.5位"), QStringLiteral("2位")});
    addRow(QStringLiteral("6> 工作串口停止位"), m_breakBit, nullptr);

    m_debug = MakeCheck("debug", QStringLiteral("调试信息输出开关【选中开启】"), QStringLiteral("7> 调试信息输出开关【选中开启】"));
    g->addWidget(MakeLabel(QStringLiteral("7>")), row, 0);
    g->addWidget(m_debug, row, 1, 1, 2);
    ++row;

    m_packetInterval = MakeEdit("packetInterval", QStringLiteral("8> 数据包间隔时间"), kNumberBytes, true);
    addRow(QStringLiteral("8> 数据包间隔时间"), m_packetInterval, MakeHint(QStringLiteral("ms")));
    m_maxPacket = MakeEdit("maxPacket", QStringLiteral("9> 数据包最大长度"), kNumberBytes, true);
    addRow(QStringLiteral("9> 数据包最大长度"), m_maxPacket, MakeHint(QStringLiteral("bytes")));

    m_deviceTel = MakeButton("deviceTel", QStringLiteral("设备号码"), QStringLiteral("T> 设备号码"));
    addRow(QStringLiteral("T>"), m_deviceTel, MakeHint(QStringLiteral("【点击获取设备电话】")));

    // Narrow value column: the longest value is an 11-digit phone number.
    for (QWidget* w : std::initializer_list<QWidget*>{m_userPhone, passwordRow, m_baudRate, m_checkBit, m_dataBit,
                                                      m_breakBit, m_packetInterval, m_maxPacket, m_deviceTel})
        w->setFixedWidth(140);
    g->setColumnStretch(2, 1);
    PageLayout()->addStretch();

    connect(m_userPhone, &QLineEdit::textChanged, this, [this] { EnforceLength(m_userPhone, kPhoneBytes); });
    connect(m_userPassword, &QLineEdit::textChanged, this, [this] { EnforceLength(m_userPassword, kPasswordBytes); });
    // activated: the user's choice only, so a fill never sends.
    connect(m_baudRate, &QComboBox::activated, this, &CUserPage::OnBaudRateChosen);
    connect(m_checkBit, &QComboBox::activated, this, &CUserPage::OnCheckBitChosen);
    connect(m_dataBit, &QComboBox::activated, this, &CUserPage::OnDataBitChosen);
    connect(m_breakBit, &QComboBox::activated, this, &CUserPage::OnBreakBitChosen);
    connect(m_debug, &QCheckBox::clicked, this, &CUserPage::OnDebugClicked);
    connect(m_deviceTel, &QPushButton::clicked, this, &CUserPage::OnDeviceTelClicked);
}

void CUserPage::ClearRememberedUserTexts()
{
    ForgetRemembered(m_userPhone);
    ForgetRemembered(m_userPassword);
}

// ---------------------------------------------------------------------------------------
// User notices

void CUserPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    // Byte for byte: an unchanged text, or one restored before leaving, is not written.
    if (edit->text() == Remembered(edit))
        return;
    if (edit == m_userPhone)
        SendValue("DUSER", edit->text());
    else if (edit == m_userPassword)
        SendValue("DPSWD", edit->text());
    else if (edit == m_packetInterval)
        CommitNumber(edit, "ITVTIME", QStringLiteral("1"));
    else if (edit == m_maxPacket)
        CommitNumber(edit, "MAXPACKET", QStringLiteral("255"));
}

void CUserPage::CommitNumber(QLineEdit* edit, const char* key, const QString& resetText)
{
    // The text goes out as it stands (leading zeros, empty text) when its value fits a byte.
    if (DeviceParams::LeadingNumber(edit->text()) <= kLargestByteValue) {
        SendValue(key, edit->text());
        return;
    }
    Notice(kRangeNotice);
    // The device keeps its value; the remembered text stays the one from before the edit.
    edit->setText(resetText);
}

void CUserPage::OnBaudRateChosen(int index)
{
    if (ReReadControls())
        SendValue("BAUDRATE", ChoiceValue(ParamKey::BAUDRATE, index, QStringLiteral("9600")));
}

void CUserPage::OnCheckBitChosen(int index)
{
    if (ReReadControls())
        SendValue("CHECKBIT", ChoiceValue(ParamKey::CHECKBIT, index, QStringLiteral("NONE")));
}

void CUserPage::OnDataBitChosen(int index)
{
    if (ReReadControls())
        SendValue("DATABIT", ChoiceValue(ParamKey::DATABIT, index, QStringLiteral("none")));
}

void CUserPage::OnBreakBitChosen(int index)
{
    if (ReReadControls())
        SendValue("BREAKBIT", ChoiceValue(ParamKey::BREAKBIT, index, QStringLiteral("1bit")));
}

void CUserPage::OnDebugClicked()
{
    if (ReReadControls())
        SendValue("DEBUG", DebugSwitch());
}

void CUserPage::OnDeviceTelClicked()
{
    // The device answers with an SMS to the user; its reply on the line is not looked at.
    SendLine(CommandSet::BuildCommand("TEL"));
    m_host.SetStatusText(QStringLiteral("短信已发送，请查收！"));
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CUserPage::SetUserPhoneText(const QString& text) { m_userPhone->setText(text); }
void CUserPage::SetUserPasswordText(const QString& text) { m_userPassword->setText(text); }
void CUserPage::SetPacketIntervalText(const QString& text) { m_packetInterval->setText(text); }
void CUserPage::SetMaxPacketText(const QString& text) { m_maxPacket->setText(text); }
void CUserPage::SetBaudRateIndex(int index) { SelectIndex(m_baudRate, index); }
void CUserPage::SetCheckBitIndex(int index) { SelectIndex(m_checkBit, index); }
void CUserPage::SetDataBitIndex(int index) { SelectIndex(m_dataBit, index); }
void CUserPage::SetBreakBitIndex(int index) { SelectIndex(m_breakBit, index); }
void CUserPage::SetDebug(bool on) { m_debug->setChecked(on); }

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CUserPage::UserPhone() const { return m_userPhone->text(); }
QString CUserPage::UserPassword() const { return m_userPassword->text(); }
QString CUserPage::BaudRateText() const { return DeviceParams::TextFromIndex(ParamKey::BAUDRATE, m_baudRate->currentIndex()); }
QString CUserPage::CheckBitText() const { return DeviceParams::TextFromIndex(ParamKey::CHECKBIT, m_checkBit->currentIndex()); }
QString CUserPage::DataBitText() const { return DeviceParams::TextFromIndex(ParamKey::DATABIT, m_dataBit->currentIndex()); }
QString CUserPage::BreakBitText() const { return DeviceParams::TextFromIndex(ParamKey::BREAKBIT, m_breakBit->currentIndex()); }
QString CUserPage::PacketInterval() const { return m_packetInterval->text(); }
QString CUserPage::MaxPacket() const { return m_maxPacket->text(); }
QString CUserPage::DebugText() const { return DeviceParams::SwitchText(m_debug->isChecked()); }
QString CUserPage::DebugSwitch() const { return DeviceParams::SwitchDevice(m_debug->isChecked()); }
