#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "documents/KVFileBase.h"

// A fuel-device map on disk (container kind 1, ".k5m" for the tuning module,
// ".r4m" for the injection controller): the map header, every table's header,
// axis record and cell data, the map's text, the device's channel list and
// the offline tuning blocks. Every section is plain.
//
// The records belong to the fuel-device map model, which alone knows what
// they mean; here they are opaque bytes of the sizes the model hands over.
// Getters answer 0, or 521 with the caller's buffer unchanged.
class KVFileKR5Map : public KVFileBase {
public:
    static constexpr uint32_t kKind = 1;
    static constexpr uint32_t kFormatCode = 203;
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kTableHeaderSize = 16;
    static constexpr size_t kAxisSize = 196;
    static constexpr size_t kTableDataSize = 36864;
    static constexpr size_t kChannelEntrySize = 6;

    enum SectionType : uint32_t {
        kSecHeader = 7,
        kSecTableHeader = 8,
        kSecAxis = 9,
        kSecTableData = 10,
        kSecMapText = 11,
        kSecChannelList = 12,
        kSecTuneBlock13 = 13,
        kSecTuneBlock14 = 14,
        kSecTuneBlock15 = 15,
        kSecTuneBlock16 = 16,
        kSecTuneBlock17 = 17,
        kSecTuneBlock18 = 18,
        kSecTuneBlock19 = 19,
        kSecTuneBlock72 = 72,
        kSecTuneBlock73 = 73,
    };

    // Offsets of the map header's fields (packed, not aligned).
    static constexpr size_t kOffFormatCode = 0;
    static constexpr size_t kOffDeviceInfoCode = 4;
    static constexpr size_t kOffMapKind = 6;
    static constexpr size_t kOffTableCount = 7;
    static constexpr size_t kOffAxisCount = 11;
    static constexpr size_t kOffDataCount = 15;

    // The offline tuning blocks, by section.
    using TuneBlock13 = std::array<uint8_t, 4>;
    using TuneBlock14 = std::array<uint8_t, 20>;
    using TuneBlock15 = std::array<uint8_t, 28>;
    using TuneBlock16 = std::array<uint8_t, 20>;
    using TuneBlock17 = std::array<uint8_t, 24>;
    using TuneBlock18 = std::array<uint8_t, 11>;
    using TuneBlock19 = std::array<uint8_t, 15>;
    using TuneBlock72 = std::array<uint8_t, 46>;
    using TuneBlock73 = std::array<uint8_t, 5>;

    // Kind 1, the kind's key, and the map header with format code 203.
    KVFileKR5Map();

    // Header fields (section 7), each a read-modify-write of the header.
    void SetFormatCode(uint32_t code);
    uint16_t GetFormatCode(uint32_t &code) const;
    void SetDeviceInfoCode(uint16_t code);
    uint16_t GetDeviceInfoCode(uint16_t &code) const;
    // Device type: 1 injection controller, 2 tuning module.
    void SetMapKind(uint8_t kind);
    uint16_t GetMapKind(uint8_t &kind) const;
    void SetTableCount(uint32_t count);
    uint16_t GetTableCount(uint32_t &count) const;
    void SetAxisCount(uint32_t count);
    uint16_t GetAxisCount(uint32_t &count) const;
    void SetDataCount(uint32_t count);
    uint16_t GetDataCount(uint32_t &count) const;

    // A container of kind 1 whose header holds format code 203.
    bool IsMapFile() const;

    void SetTableHeader(std::span<const uint8_t, kTableHeaderSize> header, uint16_t table);
    uint16_t GetTableHeader(std::span<uint8_t, kTableHeaderSize> header, uint16_t table) const;
    // Stores the first `length` bytes of the record (at most all of it); the
    // getter copies the stored bytes to the record's start and zeroes the rest.
    void SetAxis(std::span<const uint8_t, kAxisSize> record, uint16_t axis, uint32_t length);
    uint16_t GetAxis(std::span<uint8_t, kAxisSize> record, uint16_t axis) const;
    void SetTableData(std::span<const uint8_t, kTableDataSize> block, uint16_t number, uint32_t length);
    uint16_t GetTableData(std::span<uint8_t, kTableDataSize> block, uint16_t number) const;

    void SetMapText(const std::string &text);
    uint16_t GetMapText(std::string &text) const;

    // The channel list's entries as they stand in the list, 6 bytes each
    // (u16 device channel id, u32 channel code); the setter stores the count
    // of whole entries before them. The getter answers the entries the stored
    // count names, or 514 (entries unchanged) when the section is too short
    // to hold them.
    void SetChannelList(std::span<const uint8_t> entries);
    uint16_t GetChannelList(std::vector<uint8_t> &entries) const;

    // Offline tuning blocks: each setter replaces its section; each getter
    // copies the stored bytes (at most the block's size, the rest zero).
    void SetTuneBlock13(const TuneBlock13 &block);
    uint16_t GetTuneBlock13(TuneBlock13 &block) const;
    void SetTuneBlock14(const TuneBlock14 &block);
    uint16_t GetTuneBlock14(TuneBlock14 &block) const;
    void SetTuneBlock15(const TuneBlock15 &block);
    uint16_t GetTuneBlock15(TuneBlock15 &block) const;
    void SetTuneBlock16(const TuneBlock16 &block);
    uint16_t GetTuneBlock16(TuneBlock16 &block) const;
    void SetTuneBlock17(const TuneBlock17 &block);
    uint16_t GetTuneBlock17(TuneBlock17 &block) const;
    void SetTuneBlock18(const TuneBlock18 &block);
    uint16_t GetTuneBlock18(TuneBlock18 &block) const;
    void SetTuneBlock19(const TuneBlock19 &block);
    uint16_t GetTuneBlock19(TuneBlock19 &block) const;
    void SetTuneBlock72(const TuneBlock72 &block);
    uint16_t GetTuneBlock72(TuneBlock72 &block) const;
    void SetTuneBlock73(const TuneBlock73 &block);
    uint16_t GetTuneBlock73(TuneBlock73 &block) const;

    // The stored length of a section of this kind (name zero); 0 or 521. Lets
    // the map model refuse records larger than its fixed blocks and tuning
    // blocks of the wrong size.
    uint16_t GetStoredLength(uint32_t type, uint16_t index, uint32_t &length) const;

private:
    void SetHeaderU32(size_t offset, uint32_t value);
    uint16_t ReadHeader(std::array<uint8_t, kHeaderSize> &header) const;
    void SetRecord(uint32_t type, uint16_t index, std::span<const uint8_t> bytes);
    uint16_t GetRecord(uint32_t type, uint16_t index, std::span<uint8_t> record) const;
};
