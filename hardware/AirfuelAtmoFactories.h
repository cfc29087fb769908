#pragma once

#include "core/SmartPointer.h"
#include "hardware/ICANExtModuleFactory.h"

// The CAN-extension factories of the air/fuel module (device type 244,
// ModuleAirfuel) and of the atmosphere module (device type 245, ModuleAtmo),
// for the hardware manager to register.
SmartPointer<ICANExtModuleFactory> CreateAirfuelFactory();
SmartPointer<ICANExtModuleFactory> CreateAtmoFactory();
