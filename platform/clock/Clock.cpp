/*
 * Reads time from replaceable sources and makes the waits, with or without a running event loop.
 * One mutex guards both replacement functions, while the sleep ceiling and the two counters are
 * atomics, so any thread may read them. A wait on the application's thread runs a local loop and
 * raises the wait count meanwhile; on other threads it falls back to a plain sleep. Living
 * EventSlices objects switch on the event runs between device requests.
 */
#include "platform/clock/Clock.h"
#include "platform/clock/EventSlices.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

std::mutex &SourceMutex()
{
    // Built on first use, so a call during another file's static initialisation finds it ready.
    static std::mutex m;
    return m;
}
std::function<uint32_t()> &TickSource()
{
    static std::function<uint32_t()> f;
    return f;
}
std::function<double()> &MsSource()
{
    static std::function<double()> f;
    return f;
}

double SteadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

uint32_t GetTickCount()
{
    {
        // The lock is held while the source runs, so a source must not call back into these clock
        // functions: the mutex is not recursive.
        std::lock_guard<std::mutex> guard(SourceMutex());
        if (TickSource())
            return TickSource()();
    }
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double ClockMs()
{
    {
        std::lock_guard<std::mutex> guard(SourceMutex());
        if (MsSource())
            return MsSource()();
    }
    return SteadyMs();
}

void SetTickCountSource(std::function<uint32_t()> source)
{
    std::lock_guard<std::mutex> guard(SourceMutex());
    TickSource() = std::move(source);
}

void SetClockMsSource(std::function<double()> source)
{
    std::lock_guard<std::mutex> guard(SourceMutex());
    MsSource() = std::move(source);
}

namespace {
// Microseconds; 0: no ceiling.
std::atomic<uint32_t> g_sleepCeilingUs{0};
std::atomic<int> g_eventWaits{0};
}

void Sleep(uint32_t ms)
{
    const uint32_t ceilingUs = g_sleepCeilingUs.load(std::memory_order_relaxed);
    // Widened before multiplying, since ms * 1000 passes 32 bits from 4294968 ms on.
    if (ceilingUs != 0 && static_cast<uint64_t>(ms) * 1000 > ceilingUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(ceilingUs));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SleepProcessingEvents(uint32_t ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        Sleep(ms);
        return;
    }
    // The event loop's timer counts whole milliseconds: a finer ceiling
    // waits one.
    const uint32_t ceilingUs = g_sleepCeilingUs.load(std::memory_order_relaxed);
    // A ceiling of 500 us divides to 0, which would mean no ceiling; the maximum makes it 1 ms.
    const uint32_t ceiling = ceilingUs == 0 ? 0 : std::max<uint32_t>(1, ceilingUs / 1000);
    if (ceiling != 0 && ms > ceiling)
        ms = ceiling;
    if (ms == 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    ++g_eventWaits;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    --g_eventWaits;
}

namespace {
std::atomic<int> g_eventSlices{0};
}

// A count rather than a flag, so overlapping objects keep the slices on until the last one goes.
EventSlices::EventSlices() { ++g_eventSlices; }
EventSlices::~EventSlices() { --g_eventSlices; }

bool EventSlicesHere()
{
    if (g_eventSlices.load(std::memory_order_relaxed) == 0)
        return false;
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void LetEventsRunIfDue()
{
    if (g_eventSlices.load(std::memory_order_relaxed) == 0)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Only the user-interface thread reads and writes it.
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(kEventSliceMs))
        return;
    ++g_eventWaits;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --g_eventWaits;
    // Taken after the events ran, so their own duration does not use up the next interval.
    last = std::chrono::steady_clock::now();
}

int EventWaitsRunning() { return g_eventWaits.load(std::memory_order_relaxed); }

void SetSleepCeiling(uint32_t ms)
{
    // Saturates instead of wrapping: 5000000 ms gives 4294967295 us, not a far shorter cap.
    SetSleepCeilingMicroseconds(static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(ms) * 1000, UINT32_MAX)));
}

void SetSleepCeilingMicroseconds(uint32_t us) { g_sleepCeilingUs.store(us, std::memory_order_relaxed); }
