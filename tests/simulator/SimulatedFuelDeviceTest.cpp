// The simulated fuel device as the host transport sees it: flash rules,
// boot-loader re-enumeration and per-command faults.
#include <vector>

#include <gtest/gtest.h>

#include "hardware/HIDDeviceEx.h"
#include "hardware/HIDDevices.h"
#include "platform/bytes/Bytes.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SimulatedFuelDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHidBackend(&bus);
        device.SetGUID(kGUID);
        ASSERT_TRUE(device.PlugIn());
        host.MessageFraming = 1;
        ASSERT_EQ(host.Open(device.ApplicationPath(), 0), 0);
    }
    void TearDown() override
    {
        // The backend goes back to null last, because the bus it points to is a member of this
        // fixture and dies with it.
        host.Close();
        device.Unplug();
        SetHidBackend(nullptr);
    }

    // Sends one request and waits for its reply (any length).
    uint16_t Ask(uint16_t code, const Bytes &payload, Bytes &reply)
    {
        // A failed send returns its own code and leaves the reply untouched; otherwise the result
        // is the wait's. The device's own status is in the reply bytes, so 0 here only means that
        // a reply came.
        HID_COMMAND request;
        request.Tag = 1;
        request.Command = code;
        request.Payload = payload;
        if (const uint16_t sent = host.SendCommand(request))
            return sent;
        reply.assign(300, 0);
        uint32_t got = 0;
        const uint16_t result = host.WaitReplyAny(code, &got, reply.data(), 300, 1000);
        reply.resize(got);
        return result;
    }

    static Bytes Program(uint32_t address, const Bytes &data)
    {
        // Four bytes of address, two of length, then the data: 16 data bytes make a payload of 22.
        ByteWriter w;
        w.U32(address);
        w.U16(static_cast<uint16_t>(data.size()));
        w.Bytes(data);
        return w.Take();
    }

    static constexpr std::array<uint8_t, 16> kGUID = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SimulatedHidBus bus;
    // Must stay declared after the bus, which its initialiser needs already constructed.
    SimulatedFuelDevice device{SimulatedFuelDevice::Model::TuningModule, bus};
    HIDDeviceEx host;
};

} // namespace

TEST_F(SimulatedFuelDeviceTest, ProgrammingBytesThatAreNotErasedIsAViolation)
{
    Bytes reply;
    ASSERT_EQ(Ask(34, Program(0x7000, Bytes(16, 0x11)), reply), 0);
    EXPECT_EQ(reply, Bytes{0});
    EXPECT_TRUE(device.EraseViolations().empty()); // flash starts erased

    // Covers 0x7008 to 0x7017. The first program filled 0x7000 to 0x700F, so the lower 8 bytes are
    // no longer erased while the upper 8 still are. The violation is recorded, yet the request
    // itself completes.
    ASSERT_EQ(Ask(34, Program(0x7008, Bytes(16, 0x22)), reply), 0);
    ASSERT_EQ(device.EraseViolations().size(), 1u);
    EXPECT_EQ(device.EraseViolations()[0], "program 0x07008: 8 bytes not erased");

    ASSERT_EQ(Ask(35, Bytes{7}, reply), 0);
    EXPECT_EQ(device.Flash(0x7000, 4), Bytes(4, 0xFF));
    ASSERT_EQ(Ask(34, Program(0x7000, Bytes(16, 0x33)), reply), 0);
    // Entries outlive an erase, so a count still at 1 means that programming the erased bytes
    // added none.
    EXPECT_EQ(device.EraseViolations().size(), 1u);
    EXPECT_EQ(device.Flash(0x7000, 2), Bytes(2, 0x33));
}

