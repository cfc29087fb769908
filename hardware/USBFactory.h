/*
 * Creates modules of one host class and tells which USB devices they belong to. A caller can list
 * the product ids by index or ask Matches about a vendor and product pair, then call Create for a
 * new module.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/IUSBModuleFactory.h"

// The USB factory of host class T (an IModule): a vendor id and its own copy
// of the product ids. Starts with no reference; the first holder takes one.
template <class T> class USBFactory : public IUSBModuleFactory, public KVUnknown {
public:
    // A null list gives no product ids whatever count says, so Matches then accepts no device.
    USBFactory(uint16_t vendorId, const uint16_t *productIds, uint16_t count)
        : m_vendorId(vendorId), m_productIds(productIds, productIds + (productIds ? count : 0))
    {
    }
    USBFactory(uint16_t vendorId, std::initializer_list<uint16_t> productIds)
        : m_vendorId(vendorId), m_productIds(productIds)
    {
    }

    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IUSBModuleFactory *>(this), iid, object);
    }
    // If the object can't be allocated, the returned pointer holds null.
    SmartPointer<IModule> Create() override { return SmartPointer<IModule>(new (std::nothrow) T()); }
    uint16_t GetVendorID() override { return m_vendorId; }
    uint16_t GetProductID(uint16_t index) override
    {
        // An index past the end gives 0xFFFF; with two ids, index 2 is the first to do so.
        return index < m_productIds.size() ? m_productIds[index] : 0xFFFF;
    }
    uint16_t GetProductIDCount() override { return static_cast<uint16_t>(m_productIds.size()); }
    bool Matches(uint16_t vendorId, uint16_t productId) override
    {
        return vendorId == m_vendorId &&
               std::find(m_productIds.begin(), m_productIds.end(), productId) != m_productIds.end();
    }

protected:
    ~USBFactory() override = default;

private:
    uint16_t m_vendorId;
    std::vector<uint16_t> m_productIds;
};
