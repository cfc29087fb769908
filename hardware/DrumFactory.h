#pragma once

#include "core/SmartPointer.h"
#include "hardware/ICANExtModuleFactory.h"

// The CAN-extension factory of the drum controller: claims device type 243
// and creates a ModuleDrum.
SmartPointer<ICANExtModuleFactory> NewDrumFactory();
