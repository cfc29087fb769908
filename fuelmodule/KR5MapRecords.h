#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class ByteWriter;

// The fixed records of a fuel-device map, kept in the device's own layouts so
// that they go back to the device and into map files unchanged. Each record
// reads from and writes to bytes field by field, little-endian.
//
// Read() takes at most the record's size: a shorter input leaves the rest of
// the record zero (map files store only the used part of axes and data
// blocks); a longer one is refused and the record is left as it was.

// One table's header as the device stores it (16 bytes).
struct KR5TableHeader {
    static constexpr size_t kSize = 16;
    static constexpr uint8_t kFlagPositionMask = 0x3F;
    static constexpr uint8_t kFlagHostCreated = 0x40;
    static constexpr uint8_t kFlagHasYAxis = 0x80;

    uint8_t flags = 0;        // bits 0-5 map position, bit 6 host-created, bit 7 has a y axis
    uint8_t kind = 0;         // table kind
    uint8_t subKind = 0;      // gear mask, clamp input selector or transform channel, by kind
    uint8_t valueChannel = 0; // device channel id that codes the cells
    uint32_t xAxisAddress = 0;
    uint32_t yAxisAddress = 0; // meaningful only with kFlagHasYAxis
    uint32_t dataAddress = 0;

    int PositionNumber() const { return flags & kFlagPositionMask; }
    bool HasYAxis() const { return (flags & kFlagHasYAxis) != 0; }

    bool Read(std::span<const uint8_t> bytes);
    void Write(ByteWriter &out) const;
    std::array<uint8_t, kSize> ToBytes() const;

    bool operator==(const KR5TableHeader &) const = default;
};

// Axis record (196 bytes): the count of values in use, the device channel id
// of the axis quantity (255: none), two reserved bytes and the values packed
// in the element type of that channel.
struct axisInfo_t {
    static constexpr size_t kSize = 196;
    static constexpr size_t kValueBytes = 192;
    static constexpr uint8_t kNoChannel = 255;

    uint8_t count = 0;
    uint8_t channelId = kNoChannel;
    uint16_t reserved = 0;
    std::array<uint8_t, kValueBytes> values{};

    bool Read(std::span<const uint8_t> bytes);
    // Writes the first `length` bytes of the record (the used part that a map
    // file keeps); false and nothing written when length exceeds the record.
    bool Write(ByteWriter &out, size_t length = kSize) const;
    std::array<uint8_t, kSize> ToBytes() const;

    bool operator==(const axisInfo_t &) const = default;
};

// Data block (36864 bytes): the cells row by row, each in the element type of
// the table's value channel. Always held at full size whatever the table's
// dimensions; allocate on the heap.
struct tableData_t {
    static constexpr size_t kSize = 0x9000;

    std::array<uint8_t, kSize> cells{};

    bool Read(std::span<const uint8_t> bytes);
    bool Write(ByteWriter &out, size_t length = kSize) const;

    bool operator==(const tableData_t &) const = default;
};

// One entry of a device's channel list (6 bytes).
struct ChannelListEntry {
    static constexpr size_t kSize = 6;

    uint16_t id = 0;   // device channel id
    uint32_t code = 0; // channel code: kind bits 0-23, instance bits 24-30, flag bit 31

    // Needs all six bytes; false and unchanged otherwise.
    bool Read(std::span<const uint8_t> bytes);
    void Write(ByteWriter &out) const;

    bool operator==(const ChannelListEntry &) const = default;
};
