#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/KVGUID.h"

class ByteReader;
class ByteWriter;

// The user record of the global settings, stored as one section of the user
// settings file. Texts are code-page-1252 bytes.
struct KVUser {
    std::string Name = "User";
    std::string SecondText;
    std::string Contact;   // a contact address
    KVGUID Guid;
    uint16_t Value = 0;
    uint8_t Flag = 1;
    std::string UserFileName = "Default.usr";
    std::string ExtraText;

    // Stored form, fields in the order above; each text is a u32 length and
    // its characters without a terminator, the identifier its 56 stored bytes.
    // 79 bytes plus the five text lengths.
    static constexpr size_t kFixedStoredSize = 5 * 4 + KVGUID::kStoredSize + 2 + 1;

    size_t StoredSize() const;
    void WriteStored(ByteWriter &out) const;
    // False, with the record unchanged, when a length prefix or a field runs
    // past the bytes there. A stored identifier whose text is unusable is
    // rebuilt from its 16 raw bytes.
    bool ReadStored(ByteReader &in);
};
