#include "MemoryParamStore.h"

#include "Gbk.h"

namespace {

size_t At(ParamKey key) { return static_cast<size_t>(key); }

// Indexes of the work-mode list.
constexpr int kModeOnline = 0;
constexpr int kModeTriggered = 1;
constexpr int kModeStandby = 2;

}  // namespace

MemoryParamStore::MemoryParamStore()
{
    m_index.fill(-1);  // lists start without a selection, as the pages' lists do
    m_flag.fill(false);
}

void MemoryParamStore::FillText(ParamKey key, const QString& text)
{
    const ParamInfo& info = DeviceParams::Info(key);
    // The page's over-length rule empties the edit; of the center texts only the primary
    // center's reach an edit at a fill (the other center is checked when it is chosen).
    const bool shownAtFill
        = info.kind != ParamKind::Center || key == ParamKey::PCENTERADDR || key == ParamKey::PCENTERPORT;
    const bool pageEmptiesOverLength = (info.input & InputLengthRule) && shownAtFill;
    if (pageEmptiesOverLength && info.maxBytes >= 0 && Gbk::ByteLength(text) > info.maxBytes)
        m_text[At(key)].clear();
    else
        m_text[At(key)] = text;
}

void MemoryParamStore::FillIndex(ParamKey key, int index)
{
    const ParamInfo& info = DeviceParams::Info(key);
    if (!info.choice)
        return;
    m_index[At(key)] = (index >= 0 && index < info.choice->text.size()) ? index : -1;
    // The primary center's protocol is stored as its list shows it: a text that names no
    // entry leaves no protocol.
    if (info.kind == ParamKind::Center)
        m_text[At(key)] = DeviceParams::TextFromIndex(key, m_index[At(key)]);
}

void MemoryParamStore::FillSwitch(ParamKey key, bool on) { m_flag[At(key)] = on; }

void MemoryParamStore::FillHex(ParamKey key, bool hex) { m_flag[At(key)] = hex; }

void MemoryParamStore::FillDns(ParamKey key, const QString& text) { m_text[At(key)] = text; }

void MemoryParamStore::ClearTriggers() { m_triggers = {}; }

void MemoryParamStore::SetWorkMode(int code)
{
    switch (code) {
    case DeviceParams::WorkOnline:
        m_workMode = kModeOnline;
        m_triggers = {};
        break;
    case DeviceParams::WorkData:
        m_workMode = kModeTriggered;
        m_triggers.data = true;
        break;
    case DeviceParams::WorkSms:
        m_workMode = kModeTriggered;
        m_triggers.sms = true;
        break;
    case DeviceParams::WorkRing:
        m_workMode = kModeTriggered;
        m_triggers.ring = true;
        break;
    case DeviceParams::WorkNone:
        m_workMode = kModeStandby;
        m_triggers = {};
        break;
    default: break;
    }
}

void MemoryParamStore::SetCenterChoice(const QString&)
{
    // Which center a page shows changes no value.
}

QString MemoryParamStore::ReadOut(ParamKey key) { return std::as_const(*this).ReadOut(key); }

QString MemoryParamStore::ReadOut(ParamKey key) const
{
    const ParamInfo& info = DeviceParams::Info(key);
    switch (info.kind) {
    case ParamKind::Choice: return DeviceParams::TextFromIndex(key, m_index[At(key)]);
    case ParamKind::Switch: return DeviceParams::SwitchText(m_flag[At(key)]);
    case ParamKind::WorkType: return DeviceParams::WorkModeText(m_workMode, m_triggers);
    case ParamKind::Payload: return DeviceParams::PayloadToForm({m_flag[At(key)], m_text[At(key)]});
    case ParamKind::Text:
    case ParamKind::Digits:
    case ParamKind::Dns:
    case ParamKind::Center: break;
    }
    return m_text[At(key)];
}

QStringList MemoryParamStore::DeviceValues(ParamKey key) const
{
    const QString text = ReadOut(key);
    if (DeviceParams::Info(key).kind == ParamKind::WorkType)
        return DeviceParams::WorkTypeLinesFromText(text);
    return {DeviceParams::WrittenFromText(key, text)};
}
