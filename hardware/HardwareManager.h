#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "hardware/HIDDevices.h"
#include "hardware/ICANExtModuleFactory.h"
#include "hardware/IModule.h"
#include "hardware/IUSBModuleFactory.h"
#include "platform/clock/EventSlices.h"
#include "platform/messages/Messages.h"

class KVGUID;
class LoadControl;
class TFrmMessages;
struct CANExtFrame;

// The one registry of hardware, owned by the core object: the module
// factories, the live USB modules (fuel modules and gateways) and the
// CAN-extension dyno modules behind the gateway, sixteen saved channel lists
// that remember which channels of a module the user had chosen, the load
// control, and the hidden receiver of HID arrival and removal notifications.
//
// User-interface thread only; the manager does not lock its lists, callers
// on other paths hold the core's lock. The bus scan processes pending window
// messages while it waits for announcements; device notifications that
// arrive meanwhile are queued and handled, in order, after the scan.
class HardwareManager {
public:
    static constexpr int kSavedListCount = 16;
    // The parameter id of the one entry a saved list holds for a module whose
    // channels the user all switched off: no channel has it, and it keeps the
    // empty choice apart from a module kind never chosen for.
    static constexpr uint32_t kNoChannelChosen = 0xFFFFFFFFu;
    using ModuleList = std::vector<SmartPointer<IModule>>;

    // How long the bus scan waits for a further announcement.
    static constexpr uint32_t kAnnouncementWindowMs = 200;
    static constexpr uint32_t kScanSleepMs = 10;
    // Pause after each device the start-up scan offers.
    static constexpr uint32_t kHIDScanPauseMs = 25;
    // Pause before the firmware level is read a second time.
    static constexpr uint32_t kFirmwareRetryMs = 500;

    // The setting that completes the firmware warning: the maker's web
    // address, a text value under the current user's program key. Empty or
    // missing: the sentence ends after "at ".
    static constexpr const char *kSettingsKey = "\\Software\\Velmora Research Inc.\\HXR";
    static constexpr const char *kFirmwareAddressValue = "FirmwareUpdateAddress";

    static constexpr const char *kFirmwareCaption = "Warning!";
    static constexpr const char *kFirmwareText =
        "New firmware is incompatible with current software.\r\n\r\nPlease check for updates at ";
    static constexpr const char *kCommunicationCaption = "Error!";
    static constexpr const char *kCommunicationText =
        "Failed comunicating with device.\r\n\r\nPlease remove then replug your device to the USB.";

    // Creates the load control and the notification receiver: on the
    // user-interface thread, with the HID backend in place.
    HardwareManager();
    ~HardwareManager();
    HardwareManager(const HardwareManager &) = delete;
    HardwareManager &operator=(const HardwareManager &) = delete;

    // 1 when a registered factory already claims the new one's vendor and
    // first product id (the new one is released again), 2 for an empty
    // holder, else 0 with the factory appended.
    uint16_t RegisterUSBFactory(const SmartPointer<IUSBModuleFactory> &factory);
    // The same with the first device type.
    uint16_t RegisterCANExtFactory(const SmartPointer<ICANExtModuleFactory> &factory);
    // The first matching factory's new module; empty when none matches.
    SmartPointer<IModule> CreateUSBModule(uint16_t vendorId, uint16_t productId);
    // The first device type of every registered CAN-extension factory, in
    // registration order.
    std::vector<uint16_t> GetCANExtFactoryTypes() const;
    SmartPointer<IModule> CreateCANExtModule(uint16_t deviceType);

    // Offers every present HID device of the maker to AddHIDModule; answers
    // how many were found.
    int32_t ScanHIDDevices();
    // Discovers the dyno modules behind every registered gateway; answers how
    // many were added.
    int32_t ScanCANExtModules();
    // Creates, connects and registers the module of one USB device: 0; 1
    // incompatible firmware; 4 no module for the device; else Connect's status.
    uint16_t AddHIDModule(const HIDDeviceInfo &device);
    // Creates, attaches, connects and registers the module of one
    // announcement: 0; 4 no module for its device type or the gateway is no
    // frame transport; else Connect's status.
    uint16_t AddCANExtModule(const CANExtFrame &announcement, const SmartPointer<IModule> &gateway);
    // Detaches and drops every dyno module behind the gateway; 4 when it is
    // no frame transport or a listed module is no CAN-extension device.
    uint16_t RemoveGatewayModules(IModule *gateway);

    // Hooks of the notification receiver (WM_DEVICECHANGE).
    void OnDeviceArrival(WindowMessage &msg);
    void OnDeviceRemoval(WindowMessage &msg);

