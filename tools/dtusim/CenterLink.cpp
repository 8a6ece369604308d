/*
 * Keeps the simulated device's link to its data center in run mode, driven by three timers and the
 * socket's signals. Start copies the model and, by work mode, connects at once, waits for data or
 * sleeps. Connect builds a fresh socket through CenterNet; OnConnected registers, starts the
 * heartbeat and idle timers and flushes queued data. OnLost hands over to ScheduleReconnect, whose
 * single-shot timer calls Connect again, and GoIdle takes a triggered link down until SendData
 * brings it back. SendData does nothing until Start has set m_running.
 */
#include "CenterLink.h"

#include "CenterNet.h"

#include <QAbstractSocket>

#include <algorithm>

namespace {
constexpr int kMsPerSecond = 1000;
constexpr int kMinReconnectMs = 1000;  // RECNTIME 0 must not spin against a closed port
}  // namespace

CenterLink::CenterLink(const DeviceOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    connect(&m_heartTimer, &QTimer::timeout, this, [this] { SendPacket(m_model.PayloadBytes("HEARTDATA")); });
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &CenterLink::Connect);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &CenterLink::GoIdle);
}

CenterLink::~CenterLink() { DropSocket(); }

void CenterLink::Start(const DeviceModel& model)
{
    // Stopping first lets a repeated Start drop the old socket, timers and queue, sending the
    // log-off packet if the previous link was up.
    Stop();
    m_model = model;
    m_running = true;
    m_attempts = 0;
    m_udp = m_model.Value("PCENTERPROTOCOL") == "UDP";
    switch (m_model.Mode()) {
    case DeviceModel::WorkMode::Online: Connect(); break;
    case DeviceModel::WorkMode::Triggered:
        Q_EMIT Note(m_model.DataTrigger() ? QStringLiteral("waiting for data to go on line")
                                          : QStringLiteral("waiting for a wake-up call or SMS"));
        break;
    case DeviceModel::WorkMode::Sleep: Q_EMIT Note(QStringLiteral("sleeping (WORKTYPE NONE)")); break;
    }
}

void CenterLink::Stop()
{
    // The log-off goes out before the socket closes, and CloseGracefully lets it leave instead of
    // aborting it.
    if (IsConnected() && m_model.Switch("SHUTENABLE"))
        SendPacket(m_model.PayloadBytes("SHUTDATA"));
    m_running = false;
    m_connected = false;
    m_heartTimer.stop();
    m_reconnectTimer.stop();
    m_idleTimer.stop();
    m_queued.clear();
    if (m_socket) {
        CenterNet::CloseGracefully(m_socket, this);
        m_socket = nullptr;
    }
}

bool CenterLink::IsConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

void CenterLink::SendData(const QByteArray& data)
{
    if (!m_running || data.isEmpty())
        return;
    // With DEVSHOW on, every packet carries the DEVICE bytes in front: DEVICE "DTU0001" and data
    // "ab" send "DTU0001ab".
    const QByteArray packet = m_model.Switch("DEVSHOW") ? m_model.PayloadBytes("DEVICE") + data : data;
    if (IsConnected()) {
        SendPacket(packet);
        // start() with no argument restarts the idle countdown at its IDLETIME interval, so only
        // spans without traffic count; the timer only runs in the triggered mode.
        if (m_idleTimer.isActive())
            m_idleTimer.start();
        return;
    }
    // A packet that would push the queue past kMaxQueuedBytes is dropped whole, and earlier
    // packets stay.
    if (m_queued.size() + packet.size() <= kMaxQueuedBytes)
        m_queued += packet;
    const bool triggered = m_model.Mode() == DeviceModel::WorkMode::Triggered;
    // Connecting only when there is no socket and no pending retry keeps a burst of data from
    // restarting a connection already under way.
    if (triggered && m_model.DataTrigger() && !m_socket && !m_reconnectTimer.isActive()) {
        m_attempts = 0;
        Connect();
    }
}

