/*
 * Builds and reads the sections of a run file: a 64-byte header, one section per channel, and the
 * records and raw buffers of the modules. Channel sections have two readers, ReadChannel for a
 * section already in memory and ChannelBuilder for sections decoded while the file loads, and both
 * go through TakeChannelRecord and ApplyChannelRecord, so a layout change belongs there and in
 * WriteChannel. The header's version selects the channel layout and must be known before a channel
 * is parsed. In a building load, control passes from Choose to Build to Finish, then TakeChannels
 * and TakeRows sort the results by position. Module accessors differ mainly in section type, size
 * and sub-section name.
 */
#include "documents/KVFileRunFile8.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/KVList.h"
#include "core/ObfuscationConstants.h"
#include "core/StoredIdentity.h"
#include "platform/bytes/Bytes.h"

namespace {

// Shifting the bit pattern out byte by byte gives little-endian order on any host and needs no
// alignment of p, which matters because the log times start at offset 4. For 1.0 the bits are
// 0x3FF0000000000000, so p[6] is 0xF0, p[7] is 0x3F and the rest are 0.
void PutF64(uint8_t *p, double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The length prefix counts bytes and there is no terminator; TakeText and ChannelBuilder::Build
// both rely on this form.
void PutText(ByteWriter &w, const std::string &text)
{
    w.U32(static_cast<uint32_t>(text.size()));
    w.String(text);
}

bool TakeText(ByteReader &r, std::string &text)
{
    // The length comes from the file, so it is compared with the bytes left before a string of
    // that size is made. On failure the text keeps its old value, but the reader has already moved
    // past the length.
    const uint32_t length = r.U32();
    if (!r.Ok() || !r.Has(length))
        return false;
    text = r.String(length);
    return r.Ok();
}

} // namespace

KVFileRunFile8::KVFileRunFile8()
{
    SetKind(kKind);
    SetKey(obfuscation::kObfuscationKeyRunFile);
    // The version set here has to agree with the layout WriteChannel produces, which has the flags
    // word of version 2 and not the four flag bytes of version 1.
    SetVersion(kRunVersion);
}

// ---- run header (section 30) ----

uint16_t KVFileRunFile8::ReadHeader(std::span<uint8_t, kHeaderSize> header) const
{
    // A stored header shorter than 64 bytes is filled up with zeros, so the getters can read at
    // fixed offsets without checking the length. Offsets in use: version 0-3, log times 4-19,
    // channel count 20-23, module count 24-25.
    return ReadRecord(kSecHeader, ZeroSectionName(), 0, header);
}

void KVFileRunFile8::SetVersion(uint32_t version)
{
    uint8_t b[4];
    PutU32LE(b, 0, version);
    SetHeaderField(kSecHeader, kHeaderSize, 0, b);
}

uint16_t KVFileRunFile8::GetVersion(uint32_t &version) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    // The output is assigned on success only; on failure the caller's value stays as it was. The
    // other header getters keep the same rule.
    if (rc == kOk)
        version = GetU32LE(h, 0);
    return rc;
}

bool KVFileRunFile8::IsValidVersion() const
{
    uint32_t version = 0;
    // A missing header fails the first test, so the version is not looked at then.
    return GetVersion(version) == kOk && (version == 1 || version == 2);
}

void KVFileRunFile8::SetLogTimes(double start, double stop)
{
    // Two doubles of 8 bytes fill offsets 4 to 19 and end right before the channel count at 20.
    uint8_t b[16];
    PutF64(b, start);
    PutF64(b + 8, stop);
    SetHeaderField(kSecHeader, kHeaderSize, 4, b);
}

uint16_t KVFileRunFile8::GetLogTimes(double &start, double &stop) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk) {
        ByteReader r(h.data(), h.size());
        r.Seek(4);
        start = r.F64();
        stop = r.F64();
    }
    return rc;
}

void KVFileRunFile8::SetChannelCount(uint32_t count)
{
    uint8_t b[4];
    PutU32LE(b, 0, count);
    SetHeaderField(kSecHeader, kHeaderSize, 20, b);
}

