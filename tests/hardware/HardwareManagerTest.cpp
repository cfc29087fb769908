#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/KVGUID.h"
#include "hardware/CANExtFactory.h"
#include "hardware/DeviceCom.h"
#include "hardware/HardwareManager.h"
#include "hardware/IUserNotifier.h"
#include "hardware/LoadControl.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleIds.h"
#include "hardware/USBFactory.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/registry/Registry.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedCANExtNode.h"
#include "simulator/SimulatedGateway.h"
#include "tests/hardware/HardwareManagerFakes.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

using hwtest::FakeDrum;
using hwtest::FakeFuelModule;
using hwtest::FakeRPM;

namespace {

// Records the device messages the manager broadcasts.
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

class RecordingNotifier : public IUserNotifier {
public:
    void ShowMessage(const std::string &text, const std::string &caption) override
    {
        shown.push_back({caption, text});
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

SimulatedHIDDevice *NewFuelDevice(uint16_t product = kProductKR5Moto)
{
    return new SimulatedHIDDevice(kMakerVendorID, product, HidCapabilities{64, 64, 0});
}

// The manager on its own simulated bus with a gateway that has a drum
// (instance 2), an engine-speed module (instance 1) and a module of a type
// the program does not know (241) behind it.
class HardwareManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("hm").c_str(), 1);
        SetHidBackend(&bus);
        SetUserNotifier(&notifier);
        FakeFuelModule::s_level = 1;
        FakeFuelModule::s_failingReads = 0;
        core.channelFactory = &channels;
        // Present before the program starts: found by the scan, not announced.
        gateway.AddNode(&drumNode);
        gateway.AddNode(&rpmNode);
        gateway.AddNode(&unknownNode);
        ASSERT_TRUE(gateway.PlugIn(bus));
        manager = std::make_unique<HardwareManager>();
        core.hardware = manager.get();
        core.messages.RegisterWindow(messages.Handle());

        manager->RegisterUSBFactory(new USBFactory<FakeFuelModule>(kMakerVendorID, {kProductKR5Moto, kProductKR5MotoBootLoader}));
        manager->RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, {kProductCom}));
        manager->RegisterCANExtFactory(new CANExtFactory<FakeRPM>({kDeviceTypeRPM}));
        manager->RegisterCANExtFactory(new CANExtFactory<FakeDrum>({kDeviceTypeDrum}));
    }
    void TearDown() override
    {
        manager.reset();
        core.hardware = nullptr;
        gateway.Unplug();
        SetUserNotifier(nullptr);
        SetHidBackend(nullptr);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // The start-up order of the main window: USB scan, then bus scan.
    void StartUp()
    {
        ASSERT_EQ(manager->ScanHIDDevices(), 1);
        ASSERT_EQ(manager->ScanCANExtModules(), 2);
    }

    SmartPointer<IModule> Only(uint16_t deviceType)
    {
        HardwareManager::ModuleList found;
        manager->GetCANExtModulesByType(deviceType, found);
        return found.size() == 1 ? found.front() : SmartPointer<IModule>();
    }

    // The live channel of a kind with the parameter id, or null.
    GenericChannel *LiveChannel(uint16_t kind, uint32_t param)
    {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.Kind = kind;
        filter.ParamID = param;
        channels.FindMatching(&found, filter, 0);
        GenericChannel *channel = found.Count() == 1 ? found.PeekFirst() : nullptr;
        found.Clear(false);
        return channel;
    }

    size_t CANCount()
    {
        HardwareManager::ModuleList list;
        manager->GetCANExtModules(list);
        return list.size();
    }

    SimulatedHidBus bus;
    FakeCore core;
    ChannelFactory channels;
    DeviceMessages messages;
    RecordingNotifier notifier;
    SimulatedCANExtNode drumNode{kDeviceTypeDrum, 2};
    SimulatedCANExtNode rpmNode{kDeviceTypeRPM, 1};
    SimulatedCANExtNode unknownNode{241, 0};
    SimulatedGateway gateway;
    std::unique_ptr<HardwareManager> manager;
    std::string m_savedSettings;
};

} // namespace

