#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hardware/CorrectionStandard.h"
#include "runs/legacy/LegacyStream.h"
#include "runs/legacy/Ravel32.h"
#include "tests/runs/LegacyFiles.h"

using namespace legacyfiles;

namespace {

constexpr double kTick = 1e-6;
constexpr uint32_t kWrap = 16777215; // the M301 timer unwraps by 2^24 - 1

// A 16-sample M301 run: absolute microsecond times from just below the timer
// wrap, shortening intervals; engine marks on even samples from 2, weather
// marks on samples 1, 5 and 9.
struct M301Case {
    M301Run run;
    std::vector<uint64_t> absoluteUs;
    M301Case()
    {
        uint64_t t = kWrap - 45000;
        for (int i = 0; i < 16; ++i) {
            absoluteUs.push_back(t);
            uint32_t v = static_cast<uint32_t>(t % kWrap);
            if (i >= 2 && i % 2 == 0)
                v |= 1u << 30;
            if (i == 1 || i == 5 || i == 9)
                v |= 1u << 31;
            run.drum.push_back(v);
            t += 20000 - 500 * i;
        }
        for (int k = 0; k < 7; ++k)
            run.engine.push_back((11u << 24) | (100000u - 1000u * k));
        run.extraBytes = true;
        run.weather = {100, 110, 120};
        run.signals = "NUM_SIGS 2\r\nSIGNAL\r\nTorque,Boost\r\nINTERVAL 0.1\r\nDATA\r\n";
        run.signalData = {1.0f, 10.0f, 2.0f, 20.0f, 3.0f, 30.0f};
    }
};

// Every computed channel of a loaded run, as the main window asks for them,
// then smoothed: none may read outside the run's arrays.
void ComputeEverything(Ravel32 &ravel, const TRunData &run)
{
    const uint32_t n = run.resampleCount;
    std::vector<float> values(n), times(n);
    for (uint32_t code : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 11u, 12u, 13u, 16u, 20u, 21u, 22u, 25u, 30u, 31u})
        for (uint32_t index = 0; index <= run.DrumCount() + 1; ++index) {
            ravel.GetChannel(&run, code | (index << 16), values.data(), times.data(), n);
            ravel.SmoothChannel(values.data(), n, 5);
        }
    for (const auto &f : run.floats)
        ravel.GetChannel(&run, f->channelId, values.data(), times.data(), n);
    ravel.HasCoastDown(&run);
}

class LegacyFormats : public testing::Test {
protected:
    Ravel32 ravel{nullptr};
};

} // namespace

TEST_F(LegacyFormats, M301ReadsIntoTheExactRecords)
{
    M301Case c;
    const auto path = WriteScratch("run.m301", M301File(c.run).data);
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(path, &run, 0), 0);

    EXPECT_EQ(run.firstLine, "M301\r\n");
    EXPECT_EQ(run.fileName, "run.m301");
    EXPECT_EQ(run.title, "Stage two pull" + std::string(24, ' '));
    EXPECT_EQ(run.headerCode, "AB");
    EXPECT_EQ(run.headerNumber, 1234);
    EXPECT_EQ(run.notes, "First note\r\nSecond");
    EXPECT_DOUBLE_EQ(run.barometricPressure, 29.5f);
    EXPECT_NE(run.modifiedTime, 0.0);

    ASSERT_EQ(run.DrumCount(), 1u);
    const TDrumData &d = *run.drums[0];
    ASSERT_EQ(d.sampleCount, 16u);
    EXPECT_EQ(d.inertia, 20.0f);
    EXPECT_EQ(d.distancePerSpeedInterval, 0.5f);
    EXPECT_EQ(d.addedInertia, 1.5f);
    EXPECT_EQ(d.ticksPerSpeedInterval, 2u);
    EXPECT_EQ(d.serialText, "N/A");
    EXPECT_EQ(d.lossCoefficients, (std::vector<double>{6.9669e-05, 0.003580803, 1.312142606}));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(d.rawTicks[i], c.run.drum[i]);
        EXPECT_NEAR(d.tickTime[i], c.absoluteUs[i] * kTick, 1e-9) << "the timer wrap is undone at " << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.speed[i], kInvalidSample);
        EXPECT_EQ(d.speedTime[i], kInvalidSample);
    }
    for (int i = 3; i < 16; ++i) {
        const double span = d.tickTime[i] - d.tickTime[i - 2];
        EXPECT_DOUBLE_EQ(d.speed[i], 0.5f / span);
        EXPECT_DOUBLE_EQ(d.speedTime[i], d.tickTime[i - 2] + span * 0.5);
    }
    EXPECT_EQ(d.acceleration[0], kInvalidSample);
    EXPECT_EQ(d.acceleration[2], kInvalidSample); // speed 2 is invalid
    EXPECT_DOUBLE_EQ(d.acceleration[3], (d.speed[4] - d.speed[3]) / (d.speedTime[4] - d.speedTime[3]));
    EXPECT_EQ(d.acceleration[15], kInvalidSample);

    ASSERT_EQ(run.RPMCount(), 1u);
    const TRPMData &e = *run.rpm[0];
    ASSERT_EQ(e.sampleCount, 7u);
    EXPECT_EQ(e.pulseDivisor, 1u);
    EXPECT_EQ(e.time[0], kInvalidSample);
    for (int k = 0; k < 7; ++k) {
        EXPECT_DOUBLE_EQ(e.engineSpeed[k], 10.0 * 2.0 / ((100000 - 1000 * k) * kTick * 2.0) * 60.0);
        if (k > 0) {
            EXPECT_DOUBLE_EQ(e.time[k], (d.tickTime[2 * k] + d.tickTime[2 * k + 2]) * 0.5) << k;
        }
    }

    // Weather: 110 counts of 0.3135 degC, the psychrometer from 77 and 68 degF.
    EXPECT_TRUE(run.statusFlags & TRunData::kStatusWeatherValid);
    const double air = 110.0 * 0.3135;
    const double vapour = VaporPressure(20.0) - 29.5 * static_cast<double>(0.00066f) * 5.0;
    EXPECT_NEAR(run.airTemperature, air, 1e-9);
    EXPECT_NEAR(run.vapourPressure, vapour, 1e-9);
    EXPECT_NEAR(run.relativeHumidity, vapour / VaporPressure(air) * 100.0, 1e-9);
    EXPECT_EQ(run.correctionFactor, 1.0); // standard 0: uncorrected

    ASSERT_EQ(run.FloatCount(), 2u);
    EXPECT_EQ(run.floats[0]->name, "*Torque");
    EXPECT_EQ(run.floats[0]->channelId, 0x8001u); // "Test" took 0x8000
    EXPECT_EQ(run.floats[1]->name, "*Boost");
    EXPECT_EQ(run.floats[1]->values, (std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_DOUBLE_EQ(run.floats[1]->times[2], 0.2);

    // The resample table: the longest channel (the drum) decides.
    EXPECT_EQ(run.resampleStep, 0.02);
    const double longest = std::max(d.speedTime[15], e.time[6]);
    EXPECT_EQ(run.resampleCount, static_cast<uint32_t>(longest / 0.02));
}

TEST_F(LegacyFormats, M301WeatherAndTimerCases)
{
    // Two successive wraps of the 24-bit timer add 2 x 16777215 ticks.
    M301Run r;
    r.drum = {16777000, 100, 50};
    r.parameters = "20.0 0.5 1 1.5 29.5 77.0 68.0 1.0 0 0.0";
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("wraps.m301", M301File(r).data), &run, 1), 0);
    EXPECT_NEAR(run.drums[0]->tickTime[2], (50.0 + 2.0 * kWrap) * kTick, 1e-12);
    EXPECT_EQ(run.drums[0]->ticksPerSpeedInterval, 1u) << "p11 missing gives 1";

    // A weather byte of 255 leaves temperature, humidity and vapour pressure at 0.
    M301Case c;
    c.run.weather = {100, 255, 120};
    TRunData bad;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("weather.m301", M301File(c.run).data), &bad, 1), 0);
    EXPECT_FALSE(bad.statusFlags & TRunData::kStatusWeatherValid);
    EXPECT_EQ(bad.airTemperature, 0.0);
    EXPECT_EQ(bad.relativeHumidity, 0.0);
    EXPECT_EQ(bad.vapourPressure, 0.0);
}

