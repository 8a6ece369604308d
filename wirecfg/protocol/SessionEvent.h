#pragma once
// What the device and the session did, as typed events. The reply handling reports what each
// batch of replies held, in the order the batch is handled; the session adds what happened on
// the line (a time-out, a lost port, a refused write, a sequence's progress). Each driver maps
// them once: the window to the status line, notices, labels and states; the command line to
// its messages and exit codes. No event carries a text meant for the user.
#include "ReadBackParser.h"

#include <QString>
#include <variant>

enum class LoginState { LoggedOut = 0, AwaitingLogin = 1, LoggedIn = 2 };

// The device status fields as the device sent them ("+STATUS:" signal "," temperature ","
// voltage "," IMEI).
struct DeviceStatus {
    QString signal;  // "HIG", "MED", "LOW", "ZER", or what else came
    QString temperature;  // degrees Celsius
    QString voltage;  // volts
    QString imei;  // up to the line end, further commas included

    // The tool's word for the signal quality, as the window and the command line show it:
    // "好", "中", "差", "无"; empty for a word the device does not define.
    QString SignalQuality() const;
};

// The rows of the network test's progress table that show a step, in the order they are
// tested; "Inside" rows count only with the row before them in the same batch.
enum class TestStep {
    Preparing,  // +TEST:OK
    Started,  // +TEST:ON
    ClosingNetwork,  // +TEST:SHUT NET ON
    NetworkClosed,  // +TEST:SHUT NET OK
    Attaching,  // +TEST:CGATT ON
    Attached,  // +TEST:CGATT OK
    CheckingApn,  // +TEST:CSTT ON
    ApnChecked,  // +TEST:CSTT OK
    Activating,  // +TEST:CIICR ON
    Activated,  // +TEST:CIICR OK
    GettingAddress,  // +TEST:CIFSR ON
    AddressGot,  // +TEST:CIFSR OK (the session asks for the address: QK+IPADD)
    SettingDns,  // +TEST:SET DNS ON, inside CIFSR OK
    DnsSet,  // +TEST:SET DNS OK
    PlatformReady,  // +TEST:GPRS PLAT OK, inside SET DNS OK
    DnsFailed,  // +TEST:SET DNS NG
    PlatformFailed,  // +TEST:GPRS PLAT NG, inside SET DNS NG
    Connecting,  // +TEST:GPRS CONNECT ON
    Connected,  // +TEST:GPRS CONNECT OK
    SendingPacket,  // +TEST:SENG REG ON, inside GPRS CONNECT OK
    ConnectFailed,  // +TEST:GPRS CONNECT NG
    TestFailedAfterConnect,  // +TEST:FAIL, inside GPRS CONNECT NG (a failure verdict follows)
    PacketSent,  // +TEST:SENG REG OK
    TestPassed,  // +TEST:PASS, inside SENG REG OK (a pass verdict follows)
    PacketFailed,  // +TEST:SENG REG NG
    TestFailed,  // +TEST:FAIL (a failure verdict follows)
};

// What an "ERROR" reply said about the SIM card, if anything.
enum class SimProblem { None, NoSimCard, InvalidSimCard };

// Stages of a paced sequence, reported before the first line of each.
enum class SequenceStage {
    SavingUser,  // the save's user-interface parameters
    SavingCenter,
    SavingWork,
    SavingExtend,
    Restarting,  // the save line itself
    Testing,  // the network test's parameters
};

namespace Ev {

struct ConfigModeAnnounced {};  // "+LOGIN IN" in a batch: the device waits for a login
// "+LOGIN IN" has come in and its batch is still open (reported as the bytes arrive, before
// the batch is handled): a login sent now joins that batch.
struct ConfigModeHeard {};
struct LeftConfigMode {};  // "+LOGIN OUT": nothing else in that batch is looked at
struct LoggedIn {};  // "+LOGIN:OK" (the session asks for the version: QK+VER)
struct LoginRefused {};  // "+LOGIN:NG"
struct VersionRead {  // "+VER" (the session asks for the read-back: QK+READ)
    QString version;
};
struct StatusRead {
    DeviceStatus status;
};
struct StatusUnavailable {};  // "+STATUS:NG": the rest of the batch is not looked at
struct SaveFailed {};  // "+SAVE:NG"
struct IpRead {  // "+IPADD"
    QString address;
};
struct TestProgress {
    TestStep step;
};
struct TestVerdict {
    bool passed;
};
struct ParamsRead {  // "+READ:OK": the device's values; the rest of the batch is not looked at
    ReadBack readBack;
};
struct ResetDone {};  // "+RESET:OK" (the session asks for the read-back: QK+READ)
// "ERROR" in a batch. firstOfRun: the first batch of a run of consecutive batches with
// "ERROR" (the window shows its notice once per run).
struct DeviceError {
    SimProblem sim;
    bool firstOfRun;
};
struct BatchHandled {};  // a batch's pass has ended

// On the line.
struct ReplyTimedOut {};  // no reply within the command time-out (IDT_COMMAND)
// A confirmed action or a paced sequence found the device could no longer be written to (the
// port closed, or the device left configuration mode): nothing (more) was sent.
struct NotSent {};
struct PortLost {  // the device went away under an open port; the link is closed
    QString errorText;
};
struct WriteFailed {  // the serial layer refused a write
    QString errorText;
};
struct SequenceStarted {  // a paced sequence: the sum of its pauses
    int totalMs;
};
struct SequenceStageReached {
    SequenceStage stage;
};
struct SequenceProgress {  // after each line of a paced sequence
    int doneMs;
    int totalMs;
    int line;  // its index in the sequence
    bool written;  // false: the port took nothing (closed)
};
struct SequenceEnded {};

}  // namespace Ev

using SessionEvent
    = std::variant<Ev::ConfigModeAnnounced, Ev::ConfigModeHeard, Ev::LeftConfigMode, Ev::LoggedIn, Ev::LoginRefused,
                   Ev::VersionRead, Ev::StatusRead, Ev::StatusUnavailable, Ev::SaveFailed, Ev::IpRead, Ev::TestProgress,
                   Ev::TestVerdict, Ev::ParamsRead, Ev::ResetDone, Ev::DeviceError, Ev::BatchHandled, Ev::ReplyTimedOut,
                   Ev::NotSent, Ev::PortLost, Ev::WriteFailed, Ev::SequenceStarted, Ev::SequenceStageReached,
                   Ev::SequenceProgress, Ev::SequenceEnded>;

// The login state after an event: "+LOGIN IN" and "+LOGIN:NG" await a login, "+LOGIN:OK"
// is logged in, "+LOGIN OUT" logged out; any other event leaves it.
LoginState LoginStateAfter(LoginState state, const SessionEvent& event);

// Helper for std::visit with one lambda per event type.
template <typename... Fs>
struct EventVisitor : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
EventVisitor(Fs...) -> EventVisitor<Fs...>;
