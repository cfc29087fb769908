#include "hardware/HardwareManager.h"

#include <algorithm>

#include "core/ChannelFactory.h"
#include "core/ICore.h"

HardwareManager::HardwareManager() = default;

HardwareManager::~HardwareManager()
{
    for (auto &module : m_canModules) {
        UpdateSaveChanInfo(module.Get());
        if (module->IsConnected())
            module->Disconnect();
    }
    m_canModules.clear();
    m_usbModules.clear(); // USB modules disconnect in their own destructors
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

void HardwareManager::UpdateSaveChanInfo(IModule *module)
{
    KVListT<GenericChannel> found;
    FindModuleChannels(module, found, "TFrmDeviceManager::UpdateSaveChanInfo");
    if (found.Count() == 0)
        return;
    KVListT<GenericChannel> *list = SavedListOf(found.PeekFirst());
    if (list) {
        list->Clear(true);
    } else {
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
    for (GenericChannel *c = found.First(); c; c = found.Next()) {
        if (!c->IsActive() || c->IsRecorded())
            continue;
        auto *copy = new GenericChannel;
        copy->Assign(*c);
        list->Add(copy);
    }
    found.Clear(false);
}

void HardwareManager::CheckSavedChanInfo(IModule *module)
{
    KVListT<GenericChannel> found;
    FindModuleChannels(module, found, "HardwareManager::CheckSavedChanInfo");
    if (found.Count() == 0)
        return;
    KVListT<GenericChannel> *list = SavedListOf(found.PeekFirst());
    if (list) {
        for (GenericChannel *c = found.First(); c; c = found.Next()) {
            if (c->IsRecorded())
                continue;
            for (int32_t i = 0; i < list->Count(); ++i) {
                const GenericChannel *saved = list->Get(i);
                const uint32_t sp = saved->ChanID.ParamID, fp = c->ChanID.ParamID;
                const bool same = sp == fp || (saved->ChanID.Kind == 2 && c->ChanID.Kind == 2 && sp == 16 && fp == 22) ||
                                  (sp == 22 && fp == 16);
                if (same) {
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
