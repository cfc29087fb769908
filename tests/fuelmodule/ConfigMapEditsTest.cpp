/*
 * Checks the edits that change a configuration map in memory: boost mode, engine speed source,
 * airflow input, and adding, applying or removing looptrim and transform tables. Except for the
 * tuning module test, each starts from ControllerMap(), which adds table headers, axes and data
 * blocks, links them by address, and then attaches a channel list and builds the position nodes. A
 * test runs one or more edits and compares table kinds, counts, addresses and decoded cells with
 * known values. Tables share axes and sometimes data blocks, so many checks ask what an edit must
 * leave in place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"

namespace {

// Set in every axis and data address of the tuning module map below; the controller map uses plain
// addresses.
constexpr uint32_t kMem = 0x80000000u;

// The two ids that SetEngineSpeedChannel is shown to accept; it ignores 100.
constexpr uint8_t kRpmA = 156;
constexpr uint8_t kRpmB = 157;
constexpr uint8_t kAirflowIn = 8;
constexpr uint8_t kAirflowOut = 54;
constexpr uint8_t kManifoldIn = 20;
constexpr uint8_t kOtherIn = 21;

// Fills in the header only. The axis and data pointers are set later by LinkTablesByAddress or by
// the test itself. The returned reference stays valid when more tables are added, since the vector
// holds pointers to them.
KR5Table &AddTable(KR5Map &map, uint8_t flags, uint8_t kind, uint8_t valueChannel, uint32_t x, uint32_t y,
                   uint32_t data, uint8_t subKind = 0)
{
    auto t = std::make_unique<KR5Table>();
    t->header = {flags, kind, subKind, valueChannel, x, y, data};
    map.tables.push_back(std::move(t));
    return *map.tables.back();
}

// An axis is given no address here, so the order of the calls has to agree with the addresses in
// the headers: engine speed for 0x4000, airflow for 0x40C4, channel 9 for 0x4188.
void AddAxis(KR5Map &map, uint8_t channelId, uint8_t count)
{
    auto a = std::make_unique<axisInfo_t>();
    a->channelId = channelId;
    a->count = count;
    map.axes.push_back(std::move(a));
}

// Like the axes, blocks carry no address and must be added in the order of the data addresses, one
// for each distinct address.
void AddData(KR5Map &map, uint8_t fill)
{
    auto d = std::make_unique<tableData_t>();
    d->cells.fill(fill);
    map.dataBlocks.push_back(std::move(d));
}

// A controller map as the device gives it:
//   T0 fuel (kind 1) over rpm (156, 4 values) x airflow (8, 3 values)
//   T1 boost (kind 6) over rpm x axis 9 (3 values)
//   T2 clamp (kind 3) of the airflow output (54) over airflow alone
//   T3 ignition (kind 2) of channel 54 over rpm x airflow
std::unique_ptr<KR5Map> ControllerMap()
{
    auto map = std::make_unique<KR5Map>();
    map->deviceType = KR5Map::kDeviceRLX;
    AddTable(*map, 0x81, KR5Map::kKindRLXFuel, 2, 0x4000, 0x40C4, 0x10000);
    AddTable(*map, 0x81, KR5Map::kKindRLXBoost, 196, 0x4000, 0x4188, 0x19000);
    // A y address of 0 makes the table one-dimensional: airflow is its x axis and it has a single
    // row.
    AddTable(*map, 0x01, KR5Map::kKindRLXClamp, kAirflowOut, 0x40C4, 0, 0x22000, 0);
    AddTable(*map, 0x81, KR5Map::kKindRLXIgnition, kAirflowOut, 0x4000, 0x40C4, 0x2B000);
    AddAxis(*map, kRpmA, 4);
    AddAxis(*map, kAirflowIn, 3);
    AddAxis(*map, 9, 3);
    // The blocks are filled with 0x11, 0x22, 0x33 and 0x44. None is zero, so a cleared block can
    // be told from an untouched one and a block can be traced to its table.
    for (uint8_t i = 0; i < 4; ++i)
        AddData(*map, static_cast<uint8_t>(0x11 * (i + 1)));
    // This can't be an ASSERT, which returns without a value and so only compiles in a void
    // function.
    EXPECT_TRUE(map->LinkTablesByAddress());
    auto list = std::make_shared<ChannelList>();
    list->Add(11, kRpmA);          // engine speed
    list->Add(5, kAirflowIn);      // airflow input (volts)
    list->Add(6, kAirflowOut);     // airflow output
    list->Add(7, kManifoldIn);     // manifold pressure input
    list->Add(8, kOtherIn);        // another analog input
    map->channelList = list;
    // The clamp table takes this as its sub kind when the airflow input goes back to volts.
    map->clampConfig[0] = 1;
    // Gives the airflow axis 0.5, 0.6 and 0.7 volts, the values the airflow test starts from.
    for (int i = 0; i < 3; ++i)
        EncodeChannelValue(*map, *map->axes[1], i, 0.5 + 0.1 * i, false);
    map->BuildPositionNodes("0");
    return map;
}

std::vector<double> AxisShown(const KR5Map &map, const axisInfo_t &axis)
{
    std::vector<double> v;
    for (int i = 0; i < axis.count; ++i)
        v.push_back(DecodeChannelValue(map, axis, i, false));
    return v;
}

// Reads row by row, with the x axis giving the columns. Both axes must be linked before the call.
std::vector<double> Cells(const KR5Map &map, const KR5Table &t)
{
    std::vector<double> v;
    for (int r = 0; r < t.yAxis->count; ++r)
        for (int c = 0; c < t.xAxis->count; ++c)
            v.push_back(GetTableCellValue(map, t, r, c));
    return v;
}

// Looks at the whole block, including cells beyond the rows and columns the table uses.
bool AllZero(const tableData_t &block)
{
    for (uint8_t b : block.cells)
        if (b != 0)
            return false;
    return true;
}

std::vector<int> Kinds(const KR5Map &map)
{
    std::vector<int> kinds;
    for (const auto &t : map.tables)
        kinds.push_back(t->header.kind);
    return kinds;
}

} // namespace

TEST(ConfigMapEdits, BoostModeSetsTheBoostChannelAndClearsTheBoostTables)
{
    struct Case {
        uint32_t word0;
        uint8_t channel;
    };
    // The low four bits select the mode: 0x11 counts as mode 1 and 0x23 as mode 3. Modes 2 and 3
    // switch the table to channel 197, mode 1 gives 196.
    for (const Case &c : {Case{0x11, 196}, Case{0x02, 197}, Case{0x23, 197}, Case{0x04, 196}}) {
        auto map = ControllerMap();
        // The five words are stored one after the other, low byte first. The second therefore
        // starts at byte 4, and the top byte of the fifth lands in byte 19.
        map->SetBoostConfig(c.word0, 0x04030201, 0, 0, 0xA0B0C0D0);
        EXPECT_EQ(map->boostConfig[0], static_cast<uint8_t>(c.word0));
        EXPECT_EQ(map->boostConfig[4], 0x01);
        EXPECT_EQ(map->boostConfig[7], 0x04);
        EXPECT_EQ(map->boostConfig[19], 0xA0);
        const KR5Table &boost = *map->tables[1];
        EXPECT_EQ(boost.header.valueChannel, c.channel) << c.word0; // mode 4 keeps the channel
        EXPECT_TRUE(AllZero(*boost.data));
        EXPECT_FALSE(AllZero(*map->tables[0]->data)); // other tables untouched
    }
}

TEST(ConfigMapEdits, EngineSpeedSourceMovesTheListEntryAndTheAxes)
{
    auto map = ControllerMap();
    // The list entry and the axis have to move together, or the axis would name a channel the list
    // no longer has under code 11.
    map->SetEngineSpeedChannel(kRpmB);
    EXPECT_EQ(map->channelList->IdOfCode(11), kRpmB);
    EXPECT_EQ(map->axes[0]->channelId, kRpmB);
    EXPECT_EQ(map->axes[1]->channelId, kAirflowIn);

    // An id that is no engine speed source is ignored, so the axis stays on 157 from the call
    // before.
    map->SetEngineSpeedChannel(100); // not an engine-speed id
    EXPECT_EQ(map->axes[0]->channelId, kRpmB);
    map->SetEngineSpeedChannel(kRpmA);
    EXPECT_EQ(map->axes[0]->channelId, kRpmA);
    EXPECT_EQ(map->channelList->IdOfCode(11), kRpmA);
}

TEST(ConfigMapEdits, AirflowInputToFrequencyAndBackBeforeAndAfter)
{
    auto map = ControllerMap();
    KR5Table &clamp = *map->tables[2];
    KR5Table &ignition = *map->tables[3];
    EXPECT_EQ(AxisShown(*map, *map->axes[1]), (std::vector<double>{0.5, 0.6, 0.7}));

    // Frequency mode uses input 82 and output 83. The axis gets new steps of 435 and the clamp is
    // set to 20000, while the ignition cells are zeroed because their old values belonged to
    // another unit.
    map->SetMafMode(1);
    EXPECT_EQ(map->axes[1]->channelId, 82);
    EXPECT_EQ(AxisShown(*map, *map->axes[1]), (std::vector<double>{0, 435, 870}));
    EXPECT_EQ(clamp.header.valueChannel, 83);
    EXPECT_EQ(clamp.header.subKind, 16);
    EXPECT_EQ(Cells(*map, clamp), (std::vector<double>{20000, 20000, 20000}));
    EXPECT_EQ(ignition.header.valueChannel, 83);
    // Four engine speeds by three airflow values make the 12 cells.
    EXPECT_EQ(Cells(*map, ignition), std::vector<double>(12, 0.0));
    EXPECT_EQ(map->tables[0]->header.valueChannel, 2); // fuel stays

    // Going back doesn't restore the cells. The clamp began as a block of 0x33 bytes and now shows
    // 5 throughout, and ignition stays at zero.
    map->SetMafMode(0);
    EXPECT_EQ(map->axes[1]->channelId, kAirflowIn);
    EXPECT_EQ(AxisShown(*map, *map->axes[1]), (std::vector<double>{0.5, 0.6, 0.7}));
    EXPECT_EQ(clamp.header.valueChannel, kAirflowOut);
    EXPECT_EQ(clamp.header.subKind, 1); // from the clamp configuration
    EXPECT_EQ(Cells(*map, clamp), (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(ignition.header.valueChannel, kAirflowOut);
    EXPECT_EQ(Cells(*map, ignition), std::vector<double>(12, 0.0));
}

TEST(ConfigMapEdits, VoltageInputWithoutAirflowEntriesFallsBackTo8And54)
{
    auto map = ControllerMap();
    map->SetMafMode(1);
    // The list is emptied after the change to frequency, so mode 2 finds no ids to go back to and
    // has to use the fixed ones.
    map->channelList = std::make_shared<ChannelList>();
    map->SetMafMode(2);
    EXPECT_EQ(map->axes[1]->channelId, 8);
    EXPECT_EQ(map->tables[2]->header.valueChannel, 54);
}

TEST(ConfigMapEdits, LooptrimTablesAddedAndRemovedBeforeAndAfter)
{
    auto map = ControllerMap();
    // Taken before the edit, so that adding is checked as a difference and removing as a return to
    // the same counts.
    const int axesBefore = map->AxisCount();
    const int dataBefore = map->DataCount();
    EXPECT_FALSE(map->HasRLXLooptrimTables());
    EXPECT_EQ(Kinds(*map), (std::vector<int>{1, 6, 3, 2}));

    map->AddRLXLooptrimTables();
    EXPECT_TRUE(map->HasRLXLooptrimTables());
    EXPECT_EQ(Kinds(*map), (std::vector<int>{1, 6, 3, 2, 7, 8, 9}));
    EXPECT_EQ(map->DataCount(), dataBefore + 3);
    EXPECT_EQ(map->AxisCount(), axesBefore);
    // Each new table gets its own block 0x9000 above the one before: 0x34000, 0x3D000 and 0x46000.
    // The axes are the fuel table's, which is why the axis count doesn't move.
    const uint32_t a = 0x2B000; // the last table's data address
    const struct {
        uint8_t channel;
        uint32_t data;
    } expected[3] = {{253, a + 0x9000}, {67, a + 0x12000}, {2, a + 0x1B000}};
    for (int i = 0; i < 3; ++i) {
        const KR5Table &t = *map->tables[4 + i];
        EXPECT_EQ(t.header.flags, 0xC1);
        EXPECT_EQ(t.header.subKind, 0);
        EXPECT_EQ(t.header.valueChannel, expected[i].channel);
        EXPECT_EQ(t.header.xAxisAddress, 0x4000u);
        EXPECT_EQ(t.header.yAxisAddress, 0x40C4u);
        EXPECT_EQ(t.header.dataAddress, expected[i].data);
        EXPECT_EQ(t.xAxis, map->tables[0]->xAxis);
        EXPECT_EQ(t.yAxis, map->tables[0]->yAxis);
        EXPECT_EQ(t.linkState, KR5Table::kSharesAxis);
        EXPECT_EQ(t.xAxisShared, 1);
        EXPECT_EQ(t.dataShared, 0);
        EXPECT_EQ(t.dataChanged, 1);
        EXPECT_TRUE(AllZero(*t.data));
    }
    // The work table is never offered.
    EXPECT_EQ(map->UserTableCount(), 6);
    // Seven tables less the work table leave the six that are offered.
    for (const KR5Table *u : map->userTables)
        EXPECT_NE(u->header.kind, KR5Map::kKindRLXLooptrimWork);
    EXPECT_EQ(map->PosNodeCount(), 1);

    map->AddRLXLooptrimTables(); // already there: nothing
    EXPECT_EQ(map->TableCount(), 7);

    // The three data blocks go with their tables, but the axes stay because the fuel table runs
    // over them.
    map->RemoveRLXLooptrimTables();
    EXPECT_EQ(Kinds(*map), (std::vector<int>{1, 6, 3, 2}));
    EXPECT_EQ(map->DataCount(), dataBefore);
    EXPECT_EQ(map->AxisCount(), axesBefore);
    EXPECT_EQ(map->UserTableCount(), 4);
    EXPECT_EQ(map->PosNodeCount(), 1);
}

TEST(ConfigMapEdits, AddingLooptrimTablesToAMapWithATargetTableChangesNothing)
{
    auto map = ControllerMap();
    // The target table alone is enough to stop the edit, even with no trim or work table there.
    // Its data address is new, so it needs the fifth block added below before linking.
    AddTable(*map, 0x81, KR5Map::kKindRLXTargetLambda, 67, 0x4000, 0x40C4, 0x34000);
    AddData(*map, 0);
    ASSERT_TRUE(map->LinkTablesByAddress());
    map->AddRLXLooptrimTables();
    EXPECT_EQ(map->TableCount(), 5);
    EXPECT_EQ(map->DataCount(), 5);
}

TEST(ConfigMapEdits, RemovingATrimTableKeepsABlockAnotherTableStillUses)
{
    // A trim table aliasing the fuel table's block without its shared flag
    // set used to take the block along, leaving the fuel table on freed memory.
    auto map = ControllerMap();
    KR5Table &trim = AddTable(*map, 0x81, KR5Map::kKindRLXTrim, 2, 0x4000, 0x40C4, 0x10000);
    // The pointers are set by hand instead of linking again, so the block really is shared while
    // dataShared still says 0. The removal must look for other users of the block and not rely on
    // the flag.
    trim.xAxis = map->tables[0]->xAxis;
    trim.yAxis = map->tables[0]->yAxis;
    trim.data = map->tables[0]->data;
    trim.dataShared = 0;
    const int dataBefore = map->DataCount();
    map->RemoveRLXLooptrimTables();
    EXPECT_EQ(map->TableCount(), 4);
    EXPECT_EQ(map->DataCount(), dataBefore);
    EXPECT_EQ(map->tables[0]->data, map->dataBlocks[0].get());
    EXPECT_EQ(map->tables[0]->data->cells[0], 0x11);
}

TEST(ConfigMapEdits, ApplyingTrimsAddsThemIntoTheFuelTableAndClearsTrimsAndWork)
{
    auto map = ControllerMap();
    map->AddRLXLooptrimTables();
    KR5Table &fuel = *map->tables[0];
    KR5Table &work = *map->tables[4];
    KR5Table &trim = *map->tables[6];
    const int columns = fuel.xAxis->count;
    // SetTableCellValue counts rows and columns from 1, GetTableCellValue from 0. The trim set at
    // (2, 3) is therefore read back at (1, 2).
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= columns; ++c)
            ASSERT_TRUE(SetTableCellValue(*map, fuel, r, c, columns, 100.0));
    SetTableCellValue(*map, trim, 2, 3, columns, 2.5);
    SetTableCellValue(*map, trim, 1, 1, columns, -1.2);
    work.data->cells[0] = 9;

    // 100 + 2.5 gives 102.5 in one cell and 100 - 1.2 gives 98.8 in the other. A cell without a
    // trim keeps its 100.
    map->ApplyTrims();
    EXPECT_DOUBLE_EQ(GetTableCellValue(*map, fuel, 1, 2), 102.5);
    EXPECT_DOUBLE_EQ(GetTableCellValue(*map, fuel, 0, 0), 98.8);
    EXPECT_DOUBLE_EQ(GetTableCellValue(*map, fuel, 2, 3), 100.0);
    EXPECT_TRUE(AllZero(*trim.data));
    EXPECT_TRUE(AllZero(*work.data));
}

TEST(ConfigMapEdits, TransformOfTheManifoldInputIsOneDimensional)
{
    auto map = ControllerMap();
    const int axesBefore = map->AxisCount();
    map->AddTransformTable(kManifoldIn);
    ASSERT_EQ(map->TableCount(), 5);
    const KR5Table &t = *map->tables[4];
    EXPECT_EQ(t.header.kind, KR5Map::kKindRLXTransform);
    EXPECT_EQ(t.header.flags, 0x41);
    // The output id is the input id plus 16, here 20 + 16 = 36.
    EXPECT_EQ(t.header.subKind, kManifoldIn + 16);
    EXPECT_EQ(t.header.valueChannel, kManifoldIn + 16);
    // One axis takes 196 bytes, so the new one goes to 0x4188 + 196 = 0x424C.
    EXPECT_EQ(t.header.xAxisAddress, 0x4188u + 196); // above the highest axis address
    EXPECT_EQ(t.header.yAxisAddress, 0u);
    EXPECT_EQ(t.header.dataAddress, 0x2B000u + 0x9000);
    // With no second input the map's own default axis stands in as the single row. It is a member
    // of the map and not an entry in its axis list, so the count rises by one only.
    EXPECT_EQ(t.yAxis, &map->defaultAxis);
    ASSERT_EQ(map->AxisCount(), axesBefore + 1);
    const axisInfo_t &axis = *map->axes.back();
    EXPECT_EQ(axis.count, 10);
    EXPECT_EQ(axis.channelId, kManifoldIn);
    // Eleven values are written although the count is 10. The steps are 102 or 103, and the last
    // value, 1022, lies beyond the columns in use.
    const uint16_t values[11] = {0, 102, 204, 306, 408, 511, 613, 715, 817, 920, 1022};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(axis.values[2 * i] | (axis.values[2 * i + 1] << 8), values[i]) << i;
    // One row: the identity transform.
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(t.data->cells[2 * c] | (t.data->cells[2 * c + 1] << 8), values[c]) << c;
    // Ten cells of two bytes fill bytes 0 to 19, so byte 20 is the first that must stay zero.
    EXPECT_EQ(t.data->cells[20], 0);

    // The new axis serves no other table, so it goes together with the table and its block.
    map->RemoveTransformTable(kManifoldIn);
    EXPECT_EQ(map->TableCount(), 4);
    EXPECT_EQ(map->AxisCount(), axesBefore);
    EXPECT_EQ(map->DataCount(), 4);
}

TEST(ConfigMapEdits, TransformOfAnotherInputRunsOverEngineSpeed)
{
    auto map = ControllerMap();
    map->AddTransformTable(kOtherIn);
    ASSERT_EQ(map->TableCount(), 5);
    const KR5Table &t = *map->tables[4];
    EXPECT_EQ(t.header.flags, 0xC1);
    EXPECT_EQ(t.yAxis, map->axes[0].get()); // the rpm axis, 4 values
    EXPECT_EQ(t.header.yAxisAddress, 0x4000u);
    // Every row repeats the identity, so its last column holds 920. The byte offset is (r * 10 +
    // 9) * 2, which is 78 for the fourth row and makes byte 80 the first unused one.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(t.data->cells[(r * 10 + 9) * 2] | (t.data->cells[(r * 10 + 9) * 2 + 1] << 8), 920) << r;
    EXPECT_EQ(t.data->cells[80], 0);

    // The shared engine-speed axis stays when the transform goes.
    map->RemoveTransformTable(kOtherIn);
    // The transform's own axis is gone again, from four back to three.
    EXPECT_EQ(map->AxisCount(), 3);
    EXPECT_EQ(map->tables[0]->xAxis, map->axes[0].get());
}

TEST(ConfigMapEdits, TransformWithoutAnEngineSpeedAxisAddsNothing)
{
    auto map = ControllerMap();
    // Channel 10 is neither engine speed id, so no axis is left for the rows. The edit has to give
    // up before it adds a table, axis or block.
    map->axes[0]->channelId = 10;
    map->AddTransformTable(kOtherIn);
    EXPECT_EQ(map->TableCount(), 4);
    EXPECT_EQ(map->PosNodeCount(), 1);
}

TEST(ConfigMapEdits, TuningModuleLooptrimTablesRemovedKeepTheNodeName)
{
    auto map = std::make_unique<KR5Map>();
    map->deviceType = KR5Map::kDeviceKR5;
    map->deviceRecord = {0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0};
    AddTable(*map, 0x81, KR5Map::kKindKR5Fuel, 208, kMem | 0x100, kMem | 0x1C4, kMem | 0x1000, 31);
    AddTable(*map, 0x81, KR5Map::kKindKR5TargetAFR, 124, kMem | 0x100, kMem | 0x1C4, kMem | 0xA000, 31);
    // Both target tables point to the same data address, so five tables need only four blocks.
    AddTable(*map, 0x81, KR5Map::kKindKR5TargetAFR, 125, kMem | 0x100, kMem | 0x1C4, kMem | 0xA000, 31);
    AddTable(*map, 0x81, KR5Map::kKindKR5LooptrimWork, 122, kMem | 0x100, kMem | 0x1C4, kMem | 0x13000, 31);
    AddTable(*map, 0x81, KR5Map::kKindKR5Trim, 126, kMem | 0x100, kMem | 0x1C4, kMem | 0x1C000, 31);
    AddAxis(*map, 13, 4);
    AddAxis(*map, 14, 3);
    for (uint8_t i = 0; i < 4; ++i)
        AddData(*map, static_cast<uint8_t>(i + 1));
    ASSERT_TRUE(map->LinkTablesByAddress());
    map->BuildPositionNodes("tune");

    // Target, work and trim tables go, and the shared target block must be released once only. The
    // fuel table keeps both axes and its block, recognised by the fill value 1.
    map->RemoveLooptrimTables();
    EXPECT_EQ(Kinds(*map), (std::vector<int>{64}));
    EXPECT_EQ(map->DataCount(), 1);
    EXPECT_EQ(map->AxisCount(), 2);
    EXPECT_EQ(map->UserTableCount(), 1);
    EXPECT_FALSE(map->HasLooptrimTables());
    ASSERT_EQ(map->PosNodeCount(), 1);
    EXPECT_EQ(map->posNodes[0]->name, "tune");
    EXPECT_EQ(map->dataBlocks[0]->cells[0], 1);
}
