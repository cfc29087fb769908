// Replay of a 40-channel run of 100k samples a channel, each as a ratio
// against a plain reference in the same run:
//   ratio_open : a run file opened into replay channels / the file's bytes read
//   ratio_step : one replay step over all channels / a bare bisection of each
//                channel's samples
//   ratio_open_modules : a run file of dyno module records (a drum's pulses
//                and analog buffers and an engine's pulses, 100k samples
//                each) rebuilt into replay channels / the file's bytes read
// Run by hand: build-release/bench/hxr_runs_bench

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceFileHeader.h"
#include "platform/bytes/Bytes.h"
#include "runs/DIReplay.h"
#include "runs/DeviceLog.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "tests/support/FakeCore.h"

namespace {

constexpr int kChannels = 40;
constexpr int kSamples = 100000;
// Sample i of a channel lies at i * 10 ms, so each channel runs from 0 to 999,990 ms.
constexpr double kStepMs = 10.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Gathers one ratio per iteration and reports the median with the lowest and highest, so a single
// disturbed iteration shows in the spread and hardly moves the main figure.
struct Ratios {
    std::vector<double> values;
    // A reference too short for the clock to measure is stored as 0 instead of dividing by zero.
    void Add(double ours, double reference) { values.push_back(reference > 0 ? ours / reference : 0.0); }
    void Report(benchmark::State &state, const std::string &name)
    {
        // With no values the indexing below would run outside the vector, so no counter is set.
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        // Needs the sort above. Five values give the one at index 2; four give the mean of those
        // at 1 and 2.
        state.counters[name] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        state.counters[name + "_lo"] = values.front();
        state.counters[name + "_hi"] = values.back();
    }
};

std::filesystem::path RunFile()
{
    // The static's initialiser writes the file on the first call; later calls just return the
    // path, so no benchmark pays for it twice.
    static const std::filesystem::path path = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "hxr-runs-bench";
        std::filesystem::create_directories(dir);
        // The handler names the folder afresh because a lambda passed to atexit cannot capture.
        // The error code keeps a failed removal from throwing during exit.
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

// Fills the buffer as the caller sized it; true means that every byte of that size arrived.
bool PlainRead(const std::filesystem::path &path, std::vector<char> &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < buffer.size()) {
        // One read may return fewer bytes than asked, so each call continues at done.
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        // Zero is the end of the file and a negative result an error; either leaves done short,
        // which the final comparison reports as false.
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
    // Zero means success for these calls. The count comes from the file, as RunFile stored it with
    // SetChannelCount.
    if (file.Load() != 0 || file.GetChannelCount(count) != 0)
        return false;
    for (uint32_t c = 0; c < count; ++c) {
        // A new channel for each pass, so no samples carry over from the one read before.
        GenericChannel channel;
        if (file.ReadChannel(static_cast<uint16_t>(c), channel) != 0)
            return false;
        replay.AddChannel(&channel, &record);
    }
    return true;
}

// Each iteration times the plain read from t0 to t1 and the open from t1 to t2, back to back, so
// both meet much the same machine load.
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
            // Allocated anew each time and freed before t1, so the reference pays for its memory
            // as the open pays for its own.
            std::vector<char> own(buffer.size());
            if (!PlainRead(path, own))
                state.SkipWithError("plain read failed");
        }
        const auto t1 = Clock::now();
        // Built inside the timed span but destroyed after t2, so tearing the replay down is not
        // counted.
        DIReplay replay(&core);
        ReplayFile record;
        if (!OpenIntoReplay(path, replay, record))
            state.SkipWithError("open failed");
        const auto t2 = Clock::now();
        // Hands Google Benchmark the open alone; without UseManualTime at the registration this
        // value would not be the reported time.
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
    // The reference's own copy of every channel's samples, so the bisection runs on plain vectors
    // and never touches the replay.
    std::vector<std::vector<GenericSample>> plain(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        std::vector<GenericSample> samples(kSamples);
        for (int i = 0; i < kSamples; ++i)
            samples[i] = GenericSample{c + i * 0.001, i * kStepMs};
        // Must come before AddChannel, which is given the samples by move.
        plain[c] = samples;
        GenericChannel source;
        replay.AddChannel(&source, &record, std::move(samples));
    }
    Ratios ratios;
    double t = 5.0;
    for (auto _ : state) {
        // A step is shorter than the 10 ms between samples, so some steps land on the same sample:
        // 12.3 and 19.6 both find the one at 20 ms, 26.9 the one at 30 ms.
        t += 7.3;
        // Starts over past 1,000,000 ms, after about 137,000 steps, to keep the time within the
        // recorded span.
        if (t > kSamples * kStepMs)
            t = 5.0;
        const auto t0 = Clock::now();
        double sum = 0;
        for (const auto &samples : plain) {
            auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                       [](const GenericSample &s, double v) { return s.time < v; });
            // Past the last sample, between 999,990 and 1,000,000 ms, there is nothing to read and
            // the channel adds 0.
            sum += it == samples.end() ? 0 : it->value;
        }
        // Without a use of the sum the compiler could drop the whole bisection and leave the
        // reference empty.
        benchmark::DoNotOptimize(sum);
        const auto t1 = Clock::now();
        replay.SetReplayTime(t);
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_step");
}
// With no fixed iteration count the library may call the function several times with growing
// counts, and each call builds its channels and ratios again.
BENCHMARK(BM_RatioReplayStepVsBisection)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A drum (pulses of drum 1, four probes, two retarders, two cells, two
// brakes) and an engine RPM module, each buffer kSamples long.
std::filesystem::path ModuleRunFile()
{
    static const std::filesystem::path path = [] {
        // Going through RunFile first creates the folder and registers its removal at exit, so
        // neither is repeated here.
        const std::filesystem::path p = RunFile().parent_path() / "modules.kvl";
        KVFileRunFile8 file;
        auto header = [&](uint16_t position, uint16_t kind) {
            DeviceFileHeader h;
            h.ModuleKind = kind;
            h.Name = "Bench";
            const std::vector<uint8_t> bytes = h.Write();
            // The span has a fixed size, so Write must return at least 252 bytes.
            file.SetModuleInfo(position, std::span<const uint8_t, 252>(bytes.data(), 252));
        };
        auto stamps = [](uint32_t ticks) {
            std::vector<uint8_t> out(4 * (kSamples + 3));
            // Stamps rise by ticks plus a jitter of 0 to 78 and wrap at 2^24. With 10000 ticks,
            // stamp 1677 is 16,770,052 and stamp 1678 wraps to 2,849.
            for (size_t i = 0; i < out.size() / 4; ++i)
                PutU32LE(out, 4 * i, static_cast<uint32_t>((i * ticks + (i % 7) * 13) % 0x01000000));
            return out;
        };
        // The length is in bytes, not samples; the fields not set here stay zero.
        auto info = [](uint32_t length, uint16_t interval) {
            std::array<uint8_t, 14> d{};
            PutU32LE(d, 4, length);
            PutU16LE(d, 12, interval);
            return d;
        };
        header(0, 8);
        std::vector<uint8_t> drum(662, 0);
        PutU32LE(drum, 6, 1000);
        PutU32LE(drum, 10, 50);
        PutU32LE(drum, 18, 0x01000000);
        PutU32LE(drum, 22, 1);
        PutF32LE(drum, 265 + 10, 1000.0f);
        PutF32LE(drum, 265 + 14, 6.2831855f);
        PutF32LE(drum, 265 + 18, 100.0f);
        PutU16LE(drum, 265 + 44, 4);
        drum[661] = 19;
        file.SetDrumRecord(0, std::span<const uint8_t, 662>(drum.data(), 662));
        const std::vector<uint8_t> pulses = stamps(10000);
        file.SetDrumRawInfo(0, 0, info(static_cast<uint32_t>(pulses.size()), 0));
        file.SetDrumRawData(0, 0, pulses);
        // Two bytes a sample, 200,000 in all, filled with a repeating byte pattern and shared by
        // the eight buffers below.
        std::vector<uint8_t> words(2 * kSamples);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint8_t>(i * 31);
        for (uint8_t buffer : {4, 5, 6, 7, 8, 9, 12, 13}) {
            file.SetDrumRawInfo(0, buffer, info(static_cast<uint32_t>(words.size()), 10));
            file.SetDrumRawData(0, buffer, words);
        }
        // These two buffers take one byte a sample, so half of the words gives the same 100,000
        // samples.
        const std::vector<uint8_t> brake(words.begin(), words.begin() + kSamples);
        for (uint8_t buffer : {14, 15}) {
            file.SetDrumRawInfo(0, buffer, info(static_cast<uint32_t>(brake.size()), 10));
            file.SetDrumRawData(0, buffer, brake);
        }
        header(1, 10);
        std::vector<uint8_t> rpm(259, 0);
        PutU16LE(rpm, 0, 1);
        PutU32LE(rpm, 18, 0x01000000);
        PutU32LE(rpm, 22, 1);
        PutU16LE(rpm, 130, 360);
        rpm[258] = 1;
        file.SetRPMRecord(1, std::span<const uint8_t, 259>(rpm.data(), 259));
        const std::vector<uint8_t> engine = stamps(5000);
        file.SetRPMRawInfo(1, 0, 0, static_cast<uint32_t>(engine.size()));
        file.SetRPMRawData(1, 0, engine);
        // Matches the two positions filled above, 0 and 1.
        file.SetModuleCount(2);
        file.Save(p);
        return p;
    }();
    return path;
}

// As the main window opens a run file's module records.
bool OpenModulesIntoReplay(const std::filesystem::path &path, DIReplay &replay, ReplayFile &record)
{
    KVFileRunFile8 file;
    file.FileName = path;
    if (file.Load() != 0)
        return false;
    DeviceLog log;
    // A log without channels counts as a failure, since its open would be timed for doing next to
    // nothing.
    if (log.Load(&file) != 0 || log.ChannelCount() == 0)
        return false;
    log.Publish(replay, record);
    return true;
}

void BM_RatioOpenModuleRecordsVsPlainRead(benchmark::State &state)
{
    const std::filesystem::path path = ModuleRunFile();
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
        // As in the channel benchmark, building the replay is timed and destroying it is not.
        DIReplay replay(&core);
        ReplayFile record;
        if (!OpenModulesIntoReplay(path, replay, record))
            state.SkipWithError("open failed");
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_open_modules");
}
// Five fixed iterations, so the reported median is the third of the sorted ratios.
BENCHMARK(BM_RatioOpenModuleRecordsVsPlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
