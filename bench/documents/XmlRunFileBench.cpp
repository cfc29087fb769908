// Reading an XML run file of 40 channels x 100,000 samples (about 130 MB of
// hexadecimal text) with the run-file reader, beside pugixml parsing the same
// file alone. The reader should stay within twice the bare parse.

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "documents/IORunFile8.h"
#include "tests/documents/XmlRunFileGenerator.h"

namespace {

constexpr int kChannels = 40;
constexpr int kSamples = 100000;

// The generated file, made once per process and removed at exit.
struct BenchFile {
    std::filesystem::path path;
    BenchFile()
    {
        path = std::filesystem::temp_directory_path() / ("hxr_bench_" + std::to_string(getpid()) + ".rf08");
        xmltest::WriteRunFile8(path, xmltest::MakeRunFile8(xmltest::GenRamps(kChannels, kSamples)));
    }
    ~BenchFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const std::filesystem::path &File()
{
    static BenchFile file;
    return file.path;
}

double ParseAloneSeconds()
{
    auto t0 = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_file(File().c_str());
    benchmark::DoNotOptimize(result.status);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Load and read every channel; the channels are freed outside the timing.
double ReaderSeconds(std::vector<IORunFile8::RunChannel> &channels)
{
    auto t0 = std::chrono::steady_clock::now();
    IORunFile8 reader;
    reader.SetFileName(File());
    if (reader.Load() == 0) {
        double start = 0, stop = 0;
        reader.ReadRun(start, stop, channels);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PugixmlParseAlone(benchmark::State &state)
{
    File();
    for (auto _ : state)
        state.SetIterationTime(ParseAloneSeconds());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(File())));
}

void BM_RunFileReader(benchmark::State &state)
{
    File();
    for (auto _ : state) {
        std::vector<IORunFile8::RunChannel> channels;
        state.SetIterationTime(ReaderSeconds(channels));
        if (channels.size() != kChannels || channels[0].channel->GetHistory()->Count() != kSamples)
            state.SkipWithError("the reader did not read the whole run");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(File())));
}

// Both in turn, as the ratio of the reader's time to the bare parse: the
// median, lowest and highest of the pairs, and the ratio of the sums.
void BM_ReaderOverParse(benchmark::State &state)
{
    File();
    double parse = 0, read = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double p = ParseAloneSeconds();
        std::vector<IORunFile8::RunChannel> channels;
        double r = ReaderSeconds(channels);
        parse += p;
        read += r;
        if (p > 0)
            ratios.push_back(r / p);
        state.SetIterationTime(r);
    }
    state.counters["ratio"] = parse > 0 ? read / parse : 0;
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        state.counters["ratio_median"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        state.counters["ratio_lo"] = ratios.front();
        state.counters["ratio_hi"] = ratios.back();
    }
}

// What the channel model alone costs for the same run: the sample records
// are laid into each channel's history, then the extremes are recomputed.
// The reader can be no faster than the parse plus this.
void BM_SampleHistoriesAlone(benchmark::State &state)
{
    std::vector<uint8_t> records = xmltest::GenSampleBytes(xmltest::GenRamps(1, kSamples)[0].samples);
    for (auto _ : state) {
        std::vector<std::unique_ptr<GenericChannel>> channels;
        auto t0 = std::chrono::steady_clock::now();
        for (int c = 0; c < kChannels; ++c) {
            auto history = std::make_unique<KVListT<GenericSample>>();
            RecordsToSamples(history.get(), records.data(), kSamples);
            channels.push_back(std::make_unique<GenericChannel>());
            channels.back()->SetSamples(history.release());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

} // namespace

BENCHMARK(BM_SampleHistoriesAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PugixmlParseAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RunFileReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderOverParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
