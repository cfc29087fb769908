// The drum host module against the simulated drum controller behind the
// simulated gateway, through the real HID transport.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/GlobalSettings.h"
#include "core/SmartPointer.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceFileHeader.h"
#include "hardware/DrumFactory.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleDrum.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Constants of a valid drum with easy numbers: a circumference of 2 pi ft means a radius of 1 ft.
// The calibration value is the parameter because the tests use it to tell which drum's file
// reached a block.
DrumConstants TestConstants(float calibValue = 250.0f)
{
    DrumConstants c;
    c.serialNumber = 4711;
    c.drumMass = 1000.0f;
    c.circumferenceFt = 6.2831855f;
    c.secondMass = 100.0f;
    c.calibValue = calibValue;
    // Too big for one byte, so the set-up test can see that just 0x48 is sent.
    c.tabCount = 0x148; // low byte 0x48
    c.lossA = 0.01;
    c.lossB = 0.1;
    c.lossC = 2.0;
    c.model = "Test Drum";
    return c;
}

// Puts a drum's constants where the module looks for them. Call it before Connect or Reopen, which
// load the files; the stream closes on return, so the bytes are complete by then. An existing file
// is replaced.
void WriteConstants(int drum, const DrumConstants &c)
{
    const auto bytes = DynoConfigFile::MakeFileBytes(c);
    std::ofstream out(hxrtest::AppDir() / DynoConfigFile::FileName(drum), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Clears all four drum numbers, since the files outlive a test and a leftover one would add
// channels to the next. Removing a file that does not exist is no error.
void RemoveConstants()
{
    for (int drum = 1; drum <= 4; ++drum)
        std::filesystem::remove(hxrtest::AppDir() / DynoConfigFile::FileName(drum));
}

// Searches what the node has recorded since the last ClearReceived, so a test that cares when a
// command went out must clear the record first.
bool Sent(const SimulatedCANExtNode &node, uint16_t command)
{
    for (const CANExtFrame &frame : node.ReceivedRequests())
        if (frame.Command() == command)
            return true;
    return false;
}

// Builds the chain from simulated bus to gateway to drum node, with a real ModuleCom and
// ModuleDrum as the host side. SetUp stops short of making the drum, so each test can still write
// constants and change the node before calling ConnectDrum or MakeDrum.
class ModuleDrumTest : public ::testing::Test {
protected:
    // The order matters: old constants go first, the backend must be set and the gateway plugged
    // in before ModuleCom connects, and the node is added once its answers are prepared. If an
    // assertion fails here, gtest skips the test body but still runs TearDown.
    void SetUp() override
    {
        RemoveConstants();
        core.channelFactory = &factory;
        core.settings = &settings;
        SetHidBackend(&bus);
        gateway.SetConfigByte(0x10);
        ASSERT_TRUE(gateway.PlugIn(bus));
        com = SmartPointer<ModuleCom>(new ModuleCom());
        com->DeviceRecord.VendorID = SimulatedGateway::kVendorID;
        com->DeviceRecord.ProductID = SimulatedGateway::kProductID;
        com->DeviceRecord.DevicePath = gateway.Path();
        ASSERT_EQ(com->Connect(), 0);
        ASSERT_TRUE(com->IsReady());

        std::array<uint8_t, 64> identity{};
        // The bytes run from 0xA0 to 0xDF without a repeat, so a shifted or swapped byte shows in
        // the record test.
        for (size_t i = 0; i < identity.size(); ++i)
            identity[i] = static_cast<uint8_t>(0xA0 + i);
        node.SetIdentityBlock(identity);
        // Full scale is 1000 counts at an upper reference of 50, which is 5.0 V: a raw word of 500
        // reads as 2.5 V.
        node.SetInfoBlock(SimulatedDrumNode::MakeInfoBlock(1000, 50, 0, 1));
        // Two equal times mean a steady speed. With the test circumference, 6.2831855 ft in 0.1 s
        // is 62.83 ft/s; drum 2 below takes 0.125 s, or 50.27 ft/s.
        node.SetTiming(0, 1, 100000, 100000);
        node.SetTiming(1, 1, 125000, 125000);
        node.SetTurning(0, true);
        node.SetTurning(1, true);
        node.SetCellReading(1, 5000); // 61.5 lb-ft with the default calibration
        node.SetCellReading(2, 5000);
        node.SetTemperatures({200, 400, 600, 800});
        gateway.AddNode(&node);
    }
    // The drum goes before the gateway module it was given as transport, and both go while the
    // simulated gateway still answers. The node has to leave the gateway's list before the fixture
    // destroys it.
    void TearDown() override
    {
        drum.Reset();
        com.Reset();
        gateway.RemoveNode(&node);
        gateway.Unplug();
        SetHidBackend(nullptr);
        RemoveConstants();
    }

    // Makes the module without connecting it, for tests that use Reopen or take the transport
    // away. The announcement gives the module its device type and instance, as a scan would.
    void MakeDrum()
    {
        drum = SmartPointer<ModuleDrum>(new ModuleDrum());
        const CANExtFrame announcement = node.Announcement();
        drum->SetAnnouncement(&announcement);
        drum->SetTransport(com.Get());
    }
    // Brings the drum up with its channels and sampling task. Constants and node options must be
    // in place by now. A failed assertion leaves just this helper, not the calling test.
    void ConnectDrum()
    {
        MakeDrum();
        ASSERT_EQ(drum->Connect(), 0);
        ASSERT_TRUE(drum->IsConnected());
        // The qualified call asks the device part itself whether it is ready, which is apart from
        // the module being connected.
        ASSERT_TRUE(drum->DeviceDrum::IsReady());
    }

    // Finds this drum's channels by its identity token, in the order the expected lists rely on.
    // The other filter fields stay at their defaults and do not narrow the search. The pointers
    // are borrowed and should not be kept past a disconnect.
    std::vector<GenericChannel *> Channels()
    {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.FileKey = drum->GetIdentityToken();
        factory.FindMatching(&found, filter, 0);
        std::vector<GenericChannel *> out;
        for (GenericChannel *c = found.First(); c; c = found.Next())
            out.push_back(c);
        // The list merely refers to the channels; passing false keeps them alive for the caller.
        found.Clear(false);
        return out;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (GenericChannel *c : Channels())
            names.push_back(c->Name);
        return names;
    }
    // Gives nullptr when the drum has no such channel. Samples does not check for that, so tests
    // go through WaitForSamples or Activate first.
    GenericChannel *ByName(const std::string &name)
    {
        for (GenericChannel *c : Channels())
            if (c->Name == name)
                return c;
        return nullptr;
    }
    // Copies the history under the channel lock, because the drum's task may be adding to it. The
    // caller can then work on the copy without holding up the task; element 0 is the latest
    // sample.
    std::vector<GenericSample> Samples(GenericChannel *channel)
    {
        std::lock_guard<GenericChannel> lock(*channel);
        std::vector<GenericSample> out;
        KVListT<GenericSample> *history = channel->GetHistory();
        for (GenericSample *s = history->First(); s; s = history->Next())
            out.push_back(*s);
        return out; // newest first
    }
    // The force, power, torque and cell channels start inactive, so a test has to switch them on
    // before waiting for their samples. The long history lets a test count samples as they build
    // up.
    void Activate(const std::string &name)
    {
        GenericChannel *channel = ByName(name);
        ASSERT_NE(channel, nullptr) << name;
        std::lock_guard<GenericChannel> lock(*channel);
        channel->SetActive(true);
        channel->SetLongHistory(true);
    }
    // Returns false both for a missing channel and on timeout. Each poll takes and releases the
    // lock inside Samples, so the task can go on sampling between polls.
    bool WaitForSamples(const std::string &name, size_t n, int timeoutMs = 20000)
    {
        GenericChannel *channel = ByName(name);
        return channel && hxrtest::WaitFor([&] { return Samples(channel).size() >= n; }, timeoutMs);
    }
    // Stands in for a channel of another module, such as engine speed or the correction factor,
    // holding one fixed sample. The drum has to be told through ChannelsChanged before a test can
    // count on it being used.
    GenericChannel *AddSourceChannel(uint16_t kind, uint32_t item, double value)
    {
        GenericChannel *channel = factory.CreateChannel();
        std::lock_guard<GenericChannel> lock(*channel);
        channel->ChanID.Kind = kind;
        channel->ChanID.ParamID = item;
        GenericSample sample;
        sample.value = value;
        sample.time = 1.0;
        channel->AddSample(&sample);
        return channel;
    }

    FakeCore core;
    ChannelFactory factory;
    GlobalSettings settings;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    // The 3 is the instance; it comes back as GetInstance and as the Index of each channel.
    SimulatedDrumNode node{3};
    SmartPointer<ModuleCom> com;
    SmartPointer<ModuleDrum> drum;
};

// One row of an expected channel list. The item is both the channel's ParamID and the number the
// device calls take: Force 1 is item 13 here and in ReadValue(13).
struct ExpectedChannel {
    const char *name;
    const char *abbreviation;
    const char *description;
    uint16_t typeId;
    uint32_t item;
    uint32_t unit;
    bool controllable;
    bool inUse;
};

// Compares by position, so a changed channel order fails as well as a changed field. The size
// check is fatal because the loop would otherwise index past a shorter list. Channels are expected
// to be inactive and without long history, so call this before Activate.
void ExpectChannels(const std::vector<GenericChannel *> &channels, const std::vector<ExpectedChannel> &expected,
                    const std::string &guid, uint32_t token)
{
    ASSERT_EQ(channels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const GenericChannel *c = channels[i];
        const ExpectedChannel &e = expected[i];
        EXPECT_EQ(c->Name, e.name) << i;
        EXPECT_EQ(c->Abbreviation, e.abbreviation) << e.name;
        EXPECT_EQ(c->Description, e.description) << e.name;
        EXPECT_EQ(c->ChanID.Kind, 8) << e.name;
        EXPECT_EQ(c->ChanID.Source.GetText(), guid) << e.name;
        EXPECT_EQ(c->ChanID.TypeID, e.typeId) << e.name;
        EXPECT_EQ(c->ChanID.Index, 3) << e.name;
        EXPECT_EQ(c->ChanID.ParamID, e.item) << e.name;
        EXPECT_EQ(c->ChanID.FileKey, token) << e.name;
        EXPECT_EQ(c->Unit, e.unit) << e.name;
        EXPECT_EQ(c->IsControllable(), e.controllable) << e.name;
        EXPECT_EQ(c->IsInUse(), e.inUse) << e.name;
        EXPECT_FALSE(c->IsActive()) << e.name;
        EXPECT_FALSE(c->IsLongHistory()) << e.name;
    }
}

// The four probes as a drum without brake options names them. With such options the first one or
// two become brake temperatures, but keep their items 3 and 4.
const ExpectedChannel kPlainProbes[] = {
    {"Temp Probe 1", "Temp 1", "Temperature Probe 1", 10, 3, 0x100001, false, false},
    {"Temp Probe 2", "Temp 2", "Temperature Probe 2", 10, 4, 0x100001, false, false},
    {"Temp Probe 3", "Temp 3", "Temperature Probe 3", 10, 5, 0x100001, false, false},
    {"Temp Probe 4", "Temp 4", "Temperature Probe 4", 10, 6, 0x100001, false, false},
};

} // namespace

// With constants for drum 1 alone, speed and cell torque carry no number, while force, power and
// torque keep their 1 and no sum channels appear.
TEST_F(ModuleDrumTest, OneDrumOffersItsChannelsWithoutNumbering)
{
    WriteConstants(1, TestConstants());
    ConnectDrum();
    // Every drum module gets the identifier of device type 243 alone.
    const std::string guid = "F3000000000000000000000000000000";
    EXPECT_EQ(drum->GetGUIDString(), guid);
    EXPECT_EQ(drum->GetModuleKind(), 8);
    EXPECT_EQ(drum->GetName(), "Drum");
    EXPECT_EQ(drum->GetInstance(), 3);
    EXPECT_EQ(drum->GetMaxChannels(), 23);
    std::vector<ExpectedChannel> expected = {
        {"Speed", "Speed", "Speed", 2, 1, 0x90005, true, true},
        {"Cell Torque", "Cell Torque", "Cell Torque", 20, 11, 0xB0006, false, false},
        {"Force 1", "Force 1", "Force 1", 30, 13, 0x70006, false, false},
        {"Power 1", "Power 1", "Power 1", 12, 15, 0xE0003, false, false},
        {"Torque 1", "Torque 1", "Torque 1", 20, 17, 0xB0006, false, false},
    };
    expected.insert(expected.end(), std::begin(kPlainProbes), std::end(kPlainProbes));
    ExpectChannels(Channels(), expected, guid, drum->GetIdentityToken());
    EXPECT_EQ(drum->GetChannelsActive(), 1u); // Speed is in use

    // Set-up: the tabs' low byte for drum 1, 0 for drum 2, the circumference
    // word for drum 1 only, the rates of mode 0.
    EXPECT_EQ(node.Tabs(0), 0x48);
    EXPECT_EQ(node.Tabs(1), 0);
    // Command 47 carries drum 1's circumference and 48 drum 2's, which has no constants here.
    EXPECT_TRUE(Sent(node, 47));
    EXPECT_FALSE(Sent(node, 48));
    EXPECT_EQ(node.Rate(12), 10);
    EXPECT_EQ(node.Rate(4), 1000);
}

// A second constants file numbers the speed and cell torque names and adds items 21 to 23, the
// sums. Each sum directly follows the drum 2 channel it depends on, so a pass in list order has
// both drums read before it gets there.
TEST_F(ModuleDrumTest, SecondDrumAddsItsChannelsAndTheSums)
{
    WriteConstants(1, TestConstants(250.0f));
    WriteConstants(2, TestConstants(200.0f));
    ConnectDrum();
    std::vector<ExpectedChannel> expected = {
        {"Speed 1", "Speed 1", "Speed 1", 2, 1, 0x90005, true, true},
        {"Cell Torque 1", "Cell Torque 1", "Cell Torque 1", 20, 11, 0xB0006, false, false},
        {"Force 1", "Force 1", "Force 1", 30, 13, 0x70006, false, false},
        {"Power 1", "Power 1", "Power 1", 12, 15, 0xE0003, false, false},
        {"Torque 1", "Torque 1", "Torque 1", 20, 17, 0xB0006, false, false},
        {"Speed 2", "Speed 2", "Speed 2", 2, 2, 0x90005, true, true},
        {"Cell Torque 2", "Cell Torque 2", "Cell Torque 2", 20, 12, 0xB0006, false, false},
        {"Force 2", "Force 2", "Force 2", 30, 14, 0x70006, false, false},
        {"Force", "Force", "Force", 30, 21, 0x70006, false, false},
        {"Power 2", "Power 2", "Power 2", 12, 16, 0xE0003, false, false},
        {"Power", "Power", "Power", 12, 22, 0xE0003, false, false},
        {"Torque 2", "Torque 2", "Torque 2", 20, 18, 0xB0006, false, false},
        {"Torque", "Torque", "Torque", 20, 23, 0xB0006, false, false},
    };
    expected.insert(expected.end(), std::begin(kPlainProbes), std::end(kPlainProbes));
    ExpectChannels(Channels(), expected, drum->GetGUIDString(), drum->GetIdentityToken());
    EXPECT_EQ(node.Tabs(1), 0x48);
    EXPECT_TRUE(Sent(node, 48));
    // The smaller non-zero value of the two drums goes into the calibration block.
    float smallest = 0;
    const auto block = drum->CalibBlock();
    // Bytes 32 to 35 hold a float; copying it out avoids reading through a misaligned pointer. Of
    // 250 and 200 the block must hold 200.
    std::memcpy(&smallest, &block[32], 4);
    EXPECT_FLOAT_EQ(smallest, 200.0f);
}

// Without a constants file no speed, force, power or torque is offered, but the option and
// temperature channels do not depend on it. Both options belong to brake 1, which is listed once,
// yet they count as two and so rename two probes.
TEST_F(ModuleDrumTest, WithoutConstantsOnlyOptionAndTemperatureChannels)
{
    node.SetOptions(0xA0); // retarder 1 and proportional air 1: two brakes
    ConnectDrum();
    const std::vector<ExpectedChannel> expected = {
        {"Retarder 1", "Retarder 1", "Retarder 1 Current", 9, 7, 0x120001, false, false},
        {"Brake 1", "Brake 1", "Brake 1", 9, 19, 0, true, false},
        {"PropAir 1", "PropAir 1", "PropAir 1", 9, 9, 0x110001, false, false},
        {"Brake Temperature 1", "Brake Temp 1", "Temperature Probe 1", 10, 3, 0x100001, false, true},
        {"Brake Temperature 2", "Brake Temp 2", "Temperature Probe 2", 10, 4, 0x100001, false, true},
        {"Temp Probe 3", "Temp 3", "Temperature Probe 3", 10, 5, 0x100001, false, false},
        {"Temp Probe 4", "Temp 4", "Temperature Probe 4", 10, 6, 0x100001, false, false},
    };
    ExpectChannels(Channels(), expected, drum->GetGUIDString(), drum->GetIdentityToken());
    EXPECT_EQ(node.Tabs(0), 0);
    EXPECT_EQ(node.Tabs(1), 0);
    // The tab commands 45 and 46 go out even with nothing to report and carry 0, whereas the
    // circumference commands are left out.
    EXPECT_TRUE(Sent(node, 45));
    EXPECT_TRUE(Sent(node, 46));
    EXPECT_FALSE(Sent(node, 47));
    EXPECT_FALSE(Sent(node, 48));
}

// A single option renames one probe, without a number. It is probe 1 that is renamed although the
// brake is number 2, and the remaining probes keep their own numbers.
TEST_F(ModuleDrumTest, SingleBrakeOptionNamesOneBrakeTemperature)
{
    node.SetOptions(0x40); // retarder 2 alone
    ConnectDrum();
    const std::vector<std::string> names = Names();
    const std::vector<std::string> expected = {"Retarder 2", "Brake 2", "Brake Temperature", "Temp Probe 2",
                                               "Temp Probe 3", "Temp Probe 4"};
    EXPECT_EQ(names, expected);
}

// The file itself is well formed, but a drum mass of zero makes the module treat the drum as
// absent: the names are those of a drum with no constants and no options.
TEST_F(ModuleDrumTest, ConstantsWithoutDrumMassGiveNoDrumChannels)
{
    DrumConstants broken = TestConstants();
    broken.drumMass = 0.0f;
    WriteConstants(1, broken);
    ConnectDrum();
    const std::vector<std::string> expected = {"Temp Probe 1", "Temp Probe 2", "Temp Probe 3", "Temp Probe 4"};
    EXPECT_EQ(Names(), expected);
}

TEST_F(ModuleDrumTest, TaskSamplesForcePowerAndTorqueWithEngineSpeedAndCorrection)
{
    WriteConstants(1, TestConstants());
    node.SetTiming(0, 1, 100000, 100000); // steady 62.83 ft/s
    AddSourceChannel(10, 1, 3000.0);      // engine speed
    AddSourceChannel(5, 8, 0.5);          // correction factor
    ConnectDrum();
    // Makes the module look up its sources; both were added before this call.
    drum->ChannelsChanged();
    float pair[2] = {};
    ModuleDrum::GetRpmAndCorrection(drum.Get(), pair);
    EXPECT_FLOAT_EQ(pair[0], 3000.0f);
    EXPECT_FLOAT_EQ(pair[1], 0.5f);

    for (const char *name : {"Force 1", "Power 1", "Torque 1", "Cell Torque"})
        Activate(name);
    // Two samples are asked for so that the values are not judged on the first pass alone.
    ASSERT_TRUE(WaitForSamples("Torque 1", 2));
    ASSERT_TRUE(WaitForSamples("Force 1", 2));
    EXPECT_NEAR(Samples(ByName("Speed"))[0].value, 62.83, 0.01);
    EXPECT_NEAR(Samples(ByName("Cell Torque"))[0].value, 61.5, 0.01);
    EXPECT_NEAR(Samples(ByName("Force 1"))[0].value, 0.5 * 115.4116, 0.01);
    EXPECT_NEAR(Samples(ByName("Power 1"))[0].value, 0.5 * 13.184591, 0.001);
    EXPECT_NEAR(Samples(ByName("Torque 1"))[0].value, 0.5 * 23.082321, 0.001);
}

// Covers the defaults when no other module supplies a source. Torque would need a division by an
// engine speed of 0 and is reported as 0 instead, while force comes out at its full 115.4116,
// twice the value under a factor of 0.5.
TEST_F(ModuleDrumTest, WithoutEngineSpeedTorqueIsZeroAndFactorIsOne)
{
    WriteConstants(1, TestConstants());
    ConnectDrum();
    drum->ChannelsChanged();
    // Starts at -1 so that the checks prove both entries were written.
    float pair[2] = {-1.0f, -1.0f};
    ModuleDrum::GetRpmAndCorrection(drum.Get(), pair);
    EXPECT_EQ(pair[0], 0.0f);
    EXPECT_EQ(pair[1], 1.0f);
    Activate("Force 1");
    Activate("Torque 1");
    ASSERT_TRUE(WaitForSamples("Torque 1", 2));
    EXPECT_EQ(Samples(ByName("Torque 1"))[0].value, 0.0);
    EXPECT_NEAR(Samples(ByName("Force 1"))[0].value, 115.4116, 0.01);
}

// A sum is worth sampling just when both of its parts come from the same pass. The test first
// checks the sum itself, then cuts off drum 2 and checks that Force stands still while Force 1
// goes on.
TEST_F(ModuleDrumTest, SumsAreSampledOnlyInPassesThatReadBothDrums)
{
    WriteConstants(1, TestConstants());
    WriteConstants(2, TestConstants());
    ConnectDrum();
    Activate("Force");
    Activate("Force 1");
    Activate("Force 2");
    ASSERT_TRUE(WaitForSamples("Force", 2));
    const double f1 = Samples(ByName("Force 1"))[0].value;
    const double f2 = Samples(ByName("Force 2"))[0].value;
    EXPECT_GT(f2, 0.0);
    EXPECT_NEAR(Samples(ByName("Force"))[0].value, f1 + f2, 0.01);

    // Drum 2's timing answers go missing: each pass ends at Speed 2, after
    // Force 1 and before the sum.
    node.SetDrumSilent(1, true);
    // Lets a pass already under way finish, so that its sum is not counted as a new one.
    Sleep(300);
    const size_t sums = Samples(ByName("Force")).size();
    const size_t force1 = Samples(ByName("Force 1")).size();
    // Three more Force 1 samples show that the task is still running; without this, an unchanged
    // sum count could simply mean that it had stopped.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Samples(ByName("Force 1")).size() >= force1 + 3; }, 5000));
    EXPECT_EQ(Samples(ByName("Force")).size(), sums);
    node.SetDrumSilent(1, false);
}

// Works on the device calls directly. ReadValue fetches the group an item belongs to, and GetValue
// then answers from that group, or with 66 while it has not been read. A sum needs both drum
// groups.
TEST_F(ModuleDrumTest, DeviceSumItemsNeedBothDrumGroups)
{
    WriteConstants(1, TestConstants());
    WriteConstants(2, TestConstants());
    MakeDrum();
    // Reopen configures the drum without starting the sampling task, which could otherwise refresh
    // a group between two checks.
    ASSERT_EQ(drum->Reopen(), 0); // configured, no task
    ASSERT_TRUE(drum->DeviceDrum::IsReady());
    float value = 0;
    ASSERT_EQ(drum->ReadValue(13), 0);
    EXPECT_EQ(drum->GetValue(21, &value), 66);
    EXPECT_EQ(drum->GetValue(14, &value), 66);
    float force1 = 0, force2 = 0;
    ASSERT_EQ(drum->GetValue(13, &force1), 0);
    // Asking for the sum also fetches drum 2's group, so item 14 can be had right after it.
    ASSERT_EQ(drum->ReadValue(21), 0);
    ASSERT_EQ(drum->GetValue(14, &force2), 0);
    ASSERT_EQ(drum->GetValue(21, &value), 0);
    EXPECT_FLOAT_EQ(value, force1 + force2);
    uint32_t t2 = 0, tSum = 0;
    ASSERT_EQ(drum->GetValueTime(14, &t2), 0);
    ASSERT_EQ(drum->GetValueTime(21, &tSum), 0);
    // The sum takes the time of drum 2's reading.
    EXPECT_EQ(tSum, t2);

    // A fresh group answers from the cache: no second request goes out.
    node.ClearReceived();
    // Items 15 and 17 are drum 1's power and torque and share the group that item 13 already
    // fetched.
    ASSERT_EQ(drum->ReadValue(15), 0);
    ASSERT_EQ(drum->ReadValue(17), 0);
    EXPECT_TRUE(node.ReceivedRequests().empty());
    // After this the values count as unread, and GetValue answers 66 again until the next
    // ReadValue.
    drum->ClearFresh();
    EXPECT_EQ(drum->GetValue(13, &value), 66);
    // The valid items run from 1 to 23, so 0 and 24 are the nearest wrong ones on either side.
    EXPECT_EQ(drum->ReadValue(0), 22);
    EXPECT_EQ(drum->ReadValue(24), 22);
}

// Checks each conversion from raw word to value. For retarder 1 the word 500 is 2.5 V, and 2.5 x
// 7.920792 - 3.762376 = 16.04. The words are crossed within each pair: item 7 uses word 1 and item
// 8 word 0, item 9 word 3 and item 10 word 2.
TEST_F(ModuleDrumTest, DeviceDecodesTemperaturesRetardersAndBrakes)
{
    WriteConstants(1, TestConstants()); // circumference above 5 ft
    node.SetRetarderWords({100, 500, 250, 750});
    node.SetBrake(1, 255);
    node.SetBrake(2, 0);
    MakeDrum();
    ASSERT_EQ(drum->Reopen(), 0);
    struct Case {
        uint16_t item;
        double value;
    };
    // Full scale 1000, upper reference 5.0 V.
    const Case cases[] = {
        {3, 200.0 / 1000 * 500},   {4, 400.0 / 1000 * 500}, {5, 600.0 / 1000 * 500}, {6, 800.0 / 1000 * 500},
        {7, 2.5 * 7.920792 - 3.762376}, // retarder 1: word 1
        {8, 0.5 * 7.920792 - 3.762376}, // retarder 2: word 0
        {9, 75.0},                       // proportional air 1: word 3
        {10, 25.0},                      // proportional air 2: word 2
        {19, 100.0},                     // brake fully on
        {20, 0.0},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(drum->ReadValue(k.item), 0) << k.item;
        // No expected value is negative, so an output that was never written fails the comparison.
        float value = -1;
        ASSERT_EQ(drum->GetValue(k.item, &value), 0) << k.item;
        EXPECT_NEAR(value, k.value, 1e-3) << k.item;
    }

    // Below 5 ft of drum 1 circumference (here: no constants at all) the
    // retarder currents take the small drum's scale.
    RemoveConstants();
    // Reopening loads the constants again, now finding none. The same 2.5 V then gives 2.5 x
    // 5.940594 - 2.821782 = 12.03 instead of 16.04.
    ASSERT_EQ(drum->Reopen(), 0);
    ASSERT_EQ(drum->ReadValue(7), 0);
    float value = -1;
    ASSERT_EQ(drum->GetValue(7, &value), 0);
    EXPECT_NEAR(value, 2.5 * 5.940594 - 2.821782, 1e-3);
}

// The device clock is 32 bits wide and starts 5001 ticks before it returns to 0. Sample times must
// go on rising across that point; taken raw, they would fall back by about 4.29 billion.
TEST_F(ModuleDrumTest, SampleTimesFollowTheDeviceClockAcrossItsWrap)
{
    WriteConstants(1, TestConstants());
    gateway.SetDeviceClock(0xFFFFFFFFu - 5000);
    ConnectDrum();
    Activate("Speed");
    GenericChannel *speed = ByName("Speed");
    {
        std::lock_guard<GenericChannel> lock(*speed);
        speed->SetHistoryLimit(0); // keep every sample
    }
    ASSERT_TRUE(WaitForSamples("Speed", 1));
    // Makes sure that a sample was taken on the near side of the wrap, as the test would otherwise
    // prove nothing.
    ASSERT_GT(gateway.DeviceClock(), 0x80000000u) << "sampling began after the wrap";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return gateway.DeviceClock() < 0x80000000u; }, 10000));
    // Leaves time for samples from after the wrap.
    Sleep(500);
    std::vector<GenericSample> samples = Samples(speed);
    std::reverse(samples.begin(), samples.end()); // oldest first
    // Guards the loop and the front and back calls below against a history too short to judge.
    ASSERT_GT(samples.size(), 10u);
    for (size_t i = 1; i < samples.size(); ++i) {
        const double step = samples[i].time - samples[i - 1].time;
        EXPECT_GT(step, 0.0) << i;
        EXPECT_LT(step, 2000.0) << i; // never a jump by the wrap
    }
    // Anchored to the core clock, and still following it after the wrap.
    const double now = static_cast<double>(core.GetMilliseconds());
    EXPECT_LT(std::abs(now - samples.back().time), 1000.0);
    EXPECT_GT(samples.back().time - samples.front().time, 1000.0);
}

