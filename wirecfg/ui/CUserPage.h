#pragma once
// First parameter page, "用户界面配置": user phone and password, the DTU's working serial
// port, the debug switch, packet interval and largest packet, and the device-phone button.
// Every user change goes to the device at once as one command line. Its fields are bound to
// the parameter table, so fills and collects need nothing of the page's own.
#include "CParamPage.h"

#include <memory>

class QComboBox;
class QLineEdit;

namespace Ui {
class CUserPage;
}

class CUserPage : public CParamPage {
    Q_OBJECT
public:
    explicit CUserPage(IPageHost& host, QWidget* parent = nullptr);
    ~CUserPage() override;

    // Forgets the remembered texts of the user phone and password (after a login).
    void ClearRememberedUserTexts();

protected:
    void OnFocusOut(QLineEdit* edit) override;

private:
    // A list entry chosen by the user: its written form is sent under the list's key.
    void OnListChosen(QComboBox* combo, int index);
    void OnDebugClicked();
    void OnDeviceTelClicked();

    std::unique_ptr<Ui::CUserPage> m_ui;
};
