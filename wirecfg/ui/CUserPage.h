#pragma once
// First parameter page, "用户界面配置": user phone and password, the DTU's working serial
// port, the debug switch, packet interval and largest packet, and the device-phone button.
// Every user change goes to the device at once as one command line.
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

    // Fill operations (device read, settings import): they never send a command.
    void SetUserPhoneText(const QString& text);
    void SetUserPasswordText(const QString& text);
    void SetPacketIntervalText(const QString& text);
    void SetMaxPacketText(const QString& text);
    void SetBaudRateIndex(int index);  // -1 … 7; -1 clears the selection
    void SetCheckBitIndex(int index);  // -1 … 2
    void SetDataBitIndex(int index);  // -1 … 1
    void SetBreakBitIndex(int index);  // -1 … 2
    void SetDebug(bool on);

    // Read-out operations (save sequence, settings export).
    QString UserPhone() const;
    QString UserPassword() const;
    QString BaudRateText() const;  // "1200" … "115200"; empty without selection
    QString CheckBitText() const;  // "无", "奇", "偶"; empty without selection
    QString DataBitText() const;  // "8bit", "9bit"; "none" without selection
    QString BreakBitText() const;  // "1bit", "1.5bit", "2bit"; empty without selection
    QString PacketInterval() const;
    QString MaxPacket() const;
    QString DebugText() const;  // "开" / "关"
    QString DebugSwitch() const;  // "ON" / "OFF"

protected:
    void OnFocusOut(QLineEdit* edit) override;

private:
    // A list entry chosen by the user: its written form is sent under the list's key.
    void OnListChosen(QComboBox* combo, int index);
    void OnDebugClicked();
    void OnDeviceTelClicked();

    std::unique_ptr<Ui::CUserPage> m_ui;
};
