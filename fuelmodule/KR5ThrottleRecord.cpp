/*
 * Converts throttle end positions between the millivolts of the record and counts, at 1024 counts
 * to 5 V.
 */
#include "fuelmodule/KR5ThrottleRecord.h"

#include <algorithm>
#include <cmath>

#include "platform/bytes/Bytes.h"

namespace kr5throttle {

// 2500 mV gives 2.5 x 0.2 x 1024 = 512 counts.
int MillivoltsToCounts(int millivolts) { return static_cast<int>(std::lround(millivolts / 1000.0 * 0.2 * 1024.0)); }
int CountsToMillivolts(int counts) { return static_cast<int>(std::lround(counts * 5.0 / 1024.0 * 1000.0)); }

// Rounds only the difference: 500 to 4500 mV is 819.2, so 819, while the ends rounded apart, 102
// and 922, would differ by 820.
int SpanCounts(int closedMillivolts, int openMillivolts)
{
    return static_cast<int>(std::trunc((openMillivolts - closedMillivolts) / 1000.0 * 0.2 * 1024.0 + 0.5));
}

int Ends::SpanCounts() const
{
    // A negative millivolt value marks an end known only by its counts.
    const int closed = closedMillivolts >= 0 ? closedMillivolts : CountsToMillivolts(closedCounts);
    const int open = openMillivolts >= 0 ? openMillivolts : CountsToMillivolts(openCounts);
    return kr5throttle::SpanCounts(closed, open);
}

Ends Decode(std::span<const uint8_t> record)
{
    Ends ends;
    ends.closedMillivolts = GetU16LE(record, kClosedOffset);
    ends.openMillivolts = GetU16LE(record, kOpenOffset);
    ends.closedCounts = MillivoltsToCounts(ends.closedMillivolts);
    ends.openCounts = MillivoltsToCounts(ends.openMillivolts);
    return ends;
}

// Works from the counts alone: 500 mV decoded to 102 counts is written back as 498.
void Encode(std::span<uint8_t> record, const Ends &ends)
{
    auto word = [](int counts) { return static_cast<uint16_t>(std::clamp(CountsToMillivolts(counts), 0, 65535)); };
    PutU16LE(record, kClosedOffset, word(ends.closedCounts));
    PutU16LE(record, kOpenOffset, word(ends.openCounts));
    PutU16LE(record, 32, 0);
    PutU16LE(record, 34, 1000);
}

} // namespace kr5throttle