uint16_t KVFileRunFile8::GetChannelCount(uint32_t &count) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        count = GetU32LE(h, 20);
    return rc;
}

void KVFileRunFile8::SetModuleCount(uint16_t count)
{
    uint8_t b[2];
    PutU16LE(b, 0, count);
    SetHeaderField(kSecHeader, kHeaderSize, 24, b);
}

uint16_t KVFileRunFile8::GetModuleCount(uint16_t &count) const
{
    std::array<uint8_t, kHeaderSize> h;
    const uint16_t rc = ReadHeader(h);
    if (rc == kOk)
        count = GetU16LE(h, 24);
    return rc;
}

// ---- channels (section 31) ----

void KVFileRunFile8::WriteChannel(uint16_t position, const GenericChannel &channel)
{
    // A channel without a history is stored like one with an empty history: a sample byte count of
    // 0 and nothing behind the fixed part.
    const SampleHistory *history = channel.GetHistory();
    const size_t count = history ? history->Size() : 0;

    // The order of these writes is the file format and must match TakeChannelRecord field by
    // field. The three text lengths and all the fixed fields together take kChannelFixedSize, 139
    // bytes; ChannelBuilder::Build depends on that sum, so a field added here changes the constant
    // too.
    ByteWriter w;
    PutText(w, channel.Name);
    PutText(w, channel.Abbreviation);
    PutText(w, channel.Description);
    w.U16(channel.NameID);
    w.U16(channel.AbbrevID);
    w.U16(channel.DescID);
    channel.ChanID.WriteStored(w);
    w.U32(channel.Unit);
    w.U8(channel.ExceedBehavior);
    w.F32(channel.UpdateRate);
    w.F64(channel.GetMaxValue());
    w.F64(channel.GetMinValue());
    w.F64(channel.GetMaxAllowed());
    w.F64(channel.GetMinAllowed());
    w.U32(channel.GetFlags());
    // The count is in bytes, not samples: at 16 bytes a sample, value and time, three samples give
    // 48.
    w.U32(static_cast<uint32_t>(count * GenericSample::kStoredSize));

    KVFileSection s;
    s.Flag = 1;
    s.Data = w.Take();
    // Take hands over the finished fixed part; the section then grows once to its full size and
    // the history writes its records straight into the tail, with no second buffer.
    const size_t fixedEnd = s.Data.size();
    s.Data.resize(fixedEnd + count * GenericSample::kStoredSize);
    // The history is newest first; the file holds the samples oldest first,
    // the order the history keeps them in memory.
    if (history)
        history->WriteRecordsTailFirst(s.Data.data() + fixedEnd);
    ReplaceSection(kSecChannel, ZeroSectionName(), position, std::move(s));
}

