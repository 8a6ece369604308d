#include "ParamFill.h"

#include "ParamStore.h"

void FillParam(IParamStore& params, const ParamInfo& info, const QString& value, ValueForm form)
{
    const bool device = form == ValueForm::Device;
    auto index = [&] {
        return device ? DeviceParams::IndexFromReadBack(info.key, value) : DeviceParams::IndexFromText(info.key, value);
    };
    switch (info.kind) {
    case ParamKind::Text:
    case ParamKind::Digits: params.FillText(info.key, value); break;
    case ParamKind::Choice: params.FillIndex(info.key, index()); break;
    case ParamKind::Switch:
        params.FillSwitch(info.key,
                          device ? DeviceParams::SwitchFromDevice(value) : DeviceParams::SwitchFromText(value));
        break;
    case ParamKind::Dns: params.FillDns(info.key, value); break;
    case ParamKind::Center:
        params.FillText(info.key, value);
        if (info.key == ParamKey::PCENTERPROTOCOL)  // the page's list shows the primary center
            params.FillIndex(info.key, index());
        break;
    case ParamKind::WorkType:
        // The trigger boxes go off first; "触发上线" alone names no source and leaves the list.
        params.ClearTriggers();
        for (int code : device ? DeviceParams::WorkCodesFromDevice(value) : DeviceParams::WorkCodesFromText(value))
            params.SetWorkMode(code);
        break;
    case ParamKind::Payload: {
        const auto payload = device ? DeviceParams::PayloadFromDevice(value) : DeviceParams::PayloadFromText(value);
        params.FillHex(info.key, payload.hex);
        params.FillText(info.key, payload.text);
        break;
    }
    }
}
