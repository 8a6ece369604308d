#include "CCenterPage.h"

#include "IpAddressEdit.h"
#include "PageHost.h"
#include "ui_CCenterPage.h"

namespace {

const QString kPrimaryCenterEntry = QStringLiteral("主数据中心地址");
const QString kSecondaryCenterEntry = QStringLiteral("远程升级用户名");
const QString kPrimaryPortCaption = QStringLiteral("6> 主数据中心端口号码");
const QString kSecondaryPortCaption = QStringLiteral("6> 远程升级用户密码");
const QString kPrimaryDnsEntry = QStringLiteral("主DNS服务器IP地址");
const QString kSecondaryDnsEntry = QStringLiteral("远程升级服务器IP地址");

}  // namespace

CCenterPage::CCenterPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, parent), m_ui(std::make_unique<Ui::CCenterPage>())
{
    m_ui->setupUi(this);
    StyleHints();
    BindEdit(ParamKey::GNOD, m_ui->apn);
    BindEdit(ParamKey::GUSER, m_ui->gprsUser);
    BindEdit(ParamKey::GPSWD, m_ui->gprsPassword);
    BindShowToggle(m_ui->gprsPassword, m_ui->showGprsPassword);
    WatchList(m_ui->dnsChoice);
    WatchList(m_ui->centerChoice);
    // The address and port edits serve both centers; the primary's facts stand for both.
    BindEdit(ParamKey::PCENTERADDR, m_ui->centerAddress);
    BindEdit(ParamKey::PCENTERPORT, m_ui->centerPort);
    BindCombo(ParamKey::PCENTERPROTOCOL, m_ui->protocol);

    // Until a center is chosen the controls act on the secondary center: show its captions.
    ShowCenterLabels(false);

    connect(m_ui->protocol, &QComboBox::activated, this, &CCenterPage::OnProtocolChosen);
    connect(m_ui->centerChoice, &QComboBox::activated, this, &CCenterPage::OnCenterChosen);
    connect(m_ui->dnsChoice, &QComboBox::activated, this, &CCenterPage::OnDnsChosen);
    connect(m_ui->dnsAddress, &IpAddressEdit::FieldChanged, this, &CCenterPage::OnDnsAddressChanged);
}

CCenterPage::~CCenterPage() = default;

bool CCenterPage::PrimaryChosen() const { return m_ui->centerChoice->currentIndex() == 0; }
ParamKey CCenterPage::AddressKey() const { return PrimaryChosen() ? ParamKey::PCENTERADDR : ParamKey::SCENTERADDR; }
ParamKey CCenterPage::PortKey() const { return PrimaryChosen() ? ParamKey::PCENTERPORT : ParamKey::SCENTERPORT; }
ParamKey CCenterPage::ProtocolKey() const
{
    return PrimaryChosen() ? ParamKey::PCENTERPROTOCOL : ParamKey::SCENTERPROTOCOL;
}

void CCenterPage::ShowCenterLabels(bool primary)
{
    m_ui->primaryPortLabel->setVisible(primary);
    m_ui->primaryProtocolLabel->setVisible(primary);
    m_ui->secondaryPortLabel->setVisible(!primary);
    m_ui->secondaryProtocolLabel->setVisible(!primary);
    m_ui->centerPort->setAccessibleName(primary ? kPrimaryPortCaption : kSecondaryPortCaption);
}

// ---------------------------------------------------------------------------------------
// User notices

void CCenterPage::Remember(QLineEdit* edit)
{
    // The chosen center's texts are the remembered values of its address and port.
    if (edit == m_ui->centerAddress)
        m_host.SetCenterText(AddressKey(), edit->text());
    else if (edit == m_ui->centerPort)
        m_host.SetCenterText(PortKey(), edit->text());
    else
        CParamPage::Remember(edit);
}

void CCenterPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    const QString text = edit->text();
    if (edit == m_ui->centerPort) {
        // The range comes first: an unchanged port above the largest is refused too.
        if (DeviceParams::LeadingNumber(text) > DeviceParams::Info(PortKey()).maxValue) {
            Notice(kRangeNotice);
            edit->clear();
            return;
        }
    }
    if (edit == m_ui->centerAddress || edit == m_ui->centerPort) {
        const ParamKey key = edit == m_ui->centerAddress ? AddressKey() : PortKey();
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
    const QString protocol = WrittenValue(m_ui->protocol, index);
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
    m_ui->centerAddress->setAccessibleName(primary ? kPrimaryCenterEntry : kSecondaryCenterEntry);
    m_ui->centerAddress->setText(m_host.CenterText(AddressKey()));
    m_ui->centerPort->setText(m_host.CenterText(PortKey()));
    const int protocol = DeviceParams::IndexFromReadBack(ProtocolKey(), m_host.CenterText(ProtocolKey()));
    if (protocol >= 0)
        m_ui->protocol->setCurrentIndex(protocol);
}

