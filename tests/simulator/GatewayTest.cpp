// The gateway driver and its host object against the simulated gateway on
// the simulated HID bus, through the real HID transport.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/SmartPointer.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/CANExtFrame.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/ModuleCom.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedCANExtNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs a real ModuleCom, and DeviceCANExt objects attached to it, through the HID transport into a
// SimulatedGateway plugged into a SimulatedHidBus. The fixture installs the bus as HID backend,
// plugs the gateway in and points the module's device record at its path, but leaves the module
// closed, so a test can queue frames or set up faults before it connects. Requests and frames then
// travel from module to gateway to simulated node, and answers come back into the module's receive
// queue, where an exchange picks out its own by identifier. Sending and receiving run beside the
// test, which therefore polls with WaitFor before it reads counts.
class TestDevice : public DeviceCANExt {
public:
    // Opening, reopening and closing send nothing, so a node's record of requests holds just the
    // exchanges a test makes itself.
    uint16_t Open(const CANExtFrame *) override { return 0; }
    uint16_t Reopen() override { return 0; }
    uint16_t Close() override { return 0; }
};

// Byte i holds first + i modulo 256, so a value tells its own offset: with first 0x40, byte 54 is
// 0x76. A chunk read from the wrong place therefore shows up in the comparison.
std::array<uint8_t, 64> CountingBlock(uint8_t first)
{
    std::array<uint8_t, 64> block{};
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(first + i);
    return block;
}

// The length goes into the frame together with priority 0. The data must fit the frame's Data
// array; the callers here pass at most eight bytes.
CANExtFrame Frame(uint32_t identifier, Bytes data)
{
    CANExtFrame frame;
    frame.SetLengthPriority(static_cast<uint8_t>(data.size()), 0);
    frame.Identifier = identifier;
    std::copy(data.begin(), data.end(), frame.Data.begin());
    return frame;
}

// The result is cut down to whole milliseconds, so 199.9 ms reads as 199.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend must be in place before a test connects, as the module reaches the simulated
        // gateway through it.
        SetHidBackend(&bus);
        // A bit outside the two that connecting sets, so a test can see that configuration adds to
        // the byte and does not replace it.
        gateway.SetConfigByte(0x10);
        gateway.SetIdentityBlock(CountingBlock(0x40));
        ASSERT_TRUE(gateway.PlugIn(bus));
        module = SmartPointer<ModuleCom>(new ModuleCom());
        module->DeviceRecord.VendorID = SimulatedGateway::kVendorID;
        module->DeviceRecord.ProductID = SimulatedGateway::kProductID;
        // The path is what ties the module to this one simulated gateway.
        module->DeviceRecord.DevicePath = gateway.Path();
    }
    void TearDown() override
    {
        // The module goes first, while the gateway and the bus it talks to are still there; the
        // backend is taken away last.
        module.Reset();
        gateway.Unplug();
        SetHidBackend(nullptr);
        SetTickCountSource(nullptr);
    }

    // Connecting also runs the configuration of the gateway's status byte, whose failure does not
    // fail the connection; tests that care check IsReady themselves. An ASSERT that fails here
    // ends this helper only, and the calling test goes on.
    void Connect()
    {
        ASSERT_EQ(module->Connect(), 0);
        ASSERT_TRUE(module->IsConnected());
    }

    // A device behind the gateway, as the hardware manager attaches it.
    void Attach(TestDevice &device, const SimulatedCANExtNode &node)
    {
        const CANExtFrame announcement = node.Announcement();
        // The announcement is where the device gets its address: a node of type 244, instance 3
        // makes command 9 go out as 0x6F430009.
        device.SetAnnouncement(&announcement);
        device.SetTransport(module.Get());
    }

    // Members are destroyed in reverse order, so the module goes before the gateway and the
    // gateway before the bus.
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SmartPointer<ModuleCom> module;
};

} // namespace

