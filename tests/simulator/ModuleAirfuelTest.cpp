// The air/fuel module's host object against a simulated air/fuel node behind
// the simulated gateway, through the real HID and frame transport.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/KVFileRunFile8.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/ModuleAirfuel.h"
#include "platform/clock/Clock.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "tests/simulator/DynoModuleFixture.h"

using namespace dynotest;

namespace {

constexpr uint8_t kInstance = 3;

class ModuleAirfuelTest : public DynoModuleFixture {
protected:
    void SetUp() override
    {
        DynoModuleFixture::SetUp();
        node.SetInfoBlock(InfoBlock(1024));
        Block identity{};
        std::memcpy(identity.data() + 6, "AFRTST", 6);
        node.SetIdentityBlock(identity);
        node.SetStatusBytes({0xA1, 0xB2, 0xC3});
        gateway.AddNode(&node);
        module = SmartPointer<ModuleAirfuel>(new ModuleAirfuel());
        Attach(*module, node);
    }
    void TearDown() override
    {
        module.Reset();
        gateway.RemoveNode(&node);
        DynoModuleFixture::TearDown();
    }

    void Connect()
    {
        ASSERT_EQ(module->Connect(), 0);
        ASSERT_TRUE(module->IsConnected());
        ASSERT_TRUE(module->IsReady());
    }

    GenericChannel *Channel(const std::string &name)
    {
        return DynoModuleFixture::Channel(module->GetIdentityToken(), name);
    }

    SimulatedAirfuelNode node{kInstance};
    SmartPointer<ModuleAirfuel> module;
};

} // namespace

TEST_F(ModuleAirfuelTest, ConnectConfiguresTheDeviceAndPublishesSixChannels)
{
    settings.LogResolution = 1;
    Connect();
    EXPECT_EQ(node.ControlByte(), 0x07);
    const std::array<uint16_t, 6> mode1 = {100, 1000, 100, 1000, 1000, 1000};
    EXPECT_EQ(node.WrittenRates(), mode1);
    EXPECT_EQ(node.AppliedRates(), mode1);
    EXPECT_EQ(module->FuelBlock().LogResolution, 1);
    // Rates written, then applied, then read back.
    const std::vector<uint16_t> commands = Commands(node);
    const auto at = [&](uint16_t c) { return std::find(commands.begin(), commands.end(), c) - commands.begin(); };
    EXPECT_LT(at(31), at(8));  // identity before information
    EXPECT_LT(at(15), at(37)); // then the control byte
    EXPECT_LT(at(48), at(42));
    EXPECT_LT(at(42), at(49));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 54), 1);

    EXPECT_EQ(module->GetInstance(), kInstance);
    EXPECT_EQ(module->GetGUIDString(), "F4000000000000000000000000000000");
    EXPECT_EQ(module->GetModuleKind(), 4);
    EXPECT_EQ(module->GetName(), "Airfuel");
    EXPECT_EQ(module->GetMaxChannels(), 6);

    struct Expected {
        const char *name, *abbreviation, *description;
        uint16_t typeId;
        uint32_t item, unit;
    };
    const Expected expected[] = {
        {"Airfuel 1", "AFR1", "Sensor 1 Airfuel", 4, 1, 0},
        {"Lambda 1", "Lambda 1", "Sensor 1 Lambda", 26, 5, 0},
        {"Sensor 1 Temp", "Temp1", "Sensor 1 Temperature", 10, 2, 0x110001},
        {"Airfuel 2", "AFR2", "Sensor 2 Airfuel", 4, 3, 0},
        {"Lambda 2", "Lambda 2", "Sensor 2 Lambda", 26, 6, 0},
        {"Sensor 2 Temp", "Temp2", "Sensor 2 Temperature", 10, 4, 0x110001},
    };
    const std::vector<GenericChannel *> channels = Channels(module->GetIdentityToken());
    ASSERT_EQ(channels.size(), 6u);
    for (size_t i = 0; i < channels.size(); ++i) {
        const GenericChannel &c = *channels[i];
        EXPECT_EQ(c.Name, expected[i].name);
        EXPECT_EQ(c.Abbreviation, expected[i].abbreviation);
        EXPECT_EQ(c.Description, expected[i].description);
        EXPECT_EQ(c.ChanID.Kind, 4);
        EXPECT_EQ(c.ChanID.Source.GetText(), module->GetGUIDString());
        EXPECT_EQ(c.ChanID.TypeID, expected[i].typeId) << c.Name;
        EXPECT_EQ(c.ChanID.Index, kInstance);
        EXPECT_EQ(c.ChanID.ParamID, expected[i].item) << c.Name;
        EXPECT_EQ(c.Unit, expected[i].unit) << c.Name;
        EXPECT_FALSE(c.IsActive());
        EXPECT_FALSE(c.IsInUse());
        EXPECT_FALSE(c.IsLongHistory());
    }
    EXPECT_EQ(module->GetChannelsActive(), 0u);
    SetActive(channels[1], true);
    EXPECT_EQ(module->GetChannelsActive(), 1u);
}

