/*
 * Keeps the SQLite file that stations share, recording which unit of a units table each device
 * IMEI was given and every configuration attempt made. Open creates or joins the file, switches it
 * to write-ahead logging, lays down the schema when the file is new, and marks the attempts of
 * stations that are gone as interrupted; OpenForReading opens an existing record without changing
 * it. Assign chooses a unit inside a write-locked transaction, StartAttempt and CompleteAttempt
 * write the two ends of an attempt, and Attempts and Assignments read rows back into entries.
 * Every SQLite error passes through Failure, which sorts it into a RecordFailure kind with a
 * message naming the file and the step.
 */
#include "StationRecord.h"

#include "Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>

namespace {

// A station that found a new record being switched to write-ahead logging tries again after this
// many ms.
constexpr int kSwitchRetryMs = 5;

// The schema of version 1; see the header. Only this program's own constants go into SQL
// text: every value from outside is bound as a parameter.
constexpr const char* kSchema[] = {
    "CREATE TABLE assignment ("
    " unit TEXT NOT NULL PRIMARY KEY,"
    " imei TEXT NOT NULL UNIQUE,"
    " assigned TEXT NOT NULL,"
    " bound INTEGER NOT NULL)",
    "CREATE TABLE attempt ("
    " id INTEGER PRIMARY KEY,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " port TEXT NOT NULL,"
    " imei TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " unit TEXT,"
    " how TEXT NOT NULL CHECK (how IN ('again', 'bound', 'next', 'none')),"
    " values_json TEXT NOT NULL,"
    " result TEXT NOT NULL CHECK (result IN ('started', 'ok', 'failed', 'interrupted')),"
    " reason TEXT NOT NULL DEFAULT '',"
    " exit_class INTEGER,"
    " duration_ms INTEGER,"
    " host TEXT NOT NULL,"
    " boot_id TEXT NOT NULL,"
    " pid INTEGER NOT NULL,"
    " pid_start INTEGER NOT NULL,"
    " pid_ns TEXT NOT NULL)",
    "CREATE INDEX attempt_by_unit ON attempt (unit)",
    "CREATE INDEX attempt_by_imei ON attempt (imei)",
    "CREATE INDEX attempt_started ON attempt (result) WHERE result = 'started'",
    "PRAGMA application_id = 1464026706",  // kApplicationId
    "PRAGMA user_version = 1",  // kSchemaVersion
};
static_assert(StationRecord::kApplicationId == 1464026706, "kSchema names the application id");
static_assert(StationRecord::kSchemaVersion == 1, "kSchema names the schema version");

// One prepared statement; finalized when it goes out of scope.
class Statement {
public:
    // A length of -1 lets SQLite read the SQL up to its terminating NUL. When preparing fails, the
    // code is kept for PrepareCode and callers test it before stepping.
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    // sqlite3_finalize on a null statement is a no-op, so a statement that failed to prepare is
    // also cleaned up safely.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_OK when the statement could be prepared.
    int PrepareCode() const { return m_rc; }

    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns, before the statement is stepped.
    void Bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void BindNull(int index) { sqlite3_bind_null(m_stmt, index); }

    int Step() { return sqlite3_step(m_stmt); }

    QString Text(int column) const
    {
        // The byte count is asked for after the text, so it measures the UTF-8 form. A NULL column
        // gives a null QString.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    qint64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// ISO 8601 in UTC with milliseconds. ParseTime reads the same form back, and the julianday
// arithmetic in CompleteAttempt reads it too.
QString Now() { return SystemClock().toUTC().toString(Qt::ISODateWithMs); }

QDateTime ParseTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An unreadable text stays an invalid QDateTime, which the report prints as empty or null.
    return t.isValid() ? t.toUTC() : t;
}

RecordFailure KindOf(int rc, int systemErrno)
{
    // Extended result codes are on, so the low byte is taken to get the primary code. For example,
    // SQLITE_IOERR_WRITE, 778, masks to 10, SQLITE_IOERR.
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return RecordFailure::Busy;
    case SQLITE_FULL: return RecordFailure::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM: return RecordFailure::ReadOnly;
    case SQLITE_CORRUPT: return RecordFailure::Corrupt;
    case SQLITE_NOTADB: return RecordFailure::NotRecord;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // The operating system's reason tells a full disk or a read-only place from the rest.
        switch (systemErrno) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return RecordFailure::Full;
        case EROFS:
        case EACCES:
        case EPERM: return RecordFailure::ReadOnly;
        default: return RecordFailure::Unusable;
        }
    default: return RecordFailure::Unusable;
    }
}

