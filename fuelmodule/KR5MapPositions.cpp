// The tuning module's two map positions: numbering, splitting, joining and
// removing them, their coverage summary, and the laying out of a position's
// tables anew for another division by cylinder and gear.

#include "fuelmodule/KR5MapPositions.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

// Channel id by which GetTableCoverage and ChangeRPMResolution look up the axis they work on.
constexpr uint32_t kEngineSpeedCode = 0xF00007;
constexpr uint32_t kAddressFlag = 0x80000000u;
constexpr uint32_t kAddressMask = 0x7FFFFFFFu;
constexpr uint32_t kMaxGearGroups = 8; // the sub-kind holds a gear mask of 8 bits

// Adds within the low 31 bits and carries the top bit over unchanged: 0x80001000 plus 0x9000 gives
// 0x8000A000. A sum that passes 31 bits wraps there and does not disturb the flag.
uint32_t OffsetAddress(uint32_t address, uint32_t offset)
{
    return (address & kAddressFlag) | ((address + offset) & kAddressMask);
}

// Copies tables of source maps into a new map: one copy per distinct axis
// and data block of each source, in order of first use.
class MapAssembler {
public:
    explicit MapAssembler(KR5Map &target) : m_target(target) {}

    // Has to run before the first AddTable, which reads m_source. Forgetting the earlier copies
    // keeps each source's records apart, so a second source gets axes and blocks of its own even
    // where the values are equal.
    void BeginSource(const KR5Map &source)
    {
        m_axisCopies.clear();
        m_dataCopies.clear();
        // The default axis is a member of the map and not an element of axes. Entering it here
        // makes tables that point at it point at the target's own default axis, instead of
        // receiving a separate copy in axes.
        m_axisCopies[&source.defaultAxis] = &m_target.defaultAxis;
        m_source = &source;
    }

    // The shared and changed marks are taken over as they stand, not worked out again for the
    // tables that were chosen. The table must belong to the current source, because the user list
    // is searched by its address.
    void AddTable(const KR5Table &t)
    {
        auto nt = std::make_unique<KR5Table>();
        nt->linkState = t.linkState;
        nt->header = t.header;
        nt->xAxis = CopyAxis(t.xAxis);
        nt->xAxisShared = t.xAxisShared;
        nt->xAxisChanged = t.xAxisChanged;
        nt->yAxis = CopyAxis(t.yAxis);
        nt->yAxisShared = t.yAxisShared;
        nt->yAxisChanged = t.yAxisChanged;
        nt->data = CopyData(t.data);
        nt->dataShared = t.dataShared;
        nt->dataChanged = t.dataChanged;
        // Taken before the move, which leaves nt empty; the user list refers to the table that the
        // tables vector owns.
        KR5Table *copy = nt.get();
        m_target.tables.push_back(std::move(nt));
        if (std::find(m_source->userTables.begin(), m_source->userTables.end(), &t) != m_source->userTables.end())
            m_target.userTables.push_back(copy);
    }

private:
    // The first request for an axis copies it and later ones return that copy, so tables that
    // shared an axis in the source share one in the target too. The returned pointer survives
    // growth of the vector, which moves the owning pointers and not the axes themselves.
    axisInfo_t *CopyAxis(const axisInfo_t *axis)
    {
        if (!axis)
            return nullptr;
        auto found = m_axisCopies.find(axis);
        if (found != m_axisCopies.end())
            return found->second;
        m_target.axes.push_back(std::make_unique<axisInfo_t>(*axis));
        return m_axisCopies[axis] = m_target.axes.back().get();
    }

    // Works as CopyAxis does. Keeping the aliasing matters here because an edit made through one
    // table must still show in the others that use the block.
    tableData_t *CopyData(const tableData_t *data)
    {
        if (!data)
            return nullptr;
        auto found = m_dataCopies.find(data);
        if (found != m_dataCopies.end())
            return found->second;
        m_target.dataBlocks.push_back(std::make_unique<tableData_t>(*data));
        return m_dataCopies[data] = m_target.dataBlocks.back().get();
    }

    KR5Map &m_target;
    const KR5Map *m_source = nullptr;
    std::unordered_map<const axisInfo_t *, axisInfo_t *> m_axisCopies;
    std::unordered_map<const tableData_t *, tableData_t *> m_dataCopies;
};

// The device values and records every derived map carries; the optional
// records and the notes are left to the caller.
void CopyDeviceValues(const KR5Map &from, KR5Map &to)
{
    to.fuelScalar = from.fuelScalar;
    to.deviceValue = from.deviceValue;
    to.deviceInfoCode = from.deviceInfoCode;
    to.deviceType = from.deviceType;
    to.deviceRecord = from.deviceRecord;
    to.mapRecord = from.mapRecord;
    // Both maps then refer to the same list object; the entries are not duplicated.
    to.channelList = from.channelList;
    to.fuelConfig = from.fuelConfig;
    to.boostConfig = from.boostConfig;
    to.crankConfig = from.crankConfig;
    to.clampConfig = from.clampConfig;
    to.controllerMode = from.controllerMode;
}

