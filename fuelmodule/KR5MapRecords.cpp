/*
 * Converts the map's fixed-layout records between raw bytes and fields. Table headers, axes and
 * cell data accept a short record, taking its missing tail as zeros, and refuse an oversized one;
 * a channel entry instead needs its full size and ignores what follows. Each reader takes fields
 * in the order its writer emits them, so the two must change together.
 */
#include "fuelmodule/KR5MapRecords.h"

#include <algorithm>

#include "platform/bytes/Bytes.h"

namespace {

// Copies a stored record into a zero-filled buffer of the record's size.
template <size_t N> bool Padded(std::span<const uint8_t> bytes, std::array<uint8_t, N> &out)
{
    if (bytes.size() > N)
        return false;
    out.fill(0);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

bool WritePrefix(ByteWriter &out, std::span<const uint8_t> record, size_t length)
{
    // Checked before anything is appended, so a refused length leaves the writer as it was.
    if (length > record.size())
        return false;
    out.Bytes(record.data(), length);
    return true;
}

} // namespace

bool KR5TableHeader::Read(std::span<const uint8_t> bytes)
{
    std::array<uint8_t, kSize> buf;
    // An oversized record returns here with the old fields intact. A 10-byte one fills the four
    // single-byte fields, xAxisAddress and the first two bytes of yAxisAddress.
    if (!Padded(bytes, buf))
        return false;
    ByteReader r(buf);
    flags = r.U8();
    kind = r.U8();
    subKind = r.U8();
    valueChannel = r.U8();
    xAxisAddress = r.U32();
    yAxisAddress = r.U32();
    dataAddress = r.U32();
    return r.Ok();
}

void KR5TableHeader::Write(ByteWriter &out) const
{
    out.U8(flags);
    out.U8(kind);
    out.U8(subKind);
    out.U8(valueChannel);
    out.U32(xAxisAddress);
    out.U32(yAxisAddress);
    out.U32(dataAddress);
}

std::array<uint8_t, KR5TableHeader::kSize> KR5TableHeader::ToBytes() const
{
    ByteWriter w;
    Write(w);
    std::array<uint8_t, kSize> out{};
    // Copies exactly kSize bytes, so Write must emit at least that many: 4 single bytes plus 3
    // four-byte addresses make 16.
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

bool axisInfo_t::Read(std::span<const uint8_t> bytes)
{
    std::array<uint8_t, kSize> buf;
    if (!Padded(bytes, buf))
        return false;
    ByteReader r(buf);
    count = r.U8();
    channelId = r.U8();
    reserved = r.U16();
    r.Bytes(values.data(), values.size());
    return r.Ok();
}

std::array<uint8_t, axisInfo_t::kSize> axisInfo_t::ToBytes() const
{
    ByteWriter w;
    w.U8(count);
    w.U8(channelId);
    w.U16(reserved);
    w.Bytes(values.data(), values.size());
    std::array<uint8_t, kSize> out{};
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

bool axisInfo_t::Write(ByteWriter &out, size_t length) const
{
    // The full record is built first, then cut: length 14 keeps the 4 leading bytes and 10 bytes
    // of values.
    const auto bytes = ToBytes();
    return WritePrefix(out, bytes, length);
}

bool tableData_t::Read(std::span<const uint8_t> bytes)
{
    if (bytes.size() > kSize)
        return false;
    std::copy(bytes.begin(), bytes.end(), cells.begin());
    // Clears cells left from earlier contents when the new block is shorter.
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(bytes.size()), cells.end(), 0);
    return true;
}

bool tableData_t::Write(ByteWriter &out, size_t length) const
{
    return WritePrefix(out, cells, length);
}

bool ChannelListEntry::Read(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kSize)
        return false;
    ByteReader r(bytes.first(kSize));
    // Read into locals so that a failed read leaves the entry unchanged.
    const uint16_t newId = r.U16();
    const uint32_t newCode = r.U32();
    if (!r.Ok())
        return false;
    id = newId;
    code = newCode;
    return true;
}

void ChannelListEntry::Write(ByteWriter &out) const
{
    out.U16(id);
    out.U32(code);
}
