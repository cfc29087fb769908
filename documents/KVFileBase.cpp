#include "documents/KVFileBase.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CCrc32Dynamic.h"
#include "core/KVEncryption.h"
#include "core/ObfuscationConstants.h"
#include "platform/bytes/Bytes.h"
#include "platform/fileinfo/SaveLeftovers.h"

namespace {

// Opens the file for reading by its own bytes (a name need not be UTF-8,
// which Qt's text of it needs), without waiting, and only a regular file.
bool OpenRegularFile(QFile &in, const std::filesystem::path &name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Staging buffers of saves and loads, kept for the next one: on some
// machines fresh memory costs more to touch the first time than the work
// that fills it.
constexpr size_t kPieceBytes = 512u << 10;
constexpr size_t kKeptStagingBuffers = 8;

class StagingCache {
public:
    static std::unique_ptr<uint8_t[]> Take()
    {
        {
            std::lock_guard<std::mutex> guard(Mutex());
            auto &kept = Kept();
            if (!kept.empty()) {
                std::unique_ptr<uint8_t[]> b = std::move(kept.back());
                kept.pop_back();
                return b;
            }
        }
        return std::make_unique_for_overwrite<uint8_t[]>(kPieceBytes);
    }
    static void Give(std::unique_ptr<uint8_t[]> b)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        if (b && Kept().size() < kKeptStagingBuffers)
            Kept().push_back(std::move(b));
    }

private:
    // Never destroyed: a file object may be saved or freed during the exit.
    static std::mutex &Mutex()
    {
        static auto *m = new std::mutex;
        return *m;
    }
    static std::vector<std::unique_ptr<uint8_t[]>> &Kept()
    {
        static auto *kept = new std::vector<std::unique_ptr<uint8_t[]>>;
        return *kept;
    }
};

std::mutex g_timeSourceMutex;
std::function<bool(KVLocalTime &)> g_timeSource;

bool ReadLocalTime(KVLocalTime &out)
{
    {
        std::lock_guard<std::mutex> guard(g_timeSourceMutex);
        if (g_timeSource)
            return g_timeSource(out);
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (!now.isValid())
        return false;
    const QDate d = now.date();
    const QTime t = now.time();
    out = {static_cast<uint16_t>(d.year()),   static_cast<uint16_t>(d.month()),
           static_cast<uint16_t>(d.dayOfWeek() % 7), // Qt counts Monday 1 .. Sunday 7
           static_cast<uint16_t>(d.day()),    static_cast<uint16_t>(t.hour()),
           static_cast<uint16_t>(t.minute()), static_cast<uint16_t>(t.second()),
           static_cast<uint16_t>(t.msec())};
    return true;
}

// Standard CRC-32 of the bytes through the core's calculator (table built and
// freed for this one file). A large file is checked in parts on the worker
// threads and the parts' CRCs are joined.
bool Checksum(const uint8_t *data, size_t length, uint32_t &crc)
{
    if (length > UINT32_MAX)
        return false;
    CCrc32Dynamic calc;
    calc.BuildTable();
    constexpr size_t kBytesPerPart = 8u << 20;
    const size_t parts = std::clamp<size_t>(length / kBytesPerPart, 1, KVFileBase::WorkerThreads());
    const size_t partLength = length / parts;
    std::vector<uint32_t> crcs(parts, 0);
    std::vector<uint16_t> results(parts, 0);
    auto part = [&](size_t i) {
        const size_t begin = i * partLength;
        const size_t end = i + 1 == parts ? length : begin + partLength;
        results[i] = calc.Calculate(data + begin, static_cast<uint32_t>(end - begin), crcs[i]);
    };
    std::vector<std::thread> pool;
    for (size_t i = 1; i < parts; ++i)
        pool.emplace_back(part, i);
    part(0);
    for (std::thread &t : pool)
        t.join();
    calc.FreeTable();
    crc = crcs[0];
    for (size_t i = 1; i < parts; ++i) {
        const size_t end = i + 1 == parts ? length : (i + 1) * partLength;
        crc = CCrc32Dynamic::Combine(crc, crcs[i], end - i * partLength);
    }
    return std::all_of(results.begin(), results.end(), [](uint16_t rc) { return rc == 0; });
}

// Where the sections lie, checked before any is copied: each one, prefix and
// data, after the table of contents and before the trailer, and no two
// sharing a byte, so their lengths together never exceed the file. A writer
// lays them end to end; a table that names the same bytes many times over
// would otherwise make a load copy (and unscramble) the file as often.
bool SectionsLieApart(uint64_t bodySize, const std::vector<KVFileToCEntry> &entries,
                      const std::vector<std::array<uint8_t, KVFileBase::kSectionPrefixSize>> &prefixes)
{
    const uint64_t first = KVFileBase::kHeaderSize + KVFileBase::kToCEntrySize * uint64_t{entries.size()};
    if (first > bodySize)
        return false;
    const uint64_t room = bodySize - first;
    uint64_t total = 0;
    std::vector<std::pair<uint64_t, uint64_t>> spans; // [start, end)
    spans.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const KVFileToCEntry &e = entries[i];
        if (e.Offset < first || uint64_t{e.Offset} + KVFileBase::kSectionPrefixSize > bodySize)
            return false;
        const uint64_t length = GetU32LE(prefixes[i], 0);
        const uint64_t end = uint64_t{e.Offset} + KVFileBase::kSectionPrefixSize + length;
        total += KVFileBase::kSectionPrefixSize + length;
        if (end > bodySize || total > room)
            return false;
        spans.emplace_back(e.Offset, end);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return false;
    return true;
}

bool ReadAllAt(int fd, uint8_t *out, size_t n, uint64_t offset)
{
    for (size_t done = 0; done < n;) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAllAt(int fd, const uint8_t *bytes, size_t n, uint64_t offset)
{
    for (size_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

KVFileBase::KVFileBase() : m_key(obfuscation::kObfuscationKeyContainer) {}

namespace {

std::atomic<unsigned> g_workerThreads{0};

} // namespace

void KVFileBase::SetWorkerThreads(unsigned threads)
{
    g_workerThreads = threads;
}

unsigned KVFileBase::WorkerThreads()
{
    if (const unsigned n = g_workerThreads.load())
        return n;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

KVFileBase::~KVFileBase() = default;

void KVFileBase::SetLocalTimeSource(std::function<bool(KVLocalTime &)> source)
{
    std::lock_guard<std::mutex> guard(g_timeSourceMutex);
    g_timeSource = std::move(source);
}

int KVFileBase::IndexOf(uint32_t type, const KVSectionName &name, uint16_t index) const
{
    const auto &entries = m_header.Entries;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Type == type && entries[i].Index == index && entries[i].Name == name)
            return static_cast<int>(i);
    return -1;
}

const KVFileSection *KVFileBase::Section(uint32_t type, const KVSectionName &name, uint16_t index) const
{
    const int i = IndexOf(type, name, index);
    return i < 0 ? nullptr : &m_sections[static_cast<size_t>(i)];
}

uint16_t KVFileBase::FindSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &out) const
{
    const KVFileSection *s = Section(type, name, index);
    if (!s)
        return kSectionNotFound;
    out = *s;
    return kOk;
}

uint16_t KVFileBase::AddSection(uint32_t type, const KVSectionName &name, uint16_t index, const KVFileSection &section)
{
    return AddSection(type, name, index, KVFileSection(section));
}

uint16_t KVFileBase::AddSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &&section)
{
    if (IndexOf(type, name, index) >= 0)
        return kSectionPresent;
    m_sections.push_back(std::move(section));
    try {
        m_header.Entries.push_back(KVFileToCEntry{type, name, index, 0});
    } catch (...) {
        m_sections.pop_back(); // keep the table of contents and the sections paired
        throw;
    }
    return kOk;
}

uint16_t KVFileBase::RemoveSection(uint32_t type, const KVSectionName &name, uint16_t index)
{
    const int i = IndexOf(type, name, index);
    if (i < 0)
        return kSectionNotFound;
    m_header.Entries.erase(m_header.Entries.begin() + i);
    m_sections.erase(m_sections.begin() + i);
    return kOk;
}

void KVFileBase::ReplaceSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &&section)
{
    RemoveSection(type, name, index);
    AddSection(type, name, index, std::move(section));
}

void KVFileBase::ReplaceSection(uint32_t type, const KVSectionName &name, uint16_t index, uint8_t flag,
                                std::span<const uint8_t> data)
{
    KVFileSection s;
    s.Flag = flag;
    s.Data.assign(data.begin(), data.end());
    ReplaceSection(type, name, index, std::move(s));
}

uint16_t KVFileBase::ReadRecord(uint32_t type, const KVSectionName &name, uint16_t index,
                                std::span<uint8_t> record) const
{
    const KVFileSection *s = Section(type, name, index);
    if (!s)
        return kSectionNotFound;
    const size_t n = std::min(record.size(), s->Data.size());
    std::fill(record.begin(), record.end(), uint8_t{0});
    if (n)
        std::memcpy(record.data(), s->Data.data(), n);
    return kOk;
}

void KVFileBase::SetHeaderField(uint32_t type, size_t recordSize, size_t offset, std::span<const uint8_t> field)
{
    std::vector<uint8_t> record(recordSize, 0);
    ReadRecord(type, ZeroSectionName(), 0, record);
    if (offset < recordSize) {
        const size_t n = std::min(field.size(), recordSize - offset);
        std::memcpy(record.data() + offset, field.data(), n);
    }
    KVFileSection s;
    s.Data = std::move(record);
    ReplaceSection(type, ZeroSectionName(), 0, std::move(s));
}

void KVFileBase::WriteText(uint32_t type, const std::string &text)
{
    ReplaceSection(type, ZeroSectionName(), 0, 0,
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

uint16_t KVFileBase::ReadText(uint32_t type, std::string &text) const
{
    const KVFileSection *s = Section(type, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    text.assign(reinterpret_cast<const char *>(s->Data.data()), s->Data.size());
    return kOk;
}

void KVFileBase::StampWriteTime()
{
    std::array<uint8_t, kWriteTimeSize> buffer{};
    if (const KVFileSection *s = Section(kWriteTimeSection, ZeroSectionName(), 0)) {
        const size_t n = std::min(buffer.size(), s->Data.size());
        if (n)
            std::memcpy(buffer.data(), s->Data.data(), n);
        RemoveSection(kWriteTimeSection, ZeroSectionName(), 0);
    }
    KVLocalTime now{};
    if (ReadLocalTime(now)) {
        for (size_t i = 0; i < now.size(); ++i)
            PutU16LE(buffer, 2 * i, now[i]);
    } else {
        buffer.fill(0);
    }
    KVFileSection s;
    s.Data.assign(buffer.begin(), buffer.end());
    AddSection(kWriteTimeSection, ZeroSectionName(), 0, std::move(s));
}

uint16_t KVFileBase::ReadWriteTime(std::span<uint8_t, kWriteTimeSize> buffer) const
{
    return ReadRecord(kWriteTimeSection, ZeroSectionName(), 0, buffer);
}

void KVFileBase::ScrambleStreams(std::span<const KVEncryptionStream> streams, bool encode) const
{
    if (streams.empty())
        return;
    const KVEncryption scrambler(m_key.data());
    const uint16_t rc = encode ? scrambler.EncodeSeparately(streams, WorkerThreads())
                               : scrambler.DecodeSeparately(streams, WorkerThreads());
    // A key without a table leaves the bytes as they are.
    if (rc == KVEncryption::kNoTable)
        for (const KVEncryptionStream &s : streams)
            if (s.length && s.in != s.out)
                std::memcpy(s.out, s.in, s.length);
}

uint16_t KVFileBase::Save(const std::filesystem::path &path)
{
    FileName = path;
    return SaveCurrent();
}

uint16_t KVFileBase::SaveCurrent()
{
    try {
        return SaveImpl();
    } catch (...) {
        return kSaveError;
    }
}

uint16_t KVFileBase::SaveImpl()
{
    if (FileName.empty())
        return kFileMissing;
    // Some sections went to their builder: a save would lose them.
    if (m_built)
        return kSaveError;
    // Written to a temporary file beside the target and renamed over it on
    // commit; the destructor discards it on every failure path. What a kill
    // during an earlier save's rename left goes first.
    RemoveSaveLeftovers(FileName);
    QSaveFile file(QFile::decodeName(FileName.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return kFileMissing;

    StampWriteTime();

    const auto &entries = m_header.Entries;
    const uint64_t count = entries.size();
    uint64_t total = kHeaderSize + kToCEntrySize * count;
    for (const KVFileSection &s : m_sections)
        total += kSectionPrefixSize + s.Data.size();
    // Every section's offset and length must fit their 32 bits, and the CRC
    // covers at most 4 GiB.
    if (total > UINT32_MAX)
        return kSaveError;

    std::vector<uint8_t> head(kHeaderSize + kToCEntrySize * count);
    PutU32LE(head, 0, m_header.Kind);
    PutU32LE(head, 4, m_header.Version);
    PutU32LE(head, 8, static_cast<uint32_t>(count));
    size_t tocPos = kHeaderSize;
    size_t sectionPos = kHeaderSize + kToCEntrySize * count;
    for (size_t i = 0; i < entries.size(); ++i) {
        const KVFileToCEntry &e = entries[i];
        PutU32LE(head, tocPos, e.Type);
        std::memcpy(head.data() + tocPos + 4, e.Name.data(), e.Name.size());
        PutU16LE(head, tocPos + 36, e.Index);
        PutU32LE(head, tocPos + 38, static_cast<uint32_t>(sectionPos));
        tocPos += kToCEntrySize;
        sectionPos += kSectionPrefixSize + m_sections[i].Data.size();
    }

    // The file is written in pieces of at most kPieceBytes. A scrambled
    // section is encoded piece by piece into a staging buffer of the worker
    // that writes it, at its own place in the file, while the bytes are still
    // in that processor's cache (a piece handed to another thread to write
    // costs more than the encoding); the sections' own bytes are never
    // touched, and a plain section is written from where it lies. Each
    // piece's CRC is taken there too, and the CRCs are joined in file order.
    const KVEncryption scrambler(m_key.data());
    struct Piece {
        const uint8_t *plain = nullptr;
        uint32_t length = 0;
        bool scrambled = false;
        bool sectionStart = false;
        uint32_t section = 0;
        uint64_t at = 0;       // where its bytes go in the file
        uint8_t state = 0;     // the encoder's state at the piece's first byte
        uint8_t after = 0;     // and after its last
        uint8_t sum = 0;       // its plain bytes summed
        uint32_t crc = 0;      // of its stored bytes
        uint32_t prefixCrc = 0;
    };
    std::vector<Piece> pieces;
    uint64_t sectionAt = head.size();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const KVFileSection &s = m_sections[i];
        const bool scrambled = s.Flag != 0 && scrambler.HasTable();
        const uint64_t dataAt = sectionAt + kSectionPrefixSize;
        if (s.Data.empty())
            pieces.push_back(Piece{nullptr, 0, false, true, static_cast<uint32_t>(i), dataAt});
        for (size_t at = 0; at < s.Data.size(); at += kPieceBytes) {
            const uint32_t n = static_cast<uint32_t>(std::min(kPieceBytes, s.Data.size() - at));
            pieces.push_back(Piece{s.Data.data() + at, n, scrambled, at == 0, static_cast<uint32_t>(i), dataAt + at});
        }
        sectionAt = dataAt + s.Data.size();
    }

    CCrc32Dynamic calc;
    calc.BuildTable();
    uint32_t crc = 0;
    if (calc.Calculate(head.data(), static_cast<uint32_t>(head.size()), crc) != 0)
        return kSaveError;
    // Written at their places through the file's own handle; QSaveFile still
    // renames the finished file over the target on commit.
    const int fd = file.handle();
    uint64_t inOrder = 0; // without a handle: what was written so far, in order
    const auto putAt = [&](uint64_t at, const uint8_t *p, size_t n) {
        if (n == 0)
            return true;
        if (fd < 0) {
            if (at != inOrder)
                return false;
            inOrder += n;
            return file.write(reinterpret_cast<const char *>(p), static_cast<qint64>(n)) == static_cast<qint64>(n);
        }
        return WriteAllAt(fd, p, n, at);
    };
    if (!putAt(0, head.data(), head.size()))
        return kSaveError;

    // One piece: its section's prefix first where it starts one, then its
    // stored bytes.
    const auto write = [&](Piece &p, uint8_t *staging) {
        if (p.sectionStart) {
            const KVFileSection &s = m_sections[p.section];
            uint8_t prefix[kSectionPrefixSize];
            PutU32LE(prefix, 0, s.Length());
            prefix[4] = s.Flag;
            if (calc.Calculate(prefix, kSectionPrefixSize, p.prefixCrc) != 0 ||
                !putAt(p.at - kSectionPrefixSize, prefix, sizeof prefix))
                return false;
        }
        const uint8_t *stored = p.plain;
        if (p.scrambled) {
            uint8_t state = p.state;
            if (scrambler.EncodePiece(state, p.plain, staging, p.length) != 0)
                return false;
            p.after = state;
            stored = staging;
        }
        return (p.length == 0 || calc.Calculate(stored, p.length, p.crc) == 0) && putAt(p.at, stored, p.length);
    };

    // Threads are worth their start only for a file of a few megabytes, and
    // only with a handle to write at places.
    constexpr uint64_t kThreadedSaveBytes = 2u << 20;
    const size_t workers =
        total < kThreadedSaveBytes || fd < 0 ? 1 : std::clamp<size_t>(WorkerThreads(), 1, pieces.size());
    bool written = true;
    if (workers <= 1) {
        // In order, each piece's state following from the one before.
        std::unique_ptr<uint8_t[]> staging = StagingCache::Take();
        uint8_t running = scrambler.FreshState();
        for (Piece &p : pieces) {
            if (p.sectionStart)
                running = scrambler.FreshState();
            p.state = running;
            if (!(written = write(p, staging.get())))
                break;
            if (p.scrambled)
                running = p.after;
        }
        StagingCache::Give(std::move(staging));
    } else {
        // The encoder's state before a byte is the fresh state plus the sum
        // of the plain bytes before it in its section: every piece's sum is
        // taken first, side by side, and the states follow from them.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        const auto each = [&](auto &&f) {
            for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();)
                if (!failed.load(std::memory_order_relaxed) && !f(pieces[k]))
                    failed = true;
        };
        std::barrier summed(static_cast<std::ptrdiff_t>(workers), [&]() noexcept {
            uint8_t running = scrambler.FreshState();
            for (Piece &p : pieces) {
                if (p.sectionStart)
                    running = scrambler.FreshState();
                p.state = running;
                running = static_cast<uint8_t>(running + p.sum);
            }
            next = 0;
        });
        // Every worker reaches the barrier, whatever failed before it.
        const auto work = [&] {
            each([](Piece &p) {
                if (p.scrambled)
                    p.sum = KVEncryption::EncodeStateAfter(0, p.plain, p.length);
                return true;
            });
            summed.arrive_and_wait();
            std::unique_ptr<uint8_t[]> staging;
            try {
                staging = StagingCache::Take();
                each([&](Piece &p) { return write(p, staging.get()); });
            } catch (...) {
                failed = true;
            }
            StagingCache::Give(std::move(staging));
        };
        std::vector<std::thread> pool;
        pool.reserve(workers - 1);
        for (size_t w = 1; w < workers; ++w) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error &) {
                // One worker fewer: the barrier waits for one arrival less.
                summed.arrive_and_drop();
            }
        }
        work();
        for (std::thread &t : pool)
            t.join();
        written = !failed;
    }
    if (!written)
        return kSaveError;
    for (const Piece &p : pieces) {
        if (p.sectionStart)
            crc = CCrc32Dynamic::Combine(crc, p.prefixCrc, kSectionPrefixSize);
        crc = CCrc32Dynamic::Combine(crc, p.crc, p.length);
    }

    uint8_t trailer[kTrailerSize];
    PutU32LE(trailer, 0, crc);
    if (!putAt(total, trailer, kTrailerSize) || !file.commit())
        return kSaveError;
    m_checksum = crc;
    return kOk;
}

uint16_t KVFileBase::Load()
{
    try {
        return LoadImpl(nullptr);
    } catch (...) {
        return kLoadError;
    }
}

uint16_t KVFileBase::LoadOnly(std::span<const uint32_t> types)
{
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec))
        return kFileMissing;
    QFile in;
    if (!OpenRegularFile(in, FileName))
        return kFileMissing;
    const qint64 end = in.size();
    const int fd = in.handle();
    if (end < 0 || fd < 0)
        return kLoadError;
    KVByteSource source;
    source.size = static_cast<uint64_t>(end);
    source.read = [fd](uint64_t offset, uint8_t *out, size_t n) { return ReadAllAt(fd, out, n, offset); };
    return LoadOnly(types, source);
}

