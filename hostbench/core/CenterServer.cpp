#include "CenterServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Dotted text of an IPv4 peer; an IPv4-mapped IPv6 address is shown in its IPv4 form.
QString AddressText(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// Qt's KeepAliveOption sets SO_KEEPALIVE only, with the system's two-hour idle time; the
// timings are set on the descriptor.
void SetKeepAlive(QTcpSocket* connection)
{
#ifdef Q_OS_LINUX
    const int fd = static_cast<int>(connection->socketDescriptor());
    if (fd < 0)
        return;
    const int on = 1;
    const int idle = CenterServer::kKeepAliveIdleSeconds;
    const int interval = CenterServer::kKeepAliveIntervalSeconds;
    const int probes = CenterServer::kKeepAliveProbes;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#else
    connection->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#endif
}

}  // namespace

CenterServer::CenterServer(QObject* parent) : QObject(parent)
{
    SetPolicy(Policy());
    m_idleTimer.setInterval(kIdleCheckIntervalMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &CenterServer::OnIdleCheck);
}

void CenterServer::SetPolicy(const Policy& policy)
{
    if (m_running)
        return;
    m_policy = policy;
    m_policy.slotCount = qMax(1, policy.slotCount);
    m_policy.udpIdleSeconds = qMax(0, policy.udpIdleSeconds);
    m_policy.listenBacklog = qMax(1, policy.listenBacklog);
    m_slots.assign(static_cast<size_t>(m_policy.slotCount), ClientSlot());
    m_freeSlots.clear();
    for (int i = 0; i < m_policy.slotCount; ++i)
        m_freeSlots.insert(m_freeSlots.end(), i);
    m_connectionSlots.clear();
    m_senderSlots.clear();
}

qint64 CenterServer::UnsentBytes(int index) const
{
    const ClientSlot& slot = m_slots.at(static_cast<size_t>(index));
    return slot.inUse && slot.connection ? slot.connection->bytesToWrite() : 0;
}

CenterServer::~CenterServer() { Stop(); }

std::optional<quint32> CenterServer::ParseAddress(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        // A leading zero would read as octal to some parsers; refuse rather than guess.
        if (part.size() > 1 && part.front() == QLatin1Char('0'))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | static_cast<quint32>(value);
    }
    // The all-ones address is the classic parser's failure value and never a server address.
    if (address == 0xFFFFFFFFu)
        return std::nullopt;
    return address;
}

Result<CenterServer::StartFailure> CenterServer::Start(Protocol protocol, const QString& address, int port)
{
    using R = Result<StartFailure>;
    if (m_running)
        return R::Failure(StartFailure::CreateFailed, QStringLiteral("the server is already running"));
    if (port < 1 || port > 65535)
        return R::Failure(StartFailure::BadPort);
    const std::optional<quint32> ipv4 = ParseAddress(address);
    if (!ipv4)
        return R::Failure(StartFailure::BadAddress);
    const QHostAddress host(*ipv4);
    const auto hostPort = static_cast<quint16>(port);

    if (protocol == Protocol::Tcp) {
        auto* listener = new QTcpServer(this);
        listener->setListenBacklogSize(m_policy.listenBacklog);
        // The window's rule: Qt accepts at most one connection ahead of us; the rest wait in the
        // kernel backlog, so a connection that finds every slot taken is never served. A
        // refusing server takes every waiting connection at once.
        listener->setMaxPendingConnections(m_policy.refuseWhenFull ? kPendingWhenRefusing : 1);
        if (!listener->listen(host, hostPort)) {
            const QString why = listener->errorString();
            delete listener;
            return R::Failure(StartFailure::CreateFailed, why);
        }
        connect(listener, &QTcpServer::newConnection, this, &CenterServer::OnAcceptReady);
        connect(listener, &QTcpServer::acceptError, this, &CenterServer::OnAcceptError);
        m_listener = listener;
    } else {
        auto* socket = new QUdpSocket(this);
        // Without DontShareAddress Qt sets SO_REUSEADDR on Unix and two servers could share
        // the port; a port in use must fail the start.
        if (!socket->bind(host, hostPort, QAbstractSocket::DontShareAddress)) {
            const QString why = socket->errorString();
            delete socket;
            return R::Failure(StartFailure::CreateFailed, why);
        }
        connect(socket, &QUdpSocket::readyRead, this, &CenterServer::OnDatagramReady);
        m_datagramSocket = socket;
        if (m_policy.udpIdleSeconds > 0)
            m_idleTimer.start();
    }
    m_protocol = protocol;
    m_acceptStopped = false;
    m_refusalDeferred = false;
    m_readsPaused = false;
    m_pausedSlots.clear();
    m_running = true;
    return R::Success();
}

