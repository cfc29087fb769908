/*
 * Packs and unpacks CAN-extension frames and builds and recognises their identifiers. Both Write
 * forms and both Read forms share one field order, so a change to the stored layout has to be made
 * in Write and Read together.
 */
#include "hardware/CANExtFrame.h"

#include <algorithm>

#include "platform/bytes/Bytes.h"

uint8_t CANExtFrame::DataLength() const
{
    // The low four bits can hold up to 15: 0x2F has 15 there and gives 8.
    return std::min<uint8_t>(LengthPriority & 0x0F, static_cast<uint8_t>(kMaxData));
}

void CANExtFrame::SetLengthPriority(uint8_t length, uint8_t priority)
{
    // Length 12 with priority 2 is stored as 0x28; a priority above 3 keeps only its low two bits.
    LengthPriority = static_cast<uint8_t>((std::min<uint8_t>(length, kMaxData) & 0x0F) | ((priority & 0x3) << 4));
}

bool CANExtFrame::SameBytes(const CANExtFrame &other) const
{
    return HostTime == other.HostTime && DeviceTime == other.DeviceTime && LengthPriority == other.LengthPriority &&
           Identifier == other.Identifier && Data == other.Data;
}

void CANExtFrame::Write(ByteWriter &out) const
{
    out.U32(HostTime);
    out.U32(DeviceTime);
    out.U8(LengthPriority);
    out.U32(Identifier);
    out.Bytes(Data.data(), Data.size());
}

std::vector<uint8_t> CANExtFrame::Write() const
{
    ByteWriter out;
    Write(out);
    return out.Take();
}

bool CANExtFrame::Read(ByteReader &in)
{
    // Checked before the first field is read, so a short input cannot leave the frame half filled.
    if (!in.Has(kStoredSize))
        return false;
    HostTime = in.U32();
    DeviceTime = in.U32();
    LengthPriority = in.U8();
    Identifier = in.U32();
    in.Bytes(Data.data(), Data.size());
    return true;
}

bool CANExtFrame::Read(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    return Read(in);
}

// Type 244, instance 0, command 0 with all three flags set gives 0x6F401800, the air/fuel
// announcement. Instance and type are masked after shifting, so excess high bits cannot spill into
// neighbouring fields.
uint32_t MakeCANExtIdentifier(uint16_t deviceType, uint8_t instance, uint16_t command, bool reply, bool ack,
                              bool noData)
{
    uint32_t id = CANExtFrame::kFormatFlag;
    id |= static_cast<uint32_t>(command) & CANExtFrame::kCommandMask;
    if (reply)
        id |= CANExtFrame::kReplyBit;
    if (ack)
        id |= CANExtFrame::kAckBit;
    id |= (static_cast<uint32_t>(instance) << CANExtFrame::kInstanceShift) & CANExtFrame::kInstanceMask;
    id |= (static_cast<uint32_t>(deviceType) << CANExtFrame::kDeviceTypeShift) & CANExtFrame::kDeviceTypeMask;
    if (noData)
        id |= CANExtFrame::kNoDataBit;
    return id;
}

const CANExtAnnouncementPattern *MatchCANExtAnnouncement(uint32_t identifier)
{
    for (const CANExtAnnouncementPattern &pattern : kCANExtAnnouncementPatterns) {
        // The instance is masked out, so 0x6F431800 (instance 3) still matches air/fuel.
        if ((identifier & kCANExtAnnouncementMask) == pattern.Pattern)
            return &pattern;
    }
    return nullptr;
}
