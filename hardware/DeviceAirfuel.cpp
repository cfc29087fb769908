/*
 * Talks to an air/fuel device in request and answer frames and keeps what it learned: identity and
 * info blocks, two sensor groups, and the settings and data of the log channels. Opening stores
 * the announcement and configures the device; sensor answers are then scaled with values from the
 * info block. A log is fetched by starting a channel's transfer, downloading its frames and ending
 * the transfer. m_dataLock guards the kept values and is taken only around copies, not while
 * waiting for the device. It is not recursive, so code holding it must not call the locking
 * getters.
 */
#include "hardware/DeviceAirfuel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "hardware/DevicePass.h"
#include "platform/bytes/Bytes.h"

namespace {

// Rates of log channels 0..5 for log resolution modes 0, 1 and 2.
constexpr uint16_t kResolutionRates[3][DeviceAirfuel::kLogChannels] = {
    {10, 1000, 10, 1000, 1000, 1000},
    {100, 1000, 100, 1000, 1000, 1000},
    {10, 10, 10, 10, 10, 10},
};

constexpr uint8_t kCommandsPerBlock = 8;

} // namespace

std::vector<uint8_t> DeviceAirfuel::AirfuelFuelBlock::Write() const
{
    ByteWriter out;
    out.F32(StoichRatio);
    out.FixedString(FuelName, kFuelNameSize);
    out.U8(LogResolution);
    // The zero count is what remains after ratio, name and resolution. A new field must be
    // subtracted here too, or the block no longer has kFuelBlockSize bytes.
    out.Zeros(kFuelBlockSize - 4 - kFuelNameSize - 1);
    return out.Take();
}

DeviceAirfuel::DeviceAirfuel() { m_deviceType = kDeviceType; }

// The qualified name runs this class's own Close, which still sends its stop requests during
// destruction.
DeviceAirfuel::~DeviceAirfuel() { DeviceAirfuel::Close(); }

// The caller must hold m_requestLock. Any earlier session is closed first; a null announcement
// also closes and gives 64.
uint16_t DeviceAirfuel::OpenLocked(const CANExtFrame *announcement)
{
    if (IsOpen())
        Close();
    if (!announcement) {
        Close();
        return 64;
    }
    // A copy: the announcement may be the one kept, which SetAnnouncement replaces.
    const CANExtFrame copy = *announcement;
    if (const uint16_t result = SetAnnouncement(&copy)) {
        Close();
        return result;
    }
    m_open = true;
    // A failed configuration does not fail the open: the device counts as open but not ready, and
    // the result is still 0. Callers have to look at the ready state to tell the two apart.
    m_ready = Configure() == 0;
    return 0;
}

uint16_t DeviceAirfuel::Open(const CANExtFrame *announcement)
{
    // The lock has to be recursive, since OpenLocked may call Close, which takes it again on the
    // same thread.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return OpenLocked(announcement);
}

uint16_t DeviceAirfuel::Reopen()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return OpenLocked(GetAnnouncement());
}

uint16_t DeviceAirfuel::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Stops the log, then ends the transfer of each channel. The first error stops further
    // requests and is returned, but the state below is reset regardless.
    uint16_t result = StopLog();
    for (uint8_t i = 0; i < kLogChannels && result == 0; ++i)
        result = EndLogTransfer(i);
    m_open = false;
    m_ready = false;
    std::lock_guard<std::mutex> data(m_dataLock);
    // Only the flags are cleared. The old numbers stay in the groups, but GetValue refuses them
    // with 66.
    m_sensor1.Fresh = false;
    m_sensor2.Fresh = false;
    return result;
}

