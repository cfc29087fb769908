/*
 * Simulates an engine speed sensor that reports pulse times from a wrapping timer and keeps a log
 * of them. Time moves with the requests, not with a clock: command 35 adds one pulse interval,
 * worked out from the set speed, to m_latest. Commands 38 to 43 clear, start, stop, describe and
 * read the log, which is filled by command 35 or, in timed mode, by AppendLogStamp. HandleFrame
 * adds the log data behind the acknowledgement from OnRequest. m_mutex guards the settings, the
 * timer and the log.
 */
#include "simulator/SimulatedRPMNode.h"

#include <algorithm>
#include <cmath>

#include "platform/bytes/Bytes.h"

namespace {

constexpr uint16_t kDeviceTypeRPM = 242;
constexpr double kSecondsPerPulseAtOneRpm = 120.0; // 720 degrees per pulse

// Appends the low byte first: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

SimulatedRPMNode::SimulatedRPMNode(uint8_t instance, float engineSpeedRpm)
    : SimulatedCANExtNode(kDeviceTypeRPM, instance), m_speedRpm(engineSpeedRpm)
{
    std::array<uint8_t, kBlockSize> info{};
    PutU32LE(info, 16, kTimerModulus);
    PutU32LE(info, 20, kTimerTickUs);
    PutU32LE(info, 52, kFirmwareVersion);
    SetInfoBlock(info);
    std::array<uint8_t, kBlockSize> identity{};
    PutU32LE(identity, 0, 242000u + instance); // serial number
    SetIdentityBlock(identity);
}

void SimulatedRPMNode::SetEngineSpeed(float rpm)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        changed = m_speedRpm != rpm;
        m_speedRpm = rpm;
    }
    if (changed)
        NotifyChange();
}

float SimulatedRPMNode::EngineSpeed() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_speedRpm;
}

void SimulatedRPMNode::SetStalled(bool stalled)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stalled = stalled;
}

bool SimulatedRPMNode::Stalled() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stalled;
}

void SimulatedRPMNode::SetTimerCount(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Kept below the modulus, as in the pulse step. m_previous takes this value at the next pulse.
    m_latest = count % kTimerModulus;
}

void SimulatedRPMNode::SetLogData(std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_log = std::move(data);
}

std::vector<uint8_t> SimulatedRPMNode::LogData() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_log;
}

void SimulatedRPMNode::SetLogState(uint8_t state)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_logState = state;
}

bool SimulatedRPMNode::Logging() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logging;
}

void SimulatedRPMNode::SetTimedLog(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_timedLog = on;
}

void SimulatedRPMNode::AppendLogStamp(uint32_t stamp)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A stamp is dropped silently when logging is off, the log is not in timed mode, or four more
    // bytes would pass the limit.
    if (!m_logging || !m_timedLog || m_log.size() + 4 > kMaxTimedLogBytes)
        return;
    PutU32(m_log, stamp % kTimerModulus);
}

void SimulatedRPMNode::SetReportedLogLength(uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // From here on command 42 reports this length in place of the log's size; the data sent for
    // command 43 stays as it is.
    m_lengthOverridden = true;
    m_reportedLength = length;
}

void SimulatedRPMNode::SetLogConfigWord(uint32_t word)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_configWord = word;
}

// Timer ticks between two pulses, or 0 for no pulse; the caller must hold m_mutex. At 3000 rpm a
// pulse comes every 120 / 3000 = 0.04 s, which is 40000 microseconds divided by kTimerTickUs.
uint32_t SimulatedRPMNode::PulseInterval() const
{
    // Written as a negated comparison so that a NaN speed also gives no pulse.
    if (m_stalled || !(m_speedRpm > 0.0f))
        return 0;
    const double counts = kSecondsPerPulseAtOneRpm / m_speedRpm / (kTimerTickUs * 1e-6);
    // Less than one tick cannot be counted, and an interval of a full modulus or more could not be
    // told from a shorter one after wrapping.
    if (!(counts >= 1.0) || counts >= kTimerModulus)
        return 0;
    return static_cast<uint32_t>(std::llround(counts));
}

bool SimulatedRPMNode::OnRequest(uint16_t command, const uint8_t *, uint8_t, std::vector<uint8_t> &answer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    switch (command) {
    case 35: {
        // When stalled, the counter and both times stay put, so the host gets the same answer
        // again.
        if (const uint32_t interval = PulseInterval()) {
            ++m_pulseCounter;
            m_previous = m_latest;
            m_latest = (m_latest + interval) % kTimerModulus;
        }
        answer = {static_cast<uint8_t>(m_pulseCounter), static_cast<uint8_t>(m_pulseCounter >> 8)};
        PutU32(answer, m_latest);
        // The answer is 6 bytes, the low 16 bits of the counter and the 4-byte time; two zeros
        // bring a log record to 8. A record that would not fit whole is left out.
        if (m_logging && !m_timedLog && m_log.size() + 8 <= kMaxLogBytes) {
            m_log.insert(m_log.end(), answer.begin(), answer.end());
            m_log.insert(m_log.end(), 2, 0);
        }
        return true;
    }
    case 36:
        PutU32(answer, m_previous);
        PutU32(answer, 0);
        return true;
    case 38:
        m_log.clear();
        return true;
    case 39:
        answer = {m_logState};
        return true;
    case 40:
        m_changed = m_changed || !m_logging;
        m_logging = true;
        // Only a timed log starts empty; otherwise new records follow the old ones until command
        // 38 clears them.
        if (m_timedLog)
            m_log.clear();
        return true;
    case kCommandStopLog:
        m_changed = m_changed || m_logging;
        m_logging = false;
        return true;
    case 42:
        PutU32(answer, m_configWord);
        PutU32(answer, m_lengthOverridden ? m_reportedLength : static_cast<uint32_t>(m_log.size()));
        return true;
    case 43:
    // Merely acknowledged here; for command 43 the log data is added in HandleFrame.
    case 44:
        return true;
    default:
        return false;
    }
}

// Lets the base class answer first, then adds the log for command 43. The count taken beforehand
// shows whether the base class added an answer; without one, no log data is sent.
void SimulatedRPMNode::HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs)
{
    const size_t before = answers.size();
    SimulatedCANExtNode::HandleFrame(request, answers, delayMs);
    const bool mine = !request.IsReply() && request.DeviceType() == DeviceType() && request.Instance() == Instance();
    if (!mine || request.Command() != 43 || answers.size() == before)
        return;
    // The log follows its acknowledgement, 8 bytes a frame.
    std::vector<uint8_t> log = LogData();
    // Works on the copy from LogData, so the mutex is not held here. A 20-byte log gives frames of
    // 8, 8 and 4 bytes, and an empty one adds none.
    for (size_t at = 0; at < log.size(); at += CANExtFrame::kMaxData) {
        const size_t end = std::min(log.size(), at + CANExtFrame::kMaxData);
        answers.push_back(MakeAnswer(43, std::vector<uint8_t>(log.begin() + static_cast<std::ptrdiff_t>(at),
                                                              log.begin() + static_cast<std::ptrdiff_t>(end))));
    }
}
