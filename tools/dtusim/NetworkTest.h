#pragma once
// The device's network connection test: walks the modem steps with pauses between them, then
// really connects to the primary data center and sends the registration packet, reporting
// each step as a "+TEST:" line.
#include "DeviceOptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class DeviceModel;
class QAbstractSocket;

class NetworkTest : public QObject {
    Q_OBJECT
public:
    explicit NetworkTest(const DeviceOptions& options, QObject* parent = nullptr);
    ~NetworkTest() override;

    // Takes the center and the registration packet from model at this moment.
    void Start(const DeviceModel& model);
    void Abort();
    bool IsRunning() const { return m_running; }

Q_SIGNALS:
    void Progress(const QByteArray& line);  // "+TEST:...\r\n"
    void AddressObtained(const QByteArray& address);  // with "+TEST:CIFSR OK"
    void Finished(bool passed);

private:
    struct Step {
        QByteArray keyword;  // after "+TEST:"
        std::function<void()> then;  // run once the line is out
        bool withPrevious = false;  // reported in the same breath as the step before it
    };
    void Queue(const QByteArray& keyword, std::function<void()> then = {}, bool withPrevious = false);
    void EmitNext();
    void Connect();
    void OnConnected();
    void OnSocketError();
    void SendRegistration();
    void Fail(const QByteArray& ngKeyword);
    void Finish(bool passed);
    void DropSocket();

    DeviceOptions m_options;
    QTimer m_stepTimer;
    QTimer m_connectTimer;
    QList<Step> m_steps;
    QAbstractSocket* m_socket = nullptr;
    QByteArray m_host;
    quint16 m_port = 0;
    bool m_udp = false;
    QByteArray m_registration;
    qint64 m_unwritten = 0;
    bool m_sent = false;  // the registration packet has left
    bool m_running = false;
};
