#include "core/ThreadObject.h"

void ThreadObject::SetObject(void **slot)
{
    if (m_slotSet)
        return;
    m_slot = slot;
    m_slotSet = 1;
}

bool ThreadObject::Get(void *&object)
{
    if (m_item && m_item->open && m_slot) {
        object = *m_slot;
        return true;
    }
    object = nullptr;
    return false;
}
