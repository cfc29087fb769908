#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A read cursor over a legacy run file, with the text reads the M301 sections
// need (bounded lines, words and numbers as the C runtime's formatted input
// reads them, in the C locale) and bounded binary reads. No read goes past
// the end; a failed binary read leaves the position unchanged.
//
// The data is either bytes in memory or a file that is read as the cursor
// moves on: a window of about kWindowBytes (more only while one read asks
// for more) is held at once, so the reader holds no more of a file than
// that whatever its size, and bytes its format never reaches (data appended
// after a run) are never read. One thread at a time.
class LegacyStream {
public:
    static constexpr size_t kWindowBytes = 1024 * 1024;
    // A number text longer than this is no number (nothing a run stores).
    static constexpr size_t kMaxNumberChars = 1024;
    // ReadWord keeps at most this many characters of a word, and reads past the rest.
    static constexpr size_t kMaxWordChars = 256;

    // Over bytes in memory, which must outlive the stream.
    explicit LegacyStream(std::span<const uint8_t> data);
    // Over nothing until Open.
    LegacyStream() = default;
    ~LegacyStream();
    LegacyStream(const LegacyStream &) = delete;
    LegacyStream &operator=(const LegacyStream &) = delete;

    // Opens a regular file of at most maxBytes for reading; false, with
    // tooLarge telling why, when it is none, cannot be opened or is larger.
    bool Open(const std::string &path, uint64_t maxBytes, bool *tooLarge = nullptr);

    size_t Pos() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    bool Seek(size_t pos);
    bool Skip(size_t n);

    // The n bytes at pos (the cursor stays); false when fewer are there.
    bool CopyAt(size_t pos, size_t n, std::vector<uint8_t> &out);
    // Hands the whole data to visit in order, a piece at a time with the
    // offset of its first byte, without moving the cursor; false when the
    // file could not be read to its end or visit answered false.
    bool ForEachPiece(const std::function<bool(size_t offset, std::span<const uint8_t> piece)> &visit);
    // The most bytes of the data held at once so far (0 for data in memory).
    size_t MostHeld() const { return m_mostHeld; }

    // At most maxChars characters, ending after the first line feed. False
    // when nothing was left; ended tells whether the line stopped at the end
    // of the data rather than at a line feed or the limit.
    bool ReadLine(std::string &line, size_t maxChars, bool *ended = nullptr);
    // Reads lines of at most maxChars characters until one equals the text
    // exactly; false when the data ends first.
    bool FindLine(std::string_view text, size_t maxChars);
    // A whitespace-separated word (its first kMaxWordChars characters);
    // false at the end.
    bool ReadWord(std::string &word);
    // A decimal number (sign, digits, point, exponent) after any whitespace;
    // false, consuming only the whitespace, when none stands there.
    bool ReadNumber(double &value);
    // A decimal integer after any whitespace, as the 16-bit conversion reads it.
    bool ReadInt16(int16_t &value);

    bool Peek(uint8_t &v);
    bool U8(uint8_t &v);
    bool U16(uint16_t &v);
    bool U32(uint32_t &v);
    bool F64(double &v);
    bool Bytes(void *dst, size_t n);

private:
    // The byte at pos; false at the end of the data.
    bool ByteAt(size_t pos, uint8_t &c)
    {
        if (pos - m_windowStart < m_windowSize) {
            c = m_window[pos - m_windowStart];
            return true;
        }
        const uint8_t *p = Window(pos, 1);
        if (!p)
            return false;
        c = *p;
        return true;
    }
    // The n bytes from pos on, read into the window where they are not in
    // it; valid until the next call. Null when the data ends before.
    const uint8_t *Window(size_t pos, size_t n);
    void SkipSpace();

    // Data in memory: the window is the whole of it.
    const uint8_t *m_window = nullptr;
    size_t m_windowStart = 0;
    size_t m_windowSize = 0;
    size_t m_size = 0;
    size_t m_pos = 0;
    // A file: its descriptor and the window's bytes.
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    size_t m_mostHeld = 0;
};
