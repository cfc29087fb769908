/*
 * Prepares the stream record a fuel-module host sends and turns received frames into channel
 * samples. DecodeKR5FrameValues gives the numbers, KR5FrameClock the time they belong to, and
 * AddKR5Sample stores one of each in a channel that FillKR5Channel has described. None of these
 * calls another, so the caller joins the steps; only the clock keeps state between frames.
 */
#include "fuelmodule/KR5LiveStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/GenericChannel.h"
#include "core/KVGUID.h"
#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

void InitKR5StreamRecord(uint8_t *record, uint8_t state, uint8_t periodMs, uint8_t channelCount)
{
    std::memset(record, 0xFF, 263);
    record[0] = state;
    record[2] = periodMs;
    // Six bits hold the count, so 5 gives 0xC5 and 64 would wrap to 0xC0.
    record[3] = static_cast<uint8_t>(0xC0 + (channelCount & 0x3F));
    std::memset(record + 4, 0, 4);
}

int DecodeKR5FrameValues(const uint8_t *valueArea, uint32_t valueBytes, const uint16_t *valueTypes, int count,
                         double *values)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    ByteReader in(valueArea, valueBytes);
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        values[i] = none;
        const uint8_t element = GetElementCode(valueTypes[i]);
        const uint32_t size = GetRawValueSize(valueTypes[i]);
        if (size == 0)
            continue;
        if (in.Remaining() < size) {
            // Dropping the leftover bytes makes every later sized value come up short too;
            // otherwise a one-byte value could be decoded from the tail of the cut one.
            in.Skip(in.Remaining());
            continue;
        }
        double raw = 0.0;
        switch (element) {
        case kElementS32: raw = static_cast<int32_t>(in.U32()); break;
        case kElementU32: raw = in.U32(); break;
        case kElementS16: raw = static_cast<int16_t>(in.U16()); break;
        case kElementU16: raw = in.U16(); break;
        case kElementS8: raw = static_cast<int8_t>(in.U8()); break;
        case kElementRaw4: {
            const uint32_t bits = in.U32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            raw = f;
            break;
        }
        default: raw = in.U8(); break;
        }
        // A raw 1234 with exponent 2 becomes 12.34, and with exponent -1 becomes 12340.
        values[i] = raw / std::pow(10.0, GetDecimalExponent(valueTypes[i]));
        ++decoded;
    }
    return decoded;
}

double KR5FrameClock::FrameTime(double coreMs, bool stamped, uint32_t deviceStamp)
{
    if (!m_anchored) {
        m_anchored = true;
        m_lastSampleTimeMs = coreMs;
        m_lastDeviceStamp = deviceStamp;
    }
    // On the anchoring frame both stamps are equal, so a stamped frame also gets coreMs. The
    // unsigned difference survives a wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const double time = stamped ? m_lastSampleTimeMs + static_cast<uint32_t>(deviceStamp - m_lastDeviceStamp) : coreMs;
    m_lastSampleTimeMs = time;
    m_lastDeviceStamp = deviceStamp;
    return time;
}

void FillKR5Channel(GenericChannel &channel, uint32_t code, uint16_t kind, uint16_t instance, const KVGUID &source,
                    uint32_t fileKey)
{
    channel.Name = GetChannelLongName(code);
    channel.Abbreviation = GetChannelShortName(code);
    channel.Unit = GetChannelUnitId(code);
    channel.ChanID.Kind = kind;
    channel.ChanID.Source = source;
    channel.ChanID.TypeID = GetChannelTypeId(code);
    channel.ChanID.Index = instance;
    channel.ChanID.ParamID = code;
    channel.ChanID.FileKey = fileKey;
    double minAllowed = 0.0;
    double maxAllowed = 0.0;
    if (GetChannelAllowedRange(code, minAllowed, maxAllowed)) {
        channel.SetMinAllowed(minAllowed);
        channel.SetMaxAllowed(maxAllowed);
    }
    channel.SetLongHistory(!IsChannelCodeNoLog(code));
}

// Locks the channel itself, where FillKR5Channel leaves that to the caller, and owns the temporary
// sample until the delete.
void AddKR5Sample(GenericChannel &channel, double timeMs, double value)
{
    std::lock_guard<GenericChannel> guard(channel);
    GenericSample *sample = channel.NewSample();
    sample->time = timeMs;
    sample->value = value;
    channel.AddSample(sample);
    delete sample;
}
