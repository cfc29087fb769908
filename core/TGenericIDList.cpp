/*
 * Looks a name up and numbers it if it is new.
 */
#include "core/TGenericIDList.h"

uint16_t TGenericIDList::GetID(std::string_view name)
{
    const std::string key(name);
    if (auto it = m_ids.find(key); it != m_ids.end())
        return it->second;
    uint32_t next = m_largest + 1;
    if (next < kFirstID)
        next = kFirstID;
    // Held in 32 bits, 0xFFFF + 1 is 0x10000 here and does not wrap to 0.
    if (next > 0xFFFF)
        return 0;
    m_ids.emplace(key, static_cast<uint16_t>(next));
    m_largest = next;
    return static_cast<uint16_t>(next);
}