namespace {

// The fields of a channel section before its samples.
struct ChannelRecord {
    std::string name, abbreviation, description;
    uint16_t nameId = 0, abbrevId = 0, descId = 0;
    ChannelID id;
    uint32_t unit = 0;
    uint8_t exceed = 0;
    // Filled for version 1 only, in the order active, long history, frozen, recorded. Version 2
    // carries the same kind of state in the flags word instead.
    uint8_t oldFlags[4] = {0, 0, 0, 0};
    float updateRate = 0.0f;
    double maxAllowed = 0.0, minAllowed = 0.0;
    uint32_t flags = 0;
    uint32_t sampleBytes = 0;
};

// The texts and the fixed part of a channel section of a run of the given
// version (1 or 2); the sample byte count is checked against the bytes that
// follow in the section (`after` of them besides those in r).
bool TakeChannelRecord(ByteReader &r, uint32_t version, uint64_t after, ChannelRecord &c)
{
    if (!TakeText(r, c.name) || !TakeText(r, c.abbreviation) || !TakeText(r, c.description))
        return false;
    c.nameId = r.U16();
    c.abbrevId = r.U16();
    c.descId = r.U16();
    if (!ReadStoredChannelID(r, c.id))
        return false;
    c.unit = r.U32();
    c.exceed = r.U8();
    // Version 1 has four flag bytes here and no flags word further down, version 2 the reverse.
    // Both take 4 bytes, so the fixed part is equally long in either version and Build can read it
    // before it is parsed.
    if (version == 1)
        r.Bytes(c.oldFlags, sizeof c.oldFlags);
    c.updateRate = r.F32();
    // These two reads must stay although their results are dropped, since they move the reader on
    // to the allowed limits.
    r.F64(); // MaxReceived and MinReceived follow from the samples
    r.F64();
    c.maxAllowed = r.F64();
    c.minAllowed = r.F64();
    c.flags = version == 2 ? r.U32() : 0;
    c.sampleBytes = r.U32();
    // One test of Ok at the end covers all the fixed reads above. The byte count must be a whole
    // number of samples, so 40 is refused at 16 bytes each, and it may not exceed what the section
    // still holds. Bytes left over after the samples are accepted. ReadChannel passes 0 for
    // `after` because its reader holds the whole section; Build passes what it has not read yet.
    return r.Ok() && c.sampleBytes % GenericSample::kStoredSize == 0 && r.Remaining() + after >= c.sampleBytes;
}

// Fills the channel from its record; the history becomes the channel's.
void ApplyChannelRecord(ChannelRecord &&c, uint32_t version, std::unique_ptr<SampleHistory> samples,
                        GenericChannel &channel)
{
    channel.Name = std::move(c.name);
    channel.Abbreviation = std::move(c.abbreviation);
    channel.Description = std::move(c.description);
    channel.NameID = c.nameId;
    channel.AbbrevID = c.abbrevId;
    channel.DescID = c.descId;
    channel.ChanID = c.id;
    channel.Unit = c.unit;
    channel.ExceedBehavior = c.exceed;
    // The version must be the one the record was parsed with; with another, flags the record never
    // received would be applied.
    if (version == 1) {
        channel.SetActive(c.oldFlags[0] != 0);
        channel.SetLongHistory(c.oldFlags[1] != 0);
        channel.SetFrozen(c.oldFlags[2] != 0);
        channel.SetRecorded(c.oldFlags[3] != 0);
    }
    channel.UpdateRate = c.updateRate;
    channel.SetMaxAllowed(c.maxAllowed);
    channel.SetMinAllowed(c.minAllowed);
    if (version == 2)
        channel.SetFlags(c.flags);
    // release gives up ownership, so the channel is responsible for the history from here on.
    channel.SetSamples(samples.release());
}

// The channel sections of positions below the run's channel count, each
// built into a new channel on a worker thread of the load: texts and fixed
// part first, then the samples unscrambled straight into the history.
class ChannelBuilder : public KVSectionBuilder {
public:
    // intoVectors: each channel's samples go into a vector of their own,
    // its history left empty.
    explicit ChannelBuilder(bool intoVectors = false) : m_intoVectors(intoVectors) {}

    // Marks the entries that Build is to turn into channels; those left false stay ordinary
    // sections. The per-entry vectors get their full size here, so that Build can run for several
    // entries at once, each call writing its own slot while no vector is resized.
    std::vector<bool> Choose(const std::vector<KVFileToCEntry> &entries,
                             const std::function<std::vector<uint8_t>(size_t, size_t)> &plain) override
    {
        std::vector<bool> chosen(entries.size(), false);
        m_positions.assign(entries.size(), 0);
        m_channels.resize(entries.size());
        m_rows.resize(entries.size());
        m_pending.resize(entries.size());
        // The run header as the getters read it: its first entry, at most
        // 64 bytes, the rest zero.
        const auto header = std::find_if(entries.begin(), entries.end(), [](const KVFileToCEntry &e) {
            return e.Type == KVFileRunFile8::kSecHeader && e.Index == 0 && e.Name == ZeroSectionName();
        });
        // Without a header, or with a version other than 1 and 2, nothing is chosen and m_count
        // stays 0, so TakeChannels later yields an empty list.
        if (header == entries.end())
            return chosen;
        std::vector<uint8_t> h = plain(static_cast<size_t>(header - entries.begin()), KVFileRunFile8::kHeaderSize);
        h.resize(KVFileRunFile8::kHeaderSize, 0);
        m_version = GetU32LE(h, 0);
        if (m_version != 1 && m_version != 2)
            return chosen;
        m_count = GetU32LE(h, 20);
        // The first section of each position is the one ReadChannel reads.
        std::vector<bool> seen;
        for (size_t i = 0; i < entries.size(); ++i) {
            const KVFileToCEntry &e = entries[i];
            if (e.Type != KVFileRunFile8::kSecChannel || e.Name != ZeroSectionName() || e.Index >= m_count)
                continue;
            // The vector grows with the positions met and not to m_count, because the count is a
            // plain 32-bit number from the file and could ask for a huge allocation.
            if (seen.size() <= e.Index)
                seen.resize(size_t{e.Index} + 1, false);
            // With two sections for position 2, at entries 5 and 9, entry 5 is chosen and entry 9
            // stays a section.
            if (seen[e.Index])
                continue;
            seen[e.Index] = true;
            chosen[i] = true;
            m_positions[i] = e.Index;
        }
        return chosen;
    }

