// Saving and opening binary run files, each as a ratio against the plain
// reference of the same bytes in the same run: every iteration times the
// reference and then our path, and the counters give the median, lowest and
// highest ratio of those pairs.
//   ratio_* : ours / reference (the goal is below the number in the name)
// Run by hand: build-release/bench/hxr_documents_bench --benchmark_filter=Ratio
// The hour-long run writes a 230 MB file to the temporary folder.

#include <malloc.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/GenericChannel.h"
#include "core/KVEncryption.h"
#include "documents/KVFileRunFile8.h"

namespace {

constexpr int kChannels = 40;
constexpr int kSamples = 100000;   // about 64 MB
constexpr int kHourSamples = 360000; // one hour at 100 samples a second

using Clock = std::chrono::steady_clock;
using Channels = std::vector<std::unique_ptr<GenericChannel>>;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::filesystem::path BenchDir()
{
    static const std::filesystem::path dir = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "hxr-documents-bench";
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / "hxr-documents-bench", ec);
        });
        return p;
    }();
    return dir;
}

// Median, lowest and highest of the pairs' ratios as counters.
struct Ratios {
    std::vector<double> values;
    void Add(double ours, double reference) { values.push_back(reference > 0 ? ours / reference : 0.0); }
    void Report(benchmark::State &state, const std::string &name)
    {
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        state.counters[name] = median;
        state.counters[name + "_lo"] = values.front();
        state.counters[name + "_hi"] = values.back();
    }
};

Channels MakeChannels(int samples)
{
    Channels v;
    for (int c = 0; c < kChannels; ++c) {
        auto ch = std::make_unique<GenericChannel>();
        char name[32];
        std::snprintf(name, sizeof name, "Channel %d", c);
        ch->Name = name;
        std::snprintf(name, sizeof name, "C%d", c);
        ch->Abbreviation = name;
        ch->ChanID.Kind = 8;
        ch->ChanID.TypeID = static_cast<uint16_t>(c);
        ch->SetHistoryLimit(0);
        ch->SetRecorded(true);
        GenericSample s;
        for (int i = 0; i < samples; ++i) {
            s.value = c + i * 0.001;
            s.time = i * 10.0;
            ch->AddSample(&s);
        }
        v.push_back(std::move(ch));
    }
    return v;
}

void WriteAllChannels(KVFileRunFile8 &file, const Channels &channels)
{
    uint16_t position = 0;
    for (const auto &ch : channels)
        file.WriteChannel(position++, *ch);
    file.SetChannelCount(static_cast<uint32_t>(channels.size()));
}

std::filesystem::path SavedRunFile(int samples)
{
    const std::filesystem::path p = BenchDir() / ("run-" + std::to_string(samples) + ".kvl");
    if (!std::filesystem::exists(p)) {
        KVFileRunFile8 file;
        WriteAllChannels(file, MakeChannels(samples));
        file.Save(p);
    }
    return p;
}

// Opening in one pass: the channel sections decoded from the file's bytes
// straight into the channels' histories (KVFileRunFile8::LoadChannels).
Channels LoadIntoChannels(const std::filesystem::path &path, bool &ok)
{
    Channels channels;
    KVFileRunFile8 file;
    file.FileName = path;
    std::vector<std::unique_ptr<GenericChannel>> built;
    ok = file.LoadChannels(built) == 0 && !built.empty();
    for (auto &channel : built) {
        ok = ok && channel;
        channels.push_back(std::move(channel));
    }
    return channels;
}

// Opening call by call: the container loaded, every channel read from it,
// the container gone.
Channels OpenIntoChannels(const std::filesystem::path &path, bool &ok)
{
    Channels channels;
    KVFileRunFile8 file;
    file.FileName = path;
    ok = file.Load() == 0;
    uint32_t count = 0;
    ok = ok && file.GetChannelCount(count) == 0;
    for (uint32_t c = 0; ok && c < count; ++c) {
        channels.push_back(std::make_unique<GenericChannel>());
        ok = file.ReadChannel(static_cast<uint16_t>(c), *channels.back()) == 0;
    }
    return channels;
}

// The plain reference of opening: the same bytes read into a buffer.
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

// The plain reference of saving: the same bytes written to a temporary file,
// flushed to the disk and renamed over the target.
bool PlainSafeWrite(const std::filesystem::path &target, const std::vector<char> &bytes)
{
    const std::filesystem::path temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
}

// Goal: open <= 1.5 x plain read. Arguments: scrambler threads (1, or 0 for
// the default); the open in one pass (LoadChannels, 1) or call by call
// (Load and ReadChannel, 0). Two references: the bytes read into a buffer used before
// (ratio_1.5), and into a buffer of their own, as a program that opens a
// file gets new memory for what it reads (ratio_fresh): on some machines
// touching new memory costs more than reading the file.
void BM_RatioOpenVsPlainRead(benchmark::State &state)
{
    KVFileBase::SetWorkerThreads(static_cast<unsigned>(state.range(0)));
    const std::filesystem::path path = SavedRunFile(kSamples);
    std::vector<char> buffer(std::filesystem::file_size(path));
    Ratios warm, fresh;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!PlainRead(path, buffer))
            state.SkipWithError("plain read failed");
        const auto t1 = Clock::now();
        {
            std::vector<char> own(buffer.size());
            if (!PlainRead(path, own))
                state.SkipWithError("plain read failed");
        }
        const auto t2 = Clock::now();
        bool ok = false;
        Channels channels = state.range(1) ? LoadIntoChannels(path, ok) : OpenIntoChannels(path, ok);
        const auto t3 = Clock::now();
        if (!ok)
            state.SkipWithError("open failed");
        state.SetIterationTime(Seconds(t2, t3));
        warm.Add(Seconds(t2, t3), Seconds(t0, t1));
        fresh.Add(Seconds(t2, t3), Seconds(t1, t2));
        channels.clear();
    }
    warm.Report(state, "ratio_1.5");
    fresh.Report(state, "ratio_fresh");
    KVFileBase::SetWorkerThreads(0);
}

