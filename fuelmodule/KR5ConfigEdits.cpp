// Map edits that follow a change of a fuel device's configuration: the
// controller's boost mode, engine-speed source, airflow input, closed-loop
// trim (Looptrim) tables and transformed inputs, the tuning module's Looptrim
// tables, and the applying and clearing of learned trims.

#include <algorithm>
#include <unordered_set>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"

namespace {

// The top bit of a device address is a flag and the low 31 bits are the address itself. Sums and
// comparisons must leave the flag out.
constexpr uint32_t kAddressFlag = 0x80000000u;
constexpr uint32_t kAddressMask = 0x7FFFFFFFu;

constexpr uint8_t kBoostOffsetChannel = 196;
constexpr uint8_t kBoostDutyChannel = 197;
constexpr uint8_t kEngineSpeedA = 156;
constexpr uint8_t kEngineSpeedB = 157;
constexpr uint32_t kEngineSpeedKind = 11;
constexpr uint8_t kAirflowVoltChannel = 8;
constexpr uint8_t kAirflowFrequencyChannel = 82;
constexpr uint8_t kAirflowOutputVoltChannel = 54;
constexpr uint8_t kAirflowOutputFrequencyChannel = 83;
constexpr uint32_t kAirflowInputKind = 5;
constexpr uint32_t kAirflowOutputKind = 6;
constexpr uint32_t kManifoldPressureInputKind = 7;
constexpr uint8_t kFrequencyClampSubKind = 16;
constexpr double kFrequencyClampCell = 20000.0;
constexpr double kVoltClampCell = 5.0;
constexpr int kTransformPoints = 10;
// Eleven values for ten points: they run from 0 to 1022 in steps of about 102. The axis record
// receives the last one as well, beyond its count; the table cells use only the first ten.
constexpr uint16_t kTransformValues[kTransformPoints + 1] = {0, 102, 204, 306, 408, 511, 613, 715, 817, 920, 1022};

// Moves an address and keeps its flag: 0x80001000 plus 0x9000 gives 0x8000A000. A sum beyond 31
// bits wraps without touching the flag.
uint32_t OffsetAddress(uint32_t address, uint32_t offset)
{
    return (address & kAddressFlag) | ((address + offset) & kAddressMask);
}

// Sets every cell of the table over its full x and y counts.
void FillCells(const KR5Map &map, KR5Table &table, double value)
{
    if (!table.xAxis || !table.yAxis)
        return;
    const int columns = table.xAxis->count;
    const int rows = table.yAxis->count;
    // SetTableCellValue counts rows and columns from 1, unlike GetTableCellValue, which ApplyTrims
    // calls with indices from 0.
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c)
            SetTableCellValue(map, table, r, c, columns, value);
    }
}

// Zeroes the raw bytes of the whole block, including those beyond the cells in use, and so needs
// neither axes nor value coding.
void ClearBlock(KR5Table &table)
{
    if (table.data)
        table.data->cells.fill(0);
}

// Compares pointers, not contents: two axes with equal values are still different records.
bool IsReferenced(const KR5Map &map, const axisInfo_t *axis)
{
    return std::any_of(map.tables.begin(), map.tables.end(),
                       [axis](const auto &t) { return t->xAxis == axis || t->yAxis == axis; });
}

bool IsReferenced(const KR5Map &map, const tableData_t *data)
{
    return std::any_of(map.tables.begin(), map.tables.end(), [data](const auto &t) { return t->data == data; });
}

// Destroys the record, since the list owns it. Make sure no table still points to it; a record
// that is not in the list is ignored.
template <typename T>
void EraseRecord(std::vector<std::unique_ptr<T>> &list, const T *record)
{
    list.erase(std::remove_if(list.begin(), list.end(), [record](const auto &r) { return r.get() == record; }),
               list.end());
}

