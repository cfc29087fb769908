#include "hardware/DeviceCom.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/clock/TickAge.h"
#include "platform/trace/ThreadName.h"
#include "platform/trace/Trace.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The room an answer of the gateway can take: nothing it sends is longer
// than a few reports.
constexpr uint32_t kAnswerCapacity = 1024;

} // namespace

DeviceCom::DeviceCom()
{
    MessageFraming = 1;
    SetOnReceive([this](HID_COMMAND &message, bool &handled) { OnMessage(message, handled); });
}

DeviceCom::~DeviceCom()
{
    Close();
    SetOnReceive(nullptr);
}

uint16_t DeviceCom::Open()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (DevicePass::IsOpen())
        Close();

    uint16_t result = HIDDeviceEx::Reopen();
    if (result != 0)
        return result;

    m_purgeRunning = true;
    try {
        m_purgeThread = std::thread(&DeviceCom::PurgeThread, this);
    } catch (const std::system_error &error) {
        m_purgeRunning = false;
        Trace(std::string("CreateThread Failure - Read: ") + error.what());
        Sleep(1000);
        result = 4;
    }
    m_writerRunning = true;
    {
        // Frames left queued from before go out with the first pass.
        const bool queued = OutgoingCount() > 0;
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_framesQueued = queued;
    }
    try {
        m_writerThread = std::thread(&DeviceCom::WriterThread, this);
    } catch (const std::system_error &error) {
        m_writerRunning = false;
        Trace(std::string("CreateThread Failure - Write: ") + error.what());
        Sleep(1000);
        result = 4;
    }

    if (result != 0) {
        Close();
        return result;
    }
    m_open = true;
    ConfigureStatusByte();
    return 0;
}

uint16_t DeviceCom::ConfigureStatusByte()
{
    m_ready = false;
    uint8_t value = 0;
    if (const uint16_t result = ReadStatusByte(&value))
        return result;
    m_statusByte = value;
    const uint8_t wanted = static_cast<uint8_t>(value | kConfigBits);
    if (const uint16_t result = WriteStatusByte(wanted))
        return result;
    uint8_t readBack = 0;
    if (const uint16_t result = ReadStatusByte(&readBack))
        return result;
    m_statusByte = readBack;
    if (readBack != wanted)
        return 15;
    m_ready = true;
    return 0;
}

uint16_t DeviceCom::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    m_open = false;
    m_ready = false;
    StopThreads();
    return HIDDeviceEx::Close();
}

void DeviceCom::StopThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_purgeRunning = false;
        m_writerRunning = false;
    }
    m_threadWake.notify_all();
    m_writerWake.notify_all();
    for (std::thread *thread : {&m_purgeThread, &m_writerThread}) {
        if (!thread->joinable())
            continue;
        const auto start = SteadyClock::now();
        thread->join();
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
        if (tookMs > kThreadStopLimitMs)
            Trace("DeviceCom thread took " + std::to_string(tookMs) + " ms to stop");
    }
}

bool DeviceCom::Pause(const std::atomic<bool> &running, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    m_threadWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !running.load(); });
    return running.load();
}

void DeviceCom::PurgeThread()
{
    NameThisThread("DeviceComPurge");
    while (Pause(m_purgeRunning, kPurgePeriodMs))
        PurgePass();
}

void DeviceCom::WriterThread()
{
    NameThisThread("DeviceComWriter");
    SteadyClock::time_point lastPass{};
    for (;;) {
        {
            // Nothing queued: the thread sleeps until SendFrame queues a
            // frame (or the stop), instead of looking every period for
            // nothing. Passes stay a period apart: frames queued within it
            // go out together in one batch.
            std::unique_lock<std::mutex> lock(m_threadMutex);
            m_writerWake.wait(lock, [this] { return !m_writerRunning.load() || m_framesQueued; });
            const auto due = lastPass + std::chrono::milliseconds(kWriterPeriodMs);
            if (m_writerRunning.load() && SteadyClock::now() < due)
                m_threadWake.wait_until(lock, due, [this] { return !m_writerRunning.load(); });
            if (!m_writerRunning.load())
                return;
            m_framesQueued = false;
        }
        WritePass();
        lastPass = SteadyClock::now();
        // Frames left queued (a failed send, or one that does not fit) are
        // tried again next period.
        if (OutgoingCount() > 0)
            NoteFramesQueued();
    }
}

