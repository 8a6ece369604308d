#include "CWorkPage.h"

#include "DeviceParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

enum WorkModeIndex { ModeOnline = 0, ModeTriggered = 1, ModeStandby = 2 };

const QString kSmsReminder = QStringLiteral("短信唤醒方式请设置用户电话为11位手机号码，用户密码为6位数字有效！");
const QString kRingReminder = QStringLiteral("来电唤醒方式请设置用户电话为11位手机号码有效！");

}  // namespace

CWorkPage::CWorkPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, QStringLiteral("-> 工作参数配置"), parent)
{
    setObjectName(QStringLiteral("workPage"));
    QGridLayout* g = Grid();
    auto hexBox = [this](const char* name, const QString& accessibleName) {
        return MakeCheck(name, QStringLiteral("HEX"), accessibleName);
    };

    // Row 1: work mode and, beside it, the trigger sources.
    m_workMode = MakeCombo("workMode", QStringLiteral("1> 工作方式"),
                           {QStringLiteral("实时在线"), QStringLiteral("触发上线"), QStringLiteral("休眠待机")});
    g->addWidget(MakeLabel(QStringLiteral("1> 工作方式"), m_workMode, "workModeLabel"), 0, 0);
    g->addWidget(m_workMode, 0, 1);
    m_dataTrigger = MakeCheck("dataTrigger", QStringLiteral("数据上线"), QStringLiteral("数据上线"));
    m_smsTrigger = MakeCheck("smsTrigger", QStringLiteral("短信上线"), QStringLiteral("短信上线"));
    m_ringTrigger = MakeCheck("ringTrigger", QStringLiteral("来电上线"), QStringLiteral("来电上线"));
    auto* triggers = new QHBoxLayout;
    triggers->setSpacing(4);
    triggers->addWidget(m_dataTrigger);
    triggers->addWidget(m_smsTrigger);
    triggers->addWidget(m_ringTrigger);
    triggers->addStretch();
    // The trigger boxes take a line of their own under the list: the page is narrow.
    g->addLayout(triggers, 1, 1, 1, 3);

    // Row 2: registration switch.
    m_regEnable = MakeCheck("regEnable", QStringLiteral("【选中开启】"), QStringLiteral("2> 上线发送注册包功能"));
    g->addWidget(MakeLabel(QStringLiteral("2> 上线发送注册包功能"), m_regEnable, "regEnableLabel"), 2, 0);
    g->addWidget(m_regEnable, 2, 1, 1, 3);

    // Row 3: registration packet.
    m_regData = MakeEdit(ParamKey::REGDATA, "regData", QStringLiteral("3> 自定义注册包内容"));
    m_regHex = hexBox("regHex", QStringLiteral("3> 自定义注册包内容 HEX"));
    g->addWidget(MakeLabel(QStringLiteral("3> 自定义注册包内容"), m_regData, "regDataLabel"), 3, 0);
    g->addWidget(m_regData, 3, 1, 1, 2);
    g->addWidget(m_regHex, 3, 3);

    // Rows 4 to 7: the two layouts share the places; the unit of row 4 is always shown.
    m_heartTime = MakeEdit(ParamKey::HEARTTIME, "heartTime", QStringLiteral("4> 心跳包发送间隔时间"));
    m_heartTimeLabel = MakeLabel(QStringLiteral("4> 心跳包发送间隔时间"), m_heartTime, "heartTimeLabel");
    m_idleTime = MakeEdit(ParamKey::IDLETIME, "idleTime", QStringLiteral("4> 空闲自动下线时间"));
    m_idleTimeLabel = MakeLabel(QStringLiteral("4> 空闲自动下线时间"), m_idleTime, "idleTimeLabel");
    g->addWidget(m_heartTimeLabel, 4, 0);
    g->addWidget(m_idleTimeLabel, 4, 0);
    g->addWidget(m_heartTime, 4, 1);
    g->addWidget(m_idleTime, 4, 1);
    g->addWidget(MakeHint(QStringLiteral("秒")), 4, 2);

    m_heartData = MakeEdit(ParamKey::HEARTDATA, "heartData", QStringLiteral("5> 自定义心跳包内容"));
    m_heartDataLabel = MakeLabel(QStringLiteral("5> 自定义心跳包内容"), m_heartData, "heartDataLabel");
    m_heartHex = hexBox("heartHex", QStringLiteral("5> 自定义心跳包内容 HEX"));
    m_shutEnable = MakeCheck("shutEnable", QStringLiteral("【选中开启】"), QStringLiteral("5> 下线发送注销包功能"));
    m_shutEnableLabel = MakeLabel(QStringLiteral("5> 下线发送注销包功能"), m_shutEnable, "shutEnableLabel");
    g->addWidget(m_heartDataLabel, 5, 0);
    g->addWidget(m_shutEnableLabel, 5, 0);
    g->addWidget(m_heartData, 5, 1, 1, 2);
    g->addWidget(m_shutEnable, 5, 1, 1, 2);
    g->addWidget(m_heartHex, 5, 3);

    m_reconnectInterval = MakeEdit(ParamKey::RECNTIME, "reconnectInterval", QStringLiteral("6> 掉线重连间隔时间"));
    m_reconnectIntervalLabel = MakeLabel(QStringLiteral("6> 掉线重连间隔时间"), m_reconnectInterval, "reconnectIntervalLabel");
    m_reconnectUnit = MakeHint(QStringLiteral("秒"));
    m_reconnectUnit->setObjectName(QStringLiteral("reconnectUnit"));
    m_shutData = MakeEdit(ParamKey::SHUTDATA, "shutData", QStringLiteral("6> 自定义注销包内容"));
    m_shutDataLabel = MakeLabel(QStringLiteral("6> 自定义注销包内容"), m_shutData, "shutDataLabel");
    m_shutHex = hexBox("shutHex", QStringLiteral("6> 自定义注销包内容 HEX"));
    g->addWidget(m_reconnectIntervalLabel, 6, 0);
    g->addWidget(m_shutDataLabel, 6, 0);
    g->addWidget(m_reconnectInterval, 6, 1);
    g->addWidget(m_reconnectUnit, 6, 2);
    g->addWidget(m_shutData, 6, 1, 1, 2);
    g->addWidget(m_shutHex, 6, 3);

    m_reconnectMax = MakeEdit(ParamKey::RECNTMAX, "reconnectMax", QStringLiteral("7> 掉线重连最大次数"));
    m_reconnectMaxLabel = MakeLabel(QStringLiteral("7> 掉线重连最大次数"), m_reconnectMax, "reconnectMaxLabel");
    m_reconnectMaxNote = MakeHint(QStringLiteral("次【设置为0表示无限次重连】"));
    m_reconnectMaxNote->setObjectName(QStringLiteral("reconnectMaxNote"));
    g->addWidget(m_reconnectMaxLabel, 7, 0);
    g->addWidget(m_reconnectMax, 7, 1);
    g->addWidget(m_reconnectMaxNote, 7, 2, 1, 2);

    for (QWidget* w : std::initializer_list<QWidget*>{m_workMode, m_heartTime, m_idleTime, m_reconnectInterval,
                                                      m_reconnectMax})
        w->setFixedWidth(110);
    g->setColumnStretch(2, 1);
    PageLayout()->addStretch();

    m_dataFields[0] = {m_regData, m_regHex};
    m_dataFields[1] = {m_heartData, m_heartHex};
    m_dataFields[2] = {m_shutData, m_shutHex};

    // Starting look: the always-online rows with the trigger boxes shown as laid out, the
    // triggered rows and the log-off HEX box hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{m_idleTimeLabel, m_idleTime, m_shutEnableLabel, m_shutEnable,
                                                      m_shutDataLabel, m_shutData, m_shutHex})
        w->setVisible(false);

    connect(m_workMode, &QComboBox::activated, this, &CWorkPage::OnWorkModeChosen);
    connect(m_dataTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_dataTrigger, "DATAON", "DATAOFF", QString()); });
    connect(m_smsTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_smsTrigger, "SMSON", "SMSOFF", kSmsReminder); });
    connect(m_ringTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_ringTrigger, "RINGON", "RINGOFF", kRingReminder); });
    connect(m_regEnable, &QCheckBox::clicked, this, &CWorkPage::OnRegEnableClicked);
    connect(m_shutEnable, &QCheckBox::clicked, this, &CWorkPage::OnShutEnableClicked);
    for (const DataField& field : m_dataFields)
        connect(field.hex, &QCheckBox::clicked, this, [this, &field] { OnHexClicked(field); });
}

