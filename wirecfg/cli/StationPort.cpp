#include "StationPort.h"

#include "CliApply.h"
#include "CliExit.h"
#include "CliSession.h"
#include "StationRecord.h"
#include "UnitsTable.h"

#include <QSet>

namespace {

// The step a failure happened in, as the result line names it ("verify: DEVICE").
QString PhaseWord(CliApply::Phase phase)
{
    switch (phase) {
    case CliApply::Phase::Write: return QStringLiteral("write");
    case CliApply::Phase::Verify: return QStringLiteral("verify");
    case CliApply::Phase::Save: return QStringLiteral("save");
    }
    return QString();
}

}  // namespace

StationPort::StationPort(int index, StationShared& shared, QObject* parent)
    : QObject(parent), m_index(index), m_shared(shared), m_name(shared.options->ports.value(index))
{
}

StationEvent StationPort::Event(StationEvent::Kind kind) const
{
    StationEvent event;
    event.kind = kind;
    event.port = m_index;
    event.imei = m_imei;
    event.unit = m_unit;
    return event;
}

void StationPort::Run()
{
    CliOutput out({m_name, false, false, false, false, [this](const CliOutput::Message& m) { OnMessage(m); }});
    CliSession device(out);
    StationRecord record;
    m_out = &out;
    m_device = &device;
    m_record = &record;
    Loop();
    m_out = nullptr;
    m_device = nullptr;
    m_record = nullptr;
}

void StationPort::Go()
{
    m_go = true;
    m_gate.Finish();
}

void StationPort::Finish()
{
    m_gate.Finish();
    // A unit in progress goes on; the wait for the next one ends.
    if (m_device && m_phase == Phase::Waiting)
        m_device->Interrupt();
}

void StationPort::StopNow(int signal)
{
    m_gate.Finish();
    if (m_device)
        m_device->OnSignal(signal);
}

void StationPort::OnMessage(const CliOutput::Message& message)
{
    using Kind = CliOutput::Message::Kind;
    if (message.kind == Kind::Fail)
        m_failText = message.text;
    // Between units the session's prompts and the failures of the wait say nothing new: the
    // port reports the wait itself, and why it ends.
    if (m_phase == Phase::Waiting)
        return;
    switch (message.kind) {
    case Kind::Fail: break;  // the failure is the result's reason, or why the port stops
    case Kind::Step:
        if (m_phase == Phase::Unit) {
            StationEvent event = Event(StationEvent::Kind::Step);
            event.text = message.text;
            Report(event);
        }
        break;
    case Kind::Say: {
        StationEvent event = Event(StationEvent::Kind::Note);
        event.text = message.text;
        Report(event);
        break;
    }
    case Kind::Progress: {
        StationEvent event = Event(StationEvent::Kind::Progress);
        event.text = message.text;
        event.done = message.done;
        event.total = message.total;
        Report(event);
        break;
    }
    }
}

void StationPort::Loop()
{
    const CliOptions& options = *m_shared.options;
    if (const int r = m_device->OpenPort(m_name)) {
        StationEvent event = Event(StationEvent::Kind::PortFailed);
        event.code = r;
        event.text = m_failText;
        Report(event);
        return;
    }
    // Each port has a connection of its own: SQLite's busy wait then holds up this port only.
    StationRecord::Options recordOptions;
    recordOptions.busyTimeoutMs = options.recordWaitSeconds * 1000;
    recordOptions.recordSecrets = options.recordSecrets;
    if (const Result<RecordFailure> opened = m_record->Open(options.recordFile, recordOptions); !opened) {
        StationEvent event = Event(StationEvent::Kind::PortFailed);
        event.code = kExitRecord;
        event.text = opened.error();
        Report(event);
        return;
    }
    Report(Event(StationEvent::Kind::Ready));
    while (!m_go && m_shared.stopLevel.load() == 0)
        m_gate.Run(-1);
    if (!m_go)
        return;

    while (m_shared.stopLevel.load() == 0 && !m_portGone && !m_countReached) {
        const int r = WaitForUnit();
        if (r == kExitPort) {
            StationEvent event = Event(StationEvent::Kind::PortFailed);
            event.code = r;
            event.text = m_failText;
            Report(event);
            return;
        }
        if (r == kExitTimedOut) {
            StationEvent event = Event(StationEvent::Kind::Stopped);
            event.text = QStringLiteral("no unit within %1 s").arg(options.waitSeconds);
            Report(event);
            return;
        }
        // A unit that comes as the station stops gets nothing, not even the code.
        if (r != kExitDone || m_shared.stopLevel.load() > 0)
            break;
        RunUnit();
    }
    if (m_portGone) {
        StationEvent event = Event(StationEvent::Kind::PortFailed);
        event.code = kExitPort;
        event.text = m_failText;
        Report(event);
        return;
    }
    Report(Event(StationEvent::Kind::Stopped));
}

