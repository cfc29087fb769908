// A run recorded by the real dyno modules against the simulated dyno,
// written into a run file, opened again and replayed; and run files that are
// cut, damaged or not run files at all.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CCrc32Dynamic.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GlobalSettings.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceAtmo.h"
#include "hardware/DrumConstants.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModuleRPM.h"
#include "platform/bytes/Bytes.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "runs/DIReplay.h"
#include "runs/DeviceLog.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/runs/RecordedRunFiles.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

using namespace runtest;

namespace {

// Equal to 2^24, so a stamp counts up to 16,777,215 ticks and then starts again at zero. The
// recorded pulse trains start just under it so that they cross it, and the drum's info block gives
// the module the same number.
constexpr uint32_t kRollover = 0x01000000;

using Block = std::array<uint8_t, 64>;

// Collects the channels that come from files: those of one opened run, or with token 0 those of
// all open runs together, which is how the tests see that nothing is left behind. The pointers are
// borrowed and hold only while the replay keeps the channels.
std::vector<GenericChannel *> Replayed(ChannelFactory &factory, uint32_t token = 0)
{
    KVListT<GenericChannel> list;
    ChannelID filter;
    filter.FileKey = token;
    factory.FindMatching(&list, filter, ChannelFactory::kMaskFromFile);
    std::vector<GenericChannel *> out;
    for (GenericChannel *c = list.First(); c; c = list.Next())
        out.push_back(c);
    // Passing false empties the list without deleting the channels, which the callers go on using
    // through the returned pointers.
    list.Clear(false);
    return out;
}

// Two openings of one file both hold a "Speed 1", so the token has to narrow the search before the
// name can decide. Gives nullptr when no channel has the name.
GenericChannel *ReplayedByName(ChannelFactory &factory, uint32_t token, const std::string &name)
{
    for (GenericChannel *c : Replayed(factory, token))
        if (c->Name == name)
            return c;
    return nullptr;
}

// Copies the last sample while the channel is locked, because LastSample gives a pointer into the
// channel and a replay step may change its samples. A channel without samples gives -999 in both
// fields, which fails the comparisons made here.
GenericSample Newest(GenericChannel *channel)
{
    std::lock_guard lock(*channel);
    const GenericSample *s = channel->LastSample();
    return s ? *s : GenericSample{-999, -999};
}

// As the main window opens a binary run file's module records: the container
// loaded, the log rebuilt and handed to the replay. Both statuses.
struct Opened {
    // Status of loading the container; 0 is success.
    uint16_t container = 0;
    // Status of rebuilding the log, which is set even when the container failed to load.
    uint16_t log = 0;
};

// Goes through all its steps whatever fails, so a test can check both statuses and what a failed
// opening leaves behind. The file and the log end with this function; from then on the replay
// works from what Publish handed it.
Opened OpenRun(const std::filesystem::path &path, uint16_t standard, DIReplay &replay, ReplayFile &record)
{
    Opened result;
    KVFileRunFile8 file;
    file.FileName = path;
    result.container = file.Load();
    DeviceLog log;
    log.correctionStandard = standard;
    // A container that failed to load is replaced by nullptr, so the log never reads half-loaded
    // sections; the damaged-file test expects status 64 for this.
    result.log = log.Load(result.container == 0 ? &file : nullptr);
    log.Publish(replay, record);
    return result;
}

// The recording: the modules' own logs as the simulated devices hand them over.
Bytes DrumPulses()
{
    // Forty pulses speeding up from 20 ms to 8 ms apart, wrapping past the
    // device timer's rollover on the way.
    std::vector<uint32_t> ticks;
    // The gaps are 20,000, 19,700, 19,400 and so on down to 8,300 ticks, one tick being a
    // microsecond.
    for (int i = 0; i < 40; ++i)
        ticks.push_back(static_cast<uint32_t>(20000 - 300 * i));
    // Forty gaps make 41 stamps. The first lies 200,000 ticks below the rollover; ten gaps add up
    // to 186,500, and the eleventh, 17,000 long, carries the count past it.
    return Stamps(kRollover - 200000, ticks, kRollover);
}

// Sixty gaps from 10,000 down to 7,050 ticks make 61 stamps. The first lies 100,000 ticks below
// the rollover; ten gaps add up to 97,750 and the eleventh, 9,500 long, crosses it.
Bytes EnginePulses()
{
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 60; ++i)
        ticks.push_back(static_cast<uint32_t>(10000 - 50 * i));
    return Stamps(kRollover - 100000, ticks, kRollover);
}

