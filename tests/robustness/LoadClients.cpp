#include "LoadClients.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace LoadClients {

namespace {

// Port 0 lets bind pick a free port, which UdpSocket relies on.
sockaddr_in Loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int Connect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const sockaddr_in address = Loopback(port);
    // On failure the descriptor is closed, so callers get either a connected socket or -1.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a gone peer fail with EPIPE instead of raising SIGPIPE.
        // Partial sends advance the pointer: with 10000 bytes and 4096 sent, 5904 remain for the
        // next round.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void Reset(int fd)
{
    // Linger on with zero time makes close send RST and discard unsent data instead of an orderly
    // FIN.
    const linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

QByteArray ReadUntilClosed(int fd, int timeoutMs)
{
    QByteArray all;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // timeoutMs bounds each wait for data, not the whole read.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return all;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return all;
        all.append(buffer, got);
    }
}

QByteArray ReadAtMost(int fd, qint64 count, int timeoutMs)
{
    QByteArray all;
    char buffer[65536];
    while (all.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return all;
        // Capped by what is still missing: with count 100000 and 65536 read, it asks for 34464.
        const size_t want = static_cast<size_t>(qMin<qint64>(sizeof buffer, count - all.size()));
        const ssize_t got = ::recv(fd, buffer, want, 0);
        if (got <= 0)
            return all;
        all.append(buffer, got);
    }
    return all;
}

int UdpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = Loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendDatagram(int fd, quint16 port, const QByteArray& payload)
{
    const sockaddr_in address = Loopback(port);
    // An empty payload sends a zero-length datagram, which succeeds when sendto returns 0.
    return ::sendto(fd, payload.constData(), static_cast<size_t>(payload.size()), 0,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address)
        == payload.size();
}

}  // namespace LoadClients
