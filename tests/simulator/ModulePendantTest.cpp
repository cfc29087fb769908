// The hand pendant module against the simulated pendant node behind the
// simulated gateway: input reports become WM_PENDANT_KEY messages in order,
// the lamps are switched through the status commands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/SmartPointer.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModulePendant.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/messages/Messages.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMPendantNodes.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<UINT>;

// Drives the pendant module end to end: a node sends a status report, the gateway carries it over
// the simulated HID bus, ModuleCom queues it, and the module turns it into posted key messages
// that this listener collects. Most fixture tests open the device without its task and call
// DispatchEvents themselves, so return codes and queue contents are predictable; the others let
// Connect start the task. The listener's two lists grow together, one entry per message in arrival
// order.
class KeyListener : public MessageReceiver {
public:
    KeyListener()
    {
        OnMessageRange(WM_PENDANT_KEY, WM_PENDANT_KEY_LAST, [this](WindowMessage &m) {
            keys.push_back(m.message);
            // Both parameters are ORed into one value, so a single comparison with zero later
            // proves that neither carried anything.
            params.push_back(m.wParam | static_cast<WPARAM>(m.lParam));
            return 0;
        });
    }
    Messages keys;
    std::vector<WPARAM> params;
};

class ModulePendantTest : public ::testing::Test {
protected:
    // The order matters: the backend must be in place before the gateway plugs in and ModuleCom
    // connects, and the module needs a ready transport. The module itself is left closed, so each
    // test chooses between Reopen and Connect.
    void SetUp() override
    {
        core.messages.RegisterWindow(listener.Handle());
        SetHidBackend(&bus);
        gateway.SetConfigByte(0x10);
        ASSERT_TRUE(gateway.PlugIn(bus));
        gateway.AddNode(&node);
        com = SmartPointer<ModuleCom>(new ModuleCom());
        com->DeviceRecord.VendorID = SimulatedGateway::kVendorID;
        com->DeviceRecord.ProductID = SimulatedGateway::kProductID;
        com->DeviceRecord.DevicePath = gateway.Path();
        ASSERT_EQ(com->Connect(), 0);
        ASSERT_TRUE(com->IsReady());
        module = SmartPointer<ModulePendant>(new ModulePendant());
        const CANExtFrame announcement = node.Announcement();
        module->SetAnnouncement(&announcement);
        module->SetTransport(com.Get());
    }
    // Takes things down in reverse: the module goes before the ModuleCom whose plain pointer it
    // was given, and the backend is cleared last because the bus is a member that dies with the
    // fixture.
    void TearDown() override
    {
        module.Reset();
        com.Reset();
        gateway.RemoveNode(&node);
        gateway.Unplug();
        SetHidBackend(nullptr);
    }

    // The device opened without the task, so that a test dispatches itself.
    void OpenWithoutTask()
    {
        ASSERT_EQ(module->Reopen(), 0);
        ASSERT_TRUE(module->IsReady());
    }

    // Waits until this many reports wait in the gateway's received list.
    void WaitForReports(size_t count)
    {
        // A failed ASSERT here returns only from this helper; the calling test carries on and
        // reports its own mismatches.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return com->ReceivedCount() >= count; })) << com->ReceivedCount();
    }

    // Lets the posted messages arrive.
    Messages Delivered(size_t expected)
    {
        // The count is cumulative since the list was last cleared, not the number of new messages.
        // A timeout is not reported here; it shows up when the caller compares the returned list.
        hxrtest::WaitFor([&] { return listener.keys.size() >= expected; }, expected == 0 ? 100 : 5000);
        return listener.keys;
    }

    FakeCore core;
    KeyListener listener;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    // Declared after the gateway because its initializer refers to it.
    SimulatedPendantNode node{gateway};
    SmartPointer<ModuleCom> com;
    SmartPointer<ModulePendant> module;
};

// In the five status bytes, byte 0 holds the states of inputs 0 to 2 and byte 1 their change bits,
// bytes 2 and 3 do the same for inputs 3 to 9, and byte 4 holds the lamps.
struct ReportCase {
    const char *what;
    Bytes status;
    Messages expected;
};

} // namespace

