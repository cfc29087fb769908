// The program's devices over emulated kernel nodes: the simulated dyno of a
// run without hardware (gateway, dyno modules, injection controller) shown as
// hidraw devices, found, talked to and watched by the real hidraw backend.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapTransfer.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/DrumFactory.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleIds.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "hardware/USBFactory.h"
#include "platform/clock/Clock.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/messages/Messages.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedFuelDemoMap.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedGateway.h"
#include "tests/hidraw/KernelHidBed.h"
#include "tests/support/TestEnvironment.h"

using hidrawtest::KernelHidBed;

namespace {

// Parameters of the drum's live channels (1 is its speed).
constexpr uint32_t kCellTorque = 11;
constexpr uint32_t kPower = 15;

class DeviceMessages : public MessageReceiver {
public:
    DeviceMessages()
    {
        for (UINT code : {WM_USB_DEVICE_ARRIVED, WM_USB_DEVICE_REMOVED})
            OnMessage(code, [this](WindowMessage &msg) {
                received.push_back(msg);
                return LRESULT{0};
            });
    }
    int Count(UINT code) const
    {
        int n = 0;
        for (const auto &msg : received)
            n += msg.message == code;
        return n;
    }
    std::vector<WindowMessage> received;
};

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The devices HXR_HID=simulated plugs in, shown as kernel devices, and a
// real core whose hardware manager knows the program's factories.
class HidrawDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bed = KernelHidBed::Get();
        ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
        m_savedApp = Env("HXR_APP_DIR");
        m_savedSettings = Env("HXR_SETTINGS_DIR");
        setenv("HXR_APP_DIR", hxrtest::MakeTempDir("hidraw-app").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("hidraw-settings").c_str(), 1);
        SetHidBackend(nullptr);
        // The simulation of a run without hardware, on its own bus; the code
        // under test reaches it only through the kernel nodes.
        setenv("HXR_HID", "simulated", 1);
        gateway = PopulateSimulatedBus();
        unsetenv("HXR_HID");
        ASSERT_NE(gateway, nullptr);
        bed->Mirror(SimulatedHidBus::Global());

        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        hardware = core->GetHardwareManager();
        ASSERT_NE(hardware, nullptr);
        core->GetMessageHandler()->RegisterWindow(messages.Handle());
        hardware->RegisterUSBFactory(NewKR5AutoFactory());
        hardware->RegisterUSBFactory(NewKR5MotoFactory());
        hardware->RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, kComProductIDs, std::size(kComProductIDs)));
        hardware->RegisterCANExtFactory(CreatePendantFactory());
        hardware->RegisterCANExtFactory(CreateRPMFactory());
        hardware->RegisterCANExtFactory(NewDrumFactory());
        hardware->RegisterCANExtFactory(CreateAirfuelFactory());
        hardware->RegisterCANExtFactory(CreateAtmoFactory());
    }
    void TearDown() override
    {
        if (core)
            core->Destroy();
        SetCore(nullptr);
        core.reset();
        if (bed)
            bed->StopMirroring();
        DepopulateSimulatedBus();
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    size_t Connected(uint16_t kind)
    {
        HardwareManager::ModuleList found;
        hardware->GetModulesByKind(kind, found);
        size_t n = 0;
        for (const auto &module : found)
            n += module->IsConnected();
        return n;
    }

    GenericChannel *LiveChannel(uint16_t kind, uint32_t param)
    {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.Kind = kind;
        filter.ParamID = param;
        core->GetChannelFactory()->FindMatching(&found, filter, 0);
        GenericChannel *channel = found.Count() == 1 ? found.PeekFirst() : nullptr;
        found.Clear(false);
        return channel;
    }

    // A sample newer than `after` on the channel (its time), or -1.
    double NewestSampleTime(uint16_t kind, uint32_t param)
    {
        GenericChannel *channel = LiveChannel(kind, param);
        if (!channel)
            return -1;
        std::lock_guard<GenericChannel> lock(*channel);
        const GenericSample *sample = channel->LastSample();
        return sample ? sample->time : -1;
    }

    KernelHidBed *bed = nullptr;
    SimulatedGateway *gateway = nullptr;
    std::unique_ptr<HXR_Core> core;
    HardwareManager *hardware = nullptr;
    DeviceMessages messages;
    std::string m_savedApp;
    std::string m_savedSettings;
};