void CenterServer::Stop()
{
    if (!m_running)
        return;
    m_idleTimer.stop();
    for (int i = 0; i < SlotCount(); ++i) {
        if (!m_slots[i].inUse)
            continue;
        ReleaseConnection(m_slots[i]);
        FreeSlotAt(i);
    }
    if (m_listener) {
        m_listener->disconnect(this);
        // Closing also drops a connection left waiting after the slots ran out.
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    if (m_datagramSocket) {
        m_datagramSocket->disconnect(this);
        m_datagramSocket->close();
        m_datagramSocket->deleteLater();
        m_datagramSocket = nullptr;
    }
    m_running = false;
    m_clientCount = 0;
}

bool CenterServer::Send(const QByteArray& bytes, int target)
{
    if (!m_running || bytes.isEmpty())
        return false;
    auto sendTo = [this, &bytes](int index) -> bool {
        ClientSlot& slot = m_slots[index];
        qint64 written = -1;
        if (m_protocol == Protocol::Tcp) {
            // A connection that has ended (its last blocks are still being delivered) takes
            // nothing more.
            if (!slot.connection || slot.connection->state() != QAbstractSocket::ConnectedState)
                return false;
            // A client that does not take what it is sent must not make the server hold an
            // ever growing buffer for it.
            if (slot.connection->bytesToWrite() >= kMaxUnsentBytes) {
                Q_EMIT SendDropped(index, bytes.size());
                return false;
            }
            written = slot.connection->write(bytes);
        } else {
            // One block is one datagram, whatever its size (up to 65507 bytes).
            written = m_datagramSocket->writeDatagram(bytes, QHostAddress(slot.address), slot.port.toUShort());
        }
        if (written <= 0)
            return false;
        slot.bytesSent += static_cast<quint64>(written);
        Q_EMIT ClientSent(index, bytes.left(written));
        return true;
    };
    bool moved = false;
    if (target == -1) {
        for (int i = 0; i < SlotCount() && m_running; ++i) {
            if (m_slots[i].inUse)
                moved = sendTo(i);
        }
    } else if (target >= 0 && target < SlotCount() && m_slots[target].inUse) {
        moved = sendTo(target);
    }
    return moved;
}

int CenterServer::FindClient(const QString& identity) const
{
    if (m_protocol == Protocol::Udp)
        return m_senderSlots.value(identity, -1);
    for (int i = 0; i < SlotCount(); ++i) {
        if (m_slots[i].inUse && m_slots[i].Identity() == identity)
            return i;
    }
    return -1;
}

int CenterServer::FreeSlot() const { return m_freeSlots.empty() ? -1 : *m_freeSlots.begin(); }

int CenterServer::SlotOf(const QTcpSocket* connection) const { return m_connectionSlots.value(connection, -1); }

void CenterServer::OnAcceptReady()
{
    if (!m_listener || m_acceptStopped)
        return;
    if (!m_policy.refuseWhenFull) {
        TakeConnection();
        return;
    }
    // Every waiting connection is taken or refused now: under a tight connect/close loop the
    // small listen backlog would otherwise overflow and clients would wait for a SYN retry.
    while (m_listener && m_listener->hasPendingConnections()) {
        if (FreeSlot() >= 0) {
            TakeConnection();
            continue;
        }
        if (!m_refuseNow) {
            // Closes that arrived with these connections may still wait in the event queue (a
            // client that reconnects at once): look again once they have been handled.
            if (!m_refusalDeferred) {
                m_refusalDeferred = true;
                QTimer::singleShot(0, m_listener, [this] {
                    m_refusalDeferred = false;
                    m_refuseNow = true;
                    OnAcceptReady();
                    m_refuseNow = false;
                });
            }
            return;
        }
        // Accepted only to be closed: the client learns at once that it was not taken, and the
        // listening queue never fills with connections nobody will serve.
        QTcpSocket* refused = m_listener->nextPendingConnection();
        if (!refused)
            return;
        const QString identity = refused->peerPort() != 0
            ? AddressText(refused->peerAddress()) + QLatin1Char(':') + QString::number(refused->peerPort())
            : QStringLiteral("a client that had already gone");
        refused->abort();
        refused->deleteLater();
        Q_EMIT ClientRefused(identity);
    }
}

void CenterServer::TakeConnection()
{
    const int index = FreeSlot();
    if (index < 0) {
        // The waiting connection stays unserved until Stop closes the listener, and no later
        // connection is taken before the next Start, even when a slot frees.
        m_acceptStopped = true;
        m_listener->pauseAccepting();
        Q_EMIT SlotsExhausted();
        return;
    }
    QTcpSocket* connection = m_listener->nextPendingConnection();
    if (!connection)
        return;
    connection->setParent(this);
    connection->setReadBufferSize(kConnectionBufferSize);
    SetKeepAlive(connection);
    connect(connection, &QTcpSocket::readyRead, this, [this, connection] { OnDataReady(connection); });
    connect(connection, &QTcpSocket::disconnected, this, [this, connection] { OnClosed(connection); });
    if (m_policy.holdReadsWhileBacklogged)
        connect(connection, &QTcpSocket::bytesWritten, this, [this, connection] { OnBytesWritten(connection); });

    ClientSlot& slot = m_slots[index];
    slot.connection = connection;
    slot.address = AddressText(connection->peerAddress());
    slot.port = QString::number(connection->peerPort());
    slot.readQueued = false;
    slot.readHeld = false;
    m_connectionSlots.insert(connection, index);
    TakeSlot(index);
    ++m_clientCount;
    Q_EMIT ClientJoined(index);

    // Data or an end that arrived before the connection was taken has no notice of its own.
    if (m_slots[index].connection == connection) {
        if (connection->state() != QAbstractSocket::ConnectedState)
            OnClosed(connection);
        else if (connection->bytesAvailable() > 0)
            ReadBlock(index);
    }
}

void CenterServer::OnAcceptError()
{
    if (!m_listener)
        return;
    // A connection reset before it was accepted: nothing was taken, keep listening.
    if (m_listener->serverError() == QAbstractSocket::NetworkError && !m_acceptStopped) {
        m_listener->resumeAccepting();
        return;
    }
    if (m_policy.refuseWhenFull) {
        // Out of descriptors or memory: pause, so the loop does not spin on the waiting
        // connection, and try again when some may have been freed.
        m_listener->pauseAccepting();
        QTimer::singleShot(1000, m_listener, [listener = m_listener] { listener->resumeAccepting(); });
        Q_EMIT AcceptFailed(m_listener->errorString());
        return;
    }
    // Out of descriptors or memory: Qt has stopped accepting; say so as when the slots run out,
    // and take nothing more until the next Start.
    m_acceptStopped = true;
    m_listener->pauseAccepting();
    Q_EMIT SlotsExhausted();
}

void CenterServer::OnDataReady(QTcpSocket* connection)
{
    const int index = SlotOf(connection);
    if (index >= 0)
        ReadBlock(index);
}

QByteArray CenterServer::ReadFrom(QTcpSocket* connection)
{
    // Asking for exactly what is buffered lets Qt hand over its buffer instead of copying out of
    // it, and a connection whose buffer has been handed over holds none while it is idle (it
    // would keep a 16 KiB one otherwise: thousands of idle devices pay that). The block is then
    // copied out of that large buffer, so what is kept of it (a registration) is small.
    const qint64 available = connection->bytesAvailable();
    QByteArray block = connection->read(qMin<qint64>(available > 0 ? available : kReadBlockSize, kReadBlockSize));
    if (block.capacity() > block.size() + kReadBlockSize)
        block = QByteArray(block.constData(), block.size());
    return block;
}

void CenterServer::ReadBlock(int index)
{
    ClientSlot& slot = m_slots[index];
    QTcpSocket* connection = slot.connection;
    if (!connection)
        return;
    if (m_readsPaused) {
        if (!slot.readPaused) {
            slot.readPaused = true;
            m_pausedSlots.push_back(index);
        }
        return;
    }
    if (m_policy.holdReadsWhileBacklogged && connection->bytesToWrite() >= kMaxUnsentBytes) {
        // Resumed by OnBytesWritten once the client has taken half of it. Meanwhile Qt's read
        // buffer fills, then the kernel's, and TCP flow control holds the client back.
        slot.readHeld = true;
        return;
    }
    const QByteArray block = ReadFrom(connection);
    if (!block.isEmpty()) {
        CountReceived(slot, block);
        Q_EMIT ClientData(index, block);
    }
    // The window may have stopped the server while it handled the block.
    if (!slot.inUse || slot.connection != connection || slot.readQueued)
        return;
    if (connection->bytesAvailable() > 0) {
        // Qt raises readyRead once per arrival, not while data stays buffered: queue the next
        // block behind the events already waiting, as a further readiness notice would be.
        slot.readQueued = true;
        QMetaObject::invokeMethod(
            connection,
            [this, connection] {
                const int again = SlotOf(connection);
                if (again < 0)
                    return;
                m_slots[again].readQueued = false;
                ReadBlock(again);
            },
            Qt::QueuedConnection);
    }
}

void CenterServer::SetReadsPaused(bool paused)
{
    if (paused == m_readsPaused)
        return;
    m_readsPaused = paused;
    if (paused)
        return;
    std::vector<int> waiting;
    waiting.swap(m_pausedSlots);
    for (const int index : waiting) {
        ClientSlot& slot = m_slots[static_cast<size_t>(index)];
        if (!slot.readPaused)
            continue;
        slot.readPaused = false;
        // A read may pause the reads again: ReadBlock then lists its slot once more.
        if (slot.inUse && slot.connection && !slot.readQueued && slot.connection->bytesAvailable() > 0)
            ReadBlock(index);
    }
}

void CenterServer::OnClosed(QTcpSocket* connection)
{
    const int index = SlotOf(connection);
    if (index < 0)
        return;
    // Bytes the client sent before it closed are still in Qt's buffer (up to
    // kConnectionBufferSize): deliver them first, one block per pass of the event loop as while
    // the client was connected, so that a client closing with a full buffer does not hold the
    // window up; the close follows the last block.
    if (connection->bytesAvailable() > 0) {
        const QByteArray block = ReadFrom(connection);
        if (!block.isEmpty()) {
            CountReceived(m_slots[index], block);
            Q_EMIT ClientData(index, block);
            if (!m_slots[index].inUse || m_slots[index].connection != connection)
                return;
            if (connection->bytesAvailable() > 0) {
                QMetaObject::invokeMethod(
                    connection, [this, connection] { OnClosed(connection); }, Qt::QueuedConnection);
                return;
            }
        }
    }
    ReleaseConnection(m_slots[index]);
    FreeSlotAt(index);
    --m_clientCount;
    Q_EMIT ClientClosed(index);
}

void CenterServer::OnBytesWritten(QTcpSocket* connection)
{
    const int index = SlotOf(connection);
    if (index < 0)
        return;
    ClientSlot& slot = m_slots[index];
    if (!slot.readHeld || connection->bytesToWrite() > kMaxUnsentBytes / 2)
        return;
    slot.readHeld = false;
    if (connection->bytesAvailable() > 0 && !slot.readQueued)
        ReadBlock(index);
}

void CenterServer::OnIdleCheck()
{
    if (!m_running || m_protocol != Protocol::Udp || m_policy.udpIdleSeconds <= 0)
        return;
    const qint64 now = MonotonicMs();
    const qint64 limit = qint64(m_policy.udpIdleSeconds) * 1000;
    for (int i = 0; i < SlotCount() && m_running; ++i) {
        if (!m_slots[i].inUse || now - m_slots[i].lastHeardMs <= limit)
            continue;
        FreeSlotAt(i);
        --m_clientCount;
        Q_EMIT ClientClosed(i);
    }
}

void CenterServer::FreeSlotAt(int index)
{
    ClientSlot& slot = m_slots[index];
    if (!slot.inUse)
        return;
    slot.inUse = false;
    slot.readHeld = false;
    m_freeSlots.insert(index);
    if (m_protocol == Protocol::Udp)
        m_senderSlots.remove(slot.Identity());
}

void CenterServer::TakeSlot(int index)
{
    ClientSlot& slot = m_slots[index];
    m_freeSlots.erase(index);
    slot.lastHeardMs = MonotonicMs();
    slot.inUse = true;
    slot.connectedSince = m_clock();
    slot.lastData = QDateTime();
    slot.bytesReceived = 0;
    slot.bytesSent = 0;
    slot.firstBlock.clear();
}

void CenterServer::CountReceived(ClientSlot& slot, const QByteArray& block)
{
    slot.lastData = m_clock();
    slot.bytesReceived += static_cast<quint64>(block.size());
    if (slot.firstBlock.isEmpty())
        slot.firstBlock = block.left(ClientSlot::kFirstBlockKept);
}

void CenterServer::ReleaseConnection(ClientSlot& slot)
{
    QTcpSocket* connection = slot.connection;
    slot.connection = nullptr;
    slot.readQueued = false;
    slot.readPaused = false;
    if (!connection)
        return;
    m_connectionSlots.remove(connection);
    connection->disconnect(this);
    if (connection->state() == QAbstractSocket::UnconnectedState) {
        connection->deleteLater();
        return;
    }
    // An orderly shutdown: bytes already handed over still leave before the end of stream.
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    connection->disconnectFromHost();
}

void CenterServer::OnDatagramReady()
{
    QUdpSocket* socket = m_datagramSocket;
    if (!socket || !socket->hasPendingDatagrams())
        return;
    const qint64 size = socket->pendingDatagramSize();
    // The whole datagram is read, whatever its size, so nothing of it is lost; it reaches the
    // window in blocks of at most kReadBlockSize bytes like a TCP stream.
    QByteArray data(qMax<qint64>(size, 1), Qt::Uninitialized);
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 read = socket->readDatagram(data.data(), data.size(), &sender, &senderPort);
    if (read >= 0 && !sender.isNull()) {
        data.truncate(read);
        const QString identity = AddressText(sender) + QLatin1Char(':') + QString::number(senderPort);
        int index = m_senderSlots.value(identity, -1);
        if (index < 0) {
            index = FreeSlot();
            if (index < 0) {
                // A new sender with every slot taken: its datagram is read and dropped.
                if (m_policy.refuseWhenFull)
                    Q_EMIT ClientRefused(identity);
                else
                    Q_EMIT SlotsExhausted();
            } else {
                ClientSlot& slot = m_slots[index];
                slot.address = AddressText(sender);
                slot.port = QString::number(senderPort);
                m_senderSlots.insert(identity, index);
                TakeSlot(index);
                ++m_clientCount;
                Q_EMIT ClientJoined(index);
            }
        }
        if (index >= 0 && m_datagramSocket == socket)
            m_slots[index].lastHeardMs = MonotonicMs();
        for (qint64 offset = 0; index >= 0 && offset < data.size(); offset += kReadBlockSize) {
            if (m_datagramSocket != socket)
                return;  // stopped by the window meanwhile
            const QByteArray block = data.mid(offset, kReadBlockSize);
            CountReceived(m_slots[index], block);
            Q_EMIT ClientData(index, block);
        }
        if (index >= 0 && !data.isEmpty() && m_datagramSocket == socket && m_slots[index].inUse)
            Q_EMIT DatagramReceived(index, data);
    }
    // A failed read (an error reported for an earlier send) registers no sender and shows
    // nothing. Each read re-arms Qt's notice, so a datagram waiting behind this one raises
    // readyRead again; reading ahead here would leave Qt's notice disarmed.
}