const CWorkPage::DataField* CWorkPage::FindDataField(const QObject* control) const
{
    for (const DataField& field : m_dataFields)
        if (field.edit == control || field.hex == control)
            return &field;
    return nullptr;
}

void CWorkPage::ApplyOnlineLayout()
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_heartTimeLabel, m_heartTime, m_heartDataLabel, m_heartData, m_heartHex, m_reconnectIntervalLabel,
             m_reconnectInterval, m_reconnectUnit, m_reconnectMaxLabel, m_reconnectMax, m_reconnectMaxNote})
        w->setVisible(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_dataTrigger, m_smsTrigger, m_ringTrigger, m_idleTimeLabel,
                                                      m_idleTime, m_shutEnableLabel, m_shutEnable, m_shutDataLabel,
                                                      m_shutData, m_shutHex})
        w->setVisible(false);
}

void CWorkPage::ApplyTriggeredLayout()
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_heartTimeLabel, m_heartTime, m_heartDataLabel, m_heartData, m_heartHex, m_reconnectIntervalLabel,
             m_reconnectInterval, m_reconnectUnit, m_reconnectMaxLabel, m_reconnectMax, m_reconnectMaxNote})
        w->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{m_dataTrigger, m_smsTrigger, m_ringTrigger, m_idleTimeLabel,
                                                      m_idleTime, m_shutEnableLabel, m_shutEnable, m_shutDataLabel,
                                                      m_shutData, m_shutHex})
        w->setVisible(true);
}

