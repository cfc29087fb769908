/*
 * Builds the two factories, each claiming a single device type and handing out a new module object
 * whenever Create is called.
 */
#include "hardware/AirfuelAtmoFactories.h"

#include "hardware/CANExtFactory.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleIds.h"

SmartPointer<ICANExtModuleFactory> CreateAirfuelFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new CANExtFactory<ModuleAirfuel>({kDeviceTypeAirfuel}));
}

SmartPointer<ICANExtModuleFactory> CreateAtmoFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new CANExtFactory<ModuleAtmo>({kDeviceTypeAtmo}));
}
