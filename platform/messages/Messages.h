#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Window messages in the Windows shape the rest of the system uses, over Qt's
// event loop. A receiver owns a handle while it lives; posting to a handle is
// thread-safe and delivers on the user-interface thread in posting order.
// Handles are never reused, so a post to a destroyed receiver fails with
// ERROR_INVALID_WINDOW_HANDLE instead of reaching a newer one.

using UINT = uint32_t;
using DWORD = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
struct HWND__;
using HWND = HWND__ *;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816; // a full message queue
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr UINT WM_COPYDATA = 0x004A;
// A window's activation; the low word of wParam is the state.
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr WPARAM WA_ACTIVE = 1;
constexpr UINT WM_APP = 0x8000;

// The owned copy of data sent with WM_COPYDATA (tag and bytes).
struct COPYDATASTRUCT {
    uintptr_t dwData = 0;
    std::vector<uint8_t> data;
};

// One message as a receiver sees it. `data` carries an owned copy of whatever
// the message names (a path list, a text); never an address of the poster's
// memory.
struct WindowMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::any data;
};

// Error of the calling thread's last failed post or send.
DWORD GetLastError();
void SetLastError(DWORD error);

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::any data = {});

// Synchronous: runs the receiver's handler on the user-interface thread and
// returns its result; from another thread it waits for that. 0 with
// ERROR_INVALID_WINDOW_HANDLE when the receiver is gone.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::any data = {});

bool IsWindow(HWND window);

// Test hook: called for every post to a live handle; a non-zero answer makes
// the post fail with that error. An empty hook removes it.
using PostFailureHook = std::function<DWORD(HWND, UINT)>;
void SetPostFailureHook(PostFailureHook hook);

// For code that looks at events before their receiver does (application
// event filters): makes the posting thread's writes to a posted event
// visible to the thread sanitizer, as the receiver's own delivery does.
// Costs one atomic load; no effect on what the program does.
void TakeOverPostedEvent();

class ReceiverProxy;

// Base of every object that receives window messages. Construct and destroy
// on the user-interface thread.
class MessageReceiver {
public:
    using MessageFn = std::function<LRESULT(WindowMessage &)>;

    MessageReceiver();
    virtual ~MessageReceiver();
    MessageReceiver(const MessageReceiver &) = delete;
    MessageReceiver &operator=(const MessageReceiver &) = delete;

    HWND Handle() const { return m_handle; }

    // The message table: one handler per message number (a later entry for the
    // same number replaces the earlier), and ranges checked after single entries.
    void OnMessage(UINT message, MessageFn fn);
    void OnMessageRange(UINT first, UINT last, MessageFn fn);

    // Dispatches through the message table, then DefaultMessage for what the
    // table lacks. Called on the user-interface thread.
    virtual LRESULT WndProc(WindowMessage &msg);

protected:
    virtual LRESULT DefaultMessage(WindowMessage &msg) { return 0; }

    // Gives the handle up before the object goes (a window destroyed while its
    // object lives on); later posts fail with ERROR_INVALID_WINDOW_HANDLE.
    void DestroyHandle();

private:
    friend class ReceiverProxy;

    HWND m_handle = nullptr;
    ReceiverProxy *m_proxy = nullptr;
    std::map<UINT, MessageFn> m_table;
    struct Range {
        UINT first;
        UINT last;
        MessageFn fn;
    };
    std::vector<Range> m_ranges;
};
