/*
 * Keeps the pendant's session over the gateway and turns its change reports into handler calls.
 * Opening stores the announcement, marks the device open and then reads the two blocks, whose
 * success alone decides readiness. Lamp changes start from a fresh status read, while
 * DispatchEvents drains the reports already received and passes their status bytes on to the
 * handlers. The request lock must be recursive, because OpenWith holds it while Close takes it
 * again.
 */
#include "hardware/DevicePendant.h"

#include <cstring>
#include <mutex>

#include "hardware/DevicePass.h"

namespace {

constexpr uint16_t kCmdInfoFirst = 8;
constexpr uint16_t kCmdIdentityFirst = 24;
constexpr uint16_t kCmdReadStatus = 35;
constexpr uint16_t kCmdWriteStatus = 36;

// Inputs 0 to 2 are in status bytes 0 and 1, inputs 3 to 9 in bytes 2 and 3.
constexpr int kLowInputs = 3;

} // namespace

DevicePendant::DevicePendant() { m_deviceType = kDeviceType; }

DevicePendant::~DevicePendant() { DevicePendant::Close(); }

uint16_t DevicePendant::OpenWith(const CANExtFrame *announcement)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (IsOpen())
        Close();
    const uint16_t result = SetAnnouncement(announcement);
    if (result != 0) {
        Close();
        return result;
    }
    m_open = true;
    m_ready = Configure() == 0;
    return 0;
}

uint16_t DevicePendant::Open(const CANExtFrame *announcement) { return OpenWith(announcement); }

uint16_t DevicePendant::Reopen()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!m_announcement) {
        Close();
        return 64;
    }
    // OpenWith gets a copy, because SetAnnouncement replaces the kept frame while it reads the one
    // passed in.
    const CANExtFrame kept = *m_announcement;
    return OpenWith(&kept);
}

uint16_t DevicePendant::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t status[kStatusSize] = {};
    uint16_t result = ReadStatus(status);
    // An indicator of 0x07 is written back as 0x02; one of 0x02 needs no write. A failed read or
    // write only shapes the result, and the device is marked closed regardless.
    if (result == 0 && (status[kStatusIndicator] & (kLampLoadControl | kLampSampling)) != 0) {
        const uint8_t indicator = static_cast<uint8_t>(status[kStatusIndicator] & ~(kLampLoadControl | kLampSampling));
        result = WriteStatus(indicator);
    }
    m_open = false;
    m_ready = false;
    return result;
}

uint16_t DevicePendant::Configure()
{
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    // The blocks are read straight into the members, so the new identity block stays in place when
    // the information block fails after it.
    if (const uint16_t result = ReadIdentityBlock(m_identityBlock.data()))
        return result;
    return ReadInfoBlock(m_infoBlock.data());
}

uint16_t DevicePendant::ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdInfoFirst, destination, deviceTime);
}

uint16_t DevicePendant::ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdIdentityFirst, destination, deviceTime);
}

uint16_t DevicePendant::ReadStatus(uint8_t *destination, uint32_t *deviceTime)
{
    if (!destination)
        return 64;
    CANExtFrame answer;
    // The pendant's change reports carry this command's identity too: a
    // report that reached the host before the read is sent, even one its
    // read thread has not handled yet, is an event for DispatchEvents, not
    // the read's answer (taking it would also lose the
    // key, and leave the true answer to be taken later as an old state).
    if (const uint16_t result = ExchangeAfterMark(kCmdReadStatus, nullptr, 0, kStatusSize, &answer))
        return result;
    std::memcpy(destination, answer.Data.data(), kStatusSize);
    if (deviceTime)
        *deviceTime = answer.DeviceTime;
    return 0;
}

uint16_t DevicePendant::WriteStatus(uint8_t indicator) { return Exchange(kCmdWriteStatus, &indicator, 1, 0); }

uint16_t DevicePendant::SetLamp(uint8_t lamp, bool on)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t status[kStatusSize] = {};
    if (const uint16_t result = ReadStatus(status))
        return result;
    const uint8_t indicator = status[kStatusIndicator];
    // The lamp is a bit mask, not an index: 0x04 switched on over an indicator of 0x02 gives 0x06,
    // and switched off again gives 0x02.
    const uint8_t wanted = static_cast<uint8_t>(on ? (indicator | lamp) : (indicator & ~lamp));
    if (wanted == indicator)
        return 0;
    return WriteStatus(wanted);
}

uint16_t DevicePendant::ReceiveEvent(uint8_t *destination, uint32_t *deviceTime)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    if (!destination)
        return 64;
    // This frame is a search pattern and is not sent: with the reply bit set it has the identity
    // of an answer to command 35.
    CANExtFrame frame = BuildRequest(kCmdReadStatus, nullptr, 0);
    frame.Identifier |= CANExtFrame::kReplyBit;
    // False lets reports older than the pattern match, since they wait in the list until they are
    // dispatched.
    if (const uint16_t result = transport->ReceiveFrame(&frame, false, kCANExtAnswerMask, 0))
        return result;
    // The search has already taken the frame out of the list, so a report that fails these checks
    // is dropped. DispatchEvents then stops, and later reports wait for its next call.
    if (!frame.IsAck())
        return 19;
    if (frame.DataLength() != kStatusSize)
        return 20;
    std::memcpy(destination, frame.Data.data(), kStatusSize);
    if (deviceTime)
        *deviceTime = frame.DeviceTime;
    return 0;
}

uint16_t DevicePendant::DispatchEvents()
{
    for (;;) {
        uint8_t status[kStatusSize] = {};
        // Only a failure ends the loop, so 8 for an empty list is the normal outcome.
        if (const uint16_t result = ReceiveEvent(status))
            return result;
        Dispatch(status);
    }
}

void DevicePendant::Dispatch(const uint8_t *status)
{
    for (int input = 0; input < kLowInputs; ++input) {
        const uint8_t bit = static_cast<uint8_t>(1u << input);
        if (status[kStatusLowChanges] & bit)
            CallHandler(input, (status[kStatusLowStates] & bit) != 0);
    }
    for (int input = kLowInputs; input < kInputCount; ++input) {
        // Inputs 3 to 9 use bits 0 to 6. A change byte of 0x04 with a state byte of 0 means input
        // 5 turned off, which calls handler 11.
        const uint8_t bit = static_cast<uint8_t>(1u << (input - kLowInputs));
        if (status[kStatusHighChanges] & bit)
            CallHandler(input, (status[kStatusHighStates] & bit) != 0);
    }
}

void DevicePendant::CallHandler(int input, bool on)
{
    const InputHandler &handler = m_handlers[static_cast<size_t>(2 * input + (on ? 0 : 1))];
    if (handler)
        handler();
}

void DevicePendant::SetInputHandler(int index, InputHandler handler)
{
    if (index < 0 || index >= kHandlerCount)
        return;
    m_handlers[static_cast<size_t>(index)] = std::move(handler);
}
