/*
 * Turns the slot-based signals of CenterServer into events about clients named by id. Each server
 * signal is looked up through m_slotClients and then m_clients; a slot with no client there is
 * ignored. For a known client the log line is written first and the session's own signal is raised
 * after it. OnJoined gives a slot its client, and OnClosed and Stop remove it through Forget,
 * which clears both tables together. Start keeps the protocol, address and port so that the stop
 * line and a log opened later repeat the start line's values.
 */
#include "ServerSession.h"

#include "DataFormat.h"

namespace {

// Any protocol other than Tcp is written as UDP.
QString ProtocolText(CenterServer::Protocol protocol)
{
    return protocol == CenterServer::Protocol::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

}  // namespace

ServerSession::ServerSession(QObject* parent) : QObject(parent)
{
    // One entry per server slot, all 0 (free). SetPolicy resizes the table because the policy sets
    // the slot count.
    m_slotClients.assign(static_cast<size_t>(m_server.SlotCount()), 0);
    connect(&m_server, &CenterServer::ClientJoined, this, &ServerSession::OnJoined);
    connect(&m_server, &CenterServer::ClientData, this, &ServerSession::OnData);
    connect(&m_server, &CenterServer::ClientClosed, this, &ServerSession::OnClosed);
    // The client is copied out of the map before the emit. A receiver may call Stop, which erases
    // the state while the signal still refers to it.
    connect(&m_server, &CenterServer::DatagramReceived, this, [this](int slot, const QByteArray& datagram) {
        if (const ClientState* state = StateInSlot(slot)) {
            const SessionClient client = state->client;
            Q_EMIT DatagramReceived(client, datagram);
        }
    });
    connect(&m_server, &CenterServer::ClientSent, this, [this](int slot, const QByteArray& bytes) {
        const ClientState* state = StateInSlot(slot);
        if (!state)
            return;
        const SessionClient client = state->client;
        // Logged before the signal, so a receiver sees the send already recorded.
        m_log.Sent(client.identity, bytes);
        Q_EMIT ClientSent(client, bytes);
    });
    connect(&m_server, &CenterServer::SendDropped, this, [this](int slot, qint64 bytes) {
        if (const ClientState* state = StateInSlot(slot)) {
            const SessionClient client = state->client;
            // waiting is read from the server when the drop is reported, not from the dropped
            // send.
            Q_EMIT SendDropped(client, bytes, m_server.UnsentBytes(slot));
        }
    });
    connect(&m_server, &CenterServer::SlotsExhausted, this, &ServerSession::SlotsExhausted);
    connect(&m_server, &CenterServer::ClientRefused, this, &ServerSession::ClientRefused);
    connect(&m_server, &CenterServer::AcceptFailed, this, &ServerSession::AcceptFailed);
}

ServerSession::~ServerSession()
{
    // Receivers may be half destroyed by now (the window's members after this one).
    blockSignals(true);
    // Cutting the server's connections to this object keeps anything the server raises while it
    // stops from reaching these handlers.
    m_server.disconnect(this);
    m_server.Stop();
}

void ServerSession::SetPolicy(const CenterServer::Policy& policy)
{
    // The slot table is sized from the policy. A running server ignores the call, so the table
    // never changes under connected clients.
    if (IsRunning())
        return;
    m_server.SetPolicy(policy);
    m_slotClients.assign(static_cast<size_t>(m_server.SlotCount()), 0);
}

void ServerSession::SetClock(Clock clock)
{
    // The clock is copied to this object and the server before it is moved into the log.
    m_clock = clock;
    m_server.SetClock(clock);
    m_log.SetClock(std::move(clock));
}

void ServerSession::SetMonotonicClock(MonotonicClock clock) { m_server.SetMonotonicClock(std::move(clock)); }

Result<CenterServer::StartFailure> ServerSession::Start(CenterServer::Protocol protocol, const QString& address,
                                                        int port)
{
    auto started = m_server.Start(protocol, address, port);
    // On failure, no fields are recorded, no line is written and no event is raised.
    if (!started)
        return started;
    m_protocolText = ProtocolText(protocol);
    m_address = address;
    m_port = port;
    m_log.ServerStarted(m_protocolText, m_address, m_port);
    Q_EMIT Started();
    return started;
}

void ServerSession::Stop()
{
    // m_stopping stops a receiver of the ClientLeft events below from running this loop a second
    // time.
    if (!IsRunning() || m_stopping)
        return;
    m_stopping = true;
    // The server closes every connection without a close event of its own: the log says who
    // was there, in slot order.
    for (int slot = 0; slot < m_server.SlotCount(); ++slot) {
        if (!StateInSlot(slot))
            continue;
        // Forget clears the slot before the event, so a receiver that looks the client up by id or
        // slot finds nothing.
        const SessionClient client = Forget(slot);
        m_log.ClientLeft(client.identity);
        Q_EMIT ClientLeft(client, LeaveReason::ServerStopped);
    }
    m_server.Stop();
    m_clients.clear();
    std::fill(m_slotClients.begin(), m_slotClients.end(), 0);
    m_log.ServerStopped(m_protocolText, m_address, m_port);
    m_stopping = false;
    Q_EMIT Stopped();
}

bool ServerSession::OpenLogFile(const QString& path, QString* error)
{
    if (!m_log.Open(path, error))
        return false;
    // While the server is running, a log opened now begins with the current start line.
    if (IsRunning())
        m_log.ServerStarted(m_protocolText, m_address, m_port);
    return true;
}

const SessionClient* ServerSession::Client(ClientId id) const
{
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : &it->second.client;
}

const SessionClient* ServerSession::ClientInSlot(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_slotClients.size()))
        return nullptr;
    // Client(0) finds nothing because ids start at 1, so a free slot yields null.
    return Client(m_slotClients[static_cast<size_t>(slot)]);
}

