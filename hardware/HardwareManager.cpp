#include "hardware/HardwareManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include <QCoreApplication>
#include <QTimer>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/ICore.h"
#include "core/KVGUID.h"
#include "core/MessageHandler.h"
#include "hardware/CANExtFrame.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/DeviceCom.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DevicePass.h"
#include "hardware/HIDDeviceEx.h"
#include "hardware/IFuelModuleDevice.h"
#include "hardware/IUserNotifier.h"
#include "hardware/LoadControl.h"
#include "hardware/ModuleIds.h"
#include "hardware/TFrmMessages.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/clock/EventSlices.h"
#include "platform/hid/DeviceChange.h"
#include "platform/hid/HidBackend.h"
#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

HardwareManager::HardwareManager()
    : m_loadControl(std::make_unique<LoadControl>()), m_messages(std::make_unique<TFrmMessages>())
{
    m_messages->SetOnArrival([this](WindowMessage &msg) { OnDeviceArrival(msg); });
    m_messages->SetOnRemoval([this](WindowMessage &msg) { OnDeviceRemoval(msg); });
}

HardwareManager::~HardwareManager()
{
    // Turns load control off in the gateway while it is still connected.
    m_loadControl.reset();
    m_messages.reset();
    m_pending.clear();
    for (auto &module : m_canModules) {
        UpdateSaveChanInfo(module.Get());
        if (module->IsConnected())
            module->Disconnect();
        if (auto *device = dynamic_cast<DeviceCANExt *>(module.Get()))
            device->SetTransport(nullptr);
    }
    m_canModules.clear();
    m_canFactories.clear();
    // A USB module may outlive this list (a window can still hold it): it
    // stops its task here, before the services that task uses go away.
    for (auto &module : m_usbModules)
        if (module && module->IsConnected())
            module->Disconnect();
    m_usbModules.clear();
    m_usbFactories.clear();
    for (auto *&list : m_saved) {
        if (list) {
            list->Clear(true);
            delete list;
            list = nullptr;
        }
    }
}

uint16_t HardwareManager::GetModules(ModuleList &out) const
{
    out = m_usbModules;
    out.insert(out.end(), m_canModules.begin(), m_canModules.end());
    return out.empty() ? 1 : 0;
}

uint16_t HardwareManager::GetUSBModules(ModuleList &out) const
{
    out = m_usbModules;
    return out.empty() ? 1 : 0;
}

uint16_t HardwareManager::GetCANExtModules(ModuleList &out) const
{
    out = m_canModules;
    return out.empty() ? 1 : 0;
}

namespace {

uint16_t RemoveFrom(HardwareManager::ModuleList &list, IModule *module)
{
    auto end = std::remove_if(list.begin(), list.end(), [module](const SmartPointer<IModule> &m) { return m.Get() == module; });
    if (end == list.end())
        return 1;
    list.erase(end, list.end());
    return 0;
}

} // namespace

uint16_t HardwareManager::RemoveUSBModule(IModule *module) { return RemoveFrom(m_usbModules, module); }
uint16_t HardwareManager::RemoveCANExtModule(IModule *module) { return RemoveFrom(m_canModules, module); }

KVListT<GenericChannel> *HardwareManager::SavedList(int slot) const
{
    return slot >= 0 && slot < kSavedListCount ? m_saved[static_cast<size_t>(slot)] : nullptr;
}

void HardwareManager::FindModuleChannels(IModule *module, KVListT<GenericChannel> &found, const char *label) const
{
    ICore *core = GetCore();
    if (!module || !core)
        return;
    ThreadSafeGuard guard(*core, label);
    if (!guard)
        return;
    ChannelFactory *factory = core->GetChannelFactory();
    if (!factory)
        return;
    ChannelID filter;
    filter.Kind = module->GetModuleKind();
    factory->FindMatching(&found, filter, 0);
}

