/*
 * Checks the 132-byte record of drum constants and the file format that stores it. Two byte orders
 * are involved: DrumConstants turns its fields into a record and back, and DynoConfigFile moves
 * the record's bytes to other positions for the file. MakeFileBytes gives the bytes of a valid
 * file, with the checksum in record bytes 128 to 131, and tests cut, lengthen or damage them
 * before Read returns a status. After kOk, Record holds bytes that FromBytes can decode.
 */
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "hardware/DynoConfigFile.h"
#include "platform/bytes/Bytes.h"
#include "tests/support/TestEnvironment.h"

namespace {

DrumConstants SampleDrum()
{
    DrumConstants c;
    c.serialNumber = 70123;
    c.optionBits = 0x03;
    c.drumMass = 1234.5f;
    c.circumferenceFt = 7.0686f;
    c.secondMass = 12.0f;
    c.calibValue = 293.0f;
    c.tabCount = 72;
    c.lossA = 0.001;
    c.lossB = 0.02;
    c.lossC = 1.5;
    c.model = "D-450 Inertia";
    return c;
}

std::filesystem::path WriteFile(const std::filesystem::path &dir, const std::string &name, const uint8_t *bytes, size_t n)
{
    auto path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(n));
    return path;
}

} // namespace

TEST(DrumConstants, RecordLayoutFollowsItsFieldTable)
{
    DrumConstants c = SampleDrum();
    auto b = c.ToBytes();
    ASSERT_EQ(b.size(), 132u);
    EXPECT_EQ(b[0], 0xEB); // 70123 = 0x000111EB
    EXPECT_EQ(b[1], 0x11);
    EXPECT_EQ(b[2], 0x01);
    EXPECT_EQ(b[4], 0x03);
    const uint8_t mass[4] = {0x00, 0x50, 0x9A, 0x44}; // 1234.5f
    // Offset 10 is no multiple of 4: the fields are packed without padding, so a changed field
    // size shifts those behind it.
    EXPECT_TRUE(std::equal(mass, mass + 4, b.begin() + 10));
    EXPECT_EQ(b[44], 72);
    EXPECT_EQ(b[45], 0);
    const uint8_t c15[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}; // 1.5
    EXPECT_TRUE(std::equal(c15, c15 + 8, b.begin() + 62));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[70])), "D-450 Inertia");
    DrumConstants back;
    ASSERT_TRUE(back.FromBytes(b));
    EXPECT_EQ(back.model, c.model);
    EXPECT_EQ(back.tabCount, 72);
    EXPECT_FLOAT_EQ(back.circumferenceFt, c.circumferenceFt);
}

TEST(DynoConfigFile, StorageOrderIsAPermutation)
{
    std::set<size_t> seen;
    for (size_t i = 0; i < DrumConstants::kSize; ++i)
        seen.insert(DynoConfigFile::StoragePosition(i));
    // A set drops duplicates, so 132 distinct positions mean that no two record bytes share a
    // place.
    EXPECT_EQ(seen.size(), DrumConstants::kSize);
    std::array<uint8_t, 132> record{};
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i);
    auto stored = DynoConfigFile::ToStorageOrder(record);
    // Without this, a mapping that moved nothing would pass the round trip below.
    EXPECT_NE(stored, record);
    EXPECT_EQ(DynoConfigFile::ToRecordOrder(stored), record);
}

TEST(DynoConfigFile, ReadsAValidFileAndIgnoresExtraBytes)
{
    auto dir = hxrtest::MakeTempDir("dyno");
    auto bytes = DynoConfigFile::MakeFileBytes(SampleDrum());
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0x55);
    auto path = WriteFile(dir, DynoConfigFile::FileName(1), longer.data(), longer.size());
    DynoConfigFile file;
    ASSERT_EQ(file.Read(path), DynoConfigFile::kOk);
    DrumConstants c;
    ASSERT_TRUE(c.FromBytes(file.Record()));
    EXPECT_EQ(c.serialNumber, 70123u);
    EXPECT_EQ(c.model, "D-450 Inertia");
}

TEST(DynoConfigFile, ChecksumCoversTheZeroedChecksumFieldInStorageOrder)
{
    auto bytes = DynoConfigFile::MakeFileBytes(SampleDrum());
    auto record = DynoConfigFile::ToRecordOrder(bytes);
    uint32_t stored = GetU32LE(record, 128);
    // The stored value is read first; then its four bytes are cleared and the record is put back
    // in storage order, because the checksum is taken over that form. In record order the CRC
    // would run over the same bytes in another sequence.
    PutU32LE(record, 128, 0);
    auto zeroed = DynoConfigFile::ToStorageOrder(record);
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    crc.Calculate(zeroed.data(), 132, value);
    EXPECT_EQ(value, stored);
}

TEST(DynoConfigFile, ShortMissingAndCorruptFilesGiveTheirStatus)
{
    auto dir = hxrtest::MakeTempDir("dyno");
    auto bytes = DynoConfigFile::MakeFileBytes(SampleDrum());
    DynoConfigFile file;
    EXPECT_EQ(file.Read(dir / "data7-2.cfg"), DynoConfigFile::kMissing);
    EXPECT_EQ(file.Read(WriteFile(dir, "short.cfg", bytes.data(), 131)), DynoConfigFile::kShort);
    // These are positions in the stored bytes, not in the record; the first and last byte are
    // among them.
    for (size_t pos : {0u, 57u, 128u, 131u}) {
        auto bad = bytes;
        bad[pos] ^= 0x01;
        EXPECT_EQ(file.Read(WriteFile(dir, "bad.cfg", bad.data(), bad.size())), DynoConfigFile::kChecksum) << pos;
    }
    EXPECT_EQ(file.Status(), DynoConfigFile::kChecksum);
}

TEST(DynoConfigFile, FileNamesOfTheFourDrums)
{
    // The first drum's name carries no number.
    EXPECT_EQ(DynoConfigFile::FileName(1), "data7.cfg");
    EXPECT_EQ(DynoConfigFile::FileName(2), "data7-2.cfg");
    EXPECT_EQ(DynoConfigFile::FileName(4), "data7-4.cfg");
}