void DeviceCom::NoteFramesQueued()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_framesQueued = true;
    }
    m_writerWake.notify_one();
}

void DeviceCom::PurgePass()
{
    std::lock_guard<std::mutex> lock(m_receivedLock);
    const uint32_t now = GetTickCount();
    while (!m_received.empty() && TickAgeMs(m_received.front().frame.HostTime, now) > kFrameAgeMs)
        m_received.pop_front();
}

void DeviceCom::WritePass()
{
    const uint16_t reportLength = GetInputReportLength();
    if (reportLength <= 9)
        return;
    const size_t capacity = reportLength - 9u;

    std::unique_lock<std::mutex> lock(m_outgoingLock);
    while (!m_outgoing.empty()) {
        ByteWriter batch;
        size_t packed = 0;
        for (const CANExtFrame &frame : m_outgoing) {
            const size_t size = 5u + frame.DataLength();
            if (batch.Size() + size >= capacity)
                break;
            batch.U8(frame.LengthPriority);
            batch.U32(frame.Identifier);
            batch.Bytes(frame.Data.data(), frame.DataLength());
            ++packed;
        }
        if (packed == 0)
            break; // a frame that can never fit waits until WaitSent withdraws it
        HID_COMMAND message;
        message.Tag = NextTag();
        message.Command = kCodePlainBatch;
        message.Payload = batch.Take();
        if (SendCommand(message) != 0)
            break; // left queued for the next pass
        m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + static_cast<std::ptrdiff_t>(packed));
    }
    // Every pass is counted: a wait past its window learns that the writer
    // has run since.
    ++m_writePasses;
    lock.unlock();
    m_sentSignal.notify_all();
}

uint16_t DeviceCom::SendFrame(CANExtFrame *frame)
{
    if (!frame)
        return 64;
    frame->HostTime = GetTickCount();
    {
        std::lock_guard<std::mutex> lock(m_outgoingLock);
        m_outgoing.push_back(*frame);
    }
    NoteFramesQueued();
    return 0;
}

uint16_t DeviceCom::WaitSent(const CANExtFrame *frame, uint32_t timeoutMs)
{
    if (!frame)
        return 64;
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // Past the window the wait goes on until the writer thread has made a
    // pass (on a busy host it may not have run at all), at most
    // kReadCatchUpMs longer; a frame still queued then was not sent.
    bool catchingUp = false;
    uint64_t passesAtWindowEnd = 0;
    std::unique_lock<std::mutex> lock(m_outgoingLock);
    for (;;) {
        auto queued = std::find_if(m_outgoing.begin(), m_outgoing.end(),
                                   [&](const CANExtFrame &f) { return f.SameBytes(*frame); });
        if (queued == m_outgoing.end())
            return 0;
        const bool writerRan = catchingUp && m_writePasses != passesAtWindowEnd;
        if (SteadyClock::now() >= deadline || writerRan) {
            if (!catchingUp && !writerRan && timeoutMs > 0 && m_writerRunning) {
                catchingUp = true;
                passesAtWindowEnd = m_writePasses;
                deadline = SteadyClock::now() + std::chrono::milliseconds(kReadCatchUpMs);
                continue;
            }
            m_outgoing.erase(queued);
            return 8;
        }
        m_sentSignal.wait_until(lock, deadline);
    }
}

