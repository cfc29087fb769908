#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "documents/KVFileBase.h"

// Helpers shared by the container tests: raw file access, an independent
// bitwise CRC-32 for building golden files, and a fixed write-time clock.
namespace doctest {

inline std::vector<uint8_t> ReadAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bit-at-a-time CRC-32 (reflected 0xEDB88320), independent of the code under test.
inline uint32_t RefCrc(const uint8_t *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void PutLE(std::vector<uint8_t> &v, size_t pos, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        v[pos + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendLE(std::vector<uint8_t> &v, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint64_t GetLE(const std::vector<uint8_t> &v, size_t pos, int width)
{
    uint64_t r = 0;
    for (int i = 0; i < width; ++i)
        r |= static_cast<uint64_t>(v[pos + i]) << (8 * i);
    return r;
}

// Appends the CRC-32 trailer of everything before it.
inline void SealWithCrc(std::vector<uint8_t> &v)
{
    AppendLE(v, RefCrc(v.data(), v.size()), 4);
}

// Recomputes the trailer of a whole file image after an edit.
inline void Reseal(std::vector<uint8_t> &v)
{
    v.resize(v.size() - 4);
    SealWithCrc(v);
}

// 2026-12-16 (a Wednesday) 15:40:05.123 as the clock of every save in scope.
struct FixedClock {
    FixedClock()
    {
        KVFileBase::SetLocalTimeSource([](KVLocalTime &t) {
            t = {2026, 12, 3, 16, 15, 40, 5, 123};
            return true;
        });
    }
    ~FixedClock() { KVFileBase::SetLocalTimeSource({}); }
};

// The 16 time bytes FixedClock stamps.
inline std::vector<uint8_t> FixedClockBytes()
{
    return {0xEA, 0x07, 0x0C, 0x00, 0x03, 0x00, 0x10, 0x00, 0x0F, 0x00, 0x28, 0x00, 0x05, 0x00, 0x7B, 0x00};
}

// Index of the table-of-contents entry (type, index) in a file image, or -1.
inline int FindEntry(const std::vector<uint8_t> &file, uint32_t type, uint16_t index)
{
    const uint32_t n = static_cast<uint32_t>(GetLE(file, 8, 4));
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 12 + 42 * i;
        if (GetLE(file, e, 4) == type && GetLE(file, e + 36, 2) == index)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace doctest
