#include "FieldValidator.h"

#include "DeviceParams.h"
#include "Gbk.h"

FieldValidator::FieldValidator(int maxBytes, bool digitsOnly, QObject* parent)
    : QValidator(parent), m_maxBytes(maxBytes), m_digitsOnly(digitsOnly)
{
}

bool FieldValidator::Accepts(const QString& text, int maxBytes, bool digitsOnly)
{
    // CR or LF would end the command line early and start a second command.
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return false;
    if (digitsOnly && !DeviceParams::AllDigits(text))
        return false;
    // -1: a character without a GBK form, which would reach the device as "?".
    const int bytes = Gbk::ByteLength(text);
    if (bytes < 0)
        return false;
    return maxBytes < 0 || bytes <= maxBytes;
}

QValidator::State FieldValidator::validate(QString& input, int&) const
{
    return Accepts(input, m_maxBytes, m_digitsOnly) ? Acceptable : Invalid;
}
