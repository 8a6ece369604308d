#pragma once
// The one place where wirecfg reacts to what the device sends: one pass over each batch of
// replies (bytes that arrived with less than the quiet time between them). It searches the
// batch for the reply keywords in a fixed order, reports each as a typed event and sends the
// follow-up requests that drive the login, the version query, the read-back and the network
// test's address query, interleaved with its reports in that order.
#include "SessionEvent.h"

#include <QByteArray>

// What a pass needs of the session.
class IReplyTarget {
public:
    virtual ~IReplyTarget() = default;
    // Writes one finished command line (dropped while the port is closed).
    virtual void Send(const QByteArray& line) = 0;
    // Delivers one event to the drivers before the pass goes on. A driver may answer it with
    // a modal box; a pass nested in the box's event loop handles its own batch only.
    virtual void Report(const SessionEvent& event) = 0;
};

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(IReplyTarget& target) : m_target(target) {}

    // Handles one batch; the caller has already taken it out of the reply buffer.
    void ProcessBatch(const QByteArray& batch);

    // The error event of the current run of batches that contain "ERROR" has gone out as the
    // run's first (ErrorShown): set before it is reported, so a pass nested in the window's
    // notice reports no second first.
    bool ErrorShown() const { return m_errorShown; }

private:
    void HandleVersion(const QByteArray& batch);
    void HandleStatus(const QByteArray& batch);
    void HandleIpAddress(const QByteArray& batch);
    void HandleTestProgress(const QByteArray& batch);

    IReplyTarget& m_target;
    bool m_errorShown = false;
};

// Keyword searches over received bytes that a session makes outside a pass.
namespace Replies {
// "+LOGIN OUT": the device has left configuration mode.
bool AnnouncesLogout(const QByteArray& bytes);
// "+LOGIN IN": the device has entered configuration mode.
bool AnnouncesConfigMode(const QByteArray& bytes);
// "ERROR": the device refused something.
bool ReportsError(const QByteArray& bytes);
}  // namespace Replies
