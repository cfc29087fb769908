#include "documents/KVFileRunFile8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/KVList.h"
#include "core/ObfuscationConstants.h"
#include "core/StoredIdentity.h"
#include "platform/bytes/Bytes.h"

namespace {

void PutF64(uint8_t *p, double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutText(ByteWriter &w, const std::string &text)
{
    w.U32(static_cast<uint32_t>(text.size()));
    w.String(text);
}

bool TakeText(ByteReader &r, std::string &text)
{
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
    SetVersion(kRunVersion);
}

// ---- run header (section 30) ----

uint16_t KVFileRunFile8::ReadHeader(std::span<uint8_t, kHeaderSize> header) const
{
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
    if (rc == kOk)
        version = GetU32LE(h, 0);
    return rc;
}

bool KVFileRunFile8::IsValidVersion() const
{
    uint32_t version = 0;
    return GetVersion(version) == kOk && (version == 1 || version == 2);
}

void KVFileRunFile8::SetLogTimes(double start, double stop)
{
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
    const SampleHistory *history = channel.GetHistory();
    const size_t count = history ? history->Size() : 0;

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
    w.U32(static_cast<uint32_t>(count * GenericSample::kStoredSize));

    KVFileSection s;
    s.Flag = 1;
    s.Data = w.Take();
    const size_t fixedEnd = s.Data.size();
    s.Data.resize(fixedEnd + count * GenericSample::kStoredSize);
    // The history is newest first; the file holds the samples oldest first,
    // the order the history keeps them in memory.
    if (history)
        history->WriteRecordsTailFirst(s.Data.data() + fixedEnd);
    ReplaceSection(kSecChannel, ZeroSectionName(), position, std::move(s));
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
    std::string name, abbreviation, description;
    if (!TakeText(r, name) || !TakeText(r, abbreviation) || !TakeText(r, description))
        return kLoadError;
    const uint16_t nameId = r.U16();
    const uint16_t abbrevId = r.U16();
    const uint16_t descId = r.U16();
    ChannelID id;
    if (!ReadStoredChannelID(r, id))
        return kLoadError;
    const uint32_t unit = r.U32();
    const uint8_t exceed = r.U8();
    uint8_t oldFlags[4] = {0, 0, 0, 0};
    if (version == 1)
        r.Bytes(oldFlags, sizeof oldFlags);
    const float updateRate = r.F32();
    r.F64(); // MaxReceived and MinReceived follow from the samples
    r.F64();
    const double maxAllowed = r.F64();
    const double minAllowed = r.F64();
    const uint32_t flags = version == 2 ? r.U32() : 0;
    const uint32_t sampleBytes = r.U32();
    if (!r.Ok() || sampleBytes % GenericSample::kStoredSize != 0 || !r.Has(sampleBytes))
        return kLoadError;

    // Stored oldest first: each record becomes the history's new head.
    auto samples = std::make_unique<SampleHistory>();
    samples->AddNewestRecords(r.View(sampleBytes).data(), sampleBytes / GenericSample::kStoredSize);

    channel.Name = std::move(name);
    channel.Abbreviation = std::move(abbreviation);
    channel.Description = std::move(description);
    channel.NameID = nameId;
    channel.AbbrevID = abbrevId;
    channel.DescID = descId;
    channel.ChanID = id;
    channel.Unit = unit;
    channel.ExceedBehavior = exceed;
    if (version == 1) {
        channel.SetActive(oldFlags[0] != 0);
        channel.SetLongHistory(oldFlags[1] != 0);
        channel.SetFrozen(oldFlags[2] != 0);
        channel.SetRecorded(oldFlags[3] != 0);
    }
    channel.UpdateRate = updateRate;
    channel.SetMaxAllowed(maxAllowed);
    channel.SetMinAllowed(minAllowed);
    if (version == 2)
        channel.SetFlags(flags);
    channel.SetSamples(samples.release());
    return kOk;
}

// ---- module records ----

uint32_t KVFileRunFile8::RecordSectionOfKind(uint16_t moduleKind)
{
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
    ReplaceSection(type, name, position, 1, bytes);
}

uint16_t KVFileRunFile8::GetData(uint32_t type, uint16_t position, uint8_t sub, std::span<uint8_t> data) const
{
    const KVFileSection *s = Section(type, SubSectionName(sub), position);
    if (!s)
        return kSectionNotFound;
    if (s->Data.size() != data.size())
        return kWrongLength;
    if (!data.empty())
        std::memcpy(data.data(), s->Data.data(), data.size());
    return kOk;
}

uint16_t KVFileRunFile8::GetClampedCount(uint32_t type, uint16_t position, size_t recordSize, uint8_t most,
                                         uint8_t &count) const
{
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
    SetScrambled(kSecAirfuelRawInfo, position, SubSectionName(sensor), info);
}

void KVFileRunFile8::SetAirfuelRawInfo(uint16_t position, uint8_t sensor, uint32_t lowWord, uint32_t highWord)
{
    std::array<uint8_t, kAirfuelRawInfoSize> info;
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