// The host is included only for the reader; HasEnded never compares it.
QString OwnerGoneText(const ProcessIdentity& owner)
{
    return QStringLiteral("the station (process %1 on %2) ended during the attempt").arg(owner.pid).arg(owner.host);
}

}  // namespace

StationRecord::StationRecord() = default;

StationRecord::~StationRecord() { Close(); }

// sqlite3_close_v2 finishes closing once any statements left open are finalized. Clearing
// m_running drops the start timers of another file's attempts, and zeroing the cursor and
// generation makes the next Assign scan from row 0.
void StationRecord::Close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_running.clear();
    m_cursor = 0;
    m_cursorGeneration = 0;
}

// These words must match the CHECK constraint in the schema, and Attempts maps them back.
// Exhausted is stored as "none".
QString StationRecord::HowText(AssignHow how)
{
    switch (how) {
    case AssignHow::Again: return QStringLiteral("again");
    case AssignHow::Bound: return QStringLiteral("bound");
    case AssignHow::Next: return QStringLiteral("next");
    case AssignHow::Exhausted: return QStringLiteral("none");
    }
    return QString();
}

// These words must also match the schema's CHECK on result, and Attempts compares against them
// when reading.
QString StationRecord::ResultText(AttemptResult result)
{
    switch (result) {
    case AttemptResult::Started: return QStringLiteral("started");
    case AttemptResult::Ok: return QStringLiteral("ok");
    case AttemptResult::Failed: return QStringLiteral("failed");
    case AttemptResult::Interrupted: return QStringLiteral("interrupted");
    }
    return QString();
}

Result<RecordFailure> StationRecord::Failure(int rc, const QString& doing) const
{
    // The errno and message are read from the connection while it still holds them. With no
    // connection, only the generic text for rc is available.
    const int systemErrno = m_db ? sqlite3_system_errno(m_db) : 0;
    const RecordFailure kind = KindOf(rc, systemErrno);
    QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // The operating system's reason is appended for every kind except busy.
    if (systemErrno != 0 && (rc & 0xFF) != SQLITE_BUSY)
        detail += QStringLiteral(": ") + qt_error_string(systemErrno);
    // Only the catch-all kind carries the raw SQLite code, for example "; SQLite result 1".
    if (kind == RecordFailure::Unusable)
        detail += QStringLiteral("; SQLite result %1").arg(rc);  // for a report to the developers
    QString what;
    switch (kind) {
    case RecordFailure::Busy:
        what = QStringLiteral("held by another station for longer than %1 ms").arg(m_options.busyTimeoutMs);
        break;
    case RecordFailure::Full: what = QStringLiteral("no room left on the disk for the record"); break;
    case RecordFailure::ReadOnly:
        what = QStringLiteral("cannot be written (the file, its folder or the filesystem is read-only)");
        break;
    case RecordFailure::Corrupt: what = QStringLiteral("the record file is damaged"); break;
    case RecordFailure::NotRecord: what = QStringLiteral("not a station record"); break;
    default: what = QStringLiteral("cannot be used"); break;
    }
    // The message takes the form "path: what, while doing (detail)", for example "rec.db: the
    // record file is damaged, while reading the attempts (...)".
    return Result<RecordFailure>::Failure(kind,
                                          QStringLiteral("%1: %2, while %3 (%4)").arg(m_path, what, doing, detail));
}

Result<RecordFailure> StationRecord::NotOpen() const
{
    return Result<RecordFailure>::Failure(RecordFailure::Unusable, QStringLiteral("the record is not open"));
}

