#include "SystemdNotifier.h"

#include <QByteArray>
#include <systemd/sd-daemon.h>

namespace {

// A status is one line: a line break would end the assignment early.
QByteArray StatusLine(const QString& status)
{
    QByteArray line = status.toUtf8();
    line.replace('\n', ' ');
    return "STATUS=" + line;
}

}  // namespace

SystemdNotifier::SystemdNotifier() : m_active(!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET")) {}

void SystemdNotifier::Ready(const QString& status) { Send("READY=1\n" + StatusLine(status)); }

void SystemdNotifier::Status(const QString& status) { Send(StatusLine(status)); }

void SystemdNotifier::Stopping(const QString& status) { Send("STOPPING=1\n" + StatusLine(status)); }

void SystemdNotifier::Send(const QByteArray& state)
{
    if (!m_active)
        return;
    // 0: keep NOTIFY_SOCKET, so the later status lines reach systemd too. A failure (the
    // manager gone) only loses the status; the service goes on.
    sd_notify(0, state.constData());
}
