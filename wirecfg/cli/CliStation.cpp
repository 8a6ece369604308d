/*
 * Runs a station: one StationPort per -p port, each on its own thread, all sharing one m_shared
 * block. That block holds the options, the units table, the security code, the settings file's
 * bytes and the stop level. The main thread reads the settings, units table and record first, then
 * runs an event loop that receives each port's events, keeps the done, failed and left counts, and
 * shows them through the StationView. Ports are told to Go only once every one has reported Ready.
 * Stopping goes through Stop, whose level 1 lets units in progress finish and level 2 stops at
 * once, and ExitCode turns what happened into the status once every port's thread has finished.
 */
#include "CliStation.h"

#include "CliExit.h"
#include "CliOutput.h"
#include "CliTool.h"
#include "StationView.h"
#include "UnixSignalWatcher.h"

#include <QThread>

#include <csignal>

// The ports reach the options and the table through these pointers, so this object must outlive
// them. Registering StationEvent lets it travel through the queued connection from a port's
// thread.
CliStation::CliStation(const CliOptions& options, CliOutput& output, const QString& code)
    : m_options(options), m_out(output)
{
    m_shared.options = &m_options;
    m_shared.table = &m_table;
    m_shared.code = code;
    qRegisterMetaType<StationEvent>();
}

CliStation::~CliStation()
{
    // Run has seen every port's thread end.
    qDeleteAll(m_ports);
    qDeleteAll(m_threads);
}

// Reads the settings file, then the units table, then the record, each failing before any port
// exists. The units left are computed from the record and the table together.
int CliStation::Prepare()
{
    if (const int r = CliTool::ReadSettingsFile(m_out, m_options.settingsFile, &m_shared.fileBytes))
        return r;
    if (const Result<UnitsFailure> loaded = m_table.Load(m_options.unitsFile); !loaded)
        return m_out.Fail(kExitUsage, loaded.error());
    StationRecord::Options recordOptions;
    recordOptions.busyTimeoutMs = m_options.recordWaitSeconds * 1000;
    recordOptions.recordSecrets = m_options.recordSecrets;
    if (const Result<RecordFailure> opened = m_record.Open(m_options.recordFile, recordOptions); !opened)
        return m_out.Fail(kExitRecord, opened.error() + QStringLiteral("; no port was opened"));
    m_left = StationPort::UnitsLeft(m_record, m_table);
    return kExitDone;
}

int CliStation::Run()
{
    // The results go to standard output as they come: without it the line would run blind.
    if (m_options.stdoutClosed)
        return m_out.Fail(kExitOutput,
                          QStringLiteral("standard output is closed; the station shows its results there; "
                                         "no port was opened"));
    if (const int r = Prepare())
        return r;
    // The json format always gives Json output. Otherwise a terminal gets the Live view and
    // anything else one line per event.
    const StationView::Mode mode = m_options.format == QLatin1String("json") ? StationView::Mode::Json
        : m_out.StdoutIsTerminal()                                           ? StationView::Mode::Live
                                                                             : StationView::Mode::Lines;
    m_view = std::make_unique<StationView>(mode, m_options.ports, m_options.quiet);
    m_view->SetCounts(m_done, m_failed, m_left);
    if (mode != StationView::Mode::Live && !m_options.quiet)
        m_view->Notice(QStringLiteral("station: %1 port(s); %2: %3 unit(s), %4 left; record %5")
                           .arg(m_options.ports.size())
                           .arg(m_options.unitsFile)
                           .arg(m_table.Count())
                           .arg(m_left)
                           .arg(m_options.recordFile));
    if (!m_view->Failure().isEmpty())
        return m_out.Fail(
            kExitOutput,
            QStringLiteral("cannot write to standard output: %1; no port was opened").arg(m_view->Failure()));

    // The pipe of the watcher is made after main has put /dev/null on closed standard streams.
    UnixSignalWatcher watcher;
    const int watched[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : watched)
        watcher.Watch(s);
    // OnSignal has counted this signal already, so the second one is what restores the default
    // handling.
    connect(&watcher, &UnixSignalWatcher::Raised, this, [&](int signal) {
        OnSignal(signal);
        if (m_signals >= 2) {
            // Stopping now: a third one ends the program at once.
            for (int s : watched)
                UnixSignalWatcher::Restore(s);
        }
    });

    // Each port is moved to its thread, so the Go, Finish and StopNow calls queued to it run
    // there, and Reported arrives queued in OnEvent on this thread.
    for (int i = 0; i < m_options.ports.size(); ++i) {
        auto* port = new StationPort(i, m_shared);
        QThread* thread = QThread::create([port] { port->Run(); });
        port->moveToThread(thread);
        connect(port, &StationPort::Reported, this, &CliStation::OnEvent);
        connect(port, &StationPort::CountReached, this, [this] { Stop(1, 0); });
        connect(thread, &QThread::finished, this, &CliStation::OnPortEnded);
        m_ports << port;
        m_threads << thread;
    }
    for (QThread* thread : m_threads)
        thread->start();
    m_loop.exec();
    // Every port's thread has finished (its finished signal came); this only joins them.
    for (QThread* thread : m_threads)
        thread->wait();
    m_view->SetCounts(m_done, m_failed, m_left);
    m_view->Close();
    for (int s : watched)
        UnixSignalWatcher::Restore(s);
    if (!m_view->Failure().isEmpty())
        m_out.Fail(kExitOutput, QStringLiteral("cannot write to standard output: ") + m_view->Failure());
    return ExitCode();
}

