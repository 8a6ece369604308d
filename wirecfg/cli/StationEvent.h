#pragma once
// What a station's port reports to the station, across threads: each port works in a thread
// of its own and the station shows its reports in order (StationView) and counts the units.
#include <QMetaType>
#include <QString>

struct StationEvent {
    enum class Kind {
        Ready,  // the port and the record are open; the port waits for the start
        PortFailed,  // the port cannot be used (text, code); the port stops
        Waiting,  // waiting for the next unit's configuration mode
        Arrived,  // a unit entered configuration mode; it is being logged in
        Identified,  // imei and firmware are known
        Assigned,  // unit and how (again, bound, next)
        Step,  // text: what the port does now
        Progress,  // text: the step's label; done of total
        Note,  // text: a detail, a warning
        Skipped,  // the unit just provisioned here came back: not provisioned again
        Result,  // ok, text (the reason when failed), code, durationMs, attempt, left
        Stopped,  // the port's loop ended; text: why, when not told to
    };
    Kind kind = Kind::Note;
    int port = 0;  // index of the port in the station's list
    QString text;
    QString imei;
    QString firmware;
    QString unit;
    QString how;
    bool ok = false;
    int code = 0;  // exit class of a result or a failure
    int done = 0;
    int total = 0;
    qint64 durationMs = 0;
    qint64 attempt = 0;  // the record's attempt id; 0: none recorded
    int left = -1;  // units of the table not given yet, as the record had it; -1: not known
};
Q_DECLARE_METATYPE(StationEvent)
