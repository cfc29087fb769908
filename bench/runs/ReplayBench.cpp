// Replay of a 40-channel run of 100k samples a channel, each as a ratio
// against a plain reference in the same run:
//   ratio_open : a run file opened into replay channels / the file's bytes read
//   ratio_step : one replay step over all channels / a bare bisection of each
//                channel's samples
// Run by hand: build-release/bench/hxr_runs_bench

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "tests/support/FakeCore.h"

namespace {

constexpr int kChannels = 40;
constexpr int kSamples = 100000;
constexpr double kStepMs = 10.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Ratios {
    std::vector<double> values;
    void Add(double ours, double reference) { values.push_back(reference > 0 ? ours / reference : 0.0); }
    void Report(benchmark::State &state, const std::string &name)
    {
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        state.counters[name] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        state.counters[name + "_lo"] = values.front();
        state.counters[name + "_hi"] = values.back();
    }
};

std::filesystem::path RunFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "hxr-runs-bench";
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / "hxr-runs-bench", ec);
        });
        const std::filesystem::path p = dir / "run.kvl";
        KVFileRunFile8 file;
        for (int c = 0; c < kChannels; ++c) {
            GenericChannel ch;
            ch.Name = "Channel " + std::to_string(c);
            ch.ChanID.Kind = 8;
            ch.ChanID.TypeID = static_cast<uint16_t>(c);
            ch.SetHistoryLimit(0);
            GenericSample s;
            for (int i = 0; i < kSamples; ++i) {
                s.value = c + i * 0.001;
                s.time = i * kStepMs;
                ch.AddSample(&s);
            }
            file.WriteChannel(static_cast<uint16_t>(c), ch);
        }
        file.SetChannelCount(kChannels);
        file.Save(p);
        return p;
    }();
    return path;
}

bool PlainRead(const std::filesystem::path &path, std::vector<char> &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done == buffer.size();
}

// As the main window opens a run file: the container loaded, each channel
// read and handed to the replay, the container gone.
bool OpenIntoReplay(const std::filesystem::path &path, DIReplay &replay, ReplayFile &record)
{
    KVFileRunFile8 file;
    file.FileName = path;
    uint32_t count = 0;
    if (file.Load() != 0 || file.GetChannelCount(count) != 0)
        return false;
    for (uint32_t c = 0; c < count; ++c) {
        GenericChannel channel;
        if (file.ReadChannel(static_cast<uint16_t>(c), channel) != 0)
            return false;
        replay.AddChannel(&channel, &record);
    }
    return true;
}

void BM_RatioOpenIntoReplayVsPlainRead(benchmark::State &state)
{
    const std::filesystem::path path = RunFile();
    std::vector<char> buffer(std::filesystem::file_size(path));
    ChannelFactory factory;
    FakeCore core;
    core.channelFactory = &factory;
    Ratios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            std::vector<char> own(buffer.size());
            if (!PlainRead(path, own))
                state.SkipWithError("plain read failed");
        }
        const auto t1 = Clock::now();
        DIReplay replay(&core);
        ReplayFile record;
        if (!OpenIntoReplay(path, replay, record))
            state.SkipWithError("open failed");
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_open");
}
BENCHMARK(BM_RatioOpenIntoReplayVsPlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RatioReplayStepVsBisection(benchmark::State &state)
{
    ChannelFactory factory;
    FakeCore core;
    core.channelFactory = &factory;
    DIReplay replay(&core);
    ReplayFile record;
    std::vector<std::vector<GenericSample>> plain(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        std::vector<GenericSample> samples(kSamples);
        for (int i = 0; i < kSamples; ++i)
            samples[i] = GenericSample{c + i * 0.001, i * kStepMs};
        plain[c] = samples;
        GenericChannel source;
        replay.AddChannel(&source, &record, std::move(samples));
    }
    Ratios ratios;
    double t = 5.0;
    for (auto _ : state) {
        t += 7.3;
        if (t > kSamples * kStepMs)
            t = 5.0;
        const auto t0 = Clock::now();
        double sum = 0;
        for (const auto &samples : plain) {
            auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                       [](const GenericSample &s, double v) { return s.time < v; });
            sum += it == samples.end() ? 0 : it->value;
        }
        benchmark::DoNotOptimize(sum);
        const auto t1 = Clock::now();
        replay.SetReplayTime(t);
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_step");
}
BENCHMARK(BM_RatioReplayStepVsBisection)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
