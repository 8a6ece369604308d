/*
 * Each call updates the borrowed ParamValues and appends one FillStep, so the values and the step
 * list grow together and a page can replay the steps in order. Text is the only call that applies
 * a rule, the over-length emptying. The work-mode calls merge into the current WorkType, so a
 * ClearTriggers followed by codes builds up the trigger sources. CenterChoice records a step only.
 */
#include "ParamFill.h"

#include "ParamCheck.h"

void ParamFill::Text(ParamKey key, const QString& text)
{
    // SCENTERADDR is left out of the over-length rule, so its text is stored as given.
    const bool shownByAnEdit = key != ParamKey::SCENTERADDR;
    const bool emptied = shownByAnEdit && ParamCheck::OverLength(key, text);
    m_values.SetText(key, emptied ? QString() : text);
    // The step keeps the text as given even when the value was emptied, and the flag marks where
    // the length notice belongs.
    m_steps.append({FillOp::Text, key, text, 0, emptied});
}

void ParamFill::Index(ParamKey key, int index)
{
    m_values.SetIndex(key, index);
    m_steps.append({FillOp::Index, key, QString(), index});
}

void ParamFill::Switch(ParamKey key, bool on)
{
    m_values.SetOn(key, on);
    m_steps.append({FillOp::Switch, key, QString(), on ? 1 : 0});
}

void ParamFill::Hex(ParamKey key, bool hex)
{
    m_values.SetHex(key, hex);
    m_steps.append({FillOp::Hex, key, QString(), hex ? 1 : 0});
}

void ParamFill::Dns(ParamKey key, const QString& text)
{
    m_values.SetText(key, text);
    m_steps.append({FillOp::Dns, key, text});
}

void ParamFill::ClearTriggers()
{
    WorkType work = m_values.Work();
    work.triggers = {};
    m_values.SetWork(work);
    m_steps.append({FillOp::ClearTriggers, ParamKey::WORKTYPE});
}

void ParamFill::WorkMode(int code)
{
    WorkType work = m_values.Work();
    // Example: ClearTriggers followed by codes 1 and 3 gives the triggered mode with data and ring
    // on and sms off.
    switch (code) {
    case DeviceParams::WorkOnline: work = {DeviceParams::ModeOnline, {}}; break;
    case DeviceParams::WorkData:
        work.mode = DeviceParams::ModeTriggered;
        work.triggers.data = true;
        break;
    case DeviceParams::WorkSms:
        work.mode = DeviceParams::ModeTriggered;
        work.triggers.sms = true;
        break;
    case DeviceParams::WorkRing:
        work.mode = DeviceParams::ModeTriggered;
        work.triggers.ring = true;
        break;
    case DeviceParams::WorkNone: work = {DeviceParams::ModeStandby, {}}; break;
    default: break;
    }
    m_values.SetWork(work);
    m_steps.append({FillOp::WorkMode, ParamKey::WORKTYPE, QString(), code});
}

void ParamFill::CenterChoice(const QString& choice)
{
    // No value changes; only the page that is shown is recorded.
    m_steps.append({FillOp::CenterChoice, ParamKey::PCENTERADDR, choice});
}
