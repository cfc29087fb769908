// The real transport against the simulated device base: each fault switch
// breaks a conversation the way a real module can, and the host copes.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/HIDDeviceEx.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedHIDDevice.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answers every host message with the same code and tag and the payload
// reversed.
class EchoDevice : public SimulatedHIDDevice {
public:
    explicit EchoDevice(uint16_t reportLength = 16)
        : SimulatedHIDDevice(0x10B6, 0x0502, HidCapabilities{reportLength, reportLength, 0})
    {
    }
    // Unplugs while the EchoDevice part still exists: once the base destructor runs, a call to
    // OnHostMessage no longer reaches this override.
    ~EchoDevice() override { Unplug(); }

protected:
    void OnHostMessage(const Message &message) override
    {
        // Reversing lets a test tell the device's answer from its own request: {3, 4} comes back
        // as {4, 3}.
        Bytes reversed(message.Payload.rbegin(), message.Payload.rend());
        SendMessage(message.Command, message.Tag, reversed);
    }
};

class SimulatedHIDDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHidBackend(&bus);
        ASSERT_TRUE(device.PlugIn(bus));
        host.MessageFraming = 1;
        ASSERT_EQ(host.Open(device.Path(), 0), 0);
    }
    void TearDown() override
    {
        // The host lets go of the device before it leaves the bus, and the backend is cleared last
        // because the bus ends with the fixture.
        host.Close();
        device.Unplug();
        SetHidBackend(nullptr);
    }

    // Returns the result of the send alone; the caller fetches the reply with a wait on the same
    // code.
    uint16_t Request(uint16_t code, const Bytes &payload, uint32_t tag = 0x1234)
    {
        HID_COMMAND request;
        request.Tag = tag;
        request.Command = code;
        request.Payload = payload;
        return host.SendCommand(request);
    }

    static Bytes Counting(size_t n)
    {
        // Neighbouring bytes differ, so a lost, repeated or swapped report shows up in a
        // comparison. The values wrap after 255.
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i + 1);
        return b;
    }

    SimulatedHidBus bus;
    EchoDevice device;
    HIDDeviceEx host;
};

} // namespace

TEST_F(SimulatedHIDDeviceTest, LongRequestAndReplyCrossSeveralReportsBothWays)
{
    const Bytes payload = Counting(40); // 44-byte stream: 4 reports of 11 bytes each way
    ASSERT_EQ(Request(0x0105, payload), 0);
    const auto received = device.ReceivedMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Command, 0x0105);
    EXPECT_EQ(received[0].Tag, 0x1234u);
    EXPECT_EQ(received[0].Payload, payload);
    EXPECT_EQ(device.ReceivedReports().size(), 4u);

    Bytes reply(40);
    ASSERT_EQ(host.WaitReply(0x0105, 40, reply.data(), 2000), 0);
    EXPECT_EQ(reply, Bytes(payload.rbegin(), payload.rend()));
}

TEST_F(SimulatedHIDDeviceTest, DroppedReplyTimesOutAndTheNextOneArrives)
{
    device.DropReplies(1);
    ASSERT_EQ(Request(0x0200, {1, 2}), 0);
    Bytes reply(2);
    EXPECT_EQ(host.WaitReply(0x0200, 2, reply.data(), 100), 8);
    ASSERT_EQ(Request(0x0200, {3, 4}), 0);
    // Expecting {4, 3} also proves that the dropped reply, {2, 1}, was not merely late.
    ASSERT_EQ(host.WaitReply(0x0200, 2, reply.data(), 2000), 0);
    EXPECT_EQ(reply, Bytes({4, 3}));
}

TEST_F(SimulatedHIDDeviceTest, LateReplyMissesAShortWaitButIsQueuedForALaterOne)
{
    // Later than the wait and all the read thread's catching up after it.
    device.SetReplyDelay(50 + HIDDeviceEx::kReadCatchUpMs + 1000);
    ASSERT_EQ(Request(0x0300, {9}), 0);
    uint8_t byte = 0;
    EXPECT_EQ(host.WaitReply(0x0300, 1, &byte, 50), 8);
    // No second request is sent: a wait that times out does not cancel the reply, which is still
    // delivered to a later wait.
    ASSERT_EQ(host.WaitReply(0x0300, 1, &byte, 20000), 0);
    EXPECT_EQ(byte, 9);
}

