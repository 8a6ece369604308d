#pragma once
// wirecfg-cli station: a production line over one or more ports. It reads the settings file,
// checks the whole units table and opens the record before any port is opened; then each port
// runs unit after unit in a thread of its own (StationPort) while this object, on the main
// thread, shows what they report (StationView), counts the units and handles the signals:
// the first SIGINT, SIGTERM or SIGHUP finishes the units in progress and takes no next one,
// a second one stops before the next write. The results go to standard output as they come.
#include "CliOptions.h"
#include "StationPort.h"
#include "StationRecord.h"
#include "UnitsTable.h"

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class CliOutput;
class QThread;
class StationView;

class CliStation : public QObject {
    Q_OBJECT
public:
    CliStation(const CliOptions& options, CliOutput& output, const QString& code);
    ~CliStation() override;

    int Run();

private:
    // The files, read and checked before any port is opened: the settings file, the units
    // table, the record.
    int Prepare();
    void OnEvent(const StationEvent& event);
    void OnSignal(int signal);
    // Raises the stop level and tells every port.
    void Stop(int level, int signal);
    void OnPortEnded();
    int ExitCode() const;

    const CliOptions& m_options;
    CliOutput& m_out;
    StationShared m_shared;
    UnitsTable m_table;
    StationRecord m_record;  // the station's own connection: set up, counted at start
    std::unique_ptr<StationView> m_view;
    QList<QThread*> m_threads;
    QList<StationPort*> m_ports;
    QEventLoop m_loop;
    int m_ready = 0;
    int m_ended = 0;
    bool m_started = false;
    int m_startFailure = 0;  // exit code of a port or record that failed before the start
    bool m_portFailed = false;  // a port went away while the station ran
    int m_signal = 0;  // the first signal that stops the station
    int m_signals = 0;  // signals so far
    int m_done = 0;
    int m_failed = 0;
    int m_left = -1;
};
