// The engine RPM module against the simulated engine-speed node behind the
// simulated gateway, through the real HID and frame transport.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/SmartPointer.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceRPM.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleRPM.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/messages/Messages.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Listener : public MessageReceiver {
public:
    Listener()
    {
        OnMessageRange(WM_APP, 0xBFFF, [this](WindowMessage &m) {
            received.push_back(m.message);
            return 0;
        });
    }
    std::vector<UINT> received;
};

class ModuleRPMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.channelFactory = &factory;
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
        module = SmartPointer<ModuleRPM>(new ModuleRPM());
        Attach(*module);
    }
    void TearDown() override
    {
        module.Reset();
        com.Reset();
        gateway.RemoveNode(&node);
        gateway.Unplug();
        SetHidBackend(nullptr);
        SetTickCountSource(nullptr);
    }

    // As the hardware manager attaches a module found on the bus.
    void Attach(DeviceRPM &device)
    {
        const CANExtFrame announcement = node.Announcement();
        device.SetAnnouncement(&announcement);
        device.SetTransport(com.Get());
    }

    // The engine speed of one pass: fresh timing record, then the cached value.
    float ReadSpeed(DeviceRPM &device)
    {
        device.ClearValues();
        EXPECT_EQ(device.ReadValue(1), 0);
        float rpm = -1.0f;
        EXPECT_EQ(device.GetValue(1, &rpm), 0);
        return rpm;
    }

    std::vector<uint16_t> CommandsSent() const
    {
        std::vector<uint16_t> commands;
        for (const CANExtFrame &frame : node.ReceivedRequests())
            commands.push_back(frame.Command());
        return commands;
    }

    GenericChannel *FindChannel()
    {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.FileKey = module->GetIdentityToken();
        factory.FindMatching(&found, filter, 0);
        GenericChannel *channel = found.PeekFirst();
        const int32_t count = found.Count();
        found.Clear(false);
        EXPECT_LE(count, 1);
        return channel;
    }

    // Virtual tick counts; a member, so that it outlives every thread that
    // reads the tick count until TearDown restores the real one.
    std::atomic<uint32_t> ticks{0};
    FakeCore core;
    ChannelFactory factory;
    Listener listener;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SimulatedRPMNode node{0, 6000.0f};
    SmartPointer<ModuleCom> com;
    SmartPointer<ModuleRPM> module;
};

} // namespace

TEST_F(ModuleRPMTest, OpenConfiguresIdentityInformationLogAndReset)
{
    DeviceRPM device;
    Attach(device);
    ASSERT_EQ(device.Reopen(), 0);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(device.IsReady());
    const std::vector<uint16_t> expected = {24, 25, 26, 27, 28, 29, 30, 31, 8, 9, 10, 11, 12, 13, 14, 15, 42, 38};
    EXPECT_EQ(CommandsSent(), expected);
    EXPECT_EQ(GetU32LE(device.GetInfoBlock(), 16), SimulatedRPMNode::kTimerModulus);
    EXPECT_EQ(device.GetIdentityBlock(), node.IdentityBlock());

    node.ClearReceived();
    EXPECT_EQ(device.Close(), 0);
    EXPECT_EQ(CommandsSent(), (std::vector<uint16_t>{41, 44}));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsReady());
}

TEST_F(ModuleRPMTest, EngineSpeedOfTheSimulatedEngine)
{
    DeviceRPM device;
    Attach(device);
    ASSERT_EQ(device.Reopen(), 0);
    // 1 us a count, 720 degrees a pulse: 6000 rpm is 20000 counts a pulse.
    EXPECT_NEAR(ReadSpeed(device), 6000.0f, 0.5f);
    node.SetEngineSpeed(1500.0f);
    EXPECT_NEAR(ReadSpeed(device), 1500.0f, 0.5f);
    uint32_t deviceTime = 0;
    EXPECT_EQ(device.GetValueTime(1, &deviceTime), 0);

    // A fresh value is not read again in the same pass.
    node.ClearReceived();
    EXPECT_EQ(device.ReadValue(1), 0);
    EXPECT_TRUE(node.ReceivedRequests().empty());
}

