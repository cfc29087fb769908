/*
 * Turns the settings held in the sectioned container into typed values and back. Setters serialize
 * a value and replace its section in memory, or patch one field of the shared header record
 * (section 26); getters read the section back and answer 521 when it is absent. Nothing reaches
 * the disk until a save. Records stored by slot or position have their counts in the header, and
 * their setters leave those counts to the caller. Salvage is the way in for a damaged file: it
 * bypasses Load, judges the sections one by one and rebuilds the counts from what it took.
 */
#include "documents/KVFileHXRSettings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "core/ObfuscationConstants.h"
#include "core/ChannelID.h"
#include "core/KVGUID.h"
#include "core/StoredIdentity.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/bytes/Bytes.h"

// SetFormatCode already creates section 26, so a new object holds a header with zero counts before
// anything is loaded or set.
KVFileHXRSettings::KVFileHXRSettings()
{
    SetKind(kKind);
    SetKey(obfuscation::kObfuscationKeySettingsFile);
    SetFormatCode(kFormatCode);
}

void KVFileHXRSettings::WriteU8(uint32_t type, uint8_t value)
{
    WriteBytes(type, 0, std::vector<uint8_t>{value});
}

// The section's flag stays 0, so settings are stored plain; Salvage depends on this, as it refuses
// a section with any other flag. The replaced section moves to the end of the table of contents.
void KVFileHXRSettings::WriteBytes(uint32_t type, uint16_t index, std::vector<uint8_t> bytes)
{
    KVFileSection s;
    s.Data = std::move(bytes);
    ReplaceSection(type, ZeroSectionName(), index, std::move(s));
}

