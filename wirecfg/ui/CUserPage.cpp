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

    m_userPhone = MakeEdit(ParamKey::DUSER, "userPhone", QStringLiteral("1> 用户电话"));
    addRow(QStringLiteral("1> 用户电话"), m_userPhone, MakeHint(QStringLiteral("* 短信/来电唤醒 设置为11位电话号码")));
    m_userPassword = MakeEdit(ParamKey::DPSWD, "userPassword", QStringLiteral("2> 用户密码"));
    QWidget* passwordRow = WithShowToggle(m_userPassword, "showUserPassword", QStringLiteral("显示用户密码"));
    addRow(QStringLiteral("2> 用户密码"), passwordRow, MakeHint(QStringLiteral("* 短信唤醒 设置为6位数字")), m_userPassword);

    m_baudRate = MakeCombo(ParamKey::BAUDRATE, "baudRate", QStringLiteral("3> 工作串口波特率"));
    addRow(QStringLiteral("3> 工作串口波特率"), m_baudRate, nullptr);
    m_checkBit = MakeCombo(ParamKey::CHECKBIT, "checkBit", QStringLiteral("4> 工作串口校验位"));
    addRow(QStringLiteral("4> 工作串口校验位"), m_checkBit, nullptr);
    m_dataBit = MakeCombo(ParamKey::DATABIT, "dataBit", QStringLiteral("5> 工作串口数据位"));
    addRow(QStringLiteral("5> 工作串口数据位"), m_dataBit, nullptr);
    m_breakBit = MakeCombo(ParamKey::BREAKBIT, "breakBit", QStringLiteral("6> 工作串口停止位"));
    addRow(QStringLiteral("6> 工作串口停止位"), m_breakBit, nullptr);

    m_debug = MakeCheck("debug", QStringLiteral("调试信息输出开关【选中开启】"), QStringLiteral("7> 调试信息输出开关【选中开启】"));
    g->addWidget(MakeLabel(QStringLiteral("7>")), row, 0);
    g->addWidget(m_debug, row, 1, 1, 2);
    ++row;

    m_packetInterval = MakeEdit(ParamKey::ITVTIME, "packetInterval", QStringLiteral("8> 数据包间隔时间"));
    addRow(QStringLiteral("8> 数据包间隔时间"), m_packetInterval, MakeHint(QStringLiteral("ms")));
    m_maxPacket = MakeEdit(ParamKey::MAXPACKET, "maxPacket", QStringLiteral("9> 数据包最大长度"));
    addRow(QStringLiteral("9> 数据包最大长度"), m_maxPacket, MakeHint(QStringLiteral("bytes")));

    m_deviceTel = MakeButton("deviceTel", QStringLiteral("设备号码"), QStringLiteral("T> 设备号码"));
    addRow(QStringLiteral("T>"), m_deviceTel, MakeHint(QStringLiteral("【点击获取设备电话】")));

    // Narrow value column: the longest value is an 11-digit phone number.
    for (QWidget* w : std::initializer_list<QWidget*>{m_userPhone, passwordRow, m_baudRate, m_checkBit, m_dataBit,
                                                      m_breakBit, m_packetInterval, m_maxPacket, m_deviceTel})
        w->setFixedWidth(140);
    g->setColumnStretch(2, 1);
    PageLayout()->addStretch();

    // activated: the user's choice only, so a fill never sends.
    for (QComboBox* combo : {m_baudRate, m_checkBit, m_dataBit, m_breakBit})
        connect(combo, &QComboBox::activated, this, [this, combo](int index) { OnListChosen(combo, index); });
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
    const auto key = KeyOf(edit);
    if (!key || edit->text() == Remembered(edit))
        return;
    const ParamInfo& info = DeviceParams::Info(*key);
    // A number goes out as it stands (leading zeros, empty text) when its value fits.
    if (info.maxValue >= 0 && DeviceParams::LeadingNumber(edit->text()) > info.maxValue) {
        Notice(kRangeNotice);
        // The device keeps its value; the remembered text stays the one from before the edit.
        edit->setText(*key == ParamKey::ITVTIME ? QStringLiteral("1") : QString::number(info.maxValue));
        return;
    }
    SendValue(*key, edit->text());
}

void CUserPage::OnListChosen(QComboBox* combo, int index)
{
    if (ReReadControls())
        SendValue(*KeyOf(combo), WrittenValue(combo, index));
}

void CUserPage::OnDebugClicked()
{
    if (ReReadControls())
        SendValue(ParamKey::DEBUG, DebugSwitch());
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
