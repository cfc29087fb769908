/*
 * Checks how KVFileKR5Map lays out its sections on disk and reads them back. Tests fill a map
 * through its setters, save it to a temporary directory, then either pick the raw image apart by
 * its section table or load it into a second map and compare. SectionData and SectionOrder parse
 * the bytes themselves, so a layout error shared by Save and Load would still show. Getters are
 * expected to answer 0 on success, 521 for an absent section and 514 for an inconsistent channel
 * list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/documents/DocumentsTestUtil.h"
#include "documents/KVFileHXRSettings.h"
#include "documents/KVFileKR5Map.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace doctest;
namespace fs = std::filesystem;

// The data of section (type, index) in a file image; empty when absent.
std::vector<uint8_t> SectionData(const std::vector<uint8_t> &file, uint32_t type, uint16_t index)
{
    // A negative entry number means the section is absent. The empty result looks the same as a
    // present section of length 0, so compare against non-empty bytes to prove presence.
    const int e = FindEntry(file, type, index);
    if (e < 0)
        return {};
    // The table starts after the 12-byte file header, and each 42-byte entry keeps its data offset
    // at byte 38. For entry 1 that is 12 + 42 + 38 = 92.
    const size_t offset = GetLE(file, 12 + 42 * static_cast<size_t>(e) + 38, 4);
    const size_t length = GetLE(file, offset, 4);
    // The data follows a 4-byte length and a 1-byte storage flag, hence the 5. The stored length
    // counts neither of them.
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                                file.begin() + static_cast<std::ptrdiff_t>(offset + 5 + length));
}

// (type, index) of every section in file order.
std::vector<std::pair<uint32_t, uint16_t>> SectionOrder(const std::vector<uint8_t> &file)
{
    std::vector<std::pair<uint32_t, uint16_t>> order;
    // The section count is the third 32-bit field of the file header, after the kind and the
    // format version.
    const size_t n = GetLE(file, 8, 4);
    for (size_t i = 0; i < n; ++i)
        order.emplace_back(static_cast<uint32_t>(GetLE(file, 12 + 42 * i, 4)),
                           static_cast<uint16_t>(GetLE(file, 12 + 42 * i + 36, 2)));
    return order;
}

// Saves the map under a temporary directory and returns the path for reading back. EXPECT is used
// because gtest's ASSERT macros need a function returning void, so a failed save is reported but
// the calling test goes on.
fs::path SaveAndReturnPath(KVFileKR5Map &map, const char *name)
{
    const fs::path p = hxrtest::MakeTempDir("map") / name;
    EXPECT_EQ(map.Save(p), 0);
    return p;
}

TEST(MapFile, NewMapSavedAtOnceIsHeaderThenWriteTime)
{
    // Set up before the save, because the write time section is compared byte for byte with
    // FixedClockBytes().
    FixedClock clock;
    KVFileKR5Map map;
    const auto file = ReadAll(SaveAndReturnPath(map, "new.k5m"));

    // Written out from the container and map header layouts.
    std::vector<uint8_t> expected;
    AppendLE(expected, 1, 4); // kind: map
    AppendLE(expected, 1, 4); // format version
    AppendLE(expected, 2, 4); // two sections
    // First table entry: section type 7, 32 zero bytes, index 0, then the data offset.
    AppendLE(expected, 7, 4);
    expected.insert(expected.end(), 32, 0);
    AppendLE(expected, 0, 2);
    AppendLE(expected, 96, 4); // 12 + 2 x 42
    // Second table entry, laid out the same way. This 32 is the section type of the write time,
    // while the 32 below counts zero bytes.
    AppendLE(expected, 32, 4);
    expected.insert(expected.end(), 32, 0);
    AppendLE(expected, 0, 2);
    AppendLE(expected, 133, 4); // 96 + 5 + 32
    AppendLE(expected, 32, 4);  // map header: 32 bytes, plain
    expected.push_back(0);
    AppendLE(expected, 203, 4); // format code
    expected.insert(expected.end(), 28, 0);
    AppendLE(expected, 128, 4); // write time, plain
    expected.push_back(0);
    const auto time = FixedClockBytes();
    expected.insert(expected.end(), time.begin(), time.end());
    // Pads the time bytes to the 128 announced above.
    expected.insert(expected.end(), 112, 0);
    SealWithCrc(expected);

    // 12 for the file header, 84 for two entries, 5 + 32 for the map header, 5 + 128 for the write
    // time and 4 for the closing CRC make 270.
    ASSERT_EQ(file.size(), 270u);
    EXPECT_EQ(file, expected);
}

TEST(MapFile, HeaderFieldsArePackedAtTheirOffsets)
{
    KVFileKR5Map map;
    map.SetDeviceInfoCode(0xBEEF);
    map.SetMapKind(2);
    // Four different bytes, so a wrong byte order or a shifted field cannot go unnoticed.
    map.SetTableCount(0x01020304);
    map.SetAxisCount(5);
    map.SetDataCount(6);
    const auto file = ReadAll(SaveAndReturnPath(map, "header.k5m"));

    const std::vector<uint8_t> expected = {0xCB, 0x00, 0x00, 0x00, // 203
                                           0xEF, 0xBE,             // device information code
                                           0x02,                   // device type
                                           0x04, 0x03, 0x02, 0x01, // tables
                                           0x05, 0x00, 0x00, 0x00, // axes
                                           0x06, 0x00, 0x00, 0x00, // data blocks
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The fields take 4 + 2 + 1 + 4 + 4 + 4 = 19 bytes, and 13 zero bytes fill the record to 32.
    EXPECT_EQ(SectionData(file, 7, 0), expected);

    KVFileKR5Map back;
    // Relies on Save(path) having left that path in map.FileName.
    back.FileName = map.FileName;
    ASSERT_EQ(back.Load(), 0);
    EXPECT_TRUE(back.IsMapFile());
    uint32_t format = 0, tables = 0, axes = 0, data = 0;
    uint16_t info = 0;
    uint8_t kind = 0;
    EXPECT_EQ(back.GetFormatCode(format), 0);
    EXPECT_EQ(back.GetDeviceInfoCode(info), 0);
    EXPECT_EQ(back.GetMapKind(kind), 0);
    EXPECT_EQ(back.GetTableCount(tables), 0);
    EXPECT_EQ(back.GetAxisCount(axes), 0);
    EXPECT_EQ(back.GetDataCount(data), 0);
    EXPECT_EQ(format, 203u);
    EXPECT_EQ(info, 0xBEEF);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(tables, 0x01020304u);
    EXPECT_EQ(axes, 5u);
    EXPECT_EQ(data, 6u);
}

TEST(MapFile, RecordsAreStoredPlainInTheOrderOfTheirLastWrite)
{
    KVFileKR5Map map;
    std::array<uint8_t, 16> first{}, second{};
    first.fill(0x11);
    second.fill(0x22);
    map.SetTableHeader(first, 0);
    map.SetTableHeader(first, 1);
    map.SetTableHeader(second, 0); // replaces table 0 and moves it to the end
    map.SetMapText("Stage 1");
    map.SetMapKind(1);
    const auto file = ReadAll(SaveAndReturnPath(map, "order.r4m"));

    // A new map already has its header section 7, yet here it follows the text, because SetMapKind
    // rewrites it and so moves it to the end. Section 32, the write time, comes last because it is
    // added during Save.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {{8, 1}, {8, 0}, {11, 0}, {7, 0}, {32, 0}};
    EXPECT_EQ(SectionOrder(file), expected);
    EXPECT_EQ(SectionData(file, 8, 0), std::vector<uint8_t>(second.begin(), second.end()));
    EXPECT_EQ(SectionData(file, 11, 0), (std::vector<uint8_t>{'S', 't', 'a', 'g', 'e', ' ', '1'}));
    // Every section plain.
    const size_t n = GetLE(file, 8, 4);
    // The flag byte sits right after the 4-byte length, at data offset + 4, and 0 marks a section
    // stored plain.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(file[GetLE(file, 12 + 42 * i + 38, 4) + 4], 0) << "section " << i;
}

TEST(MapFile, AxisAndDataKeepOnlyTheGivenLengthAndReadBackZeroFilled)
{
    KVFileKR5Map map;
    std::array<uint8_t, 196> axis{};
    // Values run from 1 to 196 and are never 0, so real data cannot be mistaken for zero fill.
    for (size_t i = 0; i < axis.size(); ++i)
        axis[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> block(36864);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0xA0 + i % 7);
    map.SetAxis(axis, 3, 28);
    // A span of fixed extent must be built from exactly that many elements, so the block has the
    // full 36864 bytes although only 192 are to be stored.
    map.SetTableData(std::span<const uint8_t, 36864>(block.data(), block.size()), 2, 192);
    map.SetAxis(axis, 4, 1000); // more than the record: the whole record
    const auto path = SaveAndReturnPath(map, "lengths.k5m");
    const auto file = ReadAll(path);
    EXPECT_EQ(SectionData(file, 9, 3), std::vector<uint8_t>(axis.begin(), axis.begin() + 28));
    EXPECT_EQ(SectionData(file, 10, 2), std::vector<uint8_t>(block.begin(), block.begin() + 192));
    EXPECT_EQ(SectionData(file, 9, 4).size(), 196u);

    KVFileKR5Map back;
    back.FileName = path;
    ASSERT_EQ(back.Load(), 0);
    std::array<uint8_t, 196> readAxis;
    // Filled with 0xEE so that zeros found past byte 28 must have been written by GetAxis and not
    // left over in the buffer.
    readAxis.fill(0xEE);
    ASSERT_EQ(back.GetAxis(readAxis, 3), 0);
    for (size_t i = 0; i < readAxis.size(); ++i)
        ASSERT_EQ(readAxis[i], i < 28 ? axis[i] : 0) << i;
    std::vector<uint8_t> readBlock(36864, 0xEE);
    ASSERT_EQ(back.GetTableData(std::span<uint8_t, 36864>(readBlock.data(), readBlock.size()), 2), 0);
    EXPECT_TRUE(std::equal(readBlock.begin(), readBlock.begin() + 192, block.begin()));
    EXPECT_TRUE(std::all_of(readBlock.begin() + 192, readBlock.end(), [](uint8_t b) { return b == 0; }));
    // The getters fill the whole buffer, so only GetStoredLength tells that 192 bytes were really
    // stored.
    uint32_t length = 0;
    EXPECT_EQ(back.GetStoredLength(KVFileKR5Map::kSecTableData, 2, length), 0);
    EXPECT_EQ(length, 192u);
}

// Each output is preset to a recognisable value, so a getter that clears or partly writes its
// output before answering 521 fails here.
TEST(MapFile, AbsentSectionsAnswer521AndLeaveTheBufferAlone)
{
    KVFileKR5Map map;
    std::array<uint8_t, 16> header;
    header.fill(0x5A);
    EXPECT_EQ(map.GetTableHeader(header, 0), 521);
    std::array<uint8_t, 196> axis;
    axis.fill(0x5A);
    EXPECT_EQ(map.GetAxis(axis, 0), 521);
    std::string text = "kept";
    EXPECT_EQ(map.GetMapText(text), 521);
    std::vector<uint8_t> entries = {1, 2, 3};
    EXPECT_EQ(map.GetChannelList(entries), 521);
    KVFileKR5Map::TuneBlock72 block;
    block.fill(0x5A);
    EXPECT_EQ(map.GetTuneBlock72(block), 521);
    uint32_t length = 7;
    EXPECT_EQ(map.GetStoredLength(KVFileKR5Map::kSecAxis, 0, length), 521);

    EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(axis.begin(), axis.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(entries, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(length, 7u);
}

TEST(MapFile, ChannelListIsCountThenSixByteEntries)
{
    KVFileKR5Map map;
    const std::vector<uint8_t> entries = {0x0D, 0x00, 0x01, 0x00, 0xF0, 0x00,  // id 13, code 0xF00001
                                          0xD0, 0x00, 0x22, 0x00, 0x00, 0x80}; // id 208, code 0x80000022
    map.SetChannelList(entries);
    // The 12 entry bytes make a count of 12 / 6 = 2, stored as a 32-bit number in front of them.
    auto file = ReadAll(SaveAndReturnPath(map, "channels.k5m"));
    std::vector<uint8_t> expected = {0x02, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), entries.begin(), entries.end());
    EXPECT_EQ(SectionData(file, 12, 0), expected);

    std::vector<uint8_t> back;
    ASSERT_EQ(map.GetChannelList(back), 0);
    EXPECT_EQ(back, entries);

    // An empty list still creates a section holding a zero count. Reading it answers 0 and clears
    // the output, unlike an absent section, which answers 521 and leaves the output alone.
    map.SetChannelList({});
    file = ReadAll(SaveAndReturnPath(map, "empty.k5m"));
    EXPECT_EQ(SectionData(file, 12, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    back = {9};
    ASSERT_EQ(map.GetChannelList(back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(MapFile, ChannelListCountingMoreEntriesThanStoredIsARefusal)
{
    // A file written elsewhere: the count says three entries, the section holds one.
    KVFileKR5Map map;
    map.SetChannelList(std::vector<uint8_t>{0x0D, 0x00, 0x01, 0x00, 0xF0, 0x00});
    const auto path = SaveAndReturnPath(map, "short.k5m");
    auto file = ReadAll(path);
    const int e = FindEntry(file, 12, 0);
    ASSERT_GE(e, 0);
    const size_t offset = GetLE(file, 12 + 42 * static_cast<size_t>(e) + 38, 4);
    // Skips the length and flag bytes to reach the count. Three entries would need 4 + 3 x 6 = 22
    // bytes, but the section holds 10.
    PutLE(file, offset + 5, 3, 4);
    // The file must be sealed again after the edit so that Load succeeds and the refusal comes
    // from GetChannelList.
    Reseal(file);
    WriteAll(path, file);

    KVFileKR5Map back;
    back.FileName = path;
    ASSERT_EQ(back.Load(), 0);
    std::vector<uint8_t> entries = {7};
    EXPECT_EQ(back.GetChannelList(entries), 514);
    EXPECT_EQ(entries, std::vector<uint8_t>{7});
}

TEST(MapFile, TuneBlocksHaveTheirFixedSizes)
{
    KVFileKR5Map map;
    // Fills the block in place and returns a copy for the setter. The named blocks therefore keep
    // their contents for the comparison after loading.
    auto filled = [](auto &block, uint8_t base) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(base + i);
        return block;
    };
    KVFileKR5Map::TuneBlock13 b13;
    KVFileKR5Map::TuneBlock14 b14;
    KVFileKR5Map::TuneBlock15 b15;
    KVFileKR5Map::TuneBlock16 b16;
    KVFileKR5Map::TuneBlock17 b17;
    KVFileKR5Map::TuneBlock18 b18;
    KVFileKR5Map::TuneBlock19 b19;
    KVFileKR5Map::TuneBlock72 b72;
    KVFileKR5Map::TuneBlock73 b73;
    map.SetTuneBlock13(filled(b13, 0x10));
    map.SetTuneBlock14(filled(b14, 0x20));
    map.SetTuneBlock15(filled(b15, 0x30));
    map.SetTuneBlock16(filled(b16, 0x40));
    map.SetTuneBlock17(filled(b17, 0x50));
    map.SetTuneBlock18(filled(b18, 0x60));
    map.SetTuneBlock19(filled(b19, 0x70));
    map.SetTuneBlock72(filled(b72, 0x80));
    map.SetTuneBlock73(filled(b73, 0x90));
    const auto path = SaveAndReturnPath(map, "blocks.r4m");
    const auto file = ReadAll(path);

    // Pairs of section type and expected data length in bytes, without the 5 bytes in front of the
    // data.
    const std::vector<std::pair<uint32_t, size_t>> sizes = {{13, 4},  {14, 20}, {15, 28}, {16, 20}, {17, 24},
                                                            {18, 11}, {19, 15}, {72, 46}, {73, 5}};
    for (const auto &[type, size] : sizes)
        EXPECT_EQ(SectionData(file, type, 0).size(), size) << "section " << type;
    EXPECT_EQ(SectionData(file, 17, 0)[0], 0x50);

    KVFileKR5Map back;
    back.FileName = path;
    ASSERT_EQ(back.Load(), 0);
    KVFileKR5Map::TuneBlock17 r17{};
    KVFileKR5Map::TuneBlock72 r72{};
    KVFileKR5Map::TuneBlock18 r18{};
    ASSERT_EQ(back.GetTuneBlock17(r17), 0);
    ASSERT_EQ(back.GetTuneBlock72(r72), 0);
    ASSERT_EQ(back.GetTuneBlock18(r18), 0);
    EXPECT_EQ(r17, b17);
    EXPECT_EQ(r72, b72);
    EXPECT_EQ(r18, b18);
}

TEST(MapFile, OnlyAKindOneContainerWithFormatCode203IsAMapFile)
{
    KVFileKR5Map map;
    EXPECT_TRUE(map.IsMapFile());
    // The container kind is unchanged here, so the format code alone decides the answer.
    map.SetFormatCode(204);
    EXPECT_FALSE(map.IsMapFile());

    // A settings file read as a map.
    KVFileHXRSettings settings;
    const fs::path p = hxrtest::MakeTempDir("map") / "Default.usr";
    ASSERT_EQ(settings.Save(p), 0);
    KVFileKR5Map other;
    other.FileName = p;
    // Load accepts a container of another kind, so callers must ask IsMapFile before treating the
    // contents as a map.
    ASSERT_EQ(other.Load(), 0);
    EXPECT_FALSE(other.IsMapFile());
    uint32_t count = 99;
    // Loading has also dropped the header section that a new map starts with, so the count is
    // absent rather than 0.
    EXPECT_EQ(other.GetTableCount(count), 521);
    EXPECT_EQ(count, 99u);
}

} // namespace