// The real modules joined to four simulated nodes behind a simulated gateway. SetUp builds this
// from the bottom up (backend, gateway, com module, nodes, modules) and TearDown takes it down
// from the top, because the upper layers are handed raw pointers to the lower ones.
class RecordedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = hxrtest::MakeTempDir("recorded");
        core.channelFactory = &factory;
        core.settings = &settings;
        core.correctionStandard = 1;
        WriteDrumConstants();
        SetHidBackend(&bus);
        gateway.SetConfigByte(0x10);
        ASSERT_TRUE(gateway.PlugIn(bus));
        com = SmartPointer<ModuleCom>(new ModuleCom());
        com->DeviceRecord.VendorID = SimulatedGateway::kVendorID;
        com->DeviceRecord.ProductID = SimulatedGateway::kProductID;
        com->DeviceRecord.DevicePath = gateway.Path();
        ASSERT_EQ(com->Connect(), 0);

        Block drumInfo{};
        PutU32LE(drumInfo, 4, 1000);     // full-scale count
        PutU32LE(drumInfo, 8, 50);       // reference, tenths of a volt
        PutU32LE(drumInfo, 16, kRollover);
        PutU32LE(drumInfo, 20, 1);       // one microsecond a tick
        drumNode.SetInfoBlock(drumInfo);
        drumNode.SetOptions(0x80);
        // The same two offsets as in the drum's block: 1024 counts for 5.0 volts, so the logged
        // words 0, 256, 512, 768 and 1024 step evenly through the whole range, both ends included.
        Block airfuelInfo{};
        PutU32LE(airfuelInfo, 4, 1024);
        PutU32LE(airfuelInfo, 8, 50);
        airfuelNode.SetInfoBlock(airfuelInfo);
        Block atmoInfo{};
        PutU32LE(atmoInfo, 4, 4095);
        PutU32LE(atmoInfo, 8, 50);
        atmoNode.SetInfoBlock(atmoInfo);
        Block coefficients{};
        // The factors at 0, 8 and 12 are one, so the pressure offset at 4 is the one coefficient
        // that moves a reading away from the plain conversion.
        for (size_t at : {0u, 8u, 12u})
            PutF32LE(coefficients, at, 1.0f);
        PutF32LE(coefficients, 4, 10.0f); // a pressure offset that lifts the pressure above 19 inHg
        atmoNode.SetIdentityBlock(coefficients);
        // Words 0, 1 and 3 are the pressure, temperature and humidity counts; the load test works
        // out its expected conditions from the same 3767, 2441 and 1830.
        atmoNode.SetBoardWords({3767, 2441, 819, 1830});
        for (SimulatedCANExtNode *node : Nodes())
            gateway.AddNode(node);

        airfuel = Attach(new ModuleAirfuel(), airfuelNode);
        atmo = Attach(new ModuleAtmo(), atmoNode);
        drum = Attach(new ModuleDrum(), drumNode);
        rpm = Attach(new ModuleRPM(), rpmNode);
        for (IModule *m : Modules())
            ASSERT_EQ(m->Connect(), 0) << m->GetName();
    }
    // GoogleTest calls this even after a failed ASSERT in SetUp, so some of the pointers may still
    // be empty. The modules go before com, whose raw pointer they were given as transport.
    void TearDown() override
    {
        airfuel.Reset();
        atmo.Reset();
        drum.Reset();
        rpm.Reset();
        com.Reset();
        for (SimulatedCANExtNode *node : Nodes())
            gateway.RemoveNode(node);
        gateway.Unplug();
        // The bus is a member of this fixture, so the backend must not keep pointing at it once
        // the test is over.
        SetHidBackend(nullptr);
        // The constants file lies in the shared application folder, outside dir, and would
        // otherwise still be there for the next test.
        std::filesystem::remove(hxrtest::AppDir() / DynoConfigFile::FileName(1));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes the constants under the file name for number 1, the name TearDown removes. SetUp
    // calls it before the modules connect.
    static void WriteDrumConstants()
    {
        DrumConstants c;
        c.serialNumber = 17;
        c.drumMass = 1000.0f;
        // Two pi, a drum of one foot radius. With four tabs a turn takes four pulse gaps, so the
        // speed is this length divided by the time of four gaps.
        c.circumferenceFt = 6.2831855f;
        c.secondMass = 100.0f;
        c.calibValue = 250.0f;
        c.tabCount = 4;
        c.lossA = 0.01;
        c.lossB = 0.1;
        c.lossC = 2.0;
        c.model = "Sim Drum";
        const auto bytes = DynoConfigFile::MakeFileBytes(c);
        std::ofstream out(hxrtest::AppDir() / DynoConfigFile::FileName(1), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Takes ownership of the new module and gives it its node's announcement and the com module as
    // transport. It does not connect; SetUp does that once all four are attached.
    template <class M, class N> SmartPointer<M> Attach(M *module, N &node)
    {
        const CANExtFrame announcement = node.Announcement();
        module->SetAnnouncement(&announcement);
        module->SetTransport(com.Get());
        return SmartPointer<M>(module);
    }
    std::vector<SimulatedCANExtNode *> Nodes() { return {&airfuelNode, &atmoNode, &drumNode, &rpmNode}; }
    // The order matters: Record numbers the modules by their place in this list, and the rebuilt
    // channels come out with air/fuel first, then drum, then engine.
    std::vector<IModule *> Modules() { return {airfuel.Get(), atmo.Get(), drum.Get(), rpm.Get()}; }

    // Records a run through every module and writes it as the shell does at
    // the end of a run: each module's header, then its calibration and logs.
    std::filesystem::path Record()
    {
        // EXPECT is used throughout, since GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value. Log data is set only after StartLog.
        for (IModule *m : Modules())
            EXPECT_EQ(m->StartLog(), 0) << m->GetName();
        // The buffers differ in length so that a mix-up shows in the sample counts: buffer 0 gives
        // five samples to Airfuel 1 and Lambda 1, buffer 1 two to Sensor 1 Temp, buffer 2 three to
        // Airfuel 2 and Lambda 2, buffer 3 one to Sensor 2 Temp.
        airfuelNode.SetLogData(0, Words({0, 256, 512, 768, 1024}));
        airfuelNode.SetLogData(1, Words({1000, 1100}));
        airfuelNode.SetLogData(2, Words({512, 512, 600}));
        airfuelNode.SetLogData(3, Words({900}));
        drumNode.SetLogData(0, DrumPulses());
        // Each probe starts with its own value, 400, 500, 600 or 700, and goes on with the same
        // two.
        for (uint8_t probe = 4; probe < 8; ++probe)
            drumNode.SetLogData(probe, Words({static_cast<uint16_t>(100 * probe), 200, 300}));
        drumNode.SetLogData(8, Words({100, 200}));
        drumNode.SetLogData(9, Words({300, 400}));
        drumNode.SetLogData(12, Words({0, 0, 0, 0, 0}));
        drumNode.SetLogData(13, Words({1, 2}));
        drumNode.SetLogData(14, Bytes{0, 64, 255});
        drumNode.SetLogData(15, Bytes{10});
        for (IModule *m : Modules())
            EXPECT_EQ(m->StopLog(), 0) << m->GetName();
        // The engine node logs its timing reads until it stops.
        rpmNode.SetLogData(EnginePulses());

        KVFileRunFile8 file;
        file.SetLogTimes(1000.0, 5000.0);
        file.SetModuleCount(4);
        uint16_t position = 0;
        // Fetch, process, write: a module's log is read from its node and processed before its
        // records go into the file. The position written with the records must stay within the
        // module count set above, here 0 to 3.
        for (IModule *m : Modules()) {
            uint32_t total = 0;
            EXPECT_EQ(m->UpdateLog(&total), 0) << m->GetName();
            EXPECT_EQ(m->ProcessLog(nullptr), 0) << m->GetName();
            EXPECT_EQ(m->WriteHeader(position, &file), 0) << m->GetName();
            EXPECT_EQ(m->WriteCalibration(position, &file), 0) << m->GetName();
            ++position;
        }
        const std::filesystem::path path = dir / "run.kvl";
        EXPECT_EQ(file.Save(path), 0);
        return path;
    }

    std::filesystem::path dir;
    FakeCore core;
    ChannelFactory factory;
    GlobalSettings settings;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SimulatedAirfuelNode airfuelNode{0};
    SimulatedAtmoNode atmoNode{0};
    SimulatedDrumNode drumNode{0};
    SimulatedRPMNode rpmNode{0};
    SmartPointer<ModuleCom> com;
    SmartPointer<ModuleAirfuel> airfuel;
    SmartPointer<ModuleAtmo> atmo;
    SmartPointer<ModuleDrum> drum;
    SmartPointer<ModuleRPM> rpm;
};

// One row of the table, compared with the channel's name, ChanID.Kind, ChanID.ParamID, Unit and
// number of samples. Kind 4 is air/fuel, 8 drum and 10 engine.
struct ExpectedChannel {
    const char *name;
    uint16_t kind;
    uint32_t code;
    uint32_t unit;
    size_t samples;
};

// What the recording above rebuilds into, in build order.
const ExpectedChannel kRebuilt[] = {
    {"Airfuel 1", 4, 0x4001, 0, 5},
    {"Lambda 1", 4, 0x4005, 0, 5},
    {"Sensor 1 Temp", 4, 0x4002, 0x110001, 2},
    {"Airfuel 2", 4, 0x4003, 0, 3},
    {"Lambda 2", 4, 0x4006, 0, 3},
    {"Sensor 2 Temp", 4, 0x4004, 0x110001, 1},
    {"Speed 1", 8, 0x4001, 0x90005, 41 - 4 - 2},
    {"Temp Probe 1", 8, 0x4003, 0x100001, 3},
    {"Temp Probe 2", 8, 0x4004, 0x100001, 3},
    {"Temp Probe 3", 8, 0x4005, 0x100001, 3},
    {"Temp Probe 4", 8, 0x4006, 0x100001, 3},
    {"Retarder 1", 8, 0x4007, 0x120001, 2},
    {"Retarder 2", 8, 0x4008, 0x120001, 2},
    {"Cell Torque 1", 8, 0x400B, 0xB0006, 5},
    {"Cell Torque 2", 8, 0x400C, 0xB0006, 2},
    {"Brake 1", 8, 0x4013, 0, 3},
    {"Brake 2", 8, 0x4014, 0, 1},
    {"RPM", 10, 0x4001, 0xF0001, 61 - 2},
    {"Force 1", 8, 0x400D, 0x70006, 41 - 4 - 3},
    {"Power 1", 8, 0x400F, 0xE0003, 41 - 4 - 3},
    {"Torque 1", 8, 0x4011, 0xB0006, 41 - 4 - 3},
    {"Force", 8, 0x4015, 0x70006, 41 - 4 - 3},
    {"Power", 8, 0x4016, 0xE0003, 41 - 4 - 3},
    {"Torque", 8, 0x4017, 0xB0006, 41 - 4 - 3},
};

} // namespace

// Checks the rebuilt log directly, without a replay: channel identities, counts, air conditions
// and the first samples worked out by hand. Rows 0, 6 and 17 of the table are Airfuel 1, Speed 1
// and RPM, so a row put in before them shifts the indices used below.
TEST_F(RecordedRun, SimulatedDynoRunLoadsBackIntoTheRebuiltChannelTable)
{
    const std::filesystem::path path = Record();
    KVFileRunFile8 file;
    file.FileName = path;
    ASSERT_EQ(file.Load(), 0);
    DeviceLog log;
    log.correctionStandard = 1;
    ASSERT_EQ(log.Load(&file), 0);
    ASSERT_EQ(log.ModuleCount(), 4);

    // Fatal, because the loop takes its length from the table and would otherwise index past a
    // shorter log.
    ASSERT_EQ(log.ChannelCount(), std::size(kRebuilt));
    for (size_t i = 0; i < std::size(kRebuilt); ++i) {
        const GenericChannel *c = log.Channel(i);
        const ExpectedChannel &e = kRebuilt[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c->Name, e.name);
        EXPECT_EQ(c->ChanID.Kind, e.kind);
        EXPECT_EQ(c->ChanID.ParamID, e.code);
        EXPECT_EQ(c->Unit, e.unit);
        EXPECT_EQ(log.Samples(i).size(), e.samples);
        EXPECT_TRUE(c->IsRecorded());
    }
    // Each channel names the module it was recorded by, as the live one does.
    EXPECT_EQ(log.Channel(0)->ChanID.Source.GetText(), airfuel->GetGUIDString());
    EXPECT_EQ(log.Channel(6)->ChanID.Source.GetText(), drum->GetGUIDString());
    EXPECT_EQ(log.Channel(17)->ChanID.Source.GetText(), rpm->GetGUIDString());

    // The conditions from the atmosphere module's board readings.
    // In psi from the barometer, kept in inches of mercury.
    const double pressure =
        static_cast<double>(3.152174f * (5.0f * 3767.0f / 4095.0f) + 10.0f * 1.5695952f) * DeviceAtmo::kInHgPerPsi;
    // 2441 counts are about 2.980 volts, which gives 74.51 - 52.5, about 22.01.
    const float temperature = 25.0f * (5.0f * 2441.0f / 4095.0f) - 52.5f;
    // 1830 counts are about 2.234 volts, which gives 86.96 - 41.98, about 44.98.
    const float humidity = 38.92f * (5.0f * 1830.0f / 4095.0f) - 41.98f;
    EXPECT_NEAR(log.AirPressure(), pressure, 1e-4);
    EXPECT_NEAR(log.AirTemperature(), temperature, 1e-4);
    EXPECT_NEAR(log.Humidity(), humidity, 1e-3);
    // Worked out from the log's own readings, so this checks that the log applied standard 1 to
    // them. The check against 1.0 matters because 1.0 is also what a record shows when nothing was
    // loaded.
    const double factor = CorrectionFactor(CorrectionStandard(1), log.AirPressure(), log.VapourPressure(),
                                           log.AirTemperature());
    EXPECT_DOUBLE_EQ(log.CorrectionFactor(), factor);
    EXPECT_NE(factor, 1.0);

    // The drum's stamps wrap past the device timer's rollover: its speed
    // samples still run forward in time, and speed up as the pulses did.
    const std::vector<GenericSample> &speed = log.Samples(6);
    // A wrap taken as it stands would send time back by 2^24 microseconds, nearly 16.8 seconds.
    // The shrinking gaps make each speed higher than the one before.
    for (size_t i = 1; i < speed.size(); ++i) {
        EXPECT_GT(speed[i].time, speed[i - 1].time) << i;
        EXPECT_GT(speed[i].value, speed[i - 1].value) << i;
    }
    // The first window: the four pulses after the first, 19.7, 19.4, 19.1
    // and 18.8 ms apart; its sample at the second pulse.
    EXPECT_NEAR(speed.front().value, 6.2831855 / 0.077, 1e-2);
    // The four gaps add up to 77.0 ms, so the speed above is about 81.6 feet a second. Time counts
    // in milliseconds from the first stamp.
    EXPECT_NEAR(speed.front().time, 20.0 + 19.7, 1e-3);
    // The first value comes from the second gap, 9,950 microseconds: two turns in 0.00995 seconds
    // are about 12,060 a minute. That is why 61 stamps give only 59 samples.
    const std::vector<GenericSample> &engine = log.Samples(17);
    for (size_t i = 1; i < engine.size(); ++i)
        EXPECT_GT(engine[i].time, engine[i - 1].time) << i;
    // The engine module's 720 degrees a pulse.
    EXPECT_NEAR(engine.front().value, 1.0 / 0.00995 * 2.0 * 60.0, 0.1);
}

// Takes expected values from the replay's own stored samples, then moves the position and compares
// what each channel shows as its newest sample.
TEST_F(RecordedRun, ReplayGivesTheRecordedValuesAtTheirTimes)
{
    const std::filesystem::path path = Record();
    DIReplay replay(&core);
    ReplayFile record;
    record.path = path.string();
    const Opened opened = OpenRun(path, 1, replay, record);
    ASSERT_EQ(opened.container, 0);
    ASSERT_EQ(opened.log, 0);
    EXPECT_GT(record.airPressure, 0.0);
    EXPECT_NE(record.correctionFactor, 1.0);
    ASSERT_EQ(Replayed(factory, record.token).size(), std::size(kRebuilt));

    GenericChannel *speed = ReplayedByName(factory, record.token, "Speed 1");
    GenericChannel *engine = ReplayedByName(factory, record.token, "RPM");
    GenericChannel *afr = ReplayedByName(factory, record.token, "Airfuel 1");
    ASSERT_TRUE(speed && engine && afr);
    std::vector<GenericSample> speedSamples, afrSamples;
    {
        // The stored samples are copied under the channel's lock, so the expectations rest on a
        // fixed copy while the replay moves.
        std::lock_guard lock(*speed);
        speedSamples = GetReplayItem(speed)->samples;
    }
    {
        std::lock_guard lock(*afr);
        afrSamples = GetReplayItem(afr)->samples;
    }
    ASSERT_GT(speedSamples.size(), 3u);
    ASSERT_EQ(afrSamples.size(), 5u);

    // Exact at a recorded time, on the line between two recorded samples.
    const GenericSample a = speedSamples[2], b = speedSamples[3];
    // Compared exactly, as no interpolation is needed at a recorded time; the midpoints allow 1e-9
    // for rounding.
    ASSERT_TRUE(replay.SetReplayTime(a.time));
    EXPECT_EQ(Newest(speed).value, a.value);
    const double mid = (a.time + b.time) / 2;
    replay.SetReplayTime(mid);
    EXPECT_NEAR(Newest(speed).value, (a.value + b.value) / 2, 1e-9);
    EXPECT_EQ(Newest(speed).time, mid);
    // Every replayed channel follows the same position: halfway between two
    // of its samples the air/fuel ratio lies halfway between their values.
    const double afrMid = (afrSamples[1].time + afrSamples[2].time) / 2;
    replay.SetReplayTime(afrMid);
    EXPECT_NEAR(Newest(afr).value, (afrSamples[1].value + afrSamples[2].value) / 2, 1e-9);
    EXPECT_EQ(Newest(afr).time, afrMid);
    EXPECT_EQ(Newest(engine).time, afrMid);
    // Without interpolation a channel shows the recorded sample with its own time. A quarter of a
    // millisecond past the middle, b is nearer, yet a is expected: the last sample reached is
    // held, not the nearest one.
    replay.interpolate = false;
    replay.SetReplayTime(mid + 0.25);
    EXPECT_EQ(Newest(speed).value, a.value);
    EXPECT_EQ(Newest(speed).time, a.time);
}

// One file opened twice gets two tokens, so a token stands for an opening and not for a path.
// Removing the first must leave the second's channels in place, with their values, and still
// following the replay.
TEST_F(RecordedRun, ClosingOneOfTwoOpenRunsLeavesTheOtherReplaying)
{
    const std::filesystem::path path = Record();
    DIReplay replay(&core);
    ReplayFile first, second;
    ASSERT_EQ(OpenRun(path, 1, replay, first).log, 0);
    ASSERT_EQ(OpenRun(path, 1, replay, second).log, 0);
    ASSERT_NE(first.token, second.token);
    replay.SetReplayTime(123.0);
    GenericChannel *kept = ReplayedByName(factory, second.token, "Speed 1");
    ASSERT_NE(kept, nullptr);
    const GenericSample before = Newest(kept);

    replay.RemoveFileChannels(first.token);
    EXPECT_TRUE(Replayed(factory, first.token).empty());
    EXPECT_EQ(Replayed(factory, second.token).size(), std::size(kRebuilt));
    // Without a token the filter covers all runs, so this count would show channels of the closed
    // run left under another key.
    EXPECT_EQ(Replayed(factory).size(), std::size(kRebuilt));
    EXPECT_EQ(Newest(kept).value, before.value);
    replay.SetReplayTime(250.0);
    EXPECT_EQ(Newest(kept).time, 250.0);
}

namespace {

// A small valid run file of module records, saved.
std::filesystem::path SaveCraftedRun(const std::filesystem::path &dir)
{
    CraftedRun run;
    const uint16_t d = run.AddModule(8);
    run.SetDrum(d, run.DrumRecord(d, 19, {}));
    run.DrumBuffer(d, 0, Stamps(0, std::vector<uint32_t>(200, 10000), kRollover), 0);
    run.DrumBuffer(d, 4, Words(std::vector<uint16_t>(300, 77)), 10);
    const uint16_t e = run.AddModule(10);
    run.SetRPM(e, 360);
    run.RPMBuffer(e, Stamps(0, std::vector<uint32_t>(200, 5000), kRollover));
    const std::filesystem::path path = dir / "crafted.kvl";
    EXPECT_EQ(run.file.Save(path), 0);
    return path;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, since the damaged cases are written one after another to the same path and a
// shorter one must not keep the tail of a longer one.
void WriteAll(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The trailer made right for the bytes before it.
void FixChecksum(Bytes &bytes)
{
    // The last four bytes hold the checksum, low byte first, of all bytes before them. They are
    // overwritten, not appended, so the buffer keeps its length and must have at least four bytes.
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    crc.Calculate(bytes.data(), static_cast<uint32_t>(bytes.size() - 4), value);
    PutU32LE(bytes, bytes.size() - 4, value);
}

// Needs no modules or gateway, only a factory for the channels. The core is declared after the
// factory it points to and is therefore destroyed first.
class DamagedRunFile : public ::testing::Test {
protected:
    DamagedRunFile() { core.channelFactory = &factory; }
    ~DamagedRunFile() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir = hxrtest::MakeTempDir("damaged");
    ChannelFactory factory;
    FakeCore core;
};

} // namespace

// Opens the undamaged file first, so that the failures after it come from the damage and not from
// the crafted file itself.
TEST_F(DamagedRunFile, EachGivesItsStatusAndLoadsNothing)
{
    const std::filesystem::path good = SaveCraftedRun(dir);
    const Bytes bytes = ReadAll(good);
    {
        DIReplay replay(&core);
        ReplayFile record;
        const Opened opened = OpenRun(good, 0, replay, record);
        ASSERT_EQ(opened.container, 0);
        ASSERT_EQ(opened.log, 0);
        ASSERT_EQ(Replayed(factory).size(), 9u);
    }
    // The replay went out of scope with the block above and took its channels out of the factory;
    // the empty checks in the loop depend on that.
    ASSERT_TRUE(Replayed(factory).empty());

    struct Case {
        const char *what;
        Bytes bytes;
        uint16_t container, log;
    };
    // The first half still ends in four bytes, but they are not its checksum. Resealing makes them
    // match, so the load gets past the checksum and fails on the missing content instead.
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    Bytes cutResealed = cut;
    FixChecksum(cutResealed);
    Bytes flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x01;
    Bytes text(200, 'x');
    // A sound container of another kind, without a run header.
    KVFileBase foreign;
    KVFileSection section;
    section.Data = Bytes(64, 0x5A);
    foreign.AddSection(7, ZeroSectionName(), 0, section);
    ASSERT_EQ(foreign.Save(dir / "foreign.k5m"), 0);
    const std::vector<Case> cases = {
        {"cut in half", cut, KVFileBase::kChecksumMismatch, 64},
        {"cut and resealed", cutResealed, KVFileBase::kLoadError, 64},
        {"one byte flipped", flipped, KVFileBase::kChecksumMismatch, 64},
        {"text", text, KVFileBase::kChecksumMismatch, 64},
        {"empty", {}, KVFileBase::kChecksumMismatch, 64},
        {"another kind of container", ReadAll(dir / "foreign.k5m"), 0, KVFileBase::kSectionNotFound},
    };
    // Each case has its own replay and record. Publishing a failed log must leave no channels and
    // the record at pressure 0.0 and factor 1.0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = dir / "damaged.kvl";
        WriteAll(path, c.bytes);
        DIReplay replay(&core);
        ReplayFile record;
        const Opened opened = OpenRun(path, 1, replay, record);
        EXPECT_EQ(opened.container, c.container);
        EXPECT_EQ(opened.log, c.log);
        EXPECT_TRUE(Replayed(factory).empty());
        EXPECT_EQ(record.airPressure, 0.0);
        EXPECT_EQ(record.correctionFactor, 1.0);
    }
}

// Steps the replay from one thread while this one opens and removes runs on the same replay, then
// checks that the channels left are complete and follow one position.
TEST_F(DamagedRunFile, ReplayStepsFromAWorkerThreadWhileRunsAreOpened)
{
    const std::filesystem::path path = SaveCraftedRun(dir);
    DIReplay replay(&core);
    std::atomic<bool> stop{false};
    // Steps by 3.5 and starts over after passing 2000, so the position keeps sweeping and also
    // jumps back while channels come and go.
    std::thread clock([&] {
        double t = 0;
        while (!stop) {
            replay.SetReplayTime(t);
            t = t > 2000 ? 0 : t + 3.5;
        }
    });
    // Held by pointer so that each record stays at one address while the vector grows.
    std::vector<std::unique_ptr<ReplayFile>> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(std::make_unique<ReplayFile>());
        // Not an ASSERT: returning before the join would destroy a running std::thread, which ends
        // the program.
        EXPECT_EQ(OpenRun(path, 0, replay, *files.back()).log, 0);
        // Every second opening removes the one before it: runs 0, 2, 4 and 6 go, and 1, 3, 5 and 7
        // stay, four runs of nine channels.
        if (i % 2 == 1)
            replay.RemoveFileChannels(files[static_cast<size_t>(i) - 1]->token);
    }
    stop = true;
    clock.join();
    // Set after the join, so no worker step can move the position again before it is compared.
    replay.SetReplayTime(500.0);
    const std::vector<GenericChannel *> channels = Replayed(factory);
    EXPECT_EQ(channels.size(), 4u * 9u);
    for (GenericChannel *channel : channels)
        EXPECT_EQ(Newest(channel).time, 500.0) << channel->Name;
}
