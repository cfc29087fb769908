// Saving and opening a binary run file of 40 channels with 100,000 samples
// each (about 64 MB), beside plain stream I/O of the same number of bytes.
// Run by hand: build/bench/hxr_documents_bench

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
constexpr int kSamples = 100000;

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

// The recorded channels, built once.
const std::vector<std::unique_ptr<GenericChannel>> &Channels()
{
    static const std::vector<std::unique_ptr<GenericChannel>> channels = [] {
        std::vector<std::unique_ptr<GenericChannel>> v;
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
            GenericSample s;
            for (int i = 0; i < kSamples; ++i) {
                s.value = c + i * 0.001;
                s.time = i * 10.0;
                ch->AddSample(&s);
            }
            v.push_back(std::move(ch));
        }
        return v;
    }();
    return channels;
}

void WriteAllChannels(KVFileRunFile8 &file)
{
    uint16_t position = 0;
    for (const auto &ch : Channels())
        file.WriteChannel(position++, *ch);
    file.SetChannelCount(kChannels);
}

std::filesystem::path SavedRunFile()
{
    static const std::filesystem::path path = [] {
        std::filesystem::path p = BenchDir() / "open.kvl";
        KVFileRunFile8 file;
        WriteAllChannels(file);
        file.Save(p);
        return p;
    }();
    return path;
}

size_t RunFileBytes()
{
    return static_cast<size_t>(std::filesystem::file_size(SavedRunFile()));
}

void BM_RunFileSave(benchmark::State &state)
{
    KVFileRunFile8 file;
    WriteAllChannels(file);
    file.FileName = BenchDir() / "save.kvl";
    for (auto _ : state)
        if (file.SaveCurrent() != 0)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RunFileBytes()));
}

void BM_RunFileOpen(benchmark::State &state)
{
    KVFileRunFile8 file;
    file.FileName = SavedRunFile();
    for (auto _ : state)
        if (file.Load() != 0)
            state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RunFileBytes()));
}

void BM_PlainWrite(benchmark::State &state)
{
    const std::vector<char> bytes(RunFileBytes(), 'x');
    const std::filesystem::path p = BenchDir() / "plain.bin";
    for (auto _ : state) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_PlainRead(benchmark::State &state)
{
    const size_t size = RunFileBytes();
    std::vector<char> bytes(size);
    for (auto _ : state) {
        std::ifstream in(SavedRunFile(), std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        benchmark::DoNotOptimize(bytes.data());
        if (!in)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The channel records around the file I/O: laying the histories out, and
// rebuilding them as channel histories after opening.
void BM_RunFileWriteChannels(benchmark::State &state)
{
    Channels();
    for (auto _ : state) {
        KVFileRunFile8 file;
        WriteAllChannels(file);
        benchmark::DoNotOptimize(file.SectionCount());
    }
}

void BM_RunFileReadChannels(benchmark::State &state)
{
    KVFileRunFile8 file;
    file.FileName = SavedRunFile();
    file.Load();
    for (auto _ : state) {
        for (uint16_t c = 0; c < kChannels; ++c) {
            GenericChannel ch;
            if (file.ReadChannel(c, ch) != 0)
                state.SkipWithError("read failed");
        }
    }
}

// The share of saving and opening spent scrambling and unscrambling the
// channel sections (the core's KVEncryption over the same number of bytes).
void BM_ScrambleEncode(benchmark::State &state)
{
    std::vector<uint8_t> bytes(RunFileBytes(), 0x5A);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        KVEncryption scrambler(key);
        scrambler.Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_ScrambleDecode(benchmark::State &state)
{
    std::vector<uint8_t> bytes(RunFileBytes(), 0x5A);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        KVEncryption scrambler(key);
        scrambler.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_RunFileSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunFileOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrambleEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrambleDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunFileWriteChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunFileReadChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
