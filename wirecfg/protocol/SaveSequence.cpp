#include "SaveSequence.h"

#include "CommandSet.h"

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

int PauseAfter(ParamKey key) { return key == ParamKey::PCENTERPORT ? kAfterCenterPortPauseMs : kLinePauseMs; }

// The lines of one parameter. pendingStatus goes with the first line that goes out and is
// then cleared.
void AppendParam(QList<PacedLine>& lines, const ParamInfo& info, const ParamValues& values, QString& pendingStatus,
                 int pauseMs)
{
    for (const QString& value : values.DeviceValues(info.key)) {
        // A value that cannot travel on one line (CR, LF, no GBK form) is not sent.
        const auto line = CommandSet::BuildSetCommand(info.name, value);
        if (!line)
            continue;
        lines.append({pendingStatus, *line, pauseMs, info.key});
        pendingStatus.clear();
    }
}

}  // namespace

QList<PacedLine> BuildSaveSequence(const ParamValues& values)
{
    QList<PacedLine> lines;
    std::optional<ParamSection> section;
    QString status;
    for (const ParamInfo& info : DeviceParams::Table()) {
        if (section != info.section) {
            section = info.section;
            status = SectionStatus(info.section);
        }
        AppendParam(lines, info, values, status, PauseAfter(info.key));
    }
    lines.append({QStringLiteral("正在重启设备..."), CommandSet::BuildCommand("SAVE"), 0});
    return lines;
}

QList<PacedLine> BuildNetworkTest(const ParamValues& values)
{
    static constexpr ParamKey kKeys[]
        = {ParamKey::GNOD,   ParamKey::GUSER,       ParamKey::GPSWD,       ParamKey::PDNSIP,
           ParamKey::SDNSIP, ParamKey::PCENTERADDR, ParamKey::PCENTERPORT, ParamKey::PCENTERPROTOCOL};
    QList<PacedLine> lines;
    QString status = QStringLiteral("正在进行网络连接测试...");
    for (ParamKey key : kKeys)
        AppendParam(lines, DeviceParams::Info(key), values, status, kLinePauseMs);
    lines.append({status, CommandSet::BuildCommand("TEST"), 0});
    return lines;
}

QList<PacedLine> BuildWriteLines(const ParamValues& values, const QList<ParamKey>& keys)
{
    QList<PacedLine> lines;
    QString noStatus;
    for (const ParamInfo& info : DeviceParams::Table())
        if (keys.contains(info.key))
            AppendParam(lines, info, values, noStatus, PauseAfter(info.key));
    return lines;
}
