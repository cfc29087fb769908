/*
 * Derives the engine speed from pulse timing and downloads the device's log over the gateway.
 * Opening runs Configure, which reads the blocks and the log configuration and then resets the
 * log; the speed calculation later takes its timer modulus and tick length from the information
 * block. ReadValue fetches one timing record and caches the speed until ClearValues or Close drops
 * it, while GetValue and GetValueTime only hand out the cache. DownloadLog collects the frames
 * that answer StartLogTransfer, so the transfer has to be started first.
 */
#include "hardware/DeviceRPM.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "hardware/DevicePass.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

constexpr uint16_t kCmdInfoFirst = 8;
constexpr uint16_t kCmdIdentityFirst = 24;
constexpr uint16_t kCmdTimingFirst = 35;
constexpr uint16_t kCmdTimingSecond = 36;
constexpr uint16_t kCmdResetLog = 38;
constexpr uint16_t kCmdLogState = 39;
constexpr uint16_t kCmdStartLog = 40;
constexpr uint16_t kCmdStopLog = 41;
constexpr uint16_t kCmdLogConfig = 42;
constexpr uint16_t kCmdStartTransfer = 43;
constexpr uint16_t kCmdEndTransfer = 44;

// The two answers join into one 14-byte record: pulse counter at 0, latest pulse time at 2,
// previous pulse time at 6. The first answer therefore ends just before the previous time.
constexpr uint8_t kTimingFirstLength = 6;
constexpr uint8_t kTimingSecondLength = 8;
constexpr size_t kLogLengthOffset = 4;

// A repeat count this high is set back, so that it never overflows while
// the engine stands.
constexpr uint32_t kRepeatCeiling = 5000;
constexpr uint32_t kRepeatRestart = 100;

} // namespace

DeviceRPM::DeviceRPM()
{
    m_deviceType = kDeviceType;
    // The setting is kept as little-endian bytes, which GetDegreesPerPulse decodes on each use.
    PutU16LE(m_settingsBlock, 0, kDefaultDegreesPerPulse);
}

DeviceRPM::~DeviceRPM()
{
    DeviceRPM::Close();
    FreeLogBuffer();
}

uint16_t DeviceRPM::OpenWith(const CANExtFrame *announcement)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (IsOpen())
        Close();
    // SetAnnouncement takes the device type and the instance from it.
    const uint16_t result = SetAnnouncement(announcement);
    if (result != 0) {
        Close();
        return result;
    }
    m_open = true;
    m_ready = Configure() == 0;
    return 0;
}

uint16_t DeviceRPM::Open(const CANExtFrame *announcement) { return OpenWith(announcement); }

uint16_t DeviceRPM::Reopen()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Parsed again from a copy: SetAnnouncement replaces the kept frame.
    if (!m_announcement) {
        Close();
        return 64;
    }
    const CANExtFrame kept = *m_announcement;
    return OpenWith(&kept);
}

uint16_t DeviceRPM::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint16_t result = StopLog();
    // The transfer is ended only if the log could be stopped, and the result is that of the first
    // failing step. The flags below are cleared in either case, so GetValue answers 66 until a new
    // reading.
    if (result == 0)
        result = Exchange(kCmdEndTransfer, nullptr, 0, 0);
    m_open = false;
    m_ready = false;
    m_fresh = false;
    return result;
}

uint16_t DeviceRPM::Configure()
{
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    if (const uint16_t result = ReadIdentityBlock(m_identityBlock.data()))
        return result;
    if (const uint16_t result = ReadInfoBlock(m_infoBlock.data()))
        return result;
    // A log length over the limit fails here too; the log is then not reset, and the device stays
    // open but not ready.
    if (const uint16_t result = ReadChannelConfigs())
        return result;
    return ResetLog();
}

uint16_t DeviceRPM::ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdInfoFirst, destination, deviceTime);
}

uint16_t DeviceRPM::ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdIdentityFirst, destination, deviceTime);
}

uint16_t DeviceRPM::ReadTimingRecord(uint8_t *destination, uint32_t *deviceTime)
{
    if (!destination)
        return 64;
    // The lock spans both exchanges, so that no other holder's request comes between the two
    // halves of the record.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    CANExtFrame first;
    if (const uint16_t result = Exchange(kCmdTimingFirst, nullptr, 0, kTimingFirstLength, &first))
        return result;
    CANExtFrame second;
    if (const uint16_t result = Exchange(kCmdTimingSecond, nullptr, 0, kTimingSecondLength, &second))
        return result;
    // Nothing is copied until both exchanges have succeeded, so a failure leaves the destination
    // as it was.
    std::memcpy(destination, first.Data.data(), kTimingFirstLength);
    std::memcpy(destination + kTimingFirstLength, second.Data.data(), kTimingSecondLength);
    if (deviceTime)
        *deviceTime = second.DeviceTime;
    return 0;
}

