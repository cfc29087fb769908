/*
 * Turns tick differences from a replaceable counter into milliseconds; a counter without a
 * frequency or a function makes readings 0.
 */
#include "core/HighResTimer.h"

#include <chrono>

HighResTimer::HighResTimer()
    : HighResTimer(Counter{[] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
                           static_cast<int64_t>(std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num)})
{
}

// The validity test reads m_counter, not the moved-from parameter, so m_counter must stay declared
// before m_valid.
HighResTimer::HighResTimer(Counter counter) : m_counter(std::move(counter)), m_valid(m_counter.frequency > 0 && m_counter.now) {}

void HighResTimer::Start()
{
    m_startCount = m_valid ? m_counter.now() : 0;
    m_running = true;
}

void HighResTimer::Stop()
{
    m_stopCount = m_valid ? m_counter.now() : 0;
    m_running = false;
}

void HighResTimer::Reset()
{
    m_startCount = 0;
    m_stopCount = 0;
    m_running = false;
}

double HighResTimer::ElapsedMs() const
{
    if (!m_valid)
        return 0.0;
    // At 1,000,000,000 ticks per second, 2,500,000 ticks give 2.5 ms.
    return static_cast<double>(m_counter.now() - m_startCount) / static_cast<double>(m_counter.frequency) * 1000.0;
}
