// Simulated DTUs for the gateway benchmarks: N devices, each sending its registration packet
// and then one DtuBlock every interval, spread evenly over the interval across the devices.
//
//   bench_dtu_swarm tcp  HOST PORT [options]   each device is a TCP connection to a server
//                                              (the gateway); downlink blocks it receives are
//                                              timed
//   bench_dtu_swarm mqtt HOST PORT [options]   the reference path: each device is its own MQTT
//                                              client and publishes its blocks straight to
//                                              <prefix>/SIMnnnnn/up (QoS 1)
// Options:
//   --devices N        simulated devices (default 100; up to 10000 over TCP)
//   --interval-ms MS   time between two blocks of one device (default 2000)
//   --duration-s S     sending time after the last device connected (default 60)
//   --ramp-per-s R     new connections per second while starting (default 1000)
//   --prefix P         topic prefix of the mqtt mode (default dtu)
//   --drain-s S        time to keep the connections after the last block (default 2)
//
// The open-file limit is raised to its hard limit; a device count that cannot fit is refused.
// Results go to standard output as "RESULT key value" lines: devices connected, blocks sent,
// disconnects seen, downlink blocks received and their latency percentiles (µs).
// Exit status: 0 done, 1 the run failed (not every device connected), 2 bad arguments.
#include "DtuBlock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mosquitto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Filled in by main from the command line; ParseInt enforces each numeric range there, so Swarm
// can divide by devices, intervalMs and rampPerS without a zero check.
struct Options {
    bool mqtt = false;
    std::string host;
    int port = 0;
    int devices = 100;
    int intervalMs = 2000;
    int durationS = 60;
    int rampPerS = 1000;
    int drainS = 2;
    std::string prefix = "dtu";
};

// One simulated device; index equals its position in m_devices and is the value stored in the
// epoll event, so an event leads straight back to its Device. In MQTT mode fd is the library's
// socket and is never closed here.
struct Device {
    uint32_t index = 0;
    int fd = -1;
    bool connected = false;  // TCP: connect finished; MQTT: CONNACK seen
    // Set once, on a failed start or a loss; gone devices get no more events handled and are
    // dropped from the send schedule.
    bool gone = false;
    bool wantWrite = false;  // EPOLLOUT registered
    uint32_t seq = 0;
    std::string out;  // TCP bytes not yet written
    std::string in;  // TCP bytes received, not yet a whole block
    // Null in TCP mode; the cleanup at the end of Run uses this to choose between
    // mosquitto_destroy and close.
    mosquitto* mosq = nullptr;
    std::string upTopic;
};

// Written only by the SIGINT and SIGTERM handlers and read by both loops of Run, which stop at
// their next pass.
volatile std::sig_atomic_t g_stop = 0;

// Monotonic milliseconds for ramping and scheduling, so a wall-clock step cannot skew them; block
// timestamps use CLOCK_REALTIME instead.
int64_t MonoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Accepts only a whole decimal string within [min, max]: "12x" fails on *end, "" fails because end
// stays at text, and overflow fails through the errno reset beforehand.
bool ParseInt(const char* text, int min, int max, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Returns 2, the exit status for bad arguments.
int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_dtu_swarm tcp|mqtt HOST PORT [--devices N] [--interval-ms MS] "
                 "[--duration-s S] [--ramp-per-s R] [--prefix P] [--drain-s S]\n");
    return 2;
}

// Owns the epoll instance and every device; Run drives three phases (ramped connect, paced send,
// report), and the event handlers update the counters it reports.
class Swarm {
public:
    explicit Swarm(Options options) : m_options(std::move(options)) {}

    int Run();

private:
    bool Resolve();
    void StartDevice(Device& device);
    void OnEvent(Device& device, uint32_t events);
    void OnTcpEvent(Device& device, uint32_t events);
    void OnMqttEvent(Device& device, uint32_t events);
    void SendBlock(Device& device);
    void Lost(Device& device, const char* why);
    void UpdateEvents(Device& device, bool wantWrite);