// The flag reads as on unless a one-byte section says otherwise: an absent section gives 1 with
// 521, a section of another length gives 1 with 0. Unlike the other getters, this one therefore
// writes its output on 521 too.
uint16_t KVFileHXRSettings::ReadFlag(uint32_t type, uint8_t &flag) const
{
    flag = 1;
    const KVFileSection *s = Section(type, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    if (s->Data.size() == 1)
        flag = s->Data[0];
    return kOk;
}

// ---- header (section 26) ----

void KVFileHXRSettings::SetFormatCode(uint32_t code)
{
    // The header record holds the format code at byte 0, the graph count at 4, the saved channel
    // count at 8 and the unit group count, a single byte, at 12. SetHeaderField rewrites the whole
    // record, so the other fields survive each of these setters.
    uint8_t b[4];
    PutU32LE(b, 0, code);
    SetHeaderField(kSecHeader, kHeaderSize, 0, b);
}

// ReadRecord zeroes what the stored header lacks, so a field beyond the end of a short header
// reads as 0 with kOk. With 6 stored bytes, the field at offset 4 gets two stored bytes and two
// zeros. On 521 the value is left alone.
uint16_t KVFileHXRSettings::ReadHeaderU32(size_t offset, uint32_t &value) const
{
    std::array<uint8_t, kHeaderSize> header;
    const uint16_t rc = ReadRecord(kSecHeader, ZeroSectionName(), 0, header);
    if (rc == kOk)
        value = GetU32LE(header, offset);
    return rc;
}

uint16_t KVFileHXRSettings::GetFormatCode(uint32_t &code) const
{
    return ReadHeaderU32(0, code);
}

void KVFileHXRSettings::SetGraphCount(uint32_t count)
{
    uint8_t b[4];
    PutU32LE(b, 0, count);
    SetHeaderField(kSecHeader, kHeaderSize, 4, b);
}

uint16_t KVFileHXRSettings::GetGraphCount(uint32_t &count) const
{
    return ReadHeaderU32(4, count);
}

void KVFileHXRSettings::SetSavedChannelCount(uint32_t count)
{
    uint8_t b[4];
    PutU32LE(b, 0, count);
    SetHeaderField(kSecHeader, kHeaderSize, 8, b);
}

uint16_t KVFileHXRSettings::GetSavedChannelCount(uint32_t &count) const
{
    return ReadHeaderU32(8, count);
}

void KVFileHXRSettings::SetUnitGroupCount(uint8_t count)
{
    SetHeaderField(kSecHeader, kHeaderSize, 12, std::span<const uint8_t>(&count, 1));
}

uint16_t KVFileHXRSettings::GetUnitGroupCount(uint8_t &count) const
{
    std::array<uint8_t, kHeaderSize> header;
    const uint16_t rc = ReadRecord(kSecHeader, ZeroSectionName(), 0, header);
    if (rc == kOk)
        count = header[12];
    return rc;
}

// A new object passes as well, because the constructor writes the code; the answer tells something
// about a file only after Load has answered 0.
bool KVFileHXRSettings::IsSettingsFile() const
{
    uint32_t code = 0;
    return GetFormatCode(code) == kOk && code == kFormatCode;
}

// ---- salvage ----

namespace {

// How this kind stores a section type: its length (kAnyLength for texts and
// the user record) and the indexes a salvage takes.
constexpr size_t kAnyLength = static_cast<size_t>(-1);

struct StoredForm {
    size_t length;
    uint32_t indexes; // how many indexes are taken (1: index 0 alone)
};

// A type missing from this switch is one Salvage does not take, so a new section type needs a line
// here to survive a salvage. The form also fixes the exact length: a language id, {2, 1}, is taken
// only with 2 data bytes and index 0.
bool FormOf(uint32_t type, StoredForm &form)
{
    using F = KVFileHXRSettings;
    switch (type) {
    case F::kSecHeader: form = {F::kHeaderSize, 1}; return true;
    case F::kSecUser: form = {kAnyLength, 1}; return true;
    case F::kSecGraphSettings: form = {GraphSettings::kStoredSize, F::kMaxSalvagedGraphRecords}; return true;
    case F::kSecSavedChannel: form = {ChannelID::kStoredSize, F::kMaxSalvagedChannelChoices}; return true;
    case F::kSecRunPath1:
    case F::kSecRunPath2:
    case F::kSecRunPath3:
    case F::kSecRunPath4:
    case F::kSecLastRunFolder:
    case F::kSecRunWorkspace:
    case F::kSecRunBaseFolder: form = {kAnyLength, 1}; return true;
    case F::kSecLoadWorkspace:
    case F::kSecShowGraph:
    case F::kSecShowLogInfo:
    case F::kSecLogResolution:
    case F::kSecMaxPreviewRuns: form = {1, 1}; return true;
    case F::kSecDefaultGraphSettings: form = {GraphSettings::kStoredSize, 1}; return true;
    case F::kSecLanguageId:
    case F::kSecPlugFires:
    case F::kSecCorrectionStandard: form = {2, 1}; return true;
    case F::kSecUnitChoice: form = {4, F::kMaxSalvagedUnitChoices}; return true;
    case F::kSecCoreValues: form = {16, 1}; return true;
    case F::kSecTireSpeed: form = {4, 1}; return true;
    case KVFileBase::kWriteTimeSection: form = {KVFileBase::kWriteTimeSize, 1}; return true;
    default: return false;
    }
}

// A record reads intact when it parses and writes back to the very bytes
// stored: a damaged length, identifier text or padding byte shows.
template <typename Record>
bool WritesBackTheSame(const std::vector<uint8_t> &data)
{
    ByteReader r(data);
    Record record{};
    // Leftover bytes count as damage here, since the record's own read may stop before the end of
    // the data.
    if (!record.ReadStored(r) || r.Remaining() != 0)
        return false;
    ByteWriter w;
    record.WriteStored(w);
    return w.Data() == data;
}

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A stored identifier keeps its 16 bytes twice, raw and as text (two digits
// a byte, in byte order, of one letter case): the two agree unless a byte of
// either was damaged. The empty text goes with zero bytes.
bool StoredGUIDAgrees(std::span<const uint8_t> stored)
{
    // The text starts right behind the raw bytes, 4 + 16 = 20, and its 32 digits end before byte
    // 52. The 4 bytes in front are not compared here.
    constexpr size_t kRaw = 4, kText = 20, kBytes = 16;
    if (stored.size() < KVGUID::kStoredSize)
        return false;
    if (stored[kText] == 0)
        return std::all_of(stored.begin() + kRaw, stored.begin() + kRaw + kBytes, [](uint8_t b) { return b == 0; });
    bool upper = false, lower = false;
    for (size_t i = 0; i < kBytes; ++i) {
        const uint8_t hi = stored[kText + 2 * i], lo = stored[kText + 2 * i + 1];
        const int h = HexDigit(hi), l = HexDigit(lo);
        // Digits '3' and 'A' give 3 * 16 + 10 = 58, which must equal the raw byte at the same
        // position. HexDigit's -1 for a character that is no digit has to be caught before the sum
        // is formed.
        if (h < 0 || l < 0 || stored[kRaw + i] != static_cast<uint8_t>(h * 16 + l))
            return false;
        for (uint8_t c : {hi, lo}) {
            upper = upper || (c >= 'A' && c <= 'F');
            lower = lower || (c >= 'a' && c <= 'f');
        }
    }
    // A text of decimal digits alone sets neither mark and passes; only a mix of both letter cases
    // is refused, which catches a flipped case bit that leaves the digit's value unchanged.
    return !(upper && lower);
}

// The identifiers of a stored channel identity, of a graph record's seven
// and of the user record (behind its three texts).
bool ChannelIDAgrees(std::span<const uint8_t> stored) { return StoredGUIDAgrees(stored.subspan(4)); }

bool GraphSettingsAgrees(std::span<const uint8_t> stored)
{
    // Seven channel identities lie end to end from byte 36, so the third starts at 36 + 2 *
    // ChannelID::kStoredSize. subspan requires the range to lie inside the data, so this may run
    // only on a record already known to be complete.
    constexpr size_t kFirstChannel = 36;
    for (size_t i = 0; i < 7; ++i)
        if (!ChannelIDAgrees(stored.subspan(kFirstChannel + i * ChannelID::kStoredSize, ChannelID::kStoredSize)))
            return false;
    return true;
}

bool UserAgrees(std::span<const uint8_t> stored)
{
    // Each text is a 4-byte length and its characters. Lengths 3, 0 and 5 move the position to 7,
    // 11 and 20, where the identifier starts.
    size_t at = 0;
    for (int text = 0; text < 3; ++text)
        at += 4 + GetU32LE(stored, at); // checked by the record's own read
    return at <= stored.size() && StoredGUIDAgrees(stored.subspan(at));
}

// The order of each && matters: the identifier checks index into the data without testing its
// length first, and rely on the write-back test having passed. The tire speed relies on FormOf's
// length of 4, checked by Salvage beforehand; as any 4 bytes form a float, only infinity and NaN
// reveal damage there. The other types have no content test.
bool ContentReads(uint32_t type, const std::vector<uint8_t> &data)
{
    switch (type) {
    case KVFileHXRSettings::kSecUser: return WritesBackTheSame<KVUser>(data) && UserAgrees(data);
    case KVFileHXRSettings::kSecGraphSettings:
    case KVFileHXRSettings::kSecDefaultGraphSettings:
        return WritesBackTheSame<GraphSettings>(data) && GraphSettingsAgrees(data);
    case KVFileHXRSettings::kSecSavedChannel: return WritesBackTheSame<ChannelID>(data) && ChannelIDAgrees(data);
    case KVFileHXRSettings::kSecTireSpeed: return std::isfinite(GetF32LE(data, 0));
    default: return true;
    }
}

// The whole file, when it is a regular file of at most `most` bytes.
bool ReadWhole(const std::filesystem::path &path, uint64_t most, std::vector<uint8_t> &out)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is checked before the buffer is allocated, so a huge file costs no memory.
    if (ec || size > most)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size()));
    // Keeps only the bytes that really arrived, as the file can shrink or fail partway. A short
    // read still answers true, and the bounds checks of Salvage deal with the missing tail.
    out.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return true;
}

} // namespace

