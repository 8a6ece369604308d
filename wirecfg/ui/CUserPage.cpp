#include "CUserPage.h"

#include "CommandSet.h"
#include "DeviceParams.h"
#include "PageHost.h"
#include "ParamCheck.h"
#include "ui_CUserPage.h"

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
    BindSwitch(ParamKey::DEBUG, m_ui->debug);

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
    // A number goes out as it stands (leading zeros, empty text) when its value fits.
    if (!ParamCheck::InRange(*key, edit->text())) {
        Notice(kRangeNotice);
        // The device keeps its value; the remembered text stays the one from before the edit.
        edit->setText(*key == ParamKey::ITVTIME ? QStringLiteral("1")
                                                : QString::number(DeviceParams::Info(*key).maxValue));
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
        SendValue(ParamKey::DEBUG, DeviceParams::SwitchDevice(m_ui->debug->isChecked()));
}

void CUserPage::OnDeviceTelClicked()
{
    // The device answers with an SMS to the user; its reply on the line is not looked at.
    SendLine(CommandSet::BuildCommand("TEL"));
    m_host.SetStatusText(QStringLiteral("短信已发送，请查收！"));
}