    // Reads one section front to back on a worker thread and leaves the result in
    // m_pending[entry]. Returning false leaves that slot null, so Finish makes no channel and the
    // position ends up null.
    bool Build(size_t entry, KVSectionReader &reader) override
    {
        // Texts first, each behind its length; then the rest of the fixed part.
        std::vector<uint8_t> head;
        uint32_t textLengths[3] = {0, 0, 0};
        for (uint32_t &length : textLengths) {
            const size_t at = head.size();
            head.resize(at + 4);
            if (!reader.Read(head.data() + at, 4))
                return false;
            length = GetU32LE(head, at);
            // Checked before head grows, so a damaged length cannot cause a large allocation. It
            // also means the read of the text below asks for no more than the section has, which
            // is why its result is not tested.
            if (length > reader.Remaining())
                return false;
            head.resize(at + 4 + length);
            reader.Read(head.data() + at + 4, length);
        }
        // The 139 bytes include the three 4-byte lengths already read, so 127 remain. With texts
        // of 5, 2 and 0 bytes head holds 19 bytes at this point and 146 after the read.
        const size_t fixedRest = KVFileRunFile8::kChannelFixedSize - 12;
        const size_t at = head.size();
        head.resize(at + fixedRest);
        if (!reader.Read(head.data() + at, fixedRest))
            return false;
        // Head now has the same bytes as the start of the section, lengths included, so the parser
        // shared with ReadChannel can run over it from the beginning.
        ByteReader r(head);
        ChannelRecord record;
        if (!TakeChannelRecord(r, m_version, reader.Remaining(), record))
            return false;

        const size_t count = record.sampleBytes / GenericSample::kStoredSize;
        if (m_intoVectors) {
            auto pending = std::make_unique<Pending>(Pending{std::move(record), std::make_unique<SampleHistory>(), {}});
            std::vector<GenericSample> &row = pending->row;
            // The row gets its final size before its address is handed to ReadLater and must not
            // be resized until the decoding is over. Moving the Pending pointer into m_pending
            // does not move the row's memory.
            row.resize(count);
            if constexpr (kVectorIsRecords) {
                // Decoded there after this returns, as below.
                reader.ReadLater(reinterpret_cast<uint8_t *>(row.data()), count * GenericSample::kStoredSize);
            } else {
                // The sample's memory layout differs from the record here, so the bytes go through
                // a local buffer. That buffer ends with this block, hence Read and not ReadLater.
                std::vector<uint8_t> bytes(count * GenericSample::kStoredSize);
                reader.Read(bytes.data(), bytes.size());
                ByteReader records(bytes);
                for (GenericSample &sample : row) {
                    sample.value = records.F64();
                    sample.time = records.F64();
                }
            }
            m_pending[entry] = std::move(pending);
            return true;
        }
        // Where the records land in the history's own memory they are
        // decoded there after this returns, side by side with other
        // sections, and the channel is made in Finish.
        auto samples = std::make_unique<SampleHistory>();
        // Asked before the fill because it decides how the callback may read. If the history does
        // not take the records in its own memory, the bytes have to be there when the callback
        // returns, so only an immediate Read will do.
        const bool later = samples->FillsInPlace();
        samples->FillNewestRecords(count, [&](uint8_t *records, size_t n) {
            if (later)
                reader.ReadLater(records, n * GenericSample::kStoredSize);
            else
                reader.Read(records, n * GenericSample::kStoredSize);
        });
        // The history object stays at its heap address while its pointer moves into Pending, so
        // addresses given to ReadLater remain good. Pending must keep it alive until Finish.
        m_pending[entry] = std::make_unique<Pending>(Pending{std::move(record), std::move(samples), {}});
        return true;
    }

