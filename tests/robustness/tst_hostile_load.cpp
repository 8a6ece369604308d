// hostbench under hostile load on 127.0.0.1: connect/close and connect/reset cycles, more
// clients than slots, half-closed and silent clients, 64 KB and empty datagrams, a long stream
// while others chat, clients that never read, and the window's display of several streams.
// Every byte a served client sends must reach the window exactly once and in order, and every
// slot must be free again when the clients are gone.
//
// The sizes come from the environment so scripts/hostile-load.sh can run the full load with
// the same code: HOSTILE_CYCLES (connect/close and connect/reset cycles each, default 300) and
// HOSTILE_STREAM_MB (the long stream, default 4) and HOSTILE_WINDOW_KB (what each of three
// clients sends through the window, default 30). The figures are printed, never asserted.
#include "CCenterServerDlg.h"
#include "CenterServer.h"
#include "DataFormat.h"
#include "LoadClients.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <malloc.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace LoadClients;
using Protocol = CenterServer::Protocol;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

long StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

int FreePort(Protocol protocol)
{
    if (protocol == Protocol::Tcp) {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : -1;
    }
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : -1;
}

// Runs the event loop until pred holds or boundMs pass. Unlike QTest::qWaitFor, which sleeps
// between rounds, this keeps the loop running as the real program's does, so a long stream is
// read at full speed. The bound only stops a broken run; nothing is timed.
template <typename P>
bool Pump(P pred, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // wakes the loop for conditions other threads change
    tick.start(2);
    while (!pred()) {
        if (clock.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One client as the server saw it, from join to close. The first four bytes of every client's
// stream name its tag, so a session is matched to its client whatever port the kernel reused.
struct Session {
    quint16 port = 0;
    qint64 received = 0;
    quint32 tag = 0;
    bool wrongByte = false;
    bool unknownClient = false;
    bool closed = false;
};

// A connection reset before the server took it has no peer address any more: the server names
// it ":0". Its bytes are still checked through the tag.
bool Anonymous(const Session& s) { return s.port == 0; }

// Records the server's reports and checks every block against its client's stream as it
// arrives, so a 100 MB stream needs no copy. Client threads register what they will send
// before they send it (length -1: any prefix, e.g. a client that resets).
class Recorder {
public:
    explicit Recorder(CenterServer& server) : m_server(server)
    {
        m_current.fill(-1);
        QObject::connect(&server, &CenterServer::ClientJoined, &server, [this](int slot) { OnJoined(slot); });
        QObject::connect(&server, &CenterServer::ClientData, &server,
                         [this](int slot, const QByteArray& bytes) { OnData(slot, bytes); });
        QObject::connect(&server, &CenterServer::ClientClosed, &server, [this](int slot) { OnClosed(slot); });
        QObject::connect(&server, &CenterServer::SlotsExhausted, &server, [this] { ++exhausted; });
    }

    void Expect(quint32 tag, qint64 length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected[tag] = length;
    }

    // Every registered client with a fixed length of data was served exactly once with exactly
    // its bytes; every byte of every session matched; no session is left without its tag.
    QString Verify() const
    {
        QHash<quint32, const Session*> byTag;
        for (const Session& s : sessions) {
            const QString who = QStringLiteral("session of port %1").arg(s.port);
            if (s.unknownClient)
                return who + QStringLiteral(": data from an unregistered client");
            if (s.wrongByte)
                return who + QStringLiteral(": a byte out of order, lost or repeated");
            if (s.received == 0)
                continue;
            if (s.received < kTagBytes) {
                if (ExpectedLength(s.tag, true) >= 0)
                    return who + QStringLiteral(": only %1 bytes").arg(s.received);
                continue;
            }
            if (byTag.contains(s.tag))
                return QStringLiteral("client %1: served twice").arg(s.tag);
            byTag.insert(s.tag, &s);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            if (it.value() <= 0)
                continue;
            const Session* s = byTag.value(it.key());
            const qint64 got = s ? s->received : 0;
            if (got != it.value())
                return QStringLiteral("client %1: %2 of %3 bytes").arg(it.key()).arg(got).arg(it.value());
        }
        return QString();
    }

    std::vector<Session> sessions;
    std::atomic<int> joined{0};
    std::atomic<int> closed{0};
    int exhausted = 0;
    qint64 bytes = 0;
    int largestBlock = 0;

private:
    // The registered length of tag; -2 when tag was never registered.
    qint64 ExpectedLength(quint32 tag, bool locked = false) const
    {
        if (locked)
            return m_expected.value(tag, -2);
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_expected.value(tag, -2);
    }

    void OnJoined(int slot)
    {
        Session s;
        s.port = m_server.Slot(slot).port.toUShort();
        sessions.push_back(s);
        m_current[static_cast<size_t>(slot)] = static_cast<int>(sessions.size() - 1);
        ++joined;
    }

    void OnData(int slot, const QByteArray& block)
    {
        const int index = m_current[static_cast<size_t>(slot)];
        if (index < 0)
            qFatal("data for slot %d, which holds no client", slot);
        Session& s = sessions[static_cast<size_t>(index)];
        largestBlock = qMax(largestBlock, int(block.size()));
        bytes += block.size();
        for (qsizetype i = 0; i < block.size() && !s.wrongByte && !s.unknownClient; ++i) {
            const qint64 at = s.received + i;
            const auto byte = static_cast<quint8>(block.at(i));
            if (at < kTagBytes) {
                s.tag |= quint32(byte) << (8 * at);
                if (at == kTagBytes - 1)
                    s.unknownClient = ExpectedLength(s.tag) == -2;
                continue;
            }
            s.wrongByte = block.at(i) != StreamByte(s.tag, static_cast<quint64>(at));
        }
        s.received += block.size();
    }

    void OnClosed(int slot)
    {
        const int index = m_current[static_cast<size_t>(slot)];
        if (index >= 0)
            sessions[static_cast<size_t>(index)].closed = true;
        m_current[static_cast<size_t>(slot)] = -1;
        ++closed;
    }

    CenterServer& m_server;
    std::array<int, CenterServer::kSlotCount> m_current;
    mutable std::mutex m_mutex;
    QHash<quint32, qint64> m_expected;
};

// A client thread's result: the first thing that went wrong, or empty.
struct ClientRun {
    ClientRun() = default;
    ClientRun(ClientRun&&) = default;
    ClientRun& operator=(ClientRun&&) = delete;
    ~ClientRun()
    {
        if (thread.joinable())
            thread.join();  // a test that failed early still waits for its clients' time-outs
    }
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<QString> error = std::make_shared<QString>();
};

template <typename F>
ClientRun RunClient(F body)
{
    ClientRun run;
    auto done = run.done;
    auto error = run.error;
    run.thread = std::thread([body, done, error] {
        *error = body();
        *done = true;
    });
    return run;
}

// Waits for the client threads while the server runs; the bound only stops a broken run.
bool Finish(std::vector<ClientRun>& runs, int boundMs, QString* firstError)
{
    const bool allDone = Pump(
        [&] {
            for (const ClientRun& r : runs)
                if (!*r.done)
                    return false;
            return true;
        },
        boundMs);
    for (ClientRun& r : runs) {
        if (r.thread.joinable())
            r.thread.join();  // a stuck client ends at its socket time-outs
        if (firstError->isEmpty() && !r.error->isEmpty())
            *firstError = *r.error;
    }
    return allDone;
}

// Waits, on a client thread, until the server has closed all but `ahead` of `started` clients.
bool WaitForServer(const Recorder& recorder, int started, int ahead)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started - recorder.closed.load() > ahead) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

class TestHostileLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void connectCloseCycles();
    void connectResetCycles();
    void moreClientsThanSlots();
    void halfClosedAndSilentClients();
    void largeAndEmptyDatagrams();
    void longStreamWhileOthersChat();
    void clientsThatNeverRead();
    void windowShowsEveryByteOnce();

private:
    bool StartServer(CenterServer& server, Protocol protocol);

    int m_cycles = 300;
    int m_streamMb = 4;
    int m_windowKb = 30;
    long m_rssStartKb = 0;
    quint16 m_port = 0;
    qint64 m_totalBytes = 0;
};

bool TestHostileLoad::StartServer(CenterServer& server, Protocol protocol)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = FreePort(protocol);
        if (port > 0 && server.Start(protocol, kLoopback, port).ok()) {
            m_port = static_cast<quint16>(port);
            return true;
        }
    }
    return false;
}

