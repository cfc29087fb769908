/*
 * Keeps a fuel map's tables tied to the axis and data records they use, and derives the user's
 * table list and the position nodes from them. Once tables, axes and blocks are filled,
 * LinkTablesByAddress marks sharing, points each table at its records, checks the fit and rebuilds
 * the user list. BuildPositionNodes is a separate step that needs the data pointers in place. The
 * map owns its records through unique pointers, while tables, user list and nodes refer to them by
 * plain pointer, so those links must be renewed when the tables change.
 */
#include "fuelmodule/KR5Map.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "fuelmodule/ValueCoding.h"

namespace {

size_t IndexOf(const std::vector<uint32_t> &list, uint32_t v)
{
    return static_cast<size_t>(std::find(list.begin(), list.end(), v) - list.begin());
}

// Appending keeps the order of first use, and LinkTablesByAddress relies on that order to turn an
// address into a record index.
void AddUnique(std::vector<uint32_t> &list, uint32_t v)
{
    if (IndexOf(list, v) == list.size())
        list.push_back(v);
}

// Sets cylinder bit `cylinder` (a 0-based bit index from the device record).
void SetCylinder(uint32_t &mask, uint8_t cylinder)
{
    // Shifting a 32-bit value by 32 or more is undefined, so an index such as 0xFF leaves the mask
    // as it was.
    if (cylinder < 32)
        mask |= 1u << cylinder;
}

} // namespace

KR5Map::KR5Map()
{
    // A count of 1 lets a one-dimensional table be sized as x count times y count like any other.
    defaultAxis.count = 1;
    defaultAxis.channelId = axisInfo_t::kNoChannel;
}

KR5Map::~KR5Map()
{
    // Nodes first: tables point into them.
    FreePositionNodes();
}

void KR5Map::CopyMap(std::unique_ptr<KR5Map> &holder) const
{
    std::unique_ptr<KR5Map> copy;
    try {
        copy = std::make_unique<KR5Map>();
        std::unordered_map<const axisInfo_t *, axisInfo_t *> axisCopies;
        std::unordered_map<const tableData_t *, tableData_t *> dataCopies;
        std::unordered_map<const KR5Table *, KR5Table *> tableCopies;
        // Seeding the lookup makes one-dimensional tables point at the copy's own default axis and
        // keeps that axis out of copy->axes.
        axisCopies[&defaultAxis] = &copy->defaultAxis;

        // One copy per distinct record, in order of first use over the tables,
        // which is the order the map file and the address links rely on.
        auto copyAxis = [&](const axisInfo_t *axis) -> axisInfo_t * {
            if (!axis)
                return nullptr;
            auto found = axisCopies.find(axis);
            if (found != axisCopies.end())
                return found->second;
            copy->axes.push_back(std::make_unique<axisInfo_t>(*axis));
            return axisCopies[axis] = copy->axes.back().get();
        };
        auto copyData = [&](const tableData_t *data) -> tableData_t * {
            if (!data)
                return nullptr;
            auto found = dataCopies.find(data);
            if (found != dataCopies.end())
                return found->second;
            copy->dataBlocks.push_back(std::make_unique<tableData_t>(*data));
            return dataCopies[data] = copy->dataBlocks.back().get();
        };

        // Axes and data blocks are reached only through the tables, so a record that no table uses
        // is not carried over.
        for (const auto &t : tables) {
            auto nt = std::make_unique<KR5Table>();
            nt->linkState = t->linkState;
            nt->header = t->header;
            nt->xAxis = copyAxis(t->xAxis);
            nt->xAxisShared = t->xAxisShared;
            nt->xAxisChanged = t->xAxisChanged;
            nt->yAxis = copyAxis(t->yAxis);
            nt->yAxisShared = t->yAxisShared;
            nt->yAxisChanged = t->yAxisChanged;
            nt->data = copyData(t->data);
            nt->dataShared = t->dataShared;
            nt->dataChanged = t->dataChanged;
            tableCopies[t.get()] = nt.get();
            copy->tables.push_back(std::move(nt));
        }
        // Translating the list pointer by pointer keeps the source's choice of excluded work
        // tables.
        for (const KR5Table *u : userTables) {
            auto found = tableCopies.find(u);
            if (found != tableCopies.end())
                copy->userTables.push_back(found->second);
        }

        copy->notes = notes;
        copy->fuelScalar = fuelScalar;
        copy->deviceValue = deviceValue;
        copy->deviceInfoCode = deviceInfoCode;
        copy->deviceType = deviceType;
        copy->deviceRecord = deviceRecord;
        copy->mapRecord = mapRecord;
        copy->channelList = channelList;
        copy->fuelConfig = fuelConfig;
        copy->boostConfig = boostConfig;
        copy->crankConfig = crankConfig;
        copy->clampConfig = clampConfig;
        copy->controllerMode = controllerMode;
        // Comes after the device and map records because node names and cylinder masks are read
        // from them. It also sets posEntry, which the loop above leaves out since the source's
        // value points into the source's own nodes.
        copy->BuildPositionNodes("0");
    } catch (const std::exception &) {
        copy.reset();
    }
    // The holder may hold this map: replace it only once the copy is done.
    holder = std::move(copy);
}