TEST_F(ModuleRPMTest, IntervalIsTakenAcrossTheTimerWrap)
{
    DeviceRPM device;
    Attach(device);
    ASSERT_EQ(device.Reopen(), 0);
    // The next pulse comes 20000 counts later, past the 24-bit modulus.
    node.SetTimerCount(SimulatedRPMNode::kTimerModulus - 5000);
    EXPECT_NEAR(ReadSpeed(device), 6000.0f, 0.5f);
    uint8_t record[DeviceRPM::kTimingRecordSize];
    ASSERT_EQ(device.ReadTimingRecord(record), 0);
    EXPECT_EQ(GetU32LE(record, 6), 15000u);   // previous, just past the wrap
    EXPECT_EQ(GetU32LE(record, 2), 35000u);   // latest
}

TEST_F(ModuleRPMTest, StalledEngineReadsZeroOnceRepeatsPassTwoSeconds)
{
    ticks = 0xFFFFF000; // the tick count wraps during the test
    SetTickCountSource([&] { return ticks.load(); });
    DeviceRPM device;
    Attach(device);
    ASSERT_EQ(device.Reopen(), 0);
    EXPECT_NEAR(ReadSpeed(device), 6000.0f, 0.5f);

    node.SetStalled(true);
    // 50 ms between reads: repeat count x 50 ms passes 2000 ms at the 41st.
    for (int pass = 1; pass <= 40; ++pass) {
        ticks += 50;
        ASSERT_NEAR(ReadSpeed(device), 6000.0f, 0.5f) << pass;
    }
    ticks += 50;
    EXPECT_EQ(ReadSpeed(device), 0.0f);
    for (int pass = 0; pass < 10; ++pass) {
        ticks += 50;
        EXPECT_EQ(ReadSpeed(device), 0.0f);
    }

    // The engine turns again: the next new pulse gives its speed at once.
    node.SetStalled(false);
    node.SetEngineSpeed(3000.0f);
    ticks += 50;
    EXPECT_NEAR(ReadSpeed(device), 3000.0f, 0.5f);
}

TEST_F(ModuleRPMTest, FailedFirstTimingExchangeSendsNoSecond)
{
    DeviceRPM device;
    Attach(device);
    ASSERT_EQ(device.Reopen(), 0);
    node.ClearReceived();
    node.SetAnswerLengthError(-1);
    device.ClearValues();
    EXPECT_EQ(device.ReadValue(1), 20);
    EXPECT_EQ(CommandsSent(), (std::vector<uint16_t>{35}));
    float rpm = 0.0f;
    EXPECT_EQ(device.GetValue(1, &rpm), 66);

    node.SetAnswerLengthError(0);
    node.DropAnswers(1);
    EXPECT_EQ(device.ReadValue(1), 8);
}

TEST_F(ModuleRPMTest, ConnectPublishesOneControllableChannelAndTheTaskFeedsIt)
{
    ASSERT_EQ(module->Connect(), 0);
    EXPECT_TRUE(module->IsConnected());
    EXPECT_EQ(module->GetInstance(), 0);
    EXPECT_EQ(module->GetGUIDString().size(), 32u);

    GenericChannel *channel = FindChannel();
    ASSERT_NE(channel, nullptr);
    {
        std::lock_guard<GenericChannel> guard(*channel);
        EXPECT_EQ(channel->Name, "RPM");
        EXPECT_EQ(channel->Abbreviation, "RPM");
        EXPECT_EQ(channel->Description, "RPM");
        EXPECT_EQ(channel->ChanID.Kind, 10);
        EXPECT_EQ(channel->ChanID.Source.GetText(), module->GetGUIDString());
        EXPECT_EQ(channel->ChanID.TypeID, 3);
        EXPECT_EQ(channel->ChanID.Index, 0);
        EXPECT_EQ(channel->ChanID.ParamID, 1u);
        EXPECT_EQ(channel->Unit, 0xF0001u);
        EXPECT_FALSE(channel->IsActive());
        EXPECT_FALSE(channel->IsLongHistory());
        EXPECT_TRUE(channel->IsControllable());
        EXPECT_TRUE(channel->IsInUse());
    }
    EXPECT_EQ(module->GetChannelsActive(), 1u);
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        return std::count(listener.received.begin(), listener.received.end(), WM_CHANNELS_CHANGED) >= 1;
    }));

    // The task reads the in-use channel every 50 ms.
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        std::lock_guard<GenericChannel> guard(*channel);
        return channel->GetHistory()->Count() >= 3;
    }));
    {
        std::lock_guard<GenericChannel> guard(*channel);
        EXPECT_NEAR(channel->LastSample()->value, 6000.0, 0.5);
    }

    // Disconnect retires the channel and says so.
    listener.received.clear();
    EXPECT_EQ(module->Disconnect(), 0);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_EQ(FindChannel(), nullptr);
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        return std::count(listener.received.begin(), listener.received.end(), WM_CHANNELS_CHANGED) >= 1;
    }));
}

