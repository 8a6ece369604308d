#include "ExportSettings.h"

#include "DeviceParams.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "ParamStore.h"
#include "SettingsFileFormat.h"

#include <QDir>
#include <QSaveFile>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The device section, lines 1 to 5; only VENDOR is read back on import.
QByteArray DeviceSection()
{
    return *Gbk::Encode(QLatin1Char('[') + SettingsFileFormat::kDeviceSection + QLatin1Char(']')) + kLineEnd + kLineEnd
        + SettingsFileFormat::kVendorKey + '=' + SettingsFileFormat::kVendor + kLineEnd
        + QByteArrayLiteral("DEVICE=REZERAZ") + kLineEnd + QByteArrayLiteral("VERSION=1.4");
}

// Whether the import would give value back exactly as it stands; a failure tells why not.
// The file is GBK text with one key per line, read back with blanks around a value dropped
// and the missing-key marker standing for no value at all.
Result<> CheckRestorable(const QString& value, const QByteArray& bytes)
{
    if (bytes.contains('\r') || bytes.contains('\n'))
        return Result<>::Failure(QStringLiteral("含有换行符，导入时会被拆成多行"));
    if (!SettingsImport::IsText(bytes))
        return Result<>::Failure(QStringLiteral("含有控制字符，导入时整个文件会被判为无效"));
    if (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back())))
        return Result<>::Failure(QStringLiteral("首尾含有空白，导入时会被去掉"));
    if (bytes == SettingsImport::kMissingMarker)
        return Result<>::Failure(
            QStringLiteral("为 %1，导入时会被当作缺少此项").arg(QLatin1String(SettingsImport::kMissingMarker)));
    return Result<>::Success();
}

// The four parameter sections, appended to out; a failure names the parameter and why.
Result<> AppendParameterSections(IParamStore& params, QByteArray* out)
{
    std::optional<ParamSection> section;
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (info.section != section) {
            section = info.section;
            *out += kLineEnd + kLineEnd;
            *out += *Gbk::Encode(QLatin1Char('[') + DeviceParams::SectionName(info.section) + QLatin1Char(']'));
            *out += kLineEnd + kLineEnd;
        } else {
            *out += kLineEnd;
        }
        const QString value = params.ReadOut(info.key);
        const auto valueBytes = Gbk::Encode(value);
        if (!valueBytes)
            return Result<>::Failure(QStringLiteral("“%1”的内容含有无法以GBK编码保存的字符。").arg(info.label));
        // A backup that cannot be restored as it was written is no backup: refuse it
        // before anything reaches the disk.
        if (const Result<> restorable = CheckRestorable(value, *valueBytes); !restorable)
            return Result<>::Failure(QStringLiteral("“%1”的内容%2，无法备份。").arg(info.label, restorable.error()));
        *out += *Gbk::Encode(info.label) + '=' + *valueBytes;
    }
    return Result<>::Success();
}

}  // namespace

Result<> ExportSettings(const QString& path, IParamStore& params, const QDateTime& stamp, const QString& webAddress)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    auto failure = [&](const QString& reason) {
        return Result<>::Failure(QStringLiteral("无法写入文件 %1\n%2").arg(shownPath, reason));
    };

    // Everything is checked and built before the file is opened, so a refused value leaves
    // no trace, not even a temporary file.
    QByteArray bytes = DeviceSection();
    if (const Result<> sections = AppendParameterSections(params, &bytes); !sections)
        return failure(sections.error());
    const auto trailer = Gbk::Encode(webAddress);
    if (!trailer)
        return failure(QStringLiteral("网址含有无法以GBK编码保存的字符。"));

    bytes += kLineEnd + kLineEnd + *trailer + kLineEnd;
    bytes += stamp.toString(QStringLiteral("yyyy.MM.dd.HH:mm:ss")).toLatin1() + kLineEnd;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    // Set on the new file before it takes the place of any old one, so a replaced
    // file ends up owner-only too.
    if (!file.setPermissions(kSettingsFilePermissions))
        return failure(file.errorString());

    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(file.errorString());
    return Result<>::Success();
}
