#pragma once

#include <cstdint>

#include "core/Plugin.h"
#include "core/PluginCreator.h"

class TKVForm;

// The map editor offered as a window plug-in: at most one editor at a time.
class PLC_AppTrimbay : public PluginCreator {
public:
    static constexpr const char *kGUIDText = "5648B37FCA1C7B42ABF5D052AFF273D4";

    PLC_AppTrimbay();
    Plugin *CreatePlugin(PluginItem *item) override;
    uint16_t DestroyPlugin(Plugin *plugin) override;
};

// One open map editor. Its guard's object slot is the window pointer, so the
// main window reaches the live editor through the plug-in's record.
class PLTB : public Plugin {
public:
    PLTB(const PluginInfo &creatorInfo, PluginItem *item);
    ~PLTB() override;

    uint16_t Open() override;
    void Close() override;

    // The editor while open; null otherwise.
    TKVForm *window = nullptr;
};