uint16_t DeviceRPM::ResetLog() { return Exchange(kCmdResetLog, nullptr, 0, 0); }

uint16_t DeviceRPM::ReadLogState(uint8_t *state)
{
    if (!state)
        return 64;
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdLogState, nullptr, 0, 1, &answer))
        return result;
    *state = answer.Data[0];
    return 0;
}

uint16_t DeviceRPM::StartLog() { return Exchange(kCmdStartLog, nullptr, 0, 0); }

uint16_t DeviceRPM::StopLog() { return Exchange(kCmdStopLog, nullptr, 0, 0); }

uint16_t DeviceRPM::ReadChannelConfig(uint8_t index, uint8_t *destination)
{
    if (index != 0)
        return 26;
    if (!destination)
        return 64;
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdLogConfig, nullptr, 0, kLogConfigSize, &answer))
        return result;
    std::memcpy(destination, answer.Data.data(), kLogConfigSize);
    return 0;
}

uint16_t DeviceRPM::ReadChannelConfigs()
{
    // A failed read keeps the old configuration. A log that is too long leaves the new one stored
    // with its length zeroed, and DownloadLog then has nothing to fetch.
    std::array<uint8_t, kLogConfigSize> config{};
    if (const uint16_t result = ReadChannelConfig(0, config.data()))
        return result;
    m_logConfig = config;
    if (GetLogLength() > kMaxLogBytes) {
        ClearLogLength();
        return 20;
    }
    return 0;
}

uint16_t DeviceRPM::StartLogTransfer(uint8_t index)
{
    if (index != 0)
        return 26;
    return Exchange(kCmdStartTransfer, nullptr, 0, 0, nullptr, kLogFrameWaits);
}

uint16_t DeviceRPM::EndLogTransfer(uint8_t index)
{
    if (index != 0)
        return 26;
    return Exchange(kCmdEndTransfer, nullptr, 0, 0);
}

uint16_t DeviceRPM::DownloadLog(uint8_t index)
{
    // A cancel set before this point is forgotten. One set during the download takes effect after
    // the next frame is copied, even if that frame was the last.
    m_cancel = 0;
    if (index != 0)
        return 26;
    const uint32_t length = GetLogLength();
    if (length == 0)
        return 0;
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    // The earlier log is released before the new one is allocated, so a download that fails from
    // here on leaves no log behind.
    FreeLogBuffer();
    if (length > kMaxLogBytes)
        return 20;
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(length, 0);
    } catch (const std::bad_alloc &) {
        return 64;
    }

    // The data frames answer the start command: matched by its identity with
    // Reply set, without the request lock, oldest first.
    CANExtFrame pattern = BuildRequest(kCmdStartTransfer, nullptr, 0);
    pattern.Identifier |= CANExtFrame::kReplyBit;
    uint32_t received = 0;
    while (received < length) {
        // Each search starts from a new copy of the pattern, because the frame found overwrites
        // the one passed in.
        CANExtFrame frame = pattern;
        if (const uint16_t result = ReceiveLogFrame(*transport, &frame))
            return result;
        if (!frame.IsAck())
            return 19;
        // Each frame but the last must be full. A log of three full frames and 2 more bytes needs
        // a fourth frame with exactly 2 data bytes.
        const uint32_t expected = std::min<uint32_t>(CANExtFrame::kMaxData, length - received);
        if (frame.DataLength() != expected)
            return 20;
        std::memcpy(buffer.data() + received, frame.Data.data(), expected);
        received += expected;
        if (m_cancel != 0)
            return 68;
    }
    // The members change only once the whole log is here, so m_hasLogBuffer never stands for a
    // partial one.
    m_logBuffer = std::move(buffer);
    m_hasLogBuffer = true;
    return 0;
}

void DeviceRPM::DiscardLogFrames()
{
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return;
    CANExtFrame pattern = BuildRequest(kCmdStartTransfer, nullptr, 0);
    pattern.Identifier |= CANExtFrame::kReplyBit;
    // The limit is the number of full frames in the largest log plus one, which leaves room for a
    // shorter last frame.
    DeviceCANExt::DiscardLogFrames(*transport, pattern, kMaxLogBytes / CANExtFrame::kMaxData + 1);
}

void DeviceRPM::FreeLogBuffer()
{
    m_logBuffer.clear();
    m_logBuffer.shrink_to_fit();
    m_hasLogBuffer = false;
}

