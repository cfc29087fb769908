/*
 * Keeps the program-wide core pointer in an atomic, without owning the object.
 */
#include "core/ICore.h"

#include <atomic>

namespace {
std::atomic<ICore *> g_core{nullptr};
}

ICore *GetCore() { return g_core.load(); }
void SetCore(ICore *core) { g_core.store(core); }
