#include "ImportSettings.h"

#include "DeviceParams.h"
#include "Gbk.h"
#include "IniReader.h"
#include "ParamFill.h"
#include "SettingsFileFormat.h"
#include "SettingsText.h"

#include <QDir>
#include <QFile>

namespace {

// Read limit of the device section's VENDOR value, in bytes (the parameters' limits are in
// the parameter table).
constexpr int kVendorLimit = 14;

// The value of key, cut to limit bytes and decoded; nothing when the key is missing.
std::optional<QString> ReadKey(const IniReader& ini, const QString& section, const QString& key, int limit)
{
    const QByteArray value = ini.Read(section, key, SettingsImport::kMissingMarker, limit);
    if (value == SettingsImport::kMissingMarker)
        return std::nullopt;
    return Gbk::Decode(value);
}

// The two center ports are the center texts that take decimal digits only.
bool TakesDigitsOnly(const ParamInfo& info)
{
    return info.kind == ParamKind::Digits || info.key == ParamKey::PCENTERPORT || info.key == ParamKey::SCENTERPORT;
}

void Apply(const ParamInfo& info, const QString& value, ParamFill& fill)
{
    // Digits rule: every character a decimal digit; an empty value passes and empties the field.
    if (TakesDigitsOnly(info) && !DeviceParams::AllDigits(value))
        return;
    // Address rule: the page's IP-address control shows only a text that reads as an
    // address, and shows it as its four numbers; any other text is passed over, so what is
    // stored and later saved is what the page shows.
    if (info.kind == ParamKind::Dns) {
        const auto parts = DeviceParams::ParseDottedQuad(value);
        if (parts)
            SettingsText::Fill(fill, info, DeviceParams::FormatDottedQuad(*parts));
        return;
    }

    SettingsText::Fill(fill, info, value);
}

}  // namespace

namespace SettingsImport {

bool IsText(const QByteArray& bytes)
{
    for (qsizetype pos = 0; pos < bytes.size(); ++pos) {
        const auto b = static_cast<unsigned char>(bytes[pos]);
        if (b >= 0x81 && b <= 0xFE) {
            // A lead byte needs a second byte 0x40-0x7E or 0x80-0xFE.
            if (++pos == bytes.size())
                return false;
            const auto trail = static_cast<unsigned char>(bytes[pos]);
            if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
                return false;
        } else if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F || b == 0xFF) {
            return false;
        }
    }
    // Well-formed pairs that name no character decode to the replacement character,
    // which GBK itself cannot hold.
    return !Gbk::Decode(bytes).contains(QChar::ReplacementCharacter);
}

}  // namespace SettingsImport

Result<ImportFailure> ImportSettings(const QString& path, ParamFill& fill)
{
    using Outcome = Result<ImportFailure>;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Outcome::Failure(
            ImportFailure::OpenFailed,
            QStringLiteral("无法打开文件 %1\n%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    // One byte more than allowed tells a file that is too large, whatever its size claims.
    const QByteArray bytes = file.read(SettingsImport::kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return Outcome::Failure(
            ImportFailure::OpenFailed,
            QStringLiteral("无法读取文件 %1\n%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return ImportSettingsText(bytes, fill);
}

Result<ImportFailure> ImportSettingsText(const QByteArray& bytes, ParamFill& fill)
{
    using Outcome = Result<ImportFailure>;
    if (bytes.size() > SettingsImport::kMaxFileBytes || !SettingsImport::IsText(bytes))
        return Outcome::Failure(ImportFailure::Invalid);

    const IniReader ini(bytes);
    const QByteArray vendor
        = ini.Read(SettingsFileFormat::kDeviceSection, QString::fromLatin1(SettingsFileFormat::kVendorKey),
                   SettingsImport::kMissingMarker, kVendorLimit);
    if (vendor != SettingsFileFormat::kVendor)  // byte for byte; the missing marker fails too
        return Outcome::Failure(ImportFailure::Invalid);

    for (const ParamInfo& info : DeviceParams::Table()) {
        const QString section = DeviceParams::SectionName(info.section);
        if (const auto value = ReadKey(ini, section, info.label, info.importLimit))
            Apply(info, *value, fill);
        // Always, key or no key: the page shows the primary center after its keys.
        if (info.key == ParamKey::PCENTERPROTOCOL)
            fill.CenterChoice(QStringLiteral("1"));
    }
    return Outcome::Success();
}
