// Import of the other tuning product's ".qxm" map files.
//
// The file (little-endian, offsets counted from its start): a 46-byte header
// (u32 version, only 2; u32 device information code; u32 offset of the table
// directory; u32 note length; u32 offset of the note; the 11-byte device
// record; the 15-byte map record), a directory (u32 table count 1 to 99, u32
// offset of the entries), the entries (16-byte table headers whose address
// fields are the file offsets of the x axis, y axis and data), 196-byte axis
// records and one byte per cell of data. Every offset and size is checked
// against the file before it is read.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <vector>

#include "documents/KVFileBase.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapStructure.h"
#include "fuelmodule/MapFileReport.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint32_t kQxmVersion = 2;
constexpr size_t kQxmHeaderSize = 46;
constexpr uint32_t kQxmMaxTables = 99;
constexpr size_t kNoteBufferSize = 256;

// The intermediate record of an import. Axis and data entries are found
// again by the file offset they were read from (and the table's position,
// always 1 here), so tables naming one offset share one entry.
struct _VARDO_MAP {
    struct AxisEntry {
        uint64_t key = 0;
        std::array<uint8_t, axisInfo_t::kSize> record{};
    };
    struct DataEntry {
        uint64_t key = 0;
        std::vector<uint8_t> bytes;
        uint8_t kind = 0;
        const AxisEntry *xAxis = nullptr;
        const AxisEntry *yAxis = nullptr;
    };
    struct TableEntry {
        const AxisEntry *xAxis = nullptr;
        const AxisEntry *yAxis = nullptr; // null for a table without a y axis whose record is not in the file
        const DataEntry *data = nullptr;
        KR5TableHeader header;
    };

    uint32_t deviceInfoCode = 0;
    std::vector<TableEntry> tables;
    std::vector<std::unique_ptr<AxisEntry>> axes;
    std::vector<std::unique_ptr<DataEntry>> data;
    std::array<std::array<char, kNoteBufferSize>, 3> notes{};
    std::array<uint8_t, 11> deviceRecord{};
    std::array<uint8_t, 15> mapRecord{};
};

enum class QxmRead {
    Ok,
    NotAccepted, // another version, or a table count outside 1..99: silently refused
    Damaged,     // an offset or size outside the file or the map's fixed blocks
};

// Bounded random access to the open file.
class QxmFile {
public:
    QxmFile(std::ifstream &in, uint64_t size) : m_in(in), m_size(size) {}

    bool Read(uint64_t offset, size_t n, void *dst)
    {
        if (offset > m_size || n > m_size - offset)
            return false;
        if (n == 0)
            return true;
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(m_in.read(static_cast<char *>(dst), static_cast<std::streamsize>(n)));
    }
    bool Contains(uint64_t offset, size_t n) const { return offset <= m_size && n <= m_size - offset; }

private:
    std::ifstream &m_in;
    uint64_t m_size;
};

uint64_t EntryKey(const KR5TableHeader &header, uint32_t offset)
{
    return (static_cast<uint64_t>(header.PositionNumber()) << 32) | offset;
}

const _VARDO_MAP::AxisEntry *FindOrReadAxis(QxmFile &file, _VARDO_MAP &vardo, const KR5TableHeader &header,
                                            uint32_t offset)
{
    const uint64_t key = EntryKey(header, offset);
    for (const auto &a : vardo.axes) {
        if (a->key == key)
            return a.get();
    }
    auto entry = std::make_unique<_VARDO_MAP::AxisEntry>();
    entry->key = key;
    if (!file.Read(offset, entry->record.size(), entry->record.data()))
        return nullptr;
    vardo.axes.push_back(std::move(entry));
    return vardo.axes.back().get();
}