uint16_t KVFileBase::LoadOnly(std::span<const uint32_t> types, const KVByteSource &source)
{
    try {
        if (!source.read)
            return kLoadError;
        if (source.size < kTrailerSize)
            return kChecksumMismatch;
        const uint64_t body = source.size - kTrailerSize;
        std::array<uint8_t, kTrailerSize> trailer{};
        if (!source.read(body, trailer.data(), trailer.size()))
            return kLoadError;
        std::array<uint8_t, kHeaderSize> headBytes{};
        if (body < kHeaderSize || !source.read(0, headBytes.data(), headBytes.size()))
            return kLoadError;
        ByteReader head(headBytes.data(), headBytes.size());
        KVFileBaseHeader header;
        header.Kind = head.U32();
        header.Version = head.U32();
        const uint32_t count = head.U32();
        if (!head.Ok())
            return kLoadError;
        if (header.Version != 1)
            return kUnsupportedVersion;
        if (uint64_t{count} * kToCEntrySize > body - kHeaderSize)
            return kLoadError;
        const uint64_t first = kHeaderSize + uint64_t{count} * kToCEntrySize;
        std::vector<uint8_t> tocBytes(static_cast<size_t>(count) * kToCEntrySize);
        if (!source.read(kHeaderSize, tocBytes.data(), tocBytes.size()))
            return kLoadError;
        ByteReader toc(tocBytes.data(), tocBytes.size());
        std::vector<KVFileToCEntry> entries(count);
        for (KVFileToCEntry &e : entries) {
            e.Type = toc.U32();
            toc.Bytes(e.Name.data(), e.Name.size());
            e.Index = toc.U16();
            e.Offset = toc.U32();
        }
        if (!toc.Ok())
            return kLoadError;

        // Only the wanted sections are touched, their prefixes included.
        std::vector<KVFileSection> sections;
        std::vector<std::pair<uint64_t, uint64_t>> spans; // [start, end)
        for (const KVFileToCEntry &e : entries) {
            if (std::find(types.begin(), types.end(), e.Type) == types.end())
                continue;
            std::array<uint8_t, kSectionPrefixSize> prefix{};
            if (e.Offset < first || uint64_t{e.Offset} + kSectionPrefixSize > body ||
                !source.read(e.Offset, prefix.data(), prefix.size()))
                return kLoadError;
            const uint32_t length = GetU32LE(prefix, 0);
            const uint64_t start = uint64_t{e.Offset} + kSectionPrefixSize;
            if (start + length > body)
                return kLoadError;
            spans.emplace_back(e.Offset, start + length);
            KVFileSection s;
            s.Flag = prefix[4];
            s.Data.resize(length);
            if (length && !source.read(start, s.Data.data(), length))
                return kLoadError;
            if (s.Flag && length) {
                KVEncryption decoder(m_key.data());
                decoder.Decode(s.Data.data(), length);
            }
            header.Entries.push_back(e);
            sections.push_back(std::move(s));
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second)
                return kLoadError;

        m_checksum = GetU32LE(trailer, 0);
        m_header = std::move(header);
        m_sections = std::move(sections);
        // The sections left out would be lost by a save.
        m_built = true;
        return kOk;
    } catch (...) {
        return kLoadError;
    }
}

