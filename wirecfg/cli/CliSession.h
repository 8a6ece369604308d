#pragma once
// The command line's side of the device session: it opens the port, makes sure the device is
// in configuration mode before the security code goes out, logs in, reads the parameters and
// leaves configuration mode, and maps the session's events to messages and exit codes. Every
// wait is a wait on events (EventWaiter).
#include "DeviceSession.h"
#include "EventWaiter.h"
#include "ParamValues.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class CliOutput;

class CliSession : public QObject {
    Q_OBJECT
public:
    explicit CliSession(CliOutput& output, QObject* parent = nullptr);
    ~CliSession() override;

    DeviceSession& Session() { return *m_session; }
    // The device's values, read after the login (and after a reset or an apply).
    ParamValues& Device() { return m_device; }
    QString Version() const { return m_version; }

    // Each gives an exit code; 0 to go on. A failure's message is written.
    int OpenPort(const QString& port);
    // Makes sure the device is in configuration mode before the code goes out: its
    // "+LOGIN IN" (the key held, waiting up to waitSeconds; < 0: without a limit), or with now
    // its answer to a login without a code.
    int EnterConfigurationMode(bool now, int waitSeconds);
    // Sends the security code, unless the check above logged in already.
    int LogIn(const QString& code);
    // Waits for the read-back that a request sent since the last Mark asks for, and fills into
    // with it.
    int ReadParams(ParamValues* into);
    // Asks for the device's status and waits for it.
    int ReadStatus(DeviceStatus* status);
    // Sends the quit line and waits a little for the device's "+LOGIN OUT".
    void LeaveConfigurationMode();

    // The device is logged in and can still be written to.
    bool LoggedIn() const;
    bool LoginSent() const { return m_loginSent; }

    // Events from now on count for the next wait: called just before the request it waits for.
    void Mark() { m_waiter.Mark(); }
    enum class Logout { Fails, Allowed };
    // Runs the event loop until decide gives an outcome for an event since the mark, a failure
    // shows (a lost port, a refused write, the device's ERROR, a refused code, a reply time-out,
    // a logout unless allowed: its message written, its code returned), a signal stops the
    // command, or limitMs pass (kExitTimedOut, with timeoutText when there is one).
    int Await(const EventWaiter::Decide& decide, int limitMs, const QString& timeoutText,
              Logout logout = Logout::Fails);

    // SIGINT, SIGTERM or SIGHUP: the running wait or sequence ends.
    void OnSignal(int signal);
    // Ends the running wait without a signal (a station's port told to stop waiting for its
    // next unit): it returns kExitSignal. Nothing when no wait runs.
    void Interrupt() { m_waiter.Interrupt(); }
    int Signal() const { return m_signal; }

private:
    std::optional<int> FailureOf(const SessionEvent& event, Logout logout);
    int SignalFailure();

    CliOutput& m_out;
    DeviceSession* m_session;
    EventWaiter m_waiter;
    ParamValues m_device;
    QString m_version;
    bool m_loginSent = false;
    bool m_probing = false;  // the code-less login's "+LOGIN:NG" is the answer looked for
    int m_readLines = 0;  // read-back lines received, for the progress bar
    int m_signal = 0;  // the signal that stops the command
    bool m_signalReported = false;
};
