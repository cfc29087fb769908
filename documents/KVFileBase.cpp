#include "documents/KVFileBase.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "core/CCrc32Dynamic.h"
#include "core/KVEncryption.h"
#include "core/ObfuscationConstants.h"
#include "platform/bytes/Bytes.h"

namespace {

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
// freed for this one file).
bool Checksum(const uint8_t *data, size_t length, uint32_t &crc)
{
    if (length > UINT32_MAX)
        return false;
    CCrc32Dynamic calc;
    calc.BuildTable();
    crc = 0;
    const uint16_t rc = calc.Calculate(data, static_cast<uint32_t>(length), crc);
    calc.FreeTable();
    return rc == 0;
}

// Where the sections lie, checked before any is copied: each one, prefix and
// data, after the table of contents and before the trailer, and no two
// sharing a byte, so their lengths together never exceed the file. A writer
// lays them end to end; a table that names the same bytes many times over
// would otherwise make a load copy (and unscramble) the file as often.
bool SectionsLieApart(std::span<const uint8_t> body, const std::vector<KVFileToCEntry> &entries)
{
    const uint64_t first = KVFileBase::kHeaderSize + KVFileBase::kToCEntrySize * uint64_t{entries.size()};
    if (first > body.size())
        return false;
    const uint64_t room = body.size() - first;
    uint64_t total = 0;
    std::vector<std::pair<uint64_t, uint64_t>> spans; // [start, end)
    spans.reserve(entries.size());
    for (const KVFileToCEntry &e : entries) {
        if (e.Offset < first || uint64_t{e.Offset} + KVFileBase::kSectionPrefixSize > body.size())
            return false;
        const uint64_t length = GetU32LE(body, e.Offset);
        const uint64_t end = uint64_t{e.Offset} + KVFileBase::kSectionPrefixSize + length;
        total += KVFileBase::kSectionPrefixSize + length;
        if (end > body.size() || total > room)
            return false;
        spans.emplace_back(e.Offset, end);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return false;
    return true;
}

} // namespace

KVFileBase::KVFileBase() : m_key(obfuscation::kObfuscationKeyContainer) {}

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
    // Written to a temporary file beside the target and renamed over it on
    // commit; the destructor discards it on every failure path.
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
    const size_t fileSize = static_cast<size_t>(total + kTrailerSize);

    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(fileSize);
    std::span<uint8_t> out(bytes.get(), fileSize);
    PutU32LE(out, 0, m_header.Kind);
    PutU32LE(out, 4, m_header.Version);
    PutU32LE(out, 8, static_cast<uint32_t>(count));

    size_t tocPos = kHeaderSize;
    size_t sectionPos = kHeaderSize + kToCEntrySize * count;
    for (size_t i = 0; i < entries.size(); ++i) {
        const KVFileToCEntry &e = entries[i];
        const KVFileSection &s = m_sections[i];
        PutU32LE(out, tocPos, e.Type);
        std::memcpy(out.data() + tocPos + 4, e.Name.data(), e.Name.size());
        PutU16LE(out, tocPos + 36, e.Index);
        PutU32LE(out, tocPos + 38, static_cast<uint32_t>(sectionPos));
        tocPos += kToCEntrySize;

        PutU32LE(out, sectionPos, s.Length());
        out[sectionPos + 4] = s.Flag;
        uint8_t *data = out.data() + sectionPos + kSectionPrefixSize;
        if (!s.Data.empty()) {
            std::memcpy(data, s.Data.data(), s.Data.size());
            if (s.Flag) {
                // A fresh scrambler per section: its running state starts anew.
                KVEncryption scrambler(m_key.data());
                scrambler.Encode(data, s.Length());
            }
        }
        sectionPos += kSectionPrefixSize + s.Data.size();
    }

    uint32_t crc = 0;
    Checksum(out.data(), sectionPos, crc);
    PutU32LE(out, sectionPos, crc);
    m_checksum = crc;

    if (file.write(reinterpret_cast<const char *>(out.data()), static_cast<qint64>(fileSize)) !=
        static_cast<qint64>(fileSize))
        return kSaveError;
    if (!file.commit())
        return kSaveError;
    return kOk;
}

uint16_t KVFileBase::Load()
{
    try {
        return LoadImpl();
    } catch (...) {
        return kLoadError;
    }
}

uint16_t KVFileBase::LoadImpl()
{
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec))
        return kFileMissing;
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return kFileMissing;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0)
        return kLoadError;
    in.seekg(0, std::ios::beg);
    const size_t size = static_cast<size_t>(end);
    if (size < kTrailerSize)
        return kChecksumMismatch;

    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (!in.read(reinterpret_cast<char *>(bytes.get()), static_cast<std::streamsize>(size)))
        return kLoadError;
    in.close();

    const size_t body = size - kTrailerSize;
    const std::span<const uint8_t> file(bytes.get(), size);
    const uint32_t stored = GetU32LE(file, body);
    m_checksum = stored;
    uint32_t crc = 0;
    if (!Checksum(bytes.get(), body, crc) || crc != stored)
        return kChecksumMismatch;

    // Everything below reads only the bytes before the trailer.
    ByteReader reader(bytes.get(), body);
    KVFileBaseHeader header;
    header.Kind = reader.U32();
    header.Version = reader.U32();
    const uint32_t count = reader.U32();
    if (!reader.Ok())
        return kLoadError;
    if (header.Version != 1)
        return kUnsupportedVersion;
    if (static_cast<uint64_t>(count) * kToCEntrySize > reader.Remaining())
        return kLoadError;

    header.Entries.resize(count);
    for (KVFileToCEntry &e : header.Entries) {
        e.Type = reader.U32();
        reader.Bytes(e.Name.data(), e.Name.size());
        e.Index = reader.U16();
        e.Offset = reader.U32();
    }
    if (!reader.Ok())
        return kLoadError;
    if (!SectionsLieApart(std::span<const uint8_t>(bytes.get(), body), header.Entries))
        return kLoadError;

    std::vector<KVFileSection> sections(count);
    for (size_t i = 0; i < count; ++i) {
        const KVFileToCEntry &e = header.Entries[i];
        if (!reader.Seek(e.Offset))
            return kLoadError;
        const uint32_t length = reader.U32();
        const uint8_t flag = reader.U8();
        if (!reader.Ok() || !reader.Has(length))
            return kLoadError;
        KVFileSection &s = sections[i];
        s.Flag = flag;
        if (length) {
            const std::span<const uint8_t> src = reader.View(length);
            s.Data.assign(src.begin(), src.end());
            if (flag) {
                KVEncryption scrambler(m_key.data());
                scrambler.Decode(s.Data.data(), length);
            }
        }
    }

    m_header = std::move(header);
    m_sections = std::move(sections);
    return kOk;
}
