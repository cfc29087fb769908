/*
 * Converts the settings record to and from its 540 stored bytes, field by field. The writer and
 * the reader must keep the same fields, widths and gaps in the same order.
 */
#include "core/GraphSettings.h"

#include "core/StoredIdentity.h"
#include "platform/bytes/Bytes.h"

void GraphSettings::WriteStored(ByteWriter &out) const
{
    out.I32(MouseMode);
    out.U8(CursorShown);
    out.U8(AxesLocked);
    // Fills offsets 6 and 7, so that GraphCount starts at 8.
    out.Zeros(2);
    out.I32(GraphCount);
    out.I32(NotesVisible);
    out.I32(Smoothing);
    out.U8(KeyShown);
    out.U8(ShowMinMax);
    out.U8(ShowConditions);
    out.U8(ShowFileName);
    out.U8(ShowAxisName);
    out.U8(ShowAUC);
    out.Zeros(2);
    out.F32(AUCStart);
    out.F32(AUCEnd);
    XChannel.WriteStored(out);
    // Six ids of 72 bytes from offset 108 end at 540.
    for (const ChannelID &id : YChannels)
        id.WriteStored(out);
}

bool GraphSettings::ReadStored(ByteReader &in)
{
    if (!in.Has(kStoredSize))
        return false;
    // Filled apart from this object, so that a failure found after the last field still leaves the
    // record unchanged.
    GraphSettings r;
    r.MouseMode = in.I32();
    r.CursorShown = in.U8();
    r.AxesLocked = in.U8();
    in.Skip(2);
    r.GraphCount = in.I32();
    r.NotesVisible = in.I32();
    r.Smoothing = in.I32();
    r.KeyShown = in.U8();
    r.ShowMinMax = in.U8();
    r.ShowConditions = in.U8();
    r.ShowFileName = in.U8();
    r.ShowAxisName = in.U8();
    r.ShowAUC = in.U8();
    in.Skip(2);
    r.AUCStart = in.F32();
    r.AUCEnd = in.F32();
    ReadStoredChannelID(in, r.XChannel);
    for (ChannelID &id : r.YChannels)
        ReadStoredChannelID(in, id);
    if (!in.Ok())
        return false;
    *this = r;
    return true;
}
