/*
 * Gives each receiver a numeric handle in a mutex-guarded table and carries messages to it as Qt
 * events. PostMessage looks the handle up and queues an event for the receiver's proxy;
 * SendMessage calls the proxy directly on the user-interface thread, and from another thread
 * queues an event and blocks on a future. Both paths meet in Dispatch, which calls WndProc to pick
 * a handler. Destruction removes the handle from the table before the proxy is detached, so later
 * lookups cannot find it.
 */
#include "platform/messages/Messages.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <unordered_map>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace {

const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentType = static_cast<QEvent::Type>(QEvent::registerEventType());

// A successful post or send leaves the old value in place, so it means something only after a
// failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, ReceiverProxy *> live;
    uintptr_t next = 0x10000; // never 0, never reused
    PostFailureHook hook;
};

Table &Handles()
{
    static Table table;
    return table;
}

// Qt hands a posted event to the receiving thread through its own futex
// locks, which the thread sanitizer cannot see. Every post bumps this
// counter (release) once its event is built and every delivery reads it
// (acquire) before touching the event, so the hand-over is one the
// sanitizer understands; it costs one atomic add a post.
std::atomic<uint64_t> g_handOvers{0};

void HandOver() { g_handOvers.fetch_add(1, std::memory_order_release); }
void TakeOver() { (void)g_handOvers.load(std::memory_order_acquire); }

class PostedEvent : public QEvent {
public:
    explicit PostedEvent(WindowMessage m) : QEvent(kPostedType), msg(std::move(m)) {}
    WindowMessage msg;
};

class SentEvent : public QEvent {
public:
    explicit SentEvent(WindowMessage m) : QEvent(kSentType), msg(std::move(m)) {}
    WindowMessage msg;
    // Destroying the event undelivered breaks this promise, which wakes the waiting sender with a
    // future_error.
    std::promise<LRESULT> result;
};

bool OnUiThread()
{
    // Without an application object the answer is false, so a send then takes the queued path.
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Lives on the user-interface thread and turns queued events into WndProc calls.
class ReceiverProxy : public QObject {
public:
    explicit ReceiverProxy(MessageReceiver *owner) : m_owner(owner)
    {
        if (auto *app = QCoreApplication::instance(); app && thread() != app->thread())
            moveToThread(app->thread());
    }

    MessageReceiver *m_owner;
    int m_dispatchDepth = 0;

    LRESULT Dispatch(WindowMessage &msg)
    {
        // Events still queued when DestroyHandle runs end here with 0 and never reach WndProc.
        if (!m_owner || !m_owner->m_handle)
            return 0;
        ++m_dispatchDepth;
        LRESULT r = 0;
        try {
            r = m_owner->WndProc(msg);
        } catch (...) {
            --m_dispatchDepth;
            throw;
        }
        // The handler may have deleted its receiver. The destructor then sees a depth above 0 and
        // defers the proxy's deletion, so this member still exists to be decremented.
        --m_dispatchDepth;
        return r;
    }

protected:
    bool event(QEvent *e) override
    {
        TakeOver();
        if (e->type() == kPostedType) {
            Dispatch(static_cast<PostedEvent *>(e)->msg);
            return true;
        }
        if (e->type() == kSentType) {
            auto *se = static_cast<SentEvent *>(e);
            se->result.set_value(Dispatch(se->msg));
            return true;
        }
        return QObject::event(e);
    }
};

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

void TakeOverPostedEvent() { TakeOver(); }

// The hook later runs inside PostMessage with the table mutex held, so it must not post, send or
// call IsWindow itself: the mutex is not recursive.
void SetPostFailureHook(PostFailureHook hook)
{
    std::lock_guard<std::mutex> guard(Handles().mutex);
    Handles().hook = std::move(hook);
}

bool IsWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(Handles().mutex);
    return Handles().live.count(reinterpret_cast<uintptr_t>(window)) != 0;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::any data)
{
    Table &t = Handles();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(window));
    if (it == t.live.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (t.hook) {
        if (DWORD err = t.hook(window, message)) {
            SetLastError(err);
            return false;
        }
    }
    // Posted under the table lock, so the proxy cannot be deleted in between;
    // Qt drops the event if the proxy goes before delivery.
    auto *event = new PostedEvent(WindowMessage{message, wParam, lParam, std::move(data)});
    HandOver();
    QCoreApplication::postEvent(it->second, event);
    return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::any data)
{
    WindowMessage msg{message, wParam, lParam, std::move(data)};
    std::future<LRESULT> future;
    {
        Table &t = Handles();
        std::unique_lock<std::mutex> guard(t.mutex);
        auto it = t.live.find(reinterpret_cast<uintptr_t>(window));
        if (it == t.live.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        ReceiverProxy *proxy = it->second;
        // Queuing and then waiting here would block the very thread that has to deliver the event.
        // The lock goes first because the handler may post or create receivers, which take it
        // again.
        if (OnUiThread()) {
            guard.unlock();
            return proxy->Dispatch(msg);
        }
        auto *event = new SentEvent(std::move(msg));
        future = event->result.get_future();
        HandOver();
        // High priority puts a send ahead of normal-priority posts already waiting, so sends and
        // posts do not keep a common order.
        QCoreApplication::postEvent(proxy, event, Qt::HighEventPriority);
    }
    // The wait starts after the table lock is released, since the handler may need that lock
    // before it can answer.
    try {
        return future.get();
    } catch (const std::future_error &) {
        // The receiver went before it handled the message.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
}

MessageReceiver::MessageReceiver()
{
    m_proxy = new ReceiverProxy(this);
    Table &t = Handles();
    std::lock_guard<std::mutex> guard(t.mutex);
    // The first receiver gets 0x10000, the next 0x10001; the handle is a number to look up, never
    // a pointer to follow.
    uintptr_t id = t.next++;
    t.live.emplace(id, m_proxy);
    m_handle = reinterpret_cast<HWND>(id);
}

MessageReceiver::~MessageReceiver()
{
    DestroyHandle();
    if (!m_proxy)
        return;
    m_proxy->m_owner = nullptr;
    if (m_proxy->m_dispatchDepth > 0)
        m_proxy->deleteLater(); // destroyed from inside its own handler
    else
        delete m_proxy;
    m_proxy = nullptr;
}

void MessageReceiver::DestroyHandle()
{
    if (!m_handle)
        return;
    Table &t = Handles();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.live.erase(reinterpret_cast<uintptr_t>(m_handle));
    m_handle = nullptr;
}

void MessageReceiver::OnMessage(UINT message, MessageFn fn) { m_table[message] = std::move(fn); }

void MessageReceiver::OnMessageRange(UINT first, UINT last, MessageFn fn)
{
    m_ranges.push_back(Range{first, last, std::move(fn)});
}

LRESULT MessageReceiver::WndProc(WindowMessage &msg)
{
    if (auto it = m_table.find(msg.message); it != m_table.end())
        return it->second(msg);
    // Both ends are included and the first registered match wins: with 0x8000 to 0x80FF added
    // before 0x8010 to 0x801F, message 0x8010 goes to the former.
    for (auto &r : m_ranges)
        if (msg.message >= r.first && msg.message <= r.last)
            return r.fn(msg);
    return DefaultMessage(msg);
}
