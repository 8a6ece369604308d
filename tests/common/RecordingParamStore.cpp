/*
 * Records each fill as a line of plain text, with spaces instead of parentheses, and answers
 * read-outs only from the test's table.
 */
#include "RecordingParamStore.h"

// The key's name from the parameter table, as it appears in each line.
QString RecordingParamStore::Name(ParamKey key)
{
    return QLatin1String(DeviceParams::Info(key).name);
}

void RecordingParamStore::FillText(ParamKey key, const QString& text)
{
    calls << QStringLiteral("FillText %1 %2").arg(Name(key), text);
}

void RecordingParamStore::FillIndex(ParamKey key, int index)
{
    calls << QStringLiteral("FillIndex %1 %2").arg(Name(key)).arg(index);
}

void RecordingParamStore::FillSwitch(ParamKey key, bool on)
{
    calls << QStringLiteral("FillSwitch %1 %2").arg(Name(key)).arg(on ? 1 : 0);
}

void RecordingParamStore::FillHex(ParamKey key, bool hex)
{
    calls << QStringLiteral("FillHex %1 %2").arg(Name(key)).arg(hex ? 1 : 0);
}

void RecordingParamStore::FillDns(ParamKey key, const QString& text)
{
    calls << QStringLiteral("FillDns %1 %2").arg(Name(key), text);
}

void RecordingParamStore::ClearTriggers()
{
    calls << QStringLiteral("ClearTriggers");
}

void RecordingParamStore::SetWorkMode(int code)
{
    calls << QStringLiteral("SetWorkMode %1").arg(code);
}

void RecordingParamStore::SetCenterChoice(const QString& choice)
{
    calls << QStringLiteral("SetCenterChoice %1").arg(choice);
}

QString RecordingParamStore::ReadOut(ParamKey key)
{
    // A key that is missing from the table reads as an empty string, and the read itself is not
    // recorded.
    return readOuts.value(key);
}
