/*
 * Loads and produces dyno configuration files by moving a record between its field order and the
 * file's byte order. Read undoes the permutation, recomputes the checksum and keeps the record
 * only on a match; MakeFileBytes goes the other way. Both take the checksum from StoredCrc, so the
 * two sides agree on it.
 */
#include "hardware/DynoConfigFile.h"

#include <fstream>

#include "platform/bytes/Bytes.h"

namespace {

// 7 is coprime to 132, so i -> (7i + 3) mod 132 visits every position once.
constexpr size_t kStride = 7;
constexpr size_t kShift = 3;

} // namespace

// Stored byte 0 comes from record byte 3, stored byte 1 from 10 and stored byte 19 from 136 % 132
// = 4.
size_t DynoConfigFile::StoragePosition(size_t storedIndex) { return (storedIndex * kStride + kShift) % DrumConstants::kSize; }

std::array<uint8_t, DrumConstants::kSize> DynoConfigFile::ToStorageOrder(const std::array<uint8_t, DrumConstants::kSize> &record)
{
    std::array<uint8_t, DrumConstants::kSize> stored{};
    for (size_t i = 0; i < DrumConstants::kSize; ++i)
        stored[i] = record[StoragePosition(i)];
    return stored;
}

std::array<uint8_t, DrumConstants::kSize> DynoConfigFile::ToRecordOrder(const std::array<uint8_t, DrumConstants::kSize> &stored)
{
    std::array<uint8_t, DrumConstants::kSize> record{};
    for (size_t i = 0; i < DrumConstants::kSize; ++i)
        record[StoragePosition(i)] = stored[i];
    return record;
}

uint32_t DynoConfigFile::StoredCrc(const std::array<uint8_t, DrumConstants::kSize> &record, CCrc32Dynamic &crc)
{
    // The checksum field is zeroed in record order, where its four bytes are adjacent; in storage
    // order they lie scattered.
    std::array<uint8_t, DrumConstants::kSize> copy = record;
    PutU32LE(copy, DrumConstants::kCrcOffset, 0);
    const auto stored = ToStorageOrder(copy);
    crc.BuildTable();
    uint32_t value = 0;
    crc.Calculate(stored.data(), static_cast<uint32_t>(stored.size()), value);
    return value;
}

std::array<uint8_t, DrumConstants::kSize> DynoConfigFile::MakeFileBytes(const DrumConstants &constants)
{
    auto record = constants.ToBytes();
    CCrc32Dynamic crc;
    PutU32LE(record, DrumConstants::kCrcOffset, StoredCrc(record, crc));
    return ToStorageOrder(record);
}

std::string DynoConfigFile::FileName(int drum)
{
    if (drum <= 1)
        return "data7.cfg";
    return "data7-" + std::to_string(drum) + ".cfg";
}

uint8_t DynoConfigFile::Read(const std::filesystem::path &path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        m_status = kMissing;
        return m_status;
    }
    std::ifstream in(path, std::ios::binary);
    std::array<uint8_t, DrumConstants::kSize> stored{};
    in.read(reinterpret_cast<char *>(stored.data()), static_cast<std::streamsize>(stored.size()));
    // A file that did not open also ends here as short; bytes after the first 132 are not looked
    // at.
    if (!in || in.gcount() != static_cast<std::streamsize>(stored.size())) {
        m_status = kShort;
        return m_status;
    }
    const auto record = ToRecordOrder(stored);
    const uint32_t expected = GetU32LE(record, DrumConstants::kCrcOffset);
    if (StoredCrc(record, m_crc) != expected) {
        m_status = kChecksum;
        return m_status;
    }
    // Assigned only after the checksum matched, so a failed Read leaves an earlier record in place
    // and the status must be checked first.
    m_record = record;
    m_status = kOk;
    return m_status;
}