    // Every USB module, then every CAN-extension module; 1 when there are none.
    uint16_t GetModules(ModuleList &out) const;
    // USB then CAN-extension modules of the kind; always 0.
    uint16_t GetModulesByKind(uint16_t kind, ModuleList &out) const;
    uint16_t GetUSBModules(ModuleList &out) const;
    uint16_t GetCANExtModules(ModuleList &out) const;
    // Connected USB modules whose device record has these ids; 1 when none.
    uint16_t GetUSBModulesByID(uint16_t vendorId, uint16_t productId, ModuleList &out) const;
    // Connected dyno modules of the device type; 1 when none.
    uint16_t GetCANExtModulesByType(uint16_t deviceType, ModuleList &out) const;
    // Modules, connected or not, with this identifier; 1 when none.
    uint16_t GetUSBModulesByGUID(const KVGUID &guid, ModuleList &out) const;
    uint16_t GetCANExtModulesByGUID(const KVGUID &guid, ModuleList &out) const;
    // USB modules whose device path equals the path, compared in upper case;
    // 1 when none.
    uint16_t GetUSBModulesByPath(const std::string &path, ModuleList &out) const;

    void AddUSBModule(const SmartPointer<IModule> &module) { m_usbModules.push_back(module); }
    void AddCANExtModule(const SmartPointer<IModule> &module) { m_canModules.push_back(module); }
    // 0 when an entry holding the module was dropped, 1 when none.
    uint16_t RemoveUSBModule(IModule *module);
    uint16_t RemoveCANExtModule(IModule *module);

    // Stores the module's active channel choices in a saved list, in the
    // list's order; the saved choices of channels the module does not have
    // now are kept. A module with none on and nothing else saved keeps a
    // list holding only a kNoChannelChosen entry.
    void UpdateSaveChanInfo(IModule *module);
    // Re-activates a newly connected module's channels from its saved list.
    void CheckSavedChanInfo(IModule *module);

    // A saved list slot: null when unused. The lists own their channel copies.
    KVListT<GenericChannel> *SavedList(int slot) const;
    // Takes a copy into the first list whose first channel has its kind, or
    // into a new list in a free slot met first; empty lists are passed over.
    // False (the copy not taken) when neither exists.
    bool AddSavedChannel(GenericChannel *copy);

    // The one load control, owned here.
    LoadControl *GetLoadControl() const { return m_loadControl.get(); }
    // The receiver registered for device notifications.
    HWND GetMessageWindow() const;
    // True while a bus scan runs (notifications are then queued).
    bool IsScanning() const { return m_scanDepth > 0; }

    // On the user-interface thread, around a scan and the device requests
    // that follow the start-up scan: while one lives, device notices wait
    // and pending non-input events run between device requests and while a
    // request waits for its device, so the window keeps painting; the
    // notices are handled when the outermost one goes.
    class ScanScope {
    public:
        explicit ScanScope(HardwareManager &manager);
        ~ScanScope();
        ScanScope(const ScanScope &) = delete;
        ScanScope &operator=(const ScanScope &) = delete;

    private:
        HardwareManager &m_manager;
        EventSlices m_slices;
    };

    // The firmware warning's web address (the setting above).
    static std::string FirmwareWebAddress();

private:
    enum class Notification { Arrival, Removal };
    struct PendingNotification {
        Notification kind;
        WindowMessage msg;
    };

    void FindModuleChannels(IModule *module, KVListT<GenericChannel> &found, const char *label) const;
    KVListT<GenericChannel> *SavedListOf(const GenericChannel *first) const;
    uint16_t CheckFirmware(IModule *module, uint16_t productId);
    void ReplaceUSBModules(const std::string &guid, IModule *keep);
    // Gives the load control the newest connected gateway, or none.
    void RefreshLoadControlGateway();
    void DetachCANExtModule(IModule *module);
    void ProcessPendingNotifications();
    void HandleArrival(WindowMessage &msg);
    void HandleRemoval(WindowMessage &msg);
    void Post(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<LoadControl> m_loadControl;
    std::array<KVListT<GenericChannel> *, kSavedListCount> m_saved{};
    std::vector<SmartPointer<ICANExtModuleFactory>> m_canFactories;
    ModuleList m_canModules;
    std::vector<SmartPointer<IUSBModuleFactory>> m_usbFactories;
    ModuleList m_usbModules;
    std::unique_ptr<TFrmMessages> m_messages;

    int m_scanDepth = 0;
    // Expires with the manager: a drain queued on the event loop checks it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_draining = false;
    std::deque<PendingNotification> m_pending;
};
