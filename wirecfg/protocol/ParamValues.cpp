/*
 * Every key except the work mode has its value held as device-form text. List indexes and switches
 * are converted to and from that text through DeviceParams. DeviceValues builds the values a
 * save's lines carry, and Differences compares those values key by key.
 */
#include "ParamValues.h"

ParamValues::ParamValues()
{
    // Choice and switch keys get their no-selection and off written forms, so a new value matches
    // a fresh window. The other texts stay empty.
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (info.kind == ParamKind::Choice)
            SetIndex(info.key, -1);
        else if (info.kind == ParamKind::Switch)
            SetOn(info.key, false);
    }
}

// The index is recomputed from the stored text on each call, so no separate index can drift from
// it.
int ParamValues::Index(ParamKey key) const { return DeviceParams::IndexFromWritten(key, Text(key)); }

void ParamValues::SetIndex(ParamKey key, int index) { SetText(key, DeviceParams::WrittenFromIndex(key, index)); }

QStringList ParamValues::DeviceValues(ParamKey key) const
{
    switch (DeviceParams::Info(key).kind) {
    case ParamKind::WorkType:
        switch (m_work.mode) {
        case DeviceParams::ModeOnline: return {QStringLiteral("ONLINE")};
        case DeviceParams::ModeStandby: return {QStringLiteral("NONE")};
        case DeviceParams::ModeTriggered: {
            const DeviceParams::Triggers& t = m_work.triggers;
            return {t.data ? QStringLiteral("DATAON") : QStringLiteral("DATAOFF"),
                    t.sms ? QStringLiteral("SMSON") : QStringLiteral("SMSOFF"),
                    t.ring ? QStringLiteral("RINGON") : QStringLiteral("RINGOFF")};
        }
        // A work mode that is not chosen (-1) gives one empty value.
        default: return {QString()};
        }
    case ParamKind::Payload: return {DeviceParams::PayloadToForm({Hex(key), Text(key)})};
    default: return {Text(key)};
    }
}

// Example: two values that differ only in the sms trigger of the triggered mode give the list
// {WORKTYPE}.
QList<ParamKey> ParamValues::Differences(const ParamValues& a, const ParamValues& b)
{
    QList<ParamKey> keys;
    for (const ParamInfo& info : DeviceParams::Table())
        if (a.DeviceValues(info.key) != b.DeviceValues(info.key))
            keys << info.key;
    return keys;
}

bool ParamValues::operator==(const ParamValues& o) const
{
    // Compares the stored fields directly rather than through DeviceValues, as Differences does.
    return m_text == o.m_text && m_hex == o.m_hex && m_work == o.m_work;
}
