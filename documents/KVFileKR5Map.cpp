/*
 * Maps typed accessors onto the numbered sections of a fuel-device map container. Header setters
 * patch single fields of one 32-byte section, while header getters copy it whole and decode one
 * field. Tables, axes, cell data and tuning blocks pass through SetRecord and GetRecord, which
 * tell records apart by section type and index alone. The counts in the header are not derived
 * from the records here, so the caller sets both and keeps them in step.
 */
#include "documents/KVFileKR5Map.h"

#include <algorithm>

#include "core/ObfuscationConstants.h"
#include "platform/bytes/Bytes.h"

KVFileKR5Map::KVFileKR5Map()
{
    SetKind(kKind);
    SetKey(obfuscation::kObfuscationKeyMapFile);
    // Comes after the kind because IsMapFile needs both: a new object already passes that test
    // before any record is added.
    SetFormatCode(kFormatCode);
}

// ---- header (section 7) ----

void KVFileKR5Map::SetHeaderU32(size_t offset, uint32_t value)
{
    // The fields are packed, so a u32 may start at an odd offset: the table count takes bytes 7 to
    // 10, the axis count 11 to 14, the data count 15 to 18. Building the value bytewise in
    // little-endian order avoids unaligned access and dependence on the host's byte order.
    uint8_t b[4];
    PutU32LE(b, 0, value);
    SetHeaderField(kSecHeader, kHeaderSize, offset, b);
}

uint16_t KVFileKR5Map::ReadHeader(std::array<uint8_t, kHeaderSize> &header) const
{
    return ReadRecord(kSecHeader, ZeroSectionName(), 0, header);
}

void KVFileKR5Map::SetFormatCode(uint32_t code)
{
    SetHeaderU32(kOffFormatCode, code);
}

uint16_t KVFileKR5Map::GetFormatCode(uint32_t &code) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    // The local array is not initialised, so it may be decoded only after a successful read. The
    // same test keeps the caller's variable unchanged on failure, here and in the other header
    // getters.
    if (rc == kOk)
        code = GetU32LE(h, kOffFormatCode);
    return rc;
}

void KVFileKR5Map::SetDeviceInfoCode(uint16_t code)
{
    // Exactly two bytes, at offsets 4 and 5. A four-byte write here would run over the map kind at
    // 6 and the first byte of the table count at 7.
    uint8_t b[2];
    PutU16LE(b, 0, code);
    SetHeaderField(kSecHeader, kHeaderSize, kOffDeviceInfoCode, b);
}

uint16_t KVFileKR5Map::GetDeviceInfoCode(uint16_t &code) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        code = GetU16LE(h, kOffDeviceInfoCode);
    return rc;
}

void KVFileKR5Map::SetMapKind(uint8_t kind)
{
    const uint8_t b[1] = {kind};
    SetHeaderField(kSecHeader, kHeaderSize, kOffMapKind, b);
}

uint16_t KVFileKR5Map::GetMapKind(uint8_t &kind) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        kind = h[kOffMapKind];
    return rc;
}

void KVFileKR5Map::SetTableCount(uint32_t count)
{
    SetHeaderU32(kOffTableCount, count);
}

uint16_t KVFileKR5Map::GetTableCount(uint32_t &count) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        count = GetU32LE(h, kOffTableCount);
    return rc;
}

void KVFileKR5Map::SetAxisCount(uint32_t count)
{
    SetHeaderU32(kOffAxisCount, count);
}

uint16_t KVFileKR5Map::GetAxisCount(uint32_t &count) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        count = GetU32LE(h, kOffAxisCount);
    return rc;
}

void KVFileKR5Map::SetDataCount(uint32_t count)
{
    SetHeaderU32(kOffDataCount, count);
}

uint16_t KVFileKR5Map::GetDataCount(uint32_t &count) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        count = GetU32LE(h, kOffDataCount);
    return rc;
}

bool KVFileKR5Map::IsMapFile() const
{
    uint32_t code = 0;
    // A container without a readable header fails at GetFormatCode, so it counts as no map file
    // even when its kind is 1.
    return GetKind() == kKind && GetFormatCode(code) == kOk && code == kFormatCode;
}

// ---- records ----

void KVFileKR5Map::SetRecord(uint32_t type, uint16_t index, std::span<const uint8_t> bytes)
{
    ReplaceSection(type, ZeroSectionName(), index, 0, bytes);
}

uint16_t KVFileKR5Map::GetRecord(uint32_t type, uint16_t index, std::span<uint8_t> record) const
{
    return ReadRecord(type, ZeroSectionName(), index, record);
}

uint16_t KVFileKR5Map::GetStoredLength(uint32_t type, uint16_t index, uint32_t &length) const
{
    // Reads the length without copying the record. The fixed-size getters fill a short record with
    // zeros, so a 100-byte axis looks the same there as a 196-byte one ending in zeros; only this
    // length tells them apart.
    const KVFileSection *s = Section(type, ZeroSectionName(), index);
    if (!s)
        return kSectionNotFound;
    length = s->Length();
    return kOk;
}

void KVFileKR5Map::SetTableHeader(std::span<const uint8_t, kTableHeaderSize> header, uint16_t table)
{
    SetRecord(kSecTableHeader, table, header);
}

uint16_t KVFileKR5Map::GetTableHeader(std::span<uint8_t, kTableHeaderSize> header, uint16_t table) const
{
    return GetRecord(kSecTableHeader, table, header);
}

