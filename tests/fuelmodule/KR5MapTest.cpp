/*
 * Checks how tables that name their axes and data by device address are joined to separate lists
 * of records, and what is then built on those joins: the user table list, position nodes and deep
 * copies. The linking, position and copy tests fill a KR5Map by hand and call LinkTablesByAddress
 * before anything that follows the pointers. The helpers give the records no address, so a record
 * is found by its place in the list, and the order in which it is added is part of the test data.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"

namespace {

constexpr uint32_t kMem = 0x80000000u; // memory selector of device addresses

// The reference stays valid while more tables are added, because the vector holds pointers and
// only those move.
KR5Table &AddTable(KR5Map &map, uint8_t flags, uint8_t kind, uint8_t valueChannel, uint32_t x, uint32_t y,
                   uint32_t data, uint8_t subKind = 0)
{
    auto t = std::make_unique<KR5Table>();
    t->header.flags = flags;
    t->header.kind = kind;
    t->header.subKind = subKind;
    t->header.valueChannel = valueChannel;
    t->header.xAxisAddress = x;
    t->header.yAxisAddress = y;
    t->header.dataAddress = data;
    map.tables.push_back(std::move(t));
    return *map.tables.back();
}

// Call order matters: the first axis added belongs to the first distinct axis address met in the
// tables, the second to the next new one, and so on.
void AddAxis(KR5Map &map, uint8_t channelId, uint8_t count)
{
    auto a = std::make_unique<axisInfo_t>();
    a->channelId = channelId;
    a->count = count;
    map.axes.push_back(std::move(a));
}

// The fill byte makes blocks distinguishable by content, which value comparisons between maps
// depend on.
void AddData(KR5Map &map, uint8_t fill)
{
    auto d = std::make_unique<tableData_t>();
    d->cells.fill(fill);
    map.dataBlocks.push_back(std::move(d));
}

// A KR5 map as a device or file gives it, linked by address:
//   T0 fuel 16 x 12 over axes A (rpm) and B (load), own data P
//   T1 fuel on the same axes and data P: an alias
//   T2 fuel sharing axis A, own y axis C and data Q
//   T3 a one-dimensional scale table over axis D, data R
//   T4 a Looptrim work table, data S
void BuildKR5Map(KR5Map &map)
{
    map.deviceType = KR5Map::kDeviceKR5;
    // The last argument, subKind, comes back as the gear mask of the position entry: 0x03 here and
    // 0x0C for T2.
    AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 208, kMem | 0x1000, kMem | 0x1100, kMem | 0x2000, 0x03);
    AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 209, kMem | 0x1000, kMem | 0x1100, kMem | 0x2000, 0x03);
    AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 210, kMem | 0x1000, kMem | 0x1200, kMem | 0x3000, 0x0C);
    AddTable(map, 0x01, KR5Map::kKindScale, 13, kMem | 0x1300, 0, kMem | 0x4000);
    AddTable(map, 0x81, KR5Map::kKindKR5LooptrimWork, 122, kMem | 0x1000, kMem | 0x1100, kMem | 0x5000);
    // Walking the tables, x before y, new axis addresses appear as 0x1000, 0x1100, 0x1200, 0x1300,
    // which matches A, B, C, D. New data addresses appear as 0x2000, 0x3000, 0x4000, 0x5000,
    // matching P, Q, R, S. T1 and T4 bring no new axis, so five tables need only four axes.
    AddAxis(map, 13, 16);  // A
    AddAxis(map, 14, 12);  // B
    AddAxis(map, 15, 12);  // C
    AddAxis(map, 16, 8);   // D
    for (uint8_t i = 0; i < 4; ++i) // P, Q, R, S
        AddData(map, static_cast<uint8_t>(0x10 + i));
    // Bytes 3 to 6 hold the cylinder numbers that the position entries turn into masks; here they
    // are 0, 1, 2, 3.
    map.deviceRecord = {0, 4, 2, 0, 1, 2, 3, 1, 1, 1, 1};
}

} // namespace

TEST(KR5MapLinking, TablesLinkToTheRecordsOfTheirAddressesInOrderOfFirstAppearance)
{
    KR5Map map;
    BuildKR5Map(map);
    ASSERT_TRUE(map.LinkTablesByAddress());
    auto &t = map.tables;

    EXPECT_EQ(t[0]->xAxis, map.axes[0].get());
    EXPECT_EQ(t[0]->yAxis, map.axes[1].get());
    EXPECT_EQ(t[2]->xAxis, map.axes[0].get());
    EXPECT_EQ(t[2]->yAxis, map.axes[2].get());
    EXPECT_EQ(t[3]->xAxis, map.axes[3].get());
    EXPECT_EQ(t[0]->data, map.dataBlocks[0].get());
    // T1 repeats the data address of T0 and so uses up no block of its own. If it did, T2 would
    // get block 2 and the tables after it would all be one off.
    EXPECT_EQ(t[1]->data, map.dataBlocks[0].get());
    EXPECT_EQ(t[2]->data, map.dataBlocks[1].get());
    EXPECT_EQ(t[3]->data, map.dataBlocks[2].get());
    EXPECT_EQ(t[4]->data, map.dataBlocks[3].get());

    // The alias shares one data block and is not offered to the user.
    EXPECT_EQ(t[0]->linkState, KR5Table::kOwnRecords);
    EXPECT_EQ(t[1]->linkState, KR5Table::kSharesData);
    // The shared flags are set on both partners, while linkState marks only the later one. T0
    // therefore stays kOwnRecords although all three of its records are shared, and T1 alone is
    // treated as the alias.
    EXPECT_EQ(t[0]->dataShared, 1);
    EXPECT_EQ(t[1]->dataShared, 1);
    // Sharing just an axis gives a different state from sharing data, and such a table is still
    // offered to the user.
    EXPECT_EQ(t[2]->linkState, KR5Table::kSharesAxis);
    EXPECT_EQ(t[2]->xAxisShared, 1);
    EXPECT_EQ(t[2]->yAxisShared, 0);
    EXPECT_EQ(t[2]->dataShared, 0);
    EXPECT_EQ(t[0]->xAxisShared, 1);
    // Axis B is shared with T1 and T4; T2 has its own y axis and does not count here.
    EXPECT_EQ(t[0]->yAxisShared, 1);

    // A table without a second axis has the default axis: one row, never listed.
    EXPECT_EQ(t[3]->yAxis, &map.defaultAxis);
    EXPECT_EQ(map.defaultAxis.count, 1);
    // Channel id 255 stands for an axis without a channel.
    EXPECT_EQ(map.defaultAxis.channelId, 255);
    for (const auto &a : map.axes)
        EXPECT_NE(a.get(), &map.defaultAxis);

    // User tables: not the alias, not the scale table, not the work table.
    ASSERT_EQ(map.UserTableCount(), 2);
    EXPECT_EQ(map.userTables[0], t[0].get());
    EXPECT_EQ(map.userTables[1], t[2].get());
}

TEST(KR5MapLinking, RLXWorkTableLeavesTheUserListAfterHostAdditions)
{
    KR5Map map;
    // Both tables name axis address 0x100 but different data addresses, so one axis record and two
    // blocks are enough.
    AddTable(map, 0x01, KR5Map::kKindRLXFuel, 1, 0x100, 0, 0x200);
    AddTable(map, 0x01, KR5Map::kKindRLXLooptrimWork, 1, 0x100, 0, 0x300);
    AddAxis(map, 6, 10);
    AddData(map, 0);
    AddData(map, 0);
    ASSERT_TRUE(map.LinkTablesByAddress());
    EXPECT_EQ(map.UserTableCount(), 2);
    // Linking alone still lists the work table of this kind, unlike the KR5 one, which is already
    // absent after linking. Rebuilding the list with true is what drops it.
    map.BuildUserTableList(true);
    ASSERT_EQ(map.UserTableCount(), 1);
    EXPECT_EQ(map.userTables[0], map.tables[0].get());
}

TEST(KR5MapLinking, MissingRecordsOrOversizeTablesAreRefused)
{
    {
        KR5Map map;
        BuildKR5Map(map);
        // This removes D, the record for the fourth distinct axis address. T3 is the only table
        // that needs it, and its pointer must stay null and not fall back to some other axis.
        map.axes.pop_back(); // the file held one axis record too few
        EXPECT_FALSE(map.LinkTablesByAddress());
        EXPECT_EQ(map.tables[3]->xAxis, nullptr);
    }
    {
        // 192 x 192 cells of 4 bytes would be four data blocks long.
        KR5Map map;
        map.deviceType = KR5Map::kDeviceKR5;
        AddTable(map, 0x81, KR5Map::kKindKR5Fuel, 6, 0x10, 0x20, 0x30);
        AddAxis(map, 1, 192);
        AddAxis(map, 2, 192);
        AddData(map, 0);
        // All records exist, so size alone is the reason: 192 * 192 * 4 is 147456 bytes against
        // 36864 for one block.
        EXPECT_FALSE(map.LinkTablesByAddress());
        EXPECT_FALSE(map.TableFitsBlocks(*map.tables[0]));
        // The check works from the current count, so shrinking the axis is enough and the map need
        // not be linked again.
        map.axes[1]->count = 48; // 192 x 48 x 4 = 36864: exactly one block
        EXPECT_TRUE(map.TableFitsBlocks(*map.tables[0]));
    }
    {
        // More values than a 2-byte axis record holds.
        KR5Map map;
        map.deviceType = KR5Map::kDeviceKR5;
        AddTable(map, 0x01, KR5Map::kKindKR5Fuel, 208, 0x10, 0, 0x30);
        // 97 values of 2 bytes take 194 bytes, while 96 take 192 and just fit. The cell data would
        // be only 388 bytes, so the axis limit is what refuses this table.
        AddAxis(map, 13, 97);
        AddData(map, 0);
        EXPECT_FALSE(map.LinkTablesByAddress());
        map.axes[0]->count = 96;
        // The same map links once the count is right, so a refused attempt does not spoil it for
        // another.
        EXPECT_TRUE(map.LinkTablesByAddress());
    }
}

TEST(KR5MapPositions, NodesNamedByDeviceTypeOrGivenName)
{
    KR5Map map;
    map.deviceType = KR5Map::kDeviceKR5;
    // The flags value decides the position: the two tables with 0x01 go to position 1 and the one
    // with 0x02 goes to position 2. Each has a data address of its own, so none of them share an
    // entry.
    AddTable(map, 0x01, KR5Map::kKindKR5Fuel, 208, 0x10, 0, 0x100);
    AddTable(map, 0x02, KR5Map::kKindKR5Fuel, 208, 0x10, 0, 0x200);
    AddTable(map, 0x01, KR5Map::kKindKR5Ignition, 212, 0x10, 0, 0x300);
    AddAxis(map, 13, 16);
    AddData(map, 0);
    AddData(map, 0);
    AddData(map, 0);
    ASSERT_TRUE(map.LinkTablesByAddress());

    // The name "0" asks for names generated from the device type; any other text is used unchanged
    // for all nodes, as the second build shows.
    map.BuildPositionNodes("0");
    ASSERT_EQ(map.PosNodeCount(), 2);
    EXPECT_EQ(map.posNodes[0]->name, "Device Map Position 1");
    EXPECT_EQ(map.posNodes[1]->name, "Device Map Position 2");
    // Takes a node index counted from 0 and returns a position counted from 1, which leaves 0 free
    // to mean an index out of range on either side.
    EXPECT_EQ(map.GetPositionNumber(0), 1);
    EXPECT_EQ(map.GetPositionNumber(1), 2);
    EXPECT_EQ(map.GetPositionNumber(2), 0);
    EXPECT_EQ(map.GetPositionNumber(-1), 0);
    EXPECT_EQ(map.posNodes[0]->entries.size(), 2u);
    // Each table points back to its entry. Table 1 is the only one in position 2, so it owns the
    // first entry there.
    EXPECT_EQ(map.tables[1]->posEntry, map.posNodes[1]->entries[0].get());

    map.BuildPositionNodes("Stage1");
    // Building again replaces the earlier nodes; if it appended, index 0 would still carry the
    // generated name.
    EXPECT_EQ(map.posNodes[0]->name, "Stage1");
    EXPECT_EQ(map.posNodes[1]->name, "Stage1");

    map.deviceType = KR5Map::kDeviceRLX;
    map.BuildPositionNodes("0");
    // For this device type the generated name has no position number.
    EXPECT_EQ(map.posNodes[0]->name, "Device Map");

    // Entries belong to the nodes, so freeing the nodes must also clear the pointers that tables
    // hold to them, or those would dangle.
    map.FreePositionNodes();
    EXPECT_EQ(map.PosNodeCount(), 0);
    for (const auto &t : map.tables)
        EXPECT_EQ(t->posEntry, nullptr);

    KR5Map empty;
    // Without tables there is nothing to place, and the build leaves the list empty.
    empty.BuildPositionNodes("0");
    EXPECT_EQ(empty.PosNodeCount(), 0);
}

TEST(KR5MapPositions, TablesOnOneBlockShareAnEntryWithTheirCylindersAndGears)
{
    KR5Map map;
    BuildKR5Map(map);
    // A channel finds its cylinder in the device record at channel - 205: 208 reads byte 3 and 209
    // reads byte 4. The shared entry gets (1 << 0) | (1 << 1) = 3.
    map.deviceRecord[3] = 0;
    map.deviceRecord[4] = 1;
    ASSERT_TRUE(map.LinkTablesByAddress());
    map.BuildPositionNodes("0");
    ASSERT_EQ(map.PosNodeCount(), 1);
    const auto &entries = map.posNodes[0]->entries;
    // Blocks P (T0, T1), Q (T2), R (T3) and S (T4).
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->table, map.tables[0].get());
    EXPECT_EQ(entries[0]->cylinderMask, 3u); // channels 208 and 209 on cylinders 0 and 1
    // Both tables on block P carry 0x03, and the 0x0C of T2 does not leak in because T2 has its
    // own block.
    EXPECT_EQ(entries[0]->gearMask, 0x03u);
    EXPECT_EQ(map.tables[0]->posEntry, entries[0].get());
    EXPECT_EQ(map.tables[1]->posEntry, entries[0].get());
    EXPECT_EQ(entries[1]->cylinderMask, 1u << 2); // channel 210: device-record byte 5
    EXPECT_EQ(entries[1]->gearMask, 0x0Cu);
    // The scale table is not tied to a cylinder, so its mask stays empty.
    EXPECT_EQ(entries[2]->cylinderMask, 0u);
}

TEST(KR5MapPositions, LooptrimTablesServeTheCylindersOfTheirSlotMask)
{
    KR5Map map;
    map.deviceType = KR5Map::kDeviceKR5;
    // Slots 1 to 4 are bytes 3 to 6, here cylinders 2, 9, 3 and 7. They are out of order so that a
    // slot number mistaken for a cylinder number gives a wrong mask.
    map.deviceRecord = {0, 4, 1, 2, 9, 3, 7, 1, 1, 1, 1};
    map.mapRecord[10] = 0x05; // slots 1 and 3: cylinders 2 and 3
    map.mapRecord[14] = 0x0A; // slots 2 and 4: cylinders 9 and 7
    AddTable(map, 0x01, KR5Map::kKindKR5TargetAFR, 124, 0x10, 0, 0x100);
    AddTable(map, 0x01, KR5Map::kKindKR5TargetAFR, 125, 0x10, 0, 0x200);
    AddTable(map, 0x01, KR5Map::kKindKR5Trim, 127, 0x10, 0, 0x300);
    AddAxis(map, 13, 8);
    for (int i = 0; i < 3; ++i)
        AddData(map, 0);
    ASSERT_TRUE(map.LinkTablesByAddress());
    EXPECT_TRUE(map.HasLooptrimTables());
    map.BuildPositionNodes("0");
    const auto &entries = map.posNodes[0]->entries;
    ASSERT_EQ(entries.size(), 3u);
    // Channel 124 takes its slots from map record byte 10: 0x05 has bits 0 and 2 set, so slots 1
    // and 3, cylinders 2 and 3, and (1 << 2) | (1 << 3) is 0x0C. Channels 125 and 127 both take
    // theirs from byte 14.
    EXPECT_EQ(entries[0]->cylinderMask, 0x0Cu);
    EXPECT_EQ(entries[1]->cylinderMask, (1u << 9) | (1u << 7));
    EXPECT_EQ(entries[2]->cylinderMask, (1u << 9) | (1u << 7));

    KR5Map plain;
    BuildKR5Map(plain);
    EXPECT_TRUE(plain.HasLooptrimTables()); // the work table counts
    // Removing T4 leaves its data block in the list, so the answer depends on the tables and not
    // on leftover records.
    plain.tables.pop_back();
    EXPECT_FALSE(plain.HasLooptrimTables());
}

TEST(KR5MapAxes, FindAxisByChannelThroughTheChannelList)
{
    KR5Map map;
    // This axis without a channel stands first on purpose: a lookup that treats an unknown code as
    // id 255 would stop here.
    AddAxis(map, 255, 1);
    AddAxis(map, 12, 16);
    EXPECT_EQ(map.FindAxisByChannel(0xF00007), nullptr); // no channel list
    map.channelList = std::make_shared<ChannelList>();
    // The list entry has the top bit set and the lookup does not, yet they match, so that bit is
    // ignored. The code gives id 12, and id 12 gives the second axis.
    map.channelList->Add(0x80F00007, 12);
    EXPECT_EQ(map.FindAxisByChannel(0xF00007), map.axes[1].get());
    // An absent code used to find the first axis without a channel (id 255).
    EXPECT_EQ(map.FindAxisByChannel(0xF00008), nullptr);
}

TEST(KR5MapCopy, DeepCopyKeepsSharingMembershipAndDeviceRecords)
{
    KR5Map map;
    BuildKR5Map(map);
    ASSERT_TRUE(map.LinkTablesByAddress());
    // From here on the fields get recognisable values, so one that CopyMap forgets shows up as a
    // difference below.
    map.notes = {"first", "second", "third"};
    map.fuelScalar = -7;
    map.deviceValue = 0xDEADBEEF;
    map.deviceInfoCode = 0x1234;
    map.mapRecord[4] = 2;
    map.boostConfig[0] = 2;
    map.controllerMode = 1;
    map.channelList = std::make_shared<ChannelList>();
    map.channelList->Add(0xF00007, 12);
    // These two optional configurations are present in the source and are expected to be absent
    // from the copy.
    map.looptrimConfig = std::make_unique<std::array<uint8_t, 46>>();
    map.xformConfig = std::make_unique<std::array<uint8_t, 5>>();
    map.tables[2]->xAxisChanged = 1;
    map.axes[0]->values[0] = 0x42;
    map.dataBlocks[1]->cells[100] = 0x99;

    auto holder = std::make_unique<KR5Map>();
    AddTable(*holder, 0x01, 1, 1, 0, 0, 0); // whatever the holder had goes
    // The holder is passed by reference and its previous map is replaced as a whole, so no table
    // of the old one may survive in the counts below.
    map.CopyMap(holder);
    ASSERT_TRUE(holder);
    const KR5Map &copy = *holder;

    ASSERT_EQ(copy.TableCount(), map.TableCount());
    ASSERT_EQ(copy.AxisCount(), map.AxisCount());
    ASSERT_EQ(copy.DataCount(), map.DataCount());
    for (int i = 0; i < map.TableCount(); ++i) {
        SCOPED_TRACE(i);
        const KR5Table &a = *map.tables[i];
        const KR5Table &b = *copy.tables[i];
        EXPECT_EQ(b.header, a.header);
        EXPECT_EQ(b.linkState, a.linkState);
        EXPECT_EQ(b.xAxisShared, a.xAxisShared);
        EXPECT_EQ(b.xAxisChanged, a.xAxisChanged);
        EXPECT_EQ(b.yAxisShared, a.yAxisShared);
        EXPECT_EQ(b.dataShared, a.dataShared);
        // Records are compared by value through the pointers, while the data pointers themselves
        // must differ. Equal pointers would mean the copy still uses memory owned by the source.
        EXPECT_EQ(*b.xAxis, *a.xAxis);
        EXPECT_EQ(*b.yAxis, *a.yAxis);
        EXPECT_EQ(*b.data, *a.data);
        EXPECT_NE(b.data, a.data);
    }
    for (int i = 0; i < map.AxisCount(); ++i)
        EXPECT_EQ(*copy.axes[i], *map.axes[i]);
    for (int i = 0; i < map.DataCount(); ++i)
        EXPECT_EQ(*copy.dataBlocks[i], *map.dataBlocks[i]);
    // Tables that shared a record share its copy; the default axis is the copy's own.
    EXPECT_EQ(copy.tables[1]->data, copy.tables[0]->data);
    EXPECT_EQ(copy.tables[2]->xAxis, copy.tables[0]->xAxis);
    EXPECT_EQ(copy.tables[3]->yAxis, &copy.defaultAxis);
    // The links must lead into the lists of the copy, which own the records.
    EXPECT_EQ(copy.tables[0]->xAxis, copy.axes[0].get());
    EXPECT_EQ(copy.tables[2]->yAxis, copy.axes[2].get());
    ASSERT_EQ(copy.UserTableCount(), 2);
    // The user list holds plain pointers, so it has to be rebuilt against the new tables; pointers
    // carried over would dangle once the source is destroyed.
    EXPECT_EQ(copy.userTables[0], copy.tables[0].get());
    EXPECT_EQ(copy.userTables[1], copy.tables[2].get());

    EXPECT_EQ(copy.notes, map.notes);
    EXPECT_EQ(copy.fuelScalar, -7);
    EXPECT_EQ(copy.deviceValue, 0xDEADBEEFu);
    EXPECT_EQ(copy.deviceInfoCode, 0x1234);
    EXPECT_EQ(copy.deviceType, KR5Map::kDeviceKR5);
    EXPECT_EQ(copy.deviceRecord, map.deviceRecord);
    EXPECT_EQ(copy.mapRecord, map.mapRecord);
    EXPECT_EQ(copy.boostConfig, map.boostConfig);
    EXPECT_EQ(copy.controllerMode, 1);
    EXPECT_EQ(copy.channelList, map.channelList); // shared, not copied
    // Code that needs these configurations after a copy has to fill them in again, since only null
    // arrives.
    EXPECT_EQ(copy.looptrimConfig, nullptr);
    EXPECT_EQ(copy.xformConfig, nullptr);
    // The source never had position nodes, so CopyMap builds them itself, with the generated
    // names.
    ASSERT_EQ(copy.PosNodeCount(), 1);
    EXPECT_EQ(copy.posNodes[0]->name, "Device Map Position 1");
    EXPECT_EQ(copy.tables[0]->posEntry, copy.posNodes[0]->entries[0].get());

    // Editing the copy leaves the original alone.
    ASSERT_TRUE(SetTableCellValue(copy, *copy.tables[0], 1, 1, 16, 42));
    // The blocks were equal before the write, so the difference comes from that one cell and the
    // source did not follow it.
    EXPECT_NE(*copy.tables[0]->data, *map.tables[0]->data);
}

TEST(KR5MapCopy, CopyIntoTheHolderOfTheSourceReplacesIt)
{
    auto holder = std::make_unique<KR5Map>();
    BuildKR5Map(*holder);
    ASSERT_TRUE(holder->LinkTablesByAddress());
    const KR5Map *source = holder.get();
    // The source is owned by the very holder being filled. The copy has to be complete before the
    // holder lets go of its old map, and source must not be used after this call.
    source->CopyMap(holder);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->TableCount(), 5);
    EXPECT_EQ(holder->tables[1]->data, holder->tables[0]->data);
}

TEST(KR5MapCopy, CopyOrdersRecordsByFirstUseSoAddressLinkingStillHolds)
{
    // An axis left in the list by an earlier removal is not carried into the copy.
    KR5Map map;
    BuildKR5Map(map);
    ASSERT_TRUE(map.LinkTablesByAddress());
    // An unused record at the front shifts each axis by one place. Linking this map by address
    // again would give T0 the blank axis, while the pointers already set still lead to the right
    // ones.
    map.axes.insert(map.axes.begin(), std::make_unique<axisInfo_t>());
    std::unique_ptr<KR5Map> holder;
    map.CopyMap(holder);
    ASSERT_TRUE(holder);
    // The copy gathers axes by following the tables, so the unused one drops out and A, B, C, D
    // are back in order of first use.
    EXPECT_EQ(holder->AxisCount(), 4);
    std::unique_ptr<KR5Map> relinked;
    holder->CopyMap(relinked);
    // Linking discards nothing the addresses depend on: the table headers were copied unchanged,
    // and the compacted lists match them again.
    ASSERT_TRUE(relinked->LinkTablesByAddress());
    // T2's y axis is the telling one, because C is the third axis and would come out as B or D if
    // the order were off by one.
    EXPECT_EQ(*relinked->tables[2]->yAxis, *map.tables[2]->yAxis);
}

TEST(TableKindNames, AsTheMapEditorShowsThem)
{
    // Several kind codes can share one name, as 1 and 64 do. Codes in the gaps, such as 7 and 75,
    // give an empty string and not null, so the result can be used as text directly; 0 has a name
    // of its own.
    EXPECT_STREQ(GetTableKindName(1), "Fuel");
    EXPECT_STREQ(GetTableKindName(64), "Fuel");
    EXPECT_STREQ(GetTableKindName(8), "Target Lambda");
    EXPECT_STREQ(GetTableKindName(74), "Target AFR");
    EXPECT_STREQ(GetTableKindName(76), "Trim");
    EXPECT_STREQ(GetTableKindName(0), "Invalid");
    EXPECT_STREQ(GetTableKindName(7), "");
    EXPECT_STREQ(GetTableKindName(75), "");
}
