/*
 * Writes and reads the user record as length-prefixed texts around a fixed-size identifier and two
 * small values. WriteStored and ReadStored must keep the same field order, and StoredSize must
 * match what is written.
 */
#include "core/KVUser.h"

#include "core/StoredIdentity.h"
#include "platform/bytes/Bytes.h"

namespace {

bool ReadText(ByteReader &in, std::string &out)
{
    const uint32_t length = in.U32();
    // The length is checked against the remaining bytes before any text is read.
    if (!in.Ok() || !in.Has(length))
        return false;
    out = in.String(length);
    return in.Ok();
}

} // namespace

size_t KVUser::StoredSize() const
{
    // A default record takes 79 + 4 ("User") + 11 ("Default.usr") = 94 bytes.
    return kFixedStoredSize + Name.size() + SecondText.size() + Contact.size() + UserFileName.size() +
           ExtraText.size();
}

void KVUser::WriteStored(ByteWriter &out) const
{
    const auto text = [&out](const std::string &s) {
        out.U32(static_cast<uint32_t>(s.size()));
        out.String(s);
    };
    text(Name);
    text(SecondText);
    text(Contact);
    Guid.WriteStored(out);
    out.U16(Value);
    out.U8(Flag);
    text(UserFileName);
    text(ExtraText);
}

bool KVUser::ReadStored(ByteReader &in)
{
    const size_t start = in.Pos();
    // Fields go into a temporary record, so a failure halfway leaves this one untouched.
    KVUser r;
    bool ok = ReadText(in, r.Name) && ReadText(in, r.SecondText) && ReadText(in, r.Contact) && ReadStoredGUID(in, r.Guid);
    if (ok) {
        r.Value = in.U16();
        r.Flag = in.U8();
        ok = in.Ok() && ReadText(in, r.UserFileName) && ReadText(in, r.ExtraText);
    }
    if (!ok) {
        in.Seek(start);
        return false;
    }
    *this = std::move(r);
    return true;
}
