#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/CCrc32Dynamic.h"
#include "hardware/DrumConstants.h"

// Reads and checks one dyno configuration file. The file holds the 132-byte
// DrumConstants record in a fixed storage order of its own (a permutation of
// the byte positions) and a CRC-32 over the stored bytes with the checksum
// field zeroed.
class DynoConfigFile {
public:
    static constexpr uint8_t kOk = 0;
    static constexpr uint8_t kShort = 1;
    static constexpr uint8_t kChecksum = 3;
    static constexpr uint8_t kMissing = 4;

    DynoConfigFile() = default;

    uint8_t Read(const std::filesystem::path &path);
    uint8_t Status() const { return m_status; }
    // The record in record order after a 0 status.
    const std::array<uint8_t, DrumConstants::kSize> &Record() const { return m_record; }

    // Storage order: stored[i] = record[StoragePosition(i)].
    static size_t StoragePosition(size_t storedIndex);
    static std::array<uint8_t, DrumConstants::kSize> ToStorageOrder(const std::array<uint8_t, DrumConstants::kSize> &record);
    static std::array<uint8_t, DrumConstants::kSize> ToRecordOrder(const std::array<uint8_t, DrumConstants::kSize> &stored);

    // The bytes of a valid file for a record (its checksum field is filled
    // in): what the tool that makes constants files writes.
    static std::array<uint8_t, DrumConstants::kSize> MakeFileBytes(const DrumConstants &constants);

    // "data7.cfg" for drum 1, "data7-2.cfg" to "data7-4.cfg" for drums 2 to 4.
    static std::string FileName(int drum);

private:
    static uint32_t StoredCrc(const std::array<uint8_t, DrumConstants::kSize> &record, CCrc32Dynamic &crc);

    uint8_t m_status = kMissing;
    std::array<uint8_t, DrumConstants::kSize> m_record{};
    CCrc32Dynamic m_crc;
};