// Empties the object, then refills it with those sections of FileName that pass every check, and
// answers how many settings sections were taken. A file that cannot be read or is of another kind,
// version or format yields 0 and an object with just a fresh header. The file itself is not
// written.
size_t KVFileHXRSettings::Salvage()
{
    while (!Entries().empty()) {
        // A copy, because RemoveSection drops the very entry that a reference would point to.
        const KVFileToCEntry e = Entries().front();
        RemoveSection(e.Type, e.Name, e.Index);
    }
    SetKind(kKind);

    std::vector<uint8_t> raw;
    // Sections wait here instead of going straight into the object, because a foreign format code
    // may turn up after others were already accepted, and then all of them must go.
    std::vector<std::pair<KVFileToCEntry, KVFileSection>> taken;
    bool foreign = !ReadWhole(FileName, kMaxSalvageBytes, raw);
    ByteReader file(raw);
    const uint32_t kind = file.U32();
    const uint32_t version = file.U32();
    const uint32_t count = file.U32();
    foreign = foreign || !file.Ok() || kind != kKind || version != 1;

    // A damaged entry count is told by the first entry's offset, which this
    // kind's writer puts right behind the table.
    const size_t tableBytes = raw.size() - std::min(raw.size(), KVFileBase::kHeaderSize);
    // Limits the count to the entries that fit behind the 12 header bytes: a file of 1000 bytes
    // has room for 988 / 42 = 23, whatever the count claims.
    uint64_t entries = std::min<uint64_t>(count, tableBytes / kToCEntrySize);
    if (!foreign && entries > 0) {
        // The offset field sits at byte 38 of an entry, behind the type (4), the name (32) and the
        // index (2). With at least one entry fitting, these bytes are present.
        const uint32_t first = GetU32LE(raw, KVFileBase::kHeaderSize + 38);
        // The offset is believed only when it falls on an entry boundary: 138 means (138 - 12) /
        // 42 = 3 entries, while 140 leaves a remainder and the count stands. It can lower the
        // number of entries but not raise it.
        if (first >= KVFileBase::kHeaderSize + kToCEntrySize && first <= raw.size() &&
            (first - KVFileBase::kHeaderSize) % kToCEntrySize == 0)
            entries = std::min<uint64_t>(entries, (first - KVFileBase::kHeaderSize) / kToCEntrySize);
    }
    const uint64_t sectionsStart = KVFileBase::kHeaderSize + entries * kToCEntrySize;
    std::map<uint64_t, uint64_t> spans;                 // start to end of the sections taken
    // The name is left out of the key because sections with a nonzero name are refused below.
    std::set<std::pair<uint32_t, uint16_t>> triples;    // type and index of the sections taken
    // A bad entry is skipped and the loop goes on, so damage in one place costs only the sections
    // it touches.
    for (uint64_t i = 0; !foreign && i < entries; ++i) {
        ByteReader toc(raw);
        toc.Seek(static_cast<size_t>(KVFileBase::kHeaderSize + i * kToCEntrySize));
        KVFileToCEntry e;
        e.Type = toc.U32();
        toc.Bytes(e.Name.data(), e.Name.size());
        e.Index = toc.U16();
        e.Offset = toc.U32();
        StoredForm form{};
        // FormOf must run before the index test, as it fills in the limit. The last test works in
        // 64 bits, so an offset near the 32-bit maximum cannot wrap, and it makes sure the 5
        // prefix bytes read next exist.
        if (!toc.Ok() || !FormOf(e.Type, form) || e.Name != ZeroSectionName() || e.Index >= form.indexes ||
            triples.count({e.Type, e.Index}) || e.Offset < sectionsStart ||
            uint64_t{e.Offset} + kSectionPrefixSize > raw.size())
            continue;
        const uint32_t length = GetU32LE(raw, e.Offset);
        const uint8_t flag = raw[e.Offset + 4];
        // The sum needs 64 bits: at offset 138 a damaged length of 0xFFFFFFFF gives 4294967438,
        // which fails the size test, where 32 bits would wrap to 142 and pass.
        const uint64_t end = uint64_t{e.Offset} + kSectionPrefixSize + length;
        if (flag != 0 || end > raw.size() || (form.length != kAnyLength && length != form.length))
            continue;
        // The spans taken so far are disjoint, so looking at the two neighbours is enough: the
        // first that starts at or after this one, and the one before it. With [138, 160) taken, a
        // section from 150 is refused and one from 160 is accepted, as the ends are exclusive.
        const auto after = spans.lower_bound(e.Offset);
        if ((after != spans.end() && after->first < end) || (after != spans.begin() && std::prev(after)->second > e.Offset))
            continue; // overlaps a section taken
        KVFileSection s;
        s.Data.assign(raw.begin() + static_cast<std::ptrdiff_t>(e.Offset + kSectionPrefixSize),
                      raw.begin() + static_cast<std::ptrdiff_t>(end));
        if (!ContentReads(e.Type, s.Data))
            continue;
        // A header of another format code: a settings file of another format.
        if (e.Type == kSecHeader && GetU32LE(s.Data, 0) != kFormatCode) {
            foreign = true;
            break;
        }
        // Recorded only once every check has passed, so a damaged section neither blocks its range
        // nor keeps a later entry of the same type and index from being taken. Among intact
        // duplicates the first wins.
        spans.emplace(e.Offset, end);
        triples.insert({e.Type, e.Index});
        taken.emplace_back(e, std::move(s));
    }
    if (foreign)
        taken.clear();

    size_t sections = 0;
    uint32_t graphs = 0, channels = 0, units = 0;
    for (auto &[e, s] : taken) {
        if (AddSection(e.Type, e.Name, e.Index, std::move(s)) != kOk)
            continue;
        // The header and the write time are restored but not counted, so a file where only these
        // survived answers 0.
        if (e.Type == kSecHeader || e.Type == kWriteTimeSection)
            continue;
        ++sections;
        if (e.Type == kSecGraphSettings)
            graphs = std::max<uint32_t>(graphs, e.Index + 1u);
        else if (e.Type == kSecSavedChannel)
            channels = std::max<uint32_t>(channels, e.Index + 1u);
        else if (e.Type == kSecUnitChoice)
            units = std::max<uint32_t>(units, e.Index + 1u);
    }
    // The counts of what is there: a damaged count neither hides records
    // nor names missing ones (the getters pass over gaps).
    SetFormatCode(kFormatCode);
    // These follow the AddSection calls so that they patch the salvaged header, or the one
    // SetFormatCode has just made if none was taken.
    SetGraphCount(graphs);
    SetSavedChannelCount(channels);
    // The header keeps this count in one byte; without the limit, 256 would be stored as 0 and
    // hide every unit choice.
    SetUnitGroupCount(static_cast<uint8_t>(std::min<uint32_t>(units, 0xFF)));
    return sections;
}

