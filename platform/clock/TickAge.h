#pragma once

#include <cstdint>

// How long ago the 32-bit tick count `stamp` was, seen at `now`, allowing for
// one wrap of the count in between (the reply queues' ageing).
constexpr uint32_t TickAgeMs(uint32_t stamp, uint32_t now)
{
    if (stamp > now)
        return 0xFFFFFFFFu - stamp + now;
    return now - stamp;
}