    // Static because mosquitto takes a plain function; its user data is the Device, not the Swarm.
    static void OnConnect(mosquitto*, void* self, int rc);

    Options m_options;
    sockaddr_storage m_address{};
    socklen_t m_addressLength = 0;
    int m_epoll = -1;
    std::vector<Device> m_devices;
    int m_connected = 0;
    uint64_t m_sent = 0;
    int m_disconnects = 0;
    int m_connectFailures = 0;
    DtuBlock::Latencies m_down;
    uint64_t m_downBlocks = 0;
};

// Only IPv4 and only the first result; the address is reused for every TCP connect. In MQTT mode
// the library connects by host name itself.
bool Swarm::Resolve()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(m_options.host.c_str(), std::to_string(m_options.port).c_str(), &hints, &result) != 0 || !result)
        return false;
    std::memcpy(&m_address, result->ai_addr, result->ai_addrlen);
    m_addressLength = result->ai_addrlen;
    freeaddrinfo(result);
    return true;
}

// Keeps device.wantWrite as a cache of the registered mask, so epoll_ctl runs only when write
// interest changes; EPOLLIN stays registered throughout.
void Swarm::UpdateEvents(Device& device, bool wantWrite)
{
    if (device.fd < 0 || wantWrite == device.wantWrite)
        return;
    device.wantWrite = wantWrite;
    epoll_event event{};
    event.events = EPOLLIN | (wantWrite ? uint32_t(EPOLLOUT) : 0u);
    event.data.u32 = device.index;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, device.fd, &event);
}

