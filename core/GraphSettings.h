#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/ChannelID.h"

class ByteReader;
class ByteWriter;

// Display defaults of one graph view (and the program's default record),
// kept in the user settings file as 540 bytes, little-endian, at the offsets
// noted; the bytes in between are zero. The graph view gives the options
// their meaning.
struct GraphSettings {
    static constexpr size_t kStoredSize = 540;
    static constexpr size_t kYChannelCount = 6;

    int32_t MouseMode = 1;       // 0: 0 zoom, 1 pan, 2 pointer
    uint8_t CursorShown = 0;     // 4
    uint8_t AxesLocked = 0;      // 5
    int32_t GraphCount = 1;      // 8: panes, 1..3
    int32_t NotesVisible = 0;    // 12
    int32_t Smoothing = 5;       // 16: 0..5
    uint8_t KeyShown = 1;        // 20
    uint8_t ShowMinMax = 0;      // 21
    uint8_t ShowConditions = 0;  // 22
    uint8_t ShowFileName = 1;    // 23
    uint8_t ShowAxisName = 1;    // 24
    uint8_t ShowAUC = 0;         // 25
    float AUCStart = 0.0f;       // 28: area-under-curve range
    float AUCEnd = 10000.0f;     // 32
    ChannelID XChannel;          // 36, stored form
    std::array<ChannelID, kYChannelCount> YChannels; // 108, six stored forms

    void WriteStored(ByteWriter &out) const;
    // Reads 540 bytes; false, with the record unchanged, when fewer remain.
    bool ReadStored(ByteReader &in);
};
