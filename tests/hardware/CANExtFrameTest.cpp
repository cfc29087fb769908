#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/CANExtFrame.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/DevicePass.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A dyno device with nothing of its own: the base's identity and exchange.
class BareDevice : public DeviceCANExt {
public:
    uint16_t Open(const CANExtFrame *) override { return 0; }
    uint16_t Reopen() override { return 0; }
    uint16_t Close() override { return 0; }
};

// A transport that never becomes ready.
class ClosedPass : public DevicePass {
public:
    uint16_t ReadStatusByte(uint8_t *) override { return 17; }
    uint16_t WriteStatusByte(uint8_t) override { return 17; }
    uint16_t SendFrame(CANExtFrame *) override
    {
        // SendFrame is the one call here that returns 0, so a send attempted too early would not
        // be stopped by an error; only this counter reveals it.
        ++sends;
        return 0;
    }
    uint16_t WaitSent(const CANExtFrame *, uint32_t) override { return 8; }
    uint16_t ReceiveFrame(CANExtFrame *, bool, uint32_t, uint32_t) override { return 8; }
    uint16_t ReceiveAnnouncement(CANExtFrame *, uint8_t, uint32_t) override { return 8; }
    int sends = 0;
};

} // namespace

TEST(CANExtFrame, StoredFormIsTwentyOneBytesFieldByField)
{
    CANExtFrame frame;
    frame.HostTime = 0x11223344;
    frame.DeviceTime = 0x55667788;
    frame.LengthPriority = 0x28; // 8 data bytes, priority 2
    frame.Identifier = 0x4F321824;
    frame.Data = {1, 2, 3, 4, 5, 6, 7, 8};

    // Multi-byte fields are stored low byte first with no padding: 4 + 4 + 1 + 4 + 8 = 21 bytes.
    // Identifier therefore starts at offset 9, which is not aligned.
    const Bytes expected = {
        0x44, 0x33, 0x22, 0x11,                         // HostTime
        0x88, 0x77, 0x66, 0x55,                         // DeviceTime
        0x28,                                           // LengthPriority
        0x24, 0x18, 0x32, 0x4F,                         // Identifier
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // Data
    };
    EXPECT_EQ(frame.Write(), expected);

    CANExtFrame back;
    ASSERT_TRUE(back.Read(expected));
    EXPECT_TRUE(back.SameBytes(frame));
    EXPECT_EQ(back.DataLength(), 8);
    EXPECT_EQ(back.Priority(), 2);
}

TEST(CANExtFrame, ShortRecordIsRefusedAndLeavesTheFrame)
{
    CANExtFrame frame;
    frame.Identifier = 0x1234;
    // One byte short of a record. Identifier would lie wholly within these 20 bytes, so a reader
    // that filled fields before checking the length would leave 0xFFFFFFFF in it.
    const Bytes twenty(20, 0xFF);
    EXPECT_FALSE(frame.Read(twenty));
    EXPECT_EQ(frame.Identifier, 0x1234u);
}

TEST(CANExtFrame, LengthNibbleAboveEightCountsAsEight)
{
    CANExtFrame frame;
    frame.LengthPriority = 0x1C; // nibble 12, priority 1
    EXPECT_EQ(frame.DataLength(), 8);
    EXPECT_EQ(frame.Priority(), 1);
}

TEST(CANExtFrame, IdentifiersOfKnownRequestsAndAnswers)
{
    // The command sits in bits 0-10, Reply in bit 11, Ack in bit 12, the instance in bits 16-19,
    // the type from bit 20 and NoData in bit 29; bit 30 is set in every row. For 0x4F321824, 0x0F3
    // gives type 243, 2 the instance, 0x1800 Reply with Ack, and 0x024 command 36.
    struct Case {
        uint16_t type;
        uint8_t instance;
        uint16_t command;
        bool reply, ack, noData;
        uint32_t expected;
    } cases[] = {
        {243, 2, 36, false, false, true, 0x6F320024},  // drum request without data
        {243, 2, 36, true, true, false, 0x4F321824},   // its answer with data
        {244, 3, 8, false, false, true, 0x6F430008},   // air/fuel information block, first part
        {16, 0, 0, true, true, true, 0x61001800},      // pendant announcement
        {245, 15, 0x7FF, false, false, false, 0x4F5F07FF}, // largest command and instance
        {242, 1, 37, false, true, false, 0x4F211025},  // Ack alone
    };
    for (const Case &c : cases) {
        const uint32_t id = MakeCANExtIdentifier(c.type, c.instance, c.command, c.reply, c.ack, c.noData);
        EXPECT_EQ(id, c.expected) << "type " << c.type << " command " << c.command;
        CANExtFrame frame;
        frame.Identifier = id;
        EXPECT_EQ(frame.DeviceType(), c.type);
        EXPECT_EQ(frame.Instance(), c.instance);
        EXPECT_EQ(frame.Command(), c.command);
        EXPECT_EQ(frame.IsReply(), c.reply);
        EXPECT_EQ(frame.IsAck(), c.ack);
        EXPECT_EQ(frame.IsNoData(), c.noData);
    }
}