// A barometric pressure of 1e999 used to load as a correction factor of
// -0.18, and the labels showed the infinity.
TEST_F(LegacyFormats, ImpossibleWeatherGivesNoConditionsAndNoCorrection)
{
    TRunData good;
    {
        M301Case c;
        ASSERT_EQ(ravel.LoadRunFile(WriteScratch("good.m301", M301File(c.run).data), &good, 1), 0);
        ASSERT_EQ(good.barometricPressure, 29.5f);
        ASSERT_NE(good.correctionFactor, 1.0) << "a possible room is corrected";
    }
    for (const char *pressure : {"1e999", "-1e999", "45.0", "-3.0"}) {
        M301Case c;
        c.run.parameters = std::string("20.0 0.5 1234 1.5 ") + pressure + " 77.0 68.0 1.0 0 0.0 2";
        TRunData run;
        ASSERT_EQ(ravel.LoadRunFile(WriteScratch("weather.m301", M301File(c.run).data), &run, 1), 0) << pressure;
        EXPECT_EQ(run.correctionFactor, 1.0) << pressure;
        EXPECT_EQ(run.barometricPressure, 0.0) << pressure;
        EXPECT_EQ(run.airTemperature, 0.0) << pressure;
        EXPECT_EQ(run.relativeHumidity, 0.0) << pressure;
        EXPECT_EQ(run.vapourPressure, 0.0) << pressure;
    }
}

TEST_F(LegacyFormats, ResampleStepKeepsBelow16384Samples)
{
    struct Case {
        double lastTime;
        double step;
        uint32_t count;
    };
    for (const Case &k : {Case{700.0, 0.08, 8750}, Case{327.66, 0.02, 16383}, Case{327.68, 0.04, 8192}}) {
        // One signal of two samples whose interval is the last time.
        M301Run r;
        r.drum = {1000, 2000};
        r.parameters = "20.0 0.5 1 1.5 29.5 77.0 68.0 1.0 0 0.0";
        r.signals = "NUM_SIGS 1\r\nSIGNAL\r\nLong\r\nINTERVAL " + std::to_string(k.lastTime) + "\r\nDATA\r\n";
        r.signalData = {1.0f, 2.0f};
        TRunData run;
        ASSERT_EQ(ravel.LoadRunFile(WriteScratch("long.m301", M301File(r).data), &run, 1), 0);
        EXPECT_DOUBLE_EQ(run.resampleStep, k.step) << k.lastTime;
        EXPECT_EQ(run.resampleCount, k.count) << k.lastTime;
    }
}

namespace {

// An MH100 run: an air-temperature block of 5 samples, a pressure block, an
// engine block, a drum block and a float block.
Bytes MH100Run()
{
    Bytes b = MH100Header("Dyno day  ", "XY", "line one\nline two  ", -2, 5);
    IntBlock(b, 256, {10.0, 20.0}, 1000, 10.0, {500, 500, 500, 500, 500}); // 5 samples: only the mean
    IntBlock(b, 258, {0.0, 40.0}, 1000, 10.0, {700, 720, 740, 760, 780, 800, 820, 1001});
    std::vector<uint32_t> engine(40, 1000);
    engine[0] = 1500; // larger than the second: becomes 500
    EngineBlock(b, 180, 3, 1e-5, engine);
    DrumFields f;
    std::vector<uint32_t> intervals = {900, 800};
    for (int i = 0; i < 14; ++i)
        intervals.push_back(800 - 20 * i);
    DrumBlock(b, f, intervals, false);
    FloatBlock(b, "Boost", 10.0, {1.5f, 2.5f, 3.5f});
    return b;
}

} // namespace