KVListT<GenericChannel> *HardwareManager::SavedListOf(const GenericChannel *first) const
{
    for (KVListT<GenericChannel> *list : m_saved) {
        if (!list || list->Count() == 0)
            continue;
        const GenericChannel *head = list->PeekFirst();
        if (head->ChanID.Kind == first->ChanID.Kind && head->ChanID.Index == first->ChanID.Index)
            return list;
    }
    return nullptr;
}

namespace {

// Whether a saved copy is the choice of that live channel: the same
// parameter id, or the controller's speed of the other firmware generation
// (16 and 22).
bool StandsFor(const GenericChannel &saved, const GenericChannel &live)
{
    const uint32_t sp = saved.ChanID.ParamID, fp = live.ChanID.ParamID;
    return sp == fp || (saved.ChanID.Kind == 2 && live.ChanID.Kind == 2 && sp == 16 && fp == 22) ||
           (sp == 22 && fp == 16);
}

// A copy of a live channel that is chosen, for a saved list; null when it is
// off or replayed. The module's task may still be adding samples (which move
// the running extremes): the copy is taken under the channel's lock.
GenericChannel *ChosenCopy(GenericChannel &live)
{
    std::lock_guard lock(live);
    if (!live.IsActive() || live.IsRecorded())
        return nullptr;
    auto *copy = new GenericChannel;
    copy->Assign(live);
    return copy;
}

} // namespace

void HardwareManager::UpdateSaveChanInfo(IModule *module)
{
    KVListT<GenericChannel> found;
    FindModuleChannels(module, found, "TFrmDeviceManager::UpdateSaveChanInfo");
    if (found.Count() == 0)
        return;
    KVListT<GenericChannel> *list = SavedListOf(found.PeekFirst());
    if (!list) {
        for (auto *&slot : m_saved) {
            if (!slot)
                slot = new KVListT<GenericChannel>;
            if (slot->Count() == 0) {
                list = slot;
                break;
            }
        }
        if (!list)
            return; // sixteen lists of other modules
    }
    // The saved choices in their order: each of a channel the module has now
    // takes that channel's present state; the choices of channels it does not
    // have now stay (a drum whose constants file was refused, a second drum
    // or retarder not fitted this time, another instance of the kind). The
    // channels newly on follow in the module's order.
    std::vector<GenericChannel *> taken;
    std::vector<GenericChannel *> merged;
    while (GenericChannel *saved = list->RemoveFirst()) {
        GenericChannel *live = nullptr;
        for (GenericChannel *c = found.First(); c && !live; c = found.Next())
            if (!c->IsRecorded() && c->ChanID.Kind == saved->ChanID.Kind && c->ChanID.Index == saved->ChanID.Index &&
                StandsFor(*saved, *c))
                live = c;
        if (!live && saved->ChanID.ParamID != kNoChannelChosen) {
            merged.push_back(saved);
            continue;
        }
        delete saved;
        if (live && std::find(taken.begin(), taken.end(), live) == taken.end()) {
            taken.push_back(live);
            if (GenericChannel *copy = ChosenCopy(*live))
                merged.push_back(copy);
        }
    }
    for (GenericChannel *saved : merged)
        list->Add(saved);
    for (GenericChannel *c = found.First(); c; c = found.Next())
        if (std::find(taken.begin(), taken.end(), c) == taken.end())
            if (GenericChannel *copy = ChosenCopy(*c))
                list->Add(copy);
    if (list->Count() == 0) {
        // Every channel switched off is a choice too: it is kept, so that the
        // first start's channels do not come back in its place.
        auto *none = new GenericChannel;
        none->ChanID.Kind = found.PeekFirst()->ChanID.Kind;
        none->ChanID.TypeID = found.PeekFirst()->ChanID.TypeID;
        none->ChanID.Index = found.PeekFirst()->ChanID.Index;
        none->ChanID.ParamID = kNoChannelChosen;
        none->SetActive(false);
        list->Add(none);
    }
    found.Clear(false);
}

