/*
 * Turns the four 16-bit words of a module answer into calibrated readings and keeps the latest
 * board and probe groups for the value interface. Opening stores the announcement, then reads the
 * identity block for the calibration and the information block for the full-scale count and
 * reference that scale a word to volts. A read exchanges one command, decodes under the data lock
 * and replaces the whole group, and GetValue serves from that cache while its Fresh flag is set.
 * Where both locks are held, the request lock is taken before the data lock.
 */
#include "hardware/DeviceAtmo.h"

#include <cmath>
#include <cstring>

#include "hardware/DevicePass.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint8_t kCommandsPerBlock = 8;

// The answer must hold 8 data bytes, which the callers ensure by passing 8 as the answer length to
// Exchange.
void ReadWords(const CANExtFrame &answer, uint16_t words[4])
{
    ByteReader in(answer.Data.data(), 8);
    for (int i = 0; i < 4; ++i)
        words[i] = in.U16();
}

} // namespace

DeviceAtmo::DeviceAtmo() : m_correction(CorrectionStandard(0)) { m_deviceType = kDeviceType; }

// The qualified call names this class's Close, since virtual dispatch no longer reaches further
// derived classes in a destructor.
DeviceAtmo::~DeviceAtmo() { DeviceAtmo::Close(); }

// Expects the request lock to be held. The Close calls in here take it again, which works because
// it is recursive.
uint16_t DeviceAtmo::OpenLocked(const CANExtFrame *announcement)
{
    if (IsOpen())
        Close();
    if (!announcement) {
        Close();
        return 64;
    }
    // Reopen passes a pointer to the kept announcement, and SetAnnouncement frees that frame
    // before reading the type and instance from its argument. The local copy keeps the argument
    // valid through this.
    const CANExtFrame copy = *announcement;
    if (const uint16_t result = SetAnnouncement(&copy)) {
        Close();
        return result;
    }
    m_open = true;
    // A failed configuration still leaves the device open and the result 0, so callers learn of it
    // from IsReady.
    m_ready = Configure() == 0;
    return 0;
}

uint16_t DeviceAtmo::Open(const CANExtFrame *announcement)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return OpenLocked(announcement);
}

uint16_t DeviceAtmo::Reopen()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return OpenLocked(GetAnnouncement());
}

uint16_t DeviceAtmo::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    m_open = false;
    m_ready = false;
    std::lock_guard<std::mutex> data(m_dataLock);
    // Dropping Fresh makes GetValue answer 66 from here on, though the old numbers stay in the
    // groups until they are overwritten or cleared.
    m_board.Fresh = false;
    m_probe.Fresh = false;
    return 0;
}

uint16_t DeviceAtmo::Configure()
{
    DevicePass *transport = GetTransport();
    if (!transport || !transport->IsReady())
        return 18;
    // Both blocks are read into locals so that the data lock is not held while waiting for the
    // device. If the information block then fails, the new identity and calibration are already
    // stored while m_info keeps its earlier content.
    std::array<uint8_t, kBlockSize> identity{};
    if (const uint16_t result = ReadIdentityBlock(identity.data()))
        return result;
    const Calibration calibration = SanitiseCalibration(identity);
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        m_identity = identity;
        m_calibration = calibration;
    }
    std::array<uint8_t, kBlockSize> info{};
    if (const uint16_t result = ReadInfoBlock(info.data()))
        return result;
    std::lock_guard<std::mutex> data(m_dataLock);
    m_info = info;
    return 0;
}

uint16_t DeviceAtmo::ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdInfoBlock, destination, deviceTime);
}

uint16_t DeviceAtmo::ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime)
{
    return ReadBlock(kCmdIdentityBlock, destination, deviceTime);
}

// The four floats lie at byte offsets 0, 4, 8 and 12. A NaN is replaced in the block as well, so
// the stored identity agrees with the calibration in use.
DeviceAtmo::Calibration DeviceAtmo::SanitiseCalibration(std::array<uint8_t, kBlockSize> &identity)
{
    float values[4];
    for (size_t i = 0; i < 4; ++i) {
        values[i] = GetF32LE(identity, i * 4);
        if (std::isnan(values[i])) {
            values[i] = 1.0f;
            PutF32LE(identity, i * 4, values[i]);
        }
    }
    return Calibration{values[0], values[1], values[2], values[3]};
}

