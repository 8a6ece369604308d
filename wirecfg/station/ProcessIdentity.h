#pragma once
// Which process owns a record entry, told apart from a later process that happens to get the
// same process id: the machine's boot, the process id and the process's start time, and the
// process-id namespace they count in (stations in two containers can share a record file). On
// Linux these come from /proc; elsewhere the boot and start time stay unknown.
#include <QString>

struct ProcessIdentity {
    QString host;  // the machine's host name; shown, not compared
    QString bootId;  // /proc/sys/kernel/random/boot_id: new at every boot; empty when unknown
    qint64 pid = 0;
    qint64 startTicks = 0;  // start time, clock ticks after boot (field 22 of /proc/PID/stat)
    QString pidNamespace;  // "pid:[4026531836]" (/proc/self/ns/pid); empty when unknown

    // This process.
    static ProcessIdentity Current();

    // Whether the process is known to be gone: it ran in another boot (or on another machine,
    // which a record file shared in write-ahead-log mode cannot have), or no process with its id
    // and start time runs now. False when that cannot be told: no boot id known, or its process
    // ids count in another namespace than this process's (another container).
    bool HasEnded() const;

    // The start time of process pid from /proc, or -1 when it is not running (or unknown).
    static qint64 StartTicksOf(qint64 pid);
};
