#pragma once

#include <cstdint>
#include <string_view>

// Retires every channel whose file key is the module's identity token and
// announces WM_CHANNELS_CHANGED, under the core's lock (waiting, labelled
// with the caller's name). Nothing happens without a core or when its lock
// is refused. User-interface thread.
void RetireModuleChannels(uint32_t fileKey, std::string_view label);
