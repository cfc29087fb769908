/*
 * Moves a cursor over a run's bytes and turns them into lines, words, numbers and little-endian
 * values. The reads at the cursor share one window: Window refills it with pread when a request
 * falls outside it, while data in memory is its own window and is not refilled. A pointer into the
 * window holds until the next refill, so the reads copy what they need before asking for more. A
 * file found shorter than at opening lowers m_size, and later reads end there.
 */
#include "runs/legacy/LegacyStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads n bytes at offset, as far as the file gives them; the count read.
size_t ReadAt(int fd, uint8_t *out, size_t n, size_t offset)
{
    // pread may deliver less than asked, so the loop goes on until n bytes are there. End of file
    // and a read error both end it with a short count, which the callers compare with n. The
    // descriptor's own offset is not used, so Window and ForEachPiece can read the same file in
    // turn.
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace

// m_fd stays -1 and the window spans the whole data, so Window answers from it without a refill.
LegacyStream::LegacyStream(std::span<const uint8_t> data)
    : m_window(data.data()), m_windowSize(data.size()), m_size(data.size())
{
}

LegacyStream::~LegacyStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LegacyStream::Open(const std::string &path, uint64_t maxBytes, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    // An earlier file is let go and the state emptied before the new one is tried, so a failed
    // Open leaves a stream of size 0, not the old data.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_window = nullptr;
    m_windowStart = m_windowSize = m_size = m_pos = 0;
    m_buffer.clear();
    // Not blocking on a pipe's other end: anything but a regular file is
    // refused once it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        // A regular file with a size above 0 gets here because it is over maxBytes. After a failed
        // fstat, info is still zeroed, is no regular file, and the answer is false.
        if (tooLarge)
            *tooLarge = S_ISREG(info.st_mode) && info.st_size > 0;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<size_t>(info.st_size);
    return true;
}

const uint8_t *LegacyStream::Window(size_t pos, size_t n)
{
    // Written as a subtraction because pos + n could overflow.
    if (pos > m_size || n > m_size - pos)
        return nullptr;
    // A pos before the window wraps round to a huge unsigned value and fails the first test, so
    // one comparison covers both sides.
    if (pos - m_windowStart < m_windowSize && n <= m_windowSize - (pos - m_windowStart))
        return m_window + (pos - m_windowStart);
    if (m_fd < 0)
        return nullptr;
    // The window moves on to pos: the readers go forward, and what lies
    // before is read again on the rare step back.
    const size_t want = std::min(std::max(n, kWindowBytes), m_size - pos);
    // resize alone would keep the capacity of a single large read. Room up to four windows is
    // kept, to save allocating again.
    if (m_buffer.capacity() > 4 * kWindowBytes && want <= kWindowBytes)
        std::vector<uint8_t>().swap(m_buffer); // a long read's room goes back
    m_buffer.resize(want);
    m_mostHeld = std::max(m_mostHeld, m_buffer.capacity());
    const size_t got = ReadAt(m_fd, m_buffer.data(), want, pos);
    m_window = m_buffer.data();
    m_windowStart = pos;
    m_windowSize = got;
    if (got < want)
        m_size = pos + got; // the file became shorter: its data ends here
    return n <= got ? m_window : nullptr;
}

bool LegacyStream::Seek(size_t pos)
{
    if (pos > m_size)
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

bool LegacyStream::CopyAt(size_t pos, size_t n, std::vector<uint8_t> &out)
{
    out.clear();
    // An empty copy is settled here because Window can answer null for zero bytes at the end of
    // the data, which would look like a failure.
    if (n == 0)
        return pos <= m_size;
    const uint8_t *p = Window(pos, n);
    if (!p)
        return false;
    out.assign(p, p + n);
    return true;
}

bool LegacyStream::ForEachPiece(const std::function<bool(size_t offset, std::span<const uint8_t> piece)> &visit)
{
    // In memory the whole data is one piece, and empty data still gives one call with an empty
    // piece. An empty file gives no call and true.
    if (m_fd < 0)
        return visit(0, std::span<const uint8_t>(m_window, m_size));
    // A buffer of its own: the window stays where the cursor is.
    std::vector<uint8_t> piece(std::min(kWindowBytes, m_size));
    m_mostHeld = std::max(m_mostHeld, m_buffer.capacity() + piece.size());
    for (size_t offset = 0; offset < m_size;) {
        const size_t n = std::min(piece.size(), m_size - offset);
        if (ReadAt(m_fd, piece.data(), n, offset) != n)
            return false;
        if (!visit(offset, std::span<const uint8_t>(piece.data(), n)))
            return false;
        offset += n;
    }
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
        uint8_t c = 0;
        // If the file shrank after AtEnd was checked, this gives an empty line with true; the next
        // call then finds the end and answers false.
        if (!ByteAt(m_pos, c)) {
            if (ended)
                *ended = true;
            break;
        }
        ++m_pos;
        line.push_back(static_cast<char>(c));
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
    uint8_t c = 0;
    while (ByteAt(m_pos, c) && IsSpace(c))
        ++m_pos;
}

bool LegacyStream::ReadWord(std::string &word)
{
    word.clear();
    SkipSpace();
    // A window at a time: a word can be as long as the file.
    bool any = false;
    for (;;) {
        const uint8_t *p = Window(m_pos, 1);
        if (!p)
            break;
        const size_t available = m_windowSize - (m_pos - m_windowStart);
        size_t n = 0;
        while (n < available && !IsSpace(p[n]))
            ++n;
        word.append(reinterpret_cast<const char *>(p), std::min(n, kMaxWordChars - word.size()));
        any = any || n > 0;
        m_pos += n;
        // A separator inside the window ends the word. If the window ran out first, the next turn
        // fetches the bytes that follow and continues the same word.
        if (n < available)
            break;
    }
    return any;
}

bool LegacyStream::ReadNumber(double &value)
{
    SkipSpace();
    size_t end = m_pos;
    // Past the longest number the scan stops: such a text is none.
    auto at = [&](size_t i) {
        uint8_t c = 0;
        // The index may run one past the limit, so that an overlong text reaches a length of
        // kMaxNumberChars + 1 and is refused below.
        return i - m_pos <= kMaxNumberChars && ByteAt(i, c) ? c : uint8_t(0);
    };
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
        // An exponent counts when a digit follows it: "12e5" is taken whole, while "12e+" gives 12
        // and leaves "e+" unread.
        if (IsDigit(at(exp))) {
            while (IsDigit(at(exp)))
                ++exp;
            end = exp;
        }
    }
    if (end - m_pos > kMaxNumberChars)
        return false;
    // The scan may have moved the window past the start of the number, so the text is fetched
    // again as one contiguous piece.
    const uint8_t *text = Window(m_pos, end - m_pos);
    if (!text)
        return false;
    const char *first = reinterpret_cast<const char *>(text);
    const char *last = first + (end - m_pos);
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
    auto at = [&](size_t i) {
        uint8_t c = 0;
        return ByteAt(i, c) ? c : uint8_t(0);
    };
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

bool LegacyStream::Peek(uint8_t &v) { return ByteAt(m_pos, v); }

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
    // The lowest byte comes first in the file, so the bits are gathered from b[7] down, whatever
    // the byte order of the machine.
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
    if (n) {
        // The position moves after the copy has succeeded, so a failed read can be tried again
        // from the same place.
        const uint8_t *p = Window(m_pos, n);
        if (!p)
            return false;
        std::memcpy(dst, p, n);
    }
    m_pos += n;
    return true;
}