// ---------------------------------------------------------------------------------------
// User notices

void CWorkPage::OnWorkModeChosen(int index)
{
    if (!ReReadControls())
        return;
    switch (index) {
    case ModeOnline:
        ApplyOnlineLayout();
        SendValue(ParamKey::WORKTYPE, QStringLiteral("ONLINE"));
        break;
    case ModeTriggered:
        // The device learns of the triggered mode only through the trigger boxes.
        ApplyTriggeredLayout();
        break;
    case ModeStandby:
        SendValue(ParamKey::WORKTYPE, QStringLiteral("NONE"));
        break;
    default:
        break;
    }
}

void CWorkPage::OnTriggerClicked(QCheckBox* box, const char* on, const char* off, const QString& reminder)
{
    if (!ReReadControls())
        return;
    if (!box->isChecked()) {
        SendValue(ParamKey::WORKTYPE, QLatin1String(off));
        return;
    }
    SendValue(ParamKey::WORKTYPE, QLatin1String(on));
    // A reminder only: the user phone and password are not looked at.
    if (!reminder.isEmpty())
        Notice(reminder);
}

void CWorkPage::OnRegEnableClicked()
{
    OnPacketSwitch(m_regEnable, m_regData, m_regHex, ParamKey::REGENABLE);
}

void CWorkPage::OnShutEnableClicked()
{
    OnPacketSwitch(m_shutEnable, m_shutData, m_shutHex, ParamKey::SHUTENABLE);
}

void CWorkPage::OnHexClicked(const DataField& field)
{
    // The text is written at once with the marker of the box's new state; the text itself
    // is not converted: "H," only tells the device that it holds hex digits.
    if (ReReadControls())
        WritePayload(*KeyOf(field.edit), field.hex->isChecked(), field.edit->text());
}

void CWorkPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    const auto key = KeyOf(edit);
    if (!key || edit->text() == Remembered(edit))
        return;
    if (const DataField* field = FindDataField(edit)) {
        WritePayload(*key, field->hex->isChecked(), edit->text());
        return;
    }
    const qint64 largest = DeviceParams::Info(*key).maxValue;
    if (largest >= 0 && DeviceParams::LeadingNumber(edit->text()) > largest) {
        Notice(kRangeNotice);
        edit->clear();
        return;
    }
    SendValue(*key, edit->text());
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CWorkPage::SetRegDataText(const QString& text) { m_regData->setText(text); }
void CWorkPage::SetHeartTimeText(const QString& text) { m_heartTime->setText(text); }
void CWorkPage::SetHeartDataText(const QString& text) { m_heartData->setText(text); }
void CWorkPage::SetReconnectIntervalText(const QString& text) { m_reconnectInterval->setText(text); }
void CWorkPage::SetReconnectMaxText(const QString& text) { m_reconnectMax->setText(text); }
void CWorkPage::SetIdleTimeText(const QString& text) { m_idleTime->setText(text); }
void CWorkPage::SetShutDataText(const QString& text) { m_shutData->setText(text); }

void CWorkPage::ClearTriggers()
{
    m_dataTrigger->setChecked(false);
    m_smsTrigger->setChecked(false);
    m_ringTrigger->setChecked(false);
}

void CWorkPage::SetWorkMode(int code)
{
    switch (code) {
    case DeviceParams::WorkOnline:
        m_workMode->setCurrentIndex(ModeOnline);
        ClearTriggers();
        ApplyOnlineLayout();
        break;
    case DeviceParams::WorkData:
    case DeviceParams::WorkSms:
    case DeviceParams::WorkRing: {
        m_workMode->setCurrentIndex(ModeTriggered);
        QCheckBox* box = code == DeviceParams::WorkData ? m_dataTrigger
                       : code == DeviceParams::WorkSms  ? m_smsTrigger
                                                        : m_ringTrigger;
        box->setChecked(true);
        ApplyTriggeredLayout();
        break;
    }
    case DeviceParams::WorkNone:
        m_workMode->setCurrentIndex(ModeStandby);
        ClearTriggers();
        break;
    default:
        break;
    }
}

void CWorkPage::SetRegEnable(bool on)
{
    m_regEnable->setChecked(on);
    m_regData->setEnabled(on);
    m_regHex->setEnabled(on);
}

void CWorkPage::SetShutEnable(bool on)
{
    m_shutEnable->setChecked(on);
    m_shutData->setEnabled(on);
    m_shutHex->setEnabled(on);
}

void CWorkPage::SetRegHex(bool hex) { m_regHex->setChecked(hex); }
void CWorkPage::SetHeartHex(bool hex) { m_heartHex->setChecked(hex); }
void CWorkPage::SetShutHex(bool hex) { m_shutHex->setChecked(hex); }

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CWorkPage::WorkModeText() const
{
    return DeviceParams::WorkModeText(m_workMode->currentIndex(), {m_dataTrigger->isChecked(),
                                                                   m_smsTrigger->isChecked(),
                                                                   m_ringTrigger->isChecked()});
}

QString CWorkPage::RegEnableText() const { return DeviceParams::SwitchText(m_regEnable->isChecked()); }
QString CWorkPage::ShutEnableText() const { return DeviceParams::SwitchText(m_shutEnable->isChecked()); }
QString CWorkPage::RegData() const { return DeviceParams::PayloadToForm({m_regHex->isChecked(), m_regData->text()}); }
QString CWorkPage::HeartData() const { return DeviceParams::PayloadToForm({m_heartHex->isChecked(), m_heartData->text()}); }
QString CWorkPage::ShutData() const { return DeviceParams::PayloadToForm({m_shutHex->isChecked(), m_shutData->text()}); }
QString CWorkPage::HeartTime() const { return m_heartTime->text(); }
QString CWorkPage::ReconnectInterval() const { return m_reconnectInterval->text(); }
QString CWorkPage::ReconnectMax() const { return m_reconnectMax->text(); }
QString CWorkPage::IdleTime() const { return m_idleTime->text(); }