    // Needs the samples fully decoded, since the extremes are computed from them here. Entries
    // that were not chosen or failed in Build have a null slot and are skipped.
    void Finish(size_t entry) override
    {
        std::unique_ptr<Pending> pending = std::move(m_pending[entry]);
        if (!pending)
            return;
        auto channel = std::make_unique<GenericChannel>();
        ApplyChannelRecord(std::move(pending->record), m_version, std::move(pending->samples), *channel);
        if (m_intoVectors) {
            // The history is empty in this mode and cannot supply the received extremes, so they
            // come from the row, which must be read before it is moved away on the next line.
            channel->SetExtremesOf(pending->row.data(), pending->row.size());
            m_rows[entry] = std::move(pending->row);
        }
        m_channels[entry] = std::move(channel);
    }

    // On a load that answered 0: one channel per position below the count,
    // null where the position has no section the builder could build.
    void TakeChannels(std::vector<std::unique_ptr<GenericChannel>> &out, size_t most)
    {
        out.clear();
        // Both limits apply: m_count is the count Choose saw in the header, `most` the caller's
        // cap. Calling this moves the channels out, so it works once per load.
        out.resize(std::min<size_t>(m_count, most));
        for (size_t i = 0; i < m_channels.size(); ++i)
            if (m_channels[i] && m_positions[i] < out.size())
                out[m_positions[i]] = std::move(m_channels[i]);
    }
    // The same for the vectors of samples, beside the channels.
    void TakeRows(std::vector<std::vector<GenericSample>> &out, size_t most)
    {
        out.clear();
        out.resize(std::min<size_t>(m_count, most));
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_positions[i] < out.size() && !m_rows[i].empty())
                out[m_positions[i]] = std::move(m_rows[i]);
    }

private:
    // A sample's memory is its stored record (little-endian, value then time).
    static constexpr bool kVectorIsRecords = std::endian::native == std::endian::little &&
                                             sizeof(GenericSample) == GenericSample::kStoredSize &&
                                             offsetof(GenericSample, value) == 0 && offsetof(GenericSample, time) == 8;
    // Fixed for the builder's life; Build and Finish must agree on where the samples are.
    bool m_intoVectors;
    uint32_t m_version = 0;
    uint32_t m_count = 0;
    // Per entry of the table of contents.
    std::vector<uint16_t> m_positions;
    std::vector<std::unique_ptr<GenericChannel>> m_channels;
    std::vector<std::vector<GenericSample>> m_rows;
    // Built, waiting for Finish.
    struct Pending {
        ChannelRecord record;
        std::unique_ptr<SampleHistory> samples;
        // Stays empty when the samples go into the history; in the other mode the history is the
        // empty one.
        std::vector<GenericSample> row;
    };
    std::vector<std::unique_ptr<Pending>> m_pending;
};

} // namespace

uint16_t KVFileRunFile8::LoadChannels(std::vector<std::unique_ptr<GenericChannel>> &channels)
{
    channels.clear();
    ChannelBuilder builder;
    const uint16_t rc = LoadBuilding(builder);
    if (rc == kOk) {
        uint32_t count = 0;
        // The header is not among the sections built into channels, so the getter still finds it
        // after the load.
        if (GetChannelCount(count) == kOk)
            builder.TakeChannels(channels, count <= UINT16_MAX + 1u ? count : UINT16_MAX + 1u);
    }
    return rc;
}

