// Reading an XML run file of 8000 channels of one sample each with the
// run-file reader, beside pugixml parsing the same file alone. The channel
// list is walked once, so the reader's time grows with the channel count as
// the parse does: the ratio stays near that of a run of few channels.
// parse_ms and read_ms: the two parts' times, each a mean over the
// iterations.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "documents/IORunFile8.h"
#include "tests/documents/XmlRunFileGenerator.h"

namespace {

constexpr int kChannels = 8000;

struct ChannelsFile {
    std::filesystem::path path;
    ChannelsFile()
    {
        path = std::filesystem::temp_directory_path() / ("hxr_bench_channels_" + std::to_string(getpid()) + ".rf08");
        xmltest::WriteRunFile8(path, xmltest::MakeRunFile8(xmltest::GenRamps(kChannels, 1)));
    }
    ~ChannelsFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const std::filesystem::path &File()
{
    static ChannelsFile file;
    return file.path;
}

void BM_ManyChannelsReaderOverParse(benchmark::State &state)
{
    File();
    double parse = 0, read = 0;
    for (auto _ : state) {
        // Each part starts from a heap given back to the system, as a file
        // opened once does: otherwise whichever runs second reuses the
        // pages the other freed and looks cheaper than it is.
        malloc_trim(0);
        auto t0 = std::chrono::steady_clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(File().c_str()).status);
        }
        malloc_trim(0);
        auto t1 = std::chrono::steady_clock::now();
        std::vector<IORunFile8::RunChannel> channels;
        IORunFile8 reader;
        reader.SetFileName(File());
        double start = 0, stop = 0;
        if (reader.Load() != 0 || reader.ReadRun(start, stop, channels) != 0 || channels.size() != kChannels)
            state.SkipWithError("the reader did not read the whole run");
        auto t2 = std::chrono::steady_clock::now();
        parse += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio"] = parse > 0 ? read / parse : 0;
    state.counters["parse_ms"] = parse * 1000 / static_cast<double>(state.iterations());
    state.counters["read_ms"] = read * 1000 / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_ManyChannelsReaderOverParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
