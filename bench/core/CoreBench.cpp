// Throughput of the channel model and the CRC-32.
//   bench_core --benchmark_filter=Crc
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include <zlib.h>

#include "core/CCrc32Dynamic.h"
#include "core/ChannelFactory.h"

namespace {

// Samples added to one channel by one thread, under its lock, as a module task does.
void BM_AddSampleOneChannel(benchmark::State &state)
{
    GenericChannel channel;
    channel.SetLongHistory(true);
    GenericSample s;
    for (auto _ : state) {
        s.value += 1.0;
        s.time += 10.0;
        // The lock is taken inside the timed loop, so each measured item is one lock, one add and
        // one unlock, with no other thread competing.
        std::lock_guard guard(channel);
        channel.AddSample(&s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleOneChannel);

// 50 channels shared by 5 threads: each thread feeds its own 10 channels.
ChannelFactory *g_factory = nullptr;
// Written by thread 0 before its loop and only read by the threads inside theirs.
std::vector<GenericChannel *> g_channels;

void BM_AddSample50ChannelsFiveThreads(benchmark::State &state)
{
    // The library holds all threads at a barrier on entering the loop, so thread 0 has finished
    // this setup before any thread indexes the list.
    if (state.thread_index() == 0) {
        g_factory = new ChannelFactory;
        // The function may run several times while the iteration count is being settled; without
        // this, indexes 0 to 49 would still pick the previous run's channels.
        g_channels.clear();
        for (int i = 0; i < 50; ++i) {
            GenericChannel *ch = g_factory->CreateChannel();
            ch->SetLongHistory(true);
            g_channels.push_back(ch);
        }
    }
    GenericSample s;
    // Thread 3 gets channels 30 to 39. Five threads use up the 50 exactly, so raising the thread
    // count needs more channels above.
    const int first = state.thread_index() * 10;
    int next = 0;
    for (auto _ : state) {
        GenericChannel *ch = g_channels[first + next];
        next = (next + 1) % 10;
        s.value += 1.0;
        // One sample serves the thread's ten channels in rotation, so any one channel sees times
        // 100 apart.
        s.time += 10.0;
        std::lock_guard guard(*ch);
        ch->AddSample(&s);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete g_factory;
        g_factory = nullptr;
    }
}
BENCHMARK(BM_AddSample50ChannelsFiveThreads)->Threads(5)->UseRealTime();

// FindMatching over 2,000 channels (40 modules of 50 channels each).
void BM_FactoryFindByFileKey(benchmark::State &state)
{
    ChannelFactory factory;
    for (int m = 0; m < 40; ++m)
        for (int c = 0; c < 50; ++c) {
            GenericChannel *ch = factory.CreateChannel();
            ch->ChanID.Kind = 8;
            ch->ChanID.Index = static_cast<uint16_t>(m);
            ch->ChanID.ParamID = static_cast<uint32_t>(c + 1);
            ch->ChanID.FileKey = static_cast<uint32_t>(m + 1);
            ch->SetActive(c % 2 == 0);
        }
    uint32_t key = 0;
    for (auto _ : state) {
        ChannelID filter;
        // Cycles through keys 1 to 40, the ones assigned above: key 39 gives 40, and key 40 gives
        // 1 again.
        filter.FileKey = key % 40 + 1;
        ++key;
        // A new list per lookup keeps matches from piling up; building and destroying it is part
        // of the measured time.
        KVListT<GenericChannel> found;
        factory.FindMatching(&found, filter, ChannelFactory::kMaskActiveOrInUse);
        benchmark::DoNotOptimize(found.Count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FactoryFindByFileKey);

std::vector<uint8_t> &CrcBuffer()
{
    static std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(64u << 20);
        uint32_t x = 1;
        for (auto &v : b) {
            x = x * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods; the first byte is 1015568748 >> 24 = 60.
            v = static_cast<uint8_t>(x >> 24);
        }
        return b;
    }();
    return buffer;
}

void BM_Crc32Ours64MiB(benchmark::State &state)
{
    // Fetched ahead of the loop, so filling the buffer on first use is not timed.
    const auto &buffer = CrcBuffer();
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    for (auto _ : state) {
        crc.Calculate(buffer.data(), static_cast<uint32_t>(buffer.size()), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32Ours64MiB)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib64MiB(benchmark::State &state)
{
    const auto &buffer = CrcBuffer();
    for (auto _ : state) {
        uLong value = crc32(0L, buffer.data(), static_cast<uInt>(buffer.size()));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32Zlib64MiB)->Unit(benchmark::kMillisecond);

} // namespace

