// The atmosphere module's host object against a simulated atmosphere node
// behind the simulated gateway, through the real HID and frame transport.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/KVFileRunFile8.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "platform/clock/Clock.h"
#include "simulator/SimulatedAirfuelAtmoNodes.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "tests/simulator/DynoModuleFixture.h"

using namespace dynotest;

namespace {

// The simulated node is built with this number, and the tests expect it back as the module's
// instance, as the Index of each atmosphere channel id and as byte 186 of the module header in the
// run file.
constexpr uint8_t kInstance = 1;
// The board words below at 4095 counts and 5.0 V: 14.4985 psi, 22.0116 C,
// 25.03 C of thermistor, 44.984 % humidity.
constexpr float kPressurePsi = 14.498461f;
// From board word 2441: 2441 / 4095 x 5.0 V = 2.9805 V, and 25 x 2.9805 - 52.5 = 22.01 C.
constexpr float kAirTempC = 22.011597f;
// SAE at those conditions, the pressure taken as 29.5192 inHg.
constexpr double kSaeFactor = 0.9968065;
// SAE lies 0.003 below the uncorrected 1.0 and DIN 0.017 above it. Both gaps are far wider than
// the 1e-5 tolerance used on the factors, so a check cannot pass with the wrong standard in force.
constexpr double kDinFactor = 1.0168448;

// Lays out the identity block as the module reads it: four little-endian floats at offsets 0, 4, 8
// and 12, for pressure and then temperature. The second float is not simply added to the result:
// with 0.0 the fixture's pressure word gives 14.4985 psi, with 1.0 it gives 16.0681, which is
// 1.5696 more.
Block Calibration(float gp, float op, float gt, float ot)
{
    Block block{};
    PutF32LE(block, 0, gp);
    PutF32LE(block, 4, op);
    PutF32LE(block, 8, gt);
    PutF32LE(block, 12, ot);
    // Six characters without a terminator; the bytes behind them stay zero from the initialisation
    // above. The tag makes the run file comparison cover more of the block than its four floats.
    std::memcpy(block.data() + 16, "ATMTST", 6);
    return block;
}

// Holds one simulated node and the module attached to it. A test may still change the node's
// blocks and words, then calls Connect(), makes channels active and waits for the module's task to
// deliver samples. Element 0 of the sample lists is the newest one.
class ModuleAtmoTest : public DynoModuleFixture {
protected:
    void SetUp() override
    {
        DynoModuleFixture::SetUp();
        node.SetInfoBlock(InfoBlock(4095));
        node.SetIdentityBlock(Calibration(1.0f, 0.0f, 1.0f, 1.0f));
        // Pressure, air temperature, thermistor and humidity, in that order. The probe words below
        // start with humidity, thermistor and temperature instead. 1830 and 819 appear in both
        // sets, so board and probe must give equal humidity and thermistor readings.
        node.SetBoardWords({3767, 2441, 819, 1830});
        node.SetProbeWords({1830, 819, 188, 0xBEEF});
        gateway.AddNode(&node);
        module = SmartPointer<ModuleAtmo>(new ModuleAtmo());
        Attach(*module, node);
    }
    void TearDown() override
    {
        // The module goes first, while its node is still on the gateway. The node must then be
        // taken off, because the gateway was given its address and the node is a member that dies
        // with the fixture.
        module.Reset();
        gateway.RemoveNode(&node);
        DynoModuleFixture::TearDown();
    }

    // Not part of SetUp, so that a test can give the node other calibration or words beforehand.
    // The ASSERT macros need a void function, and a failure in one leaves only this helper, not
    // the calling test.
    void Connect()
    {
        ASSERT_EQ(module->Connect(), 0);
        ASSERT_TRUE(module->IsConnected());
        ASSERT_TRUE(module->IsReady());
    }

    // Hides the base class method of the same name, hence the qualified call. It looks only among
    // the channels of the fixture's own module; tests with further modules call the base version
    // with their token.
    GenericChannel *Channel(const std::string &name)
    {
        return DynoModuleFixture::Channel(module->GetIdentityToken(), name);
    }

