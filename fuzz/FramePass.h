#pragma once

// A gateway's frame transport whose received frames come from the fuzzer's
// bytes: every search the dyno devices make is answered at once by the next
// frame of the input, or by nothing in time. The frame is put right where
// the transport itself guarantees it (an answer found by a mask matches it
// there, and keeps the priority searched for); all else (acknowledge, length,
// data, device time) is the fuzzer's.
//
// Input per search: a control byte (low nibble 0xF: nothing came), the
// length and priority byte, the free identifier bits, the data, the device
// time (16 bits).

#include <algorithm>
#include <mutex>
#include <vector>

#include "hardware/CANExtFrame.h"
#include "hardware/DevicePass.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

class FramePass : public DevicePass {
public:
    explicit FramePass(Input &in) : m_in(in)
    {
        m_open = true;
        m_ready = true;
    }
    uint16_t ReadStatusByte(uint8_t *value) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        *value = m_in.U8();
        return 0;
    }
    uint16_t WriteStatusByte(uint8_t) override { return 0; }
    uint16_t SendFrame(CANExtFrame *) override { return 0; }
    uint16_t WaitSent(const CANExtFrame *, uint32_t) override { return 0; }
    uint16_t ReceiveFrame(CANExtFrame *frame, bool, uint32_t mask, uint32_t) override { return Next(frame, mask); }
    uint16_t ReceiveAnnouncement(CANExtFrame *, uint8_t, uint32_t) override { return 8; }

private:
    uint16_t Next(CANExtFrame *frame, uint32_t mask)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_in.Empty() || (m_in.U8() & 0x0F) == 0x0F)
            return 8; // nothing came in time
        CANExtFrame found;
        found.LengthPriority = static_cast<uint8_t>((m_in.U8() & 0xCF) | (frame->LengthPriority & 0x30));
        found.Identifier = (frame->Identifier & mask) | (m_in.U32() & ~mask);
        const std::vector<uint8_t> bytes = m_in.Bytes(found.DataLength());
        std::copy(bytes.begin(), bytes.end(), found.Data.begin());
        found.HostTime = frame->HostTime;
        found.DeviceTime = m_in.U16();
        *frame = found;
        return 0;
    }

    std::mutex m_lock;
    Input &m_in;
};

// The frame by which a device of the type announces itself.
inline CANExtFrame Announcement(uint16_t type)
{
    CANExtFrame frame;
    frame.SetLengthPriority(0, 0);
    frame.Identifier = MakeCANExtIdentifier(type, 0, 0, true, true, true);
    return frame;
}

} // namespace fuzz