void CliStation::OnEvent(const StationEvent& event)
{
    using K = StationEvent::Kind;
    switch (event.kind) {
    case K::Ready:
        // With three ports, the third Ready sends Go to all three, unless a port failed to start
        // or a stop came first.
        if (++m_ready == m_ports.size() && !m_startFailure && m_shared.stopLevel.load() == 0) {
            m_started = true;
            for (StationPort* port : m_ports)
                QMetaObject::invokeMethod(
                    port, [port] { port->Go(); }, Qt::QueuedConnection);
        }
        break;
    case K::PortFailed:
        if (!m_started) {
            // A line starts whole or not at all: no port takes a unit while another is not open.
            if (!m_startFailure)
                m_startFailure = event.code;
            Stop(1, 0);
        } else {
            m_portFailed = true;
        }
        break;
    case K::Result:
        // A report with a left count of 0 or more is kept only if smaller: reports of 3 then 4
        // keep 3.
        ++(event.ok ? m_done : m_failed);
        // Ports report in any order; the record's count only ever goes down.
        if (event.left >= 0)
            m_left = m_left < 0 ? event.left : qMin(m_left, event.left);
        m_view->SetCounts(m_done, m_failed, m_left);
        break;
    default: break;
    }
    m_view->Show(event);
    if (!m_view->Failure().isEmpty() && m_shared.stopLevel.load() == 0) {
        // Without its output the line is blind: it finishes the units in progress.
        m_out.Say(QStringLiteral("cannot write to standard output (%1); finishing the units in progress")
                      .arg(m_view->Failure()));
        Stop(1, 0);
    }
}

void CliStation::OnSignal(int signal)
{
    if (!m_signal)
        m_signal = signal;
    if (++m_signals == 1) {
        Stop(1, signal);
        m_view->Notice(QStringLiteral("stopping: the units in progress are finished, no next unit is taken "
                                      "(Ctrl-C again stops before the next write)"));
    } else {
        Stop(2, signal);
        m_view->Notice(QStringLiteral("stopping now: nothing more is written to the devices"));
    }
}

// Levels only rise: Stop(1) after Stop(2) does nothing. Each port gets the call queued onto its
// own thread.
void CliStation::Stop(int level, int signal)
{
    if (m_shared.stopLevel.load() >= level)
        return;
    m_shared.stopLevel = level;
    for (StationPort* port : m_ports) {
        QMetaObject::invokeMethod(
            port,
            [port, level, signal] {
                if (level >= 2)
                    port->StopNow(signal);
                else
                    port->Finish();
            },
            Qt::QueuedConnection);
    }
}

void CliStation::OnPortEnded()
{
    if (++m_ended == m_threads.size())
        m_loop.quit();
}

// The first match wins: a start failure, then a signal, then the view's output failure, then a
// port lost after the start, then any failed unit. So failed units under SIGINT still give
// kExitSignal plus the signal.
int CliStation::ExitCode() const
{
    if (m_startFailure)
        return m_startFailure;
    if (m_signal)
        return kExitSignal + m_signal;
    if (!m_view->Failure().isEmpty())
        return kExitOutput;
    if (m_portFailed)
        return kExitPort;
    if (m_failed > 0)
        return kExitUnitFailed;
    return kExitDone;
}
