#pragma once
// Network core of the data-center demo: one TCP or UDP endpoint on a local IPv4 address and
// port, a table of client slots (six for the window), and sends to one client or to all. It
// holds no user-interface text; it reports what happens through its signals. Everything runs
// on the GUI thread.
//
// The window's rules for a full table are those of the original demo: a TCP client past the
// last slot stops the accepting until the next Start, and UDP senders keep their slots until
// Stop. A server meant to run for days (the headless one) sets a Policy instead: clients past
// the last slot are refused while the server keeps accepting, and a UDP sender that has been
// silent for udpIdleSeconds frees its slot.
#include "ClientSlot.h"
#include "Clock.h"
#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <set>
#include <vector>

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

    // The window's number of client slots.
    static constexpr int kSlotCount = 6;
    // Largest block read from a connection or delivered per data event, in bytes.
    static constexpr int kReadBlockSize = 1024;
    static constexpr int kListenBacklog = 5;
    // Connections Qt accepts ahead of the server under refuseWhenFull, per readiness notice.
    static constexpr int kPendingWhenRefusing = 64;
    // Bytes Qt may hold unread per connection; beyond it TCP flow control holds the sender back.
    static constexpr qint64 kConnectionBufferSize = 64 * 1024;
    // TCP keepalive of every accepted connection: a link that died without a FIN (a DTU whose
    // GPRS session dropped) is detected after idle + interval * probes, about 90 s, and frees
    // its slot with the usual close.
    static constexpr int kKeepAliveIdleSeconds = 60;
    static constexpr int kKeepAliveIntervalSeconds = 10;
    static constexpr int kKeepAliveProbes = 3;
    // Bytes handed to a TCP client that it has not taken yet (Qt's write buffer; the kernel's
    // socket buffer comes on top). A send to a client holding this much is dropped, and with
    // holdReadsWhileBacklogged nothing more is read from it until it has taken half of it: an
    // echo to a client that never reads then stops at this much per client, and TCP flow
    // control holds the client back.
    static constexpr qint64 kMaxUnsentBytes = 256 * 1024;
    // How often UDP senders are checked for silence, in milliseconds.
    static constexpr int kIdleCheckIntervalMs = 1000;

    struct Policy {
        int slotCount = kSlotCount;
        // false: a TCP client past the last slot stops the accepting until the next Start
        // (SlotsExhausted). true: it is accepted and closed at once (ClientRefused), and the
        // server goes on accepting; a new UDP sender past the last slot is refused the same way.
        bool refuseWhenFull = false;
        // A UDP sender silent for longer frees its slot (ClientClosed); 0 keeps it until Stop.
        int udpIdleSeconds = 0;
        // Reads from a TCP client wait while kMaxUnsentBytes or more wait to be sent to it.
        bool holdReadsWhileBacklogged = false;
        // Connections the kernel completes ahead of the server (listen's backlog). Thousands of
        // devices that come back together after an outage need more than the window's 5, or
        // they wait for SYN retries.
        int listenBacklog = kListenBacklog;
    };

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

    // While paused nothing more is read from any TCP client (TCP flow control then holds the
    // clients back); the reads go on where they stopped when the pause ends. For a consumer of
    // the blocks that cannot keep up for a while. UDP is read on: a datagram left unread would
    // be lost.
    void SetReadsPaused(bool paused);
    bool ReadsPaused() const { return m_readsPaused; }

    // Only while stopped; slotCount is at least 1.
    void SetPolicy(const Policy& policy);
    const Policy& GetPolicy() const { return m_policy; }
    int SlotCount() const { return static_cast<int>(m_slots.size()); }

    // The time source of the slots' connection and data times.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // The time source of UDP silence.
    void SetMonotonicClock(MonotonicClock clock) { m_monotonic = std::move(clock); }

    const ClientSlot& Slot(int index) const { return m_slots.at(static_cast<size_t>(index)); }
    // Bytes handed to the slot's TCP client that it has not taken yet.
    qint64 UnsentBytes(int index) const;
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
    // A client could not be taken because every slot is in use; the window's rule.
    void SlotsExhausted();
    // refuseWhenFull: a client (identity) could not be taken because every slot is in use; a TCP
    // connection was accepted and closed, a UDP sender's datagram dropped.
    void ClientRefused(const QString& identity);
    // refuseWhenFull: accepting failed for want of descriptors or memory (reason: the socket
    // layer's text); the server tries again a second later.
    void AcceptFailed(const QString& reason);
    // UDP: a whole datagram, after its blocks went out as ClientData.
    void DatagramReceived(int slot, const QByteArray& datagram);
    // A send to the slot's client was dropped: kMaxUnsentBytes or more wait for it already.
    void SendDropped(int slot, qint64 bytes);

private:
    void OnAcceptReady();
    // Takes the next waiting connection into the lowest free slot (the window's rule when none
    // is free).
    void TakeConnection();
    void OnAcceptError();
    void OnDataReady(QTcpSocket* connection);
    void OnDatagramReady();
    void OnClosed(QTcpSocket* connection);
    void OnBytesWritten(QTcpSocket* connection);
    void OnIdleCheck();

    int FreeSlot() const;
    int SlotOf(const QTcpSocket* connection) const;
    // Reads one block from the slot's connection and reports it; queues a further read when
    // more is buffered, so a long burst reaches the window block by block between other events.
    void ReadBlock(int slot);
    // The next block of at most kReadBlockSize bytes from a connection's buffer.
    static QByteArray ReadFrom(QTcpSocket* connection);
    void ReleaseConnection(ClientSlot& slot);
    // Takes the slot for a new client: in use, counters reset, joined now.
    void TakeSlot(int index);
    // Frees the slot's place in the table (not its connection).
    void FreeSlotAt(int index);
    // Counts a received block into the slot's counters before it is reported.
    void CountReceived(ClientSlot& slot, const QByteArray& block);
    qint64 MonotonicMs() const { return m_monotonic() / 1000000; }

    Protocol m_protocol = Protocol::Tcp;
    bool m_running = false;
    bool m_acceptStopped = false;
    // refuseWhenFull: a full table is looked at once more before a connection is refused.
    bool m_refusalDeferred = false;
    bool m_refuseNow = false;
    bool m_readsPaused = false;
    // Slots whose read waits for the end of the pause (a slot may be listed after it changed
    // hands; its readPaused flag tells).
    std::vector<int> m_pausedSlots;
    int m_clientCount = 0;
    Policy m_policy;
    std::vector<ClientSlot> m_slots;
    // Free slot indexes, lowest first; the connection and UDP sender of each slot in use.
    std::set<int> m_freeSlots;
    QHash<const QTcpSocket*, int> m_connectionSlots;
    QHash<QString, int> m_senderSlots;
    QTimer m_idleTimer;
    QTcpServer* m_listener = nullptr;
    QUdpSocket* m_datagramSocket = nullptr;
    Clock m_clock = SystemClock;
    // UDP silence is measured on it, unaffected by changes of the wall clock.
    MonotonicClock m_monotonic = SystemMonotonicClock;
};
