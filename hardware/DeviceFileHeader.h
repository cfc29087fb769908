#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KVGUID.h"

class IModule;

// The common module header that every dyno module and the gateway write into
// a binary run file, one per module position, before their own record. The
// reader of recorded runs picks the module's own record by ModuleKind.
//
// Stored form, 252 bytes, little-endian:
//   0   56  the module's identifier (KVGUID stored form: present flag, 3 zero,
//           16 bytes, 33-byte upper-case text with NUL, 3 zero)
//   56   2  module kind
//   58 128  display name, NUL-padded, cut at 128 bytes
//   186  2  instance
//   188 64  reserved, zero
struct DeviceFileHeader {
    static constexpr size_t kStoredSize = 252;
    static constexpr size_t kNameSize = 128;

    KVGUID Guid;
    uint16_t ModuleKind = 0;
    std::string Name; // code-page bytes
    uint16_t Instance = 0;

    // The header of a module: its identifier text, kind, name and instance.
    static DeviceFileHeader FromModule(IModule &module);

    std::vector<uint8_t> Write() const;
    // False (header unchanged) when fewer than kStoredSize bytes are given or
    // the identifier field does not parse.
    bool Read(std::span<const uint8_t> bytes);
};