uint16_t KVFileRunFile8::LoadChannels(std::vector<std::unique_ptr<GenericChannel>> &channels,
                                      std::vector<std::vector<GenericSample>> &samples)
{
    channels.clear();
    samples.clear();
    ChannelBuilder builder(true);
    const uint16_t rc = LoadBuilding(builder);
    if (rc == kOk) {
        uint32_t count = 0;
        if (GetChannelCount(count) == kOk) {
            // Positions are 16-bit, so at most 65536 channels can exist; a larger count in a
            // damaged header is cut to that. Both lists get the same limit, which keeps samples[i]
            // beside channels[i].
            const size_t most = count <= UINT16_MAX + 1u ? count : UINT16_MAX + 1u;
            builder.TakeChannels(channels, most);
            builder.TakeRows(samples, most);
        }
    }
    return rc;
}

uint16_t KVFileRunFile8::ReadChannel(uint16_t position, GenericChannel &channel) const
{
    uint32_t version = 0;
    if (const uint16_t rc = GetVersion(version); rc != kOk)
        return rc;
    if (version != 1 && version != 2)
        return kUnsupportedVersion;
    const KVFileSection *s = Section(kSecChannel, ZeroSectionName(), position);
    if (!s)
        return kSectionNotFound;

    // Everything is read and checked first; the channel changes only after.
    ByteReader r(s->Data);
    // The section stays in the file object, so the same position can be read again, unlike one
    // consumed by LoadChannels.
    ChannelRecord record;
    if (!TakeChannelRecord(r, version, 0, record))
        return kLoadError;

    // Stored oldest first: each record becomes the history's new head.
    auto samples = std::make_unique<SampleHistory>();
    samples->AddNewestRecords(r.View(record.sampleBytes).data(), record.sampleBytes / GenericSample::kStoredSize);
    ApplyChannelRecord(std::move(record), version, std::move(samples), channel);
    return kOk;
}

// ---- module records ----

uint32_t KVFileRunFile8::RecordSectionOfKind(uint16_t moduleKind)
{
    // The section numbers do not follow the module kinds in order (8 gives 54, 9 gives 58, 11
    // gives 47), so the mapping is a table and not arithmetic. No section type here is 0, which
    // leaves 0 free to mean none.
    switch (moduleKind) {
    case 4: return kSecAirfuelRecord;
    case 5: return kSecAtmoRecord;
    case 6: return kSecComRecord;
    case 7: return kSecKind7Record;
    case 8: return kSecDrumRecord;
    case 9: return kSecPendantRecord;
    case 10: return kSecRPMRecord;
    case 11: return kSecKind11Record;
    default: return 0;
    }
}

void KVFileRunFile8::SetScrambled(uint32_t type, uint16_t position, const KVSectionName &name,
                                  std::span<const uint8_t> bytes)
{
    // The 1 is the same section flag WriteChannel sets for its scrambled data. Type, name and
    // position together identify the section to replace.
    ReplaceSection(type, name, position, 1, bytes);
}

uint16_t KVFileRunFile8::GetData(uint32_t type, uint16_t position, uint8_t sub, std::span<uint8_t> data) const
{
    const KVFileSection *s = Section(type, SubSectionName(sub), position);
    if (!s)
        return kSectionNotFound;
    // Raw data has no fixed size, so a different length is refused and not padded as ReadRecord
    // does: 100 bytes stored and 96 asked for gives 25 and an untouched buffer.
    if (s->Data.size() != data.size())
        return kWrongLength;
    // An empty span may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (!data.empty())
        std::memcpy(data.data(), s->Data.data(), data.size());
    return kOk;
}

uint16_t KVFileRunFile8::GetClampedCount(uint32_t type, uint16_t position, size_t recordSize, uint8_t most,
                                         uint8_t &count) const
{
    // The record is read at its full size so that the count is the last byte. A stored record that
    // is shorter is filled with zeros and therefore counts 0 buffers. A drum record ending in 200
    // gives 19, one ending in 3 gives 3. recordSize must not be 0, as back needs an element.
    std::vector<uint8_t> record(recordSize);
    const uint16_t rc = ReadRecord(type, ZeroSectionName(), position, record);
    if (rc == kOk)
        count = std::min(record.back(), most);
    return rc;
}

void KVFileRunFile8::SetModuleInfo(uint16_t position, std::span<const uint8_t, kDeviceFileHeaderSize> header)
{
    SetScrambled(kSecModuleInfo, position, ZeroSectionName(), header);
}