TEST_F(GatewayTest, ConnectSetsConfigurationBitsAndIdentity)
{
    Connect();
    EXPECT_TRUE(module->IsReady());
    // The two low bits are added to the 0x10 from SetUp: 0x10 | 0x03 = 0x13.
    EXPECT_EQ(gateway.ConfigByte(), 0x13);
    EXPECT_EQ(module->GetStatusByte(), 0x13);
    EXPECT_EQ(module->GetGUIDString(), std::string(32, '0'));
    EXPECT_EQ(module->GetModuleKind(), 6);
    EXPECT_EQ(module->GetName(), "Com");
    EXPECT_EQ(module->GetInstance(), 0);
    EXPECT_EQ(module->GetMaxChannels(), 0);
    EXPECT_FALSE(module->HasInfo()); // no information window installed
    EXPECT_FALSE(module->HasConfig());
    EXPECT_EQ(module->ShowConfig(nullptr), 26);

    module->Disconnect();
    EXPECT_FALSE(module->IsConnected());
    EXPECT_FALSE(module->IsReady());
}

TEST_F(GatewayTest, StuckConfigurationBitLeavesGatewayOpenButNotReady)
{
    gateway.SetStuckConfigBits(0x02);
    Connect(); // succeeds all the same
    EXPECT_FALSE(module->IsReady());
    // Configuring again meets the same stuck bit and reports 15, which keeps this case apart from
    // an unanswered read.
    EXPECT_EQ(module->ConfigureStatusByte(), 15);
    // Bit 0x01 was taken and bit 0x02 was not, so 0x10 becomes 0x11.
    EXPECT_EQ(gateway.ConfigByte(), 0x11);

    // Every dyno device behind it refuses its exchanges.
    SimulatedCANExtNode node(244, 3);
    gateway.AddNode(&node);
    TestDevice device;
    Attach(device, node);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 18);
    // The node is a local of the test and dies before TearDown unplugs the gateway, so it has to
    // be taken out here.
    gateway.RemoveNode(&node);
}

TEST_F(GatewayTest, UnansweredConfigurationReadLeavesGatewayNotReady)
{
    // The one dropped answer is used up by the configuration that runs inside Connect, so the
    // later call gets through without any reset.
    gateway.DropAnswers(1);
    Connect();
    EXPECT_FALSE(module->IsReady());
    EXPECT_EQ(module->ConfigureStatusByte(), 0); // answered now
    EXPECT_TRUE(module->IsReady());
}

// The module is never connected here. Each request must fail at once with 17 and leave no trace at
// the gateway.
TEST_F(GatewayTest, GatewayRequestsOfAClosedGatewayAnswer17)
{
    uint8_t byte = 0;
    uint8_t block[64];
    EXPECT_EQ(module->ReadStatusByte(&byte), 17);
    EXPECT_EQ(module->WriteStatusByte(3), 17);
    EXPECT_EQ(module->ReadIdentityBlock(block), 17);
    EXPECT_EQ(module->ReadVersionBlock(block), 17);
    const uint8_t record[12] = {};
    EXPECT_EQ(module->SendLoadControlState(record), 17);
    // The null check comes before the check for an open gateway, hence 64 and not 17.
    EXPECT_EQ(module->ReadStatusByte(nullptr), 64);
    EXPECT_TRUE(gateway.ReceivedMessages().empty());
}

