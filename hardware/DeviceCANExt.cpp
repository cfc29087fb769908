/*
 * Carries out the request and answer exchanges that the device classes build on. A request is
 * built from the device's type, instance and command, sent, waited for until it has gone out, and
 * then matched to the frame with the same identity and the Reply bit set. The request lock is held
 * from the transport check to the answer, so exchanges of two threads on one device cannot
 * interleave. Log frames take a separate route through static helpers that work on the given
 * transport without that lock.
 */
#include "hardware/DeviceCANExt.h"

#include <algorithm>
#include <cstring>

#include "hardware/DevicePass.h"
#include "platform/clock/Clock.h"

DeviceCANExt::~DeviceCANExt() = default;

uint16_t DeviceCANExt::SetAnnouncement(const CANExtFrame *announcement)
{
    if (!announcement)
        return 64;
    // Frees the previously kept frame, so the argument must not point to it: it is read again
    // below.
    m_announcement = std::make_unique<CANExtFrame>(*announcement);
    m_deviceType = announcement->DeviceType();
    m_instance = static_cast<uint8_t>(announcement->Instance());
    return 0;
}

uint16_t DeviceCANExt::ReceiveLogFrame(DevicePass &transport, CANExtFrame *frame)
{
    if (!frame)
        return 64;
    // The frame is both search pattern and result, so the pattern is restored before each window.
    // Ten windows of 200 ms make at most about 2 seconds of waiting, and a status other than 8
    // ends it at once.
    const CANExtFrame pattern = *frame;
    uint16_t result = 8;
    for (uint32_t wait = 0; wait < kLogFrameWaits && result == 8; ++wait) {
        *frame = pattern;
        result = transport.ReceiveFrame(frame, false, kCANExtAnswerMask, kExchangeWaitMs);
    }
    return result;
}

void DeviceCANExt::DiscardLogFrames(DevicePass &transport, const CANExtFrame &pattern, uint32_t maxFrames)
{
    for (uint32_t dropped = 0; dropped <= maxFrames; ++dropped) {
        CANExtFrame found = pattern;
        // Any failure of the transport ends the dropping just as silence does, and the caller is
        // not told which it was.
        if (transport.ReceiveFrame(&found, false, kCANExtAnswerMask, kExchangeWaitMs) != 0)
            return;
    }
}

CANExtFrame DeviceCANExt::BuildRequest(uint16_t command, const uint8_t *data, uint8_t length) const
{
    CANExtFrame request;
    // Limited before it is used, so the length field, the NoData decision and the copy below agree
    // on one value.
    length = std::min<uint8_t>(length, CANExtFrame::kMaxData);
    request.SetLengthPriority(length, m_priority);
    request.Identifier =
        MakeCANExtIdentifier(m_deviceType, m_instance, command, false, false, m_noDataWhenEmpty && length == 0);
    request.HostTime = GetTickCount();
    if (data && length > 0)
        std::memcpy(request.Data.data(), data, length);
    return request;
}

uint16_t DeviceCANExt::Exchange(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                                CANExtFrame *answer, uint32_t answerWindows)
{
    return ExchangeFrames(command, data, length, answerLength, answer, answerWindows, false);
}

uint16_t DeviceCANExt::ExchangeAfterMark(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                                         CANExtFrame *answer)
{
    return ExchangeFrames(command, data, length, answerLength, answer, 1, true);
}

uint16_t DeviceCANExt::ExchangeFrames(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                                      CANExtFrame *answer, uint32_t answerWindows, bool afterMark)
{
    // A connect's configuration is a long row of exchanges on the
    // user-interface thread: the windows paint between them.
    LetEventsRunIfDue();
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    DevicePass *transport = m_transport.load();
    if (!transport || !transport->IsReady())
        return 18;
    if (length > 0 && !data)
        return 64;

    // Taken before the request goes out: whatever matches from before it
    // is not this request's answer.
    const uint64_t mark = afterMark ? transport->ReceivedMark() : 0;
    CANExtFrame request = BuildRequest(command, data, length);
    if (const uint16_t result = transport->SendFrame(&request))
        return result;
    if (const uint16_t result = transport->WaitSent(&request, kExchangeWaitMs))
        return result;

    // The answer is looked for by the request's own identity with Reply set;
    // the request's HostTime (set by SendFrame) bounds the search to frames
    // that arrived after it.
    CANExtFrame found = request;
    found.Identifier |= CANExtFrame::kReplyBit;
    uint16_t received = 8;
    // A window count of 0 still waits once. Only a timeout (8) leads to another window; other
    // failures are returned directly.
    for (uint32_t window = 0; window < std::max<uint32_t>(1, answerWindows) && received == 8; ++window)
        received = afterMark ? transport->ReceiveFrameAfter(&found, mark, kCANExtAnswerMask, kExchangeWaitMs)
                             : transport->ReceiveFrame(&found, true, kCANExtAnswerMask, kExchangeWaitMs);
    if (received != 0)
        return received;
    // Checked before the length, so an answer without Ack gives 19 even if its length differs too.
    // The caller's frame is written only after both checks pass.
    if (!found.IsAck())
        return 19;
    if (found.DataLength() != answerLength)
        return 20;
    if (answer)
        *answer = found;
    return 0;
}

uint16_t DeviceCANExt::ReadBlock(uint16_t firstCommand, uint8_t *destination, uint32_t *deviceTime)
{
    constexpr size_t kCommands = 8;
    if (!destination)
        return 64;
    // Held across all eight exchanges, so no other thread's request falls between them; each
    // Exchange locks it again recursively.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t block[kCommands * 8] = {};
    CANExtFrame answer;
    for (uint16_t i = 0; i < kCommands; ++i) {
        if (const uint16_t result = Exchange(static_cast<uint16_t>(firstCommand + i), nullptr, 0, 8, &answer))
            return result;
        // Command firstCommand + 3, for example, fills bytes 24 to 31.
        std::memcpy(block + i * 8u, answer.Data.data(), 8);
    }
    std::memcpy(destination, block, sizeof block);
    if (deviceTime)
        *deviceTime = answer.DeviceTime;
    return 0;
}
