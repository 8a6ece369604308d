#include "ReadBackParser.h"

#include "DeviceParams.h"
#include "Gbk.h"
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

static void Apply(const ParamInfo& info, const QString& value, IParamStore& params)
{
    switch (info.kind) {
    case ParamKind::Text:
    case ParamKind::Digits:
        params.FillText(info.key, value);
        break;
    case ParamKind::Choice:
        params.FillIndex(info.key, DeviceParams::IndexFromReadBack(info.key, value));
        break;
    case ParamKind::Switch:
        params.FillSwitch(info.key, DeviceParams::SwitchFromDevice(value));
        break;
    case ParamKind::Dns:
        params.FillDns(info.key, value);
        break;
    case ParamKind::Center:
        params.FillText(info.key, value);
        if (info.key == ParamKey::PCENTERPROTOCOL)  // the page's list shows the primary center
            params.FillIndex(info.key, DeviceParams::IndexFromReadBack(info.key, value));
        break;
    case ParamKind::WorkType:
        params.ClearTriggers();
        for (int code : DeviceParams::WorkCodesFromDevice(value))
            params.SetWorkMode(code);
        break;
    case ParamKind::Payload: {
        const auto p = DeviceParams::PayloadFromDevice(value);
        params.FillHex(info.key, p.hex);
        params.FillText(info.key, p.text);
        break;
    }
    }
}

void Run(const QByteArray& text, IParamStore& params)
{
    // DEBUG comes first, then the keys in table order; after the primary center the page
    // is switched to show it.
    auto step = [&](const ParamInfo& info) {
        // A key missing from the text leaves its field as it was.
        if (const auto value = CutValue(text, info.name))
            Apply(info, *value, params);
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