TEST_F(SimulatedFuelDeviceTest, BootLoaderIsAnotherProductThatComesAndGoes)
{
    Bytes reply;
    ASSERT_EQ(Ask(39, Bytes(kGUID.begin(), kGUID.end()), reply), 0);
    EXPECT_EQ(reply, Bytes{0});
    // The change of product goes on after the reply, so the bus is listed only once it has
    // finished.
    device.WaitForTransitions();
    host.Close();
    EXPECT_TRUE(EnumerateHIDDevices(0x0502).empty());
    const auto bootloaders = EnumerateHIDDevices(0x0503);
    ASSERT_EQ(bootloaders.size(), 1u);
    EXPECT_EQ(bootloaders[0].DevicePath, device.BootloaderPath());

    ASSERT_EQ(host.Open(device.BootloaderPath(), 0), 0);
    ASSERT_EQ(Ask(33, Bytes(16, 0), reply), 0);
    EXPECT_EQ(reply, Bytes{1}); // another device's identifier is refused
    ASSERT_EQ(Ask(33, Bytes(kGUID.begin(), kGUID.end()), reply), 0);
    EXPECT_EQ(reply, Bytes{0});
    device.WaitForTransitions();
    EXPECT_TRUE(EnumerateHIDDevices(0x0503).empty());
    EXPECT_EQ(EnumerateHIDDevices(0x0502).size(), 1u);

    const auto journal = device.Journal();
    // The entries are command 39, the refused 33 and the accepted 33. The mode noted is the one in
    // force when the command came in: the last is marked as in the boot loader although it ends
    // that mode.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_FALSE(journal[0].InBootloader);
    EXPECT_TRUE(journal[2].InBootloader);
}

TEST_F(SimulatedFuelDeviceTest, CommandFaultsApplyToTheirCodeAndCount)
{
    Bytes reply;
    // Two requests get the single byte 3 as their reply; the third gets the normal 33 bytes.
    device.FailCommand(234, 3, 2);
    device.ReplyWith(0x5002, Bytes{1, 2, 3});
    device.DropCommand(0x5003);
    EXPECT_EQ(Ask(234, {}, reply), 0);
    EXPECT_EQ(reply, Bytes{3});
    EXPECT_EQ(Ask(234, {}, reply), 0);
    EXPECT_EQ(reply, Bytes{3});
    EXPECT_EQ(Ask(234, {}, reply), 0);
    EXPECT_EQ(reply.size(), 33u);
    EXPECT_EQ(Ask(0x5002, {}, reply), 0);
    EXPECT_EQ(reply, (Bytes{1, 2, 3}));
    // 8 is the wait running out. Only one request is dropped, so the next is answered.
    EXPECT_EQ(Ask(0x5003, {}, reply), 8);
    EXPECT_EQ(Ask(0x5003, {}, reply), 0);
    EXPECT_EQ(reply, Bytes{0});
}

// The live stream keeps no period while nothing streams and waits for the
// host instead: a stream the host starts afterwards must still deliver one
// frame per period, none sooner.
TEST_F(SimulatedFuelDeviceTest, AStreamStartedWhileTheLiveStreamIdlesDeliversAtItsPeriod)
{
    // Started before the host asks for a stream, so the live stream is already idle when command
    // 12 arrives.
    device.StartAutoStream(50);
    constexpr uint16_t kStream = 16;
    Bytes reply;
    ASSERT_EQ(Ask(12, {static_cast<uint8_t>(kStream), 0}, reply), 0);
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 4; ++i) {
        Bytes frame(300, 0);
        uint32_t got = 0;
        ASSERT_EQ(host.WaitReplyAny(kStream, &got, frame.data(), 300, 30000), 0) << i;
        ASSERT_GE(got, 4u);
        stamps.push_back(GetU32LE(frame, 0));
    }
    // Four frames give three gaps. They are taken from the stamps inside the frames, not from
    // arrival times, so a slow host does not distort them.
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GE(stamps[i] - stamps[i - 1], 50u) << i;
    ASSERT_EQ(Ask(13, {static_cast<uint8_t>(kStream), 0}, reply), 0);
    device.StopAutoStream();
}