void TestHostileLoad::initTestCase()
{
    m_cycles = EnvInt("HOSTILE_CYCLES", m_cycles);
    m_streamMb = EnvInt("HOSTILE_STREAM_MB", m_streamMb);
    m_windowKb = EnvInt("HOSTILE_WINDOW_KB", m_windowKb);
    // Warm up what the first server and window allocate once, so the figures compare like with like.
    {
        CenterServer server;
        QVERIFY(StartServer(server, Protocol::Tcp));
        server.Stop();
        CCenterServerDlg dialog;
        dialog.show();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_rssStartKb = StatusKb("VmRSS:");
    qInfo("load: %d connect/close and %d connect/reset cycles, a %d MB stream", m_cycles, m_cycles, m_streamMb);
}

void TestHostileLoad::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInfo("VmRSS after %s: %ld kB", QTest::currentTestFunction(), StatusKb("VmRSS:"));
}

void TestHostileLoad::cleanupTestCase()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const long endKb = StatusKb("VmRSS:");
    // Memory the allocator keeps for reuse (thread arenas of the clients) is handed back first,
    // so the second figure shows what is still in use.
    malloc_trim(0);
    qInfo("figures: %lld bytes checked; VmRSS %ld kB at start, %ld kB at end, %ld kB after malloc_trim, "
          "peak %ld kB",
          m_totalBytes, m_rssStartKb, endKb, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
}

