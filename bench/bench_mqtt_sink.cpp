// The application side of the gateway benchmarks: subscribes to <prefix>/+/up on a broker,
// takes the DtuBlocks out of every message (a message may hold several blocks, or part of one:
// the blocks are taken from each topic's byte stream) and measures end-to-end latency (send
// time in the block to arrival here) and loss (sequence numbers per device). It can also send
// downlink blocks to the devices it has heard from, which bench_dtu_swarm times on arrival.
//
//   bench_mqtt_sink HOST PORT [--prefix P] [--expect N] [--idle-s S] [--max-s S]
//                   [--down N] [--down-interval-ms MS] [--down-devices N]
//     --expect N   stop when N distinct blocks have arrived
//     --idle-s S   stop S seconds after the last message (default 5), once one has arrived
//     --max-s S    stop after S seconds in any case (default 600)
//     --down N     send N downlink blocks, one every --down-interval-ms (default 1), to the
//                  devices heard from, in turn, once --down-devices of them (default 1) have
//                  been heard from
// Results: "RESULT key value" lines on standard output (latencies in µs).
// Exit status: 0 done, 1 cannot connect, 2 bad arguments.
#include "DtuBlock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mosquitto.h>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

int64_t MonoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Stream {
    std::string pending;
    std::vector<bool> seen;
    uint32_t device = 0;
    bool known = false;
};

struct Sink {
    std::string prefix = "dtu";
    std::string filter;
    std::map<std::string, Stream> streams;  // by topic
    std::vector<std::string> downTopics;
    DtuBlock::Latencies up;
    uint64_t messages = 0;
    uint64_t blocks = 0;
    uint64_t distinct = 0;
    uint64_t duplicates = 0;
    uint64_t malformed = 0;
    int64_t lastMessageMs = 0;
    bool subscribed = false;

    void OnMessage(const mosquitto_message* message)
    {
        const int64_t now = DtuBlock::NowNs();
        lastMessageMs = MonoMs();
        ++messages;
        const std::string topic = message->topic;
        auto [it, added] = streams.try_emplace(topic);
        Stream& stream = it->second;
        if (added) {
            const std::string up = "/up";
            downTopics.push_back(topic.substr(0, topic.size() - up.size()) + "/down");
        }
        stream.pending.append(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
        size_t used = 0;
        while (stream.pending.size() - used >= DtuBlock::kBlockBytes) {
            DtuBlock::Header header;
            if (!DtuBlock::Parse(stream.pending.data() + used, &header) || header.down) {
                ++malformed;
                used += DtuBlock::kBlockBytes;
                continue;
            }
            ++blocks;
            up.Add(header.sentNs, now);
            stream.device = header.device;
            stream.known = true;
            if (stream.seen.size() <= header.seq)
                stream.seen.resize(header.seq + 1, false);
            if (stream.seen[header.seq]) {
                ++duplicates;
            } else {
                stream.seen[header.seq] = true;
                ++distinct;
            }
            used += DtuBlock::kBlockBytes;
        }
        stream.pending.erase(0, used);
    }
};

void OnConnect(mosquitto* mosq, void* data, int rc)
{
    auto* sink = static_cast<Sink*>(data);
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, sink->filter.c_str(), 1);
}

void OnSubscribe(mosquitto*, void* data, int, int, const int*) { static_cast<Sink*>(data)->subscribed = true; }

void OnMessage(mosquitto*, void* data, const mosquitto_message* message)
{
    static_cast<Sink*>(data)->OnMessage(message);
}

