#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian readers and writers for every byte layout of the system
// (files, HID frames, stored records). A read past the end fails: it returns
// zero, marks the reader failed and leaves the position where it was, so a
// caller can read a whole record and check Ok() once.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}
    ByteReader(const void *data, size_t size) : m_data(static_cast<const uint8_t *>(data), size) {}

    bool Ok() const { return m_ok; }
    size_t Pos() const { return m_pos; }
    size_t Size() const { return m_data.size(); }
    size_t Remaining() const { return m_data.size() - m_pos; }
    bool Has(size_t n) const { return n <= Remaining(); }

    // Moves to an absolute position; fails beyond the end.
    bool Seek(size_t pos);
    bool Skip(size_t n);

    uint8_t U8();
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    int64_t I64() { return static_cast<int64_t>(U64()); }
    float F32();
    double F64();

    // Copies n bytes to dst; on failure dst is untouched.
    bool Bytes(void *dst, size_t n);
    std::span<const uint8_t> View(size_t n);
    std::vector<uint8_t> Vector(size_t n);
    // n bytes as text (code-page bytes kept as they are).
    std::string String(size_t n);
    // A fixed field of n bytes holding a zero-terminated text.
    std::string FixedString(size_t n);

private:
    bool Take(size_t n);

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

class ByteWriter {
public:
    ByteWriter() = default;

    const std::vector<uint8_t> &Data() const { return m_data; }
    std::vector<uint8_t> Take() { return std::move(m_data); }
    size_t Size() const { return m_data.size(); }

    void U8(uint8_t v) { m_data.push_back(v); }
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F32(float v);
    void F64(double v);
    void Bytes(const void *src, size_t n);
    void Bytes(std::span<const uint8_t> src) { Bytes(src.data(), src.size()); }
    void String(std::string_view s) { Bytes(s.data(), s.size()); }
    // A fixed field of n bytes: the text cut to n - 1 bytes, then zero-filled.
    void FixedString(std::string_view s, size_t n);
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }

    // Overwrites bytes already written (patching a length or offset).
    bool PatchU32(size_t pos, uint32_t v);

private:
    std::vector<uint8_t> m_data;
};

// Fixed-position access on a caller's buffer (device records with fields at
// given offsets). Out-of-range reads give 0; out-of-range writes do nothing
// and answer false.
uint16_t GetU16LE(std::span<const uint8_t> buf, size_t pos);
uint32_t GetU32LE(std::span<const uint8_t> buf, size_t pos);
float GetF32LE(std::span<const uint8_t> buf, size_t pos);
bool PutU16LE(std::span<uint8_t> buf, size_t pos, uint16_t v);
bool PutU32LE(std::span<uint8_t> buf, size_t pos, uint32_t v);
bool PutF32LE(std::span<uint8_t> buf, size_t pos, float v);