// An input's on message is 0x8020 plus twice its number, and off is one more. With bytes 2 and 3
// at 0x40 and 0x41, bits 0 and 6 changed, which are inputs 3 and 9; only bit 6 is set in the
// state, so 3 went off (0x8027) and 9 on (0x8032).
TEST_F(ModulePendantTest, EachChangedInputPostsItsOnOrOffMessage)
{
    OpenWithoutTask();
    const ReportCase cases[] = {
        {"brake switch on", {0x02, 0x02, 0x00, 0x00, 0x00}, {0x8022}},
        {"brake switch off", {0x00, 0x02, 0x00, 0x00, 0x00}, {0x8023}},
        {"input 3 off, then input 9 on", {0x00, 0x00, 0x40, 0x41, 0x00}, {0x8027, 0x8032}},
        {"inputs 0 to 2 before 3 to 9", {0x05, 0x05, 0x01, 0x01, 0x00}, {0x8020, 0x8024, 0x8026}},
        {"all ten released", {0x00, 0x07, 0x00, 0x7F, 0x07},
         {0x8021, 0x8023, 0x8025, 0x8027, 0x8029, 0x802B, 0x802D, 0x802F, 0x8031, 0x8033}},
        {"no change bits: states alone post nothing", {0x07, 0x00, 0x7F, 0x00, 0x07}, {}},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.what);
        listener.keys.clear();
        node.SendReport(c.status);
        WaitForReports(1);
        EXPECT_EQ(module->DispatchEvents(), 8); // ends when no report waits
        EXPECT_EQ(Delivered(c.expected.size()), c.expected);
    }
    // The parameters are not cleared between cases, so this covers the messages of the whole
    // table.
    EXPECT_TRUE(std::all_of(listener.params.begin(), listener.params.end(), [](WPARAM p) { return p == 0; }));
}

TEST_F(ModulePendantTest, SeveralWaitingReportsAreAllHandledInOnePassOldestFirst)
{
    OpenWithoutTask();
    node.Press(2);
    node.Release(2);
    node.Press(5);
    WaitForReports(3);
    EXPECT_EQ(module->DispatchEvents(), 8);
    EXPECT_EQ(Delivered(3), (Messages{0x8024, 0x8025, 0x802A}));
    EXPECT_EQ(com->ReceivedCount(), 0u);
}

// A bad report is consumed but stops the pass with its own code: 19 without the Ack, 20 for a
// wrong length. The press of input 4 behind it stays queued, and the next pass delivers it and
// ends with the usual 8.
TEST_F(ModulePendantTest, MalformedReportEndsThePassAndLaterReportsWaitForTheNext)
{
    OpenWithoutTask();
    node.Press(0);
    node.SendReport({0x02, 0x02, 0x00, 0x00, 0x00}, false); // no Ack
    node.Press(4);
    WaitForReports(3);
    EXPECT_EQ(module->DispatchEvents(), 19);
    EXPECT_EQ(Delivered(1), (Messages{0x8020}));
    EXPECT_EQ(module->DispatchEvents(), 8);
    EXPECT_EQ(Delivered(2), (Messages{0x8020, 0x8028}));

    node.SendReport({0x02, 0x02, 0x00, 0x00}); // four bytes
    WaitForReports(1);
    EXPECT_EQ(module->DispatchEvents(), 20);
    EXPECT_EQ(Delivered(2).size(), 2u);
}

TEST_F(ModulePendantTest, ConnectedTaskPostsPressesAndReleasesInOrder)
{
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_EQ(module->GetChannelsActive(), 0u);
    node.Press(0);
    node.Release(0);
    node.Press(1);
    node.Release(1);
    node.Press(9);
    node.Press(9); // already down: nothing reported
    node.Release(9);
    // Seven calls give six messages, since the repeated press of input 9 changes no state.
    const Messages expected = {0x8020, 0x8021, 0x8022, 0x8023, 0x8032, 0x8033};
    EXPECT_EQ(Delivered(expected.size()), expected);
    EXPECT_EQ(module->Disconnect(), 0);
    EXPECT_FALSE(module->IsConnected());
}

