/*
 * Checks the replay of recorded channels. Adding a channel creates a copy in the channel factory,
 * marked with its file's token and carrying the recording as a replay item; the caller's channel
 * is left alone. Each new replay time then looks up or computes one value per recording and makes
 * it the copy's newest sample. Closing a file removes the copies by token, and destroying the
 * replay removes the rest. The last test reaches the same object through the plug-in manager.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/PluginManager.h"
#include "runs/DIReplay.h"
#include "runs/PLDIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "tests/support/FakeCore.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Samples = std::vector<GenericSample>;

// The expected time is that of the sample returned, which differs from the position asked for when
// a recorded sample is passed on as it stands.
struct PositionCase {
    const char *what;
    Samples samples;
    double t;
    bool interpolate;
    bool found;
    double value;
    double time;
};

TEST(DIReplaySampleAt, TableOfReplayPositions)
{
    // Samples are written value first, then time in ms. Interpolating at 25 gives 10 + 10 x 25 /
    // 100 = 12.5; carried on along the end pairs, the line gives 5 at -50 and 60 at 300.
    const Samples line{{10, 0}, {20, 100}, {40, 200}};
    const Samples nanMiddle{{10, 0}, {kNaN, 100}, {30, 200}};
    // A position lies between a pair of neighbours, and outside the recording the nearest pair is
    // used. Without interpolation the first of the pair counts, which is why 300 gives the
    // second-to-last sample. A neighbour that is NaN or infinite rules out a line, so the first is
    // returned with its own time. In the overflow row the difference of the values, 2e308, exceeds
    // a double and the result falls back to 0.
    const std::vector<PositionCase> cases{
        {"exact, interpolating", line, 100, true, true, 20, 100},
        {"exact, not interpolating", line, 200, false, true, 40, 200},
        {"between, interpolating", line, 25, true, true, 12.5, 25},
        {"between, not interpolating: the sample before, its own time", line, 25, false, true, 10, 0},
        {"before the first, interpolating: along the first two", line, -50, true, true, 5, -50},
        {"before the first, not interpolating: the first", line, -50, false, true, 10, 0},
        {"after the last, interpolating: along the last two", line, 300, true, true, 60, 300},
        {"after the last, not interpolating: the second-to-last", line, 300, false, true, 20, 100},
        {"NaN second neighbour: the first as it stands", nanMiddle, 50, true, true, 10, 0},
        {"NaN first neighbour: shown as it stands", nanMiddle, 150, true, true, kNaN, 100},
        {"infinite neighbour", Samples{{10, 0}, {kInf, 100}}, 50, true, true, 10, 0},
        {"one sample, before it", Samples{{7, 50}}, 0, true, true, 7, 50},
        {"one sample, after it", Samples{{7, 50}}, 99, true, true, 7, 50},
        {"empty recording", Samples{}, 10, true, false, 0, 0},
        {"equal neighbour times: the second's value", Samples{{1, 100}, {3, 100}}, 150, true, true, 3, 150},
        {"overflowing line: 0", Samples{{-1e308, 0}, {1e308, 1}}, 1e6, true, true, 0, 1e6},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.what);
        GenericSample out{-1, -1};
        ASSERT_EQ(DIReplay::SampleAt(c.samples, c.t, c.interpolate, out), c.found);
        // Nothing was found, so the output holds no result to compare.
        if (!c.found)
            continue;
        // NaN is unequal even to itself, so an ordinary comparison would fail on a correct result.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(out.value));
        else
            EXPECT_DOUBLE_EQ(out.value, c.value);
        EXPECT_DOUBLE_EQ(out.time, c.time);
    }
}

// The factory and the core outlive the replay that each test creates in its body. They have to,
// because the replay's destructor still removes its channels from the factory.
class DIReplayTest : public ::testing::Test {
protected:
    DIReplayTest() { core.channelFactory = &factory; }

    // A caller's channel (not in the factory) with a short live history.
    static std::unique_ptr<GenericChannel> Source(const char *name, const Samples &history = {})
    {
        auto channel = std::make_unique<GenericChannel>();
        channel->Name = name;
        channel->Unit = 0x0F0001;
        channel->ChanID.Kind = 8;
        channel->ChanID.TypeID = 3;
        channel->SetActive(true);
        // A limit of 0 does not mean an empty history here: the three samples that a test adds
        // afterwards all stay.
        channel->SetHistoryLimit(0);
        for (GenericSample s : history)
            channel->AddSample(&s);
        return channel;
    }

    // Collects the factory's channels that came from a file. Token 0 accepts every file, another
    // token only its own, and live channels are left out either way.
    std::vector<GenericChannel *> Replayed(uint32_t token = 0)
    {
        KVListT<GenericChannel> list;
        ChannelID filter;
        filter.FileKey = token;
        factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
        std::vector<GenericChannel *> out;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            out.push_back(c);
        // Empties the list but must leave the channels alive, since the returned pointers are used
        // by the tests.
        list.Clear(false);
        return out;
    }

    // Copies the newest sample while holding the channel's lock, because a replay step in another
    // thread may change the history once it is released. A channel without samples gives -999,
    // which no recording here contains.
    static GenericSample Newest(GenericChannel *channel)
    {
        std::lock_guard lock(*channel);
        GenericSample *s = channel->LastSample();
        return s ? *s : GenericSample{-999, -999};
    }

    ChannelFactory factory;
    FakeCore core;
};

TEST_F(DIReplayTest, AddedChannelsAreReplayedCopiesMarkedFromTheirFile)
{
    DIReplay replay(&core);
    ReplayFile file;
    file.path = "/runs/a.hxr";
    auto given = Source("Speed");
    replay.AddChannel(given.get(), &file, Samples{{10, 0}, {20, 100}});
    auto live = Source("Force", Samples{{1, 5}, {2, 6}, {3, 7}});
    replay.AddChannel(live.get(), &file);

    const auto channels = Replayed(file.token);
    ASSERT_EQ(channels.size(), 2u);
    GenericChannel *speed = channels[0];
    EXPECT_EQ(speed->Name, "Speed");
    EXPECT_EQ(speed->Unit, 0x0F0001u);
    EXPECT_TRUE(speed->ChanID.Equals(given->ChanID));
    EXPECT_EQ(speed->ChanID.FileKey, file.token);
    // With a token of 0 the search above would have accepted channels from every file and proved
    // nothing.
    EXPECT_NE(file.token, 0u);
    EXPECT_TRUE(speed->IsRecorded());
    EXPECT_FALSE(speed->IsActive());
    EXPECT_FALSE(speed->IsLongHistory());
    EXPECT_FALSE(speed->IsFrozen());
    // The copy's visible history is kept to three samples; the full recording lives in the replay
    // item.
    EXPECT_EQ(speed->GetHistory()->Limit(), 3);
    ReplayItem *item = GetReplayItem(speed);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->file, &file);
    EXPECT_EQ(item->id.FileKey, file.token);
    EXPECT_EQ(item->Count(), 2u);
    // Given samples: a zero sample until the first step.
    EXPECT_EQ(speed->GetHistory()->Count(), 1);
    EXPECT_EQ(Newest(speed).value, 0.0);

    // Copied history: oldest first, no sample on the channel itself.
    GenericChannel *force = channels[1];
    ReplayItem *copied = GetReplayItem(force);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Count(), 3u);
    EXPECT_EQ(copied->samples[0].time, 5.0);
    EXPECT_EQ(copied->samples[2].value, 3.0);
    EXPECT_EQ(force->GetHistory()->Count(), 0);
    // The sources stay the caller's, untouched.
    EXPECT_EQ(live->GetHistory()->Count(), 3);
    EXPECT_FALSE(live->IsRecorded());
}

TEST_F(DIReplayTest, AGivenRecordingKeepsTheSourcesRunningExtremes)
{
    DIReplay replay(&core);
    ReplayFile file;
    // A run file's channel: its history is the recording, 12 to 15.
    auto source = Source("AirFuel", Samples{{12, 0}, {15, 50}, {13, 100}});
    replay.AddChannel(source.get(), &file, Samples{{12, 0}, {15, 50}, {13, 100}});
    GenericChannel *channel = Replayed(file.token).at(0);
    EXPECT_EQ(Newest(channel).value, 0.0) << "the zero sample until the first step";
    EXPECT_EQ(channel->GetMinValue(), 12.0) << "the zero sample used to make every replayed minimum 0";
    EXPECT_EQ(channel->GetMaxValue(), 15.0);
}

TEST_F(DIReplayTest, ReplayStepsSetEveryChannelsNewestSample)
{
    DIReplay replay(&core);
    ReplayFile file;
    auto source = Source("Speed");
    replay.AddChannel(source.get(), &file, Samples{{10, 0}, {20, 100}});
    GenericChannel *channel = Replayed(file.token).at(0);

    // At 0 ms the zero sample already stands for that time.
    EXPECT_TRUE(replay.SetReplayTime(0));
    EXPECT_EQ(Newest(channel).value, 0.0);
    EXPECT_TRUE(replay.SetReplayTime(25));
    EXPECT_DOUBLE_EQ(Newest(channel).value, 12.5);
    EXPECT_DOUBLE_EQ(Newest(channel).time, 25.0);

    // Unchanged position: nothing to do, even when the flag changed.
    replay.interpolate = false;
    // Recomputing with the flag now off would give 10, the sample before; the value stays 12.5
    // because the position is the same.
    replay.SetReplayTime(25);
    EXPECT_DOUBLE_EQ(Newest(channel).value, 12.5);
    replay.SetReplayTime(30);
    replay.SetReplayTime(30);
    EXPECT_EQ(Newest(channel).value, 10.0);
    EXPECT_EQ(Newest(channel).time, 0.0);
    // The zero sample, 12.5 and 10 make three, and the history's limit holds the count there.
    EXPECT_EQ(channel->GetHistory()->Count(), 3); // the same sample again, within the three
    replay.SetReplayTime(100);
    EXPECT_EQ(Newest(channel).value, 20.0);
}

TEST_F(DIReplayTest, ClosingOneOfTwoFilesRemovesOnlyItsChannels)
{
    DIReplay replay(&core);
    ReplayFile first, second;
    auto a = Source("Speed");
    auto b = Source("Speed");
    replay.AddChannel(a.get(), &first, Samples{{1, 0}, {2, 100}});
    replay.AddChannel(a.get(), &first, Samples{{5, 0}});
    // The same name and channel ID as in the first file, so only the token tells the two files'
    // channels apart.
    replay.AddChannel(b.get(), &second, Samples{{100, 0}, {200, 100}});
    ASSERT_EQ(Replayed().size(), 3u);
    GenericChannel *gone = Replayed(first.token).at(0);
    GenericChannel *kept = Replayed(second.token).at(0);

    replay.SetReplayTime(50);
    replay.RemoveFileChannels(first.token);
    EXPECT_TRUE(Replayed(first.token).empty());
    ASSERT_EQ(Replayed().size(), 1u);
    EXPECT_EQ(Replayed().at(0), kept);
    // A view still holding a removed channel finds no recording on it.
    EXPECT_EQ(GetReplayItem(gone), nullptr);
    const GenericSample goneAt50 = Newest(gone);

    // 100 + 100 x 50 / 100 = 150. The later step to 75 gives 175 and must not reach the removed
    // channel.
    EXPECT_DOUBLE_EQ(Newest(kept).value, 150.0);
    replay.SetReplayTime(75);
    EXPECT_DOUBLE_EQ(Newest(kept).value, 175.0);
    EXPECT_EQ(Newest(gone).time, goneAt50.time);
    ASSERT_NE(GetReplayItem(kept), nullptr);
    EXPECT_EQ(GetReplayItem(kept)->Count(), 2u);

    // A zero token names no file.
    replay.RemoveFileChannels(0);
    EXPECT_EQ(Replayed().size(), 1u);
}

TEST_F(DIReplayTest, DestroyingTheReplayRemovesEveryFilesChannelsAndNoLiveOne)
{
    auto liveSource = Source("Live");
    // Made directly by the factory without a file mark, so the replay must not count it as its
    // own.
    GenericChannel *live = factory.CreateChannel();
    live->Name = "Live";
    {
        DIReplay replay(&core);
        // The files are declared after the replay and so are destroyed before it. The replay's
        // destructor therefore cannot rely on the file pointers in its items.
        ReplayFile first, second;
        replay.AddChannel(liveSource.get(), &first, Samples{{1, 0}});
        replay.AddChannel(liveSource.get(), &second);
        EXPECT_EQ(Replayed().size(), 2u);
    }
    EXPECT_TRUE(Replayed().empty());
    KVListT<GenericChannel> all;
    // An empty ID with mask 0 matches every channel, live or replayed.
    factory.FindMatching(&all, ChannelID(), 0);
    ASSERT_EQ(all.Count(), 1);
    EXPECT_EQ(all.First(), live);
    all.Clear(false);
}

TEST_F(DIReplayTest, WithTheCoreNotInitialisedNothingChanges)
{
    DIReplay replay(&core);
    ReplayFile file;
    auto source = Source("Speed");
    replay.AddChannel(source.get(), &file, Samples{{10, 0}, {20, 100}});
    GenericChannel *channel = Replayed().at(0);
    core.initialised = false;
    // The new position is stored and reported, but no channel gets a sample.
    EXPECT_TRUE(replay.SetReplayTime(50));
    EXPECT_EQ(replay.GetReplayTime(), 50.0);
    EXPECT_EQ(Newest(channel).value, 0.0);
    replay.AddChannel(source.get(), &file, Samples{{1, 0}});
    replay.RemoveFileChannels(file.token);
    core.initialised = true;
    // Still one channel: an add that took effect would show as two, a removal as none.
    EXPECT_EQ(Replayed().size(), 1u);
    EXPECT_NE(GetReplayItem(channel), nullptr);
}

TEST_F(DIReplayTest, StepsFromAWorkerThreadWhileFilesComeAndGo)
{
    DIReplay replay(&core);
    std::atomic<bool> stop{false};
    std::thread clock([&] {
        double t = 0;
        while (!stop) {
            replay.SetReplayTime(t);
            // Steps through 0, 7, 14 and so on up to 1001, then starts over, so the position also
            // jumps back.
            t = t > 1000 ? 0 : t + 7;
        }
    });
    auto source = Source("Speed", Samples{{1, 0}, {2, 500}});
    // The files are held by pointer so that their addresses stay the same when the vector grows;
    // the replay items refer to them.
    std::vector<std::unique_ptr<ReplayFile>> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(std::make_unique<ReplayFile>());
        replay.AddChannel(source.get(), files.back().get(), Samples{{0, 0}, {1000, 1000}});
        replay.AddChannel(source.get(), files.back().get());
        // True for 2, 5 and so on up to 38, which is 13 times. Each time the file before the
        // newest one is closed while the clock thread keeps stepping.
        if (i % 3 == 2)
            replay.RemoveFileChannels(files[i - 1]->token);
    }
    stop = true;
    clock.join();
    // The clock thread only uses multiples of 7, so 300 is a new position and the step cannot be
    // skipped as unchanged. It lies inside both recordings, which end at 500 and 1000.
    replay.SetReplayTime(300);
    for (GenericChannel *channel : Replayed()) {
        const GenericSample s = Newest(channel);
        EXPECT_EQ(s.time, 300.0);
    }
    // 27 files are left, with two channels each.
    EXPECT_EQ(Replayed().size(), (40u - 13u) * 2u);
}

TEST_F(DIReplayTest, ThePlugInOpensTheReplayThroughTheManager)
{
    PluginManager plugins;
    core.plugins = &plugins;
    PLC_DIReplay creator;
    EXPECT_EQ(creator.info.name, "DIREplay");
    EXPECT_EQ(creator.info.type, PluginInfo::kTypeDataIntercept);
    plugins.RegisterCreator(&creator);

    KVGUID id;
    id.SetText(PLC_DIReplay::kIdentifier);
    uint32_t instance = 0;
    Plugin *plugin = nullptr;
    ASSERT_EQ(plugins.OpenPlugin(id, instance, &plugin), 0);
    PluginInfo open;
    ASSERT_EQ(plugins.GetInfo(instance, open), 0);
    DataIntercept *intercept = nullptr;
    // The intercept pointer is fetched only while the guard is locked, and the unlock passes the
    // same text as the lock.
    ASSERT_TRUE(open.guard.Lock("test"));
    EXPECT_TRUE(open.guard.Get(intercept));
    open.guard.Unlock("test");
    auto *own = static_cast<PLDIReplay *>(plugin);
    ASSERT_NE(own->GetReplay(), nullptr);
    EXPECT_EQ(intercept, static_cast<DataIntercept *>(own->GetReplay()));
    intercept->Start(1);
    EXPECT_TRUE(intercept->IsRunning());

    // A second Open keeps the intercept.
    DIReplay *first = own->GetReplay();
    own->Open();
    EXPECT_EQ(own->GetReplay(), first);

    ReplayFile file;
    auto source = Source("Speed");
    first->AddChannel(source.get(), &file, Samples{{1, 0}});
    // Closing destroys the replay along with its channels, so the pointer in first must not be
    // used from here on. Opening again starts with an empty replay.
    own->Close();
    EXPECT_EQ(own->GetReplay(), nullptr);
    EXPECT_TRUE(Replayed().empty());
    own->Open();
    ASSERT_NE(own->GetReplay(), nullptr);
    EXPECT_TRUE(Replayed().empty());

    // Another kind of plug-in is not the creator's to destroy.
    class Other : public Plugin {
    public:
        using Plugin::Plugin;
        uint16_t Open() override { return 0; }
        void Close() override {}
    } other(creator.info);
    // The result 1 means refused. This object lives on the stack, so an attempt to delete it would
    // be undefined behaviour.
    EXPECT_EQ(creator.DestroyPlugin(&other), 1);

    EXPECT_EQ(plugins.ClosePlugin(instance), 0);
    EXPECT_EQ(creator.liveInstances, 0);
}

} // namespace
