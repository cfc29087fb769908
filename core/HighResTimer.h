#pragma once

#include <cstdint>
#include <functional>

// The core clock: a stopwatch over the steady clock, in milliseconds.
// Counts are in ticks of a counter whose frequency the constructor learns;
// a test can give a counter with frequency 0 to play a machine without one.
class HighResTimer {
public:
    struct Counter {
        std::function<int64_t()> now; // ticks
        int64_t frequency = 0;        // ticks per second; 0: no counter
    };

    HighResTimer();
    explicit HighResTimer(Counter counter);

    void Start();
    void Stop();
    void Reset();
    // (now - start) / frequency x 1000; 0 without a counter.
    double ElapsedMs() const;
    bool IsValid() const { return m_valid; }
    bool IsRunning() const { return m_running; }

private:
    Counter m_counter;
    int64_t m_startCount = 0;
    int64_t m_stopCount = 0;
    bool m_valid = false;
    bool m_running = false;
};
