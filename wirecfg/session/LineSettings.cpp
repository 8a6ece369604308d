/*
 * Turns the comma-separated text of serial line settings into the typed struct and back; Parse
 * rejects the whole text if any one field is wrong, and ToText writes the same four-field form.
 */
#include "LineSettings.h"

#include <QStringList>

std::optional<LineSettings> LineSettings::Parse(const QString& text)
{
    // "38400,n,8,1" splits into four parts, while a text with a missing or extra field such as
    // "9600,n,8" gives another count and is refused.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings s;
    bool ok = false;
    // An empty or non-numeric field leaves ok false, and a rate of zero or less fails as well.
    s.baudRate = parts[0].toInt(&ok);
    if (!ok || s.baudRate <= 0)
        return std::nullopt;
    // The letters are compared exactly, so upper-case "N" is refused.
    if (parts[1] == QLatin1String("n"))
        s.parity = QSerialPort::NoParity;
    else if (parts[1] == QLatin1String("o"))
        s.parity = QSerialPort::OddParity;
    else if (parts[1] == QLatin1String("e"))
        s.parity = QSerialPort::EvenParity;
    else
        return std::nullopt;
    const int data = parts[2].toInt(&ok);
    if (!ok || data < 5 || data > 8)
        return std::nullopt;
    s.dataBits = static_cast<QSerialPort::DataBits>(data);
    if (parts[3] == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (parts[3] == QLatin1String("1.5"))
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (parts[3] == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

QString LineSettings::ToText() const
{
    // Any parity other than odd or even, such as mark or space, is written as "n".
    const char* parityText = parity == QSerialPort::OddParity ? "o" : parity == QSerialPort::EvenParity ? "e" : "n";
    const char* stopText = stopBits == QSerialPort::OneAndHalfStop ? "1.5"
        : stopBits == QSerialPort::TwoStop                         ? "2"
                                                                   : "1";
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baudRate)
        .arg(QLatin1String(parityText))
        .arg(static_cast<int>(dataBits))
        .arg(QLatin1String(stopText));
}
