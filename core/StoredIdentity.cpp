/*
 * Reads identifiers and channel identities of fixed stored size. Both functions check that size
 * before reading, and ReadStoredChannelID gets its source from ReadStoredGUID.
 */
#include "core/StoredIdentity.h"

#include "core/ChannelID.h"
#include "platform/bytes/Bytes.h"

bool ReadStoredGUID(ByteReader &in, KVGUID &out)
{
    if (!in.Has(KVGUID::kStoredSize))
        return false;
    const size_t start = in.Pos();
    KVGUID guid;
    if (!guid.ReadStored(in)) {
        // The failed read may have moved the reader, so the fallback starts over: one flag byte, 3
        // skipped bytes, 16 raw bytes.
        in.Seek(start);
        const uint8_t set = in.U8();
        in.Skip(3);
        uint8_t raw[KVGUID::kByteCount];
        in.Bytes(raw, sizeof raw);
        // Steps over the remaining 36 bytes (56 - 20), so the next field is read from its right
        // place.
        in.Seek(start + KVGUID::kStoredSize);
        bool any = set != 0;
        for (uint8_t b : raw)
            any = any || b != 0;
        if (any)
            guid.SetWords(GetU32LE(raw, 0), GetU32LE(raw, 4), GetU32LE(raw, 8), GetU32LE(raw, 12));
    }
    out = guid;
    return in.Ok();
}

bool ReadStoredChannelID(ByteReader &in, ChannelID &out)
{
    if (!in.Has(ChannelID::kStoredSize))
        return false;
    ChannelID id;
    id.Kind = in.U16();
    in.Skip(2);
    ReadStoredGUID(in, id.Source);
    id.TypeID = in.U16();
    id.Index = in.U16();
    id.ParamID = in.U32();
    id.FileKey = in.U32();
    if (!in.Ok())
        return false;
    out = id;
    return true;
}