TEST_F(ModuleAirfuelTest, OnlyLambdaOneActiveReadsSensorOneAloneOncePerPass)
{
    node.SetSensorWords(1, {0, 0, 512, 256});
    node.SetSensorWords(2, {0, 0, 0, 1024});
    Connect();
    GenericChannel *lambda1 = Channel("Lambda 1");
    ASSERT_NE(lambda1, nullptr);
    node.ClearReceived();
    SetActive(lambda1, true);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(lambda1) >= 4; }));
    SetActive(lambda1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // the pass in hand ends

    const std::vector<uint16_t> commands = Commands(node);
    ASSERT_FALSE(commands.empty());
    EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](uint16_t c) { return c == 36; }));
    // One request and one sample per pass (a request in flight at the end
    // may still be unanswered).
    EXPECT_GE(commands.size(), SampleCount(lambda1));
    EXPECT_LE(commands.size(), SampleCount(lambda1) + 1);
    for (double v : SampleValues(lambda1))
        EXPECT_NEAR(v, 0.9344571, 2e-6);
    EXPECT_EQ(SampleCount(Channel("Airfuel 1")), 0u);
    EXPECT_EQ(SampleCount(Channel("Lambda 2")), 0u);
}

TEST_F(ModuleAirfuelTest, ChannelsOfOneSensorShareOneRequestPerPass)
{
    node.SetSensorWords(1, {0, 0, 512, 512});
    node.SetSensorWords(2, {0, 0, 256, 1024});
    Connect();
    for (const char *name : {"Airfuel 1", "Lambda 1", "Sensor 1 Temp", "Airfuel 2", "Lambda 2", "Sensor 2 Temp"})
        SetActive(Channel(name), true);
    node.ClearReceived();
    GenericChannel *last = Channel("Sensor 2 Temp");
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(last) >= 3; }));

    const std::vector<uint16_t> commands = Commands(node);
    const auto n36 = std::count(commands.begin(), commands.end(), 36);
    const auto n35 = std::count(commands.begin(), commands.end(), 35);
    EXPECT_LE(std::abs(n36 - n35), 1);
    EXPECT_EQ(static_cast<size_t>(n36 + n35), commands.size());

    EXPECT_NEAR(SampleValues(Channel("Airfuel 1"))[0], 0.9344571 * 14.7, 2e-5);
    EXPECT_NEAR(SampleValues(Channel("Sensor 1 Temp"))[0], 2.5, 1e-6);
    EXPECT_NEAR(SampleValues(Channel("Lambda 2"))[0], 3.0250006, 2e-6);
    EXPECT_NEAR(SampleValues(Channel("Sensor 2 Temp"))[0], 1.25, 1e-6);
}

