#pragma once

#include <cstdint>
#include <vector>

// Logical palettes behind handles, as the system keeps them: a palette is
// created from its version and 1..256 entries and lives until it is deleted.
// A handle of 0 names no palette. Thread-safe.

struct PALETTEENTRY {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

using HPALETTE = uint32_t;

constexpr int kMaxPaletteEntries = 256;

// 0 when the entry count is outside 1..256.
HPALETTE CreatePalette(uint16_t version, const std::vector<PALETTEENTRY> &entries);
// Copies up to `count` entries from `start`; the number copied (0 for a bad handle).
int GetPaletteEntries(HPALETTE palette, int start, int count, PALETTEENTRY *entries);
// The entry count of a palette, 0 for a bad handle.
int GetPaletteSize(HPALETTE palette);
uint16_t GetPaletteVersion(HPALETTE palette);
// False for a bad handle.
bool DeletePalette(HPALETTE palette);
