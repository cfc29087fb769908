/*
 * Runs callbacks periodically, each on a thread of its own, and keeps the items in a list. Start
 * launches Run, which sleeps for the period, waits out a suspension and calls the callback, until
 * Stop clears m_running or the callback answers false. The run and suspend flags change under
 * m_wakeMutex once the thread exists, and m_wake then wakes the sleeper. A thread cannot join
 * itself, so stopping from its own callback only requests the end, and the item stays listed for a
 * later join.
 */
#include "core/KVThreads.h"

#include <chrono>
#include <system_error>

#include "platform/trace/ThreadName.h"
#include "platform/trace/Trace.h"

namespace {

std::atomic<uint32_t> g_nextThreadId{1};

// The name is cut to 31 characters so that the id after it stays visible.
std::string ThreadLine(const char *prefix, const std::string &name, uint32_t id)
{
    std::string line = prefix;
    line += name.substr(0, 31);
    line += "-";
    line += std::to_string(id);
    if (line.size() > 127)
        line.resize(127);
    return line;
}

} // namespace

KVThreadItem::KVThreadItem(uint32_t periodMs, std::string name, bool startSuspended, Callback callback)
    : m_name(std::move(name)), m_callback(std::move(callback)), m_period(periodMs), m_suspended(startSuspended)
{
}

KVThreadItem::~KVThreadItem() { Stop(); }

bool KVThreadItem::OnOwnThread() const { return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id(); }

bool KVThreadItem::Start()
{
    m_threadId = g_nextThreadId.fetch_add(1);
    // 0 means "no thread" to AddThread and FindThread, so it is skipped when the counter wraps.
    if (m_threadId == 0)
        m_threadId = g_nextThreadId.fetch_add(1);
    // Must precede the thread's creation: Run returns at once when it finds m_running false.
    m_running = true;
    m_hasHandle = true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
        m_running = false;
        m_hasHandle = false;
        m_threadId = 0;
        return false;
    }
    return true;
}

void KVThreadItem::Run()
{
    NameThisThread(m_name);
    {
        // A thread created suspended starts only when resumed.
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // Testing m_running too lets Stop end a thread that was never resumed.
        m_wake.wait(lock, [this] { return !m_suspended.load() || !m_running.load(); });
    }
    if (!m_running.load())
        return;
    Trace(ThreadLine("Starting Thread: ", m_name, m_threadId));
    bool result = true;
    while (m_running.load() && result) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            // The period is read once per cycle, so a change by SetPeriod counts from the next
            // sleep. The first callback comes after one full period.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_period.load());
            // Suspend also notifies m_wake, but this condition looks at m_running alone, so
            // suspending or resuming does not shorten the period.
            m_wake.wait_until(lock, until, [this] { return !m_running.load(); });
            // If the period ran out during the suspension, the callback follows right after
            // resuming.
            m_wake.wait(lock, [this] { return !m_suspended.load() || !m_running.load(); });
        }
        if (!m_running.load())
            break;
        try {
            // When the callback throws, result keeps its true, so the thread goes on with the next
            // cycle, and the failed one still counts in m_cycles.
            result = m_callback();
        } catch (...) {
            Trace("Error in KVThreadUpdate - " + m_name);
        }
        ++m_cycles;
        // The thread ends by itself here while m_running stays true; it still has to be joined
        // through Stop.
        if (!result)
            m_hasHandle = false;
    }
    Trace(ThreadLine("Stopping Thread: ", m_name, m_threadId));
}