TEST_F(ModuleAirfuelTest, SampleTimesFollowTheDeviceClockAcrossItsWrap)
{
    // Half a second before the 32-bit device clock wraps.
    gateway.SetDeviceClock(0xFFFFFE00u);
    Connect();
    GenericChannel *lambda1 = Channel("Lambda 1");
    GenericChannel *lambda2 = Channel("Lambda 2");
    SetActive(lambda1, true);
    SetActive(lambda2, true);
    {
        std::lock_guard<GenericChannel> lock(*lambda1);
        lambda1->SetHistoryLimit(0); // every sample, from before the wrap to after it
    }
    const double start = ClockMs();
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] { return gateway.DeviceClock() < 0x80000000u && gateway.DeviceClock() > 300 && SampleCount(lambda1) >= 10; },
        10000));
    // Sensor 2 stops first, so that each of its samples has sensor 1's of the
    // same pass; a pass in hand may still add samples, each answered before
    // its times are read, so the end of the span is taken after that.
    SetActive(lambda2, false);
    SetActive(lambda1, false);

    const std::vector<double> times = SampleTimes(lambda1); // newest first
    const std::vector<double> times2 = SampleTimes(lambda2);
    const double end = ClockMs();
    ASSERT_GE(times.size(), 10u);
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = times[i - 1] - times[i];
        EXPECT_GT(step, 0.0) << i;
        EXPECT_LT(step, 1000.0) << i; // no jump of 2^32 at the wrap
    }
    // Anchored to the core clock at the first read. The anchor is taken when
    // the host handles that answer, so on a busy host the times may run ahead
    // of the core clock by how late that was; far less than a second, and
    // nothing like the device clock's own count.
    EXPECT_GE(times.back(), start - 1.0);
    EXPECT_LE(times.front(), end + 1000.0);
    // Sensor 2 answers after sensor 1 in the same pass: a little later (the
    // bound is loose: a busy host may leave the task waiting between the two).
    ASSERT_FALSE(times2.empty());
    const double t2 = times2.front();
    const auto t1 = std::find_if(times.begin(), times.end(), [&](double t) { return t <= t2; });
    ASSERT_NE(t1, times.end());
    EXPECT_LT(t2 - *t1, 1000.0);
    EXPECT_GE(t2, *t1);
}

TEST_F(ModuleAirfuelTest, SampleTimesAreTheDeviceTimesNotTheArrivalTimes)
{
    Connect();
    GenericChannel *lambda1 = Channel("Lambda 1");
    SetActive(lambda1, true);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(lambda1) >= 2; }));
    const size_t before = SampleCount(lambda1);
    // The device's clock jumps a minute ahead between two passes.
    gateway.SetDeviceClock(gateway.DeviceClock() + 60000u);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(lambda1) >= before + 2; }));
    SetActive(lambda1, false);

    const std::vector<double> times = SampleTimes(lambda1);
    double largest = 0.0;
    for (size_t i = 1; i < times.size(); ++i)
        largest = std::max(largest, times[i - 1] - times[i]);
    EXPECT_GT(largest, 60000.0);
    EXPECT_LT(largest, 61000.0);
}

TEST_F(ModuleAirfuelTest, ConnectAgainRetiresTheOldChannelsFirst)
{
    Connect();
    const std::vector<GenericChannel *> first = Channels(module->GetIdentityToken());
    ASSERT_EQ(first.size(), 6u);
    const uint32_t firstTask = module->GetTaskId();
    Connect();
    const std::vector<GenericChannel *> second = Channels(module->GetIdentityToken());
    ASSERT_EQ(second.size(), 6u);
    for (GenericChannel *c : second)
        EXPECT_EQ(std::count(first.begin(), first.end(), c), 0);
    EXPECT_NE(module->GetTaskId(), firstTask);

    EXPECT_EQ(module->Disconnect(), 0);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_TRUE(Channels(module->GetIdentityToken()).empty());
    EXPECT_EQ(module->GetTaskId(), 0u);
    // Close stopped the log and ended every transfer.
    const std::vector<uint16_t> commands = Commands(node);
    EXPECT_NE(std::find(commands.begin(), commands.end(), 41), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), 66), commands.end());
}

TEST_F(ModuleAirfuelTest, ConnectWithoutAnnouncementGives64AndNoChannels)
{
    SmartPointer<ModuleAirfuel> bare(new ModuleAirfuel());
    bare->SetTransport(com.Get());
    EXPECT_EQ(bare->Connect(), 64);
    EXPECT_FALSE(bare->IsConnected());
    EXPECT_TRUE(Channels(bare->GetIdentityToken()).empty());
}