// Runs in a fixed order and stops at the first error: both blocks, control byte, channel rates,
// the command applying those rates, and last the read-back of the channel settings. Without a
// ready transport it gives 18 and sends nothing.
uint16_t DeviceAirfuel::Configure()
{
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    std::array<uint8_t, kBlockSize> identity{};
    if (const uint16_t result = ReadIdentityBlock(identity.data()))
        return result;
    std::array<uint8_t, kBlockSize> info{};
    if (const uint16_t result = ReadInfoBlock(info.data()))
        return result;
    {
        // Stored together once both reads have succeeded, so a failure of the second does not
        // leave a new identity beside an old info block.
        std::lock_guard<std::mutex> data(m_dataLock);
        m_identity = identity;
        m_info = info;
    }
    if (const uint16_t result = WriteControl())
        return result;
    if (const uint16_t result = SetLogResolution(FuelBlock().LogResolution))
        return result;
    if (const uint16_t result = ApplyChannelRates())
        return result;
    return ReadChannelConfigs();
}

uint16_t DeviceAirfuel::ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdInfoBlock, destination, deviceTime);
}

uint16_t DeviceAirfuel::ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdIdentityBlock, destination, deviceTime);
}

// The reference is in tenths of a volt: word 2048 of full scale 4096 with reference 50 gives 0.5 *
// 5.0 = 2.5 V. A zero full scale gives 0 instead of dividing by zero.
float DeviceAirfuel::Voltage(uint16_t word, uint32_t fullScale, uint32_t upperRef)
{
    if (fullScale == 0)
        return 0.0f;
    return static_cast<float>(word) / static_cast<float>(fullScale) * (static_cast<float>(upperRef) / 10.0f);
}

// Evaluates a fifth-degree polynomial in the word's share of full scale. With a zero full scale, x
// is 0 and only the constant term is left.
float DeviceAirfuel::Lambda(uint16_t word, uint32_t fullScale)
{
    const float x = fullScale == 0 ? 0.0f : static_cast<float>(word) / static_cast<float>(fullScale);
    const float *k = kLambdaCoefficients;
    float lambda = k[0];
    lambda += k[1] * x;
    lambda += k[2] * std::pow(x, 2.0f);
    lambda += k[3] * std::pow(x, 3.0f);
    lambda += k[4] * std::pow(x, 4.0f);
    lambda += k[5] * std::pow(x, 5.0f);
    return lambda;
}

DeviceAirfuel::SensorGroup DeviceAirfuel::DecodeSensor(bool sensor1, const uint16_t words[4], uint32_t fullScale,
                                                       uint32_t upperRef, float stoichRatio)
{
    // The last two words trade places between the sensors: sensor 1 sends lambda in word 2 and
    // temperature in word 3, sensor 2 the reverse.
    const uint16_t lambdaWord = sensor1 ? words[2] : words[3];
    const uint16_t tempWord = sensor1 ? words[3] : words[2];
    SensorGroup group;
    group.VoltageWord0 = Voltage(words[0], fullScale, upperRef);
    group.VoltageWord1 = Voltage(words[1], fullScale, upperRef);
    group.TempVoltage = Voltage(tempWord, fullScale, upperRef);
    group.Lambda = Lambda(lambdaWord, fullScale);
    // Lambda 0.9 with a stoichiometric ratio of 14.7 gives 13.23.
    group.Ratio = group.Lambda * stoichRatio;
    return group;
}

// Asks for one sensor's eight bytes, four little-endian words, and replaces the whole group in one
// step under the lock. On an error the earlier group stays as it was.
uint16_t DeviceAirfuel::ReadSensor(bool sensor1)
{
    CANExtFrame answer;
    if (const uint16_t result = Exchange(sensor1 ? kCmdSensor1 : kCmdSensor2, nullptr, 0, 8, &answer))
        return result;
    uint16_t words[4];
    ByteReader in(answer.Data.data(), 8);
    for (uint16_t &w : words)
        w = in.U16();
    std::lock_guard<std::mutex> data(m_dataLock);
    // Full scale lies at byte 4 of the info block and the reference at byte 8, so the block must
    // have been read before the values mean anything.
    const uint32_t fullScale = GetU32LE(m_info, 4);
    const uint32_t upperRef = GetU32LE(m_info, 8);
    SensorGroup group = DecodeSensor(sensor1, words, fullScale, upperRef, m_fuel.StoichRatio);
    group.DeviceTime = answer.DeviceTime;
    group.Fresh = true;
    (sensor1 ? m_sensor1 : m_sensor2) = group;
    return 0;
}