namespace {

// The dyno channels on at a first start, by module kind and item: the drums'
// speed, power and torque (each drum's and the totals), the engine speed,
// both air/fuel ratios and lambdas, and the atmosphere with its correction
// factor.
bool IsDefaultDynoChannel(uint16_t kind, uint32_t item)
{
    switch (kind) {
    case kModuleKindDrum:
        return item == DeviceDrum::kItemSpeed1 || item == DeviceDrum::kItemSpeed2 || item == DeviceDrum::kItemPower1 ||
               item == DeviceDrum::kItemPower2 || item == DeviceDrum::kItemTorque1 || item == DeviceDrum::kItemTorque2 ||
               item == DeviceDrum::kItemPower || item == DeviceDrum::kItemTorque;
    case kModuleKindRPM:
        return item == 1;
    case kModuleKindAirfuel:
        return item == 1 || item == 3 || item == 5 || item == 6; // Airfuel 1 and 2, Lambda 1 and 2
    case kModuleKindAtmo:
        return item == 1 || item == 2 || item == 4 || item == 8; // pressure, air temperature, humidity, correction
    default:
        return false;
    }
}

} // namespace

void HardwareManager::CheckSavedChanInfo(IModule *module)
{
    KVListT<GenericChannel> found;
    FindModuleChannels(module, found, "HardwareManager::CheckSavedChanInfo");
    if (found.Count() == 0)
        return;
    KVListT<GenericChannel> *list = SavedListOf(found.PeekFirst());
    if (!list) {
        // A module of a kind no choice was saved for (a first start): the
        // channels a tuner records on a dyno are on.
        for (GenericChannel *c = found.First(); c; c = found.Next())
            if (!c->IsRecorded() && IsDefaultDynoChannel(c->ChanID.Kind, c->ChanID.ParamID))
                c->SetActive(true);
    } else {
        for (GenericChannel *c = found.First(); c; c = found.Next()) {
            if (c->IsRecorded())
                continue;
            for (int32_t i = 0; i < list->Count(); ++i) {
                const GenericChannel *saved = list->Get(i);
                if (StandsFor(*saved, *c)) {
                    if (saved->IsActive())
                        c->SetActive(true);
                    break;
                }
            }
        }
    }
    found.Clear(false);
}

bool HardwareManager::AddSavedChannel(GenericChannel *copy)
{
    for (auto *&slot : m_saved) {
        if (!slot) {
            // A free slot before any list of this kind: a new list there.
            slot = new KVListT<GenericChannel>;
            slot->Add(copy);
            return true;
        }
        if (slot->Count() > 0 && slot->PeekFirst()->ChanID.Kind == copy->ChanID.Kind) {
            slot->Add(copy);
            return true;
        }
        // Empty lists are passed over.
    }
    return false;
}

// ---- factories -------------------------------------------------------------

uint16_t HardwareManager::RegisterUSBFactory(const SmartPointer<IUSBModuleFactory> &factory)
{
    if (!factory)
        return 2;
    const uint16_t vendor = factory->GetVendorID();
    const uint16_t product = factory->GetProductID(0);
    for (const auto &known : m_usbFactories) {
        if (known->Matches(vendor, product))
            return 1;
    }
    m_usbFactories.push_back(factory);
    return 0;
}

uint16_t HardwareManager::RegisterCANExtFactory(const SmartPointer<ICANExtModuleFactory> &factory)
{
    if (!factory)
        return 2;
    const uint16_t type = factory->GetID(0);
    for (const auto &known : m_canFactories) {
        if (known->Matches(type))
            return 1;
    }
    m_canFactories.push_back(factory);
    return 0;
}

std::vector<uint16_t> HardwareManager::GetCANExtFactoryTypes() const
{
    std::vector<uint16_t> types;
    for (const auto &factory : m_canFactories)
        types.push_back(factory->GetID(0));
    return types;
}

SmartPointer<IModule> HardwareManager::CreateUSBModule(uint16_t vendorId, uint16_t productId)
{
    for (const auto &factory : m_usbFactories) {
        if (factory->Matches(vendorId, productId))
            return factory->Create();
    }
    return {};
}

SmartPointer<IModule> HardwareManager::CreateCANExtModule(uint16_t deviceType)
{
    for (const auto &factory : m_canFactories) {
        if (factory->Matches(deviceType))
            return factory->Create();
    }
    return {};
}

