#pragma once
// The fixed-size blocks of the gateway benchmarks. A simulated device sends an uplink block,
// the subscriber sends a downlink block; each carries who sent it, a sequence number and the
// send time, so the receiving side measures latency and loss. All fields little-endian:
//   0  4 bytes  magic: "DTUB" (uplink) or "DTUD" (downlink)
//   4  4 bytes  device index
//   8  4 bytes  sequence number, from 0 per device and direction
//  12  8 bytes  send time, CLOCK_REALTIME in nanoseconds (same machine: one clock for all)
//  20  ...      filler up to kBlockBytes
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace DtuBlock {

constexpr size_t kBlockBytes = 100;
constexpr char kUpMagic[4] = {'D', 'T', 'U', 'B'};
constexpr char kDownMagic[4] = {'D', 'T', 'U', 'D'};

struct Header {
    bool down = false;
    uint32_t device = 0;
    uint32_t seq = 0;
    int64_t sentNs = 0;
};

inline int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void Put32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline uint32_t Get32(const char* at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

// A block stamped now.
inline std::string Make(bool down, uint32_t device, uint32_t seq)
{
    std::string block(kBlockBytes, '\0');
    std::memcpy(&block[0], down ? kDownMagic : kUpMagic, 4);
    Put32(&block[4], device);
    Put32(&block[8], seq);
    const auto sent = static_cast<uint64_t>(NowNs());
    Put32(&block[12], static_cast<uint32_t>(sent & 0xFFFFFFFFu));
    Put32(&block[16], static_cast<uint32_t>(sent >> 32));
    // Filler that is not text: the path must carry any byte.
    for (size_t i = 20; i < kBlockBytes; ++i)
        block[i] = static_cast<char>((i * 37 + seq) & 0xFF);
    return block;
}

// The header of a block at the start of bytes (kBlockBytes long), or false when the magic is wrong.
inline bool Parse(const char* bytes, Header* header)
{
    if (std::memcmp(bytes, kUpMagic, 4) == 0)
        header->down = false;
    else if (std::memcmp(bytes, kDownMagic, 4) == 0)
        header->down = true;
    else
        return false;
    header->device = Get32(bytes + 4);
    header->seq = Get32(bytes + 8);
    header->sentNs = int64_t(uint64_t(Get32(bytes + 12)) | (uint64_t(Get32(bytes + 16)) << 32));
    return true;
}

// The registration packet of simulated device index: printable text, so its topic id is the
// same text ("SIM00042").
inline std::string Registration(uint32_t device)
{
    char text[16];
    std::snprintf(text, sizeof text, "SIM%05u", device);
    return text;
}

// Latencies in microseconds and their percentiles.
struct Latencies {
    std::vector<int64_t> us;
    void Add(int64_t sentNs, int64_t receivedNs) { us.push_back((receivedNs - sentNs) / 1000); }
    // The p-th percentile (0-100) by nearest rank; 0 when empty. Sorts the samples.
    int64_t Percentile(double p)
    {
        if (us.empty())
            return 0;
        std::sort(us.begin(), us.end());
        size_t rank = static_cast<size_t>(p / 100.0 * double(us.size()) + 0.999999);
        rank = std::clamp<size_t>(rank, 1, us.size());
        return us[rank - 1];
    }
};

}  // namespace DtuBlock
