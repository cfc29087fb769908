#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "hardware/IModule.h"

// The one registry of hardware, owned by the core object: the live USB and
// CAN-extension modules and sixteen saved channel lists that remember which
// channels of a module the user had chosen. User-interface thread; callers
// on other paths hold the core's lock.
class HardwareManager {
public:
    static constexpr int kSavedListCount = 16;
    using ModuleList = std::vector<SmartPointer<IModule>>;

    HardwareManager();
    ~HardwareManager();
    HardwareManager(const HardwareManager &) = delete;
    HardwareManager &operator=(const HardwareManager &) = delete;

    // Every USB module, then every CAN-extension module; 1 when there are none.
    uint16_t GetModules(ModuleList &out) const;
    uint16_t GetUSBModules(ModuleList &out) const;
    uint16_t GetCANExtModules(ModuleList &out) const;

    void AddUSBModule(const SmartPointer<IModule> &module) { m_usbModules.push_back(module); }
    void AddCANExtModule(const SmartPointer<IModule> &module) { m_canModules.push_back(module); }
    // 0 when an entry holding the module was dropped, 1 when none.
    uint16_t RemoveUSBModule(IModule *module);
    uint16_t RemoveCANExtModule(IModule *module);

    // Stores the module's active channel choices in a saved list.
    void UpdateSaveChanInfo(IModule *module);
    // Re-activates a newly connected module's channels from its saved list.
    void CheckSavedChanInfo(IModule *module);

    // A saved list slot: null when unused. The lists own their channel copies.
    KVListT<GenericChannel> *SavedList(int slot) const;
    // Takes a copy into the first list whose first channel has its kind, or
    // into a new list in a free slot met first; empty lists are passed over.
    // False (the copy not taken) when neither exists.
    bool AddSavedChannel(GenericChannel *copy);

private:
    void FindModuleChannels(IModule *module, KVListT<GenericChannel> &found, const char *label) const;
    KVListT<GenericChannel> *SavedListOf(const GenericChannel *first) const;

    std::array<KVListT<GenericChannel> *, kSavedListCount> m_saved{};
    ModuleList m_canModules;
    ModuleList m_usbModules;
};
