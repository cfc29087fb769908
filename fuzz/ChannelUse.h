/*
 * Adds a channel's limits, flags, use counts, history samples and last sample into one double, so
 * that each value read goes into the result. A missing history, an empty history slot or a missing
 * last sample is skipped.
 */
#pragma once

// Reads back everything a loaded channel offers, as the views would.

#include "core/GenericChannel.h"
#include "core/GenericSample.h"

namespace fuzz {

inline double UseChannel(GenericChannel &channel)
{
    double sum = channel.GetMaxValue() + channel.GetMinValue() + channel.GetMaxAllowed() + channel.GetMinAllowed();
    sum += channel.GetFlags() + channel.IsActive() + channel.IsInUse() + channel.GetUseCount();
    if (KVListT<GenericSample> *history = channel.GetHistory()) {
        const int32_t count = history->Count();
        for (int32_t i = 0; i < count; ++i)
            if (GenericSample *s = history->Get(i))
                sum += s->value + s->time;
    }
    if (GenericSample *last = channel.LastSample())
        sum += last->value;
    return sum;
}

} // namespace fuzz