TEST_F(ModuleAirfuelTest, FailedConfigurationConnectsButTheTaskReadsNothing)
{
    node.SetSilentCommand(37, true);
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_TRUE(module->IsOpen());
    EXPECT_FALSE(module->IsReady());
    ASSERT_EQ(Channels(module->GetIdentityToken()).size(), 6u);
    GenericChannel *lambda1 = Channel("Lambda 1");
    SetActive(lambda1, true);
    node.ClearReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(SampleCount(lambda1), 0u);
    EXPECT_TRUE(Commands(node).empty());
}

TEST_F(ModuleAirfuelTest, RunLogIsDownloadedAndWrittenIntoTheRunFile)
{
    std::vector<uint8_t> log0(20), log2(9);
    for (size_t i = 0; i < log0.size(); ++i)
        log0[i] = static_cast<uint8_t>(0x10 + i);
    for (size_t i = 0; i < log2.size(); ++i)
        log2[i] = static_cast<uint8_t>(0x80 + i);
    Connect();
    node.SetConfigWord(0, 0x11223344);

    EXPECT_EQ(module->ResetLog(), 0);
    EXPECT_EQ(node.LogResets(), 1u);
    bool usable = false;
    EXPECT_EQ(module->CheckLog(&usable), 0);
    EXPECT_TRUE(usable);
    EXPECT_EQ(module->StartLog(), 0);
    EXPECT_TRUE(node.IsLogging());
    EXPECT_EQ(module->GetStatusBytes(), (std::array<uint8_t, 3>{0xA1, 0xB2, 0xC3}));
    node.SetLogData(0, log0);
    node.SetLogData(2, log2);
    EXPECT_EQ(module->StopLog(), 0);
    EXPECT_FALSE(node.IsLogging());

    uint32_t total = 0;
    EXPECT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(total, 29u);
    std::vector<uint32_t> progress;
    EXPECT_EQ(module->ProcessLog([&](uint32_t bytes, uint8_t *) { progress.push_back(bytes); }), 0);
    EXPECT_EQ(progress, (std::vector<uint32_t>{20, 9}));
    EXPECT_EQ(module->LogBuffer(0), log0);
    EXPECT_EQ(module->LogBuffer(2), log2);
    EXPECT_FALSE(module->HasLogBuffer(1));

    KVFileRunFile8 file;
    EXPECT_EQ(module->WriteHeader(4, nullptr), 64);
    EXPECT_EQ(module->WriteCalibration(4, nullptr), 64);
    ASSERT_EQ(module->WriteHeader(4, &file), 0);
    ASSERT_EQ(module->WriteCalibration(4, &file), 0);

    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> header{};
    ASSERT_EQ(file.GetModuleInfo(4, header), 0);
    EXPECT_EQ(header[56], 4); // kind
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&header[58])), "Airfuel");
    EXPECT_EQ(header[186], kInstance);

    // The record, from its field table.
    std::vector<uint8_t> expected;
    expected.push_back(4); // position
    expected.push_back(0);
    const Block info = InfoBlock(1024);
    expected.insert(expected.end(), info.begin(), info.end());
    const Block identity = node.IdentityBlock();
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.insert(expected.end(), {0xA1, 0xB2, 0xC3});
    std::vector<uint8_t> fuel(128, 0);
    const uint8_t ratio[4] = {0x33, 0x33, 0x6B, 0x41}; // 14.7f
    std::memcpy(fuel.data(), ratio, 4);
    std::memcpy(fuel.data() + 4, "Gasoline", 8);
    expected.insert(expected.end(), fuel.begin(), fuel.end());
    expected.push_back(6);
    ASSERT_EQ(expected.size(), KVFileRunFile8::kAirfuelRecordSize);
    std::array<uint8_t, KVFileRunFile8::kAirfuelRecordSize> record{};
    ASSERT_EQ(file.GetAirfuelRecord(4, record), 0);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), expected.begin()));

    // Each log channel's configuration: the device's word, length, rate.
    const uint16_t rates[6] = {10, 1000, 10, 1000, 1000, 1000};
    const uint16_t lengths[6] = {20, 0, 9, 0, 0, 0};
    for (uint8_t i = 0; i < 6; ++i) {
        std::array<uint8_t, 8> config{};
        ASSERT_EQ(file.GetAirfuelRawInfo(4, i, config), 0) << int(i);
        EXPECT_EQ(GetU32LE(config, 0), i == 0 ? 0x11223344u : 0u);
        EXPECT_EQ(GetU16LE(config, 4), lengths[i]) << int(i);
        EXPECT_EQ(GetU16LE(config, 6), rates[i]) << int(i);
    }
    std::vector<uint8_t> stored0(20), stored2(9);
    EXPECT_EQ(file.GetAirfuelRawData(4, 0, stored0), 0);
    EXPECT_EQ(file.GetAirfuelRawData(4, 2, stored2), 0);
    EXPECT_EQ(stored0, log0);
    EXPECT_EQ(stored2, log2);
    std::vector<uint8_t> none(1);
    EXPECT_NE(file.GetAirfuelRawData(4, 1, none), 0);
}