uint16_t DeviceCom::TakeReceived(CANExtFrame *frame, uint32_t timeoutMs,
                                 const std::function<bool(const Received &)> &matches)
{
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // Past the window the wait goes on until the read thread has found the
    // device's input empty (on a busy host it may not have run during the
    // window), at most kReadCatchUpMs longer, looking every few milliseconds.
    bool catchingUp = false;
    uint64_t looksAtWindowEnd = 0;
    std::unique_lock<std::mutex> lock(m_receivedLock);
    for (;;) {
        // Read before the look: frames read before that empty read are in
        // the list by now.
        const bool drained = catchingUp && EmptyLookSince(looksAtWindowEnd);
        const auto found = std::find_if(m_received.begin(), m_received.end(), matches);
        if (found != m_received.end()) {
            *frame = found->frame;
            m_received.erase(found);
            return 0;
        }
        if (drained)
            return 8;
        if (SteadyClock::now() >= deadline) {
            if (catchingUp || timeoutMs == 0 || !IsReadThreadRunning())
                return 8;
            catchingUp = true;
            looksAtWindowEnd = LooksBegun();
            deadline = SteadyClock::now() + std::chrono::milliseconds(kReadCatchUpMs);
            // A read thread waiting on an empty input looks once more.
            lock.unlock();
            WakeReadThread();
            lock.lock();
            continue;
        }
        const auto slice = SteadyClock::now() + std::chrono::milliseconds(catchingUp ? 5 : timeoutMs);
        m_receivedSignal.wait_until(lock, std::min(deadline, slice));
    }
}

uint16_t DeviceCom::ReceiveFrame(CANExtFrame *frame, bool newerOnly, uint32_t mask, uint32_t timeoutMs)
{
    if (!frame)
        return 64;
    const uint8_t priority = frame->Priority();
    const uint32_t wanted = frame->Identifier & mask;
    const uint32_t since = frame->HostTime;
    return TakeReceived(frame, timeoutMs, [&](const Received &r) {
        // Tick stamps compare by their signed difference, so the search
        // keeps working across the tick count's wrap.
        return r.frame.Priority() == priority && (r.frame.Identifier & mask) == wanted &&
               !(newerOnly && static_cast<int32_t>(r.frame.HostTime - since) < 0);
    });
}

uint16_t DeviceCom::ReceiveFrameAfter(CANExtFrame *frame, uint64_t mark, uint32_t mask, uint32_t timeoutMs)
{
    if (!frame)
        return 64;
    const uint8_t priority = frame->Priority();
    const uint32_t wanted = frame->Identifier & mask;
    return TakeReceived(frame, timeoutMs, [&](const Received &r) {
        return r.number > mark && r.frame.Priority() == priority && (r.frame.Identifier & mask) == wanted;
    });
}

uint64_t DeviceCom::ReceivedMark()
{
    // A look the read thread begins after this and finds empty comes after
    // it has handed every report already waiting to OnMessage (a look begun
    // before may end empty with a report arrived meanwhile): then the list holds all
    // the gateway had sent when the mark was asked for. A tick stamp can't
    // tell that: a report read late is stamped later than a request sent
    // before it was read, and several frames share one millisecond.
    // Asked before a request goes out, so the user-interface thread of a
    // scan lets the window paint while it waits (the mark is taken when the
    // wait ends, after whatever ran meanwhile).
    const uint64_t begun = LooksBegun();
    // A read thread waiting on an empty input looks once more.
    WakeReadThread();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kReadCatchUpMs);
    const bool slices = EventSlicesHere();
    std::unique_lock<std::mutex> lock(m_receivedLock);
    while (IsReadThreadRunning() && !EmptyLookSince(begun) && SteadyClock::now() < deadline) {
        m_receivedSignal.wait_until(lock, std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(2)));
        if (slices) {
            lock.unlock();
            LetEventsRunIfDue();
            lock.lock();
        }
    }
    return m_receivedTotal;
}

uint16_t DeviceCom::ReceiveAnnouncement(CANExtFrame *frame, uint8_t priority, uint32_t timeoutMs)
{
    if (!frame)
        return 64;
    return TakeReceived(frame, timeoutMs, [&](const Received &r) {
        return r.frame.Priority() == (priority & 0x3) && MatchCANExtAnnouncement(r.frame.Identifier);
    });
}

