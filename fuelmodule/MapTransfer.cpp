/*
 * Moves a KR5Map's tables, axes, data blocks and notes to and from a fuel device, holding the
 * device's request lock during each transfer. A whole-map write first plans places for the records
 * in a Layout, checks them against the device's areas, copies the new addresses into the map's
 * headers and then sends the records; the two device types differ in their areas and in how
 * writing is opened and closed. A read goes the other way and rebuilds sharing by comparing device
 * addresses. Data-only and single-table writes plan nothing and use the addresses already in the
 * headers.
 */
#include "fuelmodule/MapTransfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapStructure.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint32_t kAddressFlag = DeviceBaseKR5::kMemoryAddressFlag;
constexpr uint32_t kAddressMask = ~kAddressFlag;
constexpr uint32_t kNoteSlotBytes = 256;
constexpr uint32_t kNoteCount = 3;
constexpr uint32_t kNotesBytes = kNoteCount * kNoteSlotBytes;
constexpr uint16_t kNotSupported = DeviceBaseKR5::kNotSupported;
constexpr size_t kGUIDBlockBytes = 53;

// Controller memory the map data must leave alone: notes and channel list.
constexpr uint32_t kRLXReservedStart = 0x5100;
// The end is exclusive and comes to 0x5A04. WriteMapData uses this range; a whole-map write keeps
// its memory data below the range's start instead.
constexpr uint32_t kRLXReservedEnd = 0x5400 + 4 + 6 * 256;

constexpr const char *kStatusError = "Status: Error";
constexpr const char *kStatusWriting = "Status: Writing";
constexpr const char *kDoesNotFit = "The map does not fit the device.";

// Bit 31 selects the address space and must survive the step, so only the low 31 bits are added:
// 0x80002000 plus 0x10 gives 0x80002010. A carry out of the low bits is dropped rather than
// flipping the space.
uint32_t NextAddress(uint32_t address, uint32_t offset)
{
    return (address & kAddressFlag) | ((address + offset) & kAddressMask);
}

uint32_t CellSize(uint8_t valueChannel, uint8_t deviceType)
{
    return static_cast<uint32_t>(GetElementSize(GetChannelValueType(valueChannel, deviceType)));
}

// True when the axis holds no more values than its record has room for.
bool AxisFits(const KR5Map &map, const axisInfo_t &axis)
{
    // A capacity of zero or less sets no limit here, so such an axis passes whatever its count is.
    const int capacity = GetAxisCapacity(map, axis);
    return capacity <= 0 || axis.count <= capacity;
}

bool TableFits(const KR5Map &map, const KR5Table &table)
{
    // The pointer tests come first because the later terms dereference both axes. The length test
    // keeps transfers inside the fixed cell array of a tableData_t, since the device calls are
    // given only a pointer and this length.
    return table.xAxis && table.yAxis && table.data && AxisFits(map, *table.xAxis) && AxisFits(map, *table.yAxis) &&
           MapTransfer::TableDataLength(table, map.deviceType) <= tableData_t::kSize;
}

// Both ranges are half-open, so ranges that merely touch do not overlap: data ending at 0x7700 is
// clear of an area starting there. The 64-bit parameters let callers add a length to an address
// without wrapping.
bool Overlaps(uint64_t start, uint64_t end, uint64_t reservedStart, uint64_t reservedEnd)
{
    return start < reservedEnd && reservedStart < end;
}

// Compares addresses, not contents: two axes with equal values are still different records. The
// index found here also decides an axis's place in device memory, and -1 means the record is not
// owned by the list.
template <typename T>
int IndexOf(const std::vector<std::unique_ptr<T>> &list, const T *record)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == record)
            return static_cast<int>(i);
    return -1;
}

// Where a whole-map write puts each record: the headers as they will be
// written, and each data block's address (low 31 bits) and length.
struct Layout {
    // One header per table, in the order of map.tables; ApplyHeaders pairs them by index. The
    // three block vectors run parallel to map.dataBlocks in the same way.
    std::vector<KR5TableHeader> headers;
    std::vector<uint32_t> blockAddress;
    std::vector<uint32_t> blockLength;
    std::vector<uint32_t> blockSpaceFlag; // bit 31 of the first table using the block
};

