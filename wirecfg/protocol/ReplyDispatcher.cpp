#include "ReplyDispatcher.h"

#include "CommandSet.h"
#include "Gbk.h"
#include "ReadBackParser.h"

#include <QList>
#include <optional>

namespace {

bool Has(const QByteArray& batch, const char* keyword) { return batch.contains(keyword); }

// Field cut with the clamping of a classic Mid(first, count): a negative start counts
// from 0, a negative count gives nothing, and nothing reaches past the end.
QString Mid(const QByteArray& batch, qsizetype first, qsizetype count)
{
    if (first < 0)
        first = 0;
    if (count <= 0 || first >= batch.size())
        return QString();
    return Gbk::Decode(batch.mid(first, count));
}

enum class Extra { None, AskIpAddress, FailVerdict, PassVerdict };

struct ProgressRow {
    const char* keyword;  // nullptr: applies whenever its parent row applies
    std::optional<TestStep> step;  // nothing: a row without a step of its own
    Extra extra;
};

struct ProgressEntry {
    ProgressRow row;
    QList<ProgressRow> inside;  // tested only when row's keyword was found in the same batch
};

// Network-test progress, in the order the rows are tested.
const QList<ProgressEntry>& ProgressTable()
{
    using S = TestStep;
    static const QList<ProgressEntry> table{
        {{"+TEST:OK", S::Preparing, Extra::None}, {}},
        {{"+TEST:ON", S::Started, Extra::None}, {}},
        {{"+TEST:SHUT NET ON", S::ClosingNetwork, Extra::None}, {}},
        {{"+TEST:SHUT NET OK", S::NetworkClosed, Extra::None}, {}},
        {{"+TEST:CGATT ON", S::Attaching, Extra::None}, {}},
        {{"+TEST:CGATT OK", S::Attached, Extra::None}, {}},
        {{"+TEST:CSTT ON", S::CheckingApn, Extra::None}, {}},
        {{"+TEST:CSTT OK", S::ApnChecked, Extra::None}, {}},
        {{"+TEST:CIICR ON", S::Activating, Extra::None}, {}},
        {{"+TEST:CIICR OK", S::Activated, Extra::None}, {}},
        {{"+TEST:CIFSR ON", S::GettingAddress, Extra::None}, {}},
        {{"+TEST:CIFSR OK", S::AddressGot, Extra::None},
         {{"+TEST:SET DNS ON", S::SettingDns, Extra::None}, {nullptr, std::nullopt, Extra::AskIpAddress}}},
        {{"+TEST:SET DNS OK", S::DnsSet, Extra::None}, {{"+TEST:GPRS PLAT OK", S::PlatformReady, Extra::None}}},
        {{"+TEST:SET DNS NG", S::DnsFailed, Extra::None}, {{"+TEST:GPRS PLAT NG", S::PlatformFailed, Extra::None}}},
        {{"+TEST:GPRS CONNECT ON", S::Connecting, Extra::None}, {}},
        {{"+TEST:GPRS CONNECT OK", S::Connected, Extra::None}, {{"+TEST:SENG REG ON", S::SendingPacket, Extra::None}}},
        {{"+TEST:GPRS CONNECT NG", S::ConnectFailed, Extra::None},
         {{"+TEST:FAIL", S::TestFailedAfterConnect, Extra::FailVerdict}}},
        {{"+TEST:SENG REG OK", S::PacketSent, Extra::None}, {{"+TEST:PASS", S::TestPassed, Extra::PassVerdict}}},
        {{"+TEST:SENG REG NG", S::PacketFailed, Extra::None}, {}},
        {{"+TEST:FAIL", S::TestFailed, Extra::FailVerdict}, {}},
    };
    return table;
}

}  // namespace

