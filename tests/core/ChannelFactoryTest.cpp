/*
 * Exercises the factory that creates channels, finds them by identity and state, and retires them.
 * The fixture fills a factory from a table, and Names turns a search into a comma-separated
 * string, so one comparison checks both the selection and its order. Retiring takes a channel out
 * of later searches but leaves the object usable for holders of its pointer. The last test runs
 * producers and a consumer on threads, with separate locks for the factory and for each channel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/ChannelFactory.h"

namespace {

// One row describes one channel. inUse stands apart from flags because that state is driven by
// AddUse and not by the flag word.
struct ChannelSetup {
    const char *name;
    uint16_t kind;
    uint16_t index;
    uint16_t typeId;
    uint32_t paramId;
    uint32_t fileKey;
    uint32_t flags;
    bool inUse;
};

// Two drum instances, an engine-RPM module, a replayed drum channel.
const ChannelSetup kChannels[] = {
    {"drum1-speed", 8, 1, 1, 1, 100, GenericChannel::kFlagEnabled | GenericChannel::kFlagControllable, false},
    {"drum1-force", 8, 1, 2, 2, 100, GenericChannel::kFlagLoggable, true},
    {"drum2-speed", 8, 2, 1, 1, 200, GenericChannel::kFlagEnabled | GenericChannel::kFlagLoggable, false},
    {"rpm", 10, 1, 1, 7, 300, 0, false},
    {"replay-speed", 8, 1, 1, 1, 900, GenericChannel::kFlagFromFile, false},
};

class ChannelFactoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const ChannelSetup &s : kChannels) {
            GenericChannel *ch = factory.CreateChannel();
            ch->Name = s.name;
            ch->ChanID.Kind = s.kind;
            ch->ChanID.Index = s.index;
            ch->ChanID.TypeID = s.typeId;
            ch->ChanID.ParamID = s.paramId;
            ch->ChanID.FileKey = s.fileKey;
            // The first word is the kind, so the four channels of kind 8 share one source and only
            // rpm has another. A search by source therefore finds both drums and the replayed
            // channel.
            ch->ChanID.Source.SetWords(s.kind, 0xA1B2C3D4, 0, 0);
            ch->SetFlags(s.flags);
            if (s.inUse)
                ch->AddUse();
        }
    }

    // Joins the matches in list order. The list holds the factory's own channels, so it must not
    // be cleared with deletion: later searches and retirements use the same objects.
    std::string Names(const ChannelID &filter, uint16_t mask)
    {
        KVListT<GenericChannel> found;
        factory.FindMatching(&found, filter, mask);
        std::string names;
        for (GenericChannel *ch = found.First(); ch; ch = found.Next())
            names += (names.empty() ? "" : ",") + ch->Name;
        return names;
    }

    ChannelFactory factory;
};

} // namespace

TEST_F(ChannelFactoryFixture, FindMatchingByFilterAndMask)
{
    KVGUID drumSource;
    drumSource.SetWords(8, 0xA1B2C3D4, 0, 0);
    KVGUID lowerSource;
    lowerSource.SetText(drumSource.GetText().substr(0, 16) + "d4c3b2a100000000");
    KVGUID unknown;
    unknown.SetWords(1, 2, 3, 4);

    struct Case {
        const char *what;
        ChannelID filter;
        uint16_t mask;
        const char *expected;
    };
    // Builds a filter with a null source. A field left at zero places no restriction, so id(8, 2,
    // 0, 0, 0) asks only for kind 8 and index 2.
    auto id = [](uint16_t kind, uint16_t index, uint16_t typeId, uint32_t paramId, uint32_t fileKey) {
        ChannelID f;
        f.Kind = kind;
        f.Index = index;
        f.TypeID = typeId;
        f.ParamID = paramId;
        f.FileKey = fileKey;
        return f;
    };
    ChannelID bySource;
    bySource.Source = drumSource;
    ChannelID byLower;
    byLower.Source = lowerSource;
    ChannelID byUnknown;
    byUnknown.Source = unknown;
    ChannelID byZeroText;
    byZeroText.Source.SetText("00000000000000000000000000000000");

    // Filter fields and mask bits must hold together. With kind 8 and 0x1 | 0x4, drum1-speed is
    // enabled but not loggable and drops out, drum1-force passes as loggable and in use, and
    // drum2-speed as loggable and enabled. Bit 0x4 alone is an either-or: drum1-force matches
    // through its use count without being enabled.
    const Case cases[] = {
        {"fresh filter matches all in creation order", ChannelID(), 0,
         "drum1-speed,drum1-force,drum2-speed,rpm,replay-speed"},
        {"kind only", id(8, 0, 0, 0, 0), 0, "drum1-speed,drum1-force,drum2-speed,replay-speed"},
        {"kind and instance", id(8, 2, 0, 0, 0), 0, "drum2-speed"},
        {"type id", id(0, 0, 2, 0, 0), 0, "drum1-force"},
        {"parameter id", id(0, 0, 0, 7, 0), 0, "rpm"},
        {"file key", id(0, 0, 0, 0, 100), 0, "drum1-speed,drum1-force"},
        {"source text", bySource, 0, "drum1-speed,drum1-force,drum2-speed,replay-speed"},
        {"lower-case source finds nothing", byLower, 0, ""},
        {"unknown source", byUnknown, 0, ""},
        {"all-zero source text is null", byZeroText, 0, "drum1-speed,drum1-force,drum2-speed,rpm,replay-speed"},
        {"loggable", ChannelID(), 0x1, "drum1-force,drum2-speed"},
        {"from file", ChannelID(), 0x2, "replay-speed"},
        {"enabled or in use", ChannelID(), 0x4, "drum1-speed,drum1-force,drum2-speed"},
        {"controllable", ChannelID(), 0x8, "drum1-speed"},
        {"mask bits combine", id(8, 0, 0, 0, 0), 0x1 | 0x4, "drum1-force,drum2-speed"},
        {"no match", id(4, 0, 0, 0, 0), 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Names(c.filter, c.mask), c.expected) << c.what;
}

TEST_F(ChannelFactoryFixture, RetireMatchingTakesOnlyOneOwnersChannels)
{
    ChannelID owner;
    owner.FileKey = 100;
    // The file key tells owners apart. replay-speed equals drum1-speed in kind, index, type,
    // parameter and source, yet stays because its key is 900 and not 100.
    EXPECT_EQ(factory.RetireMatching(owner, 0), 2);
    EXPECT_EQ(Names(ChannelID(), 0), "drum2-speed,rpm,replay-speed");
    EXPECT_EQ(factory.RetireMatching(owner, 0), 0);
}

TEST_F(ChannelFactoryFixture, RetiredChannelStaysValidAndIsNeverFoundAgain)
{
    KVListT<GenericChannel> found;
    ChannelID rpm;
    rpm.Kind = 10;
    factory.FindMatching(&found, rpm, 0);
    GenericChannel *ch = found.PeekFirst();
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(factory.RetireChannel(ch));
    // The first call already took the channel out of the factory, so a second one finds nothing to
    // retire and reports false. Reading ch here relies on retirement not freeing it.
    EXPECT_FALSE(factory.RetireChannel(ch));
    EXPECT_EQ(Names(rpm, 0), "");
    // Still usable: a view or replay record may hold it.
    GenericSample s{4.5, 1.0};
    ch->AddSample(&s);
    EXPECT_EQ(ch->LastSample()->value, 4.5);
    EXPECT_EQ(ch->Name, "rpm");
}

TEST(ChannelFactory, RetireChannelOfAStrangerChangesNothing)
{
    ChannelFactory factory;
    factory.CreateChannel();
    GenericChannel stranger;
    // Both channels are freshly built and carry the same empty identity, so retirement has to go
    // by the object itself. A match by identity would remove the factory's own channel here.
    EXPECT_FALSE(factory.RetireChannel(&stranger));
    EXPECT_FALSE(factory.RetireChannel(nullptr));
    KVListT<GenericChannel> found;
    factory.FindMatching(&found, ChannelID(), 0);
    EXPECT_EQ(found.Count(), 1);
}

// Four producers each feed their own channel 2000 samples while a consumer keeps searching and
// reading. The consumer only records whether what it saw was in order; the checks run after the
// threads have joined.
TEST(ChannelFactory, ProducersOnWorkerThreadsWhileAConsumerReads)
{
    ChannelFactory factory;
    constexpr int kProducers = 4;
    constexpr int kSamples = 2000;
    std::vector<GenericChannel *> channels;
    for (int i = 0; i < kProducers; ++i) {
        GenericChannel *ch = factory.CreateChannel();
        ch->ChanID.Kind = 8;
        ch->ChanID.Index = static_cast<uint16_t>(i + 1);
        ch->SetActive(true);
        // Long history raises the capacity from 5 to 20, which the final count of 20 depends on.
        ch->SetLongHistory(true);
        channels.push_back(ch);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kSamples; ++i) {
                // Time is ten times the value, so the consumer can tell a half-written sample from
                // a whole one. The steady spacing of 10 also gives the update rate checked at the
                // end.
                GenericSample s{double(i), double(i) * 10};
                // An add can delete the oldest sample and changes the list, so it must not overlap
                // with a reader of the same channel.
                std::lock_guard guard(*channels[p]);
                channels[p]->AddSample(&s);
            }
        });
    // A view: find by filter under the factory's lock, read the newest
    // samples under each channel's lock; values only ever grow.
    std::vector<double> last(kProducers, 0);
    // A plain bool is enough: only the consumer writes it, and the main thread reads it after the
    // join.
    bool ordered = true;
    std::thread consumer([&] {
        while (!done) {
            ChannelID drums;
            drums.Kind = 8;
            // The factory's lock is taken first and a channel's lock inside it. Producers hold
            // only a channel's lock, so the two sides cannot wait on each other in a circle.
            std::lock_guard factoryGuard(factory);
            KVListT<GenericChannel> found;
            factory.FindMatching(&found, drums, 0x4);
            for (GenericChannel *ch = found.First(); ch; ch = found.Next()) {
                std::lock_guard guard(*ch);
                // The result is null until the producer has added its first sample. The pointer is
                // used only under the channel's lock, since later adds may delete the sample.
                if (GenericSample *s = ch->LastSample()) {
                    // Indexes were given out as i + 1, because zero in a filter means no
                    // restriction; subtracting 1 gives the slot in last.
                    const int i = ch->ChanID.Index - 1;
                    if (s->value < last[i] || s->time != s->value * 10)
                        ordered = false;
                    last[i] = s->value;
                }
            }
        }
    });
    for (auto &t : producers)
        t.join();
    // Set only after the producers have finished, so the consumer reads alongside them for their
    // whole run and then leaves its loop.
    done = true;
    consumer.join();
    EXPECT_TRUE(ordered);
    for (GenericChannel *ch : channels) {
        // The history holds just the newest 20 samples, 1981 to 2000, while the lowest value is
        // still 1: extremes cover what was received, not what is kept.
        EXPECT_EQ(ch->GetHistory()->Count(), 20);
        EXPECT_EQ(ch->LastSample()->value, kSamples);
        EXPECT_EQ(ch->GetMaxValue(), kSamples);
        EXPECT_EQ(ch->GetMinValue(), 1);
        EXPECT_EQ(ch->UpdateRate, 10.0f);
    }
}
