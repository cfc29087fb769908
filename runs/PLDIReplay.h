#pragma once

#include <cstdint>

#include "core/Plugin.h"
#include "core/PluginCreator.h"

class DIReplay;

// The replay packaged as a data-intercept plug-in: Open creates its DIReplay,
// Close deletes it (and with it every replayed channel). The intercept is
// reached through the plug-in's guard, only while the plug-in is open.
class PLDIReplay : public Plugin {
public:
    PLDIReplay(const PluginInfo &creatorInfo, PluginItem *item);
    // The manager closes a plug-in before destroying it.
    ~PLDIReplay() override;

    // 0; a second Open while open changes nothing.
    uint16_t Open() override;
    void Close() override;

    DIReplay *GetReplay() const { return m_replay; }

private:
    DIReplay *m_replay = nullptr;
};

// The replay's creator, registered by the main window among its built-in
// creators; no instance limit.
class PLC_DIReplay : public TPluginCreator<PLDIReplay> {
public:
    static constexpr const char *kName = "DIREplay";
    static constexpr const char *kIdentifier = "CDA80267D3DCBF4DAE47D62A023FA0FB";

    PLC_DIReplay();
};