// Walks through a whole log in the order the drum needs: start, stop, UpdateLog for the lengths,
// ProcessLog for the data, then WriteCalibration into a run file. The 61 bytes do not divide into
// 8-byte frames, so the last frame is a short one of 5 bytes; the 16 bytes fill two.
TEST_F(ModuleDrumTest, LogIsStartedStoppedAndDownloaded)
{
    WriteConstants(1, TestConstants());
    std::vector<uint8_t> data4(61), data12(16);
    for (size_t i = 0; i < data4.size(); ++i)
        data4[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < data12.size(); ++i)
        data12[i] = static_cast<uint8_t>(0xF0 - i);
    node.SetLogData(4, data4);
    node.SetLogData(12, data12);
    node.SetStatus({0x00, 1, 2, 3, 4, 5, 6});
    ConnectDrum();

    bool usable = false;
    EXPECT_EQ(drum->CheckLog(&usable), 0);
    EXPECT_TRUE(usable);
    ASSERT_EQ(drum->StartLog(), 0);
    EXPECT_TRUE(node.IsLogging());
    EXPECT_EQ(drum->LogStatus(), (std::array<uint8_t, 7>{0x00, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(drum->StopLog(), 0);
    EXPECT_FALSE(node.IsLogging());
    uint32_t total = 0;
    ASSERT_EQ(drum->UpdateLog(&total), 0);
    // 61 + 16 bytes; the channels without data add nothing.
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(drum->LogLength(4), 61u);
    EXPECT_EQ(drum->LogLength(12), 16u);

    std::vector<uint32_t> progress;
    ASSERT_EQ(drum->ProcessLog([&](uint32_t bytes, uint8_t *) { progress.push_back(bytes); }), 0);
    // The callback comes once for each channel with data and gets that channel's length, not a
    // running total.
    EXPECT_EQ(progress, (std::vector<uint32_t>{61, 16}));
    EXPECT_EQ(drum->LogBuffer(4), data4);
    EXPECT_EQ(drum->LogBuffer(12), data12);
    EXPECT_FALSE(drum->HasLogBuffer(5));

    KVFileRunFile8 file;
    // Without a file to write to the call answers 64.
    EXPECT_EQ(drum->WriteCalibration(2, nullptr), 64);
    ASSERT_EQ(drum->WriteCalibration(2, &file), 0);
    std::array<uint8_t, 14> info{};
    ASSERT_EQ(file.GetDrumRawInfo(2, 4, info), 0);
    EXPECT_EQ(info, drum->LogConfig(4));
    EXPECT_EQ(info[4], 61); // log length at +4
    // Low byte first: 1000 is 0x03E8, stored as 0xE8 and then 0x03.
    EXPECT_EQ(info[12] | (info[13] << 8), 1000); // rate at +12
    std::vector<uint8_t> stored(61);
    ASSERT_EQ(file.GetDrumRawData(2, 4, stored), 0);
    EXPECT_EQ(stored, data4);
    std::vector<uint8_t> none(8);
    // A channel that was not downloaded has no entry in the run file, so asking for it must fail.
    EXPECT_NE(file.GetDrumRawData(2, 5, none), 0);
}

// The callback runs after a channel is complete, so a cancel there keeps channel 4 and stops
// before channel 5. The 68 tells the caller that the log is not whole.
TEST_F(ModuleDrumTest, CancelledDownloadReturns68AfterTheChannelInHand)
{
    WriteConstants(1, TestConstants());
    node.SetLogData(4, std::vector<uint8_t>(24, 0x11));
    node.SetLogData(5, std::vector<uint8_t>(24, 0x22));
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    ASSERT_EQ(drum->StopLog(), 0);
    uint32_t total = 0;
    ASSERT_EQ(drum->UpdateLog(&total), 0);
    int calls = 0;
    EXPECT_EQ(drum->ProcessLog([&](uint32_t, uint8_t *cancel) {
        ++calls;
        *cancel = 1;
    }),
              68);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(drum->HasLogBuffer(4));
    EXPECT_FALSE(drum->HasLogBuffer(5));
}

// The length is refused with 20 and stored as 0, so it neither reaches the total nor leads to a
// download. In 32 bits such a length could also wrap a sum: 0xFFFFFFF0 + 32 gives 16.
TEST_F(ModuleDrumTest, HugeReportedLogLengthIsRefusedBeforeAllocating)
{
    // A log length from the device was allocated as it came.
    WriteConstants(1, TestConstants());
    ConnectDrum();
    node.SetReportedLogLength(6, 0xFFFFFFF0u);
    uint32_t total = 0;
    EXPECT_EQ(drum->UpdateLog(&total), 20);
    EXPECT_EQ(drum->LogLength(6), 0u);
    EXPECT_LT(total, DeviceDrum::kMaxLogBytes);
    // With the length held as 0 there is nothing to fetch for channel 6, which is no error.
    EXPECT_EQ(drum->ProcessLog(nullptr), 0);
    EXPECT_FALSE(drum->HasLogBuffer(6));
}

// When the drum does not acknowledge the transfer, ProcessLog passes on the 19 but still ends the
// transfer on the drum's side. The start command is 112 plus the channel and the end command 131
// plus the channel.
TEST_F(ModuleDrumTest, FailedTransferIsEndedAndReturned)
{
    WriteConstants(1, TestConstants());
    node.SetLogData(4, std::vector<uint8_t>(16, 0x33));
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    ASSERT_EQ(drum->StopLog(), 0);
    ASSERT_EQ(drum->UpdateLog(nullptr), 0);
    node.SetNoAcknowledge(true);
    // Clears the record so that the two commands found below can only come from this download.
    node.ClearReceived();
    EXPECT_EQ(drum->ProcessLog(nullptr), 19);
    node.SetNoAcknowledge(false);
    EXPECT_TRUE(Sent(node, 112 + 4));
    EXPECT_TRUE(Sent(node, 131 + 4));
}

// Channel 4 is complete before channel 5 fails and must survive the failure.
TEST_F(ModuleDrumTest, ShortDownloadKeepsNoBuffer)
{
    // A download that ended early used to keep its zero-padded buffer, which
    // went into the run file as if the drum had sent the whole log.
    WriteConstants(1, TestConstants());
    node.SetLogData(4, std::vector<uint8_t>(16, 0x44));
    node.SetLogData(5, std::vector<uint8_t>(8, 0x55));
    node.SetReportedLogLength(5, 24); // says 24 bytes, sends 8
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    ASSERT_EQ(drum->StopLog(), 0);
    ASSERT_EQ(drum->UpdateLog(nullptr), 0);
    ASSERT_EQ(drum->LogLength(5), 24u);

    // 8 is also the answer when a block read gets no reply: the remaining 16 bytes never came.
    EXPECT_EQ(drum->ProcessLog(nullptr), 8);
    EXPECT_EQ(drum->LogBuffer(4), std::vector<uint8_t>(16, 0x44));
    EXPECT_FALSE(drum->HasLogBuffer(5));
    EXPECT_TRUE(drum->LogBuffer(5).empty());
    KVFileRunFile8 file;
    // Writing the calibration still succeeds; the incomplete channel is left out of the file.
    ASSERT_EQ(drum->WriteCalibration(1, &file), 0);
    std::vector<uint8_t> stored(24);
    EXPECT_NE(file.GetDrumRawData(1, 5, stored), 0);

}

// A block arrives in several answers, so a new one has to be complete before it replaces the
// stored one. Each case loses one answer and expects the old block untouched, then reads again and
// expects the new block whole.
TEST_F(ModuleDrumTest, FailedBlockReadLeavesTheStoredBlockAsItWas)
{
    // A read that failed part-way used to leave the first answers copied
    // over the block, half old and half new.
    ConnectDrum();
    const auto info = drum->InfoBlock();
    const auto identity = drum->IdentityBlock();
    // Shows that connecting has already loaded the block, so there is an old value to protect.
    ASSERT_EQ(info, SimulatedDrumNode::MakeInfoBlock(1000, 50, 0, 1));
    std::array<uint8_t, 64> other{};
    other.fill(0x5A);
    node.SetInfoBlock(other);
    node.SetIdentityBlock(other);

    // The command whose answer is lost, the member functions that read and return the block, and
    // the block as it was before.
    struct Case {
        const char *name;
        uint16_t failing;
        uint16_t (DeviceDrum::*read)();
        std::array<uint8_t, 64> (DeviceDrum::*block)() const;
        std::array<uint8_t, 64> before;
    };
    const Case cases[] = {
        {"information", 12, &DeviceDrum::ReadInfoBlock, &DeviceDrum::InfoBlock, info},
        {"identity", 29, &DeviceDrum::ReadIdentityBlock, &DeviceDrum::IdentityBlock, identity},
    };
    // The cases hold pointers to DeviceDrum members, which can be applied to a reference to the
    // derived module.
    ModuleDrum &device = *drum;
    for (const Case &c : cases) {
        node.DropAnswersTo(c.failing);
        EXPECT_EQ((device.*c.read)(), 8) << c.name;
        EXPECT_EQ((device.*c.block)(), c.before) << c.name;
        node.ClearReceived();
        // The drop does not outlast the failed read, so the same call now succeeds.
        EXPECT_EQ((device.*c.read)(), 0) << c.name;
        EXPECT_EQ((device.*c.block)(), other) << c.name;
        // The drum takes its requests without the NoData flag.
        const auto sent = node.ReceivedRequests();
        ASSERT_FALSE(sent.empty());
        for (const CANExtFrame &request : sent)
            EXPECT_FALSE(request.IsNoData()) << c.name << " " << request.Command();
    }
}

// The record is 662 bytes: position at 0, information block at 2, identity block at 66,
// calibration block at 130, status at 258, then three drum slots of 132 bytes from 265, which end
// at 265 + 396 = 661, the last byte. Constants for drums 1 and 3 leave the middle slot empty.
TEST_F(ModuleDrumTest, HeaderAndDrumRecordBytes)
{
    WriteConstants(1, TestConstants(250.0f));
    WriteConstants(3, TestConstants(100.0f));
    node.SetStatus({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Must be set before the drum connects and starts its log, as the mode ends up in the
    // calibration block.
    settings.LogResolution = 2;
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    KVFileRunFile8 file;
    EXPECT_EQ(drum->WriteHeader(1, nullptr), 64);
    ASSERT_EQ(drum->WriteHeader(5, &file), 0);

    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> headerBytes{};
    ASSERT_EQ(file.GetModuleInfo(5, headerBytes), 0);
    DeviceFileHeader header;
    ASSERT_TRUE(header.Read(headerBytes));
    EXPECT_EQ(header.ModuleKind, 8);
    EXPECT_EQ(header.Name, "Drum");
    EXPECT_EQ(header.Instance, 3);
    EXPECT_EQ(header.Guid.GetText(), "F3000000000000000000000000000000");

    std::array<uint8_t, 662> r{};
    ASSERT_EQ(file.GetDrumRecord(5, r), 0);
    EXPECT_EQ(r[0], 5); // position
    EXPECT_EQ(r[1], 0);
    const auto info = SimulatedDrumNode::MakeInfoBlock(1000, 50, 0, 1);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), r.begin() + 2));
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(r[66 + i], 0xA0 + i) << i; // identity block
    // The bytes of the float 293.0, low byte first (0x43928000).
    const uint8_t k293[4] = {0x00, 0x80, 0x92, 0x43};
    EXPECT_TRUE(std::equal(k293, k293 + 4, r.begin() + 130)); // calibration block
    // 250.0 as a float. Drum 3's 100.0 is smaller but is not considered, since the value is chosen
    // from drums 1 and 2.
    const uint8_t k250[4] = {0x00, 0x00, 0x7A, 0x43};        // drum 1's; drum 3's takes no part
    EXPECT_TRUE(std::equal(k250, k250 + 4, r.begin() + 130 + 32));
    EXPECT_EQ(r[130 + 36], 2); // resolution mode from the settings
    const uint8_t status[7] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_TRUE(std::equal(status, status + 7, r.begin() + 258));
    const auto drum1 = TestConstants(250.0f).ToBytes();
    const auto drum3 = TestConstants(100.0f).ToBytes();
    // The records in record order, with the checksum the file carried.
    EXPECT_TRUE(std::equal(drum1.begin(), drum1.begin() + 128, r.begin() + 265));
    for (size_t i = 0; i < 132; ++i)
        EXPECT_EQ(r[265 + 132 + i], 0) << i; // drum 2 not loaded
    // Drum 3 has the third slot, 2 x 132 = 264 bytes on, whether or not drum 2 is present.
    EXPECT_TRUE(std::equal(drum3.begin(), drum3.begin() + 128, r.begin() + 265 + 264));
    EXPECT_EQ(r[661], 19);
}

// Waits for a sample first, so that there is a running task to stop. Command 72 goes out as part
// of the disconnect.
TEST_F(ModuleDrumTest, DisconnectRetiresChannelsAndStopsTheTask)
{
    WriteConstants(1, TestConstants());
    ConnectDrum();
    ASSERT_FALSE(Channels().empty());
    ASSERT_TRUE(WaitForSamples("Speed", 1));
    EXPECT_EQ(drum->Disconnect(), 0);
    EXPECT_FALSE(drum->IsConnected());
    EXPECT_TRUE(Channels().empty());
    EXPECT_TRUE(Sent(node, 72));
    // With the record cleared, 200 ms without a request shows that the task has ended and is not
    // merely between two passes.
    node.ClearReceived();
    Sleep(200);
    EXPECT_TRUE(node.ReceivedRequests().empty());
    EXPECT_EQ(drum->ShowConfig(nullptr), 26);
    EXPECT_EQ(drum->UpdateFirmware(nullptr), 26);
    EXPECT_EQ(drum->ShowInfo(nullptr), 26); // no window hook installed
}

// A missing transport is not a connect failure: the module counts as connected, while the device
// part is not ready and reads answer 18.
TEST_F(ModuleDrumTest, GatewayNotReadyLeavesDrumOpenButNotReady)
{
    MakeDrum();
    drum->SetTransport(nullptr);
    EXPECT_EQ(drum->Connect(), 0);
    EXPECT_TRUE(drum->IsConnected());
    EXPECT_FALSE(drum->DeviceDrum::IsReady());
    EXPECT_EQ(drum->ReadValue(1), 18);
}

// 243 is 0xF3, the byte that opens the GUID of the drum modules. The neighbouring 242 checks that
// the match is exact.
TEST(DrumFactory, ClaimsDeviceType243AndMakesDrumModules)
{
    SmartPointer<ICANExtModuleFactory> factory = NewDrumFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Matches(243));
    EXPECT_FALSE(factory->Matches(242));
    EXPECT_EQ(factory->GetIDCount(), 1);
    EXPECT_EQ(factory->GetID(0), 243);
    SmartPointer<IModule> module = factory->Create();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetModuleKind(), 8);
    EXPECT_EQ(module->GetName(), "Drum");
    EXPECT_FALSE(module->HasCalibration()); // no calibration wizard installed
}

