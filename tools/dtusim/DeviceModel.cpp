/*
 * Holds the device's parameters and applies its rules for writing and reading them, all driven by
 * the kRules table. The table's order gives Keys and the read-back, its factory column gives the
 * defaults, and its rule and limit columns decide what Set accepts. Values are kept in stored form
 * in m_values, except WORKTYPE, which lives in m_mode and three trigger flags that SetWorkType
 * changes. ReadBackValue and WrittenForms turn these back into text. WrittenForms yields lines
 * that replay through Set over the factory defaults. The network side reads the same store through
 * Value, Switch, Number and PayloadBytes.
 */
#include "DeviceModel.h"

#include <cctype>

namespace {

enum class Rule { Digits, Number, Text, Choice, Switch, Dotted, Payload, WorkType };

// A choice written in one form and reported back in another ("8bit" is kept as "8").
struct ChoicePair {
    const char* written;
    const char* stored;
};

struct KeyRule {
    const char* key;
    Rule rule;
    int limit;  // Digits/Text/Payload: most bytes (Payload: without "H,"); Number: largest value
    const char* factory;
    // Only Choice keys have entries: Set looks up the written value here, and WrittenForms maps
    // the stored value back.
    QList<ChoicePair> choices;
};

const QList<ChoicePair> kBaudRates{{"1200", "1200"},   {"2400", "2400"},   {"4800", "4800"},   {"9600", "9600"},
                                   {"19200", "19200"}, {"38400", "38400"}, {"57600", "57600"}, {"115200", "115200"}};
const QList<ChoicePair> kParity{{"NONE", "NONE"}, {"ODD", "ODD"}, {"EVEN", "EVEN"}};
const QList<ChoicePair> kDataBits{{"8bit", "8"}, {"9bit", "9"}};
const QList<ChoicePair> kStopBits{{"1bit", "1"}, {"1.5bit", "1.5"}, {"2bit", "2"}};
const QList<ChoicePair> kProtocols{{"TCP", "TCP"}, {"UDP", "UDP"}};

// Read-back order; factory values are in stored form (WORKTYPE: written form).
const QList<KeyRule> kRules{
    {"DUSER", Rule::Digits, 11, "", {}},
    {"DPSWD", Rule::Digits, 6, "", {}},
    {"BAUDRATE", Rule::Choice, 0, "9600", kBaudRates},
    {"CHECKBIT", Rule::Choice, 0, "NONE", kParity},
    {"DATABIT", Rule::Choice, 0, "8", kDataBits},
    {"BREAKBIT", Rule::Choice, 0, "1", kStopBits},
    {"DEBUG", Rule::Switch, 0, "OFF", {}},
    {"ITVTIME", Rule::Number, 255, "50", {}},
    {"MAXPACKET", Rule::Number, 255, "255", {}},
    {"GNOD", Rule::Text, 14, "CMNET", {}},
    {"GUSER", Rule::Text, 14, "", {}},
    {"GPSWD", Rule::Text, 14, "", {}},
    {"PDNSIP", Rule::Dotted, 0, "114.114.114.114", {}},
    {"SDNSIP", Rule::Dotted, 0, "0.0.0.0", {}},
    {"PCENTERADDR", Rule::Text, 50, "127.0.0.1", {}},
    {"PCENTERPORT", Rule::Number, 65535, "8800", {}},
    {"PCENTERPROTOCOL", Rule::Choice, 0, "TCP", kProtocols},
    {"SCENTERADDR", Rule::Text, 50, "", {}},
    {"SCENTERPORT", Rule::Number, 65535, "0", {}},
    {"SCENTERPROTOCOL", Rule::Choice, 0, "TCP", kProtocols},
    {"WORKTYPE", Rule::WorkType, 0, "ONLINE", {}},
    {"REGENABLE", Rule::Switch, 0, "ON", {}},
    {"REGDATA", Rule::Payload, 80, "H,3132333435", {}},
    {"HEARTTIME", Rule::Number, 65535, "60", {}},
    {"HEARTDATA", Rule::Payload, 30, "H,FE", {}},
    {"RECNTIME", Rule::Number, 65535, "30", {}},
    {"RECNTMAX", Rule::Number, 255, "0", {}},
    {"IDLETIME", Rule::Number, 65535, "300", {}},
    {"SHUTENABLE", Rule::Switch, 0, "OFF", {}},
    {"SHUTDATA", Rule::Payload, 30, "H,FF", {}},
    {"DEVSHOW", Rule::Switch, 0, "OFF", {}},
    {"DEVICE", Rule::Payload, 16, "DTU0001", {}},
    {"SMSCOM", Rule::Switch, 0, "OFF", {}},
};

// Linear search over the table; an unknown key gives nullptr, which Set and IsKey treat as
// refusal.
const KeyRule* FindRule(const QByteArray& key)
{
    for (const KeyRule& r : kRules) {
        if (key == r.key)
            return &r;
    }
    return nullptr;
}

bool IsDigits(const QByteArray& v)
{
    for (char c : v) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Printable bytes only: control bytes would break the line-based read-back. Bytes from 0x80
// up are the halves of GBK characters and pass.
bool IsPlainText(const QByteArray& v)
{
    for (char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

// Decimal 0..max without sign, at least one digit. Leading zeros are accepted; the stored
// form drops them.
std::optional<quint32> ParseNumber(const QByteArray& v, quint32 max)
{
    // Ten digits always fit a qulonglong, so the conversion cannot overflow before the check
    // against max.
    if (v.isEmpty() || v.size() > 10 || !IsDigits(v))
        return std::nullopt;
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    if (!ok || n > max)
        return std::nullopt;
    return static_cast<quint32>(n);
}

bool IsDottedQuad(const QByteArray& v)
{
    const QList<QByteArray> parts = v.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray& p : parts) {
        if (p.size() > 3 || !ParseNumber(p, 255))
            return false;
    }
    return true;
}

}  // namespace

DeviceModel::DeviceModel() { RestoreFactoryDefaults(); }

const QList<QByteArray>& DeviceModel::Keys()
{
    // Built once, on the first call, in table order.
    static const QList<QByteArray> keys = [] {
        QList<QByteArray> k;
        for (const KeyRule& r : kRules)
            k.append(QByteArray(r.key));
        return k;
    }();
    return keys;
}

bool DeviceModel::IsKey(const QByteArray& key) { return FindRule(key) != nullptr; }

void DeviceModel::RestoreFactoryDefaults()
{
    m_values.clear();
    for (const KeyRule& r : kRules) {
        // WORKTYPE goes through SetWorkType, so the factory "ONLINE" selects Online and clears
        // every trigger flag.
        if (r.rule == Rule::WorkType)
            SetWorkType(r.factory);
        else
            m_values.insert(QByteArray(r.key), QByteArray(r.factory));
    }
}

bool DeviceModel::Set(const QByteArray& key, const QByteArray& value)
{
    const KeyRule* rule = FindRule(key);
    if (!rule)
        return false;
    QByteArray stored;
    switch (rule->rule) {
    case Rule::Digits:
        if (value.size() > rule->limit || !IsDigits(value))
            return false;
        stored = value;
        break;
    case Rule::Number: {
        // ITVTIME "0080" is stored as "80", while "256" is refused by the limit of 255.
        const auto n = ParseNumber(value, static_cast<quint32>(rule->limit));
        if (!n)
            return false;
        stored = QByteArray::number(*n);
        break;
    }
    case Rule::Text:
        if (value.size() > rule->limit || !IsPlainText(value))
            return false;
        stored = value;
        break;
    case Rule::Choice: {
        bool found = false;
        for (const ChoicePair& c : rule->choices) {
            // Only the written form matches and the stored form is kept: DATABIT "8bit" is stored
            // as "8", and writing "8" is refused.
            if (value == c.written) {
                stored = c.stored;
                found = true;
            }
        }
        if (!found)
            return false;
        break;
    }
    case Rule::Switch:
        if (value != "ON" && value != "OFF")
            return false;
        stored = value;
        break;
    case Rule::Dotted:
        if (!IsDottedQuad(value))
            return false;
        stored = value;
        break;
    case Rule::Payload:
        if (!IsPlainText(value))
            return false;
        // For hex payloads the limit counts the characters after "H,", blanks included, not the
        // decoded bytes: HEARTDATA allows 30 characters, which is at most 15 bytes.
        if (value.startsWith("H,")) {
            const QByteArray text = value.mid(2);
            if (text.size() > rule->limit || !DecodeHex(text))
                return false;
        } else if (value.size() > rule->limit) {
            return false;
        }
        stored = value;
        break;
    // WORKTYPE never reaches m_values; an unknown word returns false and leaves the mode
    // unchanged.
    case Rule::WorkType: return SetWorkType(value);
    }
    m_values.insert(key, stored);
    return true;
}

// ONLINE and NONE select a mode outright. Each trigger switch turns one source on or off by
// itself; switching a source on selects the triggered mode, and a triggered mode whose last
// source goes off has nothing left to wake it, so the device sleeps.
bool DeviceModel::SetWorkType(const QByteArray& value)
{
    if (value == "ONLINE" || value == "NONE") {
        m_mode = value == "ONLINE" ? WorkMode::Online : WorkMode::Sleep;
        m_dataOn = m_smsOn = m_ringOn = false;
        return true;
    }
    struct Source {
        const char* on;
        const char* off;
        bool* flag;
    };
    const Source sources[]
        = {{"DATAON", "DATAOFF", &m_dataOn}, {"SMSON", "SMSOFF", &m_smsOn}, {"RINGON", "RINGOFF", &m_ringOn}};
    for (const Source& s : sources) {
        if (value == s.on) {
            // A source switched on from Online or Sleep starts a fresh set. From ONLINE, DATAON
            // gives Triggered with data only, SMSON adds SMS, DATAOFF leaves SMS, and SMSOFF
            // leaves nothing, so the mode becomes Sleep.
            if (m_mode != WorkMode::Triggered)
                m_dataOn = m_smsOn = m_ringOn = false;
            m_mode = WorkMode::Triggered;
            *s.flag = true;
            return true;
        }
        if (value == s.off) {
            // Outside the triggered mode an OFF word is accepted and changes nothing.
            if (m_mode == WorkMode::Triggered) {
                *s.flag = false;
                if (!m_dataOn && !m_smsOn && !m_ringOn)
                    m_mode = WorkMode::Sleep;
            }
            return true;
        }
    }
    return false;
}

QByteArray DeviceModel::ReadBackValue(const QByteArray& key) const
{
    if (key != "WORKTYPE")
        return m_values.value(key);
    switch (m_mode) {
    case WorkMode::Online: return "ONLINE";
    case WorkMode::Sleep: return "NONE";
    // Triggered falls through to list its sources, for example "DATAON,SMSON".
    case WorkMode::Triggered: break;
    }
    QList<QByteArray> on;
    if (m_dataOn)
        on.append("DATAON");
    if (m_smsOn)
        on.append("SMSON");
    if (m_ringOn)
        on.append("RINGON");
    return on.join(',');
}

QByteArray DeviceModel::ReadBackLines() const
{
    QByteArray out;
    for (const QByteArray& key : Keys())
        out += '+' + key + ':' + ReadBackValue(key) + "\r\n";
    return out;
}

QList<QPair<QByteArray, QByteArray>> DeviceModel::WrittenForms() const
{
    QList<QPair<QByteArray, QByteArray>> lines;
    for (const KeyRule& r : kRules) {
        const QByteArray key(r.key);
        if (r.rule == Rule::WorkType) {
            if (m_mode == WorkMode::Online) {
                lines.append({key, "ONLINE"});
            } else if (m_mode == WorkMode::Sleep) {
                lines.append({key, "NONE"});
            } else {
                // On replay, NONE first clears the flags, so the ON lines after it build the
                // source set from nothing: NONE, DATAON, SMSON rebuild data plus SMS.
                lines.append({key, "NONE"});
                if (m_dataOn)
                    lines.append({key, "DATAON"});
                if (m_smsOn)
                    lines.append({key, "SMSON"});
                if (m_ringOn)
                    lines.append({key, "RINGON"});
            }
            continue;
        }
        QByteArray value = m_values.value(key);
        // Choice values go back to their written form, "8" becoming "8bit", because Set refuses
        // the stored form.
        if (r.rule == Rule::Choice) {
            for (const ChoicePair& c : r.choices) {
                if (value == c.stored)
                    value = c.written;
            }
        }
        lines.append({key, value});
    }
    return lines;
}

QByteArray DeviceModel::Value(const QByteArray& key) const { return ReadBackValue(key); }

// Any value other than exactly "ON", a missing key included, reads as off.
bool DeviceModel::Switch(const QByteArray& key) const { return m_values.value(key) == "ON"; }

// A missing or unparsable stored value converts to 0.
quint32 DeviceModel::Number(const QByteArray& key) const { return m_values.value(key).toUInt(); }

QByteArray DeviceModel::PayloadBytes(const QByteArray& key) const
{
    const QByteArray value = m_values.value(key);
    if (!value.startsWith("H,"))
        return value;
    // A hex value that fails to decode yields an empty payload, which SendPacket in CenterLink
    // does not send.
    return DecodeHex(value.mid(2)).value_or(QByteArray());
}

std::optional<QByteArray> DeviceModel::DecodeHex(const QByteArray& hexText)
{
    QByteArray digits;
    for (char c : hexText) {
        // Blanks are skipped wherever they stand, so "FE 01" and "F E01" both give the bytes FE
        // 01; an odd digit count is refused below.
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits.append(c);
    }
    if (digits.size() % 2 != 0)
        return std::nullopt;
    return QByteArray::fromHex(digits);
}

bool DeviceModel::operator==(const DeviceModel& other) const
{
    // The hash comparison ignores key order, and WORKTYPE is compared through the mode and the
    // three flags.
    return m_values == other.m_values && m_mode == other.m_mode && m_dataOn == other.m_dataOn
        && m_smsOn == other.m_smsOn && m_ringOn == other.m_ringOn;
}
