/*
 * Exercises the recursive lock of ThreadSafe, its scope guard, and ThreadObject, which ties the
 * lock to a plug-in item. A plain Lock waits for the holder, while Lock with 1 as second argument
 * gives up; both refuse when IsValid is false. Since the owning thread may lock again, a probe for
 * a held or free lock has to come from another thread. A refused Lock takes nothing, so the probes
 * unlock only after success.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/ThreadObject.h"
#include "core/ThreadSafe.h"

namespace {

// Lock asks IsValid, so flipping `valid` makes the next Lock fail without a real owner behind the
// object.
class Guarded : public ThreadSafe {
public:
    bool valid = true;
    bool IsValid() override { return valid; }
};

// Runs `f` on another thread and returns its result.
template <class F> auto OnOtherThread(F f)
{
    // launch::async forces a separate thread, and get() waits for it, so the lambdas may capture
    // the test's locals by reference.
    return std::async(std::launch::async, f).get();
}

} // namespace

TEST(ThreadSafe, TryIsRefusedWhileAnotherThreadHoldsTheLock)
{
    Guarded g;
    ASSERT_TRUE(g.Lock("Test::Hold"));
    EXPECT_FALSE(OnOtherThread([&] { return g.Lock("Test::Try", 1); }));
    g.Unlock("Test::Hold");
    EXPECT_TRUE(OnOtherThread([&] {
        bool ok = g.Lock("Test::Try", 1);
        if (ok)
            g.Unlock("Test::Try");
        return ok;
    }));
}

TEST(ThreadSafe, InvalidObjectRefusesAndLeavesTheLockFree)
{
    Guarded g;
    g.valid = false;
    EXPECT_FALSE(g.Lock("Test::Wait"));
    EXPECT_FALSE(g.Lock("Test::Try", 1));
    g.valid = true;
    // Had the refused Lock kept the lock, another thread's try would fail.
    EXPECT_TRUE(OnOtherThread([&] {
        bool ok = g.Lock("Other", 1);
        if (ok)
            g.Unlock("Other");
        return ok;
    }));
}

TEST(ThreadSafe, RecursionOnOneThreadNeedsBothUnlocks)
{
    Guarded g;
    ASSERT_TRUE(g.Lock("Outer"));
    ASSERT_TRUE(g.Lock("Inner", 1));
    g.Unlock("Inner");
    EXPECT_FALSE(OnOtherThread([&] { return g.Lock("Other", 1); }));
    g.Unlock("Outer");
    EXPECT_TRUE(OnOtherThread([&] {
        bool ok = g.Lock("Other", 1);
        if (ok)
            g.Unlock("Other");
        return ok;
    }));
}

TEST(ThreadSafe, WaitingLockProceedsWhenTheHolderLeaves)
{
    Guarded g;
    ASSERT_TRUE(g.Lock("Holder"));
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (g.Lock("Waiter")) {
            got = true;
            g.Unlock("Waiter");
        }
    });
    // Gives the waiter time to reach Lock. The next check holds however slow that thread is,
    // because Holder still owns the lock; too short a sleep weakens the test but cannot make it
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got.load());
    g.Unlock("Holder");
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST(ThreadSafeGuard, ReleasesOnEveryPath)
{
    Guarded g;
    try {
        ThreadSafeGuard guard(g, "Test::Throw");
        ASSERT_TRUE(guard);
        // Unwinding destroys the guard before the handler runs, and that is what releases the
        // lock.
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(OnOtherThread([&] {
        ThreadSafeGuard guard(g, "Other", 1);
        return guard.Held();
    }));
}

TEST(ThreadObject, GuardsTheObjectWhileThePluginIsOpen)
{
    PluginItem item;
    item.open = 1;
    int first = 1, second = 2;
    int *slot1 = &first, *slot2 = &second;
    ThreadObject guard;
    guard.SetObject(&slot1);
    guard.SetObject(&slot2); // ignored: the first slot stays
    guard.SetItem(&item);

    int *got = nullptr;
    EXPECT_TRUE(guard.Get(got));
    EXPECT_EQ(got, &first);
    EXPECT_TRUE(guard.Lock("Test"));
    guard.Unlock("Test");

    // The guard keeps a pointer to the item, so closing the item is seen at the next call; Get
    // then also nulls its output.
    item.open = 0;
    EXPECT_FALSE(guard.Get(got));
    EXPECT_EQ(got, nullptr);
    EXPECT_FALSE(guard.Lock("Test"));
}

TEST(ThreadObject, WithoutItemIsInvalid)
{
    ThreadObject guard;
    EXPECT_FALSE(guard.IsValid());
    // A non-null marker that is not dereferenced, so the null found afterwards must come from Get.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_FALSE(guard.Get(p));
    EXPECT_EQ(p, nullptr);
}

TEST(ThreadObject, EveryCopyTakesTheItemsOneLock)
{
    // Copies used to keep locks of their own, so closing a plug-in did not wait
    // for a user on another thread that held a copy.
    PluginItem item;
    item.open = 1;
    ThreadObject original;
    original.SetItem(&item);
    ThreadObject copy;
    copy = original;
    ASSERT_TRUE(copy.Lock("Copy"));
    EXPECT_FALSE(OnOtherThread([&] { return original.Lock("Original", 1); }));

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        // This copy is made by construction, the one above by assignment; both must end at the
        // item's lock.
        ThreadObject closing(original);
        if (closing.Lock("PluginManager")) {
            item.open = 0;
            closed = true;
            closing.Unlock("PluginManager");
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(closed.load()); // waits for the holder
    copy.Unlock("Copy");
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_FALSE(copy.Lock("Copy")); // closed for every copy
    ThreadSafe &asBase = original;
    EXPECT_FALSE(asBase.Lock("Base", 1));
}
