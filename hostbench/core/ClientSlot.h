#pragma once
// One of the client places of the data-center server.
#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>

class QTcpSocket;

struct ClientSlot {
    // TCP only: the connection accepted into this slot; null while no connection is held.
    // UDP senders have no connection, only their address and port.
    QPointer<QTcpSocket> connection;
    // Peer address in dotted decimal (e.g. 192.168.1.20) and port in decimal without leading
    // zeros. Both stay after the slot is freed, until the slot is taken again.
    QString address;
    QString port;
    bool inUse = false;
    // Set while a deferred read of data already buffered for this connection is queued.
    bool readQueued = false;
    // Set while reads wait for the client to take what is sent to it.
    bool readHeld = false;
    // Set while a read waits for the end of the server's pause of all reads.
    bool readPaused = false;
    // UDP: when the sender was last heard, in ms of the server's monotonic clock.
    qint64 lastHeardMs = 0;

    // Counters of the current client, reset when a client takes the slot.
    QDateTime connectedSince;
    // Time of the last block received; invalid until the client has sent something.
    QDateTime lastData;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
    // The first bytes the client sent (at most kFirstBlockKept): a DTU's registration packet,
    // which names the device.
    QByteArray firstBlock;
    static constexpr int kFirstBlockKept = 64;

    // The client's identity as the window names it: address, ":" and port.
    QString Identity() const { return address + QLatin1Char(':') + port; }
};
