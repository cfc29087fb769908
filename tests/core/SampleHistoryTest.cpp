#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "core/GenericChannel.h"
#include "core/SampleHistory.h"

namespace {

// The pointer list's behaviour, kept head first: what the history must match.
struct Reference {
    int32_t limit = 0;
    std::deque<GenericSample> items; // head first

    void AddFirst(const GenericSample &s)
    {
        if (limit > 0)
            while (static_cast<int32_t>(items.size()) >= limit && !items.empty())
                items.pop_back();
        items.push_front(s);
    }
    void Add(const GenericSample &s)
    {
        if (limit > 0)
            while (static_cast<int32_t>(items.size()) >= limit && !items.empty())
                items.pop_front();
        items.push_back(s);
    }
};

void ExpectSame(SampleHistory &history, const Reference &ref, const char *what)
{
    ASSERT_EQ(history.Count(), static_cast<int32_t>(ref.items.size())) << what;
    // Random access, the cursor walk and the runs of memory all agree.
    int32_t i = 0;
    for (GenericSample *s = history.First(); s; s = history.Next(), ++i) {
        ASSERT_EQ(s->value, ref.items[static_cast<size_t>(i)].value) << what << " at " << i;
        ASSERT_EQ(s->time, ref.items[static_cast<size_t>(i)].time) << what << " at " << i;
        ASSERT_EQ(history.Get(i), s) << what << " at " << i;
    }
    EXPECT_EQ(i, history.Count()) << what;
    std::vector<double> tailFirst;
    history.ForEachRun([&](const GenericSample *s, size_t n) {
        for (size_t k = 0; k < n; ++k)
            tailFirst.push_back(s[k].value);
    });
    std::vector<double> expected;
    for (auto it = ref.items.rbegin(); it != ref.items.rend(); ++it)
        expected.push_back(it->value);
    EXPECT_EQ(tailFirst, expected) << what;
    if (!ref.items.empty()) {
        EXPECT_EQ(history.PeekFirst()->value, ref.items.front().value) << what;
        EXPECT_EQ(history.PeekLast()->value, ref.items.back().value) << what;
    } else {
        EXPECT_EQ(history.PeekFirst(), nullptr) << what;
        EXPECT_EQ(history.PeekLast(), nullptr) << what;
    }
}

} // namespace

// Ring, blocks and the change between them, against the list it replaces:
// adds at both ends, capacities raised, lowered, set to unbounded and back,
// across many block boundaries.
TEST(SampleHistory, MatchesThePointerListThroughEveryCapacityChange)
{
    std::mt19937 rng(27);
    SampleHistory history;
    Reference ref;
    const int32_t limits[] = {0, 5, 20, 1, 3, 0, 7, 0, 20, 5000, 0};
    double next = 0;
    for (int32_t limit : limits) {
        history.SetLimit(limit);
        ref.limit = limit;
        ExpectSame(history, ref, "after a capacity change");
        const int adds = limit == 0 ? 9000 : 3 * limit + 10;
        for (int k = 0; k < adds; ++k) {
            const GenericSample s{next, next * 10};
            next += 1;
            switch (rng() % 4) {
            case 0: history.AddFirst(new GenericSample(s)); ref.AddFirst(s); break;
            case 1: history.Add(new GenericSample(s)); ref.Add(s); break;
            default: history.AddNewest(s); ref.AddFirst(s); break;
            }
        }
        ExpectSame(history, ref, "after adds");
    }
    history.Clear(true);
    ref.items.clear();
    ExpectSame(history, ref, "after Clear");
}