TEST_F(GatewayTest, FiveQueuedFramesGoOutAsBatchesOfFourAndOne)
{
    // Queued before the writer runs, so its first pass finds all five.
    std::vector<CANExtFrame> frames;
    for (uint8_t i = 0; i < 5; ++i) {
        CANExtFrame frame = Frame(0x4F300000u + i, {i, 1, 2, 3, 4, 5, 6, 7});
        ASSERT_EQ(module->SendFrame(&frame), 0);
    }
    Connect();
    // The writer works on its own thread once connected, so the batches have to be waited for.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return gateway.BatchesFromHost().size() >= 2; }));
    EXPECT_EQ(module->OutgoingCount(), 0u);

    const auto batches = gateway.BatchesFromHost();
    ASSERT_EQ(batches.size(), 2u);
    Bytes first;
    for (uint8_t i = 0; i < 4; ++i) {
        // A record is one length byte, the identifier with its low byte first, then the data:
        // 0x4F300001 is written 01 00 30 4F. That makes 1 + 4 + 8 = 13 bytes.
        const Bytes record = {0x08, i, 0x00, 0x30, 0x4F, i, 1, 2, 3, 4, 5, 6, 7};
        first.insert(first.end(), record.begin(), record.end());
    }
    // Four records take 4 * 13 = 52 bytes; a fifth would make 65, more than the 55 that fit, so it
    // has to wait for the next batch.
    EXPECT_EQ(batches[0], first); // 52 bytes: below the 55 of one 64-byte report
    const Bytes second = {0x08, 4, 0x00, 0x30, 0x4F, 4, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(batches[1], second);
}

// The writer sleeps while nothing is queued and is woken by each queued
// frame: a wake-up lost between its look at the queue and its sleep would
// leave a frame queued until WaitSent withdraws it (8).
TEST_F(GatewayTest, FramesQueuedFromSeveralThreadsWhileTheWriterSleepsAreAllSent)
{
    Connect();
    // An empty queue lets the writer go idle before the threads start, which is the state this
    // test is about.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->OutgoingCount() == 0; }));
    constexpr int kThreads = 4;
    constexpr int kFramesEach = 25;
    std::atomic<int> sent{0};
    std::atomic<int> withdrawn{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFramesEach; ++i) {
                // The thread number times 256 plus the frame number makes each identifier unique:
                // thread 2, frame 3 gives 0x4F300203.
                CANExtFrame frame = Frame(0x4F300000u + static_cast<uint32_t>(t * 256 + i), {uint8_t(t), uint8_t(i)});
                // A refused frame is counted in neither total, but it still fails the test because
                // sent then stays below 4 * 25 = 100.
                if (module->SendFrame(&frame) != 0)
                    continue;
                // The generous window of a busy machine: a sleeping writer
                // that was woken sends within a few milliseconds.
                (module->WaitSent(&frame, 5000) == 0 ? sent : withdrawn)++;
            }
        });
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_EQ(withdrawn.load(), 0);
    EXPECT_EQ(sent.load(), kThreads * kFramesEach);
    EXPECT_EQ(module->OutgoingCount(), 0u);
}

TEST_F(GatewayTest, FrameWithoutDataTakesFiveBytesOfTheBatch)
{
    CANExtFrame frame = Frame(0x6F430008, {});
    ASSERT_EQ(module->SendFrame(&frame), 0);
    Connect();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !gateway.BatchesFromHost().empty(); }));
    // Length 0, then 0x6F430008 with its low byte first, and no data bytes after it.
    EXPECT_EQ(gateway.BatchesFromHost()[0], (Bytes{0x00, 0x08, 0x00, 0x43, 0x6F}));
}

TEST_F(GatewayTest, FrameStillQueuedAfterTheWaitIsWithdrawn)
{
    // Not connected: nothing sends the queue.
    CANExtFrame frame = Frame(0x6F430008, {});
    ASSERT_EQ(module->SendFrame(&frame), 0);
    const auto start = Clock::now();
    // The wait runs out with 8 and takes the frame off the queue, so a later connection would not
    // send it.
    EXPECT_EQ(module->WaitSent(&frame, 200), 8);
    // Ten milliseconds of slack, as the wait and this measurement may not read the same clock.
    EXPECT_GE(MsSince(start), 190);
    EXPECT_EQ(module->OutgoingCount(), 0u);
    EXPECT_EQ(module->SendFrame(nullptr), 64);
}

