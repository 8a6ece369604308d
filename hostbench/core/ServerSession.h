#pragma once
// One run of the data-center server as every driver uses it: the server core, a GBK text
// decoder for each client's stream, and the session log. What happens to a client is done
// here once: its log lines (start, join, each block as text and hex, each send, leave, stop),
// their order, and the text of each block. The window and the headless server connect only
// their own output to its events (the window's texts and list; the headless echo and its
// warnings on standard error).
//
// Clients are named by a ClientId that is never reused while the session lives, so a late
// reference to a client that left (a queued downlink, say) cannot reach the next client in its
// slot. Per-client state is kept by id in a hash, with the slot's client in a table by slot:
// a received block costs two O(1) lookups whatever the number of clients.
#include "CenterServer.h"
#include "Clock.h"
#include "Gbk.h"
#include "GbkLogText.h"
#include "Result.h"
#include "SessionLog.h"

#include <QObject>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

// A connected client as the session's events name it.
struct SessionClient {
    using Id = quint64;
    Id id = 0;  // 0 names no client
    int slot = -1;  // its place in the server's table, for the figures kept there
    QString identity;  // address ":" port, as the window lists it
};

class ServerSession : public QObject {
    Q_OBJECT
public:
    using ClientId = SessionClient::Id;
    // Why a client is gone.
    enum class LeaveReason {
        Closed,  // its TCP connection ended, or a UDP sender fell silent for too long
        ServerStopped,  // Stop closed it
    };
    Q_ENUM(LeaveReason)

    explicit ServerSession(QObject* parent = nullptr);
    // Stops the server without a word: no events, and no leave or stop lines.
    ~ServerSession() override;

    // Only while stopped (CenterServer::SetPolicy).
    void SetPolicy(const CenterServer::Policy& policy);
    // Whether ClientData carries each block's text (default true). A driver without a display
    // turns it off: every block is then passed with an empty text, and the log makes its text
    // column straight from the bytes (GbkLogText) when it has one.
    void SetTextNeeded(bool needed) { m_textNeeded = needed || !GbkLogText::Available(); }
    // Wall time of the server's join and data times, of the log lines and of Now().
    void SetClock(Clock clock);
    // UDP silence (CenterServer::SetMonotonicClock).
    void SetMonotonicClock(MonotonicClock clock);
    QDateTime Now() const { return m_clock(); }

    const CenterServer& Server() const { return m_server; }
    CenterServer& Server() { return m_server; }
    const SessionLog& Log() const { return m_log; }
    SessionLog& Log() { return m_log; }

    // Starts the server (CenterServer::Start) and, when it runs, writes the start line.
    Result<CenterServer::StartFailure> Start(CenterServer::Protocol protocol, const QString& address, int port);
    // Writes a leave line for every client still connected (in slot order) and raises
    // ClientLeft(ServerStopped) for each, stops the server, writes the stop line and raises
    // Stopped. Nothing while stopped.
    void Stop();
    bool IsRunning() const { return m_server.IsRunning(); }
    // Opens the log file at path (SessionLog::Open); while the server runs the file begins
    // with its start line, so every log names the server it records.
    bool OpenLogFile(const QString& path, QString* error = nullptr);

    // The connected client with that id, or null.
    const SessionClient* Client(ClientId id) const;
    // The client in the slot, or null while the slot is free.
    const SessionClient* ClientInSlot(int slot) const;
    int ClientCount() const { return static_cast<int>(m_clients.size()); }
    // Sends to one client; false when it has gone or the send moved nothing (CenterServer::Send).
    bool Send(ClientId id, const QByteArray& bytes);

Q_SIGNALS:
    // Each is raised after the session's own state and log line are up to date.
    void Started();
    void ClientJoined(const SessionClient& client);
    // A block of 1 to 1024 bytes exactly as read, and its text: the GBK text of the bytes
    // before the first zero byte, read with the client's own decoder (a character split
    // across two blocks comes whole with the second).
    void ClientData(const SessionClient& client, const QByteArray& bytes, const QString& text);
    // UDP: a whole datagram, after its blocks went out as ClientData.
    void DatagramReceived(const SessionClient& client, const QByteArray& datagram);
    void ClientSent(const SessionClient& client, const QByteArray& bytes);
    void ClientLeft(const SessionClient& client, ServerSession::LeaveReason reason);
    void Stopped();
    // The server's own notices, passed on (see CenterServer).
    void SlotsExhausted();
    void ClientRefused(const QString& identity);
    void AcceptFailed(const QString& reason);
    // A send of bytes to the client was dropped: waiting bytes wait for it already.
    void SendDropped(const SessionClient& client, qint64 bytes, qint64 waiting);

private:
    struct ClientState {
        SessionClient client;
        // Made when the first block is decoded: a decoder holds a converter of its own, which
        // thousands of clients of a driver without a display need not pay for.
        std::optional<Gbk::StreamDecoder> decoder;
        GbkLogText logText;
    };

    void OnJoined(int slot);
    void OnData(int slot, const QByteArray& bytes);
    void OnClosed(int slot);
    ClientState* StateInSlot(int slot);
    // Forgets the slot's client; its state is returned to the caller.
    SessionClient Forget(int slot);

    CenterServer m_server;
    SessionLog m_log;
    Clock m_clock = SystemClock;
    // The connected clients by id, and the id of each slot's client (0: free).
    std::unordered_map<ClientId, ClientState> m_clients;
    std::vector<ClientId> m_slotClients;
    ClientId m_lastId = 0;
    bool m_textNeeded = true;
    // Set while Stop runs: a receiver of its leave events that stops again finds it done.
    bool m_stopping = false;
    // What the start line said, for the stop line and a log opened while running.
    QString m_protocolText;
    QString m_address;
    int m_port = 0;
};
