/*
 * Checks how a legacy run becomes replay channels: which channels appear, in what order and with
 * what samples. Runs are either built in memory by the helpers below or written as scratch files
 * and loaded through Ravel32. Channels then reach the factory in one of two ways: AddRunChannels
 * and OpenOldFile on the fixture's object publish at once, while ReadOldFile on an object without
 * a replay only computes channels and holds them until PublishComputed. Published channels are
 * looked up by their file's token, which keeps the sets being compared apart.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "runs/legacy/LegacyRunChannels.h"
#include "runs/legacy/Ravel32.h"
#include "tests/runs/LegacyFiles.h"
#include "tests/support/FakeCore.h"

namespace {

using Options = LegacyRunChannels::Options;

// A drum turning 0.25 ft per tick, accelerating at 10 ft/s^2 from rest.
void AddDrum(TRunData &run, uint32_t ticks)
{
    TDrumData &d = *run.drums[run.AddDrum(ticks)];
    d.tickPeriod = 1e-6;
    d.distancePerSpeedInterval = 0.25f;
    d.inertia = 20.0f;
    d.ticksPerSpeedInterval = 1;
    d.lossCoefficients = {0.001, 0.02, 3.0};
    // From rest, distance is half the acceleration times time squared, so tick i falls at sqrt(2 *
    // i * 0.25 / 10). Tick 40, at 10 ft, comes at 1.414 s, and the last of 720 ticks at about
    // 5.996 s.
    for (uint32_t i = 0; i < ticks; ++i)
        d.tickTime[i] = std::sqrt(2.0 * i * 0.25 / 10.0);
    // The speeds are worked out from the tick times, so this has to follow the loop.
    Ravel32::SpeedFromTicks(d, 1, false);
}

// Engine speed climbs by 600 per second, from 0 to 3600 over 6 s, which covers the whole of a
// 720-tick drum.
void AddEngine(TRunData &run)
{
    TRPMData &e = *run.rpm[run.AddRPM(601)];
    for (uint32_t i = 0; i < 601; ++i) {
        e.time[i] = i * 0.01;
        e.engineSpeed[i] = 600.0 * e.time[i];
    }
}

// A record of 60 equal readings from 0 to 5.9 s. The value is 14.7 whatever the type code, so a
// channel that shows another value cannot have copied it from here.
void AddInt(TRunData &run, int32_t type)
{
    TIntData &c = *run.ints[run.AddInt(60)];
    c.typeCode = type;
    for (uint32_t i = 0; i < 60; ++i) {
        c.times[i] = i * 0.1;
        c.values[i] = 14.7;
    }
}

std::string WriteM301(const std::string &name)
{
    return legacyfiles::WriteScratch(name, legacyfiles::M301File(legacyfiles::SpeedingDrumM301()).data);
}

class LegacyRunChannelsTest : public testing::Test {
protected:
    // The body runs after all members are built, so ravel, replay and channels are constructed
    // before this assignment. What they receive is the address of core, through which the factory
    // is reached later.
    LegacyRunChannelsTest() { core.channelFactory = &factory; }

    void MakeRun(uint32_t drums, bool engine)
    {
        for (uint32_t i = 0; i < drums; ++i)
            AddDrum(run, 720);
        if (engine)
            AddEngine(run);
        // 290 samples 0.02 s apart run from 0 to 5.78 s. That stays inside the 5.996 s of drum
        // ticks, the 6 s of engine speed and the 5.9 s of an AddInt record; a larger count could
        // ask for samples past the end of the data.
        run.resampleStep = 0.02;
        run.resampleCount = 290;
        run.barometricPressure = 29.5;
        run.relativeHumidity = 40.0;
        run.airTemperature = 21.0;
        run.title = "Stage two pull";
        run.correctionFactor = 1.02;
    }

    // Collects the channels published under this file's token, in the order the factory lists
    // them. The tests rely on that order when they compare names or index into the result. The
    // result holds plain pointers that do not own the channels.
    std::vector<GenericChannel *> Replayed()
    {
        KVListT<GenericChannel> list;
        ChannelID filter;
        filter.FileKey = file.token;
        factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
        std::vector<GenericChannel *> out;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            out.push_back(c);
        // Callers go on using the channels, so only the list's entries may go here, not the
        // channels themselves.
        list.Clear(false);
        return out;
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (GenericChannel *c : Replayed())
            names.push_back(c->Name);
        return names;
    }

    // The order of declaration matters: ravel and replay take the address of core, and channels
    // takes those of all three, so each must be built after what it points to. Destruction runs in
    // reverse, which leaves the factory until last.
    ChannelFactory factory;
    FakeCore core;
    Ravel32 ravel{&core};
    DIReplay replay{&core};
    LegacyRunChannels channels{&core, &ravel, &replay};
    TRunData run;
    ReplayFile file;
    RunSpan span;
};

} // namespace

// A code carries the channel type in its low 16 bits and a zero-based drum index above them.
TEST(LegacyRunChannelNames, NamesAndUnitsByCode)
{
    struct Case {
        uint32_t code;
        const char *name;
        uint32_t unit;
    };
    // Index 0 adds no suffix, while a higher one is shown counted from one: 12 | 2u << 16 is type
    // 12 with index 2 and reads "RP_Drum Power - 3". The index leaves the unit unchanged. A type
    // without an entry, such as 99, yields the bare prefix and unit 0, and still takes the suffix.
    for (const Case &c : {Case{2, "RP_Speed", 0x90005}, Case{2 | 1u << 16, "RP_Speed - 2", 0x90005},
                          Case{3, "RP_RPM", 0xF0004}, Case{4, "RP_Air/Fuel", 0}, Case{6, "RP_Air Pressure", 0xC000C},
                          Case{8, "RP_Air Temp", 0x100001}, Case{11, "RP_Distance", 0x10006},
                          Case{13, "RP_Power", 0xE0003}, Case{12 | 2u << 16, "RP_Drum Power - 3", 0xE0003},
                          Case{21, "RP_Torque", 0xB0006}, Case{31, "RP_Force", 0x70006},
                          Case{99, "RP_", 0}, Case{99 | 1u << 16, "RP_ - 2", 0}}) {
        EXPECT_EQ(LegacyRunChannels::ChannelName(c.code), c.name) << c.code;
        EXPECT_EQ(LegacyRunChannels::ChannelUnit(c.code), c.unit) << c.code;
    }
}

// Names are compared as whole lists, so an extra channel, a missing one or a change of order fails
// the case.
TEST_F(LegacyRunChannelsTest, TheChannelListFollowsTheRunAndTheOptions)
{
    struct Case {
        const char *what;
        uint32_t drums;
        bool engine;
        Options options;
        std::vector<std::string> names;
    };
    // The three option flags stand for the complete list, the clutch and the internal channels, in
    // that order. RP_Torque and the gear ratios appear only in the cases with engine speed, and
    // the per-drum power and torque only where the complete list meets two drums.
    const std::vector<Case> cases{
        {"one drum, no engine speed, default options", 1, false, {}, {"RP_Power", "RP_Speed", "RP_Air Temp", "RP_Air/Fuel"}},
        {"one drum with engine speed", 1, true, {},
         {"RP_Power", "RP_Torque", "RP_Speed", "RP_RPM", "RP_Gear Ratio", "RP_Air Temp", "RP_Air/Fuel"}},
        {"internal channels", 1, false, {false, false, true},
         {"RP_Force", "RP_Power", "RP_Speed", "RP_Distance", "RP_Air Temp", "RP_Air/Fuel", "RP_Measured Torque"}},
        {"two drums, complete list", 2, true, {true, false, false},
         {"RP_Power", "RP_Torque", "RP_Drum Power", "RP_Drum Torque", "RP_Drum Power - 2", "RP_Drum Torque - 2",
          "RP_Speed", "RP_Speed - 2", "RP_RPM", "RP_Gear Ratio", "RP_Gear Ratio - 2", "RP_Air Temp", "RP_Air/Fuel"}},
        {"complete list with one drum adds nothing", 1, false, {true, false, false},
         {"RP_Power", "RP_Speed", "RP_Air Temp", "RP_Air/Fuel"}},
        {"clutch option without a coast-down adds nothing", 1, false, {false, true, false},
         {"RP_Power", "RP_Speed", "RP_Air Temp", "RP_Air/Fuel"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's run serves all the cases, and MakeRun only appends drum and engine
        // records, so what the previous case left has to go first.
        run.Clear();
        run.drums.clear();
        run.rpm.clear();
        run.ints.clear();
        MakeRun(c.drums, c.engine);
        AddInt(run, 256);
        AddInt(run, 260);
        AddInt(run, 261); // measured torque: internal channels only
        AddInt(run, 999); // no channel of its own
        channels.AddRunChannels(run, file, span, c.options);
        EXPECT_EQ(Names(), c.names);
        // The cases all publish under the same token, so channels left here would show up in the
        // next case's Names().
        replay.RemoveFileChannels(file.token);
    }
}

TEST_F(LegacyRunChannelsTest, ChannelsCarryTheirIdentityTimesAndTheRunsWeather)
{
    MakeRun(2, false);
    AddInt(run, 258);
    AddInt(run, 257);
    TFloatData &f = *run.floats[run.AddFloat(10)];
    // The id is expected back unchanged as ParamID, and the name, star included, behind the RP_
    // prefix. The readings end at 4.5 s, short of the 5.78 s of the resampled run.
    f.channelId = 0x8003;
    f.name = "*Boost";
    for (uint32_t i = 0; i < 10; ++i) {
        f.times[i] = i * 0.5;
        f.values[i] = static_cast<float>(i);
    }
    // This starts below the run's 5780 ms, so the check on longestRun further down passes only if
    // the run raises it.
    span.longestRun = 100.0;
    channels.AddRunChannels(run, file, span, {});

    const auto list = Replayed();
    ASSERT_EQ(Names(), (std::vector<std::string>{"RP_Power", "RP_Speed", "RP_Speed - 2", "RP_Air Pressure",
                                                 "RP_Humidity", "RP_*Boost"}));
    GenericChannel *second = list[2];
    EXPECT_EQ(second->ChanID.Kind, 0);
    EXPECT_EQ(second->ChanID.TypeID, 2);
    EXPECT_EQ(second->ChanID.Index, 1);
    // ParamID packs the two parts above: index 1 shifted up by 16 bits, plus type 2, gives
    // 0x10002. This is the layout that ChannelName takes as its code.
    EXPECT_EQ(second->ChanID.ParamID, 0x10002u);
    EXPECT_EQ(second->Unit, 0x90005u);
    EXPECT_TRUE(second->IsRecorded());
    // UpdateRate is the resample step in seconds, whereas sample times are in milliseconds.
    EXPECT_FLOAT_EQ(second->UpdateRate, 0.02f);
    EXPECT_EQ(list[5]->ChanID.ParamID, 0x8003u);
    EXPECT_EQ(list[5]->Unit, 0u);

    // Both records were filled with 14.7, so 29.5 and 40.0 must come from the run's
    // barometricPressure and relativeHumidity. Sample 10 lies at 10 * 0.02 s, which is 200 ms.
    for (auto [index, value] : {std::pair{3, 29.5}, std::pair{4, 40.0}}) {
        ReplayItem *item = GetReplayItem(list[index]);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->samples.size(), 290u);
        for (const GenericSample &s : item->samples)
            ASSERT_EQ(s.value, value) << list[index]->Name << " is a flat line";
        EXPECT_DOUBLE_EQ(item->samples[10].time, 10 * 0.02 * 1000.0);
    }
    // The run's span: from 0 to its last sample.
    EXPECT_DOUBLE_EQ(span.runStartTime, 0.0);
    // 290 samples have 289 steps between them, hence 289 * 0.02 * 1000 = 5780 ms.
    EXPECT_DOUBLE_EQ(span.runStopTime, 289 * 0.02 * 1000.0);
    EXPECT_DOUBLE_EQ(span.longestRun, 289 * 0.02 * 1000.0);
    EXPECT_EQ(file.startTime, 0);
    EXPECT_EQ(file.stopTime, 5780);
    EXPECT_DOUBLE_EQ(replay.stopTime.load(), span.runStopTime);
    EXPECT_EQ(file.title, "Stage two pull");
    EXPECT_DOUBLE_EQ(file.correctionFactor, 1.02);
    EXPECT_DOUBLE_EQ(file.airPressure, 29.5);
    EXPECT_DOUBLE_EQ(file.altitude, 0.0);
}

TEST_F(LegacyRunChannelsTest, OpensARunFileAndRefusesAnUnreadableOne)
{
    const legacyfiles::M301Run m301 = legacyfiles::SpeedingDrumM301();
    file.path = legacyfiles::WriteScratch("opened.run", legacyfiles::M301File(m301).data);
    ASSERT_EQ(channels.OpenOldFile(file, span, false), 0);
    const auto names = Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "RP_Power");
    // Only the front of the title is compared: rfind with position 0 matches at the start or not
    // at all, so text after the prefix is accepted.
    EXPECT_EQ(file.title.rfind("Stage two pull", 0), 0u) << file.title;
    EXPECT_FALSE(file.modificationTimeText.empty());
    EXPECT_GT(span.runStopTime, 0.0);

    ReplayFile missing;
    missing.path = "/nonexistent/run.run";
    EXPECT_NE(channels.OpenOldFile(missing, span, false), 0);
    ReplayFile foreign;
    // These six bytes can be read but are not a run, unlike the path above, which cannot be opened
    // at all.
    foreign.path = legacyfiles::WriteScratch("foreign.run", std::vector<uint8_t>{'P', 'K', 3, 4, 0, 0});
    EXPECT_NE(channels.OpenOldFile(foreign, span, false), 0);
    // The same path opened successfully above, so this refusal comes from the state of the core
    // and not from the file.
    core.initialised = false;
    ReplayFile locked;
    locked.path = file.path;
    EXPECT_EQ(channels.OpenOldFile(locked, span, false), Ravel32::kStatusOpen) << "core's lock refused";
    core.initialised = true;
    // No FileKey is set, so the search is not narrowed to one file. A channel left behind by one
    // of the three failed opens would raise the count above that of the first file.
    ChannelID filter;
    KVListT<GenericChannel> list;
    factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
    EXPECT_EQ(list.Count(), names.size()) << "only the readable file has channels";
    list.Clear(false);
}

// A read on another thread publishes nothing until asked, and then the same
// channels, in the same order and with the same samples, as an open on the
// user-interface thread.
TEST_F(LegacyRunChannelsTest, ARunReadOnAWorkerIsPublishedOnlyWhenAskedAndAsTheDirectOpenGivesIt)
{
    file.path = WriteM301("worker.run");
    ASSERT_EQ(channels.OpenOldFile(file, span, false), 0);
    std::vector<std::pair<std::string, std::vector<GenericSample>>> direct;
    for (GenericChannel *c : Replayed())
        direct.emplace_back(c->Name, GetReplayItem(c)->samples);
    ASSERT_FALSE(direct.empty());

    // Without a replay to publish to, this object can only compute and hold its channels until
    // PublishComputed is given one.
    LegacyRunChannels offThread{&core, &ravel, nullptr};
    ReplayFile scratch;
    scratch.path = file.path;
    RunSpan workerSpan;
    // The read has to overwrite this 99, so a status of 0 below shows that the worker stored its
    // result.
    uint16_t status = 99;
    std::thread worker([&] {
        status = offThread.ReadOldFile(scratch, workerSpan, false, core.GetCorrectionStandard(),
                                       LegacyRunChannels::ReadOptions());
    });
    // The worker writes status, scratch and workerSpan without a lock, so this thread may read
    // them only after the join.
    worker.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(offThread.ComputedCount(), direct.size());
    EXPECT_EQ(scratch.title, file.title);
    EXPECT_EQ(scratch.stopTime, file.stopTime);
    EXPECT_DOUBLE_EQ(workerSpan.runStopTime, span.runStopTime);

    // This second file has a token of its own, so the search below does not pick up the channels
    // that the direct open published for the fixture's file.
    ReplayFile second;
    second.path = file.path;
    ChannelID filter;
    filter.FileKey = second.token;
    KVListT<GenericChannel> list;
    factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
    EXPECT_EQ(list.Count(), 0u) << "nothing is published by the read";
    list.Clear(false);

    // The direct open has already moved stopTime to the same end. Without the reset, the check
    // after PublishComputed would pass even if that call left stopTime alone.
    replay.stopTime = 0.0;
    offThread.PublishComputed(replay, second);
    // Publishing hands over the held channels, so none remain to be published a second time.
    EXPECT_EQ(offThread.ComputedCount(), 0u);
    EXPECT_DOUBLE_EQ(replay.stopTime.load(), workerSpan.runStopTime);
    factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
    ASSERT_EQ(list.Count(), direct.size());
    size_t i = 0;
    for (GenericChannel *c = list.First(); c; c = list.Next(), ++i) {
        EXPECT_EQ(c->Name, direct[i].first);
        const ReplayItem *item = GetReplayItem(c);
        ASSERT_NE(item, nullptr) << c->Name;
        ASSERT_EQ(item->samples.size(), direct[i].second.size()) << c->Name;
        for (size_t k = 0; k < item->samples.size(); ++k) {
            // Exact equality is meant here: both ways compute from the same file, so even a
            // difference in the last digit counts.
            ASSERT_EQ(item->samples[k].time, direct[i].second[k].time) << c->Name << " " << k;
            ASSERT_EQ(item->samples[k].value, direct[i].second[k].value) << c->Name << " " << k;
        }
    }
    list.Clear(false);
}

TEST_F(LegacyRunChannelsTest, ACancelledReadStopsBetweenTwoChannels)
{
    LegacyRunChannels offThread{&core, &ravel, nullptr};
    file.path = WriteM301("cancelled.run");
    int asked = 0;
    // The first answer is false and lets one channel through; the second is true and ends the
    // read. A cancelled read still returns 0, so its status alone does not tell it from a complete
    // one.
    ASSERT_EQ(offThread.ReadOldFile(file, span, false, 1, {}, [&] { return ++asked > 1; }), 0);
    EXPECT_EQ(offThread.ComputedCount(), 1u) << "the first channel, then nothing more";
    ASSERT_EQ(offThread.ReadOldFile(file, span, false, 1, {}), 0);
    EXPECT_GT(offThread.ComputedCount(), 2u) << "a read without the check computes every channel";
}

// The float records' samples are let go once their channels are built (they
// hold three times the file's bytes); a record let go too early would leave
// a later channel of the same id without the samples it is computed from.
TEST_F(LegacyRunChannelsTest, FloatRecordsAreLetGoOnlyOnceNoChannelNeedsThem)
{
    MakeRun(1, false);
    // Reading i lies at 0.02 * i seconds and is worth scale * i, so the resampled values reveal
    // which record a channel was built from. 400 readings reach 7.98 s, past the run's 5.78 s.
    auto addFloat = [&](uint32_t id, const char *name, float scale) {
        TFloatData &f = *run.floats[run.AddFloat(400)];
        f.channelId = id;
        f.name = name;
        for (uint32_t i = 0; i < 400; ++i) {
            f.times[i] = i * 0.02;
            f.values[i] = scale * static_cast<float>(i);
        }
    };
    addFloat(0x8001, "*Boost", 1.0f);
    addFloat(0x8002, "*Oil", 2.0f);
    addFloat(0x8001, "*Boost again", 3.0f); // the same id: both channels come from this last record
    channels.AddRunChannels(run, file, span, {});

    for (const auto &record : run.floats) {
        SCOPED_TRACE(record->name);
        EXPECT_EQ(record->sampleCount, 0u);
        // Clearing a vector leaves its capacity in place, so a capacity of 0 shows that the memory
        // itself was given back.
        EXPECT_TRUE(record->values.empty() && record->values.capacity() == 0);
        EXPECT_TRUE(record->times.empty() && record->times.capacity() == 0);
    }
    struct Case {
        const char *name;
        double scale;
    };
    // RP_*Boost is expected at scale 3 rather than the 1 of its own record, because the last
    // record with id 0x8001 serves both channels: 3.0 * 100 = 300 at sample 100.
    const Case cases[] = {{"RP_*Boost", 3.0}, {"RP_*Oil", 2.0}, {"RP_*Boost again", 3.0}};
    const std::vector<GenericChannel *> list = Replayed();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(list.begin(), list.end(), [&](GenericChannel *g) { return g->Name == c.name; });
        ASSERT_NE(it, list.end());
        ReplayItem *item = GetReplayItem(*it);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->samples.size(), 290u);
        // Sample 100 lies at 2 s, on the record's sample 100.
        EXPECT_NEAR(item->samples[100].value, c.scale * 100.0, 1e-3);
    }
}

// The open of a run of float signals reads each record from the file as its
// channel is built (the records take three times the file's bytes, and
// holding them all made a long run's open peak at four times its size): it
// gives the channels the whole load gives, sample for sample, and a file cut
// short while the channels are built is refused, with nothing kept.
TEST_F(LegacyRunChannelsTest, AFloatSignalRunOpensIntoTheChannelsOfTheWholeLoad)
{
    const std::vector<legacyfiles::FloatSignal> signals = legacyfiles::FloatSignals();
    const std::vector<uint8_t> bytes = legacyfiles::FloatSignalsMH703(signals);
    const std::string path = legacyfiles::WriteScratch("signals.mh7", bytes);

    // The whole load, every record filled before any channel is built.
    run.despikeFlag = false;
    // Despiking is off and the last argument is 1, in step with the false and 1 given to
    // ReadOldFile below. Different settings on the two sides could change the samples being
    // compared.
    ASSERT_EQ(ravel.LoadRunFile(path, &run, 1), 0);
    ASSERT_EQ(channels.AddRunChannels(run, file, span, {}), 0);
    std::vector<std::pair<std::string, std::vector<GenericSample>>> whole;
    for (GenericChannel *c : Replayed())
        whole.emplace_back(c->Name, GetReplayItem(c)->samples);

    LegacyRunChannels open{&core, &ravel, nullptr};
    ReplayFile read;
    read.path = path;
    RunSpan readSpan;
    ASSERT_EQ(open.ReadOldFile(read, readSpan, false, 1, {}), 0);
    // The channels are published for a file object other than the one read, whose token also keeps
    // them apart from those of the whole load.
    ReplayFile shown;
    shown.path = path;
    open.PublishComputed(replay, shown);
    KVListT<GenericChannel> list;
    ChannelID filter;
    filter.FileKey = shown.token;
    factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
    ASSERT_EQ(list.Count(), whole.size());
    size_t i = 0;
    for (GenericChannel *c = list.First(); c; c = list.Next(), ++i) {
        SCOPED_TRACE(c->Name);
        EXPECT_EQ(c->Name, whole[i].first);
        const std::vector<GenericSample> &samples = GetReplayItem(c)->samples;
        ASSERT_EQ(samples.size(), whole[i].second.size());
        for (size_t k = 0; k < samples.size(); ++k) {
            // Comparing bytes is stricter than ==, as it tells 0.0 from -0.0. It also accepts two
            // NaNs with the same bits, which == does not.
            ASSERT_EQ(std::memcmp(&samples[k].time, &whole[i].second[k].time, sizeof(double)), 0) << k;
            ASSERT_EQ(std::memcmp(&samples[k].value, &whole[i].second[k].value, sizeof(double)), 0) << k;
        }
    }
    list.Clear(false);
    EXPECT_DOUBLE_EQ(readSpan.runStopTime, span.runStopTime);
    // Both "Boost" channels come from the later block, 3 i + 0.25 at 20 Hz:
    // at 2 s its sample 40.
    const auto boost = std::find_if(whole.begin(), whole.end(), [](const auto &c) { return c.first == "RP_*Boost"; });
    ASSERT_NE(boost, whole.end());
    // The search above stops at the first match, so this count is what shows that the second
    // channel of that name exists.
    ASSERT_EQ(std::count_if(whole.begin(), whole.end(), [](const auto &c) { return c.first == "RP_*Boost"; }), 2);
    ASSERT_GT(boost->second.size(), 100u);
    // Reading 40 of the later block is 3 * 40 + 0.25 = 120.25.
    EXPECT_NEAR(boost->second[100].value, 120.25, 1e-4);

    // A long run's file loses its end once the drum's channels are built.
    const std::vector<uint8_t> longBytes = legacyfiles::FloatSignalsMH703(legacyfiles::LongFloatSignals());
    LegacyRunChannels cut{&core, &ravel, nullptr};
    ReplayFile cutFile;
    cutFile.path = legacyfiles::WriteScratch("cut-signals.mh7", longBytes);
    bool shortened = false;
    // The cancel check serves as a hook into the read: its first call cuts 100 bytes off the file,
    // and it returns false each time, so the read goes on and meets the missing end by itself.
    const uint16_t status = cut.ReadOldFile(cutFile, readSpan, false, 1, {}, [&] {
        if (!shortened)
            std::filesystem::resize_file(cutFile.path, longBytes.size() - 100);
        shortened = true;
        return false;
    });
    // Had the hook not run, the file would still be whole and the status below would say nothing
    // about a cut file.
    EXPECT_TRUE(shortened);
    EXPECT_EQ(status, Ravel32::kStatusData);
    EXPECT_EQ(cut.ComputedCount(), 0u);
}
