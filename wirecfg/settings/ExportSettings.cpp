#include "ExportSettings.h"

#include "Gbk.h"
#include "ImportSettings.h"
#include "SettingsText.h"
#include "SettingsFileFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace SettingsExport {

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

// Whether the import would give value back exactly as it stands. The file is GBK text with
// one key per line, read back with blanks around a value dropped and the missing-key marker
// standing for no value at all.
std::optional<ValueProblem> ProblemOf(const QString& value, const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return ValueProblem::NoGbkForm;
    if (bytes->contains('\r') || bytes->contains('\n'))
        return ValueProblem::LineBreak;
    if (!SettingsImport::IsText(*bytes))
        return ValueProblem::ControlCharacter;
    if (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back())))
        return ValueProblem::OuterBlanks;
    if (*bytes == SettingsImport::kMissingMarker)
        return ValueProblem::MissingMarker;
    return std::nullopt;
}

}  // namespace

Built Build(const ParamValues& values, const QDateTime& stamp, const QString& webAddress)
{
    Built built;
    QByteArray& out = built.bytes;
    out = DeviceSection();
    std::optional<ParamSection> section;
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (info.section != section) {
            section = info.section;
            out += kLineEnd + kLineEnd;
            out += *Gbk::Encode(QLatin1Char('[') + DeviceParams::SectionName(info.section) + QLatin1Char(']'));
            out += kLineEnd + kLineEnd;
        } else {
            out += kLineEnd;
        }
        const QString value = SettingsText::Of(values, info.key);
        const auto valueBytes = Gbk::Encode(value);
        // A backup that cannot be restored as it was written is no backup.
        if (const auto problem = ProblemOf(value, valueBytes)) {
            built.unsavable = Unsavable{info.key, *problem};
            return built;
        }
        out += *Gbk::Encode(info.label) + '=' + *valueBytes;
    }
    const auto trailer = Gbk::Encode(webAddress);
    if (!trailer) {
        built.unsavable = Unsavable{std::nullopt, ValueProblem::NoGbkForm};
        return built;
    }
    out += kLineEnd + kLineEnd + *trailer + kLineEnd;
    out += stamp.toString(QStringLiteral("yyyy.MM.dd.HH:mm:ss")).toLatin1() + kLineEnd;
    return built;
}

bool IsReplaceable(const QString& path)
{
    const QFileInfo target(path);
    return !target.isSymLink() && (!target.exists() || target.isFile());
}

Result<WriteFailure> Write(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes through a symbolic link to its target and renames its temporary
    // file over whatever has the name: a device node, a FIFO. Neither may happen.
    if (!IsReplaceable(path))
        return Result<WriteFailure>::Failure(WriteFailure::NotRegularFile);
    QSaveFile file(path);
    auto failed = [&] { return Result<WriteFailure>::Failure(WriteFailure::CannotWrite, file.errorString()); };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // Set on the new file before it takes the place of any old one, so a replaced
    // file ends up owner-only too.
    if (!file.setPermissions(kSettingsFilePermissions))
        return failed();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failed();
    return Result<WriteFailure>::Success();
}

}  // namespace SettingsExport

Result<> ExportSettings(const QString& path, const ParamValues& values, const QDateTime& stamp,
                        const QString& webAddress)
{
    using namespace SettingsExport;
    const QString shownPath = QDir::toNativeSeparators(path);
    auto failure = [&](const QString& reason) {
        return Result<>::Failure(QStringLiteral("无法写入文件 %1\n%2").arg(shownPath, reason));
    };

    // Everything is checked and built before the file is opened, so a refused value leaves
    // no trace, not even a temporary file.
    const Built built = Build(values, stamp, webAddress);
    if (const auto& u = built.unsavable) {
        if (!u->key)
            return failure(QStringLiteral("网址含有无法以GBK编码保存的字符。"));
        const QString label = DeviceParams::Info(*u->key).label;
        QString why;
        switch (u->problem) {
        case ValueProblem::NoGbkForm:
            return failure(QStringLiteral("“%1”的内容含有无法以GBK编码保存的字符。").arg(label));
        case ValueProblem::LineBreak: why = QStringLiteral("含有换行符，导入时会被拆成多行"); break;
        case ValueProblem::ControlCharacter: why = QStringLiteral("含有控制字符，导入时整个文件会被判为无效"); break;
        case ValueProblem::OuterBlanks: why = QStringLiteral("首尾含有空白，导入时会被去掉"); break;
        case ValueProblem::MissingMarker:
            why = QStringLiteral("为 %1，导入时会被当作缺少此项").arg(QLatin1String(SettingsImport::kMissingMarker));
            break;
        }
        return failure(QStringLiteral("“%1”的内容%2，无法备份。").arg(label, why));
    }
    const Result<WriteFailure> written = Write(path, built.bytes);
    if (written)
        return Result<>::Success();
    switch (written.kind()) {
    case WriteFailure::NotRegularFile:
        return failure(QStringLiteral("该名称不是普通文件（设备、管道、文件夹或符号链接），不会被替换。"));
    case WriteFailure::CannotWrite: break;
    }
    return failure(written.error());
}
