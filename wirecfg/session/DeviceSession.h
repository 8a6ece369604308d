#pragma once
// The device session that every driver of a DTU shares (the window, the command line, a
// production station): the serial link, the reply buffer, the reply time-out IDT_COMMAND and
// the quiet time IDT_QUIET, the reply dispatcher, the paced-line runner and the login state.
// No widgets and no texts for a user: what the device and the line did is reported as typed
// events (SessionEvent), which each driver maps once.
//
// Waiting in the middle of something. Two waits can stand inside the session's work, and
// these two only:
//  - A driver's answer to an event. Events are delivered synchronously, in the order of the
//    pass that reports them, and the pass goes on when the driver returns. A driver may
//    answer with a modal wait (the window's notice boxes run a nested event loop). Meanwhile
//    the line stays live: a batch whose quiet time ends is handled by a nested pass. That
//    pass sees only its own bytes (each pass takes its batch out of the reply buffer before
//    it starts), and the dispatcher's ErrorShown is set before its error event goes out, so a
//    nested pass reports no second first error of the run.
//  - The pause between the lines of a paced sequence (RunPacedLines), a ModalWait that holds
//    user input back. Replies are held too, as behind a blocking pause: they stay with the
//    link, a batch whose quiet time ends meanwhile is handled once the last line is out, and
//    the runner only looks at what came in to stop before writing into a device that has
//    left configuration mode.
#include "ReplyDispatcher.h"
#include "SaveSequence.h"
#include "SessionEvent.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class SerialLink;

// Intervals of the session's two timers. The programs use the defaults; tests may shorten them.
struct SessionTiming {
    int commandMs = 10000;  // IDT_COMMAND: reply time-out
    int quietMs = 100;  // IDT_QUIET: a batch ends after this much silence
};

class DeviceSession : public QObject, private IReplyTarget {
    Q_OBJECT
public:
    explicit DeviceSession(SessionTiming timing = {}, QObject* parent = nullptr);
    ~DeviceSession() override;

    SerialLink& Link() { return *m_link; }
    const SerialLink& Link() const { return *m_link; }
    const ReplyDispatcher& Dispatcher() const { return m_dispatcher; }

    // Writes one finished line while the port is open and (re)arms IDT_COMMAND; drops it
    // while the port is closed. A write the serial layer refuses reports WriteFailed. True
    // when the line was written.
    bool SendCommand(const QByteArray& line);
    // Raw bytes straight to the link (the middle piece of a payload line); no time-out.
    bool WriteRaw(const QByteArray& bytes);
    // The receive notice: takes every waiting byte into the reply buffer (a zero byte adds
    // nothing), restarts IDT_QUIET and stops IDT_COMMAND. While a paced sequence runs the
    // bytes stay with the link until it ends.
    void OnReceive();

    QByteArray ReplyBuffer() const { return m_replyBuffer; }
    void ClearReplyBuffer()
    {
        m_replyBuffer.clear();
        m_announcementHeard = false;
    }

    LoginState GetLoginState() const { return m_loginState; }
    // A driver's own login and logout (the window's quit, or a test that starts logged in);
    // the device's own are reported as events.
    void EnterLoggedIn() { m_loginState = LoginState::LoggedIn; }
    void EnterLoggedOut();
    // How often the device has left configuration mode so far ("+LOGIN OUT" handled, or the
    // quit): a confirmation notes it before it asks and compares after the answer.
    quint64 Logouts() const { return m_logouts; }

    void StopCommandTimer() { m_commandTimer.stop(); }
    bool CommandTimerActive() const { return m_commandTimer.isActive(); }

    // "+LOGIN OUT" has arrived and waits to be handled (in the reply buffer, or with the link
    // while a paced sequence runs).
    bool LogoutPending() const;
    // An "ERROR" has arrived and waits to be handled: the answer to a line of a paced
    // sequence that the device refused.
    bool ErrorPending() const;
    // The device has left configuration mode: logged out, or its "+LOGIN OUT" waits to be
    // handled. A refused login ("+LOGIN:NG", AwaitingLogin) is no such sign: the device
    // answered in configuration mode.
    bool DeviceLeft() const;
    // Lines may go to the device: the port is open and the device has not left configuration
    // mode.
    bool CanSend() const;
    // The same check after a confirmation: when it fails, or when the device left
    // configuration mode after logoutsBefore was noted (even if it has announced it again
    // since), NotSent is reported and false is returned.
    bool ConfirmCanSend(std::optional<quint64> logoutsBefore = std::nullopt);

    enum class RunOutcome { Completed, Stopped };
    // Writes the lines with their pauses, reporting each line's stage before it and its
    // progress after it. Replies are not handled in between (see above), but before each line
    // the runner checks that the device can still be written to and that no "+LOGIN OUT" has
    // come in; otherwise it stops, sends nothing more and reports NotSent.
    RunOutcome RunPacedLines(const QList<PacedLine>& lines);
    bool SequenceRunning() const { return m_sequenceRunning; }
    // Stops a running sequence before its next line (the command line's Ctrl-C); the line on
    // its way is not called back.
    void RequestStop() { m_stopRequested = true; }

Q_SIGNALS:
    // What the device and the line did, in order.
    void Event(const SessionEvent& event);
    // Bytes taken into the reply buffer, and a line written (the command line's verbose form).
    void BytesReceived(const QByteArray& bytes);
    void LineWritten(const QByteArray& line);

private:
    // IReplyTarget: the dispatcher's sends and reports.
    void Send(const QByteArray& line) override { SendCommand(line); }
    void Report(const SessionEvent& event) override;

    void OnQuietExpired();
    void OnCommandTimeout();
    // Bytes held back (in the buffer, or with the link) joined as they will be handled.
    QByteArray PendingBytes() const;
    // After a paced sequence: the batch whose quiet time ended during it, and the bytes that
    // came in meanwhile.
    void ReleaseHeldReplies(bool logoutSeen);

    SerialLink* m_link;
    QTimer m_commandTimer;  // IDT_COMMAND
    QTimer m_quietTimer;  // IDT_QUIET
    ReplyDispatcher m_dispatcher;
    QByteArray m_replyBuffer;
    bool m_announcementHeard = false;  // ConfigModeHeard went out for the bytes in the buffer
    LoginState m_loginState = LoginState::LoggedOut;
    quint64 m_logouts = 0;
    bool m_sequenceRunning = false;
    bool m_stopRequested = false;
    bool m_quietDeferred = false;  // a batch's quiet time ended while a sequence ran
};
