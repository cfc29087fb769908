/*
 * Checks that a KR5Map written by SaveMapFile comes back through LoadMapFile, and that damaged
 * files are refused. BuildKR5Map and BuildRLXMap make the source maps; a test saves one, then
 * inspects the sections of the file or loads it into a second map and compares the two. The
 * refusal tests change the saved file in between, either as raw bytes or through EditContainer,
 * which saves it again so that the load gets as far as checking the contents. A refused load must
 * leave no tables, axes, data or position nodes, while the other fields of the target keep their
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "documents/KVFileHXRSettings.h"
#include "documents/KVFileKR5Map.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapFileReport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMem = 0x80000000u;

// Collects what the map-file operations tell the user while it lives.
struct ReportCapture {
    // Pairs of text and caption, in the order in which they were reported.
    std::vector<std::pair<std::string, std::string>> messages;
    MapFileReportFunction previous;

    // The function installed here points to this object, so the capture has to stay in place until
    // its destructor puts the previous function back.
    ReportCapture()
    {
        previous = SetMapFileReport(
            [this](const std::string &text, const std::string &caption) { messages.emplace_back(text, caption); });
    }
    ~ReportCapture() { SetMapFileReport(previous); }
    bool Saw(const char *text) const
    {
        // Compares the characters, not the pointers, so any equal text matches.
        return std::any_of(messages.begin(), messages.end(), [&](const auto &m) { return m.first == text; });
    }
};

// Reads the bytes unformatted, so none are skipped as white space. A file that does not open gives
// an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. Without the truncation, writing a shortened copy could leave the old
// tail in the file.
void WriteBytes(const fs::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads `width` bytes with the lowest first. The cast comes before the shift so that bytes 4 to 7
// are shifted in 64 bits. There is no bounds check: the caller has to make sure that pos + width
// lies within the vector.
uint64_t LE(const std::vector<uint8_t> &v, size_t pos, int width)
{
    uint64_t r = 0;
    for (int i = 0; i < width; ++i)
        r |= static_cast<uint64_t>(v[pos + i]) << (8 * i);
    return r;
}

// Reads the section directory straight from the bytes, so the result shows the order in the file
// itself and does not depend on the container class. The section count is at byte 8 and entries of
// 42 bytes start at 12, each with its type at 0 and its index at 36. For the second entry that
// means bytes 54 and 90.
std::vector<std::pair<uint32_t, uint16_t>> SectionOrder(const fs::path &p)
{
    const auto file = ReadBytes(p);
    std::vector<std::pair<uint32_t, uint16_t>> order;
    for (size_t i = 0; i < LE(file, 8, 4); ++i)
        order.emplace_back(static_cast<uint32_t>(LE(file, 12 + 42 * i, 4)),
                           static_cast<uint16_t>(LE(file, 12 + 42 * i + 36, 2)));
    return order;
}

uint32_t StoredLength(const fs::path &p, uint32_t type, uint16_t index)
{
    KVFileKR5Map file;
    file.FileName = p;
    EXPECT_EQ(file.Load(), 0);
    // Starts at a value that no test expects, so a lookup that fails cannot pass for a right
    // length. The checks are EXPECTs because ASSERT cannot be used in a function that returns a
    // value.
    uint32_t length = 0xFFFFFFFF;
    EXPECT_EQ(file.GetStoredLength(type, index, length), 0) << type << "/" << index;
    return length;
}

// Adds the header only. The table has no axes or data until LinkTablesByAddress runs or a test
// sets the pointers by hand. The reference stays good when more tables are added, because the
// vector holds pointers to the tables.
KR5Table &AddTable(KR5Map &map, uint8_t flags, uint8_t kind, uint8_t valueChannel, uint32_t x, uint32_t y,
                   uint32_t data, uint8_t subKind = 0)
{
    auto t = std::make_unique<KR5Table>();
    t->header = {flags, kind, subKind, valueChannel, x, y, data};
    map.tables.push_back(std::move(t));
    return *map.tables.back();
}

// `valueBytes` counts bytes and not values: 12 values of two bytes need 24. The axis is held by
// pointer, so the returned reference survives later additions to the list.
axisInfo_t &AddAxis(KR5Map &map, uint8_t channelId, uint8_t count, size_t valueBytes, uint8_t seed)
{
    auto a = std::make_unique<axisInfo_t>();
    a->channelId = channelId;
    a->count = count;
    for (size_t i = 0; i < valueBytes; ++i)
        a->values[i] = static_cast<uint8_t>(seed + 3 * i);
    map.axes.push_back(std::move(a));
    return *map.axes.back();
}

// Data whose bytes beyond the used part are zero, as a loaded block is.
void AddData(KR5Map &map, size_t usedBytes, uint8_t seed)
{
    auto d = std::make_unique<tableData_t>();
    for (size_t i = 0; i < usedBytes; ++i)
        d->cells[i] = static_cast<uint8_t>(seed + 7 * i);
    map.dataBlocks.push_back(std::move(d));
}

// Consecutive bytes from the seed: Bytes<11>(0x21) runs from 0x21 to 0x2B. Separate seeds keep the
// records of a map distinct, so that one loaded into the wrong field shows up.
template <size_t N> std::array<uint8_t, N> Bytes(uint8_t seed)
{
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N; ++i)
        a[i] = static_cast<uint8_t>(seed + i);
    return a;
}

// A KR5 map over two positions, linked by address:
//   T0 ignition 12 x 16 (signed bytes) over A (12 x u16) and B (16 x u8), data P
//   T1 fuel over A and B, data Q (one byte per cell)
//   T2 ignition, an alias of P
//   T3 scale table over C (8 x u16), data R (two bytes per cell)
//   T4 fuel in position 2 over A and C, data S
void BuildKR5Map(KR5Map &map)
{
    map.deviceType = KR5Map::kDeviceKR5;
    map.deviceInfoCode = 0x0A51;
    AddTable(map, 0x81, KR5Map::kKindKR5Ignition, 212, kMem | 0x1000, kMem | 0x1100, kMem | 0x2000, 0x03);
    AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 208, kMem | 0x1000, kMem | 0x1100, kMem | 0x3000, 0x03);
    // Has the data address of T0, 0x2000, so the five tables need only four data blocks.
    AddTable(map, 0x81, KR5Map::kKindKR5Ignition, 213, kMem | 0x1000, kMem | 0x1100, kMem | 0x2000, 0x03);
    AddTable(map, 0x01, KR5Map::kKindScale, 13, kMem | 0x1200, 0, kMem | 0x4000);
    AddTable(map, 0x82, KR5Map::kKindKR5Fuel, 209, kMem | 0x1000, kMem | 0x1200, kMem | 0x5000, 0x0C);
    // Axes and data are added in the order in which the tables first name their addresses: 0x1000,
    // 0x1100, 0x1200 for A, B, C and 0x2000 to 0x5000 for P, Q, R, S. Linking pairs them by that
    // order, so a new table or block has to be put in at the matching place.
    AddAxis(map, 13, 12, 24, 0x10); // A
    AddAxis(map, 1, 16, 16, 0x40);  // B
    AddAxis(map, 14, 8, 16, 0x70);  // C
    AddData(map, 12 * 16, 0x01);    // P
    AddData(map, 12 * 16, 0x02);    // Q
    AddData(map, 8 * 2, 0x03);      // R
    AddData(map, 12 * 8, 0x04);     // S
    ASSERT_TRUE(map.LinkTablesByAddress());
    map.notes = {"first note", "second note", "third"};
    map.deviceRecord = Bytes<11>(0x21);
    map.mapRecord = Bytes<15>(0x31);
    map.channelList = std::make_shared<ChannelList>();
    map.channelList->Add(0xF00001, 13);
    map.channelList->Add(0x80F00002, 1);
    map.channelList->Add(0xF00010, 208);
    map.BuildPositionNodes("0");
}

// An RLX map: a fuel table over two u16 axes with 16-bit cells, a scale
// table (kind 4, sub-kind 0) over a byte axis, and its configuration records.
void BuildRLXMap(KR5Map &map, uint8_t scaleSeed = 0x09)
{
    // `scaleSeed` changes nothing but the cells of the scale table. Two maps built with different
    // seeds therefore have the same structure and differ in that one block.
    map.deviceType = KR5Map::kDeviceRLX;
    map.deviceInfoCode = 0x0401;
    AddTable(map, 0x81, KR5Map::kKindRLXFuel, 1, 0x100, 0x200, 0x1000);
    AddTable(map, 0x01, KR5Map::kKindScale, 66, 0x300, 0, 0x2000);
    AddAxis(map, 6, 12, 24, 0x11);
    AddAxis(map, 7, 16, 32, 0x51);
    AddAxis(map, 66, 10, 10, 0x91);
    // 12 x 16 cells of two bytes, 384 bytes in use.
    AddData(map, 12 * 16 * 2, 0x05);
    AddData(map, 10, scaleSeed);
    ASSERT_TRUE(map.LinkTablesByAddress());
    map.notes[0] = "RLX base";
    map.fuelScalar = -12345;
    map.fuelConfig = Bytes<28>(0x01);
    map.boostConfig = Bytes<20>(0x41);
    map.crankConfig = Bytes<24>(0x61);
    map.clampConfig = Bytes<20>(0x81);
    // This record is held by pointer and may be absent. xformConfig is another such record and
    // stays null here, so the saved file has no section for it.
    map.looptrimConfig = std::make_unique<std::array<uint8_t, 46>>(Bytes<46>(0xA1));
    map.channelList = std::make_shared<ChannelList>();
    map.channelList->Add(6, 6);
    map.BuildPositionNodes("0");
}

// Compares two maps by the contents behind their pointers, since each map owns its own axes and
// data. The counts are asserted first because the loops index both maps with the same number. A
// failed ASSERT ends this helper only, not the test that called it.
void ExpectSameStructure(const KR5Map &a, const KR5Map &b)
{
    ASSERT_EQ(a.TableCount(), b.TableCount());
    ASSERT_EQ(a.AxisCount(), b.AxisCount());
    ASSERT_EQ(a.DataCount(), b.DataCount());
    EXPECT_EQ(a.UserTableCount(), b.UserTableCount());
    for (int i = 0; i < a.TableCount(); ++i) {
        const KR5Table &ta = *a.tables[static_cast<size_t>(i)];
        const KR5Table &tb = *b.tables[static_cast<size_t>(i)];
        EXPECT_EQ(ta.header, tb.header) << "table " << i;
        EXPECT_EQ(ta.linkState, tb.linkState) << "table " << i;
        // Guards the dereferences that follow.
        ASSERT_TRUE(tb.xAxis && tb.yAxis && tb.data) << "table " << i;
        EXPECT_EQ(*ta.xAxis, *tb.xAxis) << "table " << i;
        EXPECT_EQ(*ta.yAxis, *tb.yAxis) << "table " << i;
        EXPECT_TRUE(*ta.data == *tb.data) << "table " << i;
        // A table without a y axis must point to the default axis of its own map, b, and a table
        // with one must not.
        EXPECT_EQ(ta.header.HasYAxis(), tb.yAxis != &b.defaultAxis) << "table " << i;
    }
    for (int i = 0; i < a.AxisCount(); ++i)
        EXPECT_EQ(*a.axes[static_cast<size_t>(i)], *b.axes[static_cast<size_t>(i)]) << "axis " << i;
}

// The name given here is visible in the loaded map: its position nodes are called after the file
// stem.
fs::path TempMapPath(const char *name)
{
    return hxrtest::MakeTempDir("maps") / name;
}

TEST(MapFileSave, KR5SectionsInTheOrderOfWriting)
{
    KR5Map map;
    BuildKR5Map(map);
    const fs::path p = TempMapPath("order.k5m");
    ASSERT_EQ(map.SaveMapFile(p), 0);
    // Pairs of section type and index. The five headers (8) come first, then three axes (9) and
    // four data blocks (10); the alias T2 adds no block of its own. Type 7, the map header,
    // follows all of them.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {
        {8, 0},  {8, 1},  {8, 2},  {8, 3},  {8, 4},  {9, 0},  {9, 1}, {9, 2}, {10, 0}, {10, 1},
        {10, 2}, {10, 3}, {11, 0}, {12, 0}, {18, 0}, {19, 0}, {7, 0}, {32, 0}};
    EXPECT_EQ(SectionOrder(p), expected);

    KVFileKR5Map file;
    file.FileName = p;
    ASSERT_EQ(file.Load(), 0);
    // Zero is not an expected value for any of these, so a getter that fills in nothing makes the
    // test fail.
    uint32_t tables = 0, axes = 0, data = 0;
    uint16_t info = 0;
    uint8_t kind = 0;
    file.GetTableCount(tables);
    file.GetAxisCount(axes);
    file.GetDataCount(data);
    file.GetDeviceInfoCode(info);
    file.GetMapKind(kind);
    EXPECT_EQ(tables, 5u);
    EXPECT_EQ(axes, 3u);
    EXPECT_EQ(data, 4u);
    EXPECT_EQ(info, 0x0A51);
    EXPECT_EQ(kind, 2);
}

TEST(MapFileSave, RLXSectionsInTheOrderOfWritingWithOnlyTheOptionalBlocksItHas)
{
    KR5Map map;
    BuildRLXMap(map);
    const fs::path p = TempMapPath("order.r4m");
    ASSERT_EQ(map.SaveMapFile(p), 0);
    // Types 18 and 19 of the KR5 map are missing here, and 13 to 17 and 72 appear in their place.
    // The order is that of writing and not of the numbers: 15 comes after 17.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {
        {8, 0},  {8, 1},  {9, 0},  {9, 1},  {9, 2},  {10, 0}, {10, 1}, {11, 0},
        {12, 0}, {13, 0}, {14, 0}, {16, 0}, {17, 0}, {15, 0}, {72, 0}, {7, 0}, {32, 0}};
    EXPECT_EQ(SectionOrder(p), expected);
}

TEST(MapFileSave, StoresTheUsedPartOfAxesAndDataBlocks)
{
    KR5Map map;
    BuildKR5Map(map);
    const fs::path p = TempMapPath("lengths.k5m");
    ASSERT_EQ(map.SaveMapFile(p), 0);
    // An axis is stored as 4 leading bytes and its used values, here 4 + 12 * 2 = 28 instead of
    // the full 196. The note below is stored without a terminator, 10 bytes for "first note", and
    // the channel list as a 4-byte count and 6 bytes per entry.
    EXPECT_EQ(StoredLength(p, 9, 0), 28u);       // 12 values of code 244
    EXPECT_EQ(StoredLength(p, 9, 1), 4u + 16u);  // 16 values of code 246
    EXPECT_EQ(StoredLength(p, 10, 0), 192u);     // 12 x 16 cells of code 245
    EXPECT_EQ(StoredLength(p, 10, 2), 16u);      // 8 x 1 cells of code 244
    EXPECT_EQ(StoredLength(p, 10, 3), 96u);      // 12 x 8 cells of code 249
    EXPECT_EQ(StoredLength(p, 11, 0), 10u);      // the first note alone
    EXPECT_EQ(StoredLength(p, 12, 0), 4u + 18u); // three channels
}

TEST(MapFileSave, MapWithoutTablesHasNoTableSections)
{
    KR5Map map;
    map.deviceType = KR5Map::kDeviceKR5;
    const fs::path p = TempMapPath("empty.k5m");
    ASSERT_EQ(map.SaveMapFile(p), 0);
    // Without tables there are no sections of type 8, 9 or 10, yet the note section is written
    // although the note is empty.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {{11, 0}, {18, 0}, {19, 0}, {7, 0}, {32, 0}};
    EXPECT_EQ(SectionOrder(p), expected); // no channel list: the map has none

    KR5Map back;
    ASSERT_EQ(back.LoadMapFile(p), 0);
    EXPECT_EQ(back.TableCount(), 0);
    EXPECT_EQ(back.PosNodeCount(), 0);
    ASSERT_TRUE(back.channelList); // a new, empty list
    EXPECT_EQ(back.channelList->Count(), 0);
}

TEST(MapFileSave, FailedSaveIsReportedNotShownAsSuccess)
{
    // Used to answer nothing, so a map that was not written looked saved.
    ReportCapture reports;
    KR5Map map;
    BuildKR5Map(map);
    // The folder does not exist, and the last check but one shows that saving does not create it.
    const fs::path p = hxrtest::MakeTempDir("maps") / "no such folder" / "lost.k5m";
    EXPECT_EQ(map.SaveMapFile(p), 520);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(reports.Saw(kMapFileNotSavedText));
}

TEST(MapFileLoad, KR5RoundTripKeepsEverythingTheFileHolds)
{
    KR5Map map;
    BuildKR5Map(map);
    const fs::path p = TempMapPath("Stage1.k5m");
    ASSERT_EQ(map.SaveMapFile(p), 0);

    // Created after the save, so it holds the messages of the load alone.
    ReportCapture reports;
    KR5Map back;
    ASSERT_EQ(back.LoadMapFile(p), 0);
    EXPECT_TRUE(reports.messages.empty());
    ExpectSameStructure(map, back);
    // Compares pointers within the loaded map. The structure check above would also accept two
    // separate blocks with equal cells, which would no longer change together.
    EXPECT_EQ(back.tables[2]->data, back.tables[0]->data); // linked again by address
    EXPECT_TRUE(back.tables[2]->dataShared);
    EXPECT_EQ(back.deviceType, KR5Map::kDeviceKR5);
    EXPECT_EQ(back.deviceInfoCode, 0x0A51);
    EXPECT_EQ(back.deviceRecord, map.deviceRecord);
    EXPECT_EQ(back.mapRecord, map.mapRecord);
    EXPECT_EQ(back.notes[0], "first note");
    EXPECT_EQ(back.notes[1], ""); // the second and third notes are not kept
    EXPECT_EQ(back.notes[2], "");
    ASSERT_TRUE(back.channelList);
    // The loaded map must have a list of its own. If both maps held the same object, the
    // comparison of the entries would prove nothing.
    EXPECT_NE(back.channelList, map.channelList);
    EXPECT_EQ(back.channelList->Entries(), map.channelList->Entries());
    // Named after the file, one node per position.
    ASSERT_EQ(back.PosNodeCount(), 2);
    EXPECT_EQ(back.posNodes[0]->name, "Stage1");
    EXPECT_EQ(back.posNodes[1]->name, "Stage1");
    EXPECT_EQ(back.GetPositionNumber(1), 2);
    EXPECT_TRUE(back.tables[4]->posEntry);
}

TEST(MapFileLoad, RLXRoundTripKeepsConfigurationRecordsAndScaleData)
{
    KR5Map map;
    BuildRLXMap(map);
    const fs::path p = TempMapPath("base.r4m");
    ASSERT_EQ(map.SaveMapFile(p), 0);

    // A fresh map has no scale data of its own: the file's are taken.
    KR5Map back;
    // Set before the load to show that a record which the file does not hold is removed and does
    // not linger from the earlier map.
    back.xformConfig = std::make_unique<std::array<uint8_t, 5>>(); // not in the file: dropped
    ASSERT_EQ(back.LoadMapFile(p), 0);
    ExpectSameStructure(map, back);
    EXPECT_EQ(back.deviceType, KR5Map::kDeviceRLX);
    EXPECT_EQ(back.deviceInfoCode, 0x0401);
    EXPECT_EQ(back.fuelScalar, -12345);
    EXPECT_EQ(back.fuelConfig, map.fuelConfig);
    EXPECT_EQ(back.boostConfig, map.boostConfig);
    EXPECT_EQ(back.crankConfig, map.crankConfig);
    EXPECT_EQ(back.clampConfig, map.clampConfig);
    ASSERT_TRUE(back.looptrimConfig);
    EXPECT_EQ(*back.looptrimConfig, *map.looptrimConfig);
    EXPECT_FALSE(back.xformConfig);
    EXPECT_EQ(back.notes[0], "RLX base");
    ASSERT_EQ(back.PosNodeCount(), 1);
    EXPECT_EQ(back.posNodes[0]->name, "base");
}

TEST(MapFileLoad, DevicesOwnScaleDataSurviveALoad)
{
    KR5Map fileMap;
    BuildRLXMap(fileMap, 0x09);
    const fs::path p = TempMapPath("scale.r4m");
    ASSERT_EQ(fileMap.SaveMapFile(p), 0);

    KR5Map device;
    BuildRLXMap(device, 0x77);
    // A copy and not a reference, because the load may replace the block that the table points to.
    const tableData_t deviceScale = *device.tables[1]->data;
    // The test only means something if the two scale blocks differ at the start.
    ASSERT_FALSE(deviceScale == *fileMap.tables[1]->data);
    ASSERT_EQ(device.LoadMapFile(p), 0);
    // The scale table keeps the cells built from seed 0x77, while the fuel table takes those of
    // the file.
    EXPECT_TRUE(*device.tables[1]->data == deviceScale);
    EXPECT_TRUE(*device.tables[0]->data == *fileMap.tables[0]->data);
}

TEST(MapFileLoad, AxisListOutOfTableOrderStillLinksEachTableToItsOwnAxes)
{
    // Used to write the axes in list order, which a load links by the order
    // of first use: an axis no table uses (left by a removed table) ahead of
    // the used ones shifted every table onto the wrong axis.
    KR5Map map;
    map.deviceType = KR5Map::kDeviceKR5;
    AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 208, kMem | 0x1000, kMem | 0x1100, kMem | 0x2000);
    // Stands first in the list although no table uses it. The pointers are set by hand below,
    // because linking by order of first use would give this axis to the table as its x axis.
    axisInfo_t &unused = AddAxis(map, 15, 5, 10, 0xE0);
    axisInfo_t &x = AddAxis(map, 13, 12, 24, 0x10);
    axisInfo_t &y = AddAxis(map, 14, 6, 12, 0x40);
    AddData(map, 12 * 6, 0x01);
    map.tables[0]->xAxis = &x;
    map.tables[0]->yAxis = &y;
    map.tables[0]->data = map.dataBlocks[0].get();
    const fs::path p = TempMapPath("removed.k5m");
    ASSERT_EQ(map.SaveMapFile(p), 0);

    KR5Map back;
    ASSERT_EQ(back.LoadMapFile(p), 0);
    ASSERT_EQ(back.AxisCount(), 3); // the unused axis is kept
    EXPECT_EQ(*back.tables[0]->xAxis, x);
    EXPECT_EQ(*back.tables[0]->yAxis, y);
    // The used axes are written first, x at 0 and y at 1, so the unused one has moved from the
    // front to index 2.
    EXPECT_EQ(*back.axes[2], unused);
}

// ---- refused files ----

// A target map with tables and records of its own, to see what a refused
// load leaves.
void BuildTarget(KR5Map &map)
{
    // Source and target come from the same builder, so their tables look alike. The device record
    // and the first note are changed to tell a value kept by the target from one read out of the
    // file.
    BuildKR5Map(map);
    map.deviceRecord = Bytes<11>(0xC0);
    map.notes[0] = "target note";
}

// States both halves of a refusal: tables, axes, data and nodes are gone, while the device record,
// the first note and the channel list are still the target's. `list` has to be taken from the
// target before the load, since the check is for the same object and not for equal entries.
void ExpectRefusedAndEmpty(const KR5Map &map, const std::shared_ptr<ChannelList> &list)
{
    EXPECT_EQ(map.TableCount(), 0);
    EXPECT_EQ(map.AxisCount(), 0);
    EXPECT_EQ(map.DataCount(), 0);
    EXPECT_EQ(map.UserTableCount(), 0);
    EXPECT_EQ(map.PosNodeCount(), 0);
    EXPECT_EQ(map.deviceRecord, (Bytes<11>(0xC0)));
    EXPECT_EQ(map.notes[0], "target note");
    EXPECT_EQ(map.channelList, list);
}

// Edits a saved map file through the container (the checksum stays right).
void EditContainer(const fs::path &p, const std::function<void(KVFileKR5Map &)> &edit)
{
    KVFileKR5Map file;
    file.FileName = p;
    ASSERT_EQ(file.Load(), 0);
    edit(file);
    ASSERT_EQ(file.SaveCurrent(), 0);
}

TEST(MapFileLoad, DamagedMapFilesAreRefusedWholeWithNothingLoaded)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> damage;
        // 518 where the raw bytes no longer match the checksum, 514 where the container is intact
        // but its contents are refused.
        uint16_t expected;
    };
    // Turns an edit of the container into a damage function that takes a path. `f` is captured by
    // value because the returned function outlives this call.
    auto edit = [](std::function<void(KVFileKR5Map &)> f) {
        return [f](const fs::path &p) { EditContainer(p, f); };
    };
    // The first two cases change raw bytes and leave the checksum as it was. The others go through
    // `edit`, so each reaches the check it is meant for. Counts are lowered by one to leave an
    // address without its record: the tables name three axes and four data blocks, and the counts
    // are set to 2 and 3.
    const std::vector<Case> cases = {
        {"truncated",
         [](const fs::path &p) {
             auto b = ReadBytes(p);
             b.resize(b.size() - 100);
             WriteBytes(p, b);
         },
         518},
        {"one byte changed",
         [](const fs::path &p) {
             auto b = ReadBytes(p);
             b[b.size() / 2] ^= 0x40;
             WriteBytes(p, b);
         },
         518},
        {"table count beyond the stored headers", edit([](KVFileKR5Map &f) { f.SetTableCount(6); }), 514},
        {"table count of four billion", edit([](KVFileKR5Map &f) { f.SetTableCount(0xFFFFFFFF); }), 514},
        {"an axis address without its record", edit([](KVFileKR5Map &f) { f.SetAxisCount(2); }), 514},
        {"more data blocks than tables", edit([](KVFileKR5Map &f) {
             // Blocks 4 and 5 are really stored, so the count of 6 is true for the file. What is
             // wrong is that five tables cannot name more than five blocks.
             std::vector<uint8_t> block(36864, 0);
             for (uint16_t i = 4; i < 6; ++i)
                 f.SetTableData(std::span<const uint8_t, 36864>(block.data(), block.size()), i, 1);
             f.SetDataCount(6);
             f.SetTableCount(5);
         }),
         514},
        {"a data address without its block", edit([](KVFileKR5Map &f) { f.SetDataCount(3); }), 514},
        {"an axis record longer than 196 bytes", edit([](KVFileKR5Map &f) {
             // The section is replaced directly, since the arrays passed to SetAxis have exactly
             // 196 bytes and could not carry a longer record.
             KVFileSection s;
             s.Data.assign(200, 1);
             f.RemoveSection(9, ZeroSectionName(), 0);
             f.AddSection(9, ZeroSectionName(), 0, s);
         }),
         514},
        {"a table header longer than 16 bytes", edit([](KVFileKR5Map &f) {
             KVFileSection s;
             s.Data.assign(17, 0x81);
             f.RemoveSection(8, ZeroSectionName(), 1);
             f.AddSection(8, ZeroSectionName(), 1, s);
         }),
         514},
        {"axis values beyond the record", edit([](KVFileKR5Map &f) {
             // The stored axis is read first and only its count changed, so the channel and the
             // values stay valid. 200 values of two bytes need 400 bytes, and the record has room
             // for 192.
             std::array<uint8_t, 196> axis{};
             f.GetAxis(axis, 0);
             axis[0] = 200; // 200 values of two bytes
             f.SetAxis(axis, 0, 196);
         }),
         514},
        {"cells beyond the data block", edit([](KVFileKR5Map &f) {
             // The counts are chosen to pass the axis check: 96 two-byte values and 192 one-byte
             // values each fill the 192 value bytes exactly. The cells need 96 * 192 * 4 = 73728
             // bytes, twice the 36864 of a block.
             std::array<uint8_t, 196> axis{};
             f.GetAxis(axis, 0);
             axis[0] = 96; // 96 x 192 cells of four bytes
             f.SetAxis(axis, 0, 196);
             f.GetAxis(axis, 1);
             axis[0] = 192;
             f.SetAxis(axis, 1, 196);
             std::array<uint8_t, 16> header{};
             f.GetTableHeader(header, 1);
             header[3] = 6; // a channel of code 242
             f.SetTableHeader(header, 1);
         }),
         514},
        {"a channel list counting more entries than stored", edit([](KVFileKR5Map &f) {
             KVFileSection s;
             // The count says 9, but only one 6-byte entry follows; nine would take 54 bytes.
             s.Data = {9, 0, 0, 0, 13, 0, 1, 0, 0xF0, 0};
             f.RemoveSection(12, ZeroSectionName(), 0);
             f.AddSection(12, ZeroSectionName(), 0, s);
         }),
         514},
        {"another format code", edit([](KVFileKR5Map &f) { f.SetFormatCode(202); }), 514},
        {"no map header", edit([](KVFileKR5Map &f) { f.RemoveSection(7, ZeroSectionName(), 0); }), 514},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case saves a new file, because the damage is done in place and must not carry over
        // to the next one.
        KR5Map source;
        BuildKR5Map(source);
        const fs::path p = TempMapPath("damaged.k5m");
        ASSERT_EQ(source.SaveMapFile(p), 0);
        c.damage(p);

        ReportCapture reports;
        KR5Map target;
        BuildTarget(target);
        const auto list = target.channelList;
        EXPECT_EQ(target.LoadMapFile(p), c.expected);
        ExpectRefusedAndEmpty(target, list);
        EXPECT_TRUE(reports.Saw(kMapFileUnreadableText));
    }
}

TEST(MapFileLoad, MissingOrForeignFilesLeaveTheMapWithoutTables)
{
    const fs::path dir = hxrtest::MakeTempDir("maps");
    KVFileHXRSettings settings;
    ASSERT_EQ(settings.Save(dir / "Default.k5m"), 0);
    // The second file is an intact container of another kind, so it opens and is then refused with
    // 514. Unlike the ".qxm" import, a map load empties the target even when the file is missing.
    const std::pair<fs::path, uint16_t> cases[] = {{dir / "missing.k5m", 520}, {dir / "Default.k5m", 514}};
    for (const auto &[path, expected] : cases) {
        ReportCapture reports;
        KR5Map target;
        BuildTarget(target);
        const auto list = target.channelList;
        EXPECT_EQ(target.LoadMapFile(path), expected) << path;
        ExpectRefusedAndEmpty(target, list);
        EXPECT_EQ(reports.messages.size(), 1u);
    }
}

TEST(MapFileLoad, MissingTuningBlocksLeaveTheirFieldsSilently)
{
    KR5Map source;
    BuildRLXMap(source);
    const fs::path p = TempMapPath("notune.r4m");
    ASSERT_EQ(source.SaveMapFile(p), 0);
    EditContainer(p, [](KVFileKR5Map &f) {
        // Takes out the six section types that an RLX map has and the KR5 map does not.
        for (uint32_t type : {13u, 14u, 15u, 16u, 17u, 72u})
            f.RemoveSection(type, ZeroSectionName(), 0);
    });

    ReportCapture reports;
    KR5Map target;
    // Values of the target's own, to show afterwards which fields a missing section leaves as they
    // were.
    target.fuelScalar = 7;
    target.boostConfig = Bytes<20>(0xF0);
    target.looptrimConfig = std::make_unique<std::array<uint8_t, 46>>();
    ASSERT_EQ(target.LoadMapFile(p), 0);
    EXPECT_TRUE(reports.messages.empty());
    EXPECT_EQ(target.fuelScalar, 7);
    EXPECT_EQ(target.boostConfig, (Bytes<20>(0xF0)));
    EXPECT_FALSE(target.looptrimConfig); // survives only when the file holds it
    EXPECT_EQ(target.TableCount(), 2);
}

TEST(MapFileLoad, TuningBlockOfTheWrongSizeIsReportedAndTheLoadGoesOn)
{
    KR5Map source;
    BuildRLXMap(source);
    const fs::path p = TempMapPath("shortblock.r4m");
    ASSERT_EQ(source.SaveMapFile(p), 0);
    EditContainer(p, [](KVFileKR5Map &f) {
        // The edit saves a valid container, so the wrong length is noticed only when this one
        // section is read.
        KVFileSection s;
        s.Data.assign(19, 0xEE); // one byte short of the boost configuration
        f.RemoveSection(14, ZeroSectionName(), 0);
        f.AddSection(14, ZeroSectionName(), 0, s);
    });

    ReportCapture reports;
    KR5Map target;
    target.boostConfig = Bytes<20>(0xF0);
    ASSERT_EQ(target.LoadMapFile(p), 0);
    // A missing block is passed over in silence, but one of the wrong size gives exactly one
    // message, and the load still returns 0.
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0].first, kMissingTuningInfoText);
    EXPECT_EQ(reports.messages[0].second, "Error!");
    // The field of the bad block keeps the target's value, while the fuel configuration and the
    // tables come from the file.
    EXPECT_EQ(target.boostConfig, (Bytes<20>(0xF0)));
    EXPECT_EQ(target.fuelConfig, source.fuelConfig);
    EXPECT_EQ(target.TableCount(), 2);
}

} // namespace