TEST_F(GatewayTest, TimedBatchGivesDeviceTimesThatNeverRunBackwards)
{
    Connect();
    const CANExtFrame a = Frame(0x4F321801, {1});
    const CANExtFrame b = Frame(0x4F321802, {2, 2});
    const CANExtFrame c = Frame(0x4F321803, {});
    const CANExtFrame d = Frame(0x4F321804, {4});
    // The offset 5 after 20 has passed 255: it used to give base + 14, before
    // the frame at base + 20.
    gateway.SendTimedBatch(1000, {{10, a}, {20, b}, {5, c}, {7, d}});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 4; }));

    // A time offset smaller than the one before it means that its single byte has wrapped, so 256
    // is added from there on: 1000 + 256 + 5 = 1261. The 7 after the 5 is no new wrap and gives
    // 1263.
    const uint32_t expected[] = {1010, 1020, 1261, 1263};
    for (uint32_t i = 0; i < 4; ++i) {
        CANExtFrame found;
        // The identifier set beforehand selects the frame to fetch; the call then fills in the
        // rest from the matching one.
        found.Identifier = 0x4F321801 + i;
        ASSERT_EQ(module->ReceiveFrame(&found, false, 0xFFFFFFFF, 0), 0) << i;
        EXPECT_EQ(found.DeviceTime, expected[i]) << i;
        EXPECT_NE(found.HostTime, 0u);
    }
}

TEST_F(GatewayTest, PlainBatchStampsBothTimesWithArrival)
{
    Connect();
    gateway.SendPlainBatch({Frame(0x4F321824, {9, 8, 7, 6, 5, 4, 3, 2}), Frame(0x4F321825, {1})});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 2; }));
    CANExtFrame found;
    found.Identifier = 0x4F321824;
    ASSERT_EQ(module->ReceiveFrame(&found, false, 0xFFFFFFFF, 0), 0);
    // A plain batch carries no device times, so the arrival time has to serve for both.
    EXPECT_EQ(found.DeviceTime, found.HostTime);
    EXPECT_EQ(found.DataLength(), 8);
    EXPECT_EQ(found.Data[0], 9);
    EXPECT_EQ(found.Data[7], 2);
}

TEST_F(GatewayTest, BatchCutMidRecordKeepsTheWholeRecordsOnly)
{
    Connect();
    // The cut applies to the next batch only. Its first record, 1 + 4 + 2 = 7 bytes, survives; the
    // second is broken off and must be dropped, not delivered with missing data.
    gateway.CutNextBatch();
    gateway.SendPlainBatch({Frame(0x4F321801, {1, 1}), Frame(0x4F321802, {2, 2, 2, 2, 2, 2, 2, 2})});
    gateway.SendPlainBatch({Frame(0x4F321803, {3})}); // the next batch is whole
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() >= 2; }));
    // WaitFor returns as soon as two frames are there; the pause gives a wrongly kept third one
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(module->ReceivedCount(), 2u);
    CANExtFrame cut;
    cut.Identifier = 0x4F321802;
    // The broken record's identifier is not in the queue, and with no waiting time the answer is 8
    // at once.
    EXPECT_EQ(module->ReceiveFrame(&cut, false, 0xFFFFFFFF, 0), 8);
}

TEST_F(GatewayTest, PurgeDropsFramesOlderThanFiveSecondsOnVirtualTicks)
{
    // 0xFFFFF000 lies 4096 ms before the 32-bit wrap. Adding 5000 gives 904, and the age is right
    // only if it is taken as an unsigned difference: 904 - 0xFFFFF000 = 5000.
    std::atomic<uint32_t> ticks{0xFFFFF000}; // close to the wrap
    // Installed before connecting, so that the frame's arrival is stamped with virtual ticks too.
    SetTickCountSource([&] { return ticks.load(); });
    Connect();
    gateway.SendPlainBatch({Frame(0x4F321801, {1})});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 1; }));

    ticks = 0xFFFFF000u + 5000u; // wraps past zero; exactly 5000 ms old
    module->PurgePass();
    // A frame of exactly 5000 ms stays; only an older one is dropped.
    EXPECT_EQ(module->ReceivedCount(), 1u);
    ticks = 0xFFFFF000u + 5002u;
    // The purge thread (every 500 ms) drops it.
    EXPECT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 0; }));
}

