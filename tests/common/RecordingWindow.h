/*
 * Stands in for the configuration window in tests. Each call the reply handling makes is kept in a
 * public field for the test to inspect afterwards: sent bytes are appended, status and labels are
 * overwritten, login changes and clears are logged by name in events, and timer stops and
 * refreshes are counted. A read-back is parsed into params, and its fill steps are appended to
 * fillCalls.
 */
#pragma once
// IConfigWindow that records what the reply handling does to the window.
#include "ConfigWindow.h"
#include "FillSteps.h"
#include "ParamValues.h"
#include "ReadBackParser.h"

#include <QMap>
#include <QStringList>
#include <functional>

class RecordingWindow : public IConfigWindow {
public:
    void SendCommand(const QByteArray& line) override { sent += line; }
    void SetStatusText(const QString& text) override { status = text; }
    // Sets the state and also logs the call, unlike SetLoginState, which only sets it, so a test
    // can tell a full login transition from a bare state change.
    void EnterLoggedIn() override
    {
        loginState = LoginState::LoggedIn;
        events << QStringLiteral("EnterLoggedIn");
    }
    void EnterLoggedOut() override
    {
        loginState = LoginState::LoggedOut;
        events << QStringLiteral("EnterLoggedOut");
    }
    LoginState GetLoginState() const override { return loginState; }
    void SetLoginState(LoginState state) override { loginState = state; }
    void SetStatusLabel(StatusLabel label, const QString& text) override { labels[int(label)] = text; }
    // Appends the text to notices, then runs onNotice at most once: it is cleared before it runs,
    // so a notice shown from inside it does not run it again.
    void ShowNotice(const QString& text) override;
    void StopCommandTimer() override { ++commandTimerStops; }
    void RefreshControls() override { ++refreshes; }
    void SetImei(const QString& value) override { imei = value; }
    void ClearRememberedUserTexts() override { events << QStringLiteral("ClearRememberedUserTexts"); }
    // Fills params through a ParamFill, then appends the steps that fill took, so read-backs
    // accumulate in fillCalls.
    void ParamsRead(const ReadBack& readBack) override
    {
        ParamFill fill(params);
        ReadBackParser::Fill(readBack, fill);
        fillCalls << FillCalls(fill.Steps());
    }

    QString Label(StatusLabel label) const { return labels.value(int(label)); }

    QByteArray sent;
    QString status;
    QStringList notices;
    QStringList events;
    QMap<int, QString> labels;
    LoginState loginState = LoginState::LoggedOut;
    QString imei;
    int commandTimerStops = 0;
    int refreshes = 0;
    ParamValues params;
    QStringList fillCalls;  // the read-backs' fills, as FillCalls gives them
    // Runs while a notice is "open", as a nested event loop would.
    std::function<void(const QString&)> onNotice;
};
