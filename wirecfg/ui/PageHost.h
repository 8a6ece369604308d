#pragma once
// What the four parameter pages need of the main window.
#include "DeviceParams.h"

#include <QByteArray>
#include <QString>

class IPageHost {
public:
    virtual ~IPageHost() = default;

    // The main window's SendCommand: writes when the port is open and arms the reply
    // time-out; silently drops the line while the port is closed.
    virtual void SendCommand(const QByteArray& line) = 0;
    // SerialLink::Write of raw field bytes (the middle piece of a payload line). On failure
    // (port closed, write refused) the serial layer's text is shown in a stop-icon box and
    // false is returned; the caller's handler ends there.
    virtual bool WriteRaw(const QByteArray& bytes) = 0;
    virtual void SetStatusText(const QString& text) = 0;

    // The six center texts (PCENTERADDR … SCENTERPROTOCOL), held in device form.
    virtual QString CenterText(ParamKey key) const = 0;
    virtual void SetCenterText(ParamKey key, const QString& text) = 0;

    // The IMEI text the device last reported ("" until a status reply came).
    virtual QString Imei() const = 0;
};
