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

// Whether the 32-bit tick count `now` has reached `deadline`. Compared by the
// signed difference, so a deadline set shortly before the count wraps is still
// reached shortly after it (valid while the two lie within 24 days).
inline bool TickReached(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) >= 0;
}

// Sleeps the calling thread (milliseconds), at most the ceiling when one is set.
void Sleep(uint32_t ms);
// The same wait, but on the user-interface thread the windows keep painting
// meanwhile: timers, posted messages and window-system events other than
// user input run in a local event loop (user input waits until it ends).
// Elsewhere, or without an application object, it is Sleep. For settle
// times and pauses of device code that the user-interface thread runs.
void SleepProcessingEvents(uint32_t ms);
// Between the requests of a device exchange that the user-interface thread
// makes during a device scan (platform/clock/EventSlices.h): when the events
// last ran through here more than kEventSliceMs ago, the pending ones other
// than user input run now, so the window keeps painting through the scan's
// connects. Counts as a SleepProcessingEvents while it runs. Elsewhere, and
// outside a scan, it does nothing.
constexpr uint32_t kEventSliceMs = 20;
void LetEventsRunIfDue();
// True on the user-interface thread while an EventSlices lives: there a wait
// (for a device's request lock held by its task) should let events run by
// LetEventsRunIfDue instead of blocking.
bool EventSlicesHere();
// How many SleepProcessingEvents are waiting on the user-interface thread
// (nested ones count each): whoever tears down what such a wait's caller
// uses (the program's close) waits until none is.
int EventWaitsRunning();
// Caps every Sleep at `ms` milliseconds; 0 removes the cap. For runs against
// simulated devices (the fuzz targets), where no device needs its settle time.
void SetSleepCeiling(uint32_t ms);
// The same cap in microseconds, for targets whose devices sleep between many
// short steps (a waiting SleepProcessingEvents still lasts a millisecond).
void SetSleepCeilingMicroseconds(uint32_t us);
