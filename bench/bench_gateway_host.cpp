// A stand-in server for the gateway benchmarks until the headless server serves the gateway:
// a QTcpServer that takes any number of TCP devices, reads at most 1024 bytes per block as the
// server core does, and hands joins, blocks and leaves to a Gateway; downlink goes back through
// the device's socket. Not a product: no slots, no session log.
//
//   bench_gateway_host PORT MQTT_URL [PREFIX]
// Prints the gateway's status line on standard error every 5 s; SIGINT or SIGTERM stop it
// (devices' statuses "offline", the link flushed), then "RESULT cpu_ms N" and the counters go
// to standard output. Exit status: 0 stopped, 1 cannot listen or start the link, 2 usage.
#include "Gateway.h"
#include "UnixSignalWatcher.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unordered_map>

namespace {

constexpr qint64 kReadBlock = 1024;
// Downlink bytes a device's socket may hold unsent before further downlinks to it are dropped.
constexpr qint64 kMaxPendingDown = 64 * 1024;

qint64 ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_gateway_host PORT MQTT_URL [PREFIX]\n");
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    Gateway gateway;
    std::unordered_map<Gateway::ClientId, QTcpSocket*> sockets;
    Gateway::ClientId nextId = 1;
    gateway.SetSendToDevice([&sockets](Gateway::ClientId client, const QByteArray& bytes) {
        const auto it = sockets.find(client);
        if (it == sockets.end() || it->second->bytesToWrite() > kMaxPendingDown)
            return false;
        return it->second->write(bytes) == bytes.size();
    });
    MqttLink::Options options;
    options.url = QString::fromLocal8Bit(argv[2]);
    options.topicPrefix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("dtu");
    options.clientId = QStringLiteral("bench-gateway-%1").arg(QCoreApplication::applicationPid());
    const Result<> started = gateway.Start(options);
    if (!started) {
        std::fprintf(stderr, "bench_gateway_host: %s\n", qPrintable(started.error()));
        return 1;
    }

    QTcpServer server;
    server.setListenBacklogSize(4096);
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(QByteArray(argv[1]).toInt()))) {
        std::fprintf(stderr, "bench_gateway_host: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const Gateway::ClientId id = nextId++;
            sockets.emplace(id, socket);
            socket->setReadBufferSize(64 * 1024);
            gateway.DeviceJoined(id,
                                 QStringLiteral("%1:%2")
                                     .arg(QHostAddress(socket->peerAddress().toIPv4Address()).toString())
                                     .arg(socket->peerPort()));
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&gateway, socket, id] {
                while (socket->bytesAvailable() > 0)
                    gateway.DeviceData(id, socket->read(kReadBlock));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&gateway, &sockets, socket, id] {
                gateway.DeviceLeft(id);
                sockets.erase(id);
                socket->deleteLater();
            });
        }
    });

    QTimer status;
    QObject::connect(&status, &QTimer::timeout, &app,
                     [&gateway] { std::fprintf(stderr, "%s\n", qPrintable(gateway.StatusLine())); });
    status.start(5000);

    UnixSignalWatcher stopSignals;
    if (!stopSignals.Watch(SIGINT) || !stopSignals.Watch(SIGTERM))
        return 1;
    bool stopping = false;
    QObject::connect(&stopSignals, &UnixSignalWatcher::Raised, &app, [&](int) {
        if (stopping)
            return;
        stopping = true;
        server.close();
        gateway.Stop(5000);
    });
    QObject::connect(&gateway, &Gateway::Stopped, &app, [&] {
        const Gateway::Counters c = gateway.GetCounters();
        std::printf("RESULT cpu_ms %lld\n", static_cast<long long>(ProcessCpuMs()));
        std::printf("RESULT up_messages %llu\n", static_cast<unsigned long long>(c.upMessages));
        std::printf("RESULT down_messages %llu\n", static_cast<unsigned long long>(c.downMessages));
        std::printf("RESULT down_dropped %llu\n", static_cast<unsigned long long>(c.downDropped));
        std::printf("RESULT buffer_dropped %llu\n", static_cast<unsigned long long>(c.link.dropped));
        std::fflush(stdout);
        app.quit();
    });
    std::fprintf(stderr, "bench_gateway_host: listening on 127.0.0.1:%d\n", server.serverPort());
    return app.exec();
}
