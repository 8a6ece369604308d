#pragma once
// Fourth parameter page, "扩展功能配置": the device identifier put in front of every data
// packet (written in three pieces with an optional "H," marker, or taken from the IMEI),
// and the extended SMS data mode.
#include "CParamPage.h"

#include <memory>

class QLineEdit;

namespace Ui {
class CExtendPage;
}

class CExtendPage : public CParamPage {
    Q_OBJECT
public:
    explicit CExtendPage(IPageHost& host, QWidget* parent = nullptr);
    ~CExtendPage() override;

    // Fill operations (device read, settings import): they never send a command.
    void SetDeviceIdText(const QString& text);  // without the "H," marker
    // Also enables the identifier edit and its HEX box exactly when on; a fill therefore
    // sets the identifier text after it.
    void SetDevShow(bool on);
    void SetSmsMode(bool on);
    void SetDeviceHex(bool hex);

    // Read-out operations (save sequence, settings export).
    QString DevShowText() const;  // "开" / "关"
    QString SmsModeText() const;  // "开" / "关"
    QString DeviceId() const;  // "H," + identifier when its HEX box is ticked

protected:
    void OnFocusOut(QLineEdit* edit) override;

private:
    void OnDevShowClicked();
    void OnSmsModeClicked();
    void OnHexClicked();
    void OnImeiClicked();

    std::unique_ptr<Ui::CExtendPage> m_ui;
};
