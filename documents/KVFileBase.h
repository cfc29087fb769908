#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/CCrc32Dynamic.h"
#include "core/KVEncryption.h"

// The 32 name bytes of a table-of-contents entry, compared as raw bytes.
using KVSectionName = std::array<uint8_t, 32>;

// The all-zero name that every section but the run file's buffer sections uses.
inline KVSectionName ZeroSectionName()
{
    return KVSectionName{};
}

// A name whose byte 0 holds a sub-number (sensor or buffer number).
inline KVSectionName SubSectionName(uint8_t subNumber)
{
    KVSectionName name{};
    name[0] = subNumber;
    return name;
}

// One section in memory. The data are always plain here; Flag says whether the
// section is scrambled when it is stored (0 plain, anything else scrambled).
struct KVFileSection {
    uint8_t Flag = 0;
    std::vector<uint8_t> Data;

    uint32_t Length() const { return static_cast<uint32_t>(Data.size()); }
};

// One table-of-contents entry (42 bytes on disk). Offset is meaningful only in
// a file being read or just written.
struct KVFileToCEntry {
    uint32_t Type = 0;
    KVSectionName Name{};
    uint16_t Index = 0;
    uint32_t Offset = 0;
};

struct KVFileBaseHeader {
    uint32_t Kind = 0;
    uint32_t Version = 1;
    std::vector<KVFileToCEntry> Entries;
};

// Year, month, day of week (0 = Sunday), day, hour, minute, second,
// milliseconds: the first 16 bytes of the write-time section.
using KVLocalTime = std::array<uint16_t, 8>;

// The bytes of a file as a partial load reads them: its size, and a reader
// of n bytes at an offset (false when they cannot be read).
struct KVByteSource {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, uint8_t *out, size_t n)> read;
};

// The stored bytes of one section while a load builds it (KVSectionBuilder),
// handed out in file order: unscrambled when the section is scrambled, and
// added to the file's checksum as they pass, so that the file is read once.
// Bytes never read are checksummed when the build ends. One thread.
class KVSectionReader {
public:
    ~KVSectionReader();
    KVSectionReader(const KVSectionReader &) = delete;
    KVSectionReader &operator=(const KVSectionReader &) = delete;

    // Bytes of the section not yet read.
    uint32_t Remaining() const { return m_remaining; }
    // The next n plain bytes into out; false, reading nothing, when fewer
    // than n remain.
    bool Read(uint8_t *out, size_t n);
    // The same, except that out holds the plain bytes only once the load
    // has decoded them, after Build returns and before Finish: the load
    // then decodes the bulk of several sections side by side. A later Read
    // decodes what was read later first.
    bool ReadLater(uint8_t *out, size_t n);

private:
    friend class KVFileBase;
    // The bytes of ReadLater of these readers, decoded side by side.
    static void DecodeLater(KVSectionReader *const *readers, size_t count);
    // Keeps out[0, n) for the side-by-side decoding.
    void Defer(uint8_t *out, size_t n);
    // prefix: the section's 5 stored bytes, followed in memory by its data.
    KVSectionReader(const CCrc32Dynamic &calc, const uint8_t *prefix, uint32_t length, bool scrambled,
                    const uint8_t *key);
    // The data read from the open file `fd` at dataOffset in pieces through
    // a small staging buffer instead of from memory (prefix: its 5 bytes).
    KVSectionReader(const CCrc32Dynamic &calc, int fd, uint64_t dataOffset, const uint8_t *prefix, uint32_t length,
                    bool scrambled, const uint8_t *key);
    // Checksums what was not read; the CRC of prefix and data.
    uint32_t Finish();
    void Flush();
    // File mode: the next piece of the file into the staging buffer, its
    // checksum taken. False when the file could not be read.
    bool Refill();

