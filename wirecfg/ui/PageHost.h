#pragma once
// What the four parameter pages need of the main window.
#include "ParamValues.h"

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

    // The value of the parameters. It holds the six center texts (PCENTERADDR …
    // SCENTERPROTOCOL) and the two DNS texts, which the center page shows one at a time and
    // changes as the user does; the other fields the pages hold in their controls until a
    // collect.
    virtual ParamValues& Values() = 0;

    // The IMEI text the device last reported ("" until a status reply came).
    virtual QString Imei() const = 0;
};
