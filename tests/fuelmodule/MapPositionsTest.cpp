/*
 * Checks how a KR5Map with one or two positions is renumbered, split, joined, re-divided among
 * cylinders and gears, given another engine-speed step and relieved of a position. The builders
 * fill a map by hand with table headers that name their axes and data by address.
 * LinkTablesByAddress then turns those addresses into pointers, and BuildPositionNodes derives the
 * position list from the linked tables, so the two run in that order. The tests act on the map
 * through its own methods or through free functions that take the owning unique_ptr and may put
 * another map into it. Raw pointers kept from before such a call serve only for identity checks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/ValueCoding.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Bit 31 is set in the addresses the fixtures write, and the rebuild tests expect it in the
// addresses a rebuild generates as well.
constexpr uint32_t kMem = 0x80000000u;
constexpr uint8_t kRpmId = 13;  // 16-bit unsigned on the tuning module
constexpr uint8_t kLoadId = 14; // 16-bit unsigned

// The argument order is not the header order: subKind comes last here but third in the header
// initialiser, so a header field added or moved must be matched by hand. The returned reference
// points at the heap object, so it survives later growth of the tables vector.
KR5Table &AddTable(KR5Map &map, uint8_t flags, uint8_t kind, uint8_t valueChannel, uint32_t x, uint32_t y,
                   uint32_t data, uint8_t subKind)
{
    auto t = std::make_unique<KR5Table>();
    t->header = {flags, kind, subKind, valueChannel, x, y, data};
    map.tables.push_back(std::move(t));
    return *map.tables.back();
}

// Stores each value as two bytes, low byte first: 500 is 0x01F4 and becomes F4, 01. The count is
// narrowed to eight bits, so a list must stay below 256 values and within the room of the values
// array.
void AddAxis(KR5Map &map, uint8_t channelId, const std::vector<uint16_t> &values)
{
    auto a = std::make_unique<axisInfo_t>();
    a->channelId = channelId;
    a->count = static_cast<uint8_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        a->values[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        a->values[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    map.axes.push_back(std::move(a));
}

// Cell i holds seed + 7 * i modulo 256. Blocks with different seeds therefore differ in every
// cell, which lets a test tell from the content alone which block was copied where.
void AddData(KR5Map &map, uint8_t seed)
{
    auto d = std::make_unique<tableData_t>();
    for (size_t i = 0; i < d->cells.size(); ++i)
        d->cells[i] = static_cast<uint8_t>(seed + i * 7);
    map.dataBlocks.push_back(std::move(d));
}

std::shared_ptr<ChannelList> KR5Channels()
{
    auto list = std::make_shared<ChannelList>();
    list->Add(0xF00007, kRpmId);
    list->Add(0xF00008, kLoadId);
    return list;
}

// A tuning module with 2 cylinders and 6 gears; slots 1 and 2 are fuel
// outputs for cylinders 0 and 1, slots 3 and 4 ignition outputs.
void SetEngine(KR5Map &map, uint8_t gears = 6)
{
    // The second and third bytes of the record are the cylinder and gear counts. The cylinder
    // count of 2 makes 3 the full cylinder mask, and 6 gears make 63 the full gear mask.
    map.deviceType = KR5Map::kDeviceKR5;
    map.deviceRecord = {0, 2, gears, 0, 1, 0, 1, 1, 1, 2, 2};
    map.channelList = KR5Channels();
}

// A single map in `position`: two fuel tables, one per cylinder, over one
// rpm-by-load grid (4 load columns, 3 rpm rows at 500 rpm), each on its own
// data block, covering all gears.
std::unique_ptr<KR5Map> SingleMap(int position, uint32_t base, uint8_t seed)
{
    auto map = std::make_unique<KR5Map>();
    SetEngine(*map);
    // The low bits carry the position number and bit 7 is set beside it, so position 1 gives 0x81
    // and position 2 gives 0x82.
    const uint8_t flags = static_cast<uint8_t>(0x80 | position);
    // Both tables name the same two axis addresses but data addresses 0x9000 apart, the spacing of
    // consecutive blocks. With base 0x100 the axes lie at 0x100 and 0x1C4 and the data at 0x1100
    // and 0xA100.
    AddTable(*map, flags, KR5Map::kKindKR5Fuel, 208, kMem | base, kMem | (base + 196), kMem | (base + 0x1000), 63);
    AddTable(*map, flags, KR5Map::kKindKR5Fuel, 209, kMem | base, kMem | (base + 196), kMem | (base + 0xA000), 63);
    // Load goes in first and engine speed second, matching the x and y addresses above. Later
    // tests rely on this by editing axes[1] as the engine-speed axis.
    AddAxis(*map, kLoadId, {20, 40, 60, 80});
    AddAxis(*map, kRpmId, {500, 1000, 1500});
    AddData(*map, seed);
    AddData(*map, static_cast<uint8_t>(seed + 1));
    EXPECT_TRUE(map->LinkTablesByAddress());
    // The note of position n sits at index n - 1, which is why position 2 needs a different list.
    map->notes = {"note " + std::to_string(position), "", "third"};
    if (position == 2)
        map->notes = {"", "note 2", "third"};
    map->BuildPositionNodes("0");
    return map;
}

// A single map whose fuel tables have the given split: per cylinder puts
// each output on its own block, per gear gives gears 1-2 and 3-6 their own.
std::unique_ptr<KR5Map> MapWithFuelSplit(uint32_t split)
{
    auto map = std::make_unique<KR5Map>();
    SetEngine(*map);
    AddAxis(*map, kLoadId, {20, 40, 60, 80});
    AddAxis(*map, kRpmId, {500, 1000, 1500});
    // Bit 1 of the split divides by gear: mask 3 covers gears 1 and 2, mask 60 gears 3 to 6, and
    // together they make 63. Bit 0 divides by cylinder and is tested in the inner loop.
    const std::vector<uint8_t> gears = (split & 2) ? std::vector<uint8_t>{3, 60} : std::vector<uint8_t>{63};
    uint32_t block = 0;
    for (const uint8_t g : gears) {
        for (const uint8_t channel : {208, 209}) {
            // Channel 208 comes first in each gear group and opens a block; 209 opens another only
            // when cylinders are split, and otherwise reuses the last one. So block is at least 1
            // when block - 1 is used below. Split 2 gives data addresses 0x1000, 0x1000, 0xA000,
            // 0xA000, while split 3 gives 0x1000, 0xA000, 0x13000, 0x1C000.
            if (channel == 208 || (split & 1))
                AddData(*map, static_cast<uint8_t>(block++));
            AddTable(*map, 0x81, KR5Map::kKindKR5Fuel, channel, kMem | 0x100, kMem | 0x1C4,
                     kMem | (0x1000 + (block - 1) * 0x9000), g);
        }
    }
    EXPECT_TRUE(map->LinkTablesByAddress());
    map->BuildPositionNodes("0");
    return map;
}

// A two-position map: position 1 as SingleMap(1), position 2 on its own
// axes and blocks.
std::unique_ptr<KR5Map> TwoPositionMap()
{
    auto map = std::make_unique<KR5Map>();
    SetEngine(*map);
    AddTable(*map, 0x81, KR5Map::kKindKR5Fuel, 208, kMem | 0x100, kMem | 0x1C4, kMem | 0x1000, 63);
    AddTable(*map, 0x81, KR5Map::kKindKR5Fuel, 209, kMem | 0x100, kMem | 0x1C4, kMem | 0xA000, 63);
    // This header and the next are identical, so position 2 has two tables but one data block.
    // That gives the whole map four tables, four axes and three blocks.
    AddTable(*map, 0x82, KR5Map::kKindKR5Fuel, 208, kMem | 0x300, kMem | 0x3C4, kMem | 0x13000, 63);
    AddTable(*map, 0x82, KR5Map::kKindKR5Fuel, 208, kMem | 0x300, kMem | 0x3C4, kMem | 0x13000, 63); // alias
    AddAxis(*map, kLoadId, {20, 40, 60, 80});
    AddAxis(*map, kRpmId, {500, 1000, 1500});
    AddAxis(*map, kLoadId, {10, 30, 50, 70});
    AddAxis(*map, kRpmId, {1000, 2000, 3000});
    AddData(*map, 1);
    AddData(*map, 2);
    AddData(*map, 3);
    EXPECT_TRUE(map->LinkTablesByAddress());
    map->notes = {"first position", "second position", "third"};
    map->BuildPositionNodes("0");
    return map;
}

// Everything of the map's structure that a device or a file keeps.
void ExpectSameStructure(const KR5Map &a, const KR5Map &b)
{
    // The table, axis and data counts are asserted because the loops below index both maps with
    // the counts of a. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.TableCount(), b.TableCount());
    ASSERT_EQ(a.AxisCount(), b.AxisCount());
    ASSERT_EQ(a.DataCount(), b.DataCount());
    EXPECT_EQ(a.UserTableCount(), b.UserTableCount());
    EXPECT_EQ(a.PosNodeCount(), b.PosNodeCount());
    for (int i = 0; i < a.AxisCount(); ++i)
        EXPECT_EQ(*a.axes[i], *b.axes[i]) << "axis " << i;
    for (int i = 0; i < a.DataCount(); ++i)
        EXPECT_TRUE(*a.dataBlocks[i] == *b.dataBlocks[i]) << "data block " << i;
    // Pointers cannot be compared across two maps that own separate objects, so each is turned
    // into its index in its own list. A null or foreign pointer gives -1, which makes two unlinked
    // tables compare equal.
    auto indexOf = [](const auto &list, const auto *p) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == p)
                return static_cast<int>(i);
        return -1;
    };
    for (int i = 0; i < a.TableCount(); ++i) {
        const KR5Table &ta = *a.tables[i];
        const KR5Table &tb = *b.tables[i];
        EXPECT_EQ(ta.header, tb.header) << "table " << i;
        EXPECT_EQ(ta.linkState, tb.linkState) << "table " << i;
        EXPECT_EQ(indexOf(a.axes, ta.xAxis), indexOf(b.axes, tb.xAxis)) << "table " << i;
        EXPECT_EQ(indexOf(a.axes, ta.yAxis), indexOf(b.axes, tb.yAxis)) << "table " << i;
        EXPECT_EQ(indexOf(a.dataBlocks, ta.data), indexOf(b.dataBlocks, tb.data)) << "table " << i;
    }
    // Position nodes are compared by number and entry count only. Their names are left out, so
    // tests that care about a name check it themselves.
    for (int i = 0; i < a.PosNodeCount(); ++i) {
        EXPECT_EQ(a.posNodes[i]->positionNumber, b.posNodes[i]->positionNumber);
        EXPECT_EQ(a.posNodes[i]->entries.size(), b.posNodes[i]->entries.size());
    }
}

// Reverses the byte order AddAxis writes: bytes 0x20, 0x03 read back as 0x0320, which is 800.
uint16_t AxisValue(const axisInfo_t &axis, int i)
{
    return static_cast<uint16_t>(axis.values[2 * i] | (axis.values[2 * i + 1] << 8));
}

std::vector<uint16_t> AxisValues(const axisInfo_t &axis)
{
    std::vector<uint16_t> v;
    for (int i = 0; i < axis.count; ++i)
        v.push_back(AxisValue(axis, i));
    return v;
}

// Gives scripted replies and records what it was asked. An empty asked list proves that no
// question was put, and an empty fileNames list that the save dialog was never reached.
class FakePrompt : public IMapPositionPrompt {
public:
    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        asked.push_back(text);
        captions.push_back(caption);
        return answer;
    }
    std::optional<std::filesystem::path> ChooseSavePath(const std::string &fileName,
                                                        const std::string &filter) override
    {
        fileNames.push_back(fileName);
        filters.push_back(filter);
        return path;
    }

    // Set both replies before the call under test; by default the question is answered with no and
    // no path is returned.
    bool answer = false;
    std::optional<std::filesystem::path> path;
    std::vector<std::string> asked, captions, fileNames, filters;
};

} // namespace

// ---- numbering

TEST(MapPositions, SettingASingleMapToItsOwnPositionChangesNothing)
{
    auto map = SingleMap(1, 0x100, 1);
    // A return of 0 means the number was accepted, including when it is the current one; the
    // refusals tested further down return 1.
    EXPECT_EQ(map->SetPositionNumber(1), 0);
    EXPECT_EQ(map->notes[0], "note 1");
    EXPECT_EQ(map->tables[0]->header.flags, 0x81);
}

TEST(MapPositions, MovingASingleMapToPosition2MovesHeadersAndNote)
{
    auto map = SingleMap(1, 0x100, 1);
    EXPECT_EQ(map->SetPositionNumber(2), 0);
    EXPECT_EQ(map->notes[0], "");
    EXPECT_EQ(map->notes[1], "note 1");
    for (const auto &t : map->tables)
        EXPECT_EQ(t->header.flags, 0x82); // bit 7 kept
    // GetPositionNumber takes a node index, not a position, so index 0 is the sole node of a
    // single map and yields 2 after the move.
    EXPECT_EQ(map->GetPositionNumber(0), 2);
    EXPECT_EQ(map->posNodes[0]->name, "Device Map Position 1"); // the name stays
}

TEST(MapPositions, SetPositionNumberRefusesTwoPositionMapsAndOtherNumbers)
{
    auto two = TwoPositionMap();
    // A map with two positions is refused even for a number it already holds, since one number
    // cannot apply to both.
    EXPECT_EQ(two->SetPositionNumber(1), 1);
    auto single = SingleMap(1, 0x100, 1);
    EXPECT_EQ(single->SetPositionNumber(3), 1);
    EXPECT_EQ(single->SetPositionNumber(0), 1);
    EXPECT_EQ(single->tables[0]->header.flags, 0x81);
}

// ---- splitting and joining

TEST(MapPositions, SplitThenCombineGivesTheOriginalMap)
{
    auto map = TwoPositionMap();
    std::unique_ptr<KR5Map> one, two;
    // Each output receives a map holding just what its position uses: position 1 takes two tables
    // and two blocks, position 2 its two tables and the one block they share.
    map->SplitPositions(one, two);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->TableCount(), 2);
    EXPECT_EQ(one->AxisCount(), 2);
    EXPECT_EQ(one->DataCount(), 2);
    EXPECT_EQ(two->TableCount(), 2);
    EXPECT_EQ(two->DataCount(), 1);
    EXPECT_EQ(two->UserTableCount(), 1); // the alias is not offered
    EXPECT_EQ(one->notes[0], "first position");
    EXPECT_EQ(one->notes[1], "");
    EXPECT_EQ(two->notes[0], "");
    EXPECT_EQ(two->notes[1], "second position");
    EXPECT_EQ(two->notes[2], "third");
    // Compares shared_ptr values, so it requires the very same channel list object and not an
    // equal copy.
    EXPECT_EQ(two->channelList, map->channelList);

    auto joined = one->CombinePositions(two.get());
    ASSERT_TRUE(joined);
    // Headers are part of this comparison, so splitting and joining must bring back the original
    // addresses, table order and sharing of blocks, not just equal cell contents.
    ExpectSameStructure(*map, *joined);
    EXPECT_EQ(joined->notes[0], "first position");
    EXPECT_EQ(joined->notes[1], "second position");
    EXPECT_EQ(joined->notes[2], "");
    EXPECT_EQ(joined->deviceRecord, map->deviceRecord);
    EXPECT_EQ(joined->posNodes[1]->name, "Device Map Position 2");
}

TEST(MapPositions, CombiningTwoSingleMapsSumsTheirRecordsAndRenumbersBothSources)
{
    // The receiver of the call becomes position 1 and the argument position 2, whatever numbers
    // they had. Here a changes from 2 to 1 and b stays at 2, and the sources themselves are
    // renumbered along with the result.
    auto a = SingleMap(2, 0x100, 1); // both start in position 2
    auto b = SingleMap(2, 0x800, 9);
    auto joined = a->CombinePositions(b.get());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->TableCount(), 4);
    EXPECT_EQ(joined->AxisCount(), 4);
    EXPECT_EQ(joined->DataCount(), 4);
    EXPECT_EQ(joined->PosNodeCount(), 2);
    EXPECT_EQ(a->GetPositionNumber(0), 1);
    EXPECT_EQ(b->GetPositionNumber(0), 2);
    EXPECT_EQ(joined->notes[0], "note 2"); // a's note moved to its new position
    EXPECT_EQ(joined->notes[1], "note 2");
    // The blocks of a come first and fill indexes 0 and 1, so index 2 is the first block of b.
    EXPECT_TRUE(*joined->dataBlocks[2] == *b->dataBlocks[0]);
}

TEST(MapPositions, CombineIsRefusedUnlessBothMapsHaveOnePosition)
{
    auto two = TwoPositionMap();
    auto single = SingleMap(1, 0x100, 1);
    EXPECT_EQ(two->CombinePositions(nullptr), nullptr);
    EXPECT_EQ(single->CombinePositions(two.get()), nullptr);

    auto alone = SingleMap(2, 0x100, 1);
    // With a null argument a single map yields a copy moved to position 1. Unlike a join of two
    // maps, this leaves the source's own number alone.
    auto copy = alone->CombinePositions(nullptr);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetPositionNumber(0), 1);
    EXPECT_EQ(alone->GetPositionNumber(0), 2); // only the copy moves
}

TEST(MapPositions, ExtractingAPositionWithoutTablesLeavesTheHolder)
{
    auto map = SingleMap(1, 0x100, 1);
    auto held = SingleMap(2, 0x100, 5);
    KR5Map *before = held.get();
    // The map has no table in position 2, nor in position 0, so the holder must keep the same
    // object; comparing the pointer also catches replacement by an equal copy.
    map->ExtractPosition(held, 2);
    EXPECT_EQ(held.get(), before);
    map->ExtractPosition(held, 0);
    EXPECT_EQ(held.get(), before);
}

// ---- coverage and gear masks

TEST(MapPositions, GearMaskListGivesTheGroupsMasks)
{
    // The first argument is the number of gear groups, the second the number of gears. One group
    // covers all gears, 2^5 - 1 = 31. Two groups put gears 1 and 2 in mask 3 and the rest in
    // another, 31 - 3 = 28. As many groups as gears gives one bit each, and zero groups gives an
    // empty list.
    EXPECT_EQ(GearMaskList(1, 5), (std::vector<uint32_t>{31}));
    EXPECT_EQ(GearMaskList(1, 6), (std::vector<uint32_t>{63}));
    EXPECT_EQ(GearMaskList(2, 5), (std::vector<uint32_t>{3, 28}));
    EXPECT_EQ(GearMaskList(2, 6), (std::vector<uint32_t>{3, 60}));
    EXPECT_EQ(GearMaskList(5, 5), (std::vector<uint32_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(GearMaskList(6, 6), (std::vector<uint32_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_TRUE(GearMaskList(0, 6).empty());
}

TEST(MapPositions, CoverageOfFuelTablesPerCylinderAndPerGearGroup)
{
    // Per cylinder only: masks 1 and 2 of 2 cylinders, all gears.
    auto map = SingleMap(1, 0x100, 1);
    auto coverage = map->GetTableCoverage();
    ASSERT_TRUE(coverage);
    // Bit 0 is set because the two fuel outputs have separate blocks. Both tables cover all gears,
    // so bit 1 stays clear until the masks are narrowed below.
    EXPECT_EQ(coverage->fuelSplit, 1u);
    EXPECT_EQ(coverage->ignitionSplit, 0u);
    EXPECT_EQ(coverage->targetSplit, 0u);
    EXPECT_EQ(coverage->reserved, 0u);
    EXPECT_EQ(coverage->rpmStep, 500u);

    // Gear masks 3 and 60 in a 6-gear map add bit 1.
    map->tables[0]->header.subKind = 3;
    map->tables[1]->header.subKind = 60;
    // The headers were edited in place, so the position nodes are built again before the coverage
    // is read.
    map->BuildPositionNodes("0");
    EXPECT_EQ(map->GetTableCoverage()->fuelSplit, 3u);

    // With two cylinders, mask 3 covers both and mask 2 only one. With six gears, 63 is complete
    // and 31 lacks the sixth gear.
    EXPECT_FALSE(map->IsPartialCylinderMask(3));
    EXPECT_TRUE(map->IsPartialCylinderMask(2));
    EXPECT_FALSE(map->IsPartialGearMask(63));
    EXPECT_TRUE(map->IsPartialGearMask(31));
}

TEST(MapPositions, CoverageEngineSpeedStepFromTheAxis)
{
    struct Case {
        std::vector<uint16_t> rpm;
        uint32_t step;
    };
    // Steps of 250 and 500 are reported as they are. The spacing of 300 between 500 and 800 gives
    // 0, meaning neither of these steps.
    for (const Case &c : {Case{{500, 750, 1000}, 250}, Case{{500, 1000}, 500}, Case{{500, 800}, 0}}) {
        auto map = SingleMap(1, 0x100, 1);
        map->axes[1]->count = static_cast<uint8_t>(c.rpm.size());
        for (size_t i = 0; i < c.rpm.size(); ++i) {
            map->axes[1]->values[2 * i] = static_cast<uint8_t>(c.rpm[i] & 0xFF);
            map->axes[1]->values[2 * i + 1] = static_cast<uint8_t>(c.rpm[i] >> 8);
        }
        EXPECT_EQ(map->GetTableCoverage()->rpmStep, c.step) << c.rpm[1];
    }
    auto withoutList = SingleMap(1, 0x100, 1);
    withoutList->channelList.reset();
    EXPECT_EQ(withoutList->GetTableCoverage()->rpmStep, 500u);
    // Coverage describes a single position, so a map with two returns null and callers have to
    // test for it.
    EXPECT_EQ(TwoPositionMap()->GetTableCoverage(), nullptr);
}

TEST(MapPositions, MustResetDataUnlessTheNewDivisionRefinesTheOld)
{
    struct Case {
        uint32_t oldSplit, newSplit;
        bool reset;
    };
    // The expected value follows one rule: reset when oldSplit & ~newSplit is not zero, that is,
    // when a division in use would be lost. From 2 to 1 the gear bit goes, so the data is reset
    // even though a cylinder bit is added; from 1 to 3 nothing is lost and the data stays.
    const Case cases[] = {{3, 0, true},  {3, 1, true},  {3, 2, true},  {3, 3, false}, {2, 0, true},
                          {2, 1, true},  {2, 2, false}, {2, 3, false}, {1, 0, true},  {1, 2, true},
                          {1, 1, false}, {1, 3, false}, {0, 1, false}, {0, 3, false}};
    for (const Case &c : cases) {
        auto map = MapWithFuelSplit(c.oldSplit);
        // Confirms first that the fixture really has the old split, so that a failure on the next
        // check points at the reset rule.
        ASSERT_EQ(map->GetTableCoverage()->fuelSplit, c.oldSplit);
        TableCoverage next;
        next.fuelSplit = c.newSplit;
        EXPECT_EQ(map->MustResetFuelData(&next), c.reset) << c.oldSplit << " -> " << c.newSplit;
    }
    auto map = SingleMap(1, 0x100, 1);
    // Without a new coverage, or without one of its own as with two positions, the map answers
    // that a reset is needed.
    EXPECT_TRUE(map->MustResetFuelData(nullptr));
    TableCoverage next;
    EXPECT_TRUE(TwoPositionMap()->MustResetTargetData(&next));
    EXPECT_FALSE(map->MustResetIgnitionData(&next)); // no ignition tables: split 0 to 0
}

TEST(MapPositions, LooptrimCoverageRulesByMode)
{
    // Bit 6 (0x40) of byte 4 is the sole difference between the two records, and it switches the
    // feature on.
    const std::vector<uint8_t> enabled = {0, 0, 0, 0, 0x40, 0};
    const std::vector<uint8_t> disabled = {0, 0, 0, 0, 0x00, 0};
    struct Case {
        uint8_t mode;
        uint32_t fuel, target;
        bool suits;
        uint32_t reason;
    };
    // Columns are mode, fuel split, target split, suitability and reason. Mode 1 refuses a fuel
    // split per cylinder, mode 2 requires one, and mode 3 suits neither. A target bit that the
    // fuel split lacks is refused, as in 1/3 under mode 2, but 3/2 is refused there too although 2
    // lies within 3. The reason can be non-zero for a suitable pair, as in 2/2 under mode 1, so
    // suitability must be read from the first member.
    const Case cases[] = {
        {1, 2, 0, true, 0},  {1, 2, 2, true, 2},  {1, 2, 1, false, 1}, {1, 0, 0, true, 0},
        {1, 0, 1, false, 0}, {1, 1, 0, false, 1}, {2, 1, 0, true, 0},  {2, 1, 1, true, 0},
        {2, 1, 3, false, 2}, {2, 3, 3, true, 3},  {2, 3, 2, false, 2}, {2, 0, 0, false, 2},
        {3, 0, 0, false, 3},
    };
    auto map = SingleMap(1, 0x100, 1);
    for (const Case &c : cases) {
        map->mapRecord[4] = c.mode;
        TableCoverage coverage;
        coverage.fuelSplit = c.fuel;
        coverage.targetSplit = c.target;
        const auto [suits, reason] = map->CheckLooptrimCoverage(enabled, coverage);
        EXPECT_EQ(suits, c.suits) << int(c.mode) << " " << c.fuel << " " << c.target;
        EXPECT_EQ(reason, c.reason) << int(c.mode) << " " << c.fuel << " " << c.target;
    }
    TableCoverage any;
    EXPECT_FALSE(map->CheckLooptrimCoverage(disabled, any).first);

    // The fixture's own coverage is a fuel split of 1: mode 2 suits, mode 1 not.
    map->mapRecord[4] = 2;
    EXPECT_TRUE(map->SupportsLooptrim(enabled));
    EXPECT_FALSE(map->SupportsLooptrim(disabled));
    map->mapRecord[4] = 1;
    EXPECT_FALSE(map->SupportsLooptrim(enabled));
}

// ---- engine-speed resolution

TEST(MapPositions, RefiningTheEngineSpeedAxisAveragesTheNewRows)
{
    auto map = SingleMap(1, 0x100, 1);
    KR5Table &t = *map->tables[0];
    // Rows 0, 1, 2 of the 4-column offset-byte table.
    const uint8_t rows[3][4] = {{100, 110, 120, 130}, {103, 111, 125, 131}, {200, 0, 1, 255}};
    // Rows are packed by the actual number of load columns, so row r starts at cell 4 * r.
    // Inserting rows therefore moves old row 1 to cell 8 and old row 2 to cell 16.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            t.data->cells[r * 4 + c] = rows[r][c];

    ASSERT_TRUE(map->ChangeRPMResolution(250));
    EXPECT_EQ(AxisValues(*map->axes[1]), (std::vector<uint16_t>{500, 750, 1000, 1250, 1500}));
    // Rows 1 and 3 are new, each the average of its neighbours rounded down: (100 + 103) / 2 gives
    // 101 and (111 + 0) / 2 gives 55. The last cell of row 3 comes from 131 + 255 = 386, so the
    // sum must be formed in more than eight bits to reach 193.
    const uint8_t expected[5][4] = {
        {100, 110, 120, 130}, {101, 110, 122, 130}, {103, 111, 125, 131}, {151, 55, 63, 193}, {200, 0, 1, 255}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.data->cells[r * 4 + c], expected[r][c]) << r << "," << c;

    // And back: rows 0, 2, 4 again.
    ASSERT_TRUE(map->ChangeRPMResolution(500));
    EXPECT_EQ(AxisValues(*map->axes[1]), (std::vector<uint16_t>{500, 1000, 1500}));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.data->cells[r * 4 + c], rows[r][c]) << r << "," << c;
    EXPECT_EQ(t.data->cells[12], 0); // the rows dropped are cleared
}

TEST(MapPositions, RefiningSignedCellsAveragesRoundingDown)
{
    auto map = SingleMap(1, 0x100, 1);
    KR5Table &t = *map->tables[1];
    // Kind and value channel are changed together so that the same bytes are taken as signed.
    // Table 1 has its own block, so table 0 is not drawn in.
    t.header.kind = KR5Map::kKindKR5Ignition;
    t.header.valueChannel = 212; // signed 8-bit
    t.data->cells.fill(0);
    t.data->cells[0] = static_cast<uint8_t>(-3);
    t.data->cells[4] = static_cast<uint8_t>(0);
    ASSERT_TRUE(map->ChangeRPMResolution(250));
    // Cell 4 is now the inserted 750 rpm row, between -3 and 0. Division that truncates toward
    // zero would give -1, and averaging the raw byte 253 with 0 would give 126, so both mistakes
    // show here.
    EXPECT_EQ(static_cast<int8_t>(t.data->cells[4]), -2); // floor(-1.5)
}

TEST(MapPositions, OtherEngineSpeedSpacingClearsTheTablesAndRespacesTheAxis)
{
    auto map = SingleMap(1, 0x100, 1);
    // The axis becomes 500, 800, 1500, whose rows cannot be carried over to a 500 rpm grid. The
    // axis keeps its first value and its count of three, and the twelve cells in use (three rows
    // of four) are zeroed.
    map->axes[1]->values[2] = 0x20; // 800: a 300 rpm spacing
    map->axes[1]->values[3] = 0x03;
    ASSERT_TRUE(map->ChangeRPMResolution(500));
    EXPECT_EQ(AxisValues(*map->axes[1]), (std::vector<uint16_t>{500, 1000, 1500}));
    for (const auto &t : map->tables)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(t->data->cells[i], 0);
}

TEST(MapPositions, RefinementBeyondTheAxisCapacityIsRefusedAndChangesNothing)
{
    auto map = SingleMap(1, 0x100, 1);
    std::vector<uint16_t> rpm;
    // Refining puts one value between each pair, so n values become 2n - 1 and 49 become 97. The
    // highest speed here is 500 + 500 * 48 = 24500, which still fits in 16 bits, leaving the count
    // as the cause of the refusal.
    for (int i = 0; i < 49; ++i)
        rpm.push_back(static_cast<uint16_t>(500 + 500 * i)); // 97 values once refined
    map->axes[1]->count = 49;
    for (size_t i = 0; i < rpm.size(); ++i) {
        map->axes[1]->values[2 * i] = static_cast<uint8_t>(rpm[i] & 0xFF);
        map->axes[1]->values[2 * i + 1] = static_cast<uint8_t>(rpm[i] >> 8);
    }
    // Snapshots are taken by value, since a pointer or reference would compare the object with
    // itself. They show that a refusal comes before either the axis or the cells are altered.
    const axisInfo_t axisBefore = *map->axes[1];
    const tableData_t dataBefore = *map->dataBlocks[0];
    EXPECT_FALSE(map->ChangeRPMResolution(250));
    EXPECT_EQ(*map->axes[1], axisBefore);
    EXPECT_TRUE(*map->dataBlocks[0] == dataBefore);
}

TEST(MapPositions, ABlockSharedByTwoTablesOnTheAxisIsRefinedOnce)
{
    // Used to be moved once per table: the second pass spread the rows again.
    auto map = SingleMap(1, 0x100, 1);
    // Editing the address alone does not move the data pointer; linking again is what makes both
    // tables point at one block.
    map->tables[1]->header.dataAddress = map->tables[0]->header.dataAddress;
    ASSERT_TRUE(map->LinkTablesByAddress());
    ASSERT_EQ(map->tables[1]->data, map->tables[0]->data);
    tableData_t &block = *map->tables[0]->data;
    block.cells.fill(0);
    for (int c = 0; c < 4; ++c) {
        block.cells[c] = 100;
        block.cells[4 + c] = 110;
        block.cells[8 + c] = 120;
    }
    ASSERT_TRUE(map->ChangeRPMResolution(250));
    // One pass gives 105 halfway between 100 and 110. A second pass over the result would put (100
    // + 105) / 2 = 102 in row 1, so the check on that row catches repeated work on a shared block.
    const uint8_t expected[5] = {100, 105, 110, 115, 120};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(block.cells[r * 4], expected[r]) << r;
}

// ---- rebuilding a position

TEST(MapPositions, RebuildPerCylinderToOneTableResetsTheFuelData)
{
    std::unique_ptr<KR5Map> holder = SingleMap(1, 0x100, 1);
    TableCoverage coverage; // one table for all
    RebuildMapPosition(holder, 1, coverage, false);
    ASSERT_TRUE(holder);
    // The reference is bound after the rebuild because the call receives the holder itself and can
    // replace the map in it.
    KR5Map &map = *holder;
    // One group, two outputs sharing one block; two ignition outputs the same.
    ASSERT_EQ(map.TableCount(), 4);
    EXPECT_EQ(map.DataCount(), 2);
    EXPECT_EQ(map.AxisCount(), 2);
    const struct {
        uint8_t kind, channel, link;
        // Rebuilt data starts at 0x1100 and each further block lies 0x9000 higher, hence 0xA100
        // for ignition. The link column is 0 for the table that comes first on a block and 1 for
        // the one that shares it.
        uint32_t data;
    } expected[4] = {{64, 208, 0, kMem | 0x1100}, {64, 209, 1, kMem | 0x1100},
                     {65, 214, 0, kMem | 0xA100}, {65, 215, 1, kMem | 0xA100}};
    for (int i = 0; i < 4; ++i) {
        const KR5TableHeader &h = map.tables[i]->header;
        // 0xC1 is position 1 with bits 6 and 7 set; the fixture's tables had 0x81, so the rebuild
        // adds bit 6.
        EXPECT_EQ(h.flags, 0xC1) << i;
        EXPECT_EQ(h.kind, expected[i].kind) << i;
        EXPECT_EQ(h.valueChannel, expected[i].channel) << i;
        EXPECT_EQ(h.subKind, 63) << i;
        EXPECT_EQ(h.xAxisAddress, kMem | 0x100) << i;
        EXPECT_EQ(h.yAxisAddress, kMem | 0x1C4) << i;
        EXPECT_EQ(h.dataAddress, expected[i].data) << i;
        EXPECT_EQ(map.tables[i]->linkState, expected[i].link) << i;
    }
    // The split goes from 1 to 0, which loses the cylinder division, so the old cells are not
    // kept. Checking the first cell and cell 0x8FFF shows that the fill reaches the end of the
    // 0x9000-byte block.
    EXPECT_EQ(map.dataBlocks[0]->cells[0], 100); // reset: 0 in the offset coding
    EXPECT_EQ(map.dataBlocks[0]->cells[0x8FFF], 100);
    // Four tables on two shared blocks leave two to offer, one for fuel and one for ignition.
    EXPECT_EQ(map.UserTableCount(), 2);
    EXPECT_EQ(map.notes[0], "note 1");
    ASSERT_EQ(map.PosNodeCount(), 1);
    EXPECT_EQ(map.GetTableCoverage()->fuelSplit, 0u);
}

TEST(MapPositions, RebuildThatRefinesTheDivisionKeepsTheFuelData)
{
    std::unique_ptr<KR5Map> holder = SingleMap(1, 0x100, 1);
    // Copied by value because the rebuild may destroy the map that owns these blocks.
    const tableData_t first = *holder->dataBlocks[0];
    const tableData_t second = *holder->dataBlocks[1];
    TableCoverage coverage;
    coverage.fuelSplit = 3; // per cylinder and per gear
    RebuildMapPosition(holder, 2, coverage, false);
    KR5Map &map = *holder;
    // 6 gear groups x 2 fuel outputs on their own blocks, then 1 ignition group.
    ASSERT_EQ(map.TableCount(), 14);
    EXPECT_EQ(map.DataCount(), 13);
    // Splitting by gear gives each of the six gears its own group, with masks 1, 2, 4 up to 32.
    // Each group receives a copy of the old block of its cylinder, so no fuel data is lost.
    for (int g = 0; g < 6; ++g) {
        const KR5Table &a = *map.tables[2 * g];
        const KR5Table &b = *map.tables[2 * g + 1];
        EXPECT_EQ(a.header.subKind, 1u << g);
        EXPECT_EQ(a.header.flags, 0xC2);
        EXPECT_TRUE(*a.data == first) << g;
        EXPECT_TRUE(*b.data == second) << g;
        // Blocks are numbered in table order: group 0 has its second block at 0x1100 + 0x9000 =
        // 0xA100, and group 5 at 0x1100 + 11 * 0x9000 = 0x64100.
        EXPECT_EQ(b.header.dataAddress, kMem | (0x1100 + (2 * g + 1) * 0x9000));
    }
    EXPECT_EQ(map.notes[1], "note 1");
    EXPECT_EQ(map.notes[0], "");
    auto cov = map.GetTableCoverage();
    EXPECT_EQ(cov->fuelSplit, 3u);
}

TEST(MapPositions, RebuildWithLooptrimAddsTargetWorkAndTrimTables)
{
    std::unique_ptr<KR5Map> holder = SingleMap(1, 0x100, 1);
    holder->mapRecord[4] = 2; // two target tables per group
    holder->mapRecord[7] = 1; // swapped
    TableCoverage coverage;
    coverage.fuelSplit = 1;
    RebuildMapPosition(holder, 1, coverage, true);
    KR5Map &map = *holder;
    std::vector<std::pair<int, int>> kinds;
    for (const auto &t : map.tables)
        kinds.emplace_back(t->header.kind, t->header.valueChannel);
    // The swap reverses the channel order in the pairs of kinds 74, 75 and 76, giving 125 before
    // 124, while the fuel and ignition pairs stay ascending.
    const std::vector<std::pair<int, int>> expected = {{64, 208}, {64, 209}, {65, 214}, {65, 215}, {74, 125},
                                                       {74, 124}, {75, 123}, {75, 122}, {76, 127}, {76, 126}};
    EXPECT_EQ(kinds, expected);
    // Target split 0: one block for both targets; fuel split 1: a block per work and trim table.
    EXPECT_EQ(map.tables[5]->data, map.tables[4]->data);
    EXPECT_NE(map.tables[7]->data, map.tables[6]->data);
    // In order: two fuel blocks, one ignition block shared by both outputs, one target block, two
    // work blocks and two trim blocks.
    EXPECT_EQ(map.DataCount(), 2 + 1 + 1 + 2 + 2);
    EXPECT_TRUE(map.HasLooptrimTables());
    // Work tables exist in the map but are not offered to the user.
    for (const KR5Table *u : map.userTables)
        EXPECT_NE(u->header.kind, KR5Map::kKindKR5LooptrimWork);
}

TEST(MapPositions, RebuildMapOfTwoPositionsKeepsTheOtherPosition)
{
    std::unique_ptr<KR5Map> holder = TwoPositionMap();
    std::unique_ptr<KR5Map> before;
    // A deep copy is needed for the comparison, as the rebuild works on the holder's own map.
    holder->CopyMap(before);
    RebuildMap(holder, 2, false);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->PosNodeCount(), 2);
    // Position 1 must keep its table indexes and its full headers, addresses included, even though
    // position 2 grows from two tables to four.
    EXPECT_EQ(holder->tables[0]->header, before->tables[0]->header);
    EXPECT_EQ(holder->tables[1]->header, before->tables[1]->header);
    EXPECT_TRUE(*holder->tables[0]->data == *before->tables[0]->data);
    EXPECT_EQ(holder->notes[0], "first position");
    EXPECT_EQ(holder->notes[1], "second position");
    // Position 2 was one table for both cylinders: now two fuel and two ignition tables.
    int second = 0;
    for (const auto &t : holder->tables)
        second += t->header.PositionNumber() == 2;
    EXPECT_EQ(second, 4);
}

TEST(MapPositions, ConvertToLooptrimBaseByMode)
{
    std::unique_ptr<KR5Map> holder = SingleMap(1, 0x100, 1);
    holder->mapRecord[4] = 1;
    ConvertMapToLooptrimBase(holder);
    auto cov = holder->GetTableCoverage();
    // The fixture starts with a fuel split of 1, which mode 1 does not accept, so the conversion
    // has to merge the cylinders down to split 0.
    EXPECT_EQ(cov->fuelSplit, 0u);
    EXPECT_TRUE(holder->HasLooptrimTables());

    std::unique_ptr<KR5Map> other = SingleMap(1, 0x100, 1);
    other->mapRecord[4] = 3;
    KR5Map *before = other.get();
    ConvertMapToLooptrimBase(other);
    // Mode 3 suits no coverage, so the conversion leaves the holder with the same object.
    EXPECT_EQ(other.get(), before);
    EXPECT_FALSE(other->HasLooptrimTables());
}

// ---- removing a position

TEST(MapPositions, RemovingFromASingleMapDoesNothingAndAsksNothing)
{
    std::unique_ptr<KR5Map> holder = SingleMap(1, 0x100, 1);
    KR5Map *before = holder.get();
    FakePrompt prompt;
    // The result is 0 although nothing was removed, so callers cannot use it to tell whether the
    // map changed.
    EXPECT_EQ(RemoveMapPosition(holder, 1, &prompt), 0);
    EXPECT_EQ(holder.get(), before);
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(MapPositions, RemovingAPositionKeepsTheOtherAndOffersACopy)
{
    const auto dir = hxrtest::MakeTempDir("remove");
    std::unique_ptr<KR5Map> holder = TwoPositionMap();
    FakePrompt prompt;
    prompt.answer = true;
    prompt.path = dir / "removed.k5m";
    EXPECT_EQ(RemoveMapPosition(holder, 1, &prompt), 0);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->PosNodeCount(), 1);
    // The survivor is not renumbered to 1, so code that follows must ask for its number and not
    // assume one from the node index.
    EXPECT_EQ(holder->GetPositionNumber(0), 2); // it keeps its number
    EXPECT_EQ(holder->TableCount(), 2);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "The map in position 1 will be removed.\nWould you like to save a copy of the map?");
    EXPECT_EQ(prompt.captions[0], "Warning - Remove Map");
    // The suggested name and the filter carry the k5m extension for a map whose device type is
    // kDeviceKR5.
    EXPECT_EQ(prompt.fileNames[0], "*.k5m");
    EXPECT_EQ(prompt.filters[0], "Map File (*.k5m)|*.k5m");

    KR5Map saved;
    saved.channelList = holder->channelList;
    ASSERT_EQ(saved.LoadMapFile(*prompt.path), 0);
    // The saved file holds the position that was taken out, not the survivor: two tables numbered
    // 1.
    EXPECT_EQ(saved.TableCount(), 2);
    EXPECT_EQ(saved.tables[0]->header.PositionNumber(), 1);
}

TEST(MapPositions, RemovingWithoutSavingWritesNoFile)
{
    const auto dir = hxrtest::MakeTempDir("remove");
    std::unique_ptr<KR5Map> holder = TwoPositionMap();
    holder->deviceType = KR5Map::kDeviceRLX;
    FakePrompt prompt;
    prompt.answer = false;
    prompt.path = dir / "never.r4m";
    EXPECT_EQ(RemoveMapPosition(holder, 2, &prompt), 0);
    EXPECT_EQ(holder->GetPositionNumber(0), 1);
    // The prompt has a path ready, so an empty list here shows that answering no skips the save
    // dialog altogether, while the removal still goes ahead.
    EXPECT_TRUE(prompt.fileNames.empty());
    EXPECT_FALSE(std::filesystem::exists(*prompt.path));

    std::unique_ptr<KR5Map> again = TwoPositionMap();
    KR5Map *before = again.get();
    EXPECT_EQ(RemoveMapPosition(again, 2, nullptr), 0); // nobody to ask: nothing removed
    EXPECT_EQ(again.get(), before);
}