// ---- USB modules -----------------------------------------------------------

HardwareManager::ScanScope::ScanScope(HardwareManager &manager) : m_manager(manager)
{
    ++m_manager.m_scanDepth;
}

HardwareManager::ScanScope::~ScanScope()
{
    if (--m_manager.m_scanDepth == 0)
        m_manager.ProcessPendingNotifications();
}

int32_t HardwareManager::ScanHIDDevices()
{
    // Device notices that arrive while a connect lets the event loop run wait
    // until the scan is done.
    const ScanScope scan(*this);
    const std::vector<HIDDeviceInfo> devices = EnumerateVendorHIDDevices();
    for (const HIDDeviceInfo &device : devices) {
        AddHIDModule(device);
        SleepProcessingEvents(kHIDScanPauseMs);
    }
    return static_cast<int32_t>(devices.size());
}

std::string HardwareManager::FirmwareWebAddress()
{
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKeyReadOnly(kSettingsKey) || !registry.ValueExists(kFirmwareAddressValue))
            return {};
        return registry.ReadString(kFirmwareAddressValue);
    } catch (const std::exception &) {
        return {}; // a value of another type: no address
    }
}

namespace {

// The firmware's compatibility level: the second word of the version record
// for the fuel-tuning module, the first word of the information block for
// the other products.
bool ReadFirmwareLevel(IFuelModuleDevice *device, uint16_t productId, uint32_t *level)
{
    if (productId == kProductKR5Moto) {
        uint8_t record[8] = {};
        if (device->ReadVersionRecord(record) != 0)
            return false;
        ByteReader in(record, sizeof record);
        in.Skip(4);
        *level = in.U32();
        return true;
    }
    uint8_t block[32] = {};
    if (device->ReadInfoBlock(block) != 0)
        return false;
    ByteReader in(block, sizeof block);
    *level = in.U32();
    return true;
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// 0: go on registering; 1: incompatible, not to be registered. A module whose
// level can't be read is disconnected but still registered.
uint16_t HardwareManager::CheckFirmware(IModule *module, uint16_t productId)
{
    auto *device = dynamic_cast<IFuelModuleDevice *>(module);
    if (!device)
        return 0;
    uint32_t level = 0;
    bool read = ReadFirmwareLevel(device, productId, &level);
    if (!read) {
        SleepProcessingEvents(kFirmwareRetryMs);
        read = ReadFirmwareLevel(device, productId, &level);
    }
    if (read && level > 1) {
        module->Disconnect();
        GetUserNotifier().ShowMessage(std::string(kFirmwareText) + FirmwareWebAddress(), kFirmwareCaption);
        return 1;
    }
    if (!read) {
        module->Disconnect();
        // The same device offered again (the start-up scan and its own
        // arrival notice) was already reported: it is still registered,
        // disconnected, under its path until it is removed.
        const auto *hid = dynamic_cast<const HIDDeviceEx *>(module);
        bool reported = false;
        for (const auto &held : m_usbModules) {
            const auto *other = dynamic_cast<const HIDDeviceEx *>(held.Get());
            if (other && hid && held.Get() != module && !held->IsConnected() && !hid->DeviceRecord.DevicePath.empty() &&
                other->DeviceRecord.DevicePath == hid->DeviceRecord.DevicePath)
                reported = true;
        }
        if (!reported)
            GetUserNotifier().ShowMessage(kCommunicationText, kCommunicationCaption);
    }
    return 0;
}

// Drops every registered USB module with the identifier except `keep`,
// saving its channel choices and detaching a gateway's dyno modules first.
void HardwareManager::ReplaceUSBModules(const std::string &guid, IModule *keep)
{
    const ModuleList snapshot = m_usbModules;
    for (const auto &old : snapshot) {
        if (old.Get() == keep || old->GetGUIDString() != guid)
            continue;
        if (old->IsConnected()) {
            if (dynamic_cast<DevicePass *>(old.Get()))
                RemoveGatewayModules(old.Get());
            UpdateSaveChanInfo(old.Get());
            old->Disconnect();
        }
        RemoveUSBModule(old.Get());
    }
}

void HardwareManager::RefreshLoadControlGateway()
{
    SmartPointer<DeviceCom> gateway;
    for (auto it = m_usbModules.rbegin(); it != m_usbModules.rend() && !gateway; ++it) {
        if ((*it)->IsConnected())
            it->CastTo(gateway);
    }
    m_loadControl->SetGateway(gateway);
}

uint16_t HardwareManager::AddHIDModule(const HIDDeviceInfo &device)
{
    SmartPointer<IModule> module = CreateUSBModule(device.VendorID, device.ProductID);
    auto *hid = dynamic_cast<HIDDeviceEx *>(module.Get());
    if (!hid)
        return 4;
    hid->DeviceRecord = device;
    // A notice that arrives while the connect lets the event loop run waits
    // until this add is over; it is handled afterwards from the event loop.
    ++m_scanDepth;
    const uint16_t connected = module->Connect();
    --m_scanDepth;
    if (m_scanDepth == 0 && !m_pending.empty() && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock())
                ProcessPendingNotifications();
        });
    if (const uint16_t result = connected)
        return result;
    if (CheckFirmware(module.Get(), device.ProductID) != 0)
        return 1;
    ReplaceUSBModules(module->GetGUIDString(), module.Get());
    m_usbModules.push_back(module);
    RefreshLoadControlGateway();
    CheckSavedChanInfo(module.Get());
    module->AnnounceChannels();
    return 0;
}

