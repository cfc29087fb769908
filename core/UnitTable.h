#pragma once

#include <cstddef>

// The built-in table of unit groups and units: one comma-separated row per
// slot; the slots after the last row are empty texts.
inline constexpr size_t kUnitGroupSlots = 18;
inline constexpr size_t kUnitSlots = 129;

extern const char *const kUnitGroupRows[kUnitGroupSlots];
extern const char *const kUnitRows[kUnitSlots];