    // The newest correction factor of a reading taken after this call: its
    // sample time lies a full task period beyond now.
    double NextCorrection()
    {
        GenericChannel *factor = Channel("Correction Factor");
        // A pass already under way when the standard changes may still deliver a factor from the
        // old one. Requiring a stamp more than one period ahead skips that sample.
        const double after = ClockMs() + ModuleAtmo::kTaskPeriodMs;
        EXPECT_TRUE(hxrtest::WaitFor([&] {
            const std::vector<double> times = SampleTimes(factor);
            return !times.empty() && times.front() > after;
        }));
        return SampleValues(factor).front();
    }

    SimulatedAtmoNode node{kInstance};
    SmartPointer<ModuleAtmo> module;
};

} // namespace

TEST_F(ModuleAtmoTest, ConnectPublishesEightChannelsTwoOfThemInUse)
{
    Connect();
    EXPECT_EQ(module->GetGUIDString(), "F5000000000000000000000000000000");
    EXPECT_EQ(module->GetModuleKind(), 5);
    EXPECT_EQ(module->GetName(), "Atmo");
    EXPECT_EQ(module->GetInstance(), kInstance);
    EXPECT_EQ(module->GetMaxChannels(), 8);

    // One row per channel, in the order the module publishes them. The item numbers do not follow
    // that order: the correction factor is fifth in the list but has item 8, while the probe
    // channels after it have 5 to 7.
    struct Expected {
        const char *name, *abbreviation, *description;
        uint16_t typeId;
        uint32_t item, unit;
        bool inUse;
    };
    const Expected expected[] = {
        {"Pressure", "Pressure", "Board Pressure", 6, 1, 0xC000A, false},
        {"Air Temperature", "Air Temp", "Board Temperature", 10, 2, 0x100001, true},
        {"Thermister", "Thermister", "Board Thermister", 10, 3, 0x100001, false},
        {"Humidity", "Humidity", "Board Humidity", 7, 4, 0, false},
        {"Correction Factor", "Corr. Fact.", "Atmospheric Correction Factor", 34, 8, 0, true},
        {"Probe Humidity", "PHumid", "Probe Humidity", 7, 5, 0, false},
        {"Probe Thermister", "PTherm", "Probe Thermister", 10, 6, 0x100001, false},
        {"Probe Temp", "PTemp", "Probe Temperature", 10, 7, 0x100001, false},
    };
    const std::vector<GenericChannel *> channels = Channels(module->GetIdentityToken());
    // Must be fatal, as the loop uses the channel's position to index the eight-row table.
    ASSERT_EQ(channels.size(), 8u);
    for (size_t i = 0; i < channels.size(); ++i) {
        const GenericChannel &c = *channels[i];
        EXPECT_EQ(c.Name, expected[i].name);
        EXPECT_EQ(c.Abbreviation, expected[i].abbreviation);
        EXPECT_EQ(c.Description, expected[i].description);
        EXPECT_EQ(c.ChanID.Kind, 5);
        EXPECT_EQ(c.ChanID.TypeID, expected[i].typeId) << c.Name;
        EXPECT_EQ(c.ChanID.Index, kInstance);
        EXPECT_EQ(c.ChanID.ParamID, expected[i].item) << c.Name;
        EXPECT_EQ(c.Unit, expected[i].unit) << c.Name;
        EXPECT_FALSE(c.IsActive());
        EXPECT_EQ(c.IsInUse(), expected[i].inUse) << c.Name;
    }
    // No channel is active yet, so this count follows the in-use state: air temperature and
    // correction factor.
    EXPECT_EQ(module->GetChannelsActive(), 2u);
}

