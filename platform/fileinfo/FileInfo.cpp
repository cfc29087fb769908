/*
 * Reads two things from a file: the version record embedded in its ELF section, and its times as
 * calendar records. For the record, FileBytes hands out range-checked pieces of the file,
 * ReadSectionBytes walks the ELF headers to the named section, and ParseRecord splits its bytes
 * into texts; a failure at any stage gives no record. The times come from one statx call and pass
 * through ToSystemTime.
 */
#include "platform/fileinfo/FileInfo.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bytes/Bytes.h"

namespace {

constexpr const char *kSectionName = ".hxr_version";
constexpr std::string_view kMagic = "HXRVERSION1";
// A record larger than this is not ours.
constexpr uint64_t kMaxRecordSize = 64 * 1024;
constexpr uint64_t kMaxSectionCount = 65535;

// A file with its size taken once at opening; Read checks each requested range against that size
// before it allocates or reads.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path &file) : m_in(file, std::ios::binary)
    {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            const auto end = m_in.tellg();
            m_size = end < 0 ? 0 : static_cast<uint64_t>(end);
        }
    }
    bool IsOpen() const { return static_cast<bool>(m_in); }
    uint64_t Size() const { return m_size; }

    // Reads [offset, offset + n) when the range lies inside the file.
    bool Read(uint64_t offset, uint64_t n, std::vector<uint8_t> &out)
    {
        // Written as a subtraction because offset + n could wrap around for huge values from a
        // damaged header. The first test keeps m_size - offset from going below zero.
        if (offset > m_size || n > m_size - offset)
            return false;
        out.resize(static_cast<size_t>(n));
        // An earlier short read leaves the stream in a failed state, in which the following read
        // would fail too.
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(n));
        return static_cast<uint64_t>(m_in.gcount()) == n;
    }

private:
    std::ifstream m_in;
    uint64_t m_size = 0;
};

// The fields of a section header that are needed here, wide enough for both the 32-bit and the
// 64-bit layout.
struct SectionHeader {
    uint32_t name = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Little-endian ELF only (every platform this program runs on).
bool ReadSectionBytes(FileBytes &file, std::vector<uint8_t> &section)
{
    std::vector<uint8_t> ident;
    // The identification bytes are laid out alike in both ELF classes, so they are read first to
    // choose the structure for the rest.
    if (!file.Read(0, EI_NIDENT, ident) || std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB)
        return false;
    const bool is64 = ident[EI_CLASS] == ELFCLASS64;
    if (!is64 && ident[EI_CLASS] != ELFCLASS32)
        return false;

    std::vector<uint8_t> header;
    if (!file.Read(0, is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), header))
        return false;
    ByteReader h(header.data(), header.size());
    h.Seek(is64 ? offsetof(Elf64_Ehdr, e_shoff) : offsetof(Elf32_Ehdr, e_shoff));
    const uint64_t shoff = is64 ? h.U64() : h.U32();
    // The entry size, entry count and name-table index are three adjacent 16-bit fields, so one
    // Seek serves the three reads.
    h.Seek(is64 ? offsetof(Elf64_Ehdr, e_shentsize) : offsetof(Elf32_Ehdr, e_shentsize));
    const uint16_t shentsize = h.U16();
    const uint16_t shnum = h.U16();
    const uint16_t shstrndx = h.U16();
    const size_t minEntry = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // An entry may be larger than the known structure, as shentsize is used as the stride, but not
    // smaller: sectionAt would then read past its entry. The name-table index must itself lie in
    // the table.
    if (!h.Ok() || shoff == 0 || shnum == 0 || shnum > kMaxSectionCount || shentsize < minEntry ||
        shstrndx >= shnum)
        return false;

    std::vector<uint8_t> table;
    // The product is taken in 64 bits, where two 16-bit factors cannot overflow.
    if (!file.Read(shoff, uint64_t(shnum) * shentsize, table))
        return false;
    // The index must be below shnum, since the table buffer holds just that many entries. The name
    // is the first field in both layouts, and the size directly follows the offset.
    auto sectionAt = [&](uint16_t i) {
        ByteReader r(table.data() + size_t(i) * shentsize, shentsize);
        SectionHeader s;
        s.name = r.U32();
        if (is64) {
            r.Seek(offsetof(Elf64_Shdr, sh_offset));
            s.offset = r.U64();
            s.size = r.U64();
        } else {
            r.Seek(offsetof(Elf32_Shdr, sh_offset));
            s.offset = r.U32();
            s.size = r.U32();
        }
        return s;
    };