    const CCrc32Dynamic &m_calc;
    const uint8_t *m_next;
    uint32_t m_remaining;
    // Bytes passed but not yet in m_crc.
    const uint8_t *m_pending;
    size_t m_pendingLength;
    uint32_t m_crc = 0;
    bool m_ok = true;
    std::unique_ptr<KVEncryption> m_decoder;
    // File mode (m_fd >= 0): bytes of the section still in the file, and
    // the staged piece [m_stagedAt, m_stagedEnd) not yet handed out.
    int m_fd = -1;
    uint64_t m_fileOffset = 0;
    uint32_t m_inFile = 0;
    std::unique_ptr<uint8_t[]> m_staging;
    size_t m_stagedAt = 0;
    size_t m_stagedEnd = 0;
    // Stored bytes of ReadLater, in stream order, not decoded yet.
    std::vector<KVEncryptionPiece> m_later;
};

// What a kind builds straight from the bytes of a file being loaded, in
// place of keeping some sections' plain bytes (KVFileBase::LoadBuilding).
class KVSectionBuilder {
public:
    virtual ~KVSectionBuilder() = default;
    // Called once, before any Build, with the table of contents: which
    // entries to build. plain(i, most) answers the first `most` plain bytes
    // of entry i (all of them when the section is shorter).
    virtual std::vector<bool> Choose(const std::vector<KVFileToCEntry> &entries,
                                     const std::function<std::vector<uint8_t>(size_t, size_t)> &plain) = 0;
    // Called on one of the load's worker threads for each chosen entry,
    // several entries at once, each once. True when the section was built;
    // false has it kept as Load keeps it. What a build made is the kind's
    // to keep only when the load answers 0 (the checksum is known last).
    virtual bool Build(size_t entry, KVSectionReader &reader) = 0;
    // After a Build that answered true, on the same thread, once the bytes
    // it read with ReadLater are plain.
    virtual void Finish(size_t entry) { (void)entry; }
};

// The sectioned container behind the map, firmware, configuration-dump,
// settings and binary run files. The whole file lives in memory: Load reads
// every section, the kinds' accessors read and replace sections, SaveCurrent
// writes everything out again. One thread at a time; no lock.
//
// Loading is all or nothing: every count, length and offset of the file is
// checked against the bytes present before anything is allocated, and the
// object changes only when the whole file parsed. Saving writes a temporary
// file in the target's folder and renames it over the target, so a failed
// save keeps the previous file. Both scramble and unscramble the sections
// together, on a few threads for large files.
class KVFileBase {
public:
    static constexpr uint16_t kOk = 0;
    static constexpr uint16_t kLoadError = 514;
    static constexpr uint16_t kSaveError = 515;
    static constexpr uint16_t kChecksumMismatch = 518;
    static constexpr uint16_t kUnsupportedVersion = 519;
    static constexpr uint16_t kFileMissing = 520;
    static constexpr uint16_t kSectionNotFound = 521;
    static constexpr uint16_t kSectionPresent = 522;

    static constexpr uint32_t kWriteTimeSection = 32;
    static constexpr size_t kWriteTimeSize = 128;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kToCEntrySize = 42;
    static constexpr size_t kSectionPrefixSize = 5;
    static constexpr size_t kTrailerSize = 4;

    KVFileBase();
    virtual ~KVFileBase();
    KVFileBase(const KVFileBase &) = delete;
    KVFileBase &operator=(const KVFileBase &) = delete;

    // The path Load and SaveCurrent use; callers assign it directly.
    std::filesystem::path FileName;

    uint16_t Load();
    // Reads the header, the table of contents and only the sections whose
    // type `types` names, each from its own place in the file: what the file
    // windows show of a run without reading its channels. The file's
    // checksum covers every byte and so is not taken; the sections read are
    // checked to lie inside the file and apart. Answers what Load answers
    // for what it reads; the table of contents keeps the entries read, and
    // the object refuses to save (515) until the next Load. The second form
    // reads FileName.
    uint16_t LoadOnly(std::span<const uint32_t> types, const KVByteSource &source);
    uint16_t LoadOnly(std::span<const uint32_t> types);
    uint16_t SaveCurrent();
    uint16_t Save(const std::filesystem::path &path);

