/*
 * Builds the paced line lists for the full save, the network test and a partial write. Each walks
 * its parameters (the table's order, or a fixed list for the test) and turns every device value
 * into a set line through AppendParam. A stage rides only on the first line that actually goes out
 * after the stage begins. The save ends with SAVE and the test with TEST, both with no pause after
 * them.
 */
#include "SaveSequence.h"

#include "CommandSet.h"

namespace {

// Extend, and any value the switch does not name, falls through to SavingExtend.
SequenceStage SectionStage(ParamSection section)
{
    switch (section) {
    case ParamSection::User: return SequenceStage::SavingUser;
    case ParamSection::Center: return SequenceStage::SavingCenter;
    case ParamSection::Work: return SequenceStage::SavingWork;
    case ParamSection::Extend: break;
    }
    return SequenceStage::SavingExtend;
}

using Stage = std::optional<SequenceStage>;

int PauseAfter(ParamKey key) { return key == ParamKey::PCENTERPORT ? kAfterCenterPortPauseMs : kLinePauseMs; }

// The lines of one parameter. pendingStage goes with the first line that goes out and is
// then cleared.
void AppendParam(QList<PacedLine>& lines, const ParamInfo& info, const ParamValues& values, Stage& pendingStage,
                 int pauseMs)
{
    // A key may give several values, each its own line; a key with none adds nothing, and
    // pendingStage is kept by reference so the next parameter's first line carries it.
    for (const QString& value : values.DeviceValues(info.key)) {
        // A value that cannot travel on one line (CR, LF, no GBK form) is not sent.
        const auto line = CommandSet::BuildSetCommand(info.name, value);
        if (!line)
            continue;
        lines.append({pendingStage, *line, pauseMs, info.key});
        pendingStage.reset();
    }
}

}  // namespace

QList<PacedLine> BuildSaveSequence(const ParamValues& values)
{
    QList<PacedLine> lines;
    std::optional<ParamSection> section;
    Stage stage;
    for (const ParamInfo& info : DeviceParams::Table()) {
        // A new section overwrites a stage not yet sent, so a section whose parameters give no
        // line reports no stage.
        if (section != info.section) {
            section = info.section;
            stage = SectionStage(info.section);
        }
        AppendParam(lines, info, values, stage, PauseAfter(info.key));
    }
    lines.append({SequenceStage::Restarting, CommandSet::BuildCommand("SAVE"), 0});
    return lines;
}

QList<PacedLine> BuildNetworkTest(const ParamValues& values)
{
    static constexpr ParamKey kKeys[]
        = {ParamKey::GNOD,   ParamKey::GUSER,       ParamKey::GPSWD,       ParamKey::PDNSIP,
           ParamKey::SDNSIP, ParamKey::PCENTERADDR, ParamKey::PCENTERPORT, ParamKey::PCENTERPROTOCOL};
    QList<PacedLine> lines;
    Stage stage = SequenceStage::Testing;
    for (ParamKey key : kKeys)
        AppendParam(lines, DeviceParams::Info(key), values, stage, kLinePauseMs);
    // If none of the eight keys gave a line, stage is still Testing and goes out with TEST.
    lines.append({stage, CommandSet::BuildCommand("TEST"), 0});
    return lines;
}

QList<PacedLine> BuildWriteLines(const ParamValues& values, const QList<ParamKey>& keys)
{
    QList<PacedLine> lines;
    Stage noStage;
    // Walking the table rather than keys keeps the save order whatever order keys has, and a
    // duplicate key writes once.
    for (const ParamInfo& info : DeviceParams::Table())
        if (keys.contains(info.key))
            AppendParam(lines, info, values, noStage, PauseAfter(info.key));
    return lines;
}
