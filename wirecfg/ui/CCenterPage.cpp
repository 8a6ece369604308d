#include "CCenterPage.h"

#include "IpAddressEdit.h"
#include "PageHost.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>

namespace {

const QString kPrimaryCenterEntry = QStringLiteral("主数据中心地址");
const QString kSecondaryCenterEntry = QStringLiteral("远程升级用户名");
const QString kPrimaryPortCaption = QStringLiteral("6> 主数据中心端口号码");
const QString kSecondaryPortCaption = QStringLiteral("6> 远程升级用户密码");
const QString kProtocolCaption = QStringLiteral("7> 主数据中心传输协议");
const QString kPrimaryDnsEntry = QStringLiteral("主DNS服务器IP地址");
const QString kSecondaryDnsEntry = QStringLiteral("远程升级服务器IP地址");

}  // namespace

CCenterPage::CCenterPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, QStringLiteral("-> 数据中心配置"), parent)
{
    setObjectName(QStringLiteral("centerPage"));
    QGridLayout* g = Grid();
    // A numbered selector standing where a row's label would be.
    auto numbered = [this](const QString& number, QComboBox* combo) {
        auto* cell = new QWidget(this);
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        QLabel* label = MakeLabel(number);
        label->setBuddy(combo);
        h->addWidget(label);
        combo->setParent(cell);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        h->addWidget(combo, 1);
        return cell;
    };

    m_apn = MakeEdit(ParamKey::GNOD, "apn", QStringLiteral("1> GPRS接入点名称"));
    g->addWidget(MakeLabel(QStringLiteral("1> GPRS接入点名称"), m_apn), 0, 0);
    g->addWidget(m_apn, 0, 1);
    g->addWidget(MakeHint(QStringLiteral("【中国移动CMNET 中国联通UNINET】")), 0, 2);

    m_gprsUser = MakeEdit(ParamKey::GUSER, "gprsUser", QStringLiteral("2> GPRS接入用户名"));
    g->addWidget(MakeLabel(QStringLiteral("2> GPRS接入用户名"), m_gprsUser), 1, 0);
    g->addWidget(m_gprsUser, 1, 1);
    g->addWidget(MakeHint(QStringLiteral("* 默认空，如变更由网络运营商提供")), 1, 2);

    m_gprsPassword = MakeEdit(ParamKey::GPSWD, "gprsPassword", QStringLiteral("3> GPRS接入密码"));
    g->addWidget(MakeLabel(QStringLiteral("3> GPRS接入密码"), m_gprsPassword), 2, 0);
    g->addWidget(WithShowToggle(m_gprsPassword, "showGprsPassword", QStringLiteral("显示GPRS接入密码")), 2, 1);
    g->addWidget(MakeHint(QStringLiteral("* 默认空，如变更由网络运营商提供")), 2, 2);

    m_dnsChoice = MakeCombo("dnsChoice", QStringLiteral("4> DNS服务器选择"), {kPrimaryDnsEntry, kSecondaryDnsEntry});
    g->addWidget(numbered(QStringLiteral("4>"), m_dnsChoice), 3, 0);
    m_dnsAddress = new IpAddressEdit(this);
    m_dnsAddress->setObjectName(QStringLiteral("dnsAddress"));
    m_dnsAddress->setAccessibleName(QStringLiteral("DNS服务器IP地址"));
    m_dnsAddress->setAccessibleDescription(QStringLiteral("【域名解析地址】"));
    g->addWidget(m_dnsAddress, 3, 1);
    g->addWidget(MakeHint(QStringLiteral("【域名解析地址】")), 3, 2);

    m_centerChoice = MakeCombo("centerChoice", QStringLiteral("5> 数据中心选择"), {kPrimaryCenterEntry, kSecondaryCenterEntry});
    g->addWidget(numbered(QStringLiteral("5>"), m_centerChoice), 4, 0);
    // The address and port edits serve both centers; the primary's facts stand for both.
    m_centerAddress = MakeEdit(ParamKey::PCENTERADDR, "centerAddress", QStringLiteral("数据中心地址"));
    g->addWidget(m_centerAddress, 4, 1, 1, 2);

    // The primary and secondary captions share one place; the center choice shows one.
    m_centerPort = MakeEdit(ParamKey::PCENTERPORT, "centerPort", kSecondaryPortCaption);
    m_primaryPortLabel = MakeLabel(kPrimaryPortCaption, m_centerPort);
    m_primaryPortLabel->setObjectName(QStringLiteral("primaryPortLabel"));
    m_secondaryPortLabel = MakeLabel(kSecondaryPortCaption, m_centerPort);
    m_secondaryPortLabel->setObjectName(QStringLiteral("secondaryPortLabel"));
    g->addWidget(m_primaryPortLabel, 5, 0);
    g->addWidget(m_secondaryPortLabel, 5, 0);
    g->addWidget(m_centerPort, 5, 1);

    m_protocol = MakeCombo(ParamKey::PCENTERPROTOCOL, "protocol", kProtocolCaption);
    m_primaryProtocolLabel = MakeLabel(kProtocolCaption, m_protocol);
    m_primaryProtocolLabel->setObjectName(QStringLiteral("primaryProtocolLabel"));
    m_secondaryProtocolLabel = MakeLabel(kProtocolCaption, m_protocol);
    m_secondaryProtocolLabel->setObjectName(QStringLiteral("secondaryProtocolLabel"));
    g->addWidget(m_primaryProtocolLabel, 6, 0);
    g->addWidget(m_secondaryProtocolLabel, 6, 0);
    g->addWidget(m_protocol, 6, 1);

    // Until a center is chosen the controls act on the secondary center: show its captions.
    ShowCenterLabels(false);

    for (QWidget* w : std::initializer_list<QWidget*>{m_apn, m_gprsUser, m_centerPort, m_protocol})
        w->setFixedWidth(140);
    g->setColumnStretch(2, 1);
    PageLayout()->addStretch();

    connect(m_protocol, &QComboBox::activated, this, &CCenterPage::OnProtocolChosen);
    connect(m_centerChoice, &QComboBox::activated, this, &CCenterPage::OnCenterChosen);
    connect(m_dnsChoice, &QComboBox::activated, this, &CCenterPage::OnDnsChosen);
    connect(m_dnsAddress, &IpAddressEdit::FieldChanged, this, &CCenterPage::OnDnsAddressChanged);
}