TEST_F(HardwareManagerTest, FactoriesClaimByUsbIdsAndDeviceType)
{
    // A second factory for ids already claimed is refused; an empty holder too.
    EXPECT_EQ(manager->RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, {kProductCom})), 1);
    EXPECT_EQ(manager->RegisterCANExtFactory(new CANExtFactory<FakeDrum>({kDeviceTypeDrum, 16})), 1);
    EXPECT_EQ(manager->RegisterUSBFactory(SmartPointer<IUSBModuleFactory>()), 2);
    EXPECT_EQ(manager->RegisterCANExtFactory(SmartPointer<ICANExtModuleFactory>()), 2);

    struct UsbCase {
        uint16_t vendor, product;
        bool created;
        uint16_t kind;
    };
    for (const UsbCase &c : {UsbCase{kMakerVendorID, kProductCom, true, kModuleKindCom},
                             UsbCase{kMakerVendorID, kProductKR5MotoBootLoader, true, 3},
                             UsbCase{0x10B7, kProductCom, false, 0},
                             UsbCase{kMakerVendorID, kProductKR5Auto, false, 0}}) {
        SmartPointer<IModule> module = manager->CreateUSBModule(c.vendor, c.product);
        EXPECT_EQ(static_cast<bool>(module), c.created) << c.vendor << ":" << c.product;
        if (module)
            EXPECT_EQ(module->GetModuleKind(), c.kind);
    }
    struct CanCase {
        uint16_t type;
        bool created;
    };
    for (const CanCase &c : {CanCase{kDeviceTypeDrum, true}, CanCase{kDeviceTypeRPM, true}, CanCase{241, false},
                             CanCase{208, false}, CanCase{kDeviceTypeAtmo, false}}) {
        EXPECT_EQ(static_cast<bool>(manager->CreateCANExtModule(c.type)), c.created) << c.type;
    }
}

TEST_F(HardwareManagerTest, StartupScanFindsGatewayAndTheNodesBehindIt)
{
    StartUp();

    HardwareManager::ModuleList list;
    ASSERT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductCom, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]->IsConnected());
    EXPECT_EQ(list[0]->GetModuleKind(), kModuleKindCom);

    // The unknown type 241 answered the discovery too, but made no module.
    EXPECT_EQ(CANCount(), 2u);
    SmartPointer<IModule> drum = Only(kDeviceTypeDrum);
    ASSERT_TRUE(drum);
    EXPECT_EQ(drum->GetInstance(), 2);
    EXPECT_EQ(Only(kDeviceTypeRPM)->GetInstance(), 1);
    EXPECT_EQ(manager->GetCANExtModulesByType(241, list), 1);
    EXPECT_TRUE(list.empty());
    // Each module connected through the gateway: its node saw the request.
    EXPECT_FALSE(drumNode.ReceivedRequests().empty());
    EXPECT_FALSE(rpmNode.ReceivedRequests().empty());

    // USB modules come first.
    ASSERT_EQ(manager->GetModules(list), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->GetModuleKind(), kModuleKindCom);
    EXPECT_EQ(manager->GetModulesByKind(kModuleKindDrum, list), 0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(manager->GetModulesByKind(kModuleKindAtmo, list), 0);
    EXPECT_TRUE(list.empty());

    // The load control was told the instances: the drum's for speed and
    // torque, the engine-speed module's for engine speed.
    LoadControl *load = manager->GetLoadControl();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->GetChannelSettings(0).Channel >> 4, 2);
    EXPECT_EQ(load->GetChannelSettings(2).Channel >> 4, 2);
    EXPECT_EQ(load->GetChannelSettings(1).Channel >> 4, 1);
}