TEST_F(GatewayTest, IdentityBlockIsReadInChunksOfReportLengthLessTen)
{
    Connect();
    // Connecting sends requests of its own, which must not mix with the ones examined below.
    gateway.ClearReceived();
    uint8_t block[64] = {};
    ASSERT_EQ(module->ReadIdentityBlock(block), 0);
    const auto expected = CountingBlock(0x40);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block));

    std::vector<Bytes> requests;
    for (const auto &message : gateway.ReceivedMessages()) {
        if (message.Command == 7)
            requests.push_back(message.Payload);
    }
    ASSERT_EQ(requests.size(), 2u);
    // Each request names an offset and a length. A 64-byte report less ten leaves 54 bytes, so the
    // 64-byte block takes {0, 54} and then {54, 10}.
    EXPECT_EQ(requests[0], (Bytes{0, 54}));
    EXPECT_EQ(requests[1], (Bytes{54, 10}));
}

TEST_F(GatewayTest, GatewayAnswerFaultsGiveTheirStatus)
{
    Connect();
    uint8_t block[64] = {};
    // One row is one fault, with the status that each of three requests must give under it: 8 when
    // no answer comes, 20 when the answer has the wrong length in either direction.
    struct Case {
        const char *fault;
        uint32_t drop;
        int32_t lengthError;
        uint16_t identity, version, status;
    } cases[] = {
        {"no answer", 1, 0, 8, 8, 8},
        {"one byte more", 0, 1, 20, 20, 20},
        {"one byte less", 0, -1, 20, 20, 20},
    };
    for (const Case &c : cases) {
        gateway.SetAnswerLengthError(c.lengthError);
        gateway.DropAnswers(c.drop);
        EXPECT_EQ(module->ReadIdentityBlock(block), c.identity) << c.fault;
        // A drop is used up by the request before it, so it is armed again for each request; the
        // length error stays until it is set back.
        gateway.DropAnswers(c.drop);
        EXPECT_EQ(module->ReadVersionBlock(block), c.version) << c.fault;
        gateway.DropAnswers(c.drop);
        uint8_t byte = 0;
        EXPECT_EQ(module->ReadStatusByte(&byte), c.status) << c.fault;
    }
    gateway.SetAnswerLengthError(0);
    std::array<uint8_t, 32> version{};
    // Marks in the first and last of the 32 bytes show that the whole block arrived in its place.
    version[0] = 0x21;
    version[31] = 0x7E;
    gateway.SetVersionBlock(version);
    ASSERT_EQ(module->ReadVersionBlock(block), 0);
    EXPECT_EQ(block[0], 0x21);
    EXPECT_EQ(block[31], 0x7E);
}

