#include "core/PluginManager.h"

#include <vector>

#include "core/Plugin.h"

PluginManager::~PluginManager()
{
    // Plug-ins still open were not closed by the core. Their creators may be
    // gone already (the main window owns them), so these are closed and
    // deleted without them.
    while (PluginItem *item = m_open.RemoveFirst())
        CloseItem(item, false);
    m_closed.Clear(true);
    m_creators.Clear(false);
}

uint16_t PluginManager::RegisterCreator(PluginCreator *creator)
{
    if (creator)
        m_creators.AddFirst(creator);
    return 0;
}

uint16_t PluginManager::EnumerateCreators(KVListT<PluginInfo> *list, uint16_t mask)
{
    if (!list || m_creators.Count() == 0)
        return 0;
    list->Clear(false);
    // The creators list is newest first; registration order is from its tail.
    for (int32_t i = m_creators.Count() - 1; i >= 0; --i) {
        PluginCreator *c = m_creators.Get(i);
        if (c->info.type & mask)
            list->Add(new PluginInfo(c->info));
    }
    return 0;
}

uint16_t PluginManager::EnumerateOpen(KVListT<PluginInfo> *list, uint16_t mask)
{
    if (!list)
        return 0;
    for (int32_t i = m_open.Count() - 1; i >= 0; --i) {
        PluginItem *item = m_open.Get(i);
        if (item->plugin && (item->plugin->info.type & mask))
            list->Add(new PluginInfo(item->plugin->info));
    }
    return 0;
}

uint16_t PluginManager::EnumerateOpenByGUID(KVListT<PluginInfo> *list, const KVGUID &identifier)
{
    if (!list)
        return 0;
    for (int32_t i = m_open.Count() - 1; i >= 0; --i) {
        PluginItem *item = m_open.Get(i);
        if (item->plugin && item->plugin->info.identifier.GetText() == identifier.GetText())
            list->Add(new PluginInfo(item->plugin->info));
    }
    return 0;
}

PluginCreator *PluginManager::FindCreator(const KVGUID &identifier)
{
    for (PluginCreator *c = m_creators.First(); c; c = m_creators.Next())
        if (c->info.identifier.GetText() == identifier.GetText())
            return c;
    return nullptr;
}

PluginItem *PluginManager::FindItem(uint32_t instanceId, bool unlink)
{
    for (PluginItem *item = m_open.First(); item; item = m_open.Next()) {
        if (item->plugin && item->plugin->info.instanceId == instanceId) {
            if (unlink)
                m_open.RemoveCurrent();
            return item;
        }
    }
    return nullptr;
}

uint16_t PluginManager::OpenPlugin(const KVGUID &identifier, uint32_t &instanceId, Plugin **object)
{
    instanceId = 0;
    if (object)
        *object = nullptr;
    PluginCreator *creator = FindCreator(identifier);
    if (!creator)
        return 1;
    auto *item = new PluginItem;
    Plugin *plugin = creator->CreatePlugin(item);
    if (!plugin) {
        delete item;
        return 2;
    }
    item->plugin = plugin;
    // Open while the item is marked open, so the plug-in's own guard works
    // during Open; a failure undoes everything it made and frees its slot.
    item->open = 1;
    if (plugin->Open() != 0) {
        item->open = 0;
        plugin->Close();
        creator->DestroyPlugin(plugin);
        delete item;
        return 3;
    }
    plugin->opened = 1;
    m_open.AddFirst(item);
    instanceId = plugin->info.instanceId;
    if (object)
        *object = plugin;
    return 0;
}

void PluginManager::CloseItem(PluginItem *item, bool useCreator)
{
    Plugin *plugin = item->plugin;
    PluginCreator *creator = plugin && useCreator ? FindCreator(plugin->info.identifier) : nullptr;
    // Waits for any user on another thread that holds a copy of the guard,
    // then marks the item closed: from here on no copy can lock it. The
    // plug-in is closed after the lock is let go: its close takes other
    // locks (a window leaves the core's lists under the core's lock), and
    // the main window takes a plug-in's guard while it holds the core's, so
    // holding the one here while taking the other could deadlock.
    {
        ThreadObject closing;
        closing.SetItem(item);
        const bool locked = closing.Lock("PluginManager");
        item->open = 0;
        if (locked)
            closing.Unlock("PluginManager");
    }
    if (plugin) {
        plugin->Close();
        plugin->opened = 0;
        if (!creator || creator->DestroyPlugin(plugin) != 0)
            delete plugin; // its creator is gone: nobody else would free it
    }
    item->plugin = nullptr;
    m_closed.Add(item);
}

uint16_t PluginManager::ClosePlugin(uint32_t instanceId)
{
    if (PluginItem *item = FindItem(instanceId, true))
        CloseItem(item, true);
    return 0;
}

uint16_t PluginManager::CloseAll()
{
    while (PluginItem *item = m_open.RemoveFirst())
        CloseItem(item, true);
    return 0;
}

uint16_t PluginManager::GetInfo(uint32_t instanceId, PluginInfo &info)
{
    PluginItem *item = FindItem(instanceId, false);
    if (!item || !item->plugin)
        return 1;
    info = item->plugin->info;
    return 0;
}
