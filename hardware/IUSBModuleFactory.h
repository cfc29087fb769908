#pragma once

#include <cstdint>

#include "core/SmartPointer.h"
#include "hardware/IModule.h"

// Creates the host object of a USB module; claims devices by vendor and
// product id. Held by the hardware manager as SmartPointer<IUSBModuleFactory>.
class IUSBModuleFactory : public virtual IUnknown {
public:
    virtual uint16_t QueryInterface(const KVGUID &iid, void **object) = 0;
    // A new, unconnected host object; empty when it can't be allocated.
    virtual SmartPointer<IModule> Create() = 0;
    virtual uint16_t GetVendorID() = 0;
    // The product id at the index; 0xFFFF past the end.
    virtual uint16_t GetProductID(uint16_t index) = 0;
    virtual uint16_t GetProductIDCount() = 0;
    // The vendor equals the factory's and the product is one of its ids.
    virtual bool Matches(uint16_t vendorId, uint16_t productId) = 0;

protected:
    ~IUSBModuleFactory() override = default;
};
