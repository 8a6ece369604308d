#include "CenterNet.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>
#include <QTcpSocket>
#include <QUdpSocket>

namespace CenterNet {

bool IsReachable(const QByteArray& host, bool allowRemote)
{
    if (host.isEmpty())
        return false;
    if (allowRemote || host == "localhost")
        return true;
    // Without --allow-remote only this machine is contacted: loopback, or one of the
    // addresses of its own interfaces (where hostbench listens by default).
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(host)))
        return false;
    return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}

QAbstractSocket* CreateSocket(bool udp, QObject* parent)
{
    if (udp)
        return new QUdpSocket(parent);
    return new QTcpSocket(parent);
}

void CloseGracefully(QAbstractSocket* socket, QObject* receiver)
{
    socket->disconnect(receiver);
    socket->disconnectFromHost();
    // disconnectFromHost() finishes at once when nothing is queued.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

void CloseAtOnce(QAbstractSocket* socket, QObject* receiver)
{
    socket->disconnect(receiver);
    socket->abort();
    socket->deleteLater();
}

}  // namespace CenterNet