float DeviceAtmo::Voltage(uint16_t word, uint32_t fullScale, uint32_t upperRef)
{
    // The information block is all zero until it has been read, so the count can be 0 here. As an
    // example, word 2048 with full scale 4096 and reference 50 gives 0.5 x 5.0 = 2.5 V.
    if (fullScale == 0)
        return 0.0f;
    return static_cast<float>(word) / static_cast<float>(fullScale) * (static_cast<float>(upperRef) / 10.0f);
}

// The offset scales a constant instead of being added itself, so 1.0 is the neutral value for both
// factors. With both at 1.0, 4 V gives 12.609 + 1.570 = about 14.18 psi.
float DeviceAtmo::Pressure(float volts, const Calibration &calibration)
{
    return calibration.PressureGain * 3.152174f * volts + calibration.PressureOffset * 1.5695952f;
}

// With neutral calibration 3 V gives 75 - 52.5 = 22.5 degrees.
float DeviceAtmo::AirTemperature(float volts, const Calibration &calibration)
{
    return calibration.TempGain * 25.0f * volts - calibration.TempOffset * 52.5f;
}

// Steinhart-Hart equation: the reciprocal of the polynomial in ln R is in kelvin. 1 V stands for
// 10000 ohms, where ln R is 9.210 and the result about 25 degrees Celsius.
float DeviceAtmo::Thermistor(float volts)
{
    const float resistance = 10000.0f * volts;
    // The logarithm of 0 is minus infinity, which would come out of the formula as -273.15.
    if (resistance == 0.0f)
        return 0.0f;
    const float lnR = std::log(resistance);
    return 1.0f / (0.001015229f + 0.000243287f * lnR + 1.25e-7f * lnR * lnR * lnR) - 273.15f;
}

// Linear in the voltage: 2.5 V gives 97.3 - 41.98 = 55.32 per cent.
float DeviceAtmo::Humidity(float volts) { return 38.92f * volts - 41.98f; }

float DeviceAtmo::ProbeTemperature(float volts) { return 100.0f * volts; }

float DeviceAtmo::Correction(const TCorrectionFactor &standard, float pressurePsi, float airTempC, float humidity)
{
    const double pressureInHg = static_cast<double>(pressurePsi) * kInHgPerPsi;
    // Humidity is in per cent, hence the 0.01 that turns the saturation pressure into the actual
    // vapour share.
    const double vaporInHg = VaporPressure(airTempC) * humidity * 0.01;
    return static_cast<float>(CorrectionFactor(standard, pressureInHg, vaporInHg, airTempC));
}

DeviceAtmo::BoardGroup DeviceAtmo::DecodeBoard(const uint16_t words[4], uint32_t fullScale, uint32_t upperRef,
                                               const Calibration &calibration, const TCorrectionFactor &standard)
{
    BoardGroup group;
    group.Pressure = Pressure(Voltage(words[0], fullScale, upperRef), calibration);
    group.AirTemp = AirTemperature(Voltage(words[1], fullScale, upperRef), calibration);
    group.Thermistor = Thermistor(Voltage(words[2], fullScale, upperRef));
    group.Humidity = Humidity(Voltage(words[3], fullScale, upperRef));
    // Must come after the pressure, air temperature and humidity, which it takes in their
    // calibrated form. The thermistor has no part in it.
    group.Correction = Correction(standard, group.Pressure, group.AirTemp, group.Humidity);
    return group;
}

DeviceAtmo::ProbeGroup DeviceAtmo::DecodeProbe(const uint16_t words[4], uint32_t fullScale, uint32_t upperRef)
{
    ProbeGroup group;
    group.Humidity = Humidity(Voltage(words[0], fullScale, upperRef));
    group.Thermistor = Thermistor(Voltage(words[1], fullScale, upperRef));
    group.Temperature = ProbeTemperature(Voltage(words[2], fullScale, upperRef));
    return group;
}