// ---- dyno modules behind the gateway ------------------------------------------

int32_t HardwareManager::ScanCANExtModules()
{
    using Clock = std::chrono::steady_clock;
    const ScanScope scan(*this);
    int32_t added = 0;
    // The held references keep every gateway alive while messages are
    // processed, whatever a handler does to the list.
    const ModuleList snapshot = m_usbModules;
    for (const auto &gateway : snapshot) {
        auto *pass = dynamic_cast<DevicePass *>(gateway.Get());
        if (!pass)
            continue;
        pass->SendDiscovery(0);
        std::vector<CANExtFrame> announcements;
        Clock::time_point last = Clock::now();
        while (Clock::now() - last < std::chrono::milliseconds(kAnnouncementWindowMs)) {
            CANExtFrame frame;
            if (pass->ReceiveAnnouncement(&frame, 0, 0) == 0) {
                announcements.push_back(frame);
                last = Clock::now();
                continue;
            }
            SleepProcessingEvents(kScanSleepMs);
        }
        // What arrived while the window's messages were handled (a window
        // taking a device in can take longer than the whole window) arrived
        // within it: left unread, the modules behind the gateway were missed.
        for (CANExtFrame frame; pass->ReceiveAnnouncement(&frame, 0, 0) == 0;)
            announcements.push_back(frame);
        for (const CANExtFrame &announcement : announcements) {
            if (AddCANExtModule(announcement, gateway) == 0)
                ++added;
        }
    }
    return added;
}

uint16_t HardwareManager::AddCANExtModule(const CANExtFrame &announcement, const SmartPointer<IModule> &gateway)
{
    const uint16_t deviceType = announcement.DeviceType();
    SmartPointer<IModule> module = CreateCANExtModule(deviceType);
    auto *device = dynamic_cast<DeviceCANExt *>(module.Get());
    auto *pass = dynamic_cast<DevicePass *>(gateway.Get());
    if (!device || !pass)
        return 4;

    // The module this announcement replaces keeps the user's channel choices
    // only if they are saved before the new module's channels appear.
    for (const auto &old : m_canModules) {
        auto *oldDevice = dynamic_cast<DeviceCANExt *>(old.Get());
        if (oldDevice && oldDevice->GetDeviceType() == deviceType && old->IsConnected())
            UpdateSaveChanInfo(old.Get());
    }

    device->SetTransport(pass);
    device->SetAnnouncement(&announcement);
    if (const uint16_t result = module->Connect()) {
        device->SetTransport(nullptr);
        return result;
    }
    const std::string guid = module->GetGUIDString();
    m_loadControl->AssignInstance(device->GetInstance(), device->GetDeviceType());
    const ModuleList snapshot = m_canModules;
    for (const auto &old : snapshot) {
        if (old->GetGUIDString() != guid)
            continue;
        DetachCANExtModule(old.Get());
        RemoveCANExtModule(old.Get());
    }
    m_canModules.push_back(module);
    CheckSavedChanInfo(module.Get());
    module->AnnounceChannels();
    return 0;
}