// ---- records ----

void KVFileHXRSettings::WriteUser(const KVUser &user)
{
    ByteWriter w;
    user.WriteStored(w);
    WriteBytes(kSecUser, 0, w.Take());
}

// The record's length varies with its texts, so it is parsed from the section itself and not
// through a fixed array. Absent (521) and unreadable (514) are told apart.
uint16_t KVFileHXRSettings::ReadUser(KVUser &user) const
{
    const KVFileSection *s = Section(kSecUser, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    ByteReader r(s->Data);
    return user.ReadStored(r) ? kOk : kLoadError;
}

// The slot becomes the section's index. The graph count in the header does not follow and has to
// be set with SetGraphCount.
void KVFileHXRSettings::SetGraphSettings(uint16_t slot, const GraphSettings &record)
{
    ByteWriter w;
    record.WriteStored(w);
    WriteBytes(kSecGraphSettings, slot, w.Take());
}

// The array always has the full record length: a shorter stored record is parsed with zeros for
// its missing tail. An empty slot answers 521 and leaves the record unchanged, which lets callers
// pass over gaps.
uint16_t KVFileHXRSettings::GetGraphSettings(uint16_t slot, GraphSettings &record) const
{
    std::array<uint8_t, GraphSettings::kStoredSize> bytes;
    const uint16_t rc = ReadRecord(kSecGraphSettings, ZeroSectionName(), slot, bytes);
    if (rc == kOk) {
        ByteReader r(bytes.data(), bytes.size());
        record.ReadStored(r);
    }
    return rc;
}

void KVFileHXRSettings::SetDefaultGraphSettings(const GraphSettings &record)
{
    ByteWriter w;
    record.WriteStored(w);
    WriteBytes(kSecDefaultGraphSettings, 0, w.Take());
}

uint16_t KVFileHXRSettings::GetDefaultGraphSettings(GraphSettings &record) const
{
    std::array<uint8_t, GraphSettings::kStoredSize> bytes;
    const uint16_t rc = ReadRecord(kSecDefaultGraphSettings, ZeroSectionName(), 0, bytes);
    if (rc == kOk) {
        ByteReader r(bytes.data(), bytes.size());
        record.ReadStored(r);
    }
    return rc;
}

void KVFileHXRSettings::SetSavedChannel(uint16_t position, const ChannelID &id)
{
    ByteWriter w;
    id.WriteStored(w);
    WriteBytes(kSecSavedChannel, position, w.Take());
}

// A position without a section answers 521 and leaves the id unchanged, so a gap below the saved
// channel count does no harm to a caller that checks the answer.
uint16_t KVFileHXRSettings::GetSavedChannel(uint16_t position, ChannelID &id) const
{
    std::array<uint8_t, ChannelID::kStoredSize> bytes;
    const uint16_t rc = ReadRecord(kSecSavedChannel, ZeroSectionName(), position, bytes);
    if (rc == kOk) {
        ByteReader r(bytes.data(), bytes.size());
        ReadStoredChannelID(r, id);
    }
    return rc;
}

// ---- single values ----

void KVFileHXRSettings::SetLanguageId(uint16_t id)
{
    ByteWriter w;
    w.U16(id);
    WriteBytes(kSecLanguageId, 0, w.Take());
}

// Bytes are taken low first: 09 04 reads as 0x0409.
uint16_t KVFileHXRSettings::GetLanguageId(uint16_t &id) const
{
    std::array<uint8_t, 2> b;
    const uint16_t rc = ReadRecord(kSecLanguageId, ZeroSectionName(), 0, b);
    if (rc == kOk)
        id = GetU16LE(b, 0);
    return rc;
}

void KVFileHXRSettings::SetUnitChoice(uint16_t group, uint32_t unitId)
{
    ByteWriter w;
    w.U32(unitId);
    WriteBytes(kSecUnitChoice, group, w.Take());
}

uint16_t KVFileHXRSettings::GetUnitChoice(uint16_t group, uint32_t &unitId) const
{
    std::array<uint8_t, 4> b;
    const uint16_t rc = ReadRecord(kSecUnitChoice, ZeroSectionName(), group, b);
    if (rc == kOk)
        unitId = GetU32LE(b, 0);
    return rc;
}

// Checks the stored choice against the units known now: an id whose group or unit is not found
// answers 521, just like an absent choice, and unitId keeps the caller's value. The other overload
// hands out the stored number unchecked.
uint16_t KVFileHXRSettings::GetUnitChoice(uint16_t group, uint32_t &unitId, const UnitsManager &units) const
{
    uint32_t stored = 0;
    const uint16_t rc = GetUnitChoice(group, stored);
    if (rc != kOk)
        return rc;
    int16_t groupNumber = 0;
    int16_t index = 0;
    // Only the index part is used below; FindGroup takes the whole id.
    UnitsManager::SplitUnitId(static_cast<int32_t>(stored), groupNumber, index);
    const UnitGroup *unitGroup = units.FindGroup(static_cast<int32_t>(stored));
    if (!unitGroup || !unitGroup->FindUnit(index))
        return kSectionNotFound;
    unitId = stored;
    return kOk;
}

void KVFileHXRSettings::SetCoreValues(const std::array<uint32_t, 4> &values)
{
    ByteWriter w;
    for (uint32_t v : values)
        w.U32(v);
    WriteBytes(kSecCoreValues, 0, w.Take());
}

uint16_t KVFileHXRSettings::GetCoreValues(std::array<uint32_t, 4> &values) const
{
    std::array<uint8_t, 16> b;
    const uint16_t rc = ReadRecord(kSecCoreValues, ZeroSectionName(), 0, b);
    if (rc == kOk)
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = GetU32LE(b, 4 * i);
    return rc;
}

void KVFileHXRSettings::SetPlugFires(uint16_t plugFires)
{
    ByteWriter w;
    w.U16(plugFires);
    WriteBytes(kSecPlugFires, 0, w.Take());
}

uint16_t KVFileHXRSettings::GetPlugFires(uint16_t &plugFires) const
{
    std::array<uint8_t, 2> b;
    const uint16_t rc = ReadRecord(kSecPlugFires, ZeroSectionName(), 0, b);
    if (rc == kOk)
        plugFires = GetU16LE(b, 0);
    return rc;
}

void KVFileHXRSettings::SetTireSpeed(float tireSpeed)
{
    ByteWriter w;
    w.F32(tireSpeed);
    WriteBytes(kSecTireSpeed, 0, w.Take());
}

uint16_t KVFileHXRSettings::GetTireSpeed(float &tireSpeed) const
{
    std::array<uint8_t, 4> b;
    const uint16_t rc = ReadRecord(kSecTireSpeed, ZeroSectionName(), 0, b);
    if (rc == kOk)
        tireSpeed = GetF32LE(b, 0);
    return rc;
}

// An index outside the table is reported as absent, so the caller's own default stays in place and
// the index can be used for a lookup after kOk.
uint16_t KVFileHXRSettings::GetLogResolution(uint8_t &index) const
{
    std::array<uint8_t, 1> b;
    const uint16_t rc = ReadRecord(kSecLogResolution, ZeroSectionName(), 0, b);
    if (rc != kOk)
        return rc;
    if (b[0] >= kLogResolutionCount)
        return kSectionNotFound;
    index = b[0];
    return kOk;
}

// No range is applied here: any stored value from 0 to 255 is handed on.
uint16_t KVFileHXRSettings::GetMaxPreviewRuns(uint8_t &count) const
{
    std::array<uint8_t, 1> b;
    const uint16_t rc = ReadRecord(kSecMaxPreviewRuns, ZeroSectionName(), 0, b);
    if (rc == kOk)
        count = b[0];
    return rc;
}

void KVFileHXRSettings::SetCorrectionStandard(uint16_t index)
{
    ByteWriter w;
    w.U16(index);
    WriteBytes(kSecCorrectionStandard, 0, w.Take());
}

// Follows the rule of GetLogResolution: a value at or above kCorrectionStandardCount answers 521,
// and index is written only after that test.
uint16_t KVFileHXRSettings::GetCorrectionStandard(uint16_t &index) const
{
    std::array<uint8_t, 2> b;
    const uint16_t rc = ReadRecord(kSecCorrectionStandard, ZeroSectionName(), 0, b);
    if (rc != kOk)
        return rc;
    const uint16_t v = GetU16LE(b, 0);
    if (v >= kCorrectionStandardCount)
        return kSectionNotFound;
    index = v;
    return kOk;
}