// Adding the simulated node also writes a constants file when the folder has none. Its mass and
// circumference must be above zero, because a drum without mass would get no channels.
TEST(SimulatedDrum, AddedNodeComesWithAValidConstantsFile)
{
    const auto folder = hxrtest::MakeTempDir("prog");
    SimulatedGateway gateway;
    std::unique_ptr<SimulatedDrumNode> node = AddSimulatedDrumNodes(gateway, folder);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->DeviceType(), 243);
    DynoConfigFile file;
    EXPECT_EQ(file.Read(folder / "data7.cfg"), 0);
    DrumConstants c;
    ASSERT_TRUE(c.FromBytes(file.Record()));
    EXPECT_GT(c.drumMass, 0.0f);
    EXPECT_GT(c.circumferenceFt, 0.0f);
    size_t entries = 0; // no temporary file is left behind
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);
    // The node is destroyed before the gateway, which must not be left pointing at it.
    gateway.RemoveNode(node.get());
}

// The file already there is not even a valid constants file, and it still has to stay byte for
// byte as it was.
TEST(SimulatedDrum, ExistingConstantsFileIsNeverOverwritten)
{
    // Running on the simulated bus used to write the simulated drum's
    // constants over the real drum's "data7.cfg" in the program folder.
    const auto folder = hxrtest::MakeTempDir("prog");
    const std::vector<uint8_t> real = {'r', 'e', 'a', 'l', 0, 1, 2, 3};
    {
        // The inner scope closes the stream, so the file is complete on disk before the node is
        // added.
        std::ofstream out(folder / "data7.cfg", std::ios::binary);
        out.write(reinterpret_cast<const char *>(real.data()), static_cast<std::streamsize>(real.size()));
    }
    SimulatedGateway gateway;
    std::unique_ptr<SimulatedDrumNode> node = AddSimulatedDrumNodes(gateway, folder);
    ASSERT_TRUE(node);
    std::ifstream in(folder / "data7.cfg", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, real);
    // Nothing else is left behind in the folder.
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    gateway.RemoveNode(node.get());
}

