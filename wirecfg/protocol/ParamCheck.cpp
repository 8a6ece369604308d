#include "ParamCheck.h"

#include "Gbk.h"

namespace ParamCheck {

bool AcceptsText(const QString& text, int maxBytes, bool digitsOnly)
{
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return false;
    if (digitsOnly && !DeviceParams::AllDigits(text))
        return false;
    const int bytes = Gbk::ByteLength(text);  // -1: a character without a GBK form
    if (bytes < 0)
        return false;
    return maxBytes < 0 || bytes <= maxBytes;
}

bool AcceptsInput(ParamKey key, const QString& text)
{
    return AcceptsText(text, DeviceParams::Info(key).maxBytes, DigitsOnly(key));
}

bool DigitsOnly(ParamKey key) { return (DeviceParams::Info(key).input & InputDigits) != 0; }

bool OverLength(ParamKey key, const QString& text)
{
    const ParamInfo& info = DeviceParams::Info(key);
    return (info.input & InputLengthRule) && OverLimit(key, text);
}

bool OverLimit(ParamKey key, const QString& text)
{
    const int maxBytes = DeviceParams::Info(key).maxBytes;
    // A character without a GBK form counts as no bytes here: the edit's input rule keeps
    // such a text out, and the command line refuses to carry it.
    return maxBytes >= 0 && Gbk::ByteLength(text) > maxBytes;
}

bool InRange(ParamKey key, const QString& text)
{
    const int largest = DeviceParams::Info(key).maxValue;
    return largest < 0 || DeviceParams::LeadingNumber(text) <= largest;
}

}  // namespace ParamCheck
