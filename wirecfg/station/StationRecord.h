#pragma once
// The record of a production line: which unit of the units table went to which device, and
// every attempt to provision a device, in one SQLite file that several stations (ports of one
// process, or several processes on the same machine) share.
//
// Schema, version 1 (PRAGMA user_version = 1; PRAGMA application_id = 0x57434652, "WCFR",
// marks the file as a record):
//
//   CREATE TABLE assignment (          -- one row per unit ever given to a device
//     unit      TEXT NOT NULL PRIMARY KEY,  -- the units table's unit
//     imei      TEXT NOT NULL UNIQUE,       -- the device's IMEI, 15 digits
//     assigned  TEXT NOT NULL,              -- first assignment, ISO 8601 UTC
//     bound     INTEGER NOT NULL            -- 1: the table's imei column named the device
//   );
//   CREATE TABLE attempt (             -- one row per attempt to provision a device
//     id          INTEGER PRIMARY KEY,      -- in the order the attempts started
//     started     TEXT NOT NULL,            -- ISO 8601 UTC, milliseconds
//     ended       TEXT,                     -- NULL until completed
//     port        TEXT NOT NULL,
//     imei        TEXT NOT NULL,            -- as the device reported it
//     firmware    TEXT NOT NULL,            -- as the device reported it
//     unit        TEXT,                     -- NULL: no unit was given (none left)
//     how         TEXT NOT NULL,            -- again | bound | next | none
//     values_json TEXT NOT NULL,            -- {"DEVICE": "...", ...}: the unit's own values,
//                                           -- passwords "***" unless recorded on purpose
//     result      TEXT NOT NULL,            -- started | ok | failed | interrupted
//     reason      TEXT NOT NULL,            -- why it failed; empty when ok
//     exit_class  INTEGER,                  -- wirecfg-cli's exit status for the outcome
//     duration_ms INTEGER,                  -- start to completion
//     host        TEXT NOT NULL,            -- the station process that started it:
//     boot_id     TEXT NOT NULL,            --   host name, kernel boot id ('' if unknown),
//     pid         INTEGER NOT NULL,         --   process id, its start time in clock ticks
//     pid_start   INTEGER NOT NULL,         --   after boot and the process-id namespace
//     pid_ns      TEXT NOT NULL             --   ('' if unknown), see ProcessIdentity
//   );
//
// Every change is one transaction taken with BEGIN IMMEDIATE, so two stations never act on
// the same state: no unit is given to two devices, whatever the number of threads and
// processes. The file is in write-ahead-log mode (readers and one writer at once), with
// synchronous=FULL: a commit is on the disk before the call returns, so an attempt recorded
// as started stays recorded through a power cut. A station waits at most the busy time-out
// for another one's transaction.
//
// Interrupted attempts: an attempt still "started" whose owning process is gone (its boot id,
// process id and start time no longer name a running process, see ProcessIdentity) was cut
// short: the station was killed or the machine went down. A station in another process-id
// namespace (another container) cannot be looked up, so its attempts stay "started". Reading shows it as "interrupted";
// opening the record for writing marks it so for good (ended stays NULL).
//
// Each call that fails returns its kind and a text for the operator; a station must not write
// to a device after a failure to record.
#include "ProcessIdentity.h"
#include "Result.h"
#include "UnitsTable.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

struct sqlite3;

enum class RecordFailure {
    Busy,  // another station held the record past the busy time-out
    Full,  // the disk (or the file size limit) leaves no room
    ReadOnly,  // the file, its folder or the filesystem cannot be written
    Corrupt,  // the file is damaged
    NotRecord,  // not an SQLite file, or an SQLite file of something else
    NewerSchema,  // written by a newer program with a later record version
    Unusable,  // cannot be opened: a folder, a device, a symbolic link, a missing folder, I/O error
    InvalidImei,  // the device's IMEI is not 15 digits
    TableMismatch,  // record and units table disagree (a unit the table no longer has, a row
                    // bound to the device but given to another)
    NoAttempt,  // no started attempt with that id
    Output,  // the report could not be written out
};

// How a device came to its unit.
enum class AssignHow {
    Again,  // the record already gave it this unit
    Bound,  // the table's imei column names it
    Next,  // the next row never given, in table order
    Exhausted,  // no row left: nothing is to be written to the device
};

enum class AttemptResult { Started, Ok, Failed, Interrupted };

struct Assignment {
    AssignHow how = AssignHow::Exhausted;
    int row = -1;  // row of the units table; -1 when exhausted
    QString unit;
};