TEST(SampleHistory, RecordsGoInAndOutInFileOrder)
{
    // Three records, oldest first, written out from the layout: value then
    // time, little-endian 64-bit reals.
    const uint8_t records[48] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x40, // 1, 10
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x40, // 2, 20
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x40, // -3, 30
    };
    for (int32_t limit : {0, 2}) {
        SampleHistory history;
        history.SetLimit(limit);
        history.AddNewestRecords(records, 3);
        if (limit == 0) {
            ASSERT_EQ(history.Count(), 3);
            EXPECT_EQ(history.PeekFirst()->value, -3.0);
            EXPECT_EQ(history.PeekFirst()->time, 30.0);
            EXPECT_EQ(history.PeekLast()->value, 1.0);
            uint8_t out[48] = {};
            history.WriteRecordsTailFirst(out);
            EXPECT_EQ(std::memcmp(out, records, sizeof out), 0);
        } else {
            // As three adds at the head: the capacity keeps the newest two.
            ASSERT_EQ(history.Count(), 2);
            EXPECT_EQ(history.PeekFirst()->value, -3.0);
            EXPECT_EQ(history.PeekLast()->value, 2.0);
        }
    }

    // Many blocks' worth, in and out unchanged.
    std::vector<uint8_t> many(16 * 10000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint8_t>(i * 13 + 1);
    SampleHistory big;
    big.AddNewestRecords(many.data(), 4000);
    big.AddNewestRecords(many.data() + 16 * 4000, 6000);
    ASSERT_EQ(big.Count(), 10000);
    std::vector<uint8_t> back(many.size());
    big.WriteRecordsTailFirst(back.data());
    EXPECT_EQ(back, many);
}

