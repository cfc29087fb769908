#pragma once

#include <cstdint>
#include <memory>

#include "core/CCrc32Dynamic.h"
#include "core/TGenericIDList.h"

// The component that reads run files of the maker's older dyno software.
// The core object creates one while it initialises and deletes it while it
// shuts down; its reading comes with the older run formats.
class Ravel32 {
public:
    Ravel32();
    ~Ravel32();
    Ravel32(const Ravel32 &) = delete;
    Ravel32 &operator=(const Ravel32 &) = delete;

    TGenericIDList &IdList() { return *m_idList; }

    double psychrometerCoefficient = static_cast<double>(0.00066f); // per degree Celsius
    double psychrometerTemperatureTerm = 0.0;
    uint32_t medianWindow = 9;
    float maxDriftRate = 0.01f;
    float minGearTime = 0.5f;
    float maxRPMFillTime = 0.25f;
    uint8_t clutchPower = 0;
    uint8_t showInternalChannels = 0;
    uint8_t showCompleteList = 0;

private:
    std::unique_ptr<TGenericIDList> m_idList;
    CCrc32Dynamic m_crc;
};
