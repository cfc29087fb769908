/*
 * Translates a drum's constants between the 132-byte record and the struct's fields. FromBytes and
 * ToBytes walk the same fields in the same order, so a change to one needs the matching change in
 * the other.
 */
#include "hardware/DrumConstants.h"

#include "platform/bytes/Bytes.h"

bool DrumConstants::FromBytes(std::span<const uint8_t> record)
{
    if (record.size() < kSize)
        return false;
    ByteReader r(record.first(kSize));
    serialNumber = r.U32();
    optionBits = r.U8();
    r.Bytes(unused5.data(), unused5.size());
    drumMass = r.F32();
    circumferenceFt = r.F32();
    secondMass = r.F32();
    calibValue = r.F32();
    r.Bytes(unused18.data(), unused18.size());
    tabCount = r.I16();
    lossA = r.F64();
    lossB = r.F64();
    lossC = r.F64();
    model = r.FixedString(kModelSize);
    crc = r.U32();
    return r.Ok();
}

std::array<uint8_t, DrumConstants::kSize> DrumConstants::ToBytes() const
{
    ByteWriter w;
    w.U32(serialNumber);
    w.U8(optionBits);
    w.Bytes(unused5.data(), unused5.size());
    w.F32(drumMass);
    w.F32(circumferenceFt);
    w.F32(secondMass);
    w.F32(calibValue);
    w.Bytes(unused18.data(), unused18.size());
    w.I16(tabCount);
    w.F64(lossA);
    w.F64(lossB);
    w.F64(lossC);
    w.FixedString(model, kModelSize);
    w.U32(crc);
    // The widths written are 4 + 1 + 5 + 16 + 18 + 2 + 24 + 58 + 4 = 132; std::copy checks no
    // bound, so a longer sequence would run past the array.
    std::array<uint8_t, kSize> out{};
    std::copy(w.Data().begin(), w.Data().end(), out.begin());
    return out;
}
