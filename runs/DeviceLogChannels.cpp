// The channel builders of a recorded run: what the air/fuel, drum and engine
// RPM modules stored during the run, turned into the channels the live
// modules publish. Values, times and intermediate results are single
// precision as the modules compute them; the tick length, the loss
// coefficients and the correction factor are double.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <string>

#include "core/GenericChannel.h"
#include "platform/bytes/Bytes.h"
#include "runs/DeviceLog.h"

namespace {

// Device block fields, by offset in the record.
constexpr size_t kFullScaleAt = 6;
constexpr size_t kReferenceAt = 10;
constexpr size_t kRolloverAt = 18;
// Ticks are stored as a length in microseconds; PulseTrain multiplies the field by 1e-6 to get
// seconds.
constexpr size_t kTickAt = 22;

// Air/fuel record.
constexpr size_t kStoichAt = 133;
// Drum record: the torque-cell calibrations and the two drum settings blocks.
constexpr size_t kCell1GainAt = 140;
constexpr size_t kCell2GainAt = 154;
constexpr size_t kDrumSettingsAt = 265;
// The second drum's block follows the first directly, so drum index 1 starts at 265 + 132 = 397.
constexpr size_t kDrumSettingsSize = 132;
// Engine RPM record.
constexpr size_t kCrankDegreesAt = 130;

// Packs the group into the high 16 bits and the index into the low 16, so Unit(9, 5) is 0x90005.
// An index above 0xFFFF would spill into the group.
constexpr uint32_t Unit(uint32_t group, uint32_t index) { return group << 16 | index; }

// Joins two little-endian 32-bit halves, low half first, and copies the bits into a double with
// memcpy, which avoids an aliasing cast. The bounds test subtracts instead of computing pos + 8,
// so a huge pos cannot wrap round and pass. A field that does not fit reads as 0.0.
double GetF64LE(std::span<const uint8_t> buf, size_t pos)
{
    if (pos > buf.size() || buf.size() - pos < 8)
        return 0.0;
    const uint64_t bits = static_cast<uint64_t>(GetU32LE(buf, pos)) | static_cast<uint64_t>(GetU32LE(buf, pos + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Scales a raw reading by reference over full scale; the factor 0.1 takes the reference as tenths
// of a volt. With reference 50 and full scale 1000, raw 500 gives 0.1 x 50 x 500 / 1000 = 2.5 V. A
// zero full scale gives 0 instead of a division by zero.
float Volts(std::span<const uint8_t> record, uint16_t raw)
{
    const uint32_t fullScale = GetU32LE(record, kFullScaleAt);
    if (fullScale == 0)
        return 0.0f;
    return 0.1f * static_cast<float>(GetU32LE(record, kReferenceAt)) * static_cast<float>(raw) /
           static_cast<float>(fullScale);
}

// One drum's settings block.
struct DrumSettings {
    float k = 0.0f;              // inertia coefficient
    float circumferenceFt = 0.0f;
    float l = 0.0f;              // second inertia coefficient
    int16_t pulses = 0;          // pulses per drum revolution
    double d1 = 0.0, d2 = 0.0, d3 = 0.0; // loss coefficients
};

// The drum argument is 0 or 1, and the field offsets count from the start of that drum's block:
// the circumference of drum 1 is read at 397 + 14 = 411. The pulse count is signed, which is why
// PulseCount has to reject negative values.
DrumSettings ReadDrumSettings(std::span<const uint8_t> record, int drum)
{
    const size_t at = kDrumSettingsAt + kDrumSettingsSize * static_cast<size_t>(drum);
    DrumSettings s;
    s.k = GetF32LE(record, at + 10);
    s.circumferenceFt = GetF32LE(record, at + 14);
    s.l = GetF32LE(record, at + 18);
    s.pulses = static_cast<int16_t>(GetU16LE(record, at + 44));
    s.d1 = GetF64LE(record, at + 46);
    s.d2 = GetF64LE(record, at + 54);
    s.d3 = GetF64LE(record, at + 62);
    return s;
}

// A buffer of timer stamps: a start stamp, then one stamp per pulse. Keeps
// the elapsed ticks from the start stamp to each pulse, across rollovers, and
// the pulses' times on the run's time axis.
class PulseTrain {
public:
    // N stamps give N - 1 pulses, because the first stamp is just the starting point. An empty
    // buffer or a lone stamp leaves both arrays empty, so callers must check their sample count
    // before asking for a pulse.
    PulseTrain(std::span<const uint8_t> record, const std::vector<uint8_t> &buffer)
    {
        const uint32_t rollover = GetU32LE(record, kRolloverAt);
        m_tickSeconds = static_cast<double>(GetU32LE(record, kTickAt)) * 1e-6;
        const size_t stamps = buffer.size() / 4;
        if (stamps == 0)
            return;
        m_ticks.resize(stamps - 1);
        m_timesMs.resize(stamps - 1);
        // The tick total is 64 bits wide so that it keeps growing over many rollovers, while a
        // single stamp has 32 bits.
        uint64_t ticks = 0;
        float timeMs = 0.0f;
        uint32_t previous = GetU32LE(buffer, 0);
        for (size_t i = 1; i < stamps; ++i) {
            const uint32_t stamp = GetU32LE(buffer, 4 * i);
            const uint64_t step = Elapsed(previous, stamp, rollover);
            ticks += step;
            // Time is summed step by step in single precision. Converting the running tick total
            // instead would round differently and shift the published times slightly.
            timeMs += static_cast<float>(static_cast<double>(step) * m_tickSeconds) * 1000.0f;
            m_ticks[i - 1] = ticks;
            m_timesMs[i - 1] = timeMs;
            previous = stamp;
        }
    }

    // Seconds from pulse a to pulse b (b >= a).
    float Seconds(size_t a, size_t b) const
    {
        // Subtracting the integer totals first keeps short intervals exact however late in the run
        // they fall. The difference is unsigned, so b before a would wrap to a huge value.
        return static_cast<float>(static_cast<double>(m_ticks[b] - m_ticks[a]) * m_tickSeconds);
    }
    // The time of pulse i in ms after the start stamp.
    float TimeMs(size_t i) const { return m_timesMs[i]; }

private:
    // A stamp lower than its predecessor means the counter rolled over once in between. With
    // rollover 65536, going from 65530 to 10 gives 10 + 65536 - 65530 = 16 ticks.
    static uint64_t Elapsed(uint32_t a, uint32_t b, uint32_t rollover)
    {
        // The stamps count modulo the rollover, kept in 32 bits.
        return b >= a ? b - a : static_cast<uint32_t>(b + rollover - a);
    }

    double m_tickSeconds = 0.0;
    std::vector<uint64_t> m_ticks;
    std::vector<float> m_timesMs;
};

// Drum speed in feet per second over the N pulses from pulse i.
float DrumSpeed(const PulseTrain &pulses, size_t i, const DrumSettings &s)
{
    // N pulses make one drum revolution, so the speed is one circumference over the time of N
    // pulses. A 6 ft drum that takes 0.1 s gives 60 ft/s. Zero pulses or no elapsed time gives 0,
    // and i + N must be a valid pulse, which PulseCount ensures.
    if (s.pulses <= 0)
        return 0.0f;
    const float seconds = pulses.Seconds(i, i + static_cast<size_t>(s.pulses));
    if (seconds <= 0.0f)
        return 0.0f;
    return s.circumferenceFt / seconds;
}

// The value of another channel at ascending times: walks its samples forward
// with the times asked for. Exact at a sample's time, on the line between
// two neighbours inside its span, nothing (0) outside it.
class Lookup {
public:
    // Holds a pointer to samples it does not own. Appending a channel may move the stored arrays,
    // so a Lookup must not be used after an Append. A null pointer stands for a channel that does
    // not exist.
    explicit Lookup(const std::vector<GenericSample> *samples) : m_samples(samples) {}

    bool ValueAt(double t, float &value)
    {
        if (!m_samples || m_samples->empty())
            return false;
        const std::vector<GenericSample> &s = *m_samples;
        // The position moves forward and never back, so one pass over ascending times costs a
        // single walk through the samples. Among samples with equal times the last one is used.
        while (m_at + 1 < s.size() && s[m_at + 1].time <= t)
            ++m_at;
        if (s[m_at].time == t) {
            value = static_cast<float>(s[m_at].value);
            return true;
        }
        if (m_at + 1 >= s.size() || t < s[m_at].time)
            return false;
        const float t1 = static_cast<float>(s[m_at].time), y1 = static_cast<float>(s[m_at].value);
        const float t2 = static_cast<float>(s[m_at + 1].time), y2 = static_cast<float>(s[m_at + 1].value);
        // Between (10 ms, 100) and (20 ms, 200), t = 15 gives 100 + 5 x 100 / 10 = 150. The
        // equality test covers two distinct times that become equal when narrowed to float, which
        // would otherwise divide by zero.
        value = t1 == t2 ? y1 : y1 + (static_cast<float>(t) - t1) * (y2 - y1) / (t2 - t1);
        return true;
    }
    // Returns 0 where ValueAt finds nothing, so a caller that must tell a real 0 from a missing
    // value has to use ValueAt.
    float Value(double t)
    {
        float v = 0.0f;
        return ValueAt(t, v) ? v : 0.0f;
    }

private:
    const std::vector<GenericSample> *m_samples;
    size_t m_at = 0;
};

// Sample counts from a buffer length; -1 when the rule fails.
long AnalogCount(size_t length) { return length % 2 ? -1 : static_cast<long>(length / 2); }

// The number of start positions i that leave room for the N pulses of a speed and the extra stamps
// the caller needs. With 100 stamps, 60 pulses per revolution and extra 2 the result is 38: the
// last i is 37, and i + 60 = 97 lies within the 99 pulses. It can be 0, so callers test for a
// positive count.
long PulseCount(size_t length, int16_t pulses, int extra)
{
    // A negative pulse count would reach before the buffer's first stamp.
    if (pulses < 0 || length % 4 != 0 || length / 4 < static_cast<size_t>(pulses + extra))
        return -1;
    return static_cast<long>(length / 4) - pulses - extra;
}

// Sample spacing in milliseconds. The offset depends on the module: 6 in air/fuel descriptors, 12
// in drum descriptors.
uint16_t Interval(const std::vector<uint8_t> &descriptor, size_t at) { return GetU16LE(descriptor, at); }

} // namespace

// Append copies quantity to TypeID, code to ParamID and unit to Unit. Codes repeat between modules
// (0x4001 is Airfuel 1, Speed 1 and RPM), so a code identifies a channel only together with its
// module. The tables below are filled by position, so the field order must not change.
struct DeviceLog::ChannelSpec {
    const char *name;
    const char *shortName;
    const char *description;
    uint16_t quantity;
    uint32_t code;
    uint32_t unit;
};

namespace {

using Spec = DeviceLog::ChannelSpec;

const Spec kAirfuel1{"Airfuel 1", "AFR 1", "Airfuel 1", 4, 0x4001, 0};
const Spec kLambda1{"Lambda 1", "Lambda 1", "Lambda 1", 26, 0x4005, 0};
const Spec kSensor1Temp{"Sensor 1 Temp", "Temp1", "Sensor 1 Temperature", 10, 0x4002, Unit(17, 1)};
const Spec kAirfuel2{"Airfuel 2", "AFR 2", "Airfuel 2", 4, 0x4003, 0};
const Spec kLambda2{"Lambda 2", "Lambda 2", "Lambda 2", 26, 0x4006, 0};
const Spec kSensor2Temp{"Sensor 2 Temp", "Temp2", "Sensor 2 Temperature", 10, 0x4004, Unit(17, 1)};
const Spec kSpeed[2] = {{"Speed 1", "Speed 1", "Speed 1", 2, 0x4001, Unit(9, 5)},
                        {"Speed 2", "Speed 2", "Speed 2", 2, 0x4002, Unit(9, 5)}};
const Spec kProbe[4] = {{"Temp Probe 1", "Temp 1", "Temperature Probe 1", 10, 0x4003, Unit(16, 1)},
                        {"Temp Probe 2", "Temp 2", "Temperature Probe 2", 10, 0x4004, Unit(16, 1)},
                        {"Temp Probe 3", "Temp 3", "Temperature Probe 3", 10, 0x4005, Unit(16, 1)},
                        {"Temp Probe 4", "Temp 4", "Temperature Probe 4", 10, 0x4006, Unit(16, 1)}};
const Spec kRetarder1{"Retarder 1", "Retarder 1", "Retarder 1 Current", 9, 0x4007, Unit(18, 1)};
const Spec kRetarder2{"Retarder 2", "Retarder 2", "Retarder 2 Current", 9, 0x4008, Unit(18, 1)};
const Spec kCellTorque[2] = {{"Cell Torque 1", "Cell Torque 1", "Cell Torque 1", 20, 0x400B, Unit(11, 6)},
                             {"Cell Torque 2", "Cell Torque 2", "Cell Torque 2", 20, 0x400C, Unit(11, 6)}};
const Spec kBrake[2] = {{"Brake 1", "Brake 1", "Brake 1", 9, 0x4013, 0}, {"Brake 2", "Brake 2", "Brake 2", 9, 0x4014, 0}};
const Spec kRPM{"RPM", "RPM", "RPM", 3, 0x4001, Unit(15, 1)};
const Spec kForce[2] = {{"Force 1", "Force 1", "Force 1", 30, 0x400D, Unit(7, 6)},
                        {"Force 2", "Force 2", "Force 2", 30, 0x400E, Unit(7, 6)}};
const Spec kPower[2] = {{"Power 1", "Power 1", "Power 1", 12, 0x400F, Unit(14, 3)},
                        {"Power 2", "Power 2", "Power 2", 12, 0x4010, Unit(14, 3)}};
const Spec kTorque[2] = {{"Torque 1", "Torque 1", "Torque 1", 20, 0x4011, Unit(11, 6)},
                         {"Torque 2", "Torque 2", "Torque 2", 20, 0x4012, Unit(11, 6)}};
// The totals have quantity numbers of their own, 32, 15 and 23 against 30, 12 and 20 for the
// single drums, so TypeID alone tells a total from a drum's channel.
const Spec kTotalForce{"Force", "Force", "Total Force", 32, 0x4015, Unit(7, 6)};
const Spec kTotalPower{"Power", "Power", "Total Power", 15, 0x4016, Unit(14, 3)};
const Spec kTotalTorque{"Torque", "Torque", "Total Torque", 23, 0x4017, Unit(11, 6)};

constexpr uint32_t kCodeRPM = 0x4001;

// 16-bit readings converted one by one, sample i at i x interval ms.
template <class Convert>
std::vector<GenericSample> Analog(const std::vector<uint8_t> &buffer, long count, uint16_t intervalMs, Convert convert)
{
    // The count must not be negative, since it becomes the array size; callers go on only when
    // AnalogCount is above 0.
    std::vector<GenericSample> samples(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const uint16_t raw = GetU16LE(buffer, 2 * static_cast<size_t>(i));
        const float time = static_cast<float>(i) * static_cast<float>(intervalMs);
        samples[static_cast<size_t>(i)] = GenericSample{static_cast<float>(convert(raw)), time};
    }
    return samples;
}

// A fifth-degree polynomial from the reading as a fraction of full scale to lambda. Fraction 0
// gives about 0.68 and fraction 1 about 3.03. Each term is computed in double and rounded to float
// before it is added.
float AirfuelCurve(float x)
{
    const float a[6] = {0.68035054f, 1.1286246f, -5.30477f, 18.042269f, -28.136019f, 16.614546f};
    float y = a[0];
    for (int k = 1; k < 6; ++k)
        y += static_cast<float>(a[k] * std::pow(static_cast<double>(x), k));
    return y;
}

} // namespace

// The order matters. The derived channels look up cell torque and engine speed among the channels
// already built, so the drum records are walked a second time after the RPM records. The
// correction factor must be set before this runs, because the forces are multiplied by it here.
void DeviceLog::BuildChannels()
{
    for (const Record &r : m_airfuel)
        BuildAirfuel(r);
    for (const Record &r : m_drum)
        BuildDrum(r);
    for (const Record &r : m_rpm)
        BuildRPM(r);
    for (const Record &r : m_drum)
        BuildDrumDerived(r);
}

// Drops a channel without samples or with a module position that has no header, so builders may
// pass empty arrays. The two push_backs belong together: an index from FindChannel is used for
// both arrays. They may also move m_samples' elements, so references into it end here.
void DeviceLog::Append(const Record &record, const ChannelSpec &spec, std::vector<GenericSample> samples)
{
    const uint16_t position = record.Position();
    if (samples.empty() || position >= m_headers.size())
        return;
    const DeviceFileHeader &header = m_headers[position];
    auto channel = std::make_unique<GenericChannel>();
    channel->SetFrozen(false);
    channel->SetHistoryLimit(0);
    channel->Name = spec.name;
    channel->Abbreviation = spec.shortName;
    channel->Description = spec.description;
    channel->ChanID.Kind = header.ModuleKind;
    channel->ChanID.Source = header.Guid;
    channel->ChanID.TypeID = spec.quantity;
    channel->ChanID.Index = header.Instance;
    channel->ChanID.ParamID = spec.code;
    channel->ChanID.FileKey = 0;
    channel->Unit = spec.unit;
    channel->SetRecorded(true);
    m_channels.push_back(std::move(channel));
    m_samples.push_back(std::move(samples));
}

// Returns an index valid for both m_channels and m_samples. The module key is compared with the
// header's Instance, and the module kind plays no part, so build order decides between channels
// that share key and code.
int DeviceLog::FindChannel(uint16_t moduleKey, uint32_t code, bool last) const
{
    int found = -1;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const ChannelID &id = m_channels[i]->ChanID;
        if (id.ParamID == code && id.Index == moduleKey) {
            found = static_cast<int>(i);
            if (!last)
                break;
        }
    }
    return found;
}

// Both channels of a sensor come from the same readings: the curve gives lambda, and lambda times
// the record's stoichiometric ratio gives air/fuel. With a ratio of 14.7, a lambda of 0.68 becomes
// about 10.0. A missing buffer ends the build, including the sensor after it.
void DeviceLog::BuildAirfuel(const Record &record)
{
    const std::span<const uint8_t> r(record.bytes);
    const size_t buffers = record.buffers.size();
    const uint32_t fullScale = GetU32LE(r, kFullScaleAt);
    const float stoich = GetF32LE(r, kStoichAt);
    auto ratio = [&](uint16_t raw) {
        const float x = fullScale ? static_cast<float>(raw) / static_cast<float>(fullScale) : 0.0f;
        return AirfuelCurve(x);
    };
    // Sensor s: its readings in block 2s, its temperature in block 2s + 1,
    // both on the time axis of block 2s.
    const Spec *specs[2][3] = {{&kAirfuel1, &kLambda1, &kSensor1Temp}, {&kAirfuel2, &kLambda2, &kSensor2Temp}};
    for (size_t sensor = 0; sensor < 2; ++sensor) {
        const size_t block = 2 * sensor;
        if (buffers < block + 1)
            return;
        const uint16_t interval = Interval(record.descriptors[block], 6);
        const long count = AnalogCount(record.buffers[block].size());
        if (count > 0) {
            Append(record, *specs[sensor][0],
                   Analog(record.buffers[block], count, interval, [&](uint16_t raw) { return ratio(raw) * stoich; }));
            Append(record, *specs[sensor][1],
                   Analog(record.buffers[block], count, interval, [&](uint16_t raw) { return ratio(raw) * 1.0f; }));
        }
        if (buffers < block + 2)
            return;
        // The temperature has its own count, so it is built even when the sensor's readings were
        // skipped for an odd length. Its values are published as volts, without conversion to
        // degrees.
        const long temperatures = AnalogCount(record.buffers[block + 1].size());
        if (temperatures > 0)
            Append(record, *specs[sensor][2], Analog(record.buffers[block + 1], temperatures, interval, [&](uint16_t raw) {
                       return Volts(r, raw);
                   }));
    }
}

// The buffer number decides the meaning: 0 and 1 hold the drums' pulse stamps, 4 to 7 the probes,
// 8 and 9 the retarders, 12 and 13 the torque cells, 14 and 15 the brakes. What is built here must
// be in place before BuildDrumDerived, which reads the cell torques back.
void DeviceLog::BuildDrum(const Record &record)
{
    const std::span<const uint8_t> r(record.bytes);
    const size_t buffers = record.buffers.size();
    // Shared path for the 16-bit buffers. A record with too few buffers, an empty buffer or an odd
    // length yields no channel and does not stop the ones after it.
    auto analog = [&](size_t buffer, const Spec &spec, auto convert) {
        if (buffers < buffer + 1)
            return;
        const long count = AnalogCount(record.buffers[buffer].size());
        if (count > 0)
            Append(record, spec, Analog(record.buffers[buffer], count, Interval(record.descriptors[buffer], 12), convert));
    };

    for (int drum = 0; drum < 2; ++drum) {
        const size_t buffer = static_cast<size_t>(drum);
        if (buffers < buffer + 1)
            break;
        const DrumSettings s = ReadDrumSettings(r, drum);
        const long count = PulseCount(record.buffers[buffer].size(), s.pulses, 2);
        // Too few stamps for one drum skips that drum alone; the other is still tried.
        if (count <= 0)
            continue;
        const PulseTrain pulses(r, record.buffers[buffer]);
        std::vector<GenericSample> samples(static_cast<size_t>(count));
        for (long i = 0; i < count; ++i) {
            const size_t at = static_cast<size_t>(i);
            // The speed covers pulses i to i + N but is stamped with the time of pulse i + 1, the
            // same time the derived force at i gets.
            samples[at] = GenericSample{DrumSpeed(pulses, at, s), pulses.TimeMs(at + 1)};
        }
        Append(record, kSpeed[drum], std::move(samples));
    }

    // Linear in volts: 0 V gives 100 and 3.3 V gives 121.21212 x 3.3 + 100 = 500.
    for (size_t probe = 0; probe < 4; ++probe)
        analog(4 + probe, kProbe[probe], [&](uint16_t raw) { return 121.21212f * Volts(r, raw) + 100.0f; });

    // The first drum's circumference picks the current scale for both retarders.
    const bool largeDrum = ReadDrumSettings(r, 0).circumferenceFt >= 5.0f;
    auto current = [&](uint16_t raw) {
        const float v = Volts(r, raw);
        // Both lines cross zero at 0.475 V and differ in slope: 3 V gives about 20 on a drum of 5
        // ft or more and about 15 on a smaller one. Lower voltages give negative currents, which
        // are not clamped.
        return largeDrum ? 7.920792f * v - 3.762376f : 5.940594f * v - 2.821782f;
    };
    // The numbering is crossed: retarder 1 is read from buffer 9 and retarder 2 from buffer 8.
    analog(9, kRetarder1, current);
    analog(8, kRetarder2, current);

    // The calibration applies to the raw count, not to volts. The offset is stored in the four
    // bytes after the gain.
    for (size_t cell = 0; cell < 2; ++cell) {
        const size_t at = cell == 0 ? kCell1GainAt : kCell2GainAt;
        const float gain = GetF32LE(r, at);
        const float offset = GetF32LE(r, at + 4);
        analog(12 + cell, kCellTorque[cell], [&](uint16_t raw) { return static_cast<float>(raw) * gain + offset; });
    }

    for (size_t brake = 0; brake < 2; ++brake) {
        const size_t buffer = 14 + brake;
        if (buffers < buffer + 1)
            break;
        // Brake readings are one byte each, so the buffer length is the sample count and an odd
        // length is valid.
        const std::vector<uint8_t> &bytes = record.buffers[buffer];
        if (bytes.empty())
            continue;
        const uint16_t interval = Interval(record.descriptors[buffer], 12);
        // The curve's value at full travel. Dividing by it makes byte 0 give 0 and byte 255 give
        // 100; the cosine between them is not linear, so byte 128, about half travel, gives about
        // 32.
        const double full = std::cos(std::numbers::pi * 0.625) - 1.0;
        std::vector<GenericSample> samples(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            const float q = static_cast<float>(bytes[i]) * (1.0f / 255.0f) * 100.0f;
            const float value = static_cast<float>((std::cos(std::numbers::pi * 0.625 * q * 0.01) - 1.0) * 100.0 / full);
            samples[i] = GenericSample{value, static_cast<float>(i) * static_cast<float>(interval)};
        }
        Append(record, kBrake[brake], std::move(samples));
    }
}

// Uses the first buffer alone and needs at least two whole stamps. The interval from the start
// stamp to the first pulse is not used, so n stamps give n - 2 samples, and with exactly two
// stamps Append drops the empty result.
void DeviceLog::BuildRPM(const Record &record)
{
    if (record.buffers.empty())
        return;
    const std::span<const uint8_t> r(record.bytes);
    const std::vector<uint8_t> &buffer = record.buffers[0];
    if (buffer.size() % 4 != 0 || buffer.size() < 8)
        return;
    const float degrees = static_cast<float>(GetU16LE(r, kCrankDegreesAt));
    const PulseTrain pulses(r, buffer);
    const size_t count = buffer.size() / 4 - 2;
    std::vector<GenericSample> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const float dt = pulses.Seconds(i, i + 1);
        // Pulses per second times the crank degrees per pulse over 360 gives revolutions per
        // second. At 90 degrees and 0.01 s that is 100 x 0.25 x 60 = 1500 rpm. Equal stamps give
        // 0.
        const float rpm = dt > 0.0f ? (1.0f / dt) * (degrees / 360.0f) * 60.0f : 0.0f;
        samples[i] = GenericSample{rpm, pulses.TimeMs(i + 1)};
    }
    Append(record, kRPM, std::move(samples));
}

// Works from the pulse stamps to force, then power, then engine torque, and last the totals of
// both drums. A record with one buffer gets force and power but no torque and no totals.
void DeviceLog::BuildDrumDerived(const Record &record)
{
    const std::span<const uint8_t> r(record.bytes);
    const size_t buffers = record.buffers.size();
    if (buffers < 1 || record.Position() >= m_headers.size())
        return;
    const uint16_t key = m_headers[record.Position()].Instance;

    // The corrected force at each pulse of drum `drum`, with its mean speed
    // and time; the absorber term from the cell torque channel given.
    struct Point {
        float force, speed;
        double timeMs;
    };
    auto forces = [&](int drum, int cellChannel) {
        std::vector<Point> points;
        const size_t buffer = static_cast<size_t>(drum);
        if (buffers < buffer + 1)
            return points;
        const DrumSettings s = ReadDrumSettings(r, drum);
        // One more stamp is reserved than for the speed channel, because the force at i also needs
        // the speed that starts at pulse i + 1.
        const long count = PulseCount(record.buffers[buffer].size(), s.pulses, 3);
        if (count <= 0)
            return points;
        const PulseTrain pulses(r, record.buffers[buffer]);
        // Without a cell torque channel the lookup returns 0 throughout, and the force consists of
        // inertia and losses alone.
        Lookup cell(cellChannel >= 0 ? &m_samples[static_cast<size_t>(cellChannel)] : nullptr);
        points.resize(static_cast<size_t>(count));
        for (long n = 0; n < count; ++n) {
            const size_t i = static_cast<size_t>(n);
            const float s1 = DrumSpeed(pulses, i, s);
            const float s2 = DrumSpeed(pulses, i + 1, s);
            const float v = (s1 + s2) * 0.5f;
            const float dt = pulses.Seconds(i, i + 1);
            // Drag as a quadratic in the mean speed. The inertia part below adds acceleration
            // times both coefficients: 50 to 50.5 ft/s in 0.05 s is 10 ft/s², which with k + l =
            // 40 adds 400.
            const double losses = s.d1 * v * v + s.d2 * v + s.d3;
            // Two equal stamps give no acceleration: the force is the losses.
            float force = static_cast<float>(dt > 0.0f ? losses + (s2 - s1) / dt * (s.k + s.l) : losses);
            const double timeMs = pulses.TimeMs(i + 1);
            const float torque = cell.Value(timeMs);
            // Without a drum inertia the absorber's share cannot be scaled.
            if (torque > 0.0f && s.circumferenceFt != 0.0f && s.k != 0.0f)
                force += torque * ((s.k + s.l) / s.k) / (s.circumferenceFt * 0.15915494309189535f);
            // The factor covers inertia, losses and absorber together. Power and torque are made
            // from this force, so they must not be corrected again.
            force = static_cast<float>(force * m_correctionFactor);
            points[i] = Point{force, v, timeMs};
        }
        return points;
    };

    // Force and power take the absorber from the first cell torque channel
    // of the module, the engine torque from the last; mostly they are one.
    const int firstCell = FindChannel(key, kCellTorque[0].code, false);
    // Kept for both drums because the power loop, and usually the torque loop, reuse them.
    std::vector<Point> firstForces[2];
    for (int drum = 0; drum < 2 && static_cast<size_t>(drum) < buffers; ++drum) {
        firstForces[drum] = forces(drum, firstCell);
        const std::vector<Point> &points = firstForces[drum];
        std::vector<GenericSample> samples(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            samples[i] = GenericSample{points[i].force, points[i].timeMs};
        Append(record, kForce[drum], std::move(samples));
    }
    for (int drum = 0; drum < 2 && static_cast<size_t>(drum) < buffers; ++drum) {
        const std::vector<Point> &points = firstForces[drum];
        // 0.00181818 is 1/550, which turns pounds times feet per second into horsepower: 400 x 88
        // / 550 = 64.
        std::vector<GenericSample> samples(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            samples[i] = GenericSample{points[i].force * points[i].speed * 0.0018181818181818182f, points[i].timeMs};
        Append(record, kPower[drum], std::move(samples));
    }
    if (buffers < 2)
        return;
    const int lastCell = FindChannel(key, kCellTorque[0].code, true);
    for (int drum = 0; drum < 2; ++drum) {
        const std::vector<Point> points = lastCell == firstCell ? firstForces[drum] : forces(drum, lastCell);
        // Speed 1 and RPM share code 0x4001. BuildRPM runs after BuildDrum, so asking for the last
        // match makes an RPM channel with this key win over the drum's speed.
        const int rpmChannel = FindChannel(key, kCodeRPM, true);
        // Made anew for each drum, because the Append at the end of the loop may move the samples
        // it points to and because its position cannot go back to the start.
        Lookup rpm(rpmChannel >= 0 ? &m_samples[static_cast<size_t>(rpmChannel)] : nullptr);
        std::vector<GenericSample> samples(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const float engine = rpm.Value(points[i].timeMs);
            // Power divided by the engine's angular speed, so no gear ratio is needed: 400 x 88 x
            // 60 / (3000 x 6.2832) is about 112. Outside the span of the engine speed samples the
            // torque is 0.
            const float torque = engine > 0.0f ? points[i].force * points[i].speed * 60.0f /
                                                     (engine * 6.283185307179586f)
                                               : 0.0f;
            samples[i] = GenericSample{torque, points[i].timeMs};
        }
        Append(record, kTorque[drum], std::move(samples));
    }

    // The totals run on the time axis of the shorter of the two channels.
    auto total = [&](const Spec &spec, const Spec &one, const Spec &two) {
        int first = FindChannel(key, one.code, false);
        int second = FindChannel(key, two.code, false);
        // If just one drum has the channel, it becomes the first whichever drum it is, and the
        // total is a copy of it.
        if (first < 0)
            std::swap(first, second);
        if (first < 0)
            return;
        if (second >= 0 && m_samples[static_cast<size_t>(second)].size() < m_samples[static_cast<size_t>(first)].size())
            std::swap(first, second);
        const std::vector<GenericSample> &a = m_samples[static_cast<size_t>(first)];
        Lookup other(second >= 0 ? &m_samples[static_cast<size_t>(second)] : nullptr);
        std::vector<GenericSample> samples(a.size());
        for (size_t j = 0; j < a.size(); ++j) {
            float value = static_cast<float>(a[j].value);
            float add = 0.0f;
            // The other channel is interpolated at this time. Where it has no value, the sample
            // keeps the first channel's value alone.
            if (other.ValueAt(a[j].time, add))
                value += add;
            samples[j] = GenericSample{value, a[j].time};
        }
        // This must stay after the last use of a and other, which refer to arrays inside m_samples
        // that Append may move.
        Append(record, spec, std::move(samples));
    };
    // The totals add up channels already appended, so these calls must follow the loops above.
    // Total power and torque are sums of the drums' values, not recomputed from the total force.
    total(kTotalForce, kForce[0], kForce[1]);
    total(kTotalPower, kPower[0], kPower[1]);
    total(kTotalTorque, kTorque[0], kTorque[1]);
}
