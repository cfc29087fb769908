/*
 * Exercises the controller host against a simulated controller, from connection through streaming
 * to disconnection, after four plain tests of the stream helpers that need no device. The
 * simulator is given a channel list, a firmware record and a list of streams; the connected host
 * creates channels, its task writes one record per stream, and frames sent by the simulator end up
 * as samples in the channels' histories. The task works in the background, so its results are
 * awaited with WaitFor. The device must exist before the host, which takes its path from it, and
 * the host must be released before the device.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/KR5LiveStream.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/trace/Trace.h"
#include "hardware/ModuleIds.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"

using namespace fuelhost;

namespace {

constexpr uint32_t kControllerListAddress = 0x5400;

// Twenty codes without the boost outputs (13, 16, 22), each on a device
// channel id the controller streams as an unsigned 16-bit value.
const std::vector<uint32_t> kCodes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18, 19, 20, 21, 23};
// Paired with kCodes by position, so code 11 at index 10 has id 59. Streams take the channels in
// this order, sixteen each, which leaves codes 19, 20, 21 and 23 for the second stream.
const std::vector<uint16_t> kIds = {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 67, 68, 69};

class ModuleKR5AutoTest : public FuelHostTest {
protected:
    void TearDown() override
    {
        // The host goes first, because the base class then destroys the simulator and uninstalls
        // the bus, the user interface and the notifier that the host works with.
        module = SmartPointer<IModule>();
        host = nullptr;
        FuelHostTest::TearDown();
    }

    // The controller with the twenty channels, an entry without a channel
    // and one marked neither Loggable nor switched on, firmware 1.2.0 (no
    // list completion, no configuration check) unless given.
    void MakeController(Bytes firmware = {1, 2, 0, 0}, uint32_t layout = 40)
    {
        MakeDevice(Model::InjectionController, layout);
        std::vector<std::pair<uint16_t, uint32_t>> entries;
        for (size_t i = 0; i < kCodes.size(); ++i)
            entries.push_back({kIds[i], kCodes[i]});
        entries.push_back({255, 0xFFFFFF});
        entries.push_back({6, 0x80000018});
        sim->SetRam(kControllerListAddress, StoredChannelList(entries));
        sim->SetRecord(48, firmware);
    }

    // Needs MakeDevice first, for the path. The module pointer owns the host, and the plain
    // pointer beside it only serves calls on the concrete class, so the two are set and cleared
    // together.
    void MakeHost()
    {
        host = new ModuleKR5Auto();
        module = SmartPointer<IModule>(host);
        host->DeviceRecord = {kProductKR5Auto, kMakerVendorID, sim->ApplicationPath()};
    }

    // Lists these streams for the next reads of the stream list.
    void ListStreams(const std::vector<uint16_t> &codes, uint32_t reads = 1000)
    {
        // One byte of count, then each code with its low byte first: streams 16 and 17 give 02 10
        // 00 11 00.
        Bytes reply{static_cast<uint8_t>(codes.size())};
        for (uint16_t code : codes)
            PutU16(reply, code);
        sim->ReplyWith(15, reply, reads);
    }

    // Connects and waits until the task has written the stream records.
    void ConnectStreaming(const std::vector<uint16_t> &codes)
    {
        ListStreams(codes);
        MakeHost();
        ASSERT_EQ(module->Connect(), 0);
        // Only the last listed stream is watched, so the list must not be empty. ASSERT leaves
        // this helper alone, not the calling test.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !sim->StreamRecord(codes.back()).empty(); }));
    }

    // Looks only among the live channels of this host and gives null when none has the code.
    // Disconnecting removes the channels, so a pointer from here must be fetched again after a
    // reconnection.
    GenericChannel *ChannelOfCode(uint32_t code)
    {
        for (GenericChannel *c : Channels(host->GetToken()))
            if (c->ChanID.ParamID == code)
                return c;
        return nullptr;
    }

    ModuleKR5Auto *host = nullptr;
    SmartPointer<IModule> module;
};

TEST(KR5LiveStream, StreamRecordLayout)
{
    uint8_t record[263];
    InitKR5StreamRecord(record, 0, 50, 20);
    // The argument 50 appears as 0x32 in byte 2, and byte 3 is 0xC0 plus the number of channels:
    // 0xC0 + 20 = 0xD4. The 255 bytes after the head start as 0xFF, the filler that stays wherever
    // no channel id is written.
    const Bytes head(record, record + 8);
    EXPECT_EQ(head, (Bytes{0x00, 0xFF, 0x32, 0xD4, 0x00, 0x00, 0x00, 0x00}));
    for (int i = 8; i < 263; ++i)
        ASSERT_EQ(record[i], 0xFF) << i;
}

TEST(KR5LiveStream, ValuesDecodedByElementTypeAndExponent)
{
    // s32 -2, u32 7, s16 -300 (exponent 1), u16 5000, s8 -5, u8 200, float 1.5, u8 9 (248), none (0).
    const uint16_t types[] = {241, 242, 0x0100 | 243, 244, 245, 246, 247, 248, 0};
    // The values lie packed, low byte first, 19 bytes in all. The low byte of a type selects the
    // element and the high byte is a power of ten to divide by, so -300 with exponent 1 becomes
    // -30. Type 0 takes no bytes, yields NaN and is not counted, hence 8 for nine types.
    Bytes area;
    PutU32(area, 0xFFFFFFFE);
    PutU32(area, 7);
    PutU16(area, static_cast<uint16_t>(-300));
    PutU16(area, 5000);
    area.push_back(0xFB);
    area.push_back(200);
    PutU32(area, 0x3FC00000);
    area.push_back(9);
    double values[9];
    EXPECT_EQ(DecodeKR5FrameValues(area.data(), static_cast<uint32_t>(area.size()), types, 9, values), 8);
    const double expected[] = {-2, 7, -30, 5000, -5, 200, 1.5, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(values[i], expected[i]) << i;
    EXPECT_TRUE(std::isnan(values[8]));
}

TEST(KR5LiveStream, ValuesBeyondTheReceivedBytesAreNotDecoded)
{
    const uint16_t types[] = {244, 244, 244};
    // Five bytes hold 0x0010 = 16 and 0x0020 = 32, and the one byte left is half a value. It
    // becomes NaN, so a cut frame cannot pass off a wrong number as a measurement.
    const Bytes area = {0x10, 0x00, 0x20, 0x00, 0x30}; // the third value is cut short
    double values[3];
    EXPECT_EQ(DecodeKR5FrameValues(area.data(), static_cast<uint32_t>(area.size()), types, 3, values), 2);
    EXPECT_EQ(values[0], 16.0);
    EXPECT_EQ(values[1], 32.0);
    EXPECT_TRUE(std::isnan(values[2]));
}

TEST(KR5LiveStream, FrameClockFollowsTheDeviceStampAcrossItsWrap)
{
    KR5FrameClock clock;
    // The first stamp ties the device counter to the core time given with it. Later frames add the
    // stamp difference modulo 2^32 and ignore the core time: 0x12 - 0xFFFFFFE0 = 0x32, so 1000 +
    // 50 = 1050, and 0x44 - 0x12 adds another 50.
    EXPECT_EQ(clock.FrameTime(1000.0, true, 0xFFFFFFE0u), 1000.0);
    EXPECT_EQ(clock.FrameTime(1013.0, true, 0x00000012u), 1050.0); // 0x32 after the wrap
    EXPECT_EQ(clock.FrameTime(1090.0, true, 0x00000044u), 1100.0);
    EXPECT_EQ(clock.FrameTime(2000.0, false, 0), 2000.0);           // no stamp: the core clock
    // Drops the tie to the old counter, so the next stamp, whatever its value, is placed at the
    // core time passed with it.
    clock.Anchor();
    EXPECT_EQ(clock.FrameTime(5000.0, true, 10), 5000.0);
}

TEST_F(ModuleKR5AutoTest, FirstConnectionCreatesEveryChannelFromTheCatalogueAndEnablesThem)
{
    MakeController();
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_EQ(module->GetGUIDString().size(), 32u);

    const std::vector<GenericChannel *> all = Channels(host->GetToken());
    ASSERT_EQ(all.size(), kCodes.size() + 1); // no channel for 0xFFFFFF
    for (size_t i = 0; i < kCodes.size(); ++i) {
        GenericChannel *c = all[i];
        EXPECT_EQ(c->ChanID.Kind, 2);
        EXPECT_EQ(c->ChanID.Source.GetText(), module->GetGUIDString());
        EXPECT_EQ(c->ChanID.Index, 0);
        EXPECT_EQ(c->ChanID.ParamID, kCodes[i]);
        EXPECT_EQ(c->Name, GetChannelLongName(kCodes[i]));
        EXPECT_EQ(c->Abbreviation, GetChannelShortName(kCodes[i]));
        EXPECT_EQ(c->Unit, GetChannelUnitId(kCodes[i]));
        EXPECT_TRUE(c->IsActive()) << kCodes[i];
        EXPECT_TRUE(c->IsLongHistory());
    }
    // Type ids and ranges of the controller's table.
    EXPECT_EQ(ChannelOfCode(1)->ChanID.TypeID, 0);
    EXPECT_EQ(ChannelOfCode(1)->GetMaxAllowed(), 100.0);
    EXPECT_EQ(ChannelOfCode(1)->GetMinAllowed(), 0.0);
    EXPECT_EQ(ChannelOfCode(11)->ChanID.TypeID, 3);
    EXPECT_EQ(ChannelOfCode(11)->GetMaxAllowed(), GenericChannel::kNoLimit);
    EXPECT_EQ(ChannelOfCode(3)->ChanID.TypeID, 0);
    // Listed last and therefore created last. It exists but is switched off, so the active count
    // below stays at twenty while there are 21 channels.
    GenericChannel *marked = all.back();
    EXPECT_EQ(marked->ChanID.ParamID, 0x80000018u);
    EXPECT_FALSE(marked->IsActive());
    EXPECT_FALSE(marked->IsLongHistory());
    EXPECT_EQ(module->GetChannelsActive(), kCodes.size());
}

TEST_F(ModuleKR5AutoTest, RegistryValueDecidesWhetherChannelsAreSwitchedOn)
{
    MakeController();
    bool flag = true;
    EXPECT_FALSE(RegistryFlag(ModuleKR5Auto::kRegistryKey, flag));
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    // Taken before disconnecting, so that the check below proves exactly one further message and
    // not merely some earlier one.
    const int changes = messages.Count(WM_CHANNELS_CHANGED);
    EXPECT_EQ(module->Disconnect(), 0);
    EXPECT_TRUE(Channels(host->GetToken()).empty());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_CHANNELS_CHANGED) == changes + 1; }));
    ASSERT_TRUE(RegistryFlag(ModuleKR5Auto::kRegistryKey, flag));
    EXPECT_TRUE(flag);

    // Connected before on this computer: every channel created, none switched on.
    MakeHost();
    // The first connection's channels are gone by now, so these are new ones, and the stored flag
    // is what keeps them off.
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_EQ(Channels(host->GetToken()).size(), kCodes.size() + 1);
    EXPECT_EQ(module->GetChannelsActive(), 0u);
}

TEST_F(ModuleKR5AutoTest, StreamRecordsCarryTheEnabledChannelsSixteenPerStream)
{
    MakeController();
    ConnectStreaming({16, 17, 18});
    // Builds the 24 bytes expected for a stream: an 8-byte head and sixteen id places, unused ones
    // 0xFF. Byte 3 is 0xC0 plus the channel count, so 16, 4 and 0 channels give 0xD0, 0xC4 and
    // 0xC0, and byte 0 is 1 for the stream that carries none. The second stream has four ids and
    // not five because the marked channel is switched off.
    auto expect = [&](uint16_t code, Bytes head, size_t firstId, size_t ids) {
        Bytes want = head;
        for (size_t k = 0; k < 16; ++k)
            want.push_back(k < ids ? static_cast<uint8_t>(kIds[firstId + k]) : 0xFF);
        EXPECT_EQ(sim->StreamRecord(code), want) << code;
    };
    expect(16, {0x00, 0xFF, 50, 0xD0, 0, 0, 0, 0}, 0, 16);
    expect(17, {0x00, 0xFF, 50, 0xC4, 0, 0, 0, 0}, 16, 4);
    expect(18, {0x01, 0xFF, 50, 0xC0, 0, 0, 0, 0}, 0, 0);
    // The controller host never starts or commits a stream.
    for (uint16_t command : sim->JournalCommands()) {
        EXPECT_NE(command, 12);
        EXPECT_NE(command, 0x5000);
    }
}

// A stream record the controller refuses (as a reply lost or late on a busy
// host fails it) is written again on the next passes: the stream would
// otherwise go on with the channels it had, or none, until the channels
// changed again.
TEST_F(ModuleKR5AutoTest, ARefusedStreamRecordIsWrittenAgainUntilTheControllerTakesIt)
{
    MakeController();
    ConnectStreaming({16, 17});
    ASSERT_EQ(sim->StreamRecord(16).at(8), kIds[0]);
    {
        // The host's task works with the same channels, so they are changed under the factory's
        // lock.
        std::lock_guard<ChannelFactory> guard(channels);
        ChannelOfCode(kCodes[0])->SetActive(false);
    }
    // Command 11 writes a stream record. The failure is armed before the change is announced, so
    // that it hits the rewrite; once that succeeds, id 50 has moved up into byte 8 in place of 49.
    sim->FailCommand(11, 8, 2);
    module->ChannelsChanged();
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        const Bytes record = sim->StreamRecord(16);
        return record.size() > 8 && record[8] == kIds[1];
    })) << "the first stream kept the channel switched off";
}

TEST_F(ModuleKR5AutoTest, FramesGiveSamplesAtTheDeviceTimesAcrossTheWrap)
{
    MakeController();
    ConnectStreaming({16, 17});
    // Each value goes to the channel at the same position in kCodes and is scaled by that
    // channel's factor: 5000 * 0.01 = 50, and 255 * 100 / 255 = 100.
    std::vector<uint16_t> values(16, 0);
    values[0] = 5000; // "Fuel DC In": factor 0.01
    values[9] = 255;  // throttle position: 100 / 255 per count
    values[10] = 3000;
    sim->Application().SendMessage(16, 0, FrameU16(0xFFFFFFE0u, values));
    values[0] = 2500;
    // The counter wraps between the two frames; 0x12 - 0xFFFFFFE0 is 0x32 modulo 2^32, so the
    // samples must lie 50 ms apart.
    sim->Application().SendMessage(16, 0, FrameU16(0x00000012u, values));
    GenericChannel *fuel = ChannelOfCode(1);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(fuel) == 2; }));
    const std::vector<GenericSample> samples = Samples(fuel);
    EXPECT_DOUBLE_EQ(samples[0].value, 50.0);
    EXPECT_DOUBLE_EQ(samples[1].value, 25.0);
    EXPECT_DOUBLE_EQ(samples[1].time - samples[0].time, 50.0);
    const std::vector<GenericSample> throttle = Samples(ChannelOfCode(10));
    ASSERT_EQ(throttle.size(), 2u);
    EXPECT_NEAR(throttle[0].value, 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(Samples(ChannelOfCode(11))[0].value, 3000.0);

    // The second stream feeds the 17th to 20th counted channels.
    sim->Application().SendMessage(17, 0, FrameU16(0x00000044u, {1000, 2000, 7, 8}));
    GenericChannel *last = ChannelOfCode(23);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(last) == 1; }));
    EXPECT_NEAR(Samples(ChannelOfCode(19))[0].value, 1000 * 0.00489, 1e-9);
    EXPECT_DOUBLE_EQ(Samples(last)[0].value, 8.0);
    // Both streams share one clock: 0x44 - 0x12 = 0x32, measured from the last frame of the other
    // stream.
    EXPECT_DOUBLE_EQ(Samples(last)[0].time - samples[1].time, 0x32);
    EXPECT_EQ(SampleCount(ChannelOfCode(1)), 2);
}

TEST_F(ModuleKR5AutoTest, ReconnectAnchorsTheRestartedDeviceCounterAgain)
{
    MakeController();
    ConnectStreaming({16});
    // A high stamp makes a missing new anchor visible: going from 0x40000000 to 5 is 0xC0000005
    // modulo 2^32, a leap of 3,221,225,477 ms.
    sim->Application().SendMessage(16, 0, FrameU16(0x40000000u, std::vector<uint16_t>(16, 1)));
    GenericChannel *fuel = ChannelOfCode(1);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(fuel) == 1; }));
    const double before = Samples(fuel)[0].time;

    // Back from its boot loader the controller counts from 0 again: the
    // samples used to jump about 3 billion ms into the future.
    ASSERT_EQ(module->Reconnect(), 0);
    // Reconnecting made new channels, so the earlier pointer must not be used any more.
    fuel = ChannelOfCode(1);
    {
        // Connected before: the user switches the channel on again.
        std::lock_guard<ChannelFactory> guard(channels);
        fuel->SetActive(true);
    }
    // With the journal emptied, a last command of 11 can only come from this rebuild. The frame
    // waits for it, since until then the stream does not carry the channel switched on again.
    sim->ClearJournal();
    module->ChannelsChanged();
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        const std::vector<uint16_t> commands = sim->JournalCommands();
        return !commands.empty() && commands.back() == 11;
    }));
    sim->Application().SendMessage(16, 0, FrameU16(5, std::vector<uint16_t>(16, 2)));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(fuel) == 1; }));
    const double after = Samples(fuel)[0].time;
    // The new sample is placed by the core clock, so it may not precede the old one, and a minute
    // leaves ample room for a slow machine while still catching the leap.
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 60000.0);
}

TEST_F(ModuleKR5AutoTest, RebuildWaitsForTheCoreWithoutHoldingTheDevice)
{
    MakeController();
    ConnectStreaming({16});
    // The read needs the device while the helper holds the core. It can only be answered in time
    // if the waiting rebuild has let go of the device; command 11 must then follow once the core
    // is free.
    EXPECT_TRUE(AnsweredWhileTheCoreIsHeld(
        *module, [this] {
            uint8_t guid[DeviceBaseKR5::kGUIDBlockBytes] = {};
            return host->ReadGUIDBlock(guid);
        },
        11));
}

TEST_F(ModuleKR5AutoTest, ShortFrameGivesSamplesOnlyForTheValuesItCarries)
{
    MakeController();
    ConnectStreaming({16, 17});
    // A full frame, then one cut after two values. The values of the first
    // used to be decoded again for the channels the second did not carry.
    sim->Application().SendMessage(17, 0, FrameU16(100, {1, 2, 3, 4}));
    // Two values reach codes 19 and 20 only, so those end with two samples while 21 and 23 keep
    // the one from the full frame.
    sim->Application().SendMessage(17, 0, FrameU16(150, {5, 6}));
    GenericChannel *second = ChannelOfCode(20);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(second) == 2; }));
    // The condition is never true, so this is a plain pause of 200 ms: a sample that must not come
    // cannot be waited for, only given time to show up.
    hxrtest::WaitFor([] { return false; }, 200);
    EXPECT_EQ(SampleCount(ChannelOfCode(19)), 2);
    EXPECT_EQ(SampleCount(ChannelOfCode(21)), 1);
    EXPECT_EQ(SampleCount(ChannelOfCode(23)), 1);
}

TEST_F(ModuleKR5AutoTest, FramesOfAStreamCodeOutsideTheActiveCodesAreDropped)
{
    MakeController();
    // The second listed stream has a code whose slot lies far beyond the
    // active codes: its frames used to be decoded from outside them.
    ConnectStreaming({16, 40});
    EXPECT_EQ(sim->StreamRecord(40)[0], 0x00); // it carries channels 17 to 20
    sim->Application().SendMessage(40, 0, FrameU16(100, {1, 2, 3, 4}));
    // Sent after the frame to be dropped, so its sample shows that the host was receiving frames
    // when the other channels are checked.
    sim->Application().SendMessage(16, 0, FrameU16(100, std::vector<uint16_t>(16, 9)));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return SampleCount(ChannelOfCode(1)) == 1; }));
    hxrtest::WaitFor([] { return false; }, 200);
    for (uint32_t code : {19u, 20u, 21u, 23u})
        EXPECT_EQ(SampleCount(ChannelOfCode(code)), 0) << code;
}

TEST_F(ModuleKR5AutoTest, BoostOutputFollowsTheBoostControlStyle)
{
    struct Case {
        uint8_t style;
        uint32_t listedCode; // the controller's entry before
        uint32_t streamedCode;
        uint8_t streamedId;
    };
    // The low nibble of the style decides: 1 wants code 22 on id 199, 2 wants code 16 on id 192.
    // Each case lists the opposite entry, so the host has to replace it.
    const Case cases[] = {{0x21, 16, 22, 199}, {0x22, 22, 16, 192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.style));
        {
            // Each case connects on a computer that never saw a controller.
            TRegistry registry(HKEY_CURRENT_USER);
            // With the flag left by the previous case the channels would start switched off, and
            // the stream record checked below would carry no ids.
            if (registry.OpenKey(ModuleKR5Auto::kRegistryKey, false))
                registry.DeleteValue("HasBeenConnected");
        }
        MakeDevice(Model::InjectionController);
        sim->SetRecord(48, {1, 2, 0, 0});
        sim->SetRam(kControllerListAddress, StoredChannelList({{49, 1}, {c.listedCode == 16 ? 192 : 199, c.listedCode}}));
        // The boost configuration (directory word 3) starts with the style in its low nibble.
        Bytes directory = sim->Flash(0x1000, 16);
        // Word 3 occupies bytes 12 to 15, low byte first; its top bit is masked off because it is
        // not part of the address.
        const uint32_t boost = uint32_t(directory[12]) | uint32_t(directory[13]) << 8 | uint32_t(directory[14]) << 16 |
                               uint32_t(directory[15] & 0x7F) << 24;
        sim->SetFlash(boost, {c.style});
        ConnectStreaming({16});
        const ChannelList *list = host->GetChannelList();
        EXPECT_EQ(list->IndexOfCode(c.listedCode), -1);
        EXPECT_EQ(list->IdOfCode(c.streamedCode), c.streamedId);
        const Bytes record = sim->StreamRecord(16);
        ASSERT_GE(record.size(), 10u);
        EXPECT_EQ(record[8], 49);
        EXPECT_EQ(record[9], c.streamedId);
        // The controller keeps the changed list.
        const Bytes stored = sim->Ram(kControllerListAddress, 16);
        // The stored list has a 4-byte count and 6-byte entries, so the second entry starts at 4 +
        // 6 = 10 with its id, and its code follows at 12.
        EXPECT_EQ(stored[10], c.streamedId);
        EXPECT_EQ(stored[12], c.streamedCode);
        // Released before the next case replaces the simulated device this host is connected to.
        module = SmartPointer<IModule>();
        host = nullptr;
    }
}

struct ConfigCase {
    Bytes firmware;
    uint32_t layout;
    bool prompts;
};

TEST_F(ModuleKR5AutoTest, OutOfDateConfigurationPromptsForTheFirmwareAndLayoutPairs)
{
    // The pairs sit on both sides of each limit: 1.4.5 prompts at layout 31 but not at 32, 1.5.0
    // at 39 but not at 40, and 1.3.9 not even at 31. Version 2.10.5 shows that a higher major
    // number falls under the 1.5.0 rule.
    const ConfigCase cases[] = {
        {{1, 4, 5, 0}, 31, true},  {{1, 4, 5, 0}, 32, false}, {{1, 5, 0, 0}, 39, true},
        {{1, 5, 0, 0}, 40, false}, {{1, 3, 9, 0}, 31, false}, {{2, 10, 5, 1}, 32, true},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.firmware[1]) << "." << int(c.firmware[2]) << " layout " << c.layout);
        MakeController(c.firmware, c.layout);
        ui.asked.clear();
        // Declining leaves the configuration as it is but does not fail the connection, and the
        // wait window must not appear.
        ui.answers = {false}; // Cancel
        MakeHost();
        EXPECT_EQ(module->Connect(), 0);
        EXPECT_TRUE(module->IsConnected());
        ASSERT_EQ(ui.asked.size(), c.prompts ? 1u : 0u);
        if (c.prompts) {
            EXPECT_EQ(ui.asked[0].first, "Warning!");
            EXPECT_EQ(ui.asked[0].second, "RLX config is out of date. Click OK to update it.");
        }
        EXPECT_EQ(ui.pleaseWaitShown, 0);
        module = SmartPointer<IModule>();
        host = nullptr;
    }
}

TEST_F(ModuleKR5AutoTest, EngineRunningRepeatsTheWarningUntilTheUserCancels)
{
    MakeController({1, 5, 0, 0}, 39);
    sim->SetChannelValue(59, {0xE8, 0x03}); // engine speed 1000 on the id of code 11
    // The first answer accepts the update; the next two confirm the warning while the engine still
    // turns, so it is asked again, and the last cancels. That makes one question and three
    // warnings.
    ui.answers = {true, true, true, false};
    MakeHost();
    EXPECT_EQ(module->Connect(), 0);
    ASSERT_EQ(ui.asked.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(ui.asked[i].second, "You must turn off vehicle before continuing.");
    EXPECT_EQ(ui.pleaseWaitShown, 0); // declined: no update
    EXPECT_TRUE(module->IsConnected());
}

TEST_F(ModuleKR5AutoTest, WithoutAUserInterfaceTheUpdateIsDeclined)
{
    MakeController({1, 5, 0, 0}, 39);
    SetFuelModuleUI(nullptr);
    // With nobody to ask, the question's text goes to the trace, which has to be capturing before
    // the connection starts.
    TraceCapture trace;
    MakeHost();
    EXPECT_EQ(module->Connect(), 0);
    bool traced = false;
    for (const std::string &line : trace.Lines())
        traced |= line.find("RLX config is out of date.") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(ModuleKR5AutoTest, ChannelListCompletedForNewerFirmware)
{
    struct Case {
        Bytes firmware;
        std::vector<uint32_t> added;
    };
    const Case cases[] = {
        {{1, 2, 9, 0}, {}},
        {{1, 3, 0, 0}, {25, 26, 27, 33, 34}},
        {{1, 4, 2, 0}, {25, 26, 27, 33, 34, 31, 32}},
    };
    for (const Case &c : cases) {
        MakeController(c.firmware);
        MakeHost();
        ASSERT_EQ(module->Connect(), 0);
        const ChannelList *list = host->GetChannelList();
        ASSERT_NE(list, nullptr);
        // The 20 codes and the two extra entries count as well, so the totals are 22, 27 and 29.
        EXPECT_EQ(list->Count(), int32_t(kCodes.size() + 2 + c.added.size()));
        for (uint32_t code : c.added)
            EXPECT_GE(list->IndexOfCode(code), 0) << code;
        if (!c.added.empty()) {
            // An id may serve more than one code: 67 already belongs to code 20 in this list.
            EXPECT_EQ(list->IdOfCode(25), 67);
            EXPECT_EQ(list->IdOfCode(34), 168);
        }
        module = SmartPointer<IModule>();
        host = nullptr;
    }
}

TEST_F(ModuleKR5AutoTest, ReconnectAnswersWhatConnectAnswered)
{
    MakeController();
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_EQ(module->Reconnect(), 0);
    EXPECT_TRUE(module->IsConnected());
    sim->Unplug();
    // It used to answer 0 although the controller was gone.
    EXPECT_NE(module->Reconnect(), 0);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_TRUE(Channels(host->GetToken()).empty());
}

TEST_F(ModuleKR5AutoTest, FailedConnectCreatesNoChannelsAndStartsNoTask)
{
    MakeController();
    sim->FailCommand(13, 1); // the first stream stop
    // A stream is offered all the same, so the absence of channels comes from the failed stop and
    // not from an empty stream list.
    ListStreams({16});
    MakeHost();
    EXPECT_EQ(module->Connect(), 1);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_TRUE(Channels(host->GetToken()).empty());
}

TEST_F(ModuleKR5AutoTest, WindowFlagsAreFalseWhileNoUserInterfaceIsInstalled)
{
    // The flags answered true while every window could only answer 26.
    MakeController();
    MakeHost();
    ASSERT_EQ(module->Connect(), 0);
    Bytes identity(256, 0);
    sim->SetDeviceBlock(2, identity); // mode bit 0 clear: calibration allowed
    EXPECT_TRUE(module->HasInfo());
    EXPECT_TRUE(module->HasConfig());
    EXPECT_TRUE(module->HasCalibration());
    EXPECT_TRUE(module->HasFirmwareUpdate());

    // The module stays connected here, so the flags and windows must look up the interface at each
    // call instead of remembering it from the connection.
    SetFuelModuleUI(nullptr);
    EXPECT_FALSE(module->HasInfo());
    EXPECT_EQ(module->ShowInfo(nullptr), 26);
    EXPECT_FALSE(module->HasConfig());
    EXPECT_EQ(module->ShowConfig(nullptr), 26);
    EXPECT_FALSE(module->HasCalibration());
    EXPECT_EQ(module->Calibrate(nullptr), 26);
    EXPECT_FALSE(module->HasFirmwareUpdate());
    EXPECT_EQ(module->UpdateFirmware(nullptr), 26);
}

TEST_F(ModuleKR5AutoTest, HasCalibrationFollowsBitZeroOfTheModeWord)
{
    MakeController();
    MakeHost();
    EXPECT_FALSE(module->HasCalibration()); // not open
    ASSERT_EQ(module->Connect(), 0);
    Bytes identity(256, 0);
    // Bit 1 alone must not matter; only bit 0 forbids calibration. Both words are set after
    // connecting, so the answer has to come from the device at the time of the call.
    identity[24] = 0x02;
    sim->SetDeviceBlock(2, identity);
    EXPECT_TRUE(module->HasCalibration());
    identity[24] = 0x03;
    sim->SetDeviceBlock(2, identity);
    EXPECT_FALSE(module->HasCalibration());
}

TEST_F(ModuleKR5AutoTest, FactoryClaimsTheControllerAndItsBootLoader)
{
    SmartPointer<IUSBModuleFactory> factory = NewKR5AutoFactory();
    // Both product ids have to match, or a controller left in its boot loader would find no host;
    // the neighbouring id shows that the match is not a range left open.
    EXPECT_TRUE(factory->Matches(0x10B6, 0x0500));
    EXPECT_TRUE(factory->Matches(0x10B6, 0x0501));
    EXPECT_FALSE(factory->Matches(0x10B6, 0x0502));
    SmartPointer<IModule> created = factory->Create();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetModuleKind(), 2);
    EXPECT_EQ(created->GetName(), "RLX");
    EXPECT_EQ(created->GetMaxChannels(), 64);
    EXPECT_FALSE(created->IsConnected());
}

} // namespace
