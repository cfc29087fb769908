/*
 * Keeps channel ids and codes in a plain vector and searches it from the front, so the first of
 * several equal entries wins. Failed searches return sentinels.
 */
#include "fuelmodule/ChannelList.h"

#include "fuelmodule/ChannelCatalogue.h"
#include "platform/bytes/Bytes.h"

int32_t ChannelList::IndexOfCode(uint32_t code) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].code == code)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ChannelList::IndexOfId(uint8_t id) const
{
    // Entry ids are wider than the 8-bit argument, so an entry with an id above 255 is not found
    // here.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint8_t ChannelList::IdOfCode(uint32_t code) const
{
    for (const auto &e : m_entries) {
        if ((e.code & ~kCodeFlag) == (code & ~kCodeFlag))
            return static_cast<uint8_t>(e.id & 0xFF);
    }
    return kNoId;
}

uint32_t ChannelList::CodeOfId(uint8_t id) const
{
    for (const auto &e : m_entries) {
        if (e.id == id)
            return e.code;
    }
    return kNoCode;
}

std::string ChannelList::LongNameOfId(uint8_t id) const
{
    // An unknown id becomes kNoCode, whose kind is not in the catalogue, and so gives the name of
    // the invalid row.
    return GetChannelLongName(CodeOfId(id));
}

void ChannelList::Add(uint32_t code, uint16_t id)
{
    m_entries.push_back({id, code});
}

void ChannelList::RemoveAt(int32_t index)
{
    if (index >= 0 && index < Count())
        m_entries.erase(m_entries.begin() + index);
}

void ChannelList::Write(ByteWriter &out) const
{
    out.U32(static_cast<uint32_t>(m_entries.size()));
    for (const auto &e : m_entries)
        e.Write(out);
}

bool ChannelList::Read(std::span<const uint8_t> bytes)
{
    ByteReader r(bytes);
    const uint32_t count = r.U32();
    // Dividing avoids the overflow that count times entry size could have: three entries need 18
    // bytes after the count.
    if (!r.Ok() || count > r.Remaining() / ChannelListEntry::kSize)
        return false;
    std::vector<ChannelListEntry> entries(count);
    for (auto &e : entries) {
        if (!e.Read(r.View(ChannelListEntry::kSize)))
            return false;
    }
    // Replaced only after every entry was read, so a failure keeps the old list.
    m_entries = std::move(entries);
    return true;
}

void ChannelList::SetIdAt(int32_t index, uint16_t id)
{
    if (index >= 0 && static_cast<size_t>(index) < m_entries.size())
        m_entries[static_cast<size_t>(index)].id = id;
}
