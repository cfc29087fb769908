#pragma once

#include <cstdint>

class GenericChannel;
class KVGUID;

// What the two fuel-module hosts share of the live streams: the 263-byte
// stream record they send, the decoding of a streamed frame's values, the
// clock that stamps samples with the device's own millisecond counter, and
// the filling of a live channel from the channel catalogue.

constexpr uint16_t kKR5FirstStreamCode = 16;
constexpr uint32_t kKR5RecordHeaderBytes = 8;

// The whole record 0xFF, then byte 0 the state (0 carries channels, 1 none,
// 2 prepared at connection), byte 2 the frame period, byte 3 0xC0 + the
// channel count (bit 7: every frame carries a device time stamp), bytes 4-7
// zero. The device channel ids from byte 8 are the caller's.
void InitKR5StreamRecord(uint8_t *record, uint8_t state, uint8_t periodMs, uint8_t channelCount);

// Decodes `count` values packed without gaps from a frame's value area of
// `valueBytes` received bytes, the i-th by valueTypes[i] (element code: 241
// s32, 242 u32, 243 s16, 244 u16, 245 s8, 246 and 248 u8, 247 float, all
// little-endian; divided by 10 to the signed exponent in the high byte).
// A value of another element type takes no bytes; it and every value that
// the received bytes do not hold whole are left NaN. Answers how many were
// decoded.
int DecodeKR5FrameValues(const uint8_t *valueArea, uint32_t valueBytes, const uint16_t *valueTypes, int count,
                         double *values);

// The time of each streamed frame: anchored to the core clock at the first
// frame after Anchor, then advanced by the device stamp's difference taken
// modulo 2^32, so the device counter's wrap costs nothing and the samples
// keep the device's spacing. Frames without a stamp take the core clock.
// One thread (the host's task).
class KR5FrameClock {
public:
    // The next frame anchors the clock again (a reconnected device may have
    // restarted its counter).
    void Anchor() { m_anchored = false; }
    double FrameTime(double coreMs, bool stamped, uint32_t deviceStamp);

private:
    bool m_anchored = false;
    double m_lastSampleTimeMs = 0.0;
    uint32_t m_lastDeviceStamp = 0;
};

// Fills a new live channel of a fuel-module host from the catalogue row of
// its code: names, unit, type id and allowed range; Loggable unless bit 31
// of the code is set. The identity: kind, source, instance as index, the
// code as parameter id, the host's token as file key. Enabled is the
// caller's. The channel is locked by the caller.
void FillKR5Channel(GenericChannel &channel, uint32_t code, uint16_t kind, uint16_t instance, const KVGUID &source,
                    uint32_t fileKey);

// One sample at the time, under the channel's lock.
void AddKR5Sample(GenericChannel &channel, double timeMs, double value);