TEST_F(HardwareManagerTest, AnnouncementsThatCameWhileAMessageTookLongerThanTheWindowAreKept)
{
    ASSERT_EQ(manager->ScanHIDDevices(), 1);
    // A message handled while the scan waits (a window taking a device in)
    // outlasts the announcement window: the announcements that came meanwhile
    // used to be left unread, and the dyno's modules were missed at the start.
    QTimer::singleShot(0, [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_EQ(manager->ScanCANExtModules(), 2);
    EXPECT_TRUE(Only(kDeviceTypeDrum));
    EXPECT_TRUE(Only(kDeviceTypeRPM));
}

TEST_F(HardwareManagerTest, NoGatewayMeansNoBusScan)
{
    gateway.Unplug();
    EXPECT_EQ(manager->ScanHIDDevices(), 0);
    EXPECT_EQ(manager->ScanCANExtModules(), 0);
    HardwareManager::ModuleList list;
    EXPECT_EQ(manager->GetModules(list), 1);
}

TEST_F(HardwareManagerTest, UnplugAndReplugGatewayBringsTheUsersChannelChoiceBack)
{
    StartUp();
    // A first start has the drum's speed on; the user's choice is the
    // second drum's speed instead.
    EXPECT_TRUE(LiveChannel(kModuleKindDrum, 1)->IsActive());
    LiveChannel(kModuleKindDrum, 1)->SetActive(false);
    LiveChannel(kModuleKindDrum, 2)->SetActive(true);
    const std::string path = gateway.Path();

    gateway.Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }));
    const WindowMessage &removed = messages.received.back();
    EXPECT_EQ(removed.wParam, kMakerVendorID);
    EXPECT_EQ(removed.lParam, kProductCom);
    // The dyno modules are disconnected and dropped; the gateway stays,
    // disconnected, and is no longer found by its ids.
    EXPECT_EQ(CANCount(), 0u);
    EXPECT_EQ(FakeDrum::s_live.load(), 0);
    EXPECT_EQ(FakeRPM::s_live.load(), 0);
    EXPECT_EQ(LiveChannel(kModuleKindDrum, 2), nullptr);
    HardwareManager::ModuleList list;
    ASSERT_EQ(manager->GetUSBModules(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0]->IsConnected());
    EXPECT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductCom, list), 1);
    EXPECT_EQ(manager->GetUSBModulesByPath(path, list), 1);

    ASSERT_TRUE(gateway.PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 1; }, 10000));
    const WindowMessage &arrived = messages.received.back();
    EXPECT_EQ(arrived.wParam, kMakerVendorID);
    EXPECT_EQ(arrived.lParam, kProductCom);
    // The new gateway host replaced the old one and found both modules again.
    ASSERT_EQ(manager->GetUSBModules(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]->IsConnected());
    EXPECT_EQ(CANCount(), 2u);
    ASSERT_NE(LiveChannel(kModuleKindDrum, 2), nullptr);
    EXPECT_TRUE(LiveChannel(kModuleKindDrum, 2)->IsActive());
    EXPECT_FALSE(LiveChannel(kModuleKindDrum, 1)->IsActive());
}

TEST_F(HardwareManagerTest, LoadControlReachesTheConnectedGatewayUntilItGoes)
{
    // The load control was never given the gateway: nothing it did reached
    // the dyno, not even the switch-off when the program closed.
    LoadControl *load = manager->GetLoadControl();
    EXPECT_FALSE(load->GetGateway());
    StartUp();
    HardwareManager::ModuleList list;
    ASSERT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductCom, list), 0);
    ASSERT_TRUE(load->GetGateway());
    EXPECT_EQ(load->GetGateway().Get(), dynamic_cast<DeviceCom *>(list[0].Get()));

    auto lastState = [&]() -> std::vector<uint8_t> {
        const auto commands = gateway.LoadControlCommands();
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->Code == 34)
                return it->Payload;
        return {};
    };
    gateway.ClearRecorded();
    load->SetLoadControlOn(true);
    const std::vector<uint8_t> on = lastState();
    ASSERT_EQ(on.size(), 12u);
    EXPECT_EQ(on[0], 0x01); // on, value 100
    EXPECT_EQ(on[1], 0x64);

    // The gateway goes: the load control lets it go too.
    gateway.Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }));
    EXPECT_FALSE(load->GetGateway());

    // It comes back: the new host is the load control's gateway.
    ASSERT_TRUE(gateway.PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 1; }, 10000));
    ASSERT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductCom, list), 0);
    EXPECT_EQ(load->GetGateway().Get(), dynamic_cast<DeviceCom *>(list[0].Get()));

    // At shut-down control is switched off in the gateway.
    gateway.ClearRecorded();
    list.clear();
    manager.reset();
    core.hardware = nullptr;
    const std::vector<uint8_t> off = lastState();
    ASSERT_EQ(off.size(), 12u);
    EXPECT_EQ(off[0], 0x00);
    EXPECT_EQ(off[1], 0x64);
}

