/*
 * Moves a sample to and from its stored bytes; both directions must keep the same field order.
 */
#include "core/GenericSample.h"

#include "platform/bytes/Bytes.h"

void GenericSample::WriteStored(ByteWriter &out) const
{
    out.F64(value);
    out.F64(time);
}

bool GenericSample::ReadStored(ByteReader &in)
{
    if (!in.Has(kStoredSize))
        return false;
    value = in.F64();
    time = in.F64();
    return true;
}