TEST_F(ModuleAirfuelTest, ChannelWithoutRateIsNeitherReadBackNorDownloaded)
{
    node.SetReportedRate(4, 0); // the device reports channel 4 switched off
    Connect();
    EXPECT_EQ(module->LogConfig(4).Rate, 0);
    node.SetLogData(4, std::vector<uint8_t>(16, 0x44));
    node.SetLogData(5, std::vector<uint8_t>(3, 0x55));
    node.ClearReceived();
    uint32_t total = 0;
    EXPECT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(module->LogConfig(4).LogLength, 0);
    EXPECT_EQ(module->ProcessLog(nullptr), 0);
    const std::vector<uint16_t> commands = Commands(node);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 53), 0); // config of channel 4
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 59), 0); // transfer of channel 4
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 60), 1);
    EXPECT_FALSE(module->HasLogBuffer(4));
    EXPECT_EQ(module->LogBuffer(5), std::vector<uint8_t>(3, 0x55));
}

TEST_F(ModuleAirfuelTest, CancelFromTheProgressCallbackStopsBeforeTheNextChannel)
{
    Connect();
    node.SetLogData(0, std::vector<uint8_t>(12, 1));
    node.SetLogData(1, std::vector<uint8_t>(12, 2));
    uint32_t total = 0;
    ASSERT_EQ(module->UpdateLog(&total), 0);
    node.ClearReceived();
    int calls = 0;
    EXPECT_EQ(module->ProcessLog([&](uint32_t, uint8_t *cancel) {
        ++calls;
        *cancel = 1;
    }),
              68);
    EXPECT_EQ(calls, 1);
    const std::vector<uint16_t> commands = Commands(node);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 55), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 56), 0);
}

TEST_F(ModuleAirfuelTest, FailedLogTransferIsEndedReportedAndNotKept)
{
    struct Case {
        const char *fault;
        int32_t frameLimit, lengthError;
        uint16_t status;
    } cases[] = {
        {"log frames stop", 1, 0, 8},
        {"log frame one byte short", -1, -1, 20},
        {"log frame one byte long", -1, 1, 20},
    };
    Connect();
    uint8_t fill = 1;
    for (const Case &c : cases) {
        node.SetLogData(0, std::vector<uint8_t>(20, fill));
        node.SetLogData(1, std::vector<uint8_t>(4, 0xEE));
        uint32_t total = 0;
        ASSERT_EQ(module->UpdateLog(&total), 0);
        node.SetLogFrameLimit(c.frameLimit);
        node.SetLogFrameLengthError(c.lengthError);
        node.ClearReceived();
        EXPECT_EQ(module->ProcessLog(nullptr), c.status) << c.fault;
        const std::vector<uint16_t> commands = Commands(node);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 61), 1) << c.fault;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 56), 0) << c.fault; // channel 1 not tried
        // A zero-filled half log would pass for data in the run file.
        EXPECT_FALSE(module->HasLogBuffer(0)) << c.fault;

        // Downloaded again, the log is the device's new one: frames left of
        // the failed transfer used to be taken first.
        node.SetLogFrameLimit(-1);
        node.SetLogFrameLengthError(0);
        ++fill;
        node.SetLogData(0, std::vector<uint8_t>(20, fill));
        ASSERT_EQ(module->UpdateLog(&total), 0);
        EXPECT_EQ(module->ProcessLog(nullptr), 0) << c.fault;
        EXPECT_EQ(module->LogBuffer(0), std::vector<uint8_t>(20, fill)) << c.fault;
        EXPECT_EQ(module->LogBuffer(1), std::vector<uint8_t>(4, 0xEE)) << c.fault;
        ++fill;
    }
}

