#pragma once
// Line settings of a serial port, typed. The text form "baud,parity,data,stop" (parity one
// lower-case letter n/o/e, stop "1", "1.5" or "2") is what the window's operations take;
// inside, the link works on this struct.
#include <QSerialPort>
#include <QString>
#include <optional>

struct LineSettings {
    qint32 baudRate = 38400;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // The DTU's configuration port: 38400 baud, no parity, 8 data bits, 1 stop bit.
    static LineSettings ConfigurationPort() { return {}; }
    // Nothing for a text that is not of the form above.
    static std::optional<LineSettings> Parse(const QString& text);
    QString ToText() const;

    bool operator==(const LineSettings& o) const
    {
        return baudRate == o.baudRate && parity == o.parity && dataBits == o.dataBits && stopBits == o.stopBits;
    }
};