TEST_F(GatewayTest, LateAnswerIsNotTakenForTheNextRequest)
{
    Connect();
    // The two reads meet different configuration bytes, 0x21 and 0x42, so the value returned tells
    // which answer was taken.
    gateway.SetConfigByte(0x21);
    // Later than the reply window and all the read thread's catching up, on
    // any machine.
    gateway.SetAnswerDelay(ModuleCom::kReplyWaitMs + HIDDeviceEx::kReadCatchUpMs + 1000);
    uint8_t byte = 0;
    EXPECT_EQ(module->ReadStatusByte(&byte), 8);
    gateway.SetAnswerDelay(0);
    gateway.SetConfigByte(0x42);
    // The late 0x21 arrives.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->GetReplyCount() == 1; }));
    // It used to be taken as the answer to the next read.
    ASSERT_EQ(module->ReadStatusByte(&byte), 0);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(GatewayTest, DeviceExchangeFindsItsOwnAnswer)
{
    SimulatedCANExtNode node(244, 3);
    node.SetInfoBlock(CountingBlock(0x80));
    gateway.AddNode(&node);
    Connect();
    TestDevice device;
    Attach(device, node);

    CANExtFrame answer;
    ASSERT_EQ(device.Exchange(9, nullptr, 0, 8, &answer), 0);
    // Command 8 answers with bytes 0 to 7 of the block and command 9 with bytes 8 to 15. The block
    // counts up from 0x80, so these are 0x88 to 0x8F.
    EXPECT_EQ(answer.Data[0], 0x88); // second 8 bytes of the information block
    EXPECT_EQ(answer.Data[7], 0x8F);
    EXPECT_TRUE(answer.IsAck());
    EXPECT_FALSE(answer.IsNoData());

    // The request carried NoData; the answer matched although it has data.
    const auto sent = node.ReceivedRequests();
    ASSERT_EQ(sent.size(), 1u);
    // 0x40000000 and NoData 0x20000000, type 244 shifted left by 20, instance 3 shifted left by
    // 16, and command 9.
    EXPECT_EQ(sent[0].Identifier, 0x6F430009u);
    gateway.RemoveNode(&node);
}

TEST_F(GatewayTest, SimulatedModulesAnswerWithTheirDevicesIdentifiers)
{
    // The simulated drum used to set NoData on its answers without data,
    // which the drum never does (its announcement has the flag clear).
    SimulatedDrumNode drum(2);
    SimulatedRPMNode rpm(1);
    SimulatedAirfuelNode airfuel(3);
    SimulatedAtmoNode atmo(0);
    SimulatedPendantNode pendant(gateway, 0);
    SimulatedCANExtNode *nodes[] = {&drum, &rpm, &airfuel, &atmo, &pendant};
    for (SimulatedCANExtNode *node : nodes)
        gateway.AddNode(node);
    Connect();

    struct Case {
        SimulatedCANExtNode *node;
        uint16_t command;
        Bytes data;
        uint8_t answerLength;
        uint32_t identifier; // FormatFlag, NoData, type, instance, Ack, Reply, command
    };
    // The drum set-up answer 0x4F32182D is 0x40000000, type 243 shifted left by 20, instance 2
    // shifted left by 16, 0x1800 for Ack and Reply, and command 45. Answers without data from the
    // other modules add 0x20000000 for NoData, as in 0x6F211826.
    const Case cases[] = {
        {&drum, 45, {0x48}, 0, 0x4F32182D},    // drum set-up: acknowledged without data
        {&drum, 43, {}, 7, 0x4F32182B},        // drum status
        {&rpm, 38, {}, 0, 0x6F211826},         // engine speed: reset log, no data
        {&rpm, 39, {}, 1, 0x4F211827},         // engine speed: log state
        {&airfuel, 37, {0x01}, 0, 0x6F431825}, // air/fuel control, no data
        {&airfuel, 8, {}, 8, 0x4F431808},      // air/fuel information block
        {&atmo, 35, {}, 8, 0x4F501823},        // atmosphere board readings
        {&pendant, 36, {0x01}, 0, 0x61001824}, // pendant lamps, no data
        {&pendant, 24, {}, 8, 0x41001818},     // pendant identity block
    };
    for (const Case &c : cases) {
        TestDevice device;
        Attach(device, *c.node);
        CANExtFrame answer;
        ASSERT_EQ(device.Exchange(c.command, c.data.data(), static_cast<uint8_t>(c.data.size()), c.answerLength,
                                  &answer),
                  0)
            << c.node->DeviceType() << ":" << c.command;
        EXPECT_EQ(answer.Identifier, c.identifier) << std::hex << c.node->DeviceType() << ":" << c.command;
        EXPECT_EQ(answer.Priority(), 0);
    }
    for (SimulatedCANExtNode *node : nodes)
        gateway.RemoveNode(node);
}

TEST_F(GatewayTest, DevicesOfOneTypeReceiveOnlyTheirOwnAnswers)
{
    // Both nodes have type 244 and answer through one gateway, so only the instance in the
    // identifier keeps their answers apart.
    SimulatedCANExtNode one(244, 1), two(244, 2);
    one.SetIdentityBlock(CountingBlock(0x10));
    two.SetIdentityBlock(CountingBlock(0xA0));
    gateway.AddNode(&one);
    gateway.AddNode(&two);
    Connect();
    TestDevice deviceOne, deviceTwo;
    Attach(deviceOne, one);
    Attach(deviceTwo, two);

    // Both threads count into this, and the checks on it wait until the second thread has been
    // joined.
    std::atomic<int> failures{0};
    auto run = [&](TestDevice &device, uint8_t first) {
        // Commands 24 to 31 each return eight bytes of the identity block. Command 25 must start
        // with 0x18 for the first device and 0xA8 for the second, so an answer swapped between the
        // devices or between commands is counted as a failure.
        for (uint16_t command = 24; command < 32; ++command) {
            CANExtFrame answer;
            if (device.Exchange(command, nullptr, 0, 8, &answer) != 0 ||
                answer.Data[0] != static_cast<uint8_t>(first + (command - 24) * 8))
                ++failures;
        }
    };
    std::thread other([&] { run(deviceTwo, 0xA0); });
    run(deviceOne, 0x10);
    other.join();
    EXPECT_EQ(failures.load(), 0);
    gateway.RemoveNode(&one);
    gateway.RemoveNode(&two);
}

TEST_F(GatewayTest, AnswerReceivedBeforeTheRequestIsNotTaken)
{
    SimulatedCANExtNode node(243, 0);
    gateway.AddNode(&node);
    Connect();
    TestDevice device;
    Attach(device, node);

    // An answer to command 8 that arrives before anyone asked.
    CANExtFrame early = Frame(MakeCANExtIdentifier(243, 0, 8, true, true, false), {0xEE, 0, 0, 0, 0, 0, 0, 0});
    gateway.SendFrames({early});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a later tick for the request

    // With the real answer dropped, the early frame is the only one the exchange could take; it
    // must run out with 8 instead.
    node.DropAnswers(1);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 8);
    // The early frame is still queued: the exchange passed it over and did not consume it.
    EXPECT_EQ(module->ReceivedCount(), 1u);
    gateway.RemoveNode(&node);
}

