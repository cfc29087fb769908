/*
 * Creates the drum controller's module factory with a non-throwing new, so a failed allocation
 * gives null.
 */
#include "hardware/DrumFactory.h"

#include <new>

#include "hardware/CANExtFactory.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModuleIds.h"

SmartPointer<ICANExtModuleFactory> NewDrumFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new (std::nothrow) CANExtFactory<ModuleDrum>({kDeviceTypeDrum}));
}
