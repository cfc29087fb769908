#pragma once

#include <cstdint>

// What the hardware manager asks of a fuel module's host object before it
// registers it: the two records that carry the firmware's compatibility
// level. Implemented by the fuel-module hosts (through their device's
// command layer); found on a module by dynamic_cast. 0 success.
class IFuelModuleDevice {
public:
    virtual ~IFuelModuleDevice() = default;
    // The device's 8-byte version record (fuel-tuning module).
    virtual uint16_t ReadVersionRecord(uint8_t *record) = 0;
    // The device's 32-byte information block (fuel-injection controller).
    virtual uint16_t ReadInfoBlock(uint8_t *block) = 0;
};
