/*
 * Ties a list of device types to the module class that serves them. A caller finds the factory
 * with Matches, or lists its types with GetIDCount and GetID, and then lets Create build the
 * module.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/ICANExtModuleFactory.h"

// The CAN-extension factory of host class T (an IModule): its own copy of the
// device types it claims. Starts with no reference.
template <class T> class CANExtFactory : public ICANExtModuleFactory, public KVUnknown {
public:
    // A null array is taken as an empty list whatever the count says.
    CANExtFactory(const uint16_t *deviceTypes, uint16_t count)
        : m_deviceTypes(deviceTypes, deviceTypes + (deviceTypes ? count : 0))
    {
    }
    explicit CANExtFactory(std::initializer_list<uint16_t> deviceTypes) : m_deviceTypes(deviceTypes) {}

    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<ICANExtModuleFactory *>(this), iid, object);
    }
    // When memory runs out, nothrow new yields null, so callers must check the pointer.
    SmartPointer<IModule> Create() override { return SmartPointer<IModule>(new (std::nothrow) T()); }
    uint16_t GetID(uint16_t index) override { return index < m_deviceTypes.size() ? m_deviceTypes[index] : 0xFFFF; }
    uint16_t GetIDCount() override { return static_cast<uint16_t>(m_deviceTypes.size()); }
    bool Matches(uint16_t deviceType) override
    {
        return std::find(m_deviceTypes.begin(), m_deviceTypes.end(), deviceType) != m_deviceTypes.end();
    }

protected:
    // Protected, so the object cannot live on the stack or be deleted directly by its users.
    ~CANExtFactory() override = default;

private:
    std::vector<uint16_t> m_deviceTypes;
};