TEST_F(ModulePendantTest, ShellSwitchesOneLampByReadModifyWrite)
{
    OpenWithoutTask();
    // Bit 7 belongs to none of the three lamps the module switches, so it shows whether each write
    // keeps the bits it read: 0x80 becomes 0x84, 0x85, then 0x81.
    node.SetLamps(0x80);
    // The press's change report is out before the shell reads: it is left
    // to the task, and the read takes its own answer.
    node.Press(1);
    ASSERT_TRUE(gateway.WaitUntilSent());
    uint8_t status[5] = {};
    ASSERT_EQ(module->ReadStatus(status), 0);
    EXPECT_EQ(status[0] & DevicePendant::kBrakeSwitch, DevicePendant::kBrakeSwitch);
    // The answer to a read has no change bits, whereas the report of the press has 0x02 here; that
    // tells the two apart.
    EXPECT_EQ(status[1], 0) << "a change report was taken as the answer";
    EXPECT_EQ(status[4], 0x80);
    ASSERT_EQ(module->WriteStatus(static_cast<uint8_t>(status[4] | DevicePendant::kLampSampling)), 0);
    EXPECT_EQ(node.Lamps(), 0x84);

    EXPECT_EQ(module->SetLamp(DevicePendant::kLampLoadControl, true), 0);
    EXPECT_EQ(node.Lamps(), 0x85);
    EXPECT_EQ(module->SetLamp(DevicePendant::kLampSampling, false), 0);
    EXPECT_EQ(node.Lamps(), 0x81);
    const size_t writes = node.LampWrites().size();
    EXPECT_EQ(module->SetLamp(DevicePendant::kLampBrake, false), 0); // already off
    EXPECT_EQ(node.LampWrites().size(), writes);
    // SetLamp reads the status before writing, so the lost answer is the read's: the call fails
    // with 8 and no lamp changes.
    node.DropAnswers(1);
    EXPECT_EQ(module->SetLamp(DevicePendant::kLampBrake, true), 8);
    EXPECT_EQ(node.Lamps(), 0x81);

    // The press is handed to the task once; no read's answer became an event.
    EXPECT_EQ(module->DispatchEvents(), 8);
    EXPECT_EQ(Delivered(1), (Messages{0x8022}));
}

// Here the press's report is still unread on the host when the shell asks for the status, so the
// read must pick its answer from behind an older event without losing that event.
TEST_F(ModulePendantTest, ReportWaitingForABusyHostIsAnEventNotTheAnswerOfTheShellsRead)
{
    OpenWithoutTask();
    node.SetLamps(0x80);
    // The host's read thread does not run while the press's report arrives
    // and the shell reads the status.
    ASSERT_TRUE(bus.StallReads(gateway.Path(), 200));
    node.Press(1);
    ASSERT_TRUE(gateway.WaitUntilSent());
    uint8_t status[5] = {};
    ASSERT_EQ(module->SetLamp(DevicePendant::kLampSampling, true), 0);
    EXPECT_EQ(node.Lamps(), 0x84);
    ASSERT_EQ(module->ReadStatus(status), 0);
    EXPECT_EQ(status[1], 0) << "a change report was taken as the answer";
    EXPECT_EQ(status[4], 0x84);
    ASSERT_EQ(module->SetLamp(DevicePendant::kLampLoadControl, true), 0);
    EXPECT_EQ(node.Lamps(), 0x85);

    // The press is the task's event, handled once; the reads' answers are
    // not events and none is left behind.
    EXPECT_EQ(module->DispatchEvents(), 8);
    EXPECT_EQ(Delivered(1), (Messages{0x8022}));
    EXPECT_EQ(com->ReceivedCount(), 0u);
}

