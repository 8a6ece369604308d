#include "HeadlessServer.h"

#include "DataFormat.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The self-pipe: the handler only writes one byte; the event loop reads it on its own thread.
int g_signalPair[2] = {-1, -1};

void OnSignalNumber(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPair[0], &byte, 1);
    errno = saved;
}

void PrintError(const QString& text) { std::fprintf(stderr, "hostbench: %s\n", text.toLocal8Bit().constData()); }

QString ProtocolText(CenterServer::Protocol protocol)
{
    return protocol == CenterServer::Protocol::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

}  // namespace

HeadlessServer::HeadlessServer(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_server, &CenterServer::ClientJoined, this, [this](int slot) {
        m_decoders[static_cast<size_t>(slot)].Reset();
        const QString identity = m_server.Slot(slot).Identity();
        m_log.ClientJoined(identity);
    });
    connect(&m_server, &CenterServer::ClientClosed, this, [this](int slot) {
        const QString identity = m_server.Slot(slot).Identity();
        m_log.ClientLeft(identity);
    });
    connect(&m_server, &CenterServer::ClientData, this, &HeadlessServer::OnData);
    connect(&m_server, &CenterServer::ClientSent, this, [this](int slot, const QByteArray& bytes) {
        const QString identity = m_server.Slot(slot).Identity();
        m_log.Sent(identity, bytes);
    });
    connect(&m_server, &CenterServer::SlotsExhausted, this,
            [] { PrintError(QStringLiteral("all six client slots are in use; a client was refused")); });
    connect(&m_log, &SessionLog::WriteFailed, this, [this](const QString& reason) {
        PrintError(QStringLiteral("log not written: ") + reason);
        Finish(kExitLogFailed);
    });
}

HeadlessServer::~HeadlessServer()
{
    if (m_signalNotifier) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ::close(g_signalPair[0]);
        ::close(g_signalPair[1]);
        g_signalPair[0] = g_signalPair[1] = -1;
    }
}

void HeadlessServer::SetClock(Clock clock)
{
    m_server.SetClock(clock);
    m_log.SetClock(std::move(clock));
}

int HeadlessServer::Start()
{
    QString error;
    if (!m_options.logPath.isEmpty()) {
        if (!m_log.Open(m_options.logPath, &error)) {
            PrintError(m_options.logPath + QStringLiteral(": ") + error);
            return kExitLogFailed;
        }
        if (!m_log.CopyToDescriptor(STDOUT_FILENO, &error)) {
            PrintError(QStringLiteral("standard output: ") + error);
            return kExitLogFailed;
        }
    } else if (!m_log.OpenDescriptor(STDOUT_FILENO, &error)) {
        PrintError(QStringLiteral("standard output: ") + error);
        return kExitLogFailed;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPair) != 0) {
        PrintError(QStringLiteral("cannot create the signal pipe"));
        return kExitStartFailed;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPair[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &HeadlessServer::OnSignal);
    struct sigaction action = {};
    action.sa_handler = OnSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader of standard output that went away must not kill the server mid-write.
    std::signal(SIGPIPE, SIG_IGN);

    const auto started = m_server.Start(m_options.protocol, m_options.address, m_options.port);
    if (!started) {
        switch (started.kind()) {
        case CenterServer::StartFailure::BadPort: PrintError(QStringLiteral("port must be 1-65535")); return kExitUsage;
        case CenterServer::StartFailure::BadAddress:
            PrintError(QStringLiteral("address must be a dotted IPv4 address: ") + m_options.address);
            return kExitUsage;
        case CenterServer::StartFailure::CreateFailed:
            PrintError(QStringLiteral("cannot listen on %1 port %2: %3")
                           .arg(m_options.address)
                           .arg(m_options.port)
                           .arg(started.error()));
            return kExitStartFailed;
        }
    }
    m_log.ServerStarted(ProtocolText(m_options.protocol), m_options.address, m_options.port);
    m_log.Flush();
    return kExitStopped;
}

void HeadlessServer::OnData(int slot, const QByteArray& bytes)
{
    const QString identity = m_server.Slot(slot).Identity();
    m_log.Received(identity, bytes, DataFormat::DecodeTextPart(bytes, m_decoders[static_cast<size_t>(slot)]));
    if (m_options.echo)
        m_server.Send(bytes, slot);
}

void HeadlessServer::OnSignal()
{
    char bytes[16];
    [[maybe_unused]] const ssize_t read = ::read(g_signalPair[1], bytes, sizeof bytes);
    Finish(kExitStopped);
}

void HeadlessServer::Finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_server.IsRunning()) {
        m_server.Stop();
        m_log.ServerStopped(ProtocolText(m_options.protocol), m_options.address, m_options.port);
    }
    m_log.Close();
    QCoreApplication::exit(code);
}
