#include "fuelmodule/KR5ThrottleRecord.h"

#include <algorithm>
#include <cmath>

#include "platform/bytes/Bytes.h"

namespace kr5throttle {

int MillivoltsToCounts(int millivolts) { return static_cast<int>(std::lround(millivolts / 1000.0 * 0.2 * 1024.0)); }
int CountsToMillivolts(int counts) { return static_cast<int>(std::lround(counts * 5.0 / 1024.0 * 1000.0)); }

Ends Decode(std::span<const uint8_t> record)
{
    Ends ends;
    ends.closedCounts = MillivoltsToCounts(GetU16LE(record, kClosedOffset));
    ends.openCounts = MillivoltsToCounts(GetU16LE(record, kOpenOffset));
    return ends;
}

void Encode(std::span<uint8_t> record, const Ends &ends)
{
    auto word = [](int counts) { return static_cast<uint16_t>(std::clamp(CountsToMillivolts(counts), 0, 65535)); };
    PutU16LE(record, kClosedOffset, word(ends.closedCounts));
    PutU16LE(record, kOpenOffset, word(ends.openCounts));
    PutU16LE(record, 32, 0);
    PutU16LE(record, 34, 1000);
}

} // namespace kr5throttle
