/*
 * Runs real threads with periods of a few milliseconds and watches them through atomic call
 * counters and captured trace lines. Things that must happen are polled for with a generous
 * deadline; things that must not happen are checked by reading a counter, pausing and reading it
 * again. In each test the counters and the trace capture are declared before the KVThreads object,
 * so they are destroyed after it and a callback still running at the end of a test never touches a
 * dead counter. Keep that order in new tests.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/KVThreads.h"
#include "platform/trace/Trace.h"
#include "tests/support/TestEnvironment.h"

using namespace std::chrono;

namespace {

// Polls every 2 ms and answers false once the deadline has passed. The condition is tested before
// the clock, so one that already holds returns at once, and it gets a last look after the final
// sleep.
bool WaitUntil(const std::function<bool()> &pred, int ms = 20000)
{
    const auto end = steady_clock::now() + milliseconds(ms);
    while (!pred()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// The count is atomic because the worker thread raises it while the test reads it. Tick answers
// true to keep its thread running; false would end it.
struct Counter {
    std::atomic<int> calls{0};
    bool Tick()
    {
        ++calls;
        return true;
    }
};

} // namespace

TEST(KVThreads, TracesStartAndStopWithNameAndId)
{
    TraceCapture trace;
    Counter counter;
    KVThreads threads;
    // Longer than 31 characters: only the first 31 are written.
    const std::string name = "FormHXRMain-Thread-with-a-very-long-name";
    uint32_t id = threads.AddThread(5, name, false, &Counter::Tick, &counter);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return counter.calls >= 2; }));
    threads.RemoveThread(id);
    EXPECT_EQ(threads.Count(), 0);
    // The cut falls just after "very-", so the expected line has two hyphens in a row before the
    // id.
    const std::string cut = name.substr(0, 31);
    EXPECT_TRUE(trace.Contains("Starting Thread: " + cut + "-" + std::to_string(id)));
    EXPECT_TRUE(trace.Contains("Stopping Thread: " + cut + "-" + std::to_string(id)));
}

TEST(KVThreads, StopWakesTheSleepAndReturnsWellWithinAPeriod)
{
    Counter counter;
    KVThreads threads;
    uint32_t id = threads.AddThread(5, "Stop", false, &Counter::Tick, &counter);
    ASSERT_TRUE(WaitUntil([&] { return counter.calls >= 1; }));
    // Into a long sleep: the short one in hand ends well within the pause.
    threads.SetPeriod(id, 60000);
    // Without this pause the stop might only interrupt the 5 ms sleep, and the test would prove
    // nothing about the long one.
    std::this_thread::sleep_for(milliseconds(300));
    const auto start = steady_clock::now();
    threads.RemoveThread(id);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // The thread is woken from its sleep, so the stop does not wait out a
    // period; a long period leaves a bound no loaded machine comes near.
    EXPECT_LT(took, 10000);
    const int after = counter.calls;
    std::this_thread::sleep_for(milliseconds(120));
    EXPECT_EQ(counter.calls, after); // joined: no more calls
}

TEST(KVThreads, CallbackAnsweringFalseEndsItsThreadAndKeepsTheItem)
{
    TraceCapture trace;
    std::atomic<int> calls{0};
    KVThreads threads;
    // Calls one and two answer true, the third answers false and ends the thread.
    uint32_t id = threads.AddThread(5, "Once", false, [&] { return ++calls < 3; });
    // Waits for the trace line, not for the count: the count reaches 3 while the callback is still
    // running.
    ASSERT_TRUE(WaitUntil([&] { return trace.CountStartingWith("Stopping Thread: Once-") == 1; }));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(calls, 3);
    KVThreadItem *item = threads.FindThread(id);
    ASSERT_NE(item, nullptr);
    // The thread is gone but its item still counts until RemoveThread takes it out.
    EXPECT_FALSE(item->HasHandle());
    EXPECT_EQ(threads.Count(), 1);
    threads.RemoveThread(id);
    EXPECT_EQ(threads.Count(), 0);
}

TEST(KVThreads, ThrowingCallbackIsTracedAndTheThreadGoesOn)
{
    TraceCapture trace;
    std::atomic<int> calls{0};
    KVThreads threads;
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit a callback that answers bool.
    uint32_t id = threads.AddThread(2, "Thrower", false, [&]() -> bool {
        ++calls;
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(WaitUntil([&] { return calls >= 4; }));
    threads.RemoveThread(id);
    // Compared only after the removal, when the count can no longer move: one error line for each
    // call that threw.
    EXPECT_EQ(trace.CountStartingWith("Error in KVThreadUpdate - Thrower"), calls.load());
    EXPECT_EQ(trace.CountStartingWith("Stopping Thread: Thrower-"), 1);
}

TEST(KVThreads, SuspendAndResume)
{
    Counter counter;
    KVThreads threads;
    uint32_t id = threads.AddThread(2, "Suspend", false, &Counter::Tick, &counter);
    ASSERT_TRUE(WaitUntil([&] { return counter.calls >= 2; }));
    EXPECT_EQ(threads.SuspendThread(id, true), 1);
    EXPECT_EQ(threads.SuspendThread(id, true), 1); // twice suspends once
    EXPECT_TRUE(threads.FindThread(id)->IsSuspended());
    // A cycle in flight may finish (generously: a busy host may hold its
    // thread a while).
    std::this_thread::sleep_for(milliseconds(200));
    const int frozen = counter.calls;
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(counter.calls, frozen);
    threads.SuspendThread(id, false); // one resume is enough
    // Needs at least three new calls, so a single late cycle cannot pass for a resumed thread.
    EXPECT_TRUE(WaitUntil([&] { return counter.calls > frozen + 2; }));
    // Stopping a suspended thread still joins it.
    threads.SuspendAll(true);
    threads.StopAll();
    EXPECT_EQ(threads.Count(), 0);
}

TEST(KVThreads, StartSuspendedWaitsForResume)
{
    TraceCapture trace;
    Counter counter;
    KVThreads threads;
    uint32_t id = threads.AddThread(2, "Later", true, &Counter::Tick, &counter);
    std::this_thread::sleep_for(milliseconds(40));
    EXPECT_EQ(counter.calls, 0);
    // The start line is missing as well as the calls, so adding a suspended thread does not write
    // it.
    EXPECT_EQ(trace.CountStartingWith("Starting Thread: Later-"), 0);
    threads.SuspendAll(false);
    EXPECT_TRUE(WaitUntil([&] { return counter.calls >= 1; }));
    threads.RemoveThread(id);
}

TEST(KVThreads, SetPeriodTakesEffectAtTheNextSleep)
{
    std::atomic<int> calls{0};
    KVThreads threads;
    uint32_t id = threads.AddThread(5, "Period", false, [&] {
        ++calls;
        return true;
    });
    ASSERT_TRUE(WaitUntil([&] { return calls >= 1; }));
    threads.SetPeriod(id, 60000);
    EXPECT_EQ(threads.FindThread(id)->Period(), 60000u);
    // At most one short sleep is left; a busy host may stretch it, so it is
    // given far more than its 5 ms.
    std::this_thread::sleep_for(milliseconds(300));
    // From here the 5 ms period would give dozens of calls within the next pause, while the 60
    // second one gives none.
    const int settled = calls;
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(calls, settled);
    threads.RemoveThread(id); // wakes the long sleep at once
}

TEST(KVThreads, RemovingAnUnknownIdDoesNothing)
{
    Counter counter;
    KVThreads threads;
    uint32_t id = threads.AddThread(5, "Known", false, &Counter::Tick, &counter);
    // Only one thread was added, so this id belongs to none; 0 is what the first test takes for a
    // failed add.
    threads.RemoveThread(id + 1000);
    threads.RemoveThread(0);
    EXPECT_EQ(threads.Count(), 1);
    EXPECT_NE(threads.FindThread(id), nullptr);
}

TEST(KVThreads, DestructorStopsEveryThread)
{
    Counter a, b;
    {
        KVThreads threads;
        threads.AddThread(3, "A", false, &Counter::Tick, &a);
        // Added suspended and never resumed, so the destructor has to end a thread that has not
        // made a single call. The counters live outside the inner scope so they can be read after
        // it.
        threads.AddThread(3, "B", true, &Counter::Tick, &b);
        ASSERT_TRUE(WaitUntil([&] { return a.calls >= 1; }));
    }
    const int after = a.calls;
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(a.calls, after);
    EXPECT_EQ(b.calls, 0);
}
