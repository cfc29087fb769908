#pragma once

class ByteReader;
class ByteWriter;

// One sample of a channel. Stored in files as its 16 bytes: value, then time,
// both 64-bit floats, little-endian.
struct GenericSample {
    static constexpr unsigned kStoredSize = 16;

    double value = 0.0;
    // Milliseconds of the core clock (or from the start of a recorded run).
    double time = 0.0;

    void WriteStored(ByteWriter &out) const;
    // False (sample unchanged) when fewer than 16 bytes remain.
    bool ReadStored(ByteReader &in);
};

// Every history of samples is the contiguous one; it must be seen wherever
// KVListT<GenericSample> is.
#include "core/SampleHistory.h"