TEST_F(HardwareManagerTest, UsbArrivalNoLongerResetsTheUsersDynoChannelChoices)
{
    StartUp();
    // The user switches one drum channel on after start-up; nothing has been
    // saved for the drum yet. The rescan that follows a USB arrival used to
    // bring a fresh drum host up with every channel as at a first start.
    LiveChannel(kModuleKindDrum, 1)->SetActive(false);
    LiveChannel(kModuleKindDrum, 3)->SetActive(true);
    IModule *before = Only(kDeviceTypeDrum).Get();

    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    ASSERT_TRUE(fuel->PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 1; }, 10000));
    EXPECT_EQ(messages.received.back().lParam, kProductKR5Moto);

    SmartPointer<IModule> after = Only(kDeviceTypeDrum);
    ASSERT_TRUE(after);
    EXPECT_NE(after.Get(), before); // a new host object
    EXPECT_EQ(FakeDrum::s_live.load(), 1);
    EXPECT_TRUE(LiveChannel(kModuleKindDrum, 3)->IsActive());
    EXPECT_FALSE(LiveChannel(kModuleKindDrum, 1)->IsActive());

    HardwareManager::ModuleList list;
    EXPECT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductKR5Moto, list), 0);
    manager.reset();
    fuel.reset();
}

TEST_F(HardwareManagerTest, DeviceArrivingDuringBusScanIsHandledAfterIt)
{
    ASSERT_EQ(manager->ScanHIDDevices(), 1);
    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    bool sawQueued = false;
    // While the scan waits for announcements, a fuel module arrives and the
    // gateway being scanned is pulled out. Handling either inside the scan
    // used to free the gateway the scan was walking.
    QTimer::singleShot(0, [&] {
        fuel->PlugIn(bus);
        gateway.Unplug();
        QCoreApplication::processEvents(); // delivers both notifications now
        HardwareManager::ModuleList list;
        manager->GetUSBModules(list);
        sawQueued = manager->IsScanning() && list.size() == 1 && list[0]->IsConnected() &&
                    messages.received.empty();
    });
    manager->ScanCANExtModules();
    EXPECT_TRUE(sawQueued);
    EXPECT_FALSE(manager->IsScanning());

    // After the scan: the fuel module is registered, the gateway disconnected,
    // nothing remains behind it, and both messages went out in order.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.received.size() == 2; }));
    EXPECT_EQ(messages.received[0].message, WM_USB_DEVICE_ARRIVED);
    EXPECT_EQ(messages.received[1].message, WM_USB_DEVICE_REMOVED);
    HardwareManager::ModuleList list;
    EXPECT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductKR5Moto, list), 0);
    EXPECT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductCom, list), 1);
    EXPECT_EQ(CANCount(), 0u);
    manager.reset();
    fuel.reset();
}

TEST_F(HardwareManagerTest, BootLoaderArrivalIsLeftAlone)
{
    std::unique_ptr<SimulatedHIDDevice> loader(NewFuelDevice(kProductKR5MotoBootLoader));
    ASSERT_TRUE(loader->PlugIn(bus));
    hxrtest::WaitFor([] { return false; }, 300);
    HardwareManager::ModuleList list;
    EXPECT_EQ(manager->GetUSBModules(list), 1);
    EXPECT_TRUE(messages.received.empty());
    // The start-up scan does offer it.
    EXPECT_EQ(manager->ScanHIDDevices(), 2);
    EXPECT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductKR5MotoBootLoader, list), 0);
    manager.reset();
}