TEST_F(LegacyFormats, MH100ReadsIntoTheExactRecords)
{
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("run.mh1", MH100Run().data), &run, 1), 0);
    EXPECT_EQ(run.title, "Dyno day");
    EXPECT_EQ(run.headerCode, "XY");
    EXPECT_EQ(run.notes, "line one\r\nline two");
    EXPECT_EQ(run.headerNumber, -2);

    // Air temperature: 5 samples give no channel, the mean count through the polynomial.
    EXPECT_DOUBLE_EQ(run.airTemperature, 10.0 + 20.0 * 0.5);
    ASSERT_EQ(run.IntCount(), 1u);
    const TIntData &p = *run.ints[0];
    EXPECT_EQ(p.typeCode, 258);
    EXPECT_EQ(p.coefficientCount, 2u);
    EXPECT_DOUBLE_EQ(p.values[0], 28.0);
    EXPECT_DOUBLE_EQ(p.times[3], 0.3);
    EXPECT_EQ(p.values[7], kInvalidSample) << "a count above full scale";
    EXPECT_NEAR(run.barometricPressure, (28.0 + 28.8 + 29.6 + 30.4 + 31.2 + 32.0 + 32.8) / 7, 1e-5);
    EXPECT_DOUBLE_EQ(run.vapourPressure, 0.0); // no humidity channel

    // Engine: 720 / 180 = 4 intervals per cycle, then pairs for the odd multiplier.
    ASSERT_EQ(run.RPMCount(), 1u);
    const TRPMData &e = *run.rpm[0];
    ASSERT_EQ(e.sampleCount, 5u);
    EXPECT_EQ(e.rawValues, (std::vector<uint32_t>{7500, 15500, 23500, 31500, 39500}));
    EXPECT_EQ(e.engineSpeed[0], 0.0);
    for (int i = 1; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(e.engineSpeed[i], 6.0 * 120.0 / (8000 * 1e-5));
        EXPECT_DOUBLE_EQ(e.time[i], (e.rawValues[i] + e.rawValues[i - 1]) * 0.5 * 1e-5);
    }

    ASSERT_EQ(run.DrumCount(), 1u);
    const TDrumData &d = *run.drums[0];
    ASSERT_EQ(d.sampleCount, 16u);
    EXPECT_EQ(d.rawTicks[0], 100u) << "the first interval less the second";
    EXPECT_EQ(d.rawTicks[1], 900u);
    EXPECT_EQ(d.rawTicks[2], 1700u);
    EXPECT_EQ(d.rawTicks[3], 2480u);
    EXPECT_EQ(d.serialText, "N/A");
    EXPECT_EQ(d.inertia, 20.0f);
    EXPECT_EQ(d.lossCoefficients, (std::vector<double>{0.001, 0.02, 3.0}));
    EXPECT_DOUBLE_EQ(d.tickTime[2], 1700 * 1e-5);
    EXPECT_EQ(d.speed[1], kInvalidSample);
    EXPECT_DOUBLE_EQ(d.speed[2], 0.5f / ((1700 - 900) * 1e-5));
    EXPECT_DOUBLE_EQ(d.speedTime[2], (900 + 400) * 1e-5);

    ASSERT_EQ(run.FloatCount(), 1u);
    EXPECT_EQ(run.floats[0]->name, "*Boost");
    EXPECT_GE(run.floats[0]->channelId, 0x8000u);
    EXPECT_EQ(run.floats[0]->channelHeader[5], 0x11);
    EXPECT_DOUBLE_EQ(run.floats[0]->times[2], 0.2);
}

namespace {

Bytes MH703Run(char version, uint16_t channelsExtra = 0)
{
    TorqueBlock first{1, {11, 12}, {21}};
    TorqueBlock second{0, {99}, {}};
    Bytes b = MH703Header(version, "Title 703", "Notes\r\nmore", "QZ", 77, 2, {first, second},
                          static_cast<uint16_t>(3 + channelsExtra));
    if (version != '4') {
        // Without version 4 there are no torque blocks in the file.
        b = MH703Header(version, "Title 703", "Notes\r\nmore", "QZ", 77, 2, {}, static_cast<uint16_t>(3 + channelsExtra));
        b.data[50 + 9 + 11 + 4] = 2; // K says 2, yet nothing follows
    }
    IntBlock(b, 257, {0.0, 100.0}, 100, 5.0, {40, 40, 40, 40, 40, 40, 40, 40});
    DrumFields f;
    f.serial = 4711;
    f.ticksPerSpeedInterval = 2;
    std::vector<uint32_t> intervals = {1000, 600};
    for (int i = 0; i < 10; ++i)
        intervals.push_back(600);
    intervals.push_back(0x80000000u);
    intervals.push_back(5);
    DrumBlock(b, f, intervals, true);
    FloatBlock(b, "AFR", 0.0, {14.7f});
    return b;
}

} // namespace

