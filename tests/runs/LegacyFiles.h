#pragma once

// Writers of the older dyno software's run files for the tests, built from the
// formats' field tables (not from the reader), and a scratch-file helper.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace legacyfiles {

class Bytes {
public:
    std::vector<uint8_t> data;
    Bytes &Text(const std::string &s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    Bytes &U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes &U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes &F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes &F64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
    }
    Bytes &Zeros(size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }
    // A fixed field: the text, then zeros up to n bytes.
    Bytes &Field(const std::string &s, size_t n)
    {
        Text(s.substr(0, n));
        return Zeros(n - std::min(n, s.size()));
    }
    Bytes &Append(const std::vector<uint8_t> &more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    void PutU32(size_t pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// The standard CRC-32, bit by bit.
inline uint32_t Crc32(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string WriteScratch(const std::string &name, const std::vector<uint8_t> &bytes)
{
    static const std::filesystem::path folder = hxrtest::MakeTempDir("legacy");
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path.string();
}

// A 70-byte channel header whose first word is the type code.
inline std::vector<uint8_t> ChannelHeader(uint16_t type, uint8_t fill = 0)
{
    std::vector<uint8_t> h(70, fill);
    h[0] = type & 0xFF;
    h[1] = type >> 8;
    return h;
}

// Type 1: integer channel.
inline void IntBlock(Bytes &b, uint16_t type, const std::vector<double> &coefficients, uint16_t fullScale,
                     double rateHz, const std::vector<uint16_t> &counts)
{
    b.U8(1).Append(ChannelHeader(type)).U32(0).U16(static_cast<uint16_t>(coefficients.size()));
    for (double c : coefficients)
        b.F64(c);
    b.U16(fullScale).F64(rateHz).U16(static_cast<uint16_t>(counts.size()));
    for (uint16_t c : counts)
        b.U16(c);
}

// Type 2: engine speed.
inline void EngineBlock(Bytes &b, uint16_t crankAngle, uint16_t multiplier, double tickPeriod,
                        const std::vector<uint32_t> &intervals)
{
    b.U8(2).Append(ChannelHeader(2)).Zeros(2).U16(crankAngle).Zeros(24).U16(multiplier).F64(tickPeriod);
    b.U16(static_cast<uint16_t>(intervals.size()));
    for (uint32_t v : intervals)
        b.U32(v);
}

struct DrumFields {
    uint16_t ticksPerSpeedInterval = 1;
    double inertia = 20.0;
    double distance = 0.5;
    double addedInertia = 1.5;
    double loss[3] = {0.001, 0.02, 3.0};
    double tickPeriod = 1e-5;
    uint32_t serial = 0;
};

// Type 3: drum, MH100 layout (106-byte drum block) or MH70x (110 bytes with a
// serial number, and a 110-byte tail after the intervals).
inline void DrumBlock(Bytes &b, const DrumFields &f, const std::vector<uint32_t> &intervals, bool mh703)
{
    auto header = ChannelHeader(3);
    for (int i = 66; i < 70; ++i)
        header[i] = static_cast<uint8_t>(0xA0 + i - 66);
    b.U8(3).Append(header).Zeros(2).Zeros(8);
    if (mh703)
        b.U32(f.serial);
    b.U16(f.ticksPerSpeedInterval).F64(f.inertia).F64(f.distance).F64(f.addedInertia);
    for (double c : f.loss)
        b.F64(c);
    b.Zeros(106 - 58);
    b.Zeros(2).F64(f.tickPeriod).U16(static_cast<uint16_t>(intervals.size()));
    for (uint32_t v : intervals)
        b.U32(v);
    if (mh703)
        b.Zeros(110);
}

// Type 4: float channel.
inline void FloatBlock(Bytes &b, const std::string &name, double rateHz, const std::vector<float> &values)
{
    b.U8(4).Append(ChannelHeader(4, 0x11)).Zeros(2).F64(rateHz).Field(name, 10).U16(static_cast<uint16_t>(values.size()));
    for (float v : values)
        b.F32(v);
}

inline Bytes MH100Header(const std::string &title, const std::string &code, const std::string &notes,
                         int16_t headerNumber, uint16_t channels)
{
    Bytes b;
    b.Field("MH100\r\n", 32).Field(title, 40).Field(code, 4).Field(notes, 376).U16(static_cast<uint16_t>(headerNumber));
    b.Zeros(114).U16(channels).Zeros(4);
    return b;
}

struct TorqueBlock {
    uint16_t flag = 0;
    std::vector<uint32_t> a, b;
};

inline Bytes MH703Header(char version, const std::string &title, const std::string &notes, const std::string &code,
                         int16_t headerNumber, uint16_t descriptors, const std::vector<TorqueBlock> &torque,
                         uint16_t channels)
{
    Bytes b;
    b.Field(std::string("MH70") + version + "\r\n", 32).U32(static_cast<uint32_t>(title.size()));
    b.U32(static_cast<uint32_t>(notes.size())).Field(code, 4).U16(static_cast<uint16_t>(headerNumber)).U32(0);
    b.Text(title).Text(notes);
    b.Zeros(4).U16(static_cast<uint16_t>(torque.size())).Zeros(6).U16(descriptors).Zeros(52 - 14);
    b.Zeros(36u * descriptors);
    for (const auto &t : torque) {
        b.U16(t.flag).U16(static_cast<uint16_t>(t.a.size())).U16(static_cast<uint16_t>(t.b.size())).Zeros(22);
        for (uint32_t v : t.a)
            b.U32(v);
        for (uint32_t v : t.b)
            b.U32(v);
    }
    b.Zeros(114).U16(channels).Zeros(4);
    return b;
}

// Puts the file's CRC-32 (taken with its own field zero) at offset 46.
inline void SealMH703(Bytes &b)
{
    b.PutU32(46, 0);
    b.PutU32(46, Crc32(b.data));
}

// One M301 drum value as the file stores it: b0 b1 b2 b3 with
// value = b2 + 256 b0 + 65536 b3 + 16777216 b1.
inline void M301Value(Bytes &b, uint32_t v)
{
    b.U8((v >> 8) & 0xFF).U8(v >> 24).U8(v & 0xFF).U8((v >> 16) & 0xFF);
}

struct M301Run {
    std::string title = "Stage two pull";
    std::string code = "AB";
    std::string parameters = "20.0 0.5 1234 1.5 29.5 77.0 68.0 1.0 0 0.0 2";
    std::vector<std::string> notes = {"First note", "Second", "", "", ""};
    std::vector<uint32_t> drum;
    std::vector<uint32_t> engine;
    bool extraBytes = false;
    std::vector<uint8_t> weather;
    std::string signals; // the text before the floats, "" for none
    std::vector<float> signalData;
};

inline Bytes M301File(const M301Run &r)
{
    Bytes b;
    std::string line2 = " " + r.title;
    line2.resize(39, ' ');
    b.Text("M301\r\n").Text(line2 + r.code + "\r\n");
    b.Text("<PARAMETERS>\r\n").Text(r.parameters + "\r\n");
    b.Text("<NOTES>\r\n");
    for (const auto &n : r.notes)
        b.Text("\"" + n + "\"\r\n");
    b.Text("<RUN_DATA>\r\n");
    const uint16_t count = static_cast<uint16_t>(r.drum.size());
    b.U8(static_cast<uint8_t>((count >> 8) | (r.extraBytes ? 0x40 : 0))).U8(count & 0xFF);
    for (uint32_t v : r.drum)
        M301Value(b, v);
    for (uint32_t v : r.engine)
        b.U32(v);
    if (r.extraBytes)
        b.U32(0xDEADBEEF);
    for (uint8_t w : r.weather)
        b.U8(w);
    if (!r.signals.empty()) {
        b.Text(r.signals);
        for (float f : r.signalData)
            b.F32(f);
    }
    return b;
}

// A short M301 pull: one drum whose 200 tick intervals shrink by 50 each, so
// that its speed and power rise.
inline M301Run SpeedingDrumM301()
{
    M301Run m301;
    uint64_t t = 100000;
    for (int i = 0; i < 200; ++i) {
        m301.drum.push_back(static_cast<uint32_t>(t));
        t += 20000 - 50 * i;
    }
    return m301;
}

// A free signal of a float block.
struct FloatSignal {
    std::string name;
    double rateHz;
    std::vector<float> values;
};

// Signals around a drum and an integer block: "Boost" comes twice (both its
// channels come from the later block), "Oil" is stored at rate 0, "Knock"
// holds values the float test and the finite test refuse, and "Lambda" runs
// longest, so that it sets the resample step.
inline std::vector<FloatSignal> FloatSignals()
{
    std::vector<FloatSignal> stored = {{"Boost", 40.0, {}}, {"Oil", 0.0, {}}, {"Knock", 25.0, {}},
                                        {"Boost", 20.0, {}}, {"Lambda", 10.0, {}}};
    for (int i = 0; i < 300; ++i)
        stored[0].values.push_back(0.5f * static_cast<float>(i));
    stored[1].values = {61.5f, 62.5f, 63.5f};
    for (int i = 0; i < 200; ++i)
        stored[2].values.push_back(i % 7 == 3 ? -std::numeric_limits<float>::max() : i % 11 == 5 ? std::numeric_limits<float>::quiet_NaN()
                                                            : i % 13 == 6 ? std::numeric_limits<float>::infinity()
                                                                          : 1.0f / static_cast<float>(i + 1));
    for (int i = 0; i < 150; ++i)
        stored[3].values.push_back(3.0f * static_cast<float>(i) + 0.25f);
    for (int i = 0; i < 700; ++i)
        stored[4].values.push_back(0.8f + 0.001f * static_cast<float>(i % 90));
    return stored;
}

// Five signals of the most samples a block counts (65535 at 40 Hz), 1.3 MB
// of samples: more than a reader holds of a file at once.
inline std::vector<FloatSignal> LongFloatSignals()
{
    std::vector<FloatSignal> stored;
    for (int s = 0; s < 5; ++s) {
        FloatSignal signal{"Long" + std::to_string(s), 40.0, std::vector<float>(65535)};
        for (size_t i = 0; i < signal.values.size(); ++i)
            signal.values[i] = static_cast<float>(s) + 0.001f * static_cast<float>(i % 1000);
        stored.push_back(std::move(signal));
    }
    return stored;
}

// An MH70x run (version 3, sealed) of the signals: the first two float
// blocks, a drum block, an air-temperature block, then the others.
inline std::vector<uint8_t> FloatSignalsMH703(const std::vector<FloatSignal> &stored)
{
    Bytes b = MH703Header('3', "Signals", "Float run", "FS", 5, 1, {}, static_cast<uint16_t>(stored.size() + 2));
    for (size_t s = 0; s < stored.size(); ++s) {
        if (s == 2) {
            DrumFields f;
            f.serial = 99;
            std::vector<uint32_t> intervals = {1000, 600};
            for (int i = 0; i < 60; ++i)
                intervals.push_back(600 - 4 * i);
            DrumBlock(b, f, intervals, true);
            IntBlock(b, 256, {0.0, 40.0}, 1000, 5.0, {500, 510, 520, 530, 540, 550, 560, 570});
        }
        FloatBlock(b, stored[s].name, stored[s].rateHz, stored[s].values);
    }
    SealMH703(b);
    return b.data;
}

} // namespace legacyfiles
