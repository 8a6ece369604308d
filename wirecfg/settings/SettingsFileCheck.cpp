/*
 * Checks a whole settings file's bytes as the window's import would read them, and turns the first
 * problem into a command-line message. Check runs its steps in a fixed order: size, byte-order
 * mark, UTF-8 text, then each line's bytes through FirstBadLine, the vendor through IniReader,
 * repeated keys as warnings, and each table parameter through CheckValue. The first error ends the
 * check. CheckValue adds the file's read limit to CheckTextValue, which applies the pages' rules
 * through SettingsText, DeviceParams and ParamCheck. ReadFile gets the bytes once, and FindParam,
 * Name and Where shape what the messages say about a line.
 */
#include "SettingsFileCheck.h"

#include "DeviceParams.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "IniReader.h"
#include "ParamCheck.h"
#include "SettingsFileFormat.h"
#include "SettingsText.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <optional>

namespace SettingsFileCheck {

namespace {

// The three bytes of a UTF-8 byte-order mark; Check refuses a file that starts with them, then
// tests only the bytes after them for UTF-8.
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// The parameter a settings-file key names, if any.
const ParamInfo* FindParam(const QString& section, const QString& key)
{
    // A linear scan of the table that matches both the section and the label case-insensitively,
    // as IniReader matches names, so a key written in another letter case finds the same
    // parameter; null when no parameter has that label in that section.
    for (const ParamInfo& info : DeviceParams::Table())
        if (IniReader::SameName(DeviceParams::SectionName(info.section), section)
            && IniReader::SameName(info.label, key))
            return &info;
    return nullptr;
}

QString Name(const ParamInfo& info)
{
    // The message form of a parameter: its name, its label as the file writes it, and its section
    // in brackets.
    return QStringLiteral("%1 (%2) in [%3]")
        .arg(QLatin1String(info.name), info.label, DeviceParams::SectionName(info.section));
}

// "line N", and the key the line holds when it holds one, for the messages.
QString Where(int number, const QString& section, const QByteArray& line)
{
    QString where = QStringLiteral("line %1").arg(number);
    const QString text = Gbk::Decode(line);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0 || text.trimmed().startsWith(QLatin1Char('[')))
        return where;
    const QString key = text.left(equals).trimmed();
    if (const ParamInfo* info = FindParam(section, key))
        return where + QStringLiteral(", ") + Name(*info);
    // Only the key's printable characters: the line may be anything.
    QString shown;
    // Control characters become U+FFFD, so the message stays one printable line whatever bytes the
    // key holds.
    for (QChar c : key)
        shown += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(0xFFFD) : c;
    return where + QStringLiteral(", key %1").arg(shown);
}

// Line by line, as the reader ends lines: the first control character, CR without LF, or
// byte sequence that is not GBK, with where it is.
QString FirstBadLine(const QByteArray& bytes)
{
    // The section is tracked line by line so that Where can name the parameter a bad line belongs
    // to; it is the decoded, trimmed text between "[" and the first "]".
    QString section;
    int number = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = bytes.mid(start, end - start);
        ++number;
        const QString trimmed = Gbk::Decode(line).trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']')))
            section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
        // The second byte of a GBK character is 0x40 or above: any byte below 0x20 is a
        // character of its own.
        for (char c : line) {
            // The line was cut at CR and LF, so neither can appear here; tab is the only control
            // character allowed, and DEL (0x7F) is refused too.
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && b != '\t') || b == 0x7F)
                return QStringLiteral("%1: holds a control character (0x%2)")
                    .arg(Where(number, section, line))
                    .arg(b, 2, 16, QLatin1Char('0'));
        }
        // Runs after the control-character test, so a control character is reported as such and
        // not as a wider "not GBK" failure.
        if (!SettingsImport::IsText(line))
            return QStringLiteral("%1: not GBK text").arg(Where(number, section, line));
        if (end < bytes.size() && bytes[end] == '\r' && (end + 1 == bytes.size() || bytes[end + 1] != '\n'))
            return QStringLiteral("%1: a CR without LF; the reader would end the line there and drop what follows")
                .arg(Where(number, section, line));
        start = end + 1;
        // CR LF is one line end, so its LF is stepped over as well.
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++start;
    }
    // An empty text tells Check that no line failed.
    return QString();
}

// Whether bytes are UTF-8 text that is not plain ASCII (and so not the GBK the file should be).
bool LooksLikeUtf8(const QByteArray& bytes)
{
    // Pure ASCII returns false, because it is also valid GBK. Otherwise the bytes must decode as
    // UTF-8 without error and hold the device section name, so stray high bytes that happen to
    // decode are not taken for a UTF-8 settings file.
    bool nonAscii = false;
    for (char c : bytes)
        nonAscii = nonAscii || static_cast<unsigned char>(c) >= 0x80;
    if (!nonAscii)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError() && text.contains(SettingsFileFormat::kDeviceSection);
}