size_t DeviceCom::ReceivedCount()
{
    std::lock_guard<std::mutex> lock(m_receivedLock);
    return m_received.size();
}

size_t DeviceCom::OutgoingCount()
{
    std::lock_guard<std::mutex> lock(m_outgoingLock);
    return m_outgoing.size();
}

void DeviceCom::OnMessage(HID_COMMAND &message, bool &handled)
{
    switch (message.Command & 0xFFFF) {
    case kCodePlainBatch:
        UnpackBatch(message, false);
        handled = true;
        break;
    case kCodeTimedBatch:
        UnpackBatch(message, true);
        handled = true;
        break;
    case kCodeIgnored:
        handled = true;
        break;
    default:
        break; // a reply to one of the gateway's own requests
    }
}

void DeviceCom::UnpackBatch(const HID_COMMAND &message, bool timed)
{
    ByteReader in(message.Payload);
    uint32_t base = 0;
    if (timed) {
        if (!in.Has(4))
            return;
        base = in.U32();
    }
    // 8-bit offsets of a timed batch are unwrapped: an offset smaller than the
    // one before it has passed 255, so device times never run backwards.
    uint32_t previousOffset = 0;
    uint32_t wrapped = 0;
    std::vector<CANExtFrame> frames;
    const size_t recordMinimum = timed ? 6 : 5;
    while (in.Has(recordMinimum)) {
        CANExtFrame frame;
        uint32_t offset = 0;
        if (timed)
            offset = in.U8();
        frame.LengthPriority = in.U8();
        frame.Identifier = in.U32();
        const uint8_t length = frame.DataLength();
        if (!in.Has(length))
            break; // a record cut off mid-way is not taken
        in.Bytes(frame.Data.data(), length);
        frame.HostTime = message.ReceiveTime;
        if (timed) {
            if (offset < previousOffset)
                wrapped += 256;
            previousOffset = offset;
            frame.DeviceTime = base + wrapped + offset;
        } else {
            frame.DeviceTime = message.ReceiveTime;
        }
        frames.push_back(frame);
    }
    if (frames.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_receivedLock);
        for (const CANExtFrame &frame : frames)
            m_received.push_back({frame, ++m_receivedTotal});
    }
    m_receivedSignal.notify_all();
}

uint32_t DeviceCom::NextTag()
{
    uint32_t tag = m_requestTag++;
    if (tag == HID_COMMAND::kNoTag)
        tag = m_requestTag++;
    return tag;
}

uint16_t DeviceCom::Request(uint16_t code, const std::vector<uint8_t> &payload)
{
    // An answer that came after an earlier request gave up must not be taken
    // for the answer to this one.
    std::vector<uint8_t> stale(kAnswerCapacity);
    uint32_t length = 0;
    while (WaitReplyAny(code, &length, stale.data(), kAnswerCapacity, 0) != 8 && IsReadThreadRunning()) {
    }
    HID_COMMAND message;
    message.Tag = NextTag();
    message.Command = code;
    message.Payload = payload;
    return SendCommand(message);
}

uint16_t DeviceCom::WaitAnswer(uint16_t code, std::vector<uint8_t> &answer)
{
    answer.assign(kAnswerCapacity, 0);
    uint32_t length = 0;
    const uint16_t result = WaitReplyAny(code, &length, answer.data(), kAnswerCapacity, kReplyWaitMs);
    answer.resize(length);
    return result;
}

uint16_t DeviceCom::ReadStatusByte(uint8_t *value)
{
    if (!value)
        return 64;
    if (!DevicePass::IsOpen())
        return 17;
    if (const uint16_t result = Request(kCodeReadConfig, {}))
        return result;
    std::vector<uint8_t> answer;
    const uint16_t result = WaitAnswer(kCodeReadConfig, answer);
    if (result == 14 || result == 20)
        return 20;
    if (result != 0)
        return result;
    if (answer.size() != 1)
        return 20;
    *value = answer[0];
    return 0;
}