// Lays the map out with its axes from axisArea and its data blocks one after
// another from dataStart. bitsFromHeader keeps each header's own bit 31 (the
// controller); otherwise bit 31 is set on every address (the tuning module).
// False when a table is not linked to the map's own records or does not fit them.
bool PlanLayout(const KR5Map &map, uint32_t axisArea, uint32_t dataStart, bool bitsFromHeader, Layout &layout)
{
    // A block that no table uses keeps length 0, takes no room and shares its address with the
    // block after it.
    const size_t blocks = map.dataBlocks.size();
    layout.blockAddress.assign(blocks, 0);
    layout.blockLength.assign(blocks, 0);
    layout.blockSpaceFlag.assign(blocks, kAddressFlag);
    std::vector<bool> lengthKnown(blocks, false);
    for (const auto &t : map.tables) {
        if (!TableFits(map, *t))
            return false;
        const int d = IndexOf(map.dataBlocks, t->data);
        if (d < 0 || IndexOf(map.axes, t->xAxis) < 0)
            return false;
        // A table without a second axis must point at the map's own default axis, which is not in
        // map.axes and is never given a place on the device.
        if (t->header.HasYAxis() ? IndexOf(map.axes, t->yAxis) < 0 : t->yAxis != &map.defaultAxis)
            return false;
        // The first table using a block settles its length and its bit 31, so a block shared by
        // several tables is counted once in the layout.
        if (!lengthKnown[static_cast<size_t>(d)]) {
            lengthKnown[static_cast<size_t>(d)] = true;
            layout.blockLength[static_cast<size_t>(d)] = MapTransfer::TableDataLength(*t, map.deviceType);
            layout.blockSpaceFlag[static_cast<size_t>(d)] = t->header.dataAddress & kAddressFlag;
        }
    }
    // Summed in 64 bits so that running past the 31-bit address range is seen and refused instead
    // of wrapping. From a start of 0x100, lengths of 0x40 and 0x20 put the blocks at 0x100 and
    // 0x140 and leave next at 0x160.
    uint64_t next = dataStart & kAddressMask;
    for (size_t k = 0; k < blocks; ++k) {
        layout.blockAddress[k] = static_cast<uint32_t>(next);
        next += layout.blockLength[k];
        if (next > kAddressMask)
            return false;
    }
    const uint32_t axisBit = axisArea & kAddressFlag;
    for (const auto &t : map.tables) {
        // Works on a copy, so the map's own headers stay as they were if the plan is refused
        // later; ApplyHeaders stores the copies once the write goes ahead.
        KR5TableHeader h = t->header;
        auto axisAddress = [&](const axisInfo_t *axis, uint32_t own) {
            // An axis's address is its index in map.axes times the record size. AxisBytes sends
            // the axes in that same order, and the two must stay in step or headers would point at
            // the wrong axis. The index cannot be -1 here because the first loop refused unlinked
            // tables.
            const uint32_t offset = static_cast<uint32_t>(IndexOf(map.axes, axis)) * axisInfo_t::kSize;
            const uint32_t low = ((axisArea & kAddressMask) + offset) & kAddressMask;
            return (bitsFromHeader ? (own & kAddressFlag) : (axisBit | kAddressFlag)) | low;
        };
        h.xAxisAddress = axisAddress(t->xAxis, h.xAxisAddress);
        if (h.HasYAxis())
            h.yAxisAddress = axisAddress(t->yAxis, h.yAxisAddress);
        else if (!bitsFromHeader)
            h.yAxisAddress |= kAddressFlag;
        const uint32_t block = layout.blockAddress[static_cast<size_t>(IndexOf(map.dataBlocks, t->data))];
        h.dataAddress = (bitsFromHeader ? (h.dataAddress & kAddressFlag) : kAddressFlag) | block;
        layout.headers.push_back(h);
    }
    return true;
}

