#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteReader;
class ByteWriter;

// One CAN-extension frame as the dyno devices, the gateway and recorded runs
// keep it. Stored form, 21 bytes, little-endian, no padding:
//   0  4  HostTime        tick count (ms) when built (requests) or when the
//                         carrying HID message arrived (received frames)
//   4  4  DeviceTime      received frames: batch base time + offset, or
//                         HostTime for plain batches; 0 in requests
//   8  1  LengthPriority  bits 0-3 data length (above 8 counts as 8),
//                         bits 4-5 priority, bits 6-7 zero
//   9  4  Identifier      see the bit constants below
//  13  8  Data            only the first data-length bytes mean anything
struct CANExtFrame {
    static constexpr size_t kStoredSize = 21;
    static constexpr size_t kMaxData = 8;

    // Identifier bits.
    static constexpr uint32_t kCommandMask = 0x7FF;      // bits 0-10
    static constexpr uint32_t kReplyBit = 1u << 11;      // set in answers and announcements
    static constexpr uint32_t kAckBit = 1u << 12;        // set in every accepted answer
    static constexpr int kInstanceShift = 16;            // bits 16-19
    static constexpr uint32_t kInstanceMask = 0xFu << kInstanceShift;
    static constexpr int kDeviceTypeShift = 20;          // bits 20-28
    static constexpr uint32_t kDeviceTypeMask = 0x1FFu << kDeviceTypeShift;
    static constexpr uint32_t kNoDataBit = 1u << 29;     // a request without data bytes
    static constexpr uint32_t kFormatFlag = 1u << 30;    // always set

    uint32_t HostTime = 0;
    uint32_t DeviceTime = 0;
    uint8_t LengthPriority = 0;
    uint32_t Identifier = 0;
    std::array<uint8_t, kMaxData> Data{};

    // The data length the frame carries (0-8).
    uint8_t DataLength() const;
    uint8_t Priority() const { return static_cast<uint8_t>((LengthPriority >> 4) & 0x3); }
    void SetLengthPriority(uint8_t length, uint8_t priority);

    uint16_t Command() const { return static_cast<uint16_t>(Identifier & kCommandMask); }
    uint16_t Instance() const { return static_cast<uint16_t>((Identifier & kInstanceMask) >> kInstanceShift); }
    uint16_t DeviceType() const { return static_cast<uint16_t>((Identifier & kDeviceTypeMask) >> kDeviceTypeShift); }
    bool IsReply() const { return (Identifier & kReplyBit) != 0; }
    bool IsAck() const { return (Identifier & kAckBit) != 0; }
    bool IsNoData() const { return (Identifier & kNoDataBit) != 0; }

    // Equal in all 21 stored bytes.
    bool SameBytes(const CANExtFrame &other) const;

    void Write(ByteWriter &out) const;
    std::vector<uint8_t> Write() const;
    // False (frame unchanged) on fewer than 21 bytes.
    bool Read(ByteReader &in);
    bool Read(std::span<const uint8_t> bytes);
};

// The 29-bit identifier of a frame: command (11 bits), reply and acknowledge
// flags, instance (4 bits), device type (9 bits), the no-data flag, and the
// format flag that is always set.
uint32_t MakeCANExtIdentifier(uint16_t deviceType, uint8_t instance, uint16_t command, bool reply, bool ack,
                              bool noData);

// Request and answer masks of the frame transport.
// A device's answer: compares Command, Reply, Instance, DeviceType and the
// format flag; Ack and NoData are free.
constexpr uint32_t kCANExtAnswerMask = 0x5FFF0FFF;
// Announcements: compares Command, Reply, Ack, DeviceType, NoData, the format
// flag and bit 31; the instance and bits 13-15 are free.
constexpr uint32_t kCANExtAnnouncementMask = 0xFFF01FFF;
// The discovery broadcast's identifier: device type, instance and command 0.
constexpr uint32_t kCANExtDiscoveryIdentifier = 0x40000000;

struct CANExtAnnouncementPattern {
    uint16_t DeviceType;
    uint32_t Pattern;
};

// The announcement patterns in the order they are tried. Types 241 and 208
// are accepted by the transport, but no module is made for them.
constexpr CANExtAnnouncementPattern kCANExtAnnouncementPatterns[] = {
    {244, 0x6F401800}, // air/fuel
    {245, 0x6F501800}, // atmosphere
    {243, 0x4F301800}, // drum (NoData clear)
    {241, 0x6F101800}, // none registered
    {16, 0x61001800},  // hand pendant
    {242, 0x6F201800}, // engine RPM
    {208, 0x6D001800}, // none registered
};

// The pattern an identifier matches as an announcement, or null.
const CANExtAnnouncementPattern *MatchCANExtAnnouncement(uint32_t identifier);