TEST_F(HardwareManagerTest, FuelModuleFirmwareLevelDecidesRegistration)
{
    {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(HardwareManager::kSettingsKey, true));
        registry.WriteString(HardwareManager::kFirmwareAddressValue, "https://updates.example/hxr");
    }
    struct Case {
        uint32_t level;
        int failingReads;
        uint16_t result;
        bool registered, connected;
        const char *caption;
    };
    const Case cases[] = {
        {1, 0, 0, true, true, nullptr},
        {1, 1, 0, true, true, nullptr}, // the retry succeeds
        {2, 0, 1, false, false, "Warning!"},
        {1, 2, 0, true, false, "Error!"},
    };
    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    ASSERT_TRUE(fuel->PlugIn(bus));
    HIDDeviceInfo info{kProductKR5Moto, kMakerVendorID, fuel->Path()};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", failing reads " << c.failingReads);
        notifier.shown.clear();
        for (HardwareManager::ModuleList list; manager->GetUSBModules(list) == 0;)
            manager->RemoveUSBModule(list[0].Get());
        FakeFuelModule::s_level = c.level;
        FakeFuelModule::s_failingReads = c.failingReads;

        EXPECT_EQ(manager->AddHIDModule(info), c.result);
        HardwareManager::ModuleList list;
        EXPECT_EQ(manager->GetUSBModules(list) == 0, c.registered);
        if (c.registered)
            EXPECT_EQ(list[0]->IsConnected(), c.connected);
        if (!c.caption) {
            EXPECT_TRUE(notifier.shown.empty());
            continue;
        }
        ASSERT_EQ(notifier.shown.size(), 1u);
        EXPECT_EQ(notifier.shown[0].first, c.caption);
        if (c.level > 1)
            EXPECT_EQ(notifier.shown[0].second, "New firmware is incompatible with current software.\r\n\r\n"
                                                "Please check for updates at https://updates.example/hxr");
        else
            EXPECT_EQ(notifier.shown[0].second,
                      "Failed comunicating with device.\r\n\r\nPlease remove then replug your device to the USB.");
    }
    EXPECT_EQ(FakeFuelModule::s_live.load(), 1); // only the last, registered one
    manager.reset();
    EXPECT_EQ(FakeFuelModule::s_live.load(), 0);
}

// A fuel module whose firmware level cannot be read was reported twice: once
// by its arrival notice and once more by the scan that offered it again.
TEST_F(HardwareManagerTest, AnUnreadableFirmwareLevelIsReportedOnceForADevice)
{
    FakeFuelModule::s_failingReads = 1000;
    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    ASSERT_TRUE(fuel->PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !notifier.shown.empty(); }, 10000));
    manager->ScanHIDDevices();
    manager->AddHIDModule({kProductKR5Moto, kMakerVendorID, fuel->Path()});
    QCoreApplication::processEvents();
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].first, "Error!");

    // Removed and plugged in again it is reported again.
    fuel->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }));
    ASSERT_TRUE(fuel->PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return notifier.shown.size() == 2; }, 10000));
    FakeFuelModule::s_failingReads = 0;
    manager.reset();
}

TEST_F(HardwareManagerTest, FirmwareWarningEndsAfterAtWithoutAnAddress)
{
    EXPECT_EQ(HardwareManager::FirmwareWebAddress(), "");
    FakeFuelModule::s_level = 3;
    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    ASSERT_TRUE(fuel->PlugIn(bus));
    EXPECT_EQ(manager->AddHIDModule({kProductKR5Moto, kMakerVendorID, fuel->Path()}), 1);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].second,
              "New firmware is incompatible with current software.\r\n\r\nPlease check for updates at ");
    manager.reset();
}

