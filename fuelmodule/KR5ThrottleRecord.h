#pragma once

#include <cstdint>
#include <span>

// The tuning module's 52-byte throttle calibration record, as every reader
// and writer of the program takes it: bytes 12-13 the closed-throttle sensor
// voltage and bytes 14-15 the open-throttle sensor voltage, each the end's
// own millivolts (the open word is not a span above the closed end). The
// sensor's counts are those of a 5 V, 1024-count scale. Both conversions
// round, so counts written and read back are the same counts.
namespace kr5throttle {

inline constexpr size_t kRecordBytes = 52;
inline constexpr size_t kClosedOffset = 12;
inline constexpr size_t kOpenOffset = 14;

int MillivoltsToCounts(int millivolts);
int CountsToMillivolts(int counts);
// The throttle span in counts between the two ends' millivolts, converted as
// one distance (not as the difference of two rounded ends: 500 and 4500 mV
// give 819, not 820). The map editor codes its throttle axes over it.
int SpanCounts(int closedMillivolts, int openMillivolts);

struct Ends {
    int closedCounts = 0;
    int openCounts = 0;
    // The record's own words when the ends were read from one; -1 for ends
    // given as counts, which are written as CountsToMillivolts.
    int closedMillivolts = -1;
    int openMillivolts = -1;
    // The span the map editor reads from a record holding these ends.
    int SpanCounts() const;
};

// The ends the record holds (the record has at least kRecordBytes bytes).
Ends Decode(std::span<const uint8_t> record);
// Stores both ends and the two scale words the module expects beside them
// (bytes 32-33 := 0, 34-35 := 1000); the other bytes stay as they are.
void Encode(std::span<uint8_t> record, const Ends &ends);

} // namespace kr5throttle