// 16000 bytes are 4000 stamps, sent as 2000 frames of 8 bytes, far more than the host's queue
// holds at once.
TEST_F(ModuleDrumTest, ALongPulseLogIsDownloadedWhole)
{
    // A few seconds of a turning drum: one 4-byte stamp per tab.
    WriteConstants(1, TestConstants());
    std::vector<uint8_t> stamps(16000);
    for (size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = static_cast<uint8_t>(i * 7);
    node.SetLogData(0, stamps);
    // Paced as the gateway's USB endpoint sends its reports; unpaced, the
    // host's queue of 64 reports overflows and frames of the log are lost.
    gateway.SetReportPause(1);
    gateway.SetFlowControl(true);
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    ASSERT_EQ(drum->StopLog(), 0);
    uint32_t total = 0;
    ASSERT_EQ(drum->UpdateLog(&total), 0);
    EXPECT_EQ(drum->LogLength(0), stamps.size());
    ASSERT_EQ(drum->ProcessLog(nullptr), 0);
    EXPECT_EQ(drum->LogBuffer(0), stamps);
}

// 512 frames of 8 bytes are chosen to exceed one batch by exactly one frame: the acknowledgement
// takes a place, so 511 fit beside it.
TEST_F(ModuleDrumTest, ALogWhoseFramesComeLateIsStillDownloadedWhole)
{
    // The acknowledgement and the first 511 frames fill one of the gateway's
    // batches; the last frame follows in a second batch half a second later,
    // longer than one frame's window, as when a busy host reads the gateway's
    // reports late. The download waits for that frame again rather than
    // losing the pull.
    WriteConstants(1, TestConstants());
    std::vector<uint8_t> stamps(512 * 8);
    for (size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = static_cast<uint8_t>(i * 5 + 1);
    node.SetLogData(0, stamps);
    gateway.SetFlowControl(true);
    ConnectDrum();
    ASSERT_EQ(drum->StartLog(), 0);
    ASSERT_EQ(drum->StopLog(), 0);
    ASSERT_EQ(drum->UpdateLog(nullptr), 0);
    ASSERT_EQ(drum->LogLength(0), stamps.size());
    // Set just before the download so that the set-up and log commands above are not slowed down.
    gateway.SetBatchPause(500);
    ASSERT_EQ(drum->ProcessLog(nullptr), 0);
    EXPECT_EQ(drum->LogBuffer(0), stamps);
}

// 800 bytes are 100 full frames; losing one leaves the host waiting for the hundredth. 805 bytes
// add a frame of 5, which then turns up where a full frame of 8 is due.
TEST_F(ModuleDrumTest, ALogThatLostAFrameIsAskedAgainAndDownloadedWhole)
{
    // A frame lost on the way (the host's report queue overflowed while the
    // host was busy) never comes: the channel's transfer is asked again and
    // the drum sends it whole.
    // Whole frames only: the last frame never comes; a short last frame:
    // the frames after the lost one come one place early and the last one
    // has the wrong length.
    WriteConstants(1, TestConstants());
    ConnectDrum();
    for (size_t length : {800u, 805u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> stamps(length);
        // Moving by one frame changes each byte by 8 x 3 = 24, so data that closed up over the gap
        // cannot pass as whole.
        for (size_t i = 0; i < stamps.size(); ++i)
            stamps[i] = static_cast<uint8_t>(i * 3 + 2);
        node.SetLogData(0, stamps);
        // Cleared for each length, so the end command found below belongs to this round.
        node.ClearReceived();
        ASSERT_EQ(drum->StartLog(), 0);
        ASSERT_EQ(drum->StopLog(), 0);
        ASSERT_EQ(drum->UpdateLog(nullptr), 0);
        ASSERT_EQ(drum->LogLength(0), stamps.size());
        // The loss does not repeat on the second transfer, which is why asking again succeeds.
        node.LoseLogFrame(40);
        ASSERT_EQ(drum->ProcessLog(nullptr), 0);
        EXPECT_EQ(drum->LogBuffer(0), stamps);
        EXPECT_TRUE(Sent(node, 131)); // the failed transfer was ended first
    }
}
