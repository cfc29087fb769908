/*
 * Answers the air/fuel module's commands from state that a test or simulator sets, and sends its
 * logs as runs of data frames. A request enters at HandleFrame, whose base class part leads to
 * OnRequest for the acknowledge; for a log transfer HandleFrame then appends the data frames. The
 * host writes rates, applies them and starts the log, after which AdvanceLog fills the logs of a
 * recording node. The setters, the clock and the requests share the node's state under m_mutex.
 */
#include "simulator/SimulatedAirfuelNode.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/Bytes.h"

namespace {

constexpr uint16_t kCmdSensor2 = 35;
constexpr uint16_t kCmdSensor1 = 36;
constexpr uint16_t kCmdControl = 37;
constexpr uint16_t kCmdStatus = 38;
constexpr uint16_t kCmdResetLog = 39;
constexpr uint16_t kCmdStartLog = 40;
constexpr uint16_t kCmdStopLog = 41;
constexpr uint16_t kCmdApplyRates = 42;
// From here on each number is the first of six, one per channel, and the four ranges follow one
// another without a gap: 43 to 48, 49 to 54, 55 to 60 and 61 to 66.
constexpr uint16_t kCmdSetRate = 43;
constexpr uint16_t kCmdReadConfig = 49;
constexpr uint16_t kCmdStartTransfer = 55;
constexpr uint16_t kCmdEndTransfer = 61;

// Four words make eight bytes, which is just what one frame holds.
std::vector<uint8_t> Words(const std::array<uint16_t, 4> &words)
{
    ByteWriter out;
    for (uint16_t w : words)
        out.U16(w);
    return out.Take();
}

} // namespace

SimulatedAirfuelNode::SimulatedAirfuelNode(uint8_t instance) : SimulatedCANExtNode(kDeviceType, instance) {}

// Any sensor number other than 1 sets sensor 2.
void SimulatedAirfuelNode::SetSensorWords(uint8_t sensor, const std::array<uint16_t, 4> &words)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    (sensor == 1 ? m_sensor1 : m_sensor2) = words;
}

void SimulatedAirfuelNode::SetStatusBytes(const std::array<uint8_t, 3> &status)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_status = status;
}

void SimulatedAirfuelNode::SetLogData(uint8_t channel, std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A channel above 5 is ignored, here and in the other setters that take a channel.
    if (channel < kLogChannels)
        m_logs[channel] = std::move(data);
}

void SimulatedAirfuelNode::SetConfigWord(uint8_t channel, uint32_t word)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (channel < kLogChannels)
        m_configWords[channel] = word;
}

void SimulatedAirfuelNode::SetRecording(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_recording = on;
}

// Under m_mutex.
void SimulatedAirfuelNode::ClearRecordedLogs()
{
    // A node that does not record keeps the logs given by SetLogData, even when the host resets or
    // starts the log before reading them.
    if (!m_recording)
        return;
    for (std::vector<uint8_t> &log : m_logs)
        log.clear();
    // The remainders go too, so that a new log does not inherit part of an interval from the one
    // before.
    m_sinceReading.fill(0.0);
}

void SimulatedAirfuelNode::AdvanceLog(double ms)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Written as a negation so that a NaN is turned away along with zero and negative times.
    if (!m_recording || !m_logging || !(ms > 0.0))
        return;
    // Indexed by log channel. Sensor 2 has lambda in its last word, hence 3 before 2 where sensor
    // 1 has 2 before 3.
    const uint16_t words[kLogChannels] = {m_sensor1[2], m_sensor1[3], m_sensor2[3], m_sensor2[2], 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        const uint16_t rate = m_applied[i];
        // Rate 0 means the channel is off. It must be skipped, because the loop below would never
        // end when subtracting 0.
        if (rate == 0)
            continue;
        std::vector<uint8_t> &log = m_logs[i];
        // The memory full, the channel records no more.
        auto take = [&] {
            if (log.size() + 2 <= kMaxRecordedLogBytes) {
                log.push_back(static_cast<uint8_t>(words[i]));
                log.push_back(static_cast<uint8_t>(words[i] >> 8));
            }
        };
        // The first reading as the log starts, then one every rate ms.
        if (log.empty())
            take();
        // The remainder carries over to the next call. At rate 100 an empty log given 250 ms takes
        // one reading at once and two here, leaving 50; another 50 ms then brings the next.
        // Readings caught up in one call all repeat the present sensor words.
        for (m_sinceReading[i] += ms; m_sinceReading[i] >= rate; m_sinceReading[i] -= rate)
            take();
    }
}

void SimulatedAirfuelNode::SetLogFrameLimit(int32_t frames)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_frameLimit = frames;
}

void SimulatedAirfuelNode::SetLogFrameLengthError(int32_t delta)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_frameLengthError = delta;
}

void SimulatedAirfuelNode::SetSilentCommand(uint16_t command, bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (on)
        m_silent.insert(command);
    else
        m_silent.erase(command);
}

void SimulatedAirfuelNode::SetReportedRate(uint8_t channel, int32_t rate)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (channel < kLogChannels)
        m_reportedRates[channel] = rate;
}