bool CCenterPage::PrimaryChosen() const { return m_centerChoice->currentIndex() == 0; }
ParamKey CCenterPage::AddressKey() const { return PrimaryChosen() ? ParamKey::PCENTERADDR : ParamKey::SCENTERADDR; }
ParamKey CCenterPage::PortKey() const { return PrimaryChosen() ? ParamKey::PCENTERPORT : ParamKey::SCENTERPORT; }
ParamKey CCenterPage::ProtocolKey() const { return PrimaryChosen() ? ParamKey::PCENTERPROTOCOL : ParamKey::SCENTERPROTOCOL; }

void CCenterPage::ShowCenterLabels(bool primary)
{
    m_primaryPortLabel->setVisible(primary);
    m_primaryProtocolLabel->setVisible(primary);
    m_secondaryPortLabel->setVisible(!primary);
    m_secondaryProtocolLabel->setVisible(!primary);
    m_centerPort->setAccessibleName(primary ? kPrimaryPortCaption : kSecondaryPortCaption);
}

// ---------------------------------------------------------------------------------------
// User notices

void CCenterPage::Remember(QLineEdit* edit)
{
    // The chosen center's texts are the remembered values of its address and port.
    if (edit == m_centerAddress)
        m_host.SetCenterText(AddressKey(), edit->text());
    else if (edit == m_centerPort)
        m_host.SetCenterText(PortKey(), edit->text());
    else
        CParamPage::Remember(edit);
}

void CCenterPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    const QString text = edit->text();
    if (edit == m_centerPort) {
        // The range comes first: an unchanged port above the largest is refused too.
        if (DeviceParams::LeadingNumber(text) > DeviceParams::Info(PortKey()).maxValue) {
            Notice(kRangeNotice);
            edit->clear();
            return;
        }
    }
    if (edit == m_centerAddress || edit == m_centerPort) {
        const ParamKey key = edit == m_centerAddress ? AddressKey() : PortKey();
        if (text == m_host.CenterText(key))
            return;
        SendValue(key, text);
        m_host.SetCenterText(key, text);
        return;
    }
    const auto key = KeyOf(edit);
    if (key && text != Remembered(edit))
        SendValue(*key, text);
}

void CCenterPage::OnProtocolChosen(int index)
{
    if (!ReReadControls())
        return;
    const QString protocol = WrittenValue(m_protocol, index);
    const ParamKey key = ProtocolKey();
    m_host.SetCenterText(key, protocol);
    SendValue(key, protocol);
}