// Takes every table the predicate picks out of the table and user-table
// lists. Its data blocks, and when asked its axes, are deleted once no
// remaining table refers to them: a record another table still uses stays,
// whatever its shared flag says.
template <typename Pred>
void RemoveTables(KR5Map &map, Pred pick, bool removeAxes)
{
    // The removed tables stay alive here until the function ends, because the steps below still
    // compare their pointers and read their data and axis links.
    std::vector<std::unique_ptr<KR5Table>> removed;
    std::vector<std::unique_ptr<KR5Table>> kept;
    for (auto &t : map.tables)
        (pick(*t) ? removed : kept).push_back(std::move(t));
    // Must come before the IsReferenced calls: the loop above has left null pointers in the old
    // list, and IsReferenced follows each pointer it finds. It also makes "still referenced" mean
    // referenced by a kept table.
    map.tables = std::move(kept);
    map.userTables.erase(std::remove_if(map.userTables.begin(), map.userTables.end(),
                                        [&](const KR5Table *u) {
                                            return std::any_of(removed.begin(), removed.end(),
                                                               [u](const auto &r) { return r.get() == u; });
                                        }),
                         map.userTables.end());
    for (const auto &t : removed) {
        if (t->data && !IsReferenced(map, t->data))
            EraseRecord(map.dataBlocks, t->data);
        if (!removeAxes)
            continue;
        for (const axisInfo_t *axis : {t->xAxis, t->yAxis}) {
            // The default axis is a member of the map and not an owned record in its axes list.
            if (axis && axis != &map.defaultAxis && !IsReferenced(map, axis))
                EraseRecord(map.axes, axis);
        }
    }
}

} // namespace

