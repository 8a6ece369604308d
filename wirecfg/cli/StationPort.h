#pragma once
// One port of a production station: unit after unit, it waits for the device's configuration
// mode, logs in, reads the IMEI and the version, has the record give the device its unit,
// records the attempt as started, applies the settings file with the unit's own values as
// apply does (CliApply), records how it ended and reports each step.
//
// Each port runs in a thread of its own. The command line's waits are nested event loops
// (EventWaiter, and the paced lines' pauses), and nested loops of several ports on one thread
// would stack: a port could only go on once every wait begun after its own had ended. In its
// own thread a port waits on its device alone, and the record's busy wait (up to 10 s when
// another station holds the record) holds up this port only. The station talks to a port
// through queued calls (Go, Finish, StopNow), which run inside the port's waits.
#include "CliOptions.h"
#include "CliOutput.h"
#include "ModalWait.h"
#include "StationEvent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>

class CliSession;
class StationRecord;
class UnitsTable;
struct AttemptStart;

// What the station's ports share; the station owns it and outlives them.
struct StationShared {
    const CliOptions* options = nullptr;
    const UnitsTable* table = nullptr;
    QByteArray fileBytes;  // the settings file, read and checked once
    QString code;  // the security code
    std::atomic<int> claimed{0};  // units taken on so far (for --count)
    // 0 running; 1 finishing: no next unit, the ones in progress go on; 2 stopping: nothing
    // more is written.
    std::atomic<int> stopLevel{0};
};

class StationPort : public QObject {
    Q_OBJECT
public:
    StationPort(int index, StationShared& shared, QObject* parent = nullptr);

    // In the port's thread: the whole life of the port, from opening it to closing it.
    void Run();

    // Queued from the station; they run in the port's thread, in one of its waits.
    void Go();  // all ports are open: start
    void Finish();  // no next unit (stopLevel is 1 already)
    void StopNow(int signal);  // stop before the next write (stopLevel is 2 already)

    // The units of the table that the record has not given to a device yet; -1 when the record
    // cannot be read.
    static int UnitsLeft(const StationRecord& record, const UnitsTable& table);

Q_SIGNALS:
    void Reported(const StationEvent& event);
    // This port took on the --count-th unit: the others are to finish.
    void CountReached();

private:
    enum class Phase { Opening, Waiting, Unit };

    void Loop();
    int WaitForUnit();
    void RunUnit();
    bool Claim();
    // Ends a unit: records it (started and completed at once when id is 0 and the IMEI is
    // known), brings the device out of configuration mode unless it saved or a stop forbids
    // writing, and reports the result.
    void Conclude(const AttemptStart& start, qint64 id, int code, const QString& reason);
    void OnMessage(const CliOutput::Message& message);
    StationEvent Event(StationEvent::Kind kind) const;
    void Report(const StationEvent& event) { Q_EMIT Reported(event); }

    const int m_index;
    StationShared& m_shared;
    const QString m_name;  // as given with -p
    CliOutput* m_out = nullptr;  // while Run runs
    CliSession* m_device = nullptr;
    StationRecord* m_record = nullptr;
    ModalWait m_gate;  // until Go
    bool m_go = false;
    bool m_portGone = false;
    bool m_countReached = false;
    Phase m_phase = Phase::Opening;
    QString m_failText;  // the last failure's message
    QString m_lastOkImei;  // the unit this port provisioned last
    // The unit in progress.
    QElapsedTimer m_clock;
    QString m_imei;
    QString m_unit;
};
