#pragma once
// One of the six client places of the data-center server.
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

    // The client's identity as the window names it: address, ":" and port.
    QString Identity() const { return address + QLatin1Char(':') + port; }
};
