#pragma once

#include <cstdint>

#include "core/KVList.h"
#include "core/PluginCreator.h"
#include "core/PluginInfo.h"
#include "core/PluginItem.h"

class Plugin;

// Opens, finds and closes plug-ins by their kind's identifier. Opening and
// closing run on the user-interface thread; other threads reach a plug-in's
// object only through a copy of its guard.
class PluginManager {
public:
    PluginManager() = default;
    ~PluginManager();
    PluginManager(const PluginManager &) = delete;
    PluginManager &operator=(const PluginManager &) = delete;

    // The creator stays owned by the caller. A null creator is ignored.
    uint16_t RegisterCreator(PluginCreator *creator);

    // Empties the list (without deleting) and fills it with new copies, in
    // registration order; the caller deletes the copies.
    uint16_t EnumerateCreators(KVListT<PluginInfo> *list, uint16_t mask);
    // Adds new copies of the open plug-ins' records, in the order opened.
    uint16_t EnumerateOpen(KVListT<PluginInfo> *list, uint16_t mask);
    uint16_t EnumerateOpenByGUID(KVListT<PluginInfo> *list, const KVGUID &identifier);

    // 0 opened; 1 no creator; 2 the creator made none; 3 it failed to open.
    uint16_t OpenPlugin(const KVGUID &identifier, uint32_t &instanceId, Plugin **object = nullptr);
    uint16_t ClosePlugin(uint32_t instanceId);
    uint16_t CloseAll();
    // 0, or 1 when no open plug-in has that instance id.
    uint16_t GetInfo(uint32_t instanceId, PluginInfo &info);

    PluginCreator *FindCreator(const KVGUID &identifier);
    PluginItem *FindItem(uint32_t instanceId, bool unlink);

    int32_t OpenCount() const { return m_open.Count(); }

private:
    void CloseItem(PluginItem *item, bool useCreator);

    KVListT<PluginCreator> m_creators; // newest first, not owned
    KVListT<PluginItem> m_open;        // newest first
    KVListT<PluginItem> m_closed;      // kept until the manager goes: stale guards still reach them
};
