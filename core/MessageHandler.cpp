/*
 * Keeps the registered windows and, beside them, failure records for those whose handles proved
 * invalid. Registering, unregistering and posting each hold the object's own guard throughout, so
 * the two lists change together. A post walks the windows by index and may remove one on the way.
 */
#include "core/MessageHandler.h"

namespace {
constexpr int32_t kDropAtCount = 10;
}

bool MessageHandler::RegisterWindow(HWND window)
{
    ThreadSafeGuard guard(*this, "MessageHandler::RegisterWindow");
    for (int32_t i = 0; i < m_windows.Count(); ++i)
        if (m_windows.Get(i) == window)
            return false;
    return m_windows.Add(window) >= 0;
}

bool MessageHandler::UnregisterWindow(HWND window)
{
    ThreadSafeGuard guard(*this, "MessageHandler::UnregisterWindow");
    // The failure record goes too, so the same handle registered later starts without old
    // failures.
    const int32_t failure = FindFailure(window);
    if (failure >= 0)
        m_failures.RemoveAt(failure);
    for (int32_t i = 0; i < m_windows.Count(); ++i) {
        if (m_windows.Get(i) == window) {
            m_windows.RemoveAt(i);
            return true;
        }
    }
    return false;
}

int32_t MessageHandler::FindFailure(HWND window) const
{
    for (int32_t i = 0; i < m_failures.Count(); ++i)
        if (m_failures.Get(i).window == window)
            return i;
    return -1;
}

bool MessageHandler::PostMessageNow(UINT message, WPARAM wParam, LPARAM lParam, std::any data)
{
    ThreadSafeGuard guard(*this, "MessageHandler::PostMessageNow");
    int32_t i = 0;
    while (i < m_windows.Count()) {
        HWND window = static_cast<HWND>(m_windows.Get(i));
        // Other errors leave the window registered and uncounted. A successful post does not reset
        // an earlier count.
        if (PostMessage(window, message, wParam, lParam, data) || GetLastError() != ERROR_INVALID_WINDOW_HANDLE) {
            ++i;
            continue;
        }
        int32_t f = FindFailure(window);
        if (f < 0) {
            // The first failure is stored as 0, so the second makes it 1 and the eleventh reaches
            // kDropAtCount.
            m_failures.Add(FailCount{window, 0});
            ++i;
            continue;
        }
        FailCount count = m_failures.Get(f);
        ++count.failed;
        if (count.failed >= kDropAtCount) {
            m_windows.RemoveAt(i);
            m_failures.RemoveAt(f);
            continue; // the window that followed is now at i
        }
        m_failures.Set(f, count);
        ++i;
    }
    return true;
}