void TestHostileLoad::connectCloseCycles()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;
    const int cycles = m_cycles;

    // Up to four clients ahead of the server, never a seventh: each sends 0 or 4 to 299 bytes
    // and closes.
    std::vector<ClientRun> runs;
    runs.push_back(RunClient([&recorder, port, cycles]() -> QString {
        for (int i = 0; i < cycles; ++i) {
            if (!WaitForServer(recorder, i, 4))
                return QStringLiteral("cycle %1: the server did not close the earlier clients").arg(i);
            const int fd = Connect(port);
            if (fd < 0)
                return QStringLiteral("cycle %1: connect failed").arg(i);
            const quint32 tag = static_cast<quint32>(i);
            const QByteArray payload = Pattern(tag, 0, i % 5 == 0 ? 0 : kTagBytes + i % 296);
            recorder.Expect(tag, payload.size());
            const bool sent = SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()));
            ::close(fd);
            if (!sent)
                return QStringLiteral("cycle %1: send failed").arg(i);
        }
        return QString();
    }));
    QString error;
    QVERIFY(Finish(runs, 600000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pump([&] { return recorder.closed.load() == cycles; }, 20000);
    QCOMPARE(recorder.closed.load(), cycles);
    QCOMPARE(recorder.joined.load(), cycles);
    QCOMPARE(server.ClientCount(), 0);
    QCOMPARE(recorder.exhausted, 0);
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
    qInfo("connect/close: %d cycles, %lld bytes", cycles, recorder.bytes);
}

void TestHostileLoad::connectResetCycles()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;
    const int cycles = m_cycles;
    std::atomic<int> started{0};

    // Each client sends a little and resets. What arrives before the reset must be an in-order
    // prefix; a connection the kernel drops before the server takes it is simply not served.
    std::vector<ClientRun> runs;
    runs.push_back(RunClient([&recorder, &started, port, cycles]() -> QString {
        for (int i = 0; i < cycles; ++i) {
            if (!WaitForServer(recorder, started, 4))
                return QStringLiteral("cycle %1: the server did not close the earlier clients").arg(i);
            const int fd = Connect(port);
            if (fd < 0)
                return QStringLiteral("cycle %1: connect failed").arg(i);
            ++started;
            const quint32 tag = static_cast<quint32>(i);
            recorder.Expect(tag, -1);
            // Every second client waits until the server has taken it, so resets hit both
            // connections still in the backlog and connections that hold a slot.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (i % 2 == 1 && recorder.joined.load() < started && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const QByteArray payload = Pattern(tag, 0, i % 64);
            SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()));
            Reset(fd);
        }
        return QString();
    }));
    QString error;
    QVERIFY(Finish(runs, 600000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pump([&] { return recorder.closed.load() == recorder.joined.load(); }, 20000);
    QCOMPARE(recorder.closed.load(), recorder.joined.load());
    Pump([&] { return server.ClientCount() == 0; }, 20000);
    QCOMPARE(server.ClientCount(), 0);
    QCOMPARE(recorder.exhausted, 0);
    QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The server still serves a well-behaved client completely.
    const qint64 before = recorder.bytes;
    runs.push_back(RunClient([&recorder, port]() -> QString {
        const int fd = Connect(port);
        if (fd < 0)
            return QStringLiteral("connect after the resets failed");
        const QByteArray payload = Pattern(99999, 0, 5000);
        recorder.Expect(99999, payload.size());
        SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()));
        ::close(fd);
        return QString();
    }));
    QVERIFY(Finish(runs, 20000, &error));
    Pump([&] { return recorder.bytes - before == qint64(5000); }, 20000);
    QCOMPARE(recorder.bytes - before, qint64(5000));
    Pump([&] { return server.ClientCount() == 0; }, 20000);
    QCOMPARE(server.ClientCount(), 0);
    problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
    int anonymous = 0;
    for (const Session& s : recorder.sessions)
        anonymous += Anonymous(s) ? 1 : 0;
    qInfo("connect/reset: %d cycles, %d taken by the server (%d already reset when taken), %lld bytes "
          "before the resets",
          cycles, recorder.joined.load() - 1, anonymous, before);
}