    const SectionHeader names = sectionAt(shstrndx);
    std::vector<uint8_t> strings;
    // The section-name table may take up to 1 MiB (16 times 64 KiB).
    if (names.size > kMaxRecordSize * 16 || !file.Read(names.offset, names.size, strings))
        return false;
    // Counts the terminating zero, 13 bytes in all, so a longer name that merely begins with the
    // wanted one does not match.
    const size_t wanted = std::strlen(kSectionName) + 1;
    for (uint16_t i = 0; i < shnum; ++i) {
        const SectionHeader s = sectionAt(i);
        // The order matters: the first test keeps the unsigned subtraction in the second from
        // wrapping, and the second keeps memcmp inside the table.
        if (s.name >= strings.size() || strings.size() - s.name < wanted ||
            std::memcmp(strings.data() + s.name, kSectionName, wanted) != 0)
            continue;
        // The first section of that name decides; when it is too large or does not lie inside the
        // file, no later one is tried.
        return s.size <= kMaxRecordSize && file.Read(s.offset, s.size, section);
    }
    return false;
}

// Takes exactly four dot-separated decimal numbers of at most 65535. "1.2.3" fails for want of a
// third dot, "1.2.3.4.5" for the ".5" left over, and "1.70000.0.0" for its range. A failure may
// leave the first numbers already written, so the caller must drop them.
bool ParseNumbers(std::string_view text, uint16_t (&numbers)[4])
{
    for (int i = 0; i < 4; ++i) {
        const char *end = text.data() + text.size();
        unsigned value = 0;
        auto [p, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || value > 0xFFFF)
            return false;
        numbers[i] = static_cast<uint16_t>(value);
        text.remove_prefix(static_cast<size_t>(p - text.data()));
        if (i < 3) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

// Parses the texts of one record (a section may hold several when a binary
// links two record sources; the first one counts).
std::optional<VersionRecord> ParseRecord(const std::vector<uint8_t> &bytes)
{
    std::string_view all(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // Cuts the next zero-terminated text off the front. No value means that no terminator is left,
    // which differs from an empty text, the mark that ends a record.
    auto next = [&all]() -> std::optional<std::string_view> {
        const size_t zero = all.find('\0');
        if (zero == std::string_view::npos)
            return std::nullopt;
        std::string_view t = all.substr(0, zero);
        all.remove_prefix(zero + 1);
        return t;
    };
    auto magic = next();
    if (!magic || *magic != kMagic)
        return std::nullopt;
    VersionRecord record;
    // Only the empty text ends a record successfully; running out of terminated texts first means
    // it was cut short.
    for (;;) {
        auto entry = next();
        if (!entry)
            return std::nullopt;
        if (entry->empty())
            return record;
        // Splits at the first equals sign: "A=b=c" has the key "A" and the value "b=c". An empty
        // value is allowed, an empty key is not.
        const size_t eq = entry->find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        const std::string_view key = entry->substr(0, eq);
        const std::string_view value = entry->substr(eq + 1);
        if (key == "FileVersionNumbers") {
            if (!ParseNumbers(value, record.numbers))
                return std::nullopt;
        } else if (key == "FileFlags") {
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), record.flags);
            // The number must fill the whole value, so "12x" is refused and not read as 12.
            if (ec != std::errc() || p != value.data() + value.size())
                return std::nullopt;
        } else {
            // Any other key is kept as a text; when a key is repeated, the last value stays.
            record.texts[std::string(key)] = std::string(value);
        }
    }
}

SYSTEMTIME FromTimespec(int64_t sec, int64_t nsec)
{
    return ToSystemTime(sec * 1000 + nsec / 1000000);
}

} // namespace

std::optional<VersionRecord> ReadVersionRecord(const std::filesystem::path &file)
{
    FileBytes bytes(file);
    if (!bytes.IsOpen())
        return std::nullopt;
    std::vector<uint8_t> section;
    if (!ReadSectionBytes(bytes, section))
        return std::nullopt;
    return ParseRecord(section);
}

SYSTEMTIME ToSystemTime(int64_t msSinceEpoch)
{
    int64_t sec = msSinceEpoch / 1000;
    int64_t ms = msSinceEpoch % 1000;
    // Division rounds toward zero, so times before 1970 need a borrow: -500 gives 0 seconds and
    // -500 ms, corrected to -1 second and 500 ms, which is 23:59:59.500 on 31 December 1969.
    if (ms < 0) {
        ms += 1000;
        --sec;
    }
    const time_t t = static_cast<time_t>(sec);
    std::tm tm{};
    SYSTEMTIME st;
    // A time the calendar conversion cannot express gives the all-zero record.
    if (!gmtime_r(&t, &tm))
        return st;
    // The C library counts years from 1900 and months from 0.
    st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.wDay = static_cast<uint16_t>(tm.tm_mday);
    st.wHour = static_cast<uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<uint16_t>(tm.tm_min);
    st.wSecond = static_cast<uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

int ReadFileTimes(const std::filesystem::path &file, FileTimes &times)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so the times belong
    // to the opened file even if its path is renamed meanwhile.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        times.lastAccess = FromTimespec(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
        times.lastWrite = FromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        // The returned mask tells whether the file system supplied a birth time.
        times.creation = (sx.stx_mask & STATX_BTIME) ? FromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                     : times.lastWrite;
    }
    return ::close(fd);
}
