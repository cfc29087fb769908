/*
 * Turns integers, floats and text into little-endian bytes and back, one byte at a time, so the
 * result does not depend on the host's byte order. Reads pass through Take, which checks the
 * bounds but leaves moving the position to its caller. Once a check fails, the reader stays failed
 * and later reads give zero or empty results, even where bytes remain. The free functions work on
 * a caller's buffer and keep no state.
 */
#include "platform/bytes/Bytes.h"

#include <bit>

bool ByteReader::Take(size_t n)
{
    // Comparing n with what is left, rather than adding it to the position, keeps a huge n from a
    // corrupt length field from wrapping around and passing.
    if (!m_ok || n > Remaining()) {
        m_ok = false;
        return false;
    }
    return true;
}

bool ByteReader::Seek(size_t pos)
{
    // The end itself is a valid position, with nothing remaining. A seek does not revive a failed
    // reader.
    if (!m_ok || pos > m_data.size()) {
        m_ok = false;
        return false;
    }
    m_pos = pos;
    return true;
}

bool ByteReader::Skip(size_t n)
{
    if (!Take(n))
        return false;
    m_pos += n;
    return true;
}

uint8_t ByteReader::U8()
{
    if (!Take(1))
        return 0;
    return m_data[m_pos++];
}

uint16_t ByteReader::U16()
{
    if (!Take(2))
        return 0;
    uint16_t v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

uint32_t ByteReader::U32()
{
    if (!Take(4))
        return 0;
    uint32_t v = 0;
    // Starts at the highest byte and shifts it up: 78 56 34 12 goes through 0x12 and 0x1234 to
    // 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | m_data[m_pos + i];
    m_pos += 4;
    return v;
}

uint64_t ByteReader::U64()
{
    if (!Take(8))
        return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | m_data[m_pos + i];
    m_pos += 8;
    return v;
}

float ByteReader::F32() { return std::bit_cast<float>(U32()); }
double ByteReader::F64() { return std::bit_cast<double>(U64()); }

bool ByteReader::Bytes(void *dst, size_t n)
{
    if (!Take(n))
        return false;
    // An empty read may come with null pointers, which memcpy must not be given even for zero
    // bytes.
    if (n)
        std::memcpy(dst, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
}

std::span<const uint8_t> ByteReader::View(size_t n)
{
    if (!Take(n))
        return {};
    auto v = m_data.subspan(m_pos, n);
    m_pos += n;
    return v;
}

std::vector<uint8_t> ByteReader::Vector(size_t n)
{
    auto v = View(n);
    return std::vector<uint8_t>(v.begin(), v.end());
}

std::string ByteReader::String(size_t n)
{
    auto v = View(n);
    return std::string(reinterpret_cast<const char *>(v.data()), v.size());
}

std::string ByteReader::FixedString(size_t n)
{
    auto v = View(n);
    size_t len = 0;
    // Text stops at the first zero, or fills the field if there is none, yet View has already
    // moved past all n bytes, so the next field stays aligned.
    while (len < v.size() && v[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char *>(v.data()), len);
}

void ByteWriter::U16(uint16_t v)
{
    m_data.push_back(static_cast<uint8_t>(v));
    m_data.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::U64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
void ByteWriter::F64(double v) { U64(std::bit_cast<uint64_t>(v)); }

void ByteWriter::Bytes(const void *src, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(src);
    m_data.insert(m_data.end(), p, p + n);
}

void ByteWriter::FixedString(std::string_view s, size_t n)
{
    if (n == 0)
        return;
    // One byte is kept for the terminator: with n = 4, "ABCDE" is stored as "ABC" and one zero,
    // "AB" as "AB" and two.
    size_t len = s.size() < n - 1 ? s.size() : n - 1;
    Bytes(s.data(), len);
    Zeros(n - len);
}

bool ByteWriter::PatchU32(size_t pos, uint32_t v)
{
    // The second test catches a pos so large that pos + 4 wraps to a small number.
    if (pos + 4 > m_data.size() || pos + 4 < pos)
        return false;
    for (int i = 0; i < 4; ++i)
        m_data[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    return true;
}

uint16_t GetU16LE(std::span<const uint8_t> buf, size_t pos)
{
    // The first test must come first, as the unsigned subtraction would wrap for a pos beyond the
    // end.
    if (pos > buf.size() || buf.size() - pos < 2)
        return 0;
    return static_cast<uint16_t>(buf[pos] | (buf[pos + 1] << 8));
}

uint32_t GetU32LE(std::span<const uint8_t> buf, size_t pos)
{
    if (pos > buf.size() || buf.size() - pos < 4)
        return 0;
    return static_cast<uint32_t>(buf[pos]) | (static_cast<uint32_t>(buf[pos + 1]) << 8) |
           (static_cast<uint32_t>(buf[pos + 2]) << 16) | (static_cast<uint32_t>(buf[pos + 3]) << 24);
}

float GetF32LE(std::span<const uint8_t> buf, size_t pos) { return std::bit_cast<float>(GetU32LE(buf, pos)); }

bool PutU16LE(std::span<uint8_t> buf, size_t pos, uint16_t v)
{
    if (pos > buf.size() || buf.size() - pos < 2)
        return false;
    buf[pos] = static_cast<uint8_t>(v);
    buf[pos + 1] = static_cast<uint8_t>(v >> 8);
    return true;
}

bool PutU32LE(std::span<uint8_t> buf, size_t pos, uint32_t v)
{
    if (pos > buf.size() || buf.size() - pos < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        buf[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    return true;
}

bool PutF32LE(std::span<uint8_t> buf, size_t pos, float v) { return PutU32LE(buf, pos, std::bit_cast<uint32_t>(v)); }