TEST_F(LegacyFormats, MH703ReadsIntoTheExactRecords)
{
    Bytes b = MH703Run('4');
    SealMH703(b);
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("run.mh7", b.data), &run, 1), 0);
    EXPECT_EQ(run.statusFlags & TRunData::kStatusCrcMismatch, 0u);
    EXPECT_EQ(run.title, "Title 703");
    EXPECT_EQ(run.notes, "Notes\r\nmore");
    EXPECT_EQ(run.headerCode, "QZ");
    EXPECT_EQ(run.headerNumber, 77);
    EXPECT_EQ(run.engineInertiaFlag, 1);
    EXPECT_EQ(run.torqueArrayA, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(run.torqueArrayB, (std::vector<uint32_t>{21}));
    EXPECT_EQ(run.torqueBlock[2], 2);

    EXPECT_DOUBLE_EQ(run.relativeHumidity, 40.0);
    EXPECT_DOUBLE_EQ(run.vapourPressure, VaporPressure(run.airTemperature) * 0.4);

    ASSERT_EQ(run.DrumCount(), 1u);
    const TDrumData &d = *run.drums[0];
    // Ends at the end mark (kept): 13 values.
    ASSERT_EQ(d.sampleCount, 13u);
    EXPECT_EQ(d.rawTicks[0], 400u);
    EXPECT_EQ(d.rawTicks[1], 1000u);
    EXPECT_EQ(d.rawTicks[11], 400u + 600u * 11);
    EXPECT_EQ(d.rawTicks[12], 400u + 600u * 11 + 0x80000000u);
    EXPECT_EQ(d.serialText, "4711");
    EXPECT_EQ(d.headerTail, (std::array<uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_DOUBLE_EQ(d.speed[3], 0.5f / (1200 * 1e-5));
    EXPECT_EQ(d.acceleration[12], kInvalidSample);

    ASSERT_EQ(run.FloatCount(), 1u);
    EXPECT_EQ(run.floats[0]->times[0], kInvalidSample) << "rate 0";
}

TEST_F(LegacyFormats, MH703VersionsAndChecksum)
{
    // A first line MH709 reads as MH703 without the torque blocks.
    Bytes v9 = MH703Run('9');
    SealMH703(v9);
    TRunData run9;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("v9.mh7", v9.data), &run9, 1), 0);
    EXPECT_EQ(run9.engineInertiaFlag, 0);
    EXPECT_TRUE(run9.torqueArrayA.empty());
    EXPECT_EQ(run9.DrumCount(), 1u);

    // One changed byte: the run still loads, with the mismatch in its flags.
    Bytes changed = MH703Run('4');
    SealMH703(changed);
    changed.data[52] ^= 0x20; // inside the title
    TRunData run;
    EXPECT_EQ(ravel.LoadRunFile(WriteScratch("changed.mh7", changed.data), &run, 1), 0);
    EXPECT_TRUE(run.statusFlags & TRunData::kStatusCrcMismatch);
    EXPECT_EQ(run.DrumCount(), 1u);
}

TEST_F(LegacyFormats, MH703DrumGroupingSumsTicks)
{
    ravel.drumTabWindow = 2;
    Bytes b = MH703Run('3');
    SealMH703(b);
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("grouped.mh7", b.data), &run, 1), 0);
    const TDrumData &d = *run.drums[0];
    ASSERT_EQ(d.sampleCount, 6u);
    EXPECT_EQ(d.rawTicks[0], 1000u);
    EXPECT_EQ(d.rawTicks[1], 2200u);
    EXPECT_EQ(d.ticksPerSpeedInterval, 1u);
    EXPECT_EQ(d.speed[0], kInvalidSample);
    EXPECT_DOUBLE_EQ(d.speed[1], 0.5f / 1.0 / (1200 * 1e-5));
    EXPECT_DOUBLE_EQ(d.speedTime[1], (1000 + 2200) * 0.5 * 1e-5);
}

TEST_F(LegacyFormats, EngineDespikingReplacesASpikeByTheMedian)
{
    Bytes b = MH100Header("", "", "", 0, 1);
    std::vector<uint32_t> intervals(20, 1000);
    intervals[0] = 2000;
    intervals[10] = 700; // a short interval: a spike of engine speed
    EngineBlock(b, 720, 2, 1e-5, intervals);
    TRunData run;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("spike.mh1", b.data), &run, 1), 0);
    const TRPMData &e = *run.rpm[0];
    const double steady = 2 * 120.0 / (1000 * 1e-5);
    EXPECT_TRUE(run.despikeFlag);
    EXPECT_DOUBLE_EQ(e.engineSpeed[10], steady) << "the spike became the median";
    for (uint32_t i = e.sampleCount - 4; i < e.sampleCount; ++i)
        EXPECT_EQ(e.engineSpeed[i], kInvalidSample);

    TRunData plain;
    plain.despikeFlag = false;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("spike.mh1", b.data), &plain, 1), 0);
    EXPECT_NEAR(plain.rpm[0]->engineSpeed[10], 2 * 120.0 / (700 * 1e-5), 1e-6);
    EXPECT_FALSE(plain.despikeFlag);
}