// Closing clears bits 0 and 2 in a single write and keeps the rest: 0xFF becomes 0xFA, and 0x06
// becomes 0x02. When neither bit is set, no write is sent.
TEST_F(ModulePendantTest, ClosingClearsLoadControlAndSamplingLampsOnly)
{
    struct LampCase {
        const char *what;
        uint8_t lamps;
        Bytes writes;
        uint8_t after;
    };
    const LampCase cases[] = {
        {"load control on", 0x01, {0x00}, 0x00},
        {"all three on, and the firmware's own bits", 0xFF, {0xFA}, 0xFA},
        {"sampling and brake on", 0x06, {0x02}, 0x02},
        {"only the brake lamp: nothing written", 0x02, {}, 0x02},
        {"all off: nothing written", 0x00, {}, 0x00},
    };
    for (const LampCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(module->Connect(), 0);
        // The node's write list keeps growing over the cases, so only entries past this mark
        // belong to the current one. SetLamps sets the state directly and adds no entry.
        const size_t before = node.LampWrites().size();
        node.SetLamps(c.lamps);
        EXPECT_EQ(module->Disconnect(), 0);
        const Bytes writes = node.LampWrites();
        EXPECT_EQ(Bytes(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()), c.writes);
        EXPECT_EQ(node.Lamps(), c.after);
        EXPECT_FALSE(module->IsOpen());
    }
}

TEST_F(ModulePendantTest, HeaderAndPendantRecordGoIntoTheRunFile)
{
    ASSERT_EQ(module->Connect(), 0);
    KVFileRunFile8 file;
    ASSERT_EQ(module->WriteHeader(4, &file), 0);
    EXPECT_EQ(module->WriteCalibration(4, &file), 0);

    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> header{};
    ASSERT_EQ(file.GetModuleInfo(4, header), 0);
    EXPECT_EQ(header[56], 9); // kind
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&header[58])), "Pendant");

    // The record starts with the module's position, 4, as two little-endian bytes, followed by the
    // node's information and identity blocks exactly as the node holds them.
    Bytes expected = {0x04, 0x00};
    const auto info = node.InfoBlock();
    const auto identity = node.IdentityBlock();
    expected.insert(expected.end(), info.begin(), info.end());
    expected.insert(expected.end(), identity.begin(), identity.end());
    ASSERT_EQ(expected.size(), KVFileRunFile8::kPendantRecordSize);
    std::array<uint8_t, KVFileRunFile8::kPendantRecordSize> record{};
    ASSERT_EQ(file.GetPendantRecord(4, record), 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.begin()));
}

// Connect still returns 0 when the configuration fails, so callers must ask IsReady to learn
// whether the device can be used.
TEST_F(ModulePendantTest, FailedConfigurationLeavesDeviceOpenButNotReadyAndTheTaskIdle)
{
    node.DropAnswers(1); // the first identity read goes unanswered
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_FALSE(module->IsReady());
    // The task dispatches nothing while the device is not ready.
    node.Press(0);
    WaitForReports(1);
    EXPECT_TRUE(Delivered(0).empty());
}

// Frames are handed straight to the nodes, without a HID bus or ModuleCom. Both append to the same
// vector, so the answers stand in call order: RPM first, then the pendant.
TEST(SimulatedRPMPendantNodes, AddedNodesAnswerTheDiscoveryOfTheGateway)
{
    SimulatedGateway gateway;
    auto nodes = AddSimulatedRPMPendantNodes(gateway);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->RPM().DeviceType(), 242);
    EXPECT_EQ(nodes->Pendant().DeviceType(), 16);
    EXPECT_GT(nodes->RPM().EngineSpeed(), 0.0f);

    CANExtFrame discovery;
    discovery.Identifier = kCANExtDiscoveryIdentifier;
    std::vector<CANExtFrame> answers;
    uint32_t delay = 0;
    nodes->RPM().HandleFrame(discovery, answers, delay);
    nodes->Pendant().HandleFrame(discovery, answers, delay);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_NE(MatchCANExtAnnouncement(answers[0].Identifier), nullptr);
    EXPECT_EQ(MatchCANExtAnnouncement(answers[0].Identifier)->DeviceType, 242);
    ASSERT_NE(MatchCANExtAnnouncement(answers[1].Identifier), nullptr);
    EXPECT_EQ(MatchCANExtAnnouncement(answers[1].Identifier)->DeviceType, 16);
}