uint16_t DeviceCom::WriteStatusByte(uint8_t value)
{
    if (!DevicePass::IsOpen())
        return 17;
    return Request(kCodeWriteConfig, {value});
}

uint16_t DeviceCom::ReadIdentityBlock(uint8_t *destination)
{
    if (!destination)
        return 64;
    if (!DevicePass::IsOpen())
        return 17;
    const uint16_t reportLength = GetInputReportLength();
    if (reportLength <= 10)
        return 20;
    const size_t chunk = reportLength - 10u;
    std::array<uint8_t, kIdentityBlockSize> block{};
    for (size_t offset = 0; offset < kIdentityBlockSize;) {
        const size_t count = std::min(chunk, kIdentityBlockSize - offset);
        if (const uint16_t result =
                Request(kCodeIdentity, {static_cast<uint8_t>(offset), static_cast<uint8_t>(count)}))
            return result;
        std::vector<uint8_t> answer;
        const uint16_t result = WaitAnswer(kCodeIdentity, answer);
        if (result == 14)
            return 19;
        if (result != 0)
            return result;
        if (answer.empty() || answer[0] != 0)
            return 19;
        if (answer.size() - 1 != count)
            return 20;
        std::memcpy(block.data() + offset, answer.data() + 1, count);
        offset += count;
    }
    std::memcpy(destination, block.data(), block.size());
    return 0;
}

uint16_t DeviceCom::ReadVersionBlock(uint8_t *destination)
{
    if (!destination)
        return 64;
    if (!DevicePass::IsOpen())
        return 17;
    if (const uint16_t result = Request(kCodeVersion, {}))
        return result;
    std::vector<uint8_t> answer;
    const uint16_t result = WaitAnswer(kCodeVersion, answer);
    if (result == 14)
        return 19;
    if (result != 0)
        return result;
    if (answer.empty() || answer[0] != 0)
        return 19;
    if (answer.size() != 1 + kVersionBlockSize)
        return 20;
    std::memcpy(destination, answer.data() + 1, kVersionBlockSize);
    return 0;
}

int32_t DeviceCom::ConvertSetPoint(int32_t setPoint, uint8_t channelIndex)
{
    switch (channelIndex & 0x0F) {
    case 0: {
        const int64_t scaled = static_cast<int64_t>(setPoint) * 10;
        return static_cast<int32_t>(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    }
    case 1:
        return setPoint / 10;
    default:
        return setPoint;
    }
}

int16_t DeviceCom::ConvertGain(float gain)
{
    if (std::isnan(gain))
        return 0;
    const double scaled = std::round(static_cast<double>(gain) * 10.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

uint16_t DeviceCom::SendLoadControlState(const uint8_t *record)
{
    if (!record)
        return 64;
    if (!DevicePass::IsOpen())
        return 17;
    ByteReader in(record, kLoadControlStateSize);
    const uint32_t state = in.U32();
    const int32_t setPoint1 = in.I32();
    const int32_t setPoint2 = in.I32();
    const uint8_t channelIndex = static_cast<uint8_t>((state >> 24) & 0x0F);

    ByteWriter out;
    out.U32(state);
    out.I32(ConvertSetPoint(setPoint1, channelIndex));
    out.I32(ConvertSetPoint(setPoint2, channelIndex));
    if (const uint16_t result = Request(kCodeLoadControlState, out.Data()))
        return result;
    uint8_t answer = 0;
    if (const uint16_t result = WaitReply(kCodeLoadControlState, 1, &answer, kReplyWaitMs))
        return result;
    return answer;
}

uint16_t DeviceCom::SendLoadControlGains(const std::array<float, kGainCount> &gains)
{
    if (!DevicePass::IsOpen())
        return 17;
    ByteWriter out;
    for (float gain : gains)
        out.I16(ConvertGain(gain));
    if (const uint16_t result = Request(kCodeLoadControlGains, out.Data()))
        return result;
    uint8_t answer = 0;
    if (const uint16_t result = WaitReply(kCodeLoadControlGains, 1, &answer, kReplyWaitMs))
        return result;
    return answer;
}