uint16_t DeviceAirfuel::ReadSensor1() { return ReadSensor(true); }
uint16_t DeviceAirfuel::ReadSensor2() { return ReadSensor(false); }

uint16_t DeviceAirfuel::WriteControl()
{
    const uint8_t control = kControlByte;
    return Exchange(kCmdControl, &control, 1, 0);
}

// The destination must have room for three bytes; it is left untouched on an error.
uint16_t DeviceAirfuel::ReadStatus(uint8_t *destination)
{
    if (!destination)
        return 64;
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdStatus, nullptr, 0, 3, &answer))
        return result;
    std::memcpy(destination, answer.Data.data(), 3);
    return 0;
}

uint16_t DeviceAirfuel::ResetLog() { return Exchange(kCmdResetLog, nullptr, 0, 0); }
uint16_t DeviceAirfuel::StartLog() { return Exchange(kCmdStartLog, nullptr, 0, 0); }
uint16_t DeviceAirfuel::StopLog() { return Exchange(kCmdStopLog, nullptr, 0, 0); }
uint16_t DeviceAirfuel::ApplyChannelRates() { return Exchange(kCmdApplyRates, nullptr, 0, 0); }

// Each channel has its own command number, counted up from kCmdSetRate. Unchecked, a channel past
// the last would run into other commands, hence the 26.
uint16_t DeviceAirfuel::SetChannelRate(uint8_t channel, uint16_t rate)
{
    if (channel >= kLogChannels)
        return 26;
    uint8_t data[2];
    PutU16LE(data, 0, rate);
    return Exchange(static_cast<uint16_t>(kCmdSetRate + channel), data, 2, 0);
}

// Reads back four bytes of Word, two of log length and two of rate. The length stored here is what
// DownloadLog later expects to receive.
uint16_t DeviceAirfuel::ReadChannelConfig(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    CANExtFrame answer;
    if (const uint16_t result = Exchange(static_cast<uint16_t>(kCmdReadConfig + channel), nullptr, 0, 8, &answer))
        return result;
    ByteReader in(answer.Data.data(), 8);
    SensorLogConfig config;
    config.Word = in.U32();
    config.LogLength = in.U16();
    config.Rate = in.U16();
    std::lock_guard<std::mutex> data(m_dataLock);
    m_logConfigs[channel] = config;
    return 0;
}

// Log frames carry the command of the start-transfer request with the reply bit set. The answer
// mask leaves the acknowledge bit out, so DownloadLog checks it itself.
CANExtFrame DeviceAirfuel::LogFramePattern(uint8_t channel) const
{
    CANExtFrame wanted = BuildRequest(static_cast<uint16_t>(kCmdStartTransfer + channel), nullptr, 0);
    wanted.Identifier |= CANExtFrame::kReplyBit;
    return wanted;
}

uint16_t DeviceAirfuel::StartLogTransfer(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    // Log frames are taken oldest first, whenever they came: frames left of
    // an earlier transfer that failed would be taken for this one's.
    if (DevicePass *transport = GetTransport()) {
        for (;;) {
            // Built anew each round, because the received frame is written over the pattern.
            CANExtFrame stale = LogFramePattern(channel);
            if (transport->ReceiveFrame(&stale, false, kCANExtAnswerMask, 0) != 0)
                break;
        }
    }
    return Exchange(static_cast<uint16_t>(kCmdStartTransfer + channel), nullptr, 0, 0);
}

uint16_t DeviceAirfuel::EndLogTransfer(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    return Exchange(static_cast<uint16_t>(kCmdEndTransfer + channel), nullptr, 0, 0);
}