TEST_F(LegacyFormats, DamagedFilesGiveTheirStatus)
{
    M301Case c;
    const auto m301 = M301File(c.run).data;
    const auto mh100 = MH100Run().data;
    Bytes sealed = MH703Run('4');
    SealMH703(sealed);
    const auto mh703 = sealed.data;
    auto cut = [](const std::vector<uint8_t> &v, size_t n) { return std::vector<uint8_t>(v.begin(), v.begin() + n); };
    auto find = [](const std::vector<uint8_t> &v, const std::string &s) {
        return static_cast<size_t>(std::search(v.begin(), v.end(), s.begin(), s.end()) - v.begin());
    };

    Bytes hugeTitle = MH703Run('4');
    hugeTitle.PutU32(32, 0xFFFFFFF0u); // a title length beyond the file
    SealMH703(hugeTitle);
    Bytes hugeCount = MH703Run('4');
    hugeCount.data[hugeCount.data.size() - 5] = 0xFF; // the float block's sample count
    SealMH703(hugeCount);
    Bytes unknownBlock = MH703Run('4', 1);
    unknownBlock.U8(9);
    SealMH703(unknownBlock);
    Bytes unknownMH100 = MH100Run();
    unknownMH100.data[568] = 6; // one more block: an unknown type byte, then a float block
    unknownMH100.U8(9);
    FloatBlock(unknownMH100, "Late", 10.0, {1.0f});
    Bytes noCrank = MH100Header("", "", "", 0, 1);
    EngineBlock(noCrank, 0, 1, 1e-5, std::vector<uint32_t>(12, 1000));
    Bytes noFullScale = MH100Header("", "", "", 0, 1);
    IntBlock(noFullScale, 256, {1.0}, 0, 10.0, std::vector<uint16_t>(8, 1));

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint16_t status;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, 2},
        {"unknown first line", {'M', '3', '0', '2', '\r', '\n', 'x'}, 2},
        {"ends within the first line", cut(m301, 4), 2},
        {"M301 ends before its parameters", cut(m301, 8), 4},
        {"M301 parameter missing", cut(m301, find(m301, "0 0.0 2")), 4},
        {"M301 ends before its notes", cut(m301, find(m301, "<NOTES>")), 4},
        {"M301 ends before its run data", cut(m301, find(m301, "<RUN_DATA>")), 4},
        {"M301 ends inside the drum samples", cut(m301, find(m301, "<RUN_DATA>") + 12 + 2 + 30), 4},
        {"M301 ends inside the engine samples", cut(m301, find(m301, "<RUN_DATA>") + 12 + 2 + 64 + 10), 4},
        {"MH100 header cut", cut(mh100, 300), 4},
        {"MH100 ends before a block", cut(mh100, 574), 4},
        {"MH100 ends inside a block", cut(mh100, mh100.size() - 3), 4},
        {"MH100 engine block without crank angle", noCrank.data, 16},
        {"MH100 integer block of full scale 0", noFullScale.data, 4},
        {"MH100 unknown block type is read on", unknownMH100.data, 0},
        {"MH703 cut inside a block", cut(mh703, mh703.size() - 20), 4 | 0x800},
        {"MH703 header cut", cut(mh703, 40), 4 | 0x800},
        {"MH703 title length beyond the file", hugeTitle.data, 4},
        {"MH703 sample count beyond the file", hugeCount.data, 4},
        {"MH703 unknown block type", unknownBlock.data, 16},
    };
    for (const auto &k : cases) {
        TRunData run;
        EXPECT_EQ(ravel.LoadRunFile(WriteScratch("damaged.bin", k.bytes), &run, 1), k.status) << k.what;
        ComputeEverything(ravel, run);
        // A load that leaves the float samples in the file refuses alike.
        TRunData later;
        later.floatSamplesInFile = true;
        EXPECT_EQ(ravel.LoadRunFile(WriteScratch("damaged.bin", k.bytes), &later, 1), k.status) << k.what;
        ComputeEverything(ravel, later);
    }
    for (const auto *file : {&m301, &mh100, &mh703}) {
        TRunData run;
        ASSERT_EQ(ravel.LoadRunFile(WriteScratch("whole.bin", *file), &run, 1), 0);
        ComputeEverything(ravel, run);
    }
    TRunData missing;
    EXPECT_EQ(ravel.LoadRunFile(WriteScratch("x", {}) + ".missing", &missing, 1), 1);

    // Every cut of every format gives a status and reads nothing past the end
    // (an M301 signal section is optional: a cut there keeps what was whole).
    const size_t m301Required = find(m301, "NUM_SIGS");
    for (const auto *file : {&m301, &mh100, &mh703})
        for (size_t n = 0; n < (file == &m301 ? m301Required : file->size()); n += 7) {
            TRunData run;
            const uint16_t status = ravel.LoadRunFile(WriteScratch("cut.bin", cut(*file, n)), &run, 1);
            EXPECT_NE(status & 0xFF, 0) << n;
            ComputeEverything(ravel, run);
            TRunData later;
            later.floatSamplesInFile = true;
            EXPECT_EQ(ravel.LoadRunFile(WriteScratch("cut.bin", cut(*file, n)), &later, 1), status) << n;
        }
}

