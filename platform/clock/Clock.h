#pragma once

#include <cstdint>
#include <functional>

// Time sources of the system. Both can be replaced (tests make time virtual);
// an empty function restores the real clock.

// Milliseconds since an arbitrary start, as a 32-bit count that wraps (the
// tick count of device and window code).
uint32_t GetTickCount();

// The core clock: milliseconds on the steady clock, as a double.
double ClockMs();

void SetTickCountSource(std::function<uint32_t()> source);
void SetClockMsSource(std::function<double()> source);

// Sleeps the calling thread (milliseconds).
void Sleep(uint32_t ms);
