#include "CExtendPage.h"

#include "DeviceParams.h"
#include "MsgBox.h"
#include "PageHost.h"
#include "ui_CExtendPage.h"

CExtendPage::CExtendPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, parent), m_ui(std::make_unique<Ui::CExtendPage>())
{
    m_ui->setupUi(this);
    StyleHints();
    BindEdit(ParamKey::DEVICE, m_ui->deviceId);
    BindHex(ParamKey::DEVICE, m_ui->deviceHex);
    BindSwitch(ParamKey::DEVSHOW, m_ui->devShow);
    BindSwitch(ParamKey::SMSCOM, m_ui->smsMode);

    connect(m_ui->devShow, &QCheckBox::clicked, this, &CExtendPage::OnDevShowClicked);
    connect(m_ui->smsMode, &QCheckBox::clicked, this, &CExtendPage::OnSmsModeClicked);
    connect(m_ui->deviceHex, &QCheckBox::clicked, this, &CExtendPage::OnHexClicked);
    connect(m_ui->imei, &QPushButton::clicked, this, &CExtendPage::OnImeiClicked);
}

CExtendPage::~CExtendPage() = default;

// ---------------------------------------------------------------------------------------
// User notices

void CExtendPage::OnDevShowClicked()
{
    // The IMEI button stays usable: it writes the identifier whatever the switch.
    OnPacketSwitch(m_ui->devShow, m_ui->deviceId, m_ui->deviceHex, ParamKey::DEVSHOW);
}

void CExtendPage::OnSmsModeClicked()
{
    if (!ReReadControls())
        return;
    if (!m_ui->smsMode->isChecked()) {
        SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(false));
        return;
    }
    if (MsgBox::Ask(this, QStringLiteral("将关闭原GPRS数传功能，确认开启短信模式？"))) {
        SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(true));
        return;
    }
    // Declining switches the SMS mode off on the device as well.
    SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(false));
    m_ui->smsMode->setChecked(false);
}

void CExtendPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    if (edit->text() != Remembered(edit))
        WritePayload(ParamKey::DEVICE, m_ui->deviceHex->isChecked(), edit->text());
}

void CExtendPage::OnHexClicked()
{
    // Written at once with the marker of the box's new state; the text is not converted.
    if (ReReadControls())
        WritePayload(ParamKey::DEVICE, m_ui->deviceHex->isChecked(), m_ui->deviceId->text());
}

void CExtendPage::OnImeiClicked()
{
    if (!ReReadControls())
        return;
    // The IMEI is decimal text: never with the "H," marker. The remembered text stays.
    m_ui->deviceHex->setChecked(false);
    m_ui->deviceId->setText(m_host.Imei());
    WritePayload(ParamKey::DEVICE, false, m_ui->deviceId->text());
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CExtendPage::OnSwitchFilled(ParamKey key, bool on)
{
    if (key != ParamKey::DEVSHOW)
        return;
    m_ui->deviceId->setEnabled(on);
    m_ui->deviceHex->setEnabled(on);
}
