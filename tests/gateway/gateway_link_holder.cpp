// A process that holds a broker link and nothing else, so a test can kill it with SIGKILL and
// watch the broker publish the link's last will.
//   gateway_link_holder URL PREFIX
// Prints "connected" on standard output once the broker accepted the link.
#include "MqttLink.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: gateway_link_holder URL PREFIX\n");
        return 2;
    }
    MqttLink link;
    QObject::connect(&link, &MqttLink::StateChanged, &app, [](MqttLink::State state, const QString& reason) {
        if (state == MqttLink::State::Connected) {
            std::printf("connected\n");
            std::fflush(stdout);
        } else if (!reason.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
        }
    });
    MqttLink::Options options;
    options.url = QString::fromLocal8Bit(argv[1]);
    options.topicPrefix = QString::fromLocal8Bit(argv[2]);
    options.retryMinMs = 100;
    options.retryMaxMs = 500;
    const Result<> started = link.Start(options);
    if (!started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error()));
        return 2;
    }
    return app.exec();
}
