#pragma once

#include <cstdint>

#include "core/Plugin.h"
#include "core/PluginCreator.h"

class TKVForm;

// The part the three view plug-ins share: Open makes the view window, Close
// deletes it. The guard's object slot is the window pointer, so other code
// reaches the live window only while the plug-in's item is open.
class PLAppView : public Plugin {
public:
    PLAppView(const PluginInfo &creatorInfo, PluginItem *item);
    // The manager closes a plug-in before it destroys it; one destroyed while
    // open still takes its window with it.
    ~PLAppView() override;

    // 0 when the window exists (a second Open changes nothing); 1 when no
    // window could be made, so the manager frees the slot again.
    uint16_t Open() override;
    void Close() override;

    // The view window while open; null otherwise.
    TKVForm *window = nullptr;

protected:
    // The kind's window, owned by the plug-in from then on; null when the
    // kind has none.
    virtual TKVForm *CreateWindow() = 0;
};

// A view kind's creator: its name, the window type mask, its identifier and
// at most three plug-ins at once.
template <class P> class TAppViewCreator : public TPluginCreator<P> {
public:
    static constexpr int32_t kMaximumInstances = 3;

    TAppViewCreator(const char *name, const char *identifier)
    {
        this->info.name = name;
        this->info.type = PluginInfo::kTypeWindow;
        this->info.identifier.SetText(identifier);
        this->maximumInstances = kMaximumInstances;
        this->liveInstances = 0;
    }
};
