/*
 * Converts each parameter between its value in a ParamValues and the settings file's text form: Of
 * serves the export, Fill applies a text to a ParamFill for the import, and the single conversions
 * serve both and the file check. List texts come from the parameter's choice forms in
 * DeviceParams. The work type is built from, and read back through, six fixed texts. Switch texts
 * are exact matches, so SwitchFromText reads any text other than the "on" text as off.
 */
#include "SettingsText.h"

#include "ParamFill.h"

namespace SettingsText {

namespace {

const ChoiceForms& Forms(ParamKey key)
{
    // A parameter without choice forms gets a default-constructed, empty set, so TextFromIndex
    // gives that set's textNone and IndexFromText gives -1.
    static const ChoiceForms kEmpty;
    const ChoiceForms* forms = DeviceParams::Info(key).choice;
    return forms ? *forms : kEmpty;
}

const QString kOnline = QStringLiteral("实时在线");
const QString kTriggered = QStringLiteral("触发上线");
const QString kStandby = QStringLiteral("休眠待机");
const QString kDataSource = QStringLiteral("数据触发");
const QString kSmsSource = QStringLiteral("短信唤醒");
const QString kRingSource = QStringLiteral("来电唤醒");

}  // namespace

QString TextFromIndex(ParamKey key, int index)
{
    const auto& f = Forms(key);
    // Any index outside the list, -1 included, gives the no-selection text.
    return (index >= 0 && index < f.text.size()) ? f.text[index] : f.textNone;
}

// An exact, case-sensitive match against the list; -1 when no entry matches.
int IndexFromText(ParamKey key, const QString& text) { return int(Forms(key).text.indexOf(text)); }

DeviceParams::Payload PayloadFromText(const QString& text)
{
    // Only the first marker is taken off: "A,H,x" gives the plain text "H,x", and a text without a
    // marker is plain text as a whole.
    if (text.startsWith(QLatin1String("H,")))
        return {true, text.mid(2)};
    if (text.startsWith(QLatin1String("A,")))
        return {false, text.mid(2)};
    return {false, text};
}

QString WorkTypeText(const WorkType& work)
{
    switch (work.mode) {
    case DeviceParams::ModeOnline: return kOnline;
    case DeviceParams::ModeTriggered: {
        // The sources follow in a fixed order (data, SMS, ring), the only order IsWorkTypeText
        // accepts; an unknown mode gives an empty text.
        QString s = kTriggered;
        if (work.triggers.data)
            s += QLatin1Char('-') + kDataSource;
        if (work.triggers.sms)
            s += QLatin1Char('-') + kSmsSource;
        if (work.triggers.ring)
            s += QLatin1Char('-') + kRingSource;
        return s;
    }
    case DeviceParams::ModeStandby: return kStandby;
    default: return QString();
    }
}

QList<int> WorkCodesFromText(const QString& text)
{
    // Tested by containment, not equality: the online text wins over the standby text, and both
    // win over any source; the triggered text alone gives no codes.
    if (text.contains(kOnline))
        return {DeviceParams::WorkOnline};
    if (text.contains(kStandby))
        return {DeviceParams::WorkNone};
    QList<int> codes;
    if (text.contains(kDataSource))
        codes << DeviceParams::WorkData;
    if (text.contains(kSmsSource))
        codes << DeviceParams::WorkSms;
    if (text.contains(kRingSource))
        codes << DeviceParams::WorkRing;
    return codes;
}

bool IsWorkTypeText(const QString& text)
{
    if (text == kOnline || text == kStandby)
        return true;
    if (!text.startsWith(kTriggered))
        return false;
    // Each source may be taken off once, only in the fixed order, and only after "-". Example:
    // kTriggered + "-" + kSmsSource leaves nothing and passes; kSmsSource before kDataSource
    // leaves text behind and fails.
    QString rest = text.mid(kTriggered.size());
    for (const QString& source : {kDataSource, kSmsSource, kRingSource})
        if (rest.startsWith(QLatin1Char('-') + source))
            rest.remove(0, source.size() + 1);
    return rest.isEmpty();
}

QString Of(const ParamValues& values, ParamKey key)
{
    switch (DeviceParams::Info(key).kind) {
    case ParamKind::Choice: return TextFromIndex(key, values.Index(key));
    case ParamKind::Switch: return SwitchText(values.On(key));
    case ParamKind::WorkType: return WorkTypeText(values.Work());
    case ParamKind::Payload: {
        const QString text = values.Text(key);
        // A plain text that begins with a marker keeps it behind "A,": the import takes the
        // first marker off and gives the text back as it was.
        if (!values.Hex(key) && (text.startsWith(QLatin1String("H,")) || text.startsWith(QLatin1String("A,"))))
            return QStringLiteral("A,") + text;
        return DeviceParams::PayloadToForm({values.Hex(key), text});
    }
    case ParamKind::Text:
    case ParamKind::Digits:
    case ParamKind::Dns:
    case ParamKind::Center: break;
    }
    // Text, Digits, Dns and Center keep the stored text unchanged.
    return values.Text(key);
}

void Fill(ParamFill& fill, const ParamInfo& info, const QString& text)
{
    switch (info.kind) {
    case ParamKind::Text:
    case ParamKind::Digits: fill.Text(info.key, text); break;
    case ParamKind::Choice: fill.Index(info.key, IndexFromText(info.key, text)); break;
    case ParamKind::Switch: fill.Switch(info.key, SwitchFromText(text)); break;
    case ParamKind::Dns: fill.Dns(info.key, text); break;
    case ParamKind::Center:
        fill.Text(info.key, text);
        // Besides its text, the primary center protocol's list gets the matching index, -1 when
        // the text names no entry.
        if (info.key == ParamKey::PCENTERPROTOCOL)  // the page's list shows the primary center
            fill.Index(info.key, IndexFromText(info.key, text));
        break;
    case ParamKind::WorkType:
        // The trigger sources go off first; "触发上线" alone names no source and leaves the list.
        fill.ClearTriggers();
        // Each code is applied in the order WorkCodesFromText gives.
        for (int code : WorkCodesFromText(text))
            fill.WorkMode(code);
        break;
    case ParamKind::Payload: {
        const auto payload = PayloadFromText(text);
        // The hex flag is set before the text, with the marker already taken off.
        fill.Hex(info.key, payload.hex);
        fill.Text(info.key, payload.text);
        break;
    }
    }
}

}  // namespace SettingsText
