#pragma once

// The host's device object of either fuel device.

#include <memory>

#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/DeviceKR5Moto.h"

namespace fuzz {

// The injection controller's, or the tuning module's.
inline std::unique_ptr<DeviceBaseKR5> MakeFuelDevice(bool controller)
{
    if (controller)
        return std::make_unique<DeviceKR5Auto>();
    return std::make_unique<DeviceKR5Moto>();
}

} // namespace fuzz
