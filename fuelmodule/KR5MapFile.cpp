// Saving a map to a map container and loading one back.

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "documents/KVFileKR5Map.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapStructure.h"
#include "fuelmodule/MapFileReport.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

static_assert(KVFileKR5Map::kTableHeaderSize == KR5TableHeader::kSize);
static_assert(KVFileKR5Map::kAxisSize == axisInfo_t::kSize);
static_assert(KVFileKR5Map::kTableDataSize == tableData_t::kSize);
static_assert(KVFileKR5Map::kChannelEntrySize == ChannelListEntry::kSize);

namespace {

constexpr size_t kMaxSectionIndex = 0xFFFF;

// The stored part of an axis: the count, the channel, two reserved bytes and
// the values in use (none for a channel without a type).
uint32_t AxisStoredLength(const KR5Map &map, const axisInfo_t &axis)
{
    const size_t s = static_cast<size_t>(GetElementSize(GetChannelValueType(axis.channelId, map.deviceType)));
    return static_cast<uint32_t>(std::min(axisInfo_t::kSize, 4 + axis.count * s));
}

// The stored part of a data block: the cells of the table that names it
// first (a cell of a channel without a type still takes a byte).
uint32_t DataStoredLength(const KR5Map &map, const KR5Table &table)
{
    if (!table.xAxis || !table.yAxis)
        return 0;
    const size_t s = static_cast<size_t>(
        std::max(1, GetElementSize(GetChannelValueType(table.header.valueChannel, map.deviceType))));
    return static_cast<uint32_t>(std::min(tableData_t::kSize, size_t{table.xAxis->count} * table.yAxis->count * s));
}

void AddOnce(std::vector<uint32_t> &addresses, std::vector<const axisInfo_t *> &records, uint32_t address,
             const axisInfo_t *record)
{
    if (std::find(addresses.begin(), addresses.end(), address) != addresses.end())
        return;
    addresses.push_back(address);
    records.push_back(record);
}

// What LoadMapFile reads before it changes the map: nothing of the map is
// touched until all of it was read and checked.
struct LoadedMapFile {
    KR5Map structure; // tables, axes and data, linked by address
    uint16_t deviceInfoCode = 0;
    uint8_t deviceType = 0;
    std::optional<std::string> note;
    std::shared_ptr<ChannelList> channelList;
};

uint16_t ReadStructure(const KVFileKR5Map &file, LoadedMapFile &out)
{
    constexpr uint16_t kRefused = KVFileBase::kLoadError;
    uint32_t tableCount = 0, axisCount = 0, dataCount = 0;
    if (file.GetDeviceInfoCode(out.deviceInfoCode) || file.GetMapKind(out.deviceType) ||
        file.GetTableCount(tableCount) || file.GetAxisCount(axisCount) || file.GetDataCount(dataCount))
        return kRefused;
    // Every counted record must be a section of the file, numbered within the
    // section index, and every data block belongs to at least one table.
    const size_t sections = file.SectionCount();
    for (const uint32_t count : {tableCount, axisCount, dataCount}) {
        if (count > sections || count > kMaxSectionIndex + 1)
            return kRefused;
    }
    if (dataCount > tableCount)
        return kRefused;

    KR5Map &map = out.structure;
    map.deviceType = out.deviceType;
    auto storedLength = [&](uint32_t type, uint32_t index, size_t limit) {
        uint32_t length = 0;
        return file.GetStoredLength(type, static_cast<uint16_t>(index), length) == KVFileBase::kOk &&
               length <= limit;
    };
    for (uint32_t i = 0; i < tableCount; ++i) {
        std::array<uint8_t, KR5TableHeader::kSize> bytes{};
        if (!storedLength(KVFileKR5Map::kSecTableHeader, i, bytes.size()) ||
            file.GetTableHeader(bytes, static_cast<uint16_t>(i)) != KVFileBase::kOk)
            return kRefused;
        auto t = std::make_unique<KR5Table>();
        if (!t->header.Read(bytes))
            return kRefused;
        map.tables.push_back(std::move(t));
    }
    for (uint32_t i = 0; i < axisCount; ++i) {
        std::array<uint8_t, axisInfo_t::kSize> bytes{};
        if (!storedLength(KVFileKR5Map::kSecAxis, i, bytes.size()) ||
            file.GetAxis(bytes, static_cast<uint16_t>(i)) != KVFileBase::kOk)
            return kRefused;
        auto a = std::make_unique<axisInfo_t>();
        if (!a->Read(bytes))
            return kRefused;
        map.axes.push_back(std::move(a));
    }
    for (uint32_t i = 0; i < dataCount; ++i) {
        auto d = std::make_unique<tableData_t>();
        if (!storedLength(KVFileKR5Map::kSecTableData, i, tableData_t::kSize) ||
            file.GetTableData(d->cells, static_cast<uint16_t>(i)) != KVFileBase::kOk)
            return kRefused;
        map.dataBlocks.push_back(std::move(d));
    }
    // Every table must find its records, and its axis counts and cells must
    // stay within them.
    if (!map.LinkTablesByAddress())
        return kRefused;

    std::string text;
    if (file.GetMapText(text) == KVFileBase::kOk)
        out.note = std::move(text);

    out.channelList = std::make_shared<ChannelList>();
    std::vector<uint8_t> entries;
    const uint16_t rc = file.GetChannelList(entries);
    if (rc == KVFileBase::kOk) {
        ByteReader r(entries);
        while (r.Remaining() >= ChannelListEntry::kSize) {
            ChannelListEntry e;
            if (!e.Read(r.View(ChannelListEntry::kSize)))
                return kRefused;
            out.channelList->Add(e.code, e.id);
        }
    } else if (rc != KVFileBase::kSectionNotFound) {
        return kRefused;
    }
    return KVFileBase::kOk;
}

// Reads one offline tuning block into its field. An absent section leaves the
// field as it is; a section of another size is an error that leaves it too.
template <size_t N, class Getter>
void ReadTuneBlock(const KVFileKR5Map &file, uint32_t type, Getter get, std::array<uint8_t, N> &field, bool &error)
{
    uint32_t length = 0;
    if (file.GetStoredLength(type, 0, length) != KVFileBase::kOk)
        return;
    std::array<uint8_t, N> block{};
    if (length != N || (file.*get)(block) != KVFileBase::kOk) {
        error = true;
        return;
    }
    field = block;
}

// The optional blocks survive only when the file holds them, whole.
template <size_t N, class Getter>
void ReadOptionalBlock(const KVFileKR5Map &file, uint32_t type, Getter get,
                       std::unique_ptr<std::array<uint8_t, N>> &field, bool &error)
{
    field.reset();
    uint32_t length = 0;
    if (file.GetStoredLength(type, 0, length) != KVFileBase::kOk)
        return;
    auto block = std::make_unique<std::array<uint8_t, N>>();
    if (length != N || (file.*get)(*block) != KVFileBase::kOk) {
        error = true;
        return;
    }
    field = std::move(block);
}

// The position-node name of a loaded file: its name without folder and
// without the last four characters (the extension).
std::string MapFileBaseName(const std::filesystem::path &path)
{
    std::string name = PathToMapText(path.filename());
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return name;
}

} // namespace

