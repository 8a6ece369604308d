#pragma once
// Tells systemd how a service started by it is doing, through sd_notify(3): READY=1 once the
// server listens (a unit of Type=notify waits for it), STATUS= with a line that
// `systemctl status` shows, STOPPING=1 when a clean stop begins. Outside systemd (no
// NOTIFY_SOCKET in the environment) nothing is sent.
//
// libsystemd's sd_notify is used rather than a datagram of our own: it is the documented
// client of the protocol, follows its changes (the socket's address forms) and is on every
// system that runs systemd.
#include <QString>

class SystemdNotifier {
public:
    SystemdNotifier();

    // Whether systemd listens (NOTIFY_SOCKET was set at start).
    bool Active() const { return m_active; }
    void Ready(const QString& status);
    void Status(const QString& status);
    void Stopping(const QString& status);

private:
    void Send(const QByteArray& state);

    bool m_active = false;
};