void KR5Map::FreePositionNodes()
{
    // Clearing posEntry along with the nodes leaves no table pointing at a freed entry.
    posNodes.clear();
    for (auto &t : tables)
        t->posEntry = nullptr;
}

void KR5Map::BuildPositionNodes(const std::string &name)
{
    // Distinct positions in order of first use, which becomes the order of the nodes and so the
    // index GetPositionNumber takes.
    std::vector<int32_t> positions;
    for (const auto &t : tables) {
        const int32_t p = t->header.PositionNumber();
        if (std::find(positions.begin(), positions.end(), p) == positions.end())
            positions.push_back(p);
    }
    FreePositionNodes();
    if (positions.empty())
        return;

    for (const int32_t p : positions) {
        auto node = std::make_unique<MapPosNode>();
        node->positionNumber = p;
        if (name == "0")
            node->name = deviceType == kDeviceKR5 ? "Device Map Position " + std::to_string(p) : "Device Map";
        else
            node->name = name;

        for (const auto &t : tables) {
            if (t->header.PositionNumber() != p)
                continue;
            // Tables of one position that use the same data block share an entry, represented by
            // the first of them.
            _POS_NODE *entry = nullptr;
            for (const auto &e : node->entries) {
                if (e->table->data == t->data) {
                    entry = e.get();
                    break;
                }
            }
            if (!entry) {
                node->entries.push_back(std::make_unique<_POS_NODE>());
                entry = node->entries.back().get();
                entry->table = t.get();
            }
            t->posEntry = entry;

            const KR5TableHeader &h = t->header;
            const uint8_t ch = h.valueChannel;
            if (h.kind == kKindKR5Fuel && ch >= 208 && ch <= 211) {
                // Channels 208 to 211 select table slots 0 to 3: channel 210 reads
                // deviceRecord[5], and a value of 2 there sets bit 2, mask 0x4.
                SetCylinder(entry->cylinderMask, deviceRecord[3 + (ch - 208)]);
            } else if (h.kind == kKindKR5Ignition && ch >= 212 && ch <= 215) {
                SetCylinder(entry->cylinderMask, deviceRecord[3 + (ch - 212)]);
            } else if ((h.kind == kKindKR5TargetAFR && (ch == 124 || ch == 125)) ||
                       (h.kind == kKindKR5Trim && (ch == 126 || ch == 127))) {
                const bool firstPair = ch == 124 || ch == 126;
                // Each of the low four bits picks a slot: 0x05 takes the cylinders in
                // deviceRecord[3] and deviceRecord[5].
                const uint8_t slotBits = mapRecord[firstPair ? 10 : 14];
                for (int b = 0; b < 4; ++b) {
                    if (slotBits & (1u << b))
                        SetCylinder(entry->cylinderMask, deviceRecord[3 + b]);
                }
            }
            entry->gearMask = h.subKind;
        }
        posNodes.push_back(std::move(node));
    }
}

int32_t KR5Map::GetPositionNumber(int32_t index) const
{
    if (index < 0 || index >= PosNodeCount() || !posNodes[static_cast<size_t>(index)])
        return 0;
    return posNodes[static_cast<size_t>(index)]->positionNumber;
}

// Looks at the KR5 kinds alone; the RLX Looptrim kinds do not count here.
bool KR5Map::HasLooptrimTables() const
{
    return std::any_of(tables.begin(), tables.end(), [](const auto &t) {
        const uint8_t k = t->header.kind;
        return k == kKindKR5TargetAFR || k == kKindKR5LooptrimWork || k == kKindKR5Trim;
    });
}

axisInfo_t *KR5Map::FindAxisByChannel(uint32_t code) const
{
    if (!channelList)
        return nullptr;
    const uint8_t id = channelList->IdOfCode(code);
    // 255 is also the "no channel" id of axes: an absent code finds nothing.
    if (id == ChannelList::kNoId)
        return nullptr;
    for (const auto &a : axes) {
        if (a->channelId == id)
            return a.get();
    }
    return nullptr;
}

