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

protected:
    void OnFocusOut(QLineEdit* edit) override;
    // The identifier switch enables the identifier edit and its HEX box exactly when on; a
    // fill therefore sets the identifier text after it.
    void OnSwitchFilled(ParamKey key, bool on) override;

private:
    void OnDevShowClicked();
    void OnSmsModeClicked();
    void OnHexClicked();
    void OnImeiClicked();

    std::unique_ptr<Ui::CExtendPage> m_ui;
};