// Appended to a message whenever the bytes are judged to be UTF-8.
const QString kConvert = QStringLiteral("; convert it with: iconv -f UTF-8 -t GBK");

// Tests the decoded text; CheckValue uses it so that the control-character message wins over the
// length message.
bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QString LimitText(int maxBytes) { return QStringLiteral("longer than %1 bytes").arg(maxBytes); }

}  // namespace

Report Check(const QByteArray& bytes, const QByteArray& mask)
{
    Report report;
    // ReadFile reads at most kMaxFileBytes + 1 bytes, so larger input arrives here one byte too
    // long and is refused without anything more being read.
    if (bytes.size() > SettingsImport::kMaxFileBytes) {
        report.error = QStringLiteral("not a settings file: over %1 bytes").arg(SettingsImport::kMaxFileBytes);
        return report;
    }
    if (bytes.startsWith(kUtf8Bom)) {
        // The advice depends on what follows the mark: a conversion when the rest is UTF-8 holding
        // the device section, otherwise dropping the three bytes.
        report.error = QStringLiteral("not a settings file: it starts with a UTF-8 byte-order mark, and a settings "
                                      "file is GBK text without one")
            + (LooksLikeUtf8(bytes.mid(kUtf8Bom.size())) ? kConvert : QStringLiteral("; remove the first 3 bytes"));
        return report;
    }
    // UTF-8 Chinese often passes for GBK byte pairs: told before its lines are read as GBK.
    if (LooksLikeUtf8(bytes)) {
        report.error = QStringLiteral("not a settings file: it is UTF-8 text, and a settings file is GBK") + kConvert;
        return report;
    }
    // Only the first bad line is reported.
    if (const QString bad = FirstBadLine(bytes); !bad.isEmpty()) {
        // The window's import takes such a file for no settings file at all.
        report.error = QStringLiteral("not a settings file: ") + bad;
        return report;
    }

    // The reader is built only after every line has passed, so its line ends and GBK scan agree
    // with FirstBadLine.
    const IniReader ini(bytes);
    // Section and key are matched case-insensitively, but the value must equal the vendor bytes
    // exactly; a missing key gives nothing, which never equals.
    if (ini.Value(SettingsFileFormat::kDeviceSection, QString::fromLatin1(SettingsFileFormat::kVendorKey))
        != std::optional<QByteArray>(SettingsFileFormat::kVendor)) {
        report.error = QStringLiteral("not a settings file of this device (VENDOR=%1 in [%2])")
                           .arg(QString::fromLatin1(SettingsFileFormat::kVendor), SettingsFileFormat::kDeviceSection);
        return report;
    }

    // A key given twice: the first one counts, as in the window; the second is probably
    // the one that was meant.
    const QList<IniReader::Entry>& entries = ini.Entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const IniReader::Entry& e = entries[i];
        const ParamInfo* info = FindParam(e.section, e.key);
        const bool vendor = IniReader::SameName(e.section, SettingsFileFormat::kDeviceSection)
            && IniReader::SameName(e.key, QString::fromLatin1(SettingsFileFormat::kVendorKey));
        if (!info && !vendor)
            continue;
        for (qsizetype j = 0; j < i; ++j) {
            if (IniReader::SameName(entries[j].section, e.section) && IniReader::SameName(entries[j].key, e.key)) {
                report.warnings << QStringLiteral("line %1: %2 again; the first one (line %3) is used")
                                       .arg(e.line)
                                       .arg(info ? Name(*info) : QString::fromLatin1(SettingsFileFormat::kVendorKey))
                                       .arg(entries[j].line);
                break;
            }
        }
    }

    for (const ParamInfo& info : DeviceParams::Table()) {
        // Value returns the first occurrence, the same one the import applies; a value equal to
        // kMissingMarker is passed over because the import's read takes it for a missing key.
        const auto value = ini.Value(DeviceParams::SectionName(info.section), info.label);
        if (!value || *value == SettingsImport::kMissingMarker)
            continue;
        int line = 0;
        // The line shown is that of the first matching entry, the same entry Value returned.
        for (const IniReader::Entry& e : entries)
            if (IniReader::SameName(e.section, DeviceParams::SectionName(info.section))
                && IniReader::SameName(e.key, info.label)) {
                line = e.line;
                break;
            }
        // Compared as bytes before any other rule, so a masked value gets this message even when
        // it would also fail the page's rules.
        if (*value == mask) {
            report.error = QStringLiteral("line %1, %2: %3 is the mask of a value that was not shown; remove the "
                                          "line to keep the device's value, or read with --show-secrets")
                               .arg(line)
                               .arg(Name(info), QString::fromLatin1(mask));
            return report;
        }
        // The value is decoded from GBK first; the first failing parameter, in table order, ends
        // the check.
        if (const Result<> fits = CheckValue(info, Gbk::Decode(*value)); !fits) {
            report.error = QStringLiteral("line %1, %2: %3").arg(line).arg(Name(info), fits.error());
            return report;
        }
    }
    return report;
}

