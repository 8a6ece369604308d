/*
 * Maps events to the login state and the device's signal word to the tool's own word.
 */
#include "SessionEvent.h"

LoginState LoginStateAfter(LoginState state, const SessionEvent& event)
{
    // A refused login leaves the device waiting for a login, not logged out.
    if (std::holds_alternative<Ev::ConfigModeAnnounced>(event) || std::holds_alternative<Ev::LoginRefused>(event))
        return LoginState::AwaitingLogin;
    if (std::holds_alternative<Ev::LoggedIn>(event))
        return LoginState::LoggedIn;
    if (std::holds_alternative<Ev::LeftConfigMode>(event))
        return LoginState::LoggedOut;
    return state;
}

QString DeviceStatus::SignalQuality() const
{
    if (signal == QLatin1String("HIG"))
        return QStringLiteral("好");
    if (signal == QLatin1String("MED"))
        return QStringLiteral("中");
    if (signal == QLatin1String("LOW"))
        return QStringLiteral("差");
    if (signal == QLatin1String("ZER"))
        return QStringLiteral("无");
    // Matching is exact and case-sensitive: "hig" or "HIGH" gives an empty text.
    return QString();
}
