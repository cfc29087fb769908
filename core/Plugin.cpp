/*
 * Fills a new plug-in's record from its creator's and numbers it.
 */
#include "core/Plugin.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_nextInstanceId{1};
}

Plugin::Plugin(const PluginInfo &creatorInfo)
{
    info.name = creatorInfo.name;
    info.type = creatorInfo.type;
    PluginInfo copy(creatorInfo);
    info.identifier = copy.identifier;
    info.instance = this;
    uint32_t id = g_nextInstanceId.fetch_add(1);
    // The counter wraps to 0, which marks a creator's record.
    if (id == 0)
        id = g_nextInstanceId.fetch_add(1);
    info.instanceId = id;
}