void KVFileKR5Map::SetAxis(std::span<const uint8_t, kAxisSize> record, uint16_t axis, uint32_t length)
{
    // The clamp keeps first() within the span, since asking for more than it holds is undefined. A
    // length of 200 stores 196 bytes, and 0 stores a record with no bytes.
    SetRecord(kSecAxis, axis, record.first(std::min<size_t>(length, kAxisSize)));
}

uint16_t KVFileKR5Map::GetAxis(std::span<uint8_t, kAxisSize> record, uint16_t axis) const
{
    return GetRecord(kSecAxis, axis, record);
}

void KVFileKR5Map::SetTableData(std::span<const uint8_t, kTableDataSize> block, uint16_t number, uint32_t length)
{
    // The template argument is spelled out because length and the block size may differ in type,
    // which min cannot deduce. A length of 40000 is cut to 36864.
    SetRecord(kSecTableData, number, block.first(std::min<size_t>(length, kTableDataSize)));
}

uint16_t KVFileKR5Map::GetTableData(std::span<uint8_t, kTableDataSize> block, uint16_t number) const
{
    return GetRecord(kSecTableData, number, block);
}

void KVFileKR5Map::SetMapText(const std::string &text)
{
    WriteText(kSecMapText, text);
}

uint16_t KVFileKR5Map::GetMapText(std::string &text) const
{
    return ReadText(kSecMapText, text);
}

void KVFileKR5Map::SetChannelList(std::span<const uint8_t> entries)
{
    // The division drops a trailing partial entry: 20 bytes give a count of 3 and 18 bytes of
    // entries, 22 bytes in the section. Count and bytes must agree, because GetChannelList rejects
    // a count larger than what follows it.
    const size_t count = entries.size() / kChannelEntrySize;
    ByteWriter w;
    w.U32(static_cast<uint32_t>(count));
    w.Bytes(entries.first(count * kChannelEntrySize));
    SetRecord(kSecChannelList, 0, w.Data());
}

uint16_t KVFileKR5Map::GetChannelList(std::vector<uint8_t> &entries) const
{
    const KVFileSection *s = Section(kSecChannelList, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    ByteReader r(s->Data);
    const uint32_t count = r.U32();
    // The count must name entries that the section holds.
    if (!r.Ok() || count > r.Remaining() / kChannelEntrySize)
        return kLoadError;
    // The check above bounds the product by the bytes left, so it cannot overflow. Dividing there
    // matters where size_t has 32 bits: 715827883 entries times 6 would wrap to 2 and pass a
    // multiplied test. Bytes beyond the counted entries are ignored.
    entries = r.Vector(static_cast<size_t>(count) * kChannelEntrySize);
    return kOk;
}

// ---- offline tuning blocks ----

void KVFileKR5Map::SetTuneBlock13(const TuneBlock13 &block) { SetRecord(kSecTuneBlock13, 0, block); }
// The block's array type supplies the size of the span, so no length is passed. Blocks 14 and 16
// are both 20-byte arrays and thus one and the same type: the compiler won't notice if one is
// handed to the other's accessor.
uint16_t KVFileKR5Map::GetTuneBlock13(TuneBlock13 &block) const { return GetRecord(kSecTuneBlock13, 0, block); }
void KVFileKR5Map::SetTuneBlock14(const TuneBlock14 &block) { SetRecord(kSecTuneBlock14, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock14(TuneBlock14 &block) const { return GetRecord(kSecTuneBlock14, 0, block); }
void KVFileKR5Map::SetTuneBlock15(const TuneBlock15 &block) { SetRecord(kSecTuneBlock15, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock15(TuneBlock15 &block) const { return GetRecord(kSecTuneBlock15, 0, block); }
void KVFileKR5Map::SetTuneBlock16(const TuneBlock16 &block) { SetRecord(kSecTuneBlock16, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock16(TuneBlock16 &block) const { return GetRecord(kSecTuneBlock16, 0, block); }
void KVFileKR5Map::SetTuneBlock17(const TuneBlock17 &block) { SetRecord(kSecTuneBlock17, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock17(TuneBlock17 &block) const { return GetRecord(kSecTuneBlock17, 0, block); }
void KVFileKR5Map::SetTuneBlock18(const TuneBlock18 &block) { SetRecord(kSecTuneBlock18, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock18(TuneBlock18 &block) const { return GetRecord(kSecTuneBlock18, 0, block); }
void KVFileKR5Map::SetTuneBlock19(const TuneBlock19 &block) { SetRecord(kSecTuneBlock19, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock19(TuneBlock19 &block) const { return GetRecord(kSecTuneBlock19, 0, block); }
void KVFileKR5Map::SetTuneBlock72(const TuneBlock72 &block) { SetRecord(kSecTuneBlock72, 0, block); }
uint16_t KVFileKR5Map::GetTuneBlock72(TuneBlock72 &block) const { return GetRecord(kSecTuneBlock72, 0, block); }
void KVFileKR5Map::SetTuneBlock73(const TuneBlock73 &block) { SetRecord(kSecTuneBlock73, 0, block); }
// A stored block of another size is not told apart by the result here; a caller that cares asks
// GetStoredLength first.
uint16_t KVFileKR5Map::GetTuneBlock73(TuneBlock73 &block) const { return GetRecord(kSecTuneBlock73, 0, block); }