void TestHostileLoad::moreClientsThanSlots()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;
    constexpr int kClients = 8;

    // Eight clients at once, each sending 4 KB and then waiting for the server to end the link.
    // Beyond the six slots the kernel backlog decides whether a connect succeeds at all.
    std::atomic<int> refused{0};
    std::vector<ClientRun> runs;
    for (int c = 0; c < kClients; ++c) {
        runs.push_back(RunClient([&recorder, &refused, port, c]() -> QString {
            const int fd = Connect(port);
            if (fd < 0) {
                ++refused;
                return QString();
            }
            const quint32 tag = 1000u + static_cast<quint32>(c);
            recorder.Expect(tag, -1);
            const QByteArray payload = Pattern(tag, 0, 4096);
            SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()));
            ReadUntilClosed(fd, 30000);
            ::close(fd);
            return QString();
        }));
    }
    Pump([&] { return recorder.joined.load() == CenterServer::kSlotCount; }, 20000);
    QCOMPARE(recorder.joined.load(), CenterServer::kSlotCount);
    Pump([&] { return recorder.exhausted == 1; }, 20000);
    QCOMPARE(recorder.exhausted, 1);
    Pump([&] { return recorder.bytes == qint64(CenterServer::kSlotCount) * 4096; }, 20000);
    QCOMPARE(recorder.bytes, qint64(CenterServer::kSlotCount) * 4096);
    // Nobody beyond the six is served, even after a while.
    QTest::qWait(200);
    QCOMPARE(recorder.joined.load(), CenterServer::kSlotCount);
    QCOMPARE(server.ClientCount(), CenterServer::kSlotCount);

    server.Stop();  // ends the six and the waiting ones
    QString error;
    QVERIFY(Finish(runs, 60000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(server.ClientCount(), 0);
    QVERIFY(refused.load() <= kClients - CenterServer::kSlotCount);
    for (const Session& s : recorder.sessions)
        QCOMPARE(s.received, qint64(4096));
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
}

void TestHostileLoad::halfClosedAndSilentClients()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;

    // Two silent clients hold slots without a byte; three send and half-close (shutdown of
    // their sending side) and wait for the server's end of stream.
    std::vector<int> silent;
    for (int c = 0; c < 2; ++c) {
        const int fd = Connect(port);
        QVERIFY(fd >= 0);
        recorder.Expect(2000u + c, 0);
        silent.push_back(fd);
    }
    Pump([&] { return recorder.joined.load() == 2; }, 20000);
    QCOMPARE(recorder.joined.load(), 2);

    std::vector<ClientRun> runs;
    for (int c = 0; c < 3; ++c) {
        runs.push_back(RunClient([&recorder, port, c]() -> QString {
            const int fd = Connect(port);
            if (fd < 0)
                return QStringLiteral("half-closing client %1: connect failed").arg(c);
            const quint32 tag = 2100u + static_cast<quint32>(c);
            const QByteArray payload = Pattern(tag, 0, 3000 + c * 1000);
            recorder.Expect(tag, payload.size());
            SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()));
            ::shutdown(fd, SHUT_WR);
            const QByteArray back = ReadUntilClosed(fd, 20000);
            ::close(fd);
            return back.isEmpty() ? QString() : QStringLiteral("half-closing client %1 got bytes").arg(c);
        }));
    }
    QString error;
    QVERIFY(Finish(runs, 60000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pump([&] { return recorder.closed.load() == 3; }, 20000);
    QCOMPARE(recorder.closed.load(), 3);
    QCOMPARE(server.ClientCount(), 2);  // the silent two still hold their slots

    for (const int fd : silent)
        Reset(fd);
    Pump([&] { return server.ClientCount() == 0; }, 20000);
    QCOMPARE(server.ClientCount(), 0);
    QCOMPARE(recorder.closed.load(), 5);
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
}

void TestHostileLoad::largeAndEmptyDatagrams()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Udp));
    constexpr int kLargest = 65507;  // largest UDP payload over IPv4

    const int a = UdpSocket();
    const int b = UdpSocket();
    QVERIFY(a >= 0 && b >= 0);
    recorder.Expect(3000, kLargest + 100);
    recorder.Expect(3001, 1000);
    QVERIFY(SendDatagram(b, m_port, QByteArray()));  // an empty datagram first: b joins with nothing
    Pump([&] { return recorder.joined.load() == 1; }, 20000);
    QCOMPARE(recorder.joined.load(), 1);
    QVERIFY(SendDatagram(a, m_port, Pattern(3000, 0, kLargest)));
    QVERIFY(SendDatagram(a, m_port, QByteArray()));
    QVERIFY(SendDatagram(a, m_port, Pattern(3000, kLargest, 100)));
    QVERIFY(SendDatagram(b, m_port, Pattern(3001, 0, 1000)));
    Pump([&] { return recorder.bytes == qint64(kLargest + 1100); }, 20000);
    QCOMPARE(recorder.bytes, qint64(kLargest + 1100));
    QCOMPARE(recorder.joined.load(), 2);
    QVERIFY(recorder.largestBlock <= CenterServer::kReadBlockSize);
    ::close(a);
    ::close(b);
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
}

