#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuelmodule/KR5MapRecords.h"

class ByteWriter;

// A fuel device's channels: device channel id and channel code per entry, in
// the device's order. Built by the module host at connection and changed by
// the configuration dialogs on the user-interface thread; the hosts' periodic
// tasks only read it. No lock of its own.
class ChannelList {
public:
    static constexpr uint8_t kNoId = 255;
    static constexpr uint32_t kNoCode = 0xFFFFFF;
    static constexpr uint32_t kCodeFlag = 0x80000000u; // ignored by IdOfCode

    ChannelList() = default;

    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    const ChannelListEntry &Entry(int32_t index) const { return m_entries.at(static_cast<size_t>(index)); }
    const std::vector<ChannelListEntry> &Entries() const { return m_entries; }

    // Index of the first entry whose code equals `code` in all 32 bits; -1 when none.
    int32_t IndexOfCode(uint32_t code) const;
    // Index of the first entry with that id; -1 when none.
    int32_t IndexOfId(uint8_t id) const;
    // Id (low 8 bits) of the first entry whose code equals `code` with bit 31
    // of both ignored; 255 when none.
    uint8_t IdOfCode(uint32_t code) const;
    // Whole 32-bit code of the first entry with that id; 0xFFFFFF when none.
    uint32_t CodeOfId(uint8_t id) const;
    // Long catalogue name of CodeOfId(id).
    std::string LongNameOfId(uint8_t id) const;

    void Add(uint32_t code, uint16_t id);
    // Gives the entry at index another device channel id; out of range does nothing.
    void SetIdAt(int32_t index, uint16_t id);
    // Removes one entry and keeps the others in order; an index out of range does nothing.
    void RemoveAt(int32_t index);
    void Clear() { m_entries.clear(); }

    // Stored form: 32-bit entry count, then the 6-byte entries.
    void Write(ByteWriter &out) const;
    // Refuses (false, list unchanged) a count that the bytes do not hold.
    bool Read(std::span<const uint8_t> bytes);

private:
    std::vector<ChannelListEntry> m_entries;
};
