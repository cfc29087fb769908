#pragma once

#include <cstddef>
#include <cstdint>

#include "core/KVGUID.h"

class ByteReader;
class ByteWriter;

// The identity of a channel and the filter by which channels are found.
// In a filter, zero fields and a null Source match anything (ChannelFactory).
// Other parts of the system call TypeID and Index the first and second 16-bit
// keys, ParamID and FileKey the first and second 32-bit keys.
class ChannelID {
public:
    static constexpr size_t kStoredSize = 72;
    static constexpr size_t kPackedSize = 30;

    ChannelID() = default;

    // True when Kind, the Source text (byte for byte), TypeID, Index and
    // ParamID are equal; the FileKey is not compared.
    bool Equals(const ChannelID &other) const;

    // Fills the identity from the packed form; the Source is set through
    // KVGUID::SetWords, so its text is upper-case. No bytes, or fewer than
    // 30, leave the identity as it was.
    void ReadPacked(const uint8_t *bytes, size_t length);
    // The 30-byte packed form: kind, the 16 raw source bytes, type id, index,
    // parameter id, file key.
    void WritePacked(ByteWriter &out) const;

    // The 72-byte stored form: kind, 2 zero bytes, the 56-byte stored source,
    // type id, index, parameter id, file key.
    void WriteStored(ByteWriter &out) const;
    // False (identity unchanged) on too few bytes or a malformed source.
    bool ReadStored(ByteReader &in);

    // Module kind of the source (2 fuel-injection controller, 3 fuel-tuning
    // module, 4 air/fuel, 5 atmosphere, 6 gateway, 8 drum, 9 hand pendant,
    // 10 engine RPM).
    uint16_t Kind = 0;
    KVGUID Source;
    // Which quantity of the module.
    uint16_t TypeID = 0;
    // The module's instance.
    uint16_t Index = 0;
    uint32_t ParamID = 0;
    // Owner token: the producing module's identity token for live channels,
    // the open run file's key for replayed ones, 0 when no owner needs it.
    uint32_t FileKey = 0;
};