    uint16_t FindSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &out) const;
    uint16_t AddSection(uint32_t type, const KVSectionName &name, uint16_t index, const KVFileSection &section);
    uint16_t AddSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &&section);
    uint16_t RemoveSection(uint32_t type, const KVSectionName &name, uint16_t index);

    void StampWriteTime();
    // On 0 the buffer holds the stored bytes of the write-time section (the
    // rest zero); on 521 it is unchanged.
    uint16_t ReadWriteTime(std::span<uint8_t, kWriteTimeSize> buffer) const;

    uint32_t GetKind() const { return m_header.Kind; }
    uint32_t GetFormatVersion() const { return m_header.Version; }
    // The trailer read by the last Load or written by the last save.
    uint32_t GetChecksum() const { return m_checksum; }
    size_t SectionCount() const { return m_sections.size(); }
    const std::vector<KVFileToCEntry> &Entries() const { return m_header.Entries; }

    // Replaces the local clock of the write-time stamp (tests); the source
    // answers false when the clock cannot be read. An empty function restores
    // the computer's clock.
    static void SetLocalTimeSource(std::function<bool(KVLocalTime &)> source);

    // Threads that scramble and unscramble the sections of one save or load
    // (0: the default, up to eight by the processor count).
    static void SetWorkerThreads(unsigned threads);
    static unsigned WorkerThreads();

protected:
    void SetKind(uint32_t kind) { m_header.Kind = kind; }

    // Load, with the sections the builder chooses built by it straight from
    // the file's bytes and the checksum taken as they pass. The sections it
    // built are not kept: the table of contents loses their entries, and the
    // object refuses to save (515) until the next Load, so that a save never
    // writes the file without them. Answers what Load answers.
    uint16_t LoadBuilding(KVSectionBuilder &builder);
    // Sections of the last load went to a builder.
    bool SectionsBuilt() const { return m_built; }
    void SetKey(const std::array<uint8_t, 8> &key) { m_key = key; }

    // The stored section, or null; no copy.
    const KVFileSection *Section(uint32_t type, const KVSectionName &name, uint16_t index) const;
    // The write convention of every accessor: a section with the same triple
    // is removed and the new one appended at the end.
    void ReplaceSection(uint32_t type, const KVSectionName &name, uint16_t index, KVFileSection &&section);
    void ReplaceSection(uint32_t type, const KVSectionName &name, uint16_t index, uint8_t flag,
                        std::span<const uint8_t> data);

    // Copies at most record.size() stored bytes into the record and zeroes
    // the rest; 521 leaves the record unchanged.
    uint16_t ReadRecord(uint32_t type, const KVSectionName &name, uint16_t index, std::span<uint8_t> record) const;
    // Header convention: the stored header (at most recordSize bytes) in a
    // zeroed record, one field overwritten, written back whole and plain.
    void SetHeaderField(uint32_t type, size_t recordSize, size_t offset, std::span<const uint8_t> field);

    // Texts are their characters alone; the section length is the text length.
    void WriteText(uint32_t type, const std::string &text);
    uint16_t ReadText(uint32_t type, std::string &text) const;

private:
    int IndexOf(uint32_t type, const KVSectionName &name, uint16_t index) const;
    uint16_t SaveImpl();
    uint16_t LoadImpl(KVSectionBuilder *builder);
    // Scrambles (encode) or unscrambles every stream, each from the fresh
    // state of this file's key.
    void ScrambleStreams(std::span<const KVEncryptionStream> streams, bool encode) const;

    std::vector<KVFileSection> m_sections;
    uint32_t m_checksum = 0;
    bool m_built = false;
    std::array<uint8_t, 8> m_key;
    KVFileBaseHeader m_header;
};
