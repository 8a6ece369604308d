#include "CExtendPage.h"

#include "DeviceParams.h"
#include "MsgBox.h"
#include "PageHost.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CExtendPage::CExtendPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, QStringLiteral("-> 扩展功能配置"), parent)
{
    setObjectName(QStringLiteral("extendPage"));
    QGridLayout* g = Grid();

    m_devShow = MakeCheck("devShow", QStringLiteral("【选中加载设备标识】"), QStringLiteral("A> 数据包设备标识"));
    QLabel* devShowLabel = MakeLabel(QStringLiteral("A> 数据包设备标识"), m_devShow);
    g->addWidget(devShowLabel, 0, 0);
    g->addWidget(m_devShow, 0, 1, 1, 3);
    QLabel* devShowNote = MakeHint(QStringLiteral("* 功能说明：开启后每一帧数据包前将加载当前设置的设备标识信息"));
    devShowNote->setWordWrap(true);
    g->addWidget(devShowNote, 1, 0, 1, 4);

    m_deviceId = MakeEdit(ParamKey::DEVICE, "deviceId", QStringLiteral("本机设备标识："));
    QLabel* deviceIdLabel = MakeLabel(QStringLiteral("本机设备标识："), m_deviceId);
    m_deviceHex = MakeCheck("deviceHex", QStringLiteral("HEX"), QStringLiteral("本机设备标识 HEX"));
    m_imei = MakeButton("imei", QStringLiteral("IMEI"), QStringLiteral("IMEI"));
    g->addWidget(deviceIdLabel, 2, 0, Qt::AlignRight);
    g->addWidget(m_deviceId, 2, 1);
    g->addWidget(m_deviceHex, 2, 2);
    g->addWidget(m_imei, 2, 3, Qt::AlignLeft);

    g->setRowMinimumHeight(3, 12);
    m_smsMode = MakeCheck("smsMode", QStringLiteral("【选中开启】"), QStringLiteral("B> 扩展短信数据收发模式"));
    QLabel* smsLabel = MakeLabel(QStringLiteral("B> 扩展短信数据收发模式"), m_smsMode);
    g->addWidget(smsLabel, 4, 0);
    g->addWidget(m_smsMode, 4, 1, 1, 3);
    QLabel* smsNote = MakeHint(QStringLiteral("* 功能说明：开启后本设备将作为按协议格式收发短信数据设备使用"));
    smsNote->setWordWrap(true);
    g->addWidget(smsNote, 5, 0, 1, 4);

    g->setColumnStretch(1, 1);
    g->setColumnMinimumWidth(1, 150);
    PageLayout()->addStretch();
    auto* more = MakeHint(QStringLiteral("更多扩展功能待开放..."));
    more->setObjectName(QStringLiteral("moreNote"));
    PageLayout()->addWidget(more);

    connect(m_devShow, &QCheckBox::clicked, this, &CExtendPage::OnDevShowClicked);
    connect(m_smsMode, &QCheckBox::clicked, this, &CExtendPage::OnSmsModeClicked);
    connect(m_deviceHex, &QCheckBox::clicked, this, &CExtendPage::OnHexClicked);
    connect(m_imei, &QPushButton::clicked, this, &CExtendPage::OnImeiClicked);
}

// ---------------------------------------------------------------------------------------
// User notices

void CExtendPage::OnDevShowClicked()
{
    // The IMEI button stays usable: it writes the identifier whatever the switch.
    OnPacketSwitch(m_devShow, m_deviceId, m_deviceHex, ParamKey::DEVSHOW);
}

void CExtendPage::OnSmsModeClicked()
{
    if (!ReReadControls())
        return;
    if (!m_smsMode->isChecked()) {
        SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(false));
        return;
    }
    if (MsgBox::Ask(this, QStringLiteral("将关闭原GPRS数传功能，确认开启短信模式？"))) {
        SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(true));
        return;
    }
    // Declining switches the SMS mode off on the device as well.
    SendValue(ParamKey::SMSCOM, DeviceParams::SwitchDevice(false));
    m_smsMode->setChecked(false);
}

void CExtendPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    if (edit->text() != Remembered(edit))
        WritePayload(ParamKey::DEVICE, m_deviceHex->isChecked(), edit->text());
}

void CExtendPage::OnHexClicked()
{
    // Written at once with the marker of the box's new state; the text is not converted.
    if (ReReadControls())
        WritePayload(ParamKey::DEVICE, m_deviceHex->isChecked(), m_deviceId->text());
}

void CExtendPage::OnImeiClicked()
{
    if (!ReReadControls())
        return;
    // The IMEI is decimal text: never with the "H," marker. The remembered text stays.
    m_deviceHex->setChecked(false);
    m_deviceId->setText(m_host.Imei());
    WritePayload(ParamKey::DEVICE, false, m_deviceId->text());
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CExtendPage::SetDeviceIdText(const QString& text) { m_deviceId->setText(text); }

void CExtendPage::SetDevShow(bool on)
{
    m_devShow->setChecked(on);
    m_deviceId->setEnabled(on);
    m_deviceHex->setEnabled(on);
}

void CExtendPage::SetSmsMode(bool on) { m_smsMode->setChecked(on); }
void CExtendPage::SetDeviceHex(bool hex) { m_deviceHex->setChecked(hex); }

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CExtendPage::DevShowText() const { return DeviceParams::SwitchText(m_devShow->isChecked()); }
QString CExtendPage::SmsModeText() const { return DeviceParams::SwitchText(m_smsMode->isChecked()); }
QString CExtendPage::DeviceId() const { return DeviceParams::PayloadToForm({m_deviceHex->isChecked(), m_deviceId->text()}); }
