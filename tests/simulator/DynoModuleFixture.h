#pragma once

// A gateway on the simulated HID bus with its host object connected, a fake
// core with a channel factory and settings, and helpers to look at the
// channels and samples a dyno module publishes.

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GlobalSettings.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/ModuleCom.h"
#include "platform/bytes/Bytes.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedCANExtNode.h"
#include "simulator/SimulatedGateway.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace dynotest {

using Block = std::array<uint8_t, 64>;

// Full-scale count, upper reference (tenths of a volt), firmware version.
inline Block InfoBlock(uint32_t fullScale, uint32_t upperRef = 50, uint32_t version = 0x01020A00)
{
    Block block{};
    PutU32LE(block, 4, fullScale);
    PutU32LE(block, 8, upperRef);
    PutU32LE(block, 52, version);
    return block;
}

inline std::vector<double> SampleValues(GenericChannel *channel)
{
    std::vector<double> values;
    std::lock_guard<GenericChannel> lock(*channel);
    KVListT<GenericSample> *history = channel->GetHistory();
    for (GenericSample *s = history->First(); s; s = history->Next())
        values.push_back(s->value);
    return values;
}

// Newest first.
inline std::vector<double> SampleTimes(GenericChannel *channel)
{
    std::vector<double> times;
    std::lock_guard<GenericChannel> lock(*channel);
    KVListT<GenericSample> *history = channel->GetHistory();
    for (GenericSample *s = history->First(); s; s = history->Next())
        times.push_back(s->time);
    return times;
}

inline size_t SampleCount(GenericChannel *channel)
{
    std::lock_guard<GenericChannel> lock(*channel);
    return static_cast<size_t>(channel->GetHistory()->Count());
}

inline void SetActive(GenericChannel *channel, bool on, bool longHistory = true)
{
    std::lock_guard<GenericChannel> lock(*channel);
    channel->SetActive(on);
    channel->SetLongHistory(longHistory);
}

class DynoModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.channelFactory = &factory;
        core.settings = &settings;
        SetHidBackend(&bus);
        ASSERT_TRUE(gateway.PlugIn(bus));
        com = SmartPointer<ModuleCom>(new ModuleCom());
        com->DeviceRecord.VendorID = SimulatedGateway::kVendorID;
        com->DeviceRecord.ProductID = SimulatedGateway::kProductID;
        com->DeviceRecord.DevicePath = gateway.Path();
        ASSERT_EQ(com->Connect(), 0);
        ASSERT_TRUE(com->IsReady());
    }
    void TearDown() override
    {
        com.Reset();
        gateway.Unplug();
        SetHidBackend(nullptr);
    }

    // As the hardware manager attaches a device found on the bus.
    void Attach(DeviceCANExt &device, const SimulatedCANExtNode &node)
    {
        const CANExtFrame announcement = node.Announcement();
        device.SetAnnouncement(&announcement);
        device.SetTransport(com.Get());
    }

    // The live channels with the file key, in creation order.
    std::vector<GenericChannel *> Channels(uint32_t fileKey)
    {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.FileKey = fileKey;
        factory.FindMatching(&found, filter, 0);
        std::vector<GenericChannel *> channels;
        for (GenericChannel *c = found.First(); c; c = found.Next())
            channels.push_back(c);
        found.Clear(false);
        return channels;
    }

    GenericChannel *Channel(uint32_t fileKey, const std::string &name)
    {
        for (GenericChannel *c : Channels(fileKey))
            if (c->Name == name)
                return c;
        return nullptr;
    }

    // The commands a node received, in order.
    static std::vector<uint16_t> Commands(const SimulatedCANExtNode &node)
    {
        std::vector<uint16_t> commands;
        for (const CANExtFrame &frame : node.ReceivedRequests())
            commands.push_back(frame.Command());
        return commands;
    }

    // Declared before the modules, so that they outlive them.
    ChannelFactory factory;
    GlobalSettings settings;
    FakeCore core;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SmartPointer<ModuleCom> com;
};

} // namespace dynotest