Result<RecordFailure> StationRecord::OpenConnection(const QString& path, int flags, int busyTimeoutMs)
{
    // Any earlier connection is closed first, so one StationRecord holds at most one file at a
    // time.
    Close();
    m_path = path;
    // The time-out is clamped to the range 0 to kMaxBusyTimeoutMs; a negative value becomes 0.
    m_options.busyTimeoutMs = qBound(0, busyTimeoutMs, kMaxBusyTimeoutMs);
    const QByteArray name = QFile::encodeName(path);
    // SQLITE_OPEN_EXRESCODE makes the open itself report extended codes, and
    // sqlite3_extended_result_codes below does the same for later calls. KindOf masks both back to
    // their primary codes.
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        // The failure is built before Close, while m_db can still give SQLite's message for the
        // failed open.
        const Result<RecordFailure> failed = Failure(rc, QStringLiteral("opening it"));
        Close();
        return failed;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, m_options.busyTimeoutMs);
    // SQLite falls back to reading when it cannot write the file; a station must not go on.
    if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(m_db, "main") == 1)
        return Result<RecordFailure>::Failure(
            RecordFailure::ReadOnly,
            QStringLiteral("%1: cannot be written (the file, its folder or the filesystem is read-only)").arg(path));
    // The header and the schema are read in one read transaction: another station may commit
    // a new record's schema meanwhile, and its header read before with its tables read after
    // would look like the database of another program.
    if (const int rc = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Failure(rc, QStringLiteral("reading its header"));
    // The COMMIT ends the read transaction whatever the check found. A connection left inside
    // BEGIN would hold its read snapshot.
    const Result<RecordFailure> checked = CheckFormat();
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return checked;
}

// Accepts a fresh file (application id 0, no tables, version 0), or a file with this program's id
// and a version no newer than kSchemaVersion.
Result<RecordFailure> StationRecord::CheckFormat()
{
    qint64 numbers[2] = {0, 0};
    const char* const pragmas[2] = {"PRAGMA application_id", "PRAGMA user_version"};
    for (int i = 0; i < 2; ++i) {
        Statement read(m_db, pragmas[i]);
        if (read.PrepareCode() != SQLITE_OK)
            return Failure(read.PrepareCode(), QStringLiteral("reading its header"));
        const int rc = read.Step();
        if (rc != SQLITE_ROW)
            return Failure(rc, QStringLiteral("reading its header"));
        numbers[i] = read.Int(0);
    }
    const qint64 applicationId = numbers[0];
    const qint64 version = numbers[1];
    auto notRecord = [this](const QString& why) {
        return Result<RecordFailure>::Failure(RecordFailure::NotRecord,
                                              QStringLiteral("%1: not a station record (%2)").arg(m_path, why));
    };
    if (applicationId == 0) {
        // A new file, or a database of something else.
        Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
        if (tables.PrepareCode() != SQLITE_OK)
            return Failure(tables.PrepareCode(), QStringLiteral("reading its header"));
        const int rc = tables.Step();
        if (rc != SQLITE_ROW)
            return Failure(rc, QStringLiteral("reading its header"));
        // A file whose id is 0 but which has even one table, or has a version set, belongs to
        // something else. Refusing it keeps this program from writing its tables into another
        // program's database.
        if (tables.Int(0) > 0 || version != 0)
            return notRecord(QStringLiteral("an SQLite database of another program"));
        return Result<RecordFailure>::Success();
    }
    if (applicationId != kApplicationId)
        return notRecord(QStringLiteral("an SQLite database of another program"));
    // Older versions pass this check.
    if (version > kSchemaVersion)
        return Result<RecordFailure>::Failure(
            RecordFailure::NewerSchema,
            QStringLiteral("%1: written by a newer program (record version %2; this one knows up to %3)")
                .arg(m_path)
                .arg(version)
                .arg(kSchemaVersion));
    return Result<RecordFailure>::Success();
}

