#pragma once

#include <cstdint>

#include "core/SmartPointer.h"
#include "hardware/IModule.h"

// Creates the host object of a CAN-extension dyno module; claims modules by
// the 9-bit device type they announce on the bus.
class ICANExtModuleFactory : public virtual IUnknown {
public:
    virtual uint16_t QueryInterface(const KVGUID &iid, void **object) = 0;
    virtual SmartPointer<IModule> Create() = 0;
    // The device type at the index; 0xFFFF past the end.
    virtual uint16_t GetID(uint16_t index) = 0;
    virtual uint16_t GetIDCount() = 0;
    virtual bool Matches(uint16_t deviceType) = 0;

protected:
    ~ICANExtModuleFactory() override = default;
};