void CCenterPage::ShowDnsText(const QString& text)
{
    // Only a text with all four numbers changes the control; otherwise it keeps its address.
    if (const auto parts = DeviceParams::ParseDottedQuad(text))
        m_ui->dnsAddress->SetAddress(*parts);
}

void CCenterPage::OnDnsChosen(int index)
{
    if (!ReReadControls())
        return;
    const bool primary = index == 0;
    m_ui->dnsAddress->setAccessibleName(primary ? kPrimaryDnsEntry : kSecondaryDnsEntry);
    ShowDnsText(primary ? m_primaryDns : m_secondaryDns);
}

void CCenterPage::OnDnsAddressChanged()
{
    if (!ReReadControls())
        return;
    if (m_ui->dnsAddress->IsBlank())
        return;
    // Sent on every change the control reports, without comparing with the stored text.
    const QString address = DeviceParams::FormatDottedQuad(m_ui->dnsAddress->Values());
    if (m_ui->dnsChoice->currentIndex() == 0) {
        SendValue(ParamKey::PDNSIP, address);
        m_primaryDns = address;
    } else {
        SendValue(ParamKey::SDNSIP, address);
        m_secondaryDns = address;
    }
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CCenterPage::SetApnText(const QString& text) { m_ui->apn->setText(text); }
void CCenterPage::SetGprsUserText(const QString& text) { m_ui->gprsUser->setText(text); }
void CCenterPage::SetGprsPasswordText(const QString& text) { m_ui->gprsPassword->setText(text); }
void CCenterPage::SetCenterAddressText(const QString& text) { m_ui->centerAddress->setText(text); }
void CCenterPage::SetCenterPortText(const QString& text) { m_ui->centerPort->setText(text); }

void CCenterPage::SetPrimaryDns(const QString& text)
{
    m_primaryDns = text;
    if (const auto parts = DeviceParams::ParseDottedQuad(text)) {
        m_ui->dnsChoice->setCurrentIndex(0);
        m_ui->dnsAddress->setAccessibleName(kPrimaryDnsEntry);
        m_ui->dnsAddress->SetAddress(*parts);
    }
}

void CCenterPage::SetSecondaryDns(const QString& text) { m_secondaryDns = text; }

void CCenterPage::SetProtocolIndex(int index)
{
    m_ui->protocol->setCurrentIndex(index >= 0 && index < m_ui->protocol->count() ? index : -1);
}

void CCenterPage::SetCenterChoice(const QString& choice)
{
    if (choice == QLatin1String("1")) {
        m_ui->centerChoice->setCurrentIndex(0);
        ShowCenterLabels(true);
        m_ui->centerAddress->setAccessibleName(kPrimaryCenterEntry);
        // The controls show the center now chosen, whatever center they showed before.
        m_ui->centerAddress->setText(m_host.CenterText(ParamKey::PCENTERADDR));
        m_ui->centerPort->setText(m_host.CenterText(ParamKey::PCENTERPORT));
        SetProtocolIndex(
            DeviceParams::IndexFromReadBack(ParamKey::PCENTERPROTOCOL, m_host.CenterText(ParamKey::PCENTERPROTOCOL)));
    } else {
        m_ui->centerChoice->setCurrentIndex(1);
        m_ui->centerAddress->setAccessibleName(kSecondaryCenterEntry);
    }
}

// ---------------------------------------------------------------------------------------
// Read-out operations

QString CCenterPage::Apn() const { return m_ui->apn->text(); }
QString CCenterPage::GprsUser() const { return m_ui->gprsUser->text(); }
QString CCenterPage::GprsPassword() const { return m_ui->gprsPassword->text(); }
QString CCenterPage::CenterAddressText() const { return m_ui->centerAddress->text(); }
QString CCenterPage::CenterPortText() const { return m_ui->centerPort->text(); }
int CCenterPage::ProtocolIndex() const { return m_ui->protocol->currentIndex(); }
