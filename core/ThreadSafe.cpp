/*
 * Pairs the recursive lock with the validity test.
 */
#include "core/ThreadSafe.h"

bool ThreadSafe::Lock(std::string_view, uint16_t tryOnly)
{
    if (tryOnly) {
        if (!m_lock.try_lock())
            return false;
    } else {
        m_lock.lock();
    }
    // Tested only once locked, since validity may change during the wait.
    if (!IsValid()) {
        m_lock.unlock();
        return false;
    }
    return true;
}

bool ThreadSafe::Unlock(std::string_view)
{
    m_lock.unlock();
    return true;
}
