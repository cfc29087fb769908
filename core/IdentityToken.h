#pragma once

#include <cstdint>

// A process-wide 32-bit identity token for objects that need one (a module's
// channel file key, a run file's key, graph line and note ids): never 0,
// never one of the values reserved for graph lines (0xFF000001 to
// 0xFF000004), and not repeated within a run (the counter would have to
// hand out four billion tokens to wrap). Any thread.
uint32_t NewIdentityToken();
