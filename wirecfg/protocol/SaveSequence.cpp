#include "SaveSequence.h"

#include "CommandSet.h"
#include "DeviceParams.h"
#include "ParamStore.h"

namespace {

QString SectionStatus(ParamSection section)
{
    switch (section) {
    case ParamSection::User: return QStringLiteral("正在保存用户界面配置...");
    case ParamSection::Center: return QStringLiteral("正在保存数据中心配置...");
    case ParamSection::Work: return QStringLiteral("正在保存工作参数配置...");
    case ParamSection::Extend: return QStringLiteral("正在保存扩展功能配置...");
    }
    return QString();
}

// Device values of one parameter as the pages hold it now. The work type of the
// triggered mode is written as one switch line per source.
QStringList DeviceValues(const ParamInfo& info, IParamStore& params)
{
    const QString text = params.ReadOut(info.key);
    if (info.kind == ParamKind::WorkType)
        return DeviceParams::WorkTypeLinesFromText(text);
    return {DeviceParams::WrittenFromText(info.key, text)};
}

void AppendParam(QList<PacedLine>& lines, const ParamInfo& info, IParamStore& params, const QString& status,
                 int pauseMs)
{
    QString pendingStatus = status;
    for (const QString& value : DeviceValues(info, params)) {
        // A value that cannot travel on one line (CR, LF, no GBK form) is not sent.
        const auto line = CommandSet::BuildSetCommand(info.name, value);
        if (!line)
            continue;
        lines.append({pendingStatus, *line, pauseMs});
        pendingStatus.clear();
    }
}

}  // namespace

QList<PacedLine> BuildSaveSequence(IParamStore& params)
{
    QList<PacedLine> lines;
    std::optional<ParamSection> section;
    for (const ParamInfo& info : DeviceParams::Table()) {
        QString status;
        if (section != info.section) {
            section = info.section;
            status = SectionStatus(info.section);
        }
        const int pause = info.key == ParamKey::PCENTERPORT ? kAfterCenterPortPauseMs : kLinePauseMs;
        AppendParam(lines, info, params, status, pause);
    }
    lines.append({QStringLiteral("正在重启设备..."), CommandSet::BuildCommand("SAVE"), 0});
    return lines;
}

QList<PacedLine> BuildNetworkTest(IParamStore& params)
{
    static constexpr ParamKey kKeys[]
        = {ParamKey::GNOD,   ParamKey::GUSER,       ParamKey::GPSWD,       ParamKey::PDNSIP,
           ParamKey::SDNSIP, ParamKey::PCENTERADDR, ParamKey::PCENTERPORT, ParamKey::PCENTERPROTOCOL};
    QList<PacedLine> lines;
    QString status = QStringLiteral("正在进行网络连接测试...");
    for (ParamKey key : kKeys) {
        AppendParam(lines, DeviceParams::Info(key), params, status, kLinePauseMs);
        status.clear();
    }
    lines.append({status, CommandSet::BuildCommand("TEST"), 0});
    return lines;
}