uint16_t KR5Map::SaveMapFile(const std::filesystem::path &path) const
{
    uint16_t rc = KVFileBase::kSaveError;
    try {
        KVFileKR5Map file;
        file.FileName = path;

        // Records in the order of their first address over the tables, which
        // is how a load links them again; axes no table uses follow.
        std::vector<uint32_t> axisAddresses;
        std::vector<const axisInfo_t *> axisRecords;
        std::vector<uint32_t> dataAddresses;
        std::vector<const KR5Table *> dataTables;
        for (const auto &t : tables) {
            AddOnce(axisAddresses, axisRecords, t->header.xAxisAddress, t->xAxis);
            if (t->header.HasYAxis())
                AddOnce(axisAddresses, axisRecords, t->header.yAxisAddress, t->yAxis);
            if (std::find(dataAddresses.begin(), dataAddresses.end(), t->header.dataAddress) == dataAddresses.end()) {
                dataAddresses.push_back(t->header.dataAddress);
                dataTables.push_back(t.get());
            }
        }
        const std::unordered_set<const axisInfo_t *> used(axisRecords.begin(), axisRecords.end());
        for (const auto &a : axes) {
            if (!used.count(a.get()))
                axisRecords.push_back(a.get());
        }
        if (tables.size() > kMaxSectionIndex + 1 || axisRecords.size() > kMaxSectionIndex + 1) {
            ReportMapFileProblem(kMapFileNotSavedText, kMapFileErrorCaption);
            return KVFileBase::kSaveError;
        }

        file.SetDeviceInfoCode(deviceInfoCode);
        file.SetTableCount(static_cast<uint32_t>(tables.size()));
        file.SetAxisCount(static_cast<uint32_t>(axisRecords.size()));
        file.SetDataCount(static_cast<uint32_t>(dataTables.size()));

        for (size_t i = 0; i < tables.size(); ++i)
            file.SetTableHeader(tables[i]->header.ToBytes(), static_cast<uint16_t>(i));
        const axisInfo_t blankAxis;
        for (size_t i = 0; i < axisRecords.size(); ++i) {
            const axisInfo_t &axis = axisRecords[i] ? *axisRecords[i] : blankAxis;
            file.SetAxis(axis.ToBytes(), static_cast<uint16_t>(i), AxisStoredLength(*this, axis));
        }
        const auto blankData = std::make_unique<tableData_t>();
        for (size_t i = 0; i < dataTables.size(); ++i) {
            const KR5Table &t = *dataTables[i];
            const tableData_t &data = t.data ? *t.data : *blankData;
            file.SetTableData(data.cells, static_cast<uint16_t>(i), t.data ? DataStoredLength(*this, t) : 0);
        }

        file.SetMapText(notes[0]);
        if (channelList) {
            ByteWriter w;
            for (const auto &e : channelList->Entries())
                e.Write(w);
            file.SetChannelList(w.Data());
        }

        if (deviceType == kDeviceKR5) {
            file.SetTuneBlock18(deviceRecord);
            file.SetTuneBlock19(mapRecord);
        } else {
            KVFileKR5Map::TuneBlock13 scalar{};
            PutU32LE(scalar, 0, static_cast<uint32_t>(fuelScalar));
            file.SetTuneBlock13(scalar);
            file.SetTuneBlock14(boostConfig);
            file.SetTuneBlock16(clampConfig);
            file.SetTuneBlock17(crankConfig);
            file.SetTuneBlock15(fuelConfig);
            if (looptrimConfig)
                file.SetTuneBlock72(*looptrimConfig);
            if (xformConfig)
                file.SetTuneBlock73(*xformConfig);
        }
        // Last, so that the map header is the last section before the write time.
        file.SetMapKind(deviceType);
        rc = file.SaveCurrent();
    } catch (const std::exception &) {
        rc = KVFileBase::kSaveError;
    }
    if (rc != KVFileBase::kOk)
        ReportMapFileProblem(kMapFileNotSavedText, kMapFileErrorCaption);
    return rc;
}

