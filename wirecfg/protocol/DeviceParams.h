#pragma once
// The 33 configuration parameters of the DTU, one table for every direction: the read-back,
// the pages, the save sequence, and (through the settings file's conversions) the export and
// the import. The conversions here are those of the device form; the settings file's text
// forms ("奇", "开") are converted at the file's edge (wirecfg/settings).
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// In the order of the save sequence and of the settings file.
enum class ParamKey {
    DUSER,
    DPSWD,
    BAUDRATE,
    CHECKBIT,
    DATABIT,
    BREAKBIT,
    DEBUG,
    ITVTIME,
    MAXPACKET,
    GNOD,
    GUSER,
    GPSWD,
    PDNSIP,
    SDNSIP,
    PCENTERADDR,
    PCENTERPORT,
    PCENTERPROTOCOL,
    SCENTERADDR,
    SCENTERPORT,
    SCENTERPROTOCOL,
    WORKTYPE,
    REGENABLE,
    REGDATA,
    HEARTTIME,
    HEARTDATA,
    RECNTIME,
    RECNTMAX,
    IDLETIME,
    SHUTENABLE,
    SHUTDATA,
    DEVSHOW,
    DEVICE,
    SMSCOM,
};
constexpr int kParamCount = 33;

enum class ParamKind {
    Text,  // free text held by an edit
    Digits,  // decimal digits held by an edit, with an upper bound
    Choice,  // a drop-down list; held as the list index (-1 = no selection)
    Switch,  // a check box; "ON"/"OFF" on the device, "开"/"关" in the settings file
    Dns,  // dotted decimal held as the data-center page's DNS text
    Center,  // one of the six center texts, held in device form by the value (not by a page)
    WorkType,  // work-mode list plus three trigger boxes
    Payload,  // text plus a HEX flag that adds the "H," marker
};

enum class ParamSection { User, Center, Work, Extend };

// The forms of one list field.
struct ChoiceForms {
    QStringList written;  // device form written by a command line, by list index
    QStringList readBack;  // device form the read-back reports, by list index
    QStringList text;  // text form of the settings file, by list index
    QString writtenNone;  // device form written when nothing is selected
    QString textNone;  // text form when nothing is selected
    QStringList shown;  // the entries of the page's list, by list index
    QString pageFallback;  // device form the page writes for an index outside the list
};

// How a page edit takes its text, besides the byte limit.
enum ParamInput : unsigned {
    InputFree = 0,
    InputDigits = 1u << 0,  // decimal digits only
    InputLengthRule = 1u << 1,  // a text over the limit (only a fill brings one) brings up the
                                // length notice and empties the edit
};

struct ParamInfo {
    ParamKey key;
    const char* name;  // device key, e.g. "BAUDRATE"
    QString label;  // the Chinese name; also the settings-file key
    ParamSection section;
    ParamKind kind;
    int maxBytes;  // page limit in GBK bytes (-1: none)
    int maxValue;  // Digits: largest value the page sends (-1: none)
    int importLimit;  // settings-file read limit in bytes
    const ChoiceForms* choice;  // Choice kind only
    unsigned input = InputFree;  // ParamInput flags of the page edit
};

namespace DeviceParams {

const std::array<ParamInfo, kParamCount>& Table();
const ParamInfo& Info(ParamKey key);
std::optional<ParamKey> FindByName(const QString& deviceKey);

QString SectionName(ParamSection section);  // "用户界面配置" …

// The parameters that are passwords (the user's password, the GPRS password): shown, printed
// and stored masked unless the user asks for them.
bool IsSecret(ParamKey key);

// List conversions between the list index and the device form. IndexFrom* give -1 for
// anything that names no entry.
int IndexFromReadBack(ParamKey key, const QString& deviceValue);
// The index of a written device form ("8bit" for DATABIT); -1 for the "no selection" form.
int IndexFromWritten(ParamKey key, const QString& deviceValue);
QString WrittenFromIndex(ParamKey key, int index);

// Switches: "ON"/"OFF" on the device; exactly "ON" is on.
inline QString SwitchDevice(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }
inline bool SwitchFromDevice(const QString& v) { return v == QLatin1String("ON"); }

// Payloads: "H," at position 0 marks hex text.
struct Payload {
    bool hex = false;
    QString text;
};
Payload PayloadFromDevice(const QString& value);
QString PayloadToForm(const Payload& p);

// Work type. Codes of SetWorkMode: 0 ONLINE, 1 DATAON, 2 SMSON, 3 RINGON, 4 NONE.
enum WorkModeCode { WorkOnline = 0, WorkData = 1, WorkSms = 2, WorkRing = 3, WorkNone = 4 };
// Indexes of the work-mode list: "实时在线", "触发上线", "休眠待机".
enum WorkModeIndex { ModeOnline = 0, ModeTriggered = 1, ModeStandby = 2 };
struct Triggers {
    bool data = false, sms = false, ring = false;
    bool operator==(const Triggers& o) const { return data == o.data && sms == o.sms && ring == o.ring; }
};
// Codes to apply, in order, for a device work type (substring search of the read-back).
QList<int> WorkCodesFromDevice(const QString& value);

// DNS: "%d.%d.%d.%d" with all four numbers read; each number reduced to its low 8 bits.
std::optional<std::array<int, 4>> ParseDottedQuad(const QString& text);
QString FormatDottedQuad(const std::array<int, 4>& parts);

// Leading decimal digits as a value (empty or no digits: 0); saturates instead of overflowing.
qint64 LeadingNumber(const QString& text);
bool AllDigits(const QString& text);

}  // namespace DeviceParams
