#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KR5Table;

// One data block of a map position: the first table using the block, the
// cylinders it serves (bit n = cylinder n) and its gears (the table header's
// sub-kind).
struct _POS_NODE {
    KR5Table *table = nullptr;
    uint32_t cylinderMask = 0;
    uint32_t gearMask = 0;
};

// One map position: its number (1 or 2), the name shown for it and one entry
// per distinct data block among the position's tables, in table order. Tables
// point at the entries, so the entries are held by address.
struct MapPosNode {
    int32_t positionNumber = 0;
    std::string name;
    std::vector<std::unique_ptr<_POS_NODE>> entries;
};
