/*
 * Fills the module header from a live module and converts it to and from its stored form. Write
 * emits the fields in the order in which Read takes them, so the two must change together.
 */
#include "hardware/DeviceFileHeader.h"

#include <algorithm>

#include "hardware/IModule.h"
#include "platform/bytes/Bytes.h"

DeviceFileHeader DeviceFileHeader::FromModule(IModule &module)
{
    DeviceFileHeader header;
    header.Guid.SetText(module.GetGUIDString());
    header.ModuleKind = module.GetModuleKind();
    header.Name = module.GetName();
    header.Instance = module.GetInstance();
    return header;
}

std::vector<uint8_t> DeviceFileHeader::Write() const
{
    ByteWriter out;
    // Always marked present, with the text rebuilt upper-case from the bytes,
    // also for an identifier never set (the gateway's all-zero one).
    const std::span<const uint8_t> raw(Guid.Bytes(), KVGUID::kByteCount);
    KVGUID guid;
    guid.SetWords(GetU32LE(raw, 0), GetU32LE(raw, 4), GetU32LE(raw, 8), GetU32LE(raw, 12));
    guid.WriteStored(out);
    out.U16(ModuleKind);
    // A 5-byte name is followed by 123 zeros and a 130-byte one is cut to 128 with no NUL, so the
    // instance lands at offset 186 either way.
    const size_t nameBytes = std::min(Name.size(), kNameSize);
    out.Bytes(Name.data(), nameBytes);
    out.Zeros(kNameSize - nameBytes);
    out.U16(Instance);
    out.Zeros(64);
    return out.Take();
}

bool DeviceFileHeader::Read(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kStoredSize)
        return false;
    // Longer input is accepted, and the bytes past the header are ignored.
    ByteReader in(bytes.first(kStoredSize));
    DeviceFileHeader header;
    if (!header.Guid.ReadStored(in))
        return false;
    header.ModuleKind = in.U16();
    header.Name = in.FixedString(kNameSize);
    header.Instance = in.U16();
    if (!in.Ok())
        return false;
    *this = std::move(header);
    return true;
}