std::array<uint16_t, SimulatedAirfuelNode::kLogChannels> SimulatedAirfuelNode::WrittenRates() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_written;
}

std::array<uint16_t, SimulatedAirfuelNode::kLogChannels> SimulatedAirfuelNode::AppliedRates() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_applied;
}

int32_t SimulatedAirfuelNode::ControlByte() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_control;
}

bool SimulatedAirfuelNode::IsLogging() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logging;
}

uint32_t SimulatedAirfuelNode::LogResets() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_resets;
}

bool SimulatedAirfuelNode::OnRequest(uint16_t command, const uint8_t *data, uint8_t length,
                                     std::vector<uint8_t> &answer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Checked before anything else, so a silenced command also has no effect: a silenced stop
    // leaves the log running.
    if (m_silent.count(command))
        return false;
    switch (command) {
    case kCmdSensor2:
        answer = Words(m_sensor2);
        return true;
    case kCmdSensor1:
        answer = Words(m_sensor1);
        return true;
    case kCmdControl:
        // Without a data byte the command is still acknowledged and the earlier control byte
        // stays.
        if (length >= 1)
            m_control = data[0];
        return true;
    case kCmdStatus:
        answer.assign(m_status.begin(), m_status.end());
        return true;
    case kCmdResetLog:
        ++m_resets;
        ClearRecordedLogs();
        return true;
    case kCmdStartLog:
        // Only a real change of the logging state sets m_changed. A repeated start does not,
        // though it still empties a recording node's logs.
        m_changed = m_changed || !m_logging;
        m_logging = true;
        ClearRecordedLogs();
        return true;
    case kCmdStopLog:
        m_changed = m_changed || m_logging;
        m_logging = false;
        return true;
    case kCmdApplyRates:
        // Written rates have no effect on recording until this command, which takes over all six
        // at once.
        m_applied = m_written;
        return true;
    default:
        break;
    }
    if (command >= kCmdSetRate && command < kCmdSetRate + kLogChannels) {
        // The rate comes low byte first: command 45 with bytes 0x2C 0x01 writes 300 to channel 2.
        if (length >= 2)
            m_written[command - kCmdSetRate] = static_cast<uint16_t>(data[0] | (data[1] << 8));
        return true;
    }
    if (command >= kCmdReadConfig && command < kCmdReadConfig + kLogChannels) {
        const size_t i = command - kCmdReadConfig;
        ByteWriter out;
        out.U32(m_configWords[i]);
        // Capped so that the 16-bit field cannot wrap: a log of 70000 bytes reports 65535, not
        // 4464.
        out.U16(static_cast<uint16_t>(std::min<size_t>(m_logs[i].size(), 0xFFFF)));
        out.U16(m_reportedRates[i] >= 0 ? static_cast<uint16_t>(m_reportedRates[i]) : m_applied[i]);
        answer = out.Take();
        return true;
    }
    if (command >= kCmdStartTransfer && command < kCmdStartTransfer + kLogChannels)
        return true; // the data frames follow in HandleFrame
    if (command >= kCmdEndTransfer && command < kCmdEndTransfer + kLogChannels)
        return true;
    return false;
}

void SimulatedAirfuelNode::HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers,
                                       uint32_t &delayMs)
{
    const size_t before = answers.size();
    // Called without holding m_mutex, since OnRequest locks it and the mutex is not recursive.
    SimulatedCANExtNode::HandleFrame(request, answers, delayMs);
    const uint16_t command = request.Command();
    // Data frames follow only an acknowledge. If the base class added no answer, as for a silenced
    // command, the log must not be sent either.
    if (answers.size() == before || request.IsReply() || request.DeviceType() != DeviceType() ||
        request.Instance() != Instance() || command < kCmdStartTransfer ||
        command >= kCmdStartTransfer + kLogChannels)
        return;

    std::vector<uint8_t> log;
    int32_t limit;
    int32_t lengthError;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Log and fault switches are copied under one lock, so a transfer shows a single state
        // even if the log grows or is emptied meanwhile.
        log = m_logs[command - kCmdStartTransfer];
        limit = m_frameLimit;
        lengthError = m_frameLengthError;
    }
    int32_t sent = 0;
    // A log of 20 bytes goes out as frames of 8, 8 and 4; with a limit of 2 the last is left out.
    // An empty log or a limit of 0 sends the acknowledge alone.
    for (size_t at = 0; at < log.size() && (limit < 0 || sent < limit); at += CANExtFrame::kMaxData, ++sent) {
        const size_t n = std::min<size_t>(CANExtFrame::kMaxData, log.size() - at);
        CANExtFrame frame = MakeAnswer(command, std::vector<uint8_t>(log.begin() + static_cast<std::ptrdiff_t>(at),
                                                                     log.begin() + static_cast<std::ptrdiff_t>(at + n)));
        if (lengthError != 0) {
            // Only the stated length changes, and it stays within 0 to 8: with an error of -1 a
            // full frame states 7, and with +1 a last frame of 4 states 5.
            const int32_t length = std::clamp<int32_t>(static_cast<int32_t>(n) + lengthError, 0, 8);
            frame.SetLengthPriority(static_cast<uint8_t>(length), frame.Priority());
        }
        answers.push_back(frame);
    }
}