void KVThreadItem::Stop()
{
    {
        // Taking the mutex keeps the change from falling between the sleeper's check and its wait,
        // where the notification would be lost.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (!m_thread.joinable())
        return;
    if (OnOwnThread()) {
        // Asked from its own callback: it ends after this cycle; the owner joins later.
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    m_thread.join();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Slow stops are traced: with a period of 1000 ms, those above 2 * 1000 + 1500 = 3500 ms.
    if (tookMs > static_cast<long long>(2 * m_period.load()) + 1500)
        Trace("Thread stop took " + std::to_string(tookMs) + " ms: " + m_name);
    m_hasHandle = false;
    // From here on FindThread no longer finds the item, although it may still be listed.
    m_threadId = 0;
}

bool KVThreadItem::Suspend(bool suspend)
{
    // Refused for a thread that was never started, was joined, or whose callback answered false.
    if (!m_thread.joinable() || !m_hasHandle.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_suspended = suspend;
    }
    m_wake.notify_all();
    return true;
}

void KVThreadItem::SetPeriod(uint32_t ms) { m_period = ms; }

KVThreads::~KVThreads()
{
    StopAll();
    m_items.Clear(true);
}

uint32_t KVThreads::AddThread(uint32_t periodMs, std::string name, bool startSuspended, KVThreadItem::Callback callback)
{
    auto *item = new KVThreadItem(periodMs, std::move(name), startSuspended, std::move(callback));
    if (!StartThread(item))
        return 0;
    return item->ThreadId();
}

bool KVThreads::StartThread(KVThreadItem *item)
{
    // Takes ownership in either case: after a failure the item is gone and the caller's pointer
    // must not be used.
    if (!item->Start()) {
        delete item;
        return false;
    }
    m_items.Add(item);
    return true;
}

void KVThreads::StopThread(KVThreadItem *item)
{
    if (item)
        item->Stop();
}

KVThreadItem *KVThreads::FindThread(uint32_t id)
{
    if (id == 0)
        return nullptr;
    // The walk moves the list's shared cursor, so it must not run inside another walk of the same
    // list.
    for (KVThreadItem *item = m_items.First(); item; item = m_items.Next())
        if (item->ThreadId() == id)
            return item;
    return nullptr;
}

void KVThreads::RemoveThread(uint32_t id)
{
    KVThreadItem *item = FindThread(id);
    if (!item)
        return;
    // Deleting the item here would destroy the callback while it runs. Stop leaves the id in place
    // on this path, so a later call from another thread can still remove the item.
    if (item->OnOwnThread()) {
        Trace("KVThreads::RemoveThread refused from the thread's own callback: " + item->Name());
        item->Stop();
        return;
    }
    item->Stop();
    // Searched by pointer, because Stop has reset the id; Find sets the cursor that RemoveCurrent
    // uses.
    if (m_items.Find(item))
        m_items.RemoveCurrent();
    delete item;
}

void KVThreads::StopAll()
{
    const int32_t n = m_items.Count();
    for (int32_t i = 0; i < n; ++i) {
        // Each pass removes the head, so the next item is again the first one.
        KVThreadItem *item = m_items.PeekFirst();
        if (!item)
            break;
        if (item->OnOwnThread()) {
            Trace("KVThreads::StopAll refused from a thread's own callback: " + item->Name());
            item->Stop();
            return;
        }
        item->Stop();
        delete m_items.RemoveFirst();
    }
}

void KVThreads::SetPeriod(uint32_t id, uint32_t ms)
{
    if (KVThreadItem *item = FindThread(id))
        item->SetPeriod(ms);
}

int32_t KVThreads::SuspendThread(uint32_t id, bool suspend)
{
    if (KVThreadItem *item = FindThread(id)) {
        if (suspend && !item->IsSuspended())
            item->Suspend(true);
        else if (!suspend)
            item->Suspend(false);
    }
    // The number of listed threads, whether or not the id was found.
    return m_items.Count();
}

int32_t KVThreads::SuspendAll(bool suspend)
{
    for (KVThreadItem *item = m_items.First(); item; item = m_items.Next()) {
        if (suspend && !item->IsSuspended())
            item->Suspend(true);
        else if (!suspend)
            item->Suspend(false);
    }
    return m_items.Count();
}