TEST_F(HardwareManagerTest, FuelModuleReplugReplacesItsHostAndRestoresItsChoices)
{
    std::unique_ptr<SimulatedHIDDevice> fuel(NewFuelDevice());
    ASSERT_TRUE(fuel->PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 1; }, 10000));
    LiveChannel(3, 1)->SetActive(true);

    fuel->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_REMOVED) == 1; }));
    EXPECT_EQ(messages.received.back().lParam, kProductKR5Moto);
    ASSERT_TRUE(fuel->PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return messages.Count(WM_USB_DEVICE_ARRIVED) == 2; }, 10000));

    HardwareManager::ModuleList list;
    ASSERT_EQ(manager->GetUSBModulesByID(kMakerVendorID, kProductKR5Moto, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(FakeFuelModule::s_live.load(), 1);
    ASSERT_NE(LiveChannel(3, 1), nullptr);
    EXPECT_TRUE(LiveChannel(3, 1)->IsActive());
    EXPECT_FALSE(LiveChannel(3, 2)->IsActive());
    manager.reset();
}

TEST_F(HardwareManagerTest, QueriesByPathAndIdentifier)
{
    StartUp();
    HardwareManager::ModuleList list;
    std::string path = gateway.Path();
    for (char &c : path)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(manager->GetUSBModulesByPath(path, list), 0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(manager->GetUSBModulesByPath("/dev/none", list), 1);
    EXPECT_EQ(manager->GetUSBModulesByPath("", list), 1);

    KVGUID zero; // every gateway has the all-zero identifier
    zero.SetText("00000000000000000000000000000000");
    EXPECT_EQ(manager->GetUSBModulesByGUID(zero, list), 0);
    KVGUID drum;
    drum.SetText(hwtest::GuidText(kDeviceTypeDrum));
    EXPECT_EQ(manager->GetCANExtModulesByGUID(drum, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetModuleKind(), kModuleKindDrum);
    EXPECT_EQ(manager->GetUSBModulesByGUID(drum, list), 1);

    // RemoveGatewayModules refuses a module that is no gateway.
    SmartPointer<IModule> rpm = Only(kDeviceTypeRPM);
    EXPECT_EQ(manager->RemoveGatewayModules(rpm.Get()), 4);
    EXPECT_EQ(manager->RemoveCANExtModule(rpm.Get()), 0);
    EXPECT_EQ(manager->RemoveCANExtModule(rpm.Get()), 1);
}

TEST(HardwareManagerSimulatedBus, PopulatedBusHoldsTheGatewayAndTheInjectionController)
{
    const char *saved = std::getenv("HXR_HID");
    const std::string savedValue = saved ? saved : "";
    unsetenv("HXR_HID");
    EXPECT_EQ(PopulateSimulatedBus(), nullptr); // only when the simulated bus is chosen

    setenv("HXR_HID", "simulated", 1);
    SimulatedGateway *gateway = PopulateSimulatedBus();
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(PopulateSimulatedBus(), gateway);
    EXPECT_EQ(GetPopulatedGateway(), gateway);
    // The gateway and one fuel-injection controller: a single fuel device,
    // which the map editor connects without asking which one to use.
    EXPECT_EQ(SimulatedHidBus::Global().Enumerate(kMakerVendorID, 0xFFFF).size(), 2u);
    {
        FakeCore core;
        ChannelFactory channels;
        core.channelFactory = &channels;
        HardwareManager manager;
        manager.RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, {kProductCom}));
        EXPECT_EQ(manager.ScanHIDDevices(), 2); // devices found; only the gateway has a factory here
        HardwareManager::ModuleList list;
        EXPECT_EQ(manager.GetUSBModulesByID(kMakerVendorID, kProductCom, list), 0);
        EXPECT_EQ(manager.ScanCANExtModules(), 0); // no CAN-extension factories registered
    }
    DepopulateSimulatedBus();
    EXPECT_EQ(GetPopulatedGateway(), nullptr);
    EXPECT_TRUE(SimulatedHidBus::Global().Enumerate(kMakerVendorID, 0xFFFF).empty());
    if (saved)
        setenv("HXR_HID", savedValue.c_str(), 1);
    else
        unsetenv("HXR_HID");
}
