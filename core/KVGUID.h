#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ByteReader;
class ByteWriter;

// A 128-bit identifier of plug-ins, windows and hardware modules, kept both as
// 16 raw bytes and as its text of 32 hexadecimal digits (no braces, no
// dashes). Every comparison in the system compares the texts byte for byte,
// so letter case matters. An empty or all-zero text is the null identifier.
class KVGUID {
public:
    static constexpr size_t kByteCount = 16;
    static constexpr size_t kTextLength = 32;
    // Size of the stored form in the settings and binary run files.
    static constexpr size_t kStoredSize = 56;

    KVGUID();

    // The raw bytes become the four words little-endian, w0 first; the text
    // is rebuilt upper-case, two digits per byte in byte order.
    void SetWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    // Only a text of exactly 32 characters is taken, kept as it is (letter
    // case included); each pair of characters becomes one raw byte, and a
    // pair that is not two hexadecimal digits becomes a zero byte. Any other
    // length leaves the identifier unchanged.
    void SetText(std::string_view text);

    const std::string &GetText() const { return m_text; }
    // Copies the 16 raw bytes to dest and returns dest.
    uint8_t *GetBytes(uint8_t *dest) const;
    const uint8_t *Bytes() const { return m_bytes; }
    bool IsNull() const;
    // 1 once SetWords or SetText has set the identifier.
    uint8_t IsSet() const { return m_set; }

    // Stored form: set flag, 3 zero bytes, the raw bytes, the text in a
    // 33-byte zero-filled field, 3 zero bytes.
    void WriteStored(ByteWriter &out) const;
    // False (identifier unchanged) on too few bytes or a stored text that is
    // neither empty nor 32 characters long.
    bool ReadStored(ByteReader &in);

    bool operator==(const KVGUID &other) const { return m_text == other.m_text; }
    bool operator!=(const KVGUID &other) const { return !(*this == other); }

private:
    uint8_t m_bytes[kByteCount];
    std::string m_text;
    uint8_t m_set = 0;
};
