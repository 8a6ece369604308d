#pragma once
// The line lists of the save sequence and the network test after a settings-file import:
// every parameter (save) or the network parameters (test), each line followed by a pause.
#include "ParamValues.h"
#include "SessionEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct PacedLine {
    std::optional<SequenceStage> stage;  // the stage the line begins, reported before it
    QByteArray line;
    int pauseMs = 0;  // pause after the line
    std::optional<ParamKey> key;  // the parameter the line writes; nothing for SAVE and TEST
};

constexpr int kLinePauseMs = 100;
constexpr int kAfterCenterPortPauseMs = 150;  // the device needs longer after PCENTERPORT

// All 33 parameters page by page, then "QK+SAVE\r\n".
QList<PacedLine> BuildSaveSequence(const ParamValues& values);
// GNOD, GUSER, GPSWD, PDNSIP, SDNSIP and the primary center, then "QK+TEST\r\n".
QList<PacedLine> BuildNetworkTest(const ParamValues& values);
// The lines of the given parameters only, in the save sequence's order and with its pauses
// (no stages, no SAVE): what brings a device to these values where they differ.
QList<PacedLine> BuildWriteLines(const ParamValues& values, const QList<ParamKey>& keys);