// The gateway's whole conversation over its node: the manager connects it
// and the dyno modules behind it and their live channels arrive. A removal
// uevent while it is connected is the gateway leaving (its modules and
// channels go, the user's channel choice is kept); the add uevent of its
// return brings modules, channels and that choice back.
TEST_F(HidrawDevicesTest, TheDynoConversesOverItsNodeAndComesBackAfterItsRemovalUevent)
{
    ASSERT_EQ(hardware->ScanHIDDevices(), 2); // the gateway and the injection controller
    EXPECT_EQ(Connected(kModuleKindCom), 1u);
    EXPECT_EQ(Connected(kModuleKindKR5Auto), 1u);
    ASSERT_EQ(hardware->ScanCANExtModules(), 5);
    for (uint16_t kind : {kModuleKindDrum, kModuleKindRPM, kModuleKindAirfuel, kModuleKindAtmo, kModuleKindPendant})
        EXPECT_EQ(Connected(kind), 1u) << kind;
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    ASSERT_NE(LiveChannel(kModuleKindDrum, 1), nullptr);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return NewestSampleTime(kModuleKindDrum, 1) >= 0; }, 60000))
        << "no live drum sample over the node";

    // The user's choice: the cell torque on, the speed off.
    ASSERT_NE(LiveChannel(kModuleKindDrum, kCellTorque), nullptr);
    LiveChannel(kModuleKindDrum, 1)->SetActive(false);
    LiveChannel(kModuleKindDrum, kCellTorque)->SetActive(true);
    const std::string node = bed->NodeOf(gateway->Path());
    ASSERT_FALSE(node.empty());

    gateway->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }, 30000));
    EXPECT_EQ(messages.received.back().wParam, kMakerVendorID);
    EXPECT_EQ(messages.received.back().lParam, kProductCom);
    EXPECT_EQ(Connected(kModuleKindCom), 0u);
    EXPECT_EQ(Connected(kModuleKindDrum), 0u);
    EXPECT_EQ(LiveChannel(kModuleKindDrum, kCellTorque), nullptr);
    EXPECT_EQ(Connected(kModuleKindKR5Auto), 1u) << "the controller's node stayed";

    ASSERT_TRUE(gateway->PlugIn(SimulatedHidBus::Global()));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 1; }, 60000));
    EXPECT_EQ(messages.received.back().lParam, kProductCom);
    EXPECT_NE(bed->NodeOf(gateway->Path()), node) << "a new node for the returned gateway";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Connected(kModuleKindDrum) == 1; }, 60000));
    EXPECT_EQ(Connected(kModuleKindCom), 1u);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return LiveChannel(kModuleKindDrum, kCellTorque) != nullptr; }, 60000));
    ASSERT_NE(LiveChannel(kModuleKindDrum, kCellTorque), nullptr);
    EXPECT_TRUE(LiveChannel(kModuleKindDrum, kCellTorque)->IsActive());
    EXPECT_FALSE(LiveChannel(kModuleKindDrum, 1)->IsActive());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return NewestSampleTime(kModuleKindDrum, kPower) >= 0; }, 60000))
        << "no live sample after the return";
}

// The injection controller's map read and one of its tables written back
// with a changed cell over its node, through its boot loader, whose arrival
// and the application's return are uevents of new nodes.
TEST(HidrawControllerMap, TheMapIsReadAndACellWrittenOverTheNode)
{
    KernelHidBed *bed = KernelHidBed::Get();
    ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
    SetHidBackend(nullptr);
    SimulatedHidBus bus;
    auto sim = std::make_unique<SimulatedFuelDevice>(SimulatedFuelDevice::Model::InjectionController, bus);
    sim->InstallStorageImage();
    // The map a run without hardware shows.
    InstallDemoMap(*sim, SimulatedFuelDevice::Model::InjectionController);
    ASSERT_TRUE(sim->PlugIn());
    bed->Mirror(bus);
    const std::string node = bed->NodeOf(sim->ApplicationPath());
    ASSERT_FALSE(node.empty());

    uint32_t virtualMs = 0;
    {
        DeviceKR5Auto device;
        ASSERT_EQ(device.OpenPath(node), 0);
        ASSERT_TRUE(device.IsConnected());
        DeviceBaseKR5::BootloaderClock clock;
        clock.TickMs = [&] { return virtualMs; };
        clock.Wait = [&](uint32_t ms) {
            virtualMs += ms;
            QCoreApplication::processEvents();
            Sleep(1);
        };
        device.SetBootloaderClock(std::move(clock));

        KR5Map map;
        ASSERT_EQ(MapTransfer::ReadMap(device, map), 0);
        ASSERT_GE(map.tables.size(), 2u);
        KR5Table &table = *map.tables[1];
        ASSERT_FALSE(table.data->cells.empty());
        table.data->cells[0] ^= 0x5A;
        const uint8_t written = table.data->cells[0];
        uint32_t firstHeader = 0;
        int32_t count = 0;
        ASSERT_EQ(device.ReadMapDirectory(firstHeader, count), 0);
        ASSERT_GE(count, 2);
        const uint32_t address = (firstHeader & DeviceBaseKR5::kMemoryAddressFlag) |
                                 ((firstHeader + 16u) & ~DeviceBaseKR5::kMemoryAddressFlag);
        ASSERT_EQ(MapTransfer::WriteTable(device, address, table, {}, nullptr, {}, nullptr), 0);
        sim->WaitForTransitions();

        // Read back over the node: the cell holds what was written.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !bed->NodeOf(sim->ApplicationPath()).empty(); }, 30000));
        if (!device.IsConnected()) {
            ASSERT_EQ(device.OpenPath(bed->NodeOf(sim->ApplicationPath())), 0);
        }
        KR5Map again;
        ASSERT_EQ(MapTransfer::ReadMap(device, again), 0);
        ASSERT_GE(again.tables.size(), 2u);
        EXPECT_EQ(again.tables[1]->data->cells[0], written);
        sim->WaitForTransitions();
    }
    bed->StopMirroring();
}

} // namespace
