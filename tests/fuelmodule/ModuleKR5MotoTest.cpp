#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"

using namespace fuelhost;

namespace {

constexpr uint32_t kModuleListAddress = 0x20100;
constexpr uint16_t kStream = 16;

// Forty device channel ids the tuning module streams as unsigned 32-bit values.
const std::vector<uint16_t> kU32Ids = {6,  7,  8,  9,  12, 33, 34, 38, 39, 40, 41, 44, 47, 49, 50, 54, 55, 56, 57, 60,
                                       63, 65, 66, 70, 71, 72, 73, 76, 79, 81, 82, 86, 87, 88, 89, 92, 95, 96, 97, 100};

class ModuleKR5MotoTest : public FuelHostTest {
protected:
    void TearDown() override
    {
        module = SmartPointer<IModule>();
        host = nullptr;
        FuelHostTest::TearDown();
    }

    void MakeModule(const std::vector<std::pair<uint16_t, uint32_t>> &entries)
    {
        MakeDevice(Model::TuningModule);
        sim->SetFlash(kModuleListAddress, StoredChannelList(entries));
    }

    void MakeHost()
    {
        host = new ModuleKR5Moto();
        module = SmartPointer<IModule>(host);
        host->DeviceRecord = {kProductKR5Moto, kMakerVendorID, sim->ApplicationPath()};
    }

    // The module runs its stream when the host arrives: the three reads of
    // the stream list before the host starts the stream itself list it.
    void ConnectStreaming()
    {
        sim->ReplyWith(15, {1, kStream, 0}, 3);
        MakeHost();
        ASSERT_EQ(module->Connect(), 0);
        WaitForStreamStart();
    }

    void WaitForStreamStart()
    {
        ASSERT_TRUE(hxrtest::WaitFor([&] {
            const std::vector<uint16_t> running = sim->RunningStreams();
            return std::find(running.begin(), running.end(), kStream) != running.end();
        }));
    }

    GenericChannel *ChannelOfCode(uint32_t code)
    {
        for (GenericChannel *c : Channels(host->GetToken()))
            if (c->ChanID.ParamID == code)
                return c;
        return nullptr;
    }

    std::vector<uint16_t> Commands()
    {
        return sim->JournalCommands();
    }

