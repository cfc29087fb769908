#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hardware/CANExtFrame.h"

class DevicePass;

// The base of every dyno device behind a USB gateway: the gateway's frame
// transport (not owned), the device's identity on the bus (device type and
// instance, taken from its announcement) and the request lock that serialises
// its exchanges between the module's task and the user-interface thread.
//
// Results are 16-bit, 0 success: 8 no answer in time, 18 no transport or the
// transport is not ready, 19 an answer without Ack, 20 an answer of another
// data length, 64 no frame or buffer given.
class DeviceCANExt {
public:
    static constexpr uint32_t kExchangeWaitMs = 200;
    // A log download's data frame is waited for this many times kExchangeWaitMs
    // before the download fails. The gateway sends a long log in batches of
    // 512 frames, about 113 ms of USB reports each, and unpacks a batch only
    // whole, so the first frame of every batch already comes close to one
    // window; a busy host that reads its reports a moment late must not lose
    // the pull for it.
    static constexpr uint32_t kLogFrameWaits = 10;

    DeviceCANExt() = default;
    virtual ~DeviceCANExt();
    DeviceCANExt(const DeviceCANExt &) = delete;
    DeviceCANExt &operator=(const DeviceCANExt &) = delete;

    // Implemented by each device: open with the announcement frame, open
    // again after a failure, close.
    virtual uint16_t Open(const CANExtFrame *announcement) = 0;
    virtual uint16_t Reopen() = 0;
    virtual uint16_t Close() = 0;

    // Keeps a copy of the frame by which the device announced itself,
    // replacing an earlier one, and takes its device type and instance; 64
    // when none is given.
    uint16_t SetAnnouncement(const CANExtFrame *announcement);
    // The kept announcement, or null.
    const CANExtFrame *GetAnnouncement() const { return m_announcement.get(); }

    bool IsOpen() const { return m_open.load(); }
    bool IsReady() const { return m_ready.load(); }
    uint16_t GetDeviceType() const { return m_deviceType; }
    uint8_t GetInstance() const { return m_instance; }

    // Set by the hardware manager before Connect and cleared when the gateway
    // goes; the transport must outlive the time it is set.
    void SetTransport(DevicePass *transport) { m_transport.store(transport); }
    DevicePass *GetTransport() const { return m_transport.load(); }

    // One request exchange under the request lock: sends `command` with
    // `length` data bytes (none: the NoData flag, unless the device takes its
    // requests without it), waits for it to go out, and
    // takes the device's own answer, which must carry Ack and exactly
    // `answerLength` data bytes. The answer frame is handed back (its data and
    // DeviceTime) when `answer` is given. The answer is waited for
    // `answerWindows` windows of kExchangeWaitMs (a log transfer's
    // acknowledgement comes in one batch with the log's first frames).
    uint16_t Exchange(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                      CANExtFrame *answer = nullptr, uint32_t answerWindows = 1);
    // Exchange for a command whose answers the device also sends by itself:
    // the answer is only a frame that arrived after the request went out;
    // one that had reached the host before stays in the received list for
    // the device's own event handling (see DevicePass::ReceivedMark). One window.
    uint16_t ExchangeAfterMark(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                               CANExtFrame *answer);
    // The request frame Exchange sends (HostTime left to the transport).
    CANExtFrame BuildRequest(uint16_t command, const uint8_t *data, uint8_t length) const;

    // A 64-byte block (a module's identity or information block) read as the
    // answers of eight consecutive commands from `firstCommand`, 8 bytes each,
    // under the request lock. The destination changes only when all eight
    // answered; `deviceTime` gets the last answer's device time. 64 without a
    // destination.
    uint16_t ReadBlock(uint16_t firstCommand, uint8_t *destination, uint32_t *deviceTime);

    // The next data frame of a log download: the oldest received frame that
    // matches `frame` (the transfer command's identity with Reply set) under
    // the answer mask, waited for up to kLogFrameWaits windows of
    // kExchangeWaitMs. 8 when none came, 64 without a frame.
    static uint16_t ReceiveLogFrame(DevicePass &transport, CANExtFrame *frame);
    // Drops the received frames that match `pattern` as ReceiveLogFrame
    // matches them, until none came for a whole kExchangeWaitMs or
    // `maxFrames` were dropped: what is left of a failed log transfer, before
    // it is asked again.
    static void DiscardLogFrames(DevicePass &transport, const CANExtFrame &pattern, uint32_t maxFrames);

    // Held around every exchange; a device holds it around composite
    // operations too (it is recursive).
    std::recursive_mutex &RequestLock() { return m_requestLock; }

private:
    uint16_t ExchangeFrames(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                            CANExtFrame *answer, uint32_t answerWindows, bool afterMark);

protected:
    std::atomic<DevicePass *> m_transport{nullptr};
    std::recursive_mutex m_requestLock;
    std::unique_ptr<CANExtFrame> m_announcement;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ready{false};
    // Set by the derived class's constructor, then taken from the announcement.
    uint16_t m_deviceType = 0;
    uint8_t m_instance = 15;
    // Priority placed in bits 4-5 of every request's LengthPriority.
    uint8_t m_priority = 0;
    // Whether a request without data bytes carries the NoData flag; the drum
    // takes every request without it.
    bool m_noDataWhenEmpty = true;
};
