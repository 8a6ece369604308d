#pragma once
// wirecfg-cli's exit codes, as --help and the manual page list them.
#include <QList>
#include <QPair>
#include <QString>

enum CliExit : int {
    kExitDone = 0,  // done; no difference
    kExitUsage = 1,  // usage error, or an invalid settings file or code file
    kExitPort = 2,  // the port cannot be opened (or is busy, or is no serial port), or went away
    kExitDifferent = 3,  // diff found differences
    kExitRefused = 4,  // the device refused, or left configuration mode
    kExitTimedOut = 5,  // no configuration mode within --wait, or no reply in time
    kExitMismatch = 6,  // the verify read-back differs from the file; nothing saved
    kExitTestFailed = 7,  // the network test failed
    kExitOutput = 8,  // the result could not be written (the backup file or standard output)
    kExitRecord = 9,  // the station's record cannot be used; nothing was written to that device
    kExitUnitFailed = 10,  // station: a unit failed or got no unit (each one is in the record)
    kExitSignal = 128,  // plus the signal's number: stopped by SIGINT, SIGTERM or SIGHUP
};

// The exit codes with what each means, as --help lists them.
inline QList<QPair<QString, QString>> ExitCodes()
{
    return {
        {QStringLiteral("0"), QStringLiteral("done; no difference")},
        {QStringLiteral("1"),
         QStringLiteral("usage error, or an invalid or unsafe settings file or code file (nothing was sent)")},
        {QStringLiteral("2"),
         QStringLiteral("the port cannot be opened (busy, missing, no permission, not a serial port), or went away")},
        {QStringLiteral("3"), QStringLiteral("diff: differences found")},
        {QStringLiteral("4"),
         QStringLiteral("the device refused (wrong security code, ERROR, +SAVE:NG) or left configuration mode")},
        {QStringLiteral("5"),
         QStringLiteral("time-out: no configuration mode within --wait or 5 s (--now), no reply "
                        "within 10 s, or replies that do not end within 30 s")},
        {QStringLiteral("6"),
         QStringLiteral("apply: the parameters read back differ from the file; nothing was saved")},
        {QStringLiteral("7"), QStringLiteral("test: the network test failed")},
        {QStringLiteral("8"), QStringLiteral("the result could not be written (the backup file, or standard output)")},
        {QStringLiteral("9"),
         QStringLiteral("station, record: the record cannot be used (held by another station past --record-wait, "
                        "no room, read-only, damaged, not a record); the station wrote nothing to that device")},
        {QStringLiteral("10"),
         QStringLiteral("station: one or more units failed or got no unit; each one is in the record")},
        {QStringLiteral("128+N"),
         QStringLiteral("stopped by signal N (SIGINT, SIGTERM, SIGHUP); what was left is said on stderr")},
    };
}
