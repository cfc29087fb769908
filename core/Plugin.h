#pragma once

#include <cstdint>

#include "core/PluginInfo.h"

// The base of an open plug-in. A concrete plug-in binds its guard in its
// constructor: ThreadObject::SetObject with the member that will hold its
// window, ThreadObject::SetItem with the item it was created for.
class Plugin {
public:
    // Copies name, type and identifier of the creator's record; the instance
    // is the plug-in itself, with a fresh instance id.
    explicit Plugin(const PluginInfo &creatorInfo);
    virtual ~Plugin() = default;
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // 0 when the plug-in's object (its window) was created.
    virtual uint16_t Open() = 0;
    // Deletes that object.
    virtual void Close() = 0;

    int32_t opened = 0;
    PluginInfo info;
};