void KR5Map::SetBoostConfig(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4)
{
    const uint32_t words[5] = {word0, word1, word2, word3, word4};
    for (size_t w = 0; w < 5; ++w) {
        // Stores each word low byte first, in 20 bytes altogether: 0x11223344 becomes 44 33 22 11.
        for (size_t b = 0; b < 4; ++b)
            boostConfig[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
    // The low four bits of word0 are the mode, as its low byte was stored first: a word0 of 0x12
    // gives mode 2.
    const uint8_t mode = boostConfig[0] & 0x0F;
    for (auto &t : tables) {
        if (t->header.kind != kKindRLXBoost)
            continue;
        // Modes other than 1, 2 and 3 leave the table's channel as it was.
        if (mode == 1)
            t->header.valueChannel = kBoostOffsetChannel;
        else if (mode == 2 || mode == 3)
            t->header.valueChannel = kBoostDutyChannel;
        // Cells entered for one channel would mean something else under another. The clearing does
        // not depend on a change, so a call that repeats the current mode empties the boost tables
        // too.
        ClearBlock(*t);
    }
}

// Accepts only the two engine-speed channels and makes the given one take the place of the other,
// in the channel list and on the axes. Breakpoint values are kept.
void KR5Map::SetEngineSpeedChannel(uint8_t id)
{
    if (id != kEngineSpeedA && id != kEngineSpeedB)
        return;
    const uint8_t other = id == kEngineSpeedA ? kEngineSpeedB : kEngineSpeedA;
    if (channelList) {
        const auto &entries = channelList->Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            // The flag bit is masked out so that an entry matches with or without it. Only the
            // first engine-speed entry is changed.
            if ((entries[i].code & ~ChannelList::kCodeFlag) == kEngineSpeedKind) {
                channelList->SetIdAt(static_cast<int32_t>(i), id);
                break;
            }
        }
    }
    for (auto &a : axes) {
        if (a->channelId == other)
            a->channelId = id;
    }
}

// A value of 1 selects the frequency input; any other value selects voltage. Either way the axis
// breakpoints are replaced by an even scale and the cells of the affected output tables are
// overwritten, so switching there and back does not restore earlier entries.
void KR5Map::SetMafMode(uint32_t frequency)
{
    if (frequency == 1) {
        for (auto &a : axes) {
            if (a->channelId != kAirflowVoltChannel)
                continue;
            // Changed before the breakpoints are encoded, so that EncodeChannelValue receives the
            // axis with its new channel.
            a->channelId = kAirflowFrequencyChannel;
            // Breakpoints lie 435 apart from zero: 0, 435, 870 and so on, which puts the last of
            // 24 points at 10005.
            for (int i = 0; i < a->count; ++i)
                EncodeChannelValue(*this, *a, i, 435.0 * i, false);
        }
        for (auto &t : tables) {
            if (t->header.valueChannel != kAirflowOutputVoltChannel)
                continue;
            t->header.valueChannel = kAirflowOutputFrequencyChannel;
            // A clamp table is filled with a high limit instead of zero, because zero cells would
            // clamp the output to nothing.
            if (t->header.kind == kKindRLXClamp) {
                t->header.subKind = kFrequencyClampSubKind;
                FillCells(*this, *t, kFrequencyClampCell);
            } else {
                FillCells(*this, *t, 0.0);
            }
        }
        return;
    }

    // The voltage channels are taken from the controller's own list by their kind; the fixed
    // channels 8 and 54 serve only when there is no list or it has no such entry.
    uint8_t input = channelList ? channelList->IdOfCode(kAirflowInputKind) : ChannelList::kNoId;
    uint8_t output = channelList ? channelList->IdOfCode(kAirflowOutputKind) : ChannelList::kNoId;
    if (input == ChannelList::kNoId)
        input = kAirflowVoltChannel;
    if (output == ChannelList::kNoId)
        output = kAirflowOutputVoltChannel;
    for (auto &a : axes) {
        if (a->channelId != kAirflowFrequencyChannel)
            continue;
        a->channelId = input;
        // Breakpoints start at 0.5 and rise by 0.1: point 0 is 0.5, point 10 is 1.5.
        for (int i = 0; i < a->count; ++i)
            EncodeChannelValue(*this, *a, i, 0.5 + 0.1 * i, false);
    }
    for (auto &t : tables) {
        if (t->header.valueChannel != kAirflowOutputFrequencyChannel)
            continue;
        t->header.valueChannel = output;
        if (t->header.kind == kKindRLXClamp) {
            // For voltage the sub-kind comes from the first byte of the stored clamp
            // configuration, whereas the frequency branch sets a fixed one.
            t->header.subKind = clampConfig[0];
            FillCells(*this, *t, kVoltClampCell);
        } else {
            FillCells(*this, *t, 0.0);
        }
    }
}

// One of the three kinds is enough for true, so AddRLXLooptrimTables does not complete a partial
// set.
bool KR5Map::HasRLXLooptrimTables() const
{
    return std::any_of(tables.begin(), tables.end(), [](const auto &t) {
        const uint8_t k = t->header.kind;
        return k == kKindRLXLooptrimWork || k == kKindRLXTargetLambda || k == kKindRLXTrim;
    });
}

void KR5Map::AddRLXLooptrimTables()
{
    if (HasRLXLooptrimTables())
        return;
    auto fuelIt = std::find_if(tables.begin(), tables.end(),
                               [](const auto &t) { return t->header.kind == kKindRLXFuel; });
    if (fuelIt == tables.end())
        return; // the trims are learned over the fuel table: nothing to add them to
    // Reached only after the last early return, so a refused call leaves the position nodes as
    // they were. The table edits that follow keep one order: free the nodes, change the tables,
    // rebuild the user-table list, then rebuild the nodes.
    FreePositionNodes();
    // Refers to the table object and not to its slot in the list. The push_back calls below may
    // move the slots, which would invalidate fuelIt but not this reference.
    const KR5Table &fuel = **fuelIt;
    // Taken once, before tables are added, because the offsets below all count from the same base.
    // With 0x80010000 the three data addresses become 0x80019000, 0x80022000 and 0x8002B000.
    const uint32_t base = tables.back()->header.dataAddress;
    // A one-dimensional fuel table gives one-dimensional Looptrim tables.
    const uint8_t flags = static_cast<uint8_t>(tables.front()->header.PositionNumber() |
                                               KR5TableHeader::kFlagHostCreated |
                                               (fuel.header.flags & KR5TableHeader::kFlagHasYAxis));
    const struct {
        uint8_t kind;
        uint8_t channel;
        uint32_t offset;
    } added[3] = {{kKindRLXLooptrimWork, 253, 0x9000},
                  {kKindRLXTargetLambda, 67, 0x12000},
                  {kKindRLXTrim, 2, 0x1B000}};
    // Plain pointers to blocks that dataBlocks owns. They stay valid while that list grows, since
    // only the owning pointers move.
    std::vector<tableData_t *> blocks;
    for (int i = 0; i < 3; ++i) {
        dataBlocks.push_back(std::make_unique<tableData_t>());
        blocks.push_back(dataBlocks.back().get());
    }
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<KR5Table>();
        t->header.flags = flags;
        t->header.kind = added[i].kind;
        t->header.subKind = 0;
        t->header.valueChannel = added[i].channel;
        t->header.xAxisAddress = fuel.header.xAxisAddress;
        t->header.yAxisAddress = fuel.header.yAxisAddress;
        t->header.dataAddress = OffsetAddress(base, added[i].offset);
        // The new tables use the fuel table's own axis records, so their cells match the fuel
        // cells one to one. ApplyTrims depends on that, and an edit of a fuel axis reaches these
        // tables as well.
        t->linkState = KR5Table::kSharesAxis;
        t->xAxis = fuel.xAxis;
        t->yAxis = fuel.yAxis;
        t->xAxisShared = t->yAxisShared = 1;
        t->data = blocks[static_cast<size_t>(i)];
        t->dataChanged = 1;
        tables.push_back(std::move(t));
    }
    BuildUserTableList(true);
    BuildPositionNodes("0");
}

