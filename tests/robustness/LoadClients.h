#pragma once
// Blocking loopback clients for the hostile-load suite. They run on their own threads with
// plain sockets, so they can misbehave in ways a Qt client would not (reset, half-close, never
// read) while the server under test runs on the GUI thread. Every peer is 127.0.0.1.
#include <QByteArray>
#include <cstdint>
#include <netinet/in.h>

namespace LoadClients {

// Byte k of the stream of client tag: no short period, so a lost, repeated or reordered
// block shows as a wrong byte.
inline char PatternByte(quint32 tag, quint64 k)
{
    const quint64 x = k ^ (k >> 8) ^ (k >> 17) ^ (k >> 29);
    return static_cast<char>((x * 131u + tag * 7u + 1u) & 0xFFu);
}

// A client's whole stream: its tag in four bytes (least significant first), then its pattern.
constexpr qint64 kTagBytes = 4;

inline char StreamByte(quint32 tag, quint64 k)
{
    return k < kTagBytes ? static_cast<char>((tag >> (8 * k)) & 0xFFu) : PatternByte(tag, k);
}

// Bytes from..from+count-1 of the stream of tag.
inline QByteArray Pattern(quint32 tag, quint64 from, qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = StreamByte(tag, from + static_cast<quint64>(i));
    return bytes;
}

// A connected TCP socket to 127.0.0.1:port (blocking, 10 s send and receive time-outs), or -1.
int Connect(quint16 port);
// The local port of a socket (the server names the client by it).
quint16 LocalPort(int fd);
// Writes all bytes; false on an error or time-out.
bool SendAll(int fd, const char* data, size_t size);
// Ends with a reset instead of an orderly close.
void Reset(int fd);
// Reads until the peer closes or time-out; returns the bytes read.
QByteArray ReadUntilClosed(int fd, int timeoutMs);
// Reads until count bytes arrived, the peer closed or nothing came for timeoutMs.
QByteArray ReadAtMost(int fd, qint64 count, int timeoutMs);
// A bound UDP socket on 127.0.0.1, or -1.
int UdpSocket();
bool SendDatagram(int fd, quint16 port, const QByteArray& payload);

}  // namespace LoadClients