// Begins a nonblocking connect and registers the socket for reading and writing: writability marks
// the end of a TCP connect and lets mosquitto send its CONNECT.
void Swarm::StartDevice(Device& device)
{
    if (m_options.mqtt) {
        const std::string id = DtuBlock::Registration(device.index);
        device.upTopic = m_options.prefix + "/" + id + "/up";
        // The third argument is replaced by the Device pointer a few lines down, which OnConnect
        // then receives.
        device.mosq = mosquitto_new(id.c_str(), true, this);
        mosquitto_int_option(device.mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(device.mosq, &Swarm::OnConnect);
        mosquitto_user_data_set(device.mosq, &device);
        // 60 is the MQTT keepalive in seconds.
        if (mosquitto_connect_async(device.mosq, m_options.host.c_str(), m_options.port, 60) != MOSQ_ERR_SUCCESS) {
            ++m_connectFailures;
            device.gone = true;
            return;
        }
        device.fd = mosquitto_socket(device.mosq);
    } else {
        device.fd = socket(m_address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (device.fd < 0) {
            ++m_connectFailures;
            device.gone = true;
            return;
        }
        const int on = 1;
        setsockopt(device.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // EINPROGRESS is the normal result of a nonblocking connect; the outcome is read later
        // from SO_ERROR in OnTcpEvent.
        if (connect(device.fd, reinterpret_cast<const sockaddr*>(&m_address), m_addressLength) != 0
            && errno != EINPROGRESS) {
            ++m_connectFailures;
            close(device.fd);
            device.fd = -1;
            device.gone = true;
            return;
        }
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u32 = device.index;
    // Matches the EPOLLOUT just registered, so the UpdateEvents cache agrees with the kernel's
    // mask.
    device.wantWrite = true;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, device.fd, &event);
}

// Does nothing on a second call. Losing a connected device counts as a disconnect (only the first
// five are printed); losing one before it connected counts as a connect failure, which lets the
// ramp loop see every device accounted for.
void Swarm::Lost(Device& device, const char* why)
{
    if (device.gone)
        return;
    device.gone = true;
    if (device.connected) {
        ++m_disconnects;
        if (m_disconnects <= 5)
            std::fprintf(stderr, "bench_dtu_swarm: device %u lost: %s\n", device.index, why);
    } else {
        ++m_connectFailures;
    }
    if (device.fd >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, device.fd, nullptr);
    // MQTT sockets belong to the library and are closed by mosquitto_destroy at the end of Run.
    if (!m_options.mqtt && device.fd >= 0)
        close(device.fd);
    device.fd = -1;
}

// The first writability or error on an unconnected socket ends the connect; on success the
// registration is queued ahead of any block, as the framing of the stream requires.
void Swarm::OnTcpEvent(Device& device, uint32_t events)
{
    if (!device.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(device.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            Lost(device, std::strerror(error));
            return;
        }
        device.connected = true;
        ++m_connected;
        device.out += DtuBlock::Registration(device.index);
    }
    if (events & EPOLLIN) {
        char buffer[4096];
        // Reads until EAGAIN so the socket is drained in one event; zero bytes means the server
        // closed the connection.
        for (;;) {
            const ssize_t got = read(device.fd, buffer, sizeof buffer);
            if (got > 0) {
                device.in.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got == 0) {
                Lost(device, "closed by the server");
                return;
            }
            if (errno == EAGAIN || errno == EINTR)
                break;
            Lost(device, std::strerror(errno));
            return;
        }
        const int64_t now = DtuBlock::NowNs();
        size_t used = 0;
        // Consumes whole 100-byte blocks only and times just the downlink ones; uplink or
        // unrecognised blocks are skipped in the same step. For example, 250 buffered bytes give
        // two blocks, and 50 bytes wait for the next read.
        while (device.in.size() - used >= DtuBlock::kBlockBytes) {
            DtuBlock::Header header;
            if (DtuBlock::Parse(device.in.data() + used, &header) && header.down) {
                m_down.Add(header.sentNs, now);
                ++m_downBlocks;
            }
            used += DtuBlock::kBlockBytes;
        }
        device.in.erase(0, used);
    }
    // One write per call; whatever is left stays in out, and write interest stays on until out is
    // empty.
    if (!device.out.empty()) {
        const ssize_t written = write(device.fd, device.out.data(), device.out.size());
        if (written > 0)
            device.out.erase(0, static_cast<size_t>(written));
        else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            Lost(device, std::strerror(errno));
            return;
        }
    }
    UpdateEvents(device, !device.out.empty());
}

// Reads on input, error or hangup, and writes only when writable and still alive; a failed call,
// or a socket the library has closed, loses the device.
void Swarm::OnMqttEvent(Device& device, uint32_t events)
{
    int rc = MOSQ_ERR_SUCCESS;
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        rc = mosquitto_loop_read(device.mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && !device.gone && (events & EPOLLOUT))
        rc = mosquitto_loop_write(device.mosq, 1);
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(device.mosq) < 0) {
        Lost(device, mosquitto_strerror(rc));
        return;
    }
    UpdateEvents(device, mosquitto_want_write(device.mosq));
}

void Swarm::OnEvent(Device& device, uint32_t events)
{
    // A device lost earlier in the same epoll_wait batch may still have events listed after it;
    // this skips them.
    if (device.gone)
        return;
    if (m_options.mqtt)
        OnMqttEvent(device, events);
    else
        OnTcpEvent(device, events);
}

void Swarm::SendBlock(Device& device)
{
    // The sequence number advances even when the publish then fails.
    const std::string block = DtuBlock::Make(false, device.index, device.seq++);
    if (m_options.mqtt) {
        // QoS 1, not retained; m_sent counts blocks handed over, not acknowledged.
        const int rc = mosquitto_publish(device.mosq, nullptr, device.upTopic.c_str(), int(block.size()), block.data(),
                                         1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            Lost(device, mosquitto_strerror(rc));
            return;
        }
        ++m_sent;
        UpdateEvents(device, mosquitto_want_write(device.mosq));
        return;
    }
    ++m_sent;
    device.out += block;
    // Passing no events skips the connect and read steps, so only the write of the queued bytes
    // runs.
    OnTcpEvent(device, 0);
}

void Swarm::OnConnect(mosquitto*, void* data, int rc)
{
    auto* device = static_cast<Device*>(data);
    // Sets the flag only; in MQTT mode the ramp loop recounts m_connected from these flags.
    if (rc == 0 && !device->connected)
        device->connected = true;
}

int Swarm::Run()
{
    // Each TCP device takes one descriptor; an MQTT device takes three (its socket and the
    // library's wake-up pair).
    const rlim_t perDevice = m_options.mqtt ? 3 : 1;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit to the hard limit; the check below then refuses counts that cannot
    // fit.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // 64 spare descriptors for stdio, epoll and the like: 10000 TCP devices need 10064, 10000 MQTT
    // devices 30064.
    const rlim_t needed = perDevice * rlim_t(m_options.devices) + 64;
    if (limit.rlim_cur < needed) {
        std::fprintf(stderr, "bench_dtu_swarm: %d devices need %llu open files, the limit is %llu\n", m_options.devices,
                     static_cast<unsigned long long>(needed), static_cast<unsigned long long>(limit.rlim_cur));
        return 2;
    }
    if (!Resolve()) {
        std::fprintf(stderr, "bench_dtu_swarm: cannot resolve %s\n", m_options.host.c_str());
        return 2;
    }
    if (m_options.mqtt)
        mosquitto_lib_init();
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_devices.resize(static_cast<size_t>(m_options.devices));
    for (size_t i = 0; i < m_devices.size(); ++i)
        m_devices[i].index = static_cast<uint32_t>(i);

    // Start: connect at the ramp rate, until every device is connected or has failed.
    const int64_t rampStart = MonoMs();
    size_t started = 0;
    std::vector<epoll_event> events(1024);
    const auto poll = [&](int timeoutMs) {
        const int count = epoll_wait(m_epoll, events.data(), int(events.size()), timeoutMs);
        for (int i = 0; i < count; ++i)
            OnEvent(m_devices[events[static_cast<size_t>(i)].data.u32], events[static_cast<size_t>(i)].events);
    };
    while (!g_stop) {
        // Devices due so far, plus one so the first starts at once: at 1000 per second, 250 ms in
        // gives 251.
        const int64_t due = (MonoMs() - rampStart) * m_options.rampPerS / 1000 + 1;
        while (started < m_devices.size() && int64_t(started) < due)
            StartDevice(m_devices[started++]);
        poll(1);
        // Ends once every device has started and has either connected or failed.
        if (started == m_devices.size() && m_connected + m_connectFailures >= m_options.devices)
            break;
        // Gives up after 60 s plus the nominal ramp time: 10000 devices at 1000 per second allow
        // 70 s.
        if (MonoMs() - rampStart > 60000 + int64_t(m_options.devices) * 1000 / m_options.rampPerS)
            break;
        if (m_options.mqtt) {
            m_connected = 0;
            for (const Device& device : m_devices)
                m_connected += device.connected ? 1 : 0;
        }
    }
    std::fprintf(stderr, "bench_dtu_swarm: %d of %d devices connected in %lld ms\n", m_connected, m_options.devices,
                 static_cast<long long>(MonoMs() - rampStart));

    // Send: device i first sends at i/N of the interval, then every interval.
    using Due = std::pair<int64_t, uint32_t>;
    // Min-heap ordered by due time, then device index.
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> schedule;
    const int64_t sendStart = MonoMs();
    for (const Device& device : m_devices) {
        if (device.connected && !device.gone)
            schedule.emplace(sendStart + int64_t(device.index) * m_options.intervalMs / m_options.devices,
                             device.index);
    }
    const int64_t sendEnd = sendStart + int64_t(m_options.durationS) * 1000;
    int64_t lastMisc = MonoMs();
    while (!g_stop) {
        const int64_t now = MonoMs();
        while (!schedule.empty() && schedule.top().first <= now) {
            const auto [when, index] = schedule.top();
            schedule.pop();
            Device& device = m_devices[index];
            // Blocks due at or after sendEnd are never sent.
            if (device.gone || when >= sendEnd)
                continue;
            SendBlock(device);
            // Reschedules from the due time rather than from now, so a late pass does not shift
            // later sends.
            if (when + m_options.intervalMs < sendEnd)
                schedule.emplace(when + m_options.intervalMs, index);
        }
        // Once a second, lets each client send keepalives and retries, since the library is driven
        // only by socket events here.
        if (m_options.mqtt && now - lastMisc >= 1000) {
            lastMisc = now;
            for (Device& device : m_devices) {
                if (!device.gone && device.mosq) {
                    mosquitto_loop_misc(device.mosq);
                    UpdateEvents(device, mosquitto_want_write(device.mosq));
                }
            }
        }
        // After the last block, waits drainS seconds so late downlink blocks and acknowledgements
        // still arrive.
        if (schedule.empty() && now >= sendEnd + int64_t(m_options.drainS) * 1000)
            break;
        // An empty schedule before sendEnd with nothing sent means no device was connected.
        if (schedule.empty() && now < sendEnd && m_sent == 0)
            break;  // no device to send
        const int64_t next = schedule.empty() ? now + 10 : schedule.top().first;
        // Waits at most 10 ms, and not at all when a block is already due.
        poll(static_cast<int>(std::clamp<int64_t>(next - now, 0, 10)));
    }

    std::printf("RESULT devices %d\n", m_options.devices);
    std::printf("RESULT connected %d\n", m_connected);
    std::printf("RESULT connect_failures %d\n", m_connectFailures);
    std::printf("RESULT blocks_sent %llu\n", static_cast<unsigned long long>(m_sent));
    std::printf("RESULT disconnects %d\n", m_disconnects);
    std::printf("RESULT down_blocks %llu\n", static_cast<unsigned long long>(m_downBlocks));
    // Percentile sorts the latency samples in place.
    std::printf("RESULT down_p50_us %lld\n", static_cast<long long>(m_down.Percentile(50)));
    std::printf("RESULT down_p99_us %lld\n", static_cast<long long>(m_down.Percentile(99)));
    for (Device& device : m_devices) {
        if (device.mosq) {
            mosquitto_disconnect(device.mosq);
            mosquitto_destroy(device.mosq);
        } else if (device.fd >= 0) {
            close(device.fd);
        }
    }
    // Exit status 1 unless every device connected during the ramp; disconnects during sending do
    // not change it.
    return m_connected == m_options.devices ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    Options options;
    const std::string mode = argv[1];
    if (mode != "tcp" && mode != "mqtt")
        return Usage();
    options.mqtt = mode == "mqtt";
    options.host = argv[2];
    if (!ParseInt(argv[3], 1, 65535, &options.port))
        return Usage();
    // Options come in name and value pairs; a name without a value is a usage error.
    for (int i = 4; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[i + 1];
        bool ok = true;
        // Up to 100000 is accepted here; the descriptor check in Run may still refuse the count.
        if (name == "--devices")
            ok = ParseInt(value, 1, 100000, &options.devices);
        else if (name == "--interval-ms")
            ok = ParseInt(value, 1, 3600000, &options.intervalMs);
        else if (name == "--duration-s")
            ok = ParseInt(value, 1, 86400, &options.durationS);
        else if (name == "--ramp-per-s")
            ok = ParseInt(value, 1, 1000000, &options.rampPerS);
        else if (name == "--drain-s")
            ok = ParseInt(value, 0, 3600, &options.drainS);
        else if (name == "--prefix")
            options.prefix = value;
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // With SIGPIPE ignored, a write to a closed peer fails with EPIPE and goes through Lost
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return Swarm(options).Run();
}
