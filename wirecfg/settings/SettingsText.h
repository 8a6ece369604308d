#pragma once
// The settings file's text forms of the parameters, converted at the file's edge: the export
// writes them from a ParamValues, the import fills a ParamValues from them, and the check of
// a file tells whether a text names a value the pages hold. The device form never passes
// through them.
//   lists     "9600", "奇" (CHECKBIT), "8bit" (DATABIT), "1.5bit"; no selection: "" ("none")
//   switches  "开" / "关"
//   work type "实时在线", "休眠待机", "触发上线" with "-数据触发", "-短信唤醒", "-来电唤醒"
//   payloads  "H," + text when hex; a plain text that begins with "H," or "A," is written
//             after "A,", the plain-text marker the import takes off
#include "DeviceParams.h"
#include "ParamValues.h"

#include <QList>
#include <QString>

class ParamFill;

namespace SettingsText {

// The text form of one parameter, as the export writes it.
QString Of(const ParamValues& values, ParamKey key);

// Fills one parameter from its text form, as the import applies it (the import's digits and
// address rules have passed it already).
void Fill(ParamFill& fill, const ParamInfo& info, const QString& text);

// The single conversions.
inline QString SwitchText(bool on) { return on ? QStringLiteral("开") : QStringLiteral("关"); }
inline bool SwitchFromText(const QString& text) { return text == QStringLiteral("开"); }
// List index to text form and back; -1 names no entry.
QString TextFromIndex(ParamKey key, int index);
int IndexFromText(ParamKey key, const QString& text);
DeviceParams::Payload PayloadFromText(const QString& text);
QString WorkTypeText(const WorkType& work);
// The work-mode codes a text applies, in order ("实时在线" and "休眠待机" win over the sources).
QList<int> WorkCodesFromText(const QString& text);
// Whether a text is one the export writes: a fixed mode, or the triggered mode with its
// sources in their fixed order.
bool IsWorkTypeText(const QString& text);

}  // namespace SettingsText
