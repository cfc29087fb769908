#pragma once

#include <atomic>
#include <cstdint>

#include "hardware/CANExtFrame.h"

// The frame transport of a USB gateway, as the dyno devices and the hardware
// manager use it. Results are 16-bit, 0 success: 8 nothing in time, 64 no
// frame given. Sends and searches may come from any thread (module tasks and
// the user-interface thread); the implementation guards its frame lists.
class DevicePass {
public:
    DevicePass() = default;
    virtual ~DevicePass() = default;
    DevicePass(const DevicePass &) = delete;
    DevicePass &operator=(const DevicePass &) = delete;

    // The gateway's configuration byte.
    virtual uint16_t ReadStatusByte(uint8_t *value) = 0;
    virtual uint16_t WriteStatusByte(uint8_t value) = 0;
    // Stamps the caller's frame with the current tick count and queues a copy.
    virtual uint16_t SendFrame(CANExtFrame *frame) = 0;
    // 0 once no queued frame equals the given one in all 21 bytes; 8 when it
    // is still queued after the time-out, and then it is withdrawn.
    virtual uint16_t WaitSent(const CANExtFrame *frame, uint32_t timeoutMs) = 0;
    // Takes the oldest received frame with the given frame's priority whose
    // Identifier equals the given one in every bit of the mask; with newerOnly
    // a frame received before the given frame's HostTime is passed over. The
    // frame found overwrites the caller's and leaves the received list.
    virtual uint16_t ReceiveFrame(CANExtFrame *frame, bool newerOnly, uint32_t mask, uint32_t timeoutMs) = 0;
    // The same search for the oldest frame of the priority that matches one
    // of the announcement patterns; a time-out of 0 searches once.
    virtual uint16_t ReceiveAnnouncement(CANExtFrame *frame, uint8_t priority, uint32_t timeoutMs) = 0;

    // Where the received frames stand now: taken once every frame the gateway
    // had already sent is in the received list (a late read thread is waited
    // for, within a bound). A device whose own reports share its answers'
    // identity takes the mark before it sends a request, so that a report
    // already on its way is not taken for the answer.
    virtual uint64_t ReceivedMark() { return 0; }
    // As ReceiveFrame with newerOnly, but only frames received after the
    // mark are looked at; the earlier ones stay in the list for their owner.
    virtual uint16_t ReceiveFrameAfter(CANExtFrame *frame, uint64_t mark, uint32_t mask, uint32_t timeoutMs)
    {
        (void)mark;
        return ReceiveFrame(frame, true, mask, timeoutMs);
    }

    bool IsOpen() const { return m_open.load(); }
    bool IsReady() const { return m_ready.load(); }
    uint8_t GetStatusByte() const { return m_statusByte.load(); }

    // A zeroed frame with the length nibble and the format flag only.
    static CANExtFrame BuildDiscovery(uint8_t lengthNibble);
    // Broadcasts the discovery frame and waits 200 ms for it to go out; the
    // first failing step's status, else 0.
    uint16_t SendDiscovery(uint8_t lengthNibble);

    static constexpr uint32_t kSendWaitMs = 200;

protected:
    // The gateway's configuration byte, as last read.
    std::atomic<uint8_t> m_statusByte{0};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ready{false};
};