TEST_F(ModuleAtmoTest, PressureAloneStillReadsTheBoardOncePerPassForThreeChannels)
{
    Connect();
    GenericChannel *pressure = Channel("Pressure");
    SetActive(pressure, true);
    node.ClearReceived();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(pressure) >= 4; }));
    SetActive(pressure, false);
    // Lets a pass that was running when the channel was switched off finish before the commands
    // and samples are examined.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    const std::vector<uint16_t> commands = Commands(node);
    // Command 35 is the board read. With no probe channel active, no other command may reach the
    // node.
    EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](uint16_t c) { return c == 35; }));
    EXPECT_NEAR(SampleValues(pressure)[0], kPressurePsi, 1e-4);
    // Neither this channel nor the correction factor was made active here. They get samples from
    // the same board read because they are in use from the start.
    EXPECT_NEAR(SampleValues(Channel("Air Temperature"))[0], kAirTempC, 1e-4);
    EXPECT_EQ(SampleValues(Channel("Correction Factor"))[0], 1.0); // Uncorrected until told
    EXPECT_EQ(SampleCount(Channel("Thermister")), 0u);
    EXPECT_EQ(SampleCount(Channel("Humidity")), 0u);
    EXPECT_EQ(SampleCount(Channel("Probe Temp")), 0u);
}

TEST_F(ModuleAtmoTest, ProbeChannelsReadTheProbe)
{
    Connect();
    std::vector<GenericChannel *> chosen;
    for (const char *name : {"Probe Humidity", "Probe Thermister", "Probe Temp", "Thermister", "Humidity"}) {
        chosen.push_back(Channel(name));
        SetActive(chosen.back(), true);
    }
    GenericChannel *probeTemp = Channel("Probe Temp");
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] { return std::all_of(chosen.begin(), chosen.end(), [](GenericChannel *c) { return SampleCount(c) >= 1; }); }));
    EXPECT_NEAR(SampleValues(Channel("Probe Humidity"))[0], 44.984097, 1e-4);
    EXPECT_NEAR(SampleValues(Channel("Probe Thermister"))[0], 25.0326, 1e-3);
    // From probe word 188: 188 / 4095 x 5.0 V = 0.22955 V, times 100 gives 22.955 C. The board's
    // air temperature uses a different line, 25 x V - 52.5.
    EXPECT_NEAR(SampleValues(probeTemp)[0], 22.954823, 1e-4);
    EXPECT_NEAR(SampleValues(Channel("Thermister"))[0], 25.0326, 1e-3);
    EXPECT_NEAR(SampleValues(Channel("Humidity"))[0], 44.984097, 1e-4);
}

TEST_F(ModuleAtmoTest, CorrectionFactorFollowsTheCoreStandardFromThePressureInInchesOfMercury)
{
    Connect();
    // Connecting does not take over the core's standard. The module stays Uncorrected until
    // ChannelsChanged() makes it read the core's setting, so each change below is followed by that
    // call.
    EXPECT_EQ(NextCorrection(), 1.0);
    // SAE: the pressure, 14.5 psi, is 29.52 inHg. Taken as inches of mercury
    // it was below 19 and the live factor stayed 1.0.
    module->ChannelsChanged();
    // 14.4985 psi x 2.036 = 29.52 inHg is the pressure that goes into the factor.
    EXPECT_NEAR(NextCorrection(), kSaeFactor, 1e-5);
    core.correctionStandard = 2; // DIN: no vapour pressure taken off
    module->ChannelsChanged();
    EXPECT_NEAR(NextCorrection(), kDinFactor, 1e-5);
    core.correctionStandard = 9; // unknown ids are Uncorrected
    module->ChannelsChanged();
    EXPECT_EQ(NextCorrection(), 1.0);
    EXPECT_EQ(module->GetCorrectionStandard().name, "Uncorrected");
}

TEST_F(ModuleAtmoTest, ReplacingTheStandardWhileTheTaskComputesGivesOneWholeStandardPerSample)
{
    Connect();
    GenericChannel *factor = Channel("Correction Factor");
    SetActive(factor, true, true);
    const size_t wanted = 12;
    bool sae = false;
    // The user-interface thread switches standards as fast as it can while
    // the task reads; every sample is computed from one of the two.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The deadline keeps a stalled task from hanging the test; the ASSERT after the loop tells a
    // timeout from enough samples.
    while (SampleCount(factor) < wanted && std::chrono::steady_clock::now() < until) {
        // Id 0 is Uncorrected and 1 is SAE. A sample computed from parts of both would match
        // neither 1.0 nor 0.9968 and fail the check below.
        module->SetCorrectionStandard(CorrectionStandard(sae ? 1 : 0));
        sae = !sae;
    }
    ASSERT_GE(SampleCount(factor), wanted);
    for (double v : SampleValues(factor))
        EXPECT_TRUE(v == 1.0 || std::abs(v - kSaeFactor) < 1e-5) << v;
}

