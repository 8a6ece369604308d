#pragma once
// Loopback clients for the hostbench suites. Every peer is on 127.0.0.1.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <memory>
#include <sys/socket.h>

namespace NetHelpers {

inline const QString kLoopback = QStringLiteral("127.0.0.1");

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return -1;
    return probe.serverPort();
}

inline int FreeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return -1;
    return probe.localPort();
}

// A connected TCP client, or null. localPort 0 lets the kernel choose.
inline std::unique_ptr<QTcpSocket> ConnectTcp(int port, quint16 localPort = 0)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (localPort != 0 && !socket->bind(QHostAddress::LocalHost, localPort))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

inline std::unique_ptr<QUdpSocket> BindUdp()
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::LocalHost, 0))
        return nullptr;
    return socket;
}

inline QString Identity(const QAbstractSocket& client)
{
    return kLoopback + QLatin1Char(':') + QString::number(client.localPort());
}

// Ends the connection with a reset instead of an orderly close (SO_LINGER with time 0).
inline void Reset(QTcpSocket& socket)
{
    const linger option{1, 0};
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    socket.abort();
}

// Everything a TCP client has received within the wait, appended to collected.
inline void Drain(QTcpSocket& socket, QByteArray& collected) { collected += socket.readAll(); }

// The payload of every datagram waiting on socket, concatenated.
inline QByteArray ReadDatagrams(QUdpSocket& socket)
{
    QByteArray all;
    while (socket.hasPendingDatagrams()) {
        QByteArray datagram(qMax<qint64>(socket.pendingDatagramSize(), 1), Qt::Uninitialized);
        const qint64 size = socket.readDatagram(datagram.data(), datagram.size());
        if (size > 0)
            all += datagram.left(size);
    }
    return all;
}

// A pattern of length bytes that shows a reordering or a lost block.
inline QByteArray Pattern(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

}  // namespace NetHelpers
