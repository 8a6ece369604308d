#include "ReadBackParser.h"

#include "Gbk.h"
#include "ParamFill.h"

namespace {

// One parameter in device form: "ODD", "ON", "DATAON,SMSON", "8", "H,3132".
void FillFromDevice(ParamFill& fill, const ParamInfo& info, const QString& value)
{
    switch (info.kind) {
    case ParamKind::Text:
    case ParamKind::Digits: fill.Text(info.key, value); break;
    case ParamKind::Choice: fill.Index(info.key, DeviceParams::IndexFromReadBack(info.key, value)); break;
    case ParamKind::Switch: fill.Switch(info.key, DeviceParams::SwitchFromDevice(value)); break;
    case ParamKind::Dns: fill.Dns(info.key, value); break;
    case ParamKind::Center:
        fill.Text(info.key, value);
        if (info.key == ParamKey::PCENTERPROTOCOL)  // the page's list shows the primary center
            fill.Index(info.key, DeviceParams::IndexFromReadBack(info.key, value));
        break;
    case ParamKind::WorkType:
        // The trigger sources go off first; each keyword found then applies in a fixed order.
        fill.ClearTriggers();
        for (int code : DeviceParams::WorkCodesFromDevice(value))
            fill.WorkMode(code);
        break;
    case ParamKind::Payload: {
        const auto payload = DeviceParams::PayloadFromDevice(value);
        fill.Hex(info.key, payload.hex);
        fill.Text(info.key, payload.text);
        break;
    }
    }
}

}  // namespace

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

ReadBack Parse(const QByteArray& text)
{
    ReadBack readBack;
    for (const ParamInfo& info : DeviceParams::Table())
        readBack.values[static_cast<size_t>(info.key)] = CutValue(text, info.name);
    return readBack;
}

void Fill(const ReadBack& readBack, ParamFill& fill)
{
    auto step = [&](const ParamInfo& info) {
        // A key missing from the text leaves its field as it was.
        if (const auto& value = readBack.Value(info.key))
            FillFromDevice(fill, info, *value);
    };
    step(DeviceParams::Info(ParamKey::DEBUG));
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (info.key == ParamKey::DEBUG)
            continue;
        step(info);
        if (info.key == ParamKey::PCENTERPROTOCOL)
            fill.CenterChoice(QStringLiteral("1"));
    }
}

void Run(const QByteArray& text, ParamFill& fill) { Fill(Parse(text), fill); }

}  // namespace ReadBackParser
