/*
 * Holds the one table of the 33 DTU parameters, indexed by ParamKey, and the conversions between
 * list index and device form that the read-back, saving and the settings file share. The list
 * helpers reach a row's forms through Forms, which gives an empty set for rows without a list. The
 * remaining functions parse and format the device's text forms: payload markers, work-type words,
 * dotted quads and leading numbers.
 */
#include "DeviceParams.h"

#include <limits>

namespace {

// Each row runs written, readBack, text, writtenNone, textNone, shown, pageFallback; baud rates
// read the same in every form and have an empty none form.
const ChoiceForms kBaud{{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                        {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                        {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                        QString(),
                        QString(),
                        {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                        QStringLiteral("9600")};
// The settings file and the page show the parities in Chinese, while the device takes and reports
// NONE/ODD/EVEN.
const ChoiceForms kCheck{{"NONE", "ODD", "EVEN"},
                         {"NONE", "ODD", "EVEN"},
                         {QStringLiteral("无"), QStringLiteral("奇"), QStringLiteral("偶")},
                         QString(),
                         QString(),
                         {QStringLiteral("无"), QStringLiteral("奇"), QStringLiteral("偶")},
                         QStringLiteral("NONE")};
// Written "8bit"/"9bit", reported back as "8"/"9"; "none" stands for no selection.
const ChoiceForms kData{{"8bit", "9bit"},       {"8", "9"},
                        {"8bit", "9bit"},       QStringLiteral("none"),
                        QStringLiteral("none"), {QStringLiteral("8位"), QStringLiteral("9位")},
                        QStringLiteral("none")};
// Like the data bits, stop bits are written "1.5bit" but reported back as "1.5".
const ChoiceForms kStop{{"1bit", "1.5bit", "2bit"},
                        {"1", "1.5", "2"},
                        {"1bit", "1.5bit", "2bit"},
                        QString(),
                        QString(),
                        {QStringLiteral("1位"), QStringLiteral("1.5位"), QStringLiteral("2位")},
                        QStringLiteral("1bit")};
// There is no none form; the page falls back to UDP for an index outside the list.
const ChoiceForms kProtocol{{"TCP", "UDP"}, {"TCP", "UDP"}, {"TCP", "UDP"},       QString(),
                            QString(),      {"TCP", "UDP"}, QStringLiteral("UDP")};

using K = ParamKey;
using Kind = ParamKind;
using S = ParamSection;

// Shorthands for the ParamInput flags in the table's last column.
constexpr unsigned kDigits = InputDigits;
constexpr unsigned kLengthRule = InputLengthRule;
constexpr unsigned kDigitsLengthRule = InputDigits | InputLengthRule;

// key, name, label, section, kind, page limit (bytes), largest value, import limit (bytes), list,
// page input
const std::array<ParamInfo, kParamCount> kTable{{
    {K::DUSER, "DUSER", QStringLiteral("用户电话"), S::User, Kind::Text, 11, -1, 14, nullptr, kDigitsLengthRule},
    {K::DPSWD, "DPSWD", QStringLiteral("用户密码"), S::User, Kind::Text, 6, -1, 14, nullptr, kDigitsLengthRule},
    {K::BAUDRATE, "BAUDRATE", QStringLiteral("工作串口波特率"), S::User, Kind::Choice, -1, -1, 49, &kBaud},
    {K::CHECKBIT, "CHECKBIT", QStringLiteral("工作串口校验位"), S::User, Kind::Choice, -1, -1, 49, &kCheck},
    {K::DATABIT, "DATABIT", QStringLiteral("工作串口数据位"), S::User, Kind::Choice, -1, -1, 49, &kData},
    {K::BREAKBIT, "BREAKBIT", QStringLiteral("工作串口停止位"), S::User, Kind::Choice, -1, -1, 49, &kStop},
    {K::DEBUG, "DEBUG", QStringLiteral("调试信息输出"), S::User, Kind::Switch, -1, -1, 49, nullptr},
    {K::ITVTIME, "ITVTIME", QStringLiteral("数据包间隔时间"), S::User, Kind::Digits, 3, 255, 49, nullptr, kDigits},
    {K::MAXPACKET, "MAXPACKET", QStringLiteral("数据包最大包长"), S::User, Kind::Digits, 3, 255, 49, nullptr, kDigits},
    {K::GNOD, "GNOD", QStringLiteral("GPRS接入点名称"), S::Center, Kind::Text, 14, -1, 49, nullptr, kLengthRule},
    {K::GUSER, "GUSER", QStringLiteral("GPRS接入用户名"), S::Center, Kind::Text, 14, -1, 49, nullptr, kLengthRule},
    {K::GPSWD, "GPSWD", QStringLiteral("GPRS接入密码"), S::Center, Kind::Text, 14, -1, 49, nullptr, kLengthRule},
    {K::PDNSIP, "PDNSIP", QStringLiteral("主DNS服务器IP地址"), S::Center, Kind::Dns, -1, -1, 99, nullptr},
    {K::SDNSIP, "SDNSIP", QStringLiteral("副DNS服务器IP地址"), S::Center, Kind::Dns, -1, -1, 49, nullptr},
    {K::PCENTERADDR, "PCENTERADDR", QStringLiteral("主数据中心地址"), S::Center, Kind::Center, 50, -1, 199, nullptr,
     kLengthRule},
    {K::PCENTERPORT, "PCENTERPORT", QStringLiteral("主数据中心端口号码"), S::Center, Kind::Center, 5, 65535, 49,
     nullptr, kDigits},
    {K::PCENTERPROTOCOL, "PCENTERPROTOCOL", QStringLiteral("主数据中心传输协议"), S::Center, Kind::Center, -1, -1, 49,
     &kProtocol},
    {K::SCENTERADDR, "SCENTERADDR", QStringLiteral("副数据中心地址"), S::Center, Kind::Center, 50, -1, 49, nullptr,
     kLengthRule},
    {K::SCENTERPORT, "SCENTERPORT", QStringLiteral("副数据中心端口号码"), S::Center, Kind::Center, 5, 65535, 49,
     nullptr, kDigits},
    {K::SCENTERPROTOCOL, "SCENTERPROTOCOL", QStringLiteral("副数据中心传输协议"), S::Center, Kind::Center, -1, -1, 49,
     &kProtocol},
    {K::WORKTYPE, "WORKTYPE", QStringLiteral("工作方式"), S::Work, Kind::WorkType, -1, -1, 49, nullptr},
    {K::REGENABLE, "REGENABLE", QStringLiteral("上线发送注册包功能"), S::Work, Kind::Switch, -1, -1, 49, nullptr},
    {K::REGDATA, "REGDATA", QStringLiteral("自定义注册包内容"), S::Work, Kind::Payload, 80, -1, 199, nullptr,
     kLengthRule},
    {K::HEARTTIME, "HEARTTIME", QStringLiteral("心跳包发送间隔时间"), S::Work, Kind::Digits, 5, 65535, 49, nullptr,
     kDigits},
    {K::HEARTDATA, "HEARTDATA", QStringLiteral("自定义心跳包内容"), S::Work, Kind::Payload, 30, -1, 199, nullptr,
     kLengthRule},
    {K::RECNTIME, "RECNTIME", QStringLiteral("掉线重连间隔时间"), S::Work, Kind::Digits, 5, 65535, 49, nullptr,
     kDigits},
    {K::RECNTMAX, "RECNTMAX", QStringLiteral("掉线重连最大次数"), S::Work, Kind::Digits, 3, 255, 49, nullptr, kDigits},
    {K::IDLETIME, "IDLETIME", QStringLiteral("空闲下线时间"), S::Work, Kind::Digits, 5, 65535, 49, nullptr, kDigits},
    {K::SHUTENABLE, "SHUTENABLE", QStringLiteral("下线发送注销包功能"), S::Work, Kind::Switch, -1, -1, 49, nullptr},
    {K::SHUTDATA, "SHUTDATA", QStringLiteral("自定义注销包内容"), S::Work, Kind::Payload, 30, -1, 199, nullptr,
     kLengthRule},
    {K::DEVSHOW, "DEVSHOW", QStringLiteral("数据包设备标识显示"), S::Extend, Kind::Switch, -1, -1, 49, nullptr},
    {K::DEVICE, "DEVICE", QStringLiteral("自定义本机设备标识"), S::Extend, Kind::Payload, 16, -1, 14, nullptr},
    {K::SMSCOM, "SMSCOM", QStringLiteral("短信数据收发模式"), S::Extend, Kind::Switch, -1, -1, 49, nullptr},
}};

// Rows with no list get a static empty set, so indexOf finds nothing: the index helpers answer -1
// and WrittenFromIndex an empty text.
const ChoiceForms& Forms(ParamKey key)
{
    static const ChoiceForms kEmpty;
    const ChoiceForms* forms = DeviceParams::Info(key).choice;
    return forms ? *forms : kEmpty;
}

}  // namespace

namespace DeviceParams {

const std::array<ParamInfo, kParamCount>& Table() { return kTable; }

// Info indexes by the enum value, so the table rows must stay in ParamKey order: DUSER is row 0,
// SMSCOM row 32.
const ParamInfo& Info(ParamKey key) { return kTable[static_cast<size_t>(key)]; }

// Linear, case-sensitive search: "BAUDRATE" finds ParamKey::BAUDRATE, "baudrate" finds nothing.
std::optional<ParamKey> FindByName(const QString& deviceKey)
{
    for (const auto& info : kTable)
        if (deviceKey == QLatin1String(info.name))
            return info.key;
    return std::nullopt;
}

// A value outside the four sections falls through the switch to an empty name.
QString SectionName(ParamSection section)
{
    switch (section) {
    case ParamSection::User: return QStringLiteral("用户界面配置");
    case ParamSection::Center: return QStringLiteral("数据中心配置");
    case ParamSection::Work: return QStringLiteral("工作参数配置");
    case ParamSection::Extend: return QStringLiteral("扩展功能配置");
    }
    return QString();
}

bool IsSecret(ParamKey key) { return key == ParamKey::DPSWD || key == ParamKey::GPSWD; }

// DATABIT reported as "8" gives index 0; its written form "8bit" is not in readBack and gives -1.
int IndexFromReadBack(ParamKey key, const QString& deviceValue)
{
    return int(Forms(key).readBack.indexOf(deviceValue));
}

int IndexFromWritten(ParamKey key, const QString& deviceValue) { return int(Forms(key).written.indexOf(deviceValue)); }

// Index 1 of DATABIT writes "9bit"; -1 or any index past the list writes writtenNone, "none" for
// DATABIT.
QString WrittenFromIndex(ParamKey key, int index)
{
    const auto& f = Forms(key);
    return (index >= 0 && index < f.written.size()) ? f.written[index] : f.writtenNone;
}

// "H,3132" becomes hex with text "3132"; the marker counts only at position 0, so "AH,1" stays
// plain.
Payload PayloadFromDevice(const QString& value)
{
    if (value.startsWith(QLatin1String("H,")))
        return {true, value.mid(2)};
    return {false, value};
}

QString PayloadToForm(const Payload& p) { return p.hex ? QStringLiteral("H,") + p.text : p.text; }

// Codes come out in code order, not in the order of the words: "SMSON,DATAON" gives [1, 2]. The
// search is by substring, so a word inside a longer word also counts.
QList<int> WorkCodesFromDevice(const QString& value)
{
    static const char* const kWords[] = {"ONLINE", "DATAON", "SMSON", "RINGON", "NONE"};
    QList<int> codes;
    for (int code = 0; code < 5; ++code)
        if (value.contains(QLatin1String(kWords[code])))
            codes << code;
    return codes;
}

std::optional<std::array<int, 4>> ParseDottedQuad(const QString& text)
{
    // The rules of "%d.%d.%d.%d": blanks before a number, an optional sign, at least one
    // digit; text after the fourth number is ignored.
    std::array<int, 4> parts{};
    int pos = 0;
    const int n = int(text.size());
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // A dot must follow the digits directly: "1 .2.3.4" and "1.2.3" both give nullopt.
            if (pos >= n || text[pos] != QLatin1Char('.'))
                return std::nullopt;
            ++pos;
        }
        // Blanks are skipped only before a number, so "1. 2.3.4" parses.
        while (pos < n && text[pos].isSpace())
            ++pos;
        bool negative = false;
        if (pos < n && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-'))) {
            negative = text[pos] == QLatin1Char('-');
            ++pos;
        }
        if (pos >= n || text[pos] < QLatin1Char('0') || text[pos] > QLatin1Char('9'))
            return std::nullopt;
        quint32 value = 0;
        while (pos < n && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) {
            value = value * 10 + quint32(text[pos].unicode() - '0');  // wraps like a 32-bit int
            ++pos;
        }
        if (negative)
            value = 0u - value;
        // Only the low 8 bits stay: 300 becomes 44, and -1, wrapped to 0xFFFFFFFF, becomes 255.
        parts[i] = int(value & 0xFF);
    }
    return parts;
}

QString FormatDottedQuad(const std::array<int, 4>& p)
{
    return QStringLiteral("%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
}

qint64 LeadingNumber(const QString& text)
{
    qint64 value = 0;
    // Stops at the first non-digit, a sign or blank included: "123abc" gives 123, "abc" or an
    // empty text gives 0.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit while qint64 still holds the value, so "99999999999" returns
        // 2147483647 without overflowing.
        if (value > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return value;
}

bool AllDigits(const QString& text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // An empty text has no non-digit, so it counts as all digits.
    return true;
}

}  // namespace DeviceParams