    ModuleKR5Moto *host = nullptr;
    SmartPointer<IModule> module;
};

const std::vector<std::pair<uint16_t, uint32_t>> kNamedEntries = {
    {1, 0xF00001}, {2, 0xF0002A}, {3, 0xF00017}, {4, 0xF00027}, {13, 0x80F00005}, {255, 0xFFFFFF},
};

TEST_F(ModuleKR5MotoTest, FirstConnectionEnablesAllButVehicleBusAndMarkedChannels)
{
    MakeModule(kNamedEntries);
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_EQ(messages.Count(WM_CHANNELS_CHANGED), 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_CHANNELS_CHANGED) == 1; }));

    const std::vector<GenericChannel *> all = Channels(host->GetToken());
    ASSERT_EQ(all.size(), 5u);
    for (GenericChannel *c : all) {
        EXPECT_EQ(c->ChanID.Kind, 3);
        EXPECT_TRUE(c->ChanID.Source.IsNull()) << c->Name;
        EXPECT_EQ(c->Name, GetChannelLongName(c->ChanID.ParamID));
    }
    EXPECT_TRUE(ChannelOfCode(0xF00001)->IsActive());
    EXPECT_TRUE(ChannelOfCode(0xF0002A)->IsActive());
    EXPECT_FALSE(ChannelOfCode(0xF00017)->IsActive());
    EXPECT_FALSE(ChannelOfCode(0xF00027)->IsActive());
    EXPECT_FALSE(ChannelOfCode(0x80F00005)->IsActive());
    EXPECT_FALSE(ChannelOfCode(0x80F00005)->IsLongHistory());

    GenericChannel *afr = ChannelOfCode(0xF0002A);
    EXPECT_EQ(afr->ChanID.TypeID, 4);
    EXPECT_EQ(afr->GetMinAllowed(), 10.0);
    EXPECT_EQ(afr->GetMaxAllowed(), 18.0);
    EXPECT_EQ(module->GetChannelsActive(), 2u);

    // A filter with a source identity never finds a KR5 channel.
    ChannelID filter;
    filter.Kind = 3;
    filter.Source.SetText(module->GetGUIDString());
    KVListT<GenericChannel> found;
    channels.FindMatching(&found, filter, 0);
    EXPECT_EQ(found.Count(), 0);
    found.Clear(false);

    EXPECT_EQ(module->Disconnect(), 0);
    bool flag = false;
    ASSERT_TRUE(RegistryFlag(ModuleKR5Moto::kRegistryKey, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(Channels(host->GetToken()).empty());
}

TEST_F(ModuleKR5MotoTest, FortyChannelsStreamTheFirstThirtyTwo)
{
    std::vector<std::pair<uint16_t, uint32_t>> entries;
    for (size_t i = 0; i < kU32Ids.size(); ++i)
        entries.push_back({kU32Ids[i], 0xF00100 + uint32_t(i)});
    MakeModule(entries);
    ConnectStreaming();

    // The record the module received: its header and 32 ids (8 + 32 bytes).
    Bytes want = {0x00, 0xFF, 50, 0xE0, 0, 0, 0, 0};
    for (size_t i = 0; i < 32; ++i)
        want.push_back(static_cast<uint8_t>(kU32Ids[i]));
    EXPECT_EQ(sim->StreamRecord(kStream), want);
    // The host's record holds all forty.
    const std::vector<uint8_t> &records = host->GetStreamRecords();
    ASSERT_EQ(records.size(), 263u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(records[8 + i], kU32Ids[i]) << i;
    EXPECT_EQ(records[48], 0xFF);

    // Set-up order: stop, record, commit, start.
    const std::vector<uint16_t> commands = Commands();
    const std::vector<uint16_t> tail(commands.end() - 4, commands.end());
    EXPECT_EQ(tail, (std::vector<uint16_t>{13, 11, 0x5000, 12}));

    // Each frame feeds the first 32 counted channels, without factors.
    std::vector<uint8_t> values;
    for (uint32_t i = 0; i < 32; ++i)
        PutU32(values, 1000 + i);
    ASSERT_TRUE(sim->SendStreamFrame(kStream, 0xFFFFFFF0u, values));
    ASSERT_TRUE(sim->SendStreamFrame(kStream, 0x00000022u, values));
    const std::vector<GenericChannel *> all = Channels(host->GetToken());
    ASSERT_EQ(all.size(), 40u);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(all[31]) == 2; }));
    const std::vector<GenericSample> first = Samples(all[0]);
    EXPECT_EQ(first[0].value, 1000.0);
    EXPECT_DOUBLE_EQ(first[1].time - first[0].time, 50.0);
    EXPECT_EQ(Samples(all[31])[0].value, 1031.0);
    for (size_t i = 32; i < 40; ++i)
        EXPECT_EQ(SampleCount(all[i]), 0) << i;
}

TEST_F(ModuleKR5MotoTest, ReconnectEnablesExactlyTheStreamedChannelsAndSwitchesTheirBusBitsOn)
{
    MakeModule(kNamedEntries);
    ConnectStreaming();
    uint8_t enables[14] = {};
    ASSERT_EQ(host->ReadChannelEnables(enables), 0);
    EXPECT_EQ(enables[10], 0x04); // vehicle-bus engine temperature, always
    EXPECT_EQ(enables[12], 0x00);

    // The user switches the rear-knock channel on and the module's own channel off.
    {
        std::lock_guard<ChannelFactory> guard(channels);
        ChannelOfCode(0xF00027)->SetActive(true);
        ChannelOfCode(0xF00001)->SetActive(false);
    }
    sim->ClearJournal();
    sim->ReplyWith(15, {1, kStream, 0}, 2); // the stream stays listed while stopped
    module->ChannelsChanged();
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        const std::vector<uint16_t> commands = Commands();
        return std::find(commands.begin(), commands.end(), 12) != commands.end();
    }));
    ASSERT_EQ(host->ReadChannelEnables(enables), 0);
    EXPECT_EQ(enables[12] & 0x01, 0x01);
    EXPECT_EQ(enables[10] & 0x04, 0x04);

    EXPECT_EQ(module->Reconnect(), 0);
    EXPECT_FALSE(ChannelOfCode(0xF00001)->IsActive());
    EXPECT_TRUE(ChannelOfCode(0xF0002A)->IsActive());
    EXPECT_TRUE(ChannelOfCode(0xF00027)->IsActive());
    EXPECT_FALSE(ChannelOfCode(0xF00017)->IsActive());
}