TEST_F(GatewayTest, NodeAnswerFaultsGiveTheirStatus)
{
    SimulatedCANExtNode node(245, 1);
    gateway.AddNode(&node);
    Connect();
    TestDevice device;
    Attach(device, node);

    node.SetNoAcknowledge(true);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 19);
    node.SetNoAcknowledge(false);
    // Six bytes arrive where eight are expected.
    node.SetAnswerLengthError(-2);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 20);
    node.SetAnswerLengthError(0);
    node.DropAnswers(1);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 8);
    // Later than the exchange's window and all the read thread's catching up.
    node.SetAnswerDelay(DeviceCANExt::kExchangeWaitMs + HIDDeviceEx::kReadCatchUpMs + 1000);
    EXPECT_EQ(device.Exchange(8, nullptr, 0, 8), 8);
    node.SetAnswerDelay(0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return module->ReceivedCount() == 1; })); // the late answer has come
    gateway.SetNoAcknowledge(true);
    // The late answer to command 8 is still queued, so command 9 is asked here, which it cannot
    // match. A missing acknowledgement from the gateway gives the same 19 as one from the node.
    EXPECT_EQ(device.Exchange(9, nullptr, 0, 8), 19);
    gateway.RemoveNode(&node);
}

TEST_F(GatewayTest, DiscoveryCollectsTheAnnouncementsOfEveryNode)
{
    SimulatedCANExtNode airfuel(244, 3), drum(243, 1), unknown(241, 0);
    gateway.AddNode(&airfuel);
    gateway.AddNode(&drum);
    gateway.AddNode(&unknown);
    Connect();

    CANExtFrame frame;
    const auto start = Clock::now();
    EXPECT_EQ(module->ReceiveAnnouncement(&frame, 0, 0), 8); // none queued: at once
    EXPECT_LT(MsSince(start), 100);

    ASSERT_EQ(module->SendDiscovery(0), 0);
    const auto frames = gateway.FramesFromHost();
    ASSERT_FALSE(frames.empty());
    // Only the 0x40000000 flag is set; type, instance and command are all zero, so the frame
    // addresses no single device.
    EXPECT_EQ(frames.back().Identifier, 0x40000000u);

    std::vector<uint16_t> types;
    // The number of nodes is not known in advance: the loop ends when 200 ms pass without another
    // announcement. The order expected below is the one in which the nodes were added.
    while (module->ReceiveAnnouncement(&frame, 0, 200) == 0)
        types.push_back(frame.DeviceType());
    EXPECT_EQ(types, (std::vector<uint16_t>{244, 243, 241}));
    gateway.RemoveNode(&airfuel);
    gateway.RemoveNode(&drum);
    gateway.RemoveNode(&unknown);
}