void CCenterPage::OnCenterChosen(int index)
{
    if (!ReReadControls())
        return;
    // The values shown are those the device holds already: nothing is sent.
    const bool primary = index == 0;
    ShowCenterLabels(primary);
    m_centerAddress->setAccessibleName(primary ? kPrimaryCenterEntry : kSecondaryCenterEntry);
    m_centerAddress->setText(m_host.CenterText(AddressKey()));
    m_centerPort->setText(m_host.CenterText(PortKey()));
    const int protocol = DeviceParams::IndexFromReadBack(ProtocolKey(), m_host.CenterText(ProtocolKey()));
    if (protocol >= 0)
        m_protocol->setCurrentIndex(protocol);
}

void CCenterPage::ShowDnsText(const QString& text)
{
    // Only a text with all four numbers changes the control; otherwise it keeps its address.
    if (const auto parts = DeviceParams::ParseDottedQuad(text))
        m_dnsAddress->SetAddress(*parts);
}

void CCenterPage::OnDnsChosen(int index)
{
    if (!ReReadControls())
        return;
    const bool primary = index == 0;
    m_dnsAddress->setAccessibleName(primary ? kPrimaryDnsEntry : kSecondaryDnsEntry);
    ShowDnsText(primary ? m_primaryDns : m_secondaryDns);
}

void CCenterPage::OnDnsAddressChanged()
{
    if (!ReReadControls())
        return;
    if (m_dnsAddress->IsBlank())
        return;
    // Sent on every change the control reports, without comparing with the stored text.
    const QString address = DeviceParams::FormatDottedQuad(m_dnsAddress->Values());
    if (m_dnsChoice->currentIndex() == 0) {
        SendValue(ParamKey::PDNSIP, address);
        m_primaryDns = address;
    } else {
        SendValue(ParamKey::SDNSIP, address);
        m_secondaryDns = address;
    }
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CCenterPage::SetApnText(const QString& text) { m_apn->setText(text); }
void CCenterPage::SetGprsUserText(const QString& text) { m_gprsUser->setText(text); }
void CCenterPage::SetGprsPasswordText(const QString& text) { m_gprsPassword->setText(text); }
void CCenterPage::SetCenterAddressText(const QString& text) { m_centerAddress->setText(text); }
void CCenterPage::SetCenterPortText(const QString& text) { m_centerPort->setText(text); }

void CCenterPage::SetPrimaryDns(const QString& text)
{
    m_primaryDns = text;
    if (const auto parts = DeviceParams::ParseDottedQuad(text)) {
        m_dnsChoice->setCurrentIndex(0);
        m_dnsAddress->setAccessibleName(kPrimaryDnsEntry);
        m_dnsAddress->SetAddress(*parts);
    }
}

void CCenterPage::SetSecondaryDns(const QString& text)
{
    m_secondaryDns = text;
}

void CCenterPage::SetProtocolIndex(int index)
{
    m_protocol->setCurrentIndex(index >= 0 && index < m_protocol->count() ? index : -1);
}

void CCenterPage::SetCenterChoice(const QString& choice)
{
    if (choice == QLatin1String("1")) {
        m_centerChoice->setCurrentIndex(0);
        ShowCenterLabels(true);
        m_centerAddress->setAccessibleName(kPrimaryCenterEntry);
        // The controls show the center now chosen, whatever center they showed before.
        m_centerAddress->setText(m_host.CenterText(ParamKey::PCENTERADDR));
        m_centerPort->setText(m_host.CenterText(ParamKey::PCENTERPORT));
        SetProtocolIndex(DeviceParams::IndexFromReadBack(ParamKey::PCENTERPROTOCOL,
                                                         m_host.CenterText(ParamKey::PCENTERPROTOCOL)));
    } else {
        m_centerChoice->setCurrentIndex(1);
        m_centerAddress->setAccessibleName(kSecondaryCenterEntry);
    }
}

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CCenterPage::Apn() const { return m_apn->text(); }
QString CCenterPage::GprsUser() const { return m_gprsUser->text(); }
QString CCenterPage::GprsPassword() const { return m_gprsPassword->text(); }
QString CCenterPage::CenterAddressText() const { return m_centerAddress->text(); }
QString CCenterPage::CenterPortText() const { return m_centerPort->text(); }
int CCenterPage::ProtocolIndex() const { return m_protocol->currentIndex(); }