Result<RecordFailure> StationRecord::Open(const QString& path, const Options& options)
{
    m_options = options;
    // The checks look at the path itself, so a link is refused before SQLite follows it.
    // SQLITE_OPEN_NOFOLLOW below refuses it again at open time.
    const QFileInfo info(path);
    auto refuse = [&](const QString& why) {
        return Result<RecordFailure>::Failure(RecordFailure::Unusable, QStringLiteral("%1: %2").arg(path, why));
    };
    if (info.isSymLink())
        return refuse(QStringLiteral("a symbolic link; give the record file itself"));
    if (info.exists() && !info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    // Recorded before opening, because opening with SQLITE_OPEN_CREATE makes the file exist.
    const bool existed = info.exists();

    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    Result<RecordFailure> opened = OpenConnection(path, flags, options.busyTimeoutMs);
    if (!opened) {
        Close();
        // SQLite tells a new file it could not create only as "cannot open": a folder that
        // cannot be written says why.
        const QFileInfo folder(info.absolutePath());
        // The rewrite applies only to a file that did not exist yet, failed as the catch-all kind,
        // and sits in an existing folder this user cannot write. Any other failure is returned
        // unchanged.
        if (!existed && opened.kind() == RecordFailure::Unusable && folder.isDir() && !folder.isWritable())
            return Result<RecordFailure>::Failure(
                RecordFailure::ReadOnly,
                QStringLiteral("%1: cannot be created: the folder %2 is read-only or not writable for this user")
                    .arg(path, folder.filePath()));
        return opened;
    }
    // The record lists devices and may hold passwords (--record-secrets): readable by its
    // owner only. The log files SQLite adds beside it take the same mode.
    if (!existed)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Any failure during set-up closes the connection, so a record that fails to open is never
    // left half usable.
    if (const Result<RecordFailure> setUp = SetUp(); !setUp) {
        Close();
        return setUp;
    }
    return opened;
}

Result<RecordFailure> StationRecord::OpenForReading(const QString& path, int busyTimeoutMs)
{
    // Options are reset to their defaults; the busy time-out given as a parameter is the only
    // setting that applies when reading.
    m_options = Options();
    const QFileInfo info(path);
    if (!info.exists())
        return Result<RecordFailure>::Failure(RecordFailure::Unusable, QStringLiteral("%1: no such file").arg(path));
    if (!info.isFile())
        return Result<RecordFailure>::Failure(RecordFailure::Unusable,
                                              QStringLiteral("%1: not a regular file").arg(path));
    Result<RecordFailure> opened = OpenConnection(path, SQLITE_OPEN_READONLY, busyTimeoutMs);
    // The fallback is tried only when no -wal file exists beside the record. With a log present,
    // the file alone would not hold every commit.
    if (!opened && (opened.kind() == RecordFailure::ReadOnly || opened.kind() == RecordFailure::Unusable)
        && !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        // A record on read-only media or in a folder this user cannot write: SQLite cannot make
        // the shared-memory file its log needs. Without a log beside it the file holds every
        // commit, and it is read as it stands, without locks.
        const QByteArray uri
            = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
        const Result<RecordFailure> asItStands
            = OpenConnection(QString::fromUtf8(uri), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, busyTimeoutMs);
        // OpenConnection stored the URI, so the plain path is put back for error messages. If the
        // fallback fails as well, the first failure is the one returned.
        m_path = path;
        if (asItStands)
            opened = asItStands;
    }
    if (!opened) {
        Close();
        return opened;
    }
    // An empty file opens as an empty database: it holds no record yet.
    {
        Statement version(m_db, "PRAGMA user_version");
        // A user version of 0 covers an empty file and a new file that no station has set up yet.
        if (version.PrepareCode() != SQLITE_OK || version.Step() != SQLITE_ROW || version.Int(0) == 0) {
            Close();
            return Result<RecordFailure>::Failure(RecordFailure::NotRecord,
                                                  QStringLiteral("%1: not a station record (empty)").arg(path));
        }
    }
    // The header alone can be whole in a damaged file: the schema must read too.
    const int rc = sqlite3_exec(m_db, "SELECT 1 FROM attempt, assignment LIMIT 0", nullptr, nullptr, nullptr);
    // The probe with LIMIT 0 reads no rows but makes SQLite resolve both tables from the schema.
    if (rc != SQLITE_OK) {
        const Result<RecordFailure> failed = Failure(rc, QStringLiteral("reading its tables"));
        Close();
        return failed;
    }
    return opened;
}

Result<RecordFailure> StationRecord::Begin()
{
    // IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so what the
    // transaction reads cannot change before it writes.
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Failure(rc, QStringLiteral("starting a transaction"));
    return Result<RecordFailure>::Success();
}

Result<RecordFailure> StationRecord::Commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // A failed COMMIT goes through RolledBack, so the connection does not stay inside the
    // transaction.
    return rc == SQLITE_OK ? Result<RecordFailure>::Success() : RolledBack(rc, QStringLiteral("committing"));
}

Result<RecordFailure> StationRecord::RolledBack(int rc, const QString& doing)
{
    // The failure is read before the rollback, which would replace SQLite's error message.
    const Result<RecordFailure> failed = Failure(rc, doing);
    Rollback();
    return failed;
}

