/*
 * Builds run files in memory for tests, byte by byte at fixed offsets and in little-endian order.
 * A test calls AddModule to get a position, then passes that position to the setters, which fill a
 * zeroed record of fixed size and store it in the run file object. Raw data goes in separately, as
 * an info entry giving its length and a block of bytes, which Stamps and Words can produce. Some
 * arguments let a record contradict its data or its position, so that malformed files can be made
 * too.
 */
#pragma once

// Binary run files put together record by record, from the field tables of
// the module records, for the recorded-run loading tests.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceFileHeader.h"
#include "platform/bytes/Bytes.h"

namespace runtest {

using Bytes = std::vector<uint8_t>;

// Stores the bit pattern with the low word first. For 1.0, which is 0x3FF0000000000000, four zero
// bytes come first and 0x3FF00000 follows at offset 4.
inline void PutF64(Bytes &b, size_t at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32LE(b, at, static_cast<uint32_t>(bits));
    PutU32LE(b, at + 4, static_cast<uint32_t>(bits >> 32));
}

// The device block of an air/fuel, atmosphere, drum or engine RPM record.
inline void PutDeviceBlock(Bytes &record, uint32_t fullScale, uint32_t referenceTenths, uint32_t rollover = 0,
                           uint32_t tickUs = 1)
{
    // Bytes 14 to 17, between the second and third fields, are not written and keep what the
    // record already holds.
    PutU32LE(record, 6, fullScale);
    PutU32LE(record, 10, referenceTenths);
    PutU32LE(record, 18, rollover);
    PutU32LE(record, 22, tickUs);
}

// The default circumference is 2 pi feet, so the drum has a radius of 1 ft, and with 4 pulses a
// turn each pulse stands for about 1.571 ft.
struct DrumSetup {
    float k = 1000.0f;
    float circumferenceFt = 6.2831855f;
    float l = 100.0f;
    int16_t pulses = 4;
    double d1 = 0.01, d2 = 0.1, d3 = 2.0;
};

inline void PutDrumSettings(Bytes &record, int drum, const DrumSetup &s)
{
    // The index counts from 0 and each drum takes 132 bytes: drum 0 starts at 265 and drum 1 at
    // 397.
    const size_t at = 265 + 132 * static_cast<size_t>(drum);
    PutF32LE(record, at + 10, s.k);
    PutF32LE(record, at + 14, s.circumferenceFt);
    PutF32LE(record, at + 18, s.l);
    PutU16LE(record, at + 44, static_cast<uint16_t>(s.pulses));
    PutF64(record, at + 46, s.d1);
    PutF64(record, at + 54, s.d2);
    PutF64(record, at + 62, s.d3);
}

// A start stamp, then one stamp per pulse `ticks` apart, modulo the rollover.
inline Bytes Stamps(uint32_t start, const std::vector<uint32_t> &ticks, uint32_t rollover)
{
    // The output has one stamp more than there are ticks. The sum is kept in 64 bits so that it
    // cannot overflow before the modulo: with a rollover of 0x01000000, 0xFFFFF0 plus 0x20 becomes
    // 0x10. The rollover must not be 0, and start is written as given, without being reduced.
    Bytes out(4 * (ticks.size() + 1));
    uint64_t at = start;
    PutU32LE(out, 0, start);
    for (size_t i = 0; i < ticks.size(); ++i) {
        at = (at + ticks[i]) % rollover;
        PutU32LE(out, 4 * (i + 1), static_cast<uint32_t>(at));
    }
    return out;
}

inline Bytes Words(const std::vector<uint16_t> &words)
{
    Bytes out(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        PutU16LE(out, 2 * i, words[i]);
    return out;
}

// A run file under construction: modules at positions 0, 1, ...
class CraftedRun {
public:
    // Positions are handed out in call order, and the stored count is updated each time, so the
    // file is consistent after each call. The GUID depends only on kind and instance, so two
    // modules of one kind need different instances to be told apart.
    uint16_t AddModule(uint16_t kind, uint16_t instance = 0)
    {
        DeviceFileHeader header;
        header.Guid.SetWords(0x1000u + kind, 0, 0, instance);
        header.ModuleKind = kind;
        header.Name = "Module " + std::to_string(kind);
        header.Instance = instance;
        const std::vector<uint8_t> bytes = header.Write();
        const uint16_t position = m_count++;
        // The span reads exactly 252 bytes, so the written header must be at least that long.
        file.SetModuleInfo(position, std::span<const uint8_t, 252>(bytes.data(), 252));
        file.SetModuleCount(m_count);
        return position;
    }

    // A drum record with one or two drums' settings and `buffers` buffers.
    Bytes DrumRecord(uint16_t position, uint8_t buffers, const DrumSetup &drum1, const DrumSetup &drum2 = {},
                     uint32_t rollover = 0x01000000)
    {
        // The record is returned rather than stored, so a test can alter its bytes before passing
        // it to SetDrum. The second drum's settings are written even when the caller leaves them
        // at their defaults.
        Bytes r(662, 0);
        PutU16LE(r, 0, position);
        PutDeviceBlock(r, 1000, 50, rollover, 1);
        PutDrumSettings(r, 0, drum1);
        PutDrumSettings(r, 1, drum2);
        r[661] = buffers;
        return r;
    }
    void SetDrum(uint16_t position, const Bytes &record)
    {
        file.SetDrumRecord(position, std::span<const uint8_t, 662>(record.data(), 662));
    }
    void DrumBuffer(uint16_t position, uint8_t buffer, const Bytes &data, uint16_t intervalMs = 10,
                    uint32_t claimedLength = 0)
    {
        Bytes info(14, 0);
        // A nonzero claimedLength makes the info entry disagree with the data that follows. Since
        // 0 means "use the real size", a false claim of 0 cannot be made this way.
        PutU32LE(info, 4, claimedLength ? claimedLength : static_cast<uint32_t>(data.size()));
        PutU16LE(info, 12, intervalMs);
        file.SetDrumRawInfo(position, buffer, std::span<const uint8_t, 14>(info.data(), 14));
        file.SetDrumRawData(position, buffer, data);
    }

    void SetRPM(uint16_t position, uint16_t degreesPerPulse, uint32_t rollover = 0x01000000, uint16_t recordPosition = 0xFFFF)
    {
        Bytes r(259, 0);
        // 0xFFFF stands for "same as position"; another value makes the record name a position
        // other than the one it is stored at.
        PutU16LE(r, 0, recordPosition == 0xFFFF ? position : recordPosition);
        PutDeviceBlock(r, 1000, 50, rollover, 1);
        PutU16LE(r, 130, degreesPerPulse);
        r[258] = 1;
        file.SetRPMRecord(position, std::span<const uint8_t, 259>(r.data(), 259));
    }
    void RPMBuffer(uint16_t position, const Bytes &data)
    {
        file.SetRPMRawInfo(position, 0, 0, static_cast<uint32_t>(data.size()));
        file.SetRPMRawData(position, 0, data);
    }

    void SetAirfuel(uint16_t position, uint8_t blocks, uint32_t fullScale, float stoich)
    {
        Bytes r(262, 0);
        PutU16LE(r, 0, position);
        PutDeviceBlock(r, fullScale, 50);
        PutF32LE(r, 133, stoich);
        r[261] = blocks;
        file.SetAirfuelRecord(position, std::span<const uint8_t, 262>(r.data(), 262));
    }
    void AirfuelBlock(uint16_t position, uint8_t block, const Bytes &data, uint16_t intervalMs)
    {
        // Length and interval share one 32-bit word, with the length in the low half: 600 bytes at
        // 10 ms give 0x000A0258. Data of 65536 bytes or more would spill into the interval.
        file.SetAirfuelRawInfo(position, block, 0,
                               static_cast<uint32_t>(data.size()) | static_cast<uint32_t>(intervalMs) << 16);
        file.SetAirfuelRawData(position, block, data);
    }

    // An atmosphere record: coefficients b0..b3 and the raw readings.
    void SetAtmo(uint16_t position, std::array<float, 4> b, uint16_t pressureRaw, uint16_t temperatureRaw,
                 uint16_t humidityRaw)
    {
        Bytes r(138, 0);
        PutU16LE(r, 0, position);
        PutDeviceBlock(r, 4095, 50);
        for (size_t i = 0; i < 4; ++i)
            PutF32LE(r, 66 + 4 * i, b[i]);
        // The raw readings are 16 bits each, and bytes 134 and 135, between temperature and
        // humidity, stay zero.
        PutU16LE(r, 130, pressureRaw);
        PutU16LE(r, 132, temperatureRaw);
        PutU16LE(r, 136, humidityRaw);
        file.SetAtmoRecord(position, std::span<const uint8_t, 138>(r.data(), 138));
    }

    KVFileRunFile8 file;

private:
    uint16_t m_count = 0;
};

} // namespace runtest