// Keeps the mode and its rates first, then sends them channel by channel; mode 1, for example,
// sets channel 0 to 100. The kept values are not rolled back when a request fails. Configure
// follows this with ApplyChannelRates.
uint16_t DeviceAirfuel::SetLogResolution(uint8_t mode)
{
    if (mode > 2)
        return 26;
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        for (uint8_t i = 0; i < kLogChannels; ++i)
            m_logConfigs[i].Rate = kResolutionRates[mode][i];
        m_fuel.LogResolution = mode;
    }
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        if (const uint16_t result = SetChannelRate(i, kResolutionRates[mode][i]))
            return result;
    }
    return 0;
}

uint16_t DeviceAirfuel::ReadChannelConfigs()
{
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        // A channel with rate 0 is not asked, so its kept settings stay as they are.
        if (LogConfig(i).Rate == 0)
            continue;
        if (const uint16_t result = ReadChannelConfig(i))
            return result;
    }
    return 0;
}

// m_cancel is a plain byte read through atomic_ref, so other threads must also set it atomically
// while a download runs.
bool DeviceAirfuel::Cancelled() { return std::atomic_ref<uint8_t>(m_cancel).load() != 0; }

// Collects one channel's log into a local buffer and publishes it only when complete. It returns
// 19 for a frame without acknowledge, 20 for a wrong length, 68 when cancelled, or the receive
// error.
uint16_t DeviceAirfuel::DownloadLog(uint8_t channel)
{
    // Clears any earlier cancel request, so only one made after this point counts.
    std::atomic_ref<uint8_t>(m_cancel).store(0);
    if (channel >= kLogChannels)
        return 26;
    // The length is the device's 16-bit count: the buffer never exceeds
    // 65535 bytes, and every frame is checked against what is still missing
    // before its bytes are copied.
    const size_t length = LogConfig(channel).LogLength;
    // Nothing to fetch counts as success and leaves an earlier buffer in place.
    if (length == 0)
        return 0;
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        // The old log is dropped before receiving starts, so after a failure HasLogBuffer reports
        // false rather than offering stale data.
        m_logBuffers[channel].clear();
        m_hasBuffer[channel] = false;
    }
    std::vector<uint8_t> buffer(length, 0);

    const CANExtFrame wanted = LogFramePattern(channel);
    size_t filled = 0;
    uint16_t result = 0;
    while (filled < length) {
        CANExtFrame frame = wanted;
        if ((result = ReceiveLogFrame(*transport, &frame)) != 0)
            break;
        if (!frame.IsAck()) {
            result = 19;
            break;
        }
        // Every frame but the last must be full: a log of 21 bytes has to arrive as 8, 8 and 5.
        const size_t expected = std::min<size_t>(CANExtFrame::kMaxData, length - filled);
        if (frame.DataLength() != expected) {
            result = 20;
            break;
        }
        std::memcpy(buffer.data() + filled, frame.Data.data(), expected);
        filled += expected;
        // Looked at only after a frame has been copied, so a cancel does not cut short a wait, and
        // one seen after the last frame still discards the log.
        if (Cancelled()) {
            result = 68;
            break;
        }
    }
    // A log that did not arrive whole is not kept: its zero-filled rest
    // would go into the run file as if the device had sent it.
    if (result != 0)
        return result;
    std::lock_guard<std::mutex> data(m_dataLock);
    m_logBuffers[channel] = std::move(buffer);
    m_hasBuffer[channel] = true;
    return 0;
}

// Items 1, 2 and 5 belong to sensor 1 and items 3, 4 and 6 to sensor 2. One exchange fills a whole
// group, so while it is fresh its other items cost no further request.
uint16_t DeviceAirfuel::ReadValue(uint32_t item)
{
    bool sensor1;
    switch (item) {
    case 1:
    case 2:
    case 5:
        sensor1 = true;
        break;
    case 3:
    case 4:
    case 6:
        sensor1 = false;
        break;
    default:
        return 22;
    }
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        if ((sensor1 ? m_sensor1 : m_sensor2).Fresh)
            return 0;
    }
    return ReadSensor(sensor1);
}