bool ParseInt(const char* text, long min, long max, long* value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = parsed;
    return true;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_mqtt_sink HOST PORT [--prefix P] [--expect N] [--idle-s S] [--max-s S] "
                 "[--down N] [--down-interval-ms MS] [--down-devices N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    Sink sink;
    const std::string host = argv[1];
    long port = 0;
    long expect = 0;
    long idleS = 5;
    long maxS = 600;
    long down = 0;
    long downIntervalMs = 1;
    long downDevices = 1;
    if (!ParseInt(argv[2], 1, 65535, &port))
        return Usage();
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        bool ok = true;
        if (name == "--prefix")
            sink.prefix = value;
        else if (name == "--expect")
            ok = ParseInt(value, 1, 1L << 40, &expect);
        else if (name == "--idle-s")
            ok = ParseInt(value, 1, 86400, &idleS);
        else if (name == "--max-s")
            ok = ParseInt(value, 1, 86400, &maxS);
        else if (name == "--down")
            ok = ParseInt(value, 0, 100000000, &down);
        else if (name == "--down-interval-ms")
            ok = ParseInt(value, 0, 60000, &downIntervalMs);
        else if (name == "--down-devices")
            ok = ParseInt(value, 1, 1000000, &downDevices);
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    sink.filter = sink.prefix + "/+/up";
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });

    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new(nullptr, true, &sink);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    // No in-flight limit: a downlink block must leave when it is stamped, not wait for the
    // PUBACKs of earlier ones (the default limit of 20 would add that wait to its latency).
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_connect_callback_set(mosq, &OnConnect);
    mosquitto_subscribe_callback_set(mosq, &OnSubscribe);
    mosquitto_message_callback_set(mosq, &OnMessage);
    if (mosquitto_connect(mosq, host.c_str(), int(port), 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_mqtt_sink: cannot connect to %s:%ld\n", host.c_str(), port);
        return 1;
    }
    const int64_t start = MonoMs();
    int64_t nextDown = 0;
    long downSent = 0;
    size_t downTarget = 0;
    uint32_t downSeq = 0;
    bool announced = false;
    while (!g_stop) {
        mosquitto_loop(mosq, 10, 100);
        const int64_t now = MonoMs();
        if (sink.subscribed && !announced) {
            // The runner waits for this line before it starts the devices.
            std::fprintf(stderr, "bench_mqtt_sink: subscribed\n");
            announced = true;
        }
        if (nextDown == 0 && sink.downTopics.size() >= size_t(downDevices))
            nextDown = now;
        while (downSent < down && nextDown != 0 && now >= nextDown) {
            const std::string& topic = sink.downTopics[downTarget++ % sink.downTopics.size()];
            const std::string block = DtuBlock::Make(true, 0, downSeq++);
            mosquitto_publish(mosq, nullptr, topic.c_str(), int(block.size()), block.data(), 1, false);
            ++downSent;
            nextDown += downIntervalMs;
        }
        if (expect > 0 && sink.distinct >= uint64_t(expect) && downSent >= down)
            break;
        if (sink.lastMessageMs > 0 && now - sink.lastMessageMs > idleS * 1000 && downSent >= down)
            break;
        if (now - start > maxS * 1000)
            break;
    }
    uint64_t gaps = 0;
    for (const auto& [topic, stream] : sink.streams) {
        for (const bool seen : stream.seen)
            gaps += seen ? 0 : 1;
    }
    std::printf("RESULT messages %llu\n", static_cast<unsigned long long>(sink.messages));
    std::printf("RESULT blocks %llu\n", static_cast<unsigned long long>(sink.blocks));
    std::printf("RESULT distinct %llu\n", static_cast<unsigned long long>(sink.distinct));
    std::printf("RESULT duplicates %llu\n", static_cast<unsigned long long>(sink.duplicates));
    std::printf("RESULT malformed %llu\n", static_cast<unsigned long long>(sink.malformed));
    std::printf("RESULT devices_seen %zu\n", sink.streams.size());
    // Sequence numbers missing below the highest seen per device (a lost tail is not seen here;
    // compare distinct with the devices' blocks_sent for that).
    std::printf("RESULT gaps %llu\n", static_cast<unsigned long long>(gaps));
    std::printf("RESULT up_p50_us %lld\n", static_cast<long long>(sink.up.Percentile(50)));
    std::printf("RESULT up_p99_us %lld\n", static_cast<long long>(sink.up.Percentile(99)));
    std::printf("RESULT up_max_us %lld\n", static_cast<long long>(sink.up.Percentile(100)));
    std::printf("RESULT down_sent %ld\n", downSent);
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return 0;
}