uint16_t KVFileBase::LoadBuilding(KVSectionBuilder &builder)
{
    try {
        return LoadImpl(&builder);
    } catch (...) {
        return kLoadError;
    }
}

KVSectionReader::KVSectionReader(const CCrc32Dynamic &calc, const uint8_t *prefix, uint32_t length, bool scrambled,
                                 const uint8_t *key)
    : m_calc(calc), m_next(prefix + KVFileBase::kSectionPrefixSize), m_remaining(length), m_pending(prefix),
      m_pendingLength(KVFileBase::kSectionPrefixSize)
{
    if (scrambled) {
        m_decoder = std::make_unique<KVEncryption>(key);
        // A key without a table leaves the bytes as they are.
        if (m_decoder->Decode(nullptr, nullptr, 0) == KVEncryption::kNoTable)
            m_decoder.reset();
    }
}

KVSectionReader::KVSectionReader(const CCrc32Dynamic &calc, int fd, uint64_t dataOffset, const uint8_t *prefix,
                                 uint32_t length, bool scrambled, const uint8_t *key)
    : KVSectionReader(calc, prefix, length, scrambled, key)
{
    // The prefix is checksummed now; the data as each piece is staged.
    Flush();
    m_pending = nullptr;
    m_fd = fd;
    m_fileOffset = dataOffset;
    m_inFile = length;
}

