#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/KVList.h"
#include "core/ThreadSafe.h"

// One periodic worker thread: it sleeps for its period, calls its callback and
// goes on until it is stopped or the callback answers false. Suspending and
// stopping are cooperative: the thread waits at its sleep point, and stopping
// wakes it and joins it. Owned by its KVThreads registry.
class KVThreadItem {
public:
    using Callback = std::function<bool()>;

    KVThreadItem(uint32_t periodMs, std::string name, bool startSuspended, Callback callback);
    ~KVThreadItem();
    KVThreadItem(const KVThreadItem &) = delete;
    KVThreadItem &operator=(const KVThreadItem &) = delete;

    const std::string &Name() const { return m_name; }
    uint32_t ThreadId() const { return m_threadId; }
    uint32_t Period() const { return m_period.load(); }
    // False once the thread was stopped or its callback answered false.
    bool HasHandle() const { return m_hasHandle.load(); }
    bool IsRunning() const { return m_running.load(); }
    bool IsSuspended() const { return m_suspended.load(); }
    // Cycles whose callback was called (tests and diagnostics).
    uint64_t Cycles() const { return m_cycles.load(); }

private:
    friend class KVThreads;

    bool Start();
    void Stop();
    bool Suspend(bool suspend);
    void SetPeriod(uint32_t ms);
    void Run();
    bool OnOwnThread() const;

    std::string m_name;
    uint32_t m_threadId = 0;
    Callback m_callback;
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_period;
    std::atomic<bool> m_suspended;
    std::atomic<bool> m_hasHandle{false};
    std::atomic<uint64_t> m_cycles{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// A registry of periodic worker threads, one thread per item. Its operations
// do not take its lock: an owner changes its registry from one thread.
class KVThreads : public ThreadSafe {
public:
    KVThreads() = default;
    ~KVThreads() override;

    // Starts a thread calling `callback`; its id, or 0 when it can't be created.
    uint32_t AddThread(uint32_t periodMs, std::string name, bool startSuspended, KVThreadItem::Callback callback);
    template <class C> uint32_t AddThread(uint32_t periodMs, std::string name, bool startSuspended, bool (C::*method)(), C *object)
    {
        return AddThread(periodMs, std::move(name), startSuspended, [method, object]() { return (object->*method)(); });
    }

    // Lists and starts an item the caller built; false (item deleted) when the
    // thread can't be created.
    bool StartThread(KVThreadItem *item);
    // Stops and joins the item's thread; the item stays listed.
    void StopThread(KVThreadItem *item);
    void RemoveThread(uint32_t id);
    void StopAll();
    void SetPeriod(uint32_t id, uint32_t ms);
    int32_t SuspendThread(uint32_t id, bool suspend);
    int32_t SuspendAll(bool suspend);

    KVThreadItem *FindThread(uint32_t id);
    int32_t Count() const { return m_items.Count(); }

private:
    KVListT<KVThreadItem> m_items;
};