TEST_F(ModuleRPMTest, ReconnectRetiresTheOldChannelBeforeCreatingTheNew)
{
    ASSERT_EQ(module->Connect(), 0);
    GenericChannel *first = FindChannel();
    ASSERT_EQ(module->Connect(), 0);
    GenericChannel *second = FindChannel();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
}

TEST_F(ModuleRPMTest, SampleTimesContinueAcrossTheDeviceClockWrap)
{
    gateway.SetDeviceClock(0xFFFFFFFFu - 300u);
    ASSERT_EQ(module->Connect(), 0);
    GenericChannel *channel = FindChannel();
    ASSERT_NE(channel, nullptr);
    {
        std::lock_guard<GenericChannel> guard(*channel);
        channel->SetHistoryLimit(0); // keep them all
    }
    // Samples of about a second: the device clock passes its wrap meanwhile.
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        std::lock_guard<GenericChannel> guard(*channel);
        return channel->GetHistory()->Count() >= 20;
    }, 10000));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return gateway.DeviceClock() < 0x80000000u; }, 10000));
    module->Disconnect();

    std::vector<double> times;
    {
        std::lock_guard<GenericChannel> guard(*channel);
        KVListT<GenericSample> *history = channel->GetHistory();
        for (GenericSample *sample = history->First(); sample; sample = history->Next())
            times.push_back(sample->time);
    }
    ASSERT_GE(times.size(), 2u);
    // Newest first: each older sample is earlier, by less than a second.
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_LT(times[i], times[i - 1]) << i;
        EXPECT_LT(times[i - 1] - times[i], 1000.0) << i;
    }
}

TEST_F(ModuleRPMTest, RunLogIsStartedStoppedDownloadedAndWrittenToTheRunFile)
{
    ASSERT_EQ(module->Connect(), 0);
    node.SetLogConfigWord(0xA1B2C3D4);
    bool usable = false;
    EXPECT_EQ(module->CheckLog(&usable), 0);
    EXPECT_TRUE(usable);
    EXPECT_EQ(module->StartLog(), 0);
    EXPECT_TRUE(node.Logging());
    // The node logs every timing read the task makes.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return node.LogData().size() >= 40; }));
    EXPECT_EQ(module->StopLog(), 0);
    EXPECT_FALSE(node.Logging());
    const Bytes log = node.LogData();

    uint32_t total = 0;
    EXPECT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(total, log.size());
    std::vector<uint32_t> progress;
    EXPECT_EQ(module->ProcessLog([&](uint32_t bytes, uint8_t *) { progress.push_back(bytes); }), 0);
    EXPECT_EQ(progress, (std::vector<uint32_t>{static_cast<uint32_t>(log.size())}));
    ASSERT_TRUE(module->HasLogBuffer());
    EXPECT_TRUE(std::equal(log.begin(), log.end(), module->GetLogBuffer().begin(), module->GetLogBuffer().end()));

    KVFileRunFile8 file;
    ASSERT_EQ(module->WriteHeader(3, &file), 0);
    ASSERT_EQ(module->WriteCalibration(3, &file), 0);

    std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> header{};
    ASSERT_EQ(file.GetModuleInfo(3, header), 0);
    EXPECT_EQ(header[56], 10); // kind
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&header[58])), "RPM");

    // The RPM record, field by field: position, information block, identity
    // block, settings block (720 degrees per pulse, zeros), one log buffer.
    Bytes expected = {0x03, 0x00};
    const auto info = node.InfoBlock();
    const auto identity = node.IdentityBlock();
    expected.insert(expected.end(), info.begin(), info.end());
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.push_back(0xD0);
    expected.push_back(0x02);
    expected.insert(expected.end(), 126, 0x00);
    expected.push_back(0x01);
    ASSERT_EQ(expected.size(), KVFileRunFile8::kRPMRecordSize);
    std::array<uint8_t, KVFileRunFile8::kRPMRecordSize> record{};
    ASSERT_EQ(file.GetRPMRecord(3, record), 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.begin()));

    // The log configuration as two little-endian words, then the bytes as received.
    std::array<uint8_t, KVFileRunFile8::kRPMRawInfoSize> rawInfo{};
    ASSERT_EQ(file.GetRPMRawInfo(3, 0, rawInfo), 0);
    const uint32_t length = static_cast<uint32_t>(log.size());
    const Bytes expectedInfo = {0xD4, 0xC3, 0xB2, 0xA1, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    EXPECT_TRUE(std::equal(expectedInfo.begin(), expectedInfo.end(), rawInfo.begin()));
    Bytes rawData(log.size());
    ASSERT_EQ(file.GetRPMRawData(3, 0, rawData), 0);
    EXPECT_EQ(rawData, log);
}