int StationPort::WaitForUnit()
{
    const CliOptions& options = *m_shared.options;
    m_phase = Phase::Waiting;
    m_imei.clear();
    m_unit.clear();
    Report(Event(StationEvent::Kind::Waiting));
    // A quit line left unanswered must not end this wait with its reply time-out.
    m_device->Session().StopCommandTimer();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_shared.stopLevel.load() > 0)
            return kExitSignal;
        int seconds = -1;
        if (options.waitGiven) {
            const qint64 leftMs = qint64(options.waitSeconds) * 1000 - waited.elapsed();
            if (leftMs <= 0)
                return kExitTimedOut;
            seconds = int((leftMs + 999) / 1000);
        }
        const int r = m_device->EnterConfigurationMode(false, seconds);
        if (r == kExitDone || r == kExitPort || r >= kExitSignal)
            return r;
        // Anything else came from a device at work between units (its data center's data on
        // the line, an ERROR in it) or from the last unit's quit: no unit, the wait goes on.
    }
}

bool StationPort::Claim()
{
    const int count = m_shared.options->count;
    int claimed = m_shared.claimed.load();
    do {
        if (count > 0 && claimed >= count)
            return false;
    } while (!m_shared.claimed.compare_exchange_weak(claimed, claimed + 1));
    if (count > 0 && claimed + 1 == count)
        Q_EMIT CountReached();
    return true;
}

void StationPort::RunUnit()
{
    const CliOptions& options = *m_shared.options;
    m_phase = Phase::Unit;
    m_clock.start();
    m_failText.clear();
    Report(Event(StationEvent::Kind::Arrived));

    // The device has shown configuration mode: the code may go out.
    AttemptStart start{m_name, QString(), QString(), QString(), AssignHow::Exhausted, {}};
    int r = m_device->LogIn(m_shared.code);
    if (!r)
        r = m_device->ReadParams(&m_device->Device());
    if (r)
        return Conclude(start, 0, r, QStringLiteral("login: ") + m_failText);
    DeviceStatus status;
    if (const int s = m_device->ReadStatus(&status))
        return Conclude(start, 0, s, QStringLiteral("status: ") + m_failText);
    m_imei = status.imei;
    start.imei = m_imei;
    start.firmware = m_device->Version();
    StationEvent identified = Event(StationEvent::Kind::Identified);
    identified.firmware = start.firmware;
    Report(identified);

    // The unit this port has just provisioned, back in configuration mode after its own save
    // (its key still held): done already.
    if (!options.again && !m_lastOkImei.isEmpty() && m_imei == m_lastOkImei) {
        Report(Event(StationEvent::Kind::Skipped));
        m_device->LeaveConfigurationMode();
        m_imei.clear();
        return;
    }
    if (!Claim()) {
        // --count is reached: the device goes back to work as found.
        m_countReached = true;
        m_device->LeaveConfigurationMode();
        return;
    }

    Assignment assignment;
    if (const Result<RecordFailure> given = m_record->Assign(*m_shared.table, m_imei, &assignment); !given) {
        // Only a device's own fault can be recorded; a record that cannot be written gets
        // nothing, and neither does the device.
        const bool deviceFault = given.kind() == RecordFailure::InvalidImei;
        return Conclude(start, deviceFault ? 0 : -1, deviceFault ? int(kExitRefused) : int(kExitRecord),
                        QStringLiteral("record: ") + given.error());
    }
    if (assignment.how == AssignHow::Exhausted)
        return Conclude(start, 0, kExitUnitFailed,
                        QStringLiteral("no unit left in %1; nothing was written").arg(options.unitsFile));
    m_unit = assignment.unit;
    start.unit = assignment.unit;
    start.how = assignment.how;
    StationEvent assigned = Event(StationEvent::Kind::Assigned);
    assigned.how = StationRecord::HowText(assignment.how);
    Report(assigned);
    if (const Result<> values = m_shared.table->Values(assignment.row, m_imei, &start.values); !values)
        return Conclude(start, 0, kExitUsage, QStringLiteral("values: ") + values.error());

    qint64 id = 0;
    if (const Result<RecordFailure> started = m_record->StartAttempt(start, &id); !started)
        return Conclude(start, -1, kExitRecord, QStringLiteral("record: ") + started.error());
    // A stop that came while the record was written: nothing is written to the device.
    if (m_shared.stopLevel.load() >= 2)
        return Conclude(start, id, m_device->Signal() ? kExitSignal + m_device->Signal() : int(kExitSignal),
                        QStringLiteral("stopped before the first write"));

    CliApply apply(options, *m_out, *m_device, {m_shared.fileBytes, options.settingsFile, start.values});
    r = apply.Run();
    QString reason;
    if (r == kExitMismatch) {
        QStringList keys;
        for (ParamKey key : apply.Mismatched())
            keys << QLatin1String(DeviceParams::Info(key).name);
        reason = QStringLiteral("verify: ") + keys.join(QStringLiteral(", "));
    } else if (r) {
        reason = PhaseWord(apply.LastPhase()) + QStringLiteral(": ") + m_failText;
    }
    Conclude(start, id, r, reason);
}

