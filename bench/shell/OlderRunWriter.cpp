#include "bench/shell/OlderRunWriter.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes/Bytes.h"

namespace fs = std::filesystem;

namespace shellbench {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDrumCircumferenceFt = 12.566370614359172; // a 48-inch drum
constexpr double kTickPeriodS = 1e-6;
constexpr uint16_t kMaxBlockCount = 65535;

// The session: every 90 s, 20 s at 30 ft/s, a 20 s pull to 150 ft/s, a 30 s
// coast-down to 30 ft/s and 20 s at 30 ft/s again.
double SessionSpeedFtPerS(double t)
{
    const double tau = std::fmod(t, 90.0);
    if (tau < 20.0)
        return 30.0;
    if (tau < 40.0)
        return 30.0 + 120.0 * (tau - 20.0) / 20.0;
    if (tau < 70.0)
        return 150.0 - 120.0 * (tau - 40.0) / 30.0;
    return 30.0;
}

double SessionRpm(double t) { return 40.0 * SessionSpeedFtPerS(t); }

// A repeatable jitter in [-1, 1).
class Jitter {
public:
    explicit Jitter(uint32_t seed) : m_seed(seed) {}
    double Next()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return static_cast<double>(m_seed >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    uint32_t m_seed;
};

// Appends bytes through a writer's buffer to the file in chunks, keeping the
// standard CRC-32 of everything written.
class Sink {
public:
    explicit Sink(const fs::path &path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~Sink()
    {
        if (m_file)
            std::fclose(m_file);
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    ByteWriter out;

    // Writes the buffer out once it has grown past a chunk.
    void Pace()
    {
        if (out.Size() >= (1u << 20))
            Flush();
    }
    void Flush()
    {
        const std::vector<uint8_t> bytes = out.Take();
        if (bytes.empty() || !m_file)
            return;
        m_crc = crc32(m_crc, bytes.data(), static_cast<uInt>(bytes.size()));
        m_ok = m_ok && std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
    }
    uint32_t Crc() const { return static_cast<uint32_t>(m_crc); }
    // Overwrites four bytes already flushed.
    void PatchU32(long pos, uint32_t v)
    {
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
        m_ok = m_ok && m_file && std::fseek(m_file, pos, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, m_file) == 4;
    }
    bool Finish()
    {
        Flush();
        const bool closed = m_file && std::fclose(m_file) == 0;
        m_file = nullptr;
        return m_ok && closed;
    }

private:
    std::FILE *m_file;
    uLong m_crc = crc32(0L, Z_NULL, 0);
    bool m_ok = true;
};

// Intervals (ticks of the tick period) between n teeth passing, a tooth every
// distanceFt, at the session's speed times scale.
std::vector<uint32_t> DrumIntervals(size_t n, double distanceFt, double scale, uint32_t seed)
{
    std::vector<uint32_t> v(n);
    Jitter jitter(seed);
    double t = 0.0;
    for (uint32_t &interval : v) {
        const double dt = distanceFt / (SessionSpeedFtPerS(t) * scale) * (1.0 + 0.002 * jitter.Next());
        t += dt;
        interval = static_cast<uint32_t>(std::lround(dt / kTickPeriodS));
    }
    return v;
}

// A logged signal: a level, a swing with the session's pulls, and noise.
float SignalValue(size_t signal, double t, Jitter &jitter)
{
    const double level = 10.0 + 7.0 * static_cast<double>(signal % 13);
    const double swing = 0.2 * level * std::sin(kTwoPi * t / 90.0 + 0.37 * static_cast<double>(signal));
    return static_cast<float>(level + swing + 0.01 * level * jitter.Next());
}

// The older software's channel header: 70 bytes, its first word the type.
void ChannelHeader(ByteWriter &out, uint16_t type)
{
    out.U16(type);
    out.Zeros(68);
}

} // namespace

bool WriteLongM301Run(const fs::path &path)
{
    constexpr uint32_t kDrumTicks = 4095; // the 12-bit count
    constexpr uint32_t kEngineEvery = 8;
    constexpr uint32_t kWeatherEvery = 400;
    constexpr uint32_t kPulsesPerWindow = 16;
    constexpr size_t kSignalSamples = 1000000;
    constexpr double kSignalIntervalS = 0.0008;
    static const char *const kNames[] = {
        "Boost", "MAP", "Throttle", "AFR Bank 1", "AFR Bank 2", "Lambda 1", "Lambda 2", "Oil Press", "Oil Temp",
        "Coolant Temp", "Intake Temp", "Fuel Press", "Ign Timing", "Inj Duty", "Knock", "Battery", "EGT 1", "EGT 2",
        "EGT 3", "EGT 4", "EGT 5", "EGT 6", "EGT 7", "EGT 8", "Wheel Spd FL", "Wheel Spd FR", "Wheel Spd RL",
        "Wheel Spd RR", "Gear", "Clutch", "Brake Press", "Steering", "Lat Accel", "Long Accel", "Yaw Rate", "Fan Speed",
        "Aux 1", "Aux 2"};
    constexpr size_t kSignals = sizeof kNames / sizeof kNames[0];
    static_assert(kSignals == 38, "the signal section holds at most 38 signals");

    Sink sink(path);
    ByteWriter &out = sink.out;
    std::string title = " Session, repeated pulls";
    title.resize(39, ' ');
    out.String("M301\r\n");
    out.String(title + "AB\r\n");
    out.String("<PARAMETERS>\r\n");
    // Inertia, distance per speed interval (ft), header number, added inertia,
    // air pressure (inHg), dry and wet bulb (F), engine pulse divisor, two
    // unused, ticks per speed interval.
    out.String("20.0 12.566 1234 1.5 29.5 77.0 68.0 1.0 0 0.0 1\r\n");
    out.String("<NOTES>\r\n");
    for (const char *note : {"Long session", "Repeated pulls, 30 to 150 ft/s", "Logger at 1.25 kHz", "", ""})
        out.String(std::string("\"") + note + "\"\r\n");
    out.String("<RUN_DATA>\r\n");
    out.U8(static_cast<uint8_t>((kDrumTicks >> 8) & 0x0F));
    out.U8(static_cast<uint8_t>(kDrumTicks & 0xFF));

    // The drum: a 24-bit microsecond timer at each tick, bit 30 marking an
    // engine-speed window and bit 31 a weather byte; its bytes are stored
    // second, fourth, first and third from the lowest.
    const std::vector<uint32_t> intervals = DrumIntervals(kDrumTicks, kDrumCircumferenceFt, 1.0, 11u);
    std::vector<double> tickTimes;
    uint64_t timer = 0;
    for (uint32_t i = 0; i < kDrumTicks; ++i) {
        timer += intervals[i];
        tickTimes.push_back(static_cast<double>(timer) * kTickPeriodS);
        uint32_t value = static_cast<uint32_t>(timer & 0xFFFFFF);
        if (i % kEngineEvery == kEngineEvery - 1)
            value |= 1u << 30;
        if (i % kWeatherEvery == kWeatherEvery / 2)
            value |= 1u << 31;
        out.U8(static_cast<uint8_t>(value >> 8));
        out.U8(static_cast<uint8_t>(value >> 24));
        out.U8(static_cast<uint8_t>(value));
        out.U8(static_cast<uint8_t>(value >> 16));
    }
    // Each window: the pulses counted plus one in the top byte, the window's
    // ticks (halved by the pulse divisor of 1) below.
    for (uint32_t i = kEngineEvery - 1; i < kDrumTicks; i += kEngineEvery) {
        const double windowS = 60.0 * kPulsesPerWindow / SessionRpm(tickTimes[i]);
        const uint32_t ticks = static_cast<uint32_t>(std::lround(windowS / kTickPeriodS)) & 0xFFFFFF;
        out.U32((kPulsesPerWindow + 1) << 24 | ticks);
    }
    // Weather bytes: the air temperature in steps of 0.3135 degC.
    for (uint32_t i = kWeatherEvery / 2; i < kDrumTicks; i += kWeatherEvery)
        out.U8(80);

    out.String("\r\nNUM_SIGS " + std::to_string(kSignals) + "\r\nSIGNAL\r\n");
    for (size_t s = 0; s < kSignals; ++s)
        out.String(std::string(s ? "," : "") + kNames[s]);
    out.String("\r\nINTERVAL 0.0008\r\nDATA\r\n");
    Jitter jitter(29u);
    for (size_t i = 0; i < kSignalSamples; ++i) {
        const double t = static_cast<double>(i) * kSignalIntervalS;
        for (size_t s = 0; s < kSignals; ++s)
            out.F32(SignalValue(s, t, jitter));
        sink.Pace();
    }
    return sink.Finish();
}

bool WriteLongMH703Run(const fs::path &path)
{
    constexpr size_t kFloatSignals = 576;
    constexpr double kFloatRateHz = 40.0;
    constexpr double kWeatherRateHz = 0.5;
    constexpr uint16_t kWeatherSamples = 800;
    constexpr uint16_t kFullScale = 4095;
    constexpr size_t kCrcPos = 46;
    const std::string title = "Session, repeated pulls";
    const std::string notes = "Long session\r\nTwo drums, engine speed, weather, air/fuel and the ECU's log";
    const uint16_t channels = static_cast<uint16_t>(2 + 1 + 3 + 1 + kFloatSignals);

    Sink sink(path);
    ByteWriter &out = sink.out;
    // Header: signature line, title and notes lengths, header code and
    // number, the checksum (zero until the end), the texts.
    out.FixedString("MH703\r\n", 32);
    out.U32(static_cast<uint32_t>(title.size()));
    out.U32(static_cast<uint32_t>(notes.size()));
    out.FixedString("AB", 4);
    out.U16(1234);
    out.U32(0);
    out.String(title);
    out.String(notes);
    // The run block (no torque blocks, no descriptors), the unused bytes, the
    // channel count and four bytes after it.
    out.Zeros(52);
    out.Zeros(114);
    out.U16(channels);
    out.Zeros(4);

    // Drums: eight teeth per revolution, a speed every revolution; the front
    // drum turns a little slower than the driven one.
    for (int drum = 0; drum < 2; ++drum) {
        const std::vector<uint32_t> v =
            DrumIntervals(kMaxBlockCount, kDrumCircumferenceFt / 8.0, drum == 0 ? 1.0 : 0.99, 101u + drum);
        out.U8(3);
        ChannelHeader(out, 3);
        out.Zeros(2 + 8);
        out.U32(41000 + drum);         // serial number
        out.U16(8);                    // ticks per speed interval
        out.F64(45.0);                 // inertia
        out.F64(kDrumCircumferenceFt); // ft per speed interval
        out.F64(1.5);                  // added inertia
        // Losses: c0 v^2 + c1 v + c2 lbf.
        for (double c : {0.000343035, 0.022526031, 2.743781049})
            out.F64(c);
        out.Zeros(48 + 2);
        out.F64(kTickPeriodS);
        out.U16(kMaxBlockCount);
        for (uint32_t interval : v)
            out.U32(interval);
        out.Zeros(110);
        sink.Pace();
    }

    // Engine: a pulse every 360 degrees of crank angle.
    {
        Jitter jitter(7u);
        out.U8(2);
        ChannelHeader(out, 2);
        out.Zeros(2);
        out.U16(360);
        out.Zeros(24);
        out.U16(1); // multiplier
        out.F64(kTickPeriodS);
        out.U16(kMaxBlockCount);
        double t = 0.0;
        for (uint16_t i = 0; i < kMaxBlockCount; ++i) {
            const double dt = 60.0 / SessionRpm(t) * (1.0 + 0.002 * jitter.Next());
            t += dt;
            out.U32(static_cast<uint32_t>(std::lround(dt / kTickPeriodS)));
        }
        sink.Pace();
    }

    // Counts turned into values by a polynomial of count / full scale.
    auto intBlock = [&](uint16_t type, double c0, double c1, double rateHz, uint16_t n, auto countAt) {
        out.U8(1);
        ChannelHeader(out, type);
        out.U32(0);
        out.U16(2);
        out.F64(c0);
        out.F64(c1);
        out.U16(kFullScale);
        out.F64(rateHz);
        out.U16(n);
        for (uint16_t i = 0; i < n; ++i)
            out.U16(countAt(static_cast<double>(i) / rateHz));
        sink.Pace();
    };
    auto counts = [](double fraction) { return static_cast<uint16_t>(std::lround(fraction * kFullScale)); };
    intBlock(256, 0.0, 50.0, kWeatherRateHz, kWeatherSamples, [&](double t) { return counts(0.5 + 0.0001 * t / 60); });
    intBlock(257, 0.0, 100.0, kWeatherRateHz, kWeatherSamples, [&](double) { return counts(0.45); });
    intBlock(258, 25.0, 10.0, kWeatherRateHz, kWeatherSamples, [&](double) { return counts(0.45); });
    // Air/fuel: leaner cruising, richer at full load.
    intBlock(260, 0.0, 20.0, kFloatRateHz, kMaxBlockCount,
             [&](double t) { return counts(SessionSpeedFtPerS(t) > 31.0 ? 0.63 : 0.72); });

    Jitter jitter(53u);
    for (size_t s = 0; s < kFloatSignals; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "ECU %03zu", s + 1);
        out.U8(4);
        ChannelHeader(out, 4);
        out.Zeros(2);
        out.F64(kFloatRateHz);
        out.FixedString(name, 10);
        out.U16(kMaxBlockCount);
        for (uint16_t i = 0; i < kMaxBlockCount; ++i)
            out.F32(SignalValue(s, static_cast<double>(i) / kFloatRateHz, jitter));
        sink.Pace();
    }

    // The checksum of the whole file, taken with its own field zero.
    sink.Flush();
    sink.PatchU32(static_cast<long>(kCrcPos), sink.Crc());
    return sink.Finish();
}

} // namespace shellbench
