/*
 * Chooses the backend afresh on every call, with the atomic override checked before the
 * environment, so a replacement affects later calls but not references callers already hold.
 */
#include "platform/hid/HidBackend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/hid/HidrawBackend.h"
#include "platform/hid/SimulatedHidBus.h"

namespace {
std::atomic<HidBackend *> g_override{nullptr};
}

HidBackend &GetHidBackend()
{
    if (HidBackend *backend = g_override.load())
        return *backend;
    const char *choice = std::getenv("HXR_HID");
    if (choice && std::strcmp(choice, "simulated") == 0)
        return SimulatedHidBus::Global();
    return HidrawBackend::Instance();
}

void SetHidBackend(HidBackend *backend) { g_override.store(backend); }
