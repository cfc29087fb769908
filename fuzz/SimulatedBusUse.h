#pragma once

// The simulated HID bus a device-protocol fuzz target talks over, installed
// as the HID backend the first time it is asked for.

#include "platform/hid/SimulatedHidBus.h"

namespace fuzz {

inline SimulatedHidBus &Bus()
{
    static SimulatedHidBus bus;
    static const bool installed = [] {
        SetHidBackend(&bus);
        return true;
    }();
    (void)installed;
    return bus;
}

} // namespace fuzz