uint16_t KVFileRunFile8::GetModuleInfo(uint16_t position, std::span<uint8_t, kDeviceFileHeaderSize> header) const
{
    return ReadRecord(kSecModuleInfo, ZeroSectionName(), position, header);
}

uint16_t KVFileRunFile8::GetKind11Record(uint16_t position, std::span<uint8_t, kKind11RecordSize> record) const
{
    return ReadRecord(kSecKind11Record, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetAirfuelRecord(uint16_t position, std::span<const uint8_t, kAirfuelRecordSize> record)
{
    SetScrambled(kSecAirfuelRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetAirfuelRecord(uint16_t position, std::span<uint8_t, kAirfuelRecordSize> record) const
{
    return ReadRecord(kSecAirfuelRecord, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetAirfuelRawInfo(uint16_t position, uint8_t sensor,
                                       std::span<const uint8_t, kAirfuelRawInfoSize> info)
{
    // All sensors of a module share the section type and position; the name made from the sensor
    // number keeps them apart, so writing sensor 1 leaves sensor 0 in place. Drum and RPM buffers
    // are told apart the same way.
    SetScrambled(kSecAirfuelRawInfo, position, SubSectionName(sensor), info);
}

void KVFileRunFile8::SetAirfuelRawInfo(uint16_t position, uint8_t sensor, uint32_t lowWord, uint32_t highWord)
{
    std::array<uint8_t, kAirfuelRawInfoSize> info;
    // Each word is stored little-endian, so a low word of 0x01020304 becomes the bytes 04 03 02 01
    // at offsets 0 to 3, and the high word follows at 4.
    PutU32LE(info, 0, lowWord);
    PutU32LE(info, 4, highWord);
    SetAirfuelRawInfo(position, sensor, info);
}

uint16_t KVFileRunFile8::GetAirfuelRawInfo(uint16_t position, uint8_t sensor,
                                           std::span<uint8_t, kAirfuelRawInfoSize> info) const
{
    return ReadRecord(kSecAirfuelRawInfo, SubSectionName(sensor), position, info);
}

void KVFileRunFile8::SetAirfuelRawData(uint16_t position, uint8_t sensor, std::span<const uint8_t> data)
{
    SetScrambled(kSecAirfuelRawData, position, SubSectionName(sensor), data);
}

uint16_t KVFileRunFile8::GetAirfuelRawData(uint16_t position, uint8_t sensor, std::span<uint8_t> data) const
{
    // The caller must know the exact stored length beforehand, as GetData does not report it. The
    // drum and RPM raw data getters ask the same of their callers.
    return GetData(kSecAirfuelRawData, position, sensor, data);
}

void KVFileRunFile8::SetAtmoRecord(uint16_t position, std::span<const uint8_t, kAtmoRecordSize> record)
{
    SetScrambled(kSecAtmoRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetAtmoRecord(uint16_t position, std::span<uint8_t, kAtmoRecordSize> record) const
{
    return ReadRecord(kSecAtmoRecord, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetComRecord(uint16_t position, std::span<const uint8_t, kComRecordSize> record)
{
    SetScrambled(kSecComRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetComRecord(uint16_t position, std::span<uint8_t, kComRecordSize> record) const
{
    return ReadRecord(kSecComRecord, ZeroSectionName(), position, record);
}

uint16_t KVFileRunFile8::GetKind7Record(uint16_t position, std::span<uint8_t, kKind7RecordSize> record) const
{
    return ReadRecord(kSecKind7Record, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetDrumRecord(uint16_t position, std::span<const uint8_t, kDrumRecordSize> record)
{
    SetScrambled(kSecDrumRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetDrumRecord(uint16_t position, std::span<uint8_t, kDrumRecordSize> record) const
{
    return ReadRecord(kSecDrumRecord, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetDrumRawInfo(uint16_t position, uint8_t buffer,
                                    std::span<const uint8_t, kDrumRawInfoSize> info)
{
    SetScrambled(kSecDrumRawInfo, position, SubSectionName(buffer), info);
}

uint16_t KVFileRunFile8::GetDrumRawInfo(uint16_t position, uint8_t buffer,
                                        std::span<uint8_t, kDrumRawInfoSize> info) const
{
    return ReadRecord(kSecDrumRawInfo, SubSectionName(buffer), position, info);
}

void KVFileRunFile8::SetDrumRawData(uint16_t position, uint8_t buffer, std::span<const uint8_t> data)
{
    SetScrambled(kSecDrumRawData, position, SubSectionName(buffer), data);
}

uint16_t KVFileRunFile8::GetDrumRawData(uint16_t position, uint8_t buffer, std::span<uint8_t> data) const
{
    return GetData(kSecDrumRawData, position, buffer, data);
}

void KVFileRunFile8::SetPendantRecord(uint16_t position, std::span<const uint8_t, kPendantRecordSize> record)
{
    SetScrambled(kSecPendantRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetPendantRecord(uint16_t position, std::span<uint8_t, kPendantRecordSize> record) const
{
    return ReadRecord(kSecPendantRecord, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetRPMRecord(uint16_t position, std::span<const uint8_t, kRPMRecordSize> record)
{
    SetScrambled(kSecRPMRecord, position, ZeroSectionName(), record);
}

uint16_t KVFileRunFile8::GetRPMRecord(uint16_t position, std::span<uint8_t, kRPMRecordSize> record) const
{
    return ReadRecord(kSecRPMRecord, ZeroSectionName(), position, record);
}

void KVFileRunFile8::SetRPMRawInfo(uint16_t position, uint8_t buffer, std::span<const uint8_t, kRPMRawInfoSize> info)
{
    SetScrambled(kSecRPMRawInfo, position, SubSectionName(buffer), info);
}

void KVFileRunFile8::SetRPMRawInfo(uint16_t position, uint8_t buffer, uint32_t lowWord, uint32_t highWord)
{
    std::array<uint8_t, kRPMRawInfoSize> info;
    PutU32LE(info, 0, lowWord);
    PutU32LE(info, 4, highWord);
    SetRPMRawInfo(position, buffer, info);
}

uint16_t KVFileRunFile8::GetRPMRawInfo(uint16_t position, uint8_t buffer,
                                       std::span<uint8_t, kRPMRawInfoSize> info) const
{
    return ReadRecord(kSecRPMRawInfo, SubSectionName(buffer), position, info);
}

void KVFileRunFile8::SetRPMRawData(uint16_t position, uint8_t buffer, std::span<const uint8_t> data)
{
    SetScrambled(kSecRPMRawData, position, SubSectionName(buffer), data);
}

uint16_t KVFileRunFile8::GetRPMRawData(uint16_t position, uint8_t buffer, std::span<uint8_t> data) const
{
    return GetData(kSecRPMRawData, position, buffer, data);
}

uint16_t KVFileRunFile8::GetAirfuelRawCount(uint16_t position, uint8_t &count) const
{
    // The size passed must be that of the record type named beside it, because it decides which
    // byte is taken as the count.
    return GetClampedCount(kSecAirfuelRecord, position, kAirfuelRecordSize, kAirfuelMaxBuffers, count);
}

uint16_t KVFileRunFile8::GetDrumRawCount(uint16_t position, uint8_t &count) const
{
    return GetClampedCount(kSecDrumRecord, position, kDrumRecordSize, kDrumMaxBuffers, count);
}

uint16_t KVFileRunFile8::GetRPMRawCount(uint16_t position, uint8_t &count) const
{
    return GetClampedCount(kSecRPMRecord, position, kRPMRecordSize, kRPMMaxBuffers, count);
}

namespace {

// A getter added to the file summary needs its section type listed here as well, or LoadSummary
// will not have read it.
constexpr uint32_t kSummarySections[] = {KVFileRunFile8::kSecHeader, KVFileBase::kWriteTimeSection,
                                         KVFileRunFile8::kSecTitle, KVFileRunFile8::kSecNotes};

} // namespace

uint16_t KVFileRunFile8::LoadSummary()
{
    return LoadOnly(kSummarySections);
}

uint16_t KVFileRunFile8::LoadSummary(const KVByteSource &source)
{
    return LoadOnly(kSummarySections, source);
}
