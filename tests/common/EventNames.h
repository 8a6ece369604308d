/*
 * Turns session events into short text names so a test can compare a recorded list of events with
 * a table of expected strings. StepName maps a TestStep to its name, EventName picks a format for
 * each kind of event and fills in its fields, and EventNames applies EventName to a whole list,
 * keeping the order and giving an empty list for no events.
 */
#pragma once
// Session events as short names, so a test table reads as the events a batch gives:
// "LoggedIn", "TestProgress(AddressGot)", "DeviceError(NoSimCard, first)".
#include "SessionEvent.h"

#include <QStringList>

namespace EventNamesDetail {
// Looks the step up by its numeric value, so this array's order must follow TestStep's values:
// with Preparing at 0, the step whose value is 11 gives "AddressGot".
inline QString StepName(TestStep step)
{
    static const char* const kNames[] = {"Preparing",      "Started",
                                         "ClosingNetwork", "NetworkClosed",
                                         "Attaching",      "Attached",
                                         "CheckingApn",    "ApnChecked",
                                         "Activating",     "Activated",
                                         "GettingAddress", "AddressGot",
                                         "SettingDns",     "DnsSet",
                                         "PlatformReady",  "DnsFailed",
                                         "PlatformFailed", "Connecting",
                                         "Connected",      "SendingPacket",
                                         "ConnectFailed",  "TestFailedAfterConnect",
                                         "PacketSent",     "TestPassed",
                                         "PacketFailed",   "TestFailed"};
    // fromLatin1 is enough because every name here is plain ASCII.
    return QString::fromLatin1(kNames[static_cast<int>(step)]);
}
}  // namespace EventNamesDetail

inline QString EventName(const SessionEvent& event)
{
    // std::visit runs the lambda whose parameter type matches the alternative the event holds, so
    // each kind of event has its own spelling below.
    return std::visit(
        EventVisitor{
            [](const Ev::ConfigModeAnnounced&) { return QStringLiteral("ConfigModeAnnounced"); },
            [](const Ev::ConfigModeHeard&) { return QStringLiteral("ConfigModeHeard"); },
            [](const Ev::LeftConfigMode&) { return QStringLiteral("LeftConfigMode"); },
            [](const Ev::LoggedIn&) { return QStringLiteral("LoggedIn"); },
            [](const Ev::LoginRefused&) { return QStringLiteral("LoginRefused"); },
            [](const Ev::VersionRead& e) { return QStringLiteral("VersionRead(%1)").arg(e.version); },
            [](const Ev::StatusRead& e) {
                // The multi-argument arg fills %1 to %4 in a single pass, so a value that itself
                // contains "%2" is not substituted again.
                return QStringLiteral("StatusRead(%1, %2, %3, %4)")
                    .arg(e.status.signal, e.status.temperature, e.status.voltage, e.status.imei);
            },
            [](const Ev::StatusUnavailable&) { return QStringLiteral("StatusUnavailable"); },
            [](const Ev::SaveFailed&) { return QStringLiteral("SaveFailed"); },
            [](const Ev::IpRead& e) { return QStringLiteral("IpRead(%1)").arg(e.address); },
            [](const Ev::TestProgress& e) {
                // Progress steps are wrapped, so "TestProgress(TestPassed)" stays distinct from
                // the bare verdict name below.
                return QStringLiteral("TestProgress(%1)").arg(EventNamesDetail::StepName(e.step));
            },
            [](const Ev::TestVerdict& e) {
                // The verdict carries only a flag, so it reads as the bare "TestPassed" or
                // "TestFailed".
                return e.passed ? QStringLiteral("TestPassed") : QStringLiteral("TestFailed");
            },
            [](const Ev::ParamsRead&) { return QStringLiteral("ParamsRead"); },
            [](const Ev::ResetDone&) { return QStringLiteral("ResetDone"); },
            [](const Ev::DeviceError& e) {
                // Any SimProblem other than the two named here is written as "None".
                const QString sim = e.sim == SimProblem::NoSimCard ? QStringLiteral("NoSimCard")
                    : e.sim == SimProblem::InvalidSimCard          ? QStringLiteral("InvalidSimCard")
                                                                   : QStringLiteral("None");
                // For example, a missing SIM on the first error of a run gives
                // "DeviceError(NoSimCard, first)", and any later one gives "again".
                return QStringLiteral("DeviceError(%1, %2)").arg(sim, e.firstOfRun ? "first" : "again");
            },
            [](const Ev::BatchHandled&) { return QStringLiteral("BatchHandled"); },
            [](const Ev::ReplyTimedOut&) { return QStringLiteral("ReplyTimedOut"); },
            [](const Ev::NotSent&) { return QStringLiteral("NotSent"); },
            [](const Ev::PortLost&) { return QStringLiteral("PortLost"); },
            [](const Ev::WriteFailed&) { return QStringLiteral("WriteFailed"); },
            [](const Ev::SequenceStarted& e) { return QStringLiteral("SequenceStarted(%1)").arg(e.totalMs); },
            [](const Ev::SequenceStageReached& e) { return QStringLiteral("Stage(%1)").arg(int(e.stage)); },
            [](const Ev::SequenceProgress& e) { return QStringLiteral("SequenceProgress(%1)").arg(e.line); },
            [](const Ev::SequenceEnded&) { return QStringLiteral("SequenceEnded"); },
        },
        event);
}

inline QStringList EventNames(const QList<SessionEvent>& events)
{
    QStringList names;
    for (const SessionEvent& e : events)
        names << EventName(e);
    return names;
}
