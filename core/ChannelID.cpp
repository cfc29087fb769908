/*
 * Compares channel identities and converts them to and from a packed and a stored byte layout.
 * Neither layout tags its fields, so each reader must follow its writer's order exactly.
 */
#include "core/ChannelID.h"

#include "platform/bytes/Bytes.h"

bool ChannelID::Equals(const ChannelID &other) const
{
    return Kind == other.Kind && Source.GetText() == other.Source.GetText() && TypeID == other.TypeID &&
           Index == other.Index && ParamID == other.ParamID;
}

void ChannelID::ReadPacked(const uint8_t *bytes, size_t length)
{
    if (!bytes || length < kPackedSize)
        return;
    // A longer buffer is accepted, but only its first 30 bytes are used: 2 + 16 + 2 + 2 + 4 + 4.
    ByteReader in(bytes, kPackedSize);
    Kind = in.U16();
    const uint32_t w0 = in.U32();
    const uint32_t w1 = in.U32();
    const uint32_t w2 = in.U32();
    const uint32_t w3 = in.U32();
    Source.SetWords(w0, w1, w2, w3);
    TypeID = in.U16();
    Index = in.U16();
    ParamID = in.U32();
    FileKey = in.U32();
}

void ChannelID::WritePacked(ByteWriter &out) const
{
    out.U16(Kind);
    out.Bytes(Source.Bytes(), KVGUID::kByteCount);
    out.U16(TypeID);
    out.U16(Index);
    out.U32(ParamID);
    out.U32(FileKey);
}

void ChannelID::WriteStored(ByteWriter &out) const
{
    out.U16(Kind);
    out.Zeros(2);
    Source.WriteStored(out);
    out.U16(TypeID);
    out.U16(Index);
    out.U32(ParamID);
    out.U32(FileKey);
}

bool ChannelID::ReadStored(ByteReader &in)
{
    if (!in.Has(kStoredSize))
        return false;
    const size_t start = in.Pos();
    // Filled as a local and assigned only at the end, so a malformed source leaves this identity
    // untouched; the reader is then put back to where it started.
    ChannelID id;
    id.Kind = in.U16();
    in.Skip(2);
    if (!id.Source.ReadStored(in)) {
        in.Seek(start);
        return false;
    }
    id.TypeID = in.U16();
    id.Index = in.U16();
    id.ParamID = in.U32();
    id.FileKey = in.U32();
    *this = id;
    return true;
}