ServerSession::ClientState* ServerSession::StateInSlot(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(m_slotClients.size()))
        return nullptr;
    const ClientId id = m_slotClients[static_cast<size_t>(slot)];
    // 0 marks a free slot.
    if (id == 0)
        return nullptr;
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : &it->second;
}

bool ServerSession::Send(ClientId id, const QByteArray& bytes)
{
    const SessionClient* client = Client(id);
    // Because ids are never reused, a stale id fails here instead of reaching the slot's next
    // client.
    return client && m_server.Send(bytes, client->slot);
}

SessionClient ServerSession::Forget(int slot)
{
    // Callers check StateInSlot first: the slot must hold a client that is present in m_clients.
    const ClientId id = m_slotClients[static_cast<size_t>(slot)];
    m_slotClients[static_cast<size_t>(slot)] = 0;
    const auto it = m_clients.find(id);
    SessionClient client = it->second.client;
    m_clients.erase(it);
    return client;
}

void ServerSession::OnJoined(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(m_slotClients.size()))
        return;
    // A client the server dropped without a close event (none does today) is replaced.
    if (StateInSlot(slot))
        Forget(slot);
    // Pre-increment: the first client gets 1, which leaves 0 free to mean "no client".
    const ClientId id = ++m_lastId;
    // operator[] creates the state with no decoder; the decoder is made on the first decoded
    // block.
    ClientState& state = m_clients[id];
    state.client.id = id;
    state.client.slot = slot;
    state.client.identity = m_server.Slot(slot).Identity();
    m_slotClients[static_cast<size_t>(slot)] = id;
    const SessionClient client = state.client;
    m_log.ClientJoined(client.identity);
    Q_EMIT ClientJoined(client);
}

void ServerSession::OnData(int slot, const QByteArray& bytes)
{
    ClientState* state = StateInSlot(slot);
    if (!state)
        return;
    // Every block is read as text, also while the window shows hex: the log records the text,
    // and a character split across two blocks stays whole whatever the display does meanwhile.
    const SessionClient client = state->client;
    QString text;
    // Without text the block goes to the log's GbkLogText path and ClientData carries an empty
    // text.
    if (m_textNeeded) {
        if (!state->decoder)
            state->decoder.emplace();
        text = DataFormat::DecodeTextPart(bytes, *state->decoder);
        m_log.Received(client.identity, bytes, text);
    } else {
        m_log.Received(client.identity, bytes, state->logText);
    }
    Q_EMIT ClientData(client, bytes, text);
}

void ServerSession::OnClosed(int slot)
{
    // A close for a slot that holds no client is ignored.
    if (!StateInSlot(slot))
        return;
    const SessionClient client = Forget(slot);
    m_log.ClientLeft(client.identity);
    Q_EMIT ClientLeft(client, LeaveReason::Closed);
}