TEST_F(GatewayTest, DiscoveryOnAClosedGatewayIsWithdrawn)
{
    const auto start = Clock::now();
    // Nothing sends the queue while the gateway is closed, so the discovery frame waits about 200
    // ms, is withdrawn and gives 8.
    EXPECT_EQ(module->SendDiscovery(0), 8);
    EXPECT_GE(MsSince(start), 190);
}

TEST_F(GatewayTest, GatewayRecordHoldsConfigurationByteAndZeros)
{
    Connect();
    // The argument becomes the record's first byte. In the 201 bytes only that one and the
    // configuration byte at 98 are not zero.
    const Bytes record = module->GetGatewayRecord(3);
    ASSERT_EQ(record.size(), 201u);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[1], 0);
    EXPECT_TRUE(std::all_of(record.begin() + 2, record.begin() + 98, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(record[98], 0x13);
    EXPECT_TRUE(std::all_of(record.begin() + 99, record.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(GatewayTest, WriteHeaderStoresModuleHeaderAndGatewayRecord)
{
    Connect();
    EXPECT_EQ(module->WriteHeader(1, nullptr), 64);
    KVFileRunFile8 file;
    ASSERT_EQ(module->WriteHeader(2, &file), 0);

    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> header{};
    ASSERT_EQ(file.GetModuleInfo(2, header), 0);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[56], 6); // kind
    EXPECT_EQ(header[57], 0);
    // The name is stored at offset 58 with a terminating zero, which is where this string ends.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&header[58])), "Com");
    EXPECT_EQ(header[186], 0); // instance
    EXPECT_TRUE(std::all_of(header.begin() + 188, header.end(), [](uint8_t b) { return b == 0; }));

    std::array<uint8_t, KVFileRunFile8::kComRecordSize> record{};
    ASSERT_EQ(file.GetComRecord(2, record), 0);
    // The position given to WriteHeader both files the record and fills its first byte.
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(record[98], 0x13);
}

TEST_F(GatewayTest, DisconnectRetiresTheModulesChannelsAndAnnouncesIt)
{
    FakeCore core;
    ChannelFactory factory;
    core.channelFactory = &factory;
    struct Window : MessageReceiver {
        Window()
        {
            OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
                ++changed;
                return LRESULT(0);
            });
        }
        int changed = 0;
    } window;
    core.messages.RegisterWindow(window.Handle());

    Connect();
    GenericChannel *own = factory.CreateChannel();
    // A channel belongs to the module whose identity token is its FileKey. The other channel gets
    // the token plus one, so Disconnect must leave it alone.
    own->ChanID.FileKey = module->GetIdentityToken();
    own->SetActive(true);
    GenericChannel *other = factory.CreateChannel();
    other->ChanID.FileKey = module->GetIdentityToken() + 1;
    other->SetActive(true);
    EXPECT_EQ(module->GetChannelsActive(), 1u);

    module->Disconnect();
    EXPECT_EQ(module->GetChannelsActive(), 0u);
    KVListT<GenericChannel> live;
    // Lists what is left in the factory after the disconnect; only the foreign channel may remain.
    factory.FindMatching(&live, ChannelID(), 0);
    EXPECT_EQ(live.Count(), 1);
    EXPECT_EQ(live.First(), other);
    live.Clear(false);
    EXPECT_TRUE(hxrtest::WaitFor([&] { return window.changed == 1; }));
    module.Reset(); // disconnects again while the core still exists
}