// A step of the stream's set-up that the module refuses (as a reply lost or
// late on a busy host fails it) must not leave the stream stopped: the live
// values would stop until the channels changed again. The set-up is tried
// again on the next passes until the stream runs with the new record.
struct SetUpStep {
    const char *name;
    uint16_t command;
    uint32_t count; // how many in a row fail: the stop is sent three times, the list read twice
    bool lost;      // the reply is lost (the list's reply carries no status to refuse with)
};

void PrintTo(const SetUpStep &step, std::ostream *out) { *out << step.name; }

class StreamSetUpRetryTest : public ModuleKR5MotoTest, public ::testing::WithParamInterface<SetUpStep> {};

TEST_P(StreamSetUpRetryTest, AFailedStepIsTriedAgainUntilTheStreamRunsWithTheNewRecord)
{
    MakeModule(kNamedEntries);
    ConnectStreaming();
    {
        std::lock_guard<ChannelFactory> guard(channels);
        ChannelOfCode(0xF00027)->SetActive(true);
    }
    const uint8_t rearKnock = 4; // the device id of code 0xF00027
    sim->ReplyWith(15, {1, kStream, 0}, 1000); // the stream stays listed while stopped
    if (GetParam().lost)
        sim->DropCommand(GetParam().command, GetParam().count);
    else
        sim->FailCommand(GetParam().command, 8, GetParam().count);
    module->ChannelsChanged();
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        const std::vector<uint16_t> running = sim->RunningStreams();
        const Bytes record = sim->StreamRecord(kStream);
        return std::find(running.begin(), running.end(), kStream) != running.end() && record.size() > 8 &&
               std::find(record.begin() + 8, record.end(), rearKnock) != record.end();
    })) << "the stream did not run again with the new channel";
}

INSTANTIATE_TEST_SUITE_P(EachStep, StreamSetUpRetryTest,
                         ::testing::Values(SetUpStep{"StreamList", 15, 2, true}, SetUpStep{"Stop", 13, 3, false},
                                           SetUpStep{"Record", 11, 1, false}, SetUpStep{"Commit", 0x5000, 1, false},
                                           SetUpStep{"Start", 12, 1, false}, SetUpStep{"StartLost", 12, 1, true}),
                         [](const ::testing::TestParamInfo<SetUpStep> &info) { return std::string(info.param.name); });

TEST_F(ModuleKR5MotoTest, RebuildWaitsForTheCoreWithoutHoldingTheDevice)
{
    MakeModule(kNamedEntries);
    ConnectStreaming();
    sim->ReplyWith(15, {1, kStream, 0}, 1000); // listed while the rebuild waits
    EXPECT_TRUE(AnsweredWhileTheCoreIsHeld(
        *module, [this] {
            uint8_t guid[DeviceBaseKR5::kGUIDBlockBytes] = {};
            return host->ReadGUIDBlock(guid);
        },
        12));
}

TEST_F(ModuleKR5MotoTest, DisconnectWithAnEmptyStreamListStopsStreamZero)
{
    MakeModule(kNamedEntries);
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    sim->ClearJournal();
    EXPECT_EQ(module->Disconnect(), 0);
    bool stoppedZero = false;
    for (const SimulatedFuelDevice::JournalEntry &entry : sim->Journal())
        stoppedZero |= entry.Command == 13 && entry.Payload == Bytes{0, 0};
    EXPECT_TRUE(stoppedZero);
}