void ReplyDispatcher::ProcessBatch(const QByteArray& batch)
{
    IReplyTarget& t = m_target;

    if (Has(batch, "+LOGIN IN"))
        t.Report(Ev::ConfigModeAnnounced{});

    if (Has(batch, "+LOGIN OUT")) {
        // The device left configuration mode: nothing else in this batch counts.
        t.Report(Ev::LeftConfigMode{});
        return;
    }

    if (Has(batch, "+LOGIN:OK")) {
        t.Report(Ev::LoggedIn{});
        t.Send(CommandSet::BuildCommand("VER"));
    }

    if (Has(batch, "+LOGIN:NG"))
        t.Report(Ev::LoginRefused{});

    if (Has(batch, "+VER"))
        HandleVersion(batch);

    if (Has(batch, "+STATUS:NG")) {
        t.Report(Ev::StatusUnavailable{});
        return;  // the rest of this batch is not looked at
    }

    if (Has(batch, "+STATUS"))
        HandleStatus(batch);

    if (Has(batch, "+SAVE:NG"))
        t.Report(Ev::SaveFailed{});

    if (Has(batch, "+IPADD"))
        HandleIpAddress(batch);

    HandleTestProgress(batch);

    if (Has(batch, "+READ:OK")) {
        t.Report(Ev::ParamsRead{ReadBackParser::Parse(batch)});
        return;
    }

    if (Has(batch, "+RESET:OK")) {
        t.Report(Ev::ResetDone{});
        t.Send(CommandSet::BuildCommand("READ"));
    }

    if (Has(batch, "ERROR")) {
        const SimProblem sim = Has(batch, "+ERROR:NO SIMCARD") ? SimProblem::NoSimCard
            : Has(batch, "+ERROR:INVALID SIMCARD")             ? SimProblem::InvalidSimCard
                                                               : SimProblem::None;
        // Set before the event goes out: a pass nested in the window's notice reports no
        // second first of the run.
        const bool first = !m_errorShown;
        m_errorShown = true;
        t.Report(Ev::DeviceError{sim, first});
    } else {
        m_errorShown = false;
    }
}

void ReplyDispatcher::HandleVersion(const QByteArray& batch)
{
    // The version follows the first "SV" and ends before the next ",".
    const qsizetype start = batch.indexOf("SV") + 2;
    const qsizetype end = batch.indexOf(',', start);
    m_target.Report(Ev::VersionRead{end < 0 ? QString() : Mid(batch, start, end - start)});
    m_target.Send(CommandSet::BuildCommand("READ"));
}

void ReplyDispatcher::HandleStatus(const QByteArray& batch)
{
    // "+STATUS:" signal "," temperature "," voltage "," IMEI "\r\n"; the cut uses the first
    // ":" and the first "," of the whole batch. Further commas stay part of the IMEI text.
    const qsizetype colon = batch.indexOf(':');
    const qsizetype c1 = batch.indexOf(',');
    const qsizetype c2 = batch.indexOf(',', c1 + 1);
    const qsizetype c3 = batch.indexOf(',', c2 + 1);
    const qsizetype lineEnd = batch.indexOf("\r\n", c3 + 1);
    m_target.Report(Ev::StatusRead{{Mid(batch, colon + 1, c1 - colon - 1), Mid(batch, c1 + 1, c2 - c1 - 1),
                                    Mid(batch, c2 + 1, c3 - c2 - 1), Mid(batch, c3 + 1, lineEnd - c3 - 1)}});
}

void ReplyDispatcher::HandleIpAddress(const QByteArray& batch)
{
    // Between the first ":" and the first CR LF of the batch.
    const qsizetype colon = batch.indexOf(':');
    const qsizetype lineEnd = batch.indexOf("\r\n");
    m_target.Report(Ev::IpRead{Mid(batch, colon + 1, lineEnd - colon - 1)});
}

void ReplyDispatcher::HandleTestProgress(const QByteArray& batch)
{
    auto apply = [this](const ProgressRow& row) {
        if (row.step)
            m_target.Report(Ev::TestProgress{*row.step});
        switch (row.extra) {
        case Extra::None: break;
        case Extra::AskIpAddress: m_target.Send(CommandSet::BuildCommand("IPADD")); break;
        case Extra::FailVerdict: m_target.Report(Ev::TestVerdict{false}); break;
        case Extra::PassVerdict: m_target.Report(Ev::TestVerdict{true}); break;
        }
    };
    for (const ProgressEntry& entry : ProgressTable()) {
        if (!Has(batch, entry.row.keyword))
            continue;
        apply(entry.row);
        for (const ProgressRow& inner : entry.inside)
            if (!inner.keyword || Has(batch, inner.keyword))
                apply(inner);
    }
}

namespace Replies {

bool AnnouncesLogout(const QByteArray& bytes) { return bytes.contains("+LOGIN OUT"); }
bool AnnouncesConfigMode(const QByteArray& bytes) { return bytes.contains("+LOGIN IN"); }
bool ReportsError(const QByteArray& bytes) { return bytes.contains("ERROR"); }

}  // namespace Replies
