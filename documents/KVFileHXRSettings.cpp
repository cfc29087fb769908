#include "documents/KVFileHXRSettings.h"

#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "core/ObfuscationConstants.h"
#include "core/ChannelID.h"
#include "core/StoredIdentity.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/bytes/Bytes.h"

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

void KVFileHXRSettings::WriteBytes(uint32_t type, uint16_t index, std::vector<uint8_t> bytes)
{
    KVFileSection s;
    s.Data = std::move(bytes);
    ReplaceSection(type, ZeroSectionName(), index, std::move(s));
}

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
    uint8_t b[4];
    PutU32LE(b, 0, code);
    SetHeaderField(kSecHeader, kHeaderSize, 0, b);
}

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

bool KVFileHXRSettings::IsSettingsFile() const
{
    uint32_t code = 0;
    return GetFormatCode(code) == kOk && code == kFormatCode;
}

// ---- records ----

void KVFileHXRSettings::WriteUser(const KVUser &user)
{
    ByteWriter w;
    user.WriteStored(w);
    WriteBytes(kSecUser, 0, w.Take());
}

uint16_t KVFileHXRSettings::ReadUser(KVUser &user) const
{
    const KVFileSection *s = Section(kSecUser, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    ByteReader r(s->Data);
    return user.ReadStored(r) ? kOk : kLoadError;
}

void KVFileHXRSettings::SetGraphSettings(uint16_t slot, const GraphSettings &record)
{
    ByteWriter w;
    record.WriteStored(w);
    WriteBytes(kSecGraphSettings, slot, w.Take());
}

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

uint16_t KVFileHXRSettings::GetUnitChoice(uint16_t group, uint32_t &unitId, const UnitsManager &units) const
{
    uint32_t stored = 0;
    const uint16_t rc = GetUnitChoice(group, stored);
    if (rc != kOk)
        return rc;
    int16_t groupNumber = 0;
    int16_t index = 0;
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
