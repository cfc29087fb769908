#pragma once

#include <cstdint>

// The value cache of a CAN-extension dyno device, as its host object's task
// reads it: items are the channels' parameter ids, values are grouped by the
// request that reads them, and a group stays fresh until ClearValues, so one
// pass of the task sends each request at most once.
class IDynoValueCache {
public:
    // Reads the group that holds the item unless it is fresh (then 0 at once).
    virtual uint16_t ReadValue(uint32_t item) = 0;
    // The cached value of a fresh group; 66 when not fresh.
    virtual uint16_t GetValue(uint32_t item, float *value) = 0;
    // The DeviceTime of the fresh group's answer; 66 when not fresh.
    virtual uint16_t GetValueTime(uint32_t item, uint32_t *deviceTime) = 0;
    // Forgets every group: until it is read again, GetValue and
    // GetValueTime answer 66.
    virtual void ClearValues() = 0;

protected:
    ~IDynoValueCache() = default;
};