void TestHostileLoad::longStreamWhileOthersChat()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;
    const qint64 streamBytes = qint64(m_streamMb) * 1024 * 1024;

    std::vector<ClientRun> runs;
    runs.push_back(RunClient([&recorder, port, streamBytes]() -> QString {
        const int fd = Connect(port);
        if (fd < 0)
            return QStringLiteral("stream: connect failed");
        recorder.Expect(4000, streamBytes);
        constexpr qint64 kPiece = 64 * 1024;
        for (qint64 at = 0; at < streamBytes; at += kPiece) {
            const QByteArray piece = Pattern(4000, static_cast<quint64>(at), qMin(kPiece, streamBytes - at));
            if (!SendAll(fd, piece.constData(), static_cast<size_t>(piece.size()))) {
                ::close(fd);
                return QStringLiteral("stream: send failed at byte %1").arg(at);
            }
        }
        ::close(fd);
        return QString();
    }));
    for (int c = 0; c < 4; ++c) {
        runs.push_back(RunClient([&recorder, port, c]() -> QString {
            const int fd = Connect(port);
            if (fd < 0)
                return QStringLiteral("chatter %1: connect failed").arg(c);
            const quint32 tag = 4100u + static_cast<quint32>(c);
            constexpr int kMessages = 200;
            constexpr int kSize = 100;
            recorder.Expect(tag, kMessages * kSize);
            for (int m = 0; m < kMessages; ++m) {
                const QByteArray message = Pattern(tag, static_cast<quint64>(m) * kSize, kSize);
                SendAll(fd, message.constData(), kSize);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::close(fd);
            return QString();
        }));
    }
    QString error;
    QVERIFY(Finish(runs, 900000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pump([&] { return recorder.closed.load() == 5; }, 120000);
    QCOMPARE(recorder.closed.load(), 5);
    QCOMPARE(server.ClientCount(), 0);
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(recorder.largestBlock <= CenterServer::kReadBlockSize);
    m_totalBytes += recorder.bytes;
    qInfo("stream: %lld bytes in one stream plus 4 x 20000 chat bytes", streamBytes);
}

void TestHostileLoad::clientsThatNeverRead()
{
    CenterServer server;
    Recorder recorder(server);
    QVERIFY(StartServer(server, Protocol::Tcp));
    const quint16 port = m_port;
    constexpr int kSends = 64;
    constexpr int kBlock = 64 * 1024;

    // One client never reads; one reads everything; one keeps sending while the server writes
    // to all three.
    const int deaf = Connect(port);
    QVERIFY(deaf >= 0);
    recorder.Expect(5000, 0);
    std::atomic<bool> readerReady{false};
    std::vector<ClientRun> runs;
    auto got = std::make_shared<QByteArray>();
    runs.push_back(RunClient([&recorder, &readerReady, port, got]() -> QString {
        const int fd = Connect(port);
        if (fd < 0)
            return QStringLiteral("reader: connect failed");
        recorder.Expect(5001, 0);
        readerReady = true;
        *got = ReadAtMost(fd, qint64(kSends) * kBlock, 20000);
        ::close(fd);
        return QString();
    }));
    runs.push_back(RunClient([&recorder, port]() -> QString {
        const int fd = Connect(port);
        if (fd < 0)
            return QStringLiteral("talker: connect failed");
        recorder.Expect(5002, 50 * 500);
        for (int m = 0; m < 50; ++m) {
            const QByteArray message = Pattern(5002, static_cast<quint64>(m) * 500, 500);
            SendAll(fd, message.constData(), 500);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An orderly end: closing with the server's bytes unread would reset the connection
        // and let the kernel drop what this client sent last.
        ::shutdown(fd, SHUT_WR);
        ReadUntilClosed(fd, 20000);
        ::close(fd);
        return QString();
    }));
    QVERIFY(Pump([&] { return readerReady.load() && recorder.joined.load() >= 3; }, 20000));

    QByteArray sentAll;
    for (int i = 0; i < kSends; ++i) {
        const QByteArray block = Pattern(6000, static_cast<quint64>(i) * kBlock, kBlock);
        sentAll += block;
        server.Send(block, -1);  // to all three, the deaf one included
        QCoreApplication::processEvents();
    }
    QString error;
    QVERIFY(Finish(runs, 300000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(*got == sentAll,
             qPrintable(QStringLiteral("reader got %1 of %2 bytes").arg(got->size()).arg(sentAll.size())));
    Pump([&] { return recorder.closed.load() == 2; }, 20000);
    QCOMPARE(recorder.closed.load(), 2);
    QCOMPARE(server.ClientCount(), 1);  // the deaf client still holds its slot

    Reset(deaf);
    Pump([&] { return server.ClientCount() == 0; }, 20000);
    QCOMPARE(server.ClientCount(), 0);
    const QString problem = recorder.Verify();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_totalBytes += recorder.bytes;
}

void TestHostileLoad::windowShowsEveryByteOnce()
{
    // The real window in hex mode shows each block under the client's name; taken together, a
    // client's lines must give back exactly its bytes in order.
    CCenterServerDlg dialog;
    dialog.show();
    auto* hex = dialog.findChild<QCheckBox*>(QStringLiteral("hexCheck"));
    auto* receive = dialog.findChild<QPlainTextEdit*>(QStringLiteral("receiveEdit"));
    QVERIFY(hex && receive);
    QTest::mouseClick(hex, Qt::LeftButton);
    QVERIFY(hex->isChecked());
    dialog.findChild<QRadioButton*>(QStringLiteral("tcpRadio"))->click();
    const int port = FreePort(Protocol::Tcp);
    dialog.findChild<QLineEdit*>(QStringLiteral("addressEdit"))->setText(kLoopback);
    dialog.findChild<QLineEdit*>(QStringLiteral("portEdit"))->setText(QString::number(port));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(dialog.Server().IsRunning());

    constexpr int kClients = 3;
    const int kBytes = m_windowKb * 1024;
    const long rssBefore = StatusKb("VmRSS:");
    QHash<QString, QByteArray> expected;
    std::mutex expectedMutex;
    std::vector<ClientRun> runs;
    for (int c = 0; c < kClients; ++c) {
        runs.push_back(RunClient([&, c]() -> QString {
            const int fd = Connect(static_cast<quint16>(port));
            if (fd < 0)
                return QStringLiteral("client %1: connect failed").arg(c);
            const QByteArray payload = Pattern(7000u + c, 0, kBytes);
            {
                std::lock_guard<std::mutex> lock(expectedMutex);
                expected[kLoopback + QLatin1Char(':') + QString::number(LocalPort(fd))] = payload;
            }
            for (int at = 0; at < kBytes; at += 1500) {
                SendAll(fd, payload.constData() + at, static_cast<size_t>(qMin(1500, kBytes - at)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fd);
            return QString();
        }));
    }
    QString error;
    QVERIFY(Finish(runs, 60000, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pump([&] { return dialog.Server().ClientCount() == 0; }, 20000);
    QCOMPARE(dialog.Server().ClientCount(), 0);

    QHash<QString, QByteArray> shown;
    const QString head = QStringLiteral("收到【");
    const QString middle = QStringLiteral("】数据：");
    const QString text = receive->toPlainText();
    for (qsizetype at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
        const qsizetype nameEnd = text.indexOf(middle, at);
        QVERIFY(nameEnd > at);
        const QString name = text.mid(at + head.size(), nameEnd - at - head.size());
        qsizetype dataEnd = nameEnd + middle.size();
        while (dataEnd < text.size() && text.at(dataEnd) != QLatin1Char('\n') && text.at(dataEnd) != QLatin1Char('\r')
               && text.at(dataEnd) != QChar::ParagraphSeparator)
            ++dataEnd;
        shown[name] += DataFormat::HexParse(text.mid(nameEnd + middle.size(), dataEnd - nameEnd - middle.size()));
    }
    QCOMPARE(shown.size(), kClients);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(shown.value(it.key()) == it.value(), qPrintable(it.key()));
    m_totalBytes += qint64(kClients) * kBytes;

    // The clear button gives the receive area's memory back.
    const long rssShown = StatusKb("VmRSS:");
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("clearButton")), Qt::LeftButton);
    QVERIFY(receive->toPlainText().isEmpty());
    QCoreApplication::processEvents();
    qInfo("window: %d x %d bytes shown in hex; VmRSS %ld kB before, %ld kB shown, %ld kB after clearing", kClients,
          kBytes, rssBefore, rssShown, StatusKb("VmRSS:"));
}

QTEST_MAIN(TestHostileLoad)
#include "tst_hostile_load.moc"
