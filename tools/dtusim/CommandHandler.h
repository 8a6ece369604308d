#pragma once
// The configuration port of the DTU: takes the bytes the tool writes, cuts them into lines at
// "\r\n" and answers each line the way the device does. No I/O and no timers, so every answer
// can be checked from a table; the things that take time (network test, restart) are handed
// back to the caller as actions.
#include "DeviceOptions.h"

#include <QByteArray>
#include <QList>

class DeviceModel;
class StateFile;

class CommandHandler {
public:
    enum class Action {
        None,
        StartTest,  // run the network test; it reports progress itself
        Restart,  // parameters are stored: restart into run mode
        LeaveConfig,  // configuration mode left without saving
    };
    struct Outcome {
        QByteArray command;  // the command name ("VER", "BAUDRATE"); empty for a bad line
        QByteArray reply;  // bytes to send back, possibly empty
        Action action = Action::None;
    };

    // Longest line the device buffers; the longest valid one ("QK+REGDATA=H," and 80
    // characters) is well below it.
    static constexpr int kMaxLineBytes = 256;

    CommandHandler(DeviceModel* model, StateFile* store, const DeviceOptions& options);

    // Enters configuration mode (the key was pressed): logged out, input buffer cleared.
    QByteArray EnterConfigMode();
    bool InConfigMode() const { return m_inConfig; }
    bool LoggedIn() const { return m_loggedIn; }

    // One outcome per complete line (plus one "ERROR" when a line overflows the buffer).
    // Outside configuration mode nothing is handled and nothing is returned.
    QList<Outcome> Receive(const QByteArray& bytes);

    // Whether bytes of an unfinished line are waiting.
    bool HasPartialLine() const { return !m_line.isEmpty() || m_discarding; }
    // The unfinished line was never ended: drop it and answer "ERROR" (nothing when there was
    // no partial line).
    QByteArray ExpirePartialLine();

    void SetTestRunning(bool running) { m_testRunning = running; }
    void SetLocalAddress(const QByteArray& address) { m_localAddress = address; }
    // The IMEI the status reply reports: another unit on the jig.
    void SetImei(const QByteArray& imei) { m_options.imei = imei; }
    const DeviceOptions& Options() const { return m_options; }

private:
    Outcome HandleLine(const QByteArray& line);
    Outcome HandleCommand(const QByteArray& name, bool hasValue, const QByteArray& value);

    DeviceModel* m_model;
    StateFile* m_store;
    DeviceOptions m_options;
    QByteArray m_line;
    QByteArray m_localAddress = "0.0.0.0";
    bool m_inConfig = false;
    bool m_loggedIn = false;
    bool m_discarding = false;  // an overlong line is being skipped up to its "\r\n"
    bool m_testRunning = false;
};
