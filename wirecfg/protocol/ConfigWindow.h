#pragma once
// What the reply handling and the save and test drivers need of wirecfg's main window.
// The window implements it; tests use a recording fake, so this layer needs no widgets.
#include <QByteArray>
#include <QString>

struct ReadBack;

enum class LoginState { LoggedOut = 0, AwaitingLogin = 1, LoggedIn = 2 };

// The six value labels of the device status area, by control id.
enum class StatusLabel { Signal = 1081, Temperature = 1082, Voltage = 1083, Imei = 1085, Ip = 1086, Version = 1099 };

class IConfigWindow {
public:
    virtual ~IConfigWindow() = default;

    // Writes one finished command line when the port is open and (re)arms the 10 s reply
    // time-out; drops it silently while the port is closed.
    virtual void SendCommand(const QByteArray& line) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void EnterLoggedIn() = 0;
    virtual void EnterLoggedOut() = 0;
    virtual LoginState GetLoginState() const = 0;
    virtual void SetLoginState(LoginState state) = 0;
    virtual void SetStatusLabel(StatusLabel label, const QString& text) = 0;
    // Notice box: caption "提示信息", exclamation icon. Runs a nested event loop.
    virtual void ShowNotice(const QString& text) = 0;
    virtual void StopCommandTimer() = 0;
    // Writes the window's variables back into its controls.
    virtual void RefreshControls() = 0;
    // The IMEI text the device last reported; the extended page's IMEI button uses it.
    virtual void SetImei(const QString& imei) = 0;
    // Forgets the user page's remembered texts of DUSER and DPSWD.
    virtual void ClearRememberedUserTexts() = 0;
    // The batch with "+READ:OK" has been cut into the device's values; the view fills what it
    // holds of the parameters with them.
    virtual void ParamsRead(const ReadBack& readBack) = 0;
};
