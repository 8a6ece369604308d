/*
 * Fakes the parameter pages: each fill call is first recorded as text, then stored in the map for
 * its kind of field, and ReadOut formats those stored fields back into page text through
 * DeviceParams, unless the test has scripted that key's read-out.
 */
#include "FakeParamStore.h"

#include "Gbk.h"

namespace {

// The key's name from the parameter table, used in every recorded call and notice.
QString Name(ParamKey key) { return QLatin1String(DeviceParams::Info(key).name); }

// Fills that reach an edit with the over-length rule. The secondary center's texts reach no
// edit when filled: the page shows them only when the user chooses that center.
bool HasOverLengthRule(const ParamInfo& info)
{
    return (info.input & InputLengthRule) && info.key != ParamKey::SCENTERADDR;
}

}  // namespace

void FakeParamStore::FillText(ParamKey key, const QString& text)
{
    calls << QStringLiteral("FillText(%1, %2)").arg(Name(key), text);
    const ParamInfo& info = DeviceParams::Info(key);
    // The call is recorded before this check, so a rejected fill still shows in calls. The length
    // is counted in GBK bytes, where a Chinese character takes two: with maxBytes 4, three such
    // characters make 6 bytes, which brings up the notice and empties the edit, while a text of
    // exactly 4 bytes is kept.
    if (HasOverLengthRule(info) && Gbk::ByteLength(text) > info.maxBytes) {
        notices << Name(key);
        texts[key] = QString();
        return;
    }
    texts[key] = text;
}

void FakeParamStore::FillIndex(ParamKey key, int index)
{
    calls << QStringLiteral("FillIndex(%1, %2)").arg(Name(key)).arg(index);
    // The index is stored without any range check; only ReadOut turns it into text.
    indexes[key] = index;
}

void FakeParamStore::FillSwitch(ParamKey key, bool on)
{
    calls << QStringLiteral("FillSwitch(%1, %2)").arg(Name(key)).arg(on ? 1 : 0);
    switches[key] = on;
}

void FakeParamStore::FillHex(ParamKey key, bool hex)
{
    calls << QStringLiteral("FillHex(%1, %2)").arg(Name(key)).arg(hex ? 1 : 0);
    hexFlags[key] = hex;
}

void FakeParamStore::FillDns(ParamKey key, const QString& text)
{
    calls << QStringLiteral("FillDns(%1, %2)").arg(Name(key), text);
    dns[key] = text;
}

void FakeParamStore::ClearTriggers()
{
    calls << QStringLiteral("ClearTriggers()");
    triggers = {};
}

void FakeParamStore::SetWorkMode(int code)
{
    calls << QStringLiteral("SetWorkMode(%1)").arg(code);
    // Each mode code becomes a list index. The three trigger codes set only their own flag, so
    // WorkData followed by WorkSms leaves both flags set. Online and None clear all triggers, and
    // an unknown code is recorded but changes nothing.
    switch (code) {
    case DeviceParams::WorkOnline:
        workModeIndex = 0;
        triggers = {};
        break;
    case DeviceParams::WorkData:
        workModeIndex = 1;
        triggers.data = true;
        break;
    case DeviceParams::WorkSms:
        workModeIndex = 1;
        triggers.sms = true;
        break;
    case DeviceParams::WorkRing:
        workModeIndex = 1;
        triggers.ring = true;
        break;
    case DeviceParams::WorkNone:
        workModeIndex = 2;
        triggers = {};
        break;
    default: break;
    }
}

void FakeParamStore::SetCenterChoice(const QString& choice)
{
    calls << QStringLiteral("SetCenterChoice(%1)").arg(choice);
    centerChoice = choice;
}

QString FakeParamStore::ReadOut(ParamKey key)
{
    // The read is recorded even when a scripted answer is given.
    readOuts << key;
    // contains is checked rather than the value, so a scripted empty string is returned as it is.
    if (scriptedReadOuts.contains(key))
        return scriptedReadOuts.value(key);
    const ParamInfo& info = DeviceParams::Info(key);
    switch (info.kind) {
    case ParamKind::Text:
    case ParamKind::Digits:
    case ParamKind::Center: return texts.value(key);
    // A list that was never filled passes index -1 to the text lookup.
    case ParamKind::Choice: return DeviceParams::TextFromIndex(key, indexes.value(key, -1));
    case ParamKind::Switch: return DeviceParams::SwitchText(switches.value(key, false));
    case ParamKind::Dns: return dns.value(key);
    case ParamKind::WorkType: return DeviceParams::WorkModeText(workModeIndex, triggers);
    // A payload reads out as its hex flag (false if never set) together with its stored text.
    case ParamKind::Payload: return DeviceParams::PayloadToForm({hexFlags.value(key, false), texts.value(key)});
    }
    return QString();
}
