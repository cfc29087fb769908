#include "platform/clock/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex &SourceMutex()
{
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
        std::lock_guard<std::mutex> guard(SourceMutex());
        if (TickSource())
            return TickSource()();
    }
    using namespace std::chrono;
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
std::atomic<uint32_t> g_sleepCeiling{0};
}

void Sleep(uint32_t ms)
{
    const uint32_t ceiling = g_sleepCeiling.load(std::memory_order_relaxed);
    if (ceiling != 0 && ms > ceiling)
        ms = ceiling;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleepCeiling(uint32_t ms) { g_sleepCeiling.store(ms, std::memory_order_relaxed); }
