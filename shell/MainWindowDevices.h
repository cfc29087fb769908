#pragma once

#include <cstdint>
#include <vector>

#include "app/HXR_Core.h"
#include "core/SmartPointer.h"
#include "core/ThreadSafe.h"
#include "hardware/HardwareManager.h"

// The main window's look-up of the modules of one CAN device type that are of
// the device class, taken under the core's lock; their exchanges run after it
// is released. Empty without a core, a hardware manager or such a module.
template <class Device>
std::vector<SmartPointer<Device>> MainWindowDevicesOf(HXR_Core *core, uint16_t type, const char *label)
{
    std::vector<SmartPointer<Device>> devices;
    if (!core)
        return devices;
    ThreadSafeGuard guard(*core, label);
    HardwareManager *hardware = guard ? core->GetHardwareManager() : nullptr;
    HardwareManager::ModuleList modules;
    if (!hardware || hardware->GetCANExtModulesByType(type, modules) != 0)
        return devices;
    for (const SmartPointer<IModule> &module : modules) {
        SmartPointer<Device> device;
        if (module && module.CastTo(device) && device)
            devices.push_back(device);
    }
    return devices;
}
