#pragma once

// What every fuzz target shares: a private scratch folder, writing the
// fuzzer's bytes as the file a user opens, checksums put right so the
// fuzzer reaches what lies behind them, and a bounded reader of the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/CCrc32Dynamic.h"

namespace fuzz {

// A folder of this process's own, made once and removed at exit.
inline const std::filesystem::path &ScratchFolder()
{
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of statics made later than its registration, this one
    // among them.
    static const std::filesystem::path &folder = *[] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        auto *made = new std::filesystem::path(base / ("hxr-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*made, ec);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

inline std::filesystem::path ScratchFile(const std::string &name) { return ScratchFolder() / name; }

inline void WriteFile(const std::filesystem::path &path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t Crc32(const uint8_t *data, size_t length)
{
    static const CCrc32Dynamic *const calc = [] {
        auto *c = new CCrc32Dynamic; // kept for the whole run
        c->BuildTable();
        return c;
    }();
    uint32_t crc = 0;
    calc->Calculate(data, static_cast<uint32_t>(length), crc);
    return crc;
}

inline void PutU32LE(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A container ends in the CRC-32 of everything before it.
inline std::vector<uint8_t> WithContainerTrailer(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 4)
        PutU32LE(bytes.data() + bytes.size() - 4, Crc32(bytes.data(), bytes.size() - 4));
    return bytes;
}

// Takes fields off the front of the fuzzer's bytes; zeros once they run out.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    std::vector<uint8_t> Bytes(size_t n)
    {
        n = std::min(n, Remaining());
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Something that must hold of any input: a broken promise is a finding.
inline void Require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