TEST(CANExtFrame, AnnouncementPatternsIgnoreInstanceOnly)
{
    // A match needs Reply, Ack and command 0 together with the type's own NoData state: set for
    // 244, clear for 243.
    struct Case {
        uint32_t identifier;
        int expectedType; // -1: no announcement
    } cases[] = {
        {0x6F431800, 244}, // air/fuel, instance 3
        {0x6F501800, 245},
        {0x4F3F1800, 243}, // drum, instance 15, NoData clear
        {0x6F301800, -1},  // drum with NoData set is not its pattern
        {0x6F101800, 241},
        {0x61021800, 16},
        {0x6F291800, 242},
        {0x6D001800, 208},
        {0x6F400800, -1},  // Reply without Ack
        {0x6F400000, -1},  // a request
        {0x6F401801, -1},  // another command
        {0x6F40F800, 244}, // bits 13-15 are free
    };
    for (const Case &c : cases) {
        const CANExtAnnouncementPattern *found = MatchCANExtAnnouncement(c.identifier);
        if (c.expectedType < 0) {
            EXPECT_EQ(found, nullptr) << std::hex << c.identifier;
        } else {
            // Must be ASSERT, since the next line dereferences the pointer; a failure ends the
            // test and leaves the remaining rows unchecked.
            ASSERT_NE(found, nullptr) << std::hex << c.identifier;
            EXPECT_EQ(found->DeviceType, c.expectedType);
        }
    }
}

TEST(CANExtFrame, DiscoveryFrameCarriesOnlyFormatFlagAndLength)
{
    // The 0x40 is the top byte of Identifier, stored last, so the identifier is 0x40000000.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DevicePass::BuildDiscovery(0).Write(), expected);
    // Only the low nibble of 0x13 survives; the high one would otherwise read back as priority 1.
    EXPECT_EQ(DevicePass::BuildDiscovery(0x13).LengthPriority, 0x03);
}

TEST(DeviceCANExt, AnnouncementGivesTypeAndInstance)
{
    BareDevice device;
    // Instance 15 is the value before any announcement, and a null announcement is refused with
    // 64.
    EXPECT_EQ(device.GetInstance(), 15);
    EXPECT_EQ(device.SetAnnouncement(nullptr), 64);

    CANExtFrame announcement;
    announcement.Identifier = 0x6F431800;
    ASSERT_EQ(device.SetAnnouncement(&announcement), 0);
    EXPECT_EQ(device.GetDeviceType(), 244);
    EXPECT_EQ(device.GetInstance(), 3);
    ASSERT_NE(device.GetAnnouncement(), nullptr);
    EXPECT_TRUE(device.GetAnnouncement()->SameBytes(announcement));

    // The second byte is a sentinel: the request below asks for one byte, so 0x99 must not reach
    // the frame.
    const uint8_t data[2] = {0x07, 0x99};
    const CANExtFrame empty = device.BuildRequest(8, nullptr, 0);
    EXPECT_EQ(empty.Identifier, 0x6F430008u);
    EXPECT_EQ(empty.LengthPriority, 0);
    // Carrying data clears NoData, which turns the leading 0x6F of the empty request into 0x4F.
    const CANExtFrame withData = device.BuildRequest(37, data, 1);
    EXPECT_EQ(withData.Identifier, 0x4F430025u);
    EXPECT_EQ(withData.LengthPriority, 1);
    EXPECT_EQ(withData.Data[0], 0x07);
    EXPECT_EQ(withData.Data[1], 0);
    EXPECT_EQ(withData.DeviceTime, 0u);
}

TEST(DeviceCANExt, ExchangeWithoutReadyTransportIs18AndSendsNothing)
{
    BareDevice device;
    // No transport is set yet, so this covers the missing transport; the second call covers one
    // that is present but not ready. Both give 18, not the 17 or 8 that ClosedPass returns.
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 18);
    ClosedPass pass;
    device.SetTransport(&pass);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 18);
    EXPECT_EQ(pass.sends, 0);
}
