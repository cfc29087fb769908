#include "runs/legacy/LegacyStream.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

} // namespace

bool LegacyStream::Seek(size_t pos)
{
    if (pos > m_data.size())
        return false;
    m_pos = pos;
    return true;
}

bool LegacyStream::Skip(size_t n)
{
    if (n > Remaining())
        return false;
    m_pos += n;
    return true;
}

bool LegacyStream::ReadLine(std::string &line, size_t maxChars, bool *ended)
{
    line.clear();
    if (ended)
        *ended = false;
    if (AtEnd())
        return false;
    while (line.size() < maxChars) {
        if (AtEnd()) {
            if (ended)
                *ended = true;
            break;
        }
        const char c = static_cast<char>(m_data[m_pos++]);
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return true;
}

bool LegacyStream::FindLine(std::string_view text, size_t maxChars)
{
    std::string line;
    while (ReadLine(line, maxChars))
        if (line == text)
            return true;
    return false;
}

void LegacyStream::SkipSpace()
{
    while (!AtEnd() && IsSpace(m_data[m_pos]))
        ++m_pos;
}

bool LegacyStream::ReadWord(std::string &word)
{
    word.clear();
    SkipSpace();
    while (!AtEnd() && !IsSpace(m_data[m_pos]))
        word.push_back(static_cast<char>(m_data[m_pos++]));
    return !word.empty();
}

bool LegacyStream::ReadNumber(double &value)
{
    SkipSpace();
    size_t end = m_pos;
    auto at = [&](size_t i) { return i < m_data.size() ? m_data[i] : uint8_t(0); };
    if (at(end) == '+' || at(end) == '-')
        ++end;
    size_t digits = 0;
    while (IsDigit(at(end)))
        ++end, ++digits;
    if (at(end) == '.') {
        ++end;
        while (IsDigit(at(end)))
            ++end, ++digits;
    }
    if (digits == 0)
        return false;
    if (at(end) == 'e' || at(end) == 'E') {
        size_t exp = end + 1;
        if (at(exp) == '+' || at(exp) == '-')
            ++exp;
        if (IsDigit(at(exp))) {
            while (IsDigit(at(exp)))
                ++exp;
            end = exp;
        }
    }
    const char *first = reinterpret_cast<const char *>(m_data.data()) + m_pos;
    const char *last = reinterpret_cast<const char *>(m_data.data()) + end;
    if (*first == '+')
        ++first; // from_chars takes no plus sign
    double parsed = 0.0;
    const auto result = std::from_chars(first, last, parsed);
    m_pos = end;
    if (result.ec == std::errc::result_out_of_range) {
        value = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (result.ec != std::errc())
        return false;
    value = parsed;
    return true;
}

bool LegacyStream::ReadInt16(int16_t &value)
{
    SkipSpace();
    size_t end = m_pos;
    auto at = [&](size_t i) { return i < m_data.size() ? m_data[i] : uint8_t(0); };
    bool negative = false;
    if (at(end) == '+' || at(end) == '-')
        negative = at(end++) == '-';
    if (!IsDigit(at(end)))
        return false;
    uint32_t magnitude = 0;
    while (IsDigit(at(end))) {
        // The conversion keeps the low 16 bits of what it reads.
        magnitude = (magnitude * 10 + (at(end) - '0')) & 0xFFFF;
        ++end;
    }
    m_pos = end;
    const uint16_t bits = static_cast<uint16_t>(negative ? (0x10000 - magnitude) & 0xFFFF : magnitude);
    value = static_cast<int16_t>(bits);
    return true;
}

bool LegacyStream::Peek(uint8_t &v) const
{
    if (AtEnd())
        return false;
    v = m_data[m_pos];
    return true;
}

bool LegacyStream::U8(uint8_t &v) { return Bytes(&v, 1); }

bool LegacyStream::U16(uint16_t &v)
{
    uint8_t b[2];
    if (!Bytes(b, 2))
        return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool LegacyStream::F64(double &v)
{
    uint8_t b[8];
    if (!Bytes(b, 8))
        return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    std::memcpy(&v, &bits, 8);
    return true;
}

bool LegacyStream::U32(uint32_t &v)
{
    uint8_t b[4];
    if (!Bytes(b, 4))
        return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool LegacyStream::Bytes(void *dst, size_t n)
{
    if (n > Remaining())
        return false;
    if (n)
        std::memcpy(dst, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
}
