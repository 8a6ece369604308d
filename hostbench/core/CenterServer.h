#pragma once
// Network core of the data-center demo: one TCP or UDP endpoint on a local IPv4 address and
// port, six client slots, and sends to one client or to all. It holds no user-interface text;
// it reports what happens through its signals. Everything runs on the GUI thread.
#include "ClientSlot.h"
#include "Clock.h"

#include <QByteArray>
#include "Result.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

class CenterServer : public QObject {
    Q_OBJECT
public:
    enum class Protocol { Tcp, Udp };
    // Why a start failed: the caller words each one itself.
    enum class StartFailure { BadPort, BadAddress, CreateFailed };
    Q_ENUM(Protocol)
    Q_ENUM(StartFailure)

    static constexpr int kSlotCount = 6;
    // Largest block read from a connection or delivered per data event, in bytes.
    static constexpr int kReadBlockSize = 1024;
    static constexpr int kListenBacklog = 5;
    // Bytes Qt may hold unread per connection; beyond it TCP flow control holds the sender back.
    static constexpr qint64 kConnectionBufferSize = 64 * 1024;
    // TCP keepalive of every accepted connection: a link that died without a FIN (a DTU whose
    // GPRS session dropped) is detected after idle + interval * probes, about 90 s, and frees
    // its slot with the usual close.
    static constexpr int kKeepAliveIdleSeconds = 60;
    static constexpr int kKeepAliveIntervalSeconds = 10;
    static constexpr int kKeepAliveProbes = 3;

    explicit CenterServer(QObject* parent = nullptr);
    ~CenterServer() override;

    // Checks the port (1-65535), then the address (dotted IPv4, not 255.255.255.255), then
    // creates and binds the endpoint. Only while stopped; a rejected start opens nothing.
    // CreateFailed carries the socket layer's text (or says the server already runs).
    Result<StartFailure> Start(Protocol protocol, const QString& address, int port);
    // Closes every client and the endpoint; raises no ClientClosed.
    void Stop();
    // Sends bytes to the slot target, or to every slot in use for target -1. A slot that is not
    // in use is sent nothing. Returns whether the last send attempt moved more than zero bytes.
    bool Send(const QByteArray& bytes, int target);
    // Lowest in-use slot whose identity equals text exactly, or -1.
    int FindClient(const QString& identity) const;

    // The time source of the slots' connection and data times.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    const ClientSlot& Slot(int index) const { return m_slots.at(static_cast<size_t>(index)); }
    int ClientCount() const { return m_clientCount; }
    bool IsRunning() const { return m_running; }
    Protocol GetProtocol() const { return m_protocol; }

    // The IPv4 address of a dotted-decimal text (four decimal parts 0-255, no leading zeros),
    // or nothing. 255.255.255.255 is refused like a malformed text.
    static std::optional<quint32> ParseAddress(const QString& text);

Q_SIGNALS:
    void ClientJoined(int slot);
    // A block of 1 to 1024 bytes from the slot's client, exactly as read.
    void ClientData(int slot, const QByteArray& bytes);
    void ClientClosed(int slot);
    // Bytes handed to the slot's client by Send (the whole block; a TCP connection may still
    // hold part of it in its buffer).
    void ClientSent(int slot, const QByteArray& bytes);
    // A client could not be taken because all six slots are in use.
    void SlotsExhausted();

private:
    void OnAcceptReady();
    void OnAcceptError();
    void OnDataReady(QTcpSocket* connection);
    void OnDatagramReady();
    void OnClosed(QTcpSocket* connection);

    int FreeSlot() const;
    int SlotOf(const QTcpSocket* connection) const;
    // Reads one block from the slot's connection and reports it; queues a further read when
    // more is buffered, so a long burst reaches the window block by block between other events.
    void ReadBlock(int slot);
    void ReleaseConnection(ClientSlot& slot);
    // Takes the slot for a new client: in use, counters reset, joined now.
    void TakeSlot(ClientSlot& slot);
    // Counts a received block into the slot's counters before it is reported.
    void CountReceived(ClientSlot& slot, const QByteArray& block);

    Protocol m_protocol = Protocol::Tcp;
    bool m_running = false;
    bool m_acceptStopped = false;
    int m_clientCount = 0;
    std::array<ClientSlot, kSlotCount> m_slots;
    QTcpServer* m_listener = nullptr;
    QUdpSocket* m_datagramSocket = nullptr;
    Clock m_clock = SystemClock;
};