struct AttemptStart {
    QString port;
    QString imei;
    QString firmware;
    QString unit;  // empty: none was given
    AssignHow how = AssignHow::Exhausted;
    UnitValues values;  // the unit's own values, as written
};

// One attempt as the record holds it.
struct AttemptEntry {
    qint64 id = 0;
    QDateTime started;  // UTC
    QDateTime ended;  // invalid while not ended
    QString port;
    QString imei;
    QString firmware;
    QString unit;
    AssignHow how = AssignHow::Exhausted;
    QList<QPair<QString, QString>> values;  // device key -> value, in parameter-table order
    AttemptResult result = AttemptResult::Started;
    QString reason;
    std::optional<int> exitClass;
    std::optional<qint64> durationMs;
    ProcessIdentity owner;
};

// One unit given to a device.
struct AssignmentEntry {
    QString unit;
    QString imei;
    QDateTime assigned;  // UTC, the first assignment
    bool bound = false;  // the table's imei column named the device
};

struct RecordFilter {
    QString unit;  // empty: any
    QString imei;  // empty: any
};

class StationRecord {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kApplicationId = 0x57434652;  // "WCFR"
    static constexpr int kMaxBusyTimeoutMs = 10000;
    // Shown for a password that is not recorded.
    static constexpr char kMask[] = "***";

    struct Options {
        int busyTimeoutMs = kMaxBusyTimeoutMs;  // 0 .. kMaxBusyTimeoutMs
        bool recordSecrets = false;  // keep passwords in values_json in the clear
    };

    StationRecord();
    ~StationRecord();
    StationRecord(const StationRecord&) = delete;
    StationRecord& operator=(const StationRecord&) = delete;

    // Opens the record at path for a station, creating it (mode 0600) when it does not exist;
    // sets the schema up in a new file and marks attempts of vanished stations interrupted.
    // Refuses a path that is a symbolic link or not a regular file.
    Result<RecordFailure> Open(const QString& path, const Options& options);
    // Opens an existing record for reading only (reports).
    Result<RecordFailure> OpenForReading(const QString& path, int busyTimeoutMs = kMaxBusyTimeoutMs);
    bool IsOpen() const { return m_db != nullptr; }
    void Close();

    // Chooses the unit for the device with this IMEI, in one transaction: the unit the record
    // gave it before (Again); else the table's row bound to it (Bound); else the first row of
    // the table, in order, that is bound to no device and was never given (Next); else
    // Exhausted. A new assignment is committed before this returns.
    Result<RecordFailure> Assign(const UnitsTable& table, const QString& imei, Assignment* out);

    // Records an attempt as started, committed before anything is written to the device.
    Result<RecordFailure> StartAttempt(const AttemptStart& attempt, qint64* id);
    // Completes a started attempt: result Ok or Failed, with the reason (empty when Ok) and the
    // exit class of the outcome.
    Result<RecordFailure> CompleteAttempt(qint64 id, AttemptResult result, const QString& reason, int exitClass);

    // The attempts that match, in the order they started; a "started" attempt whose owner is
    // gone reads as Interrupted.
    Result<RecordFailure> Attempts(const RecordFilter& filter, QList<AttemptEntry>* out) const;

    // Every unit given so far, in the order they were given.
    Result<RecordFailure> Assignments(QList<AssignmentEntry>* out) const;

    static QString HowText(AssignHow how);  // "again", "bound", "next", "none"
    static QString ResultText(AttemptResult result);  // "started", "ok", "failed", "interrupted"

private:
    Result<RecordFailure> NotOpen() const;
    Result<RecordFailure> OpenConnection(const QString& path, int flags, int busyTimeoutMs);
    Result<RecordFailure> CheckFormat();
    Result<RecordFailure> SetUp();
    Result<RecordFailure> Failure(int rc, const QString& doing) const;
    Result<RecordFailure> Begin();
    Result<RecordFailure> Commit();
    void Rollback();
    // Failure(rc, doing) for a step inside a transaction, which is rolled back.
    Result<RecordFailure> RolledBack(int rc, const QString& doing);

    sqlite3* m_db = nullptr;
    QString m_path;
    Options m_options;
    // Rows of the table before this position are known to be given: rows are never taken
    // back, so the search for the next free row starts here. Valid for the reading of the
    // table with m_cursorGeneration only.
    int m_cursor = 0;
    quint64 m_cursorGeneration = 0;
    QHash<qint64, QElapsedTimer> m_running;  // started here, for the duration
};