uint32_t DeviceRPM::GetLogLength() const { return GetU32LE(m_logConfig, kLogLengthOffset); }

void DeviceRPM::ClearLogLength() { std::fill(m_logConfig.begin() + kLogLengthOffset, m_logConfig.end(), 0); }

uint16_t DeviceRPM::GetDegreesPerPulse() const { return GetU16LE(m_settingsBlock, 0); }

float DeviceRPM::EngineSpeed(const uint8_t *record)
{
    const uint32_t now = GetTickCount();
    // The first reading has no earlier tick to compare with, so its elapsed time becomes 0 and it
    // cannot count as a stall.
    if (!m_speedComputed) {
        m_lastSpeedTick = now;
        m_speedComputed = true;
    }
    // Unsigned subtraction gives the right span even when the tick count has wrapped between two
    // readings.
    const uint32_t elapsed = now - m_lastSpeedTick;
    m_lastSpeedTick = now;

    ByteReader in(record, kTimingRecordSize);
    const uint32_t counter = in.U16();
    const uint32_t latest = in.U32();
    const uint32_t previous = in.U32();

    if (counter == m_lastPulseCounter)
        ++m_repeatCount;
    else
        m_repeatCount = 0;
    m_lastPulseCounter = counter;

    // The product estimates how long the counter has stood still, taking the readings as evenly
    // spaced: 30 repeats at 20 ms make 600 ms. Setting the count back to 100 instead of 0 still
    // leaves 2000 ms at that rate. The 64-bit product cannot overflow after a long pause between
    // readings.
    if (static_cast<uint64_t>(m_repeatCount) * elapsed > kStallMs) {
        if (m_repeatCount > kRepeatCeiling)
            m_repeatCount = kRepeatRestart;
        return 0.0f;
    }

    return ComputeEngineSpeed(latest, previous, GetU32LE(m_infoBlock, kInfoTimerModulus),
                              GetU32LE(m_infoBlock, kInfoTimerTickUs), GetDegreesPerPulse());
}

float DeviceRPM::ComputeEngineSpeed(uint32_t latest, uint32_t previous, uint32_t modulus, uint32_t tickUs,
                                    uint16_t degreesPerPulse)
{
    // Across the timer's wrap the interval is counted up to the modulus and on
    // from zero (32-bit arithmetic, as the device counts).
    const uint32_t delta = latest >= previous ? latest - previous : modulus - previous + latest;
    // With a modulus of 65536, a previous time of 65000 and a latest of 464 are 1000 ticks apart.
    // At 10 us per tick that is 0.01 s, so 360 degrees per pulse give 6000 revolutions per minute
    // and 180 give 3000.
    const float seconds = static_cast<float>(tickUs) * 1e-6f * static_cast<float>(delta);
    // Equal pulse times or a tick length of 0 would otherwise lead to a division by zero.
    if (!(seconds > 0.0f))
        return 0.0f;
    const float revolutionsPerPulse = static_cast<float>(degreesPerPulse) / 360.0f;
    return 60.0f * revolutionsPerPulse / seconds;
}

uint16_t DeviceRPM::ReadValue(uint32_t item)
{
    if (item != kItemEngineSpeed)
        return 22;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // A cached speed is not fetched again. This also matters for the stall check, since each
    // EngineSpeed call advances the repeat count and must stand for one newly read record.
    if (m_fresh)
        return 0;
    uint8_t record[kTimingRecordSize];
    uint32_t deviceTime = 0;
    if (const uint16_t result = ReadTimingRecord(record, &deviceTime))
        return result;
    m_speed = EngineSpeed(record);
    m_speedTime = deviceTime;
    m_fresh = true;
    return 0;
}

uint16_t DeviceRPM::GetValue(uint32_t item, float *value)
{
    if (item != kItemEngineSpeed)
        return 22;
    if (!value)
        return 64;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!m_fresh)
        return 66;
    *value = m_speed;
    return 0;
}

uint16_t DeviceRPM::GetValueTime(uint32_t item, uint32_t *deviceTime)
{
    if (item != kItemEngineSpeed)
        return 22;
    if (!deviceTime)
        return 64;
    // GetValue takes the lock separately, so speed and time belong to the same reading only if no
    // clear and new read come between the two calls.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!m_fresh)
        return 66;
    *deviceTime = m_speedTime;
    return 0;
}

void DeviceRPM::ClearValues()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Only the cache is dropped. The pulse counter, repeat count and last tick stay, so that a
    // stall can be recognised across many read cycles.
    m_speed = 0.0f;
    m_speedTime = 0;
    m_fresh = false;
}
