#include "ReadBackParser.h"

#include "DeviceParams.h"
#include "Gbk.h"
#include "ParamFill.h"
#include "ParamStore.h"

namespace ReadBackParser {

std::optional<QString> CutValue(const QByteArray& text, const char* key)
{
    const QByteArray needle = QByteArrayLiteral("+") + key;
    const qsizetype pos = text.indexOf(needle);
    if (pos < 0)
        return std::nullopt;
    const qsizetype start = pos + needle.size() + 1;  // one separator character after the key
    const qsizetype end = start <= text.size() ? text.indexOf("\r\n", start) : -1;
    if (end < 0)
        return QString();
    return Gbk::Decode(text.mid(start, end - start));
}

void Run(const QByteArray& text, IParamStore& params)
{
    // DEBUG comes first, then the keys in table order; after the primary center the page
    // is switched to show it.
    auto step = [&](const ParamInfo& info) {
        // A key missing from the text leaves its field as it was.
        if (const auto value = CutValue(text, info.name))
            FillParam(params, info, *value, ValueForm::Device);
    };
    step(DeviceParams::Info(ParamKey::DEBUG));
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (info.key == ParamKey::DEBUG)
            continue;
        step(info);
        if (info.key == ParamKey::PCENTERPROTOCOL)
            params.SetCenterChoice(QStringLiteral("1"));
    }
}

}  // namespace ReadBackParser
