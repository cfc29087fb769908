#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A read cursor over a whole legacy run file in memory, with the text reads
// the M301 sections need (bounded lines, words and numbers as the C runtime's
// formatted input reads them, in the C locale) and bounded binary reads. No
// read goes past the end; a failed binary read leaves the position unchanged.
class LegacyStream {
public:
    explicit LegacyStream(std::span<const uint8_t> data) : m_data(data) {}

    size_t Pos() const { return m_pos; }
    size_t Remaining() const { return m_data.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    bool Seek(size_t pos);
    bool Skip(size_t n);
    std::span<const uint8_t> Data() const { return m_data; }

    // At most maxChars characters, ending after the first line feed. False
    // when nothing was left; ended tells whether the line stopped at the end
    // of the data rather than at a line feed or the limit.
    bool ReadLine(std::string &line, size_t maxChars, bool *ended = nullptr);
    // Reads lines of at most maxChars characters until one equals the text
    // exactly; false when the data ends first.
    bool FindLine(std::string_view text, size_t maxChars);
    // A whitespace-separated word; false at the end.
    bool ReadWord(std::string &word);
    // A decimal number (sign, digits, point, exponent) after any whitespace;
    // false, consuming only the whitespace, when none stands there.
    bool ReadNumber(double &value);
    // A decimal integer after any whitespace, as the 16-bit conversion reads it.
    bool ReadInt16(int16_t &value);

    bool Peek(uint8_t &v) const;
    bool U8(uint8_t &v);
    bool U16(uint16_t &v);
    bool U32(uint32_t &v);
    bool F64(double &v);
    bool Bytes(void *dst, size_t n);

private:
    void SkipSpace();

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
};