namespace {

std::vector<uint8_t> Cut(const std::vector<uint8_t> &v, size_t n) { return {v.begin(), v.begin() + n}; }

size_t Find(const std::vector<uint8_t> &v, const std::string &s)
{
    const auto at = std::search(v.begin(), v.end(), s.begin(), s.end());
    EXPECT_NE(at, v.end()) << s;
    return static_cast<size_t>(at - v.begin());
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> TextBytes(const std::string &s) { return {s.begin(), s.end()}; }

// Exactly n bytes of short text lines, none a section line.
std::vector<uint8_t> FillerLines(size_t n)
{
    std::string text;
    while (n - text.size() >= 64)
        text += std::string(62, 'x') + "\r\n";
    const size_t rest = n - text.size();
    if (rest == 1)
        text += "\n";
    else if (rest > 1)
        text += std::string(rest - 2, 'y') + "\r\n";
    return TextBytes(text);
}

// The M301 file with `filler` bytes of text lines between its title line and
// its sections.
std::vector<uint8_t> WithPreamble(const std::vector<uint8_t> &m301, size_t filler)
{
    const size_t sections = Find(m301, "<PARAMETERS>");
    return Join(Join(Cut(m301, sections), FillerLines(filler)),
                std::vector<uint8_t>(m301.begin() + static_cast<std::ptrdiff_t>(sections), m301.end()));
}

// Scratch files that share one modification time, so their date texts compare.
std::string WriteDated(const std::string &name, const std::vector<uint8_t> &bytes)
{
    static const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
    const auto path = WriteScratch(name, bytes);
    std::filesystem::last_write_time(path, stamp);
    return path;
}

// One intact run of each format: the M301 case's, the MH100 run and a sealed
// MH703 (version 4) run.
struct IntactRuns {
    M301Case c;
    std::vector<uint8_t> m301 = M301File(c.run).data;
    std::vector<uint8_t> mh100 = MH100Run().data;
    std::vector<uint8_t> mh703 = Sealed(MH703Run('4'));

    static std::vector<uint8_t> Sealed(Bytes b)
    {
        SealMH703(b);
        return b.data;
    }
};

} // namespace

// The summary of a run comes from its head alone: a file whose channel
// section is garbage or cut short, which the load refuses, gives the texts
// the load gives for the whole file.
TEST_F(LegacyFormats, RunTextsComeFromTheHeadWhateverFollowsIt)
{
    const IntactRuns runs;
    const auto &m301 = runs.m301, &mh100 = runs.mh100, &mh703 = runs.mh703;
    // Longer than the first read of an M301 run, so that read ends inside it.
    const std::vector<uint8_t> garbage(Ravel32::kHeadBytes + 4096, 0xFF);
    const size_t m301Data = Find(m301, "<RUN_DATA>");
    const size_t mh703Texts = 50 + 9 + 11; // "Title 703", "Notes\r\nmore"
    std::vector<uint8_t> mh100Garbage = Cut(mh100, 574);
    mh100Garbage[568] = mh100Garbage[569] = 0xFF; // 65535 blocks
    const auto longM301 = WithPreamble(m301, 300 * 1024);

    struct Case {
        const char *what;
        std::vector<uint8_t> whole, damaged;
    };
    const std::vector<Case> cases = {
        {"M301 ends after its notes", m301, Cut(m301, m301Data)},
        {"M301 run data of garbage", m301, Join(Cut(m301, m301Data + 12), garbage)},
        {"M301 header longer than the first read", longM301, Cut(longM301, Find(longM301, "<RUN_DATA>"))},
        {"MH100 ends after its header", mh100, Cut(mh100, 454)},
        {"MH100 blocks of garbage", mh100, Join(mh100Garbage, garbage)},
        {"MH100 ends inside a block", mh100, Cut(mh100, mh100.size() - 3)},
        {"MH703 ends after its texts", mh703, Cut(mh703, mh703Texts)},
        {"MH703 blocks of garbage", mh703, Join(Cut(mh703, mh703Texts), garbage)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TRunData loaded;
        ASSERT_EQ(ravel.LoadRunFile(WriteDated("whole.run", k.whole), &loaded, 1), 0);
        const std::string damagedPath = WriteDated("damaged.run", k.damaged);
        TRunData refused;
        EXPECT_NE(ravel.LoadRunFile(damagedPath, &refused, 1), 0);

        TRunData summary;
        ASSERT_EQ(Ravel32::ReadRunTexts(damagedPath, &summary), 0);
        EXPECT_EQ(summary.firstLine, loaded.firstLine);
        EXPECT_EQ(summary.title, loaded.title);
        EXPECT_EQ(summary.notes, loaded.notes);
        EXPECT_EQ(summary.headerCode, loaded.headerCode);
        EXPECT_EQ(summary.headerNumber, loaded.headerNumber);
        EXPECT_EQ(summary.modifiedTime, loaded.modifiedTime);
        EXPECT_EQ(summary.dateText, loaded.dateText);
        EXPECT_FALSE(summary.dateText.empty());
        EXPECT_EQ(summary.path, damagedPath);
        EXPECT_EQ(summary.fileName, "damaged.run");
        EXPECT_EQ(summary.DrumCount() + summary.RPMCount() + summary.IntCount() + summary.FloatCount(), 0u);
        EXPECT_EQ(summary.statusFlags & TRunData::kStatusCrcMismatch, 0u) << "no checksum is taken";
    }
}

// An M301 header cut by the end of the first read, at every byte from its
// parameters to its last note: a line, a number or an exponent cut there is
// read again from a longer prefix, never taken as it stands.
TEST_F(LegacyFormats, AnM301HeaderAcrossTheFirstReadsEndReadsWhole)
{
    M301Run r;
    r.parameters = "2.0e1 5e-1 1234 1.5e0 2.95e+1 77.0 68.0 1.0 0 0.0 2";
    const auto file = M301File(r).data;
    const auto plain = Join(Cut(file, Find(file, "<RUN_DATA>") + 12), std::vector<uint8_t>(2048, 0xFF));
    const size_t from = Find(plain, "<PARAMETERS>");
    const size_t to = Find(plain, "<RUN_DATA>");
    for (size_t at = from; at <= to + 1; ++at) {
        // Filler before the sections puts the byte at `at` at the first read's end.
        const auto bytes = WithPreamble(plain, Ravel32::kHeadBytes - at);
        TRunData run;
        ASSERT_EQ(Ravel32::ReadRunTexts(WriteScratch("across.m301", bytes), &run), 0) << at;
        EXPECT_EQ(run.headerNumber, 1234) << at;
        EXPECT_EQ(run.notes, "First note\r\nSecond") << at;
        EXPECT_FLOAT_EQ(static_cast<float>(run.barometricPressure), 29.5f) << at;
    }
}

namespace {

// The bytes this thread has read from files so far; false where the system
// does not count them.
bool BytesReadByThisThread(uint64_t &bytes)
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    while (io >> key >> bytes)
        if (key == "rchar:")
            return true;
    return false;
}

} // namespace

// A long run's summary costs the same as a short one's: of a run with 16 MB
// of channel data, only its head is read, where the identify phase reads the
// whole file.
TEST_F(LegacyFormats, RunTextsReadOnlyTheHeadOfALongRun)
{
    uint64_t before = 0, after = 0;
    if (!BytesReadByThisThread(before))
        GTEST_SKIP() << "the system does not count the bytes a thread reads";
    constexpr uint64_t kChannelBytes = 16u * 1024 * 1024;
    const IntactRuns runs;
    const auto &m301 = runs.m301;
    struct Case {
        const char *what;
        std::vector<uint8_t> head;
        std::string title;
    };
    const Case cases[] = {
        {"M301", Cut(m301, Find(m301, "<RUN_DATA>") + 12), runs.c.run.title + std::string(24, ' ')},
        {"MH100", Cut(runs.mh100, 574), "Dyno day"},
        {"MH703", Cut(runs.mh703, 50 + 9 + 11), "Title 703"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The channel section: zeros the file system need not store.
        const auto path = WriteScratch("long.run", k.head);
        std::filesystem::resize_file(path, k.head.size() + kChannelBytes);

        ASSERT_TRUE(BytesReadByThisThread(before));
        TRunData summary;
        ASSERT_EQ(Ravel32::ReadRunTexts(path, &summary), 0);
        ASSERT_TRUE(BytesReadByThisThread(after));
        EXPECT_EQ(summary.title, k.title);
        EXPECT_LT(after - before, 1024u * 1024u);

        {
            std::ifstream whole(path, std::ios::binary);
            std::vector<char> bytes(k.head.size() + kChannelBytes);
            whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(BytesReadByThisThread(before));
        EXPECT_GE(before - after, kChannelBytes) << "the count sees a whole read";
        std::filesystem::remove(path);
    }
}

TEST_F(LegacyFormats, RunTextsRefuseWhatTheIdentifyPhaseRefuses)
{
    const IntactRuns runs;
    const auto &m301 = runs.m301, &mh100 = runs.mh100, &mh703 = runs.mh703;
    Bytes hugeTitle = MH703Run('4');
    hugeTitle.PutU32(32, 0xFFFFFFF0u);
    Bytes wrapping = MH703Run('4'); // lengths whose sum wraps 32 bits to 20
    wrapping.PutU32(32, 0x80000000u + 9);
    wrapping.PutU32(36, 0x80000000u + 11);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint16_t status;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, 2},
        {"foreign first line", TextBytes("KVL run container\r\n"), 2},
        {"ends within the first line", Cut(mh100, 5), 2},
        {"M301 parameter missing", Cut(m301, Find(m301, "0 0.0 2")), 4},
        {"M301 ends before its notes", Cut(m301, Find(m301, "<NOTES>")), 4},
        {"MH100 shorter than its header", Cut(mh100, 453), 4},
        {"MH703 shorter than its header", Cut(mh703, 49), 4},
        {"MH703 title length beyond the file", hugeTitle.data, 4},
        {"MH703 notes one byte beyond the file", Cut(mh703, 50 + 9 + 11 - 1), 4},
        {"MH703 text lengths that wrap 32 bits", wrapping.data, 4},
    };
    for (const Case &k : cases) {
        TRunData run;
        EXPECT_EQ(Ravel32::ReadRunTexts(WriteScratch("refused.run", k.bytes), &run), k.status) << k.what;
    }

    TRunData missing;
    EXPECT_EQ(Ravel32::ReadRunTexts(WriteScratch("x", {}) + ".missing", &missing), 1);

    // A run too large to read is refused by its size: the file is sparse.
    const auto large = WriteScratch("large.mh1", mh100);
    std::filesystem::resize_file(large, Ravel32::kMaxFileSize + 1);
    TRunData tooLarge;
    EXPECT_EQ(Ravel32::ReadRunTexts(large, &tooLarge), 1);
    std::filesystem::remove(large);
}

// Data appended to a run used to be read whole, twice, and kept while the run
// was read: an M301 run with 128 MB of zeros behind it took 570 MB. Each
// phase now holds a window of the file at a time: what lies beyond the
// declared data is not held, and not read beyond one window where the format
// stops before it. The run is the intact one's, but for the M301 signals,
// whose floats run to the end of the file: the zeros are samples, at most
// kMaxSignalSamples of each. (An MH70x checksum covers the whole file, an M301
// run without signals takes what follows its weather bytes for the words of
// a signal section: those read to the end.)
TEST_F(LegacyFormats, DataAppendedToARunIsNotHeld)
{
    constexpr uint64_t kAppended = 64u << 20;
    constexpr uint64_t kWindow = LegacyStream::kWindowBytes;
    const IntactRuns runs;
    M301Run plain = runs.c.run;
    plain.signals.clear();
    plain.signalData.clear();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool readsToTheEnd;
    };
    const Case cases[] = {
        {"M301 with signals", runs.m301, false},
        {"M301 without signals", M301File(plain).data, true},
        {"MH100", runs.mh100, false},
        {"MH703", runs.mh703, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TRunData intact;
        ASSERT_EQ(ravel.LoadRunFile(WriteScratch("intact.run", k.bytes), &intact, 1), 0);
        EXPECT_LE(intact.fileBytesHeld, kWindow);
        const auto path = WriteScratch("appended.run", k.bytes);
        std::filesystem::resize_file(path, k.bytes.size() + kAppended); // zeros the file system need not store

        uint64_t before = 0, after = 0;
        const bool counted = BytesReadByThisThread(before);
        TRunData run;
        ASSERT_EQ(ravel.LoadRunFile(path, &run, 1), 0);
        if (counted && BytesReadByThisThread(after) && !k.readsToTheEnd) {
            EXPECT_LT(after - before, 2 * (k.bytes.size() + kWindow) + 64 * 1024) << "each phase reads a window at most";
        }
        EXPECT_LE(run.fileBytesHeld, 2 * kWindow);

        EXPECT_EQ(run.title, intact.title);
        ASSERT_EQ(run.DrumCount(), intact.DrumCount());
        for (uint32_t d = 0; d < run.DrumCount(); ++d)
            EXPECT_EQ(run.drums[d]->rawTicks, intact.drums[d]->rawTicks);
        EXPECT_EQ(run.RPMCount(), intact.RPMCount());
        EXPECT_EQ(run.IntCount(), intact.IntCount());
        ASSERT_EQ(run.FloatCount(), intact.FloatCount());
        const bool signalsToTheEnd = intact.firstLine == "M301\r\n";
        for (uint32_t f = 0; f < run.FloatCount(); ++f) {
            const TFloatData &got = *run.floats[f], &want = *intact.floats[f];
            ASSERT_EQ(got.sampleCount, signalsToTheEnd ? Ravel32::kMaxSignalSamples : want.sampleCount);
            EXPECT_TRUE(std::equal(want.values.begin(), want.values.end(), got.values.begin()));
            EXPECT_EQ(got.values.back(), signalsToTheEnd ? 0.0f : want.values.back());
        }
        EXPECT_EQ(run.statusFlags & TRunData::kStatusCrcMismatch,
                  intact.firstLine.compare(0, 4, "MH70") == 0 ? TRunData::kStatusCrcMismatch : 0u)
            << "the checksum covers the appended bytes";

        TRunData identified;
        EXPECT_EQ(ravel.IdentifyRunFile(path, &identified) & 0xFF, 0);
        EXPECT_LE(identified.fileBytesHeld, 2 * kWindow);
        std::filesystem::remove(path);
    }
}

namespace {

template <class T> bool SameBits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// A float channel of the run as the computations give it.
std::vector<float> FloatChannel(Ravel32 &ravel, const TRunData &run, uint32_t id, uint16_t &status)
{
    std::vector<float> values(run.resampleCount), times(run.resampleCount);
    status = ravel.GetChannel(&run, id, values.data(), times.data(), run.resampleCount);
    values.insert(values.end(), times.begin(), times.end());
    return values;
}

} // namespace

// The open of a long run leaves each float record's samples in the file
// until its channel is built, instead of holding every record (three times
// the file's bytes) at once: the records, the resample step and the channels
// are the whole load's, bit for bit, and a file cut short meanwhile gives a
// record no samples but a status.
TEST_F(LegacyFormats, FloatSamplesLeftInTheFileReadAsTheWholeLoadReadsThem)
{
    const std::vector<FloatSignal> signals = FloatSignals();
    const IntactRuns intact;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"MH100", intact.mh100}, {"MH703", intact.mh703}, {"MH703 signals", FloatSignalsMH703(signals)}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = WriteScratch("floats.mh", k.bytes);
        TRunData whole, later;
        later.floatSamplesInFile = true;
        ASSERT_EQ(ravel.LoadRunFile(path, &whole, 1), 0);
        ASSERT_EQ(ravel.LoadRunFile(path, &later, 1), 0);
        EXPECT_EQ(later.resampleStep, whole.resampleStep);
        EXPECT_EQ(later.resampleCount, whole.resampleCount);
        ASSERT_GT(whole.FloatCount(), 0u);
        ASSERT_EQ(later.FloatCount(), whole.FloatCount());
        for (uint32_t f = 0; f < whole.FloatCount(); ++f) {
            const TFloatData &got = *later.floats[f];
            EXPECT_TRUE(got.samplesInFile && got.values.empty() && got.times.empty()) << f;
            uint16_t status = 0;
            FloatChannel(ravel, later, got.channelId, status);
            EXPECT_EQ(status, 1) << "samples still in the file are no source";
        }
        for (uint32_t f = 0; f < whole.FloatCount(); ++f) {
            const TFloatData &want = *whole.floats[f];
            TFloatData &got = *later.floats[f];
            ASSERT_EQ(ravel.ReadFloatSamples(&later, got), 0) << f;
            EXPECT_EQ(ravel.ReadFloatSamples(&later, got), 0) << "read already";
            EXPECT_FALSE(got.samplesInFile);
            EXPECT_EQ(got.sampleCount, want.sampleCount);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.channelId, want.channelId);
            EXPECT_EQ(got.channelHeader, want.channelHeader);
            EXPECT_TRUE(SameBits(got.values, want.values)) << f;
            EXPECT_TRUE(SameBits(got.times, want.times)) << f;
        }
        for (const auto &record : whole.floats) {
            uint16_t wantStatus = 9, gotStatus = 9;
            const auto want = FloatChannel(ravel, whole, record->channelId, wantStatus);
            const auto got = FloatChannel(ravel, later, record->channelId, gotStatus);
            EXPECT_EQ(gotStatus, 0);
            EXPECT_EQ(wantStatus, 0);
            EXPECT_TRUE(SameBits(got, want)) << record->name;
        }
    }

    // The whole load gives the signals as the blocks store them.
    TRunData whole;
    ASSERT_EQ(ravel.LoadRunFile(WriteScratch("signals.mh7", FloatSignalsMH703(signals)), &whole, 1), 0);
    ASSERT_EQ(whole.FloatCount(), signals.size());
    for (size_t s = 0; s < signals.size(); ++s) {
        const TFloatData &record = *whole.floats[s];
        SCOPED_TRACE(signals[s].name);
        EXPECT_EQ(record.name, "*" + signals[s].name);
        EXPECT_TRUE(SameBits(record.values, signals[s].values));
        ASSERT_EQ(record.times.size(), signals[s].values.size());
        for (size_t i = 0; i < record.times.size(); ++i)
            ASSERT_EQ(record.times[i], signals[s].rateHz != 0.0 ? static_cast<double>(i) / signals[s].rateHz
                                                                : kInvalidSample) << i;
    }
    EXPECT_DOUBLE_EQ(whole.resampleStep, 0.02);
    EXPECT_EQ(whole.resampleCount, 3495u) << "the last Lambda sample, at 69.9 s";

    // Cut short after the load: the last block's samples are gone, the
    // first's are still there.
    const std::vector<FloatSignal> longSignals = LongFloatSignals();
    const std::vector<uint8_t> bytes = FloatSignalsMH703(longSignals);
    const std::string path = WriteScratch("cut-later.mh7", bytes);
    TRunData later;
    later.floatSamplesInFile = true;
    ASSERT_EQ(ravel.LoadRunFile(path, &later, 1), 0);
    std::filesystem::resize_file(path, bytes.size() - 100);
    TFloatData &first = *later.floats.front();
    ASSERT_EQ(ravel.ReadFloatSamples(&later, first), 0);
    EXPECT_TRUE(SameBits(first.values, longSignals.front().values));
    TFloatData &last = *later.floats.back();
    EXPECT_EQ(ravel.ReadFloatSamples(&later, last), Ravel32::kStatusData);
    EXPECT_TRUE(last.samplesInFile && last.values.empty() && last.times.empty());
    uint16_t status = 0;
    FloatChannel(ravel, later, last.channelId, status);
    EXPECT_EQ(status, 1);
    later.Clear();
    EXPECT_EQ(later.floatSource, nullptr) << "the file is let go with the run";
}
