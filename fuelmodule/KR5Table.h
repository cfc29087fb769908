#pragma once

#include <cstdint>

#include "fuelmodule/KR5MapRecords.h"

struct _POS_NODE;

// One table of a map: its header and links into the map's axis and data
// lists. The table owns only its header; axes and data blocks belong to the
// map, and the position entry to the map's position nodes.
class KR5Table {
public:
    // Link states.
    static constexpr uint8_t kOwnRecords = 0;  // own axes and data
    static constexpr uint8_t kSharesData = 1;  // alias of an earlier table's data; never listed for the user
    static constexpr uint8_t kSharesAxis = 2;  // shares an axis with an earlier table

    KR5Table() = default;
    KR5Table(const KR5Table &) = delete;
    KR5Table &operator=(const KR5Table &) = delete;

    uint8_t linkState = kOwnRecords;
    KR5TableHeader header;
    axisInfo_t *xAxis = nullptr;
    uint8_t xAxisShared = 0;
    uint8_t xAxisChanged = 0;
    axisInfo_t *yAxis = nullptr; // the map's default axis for a table without a second axis
    uint8_t yAxisShared = 0;
    uint8_t yAxisChanged = 0;
    tableData_t *data = nullptr;
    uint8_t dataShared = 0;
    uint8_t dataChanged = 0;
    _POS_NODE *posEntry = nullptr; // the position-node entry covering this table's data block
};
