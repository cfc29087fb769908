#pragma once

#include <cstdint>
#include <mutex>

class Plugin;

// The plug-in manager's record of one plug-in instance. Its open flag is what
// every copy of the plug-in's guard (ThreadObject) tests, and its lock is the
// one every copy takes: closing the plug-in waits for a user that holds it.
// Items outlive their plug-ins (the manager keeps closed items until it goes),
// so a stale guard copy still reaches a valid item.
struct PluginItem {
    Plugin *plugin = nullptr;
    int32_t open = 0;
    std::recursive_mutex lock;
};
