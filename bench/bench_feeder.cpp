// Six (or N) TCP clients in their own process, each streaming the same GBK text pattern to
// 127.0.0.1:<port> as fast as the receiver takes it, then closing. Plain sockets and poll(),
// so the clients cost the measured server as little as possible.
//   bench_feeder <port> <clients> <bytes per client> [shape]
// shape: pattern (default, StreamPattern's GBK lines), lines64 (64-byte ASCII lines ending in
// CR LF), lf (bare line feeds), binary (pseudo-random bytes, zero bytes included).
#include "StreamPattern.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A repeating unit of the shape; a client's byte i is unit[i % size].
QByteArray Unit(const char* shape)
{
    if (std::strcmp(shape, "lines64") == 0) {
        QByteArray out;
        for (int i = 0; i < 100; ++i) {
            QByteArray line = "$DATA," + QByteArray::number(i).rightJustified(4, '0') + ",T=21.5,H=40,V=12.1,OK";
            line = line.leftJustified(62, '.');
            out += line + "\r\n";
        }
        return out;
    }
    if (std::strcmp(shape, "lf") == 0)
        return QByteArray(4096, '\n');
    if (std::strcmp(shape, "binary") == 0) {
        QByteArray out(1 << 20, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char& c : out) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xFF);
        }
        return out;
    }
    return StreamPattern::Pattern();
}

QByteArray Repeat(const QByteArray& unit, qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += unit.left(size - out.size());
    return out;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_feeder <port> <clients> <bytes per client> [pattern|lines64|lf|binary]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const long long perClient = std::atoll(argv[3]);
    // A buffer holding a whole number of patterns plus one write's worth, so any offset can
    // be written from it in one call.
    constexpr long long kWrite = 64 * 1024;
    const QByteArray pattern = Unit(argc > 4 ? argv[4] : "pattern");
    const QByteArray source = Repeat(pattern, qsizetype(pattern.size() + kWrite));

    const auto start = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    std::vector<long long> sent(size_t(clients), 0);
    for (int i = 0; i < clients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::perror("bench_feeder: connect");
            return 1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        fds.push_back({fd, POLLOUT, 0});
    }
    int open = clients;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), 10000) <= 0) {
            std::fprintf(stderr, "bench_feeder: receiver stopped taking data\n");
            return 1;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
            const long long left = perClient - sent[i];
            const long long n = left < kWrite ? left : kWrite;
            const ssize_t w = ::send(fds[i].fd, source.constData() + sent[i] % pattern.size(), size_t(n), MSG_NOSIGNAL);
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                std::perror("bench_feeder: send");
                return 1;
            }
            if (w > 0)
                sent[i] += w;
            if (sent[i] == perClient) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "bench_feeder: %d x %lld bytes written in %.3f s\n", clients, perClient, s);
    return 0;
}