void HardwareManager::DetachCANExtModule(IModule *module)
{
    if (module->IsConnected())
        module->Disconnect();
    if (auto *device = dynamic_cast<DeviceCANExt *>(module))
        device->SetTransport(nullptr);
}

uint16_t HardwareManager::RemoveGatewayModules(IModule *gateway)
{
    auto *pass = dynamic_cast<DevicePass *>(gateway);
    if (!pass)
        return 4;
    uint16_t result = 0;
    const ModuleList snapshot = m_canModules;
    for (const auto &module : snapshot) {
        auto *device = dynamic_cast<DeviceCANExt *>(module.Get());
        if (!device) {
            result = 4;
            continue;
        }
        if (device->GetTransport() != pass)
            continue;
        UpdateSaveChanInfo(module.Get());
        DetachCANExtModule(module.Get());
        RemoveCANExtModule(module.Get());
    }
    return result;
}

// ---- device notifications ----------------------------------------------------

HWND HardwareManager::GetMessageWindow() const { return m_messages ? m_messages->Handle() : nullptr; }

// Every notice goes through the queue: a connect that lets the event loop
// run never sees another notice handled in the middle of it.
void HardwareManager::OnDeviceArrival(WindowMessage &msg)
{
    m_pending.push_back({Notification::Arrival, msg});
    ProcessPendingNotifications();
}

void HardwareManager::OnDeviceRemoval(WindowMessage &msg)
{
    m_pending.push_back({Notification::Removal, msg});
    ProcessPendingNotifications();
}

void HardwareManager::ProcessPendingNotifications()
{
    // Nothing runs while a scan is in progress; a drain already running picks
    // up what is appended to the queue.
    if (m_scanDepth > 0 || m_draining)
        return;
    m_draining = true;
    while (!m_pending.empty()) {
        PendingNotification next = std::move(m_pending.front());
        m_pending.pop_front();
        if (next.kind == Notification::Arrival)
            HandleArrival(next.msg);
        else
            HandleRemoval(next.msg);
    }
    m_draining = false;
}

