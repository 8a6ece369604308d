#pragma once
// One fill of a ParamValues from outside: a read-back (device form, ReadBackParser) or a
// settings file (text form, converted at the file's edge in wirecfg/settings). It applies
// the fill rules once, for every driver: list entries, switches, HEX flags, the work-mode
// codes, the DNS texts, and the over-length rule of the text and packet edits. It records
// each step as the pages' fill operations take it, so the window shows the same fill on its
// pages (the length notice where the rule emptied a field, the work-mode layout the codes
// give, the primary center shown after its keys).
#include "ParamValues.h"

#include <QList>
#include <QString>

enum class FillOp {
    Text,  // an edit's text (a payload's without "H,"), or a center text
    Index,  // a list's entry (-1: none)
    Switch,  // a switch (number 0 or 1)
    Hex,  // a payload's HEX flag (number 0 or 1)
    Dns,  // a DNS text
    ClearTriggers,  // the three trigger sources go off
    WorkMode,  // one work-mode code (number: DeviceParams::WorkModeCode)
    CenterChoice,  // the data-center page shows a center (text "1": the primary)
};

struct FillStep {
    FillOp op;
    ParamKey key = ParamKey::DUSER;  // Text, Index, Switch, Hex, Dns
    QString text;  // Text and Dns as given; CenterChoice: the choice
    int number = 0;  // Index, Switch, Hex, WorkMode
    bool emptied = false;  // Text: the over-length rule emptied the field
};

class ParamFill {
public:
    explicit ParamFill(ParamValues& values) : m_values(values) {}

    // The text of an edit, a payload (without "H,") or a center. A text the over-length rule
    // refuses is emptied; the secondary center's texts are held only (no edit shows them at
    // a fill), so the rule does not reach them here. The primary center's protocol is held
    // as given until its Index step.
    void Text(ParamKey key, const QString& text);
    void Index(ParamKey key, int index);
    void Switch(ParamKey key, bool on);
    void Hex(ParamKey key, bool hex);
    void Dns(ParamKey key, const QString& text);
    void ClearTriggers();
    // 0 always on line (the sources go off), 1-3 one trigger source on (the others keep
    // theirs), 4 stand-by (the sources go off); any other code changes nothing.
    void WorkMode(int code);
    void CenterChoice(const QString& choice);

    const ParamValues& Values() const { return m_values; }
    const QList<FillStep>& Steps() const { return m_steps; }

private:
    ParamValues& m_values;
    QList<FillStep> m_steps;
};
