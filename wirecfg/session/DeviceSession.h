#pragma once
// The device session that the window and the command line share: the serial link, the
// reply buffer, the reply time-out IDT_COMMAND and the quiet time IDT_QUIET, the reply
// dispatcher, the paced-line runner and the login state. No widgets: whatever is shown
// goes through the view (IConfigWindow) and the signals below.
#include "ConfigWindow.h"
#include "ReplyDispatcher.h"
#include "SaveSequence.h"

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

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // The status text left when a confirmed action or a paced sequence finds that the device
    // can no longer be written to (port closed, or the device left configuration mode).
    static const QString kNotSentStatus;
    static const QString kTimeoutNotice;  // the IDT_COMMAND notice text

    DeviceSession(IConfigWindow& view, SessionTiming timing = {}, QObject* parent = nullptr);
    ~DeviceSession() override;

    SerialLink& Link() { return *m_link; }
    const SerialLink& Link() const { return *m_link; }
    ReplyDispatcher& Dispatcher() { return m_dispatcher; }

    // Writes one finished line while the port is open and (re)arms IDT_COMMAND; drops it
    // while the port is closed. A write the serial layer refuses raises WriteFailed. True
    // when the line was written.
    bool SendCommand(const QByteArray& line);
    // Raw bytes straight to the link (the middle piece of a payload line); no time-out.
    bool WriteRaw(const QByteArray& bytes);
    // The receive notice: takes every waiting byte into the reply buffer (a zero byte adds
    // nothing), restarts IDT_QUIET and stops IDT_COMMAND. During a paced sequence the bytes
    // stay with the link until the sequence ends.
    void OnReceive();

    QByteArray ReplyBuffer() const { return m_replyBuffer; }
    void ClearReplyBuffer() { m_replyBuffer.clear(); }

    LoginState GetLoginState() const { return m_loginState; }
    void SetLoginState(LoginState state) { m_loginState = state; }
    // The session side of logging in and out; the view adds its own look.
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
    // The device has left configuration mode: logged out, or its "+LOGIN OUT" waits to be
    // handled. A refused login ("+LOGIN:NG", AwaitingLogin) is no such sign: the device
    // answered in configuration mode.
    bool DeviceLeft() const;
    // Lines may go to the device: the port is open and the device has not left configuration
    // mode.
    bool CanSend() const;
    // The same check after a confirmation: when it fails, or when the device left
    // configuration mode after logoutsBefore was noted (even if it has announced it again
    // since), the status line says that nothing was sent, and false is returned.
    bool ConfirmCanSend(std::optional<quint64> logoutsBefore = std::nullopt);

    enum class RunOutcome { Completed, Stopped };
    // Writes the lines with their pauses. Replies are not handled in between (they wait as
    // behind a blocking pause, and a batch whose quiet time ends meanwhile is handled after
    // the last line), but before each line the runner checks that the device can still be
    // written to and that no "+LOGIN OUT" has come in; otherwise it stops, sends nothing
    // more and leaves kNotSentStatus in the status line.
    RunOutcome RunPacedLines(const QList<PacedLine>& lines);
    bool SequenceRunning() const { return m_sequenceRunning; }
    // Stops a running sequence before its next line (the command line's Ctrl-C); the line on
    // its way is not called back.
    void RequestStop() { m_stopRequested = true; }

Q_SIGNALS:
    void CommandTimedOut();
    void WriteFailed(const QString& errorText);
    // The device went away under an open port; the link is already closed.
    void PortLost(const QString& errorText);
    // Bytes taken into the reply buffer, and a line written (the command line's verbose form).
    void BytesReceived(const QByteArray& bytes);
    void LineWritten(const QByteArray& line);
    // A batch was handed to the dispatcher and its pass has ended.
    void BatchHandled();
    // Paced sequence progress in milliseconds of its pauses; started with done 0.
    void SequenceStarted(int totalMs);
    void SequenceProgress(int doneMs, int totalMs);
    // The line at index of the running sequence was written.
    void PacedLineWritten(int index);
    void SequenceEnded();

private:
    void OnQuietExpired();
    void OnCommandTimeout();
    void Pause(int ms);

    IConfigWindow& m_view;
    SerialLink* m_link;
    QTimer m_commandTimer;  // IDT_COMMAND
    QTimer m_quietTimer;  // IDT_QUIET
    ReplyDispatcher m_dispatcher;
    QByteArray m_replyBuffer;
    LoginState m_loginState = LoginState::LoggedOut;
    quint64 m_logouts = 0;
    bool m_sequenceRunning = false;
    bool m_stopRequested = false;
    bool m_quietDeferred = false;
};