// The survival rule of the Must-Reset tests: the data survive exactly when
// the new division refines the old one.
bool MustReset(uint32_t oldSplit, uint32_t newSplit)
{
    // A split is 0 for undivided, 1 by cylinder, 2 by gear and 3 by both. Data are lost when the
    // old split has a bit the new one lacks: 1 to 3 keeps them, since each finer table can start
    // from its cylinder's data, while 1 to 2 resets them. An old split of 0 suits every new one.
    switch (oldSplit) {
    case 3: return newSplit == 0 || newSplit == 1 || newSplit == 2;
    case 2: return newSplit == 0 || newSplit == 1;
    case 1: return newSplit == 0 || newSplit == 2;
    default: return false;
    }
}

// The index counts 16-bit values, not bytes: index 3 reads bytes 6 and 7. The caller keeps it
// within the axis's value bytes.
uint16_t AxisU16(const axisInfo_t &axis, int index)
{
    return GetU16LE(axis.values, static_cast<size_t>(index) * 2);
}

// Stores the low byte first, as AxisU16 reads it back.
void SetAxisU16(axisInfo_t &axis, int index, uint16_t value)
{
    const size_t at = static_cast<size_t>(index) * 2;
    axis.values[at] = static_cast<uint8_t>(value & 0xFF);
    axis.values[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The sign decides the mean of two rows: a byte of 0xFF counts as -1 in a signed channel and as
// 255 in an unsigned one.
bool IsSignedCode(uint8_t code)
{
    return code == kElementS32 || code == kElementS16 || code == kElementS8;
}

// Widens to 64 bits so that FloorMean can add two 32-bit cells without overflow. The offset is in
// bytes; a size other than 4 or 2 is read as one byte.
int64_t ReadCell(const tableData_t &block, size_t offset, int size, bool isSigned)
{
    switch (size) {
    case 4: {
        const uint32_t v = GetU32LE(block.cells, offset);
        return isSigned ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
    }
    case 2: {
        const uint16_t v = GetU16LE(block.cells, offset);
        return isSigned ? static_cast<int64_t>(static_cast<int16_t>(v)) : static_cast<int64_t>(v);
    }
    default: {
        const uint8_t v = block.cells[offset];
        return isSigned ? static_cast<int64_t>(static_cast<int8_t>(v)) : static_cast<int64_t>(v);
    }
    }
}

// Writes the low bytes in little-endian order. Signed and unsigned cells need no separate paths,
// because the two's complement bytes are the same and a mean of two cells fits the cell size they
// came from.
void WriteCell(tableData_t &block, size_t offset, int size, int64_t value)
{
    const uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < size; ++i)
        block.cells[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Floor of the mean, whatever the signs.
int64_t FloorMean(int64_t a, int64_t b)
{
    // Integer division rounds toward zero, so a negative sum needs its own path: -3 and 0 give
    // -((3 + 1) / 2) = -2, where plain division would give -1. For 3 and 0 the result is 1.
    const int64_t sum = a + b;
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// The fuel and ignition outputs a rebuild lays tables out for.
struct Outputs {
    uint32_t gears = 0;
    std::vector<uint8_t> fuelChannels;
    std::vector<uint8_t> ignitionChannels;
};

// For a KR5 device the record supplies all of it: byte 2 the gear count, bytes 3 to 6 the cylinder
// of each slot, bytes 7 to 10 its use, 1 for fuel and 2 for ignition. Slots with another use are
// passed over. Two fuel slots 0 and 1 serving cylinders 2 and 1 yield the channels 209, 208.
Outputs DetermineOutputs(const KR5Map &map)
{
    Outputs out;
    if (map.deviceType == KR5Map::kDeviceKR5) {
        out.gears = map.deviceRecord[2];
        // Listed by the cylinder each table slot serves.
        std::vector<std::pair<uint8_t, uint8_t>> fuel;
        std::vector<std::pair<uint8_t, uint8_t>> ignition;
        for (uint8_t s = 0; s < 4; ++s) {
            const uint8_t cylinder = map.deviceRecord[3 + s];
            if (map.deviceRecord[7 + s] == 1)
                fuel.emplace_back(cylinder, static_cast<uint8_t>(208 + s));
            else if (map.deviceRecord[7 + s] == 2)
                ignition.emplace_back(cylinder, static_cast<uint8_t>(212 + s));
        }
        // Compares the cylinder alone, so with the stable sort two slots on the same cylinder stay
        // in slot order.
        auto byCylinder = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::stable_sort(fuel.begin(), fuel.end(), byCylinder);
        std::stable_sort(ignition.begin(), ignition.end(), byCylinder);
        for (const auto &f : fuel)
            out.fuelChannels.push_back(f.second);
        for (const auto &i : ignition)
            out.ignitionChannels.push_back(i.second);
    } else {
        // Other device types get a fixed layout. Their ignition list stays empty, which makes
        // PositionBuilder::Add skip the ignition tables.
        out.gears = 5;
        out.fuelChannels = {2, 3, 4, 5};
    }
    return out;
}

// Lays the new tables out one after another: each new data block takes the
// next 36864-byte slot after the old map's first data address.
class PositionBuilder {
public:
    // The old map must have at least one table, since the first one supplies the addresses.
    // References to both maps are kept, so they have to outlive the builder.
    PositionBuilder(const KR5Map &oldMap, KR5Map &newMap, int32_t n)
        : m_old(oldMap), m_new(newMap), m_first(*oldMap.tables.front())
    {
        // Every table the builder makes carries the same flags; n is cut to the position bits so
        // that it cannot spill into the others.
        m_flags = static_cast<uint8_t>((n & KR5TableHeader::kFlagPositionMask) | KR5TableHeader::kFlagHostCreated |
                                       KR5TableHeader::kFlagHasYAxis);
    }

    // How the tables of one kind are laid out.
    struct Layout {
        uint8_t kind = 0;
        // Number of gear groups asked for; 0 makes Add do nothing.
        uint32_t groups = 1;
        std::vector<uint8_t> channels; // one table per channel in each group
        // Who shares a data block: nobody, the tables of one gear group, or all tables of the
        // layout.
        enum class Blocks { PerTable, PerGroup, Single } blocks = Blocks::PerTable;
        bool copyOld = false; // else the block is filled with resetByte
        uint8_t resetByte = 0;
    };

    // Makes one table for each pair of gear group and channel, group by group. With 2 channels and
    // 5 groups, PerTable yields 10 tables on 10 blocks, PerGroup 10 tables on 5 blocks, and Single
    // 10 tables on 1 block.
    void Add(const Layout &layout, uint32_t gears)
    {
        if (layout.channels.empty() || layout.groups == 0)
            return;
        // The list can be shorter than the number of groups, as it stops at 8 masks, so the loop
        // below runs over the masks.
        const std::vector<uint32_t> masks = GearMaskList(layout.groups, gears);
        tableData_t *single = nullptr;
        for (uint32_t g = 0; g < masks.size(); ++g) {
            tableData_t *groupBlock = nullptr;
            for (size_t j = 0; j < layout.channels.size(); ++j) {
                auto t = std::make_unique<KR5Table>();
                t->header.flags = m_flags;
                t->header.kind = layout.kind;
                t->header.subKind = static_cast<uint8_t>(masks[g]);
                t->header.valueChannel = layout.channels[j];
                // All new tables stand on the same two axes: the first old table's addresses, and
                // the first two axes of the new map. Those axes must therefore be in the new map
                // before Add is called.
                t->header.xAxisAddress = m_first.header.xAxisAddress;
                t->header.yAxisAddress = m_first.header.yAxisAddress;
                t->xAxis = m_new.axes[0].get();
                t->yAxis = m_new.axes[1].get();

                // Null for the first table of a sharing scope, which then creates the block that
                // the following ones pick up.
                tableData_t *shared = layout.blocks == Layout::Blocks::PerGroup ? groupBlock
                                      : layout.blocks == Layout::Blocks::Single ? single
                                                                                : nullptr;
                if (shared) {
                    t->data = shared;
                    t->dataShared = 1;
                    t->linkState = KR5Table::kSharesData;
                    t->header.dataAddress = m_blockAddress[shared];
                    // The creator was set up before anyone shared its block, so it is marked once
                    // a second table joins.
                    m_blockOwner[shared]->dataShared = 1;
                } else {
                    // NewBlock searches by the channel and gear mask in the header, so both have
                    // to be set by now.
                    t->data = NewBlock(layout, *t);
                    groupBlock = t->data;
                    // Keeps the first block of the whole layout, whereas groupBlock starts empty
                    // again with each gear group.
                    if (!single)
                        single = t->data;
                    t->header.dataAddress = m_blockAddress[t->data];
                    // The owner is recorded while t still holds the table; the address stays valid
                    // after the move into the tables vector.
                    m_blockOwner[t->data] = t.get();
                }
                m_new.tables.push_back(std::move(t));
            }
        }
    }

    // Belongs after the last Add, because it counts and marks the tables present. A lone table
    // shares its axes with no other and stays unmarked.
    void MarkSharedAxes()
    {
        if (m_new.tables.size() < 2)
            return;
        for (auto &t : m_new.tables)
            t->xAxisShared = t->yAxisShared = 1;
    }

private:
    // With copyOld, the first old table of the same kind and channel whose gear mask overlaps
    // supplies the data: a new table for mask 4 takes the block of an old one for mask 31. For a
    // shared block, the table that creates it decides which channel's data are copied.
    tableData_t *NewBlock(const Layout &layout, const KR5Table &table)
    {
        auto block = std::make_unique<tableData_t>();
        if (layout.copyOld) {
            for (const auto &old : m_old.tables) {
                if (old->header.kind == layout.kind && old->header.valueChannel == table.header.valueChannel &&
                    (old->header.subKind & table.header.subKind) != 0 && old->data) {
                    *block = *old->data;
                    break;
                }
            }
        } else {
            block->cells.fill(layout.resetByte);
        }
        // Counts the blocks of all layouts so far, so addresses run on from one Add to the next:
        // the third block of the map lies 2 * 36864 = 73728 bytes after the first old data
        // address.
        const uint32_t k = static_cast<uint32_t>(m_new.dataBlocks.size());
        m_blockAddress[block.get()] = OffsetAddress(m_first.header.dataAddress, k * tableData_t::kSize);
        m_new.dataBlocks.push_back(std::move(block));
        return m_new.dataBlocks.back().get();
    }

    const KR5Map &m_old;
    KR5Map &m_new;
    const KR5Table &m_first;
    uint8_t m_flags = 0;
    // Address given to each block, looked up again when a later table shares it.
    std::unordered_map<const tableData_t *, uint32_t> m_blockAddress;
    // The table that created each block, which Add marks as sharing when another joins.
    std::unordered_map<const tableData_t *, KR5Table *> m_blockOwner;
};

// Table channels of the Looptrim kinds: one table, or the pair, exchanged
// when the map record asks.
std::vector<uint8_t> LooptrimChannels(uint32_t mode, uint8_t first, bool swap)
{
    // Mode 1 gives one channel and mode 2 a pair: first = 124 yields 124, 125, or 125, 124 when
    // swapped. Any other mode yields an empty list, and Add then creates no tables.
    if (mode == 1)
        return {first};
    if (mode == 2) {
        if (swap)
            return {static_cast<uint8_t>(first + 1), first};
        return {first, static_cast<uint8_t>(first + 1)};
    }
    return {};
}

bool DividesByGear(uint32_t split) { return split == 2 || split == 3; }
bool DividesByCylinder(uint32_t split) { return split == 1 || split == 3; }

} // namespace

// Each mask has one bit per gear. One group covers all gears (31 for five gears, otherwise 63);
// two groups part the lowest two gears from the rest, as 3 and 28 for five gears. Other counts
// give single-gear masks 1, 2, 4 and so on, at most 8 of them, without regard to gears.
std::vector<uint32_t> GearMaskList(uint32_t groups, uint32_t gears)
{
    switch (groups) {
    case 0: return {};
    case 1: return {gears == 5 ? 31u : 63u};
    case 2: return {3u, gears == 5 ? 28u : 60u};
    default: {
        std::vector<uint32_t> masks;
        for (uint32_t g = 0; g < std::min(groups, kMaxGearGroups); ++g)
            masks.push_back(1u << g);
        return masks;
    }
    }
}

// ---- numbering

uint16_t KR5Map::SetPositionNumber(int32_t n)
{
    // Returns 1 when the map does not hold exactly one position or n is neither 1 nor 2, and 0
    // when the number was set or already matched.
    if (PosNodeCount() != 1 || (n != 1 && n != 2) || !posNodes[0])
        return 1;
    MapPosNode &node = *posNodes[0];
    if (node.positionNumber == n)
        return 0;
    // Kept before the node is overwritten, since the note still lies under the old number.
    const int32_t from = node.positionNumber;
    node.positionNumber = n;
    // The number is stored in the node and again in every table header. Both have to change
    // together, because ExtractPosition selects tables by the header. The remaining flag bits are
    // kept.
    for (auto &t : tables)
        t->header.flags = static_cast<uint8_t>((t->header.flags & ~KR5TableHeader::kFlagPositionMask) |
                                               (n & KR5TableHeader::kFlagPositionMask));
    MovePositionNote(from, n);
    return 0;
}

// The note at the target slot is overwritten and the source slot emptied: from 2 to 1, notes[1]
// goes to notes[0]. Equal numbers must return early, as the clearing step would otherwise erase
// the note.
void KR5Map::MovePositionNote(int32_t from, int32_t to)
{
    if ((from != 1 && from != 2) || (to != 1 && to != 2) || from == to)
        return;
    notes[static_cast<size_t>(to - 1)] = notes[static_cast<size_t>(from - 1)];
    notes[static_cast<size_t>(from - 1)].clear();
}

// ---- splitting and joining

void KR5Map::ExtractPosition(std::unique_ptr<KR5Map> &holder, int32_t n) const
{
    // A position of 0, or one without tables, leaves the holder as it is. Once copying has begun
    // the holder is replaced in either case: by the extract, or by null if an exception was
    // thrown.
    if (n == 0)
        return;
    std::vector<const KR5Table *> chosen;
    for (const auto &t : tables) {
        if (t->header.PositionNumber() == n)
            chosen.push_back(t.get());
    }
    if (chosen.empty())
        return;

    std::unique_ptr<KR5Map> extract;
    try {
        extract = std::make_unique<KR5Map>();
        MapAssembler assembler(*extract);
        assembler.BeginSource(*this);
        for (const KR5Table *t : chosen)
            assembler.AddTable(*t);
        // The extract takes along its own position's note and notes[2]; the other position's note
        // stays behind.
        if (n == 1) {
            extract->notes[0] = notes[0];
        } else if (n == 2) {
            extract->notes[1] = notes[1];
        }
        extract->notes[2] = notes[2];
        CopyDeviceValues(*this, *extract);
        extract->BuildPositionNodes("0");
    } catch (const std::exception &) {
        extract.reset();
    }
    holder = std::move(extract);
}

// With fewer than two positions both holders stay untouched, so callers pass empty ones and test
// them for null afterwards.
void KR5Map::SplitPositions(std::unique_ptr<KR5Map> &holder1, std::unique_ptr<KR5Map> &holder2) const
{
    if (PosNodeCount() <= 1)
        return;
    ExtractPosition(holder1, 1);
    ExtractPosition(holder2, 2);
}

// Without another map the result is a copy of this one numbered 1. Otherwise this map becomes
// position 1 and the other position 2, and their tables are copied into a new map in that order.
// Null means the join was refused or failed.
std::unique_ptr<KR5Map> KR5Map::CombinePositions(KR5Map *other)
{
    if (PosNodeCount() != 1)
        return nullptr;
    if (!other) {
        std::unique_ptr<KR5Map> copy;
        CopyMap(copy);
        if (copy && copy->SetPositionNumber(1) != 0)
            copy.reset();
        return copy;
    }
    if (other->PosNodeCount() != 1)
        return nullptr;
    // Renumbers the two source maps themselves, not copies. It also brings their notes to notes[0]
    // and notes[1], where the join below picks them up.
    if (SetPositionNumber(1) != 0 || other->SetPositionNumber(2) != 0)
        return nullptr;

    std::unique_ptr<KR5Map> joined;
    try {
        joined = std::make_unique<KR5Map>();
        MapAssembler assembler(*joined);
        assembler.BeginSource(*this);
        for (const auto &t : tables)
            assembler.AddTable(*t);
        assembler.BeginSource(*other);
        for (const auto &t : other->tables)
            assembler.AddTable(*t);
        joined->notes[0] = notes[0];
        joined->notes[1] = other->notes[1];
        // Device values come from this map alone; those of the other map are not merged.
        CopyDeviceValues(*this, *joined);
        joined->BuildPositionNodes("0");
    } catch (const std::exception &) {
        joined.reset();
    }
    return joined;
}

// ---- coverage

std::unique_ptr<TableCoverage> KR5Map::GetTableCoverage() const
{
    // Coverage describes a single position, so a map with none or two gives null. One table with a
    // partial mask is enough to set a bit for its kind: fuel tables that cover all cylinders but
    // have gear masks 1, 2, 4 and so on give a fuel split of 2.
    if (PosNodeCount() != 1 || !posNodes[0])
        return nullptr;
    auto coverage = std::make_unique<TableCoverage>();
    for (const auto &e : posNodes[0]->entries) {
        if (!e->table)
            continue;
        uint32_t *split = nullptr;
        switch (e->table->header.kind) {
        case kKindKR5Fuel: split = &coverage->fuelSplit; break;
        case kKindKR5Ignition: split = &coverage->ignitionSplit; break;
        case kKindKR5TargetAFR: split = &coverage->targetSplit; break;
        default: break;
        }
        if (!split)
            continue;
        if (IsPartialCylinderMask(e->cylinderMask))
            *split |= 1;
        if (IsPartialGearMask(e->gearMask))
            *split |= 2;
    }
    if (channelList && channelList->Count() > 0) {
        if (const axisInfo_t *axis = FindAxisByChannel(kEngineSpeedCode)) {
            // Judges the step by the first two axis values: 500 and 1000 give 500. A difference
            // other than 250 or 500 is reported as 0.
            const int d = static_cast<int>(AxisU16(*axis, 1)) - static_cast<int>(AxisU16(*axis, 0));
            coverage->rpmStep = (d == 250 || d == 500) ? static_cast<uint32_t>(d) : 0;
        }
    }
    return coverage;
}

bool KR5Map::IsPartialCylinderMask(uint32_t mask) const
{
    // Limited to 32, with the full case handled apart on the next line, because shifting a 32-bit
    // value by 32 is undefined. For 2 cylinders the full mask is 3: mask 1 is partial, mask 7 is
    // not, since higher bits are ignored. A count of 0 makes no mask partial.
    const uint32_t count = std::min<uint32_t>(deviceRecord[1], 32);
    const uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    return (mask & all) != all;
}

// Same test for gears. Ignoring the higher bits lets the mask 63 from GearMaskList count as full
// for a device with fewer than six gears.
bool KR5Map::IsPartialGearMask(uint32_t mask) const
{
    const uint32_t count = std::min<uint32_t>(deviceRecord[2], 32);
    const uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    return (mask & all) != all;
}

bool KR5Map::SupportsLooptrim(std::span<const uint8_t> optionRecord) const
{
    if (PosNodeCount() != 1 || optionRecord.size() < 5 || (optionRecord[4] & 0x40) == 0)
        return false;
    const auto coverage = GetTableCoverage();
    if (!coverage)
        return false;
    const uint32_t f = coverage->fuelSplit;
    const uint32_t t = coverage->targetSplit;
    // Mode 1 accepts no division by cylinder, and the target may be divided by gear only if fuel
    // is. Mode 2 requires fuel divided by cylinder, with the target undivided, divided by
    // cylinder, or by both if fuel is divided by both.
    switch (mapRecord[4]) {
    case 1: return (f == 2 && (t == 0 || t == 2)) || (f == 0 && t == 0);
    case 2: return (f == 1 && (t == 0 || t == 1)) || (f == 3 && (t == 0 || t == 1 || t == 3));
    default: return false;
    }
}

// Applies the conditions of SupportsLooptrim to a coverage that is handed in, such as a planned
// one. The meaning of the second value depends on the branch: mode 1 with a fuel split of 3 gives
// 3, mode 2 with fuel 1 and target 3 gives 2, and an unsupported mode gives the mode itself.
std::pair<bool, uint32_t> KR5Map::CheckLooptrimCoverage(std::span<const uint8_t> optionRecord,
                                                        const TableCoverage &coverage) const
{
    if (PosNodeCount() != 1 || optionRecord.size() < 5 || (optionRecord[4] & 0x40) == 0)
        return {false, 0};
    const uint32_t f = coverage.fuelSplit;
    const uint32_t t = coverage.targetSplit;
    const uint32_t m = mapRecord[4];
    if (m == 1) {
        if (f == 2)
            return {t == 0 || t == 2, t};
        return {f == 0 && t == 0, f};
    }
    if (m == 2) {
        if (f == 1) {
            if (t == 0 || t == 1)
                return {true, 0};
            // The target split is at least 2 here, so the subtraction cannot wrap.
            return {false, t - 1};
        }
        if (f == 3)
            return {t == 0 || t == 1 || t == 3, t};
        return {false, 2};
    }
    return {false, m};
}

bool KR5Map::MustResetFuelData(const TableCoverage *newCoverage) const
{
    // Without a new coverage, or with a map that does not hold exactly one position, there is
    // nothing to compare and the answer is to reset. Testing own first also keeps a null
    // newCoverage from being read. The two methods below follow the same pattern.
    const auto own = newCoverage && PosNodeCount() == 1 ? GetTableCoverage() : nullptr;
    return !own || MustReset(own->fuelSplit, newCoverage->fuelSplit);
}

bool KR5Map::MustResetIgnitionData(const TableCoverage *newCoverage) const
{
    const auto own = newCoverage && PosNodeCount() == 1 ? GetTableCoverage() : nullptr;
    return !own || MustReset(own->ignitionSplit, newCoverage->ignitionSplit);
}

bool KR5Map::MustResetTargetData(const TableCoverage *newCoverage) const
{
    const auto own = newCoverage && PosNodeCount() == 1 ? GetTableCoverage() : nullptr;
    return !own || MustReset(own->targetSplit, newCoverage->targetSplit);
}

// ---- engine-speed resolution

bool KR5Map::ChangeRPMResolution(uint32_t step)
{
    // Every refusal happens before the first write, so a false result leaves axis and tables as
    // they were.
    if (step != 250 && step != 500)
        return false;
    axisInfo_t *axis = FindAxisByChannel(kEngineSpeedCode);
    if (!axis)
        return false;
    constexpr int kU16Capacity = static_cast<int>(axisInfo_t::kValueBytes / 2);
    const int count = std::min<int>(axis->count, kU16Capacity);
    if (count < 2)
        return false;
    const int d = static_cast<int>(AxisU16(*axis, 1)) - static_cast<int>(AxisU16(*axis, 0));
    if (d == static_cast<int>(step))
        return true;

    // Clear stays in force for any other old step, such as 300: the rows then match no new speed
    // and the cells are zeroed.
    enum class Change { Coarsen, Refine, Clear } change = Change::Clear;
    if (d == 250 && step == 500)
        change = Change::Coarsen;
    else if (d == 500 && step == 250)
        change = Change::Refine;

    // The new axis values, first to last in steps of the new step.
    const int first = AxisU16(*axis, 0);
    const int last = AxisU16(*axis, count - 1);
    std::vector<uint16_t> values;
    // Counts in int because a 16-bit variable could wrap when the step is added near 65535. Values
    // 500, 1000, 1500 at step 250 become 500, 750, 1000, 1250, 1500, which is the 2 * 3 - 1 = 5
    // rows that refining produces.
    for (int v = first; v <= last && v <= 0xFFFF; v += static_cast<int>(step))
        values.push_back(static_cast<uint16_t>(v));
    // Happens when the last value lies below the first; the axis then keeps one value.
    if (values.empty())
        values.push_back(static_cast<uint16_t>(first));
    // The rows the tables keep: every second row, every row spread with a
    // mean between, or none.
    const int newRows = change == Change::Refine ? 2 * count - 1 : change == Change::Coarsen ? (count + 1) / 2 : 0;
    const int newCount = static_cast<int>(values.size());
    if (newCount > kU16Capacity || newRows > kU16Capacity)
        return false;

    // Each data block once, however many tables over the axis alias it; a
    // block that would not hold the new rows refuses the whole change.
    struct Work {
        tableData_t *block;
        int columns;
        int size;
        bool isSigned;
    };
    // The blocks are gathered and checked first and changed in a second pass, so that a block that
    // is too small is found before another one has been altered.
    std::vector<Work> work;
    std::unordered_set<const tableData_t *> seen;
    for (const auto &t : tables) {
        // Matches tables whose Y axis is this very axis. The set is consulted last, so a block is
        // entered only through a usable table, and an aliased block is not resampled twice.
        if (t->yAxis != axis || !t->data || !t->xAxis || !seen.insert(t->data).second)
            continue;
        const uint16_t type = GetChannelValueType(t->header.valueChannel, deviceType);
        const int size = GetElementSize(type);
        if (size != 1 && size != 2 && size != 4)
            continue;
        const int columns = t->xAxis->count;
        // Uses the larger row count because the old rows are read from the block as well as the
        // new ones written to it.
        const size_t rows = static_cast<size_t>(std::max(newRows, count));
        if (static_cast<size_t>(columns) * rows * static_cast<size_t>(size) > tableData_t::kSize)
            return false;
        work.push_back({t->data, columns, size, IsSignedCode(GetElementCode(type))});
    }

    for (const Work &w : work) {
        // Rows move within the same block, so they are read from a copy; writing in place would
        // overwrite rows that are still needed when refining.
        const tableData_t old = *w.block;
        // Zeroes the rows that coarsening leaves unused, and is all that Clear needs.
        w.block->cells.fill(0);
        const size_t rowBytes = static_cast<size_t>(w.columns) * static_cast<size_t>(w.size);
        switch (change) {
        case Change::Coarsen:
            // Old rows 0, 2, 4 become rows 0, 1, 2. With an even count the last old row is
            // dropped, just as its speed is missing from the new axis.
            for (int r = 0, to = 0; r < count; r += 2, ++to)
                std::memcpy(w.block->cells.data() + static_cast<size_t>(to) * rowBytes,
                            old.cells.data() + static_cast<size_t>(r) * rowBytes, rowBytes);
            break;
        case Change::Refine:
            // Spreads the old rows to the even places first: 0, 1, 2 go to 0, 2, 4. The means
            // below read their neighbours from there.
            for (int r = 0; r < count; ++r)
                std::memcpy(w.block->cells.data() + static_cast<size_t>(2 * r) * rowBytes,
                            old.cells.data() + static_cast<size_t>(r) * rowBytes, rowBytes);
            // Fills the odd rows between two old ones: for 3 old rows, r runs over 0 and 1 and
            // fills rows 1 and 3. The last old row has no successor and gets no row after it.
            for (int r = 0; 2 * r + 1 < 2 * count - 2; ++r) {
                for (int c = 0; c < w.columns; ++c) {
                    auto at = [&](int row) {
                        return static_cast<size_t>(row) * rowBytes + static_cast<size_t>(c) * w.size;
                    };
                    const int64_t a = ReadCell(*w.block, at(2 * r), w.size, w.isSigned);
                    const int64_t b = ReadCell(*w.block, at(2 * r + 2), w.size, w.isSigned);
                    WriteCell(*w.block, at(2 * r + 1), w.size, FloorMean(a, b));
                }
            }
            break;
        case Change::Clear:
            break;
        }
    }

    for (int i = 0; i < newCount; ++i)
        SetAxisU16(*axis, i, values[static_cast<size_t>(i)]);
    // Removes the speeds left over from a longer axis beyond the new count.
    for (int i = newCount; i < kU16Capacity; ++i)
        SetAxisU16(*axis, i, 0);
    axis->count = static_cast<uint8_t>(newCount);
    return true;
}

// ---- laying a position out anew

void RebuildMapPosition(std::unique_ptr<KR5Map> &holder, int32_t n, const TableCoverage &coverage,
                        bool withLooptrim)
{
    // The builder needs a first table and two axes; without them the holder keeps its map.
    if (!holder || holder->tables.empty() || holder->axes.size() < 2)
        return;
    // Refers into the holder, so it must not be used once the holder is given the new map at the
    // end.
    const KR5Map &old = *holder;
    const Outputs outputs = DetermineOutputs(old);

    std::unique_ptr<KR5Map> rebuilt;
    try {
        // The new map starts empty and receives just the kinds laid out below; old tables of other
        // kinds are not carried over.
        rebuilt = std::make_unique<KR5Map>();
        // Taken from the position node if there is one, otherwise from the first table's header.
        // It tells which note slot to read, as n may differ from the old number: moving from 2 to
        // 1 copies notes[1] to notes[0].
        const int32_t ownPosition = old.PosNodeCount() > 0 ? old.GetPositionNumber(0)
                                                           : old.tables.front()->header.PositionNumber();
        if ((n == 1 || n == 2) && (ownPosition == 1 || ownPosition == 2))
            rebuilt->notes[static_cast<size_t>(n - 1)] = old.notes[static_cast<size_t>(ownPosition - 1)];
        CopyDeviceValues(old, *rebuilt);
        // Copied in the old order and ahead of any Add, which takes the first two as X and Y axis.
        for (const auto &a : old.axes)
            rebuilt->axes.push_back(std::make_unique<axisInfo_t>(*a));

        PositionBuilder builder(old, *rebuilt, n);
        using Layout = PositionBuilder::Layout;
        using Blocks = Layout::Blocks;
        const uint32_t gears = outputs.gears;
        // At least one group, so that a gear count of 0 still yields tables.
        const uint32_t gearGroups = std::max<uint32_t>(gears, 1);

        Layout fuel;
        fuel.kind = KR5Map::kKindKR5Fuel;
        // A split of 2 with five gears gives five groups, each with one block shared by all fuel
        // channels. A split of 3 gives every channel its own block in each group, and 0 gives one
        // block for everything.
        fuel.groups = DividesByGear(coverage.fuelSplit) ? gearGroups : 1;
        fuel.channels = outputs.fuelChannels;
        fuel.blocks = DividesByCylinder(coverage.fuelSplit) ? Blocks::PerTable : Blocks::PerGroup;
        fuel.copyOld = !old.MustResetFuelData(&coverage);
        fuel.resetByte = 100; // 0 in the offset-byte coding of the fuel channels
        builder.Add(fuel, gears);

        Layout ignition;
        ignition.kind = KR5Map::kKindKR5Ignition;
        ignition.groups = DividesByGear(coverage.ignitionSplit) ? gearGroups : 1;
        ignition.channels = outputs.ignitionChannels;
        ignition.blocks = DividesByCylinder(coverage.ignitionSplit) ? Blocks::PerTable : Blocks::PerGroup;
        // When the data cannot be kept, the reset byte left at 0 fills the ignition blocks with
        // zeros.
        ignition.copyOld = !old.MustResetIgnitionData(&coverage);
        builder.Add(ignition, gears);

        if (withLooptrim) {
            const uint32_t mode = old.mapRecord[4];
            const bool swap = old.mapRecord[7] == 1;

            Layout target;
            target.kind = KR5Map::kKindKR5TargetAFR;
            // The target follows the gears only where fuel does too; otherwise one group covers
            // all gears, whatever the target split says.
            target.groups =
                DividesByGear(coverage.fuelSplit) && DividesByGear(coverage.targetSplit) ? gearGroups : 1;
            target.channels = LooptrimChannels(mode, 124, swap);
            target.blocks = DividesByCylinder(coverage.targetSplit) ? Blocks::PerTable
                            : coverage.targetSplit == 2             ? Blocks::PerGroup
                                                                    : Blocks::Single;
            target.copyOld = !old.MustResetTargetData(&coverage);
            builder.Add(target, gears);

            // Both kinds take their division from the fuel split, not the target split. They do
            // not copy old data, so each rebuild starts them at zero.
            for (const auto &[kind, channel] : {std::pair<uint8_t, uint8_t>{KR5Map::kKindKR5LooptrimWork, 122},
                                                std::pair<uint8_t, uint8_t>{KR5Map::kKindKR5Trim, 126}}) {
                Layout trim;
                trim.kind = kind;
                trim.groups = DividesByGear(coverage.fuelSplit) ? gearGroups : 1;
                trim.channels = LooptrimChannels(mode, channel, swap);
                trim.blocks = DividesByCylinder(coverage.fuelSplit) ? Blocks::PerTable : Blocks::PerGroup;
                builder.Add(trim, gears);
            }
        }
        builder.MarkSharedAxes();
        rebuilt->BuildUserTableList(false);
        rebuilt->BuildPositionNodes("0");
    } catch (const std::exception &) {
        // The old map stays in the holder.
        return;
    }
    // Destroys the old map, which by now has been copied from in full. Until this line the holder
    // still has it, so an exception costs nothing.
    holder = std::move(rebuilt);
}

// Lays a position out again with its present division. Old and new split are then equal, which
// MustReset treats as keeping the data.
void RebuildMap(std::unique_ptr<KR5Map> &holder, int32_t n, bool withLooptrim)
{
    if (!holder)
        return;
    if (holder->PosNodeCount() < 2) {
        const auto coverage = holder->GetTableCoverage();
        if (coverage)
            RebuildMapPosition(holder, n, *coverage, withLooptrim);
        return;
    }
    if (n != 1 && n != 2)
        return;
    std::unique_ptr<KR5Map> part1;
    std::unique_ptr<KR5Map> part2;
    holder->SplitPositions(part1, part2);
    if (!part1 || !part2)
        return; // the map stays as it was
    // A reference to the holder, not to the map: the rebuild replaces the map in it, and the join
    // below must see the new one. If the rebuild gives up, the part is joined as it was.
    std::unique_ptr<KR5Map> &part = n == 1 ? part1 : part2;
    if (const auto coverage = part->GetTableCoverage())
        RebuildMapPosition(part, n, *coverage, withLooptrim);
    std::unique_ptr<KR5Map> joined = part1->CombinePositions(part2.get());
    if (joined)
        holder = std::move(joined);
}

void ConvertMapToLooptrimBase(std::unique_ptr<KR5Map> &holder)
{
    if (!holder || holder->PosNodeCount() != 1)
        return;
    const auto own = holder->GetTableCoverage();
    if (!own)
        return;
    TableCoverage base;
    base.rpmStep = own->rpmStep;
    // Mode 1 keeps the default division and mode 2 divides fuel by cylinder, the base that
    // SupportsLooptrim expects of that mode. With another mode the map is left alone.
    switch (holder->mapRecord[4]) {
    case 1: break;
    case 2: base.fuelSplit = 1; break;
    default: return;
    }
    RebuildMapPosition(holder, holder->GetPositionNumber(0), base, true);
}

// ---- removing a position

uint16_t RemoveMapPosition(std::unique_ptr<KR5Map> &holder, int32_t n, IMapPositionPrompt *prompt)
{
    // Does nothing without a prompt or with fewer than two positions. The return value is that of
    // the save; 0 also stands for nothing removed, a declined copy or a cancelled dialog.
    if (!holder || (n != 1 && n != 2) || holder->PosNodeCount() < 2 || !prompt)
        return 0;
    std::unique_ptr<KR5Map> part1;
    std::unique_ptr<KR5Map> part2;
    holder->SplitPositions(part1, part2);
    if (!part1 || !part2)
        return 0; // nothing is removed when the split fails
    std::unique_ptr<KR5Map> removed = std::move(n == 1 ? part1 : part2);
    // The holder gives up the joined map before the question is asked, so neither the answer nor a
    // failed save brings the position back. The remaining part keeps its position number.
    holder = std::move(n == 1 ? part2 : part1);

    const int32_t number = removed->GetPositionNumber(0);
    const std::string text =
        "The map in position " + std::to_string(number) + " will be removed.\nWould you like to save a copy of the map?";
    uint16_t status = 0;
    if (prompt->AskYesNo(text, kRemoveMapCaption)) {
        const bool kr5 = removed->deviceType == KR5Map::kDeviceKR5;
        const auto path = prompt->ChooseSavePath(kr5 ? "*.k5m" : "*.r4m",
                                                 kr5 ? "Map File (*.k5m)|*.k5m" : "Map File (*.r4m)|*.r4m");
        if (path)
            status = removed->SaveMapFile(*path);
    }
    return status;
}