// Does not contact the device: ReadValue has to fill the group first, otherwise the result is 66
// and the output stays unchanged.
uint16_t DeviceAirfuel::GetValue(uint32_t item, float *value)
{
    if (item < 1 || item > 6)
        return 22;
    if (!value)
        return 64;
    std::lock_guard<std::mutex> data(m_dataLock);
    const SensorGroup &group = (item == 1 || item == 2 || item == 5) ? m_sensor1 : m_sensor2;
    if (!group.Fresh)
        return 66;
    switch (item) {
    case 1:
    case 3:
        *value = group.Ratio;
        break;
    case 2:
    case 4:
        *value = group.TempVoltage;
        break;
    default:
        *value = group.Lambda;
        break;
    }
    return 0;
}

// The time is that of the answer frame, so all items of one sensor share it.
uint16_t DeviceAirfuel::GetValueTime(uint32_t item, uint32_t *deviceTime)
{
    if (item < 1 || item > 6)
        return 22;
    if (!deviceTime)
        return 64;
    std::lock_guard<std::mutex> data(m_dataLock);
    const SensorGroup &group = (item == 1 || item == 2 || item == 5) ? m_sensor1 : m_sensor2;
    if (!group.Fresh)
        return 66;
    *deviceTime = group.DeviceTime;
    return 0;
}

void DeviceAirfuel::ClearValues()
{
    std::lock_guard<std::mutex> data(m_dataLock);
    // Resetting the groups also clears Fresh, which makes the next ReadValue ask the device again.
    m_sensor1 = SensorGroup{};
    m_sensor2 = SensorGroup{};
}

// Returns a copy, so the caller can use it without the lock while a new configuration replaces the
// original.
std::array<uint8_t, DeviceAirfuel::kBlockSize> DeviceAirfuel::InfoBlock() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_info;
}

std::array<uint8_t, DeviceAirfuel::kBlockSize> DeviceAirfuel::IdentityBlock() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_identity;
}

DeviceAirfuel::AirfuelFuelBlock DeviceAirfuel::FuelBlock() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_fuel;
}

// Only keeps the mode; the device receives it at the next Configure. No range check is made here,
// but SetLogResolution refuses a mode above 2 with 26.
void DeviceAirfuel::SetFuelLogResolution(uint8_t mode)
{
    std::lock_guard<std::mutex> data(m_dataLock);
    m_fuel.LogResolution = mode;
}

DeviceAirfuel::SensorLogConfig DeviceAirfuel::LogConfig(uint8_t channel) const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    // An unknown channel gives default settings instead of an error.
    return channel < kLogChannels ? m_logConfigs[channel] : SensorLogConfig{};
}

std::vector<uint8_t> DeviceAirfuel::LogBuffer(uint8_t channel) const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return channel < kLogChannels ? m_logBuffers[channel] : std::vector<uint8_t>{};
}

bool DeviceAirfuel::HasLogBuffer(uint8_t channel) const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return channel < kLogChannels && m_hasBuffer[channel];
}

void DeviceAirfuel::FreeLogBuffers()
{
    std::lock_guard<std::mutex> data(m_dataLock);
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        m_logBuffers[i].clear();
        // clear alone keeps the capacity; this asks for the memory back.
        m_logBuffers[i].shrink_to_fit();
        m_hasBuffer[i] = false;
        // With the length at 0, DownloadLog returns at once until the channel's settings are read
        // again.
        m_logConfigs[i].LogLength = 0;
    }
}

// Unlike GetValue, this hands out the group even when it is stale, so the caller must check Fresh.
DeviceAirfuel::SensorGroup DeviceAirfuel::Sensor1() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_sensor1;
}

DeviceAirfuel::SensorGroup DeviceAirfuel::Sensor2() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_sensor2;
}
