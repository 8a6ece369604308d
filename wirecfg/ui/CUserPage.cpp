#include "CUserPage.h"

#include "CommandSet.h"
#include "DeviceParams.h"
#include "PageHost.h"
#include "ui_CUserPage.h"

namespace {

void SelectIndex(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

CUserPage::CUserPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, parent), m_ui(std::make_unique<Ui::CUserPage>())
{
    m_ui->setupUi(this);
    StyleHints();
    BindEdit(ParamKey::DUSER, m_ui->userPhone);
    BindEdit(ParamKey::DPSWD, m_ui->userPassword);
    BindShowToggle(m_ui->userPassword, m_ui->showUserPassword);
    BindCombo(ParamKey::BAUDRATE, m_ui->baudRate);
    BindCombo(ParamKey::CHECKBIT, m_ui->checkBit);
    BindCombo(ParamKey::DATABIT, m_ui->dataBit);
    BindCombo(ParamKey::BREAKBIT, m_ui->breakBit);
    BindEdit(ParamKey::ITVTIME, m_ui->packetInterval);
    BindEdit(ParamKey::MAXPACKET, m_ui->maxPacket);

    // activated: the user's choice only, so a fill never sends.
    for (QComboBox* combo : {m_ui->baudRate, m_ui->checkBit, m_ui->dataBit, m_ui->breakBit})
        connect(combo, &QComboBox::activated, this, [this, combo](int index) { OnListChosen(combo, index); });
    connect(m_ui->debug, &QCheckBox::clicked, this, &CUserPage::OnDebugClicked);
    connect(m_ui->deviceTel, &QPushButton::clicked, this, &CUserPage::OnDeviceTelClicked);
}

CUserPage::~CUserPage() = default;

void CUserPage::ClearRememberedUserTexts()
{
    ForgetRemembered(m_ui->userPhone);
    ForgetRemembered(m_ui->userPassword);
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

void CUserPage::SetUserPhoneText(const QString& text) { m_ui->userPhone->setText(text); }
void CUserPage::SetUserPasswordText(const QString& text) { m_ui->userPassword->setText(text); }
void CUserPage::SetPacketIntervalText(const QString& text) { m_ui->packetInterval->setText(text); }
void CUserPage::SetMaxPacketText(const QString& text) { m_ui->maxPacket->setText(text); }
void CUserPage::SetBaudRateIndex(int index) { SelectIndex(m_ui->baudRate, index); }
void CUserPage::SetCheckBitIndex(int index) { SelectIndex(m_ui->checkBit, index); }
void CUserPage::SetDataBitIndex(int index) { SelectIndex(m_ui->dataBit, index); }
void CUserPage::SetBreakBitIndex(int index) { SelectIndex(m_ui->breakBit, index); }
void CUserPage::SetDebug(bool on) { m_ui->debug->setChecked(on); }

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CUserPage::UserPhone() const { return m_ui->userPhone->text(); }
QString CUserPage::UserPassword() const { return m_ui->userPassword->text(); }
QString CUserPage::BaudRateText() const
{
    return DeviceParams::TextFromIndex(ParamKey::BAUDRATE, m_ui->baudRate->currentIndex());
}
QString CUserPage::CheckBitText() const
{
    return DeviceParams::TextFromIndex(ParamKey::CHECKBIT, m_ui->checkBit->currentIndex());
}
QString CUserPage::DataBitText() const
{
    return DeviceParams::TextFromIndex(ParamKey::DATABIT, m_ui->dataBit->currentIndex());
}
QString CUserPage::BreakBitText() const
{
    return DeviceParams::TextFromIndex(ParamKey::BREAKBIT, m_ui->breakBit->currentIndex());
}
QString CUserPage::PacketInterval() const { return m_ui->packetInterval->text(); }
QString CUserPage::MaxPacket() const { return m_ui->maxPacket->text(); }
QString CUserPage::DebugText() const { return DeviceParams::SwitchText(m_ui->debug->isChecked()); }
QString CUserPage::DebugSwitch() const { return DeviceParams::SwitchDevice(m_ui->debug->isChecked()); }
