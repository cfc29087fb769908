#pragma once

#include <cstdint>

#include "core/PluginInfo.h"
#include "core/PluginItem.h"

class Plugin;

// The factory of one plug-in kind; built and owned by the main window and
// registered with the plug-in manager.
class PluginCreator {
public:
    PluginCreator() = default;
    virtual ~PluginCreator() = default;
    PluginCreator(const PluginCreator &) = delete;
    PluginCreator &operator=(const PluginCreator &) = delete;

    // A new plug-in bound to the item, or null when the maximum is reached.
    virtual Plugin *CreatePlugin(PluginItem *item) { return nullptr; }
    // Deletes a plug-in of this kind and lowers the live count: 0; 1 when the
    // plug-in is not of this kind.
    virtual uint16_t DestroyPlugin(Plugin *plugin) { return 0; }

    PluginInfo info;
    int32_t maximumInstances = -1; // -1: unlimited
    int32_t liveInstances = 0;

protected:
    bool AtMaximum() const { return maximumInstances >= 0 && liveInstances >= maximumInstances; }
};

// A creator for a plug-in class P constructed as P(creatorInfo, item).
template <class P> class TPluginCreator : public PluginCreator {
public:
    Plugin *CreatePlugin(PluginItem *item) override
    {
        if (AtMaximum())
            return nullptr;
        ++liveInstances;
        return new P(info, item);
    }
    uint16_t DestroyPlugin(Plugin *plugin) override
    {
        P *own = dynamic_cast<P *>(plugin);
        if (!own)
            return 1;
        delete own;
        --liveInstances;
        return 0;
    }
};
