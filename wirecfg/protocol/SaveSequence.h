#pragma once
// The line lists of the save sequence and the network test after a settings-file import:
// every parameter (save) or the network parameters (test), each line followed by a pause.
#include <QByteArray>
#include <QList>
#include <QString>

class IParamStore;

struct PacedLine {
    QString statusBefore;  // status text set before the line; empty leaves it as it is
    QByteArray line;
    int pauseMs = 0;  // pause after the line
};

constexpr int kLinePauseMs = 100;
constexpr int kAfterCenterPortPauseMs = 150;  // the device needs longer after PCENTERPORT

// All 33 parameters page by page, then "QK+SAVE\r\n". Values are read out at call time.
QList<PacedLine> BuildSaveSequence(IParamStore& params);
// GNOD, GUSER, GPSWD, PDNSIP, SDNSIP and the primary center, then "QK+TEST\r\n".
QList<PacedLine> BuildNetworkTest(IParamStore& params);