bool KR5Map::LinkTablesByAddress()
{
    // If the first table has x and y addresses 0x100 and 0x200 and the second 0x100 and 0x300, the
    // list is 0x100, 0x200, 0x300, so the second table's y axis is axes[2].
    std::vector<uint32_t> axisAddresses;
    std::vector<uint32_t> dataAddresses;
    for (const auto &t : tables) {
        AddUnique(axisAddresses, t->header.xAxisAddress);
        if (t->header.HasYAxis())
            AddUnique(axisAddresses, t->header.yAxisAddress);
        AddUnique(dataAddresses, t->header.dataAddress);
    }

    // Must run before BuildUserTableList, which reads the link states set here.
    ApplySharingRules();

    auto axisAt = [&](uint32_t address) -> axisInfo_t * {
        const size_t n = IndexOf(axisAddresses, address);
        // With fewer axes than distinct addresses this gives null, which TableFitsBlocks then
        // refuses.
        return n < axes.size() ? axes[n].get() : nullptr;
    };
    bool fits = true;
    for (auto &t : tables) {
        t->xAxis = axisAt(t->header.xAxisAddress);
        t->yAxis = t->header.HasYAxis() ? axisAt(t->header.yAxisAddress) : &defaultAxis;
        const size_t n = IndexOf(dataAddresses, t->header.dataAddress);
        t->data = n < dataBlocks.size() ? dataBlocks[n].get() : nullptr;
        // A misfit does not end the loop: the remaining tables are still linked, and the result
        // stays false.
        fits = TableFitsBlocks(*t) && fits;
    }
    BuildUserTableList(false);
    return fits;
}

// Compares each table with those before it. A match changes the link state of the later table
// only, so the first table to use a data block is never marked kSharesData and can stay in the
// user list.
void KR5Map::ApplySharingRules()
{
    for (auto &t : tables) {
        t->linkState = KR5Table::kOwnRecords;
        t->xAxisShared = t->yAxisShared = t->dataShared = 0;
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        KR5Table &ti = *tables[i];
        const KR5TableHeader &hi = ti.header;
        for (size_t j = 0; j < i; ++j) {
            KR5Table &tj = *tables[j];
            const KR5TableHeader &hj = tj.header;
            if (hi.xAxisAddress == hj.xAxisAddress || (hj.HasYAxis() && hi.xAxisAddress == hj.yAxisAddress)) {
                ti.xAxisShared = tj.xAxisShared = 1;
                ti.linkState = KR5Table::kSharesAxis;
            }
            if ((hi.HasYAxis() && hj.HasYAxis() && hi.yAxisAddress == hj.yAxisAddress) ||
                (hi.HasYAxis() && hi.yAxisAddress == hj.xAxisAddress)) {
                ti.yAxisShared = tj.yAxisShared = 1;
                ti.linkState = KR5Table::kSharesAxis;
            }
            if (hi.dataAddress == hj.dataAddress) {
                ti.dataShared = tj.dataShared = 1;
                ti.linkState = KR5Table::kSharesData;
            }
        }
    }
}

// The list holds plain pointers to objects that tables owns, so it must be rebuilt after a table
// is added or removed.
void KR5Map::BuildUserTableList(bool excludeRLXWorkTable)
{
    userTables.clear();
    for (const auto &t : tables) {
        const uint8_t k = t->header.kind;
        if (t->linkState == KR5Table::kSharesData || k == kKindScale || k == kKindKR5LooptrimWork)
            continue;
        if (excludeRLXWorkTable && k == kKindRLXLooptrimWork)
            continue;
        userTables.push_back(t.get());
    }
}

bool KR5Map::TableFitsBlocks(const KR5Table &table) const
{
    if (!table.xAxis || !table.yAxis || !table.data)
        return false;
    for (const axisInfo_t *axis : {table.xAxis, table.yAxis}) {
        const int capacity = GetAxisCapacity(*this, *axis);
        if (capacity > 0 && axis->count > capacity)
            return false;
    }
    // A cell of a channel without a type still takes a byte in the stored block.
    const size_t cellSize = static_cast<size_t>(
        std::max(1, GetElementSize(GetChannelValueType(table.header.valueChannel, deviceType))));
    // A 16 by 16 table of two-byte cells needs 512 bytes. The cast makes the whole product size_t,
    // so large counts are not multiplied in a narrower type.
    return static_cast<size_t>(table.xAxis->count) * table.yAxis->count * cellSize <= tableData_t::kSize;
}

// Answers string literals, so the caller frees nothing and never gets null. The Looptrim work
// kinds 7 and 75 fall through to the empty name.
const char *GetTableKindName(uint8_t kind)
{
    switch (kind) {
    case KR5Map::kKindInvalid: return "Invalid";
    case KR5Map::kKindRLXFuel:
    case KR5Map::kKindKR5Fuel: return "Fuel";
    case KR5Map::kKindRLXIgnition:
    case KR5Map::kKindKR5Ignition: return "Ignition";
    case KR5Map::kKindRLXClamp: return "Clamp";
    case KR5Map::kKindScale: return "Scale";
    case KR5Map::kKindRLXBoost: return "Boost";
    case KR5Map::kKindRLXTargetLambda: return "Target Lambda";
    case KR5Map::kKindRLXTrim:
    case KR5Map::kKindKR5Trim: return "Trim";
    case KR5Map::kKindRLXTransform: return "Transform";
    case KR5Map::kKindKR5TargetAFR: return "Target AFR";
    default: return "";
    }
}