uint16_t DeviceAtmo::ReadBoard()
{
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdBoard, nullptr, 0, 8, &answer))
        return result;
    uint16_t words[4];
    ReadWords(answer, words);
    // The lock spans decoding and storing, because the scale, calibration and standard can be
    // replaced by another thread. A failed exchange has returned before this, leaving the earlier
    // reading and its Fresh flag untouched.
    std::lock_guard<std::mutex> data(m_dataLock);
    BoardGroup group =
        DecodeBoard(words, GetU32LE(m_info, 4), GetU32LE(m_info, 8), m_calibration, m_correction);
    group.DeviceTime = answer.DeviceTime;
    group.Fresh = true;
    m_board = group;
    return 0;
}

uint16_t DeviceAtmo::ReadProbe()
{
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdProbe, nullptr, 0, 8, &answer))
        return result;
    uint16_t words[4];
    ReadWords(answer, words);
    std::lock_guard<std::mutex> data(m_dataLock);
    ProbeGroup group = DecodeProbe(words, GetU32LE(m_info, 4), GetU32LE(m_info, 8));
    group.DeviceTime = answer.DeviceTime;
    group.Fresh = true;
    m_probe = group;
    return 0;
}

namespace {

// Item 8, the correction factor, counts as a board item because it is computed from the board
// reading.
bool IsBoardItem(uint32_t item) { return (item >= 1 && item <= 4) || item == 8; }

} // namespace

uint16_t DeviceAtmo::ReadValue(uint32_t item)
{
    if (item < 1 || item > 8)
        return 22;
    const bool board = IsBoardItem(item);
    {
        // This scope ends before the read below, as ReadBoard and ReadProbe take the same
        // non-recursive mutex and would deadlock. A fresh group is not read again, so a new
        // measurement through here needs ClearValues first.
        std::lock_guard<std::mutex> data(m_dataLock);
        if (board ? m_board.Fresh : m_probe.Fresh)
            return 0;
    }
    return board ? ReadBoard() : ReadProbe();
}

uint16_t DeviceAtmo::GetValue(uint32_t item, float *value)
{
    if (item < 1 || item > 8)
        return 22;
    if (!value)
        return 64;
    std::lock_guard<std::mutex> data(m_dataLock);
    if (IsBoardItem(item) ? !m_board.Fresh : !m_probe.Fresh)
        return 66;
    switch (item) {
    case 1: *value = m_board.Pressure; break;
    case 2: *value = m_board.AirTemp; break;
    case 3: *value = m_board.Thermistor; break;
    case 4: *value = m_board.Humidity; break;
    case 5: *value = m_probe.Humidity; break;
    case 6: *value = m_probe.Thermistor; break;
    case 7: *value = m_probe.Temperature; break;
    // Only item 8 gets here, since the range was checked above.
    default: *value = m_board.Correction; break;
    }
    return 0;
}

uint16_t DeviceAtmo::GetValueTime(uint32_t item, uint32_t *deviceTime)
{
    if (item < 1 || item > 8)
        return 22;
    if (!deviceTime)
        return 64;
    std::lock_guard<std::mutex> data(m_dataLock);
    const bool board = IsBoardItem(item);
    if (board ? !m_board.Fresh : !m_probe.Fresh)
        return 66;
    *deviceTime = board ? m_board.DeviceTime : m_probe.DeviceTime;
    return 0;
}

void DeviceAtmo::ClearValues()
{
    std::lock_guard<std::mutex> data(m_dataLock);
    m_board = BoardGroup{};
    m_probe = ProbeGroup{};
}

// The cached correction factor is not recomputed; the new standard takes effect with the next
// ReadBoard.
void DeviceAtmo::SetCorrectionStandard(const TCorrectionFactor &standard)
{
    std::lock_guard<std::mutex> data(m_dataLock);
    m_correction = standard;
}

TCorrectionFactor DeviceAtmo::GetCorrectionStandard() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_correction;
}

std::array<uint8_t, DeviceAtmo::kBlockSize> DeviceAtmo::InfoBlock() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_info;
}

std::array<uint8_t, DeviceAtmo::kBlockSize> DeviceAtmo::IdentityBlock() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_identity;
}

DeviceAtmo::BoardGroup DeviceAtmo::Board() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_board;
}

DeviceAtmo::ProbeGroup DeviceAtmo::Probe() const
{
    std::lock_guard<std::mutex> data(m_dataLock);
    return m_probe;
}