void CenterLink::Connect()
{
    if (!m_running)
        return;
    DropSocket();
    const QByteArray host = m_model.Value("PCENTERADDR");
    const quint16 port = static_cast<quint16>(m_model.Number("PCENTERPORT"));
    if (!CenterNet::IsReachable(host, m_options.allowRemote)) {
        Q_EMIT Note(
            QStringLiteral("center %1 is not reachable from the simulated network").arg(QString::fromUtf8(host)));
        ScheduleReconnect();
        return;
    }
    Q_EMIT Note(QStringLiteral("connecting to %1:%2 (%3)")
                    .arg(QString::fromUtf8(host))
                    .arg(port)
                    .arg(m_udp ? QStringLiteral("UDP") : QStringLiteral("TCP")));
    m_socket = CenterNet::CreateSocket(m_udp, this);
    connect(m_socket, &QAbstractSocket::connected, this, &CenterLink::OnConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, &CenterLink::OnLost);
    // Errors on a connected socket are left to the disconnected signal; a refused or failed
    // attempt reaches OnLost only through here.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            OnLost();
    });
    connect(m_socket, &QIODevice::readyRead, this, [this] {
        if (!m_socket)
            return;
        const QByteArray data = m_socket->readAll();
        if (m_idleTimer.isActive())
            m_idleTimer.start();
        if (!data.isEmpty())
            Q_EMIT DataReceived(data);
    });
    m_socket->connectToHost(QString::fromUtf8(host), port);
}

void CenterLink::OnConnected()
{
    m_attempts = 0;
    m_connected = true;
    Q_EMIT Note(QStringLiteral("on line"));
    Q_EMIT Connected();
    // Registration is written before the queued data, so the center sees it first.
    if (m_model.Switch("REGENABLE"))
        SendPacket(m_model.PayloadBytes("REGDATA"));
    const quint32 heart = m_model.Number("HEARTTIME");
    if (heart > 0)
        m_heartTimer.start(static_cast<int>(heart) * kMsPerSecond);
    if (m_model.Mode() == DeviceModel::WorkMode::Triggered) {
        const quint32 idle = m_model.Number("IDLETIME");
        if (idle > 0)
            m_idleTimer.start(static_cast<int>(idle) * kMsPerSecond);
    }
    if (!m_queued.isEmpty()) {
        SendPacket(m_queued);
        m_queued.clear();
    }
}

void CenterLink::OnLost()
{
    // DropSocket below nulls m_socket, so a second report of the same loss, an error and then
    // disconnected, returns here.
    if (!m_socket)
        return;
    const bool wasConnected = m_connected;
    m_connected = false;
    m_heartTimer.stop();
    m_idleTimer.stop();
    Q_EMIT Note(QStringLiteral("link lost: %1").arg(m_socket->errorString()));
    DropSocket();
    // Disconnected is emitted only when the link had been up; a failed attempt only produces a
    // Note.
    if (wasConnected)
        Q_EMIT Disconnected();
    ScheduleReconnect();
}

void CenterLink::ScheduleReconnect()
{
    if (!m_running)
        return;
    const quint32 max = m_model.Number("RECNTMAX");
    // With RECNTMAX 3, calls with 0, 1 and 2 attempts schedule a retry and the fourth call gives
    // up. The count resets in OnConnected and on a data-triggered connect.
    if (max > 0 && m_attempts >= max) {
        Q_EMIT Note(QStringLiteral("gave up after %1 reconnection attempts").arg(m_attempts));
        return;
    }
    ++m_attempts;
    // RECNTIME 30 gives 30000 ms, and RECNTIME 0 is raised to 1000 ms.
    const int ms = std::max(static_cast<int>(m_model.Number("RECNTIME")) * kMsPerSecond, kMinReconnectMs);
    Q_EMIT Note(QStringLiteral("reconnecting in %1 s").arg(ms / kMsPerSecond));
    m_reconnectTimer.start(ms);
}

void CenterLink::SendPacket(const QByteArray& packet)
{
    if (IsConnected() && !packet.isEmpty())
        m_socket->write(packet);
}

// Idle in the data-triggered mode: off line until the next data.
void CenterLink::GoIdle()
{
    // The log-off is written before CloseGracefully so it can still leave. No reconnect is
    // scheduled; the next data through SendData reconnects.
    if (m_model.Switch("SHUTENABLE"))
        SendPacket(m_model.PayloadBytes("SHUTDATA"));
    m_heartTimer.stop();
    Q_EMIT Note(QStringLiteral("idle: going off line"));
    m_connected = false;
    if (m_socket) {
        CenterNet::CloseGracefully(m_socket, this);
        m_socket = nullptr;
    }
    Q_EMIT Disconnected();
}

void CenterLink::DropSocket()
{
    if (!m_socket)
        return;
    CenterNet::CloseAtOnce(m_socket, this);
    m_socket = nullptr;
}
