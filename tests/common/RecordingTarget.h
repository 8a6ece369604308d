#pragma once
// Plays the session for the reply dispatcher: records the lines it sends and the events it
// reports, keeps the login state as the session does, fills a value from a read-back, and
// shows what the window would show for the events (SessionTexts): the last status line, the
// notices, the labels.
#include "EventNames.h"
#include "FillSteps.h"
#include "ParamValues.h"
#include "ReplyDispatcher.h"
#include "SessionTexts.h"

#include <QMap>
#include <QStringList>
#include <functional>

class RecordingTarget : public IReplyTarget {
public:
    void Send(const QByteArray& line) override { sent += line; }
    void Report(const SessionEvent& event) override;

    QString Label(StatusLabel label) const { return labels.value(int(label)); }

    QByteArray sent;
    QList<SessionEvent> events;
    LoginState loginState = LoginState::LoggedOut;
    ParamValues params;
    QStringList fillCalls;  // the read-backs' fills, as FillCalls gives them
    // What the window shows.
    QString status;
    QStringList notices;
    QMap<int, QString> labels;
    // Runs while a notice is "open", as a nested event loop would.
    std::function<void(const QString&)> onNotice;
};