// Goal: save <= 1.2 x plain write + fdatasync + rename.
void BM_RatioSaveVsPlainSafeWrite(benchmark::State &state)
{
    KVFileBase::SetWorkerThreads(static_cast<unsigned>(state.range(0)));
    static const Channels channels = MakeChannels(kSamples);
    KVFileRunFile8 file;
    WriteAllChannels(file, channels);
    file.FileName = BenchDir() / "save.kvl";
    const std::vector<char> bytes(std::filesystem::file_size(SavedRunFile(kSamples)), 'x');
    const std::filesystem::path plain = BenchDir() / "plain.bin";
    Ratios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!PlainSafeWrite(plain, bytes))
            state.SkipWithError("plain write failed");
        const auto t1 = Clock::now();
        if (file.SaveCurrent() != 0)
            state.SkipWithError("save failed");
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_1.2");
    KVFileBase::SetWorkerThreads(0);
}

// The channel records around the file I/O: laying the histories out for a
// save (against copying the same bytes), and building them after a load.
void BM_RatioWriteChannelsVsCopy(benchmark::State &state)
{
    static const Channels channels = MakeChannels(kSamples);
    const size_t size = std::filesystem::file_size(SavedRunFile(kSamples));
    const std::vector<char> from(size, 'x');
    Ratios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::vector<char> to(from);
        benchmark::DoNotOptimize(to.data());
        const auto t1 = Clock::now();
        KVFileRunFile8 file;
        WriteAllChannels(file, channels);
        benchmark::DoNotOptimize(file.SectionCount());
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio");
}

// What the heap holds for the program, less the freed history blocks kept
// for reuse (held, but by no history).
size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd - SampleHistory::KeptBlockBytes();
}

// Goals for a one-hour run (40 channels x 360,000 samples): held in memory
// once opened <= 1.2 x its file size; closing it <= 0.25 x its open time.
void BM_RatioHourRunMemoryAndClose(benchmark::State &state)
{
    const std::filesystem::path path = SavedRunFile(kHourSamples);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    Ratios memory, close;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        const auto t0 = Clock::now();
        bool ok = false;
        Channels channels = LoadIntoChannels(path, ok);
        const auto t1 = Clock::now();
        if (!ok)
            state.SkipWithError("open failed");
        memory.Add(static_cast<double>(HeapInUse() - before), fileBytes);
        channels.clear();
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        close.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    memory.Report(state, "memory_per_file_byte_1.2");
    close.Report(state, "close_per_open_0.25");
    state.counters["file_MB"] = fileBytes / 1e6;
}

// The scrambler alone over the bytes of the 64 MB file: one stream (as each
// section was before), and the 40 sections as a batch on one thread and on
// the default threads, against a plain copy.
void BM_RatioScrambler(benchmark::State &state)
{
    // The stored bytes of a real run: decoding runs of equal bytes is a case
    // of its own (the lanes' guessed states never meet, see KVEncryption).
    const std::filesystem::path path = SavedRunFile(kSamples);
    const size_t size = std::filesystem::file_size(path);
    const size_t section = size / kChannels;
    std::vector<uint8_t> from(size), to(size);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char *>(from.data()), static_cast<std::streamsize>(size));
    std::vector<KVEncryptionStream> streams;
    for (int c = 0; c < kChannels; ++c)
        streams.push_back({from.data() + c * section, to.data() + c * section, static_cast<uint32_t>(section)});
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const bool decode = state.range(0) != 0;
    const unsigned threads =
        state.range(1) == 0 ? KVFileBase::WorkerThreads() : static_cast<unsigned>(state.range(1));
    Ratios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
        const auto t1 = Clock::now();
        const KVEncryption scrambler(key);
        if (threads == 99) {
            KVEncryption one(key);
            decode ? one.Decode(from.data(), to.data(), static_cast<uint32_t>(size))
                   : one.Encode(from.data(), to.data(), static_cast<uint32_t>(size));
        } else {
            decode ? scrambler.DecodeSeparately(streams, threads) : scrambler.EncodeSeparately(streams, threads);
        }
        benchmark::DoNotOptimize(to.data());
        const auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        ratios.Add(Seconds(t1, t2), Seconds(t0, t1));
    }
    ratios.Report(state, "ratio_vs_copy");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

} // namespace

BENCHMARK(BM_RatioOpenVsPlainRead)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioSaveVsPlainSafeWrite)->Arg(1)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioWriteChannelsVsCopy)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioHourRunMemoryAndClose)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
// Arguments: decode (1) or encode (0); threads (99: one stream of the whole size).
BENCHMARK(BM_RatioScrambler)
    ->Args({1, 99})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 99})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
