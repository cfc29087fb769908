/*
 * Locks the item's lock in place of the inherited one and reaches the object through the slot.
 */
#include "core/ThreadObject.h"

void ThreadObject::SetObject(void **slot)
{
    // The first slot stays, even a null one.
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

bool ThreadObject::Lock(std::string_view, uint16_t tryOnly)
{
    if (!m_item)
        return false;
    if (tryOnly) {
        if (!m_item->lock.try_lock())
            return false;
    } else {
        m_item->lock.lock();
    }
    // Tested under the lock, because the item may have been closed during the wait.
    if (!IsValid()) {
        m_item->lock.unlock();
        return false;
    }
    return true;
}

bool ThreadObject::Unlock(std::string_view)
{
    if (m_item)
        m_item->lock.unlock();
    return true;
}