KVSectionReader::~KVSectionReader()
{
    StagingCache::Give(std::move(m_staging));
}

bool KVSectionReader::Refill()
{
    if (!m_staging)
        m_staging = StagingCache::Take();
    const size_t n = std::min<size_t>(m_inFile, kPieceBytes);
    for (size_t done = 0; done < n;) {
        const ssize_t got = ::pread(m_fd, m_staging.get() + done, n - done, static_cast<off_t>(m_fileOffset + done));
        if (got <= 0) {
            m_ok = false;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    uint32_t part = 0;
    if (m_calc.Calculate(m_staging.get(), static_cast<uint32_t>(n), part) != 0)
        m_ok = false;
    m_crc = CCrc32Dynamic::Combine(m_crc, part, n);
    m_fileOffset += n;
    m_inFile -= static_cast<uint32_t>(n);
    m_stagedAt = 0;
    m_stagedEnd = n;
    return true;
}

bool KVSectionReader::Read(uint8_t *out, size_t n)
{
    if (n > m_remaining)
        return false;
    if (n == 0)
        return true;
    if (!m_later.empty()) {
        KVSectionReader *self = this;
        DecodeLater(&self, 1);
    }
    if (m_fd >= 0) {
        while (n) {
            if (m_stagedAt == m_stagedEnd && !Refill())
                return false;
            const size_t k = std::min(n, m_stagedEnd - m_stagedAt);
            const uint8_t *from = m_staging.get() + m_stagedAt;
            if (m_decoder)
                m_decoder->Decode(from, out, static_cast<uint32_t>(k));
            else
                std::memcpy(out, from, k);
            out += k;
            n -= k;
            m_stagedAt += k;
            m_remaining -= static_cast<uint32_t>(k);
        }
        return true;
    }
    if (m_decoder)
        m_decoder->Decode(m_next, out, static_cast<uint32_t>(n));
    else
        std::memcpy(out, m_next, n);
    m_next += n;
    m_remaining -= static_cast<uint32_t>(n);
    m_pendingLength += n;
    // Checksummed while the bytes are still in the cache.
    constexpr size_t kFlushBytes = 16u << 10;
    if (m_pendingLength >= kFlushBytes)
        Flush();
    return true;
}

void KVSectionReader::Defer(uint8_t *out, size_t n)
{
    if (!m_later.empty() && m_later.back().data + m_later.back().length == out)
        m_later.back().length += n;
    else
        m_later.push_back(KVEncryptionPiece{out, n});
}

bool KVSectionReader::ReadLater(uint8_t *out, size_t n)
{
    if (!m_decoder)
        return Read(out, n);
    if (n > m_remaining)
        return false;
    if (n == 0)
        return true;
    if (m_fd < 0) {
        std::memcpy(out, m_next, n);
        Defer(out, n);
        m_next += n;
        m_remaining -= static_cast<uint32_t>(n);
        m_pendingLength += n;
        constexpr size_t kFlushBytes = 16u << 10;
        if (m_pendingLength >= kFlushBytes)
            Flush();
        return true;
    }
    // What is staged already, then straight from the file into out: the
    // stored bytes land where the plain ones go and are decoded there.
    const size_t staged = std::min(n, m_stagedEnd - m_stagedAt);
    if (staged) {
        std::memcpy(out, m_staging.get() + m_stagedAt, staged);
        Defer(out, staged);
        m_stagedAt += staged;
        m_remaining -= static_cast<uint32_t>(staged);
    }
    const size_t direct = n - staged;
    for (size_t done = 0; done < direct;) {
        const ssize_t got =
            ::pread(m_fd, out + staged + done, direct - done, static_cast<off_t>(m_fileOffset + done));
        if (got <= 0) {
            m_ok = false;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    if (direct) {
        uint32_t part = 0;
        if (m_calc.Calculate(out + staged, static_cast<uint32_t>(direct), part) != 0)
            m_ok = false;
        m_crc = CCrc32Dynamic::Combine(m_crc, part, direct);
        Defer(out + staged, direct);
        m_fileOffset += direct;
        m_inFile -= static_cast<uint32_t>(direct);
        m_remaining -= static_cast<uint32_t>(direct);
    }
    // Decoded while the bytes are still in the cache, once there are enough
    // of them to fill the wide lanes.
    constexpr size_t kDecodeAheadBytes = 1u << 20;
    if (KVEncryption::RunsWide()) {
        size_t deferred = 0;
        for (const KVEncryptionPiece &piece : m_later)
            deferred += piece.length;
        if (deferred >= kDecodeAheadBytes) {
            KVSectionReader *self = this;
            DecodeLater(&self, 1);
        }
    }
    return true;
}

void KVSectionReader::DecodeLater(KVSectionReader *const *readers, size_t count)
{
    std::vector<KVEncryption *> decoders;
    std::vector<std::span<const KVEncryptionPiece>> pieces;
    for (size_t i = 0; i < count; ++i)
        if (readers[i]->m_decoder && !readers[i]->m_later.empty()) {
            decoders.push_back(readers[i]->m_decoder.get());
            pieces.emplace_back(readers[i]->m_later);
        }
    KVEncryption::DecodeInPieces(decoders.data(), pieces.data(), decoders.size());
    for (size_t i = 0; i < count; ++i)
        readers[i]->m_later.clear();
}

void KVSectionReader::Flush()
{
    if (m_pendingLength == 0)
        return;
    uint32_t part = 0;
    if (m_calc.Calculate(m_pending, static_cast<uint32_t>(m_pendingLength), part) != 0)
        m_ok = false;
    m_crc = CCrc32Dynamic::Combine(m_crc, part, m_pendingLength);
    m_pending += m_pendingLength;
    m_pendingLength = 0;
}

uint32_t KVSectionReader::Finish()
{
    if (m_fd >= 0) {
        while (m_inFile > 0 && Refill()) {
        }
        m_remaining = 0;
        return m_crc;
    }
    m_pendingLength += m_remaining;
    m_next += m_remaining;
    m_remaining = 0;
    Flush();
    return m_crc;
}

uint16_t KVFileBase::LoadImpl(KVSectionBuilder *builder)
{
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec))
        return kFileMissing;
    // The file is mapped, or else read once; sections are decoded out of
    // those bytes into their own.
    QFile in;
    if (!OpenRegularFile(in, FileName))
        return kFileMissing;
    const qint64 end = in.size();
    if (end < 0)
        return kLoadError;
    const size_t size = static_cast<size_t>(end);
    if (size < kTrailerSize)
        return kChecksumMismatch;

    const uint8_t *mapped = in.map(0, end);
    std::unique_ptr<uint8_t[]> copy;
    int fd = mapped ? in.handle() : -1;
    if (!mapped) {
        copy = std::make_unique_for_overwrite<uint8_t[]>(size);
        if (in.read(reinterpret_cast<char *>(copy.get()), end) != end)
            return kLoadError;
        mapped = copy.get();
    }
    const uint8_t *bytes = mapped;

    // With a builder the bytes are read where they are needed rather than
    // touched through the mapping: on some machines the first touch of a
    // mapped page costs more than reading it (a tenth of a millisecond a
    // page seen), and the builders read their sections from the file too.
    // What is read is held until the load returns.
    const bool readAt = builder && fd >= 0;
    std::vector<std::unique_ptr<uint8_t[]>> held;
    bool unread = false;
    const auto at = [&](uint64_t offset, size_t n) -> const uint8_t * {
        if (!readAt)
            return bytes + offset;
        auto buffer = std::make_unique<uint8_t[]>(std::max<size_t>(n, 1));
        if (!ReadAllAt(fd, buffer.get(), n, offset))
            unread = true;
        held.push_back(std::move(buffer));
        return held.back().get();
    };

    const size_t body = size - kTrailerSize;
    const uint32_t stored = GetU32LE(std::span<const uint8_t>(at(body, kTrailerSize), kTrailerSize), 0);
    if (unread)
        return kLoadError;
    m_checksum = stored;
    // Without a builder the whole file is checked first. With one, the
    // checksum is taken while the sections are built; a file whose layout
    // does not parse still answers 518 first when its checksum is wrong.
    const auto wholeChecksumOk = [&] {
        uint32_t crc = 0;
        return Checksum(bytes, body, crc) && crc == stored;
    };
    if (!builder && !wholeChecksumOk())
        return kChecksumMismatch;
    const auto fail = [&](uint16_t rc) -> uint16_t {
        return builder && !wholeChecksumOk() ? kChecksumMismatch : rc;
    };

    // Everything below reads only the bytes before the trailer.
    const size_t headBytes = std::min<size_t>(body, kHeaderSize);
    ByteReader head(at(0, headBytes), headBytes);
    KVFileBaseHeader header;
    header.Kind = head.U32();
    header.Version = head.U32();
    const uint32_t count = head.U32();
    if (!head.Ok() || unread)
        return fail(kLoadError);
    if (header.Version != 1)
        return fail(kUnsupportedVersion);
    if (static_cast<uint64_t>(count) * kToCEntrySize > body - kHeaderSize)
        return fail(kLoadError);

    const size_t tocBytes = size_t{count} * kToCEntrySize;
    ByteReader toc(at(kHeaderSize, tocBytes), tocBytes);
    header.Entries.resize(count);
    for (KVFileToCEntry &e : header.Entries) {
        e.Type = toc.U32();
        toc.Bytes(e.Name.data(), e.Name.size());
        e.Index = toc.U16();
        e.Offset = toc.U32();
    }
    if (!toc.Ok() || unread)
        return fail(kLoadError);
    // Each section's length and flag, where one can lie.
    std::vector<std::array<uint8_t, kSectionPrefixSize>> prefixes(count);
    for (size_t i = 0; i < count; ++i)
        if (uint64_t{header.Entries[i].Offset} + kSectionPrefixSize <= body)
            std::memcpy(prefixes[i].data(), at(header.Entries[i].Offset, kSectionPrefixSize), kSectionPrefixSize);
    if (unread)
        return fail(kLoadError);
    if (!SectionsLieApart(body, header.Entries, prefixes))
        return fail(kLoadError);
    const auto lengthOf = [&](size_t i) { return GetU32LE(prefixes[i], 0); };

    std::vector<bool> chosen;
    if (builder) {
        const auto plain = [&](size_t i, size_t most) {
            std::vector<uint8_t> out;
            if (i >= header.Entries.size())
                return out;
            const uint32_t offset = header.Entries[i].Offset;
            const size_t n = std::min<size_t>(most, lengthOf(i));
            const uint8_t *from = at(offset + kSectionPrefixSize, n);
            out.assign(from, from + n);
            if (prefixes[i][4] != 0 && !out.empty()) {
                KVEncryption decoder(m_key.data());
                decoder.Decode(out.data(), static_cast<uint32_t>(out.size()));
            }
            return out;
        };
        chosen = builder->Choose(header.Entries, plain);
    }
    chosen.resize(count, false);

    // The chosen sections are built on the worker threads, longest first to
    // the least loaded; each builder reads its section once, checksum and all.
    struct Job {
        size_t entry;
        uint32_t length;
        bool built = false;
        uint32_t crc = 0;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < count; ++i)
        if (chosen[i])
            jobs.push_back(Job{i, lengthOf(i)});
    if (!jobs.empty()) {
        CCrc32Dynamic calc;
        calc.BuildTable();
        std::sort(jobs.begin(), jobs.end(), [](const Job &a, const Job &b) { return a.length > b.length; });
        const size_t workers = std::clamp<size_t>(WorkerThreads(), 1, jobs.size());
        // Each worker takes the next sections, longest first, as it comes
        // free: machines share their cores unevenly.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        // A few sections at a time on each worker where they are decoded
        // side by side, filling each other's waits; one at a time where the
        // wide lanes decode each section as it is read.
        constexpr size_t kTogether = 4;
        const size_t together = KVEncryption::RunsWide() ? 1 : kTogether;
        auto work = [&] {
            try {
                for (;;) {
                    const size_t first = next.fetch_add(together, std::memory_order_relaxed);
                    if (first >= jobs.size())
                        break;
                    const size_t n = std::min(together, jobs.size() - first);
                    std::unique_ptr<KVSectionReader> sections[kTogether];
                    KVSectionReader *decoding[kTogether];
                    size_t built = 0;
                    for (size_t k = 0; k < n; ++k) {
                        if (failed.load(std::memory_order_relaxed))
                            return;
                        Job *job = &jobs[first + k];
                        const uint32_t offset = header.Entries[job->entry].Offset;
                        const uint8_t *prefix = fd >= 0 ? prefixes[job->entry].data() : bytes + offset;
                        // Read from the file, not through the mapping: on some
                        // machines a page mapped costs more than reading it.
                        sections[k].reset(fd >= 0 ? new KVSectionReader(calc, fd, offset + kSectionPrefixSize, prefix,
                                                                        job->length, prefix[4] != 0, m_key.data())
                                                  : new KVSectionReader(calc, prefix, job->length, prefix[4] != 0,
                                                                        m_key.data()));
                        job->built = builder->Build(job->entry, *sections[k]);
                        if (job->built)
                            decoding[built++] = sections[k].get();
                    }
                    KVSectionReader::DecodeLater(decoding, built);
                    for (size_t k = 0; k < n; ++k) {
                        Job *job = &jobs[first + k];
                        if (!job->built)
                            continue;
                        job->crc = sections[k]->Finish();
                        if (!sections[k]->m_ok)
                            failed = true;
                        else
                            builder->Finish(job->entry);
                    }
                }
            } catch (...) {
                // Nothing crosses the thread; the load fails as a whole.
                failed = true;
            }
        };
        std::vector<std::thread> pool;
        pool.reserve(workers - 1);
        for (size_t w = 1; w < workers; ++w) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error &) {
                break; // the workers there are take the sections left
            }
        }
        work();
        for (std::thread &t : pool)
            t.join();
        if (failed)
            return fail(kLoadError);
        for (const Job &job : jobs)
            if (!job.built)
                chosen[job.entry] = false;
    }

    std::vector<KVFileSection> sections(count);
    std::vector<KVEncryptionStream> scrambled;
    for (size_t i = 0; i < count; ++i) {
        if (chosen[i])
            continue;
        // Where each section lies was checked above.
        const uint32_t length = lengthOf(i);
        const uint8_t flag = prefixes[i][4];
        KVFileSection &s = sections[i];
        s.Flag = flag;
        if (length) {
            const std::span<const uint8_t> src(at(header.Entries[i].Offset + kSectionPrefixSize, length), length);
            if (unread)
                return fail(kLoadError);
            if (flag) {
                s.Data.resize(length);
                scrambled.push_back(KVEncryptionStream{src.data(), s.Data.data(), length});
            } else {
                s.Data.assign(src.begin(), src.end());
            }
        }
    }
    // Every scrambled section is a stream of its own from the fresh state,
    // so they are decoded together.
    ScrambleStreams(scrambled, false);

    if (!jobs.empty()) {
        // The file's checksum: the built sections' own, and between them the
        // bytes that no builder read, joined in file order.
        std::vector<std::pair<uint64_t, const Job *>> built;
        for (const Job &job : jobs)
            if (job.built)
                built.emplace_back(header.Entries[job.entry].Offset, &job);
        std::sort(built.begin(), built.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        uint32_t crc = 0;
        uint64_t pos = 0;
        const auto addBytes = [&](uint64_t from, uint64_t to) {
            if (to <= from)
                return true;
            uint32_t part = 0;
            const uint8_t *gap = at(from, static_cast<size_t>(to - from));
            if (unread || !Checksum(gap, to - from, part))
                return false;
            crc = CCrc32Dynamic::Combine(crc, part, to - from);
            return true;
        };
        for (const auto &[offset, job] : built) {
            if (!addBytes(pos, offset))
                return kLoadError;
            const uint64_t length = kSectionPrefixSize + uint64_t{job->length};
            crc = CCrc32Dynamic::Combine(crc, job->crc, length);
            pos = offset + length;
        }
        if (!addBytes(pos, body))
            return kLoadError;
        if (crc != stored)
            return kChecksumMismatch;
    } else if (builder && !wholeChecksumOk()) {
        // No section was built, so none took the checksum as it passed: a
        // damaged table of contents must not open as a file without channels.
        return kChecksumMismatch;
    }

    // The built sections leave the table of contents.
    bool anyBuilt = false;
    if (!jobs.empty()) {
        KVFileBaseHeader kept;
        kept.Kind = header.Kind;
        kept.Version = header.Version;
        std::vector<KVFileSection> keptSections;
        for (size_t i = 0; i < count; ++i) {
            if (chosen[i]) {
                anyBuilt = true;
                continue;
            }
            kept.Entries.push_back(header.Entries[i]);
            keptSections.push_back(std::move(sections[i]));
        }
        header = std::move(kept);
        sections = std::move(keptSections);
    }

    m_header = std::move(header);
    m_sections = std::move(sections);
    m_built = anyBuilt;
    return kOk;
}