void StationRecord::Rollback()
{
    // ROLLBACK is sent only while a transaction is open, that is, when autocommit is off. This
    // makes Rollback harmless after SQLite has already ended the transaction itself.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<RecordFailure> StationRecord::SetUp()
{
    // Outside any transaction: the log mode is kept in the file, so only a new record changes.
    // Two stations that switch a new record at once both read it first; SQLite answers one of
    // them "busy" at once rather than let both wait for the other, so that one tries again
    // (up to the busy time-out) and then finds the log mode set.
    QElapsedTimer switching;
    // The retry loop is bounded by the busy time-out. For example, with 2000 ms it makes at most
    // about 400 tries 5 ms apart.
    switching.start();
    for (;;) {
        Statement wal(m_db, "PRAGMA journal_mode = WAL");
        // When preparing fails, its code stands in for the step result, so one check covers both
        // failures.
        const int rc = wal.PrepareCode() == SQLITE_OK ? wal.Step() : wal.PrepareCode();
        if ((rc & 0xFF) == SQLITE_BUSY && switching.elapsed() < m_options.busyTimeoutMs) {
            sqlite3_sleep(kSwitchRetryMs);
            continue;
        }
        if (rc != SQLITE_ROW)
            return Failure(rc, QStringLiteral("switching to write-ahead logging"));
        if (wal.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return Result<RecordFailure>::Failure(
                RecordFailure::Unusable,
                QStringLiteral("%1: write-ahead logging is not available here (journal mode %2)")
                    .arg(m_path, wal.Text(0)));
        break;
    }
    // With write-ahead logging, FULL syncs the log on each commit, so a committed assignment
    // survives a power loss.
    if (const int rc = sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Failure(rc, QStringLiteral("setting up"));

    if (const Result<RecordFailure> begun = Begin(); !begun)
        return begun;
    qint64 version = 0;
    {
        // Read again inside the transaction: another station may have set the file up since.
        Statement read(m_db, "PRAGMA user_version");
        const int rc = read.PrepareCode() == SQLITE_OK ? read.Step() : read.PrepareCode();
        if (rc != SQLITE_ROW)
            return RolledBack(rc, QStringLiteral("reading its header"));
        version = read.Int(0);
    }
    // The schema is created only when the version read under the write lock is 0. The second of
    // two stations opening a new file finds version 1 and creates nothing.
    if (version == 0) {
        for (const char* sql : kSchema)
            if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
                return RolledBack(rc, QStringLiteral("creating the record"));
    }

    // Attempts left "started" by stations that are gone were cut short.
    QList<QPair<qint64, QString>> interrupted;
    {
        Statement started(m_db,
                          "SELECT id, host, boot_id, pid, pid_start, pid_ns FROM attempt WHERE result = 'started'");
        if (started.PrepareCode() != SQLITE_OK)
            return RolledBack(started.PrepareCode(), QStringLiteral("reading unfinished attempts"));
        int rc = SQLITE_OK;
        while ((rc = started.Step()) == SQLITE_ROW) {
            ProcessIdentity owner;
            owner.host = started.Text(1);
            owner.bootId = started.Text(2);
            owner.pid = started.Int(3);
            owner.startTicks = started.Int(4);
            owner.pidNamespace = started.Text(5);
            // HasEnded answers false when it cannot tell. Such attempts stay "started" and are
            // checked again at the next open.
            if (owner.HasEnded())
                interrupted.append({started.Int(0), OwnerGoneText(owner)});
        }
        if (rc != SQLITE_DONE)
            return RolledBack(rc, QStringLiteral("reading unfinished attempts"));
    }
    for (const auto& [id, reason] : interrupted) {
        Statement mark(m_db,
                       "UPDATE attempt SET result = 'interrupted', reason = ?1 WHERE id = ?2 AND result = 'started'");
        mark.Bind(1, reason);
        mark.Bind(2, id);
        const int rc = mark.PrepareCode() == SQLITE_OK ? mark.Step() : mark.PrepareCode();
        if (rc != SQLITE_DONE)
            return RolledBack(rc, QStringLiteral("marking interrupted attempts"));
    }
    // One commit covers the schema and the interrupted marks, so other stations see both together
    // or see neither.
    return Commit();
}

// Chooses in this order: the unit this IMEI was given before (Again), the row the table binds to
// this IMEI (Bound), then the first free row (Next). With no free row, out stays empty and success
// is returned. The whole choice runs under the write lock, so two stations cannot give out the
// same unit.
Result<RecordFailure> StationRecord::Assign(const UnitsTable& table, const QString& imei, Assignment* out)
{
    if (!m_db)
        return NotOpen();
    *out = Assignment();
    // A malformed IMEI is refused before any lock is taken.
    if (!UnitsTable::IsImei(imei))
        return Result<RecordFailure>::Failure(
            RecordFailure::InvalidImei,
            QStringLiteral("the device reports IMEI \u201C%1\u201D, not 15 digits").arg(imei));
    if (const Result<RecordFailure> begun = Begin(); !begun)
        return begun;
    // Rolls back before reporting, so the write lock is not held while the caller handles the
    // mismatch.
    auto mismatch = [this](const QString& why) {
        Rollback();
        return Result<RecordFailure>::Failure(RecordFailure::TableMismatch, why);
    };
    const QString doing = QStringLiteral("choosing the unit of IMEI %1").arg(imei);

    // The unit this device was given before.
    {
        Statement given(m_db, "SELECT unit FROM assignment WHERE imei = ?1");
        given.Bind(1, imei);
        const int rc = given.PrepareCode() == SQLITE_OK ? given.Step() : given.PrepareCode();
        if (rc == SQLITE_ROW) {
            const QString unit = given.Text(0);
            // A unit given earlier but since removed from the table is a mismatch. A new unit is
            // not chosen in its place.
            const auto row = table.RowOfUnit(unit);
            if (!row)
                return mismatch(QStringLiteral("%1: IMEI %2 was given unit %3, which the units table no longer holds")
                                    .arg(m_path, imei, unit));
            *out = {AssignHow::Again, *row, unit};
            // Nothing was written here; the commit only ends the transaction.
            return Commit();
        }
        if (rc != SQLITE_DONE)
            return RolledBack(rc, doing);
    }

    // Returns the raw step code: SQLITE_ROW means the unit is taken, with its IMEI in *to when
    // asked; SQLITE_DONE means it is free; anything else is an error.
    auto isGiven = [this](const QString& unit, QString* to) -> int {
        Statement owner(m_db, "SELECT imei FROM assignment WHERE unit = ?1");
        owner.Bind(1, unit);
        const int rc = owner.PrepareCode() == SQLITE_OK ? owner.Step() : owner.PrepareCode();
        if (rc == SQLITE_ROW && to)
            *to = owner.Text(0);
        return rc;
    };
    auto give = [&](int row, AssignHow how) -> Result<RecordFailure> {
        Statement insert(m_db, "INSERT INTO assignment (unit, imei, assigned, bound) VALUES (?1, ?2, ?3, ?4)");
        insert.Bind(1, table.Unit(row));
        insert.Bind(2, imei);
        insert.Bind(3, Now());
        // The bound column stores 1 only for a unit chosen because the table binds it.
        insert.Bind(4, qint64(how == AssignHow::Bound ? 1 : 0));
        const int rc = insert.PrepareCode() == SQLITE_OK ? insert.Step() : insert.PrepareCode();
        if (rc != SQLITE_DONE)
            return RolledBack(rc, doing);
        if (const Result<RecordFailure> committed = Commit(); !committed)
            return committed;
        *out = {how, row, table.Unit(row)};
        return Result<RecordFailure>::Success();
    };

    // The row the table binds to this device.
    if (const auto bound = table.RowOfImei(imei)) {
        QString holder;
        const int rc = isGiven(table.Unit(*bound), &holder);
        // The bound unit is held by another IMEI. If this IMEI held it, the first lookup would
        // already have returned it.
        if (rc == SQLITE_ROW)
            return mismatch(QStringLiteral("%1: the units table binds unit %2 to IMEI %3, but the record gave it to %4")
                                .arg(m_path, table.Unit(*bound), imei, holder));
        if (rc != SQLITE_DONE)
            return RolledBack(rc, doing);
        return give(*bound, AssignHow::Bound);
    }

    // The first free row. Rows are never taken back, so rows found given stay behind the cursor.
    if (m_cursorGeneration != table.Generation()) {
        m_cursorGeneration = table.Generation();
        m_cursor = 0;
    }
    // The cursor moves only across a leading run of rows that are reserved or taken. For example,
    // with rows 0 and 1 taken, row 2 reserved and row 3 free, the cursor moves 0, 1, 2, 3, row 3
    // is given, and the cursor ends at 4.
    for (int row = m_cursor; row < table.Count(); ++row) {
        // A row whose table entry carries an IMEI is kept for that device and only reached through
        // the Bound step.
        if (!table.Imei(row).isEmpty()) {  // kept for its own device
            if (row == m_cursor)
                ++m_cursor;
            continue;
        }
        const int rc = isGiven(table.Unit(row), nullptr);
        if (rc == SQLITE_ROW) {
            if (row == m_cursor)
                ++m_cursor;
            continue;
        }
        if (rc != SQLITE_DONE)
            return RolledBack(rc, doing);
        const Result<RecordFailure> given = give(row, AssignHow::Next);
        // The cursor passes the row only when the unit was actually given, so a failed insert
        // leaves the row to be tried again.
        if (given && row == m_cursor)
            ++m_cursor;
        return given;
    }
    *out = Assignment();
    return Commit();
}

Result<RecordFailure> StationRecord::StartAttempt(const AttemptStart& attempt, qint64* id)
{
    if (!m_db)
        return NotOpen();
    *id = 0;
    QJsonObject values;
    for (auto it = attempt.values.constBegin(); it != attempt.values.constEnd(); ++it) {
        // Secret values are masked before they are stored unless recordSecrets is set, so a masked
        // password is never written to the file.
        const bool masked = DeviceParams::IsSecret(it.key()) && !m_options.recordSecrets;
        values.insert(QLatin1String(DeviceParams::Info(it.key()).name),
                      masked ? QString::fromLatin1(kMask) : it.value());
    }
    // The owner's boot id, process id, start time and namespace are stored with the row, so a
    // later SetUp or Attempts can tell whether its station is gone.
    const ProcessIdentity owner = ProcessIdentity::Current();
    Statement insert(m_db,
                     "INSERT INTO attempt (started, port, imei, firmware, unit, how, values_json, result, reason, "
                     "host, boot_id, pid, pid_start, pid_ns) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'started', '', ?8, ?9, ?10, ?11, ?12)");
    insert.Bind(1, Now());
    insert.Bind(2, attempt.port);
    insert.Bind(3, attempt.imei);
    insert.Bind(4, attempt.firmware);
    // An attempt without a unit stores NULL, so a unit filter in Attempts never matches it.
    if (attempt.unit.isEmpty())
        insert.BindNull(5);
    else
        insert.Bind(5, attempt.unit);
    insert.Bind(6, HowText(attempt.how));
    insert.Bind(7, QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    insert.Bind(8, owner.host);
    insert.Bind(9, owner.bootId);
    insert.Bind(10, owner.pid);
    insert.Bind(11, owner.startTicks);
    insert.Bind(12, owner.pidNamespace);
    // The timer is kept in m_running under the row id, and CompleteAttempt uses it for a duration
    // that does not depend on clock changes.
    QElapsedTimer clock;
    clock.start();
    // One statement outside a transaction commits by itself.
    const int rc = insert.PrepareCode() == SQLITE_OK ? insert.Step() : insert.PrepareCode();
    if (rc != SQLITE_DONE)
        return Failure(rc, QStringLiteral("recording the start of an attempt for IMEI %1").arg(attempt.imei));
    *id = sqlite3_last_insert_rowid(m_db);
    m_running.insert(*id, clock);
    return Result<RecordFailure>::Success();
}

Result<RecordFailure> StationRecord::CompleteAttempt(qint64 id, AttemptResult result, const QString& reason,
                                                     int exitClass)
{
    if (!m_db)
        return NotOpen();
    Q_ASSERT(result == AttemptResult::Ok || result == AttemptResult::Failed);
    // The attempt is looked up once, before the update, and the lookup is used for the duration
    // below.
    const auto running = m_running.constFind(id);
    Statement update(m_db,
                     "UPDATE attempt SET ended = ?1, result = ?2, reason = ?3, exit_class = ?4, "
                     "duration_ms = coalesce(?5, CAST(round((julianday(?1) - julianday(started)) * 86400000) "
                     "AS INTEGER)) WHERE id = ?6 AND result = 'started'");
    update.Bind(1, Now());
    // Anything other than Ok is stored as "failed", so this method never writes "started" or
    // "interrupted".
    update.Bind(2, ResultText(result == AttemptResult::Ok ? AttemptResult::Ok : AttemptResult::Failed));
    // The reason is cleared on success, matching the report's rule that reason is empty when the
    // result is ok.
    update.Bind(3, result == AttemptResult::Ok ? QString() : reason);
    update.Bind(4, qint64(exitClass));
    if (running != m_running.constEnd())
        update.Bind(5, running->elapsed());
    else
        update.BindNull(5);
    update.Bind(6, id);
    const int rc = update.PrepareCode() == SQLITE_OK ? update.Step() : update.PrepareCode();
    if (rc != SQLITE_DONE)
        return Failure(rc, QStringLiteral("recording the end of attempt %1").arg(id));
    // Zero changes means the id is unknown or the attempt has already ended or been marked
    // interrupted; the guard in the WHERE clause lets nothing overwrite it.
    if (sqlite3_changes(m_db) != 1)
        return Result<RecordFailure>::Failure(RecordFailure::NoAttempt,
                                              QStringLiteral("%1: no attempt %2 is running").arg(m_path).arg(id));
    // The timer is dropped only after the row has been updated, so a failed update leaves it
    // available for a retry.
    m_running.remove(id);
    return Result<RecordFailure>::Success();
}

Result<RecordFailure> StationRecord::Attempts(const RecordFilter& filter, QList<AttemptEntry>* out) const
{
    if (!m_db)
        return NotOpen();
    out->clear();
    Statement select(m_db,
                     "SELECT id, started, ended, port, imei, firmware, unit, how, values_json, result, reason, "
                     "exit_class, duration_ms, host, boot_id, pid, pid_start, pid_ns FROM attempt "
                     "WHERE (?1 = '' OR unit = ?1) AND (?2 = '' OR imei = ?2) ORDER BY id");
    select.Bind(1, filter.unit);
    select.Bind(2, filter.imei);
    if (select.PrepareCode() != SQLITE_OK)
        return Failure(select.PrepareCode(), QStringLiteral("reading the attempts"));
    int rc = SQLITE_OK;
    while ((rc = select.Step()) == SQLITE_ROW) {
        AttemptEntry e;
        e.id = select.Int(0);
        e.started = ParseTime(select.Text(1));
        if (!select.IsNull(2))
            e.ended = ParseTime(select.Text(2));
        e.port = select.Text(3);
        e.imei = select.Text(4);
        e.firmware = select.Text(5);
        e.unit = select.Text(6);
        const QString how = select.Text(7);
        // Text that matches none of the words leaves e.how at its default value. The same holds
        // for the result below.
        for (AssignHow h : {AssignHow::Again, AssignHow::Bound, AssignHow::Next, AssignHow::Exhausted})
            if (how == HowText(h))
                e.how = h;
        // Unreadable JSON gives an empty object, and so no values. Keys are taken in
        // parameter-table order, and keys the table does not know are dropped.
        const QJsonObject values = QJsonDocument::fromJson(select.Text(8).toUtf8()).object();
        for (const ParamInfo& info : DeviceParams::Table()) {
            const QString key = QLatin1String(info.name);
            if (values.contains(key))
                e.values.append({key, values.value(key).toString()});
        }
        const QString result = select.Text(9);
        for (AttemptResult r :
             {AttemptResult::Started, AttemptResult::Ok, AttemptResult::Failed, AttemptResult::Interrupted})
            if (result == ResultText(r))
                e.result = r;
        e.reason = select.Text(10);
        if (!select.IsNull(11))
            e.exitClass = int(select.Int(11));
        if (!select.IsNull(12))
            e.durationMs = select.Int(12);
        e.owner.host = select.Text(13);
        e.owner.bootId = select.Text(14);
        e.owner.pid = select.Int(15);
        e.owner.startTicks = select.Int(16);
        e.owner.pidNamespace = select.Text(17);
        // A started attempt whose station is gone is reported as interrupted without writing,
        // because this method is const and the record may be open read-only.
        if (e.result == AttemptResult::Started && e.owner.HasEnded()) {
            e.result = AttemptResult::Interrupted;
            e.reason = OwnerGoneText(e.owner);
        }
        out->append(e);
    }
    if (rc != SQLITE_DONE) {
        // On an error the partly filled list is cleared, so the caller gets either every matching
        // attempt or none.
        out->clear();
        return Failure(rc, QStringLiteral("reading the attempts"));
    }
    return Result<RecordFailure>::Success();
}

Result<RecordFailure> StationRecord::Assignments(QList<AssignmentEntry>* out) const
{
    if (!m_db)
        return NotOpen();
    out->clear();
    // Rows come back in rowid order, and the stored flag 1 becomes bound = true.
    Statement select(m_db, "SELECT unit, imei, assigned, bound FROM assignment ORDER BY rowid");
    if (select.PrepareCode() != SQLITE_OK)
        return Failure(select.PrepareCode(), QStringLiteral("reading the assignments"));
    int rc = SQLITE_OK;
    while ((rc = select.Step()) == SQLITE_ROW)
        out->append({select.Text(0), select.Text(1), ParseTime(select.Text(2)), select.Int(3) != 0});
    if (rc != SQLITE_DONE) {
        // As with Attempts, a failed read leaves the list empty rather than partly filled.
        out->clear();
        return Failure(rc, QStringLiteral("reading the assignments"));
    }
    return Result<RecordFailure>::Success();
}
