// The drum's factory and simulated node as start-up wires them: the hardware
// manager finds the drum behind the gateway and the drum publishes samples.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "hardware/DrumFactory.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleIds.h"
#include "hardware/USBFactory.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

// Start-up runs in dependency order: the HID backend and core come first, then the gateway with
// its drum node, then the manager. The HID scan has to connect the gateway before the CAN scan can
// find the drum behind it. Teardown goes the other way, so the manager is gone before its node,
// gateway and backend.
TEST(ModuleDrumManager, ScanConnectsTheSimulatedDrumWithItsConstantsFile)
{
    SimulatedHidBus bus;
    SetHidBackend(&bus);
    FakeCore core;
    ChannelFactory channels;
    core.channelFactory = &channels;
    {
        SimulatedGateway gateway;
        std::unique_ptr<SimulatedDrumNode> node = AddSimulatedDrumNodes(gateway, hxrtest::AppDir());
        ASSERT_TRUE(gateway.PlugIn(bus));
        {
            auto manager = std::make_unique<HardwareManager>();
            core.hardware = manager.get();
            manager->RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, {kProductCom}));
            ASSERT_EQ(manager->RegisterCANExtFactory(NewDrumFactory()), 0);
            ASSERT_EQ(manager->ScanHIDDevices(), 1);
            ASSERT_EQ(manager->ScanCANExtModules(), 1);

            HardwareManager::ModuleList found;
            manager->GetCANExtModulesByType(kDeviceTypeDrum, found);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_TRUE(found[0]->IsConnected());
            EXPECT_EQ(found[0]->GetModuleKind(), kModuleKindDrum);

            KVListT<GenericChannel> speed;
            ChannelID filter;
            filter.Kind = kModuleKindDrum;
            filter.ParamID = 1;
            channels.FindMatching(&speed, filter, 0);
            ASSERT_EQ(speed.Count(), 1);
            GenericChannel *channel = speed.PeekFirst();
            // Empties the list but leaves the channel alive, as it is still used below.
            speed.Clear(false);
            EXPECT_EQ(channel->Name, "Speed");
            // The drum's task adds samples on its own, so each poll takes the channel lock and
            // allows for there being no sample yet.
            EXPECT_TRUE(hxrtest::WaitFor([&] {
                std::lock_guard<GenericChannel> lock(*channel);
                return channel->LastSample() && channel->LastSample()->value > 1.0;
            }));
            // Ends the modules while the simulated gateway they talk to is still plugged in.
            manager.reset();
            core.hardware = nullptr;
        }
        gateway.RemoveNode(node.get());
        gateway.Unplug();
    }
    SetHidBackend(nullptr);
    // The drum 1 constants file lies in the shared program folder and would otherwise change what
    // later tests see.
    std::filesystem::remove(hxrtest::AppDir() / DynoConfigFile::FileName(1));
}
