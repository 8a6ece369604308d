#pragma once
// Run mode: the unit at work, keeping its link to the primary data center. Registration
// packet on connect (REGENABLE), heartbeat every HEARTTIME seconds, reconnect every RECNTIME
// seconds up to RECNTMAX attempts (0: no limit), device identifier in front of each data
// packet (DEVSHOW). In the data-triggered mode the link comes up with the first data and
// goes down after IDLETIME seconds without data, sending the log-off packet (SHUTENABLE).
#include "DeviceModel.h"
#include "DeviceOptions.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QAbstractSocket;

class CenterLink : public QObject {
    Q_OBJECT
public:
    explicit CenterLink(const DeviceOptions& options, QObject* parent = nullptr);
    ~CenterLink() override;

    // Takes the parameters as they are now and goes to work.
    void Start(const DeviceModel& model);
    // Leaves run mode: log-off packet when enabled, then the link is closed.
    void Stop();
    bool IsRunning() const { return m_running; }
    bool IsConnected() const;

    // Data from the serial side (or the console) for the center.
    void SendData(const QByteArray& data);

    static constexpr int kMaxQueuedBytes = 64 * 1024;

Q_SIGNALS:
    void DataReceived(const QByteArray& data);
    void Connected();
    void Disconnected();
    void Note(const QString& text);  // human-readable state changes for the console

private:
    void Connect();
    void OnConnected();
    void OnLost();
    void ScheduleReconnect();
    void SendPacket(const QByteArray& packet);
    void GoIdle();
    void DropSocket();

    DeviceOptions m_options;
    DeviceModel m_model;
    QAbstractSocket* m_socket = nullptr;
    QTimer m_heartTimer;
    QTimer m_reconnectTimer;
    QTimer m_idleTimer;
    QByteArray m_queued;  // data waiting for the link to come up
    quint32 m_attempts = 0;
    bool m_running = false;
    bool m_connected = false;
    bool m_udp = false;
};