TEST_F(ModuleRPMTest, CheckLogIsFalseWhenTheStateCommandFailsOrTheBitIsClear)
{
    ASSERT_EQ(module->Reopen(), 0);
    bool usable = true;
    node.DropAnswers(1);
    EXPECT_EQ(module->CheckLog(&usable), 8);
    EXPECT_FALSE(usable);

    node.SetLogState(0xFB); // every bit but bit 2
    usable = true;
    EXPECT_EQ(module->CheckLog(&usable), 0);
    EXPECT_FALSE(usable);
}

TEST_F(ModuleRPMTest, HugeReportedLogLengthIsRefusedInsteadOfAllocated)
{
    // A device reporting almost 4 GiB of log used to get a buffer of that size
    // allocated for it.
    ASSERT_EQ(module->Reopen(), 0);
    node.SetReportedLogLength(0xFFFFFFF0u);
    uint32_t total = 1;
    EXPECT_EQ(module->UpdateLog(&total), 20);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(module->GetLogLength(), 0u);
    node.ClearReceived();
    EXPECT_EQ(module->ProcessLog(nullptr), 0);
    EXPECT_FALSE(module->HasLogBuffer());
    EXPECT_TRUE(node.ReceivedRequests().empty()); // no transfer started
}

TEST_F(ModuleRPMTest, ShortLogDownloadIsEndedAndNoLongerLeavesAHalfFilledBuffer)
{
    ASSERT_EQ(module->Reopen(), 0);
    // A failed download used to keep its zero-filled buffer, which went into
    // the run file as if it were the whole log.
    node.SetLogData(Bytes(24, 0x5A));
    node.SetReportedLogLength(64); // more than the node sends
    uint32_t total = 0;
    ASSERT_EQ(module->UpdateLog(&total), 0);
    ASSERT_EQ(total, 64u);
    node.ClearReceived();
    bool called = false;
    EXPECT_EQ(module->ProcessLog([&](uint32_t, uint8_t *) { called = true; }), 8);
    EXPECT_FALSE(called);
    EXPECT_FALSE(module->HasLogBuffer());
    // Asked again twice (a frame may have been lost on the way), every
    // failed transfer ended.
    EXPECT_EQ(CommandsSent(), (std::vector<uint16_t>{43, 44, 43, 44, 43, 44}));

    // Nothing of it goes into the run file.
    KVFileRunFile8 file;
    ASSERT_EQ(module->WriteCalibration(0, &file), 0);
    Bytes rawData(64);
    EXPECT_NE(file.GetRPMRawData(0, 0, rawData), 0);
}

TEST_F(ModuleRPMTest, CancelFromTheProgressCallbackGivesSixtyEight)
{
    ASSERT_EQ(module->Reopen(), 0);
    node.SetLogData(Bytes(24, 0x11));
    uint32_t total = 0;
    ASSERT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(module->ProcessLog([](uint32_t, uint8_t *cancel) { *cancel = 1; }), 68);
}
