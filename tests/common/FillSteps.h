#pragma once
// A fill's steps as text, one per fill operation of the pages, so a test table reads as the
// calls a fill makes: "FillText(GNOD, cmnet)", "FillIndex(BAUDRATE, 3)", "SetWorkMode(2)",
// "SetCenterChoice(1)".
#include "ParamFill.h"

#include <QStringList>

inline QStringList FillCalls(const QList<FillStep>& steps)
{
    QStringList calls;
    for (const FillStep& s : steps) {
        const QString key = QLatin1String(DeviceParams::Info(s.key).name);
        switch (s.op) {
        case FillOp::Text: calls << QStringLiteral("FillText(%1, %2)").arg(key, s.text); break;
        case FillOp::Index: calls << QStringLiteral("FillIndex(%1, %2)").arg(key).arg(s.number); break;
        case FillOp::Switch: calls << QStringLiteral("FillSwitch(%1, %2)").arg(key).arg(s.number); break;
        case FillOp::Hex: calls << QStringLiteral("FillHex(%1, %2)").arg(key).arg(s.number); break;
        case FillOp::Dns: calls << QStringLiteral("FillDns(%1, %2)").arg(key, s.text); break;
        case FillOp::ClearTriggers: calls << QStringLiteral("ClearTriggers()"); break;
        case FillOp::WorkMode: calls << QStringLiteral("SetWorkMode(%1)").arg(s.number); break;
        case FillOp::CenterChoice: calls << QStringLiteral("SetCenterChoice(%1)").arg(s.text); break;
        }
    }
    return calls;
}

// The keys whose text the over-length rule emptied (the pages bring up the length notice).
inline QStringList EmptiedKeys(const QList<FillStep>& steps)
{
    QStringList keys;
    for (const FillStep& s : steps)
        if (s.op == FillOp::Text && s.emptied)
            keys << QLatin1String(DeviceParams::Info(s.key).name);
    return keys;
}
