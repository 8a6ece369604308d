#pragma once
// Second parameter page, "数据中心配置": GPRS access, the two DNS servers in one IP-address
// control, and the primary or secondary data center in one set of controls. The six
// center texts and the two DNS texts are the value's (IPageHost::Values); the address and port
// edits show the chosen center's and use its texts as their remembered values.
#include "CParamPage.h"
#include "DeviceParams.h"

#include <memory>

class QLineEdit;

namespace Ui {
class CCenterPage;
}

class CCenterPage : public CParamPage {
    Q_OBJECT
public:
    explicit CCenterPage(IPageHost& host, QWidget* parent = nullptr);
    ~CCenterPage() override;

    // "1" chooses the primary center, shows its labels and its stored address, port and
    // protocol (no selection for a protocol that is neither TCP nor UDP); any other text
    // chooses the secondary entry and leaves the labels and controls as they are.
    void SetCenterChoice(const QString& choice);

    // A primary DNS text that reads as an address turns the DNS choice to the primary entry
    // and shows it; the secondary DNS text is only held. The center choice step calls
    // SetCenterChoice.
    void Fill(const FillStep& step) override;

protected:
    void OnFocusOut(QLineEdit* edit) override;
    void Remember(QLineEdit* edit) override;

private:
    // The center the address, port and protocol act on: the primary for choice 0, the
    // secondary otherwise, no selection included.
    bool PrimaryChosen() const;
    ParamKey AddressKey() const;
    ParamKey PortKey() const;
    ParamKey ProtocolKey() const;
    void ShowCenterLabels(bool primary);
    void ShowDnsText(const QString& text);
    void OnProtocolChosen(int index);
    void OnCenterChosen(int index);
    void OnDnsChosen(int index);
    void OnDnsAddressChanged();

    std::unique_ptr<Ui::CCenterPage> m_ui;
};