namespace {

const DEV_BROADCAST_DEVICEINTERFACE *DeviceInterface(const WindowMessage &msg)
{
    const auto *broadcast = std::any_cast<DEV_BROADCAST_DEVICEINTERFACE>(&msg.data);
    if (!broadcast || broadcast->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    return broadcast;
}

// The vendor and product of a device path: from the device itself, else from
// the enumeration.
bool ReadAttributes(const std::string &path, HidAttributes &attributes)
{
    HidBackend &backend = GetHidBackend();
    if (std::unique_ptr<HidHandle> handle = backend.Open(path)) {
        if (handle->GetAttributes(attributes))
            return true;
    }
    for (const HidDeviceEntry &entry : backend.Enumerate(kMakerVendorID, 0xFFFF)) {
        if (entry.Path == path) {
            attributes.VendorID = entry.VendorID;
            attributes.ProductID = entry.ProductID;
            return true;
        }
    }
    return false;
}

} // namespace

void HardwareManager::HandleArrival(WindowMessage &msg)
{
    const DEV_BROADCAST_DEVICEINTERFACE *broadcast = DeviceInterface(msg);
    if (!broadcast)
        return;
    HidAttributes attributes;
    if (!ReadAttributes(broadcast->dbcc_name, attributes))
        return;
    // Boot loaders are left to the firmware update that waits for them.
    if (attributes.VendorID != kMakerVendorID ||
        (attributes.ProductID != kProductKR5Auto && attributes.ProductID != kProductKR5Moto &&
         attributes.ProductID != kProductCom))
        return;
    HIDDeviceInfo device;
    device.ProductID = attributes.ProductID;
    device.VendorID = attributes.VendorID;
    device.DevicePath = broadcast->dbcc_name;
    if (AddHIDModule(device) != 0)
        return;
    ScanCANExtModules();
    Post(WM_USB_DEVICE_ARRIVED, device.VendorID, device.ProductID);
}

void HardwareManager::HandleRemoval(WindowMessage &msg)
{
    const DEV_BROADCAST_DEVICEINTERFACE *broadcast = DeviceInterface(msg);
    if (!broadcast)
        return;
    ModuleList found;
    if (GetUSBModulesByPath(broadcast->dbcc_name, found) != 0)
        return;
    const SmartPointer<IModule> module = found.front();
    auto *hid = dynamic_cast<HIDDeviceEx *>(module.Get());
    if (!hid)
        return;
    UpdateSaveChanInfo(module.Get());
    hid->DeviceRecord.DevicePath.clear();
    module->Disconnect();
    RemoveGatewayModules(module.Get());
    RefreshLoadControlGateway();
    Post(WM_USB_DEVICE_REMOVED, hid->DeviceRecord.VendorID, hid->DeviceRecord.ProductID);
}

void HardwareManager::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    ICore *core = GetCore();
    if (!core)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(message, wParam, lParam);
}

// ---- queries ---------------------------------------------------------------

uint16_t HardwareManager::GetModulesByKind(uint16_t kind, ModuleList &out) const
{
    out.clear();
    for (const ModuleList *list : {&m_usbModules, &m_canModules}) {
        for (const auto &module : *list) {
            if (module->GetModuleKind() == kind)
                out.push_back(module);
        }
    }
    return 0;
}

uint16_t HardwareManager::GetUSBModulesByID(uint16_t vendorId, uint16_t productId, ModuleList &out) const
{
    out.clear();
    for (const auto &module : m_usbModules) {
        auto *hid = dynamic_cast<HIDDeviceEx *>(module.Get());
        if (hid && module->IsConnected() && hid->DeviceRecord.VendorID == vendorId &&
            hid->DeviceRecord.ProductID == productId)
            out.push_back(module);
    }
    return out.empty() ? 1 : 0;
}

uint16_t HardwareManager::GetCANExtModulesByType(uint16_t deviceType, ModuleList &out) const
{
    out.clear();
    for (const auto &module : m_canModules) {
        auto *device = dynamic_cast<DeviceCANExt *>(module.Get());
        if (device && module->IsConnected() && device->GetDeviceType() == deviceType)
            out.push_back(module);
    }
    return out.empty() ? 1 : 0;
}

namespace {

uint16_t ByGUID(const HardwareManager::ModuleList &list, const KVGUID &guid, HardwareManager::ModuleList &out)
{
    out.clear();
    for (const auto &module : list) {
        if (module->GetGUIDString() == guid.GetText())
            out.push_back(module);
    }
    return out.empty() ? 1 : 0;
}

} // namespace

uint16_t HardwareManager::GetUSBModulesByGUID(const KVGUID &guid, ModuleList &out) const
{
    return ByGUID(m_usbModules, guid, out);
}

uint16_t HardwareManager::GetCANExtModulesByGUID(const KVGUID &guid, ModuleList &out) const
{
    return ByGUID(m_canModules, guid, out);
}

uint16_t HardwareManager::GetUSBModulesByPath(const std::string &path, ModuleList &out) const
{
    out.clear();
    if (path.empty())
        return 1; // the path of a removed device is cleared
    const std::string wanted = Upper(path);
    for (const auto &module : m_usbModules) {
        auto *hid = dynamic_cast<HIDDeviceEx *>(module.Get());
        if (hid && Upper(hid->DeviceRecord.DevicePath) == wanted)
            out.push_back(module);
    }
    return out.empty() ? 1 : 0;
}