QString ShownName(const QString& path) { return path == QLatin1String("-") ? QStringLiteral("standard input") : path; }

Result<> ReadFile(const QString& path, QByteArray& bytes)
{
    // "-" opens standard input through the same QFile, so reading and error reporting work the
    // same way for both sources.
    const bool fromStdin = path == QLatin1String("-");
    QFile f(fromStdin ? QString() : path);
    const bool opened = fromStdin ? f.open(stdin, QIODevice::ReadOnly) : f.open(QIODevice::ReadOnly);
    if (!opened)
        return Result<>::Failure(QStringLiteral("cannot read %1: %2").arg(ShownName(path), f.errorString()));
    // One byte more than a file may hold is enough for Check to see that it is too large.
    bytes = f.read(SettingsImport::kMaxFileBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return Result<>::Failure(QStringLiteral("cannot read %1: %2").arg(ShownName(path), f.errorString()));
    return Result<>::Success();
}

Result<> CheckValue(const ParamInfo& info, const QString& value)
{
    // ByteLength is negative for a character without a GBK form, so such a value never fails here
    // and CheckTextValue reports it. A too-long value holding a control character also passes on,
    // so that the control-character message is the one given.
    if (const int bytes = Gbk::ByteLength(value); bytes > info.importLimit && !HasControlCharacter(value))
        return Result<>::Failure(
            QStringLiteral("longer than the %1 bytes the settings file keeps for it").arg(info.importLimit));
    return CheckTextValue(info, value);
}

Result<> CheckTextValue(const ParamInfo& info, const QString& value)
{
    using SettingsText::SwitchText;
    if (Gbk::ByteLength(value) < 0)
        return Result<>::Failure(QStringLiteral("holds a character without a GBK form"));
    if (HasControlCharacter(value))
        return Result<>::Failure(QStringLiteral("holds a control character (CR, LF, tab or another)"));

    // Any parameter with choice forms, whatever its kind, is checked by an exact, case-sensitive
    // text match; the message lists every accepted text.
    if (info.choice) {  // lists and the protocols
        if (SettingsText::IndexFromText(info.key, value) < 0)
            return Result<>::Failure(
                QStringLiteral("not one of: %1").arg(info.choice->text.join(QStringLiteral(", "))));
        return Result<>::Success();
    }
    switch (info.kind) {
    case ParamKind::Switch:
        if (value != SwitchText(true) && value != SwitchText(false))
            return Result<>::Failure(QStringLiteral("not %1 or %2").arg(SwitchText(true), SwitchText(false)));
        return Result<>::Success();
    case ParamKind::WorkType:
        if (!SettingsText::IsWorkTypeText(value))
            return Result<>::Failure(QStringLiteral(
                "not a work mode (实时在线, 休眠待机, or 触发上线 with -数据触发, -短信唤醒, -来电唤醒)"));
        return Result<>::Success();
    case ParamKind::Dns: {
        // Empty, or four numbers 0-255 written as the device reports them.
        const auto parts = DeviceParams::ParseDottedQuad(value);
        // An empty text is accepted. Otherwise the text must parse and must also be exactly what
        // FormatDottedQuad writes for the parsed numbers, so a text that parses but is written
        // differently is refused.
        if (!value.isEmpty() && (!parts || DeviceParams::FormatDottedQuad(*parts) != value))
            return Result<>::Failure(QStringLiteral("not an IPv4 address"));
        return Result<>::Success();
    }
    case ParamKind::Payload: {
        // The limit counts the text without "H,"; the packet edits take any text.
        const QString text = SettingsText::PayloadFromText(value).text;
        if (!ParamCheck::AcceptsInput(info.key, text))
            return Result<>::Failure(LimitText(info.maxBytes));
        return Result<>::Success();
    }
    // These kinds fall through to the digit, length and range tests below.
    case ParamKind::Text:
    case ParamKind::Digits:
    case ParamKind::Center:
    case ParamKind::Choice: break;
    }
    // What the edit lets the user type, and the range it sends.
    if (ParamCheck::DigitsOnly(info.key) && !DeviceParams::AllDigits(value))
        return Result<>::Failure(QStringLiteral("not a decimal number"));
    // AcceptsInput reflects what the page's edit lets the user type, and InRange the range the
    // page sends.
    if (!ParamCheck::AcceptsInput(info.key, value))
        return Result<>::Failure(LimitText(info.maxBytes));
    if (!ParamCheck::InRange(info.key, value))
        return Result<>::Failure(QStringLiteral("larger than %1").arg(info.maxValue));
    return Result<>::Success();
}

}  // namespace SettingsFileCheck
