/*
 * Generates a repeatable recording and times a bare read of a file. Each channel is built in
 * memory from its own seed, given its identity and handed to the run container, which is saved
 * once at the end. The timed read is independent of this and takes any path.
 */
#include "bench/shell/HourRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"

namespace shellbench {

ChannelID HourRunChannelID(int c)
{
    ChannelID id;
    id.Kind = 8;
    id.TypeID = static_cast<uint16_t>(1 + c);
    id.ParamID = static_cast<uint32_t>(700 + c);
    return id;
}

bool WriteHourRunFile(const std::filesystem::path &path)
{
    KVFileRunFile8 run;
    run.SetLogTimes(0.0, kHourRunMs);
    run.SetChannelCount(kHourRunChannels);
    for (int c = 0; c < kHourRunChannels; ++c) {
        GenericChannel channel;
        channel.Name = "Channel" + std::to_string(c);
        channel.ChanID = HourRunChannelID(c);
        channel.SetHistoryLimit(0);
        // Seeded by the channel number, so every writing gives the same noise and no two channels
        // start alike.
        uint32_t seed = 17u + static_cast<uint32_t>(c);
        for (double t = 0; t < kHourRunMs; t += kHourRunPeriodMs) {
            seed = seed * 1664525u + 1013904223u;
            // The seed's upper 24 bits over 2^24 give [0, 1), so the noise lies in [0, 6). Added
            // to the sine's 20 to 100, values stay below 106.
            const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 6.0;
            GenericSample s{std::sin(t * 2e-6 + c) * 40 + 60 + noise, t};
            channel.AddSample(&s);
        }
        run.WriteChannel(static_cast<uint16_t>(c), channel);
    }
    return run.Save(path) == 0;
}

double PlainReadMs(const std::filesystem::path &path)
{
    // Started before the buffer is allocated, so the figure includes its memory.
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    std::vector<char> buffer(std::filesystem::file_size(path, ec));
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (fd >= 0 && done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0)
        ::close(fd);
    // Touched once more so the read cannot be left out.
    volatile char last = buffer.empty() ? 0 : buffer.back();
    (void)last;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace shellbench