TEST_F(ModuleKR5MotoTest, ClearErrorsPreparesThenCommitsWhateverTheyAnswer)
{
    MakeModule(kNamedEntries);
    MakeHost();
    EXPECT_EQ(module->ClearErrors(nullptr), 0); // not open: nothing sent
    ASSERT_EQ(module->Connect(), 0);
    hxrtest::WaitFor([] { return false; }, 150); // the first poll finds no stream
    sim->ClearJournal();
    sim->FailCommand(0x5001, 3);
    sim->FailCommand(0x5000, 3);
    EXPECT_EQ(module->ClearErrors(nullptr), 0);
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x5001, 0x5000}));
}

TEST_F(ModuleKR5MotoTest, FailedChannelListReadEndsConnect)
{
    MakeModule(kNamedEntries);
    sim->DropCommand(6, 1000); // flash reads
    MakeHost();
    EXPECT_NE(module->Connect(), 0);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_TRUE(Channels(host->GetToken()).empty());
}

TEST_F(ModuleKR5MotoTest, UnpluggedWhileStreamingRetiresItsChannelsAndIsAnnounced)
{
    MakeModule(kNamedEntries);
    sim->SetRecord(235, {0x1A, 0x02, 0x00, 0x0F, 0x01, 0x00, 0x00, 0x00}); // compatibility level 1
    sim->ReplyWith(15, {1, kStream, 0}, 3);
    auto manager = std::make_unique<HardwareManager>();
    core.hardware = manager.get();
    manager->RegisterUSBFactory(NewKR5MotoFactory());
    ASSERT_EQ(manager->ScanHIDDevices(), 1);
    HardwareManager::ModuleList modules;
    ASSERT_EQ(manager->GetUSBModules(modules), 0);
    ASSERT_EQ(modules.size(), 1u);
    auto *moto = dynamic_cast<ModuleKR5Moto *>(modules[0].Get());
    ASSERT_NE(moto, nullptr);
    modules.clear();
    WaitForStreamStart();
    std::vector<uint8_t> values = {1, 2};
    ASSERT_TRUE(sim->SendStreamFrame(kStream, 10, values));
    const uint32_t token = moto->GetToken();
    ASSERT_EQ(Channels(token).size(), 5u);

    sim->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }));
    EXPECT_TRUE(Channels(token).empty());
    manager.reset();
    core.hardware = nullptr;
}

TEST_F(ModuleKR5MotoTest, FactoryClaimsTheTuningModuleAndItsBootLoader)
{
    SmartPointer<IUSBModuleFactory> factory = NewKR5MotoFactory();
    EXPECT_TRUE(factory->Matches(0x10B6, 0x0502));
    EXPECT_TRUE(factory->Matches(0x10B6, 0x0503));
    EXPECT_FALSE(factory->Matches(0x10B6, 0x0500));
    SmartPointer<IModule> created = factory->Create();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetModuleKind(), 3);
    EXPECT_EQ(created->GetName(), "KR5");
    EXPECT_EQ(created->GetMaxChannels(), 32);
    EXPECT_TRUE(created->HasErrorStatus());
    EXPECT_TRUE(created->HasClearErrors());

    // Without a user interface no window is offered; they used to be offered
    // while each could only answer 26.
    SetFuelModuleUI(nullptr);
    EXPECT_FALSE(created->HasInfo());
    EXPECT_EQ(created->ShowInfo(nullptr), 26);
    EXPECT_FALSE(created->HasConfig());
    EXPECT_FALSE(created->HasCalibration());
    EXPECT_EQ(created->Calibrate(nullptr), 26);
    EXPECT_FALSE(created->HasFirmwareUpdate());
    EXPECT_FALSE(created->HasErrorStatus());
    EXPECT_EQ(created->ShowErrors(nullptr), 26);
    EXPECT_TRUE(created->HasClearErrors()); // no window: the module clears them itself
}

} // namespace