QxmRead ReadQxm(QxmFile &file, _VARDO_MAP &vardo)
{
    std::array<uint8_t, kQxmHeaderSize> headerBytes{};
    if (!file.Read(0, headerBytes.size(), headerBytes.data()))
        return QxmRead::Damaged;
    ByteReader h(headerBytes);
    const uint32_t version = h.U32();
    vardo.deviceInfoCode = h.U32();
    const uint32_t directoryOffset = h.U32();
    const uint32_t noteLength = h.U32();
    const uint32_t noteOffset = h.U32();
    h.Bytes(vardo.deviceRecord.data(), vardo.deviceRecord.size());
    h.Bytes(vardo.mapRecord.data(), vardo.mapRecord.size());
    if (version != kQxmVersion)
        return QxmRead::NotAccepted;

    // A longer note is left out; the buffer's last byte always ends the text.
    if (noteLength <= kNoteBufferSize) {
        if (!file.Read(noteOffset, noteLength, vardo.notes[0].data()))
            return QxmRead::Damaged;
        vardo.notes[0][kNoteBufferSize - 1] = 0;
    }

    std::array<uint8_t, 8> directory{};
    if (!file.Read(directoryOffset, directory.size(), directory.data()))
        return QxmRead::Damaged;
    const uint32_t count = GetU32LE(directory, 0);
    const uint32_t entriesOffset = GetU32LE(directory, 4);
    if (count == 0 || count > kQxmMaxTables)
        return QxmRead::NotAccepted;
    std::vector<uint8_t> entries(static_cast<size_t>(count) * KR5TableHeader::kSize);
    if (!file.Read(entriesOffset, entries.size(), entries.data()))
        return QxmRead::Damaged;

    for (uint32_t i = 0; i < count; ++i) {
        _VARDO_MAP::TableEntry table;
        if (!table.header.Read(std::span<const uint8_t>(entries).subspan(i * KR5TableHeader::kSize,
                                                                         KR5TableHeader::kSize)))
            return QxmRead::Damaged;
        table.header.flags = static_cast<uint8_t>((table.header.flags & ~KR5TableHeader::kFlagPositionMask) | 1);

        table.xAxis = FindOrReadAxis(file, vardo, table.header, table.header.xAxisAddress);
        if (!table.xAxis)
            return QxmRead::Damaged;
        // The y record is read whether or not the table has a y axis; only a
        // table that has one needs it to be in the file.
        const uint32_t yOffset = table.header.yAxisAddress;
        if (table.header.HasYAxis() || file.Contains(yOffset, axisInfo_t::kSize)) {
            table.yAxis = FindOrReadAxis(file, vardo, table.header, yOffset);
            if (!table.yAxis)
                return QxmRead::Damaged;
        }

        const uint64_t dataKey = EntryKey(table.header, table.header.dataAddress);
        for (const auto &d : vardo.data) {
            if (d->key == dataKey) {
                table.data = d.get();
                break;
            }
        }
        if (!table.data) {
            // One byte per cell; a table without a y axis has one row.
            const size_t columns = table.xAxis->record[0];
            const size_t rows = table.header.HasYAxis() ? table.yAxis->record[0] : 1;
            const size_t cells = columns * rows;
            if (cells > tableData_t::kSize)
                return QxmRead::Damaged;
            auto entry = std::make_unique<_VARDO_MAP::DataEntry>();
            entry->key = dataKey;
            entry->kind = table.header.kind;
            entry->xAxis = table.xAxis;
            entry->yAxis = table.yAxis;
            entry->bytes.resize(cells);
            if (!file.Read(table.header.dataAddress, cells, entry->bytes.data()))
                return QxmRead::Damaged;
            vardo.data.push_back(std::move(entry));
            table.data = vardo.data.back().get();
        }
        vardo.tables.push_back(table);
    }
    return QxmRead::Ok;
}

// Builds the imported map's tables, axes and data apart; false when a table
// would not fit its records.
bool BuildImportedStructure(const _VARDO_MAP &vardo, KR5Map &map)
{
    map.deviceType = KR5Map::kDeviceKR5;
    for (const auto &a : vardo.axes) {
        auto axis = std::make_unique<axisInfo_t>();
        if (!axis->Read(a->record))
            return false;
        map.axes.push_back(std::move(axis));
    }
    for (const auto &d : vardo.data) {
        auto block = std::make_unique<tableData_t>();
        if (!block->Read(d->bytes))
            return false;
        map.dataBlocks.push_back(std::move(block));
    }
    // The first axis with the same 196 bytes, so that equal records read from
    // two offsets become one axis of the tables.
    auto axisOf = [&](const _VARDO_MAP::AxisEntry &entry) -> axisInfo_t * {
        for (size_t n = 0; n < vardo.axes.size(); ++n) {
            if (vardo.axes[n]->record == entry.record)
                return map.axes[n].get();
        }
        return nullptr;
    };
    for (const auto &entry : vardo.tables) {
        auto t = std::make_unique<KR5Table>();
        t->header = entry.header;
        t->xAxis = axisOf(*entry.xAxis);
        t->yAxis = entry.header.HasYAxis() ? axisOf(*entry.yAxis) : &map.defaultAxis;
        for (size_t n = 0; n < vardo.data.size(); ++n) {
            if (vardo.data[n].get() == entry.data)
                t->data = map.dataBlocks[n].get();
        }
        if (!map.TableFitsBlocks(*t))
            return false;
        map.tables.push_back(std::move(t));
    }
    map.ApplySharingRules();
    map.BuildUserTableList(false);
    return true;
}

std::string NoteText(const std::array<char, kNoteBufferSize> &buffer)
{
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

uint16_t KR5Map::LoadQxmFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!in || ec || !std::filesystem::is_regular_file(path, ec)) {
        ReportMapFileProblem(kMapFileNotOpenedText, kMapFileErrorCaption);
        return KVFileBase::kFileMissing;
    }

    QxmRead result = QxmRead::Damaged;
    _VARDO_MAP vardo;
    KR5Map imported;
    try {
        QxmFile file(in, size);
        result = ReadQxm(file, vardo);
        if (result == QxmRead::Ok && !BuildImportedStructure(vardo, imported))
            result = QxmRead::Damaged;
    } catch (const std::exception &) {
        result = QxmRead::Damaged;
    }

    ClearMapStructure(*this);
    if (result != QxmRead::Ok) {
        if (result == QxmRead::Damaged)
            ReportMapFileProblem(kMapFileUnreadableText, kMapFileErrorCaption);
        return KVFileBase::kLoadError;
    }

    deviceInfoCode = static_cast<uint16_t>(vardo.deviceInfoCode & 0xFFFF);
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i] = NoteText(vardo.notes[i]);
    channelList.reset();
    deviceType = kDeviceKR5;
    deviceRecord = vardo.deviceRecord;
    mapRecord = vardo.mapRecord;
    fuelScalar = 0;
    AdoptMapStructure(*this, imported);
    BuildPositionNodes(PathToMapText(path.stem()));
    return KVFileBase::kOk;
}
