#pragma once
// What the read-back, the save sequence and the settings file need of the parameter
// pages and the main window's six center texts. The window side implements it on top
// of the pages' fill and read-out operations; tests use a recording fake.
#include "DeviceParams.h"

#include <QString>

class IParamStore {
public:
    virtual ~IParamStore() = default;

    // Fill operations: they change what the pages show and never send a command.
    // Text, Digits, Payload (the text without "H,"), and the center keys: PCENTERADDR and
    // PCENTERPORT set the center text and the page's edit, the other center keys the
    // center text only.
    virtual void FillText(ParamKey key, const QString& text) = 0;
    // Choice lists (SetBaudRateIndex … SetBreakBitIndex) and, for PCENTERPROTOCOL,
    // the protocol list (SetProtocolIndex). -1 clears the selection.
    virtual void FillIndex(ParamKey key, int index) = 0;
    // SetDebug, SetRegEnable, SetShutEnable, SetDevShow, SetSmsMode.
    virtual void FillSwitch(ParamKey key, bool on) = 0;
    // SetRegHex, SetHeartHex, SetShutHex, SetDeviceHex.
    virtual void FillHex(ParamKey key, bool hex) = 0;
    // SetPrimaryDns (PDNSIP) and SetSecondaryDns (SDNSIP).
    virtual void FillDns(ParamKey key, const QString& text) = 0;
    virtual void ClearTriggers() = 0;
    virtual void SetWorkMode(int code) = 0;
    virtual void SetCenterChoice(const QString& choice) = 0;

    // Read-out operations, in text form as the pages give them: UserPhone, BaudRateText,
    // CheckBitText ("无"/"奇"/"偶"), DataBitText ("none" without selection), DebugText
    // ("开"/"关"), WorkModeText, RegData ("H," + text when hex), the center texts, …
    // Each re-reads its page's controls first.
    virtual QString ReadOut(ParamKey key) = 0;
};
