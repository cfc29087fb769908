#include "core/TGenericIDList.h"

uint16_t TGenericIDList::GetID(std::string_view name)
{
    uint32_t largest = 0;
    for (const Entry &e : m_entries) {
        if (e.name == name)
            return e.id;
        if (e.id > largest)
            largest = e.id;
    }
    uint32_t next = largest + 1;
    if (next < kFirstID)
        next = kFirstID;
    if (next > 0xFFFF)
        return 0;
    m_entries.push_back({std::string(name), static_cast<uint16_t>(next)});
    return static_cast<uint16_t>(next);
}