// Records written by the caller into the history's memory end as the same
// samples as records copied in, in a ring and across blocks, after samples
// already there; each stretch asked for fits the history's memory.
TEST(SampleHistory, FilledRecordsEqualCopiedRecords)
{
    std::vector<uint8_t> many(16 * 10000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint8_t>(i * 29 + 7);
    for (int32_t limit : {0, 3000}) {
        SampleHistory copied, filled;
        copied.SetLimit(limit);
        filled.SetLimit(limit);
        copied.AddNewestRecords(many.data(), 100);
        filled.AddNewestRecords(many.data(), 100);
        size_t offered = 0, calls = 0;
        copied.AddNewestRecords(many.data() + 16 * 100, 9900);
        filled.FillNewestRecords(9900, [&](uint8_t *records, size_t n) {
            ASSERT_LE(n, 4096u);
            std::memcpy(records, many.data() + 16 * (100 + offered), 16 * n);
            offered += n;
            ++calls;
        });
        EXPECT_EQ(offered, 9900u) << limit;
        EXPECT_GE(calls, 3u) << "stretches end at the blocks' ends";
        ASSERT_EQ(filled.Count(), copied.Count()) << limit;
        std::vector<uint8_t> a(16 * copied.Size()), b(16 * filled.Size());
        copied.WriteRecordsTailFirst(a.data());
        filled.WriteRecordsTailFirst(b.data());
        EXPECT_EQ(a, b) << limit;
    }
}

TEST(SampleHistory, ChannelHistoryStaysOneBlockRowForAWholeRun)
{
    // A recorded run keeps every sample newest first, and its extremes are
    // recomputed over all of them.
    GenericChannel channel;
    channel.SetHistoryLimit(0);
    channel.SetRecorded(true);
    for (int i = 0; i < 20000; ++i) {
        GenericSample s{static_cast<double>(i % 1000) - 500.0, static_cast<double>(i)};
        channel.AddSample(&s);
    }
    channel.SetSamples(nullptr);
    EXPECT_EQ(channel.GetHistory()->Count(), 20000);
    EXPECT_EQ(channel.LastSample()->time, 19999.0);
    EXPECT_EQ(channel.GetMaxValue(), 499.0);
    EXPECT_EQ(channel.GetMinValue(), -500.0);
    // Back to the short history: all stay until the next sample, then five.
    channel.SetLongHistory(false);
    EXPECT_EQ(channel.GetHistory()->Count(), 20000);
    GenericSample s{1.0, 20000.0};
    channel.AddSample(&s);
    ASSERT_EQ(channel.GetHistory()->Count(), 5);
    EXPECT_EQ(channel.LastSample()->time, 20000.0);
    EXPECT_EQ(channel.GetHistory()->PeekLast()->time, 19996.0);
}

TEST(SampleHistoryBlocks, FreedBlocksAreKeptAndTheNextHistoryReadsOnlyItsOwnSamples)
{
    // Counted while the old history holds its blocks: it may have taken
    // blocks kept by the tests before.
    size_t keptBefore = 0;
    {
        SampleHistory old;
        old.SetLimit(0);
        for (int i = 0; i < 3 * 4096; ++i)
            old.AddNewest(GenericSample{-1.0, -1.0});
        keptBefore = SampleHistory::KeptBlockBytes();
    }
    const size_t keptAfter = SampleHistory::KeptBlockBytes();
    EXPECT_GE(keptAfter, std::min(keptBefore + 3 * 4096 * sizeof(GenericSample), SampleHistory::kKeptBlockBytes));
    EXPECT_LE(keptAfter, SampleHistory::kKeptBlockBytes);

    SampleHistory fresh;
    fresh.SetLimit(0);
    for (int i = 0; i < 5000; ++i)
        fresh.AddNewest(GenericSample{double(i), double(i) * 10});
    EXPECT_LT(SampleHistory::KeptBlockBytes(), keptAfter) << "the new history took kept blocks";
    ASSERT_EQ(fresh.Count(), 5000);
    size_t seen = 0;
    double expect = 0;
    fresh.ForEachRun([&](const GenericSample *s, size_t n) {
        for (size_t i = 0; i < n; ++i, ++seen, expect += 1) {
            EXPECT_EQ(s[i].value, expect);
            EXPECT_EQ(s[i].time, expect * 10);
        }
    });
    EXPECT_EQ(seen, 5000u);
}

TEST(SampleHistoryBlocks, AnUnboundedHistoryOfAFewSamplesHoldsNoBlockAndOneOfManyDoes)
{
    // A run of thousands of channels of a sample or two each held a 64 KiB
    // block for each channel. A freed block goes to the kept store, so the
    // store shows whether a history held one.
    // Counted while the history lives: it may take a block kept before.
    const auto keptAfterOne = [](int samples) {
        size_t during = 0;
        {
            SampleHistory history;
            history.SetLimit(0);
            for (int i = 0; i < samples; ++i)
                history.AddNewest(GenericSample{double(i), double(i)});
            EXPECT_EQ(history.Count(), samples);
            EXPECT_EQ(history.PeekLast()->value, 0.0);
            EXPECT_EQ(history.PeekFirst()->value, double(samples - 1));
            during = SampleHistory::KeptBlockBytes();
        }
        return SampleHistory::KeptBlockBytes() - during;
    };
    EXPECT_EQ(keptAfterOne(1), 0u);
    EXPECT_EQ(keptAfterOne(200), 0u);
    if (SampleHistory::KeptBlockBytes() + 4096 * sizeof(GenericSample) <= SampleHistory::kKeptBlockBytes)
        EXPECT_EQ(keptAfterOne(300), 4096 * sizeof(GenericSample)) << "past the small ring it is a block row";

    // Records read into an empty history: a short blob stays in the ring, a
    // long one goes straight to blocks; both in file order.
    for (size_t count : {3u, 5000u}) {
        std::vector<uint8_t> records(count * GenericSample::kStoredSize);
        for (size_t i = 0; i < count; ++i) {
            const GenericSample s{double(i), double(i) * 2};
            std::memcpy(records.data() + i * GenericSample::kStoredSize, &s.value, 8);
            std::memcpy(records.data() + i * GenericSample::kStoredSize + 8, &s.time, 8);
        }
        SampleHistory history;
        history.SetLimit(0);
        history.AddNewestRecords(records.data(), count);
        ASSERT_EQ(history.Size(), count);
        std::vector<uint8_t> back(records.size());
        history.WriteRecordsTailFirst(back.data());
        EXPECT_EQ(back, records) << count;
    }
}
