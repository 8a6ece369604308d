#include "ParamCheck.h"

#include "Gbk.h"

namespace ParamCheck {

namespace {

bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// The work-type texts the export writes: the two fixed modes and the triggered mode with
// its sources in their fixed order.
bool IsWorkTypeText(const QString& value)
{
    if (value == QStringLiteral("实时在线") || value == QStringLiteral("休眠待机"))
        return true;
    QString rest = value;
    if (!rest.startsWith(QStringLiteral("触发上线")))
        return false;
    rest.remove(0, 4);
    for (const QString& source :
         {QStringLiteral("-数据触发"), QStringLiteral("-短信唤醒"), QStringLiteral("-来电唤醒")})
        if (rest.startsWith(source))
            rest.remove(0, source.size());
    return rest.isEmpty();
}

QString LimitText(int maxBytes) { return QStringLiteral("longer than %1 bytes").arg(maxBytes); }

// What every value must be before its kind is looked at: each character with a GBK form, and
// no control character (a CR or LF would end the command line early and start a second one).
Result<> CheckEncodable(const QString& value)
{
    if (Gbk::ByteLength(value) < 0)
        return Result<>::Failure(QStringLiteral("holds a character without a GBK form"));
    if (HasControlCharacter(value))
        return Result<>::Failure(QStringLiteral("holds a control character (CR, LF, tab or another)"));
    return Result<>::Success();
}

}  // namespace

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

bool DigitsOnly(const ParamInfo& info) { return (info.input & InputDigits) != 0; }

Result<> CheckFileValue(const ParamInfo& info, const QString& value)
{
    if (const Result<> encodable = CheckEncodable(value); !encodable)
        return encodable;
    if (Gbk::ByteLength(value) > info.importLimit)
        return Result<>::Failure(
            QStringLiteral("longer than the %1 bytes the settings file keeps for it").arg(info.importLimit));
    return CheckTextValue(info, value);
}

Result<> CheckTextValue(const ParamInfo& info, const QString& value)
{
    if (const Result<> encodable = CheckEncodable(value); !encodable)
        return encodable;
    if (info.choice) {  // lists and the protocols
        if (DeviceParams::IndexFromText(info.key, value) < 0)
            return Result<>::Failure(
                QStringLiteral("not one of: %1").arg(info.choice->text.join(QStringLiteral(", "))));
        return Result<>::Success();
    }
    switch (info.kind) {
    case ParamKind::Switch:
        if (value != DeviceParams::SwitchText(true) && value != DeviceParams::SwitchText(false))
            return Result<>::Failure(
                QStringLiteral("not %1 or %2").arg(DeviceParams::SwitchText(true), DeviceParams::SwitchText(false)));
        return Result<>::Success();
    case ParamKind::WorkType:
        if (!IsWorkTypeText(value))
            return Result<>::Failure(QStringLiteral(
                "not a work mode (实时在线, 休眠待机, or 触发上线 with -数据触发, -短信唤醒, -来电唤醒)"));
        return Result<>::Success();
    case ParamKind::Dns: {
        // Empty, or four numbers 0-255 written as the device reports them.
        const auto parts = DeviceParams::ParseDottedQuad(value);
        if (!value.isEmpty() && (!parts || DeviceParams::FormatDottedQuad(*parts) != value))
            return Result<>::Failure(QStringLiteral("not an IPv4 address"));
        return Result<>::Success();
    }
    case ParamKind::Payload: {
        const QString text = DeviceParams::PayloadFromText(value).text;  // the limit counts without "H,"
        if (!AcceptsText(text, info.maxBytes, false))
            return Result<>::Failure(LimitText(info.maxBytes));
        return Result<>::Success();
    }
    case ParamKind::Text:
    case ParamKind::Digits:
    case ParamKind::Center:
    case ParamKind::Choice: break;
    }
    const bool digits = DigitsOnly(info);
    if (digits && !DeviceParams::AllDigits(value))
        return Result<>::Failure(QStringLiteral("not a decimal number"));
    if (!AcceptsText(value, info.maxBytes, digits))
        return Result<>::Failure(LimitText(info.maxBytes));
    if (info.maxValue >= 0 && DeviceParams::LeadingNumber(value) > info.maxValue)
        return Result<>::Failure(QStringLiteral("larger than %1").arg(info.maxValue));
    return Result<>::Success();
}

}  // namespace ParamCheck
