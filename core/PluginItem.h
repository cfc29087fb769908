#pragma once

#include <cstdint>

class Plugin;

// The plug-in manager's record of one plug-in instance. Its open flag is what
// every copy of the plug-in's guard (ThreadObject) tests.
struct PluginItem {
    Plugin *plugin = nullptr;
    int32_t open = 0;
};