void StationPort::Conclude(const AttemptStart& start, qint64 id, int code, const QString& reason)
{
    if (code == kExitPort)
        m_portGone = true;
    QString shown = reason;
    qint64 attempt = id > 0 ? id : 0;
    // id 0: nothing was started; the attempt is recorded as it ends, when the device is
    // known. id < 0: the record itself failed.
    if (id == 0 && !start.imei.isEmpty()) {
        if (const Result<RecordFailure> started = m_record->StartAttempt(start, &attempt); !started) {
            shown += QStringLiteral("; not recorded: ") + started.error();
            attempt = 0;
        }
    }
    if (attempt > 0) {
        const Result<RecordFailure> completed = m_record->CompleteAttempt(
            attempt, code == kExitDone ? AttemptResult::Ok : AttemptResult::Failed, reason, code);
        if (!completed) {
            // The device may be provisioned, but the line has no proof of it.
            shown = (shown.isEmpty() ? QString() : shown + QStringLiteral("; "))
                + QStringLiteral("the end of attempt %1 is not recorded: %2").arg(attempt).arg(completed.error());
            if (code == kExitDone)
                code = kExitRecord;
        }
    }
    if (code == kExitDone) {
        m_lastOkImei = start.imei;
    } else if (m_device->LoggedIn() && !m_device->Signal() && m_shared.stopLevel.load() < 2) {
        // A unit that failed goes back to work with what it had stored: what was written and
        // not saved is dropped, and the next unit starts from a device that is not logged in.
        m_device->LeaveConfigurationMode();
    }
    StationEvent result = Event(StationEvent::Kind::Result);
    result.ok = code == kExitDone;
    result.code = code;
    result.text = shown;
    result.how = start.unit.isEmpty() ? QString() : StationRecord::HowText(start.how);
    result.durationMs = m_clock.elapsed();
    result.attempt = attempt;
    result.left = UnitsLeft(*m_record, *m_shared.table);
    Report(result);
    m_imei.clear();
    m_unit.clear();
}

int StationPort::UnitsLeft(const StationRecord& record, const UnitsTable& table)
{
    QList<AssignmentEntry> given;
    if (!record.Assignments(&given))
        return -1;
    QSet<QString> units;
    for (const AssignmentEntry& entry : given)
        units.insert(entry.unit);
    int left = 0;
    for (int row = 0; row < table.Count(); ++row)
        left += units.contains(table.Unit(row)) ? 0 : 1;
    return left;
}
