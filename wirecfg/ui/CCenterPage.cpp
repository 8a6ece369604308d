/*
 * Backs the data-center parameter page: one address, port and protocol set serves both centers,
 * and one IP-address control serves both DNS servers. The center choice combo decides which keys
 * those controls read and write: index 0 is the primary, any other index, -1 included, the
 * secondary. Edits and choices go to the device through SendValue and into the host's ParamValues,
 * which later choices read back to fill the controls. Each user handler first calls ReReadControls
 * and does nothing when it returns false. Fill steps reach the page through Fill and
 * SetCenterChoice.
 */
#include "CCenterPage.h"

#include "IpAddressEdit.h"
#include "PageHost.h"
#include "ParamCheck.h"
#include "ui_CCenterPage.h"

namespace {

// Accessible names given to the address edit, port edit and DNS control as the chosen center or
// DNS entry changes.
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

    // activated is emitted only for a user's choice, so the setCurrentIndex calls in Fill and
    // SetCenterChoice never run these handlers.
    connect(m_ui->protocol, &QComboBox::activated, this, &CCenterPage::OnProtocolChosen);
    connect(m_ui->centerChoice, &QComboBox::activated, this, &CCenterPage::OnCenterChosen);
    connect(m_ui->dnsChoice, &QComboBox::activated, this, &CCenterPage::OnDnsChosen);
    connect(m_ui->dnsAddress, &IpAddressEdit::FieldChanged, this, &CCenterPage::OnDnsAddressChanged);
}

CCenterPage::~CCenterPage() = default;

// A combo with no selection (-1) counts as the secondary center, so edits then go to the S keys.
bool CCenterPage::PrimaryChosen() const { return m_ui->centerChoice->currentIndex() == 0; }
ParamKey CCenterPage::AddressKey() const { return PrimaryChosen() ? ParamKey::PCENTERADDR : ParamKey::SCENTERADDR; }
ParamKey CCenterPage::PortKey() const { return PrimaryChosen() ? ParamKey::PCENTERPORT : ParamKey::SCENTERPORT; }
ParamKey CCenterPage::ProtocolKey() const
{
    return PrimaryChosen() ? ParamKey::PCENTERPROTOCOL : ParamKey::SCENTERPROTOCOL;
}

// Only the port edit's accessible name is set here; callers set the address edit's name.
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
        m_host.Values().SetText(AddressKey(), edit->text());
    else if (edit == m_ui->centerPort)
        m_host.Values().SetText(PortKey(), edit->text());
    else
        CParamPage::Remember(edit);
}

void CCenterPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    const QString text = edit->text();
    // An out-of-range port is cleared and nothing is sent; the stored text for the key stays as it
    // was.
    if (edit == m_ui->centerPort) {
        // The range comes first: an unchanged port above the largest is refused too.
        if (!ParamCheck::InRange(PortKey(), text)) {
            Notice(kRangeNotice);
            edit->clear();
            return;
        }
    }
    if (edit == m_ui->centerAddress || edit == m_ui->centerPort) {
        const ParamKey key = edit == m_ui->centerAddress ? AddressKey() : PortKey();
        // Compared with the chosen center's stored text, which Remember also writes, so switching
        // centers and leaving the edit unchanged sends nothing.
        if (text == m_host.Values().Text(key))
            return;
        SendValue(key, text);
        // Stored after sending, so a second focus-out with the same text is not sent again.
        m_host.Values().SetText(key, text);
        return;
    }
    // Edits with no bound key are skipped; the rest send only when the text differs from their
    // remembered value.
    const auto key = KeyOf(edit);
    if (key && text != Remembered(edit))
        SendValue(*key, text);
}

void CCenterPage::OnProtocolChosen(int index)
{
    if (!ReReadControls())
        return;
    // The protocol is stored before it is sent, under the key of the center chosen at that moment.
    const QString protocol = WrittenValue(m_ui->protocol, index);
    const ParamKey key = ProtocolKey();
    m_host.Values().SetText(key, protocol);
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
    const ParamValues& values = m_host.Values();
    m_ui->centerAddress->setText(values.Text(AddressKey()));
    m_ui->centerPort->setText(values.Text(PortKey()));
    const int protocol = DeviceParams::IndexFromReadBack(ProtocolKey(), values.Text(ProtocolKey()));
    // A stored protocol text that maps to no entry leaves the combo on its current entry;
    // SetCenterChoice clears it instead.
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
    ShowDnsText(m_host.Values().Text(primary ? ParamKey::PDNSIP : ParamKey::SDNSIP));
}

void CCenterPage::OnDnsAddressChanged()
{
    if (!ReReadControls())
        return;
    // A blank control sends and stores nothing, so an empty DNS field cannot overwrite the stored
    // address.
    if (m_ui->dnsAddress->IsBlank())
        return;
    // Sent on every change the control reports, without comparing with the stored text.
    const QString address = DeviceParams::FormatDottedQuad(m_ui->dnsAddress->Values());
    // The key follows dnsChoice: entry 0 writes PDNSIP, any other index SDNSIP.
    const ParamKey key = m_ui->dnsChoice->currentIndex() == 0 ? ParamKey::PDNSIP : ParamKey::SDNSIP;
    SendValue(key, address);
    m_host.Values().SetText(key, address);
}

// ---------------------------------------------------------------------------------------
// Fill operations

void CCenterPage::Fill(const FillStep& step)
{
    switch (step.op) {
    case FillOp::Dns:
        // The text is the value's; only an address the control can show changes the page.
        if (step.key == ParamKey::PDNSIP) {
            if (const auto parts = DeviceParams::ParseDottedQuad(step.text)) {
                // setCurrentIndex does not emit activated, so the accessible name is set here
                // rather than by OnDnsChosen.
                m_ui->dnsChoice->setCurrentIndex(0);
                m_ui->dnsAddress->setAccessibleName(kPrimaryDnsEntry);
                m_ui->dnsAddress->SetAddress(*parts);
            }
        }
        break;
    case FillOp::CenterChoice: SetCenterChoice(step.text); break;
    // Every other operation, including ordinary edits and combos, is handled by the base page.
    default: CParamPage::Fill(step); break;
    }
}

void CCenterPage::SetCenterChoice(const QString& choice)
{
    // Only the exact text "1" selects the primary; "0", "2" or an empty text all select the
    // secondary.
    if (choice == QLatin1String("1")) {
        m_ui->centerChoice->setCurrentIndex(0);
        ShowCenterLabels(true);
        m_ui->centerAddress->setAccessibleName(kPrimaryCenterEntry);
        // The controls show the center now chosen, whatever center they showed before.
        const ParamValues& values = m_host.Values();
        m_ui->centerAddress->setText(values.Text(ParamKey::PCENTERADDR));
        m_ui->centerPort->setText(values.Text(ParamKey::PCENTERPORT));
        const int protocol
            = DeviceParams::IndexFromReadBack(ParamKey::PCENTERPROTOCOL, values.Text(ParamKey::PCENTERPROTOCOL));
        // A protocol index outside the combo's entries sets -1, leaving no protocol selected.
        m_ui->protocol->setCurrentIndex(protocol >= 0 && protocol < m_ui->protocol->count() ? protocol : -1);
    } else {
        m_ui->centerChoice->setCurrentIndex(1);
        m_ui->centerAddress->setAccessibleName(kSecondaryCenterEntry);
    }
}
