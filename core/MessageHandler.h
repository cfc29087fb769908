#pragma once

#include <any>
#include <cstdint>

#include "core/Array.h"
#include "core/ThreadSafe.h"
#include "platform/messages/Messages.h"

// A window whose posts failed with an invalid handle, and how often.
struct FailCount {
    HWND window = nullptr;
    int32_t failed = 0;
};

// The broadcaster of application messages: windows register once; a post goes
// to every registered window in registration order. A window whose posts fail
// with an invalid handle is dropped at its eleventh such failure. Callers on
// any thread; take the core's lock before this one.
class MessageHandler : public ThreadSafe {
public:
    MessageHandler() = default;

    bool RegisterWindow(HWND window);
    // Takes a window out of the receivers (a window that goes away); false
    // when it was not registered.
    bool UnregisterWindow(HWND window);
    // Always true. `data` is an owned copy handed to every receiver.
    bool PostMessageNow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, std::any data = {});

    int32_t WindowCount() const { return m_windows.Count(); }

private:
    int32_t FindFailure(HWND window) const;

    Array<void *> m_windows;
    Array<FailCount> m_failures;
};