TEST_F(ModuleAtmoTest, NaNCalibrationAndZeroThermistorThroughTheGateway)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Replaces the fixture's block and has to come before Connect(), so that the module works with
    // these values. Each NaN is taken as 1.0, which is why the pressure here includes the 1.5696
    // that the fixture's 0.0 leaves out.
    node.SetIdentityBlock(Calibration(nan, nan, nan, nan));
    node.SetBoardWords({3767, 2441, 0, 1830});
    Connect();
    SetActive(Channel("Pressure"), true);
    SetActive(Channel("Thermister"), true);
    GenericChannel *pressure = Channel("Pressure");
    GenericChannel *thermistor = Channel("Thermister");
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(pressure) >= 1 && SampleCount(thermistor) >= 1; }));
    // 3.152174 x 4.5995 V + 1.5695952; 25 x 2.9805 V - 52.5.
    EXPECT_NEAR(SampleValues(pressure)[0], 16.068056, 1e-4);
    EXPECT_NEAR(SampleValues(Channel("Air Temperature"))[0], kAirTempC, 1e-4);
    // A thermistor word of 0 must give exactly 0.0, not an infinite or NaN temperature.
    EXPECT_EQ(SampleValues(thermistor)[0], 0.0);
    const Block identity = module->IdentityBlock();
    for (size_t at = 0; at < 16; at += 4)
        EXPECT_EQ(GetF32LE(identity, at), 1.0f) << at;
}

TEST_F(ModuleAtmoTest, StartLogTakesTheBoardWordsIntoTheRunFileRecord)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    node.SetIdentityBlock(Calibration(2.0f, nan, 1.0f, 0.5f));
    Connect();
    node.ClearReceived();
    EXPECT_EQ(module->ResetLog(), 0);
    EXPECT_EQ(module->StopLog(), 0);
    EXPECT_EQ(module->ProcessLog(nullptr), 0);
    // Starts at a value other than zero so that UpdateLog() is seen to write the 0.
    uint32_t total = 7;
    EXPECT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(module->WriteCalibration(0, nullptr), 0);
    EXPECT_TRUE(Commands(node).empty());

    // Set after connecting, so the snapshot shows that StartLog() takes the current words. All
    // eight bytes differ, which exposes a swap, and the words exceed 4095, which shows they are
    // kept raw. Each is stored low byte first: 0x1234 becomes 34 12.
    node.SetBoardWords({0x1234, 0x5678, 0x9ABC, 0xDEF0});
    EXPECT_EQ(module->StartLog(), 0);
    EXPECT_EQ(module->GetBoardSnapshot(), (std::array<uint8_t, 8>{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}));

    KVFileRunFile8 file;
    // Without a file the call returns 64 and with one it returns 0, so the result has to be read
    // according to the argument.
    EXPECT_EQ(module->WriteHeader(2, nullptr), 64);
    ASSERT_EQ(module->WriteHeader(2, &file), 0);
    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> header{};
    ASSERT_EQ(file.GetModuleInfo(2, header), 0);
    EXPECT_EQ(header[56], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&header[58])), "Atmo");
    EXPECT_EQ(header[186], kInstance);

    // The record, from its field table; the identity block with its NaN
    // offset replaced by 1.0.
    std::vector<uint8_t> expected = {2, 0};
    const Block info = InfoBlock(4095);
    expected.insert(expected.end(), info.begin(), info.end());
    const Block identity = Calibration(2.0f, 1.0f, 1.0f, 0.5f);
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.insert(expected.end(), {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE});
    // Has to hold before std::equal below, which reads as many bytes from the expected vector as
    // the record has.
    ASSERT_EQ(expected.size(), KVFileRunFile8::kAtmoRecordSize);
    std::array<uint8_t, KVFileRunFile8::kAtmoRecordSize> record{};
    ASSERT_EQ(file.GetAtmoRecord(2, record), 0);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), expected.begin()));
}