void KR5Map::RemoveRLXLooptrimTables()
{
    FreePositionNodes();
    // The axes are left alone, as they belong to the fuel table.
    RemoveTables(
        *this,
        [](const KR5Table &t) {
            const uint8_t k = t.header.kind;
            return k == kKindRLXLooptrimWork || k == kKindRLXTargetLambda || k == kKindRLXTrim;
        },
        false);
    BuildUserTableList(false);
    BuildPositionNodes("0");
}

void KR5Map::AddTransformTable(uint8_t id)
{
    // The table's channel is id + 16 and must fit in a byte, so 239 is the highest id accepted.
    // The list must not be empty because its first and last tables are used below.
    if (tables.empty() || id > 0xFF - 16)
        return;
    const bool oneDimensional =
        channelList && GetChannelKind(channelList->CodeOfId(id)) == kManifoldPressureInputKind;
    axisInfo_t *second = nullptr;
    uint32_t secondAddress = 0;
    // A manifold-pressure input gets a single row over the map's default axis; its y address stays
    // 0 and the y-axis flag is not set.
    if (oneDimensional) {
        second = &defaultAxis;
    } else {
        auto isSpeed = [](const axisInfo_t *a) {
            return a && (a->channelId == kEngineSpeedA || a->channelId == kEngineSpeedB);
        };
        // Looks for an engine-speed axis among the x axes of all tables first, and among the y
        // axes only when that finds none. The address is taken from the same table as the axis, so
        // the two belong together.
        for (const auto &t : tables) {
            if (isSpeed(t->xAxis)) {
                second = t->xAxis;
                secondAddress = t->header.xAxisAddress;
                break;
            }
        }
        if (!second) {
            for (const auto &t : tables) {
                if (t->header.HasYAxis() && isSpeed(t->yAxis)) {
                    second = t->yAxis;
                    secondAddress = t->header.yAxisAddress;
                    break;
                }
            }
        }
        if (!second)
            return; // the transform runs over engine speed: no axis, no table
    }
    // The transform's rows must fit the data block as 16-bit cells.
    if (static_cast<size_t>(second->count) * kTransformPoints * 2 > tableData_t::kSize)
        return;

    FreePositionNodes();
    // Finds the highest axis address in use, so that the new axis can be placed one axis record
    // behind it. A table without a y axis offers its x address twice, which keeps an unused y
    // address out of the comparison. The flag is ignored when comparing but kept with the winner.
    uint32_t highest = 0;
    bool found = false;
    for (const auto &t : tables) {
        for (const uint32_t address :
             {t->header.xAxisAddress, t->header.HasYAxis() ? t->header.yAxisAddress : t->header.xAxisAddress}) {
            if (!found || (address & kAddressMask) > (highest & kAddressMask)) {
                highest = address;
                found = true;
            }
        }
    }

    auto axis = std::make_unique<axisInfo_t>();
    axis->count = kTransformPoints;
    axis->channelId = id;
    // Values are stored low byte first: 511 becomes FF 01 and 1022 becomes FE 03.
    for (int i = 0; i <= kTransformPoints; ++i) {
        axis->values[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(kTransformValues[i] & 0xFF);
        axis->values[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(kTransformValues[i] >> 8);
    }
    axes.push_back(std::move(axis));
    // Taken from the list because the local pointer is empty after the move.
    axisInfo_t *newAxis = axes.back().get();

    // The identity transform: each row holds the axis values.
    auto block = std::make_unique<tableData_t>();
    for (int r = 0; r < second->count; ++r) {
        for (int c = 0; c < kTransformPoints; ++c) {
            // Cells are stored row by row, two bytes each: row 2, column 3 starts at (2 * 10 + 3)
            // * 2 = 46.
            const size_t at = (static_cast<size_t>(r) * kTransformPoints + static_cast<size_t>(c)) * 2;
            block->cells[at] = static_cast<uint8_t>(kTransformValues[c] & 0xFF);
            block->cells[at + 1] = static_cast<uint8_t>(kTransformValues[c] >> 8);
        }
    }
    dataBlocks.push_back(std::move(block));

    auto t = std::make_unique<KR5Table>();
    t->header.flags = static_cast<uint8_t>(tables.front()->header.PositionNumber() | KR5TableHeader::kFlagHostCreated |
                                           (oneDimensional ? 0 : KR5TableHeader::kFlagHasYAxis));
    t->header.kind = kKindRLXTransform;
    t->header.subKind = static_cast<uint8_t>(id + 16);
    // The output channel lies 16 above the input: input 8 gives 24. RemoveTransformTable finds the
    // table by this number, so the two must change together.
    t->header.valueChannel = static_cast<uint8_t>(id + 16);
    t->header.xAxisAddress = OffsetAddress(highest, axisInfo_t::kSize);
    t->header.yAxisAddress = secondAddress;
    // Placed one data block behind the last table's data; this must be read before the new table
    // becomes the last one.
    t->header.dataAddress = OffsetAddress(tables.back()->header.dataAddress, tableData_t::kSize);
    t->linkState = KR5Table::kSharesAxis;
    t->xAxis = newAxis;
    t->xAxisChanged = 1;
    t->yAxis = second;
    // The second axis is borrowed from another table or is the map's default, so it must not be
    // treated as this table's own.
    t->yAxisShared = 1;
    t->yAxisChanged = 1;
    t->data = dataBlocks.back().get();
    t->dataChanged = 1;
    tables.push_back(std::move(t));

    BuildUserTableList(true);
    BuildPositionNodes("0");
}

void KR5Map::RemoveTransformTable(uint8_t id)
{
    FreePositionNodes();
    const uint8_t channel = static_cast<uint8_t>(id + 16);
    // Axes are removed too, because the input axis was made for this table alone. The engine-speed
    // axis survives as long as another table refers to it.
    RemoveTables(
        *this,
        [channel](const KR5Table &t) { return t.header.kind == kKindRLXTransform && t.header.valueChannel == channel; },
        true);
    BuildUserTableList(false);
    BuildPositionNodes("0");
}

// Adds the learned trims to the fuel cells and then clears them. Only the first trim table is
// used, and it serves each fuel table that qualifies.
void KR5Map::ApplyTrims()
{
    auto trimIt = std::find_if(tables.begin(), tables.end(),
                               [](const auto &t) { return t->header.kind == kKindRLXTrim; });
    if (trimIt != tables.end()) {
        const KR5Table &trim = **trimIt;
        for (auto &fuel : tables) {
            // Fuel tables with another link state, or lacking an axis, are left unchanged.
            if (fuel->header.kind != kKindRLXFuel || fuel->linkState != KR5Table::kOwnRecords || !fuel->xAxis ||
                !fuel->yAxis)
                continue;
            const int columns = fuel->xAxis->count;
            const int rows = fuel->yAxis->count;
            for (int c = 0; c < columns; ++c) {
                for (int r = 0; r < rows; ++r) {
                    // Reading counts from 0 and writing from 1, so the sum read at row 2, column 3
                    // is written with 3 and 4. Fuel and trim are read at the same indices, which
                    // requires equal grids.
                    const double v = GetTableCellValue(*this, *fuel, r, c) + GetTableCellValue(*this, trim, r, c);
                    SetTableCellValue(*this, *fuel, r + 1, c + 1, columns, v);
                }
            }
        }
    }
    // Clearing belongs to applying: with a fuel value of 50 and a trim of 3, the cell becomes 53,
    // and a second call would make it 56 if the trim were still there. It also runs when there is
    // no trim table, to empty the work tables.
    ClearTrims();
}

// Empties the trim and work tables but keeps the target lambda table, which holds settings rather
// than learned values.
void KR5Map::ClearTrims()
{
    for (auto &t : tables) {
        if (t->header.kind == kKindRLXTrim || t->header.kind == kKindRLXLooptrimWork)
            ClearBlock(*t);
    }
}

void KR5Map::RemoveLooptrimTables()
{
    // Copied before the nodes are freed, so that the first position keeps its name when the nodes
    // are rebuilt; "0" stands in when there is none.
    const std::string name = PosNodeCount() > 0 && posNodes[0] ? posNodes[0]->name : std::string("0");
    FreePositionNodes();
    // Handles the tuning module's three kinds only; the controller's have their own method.
    // RemoveTables also takes the tables out of the user-table list, and the axes stay.
    RemoveTables(
        *this,
        [](const KR5Table &t) {
            const uint8_t k = t.header.kind;
            return k == kKindKR5TargetAFR || k == kKindKR5LooptrimWork || k == kKindKR5Trim;
        },
        false);
    BuildPositionNodes(name);
}