// Joins the headers in table order into the one contiguous run that WriteTableHeaders is given
// together with the table count.
std::vector<uint8_t> HeaderBytes(const std::vector<KR5TableHeader> &headers)
{
    std::vector<uint8_t> bytes;
    for (const auto &h : headers) {
        const auto b = h.ToBytes();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

// Keeps the order of map.axes, on which the addresses computed in PlanLayout depend.
std::vector<uint8_t> AxisBytes(const KR5Map &map)
{
    std::vector<uint8_t> bytes;
    for (const auto &a : map.axes) {
        const auto b = a->ToBytes();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

// Three 256-byte slots, each the first 255 characters of a note at most, zero-filled.
std::array<uint8_t, kNotesBytes> NoteBytes(const KR5Map &map)
{
    std::array<uint8_t, kNotesBytes> bytes{};
    for (size_t i = 0; i < kNoteCount; ++i) {
        const std::string &note = map.notes[i];
        // Stopping at 255 leaves at least one zero at the end of the slot: a 300-character note is
        // cut to 255 and byte 255 stays 0. The third slot starts at offset 512.
        const size_t n = std::min<size_t>(note.size(), kNoteSlotBytes - 1);
        std::memcpy(bytes.data() + i * kNoteSlotBytes, note.data(), n);
    }
    return bytes;
}

// Must run before WriteTablesData, which takes its addresses from the map's headers. The map keeps
// the new addresses even when a later step of the write fails.
void ApplyHeaders(KR5Map &map, const std::vector<KR5TableHeader> &headers)
{
    for (size_t i = 0; i < map.tables.size() && i < headers.size(); ++i)
        map.tables[i]->header = headers[i];
}

// Each table's data at its header's data address (a block that several
// tables share is written once per table).
uint16_t WriteTablesData(DeviceBaseKR5 &device, const KR5Map &map)
{
    for (const auto &t : map.tables) {
        const uint32_t length = MapTransfer::TableDataLength(*t, map.deviceType);
        // Nothing is sent for a table without cells, or for one lacking an axis, whose length is
        // reported as 0.
        if (length == 0)
            continue;
        if (const uint16_t result = device.WriteTableData(t->header.dataAddress, length, t->data->cells.data()))
            return result;
    }
    return 0;
}

// Table data must leave the device's notes and channel list alone.
bool DataStaysClear(const KR5Map &map, uint32_t reservedStart, uint32_t reservedEnd)
{
    for (const auto &t : map.tables) {
        // Checked before the length is used, so a map with an unlinked or oversized table is
        // refused as well, wherever its data lies.
        if (!TableFits(map, *t))
            return false;
        const uint32_t address = t->header.dataAddress;
        // The reserved areas lie in the space marked by bit 31; an address without it cannot touch
        // them, even when its low bits are the same.
        if (!(address & kAddressFlag))
            continue;
        const uint64_t start = address & kAddressMask;
        if (Overlaps(start, start + MapTransfer::TableDataLength(*t, map.deviceType), reservedStart, reservedEnd))
            return false;
    }
    return true;
}

// ---- the controller, through its boot loader

uint16_t WriteMapRLX(DeviceKR5Auto &device, KR5Map &map, const KR5StatusCallback &status, void *argument,
                     const KR5CompletionCallback &completion, void *completionArgument)
{
    // Held until return, so no other thread's request gets between the steps. The mutex is
    // recursive, so the callbacks and device calls made below may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(device.GetRequestLock());

    // Everything is placed and checked before the boot loader is entered.
    Layout layout;
    // A header takes 16 bytes, so 512 tables end exactly at 0x4000, where the axes begin, and
    // still fit; a 513th would run into them. The ends are exclusive, which is why the tests use
    // <=.
    const uint64_t headerEnd = MapTransfer::kRLXHeaderArea + uint64_t{16} * map.tables.size();
    const uint64_t axisEnd = MapTransfer::kRLXAxisArea + uint64_t{axisInfo_t::kSize} * map.axes.size();
    // PlanLayout runs only when both areas are large enough, and the loop below only when it
    // succeeded, since a refused plan leaves the layout partly filled.
    bool fits = headerEnd <= MapTransfer::kRLXAxisArea && axisEnd <= MapTransfer::kRLXAxisAreaEnd &&
                PlanLayout(map, MapTransfer::kRLXAxisArea, 0, true, layout);
    // Blocks are numbered from 0 in one sequence, but the limit depends on each block's space.
    // With lengths 0x800 and 0x900 the second block ends at 0x1100: accepted with bit 31 set,
    // where the limit is 0x5100, and refused without it, where the limit is 0x1000. Empty blocks
    // write nothing and are not tested.
    for (size_t k = 0; fits && k < map.dataBlocks.size(); ++k) {
        const uint64_t end = uint64_t{layout.blockAddress[k]} + layout.blockLength[k];
        const uint64_t limit = layout.blockSpaceFlag[k] ? MapTransfer::kRLXMemoryDataEnd : MapTransfer::kRLXFlashDataEnd;
        fits = layout.blockLength[k] == 0 || end <= limit;
    }
    if (!fits) {
        ReportKR5Status(status, argument, kStatusError, kDoesNotFit);
        return MapTransfer::kMapDoesNotFit;
    }

    // The same buffer goes to ExitBootloader at the end, so it has to live through the whole
    // write.
    uint8_t guid[kGUIDBlockBytes] = {};
    if (const uint16_t result = device.EnterBootloaderFrame(guid, status, argument, {}))
        return result;

    auto fail = [&](const char *text, const char *detail, uint16_t result) {
        ReportKR5Status(status, argument, text, detail);
        return result;
    };
    if (const uint16_t r = device.WriteMapDirectory(MapTransfer::kRLXHeaderArea, map.TableCount()))
        return fail(kStatusError, "Failed writing header info.", r);

    ReportKR5Status(status, argument, "Status: Connected To Bootloader", "Writing headers.");
    // From here the map describes the planned layout, and the table data written further down goes
    // to these new addresses.
    ApplyHeaders(map, layout.headers);
    const std::vector<uint8_t> headers = HeaderBytes(layout.headers);
    if (const uint16_t r = device.WriteTableHeaders(MapTransfer::kRLXHeaderArea, headers.data(),
                                                   static_cast<uint32_t>(map.tables.size())))
        return fail(kStatusError, "Failed writing headers.", r);

    ReportKR5Status(status, argument, kStatusWriting, "Writing axes.");
    const std::vector<uint8_t> axes = AxisBytes(map);
    if (const uint16_t r =
            device.WriteAxes(MapTransfer::kRLXAxisArea, axes.data(), static_cast<uint32_t>(map.axes.size())))
        return fail(kStatusError, "Failed writing axes.", r);

    ReportKR5Status(status, argument, kStatusWriting, "Writing table data.");
    if (const uint16_t r = WriteTablesData(device, map))
        return fail(kStatusError, "Failed writing table data.", r);

    const auto notes = NoteBytes(map);
    if (const uint16_t r = device.WriteNotes(notes.data(), kNotesBytes))
        return fail("Status: Error!", "Failed sending notes.", r);

    // The configuration directory: the boost record's place follows the boost mode.
    uint8_t info[DeviceBaseKR5::kDeviceInfoBytes] = {};
    uint8_t directory[DeviceKR5Auto::kDirectoryBytes] = {};
    // The directory is read from the address at offset 20 of the device information, changed in
    // one entry and written back whole to the fixed place, so its other entries keep the device's
    // values.
    uint16_t r = device.ReadDeviceInfo(info);
    if (r == 0)
        r = device.ReadConfigDirectory(GetU32LE(std::span<const uint8_t>(info, sizeof info), 20), directory);
    const std::span<uint8_t> dir(directory, sizeof directory);
    // Harmless when a read failed, as the buffer is then not used before the error return. On
    // success the number decides below which optional records are sent.
    const uint32_t layoutNumber = GetU32LE(dir, 0);
    if (r == 0) {
        const uint32_t fuelAddress = GetU32LE(dir, 8);
        // Only the low four bits of the first boost byte are the mode. With the fuel record at
        // 0x1100, mode 2 puts the boost record at 0x1100 + 48 = 0x1130. Other modes leave the
        // entry as it was read.
        switch (map.boostConfig[0] & 0x0F) {
        case 1: PutU32LE(dir, 12, fuelAddress + 28); break;
        case 2: PutU32LE(dir, 12, fuelAddress + 48); break;
        case 3: PutU32LE(dir, 12, fuelAddress + 68); break;
        default: break;
        }
        r = device.WriteConfigDirectory(MapTransfer::kRLXConfigDirectory, directory);
    }
    if (r != 0)
        return fail(kStatusError, "Failed writing config block.", r);
    ReportKR5Status(status, argument, kStatusWriting, "Wrote config block.");

    // One configuration record to send: the device method, its bytes and the status text for
    // either outcome. The data pointers refer to the map's own records, so the map must not change
    // while the steps run.
    struct Step {
        uint16_t (DeviceKR5Auto::*write)(const uint8_t *);
        const uint8_t *data;
        const char *failure;
        const char *success;
    };
    std::vector<Step> steps = {
        {&DeviceKR5Auto::WriteFuelConfig, map.fuelConfig.data(), "Failed writing fuel config.", "Wrote fuel config."},
        {&DeviceKR5Auto::WriteCrankConfig, map.crankConfig.data(), "Failed writing crank config.",
         "Wrote crank config."},
        {&DeviceKR5Auto::WriteBoostConfig, map.boostConfig.data(), "Failed writing boost config.",
         "Wrote boost config."},
        {&DeviceKR5Auto::WriteClampConfig, map.clampConfig.data(), "Failed writing clamp config.",
         "Wrote clamp config."},
    };
    // Sent only when the map has the record and the device's directory has a high enough layout
    // number: at 35 the looptrim record is written but the xform record, which needs at least 40,
    // is left out.
    if (map.looptrimConfig && layoutNumber > 31)
        steps.push_back({&DeviceKR5Auto::WriteLooptrimConfig, map.looptrimConfig->data(),
                         "Failed writing looptrim config.", "Wrote looptrim config."});
    if (map.xformConfig && layoutNumber > 39)
        steps.push_back({&DeviceKR5Auto::WriteXformConfig, map.xformConfig->data(), "Failed writing xform config.",
                         "Wrote xform config."});
    // The steps run in list order, and the first failure ends the write, so records after it are
    // not sent.
    for (const Step &step : steps) {
        if (const uint16_t result = (device.*step.write)(step.data))
            return fail(kStatusError, step.failure, result);
        ReportKR5Status(status, argument, kStatusWriting, step.success);
    }

    // The completion callback runs before the exit result is examined, so it is called for a
    // failed exit too. It still runs under the request lock.
    const uint16_t exited = device.ExitBootloader(guid);
    if (completion)
        completion(completionArgument);
    if (exited != 0)
        return fail(kStatusError, "Failed exiting bootloader.", exited);
    ReportKR5Status(status, argument, "Status: Success", "Finished writing map.");
    return 0;
}

// ---- the tuning module, in edit mode

uint16_t WriteMapKR5(DeviceBaseKR5 &device, KR5Map &map, const KR5StatusCallback &status, void *argument)
{
    std::lock_guard<std::recursive_mutex> guard(device.GetRequestLock());
    if (map.TableCount() > MapTransfer::kMaxTables) {
        ReportKR5Status(status, argument, kStatusError, kDoesNotFit);
        return MapTransfer::kMapDoesNotFit;
    }
    // A refusal here returns directly instead of through fail, because there is no edit mode to
    // leave yet.
    if (const uint16_t r = device.EnterEditMode()) {
        ReportKR5Status(status, argument, kStatusError, "Failed entering edit mode.");
        return r;
    }
    // A failed write leaves edit mode, so the module runs its map again.
    auto fail = [&](const char *text, const char *detail, uint16_t result) {
        // The result of leaving edit mode is dropped on purpose of the return value: the caller
        // gets the error that stopped the write.
        device.ExitEditMode();
        ReportKR5Status(status, argument, text, detail);
        return result;
    };

    // The module itself says where its headers are, so the layout can be checked only after edit
    // mode is entered, yet still before the first write.
    uint32_t headerAddress = 0;
    int32_t deviceCount = 0;
    if (const uint16_t r = device.ReadMapDirectory(headerAddress, deviceCount))
        return fail(kStatusError, "Failed writing header info.", r);

    // Headers, then axes, then the data blocks, one area in device memory.
    const uint64_t start = headerAddress & kAddressMask;
    // The areas follow each other without gaps. With headers at 0x1000 and ten tables, the axes
    // start at 0x10A0, and the data starts right after the last axis.
    const uint64_t axisLow = start + uint64_t{16} * map.tables.size();
    const uint64_t dataLow = axisLow + uint64_t{axisInfo_t::kSize} * map.axes.size();
    Layout layout;
    bool fits = dataLow <= kAddressMask &&
                PlanLayout(map, kAddressFlag | static_cast<uint32_t>(axisLow), static_cast<uint32_t>(dataLow), false,
                           layout);
    if (fits) {
        // The whole run from the first header to the last data byte is tested as one range, so
        // headers and axes are kept out of the reserved block as well as the data.
        uint64_t end = dataLow;
        for (const uint32_t length : layout.blockLength)
            end += length;
        fits = !Overlaps(start, end, MapTransfer::kKR5ReservedStart, MapTransfer::kKR5ReservedEnd);
    }
    if (!fits)
        return fail(kStatusError, kDoesNotFit, MapTransfer::kMapDoesNotFit);

    if (const uint16_t r = device.WriteMapDirectory(headerAddress, map.TableCount()))
        return fail(kStatusError, "Failed writing header info.", r);

    ApplyHeaders(map, layout.headers);
    const std::vector<uint8_t> headers = HeaderBytes(layout.headers);
    if (const uint16_t r =
            device.WriteTableHeaders(headerAddress, headers.data(), static_cast<uint32_t>(map.tables.size())))
        return fail(kStatusError, "Failed writing headers.", r);

    const std::vector<uint8_t> axes = AxisBytes(map);
    // Bit 31 is set here just as PlanLayout set it in the headers, so that the headers point at
    // the place actually written.
    if (const uint16_t r = device.WriteAxes(kAddressFlag | static_cast<uint32_t>(axisLow), axes.data(),
                                            static_cast<uint32_t>(map.axes.size())))
        return fail(kStatusError, "Failed writing axes.", r);

    if (const uint16_t r = WriteTablesData(device, map))
        return fail(kStatusError, "Failed writing table data.", r);

    const auto notes = NoteBytes(map);
    if (const uint16_t r = device.WriteNotes(notes.data(), kNotesBytes))
        return fail(kStatusError, "Failed writing notes.", r);

    // Does not go through fail, which would try to leave edit mode a second time.
    if (const uint16_t r = device.ExitEditMode()) {
        ReportKR5Status(status, argument, kStatusError, "Failed exiting edit mode.");
        return r;
    }
    ReportKR5Status(status, argument, "Status: Success", "Finished writing map.");
    return 0;
}

} // namespace

// For example, 16 by 12 cells of 2 bytes give 384. The device type matters because a channel's
// value type, and with it the cell size, can depend on it. A missing axis gives 0, so callers that
// need the table complete must test its pointers too.
uint32_t MapTransfer::TableDataLength(const KR5Table &table, uint8_t deviceType)
{
    if (!table.xAxis || !table.yAxis)
        return 0;
    return uint32_t{table.xAxis->count} * table.yAxis->count * CellSize(table.header.valueChannel, deviceType);
}

uint16_t MapTransfer::ReadMap(DeviceBaseKR5 &device, KR5Map &map)
{
    std::lock_guard<std::recursive_mutex> guard(device.GetRequestLock());
    // Earlier tables would take part in the sharing of the ones read now.
    ClearMapStructure(map);
    // Set before any table is read, because cell sizes and so data lengths depend on it. For
    // another device type the map keeps the type it had.
    if (device.GetDeviceType() == KR5Map::kDeviceRLX || device.GetDeviceType() == KR5Map::kDeviceKR5)
        map.deviceType = device.GetDeviceType();

    uint32_t address = 0;
    int32_t count = 0;
    if (const uint16_t r = device.ReadMapDirectory(address, count))
        return r;
    // The count comes from the device, so it is bounded on both sides before it is converted to
    // size_t and used to reserve memory.
    if (count < 0)
        return DeviceBaseKR5::kRefused;
    if (count > kMaxTables)
        return kMapDoesNotFit;

    map.tables.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Each pass reads a table into records of its own and only afterwards swaps them for
        // earlier ones at the same device address. Until the table is moved into the map, local
        // unique pointers own everything, so an early return frees the unfinished table.
        auto table = std::make_unique<KR5Table>();
        std::array<uint8_t, KR5TableHeader::kSize> headerBytes{};
        if (const uint16_t r = device.ReadTableHeader(address, headerBytes.data()))
            return r;
        table->header.Read(headerBytes);
        address = NextAddress(address, KR5TableHeader::kSize);
        const KR5TableHeader &h = table->header;

        std::array<uint8_t, axisInfo_t::kSize> axisBytes{};
        auto x = std::make_unique<axisInfo_t>();
        if (const uint16_t r = device.ReadAxis(h.xAxisAddress, axisBytes.data()))
            return r;
        x->Read(axisBytes);
        std::unique_ptr<axisInfo_t> y;
        if (h.HasYAxis()) {
            y = std::make_unique<axisInfo_t>();
            if (const uint16_t r = device.ReadAxis(h.yAxisAddress, axisBytes.data()))
                return r;
            y->Read(axisBytes);
        }
        table->xAxis = x.get();
        // The default axis belongs to the map and keeps yAxis from being null for tables with one
        // axis.
        table->yAxis = y ? y.get() : &map.defaultAxis;
        // Counts beyond the fixed records would read and later write past them.
        if (!AxisFits(map, *x) || (y && !AxisFits(map, *y)))
            return kMapDoesNotFit;
        // Uses the axis counts just checked; the length must be bounded before the read below
        // fills the fixed cell array.
        const uint32_t length = TableDataLength(*table, map.deviceType);
        if (length > tableData_t::kSize)
            return kMapDoesNotFit;
        auto data = std::make_unique<tableData_t>();
        if (length > 0) {
            if (const uint16_t r = device.ReadTableData(h.dataAddress, length, data->cells.data()))
                return r;
        }
        table->data = data.get();
        // A table the map file's loader would refuse could be saved but never
        // opened again: refuse it here, where the user still has the device.
        if (!map.TableFitsBlocks(*table))
            return kMapDoesNotFit;

        // Equal device addresses mean one shared axis, whether the earlier table uses it as its x
        // or its y axis. The loop has no early exit, so every earlier table that shares the axis
        // gets its flag, not just the first.
        for (const auto &earlier : map.tables) {
            const KR5TableHeader &e = earlier->header;
            if (e.xAxisAddress == h.xAxisAddress) {
                table->xAxis = earlier->xAxis;
                earlier->xAxisShared = 1;
            } else if (e.HasYAxis() && e.yAxisAddress == h.xAxisAddress) {
                table->xAxis = earlier->yAxis;
                earlier->yAxisShared = 1;
            } else {
                continue;
            }
            table->xAxisShared = 1;
            table->linkState = KR5Table::kSharesAxis;
        }
        if (h.HasYAxis()) {
            for (const auto &earlier : map.tables) {
                const KR5TableHeader &e = earlier->header;
                if (e.HasYAxis() && e.yAxisAddress == h.yAxisAddress) {
                    table->yAxis = earlier->yAxis;
                    earlier->yAxisShared = 1;
                } else if (e.xAxisAddress == h.yAxisAddress) {
                    table->yAxis = earlier->xAxis;
                    earlier->xAxisShared = 1;
                } else {
                    continue;
                }
                table->yAxisShared = 1;
                table->linkState = KR5Table::kSharesAxis;
            }
        }
        // Runs after the axis loops, so a table sharing both an axis and its data ends with the
        // link state kSharesData.
        for (const auto &earlier : map.tables) {
            if (earlier->header.dataAddress != h.dataAddress)
                continue;
            table->data = earlier->data;
            earlier->dataShared = 1;
            table->dataShared = 1;
            table->linkState = KR5Table::kSharesData;
        }

        // A record still pointed at by its table was not replaced by a shared one, and the map
        // takes ownership. The others are freed at the end of the pass. Moving the unique pointers
        // does not move the records, so the table's raw pointers stay valid.
        if (table->data == data.get())
            map.dataBlocks.push_back(std::move(data));
        if (table->xAxis == x.get())
            map.axes.push_back(std::move(x));
        if (y && table->yAxis == y.get())
            map.axes.push_back(std::move(y));
        map.tables.push_back(std::move(table));
    }
    // Done once all tables are read and linked, since both work on the finished table list.
    map.BuildUserTableList(false);
    map.BuildPositionNodes("0");

    std::array<uint8_t, kNotesBytes> notes{};
    if (const uint16_t r = device.ReadNotes(notes.data(), kNoteCount, kNoteSlotBytes))
        return r;
    for (size_t i = 0; i < kNoteCount; ++i) {
        const char *slot = reinterpret_cast<const char *>(notes.data() + i * kNoteSlotBytes);
        // The length is bounded by the slot, so a note that fills all 256 bytes without a
        // terminator does not run into the next one.
        map.notes[i].assign(slot, strnlen(slot, kNoteSlotBytes));
    }
    return 0;
}

uint16_t MapTransfer::WriteMap(DeviceBaseKR5 &device, KR5Map &map, KR5StatusCallback status, void *statusArgument,
                               KR5CompletionCallback completion, void *completionArgument)
{
    if (device.GetDeviceType() == KR5Map::kDeviceRLX) {
        // The controller's write needs configuration methods that are called through
        // DeviceKR5Auto. The pointer form of the cast gives null for another class, which becomes
        // a plain refusal instead of an exception.
        auto *controller = dynamic_cast<DeviceKR5Auto *>(&device);
        if (!controller)
            return kNotSupported;
        return WriteMapRLX(*controller, map, status, statusArgument, completion, completionArgument);
    }
    // The completion callback is not passed on here; it belongs to the controller's boot loader.
    if (device.GetDeviceType() == KR5Map::kDeviceKR5)
        return WriteMapKR5(device, map, status, statusArgument);
    return kNotSupported;
}

uint16_t MapTransfer::WriteMapData(DeviceBaseKR5 &device, KR5Map &map, KR5StatusCallback status, void *argument)
{
    std::lock_guard<std::recursive_mutex> guard(device.GetRequestLock());
    const bool controller = device.GetDeviceType() == KR5Map::kDeviceRLX;
    // No layout is planned: the data goes where the headers already point, and neither headers nor
    // axes are sent. The header addresses are therefore tested against the reserved range of the
    // connected device type.
    if (!DataStaysClear(map, controller ? kRLXReservedStart : kKR5ReservedStart,
                        controller ? kRLXReservedEnd : kKR5ReservedEnd)) {
        ReportKR5Status(status, argument, kStatusError, kDoesNotFit);
        return kMapDoesNotFit;
    }
    ReportKR5Status(status, argument, "Status: Connected", "Writing table data.");
    if (const uint16_t r = WriteTablesData(device, map)) {
        ReportKR5Status(status, argument, kStatusError, "Failed writing table data.");
        return r;
    }
    // The notes have a fixed place of their own and follow only when all table data was accepted.
    const auto notes = NoteBytes(map);
    if (const uint16_t r = device.WriteNotes(notes.data(), kNotesBytes)) {
        ReportKR5Status(status, argument, "Status: Error!", "Failed sending notes.");
        return r;
    }
    ReportKR5Status(status, argument, "Status: Success", "Finished writing map.");
    return 0;
}

uint16_t MapTransfer::WriteTable(DeviceBaseKR5 &device, uint32_t headerAddress, KR5Table &table,
                                 KR5StatusCallback status, void *statusArgument, KR5CompletionCallback completion,
                                 void *completionArgument)
{
    if (device.GetDeviceType() != KR5Map::kDeviceRLX)
        return kNotSupported;
    std::lock_guard<std::recursive_mutex> guard(device.GetRequestLock());
    const KR5TableHeader &h = table.header;
    const uint32_t length = TableDataLength(table, KR5Map::kDeviceRLX);
    // The pointers are tested separately because a missing axis gives length 0, which would pass
    // the size test. This comes before the boot loader is entered, so a refused table leaves the
    // device alone.
    if (!table.xAxis || !table.yAxis || !table.data || length > tableData_t::kSize) {
        ReportKR5Status(status, statusArgument, kStatusError, kDoesNotFit);
        return kMapDoesNotFit;
    }

    uint8_t guid[kGUIDBlockBytes] = {};
    if (const uint16_t r =
            device.EnterBootloaderFrame(guid, status, statusArgument, {.enterFailureIsConnection = true}))
        return r;
    auto fail = [&](const char *detail, uint16_t result) {
        ReportKR5Status(status, statusArgument, kStatusError, detail);
        return result;
    };
    ReportKR5Status(status, statusArgument, kStatusWriting, "Writing Header.");
    const auto headerBytes = h.ToBytes();
    // The header is written as it stands, and its addresses then direct the axis and data writes.
    // Other tables on the device whose headers hold the same addresses see the new axes and data
    // too.
    if (const uint16_t r = device.WriteTableHeader(headerAddress, headerBytes.data()))
        return fail("Failed writing header.", r);
    ReportKR5Status(status, statusArgument, kStatusWriting, "Writing axis 1.");
    const auto x = table.xAxis->ToBytes();
    if (const uint16_t r = device.WriteAxis(h.xAxisAddress, x.data()))
        return fail("Failed writing axis 1.", r);
    // Without a second axis the table points at the map's default axis, which has no place on the
    // device.
    if (h.HasYAxis()) {
        ReportKR5Status(status, statusArgument, kStatusWriting, "Writing axis 2.");
        const auto y = table.yAxis->ToBytes();
        if (const uint16_t r = device.WriteAxis(h.yAxisAddress, y.data()))
            return fail("Failed writing axis 2.", r);
    }
    ReportKR5Status(status, statusArgument, kStatusWriting, "Writing table data.");
    if (length > 0) {
        if (const uint16_t r = device.WriteAt(h.dataAddress, length, table.data->cells.data()))
            return fail("Failed writing table data.", r);
    }
    // As in the whole-map write, the completion callback is called once the exit was tried, before
    // its result is reported. Failures in the earlier steps return without calling it.
    const uint16_t exited = device.ExitBootloader(guid);
    if (completion)
        completion(completionArgument);
    if (exited != 0)
        return fail("Failed exiting bootloader.", exited);
    return 0;
}
