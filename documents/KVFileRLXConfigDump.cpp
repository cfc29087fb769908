#include "documents/KVFileRLXConfigDump.h"

#include <cstring>

#include "core/ObfuscationConstants.h"

KVFileRLXConfigDump::KVFileRLXConfigDump(const std::filesystem::path &path)
{
    SetKind(kKind);
    SetKey(obfuscation::kObfuscationKeyConfigDumpFile);
    FileName = path;
}

uint16_t KVFileRLXConfigDump::GetImage(uint32_t type, std::span<uint8_t> buffer) const
{
    const KVFileSection *s = Section(type, ZeroSectionName(), 0);
    if (!s)
        return kSectionNotFound;
    // The images go to fixed device addresses: one of another size, or from
    // a file of another kind, would write the wrong bytes there.
    if (GetKind() != kKind || s->Data.size() != buffer.size())
        return kLoadError;
    std::memcpy(buffer.data(), s->Data.data(), buffer.size());
    return kOk;
}

uint16_t KVFileRLXConfigDump::GetPageImage(std::span<uint8_t, kPageImageSize> buffer) const
{
    return GetImage(kSecPageImage, buffer);
}

uint16_t KVFileRLXConfigDump::GetMemoryImage(std::span<uint8_t, kMemoryImageSize> buffer) const
{
    return GetImage(kSecMemoryImage, buffer);
}

uint16_t KVFileRLXConfigDump::GetConfigImage(std::span<uint8_t, kConfigImageSize> buffer) const
{
    return GetImage(kSecConfigImage, buffer);
}