uint16_t KR5Map::LoadMapFile(const std::filesystem::path &path)
{
    // The device's own scale data (the last sub-kind-0 scale table's) are
    // kept whatever the file holds.
    std::unique_ptr<tableData_t> scale;
    for (const auto &t : tables) {
        if (t->header.kind == kKindScale && t->header.subKind == 0 && t->data)
            scale = std::make_unique<tableData_t>(*t->data);
    }

    LoadedMapFile loaded;
    KVFileKR5Map file;
    file.FileName = path;
    uint16_t rc = KVFileBase::kLoadError;
    try {
        rc = file.Load();
        if (rc == KVFileBase::kOk)
            rc = file.IsMapFile() ? ReadStructure(file, loaded) : KVFileBase::kLoadError;
    } catch (const std::exception &) {
        rc = KVFileBase::kLoadError;
    }

    ClearMapStructure(*this);
    if (rc != KVFileBase::kOk) {
        ReportMapFileProblem(kMapFileUnreadableText, kMapFileErrorCaption);
        return rc;
    }

    deviceInfoCode = loaded.deviceInfoCode;
    deviceType = loaded.deviceType;
    AdoptMapStructure(*this, loaded.structure);
    if (loaded.note)
        notes[0] = std::move(*loaded.note);
    channelList = std::move(loaded.channelList);

    bool tuningError = false;
    if (deviceType == kDeviceKR5) {
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock18, &KVFileKR5Map::GetTuneBlock18, deviceRecord, tuningError);
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock19, &KVFileKR5Map::GetTuneBlock19, mapRecord, tuningError);
    } else {
        KVFileKR5Map::TuneBlock13 scalar{};
        PutU32LE(scalar, 0, static_cast<uint32_t>(fuelScalar));
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock13, &KVFileKR5Map::GetTuneBlock13, scalar, tuningError);
        fuelScalar = static_cast<int32_t>(GetU32LE(scalar, 0));
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock15, &KVFileKR5Map::GetTuneBlock15, fuelConfig, tuningError);
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock14, &KVFileKR5Map::GetTuneBlock14, boostConfig, tuningError);
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock17, &KVFileKR5Map::GetTuneBlock17, crankConfig, tuningError);
        ReadTuneBlock(file, KVFileKR5Map::kSecTuneBlock16, &KVFileKR5Map::GetTuneBlock16, clampConfig, tuningError);
        ReadOptionalBlock(file, KVFileKR5Map::kSecTuneBlock72, &KVFileKR5Map::GetTuneBlock72, looptrimConfig,
                          tuningError);
        ReadOptionalBlock(file, KVFileKR5Map::kSecTuneBlock73, &KVFileKR5Map::GetTuneBlock73, xformConfig,
                          tuningError);
    }
    if (tuningError)
        ReportMapFileProblem(kMissingTuningInfoText, kMapFileErrorCaption);

    BuildPositionNodes(MapFileBaseName(path));
    if (scale) {
        for (const auto &t : tables) {
            if (t->header.kind == kKindScale && t->header.subKind == 0 && t->data)
                *t->data = *scale;
        }
    }
    return KVFileBase::kOk;
}