TEST_F(SimulatedHIDDeviceTest, ReplyOfWrongLengthIsIgnoredByAnExactWait)
{
    device.SetLengthError(+2);
    ASSERT_EQ(Request(0x0400, {1, 2, 3}), 0);
    Bytes reply(8);
    // The reply has 3 + 2 = 5 bytes, so the wait for exactly 3 passes over it and runs out. It
    // stays queued, and the wait for any length then finds it.
    EXPECT_EQ(host.WaitReply(0x0400, 3, reply.data(), 200), 8);
    uint32_t length = 0;
    ASSERT_EQ(host.WaitReplyAny(0x0400, &length, reply.data(), static_cast<uint32_t>(reply.size()), 100), 0);
    EXPECT_EQ(length, 5u);
}

TEST_F(SimulatedHIDDeviceTest, ReportsArrivingApartAreStillOneMessage)
{
    device.SetReportPause(60);
    const Bytes payload = Counting(30);
    ASSERT_EQ(Request(0x0500, payload), 0);
    Bytes reply(30);
    ASSERT_EQ(host.WaitReply(0x0500, 30, reply.data(), 3000), 0);
    EXPECT_EQ(reply, Bytes(payload.rbegin(), payload.rend()));
    // 30 bytes of payload and 4 of header make 34, which at 11 a report is three full reports and
    // one with a single byte. The three pauses of 60 ms between them fit well within the 3000 ms
    // wait.
    EXPECT_EQ(host.GetReportsRead(), 4u);
}

TEST_F(SimulatedHIDDeviceTest, FailedWriteEndsTheRequestWithFive)
{
    device.FailWrites(1);
    // The request needs three reports (24 bytes at 11 each). One failed write fails the whole
    // request, and the device must not take the remains for a message.
    EXPECT_EQ(Request(0x0600, Counting(20)), 5);
    EXPECT_EQ(host.GetFailedWrites(), 1u);
    EXPECT_TRUE(device.ReceivedMessages().empty());
    EXPECT_EQ(Request(0x0600, {1}), 0);
}

TEST_F(SimulatedHIDDeviceTest, UnplugInTheMiddleOfAReplyEndsTheWaitAndCloseIsPrompt)
{
    device.SetReportPause(50);
    // The whole reply would be 44 bytes in four reports, so the device leaves with half of it
    // sent.
    device.UnplugAfterReports(2);
    ASSERT_EQ(Request(0x0700, Counting(40)), 0);
    Bytes reply(40);
    const auto start = std::chrono::steady_clock::now();
    // 12 tells a lost device from a time-out, which gives 8. Ending within 5 s of a 10 s wait
    // shows that the unplugging woke it.
    EXPECT_EQ(host.WaitReply(0x0700, 40, reply.data(), 10000), 12);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(device.IsPluggedIn());
    // The half that did arrive must not be queued as a reply.
    EXPECT_EQ(host.GetReplyCount(), 0);
    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, std::chrono::milliseconds(1500));

    // plugged in again, the same host object opens the new path and talks
    ASSERT_TRUE(device.PlugIn(bus));
    ASSERT_EQ(host.Open(device.Path(), 0), 0);
    ASSERT_EQ(Request(0x0701, {1, 2}), 0);
    ASSERT_EQ(host.WaitReply(0x0701, 2, reply.data(), 2000), 0);
}

TEST_F(SimulatedHIDDeviceTest, ManyRequestsFromTwoThreadsKeepTheirReportsTogether)
{
    // Two senders at once: every message must reach the device whole.
    const Bytes a = Counting(30), b(30, 0xBB);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Request(0x0801, b), 0);
    });
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Request(0x0800, a), 0);
    other.join();
    // The order in which the two senders' messages arrive is left open; the command code says
    // which payload to expect.
    const auto received = device.ReceivedMessages();
    ASSERT_EQ(received.size(), 40u);
    for (const auto &m : received)
        EXPECT_EQ(m.Payload, m.Command == 0x0800 ? a : b);
    // Nobody reads the 40 replies, so the device is given time to send them before the fixture is
    // taken down.
    ASSERT_TRUE(device.WaitUntilSent());
}
