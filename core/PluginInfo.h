#pragma once

#include <cstdint>
#include <string>

#include "core/KVGUID.h"
#include "core/ThreadObject.h"

class Plugin;

// Describes a plug-in kind (in a creator) or an open plug-in. Copies carry
// the name, type, instance and the guard's bindings; the identifier is copied
// through its raw bytes, so a copy's text is upper-case.
struct PluginInfo {
    static constexpr uint16_t kTypeWindow = 0x1;       // windows the user opens
    static constexpr uint16_t kTypeDataIntercept = 0x4; // data producers (the replay)
    static constexpr uint16_t kTypeStartup = 0x10;     // opened by the core at start-up

    std::string name;
    uint16_t type = 0;
    KVGUID identifier;
    // The open plug-in; null in a creator's record.
    Plugin *instance = nullptr;
    // The open plug-in's instance id (a process-wide token, never 0); 0 in a creator's record.
    uint32_t instanceId = 0;
    ThreadObject guard;

    PluginInfo() = default;
    PluginInfo(const PluginInfo &other) { *this = other; }
    PluginInfo &operator=(const PluginInfo &other);
};
