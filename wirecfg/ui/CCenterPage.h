#pragma once
// Second parameter page, "数据中心配置": GPRS access, the two DNS servers in one IP-address
// control, and the primary or secondary data center in one set of controls. The six
// center texts are the main window's; the address and port edits show the chosen center's
// and use its texts as their remembered values.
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

    // Fill operations (device read, settings import): they never send a command.
    void SetApnText(const QString& text);
    void SetGprsUserText(const QString& text);
    void SetGprsPasswordText(const QString& text);
    void SetCenterAddressText(const QString& text);
    void SetCenterPortText(const QString& text);
    // Stores the primary DNS text; when it reads as an address the DNS choice goes to the
    // primary entry and the IP-address control shows it.
    void SetPrimaryDns(const QString& text);
    void SetSecondaryDns(const QString& text);
    void SetProtocolIndex(int index);  // -1 … 1; -1 clears the selection
    // "1" chooses the primary center, shows its labels and its stored address, port and
    // protocol (no selection for a protocol that is neither TCP nor UDP); any other text
    // chooses the secondary entry and leaves the labels and controls as they are.
    void SetCenterChoice(const QString& choice);

    // Read-out operations (save sequence, settings export). The center values are the
    // main window's texts, not the page's.
    QString Apn() const;
    QString GprsUser() const;
    QString GprsPassword() const;
    QString PrimaryDns() const { return m_primaryDns; }
    QString SecondaryDns() const { return m_secondaryDns; }
    // What the center controls show, for the store to follow a fill.
    QString CenterAddressText() const;
    QString CenterPortText() const;
    int ProtocolIndex() const;  // -1: no selection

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

    QString m_primaryDns;
    QString m_secondaryDns;
};