TEST_F(ModuleAirfuelTest, FactoryMakesAirfuelModulesForDeviceType244)
{
    SmartPointer<ICANExtModuleFactory> factory = CreateAirfuelFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Matches(244));
    EXPECT_FALSE(factory->Matches(245));
    EXPECT_EQ(factory->GetIDCount(), 1);
    EXPECT_EQ(factory->GetID(0), 244);
    SmartPointer<IModule> made = factory->Create();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetModuleKind(), 4);
    EXPECT_EQ(made->GetName(), "Airfuel");
    EXPECT_TRUE(made->HasConfig());
    EXPECT_EQ(made->ShowConfig(nullptr), 0);
    EXPECT_EQ(made->Calibrate(nullptr), 26);
    EXPECT_FALSE(made->IsConnected());
}

// The node of the simulated dyno records its sensors while its log runs (it
// once held no log at all, so a recorded pull had no air/fuel channels): one
// reading per applied rate from the log's start, the lambda words on
// channels 0 and 2 and the temperature words on 1 and 3, nothing before the
// start or after the stop, an empty log again at the next start, and never
// more than its memory.
TEST_F(ModuleAirfuelTest, ARecordingNodeLogsItsSensorsAtTheAppliedRatesWhileItsLogRuns)
{
    settings.LogResolution = 0; // 10 ms for the lambdas, 1000 ms for the temperatures
    Connect();
    node.SetRecording(true);
    node.SetSensorWords(1, {1, 2, 0x0203, 0x0405});
    node.SetSensorWords(2, {3, 4, 0x0607, 0x0809});
    node.AdvanceLog(500.0); // not logging yet
    ASSERT_EQ(module->ResetLog(), 0);
    ASSERT_EQ(module->StartLog(), 0);
    for (int i = 0; i < 100; ++i)
        node.AdvanceLog(10.0); // one second
    ASSERT_EQ(module->StopLog(), 0);
    node.AdvanceLog(500.0);
    uint32_t total = 0;
    ASSERT_EQ(module->UpdateLog(&total), 0);
    ASSERT_EQ(module->ProcessLog({}), 0);
    struct Expected {
        uint8_t channel;
        size_t readings;
        uint16_t word;
    };
    for (const Expected &e : {Expected{0, 101, 0x0203}, {1, 2, 0x0405}, {2, 101, 0x0809}, {3, 2, 0x0607}}) {
        const std::vector<uint8_t> log = module->LogBuffer(e.channel);
        ASSERT_EQ(log.size(), 2 * e.readings) << int(e.channel);
        for (size_t i = 0; i < log.size(); i += 2)
            ASSERT_EQ(log[i] | log[i + 1] << 8, e.word) << int(e.channel) << " " << i;
    }
    EXPECT_FALSE(module->HasLogBuffer(4));
    EXPECT_FALSE(module->HasLogBuffer(5));

    // The next run starts empty; a long one stops at the node's memory.
    ASSERT_EQ(module->ResetLog(), 0);
    ASSERT_EQ(module->StartLog(), 0);
    node.AdvanceLog(1.0e6);
    ASSERT_EQ(module->StopLog(), 0);
    ASSERT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(module->LogConfig(0).LogLength, SimulatedAirfuelNode::kMaxRecordedLogBytes);
    EXPECT_EQ(module->LogConfig(1).LogLength, 2u * 1001u);
}