TEST_F(ModuleAtmoTest, DisconnectSendsNothingAndRetiresTheChannels)
{
    Connect();
    const uint32_t task = module->GetTaskId();
    EXPECT_NE(task, 0u);
    EXPECT_EQ(module->Disconnect(), 0);
    // Cleared only once Disconnect() has returned, so the check covers the 150 ms after it, when a
    // task still polling would show up as new commands.
    node.ClearReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Commands(node).empty());
    EXPECT_FALSE(module->IsConnected());
    EXPECT_TRUE(Channels(module->GetIdentityToken()).empty());
    EXPECT_EQ(module->Close(), 0);
}

TEST_F(ModuleAtmoTest, FactoryMakesAtmosphereModulesForDeviceType245)
{
    SmartPointer<ICANExtModuleFactory> factory = CreateAtmoFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Matches(245));
    EXPECT_FALSE(factory->Matches(244));
    EXPECT_EQ(factory->GetID(0), 245);
    // The factory has a single device type; the index after it yields 0xFFFF.
    EXPECT_EQ(factory->GetID(1), 0xFFFF);
    SmartPointer<IModule> made = factory->Create();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetModuleKind(), 5);
    EXPECT_EQ(made->GetName(), "Atmo");
    EXPECT_FALSE(made->HasConfig());
    // There is no configuration, so these five calls all answer with the same status, on a module
    // that was never connected and with null arguments.
    for (uint16_t status : {made->ShowConfig(nullptr), made->Calibrate(nullptr), made->UpdateFirmware(nullptr),
                            made->ShowErrors(nullptr), made->ClearErrors(nullptr)})
        EXPECT_EQ(status, 26);
}

TEST_F(ModuleAtmoTest, SimulatedCellGivesPlausibleLiveReadings)
{
    module.Reset(); // the fixture's own node is not used here
    std::unique_ptr<SimulatedAirfuelAtmoNodes> nodes = AddSimulatedAirfuelAtmoNodes(gateway);
    ASSERT_TRUE(nodes);

    SmartPointer<ModuleAtmo> atmo(new ModuleAtmo());
    SmartPointer<ModuleAirfuel> airfuel(new ModuleAirfuel());
    Attach(*atmo, nodes->Atmo());
    Attach(*airfuel, nodes->Airfuel());
    ASSERT_EQ(atmo->Connect(), 0);
    ASSERT_EQ(airfuel->Connect(), 0);
    ASSERT_TRUE(atmo->IsReady());
    ASSERT_TRUE(airfuel->IsReady());
    // Without this call the factor would stay at exactly 1.0, which the EXPECT_NE below rules out.
    atmo->ChannelsChanged(); // SAE

    GenericChannel *factor = DynoModuleFixture::Channel(atmo->GetIdentityToken(), "Correction Factor");
    GenericChannel *pressure = DynoModuleFixture::Channel(atmo->GetIdentityToken(), "Pressure");
    GenericChannel *lambda = DynoModuleFixture::Channel(airfuel->GetIdentityToken(), "Lambda 1");
    SetActive(pressure, true);
    SetActive(lambda, true);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(pressure) >= 2 && SampleCount(lambda) >= 2; }));
    EXPECT_NEAR(SampleValues(pressure)[0], 14.5, 0.05);
    EXPECT_NEAR(SampleValues(factor)[0], 1.0, 0.01);
    // The simulated air is close to standard conditions, so the factor is within 0.01 of 1.0. Only
    // the inequality shows that a correction was applied.
    EXPECT_NE(SampleValues(factor)[0], 1.0);
    EXPECT_NEAR(SampleValues(lambda)[0], 0.975, 0.005);

    // Both modules are attached to nodes owned by this object, so they are released before it.
    atmo.Reset();
    airfuel.Reset();
    nodes.reset();
}
