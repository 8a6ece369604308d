#pragma once
// Socket helpers shared by the network test and run mode.
#include <QByteArray>

class QAbstractSocket;
class QObject;

namespace CenterNet {

// True when host (an IP literal or a name) may be contacted. By default only this machine
// is: a simulator must not put test traffic on real networks by accident. Names other than
// "localhost" would need a DNS look-up and count as remote.
bool IsReachable(const QByteArray& host, bool allowRemote);

// A TCP or UDP socket owned by parent.
QAbstractSocket* CreateSocket(bool udp, QObject* parent);

// Detaches socket from its receivers, lets queued bytes leave, then deletes it.
void CloseGracefully(QAbstractSocket* socket, QObject* receiver);

// Detaches, drops queued bytes and deletes.
void CloseAtOnce(QAbstractSocket* socket, QObject* receiver);

}  // namespace CenterNet
