/*
 * Checks the channels Ravel32 computes from a run against values worked out by hand. The
 * LegacyChannels fixture holds a drum under constant acceleration and an engine geared to it, so
 * speed, force, power and torque have closed forms at each grid time. The coast-down tests use a
 * second kind of drum whose speeds and accelerations are written in directly, a rise followed by a
 * fall. The last test smooths plain arrays and needs no run. Throughout, minus infinity marks a
 * sample without a value.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/UnitsManager.h"
#include "runs/legacy/Numerics.h"
#include "runs/legacy/Ravel32.h"
#include "tests/support/FakeCore.h"

namespace {

constexpr double kAccel = 10.0;     // ft/s^2
constexpr double kTickFeet = 0.25;  // drum travel per tick and per speed interval
constexpr double kGear = 60.0;      // rev/min per ft/s
constexpr double kMass = 20.0 + 1.5; // inertia + added inertia
// Highest power first: the factors of v squared and v, then the constant.
const std::vector<double> kLoss = {0.001, 0.02, 3.0};

// A drum accelerating at a constant rate from rest: tick i comes when the
// drum has turned i x 0.25 ft, t = sqrt(2 x / a). Over each tick interval the
// mean speed is the speed at the interval's middle, so the speeds and the
// slopes between them are exact.
void AddConstantAccelerationDrum(TRunData &run, uint32_t ticks)
{
    TDrumData &d = *run.drums[run.AddDrum(ticks)];
    d.tickPeriod = 1e-6;
    d.distancePerSpeedInterval = static_cast<float>(kTickFeet);
    d.inertia = 20.0f;
    d.addedInertia = 1.5f;
    d.ticksPerSpeedInterval = 1;
    d.lossCoefficients = kLoss;
    // For example, tick 80 comes after 20 ft, at sqrt(2 x 20 / 10) = 2 s.
    for (uint32_t i = 0; i < ticks; ++i)
        d.tickTime[i] = std::sqrt(2.0 * i * kTickFeet / kAccel);
    // Has to come last, since it works out the speeds from the tick times and the drum constants
    // set above.
    Ravel32::SpeedFromTicks(d, 1, false);
}

// Engine speed kGear x drum speed, every 10 ms.
void AddEngine(TRunData &run, double duration)
{
    // The extra sample puts a mark at both ends: 6 s gives 601 samples, the last one at 6.0 s.
    const uint32_t n = static_cast<uint32_t>(duration / 0.01) + 1;
    TRPMData &e = *run.rpm[run.AddRPM(n)];
    for (uint32_t i = 0; i < n; ++i) {
        e.time[i] = i * 0.01;
        e.engineSpeed[i] = kGear * kAccel * e.time[i];
    }
}

// The drag force at speed v; at 20 ft/s it is 0.4 + 0.4 + 3 = 3.8.
double Loss(double v) { return kLoss[0] * v * v + kLoss[1] * v + kLoss[2]; }

class LegacyChannels : public testing::Test {
protected:
    void SetUp() override
    {
        AddConstantAccelerationDrum(run, 720); // 180 ft, 6 s
        AddEngine(run, 6.0);
        run.resampleStep = 0.02;
        // The last grid point is 289 x 0.02 = 5.78 s, which stays inside both the drum's and the
        // engine's data.
        run.resampleCount = 290;
    }
    std::vector<float> values = std::vector<float>(290), times = std::vector<float>(290);
    // Each call overwrites values and times, so a test that compares two channels needs separate
    // arrays for one of them.
    uint16_t Get(uint32_t code) { return ravel.GetChannel(&run, code, values.data(), times.data(), 290); }

    // Declared before ravel, which keeps company with its address, so that core is built first and
    // destroyed last.
    FakeCore core;
    Ravel32 ravel{&core};
    TRunData run;
};

} // namespace

TEST_F(LegacyChannels, ConstantAccelerationGivesTheClosedFormValues)
{
    ASSERT_EQ(Get(2), 0);
    for (uint32_t i = 20; i < 290; ++i) {
        const double t = i * 0.02;
        EXPECT_NEAR(values[i], kAccel * t, 1e-3) << "speed at " << t;
        EXPECT_FLOAT_EQ(times[i], static_cast<float>(t));
    }
    // Time 0 lies before the first speed, which belongs to the middle of the first tick interval,
    // at about 0.11 s.
    EXPECT_EQ(values[0], -INFINITY);

    ASSERT_EQ(Get(11), 0);
    for (uint32_t i = 20; i < 290; ++i) {
        const double t = i * 0.02;
        // The count of whole speed intervals lags the true travel by at most an interval.
        EXPECT_NEAR(values[i], 0.5 * kAccel * t * t, kTickFeet) << "distance at " << t;
    }

    // Force is mass times acceleration plus drag: at 2 s, 21.5 x 10 + 3.8 = 218.8.
    ASSERT_EQ(Get(31), 0);
    for (uint32_t i = 20; i < 290; ++i)
        EXPECT_NEAR(values[i], kMass * kAccel + Loss(kAccel * i * 0.02), 1e-2) << "force";

    // Horsepower is force times speed over 550: at 2 s, 218.8 x 20 / 550 is about 7.96.
    ASSERT_EQ(Get(13), 0);
    std::vector<float> drumPower(290), drumTimes(290);
    ASSERT_EQ(ravel.GetChannel(&run, 12, drumPower.data(), drumTimes.data(), 290), 0);
    for (uint32_t i = 20; i < 290; ++i) {
        const double v = kAccel * i * 0.02;
        EXPECT_NEAR(values[i], v * (kMass * kAccel + Loss(v)) / 550.0, 1e-3) << "power at " << v;
        EXPECT_EQ(values[i], drumPower[i]) << "one drum: the sum is the drum";
    }

    ASSERT_EQ(Get(20), 0);
    std::vector<float> torque(290), torqueTimes(290);
    ASSERT_EQ(ravel.GetChannel(&run, 21, torque.data(), torqueTimes.data(), 290), 0);
    for (uint32_t i = 20; i < 289; ++i) {
        const double v = kAccel * i * 0.02;
        // Torque is power over angular speed. Both grow with v, so v cancels and leaves force x 60
        // / (gear x 2 pi), about 34.8 at 2 s.
        const double expected = (kMass * kAccel + Loss(v)) * 60.0 / (kGear * 2.0 * std::numbers::pi);
        EXPECT_NEAR(values[i], expected, 1e-3) << "drum torque at " << v;
        EXPECT_NEAR(torque[i], expected, 1e-3) << "torque at " << v;
    }

    ASSERT_EQ(Get(3), 0);
    EXPECT_NEAR(values[100], kGear * kAccel * 2.0 * 0.001, 1e-4) << "thousands of rev/min";
}

TEST_F(LegacyChannels, CorrectionFactorScalesPositiveForce)
{
    run.correctionFactor = 1.1;
    ASSERT_EQ(Get(30), 0);
    EXPECT_NEAR(values[100], (kMass * kAccel + Loss(20.0)) * 1.1, 1e-2);
}

TEST_F(LegacyChannels, GearRatioInTheDisplayUnitOfSpeed)
{
    ASSERT_EQ(Get(5), 0);
    for (uint32_t i = 20; i < 289; ++i)
        EXPECT_NEAR(values[i], kGear, 1e-3) << "no units: rev/min per ft/s";
    EXPECT_EQ(values[0], -INFINITY) << "speed at or below 0.1 ft/s";

    UnitsManager units;
    units.LoadUnits();
    core.units = &units;
    units.FindGroup(UnitsManager::MakeUnitId(9, 5))->SetDisplayUnit(7); // mph
    ASSERT_EQ(Get(5), 0);
    // One ft/s is 0.3048 / 0.44704 = 0.682 mph, so 60 rev/min per ft/s becomes 88 per mph.
    EXPECT_NEAR(values[100], kGear / (0.3048 / 0.44704), 1e-3);

    core.initialised = false; // the lock is refused: ft/s
    ASSERT_EQ(Get(5), 0);
    EXPECT_NEAR(values[100], kGear, 1e-3);
}

TEST_F(LegacyChannels, MissingSourcesAndSimpleCodes)
{
    // The 7s are a sentinel that shows whether a call wrote to the arrays.
    std::vector<float> v(3, 7.0f), t(3, 7.0f);
    run.resampleStep = 0.04;
    ASSERT_EQ(ravel.GetChannel(&run, 1, v.data(), t.data(), 3), 0);
    EXPECT_EQ(v, (std::vector<float>{0.0f, 0.04f, 0.08f}));
    EXPECT_EQ(t, v);

    std::fill(v.begin(), v.end(), 7.0f);
    // The upper 16 bits of the code select the drum, counted from 0, so this asks for the second
    // one.
    EXPECT_EQ(ravel.GetChannel(&run, 2 | (1u << 16), v.data(), t.data(), 3), 1) << "no second drum";
    EXPECT_EQ(v[0], 7.0f) << "nothing written";
    EXPECT_EQ(ravel.GetChannel(&run, 4, v.data(), t.data(), 3), 1) << "no air/fuel channel";
    // An unknown code and a null run both return 0, unlike a known channel whose source is
    // missing, which returns 1.
    EXPECT_EQ(ravel.GetChannel(&run, 99, v.data(), t.data(), 3), 0);
    EXPECT_EQ(ravel.GetChannel(nullptr, 2, v.data(), t.data(), 3), 0);
    run.rpm.clear();
    EXPECT_EQ(ravel.GetChannel(&run, 21, v.data(), t.data(), 3), 1);
    EXPECT_EQ(ravel.GetChannel(&run, 25, v.data(), t.data(), 3), 0);
    EXPECT_EQ(v[1], -INFINITY);
}

TEST_F(LegacyChannels, AirFuelPrefersType260AndShiftsItsTimes)
{
    // Type 1028 is added first and filled with 99, so taking the first air/fuel channel found
    // would show up in the values.
    for (int32_t type : {1028, 260}) {
        TIntData &c = *run.ints[run.AddInt(100)];
        c.typeCode = type;
        for (uint32_t i = 0; i < 100; ++i) {
            c.times[i] = i * 0.1;
            c.values[i] = type == 260 ? 12.0 + 0.01 * i : 99.0;
        }
    }
    ASSERT_EQ(Get(4), 0);
    EXPECT_FLOAT_EQ(times[50], static_cast<float>(50 * 0.02 + 0.175));
    // The shift applies to the lookup too: grid time 1.0 s reads the source at 1.175 s, between
    // samples 11 and 12, which gives 12.1175.
    EXPECT_NEAR(values[50], 12.0 + 0.01 * (1.175 / 0.1), 1e-5);
}

TEST_F(LegacyChannels, FloatChannelsByTheirId)
{
    TFloatData &f = *run.floats[run.AddFloat(10)];
    f.channelId = 0x8003;
    for (uint32_t i = 0; i < 10; ++i) {
        f.times[i] = i * 0.5;
        f.values[i] = static_cast<float>(2.0 * i);
    }
    ASSERT_EQ(Get(0x8003), 0);
    EXPECT_FLOAT_EQ(values[100], 8.0f); // t = 2 s
    // No value here, although the source has a sample at exactly time 0.
    EXPECT_EQ(values[0], -INFINITY);
    EXPECT_EQ(Get(0x8004), 1);
}

namespace {

// Speeds and accelerations on a regular 20 ms grid: a rise of riseSpeed
// ft/s over riseSamples, then a fall of fallSamples at -5 ft/s^2.
void AddSampledDrum(TRunData &run, uint32_t riseSamples, double riseSpeed, uint32_t fallSamples)
{
    // The two extra samples also fall, so a fall of 0 still ends in two decelerating samples and a
    // fall of 5 in seven.
    const uint32_t n = riseSamples + fallSamples + 2;
    TDrumData &d = *run.drums[run.AddDrum(n)];
    d.inertia = 20.0f;
    d.distancePerSpeedInterval = 1.0f;
    // With no drag, force is inertia times acceleration alone, which keeps the expected powers
    // simple.
    d.lossCoefficients = {0.0, 0.0, 0.0};
    double v = 1.0;
    for (uint32_t i = 0; i < n; ++i) {
        d.tickTime[i] = d.speedTime[i] = i * 0.02;
        d.speed[i] = v;
        // For example, 60 ft/s over 200 samples of 0.02 s is 15 ft/s^2.
        const double slope = i < riseSamples ? riseSpeed / riseSamples / 0.02 : -5.0;
        d.acceleration[i] = slope;
        v += slope * 0.02;
    }
}

} // namespace

TEST(LegacyCoastDown, FoundOnlyAfterALongEnoughDeceleration)
{
    FakeCore core;
    Ravel32 ravel{&core};
    struct Case {
        const char *what;
        uint32_t fall;
        bool expected;
    };
    for (const Case &c : {Case{"accelerates only", 0, false}, Case{"five decelerating samples", 5, false},
                          Case{"a coast-down", 100, true}}) {
        TRunData run;
        AddSampledDrum(run, 200, 60.0, c.fall);
        EXPECT_EQ(ravel.HasCoastDown(&run), c.expected) << c.what;
    }
    TRunData flagged;
    AddSampledDrum(flagged, 200, 60.0, 100);
    // The same drum counted as a coast-down in the loop above; the flag alone turns the answer to
    // false.
    flagged.engineInertiaFlag = 1;
    EXPECT_FALSE(ravel.HasCoastDown(&flagged));
}

TEST(LegacyCoastDown, ClutchPowerAddsTheCoastDownLosses)
{
    FakeCore core;
    Ravel32 ravel{&core};
    TRunData run;
    // 4 s up to 40 ft/s at 10 ft/s^2, then coasting down at -5 ft/s^2.
    AddSampledDrum(run, 200, 40.0, 300);
    run.resampleStep = 0.02;
    run.resampleCount = 495;
    std::vector<float> power(495), clutch(495), times(495);
    ASSERT_EQ(ravel.GetChannel(&run, 13, power.data(), times.data(), 495), 0);
    ASSERT_EQ(ravel.GetChannel(&run, 16, clutch.data(), times.data(), 495), 0);
    int corrected = 0;
    for (uint32_t i = 0; i < 495; ++i) {
        if (!std::isfinite(clutch[i]))
            continue;
        ASSERT_TRUE(power[i] > 0.0f) << "only positive samples are corrected, at " << i;
        // Coasting needs -5 ft/s^2 x 20 slugs: that loss comes back on top.
        const double v = power[i] * 550.0 / (20.0 * 10.0);
        // The fall starts at 41 ft/s and loses 0.1 per sample, ending near 10.9, so 12 leaves a
        // small margin.
        if (v < 12.0)
            continue; // below the coast-down's lowest speed the fitted table answers
        // At 20 ft/s the drum power is 200 x 20 / 550 = 7.27 and the loss 100 x 20 / 550 = 3.64,
        // so the clutch value is about 10.91.
        EXPECT_NEAR(clutch[i], power[i] + v * 20.0 * 5.0 / 550.0, 0.02) << i;
        ++corrected;
    }
    // Guards against the loop passing because it skipped its samples.
    EXPECT_GT(corrected, 100);
    EXPECT_TRUE(std::isinf(clutch[300]) && clutch[300] < 0) << "the coast-down itself is no clutch value";

    // A coast-down too short to fit leaves the sums as they were and says so.
    TRunData shortRun;
    AddSampledDrum(shortRun, 200, 40.0, 8);
    shortRun.resampleStep = 0.02;
    std::vector<float> y(205), t(205), plain(205);
    ASSERT_EQ(ravel.GetChannel(&shortRun, 13, plain.data(), t.data(), 205), 0);
    EXPECT_EQ(ravel.GetChannel(&shortRun, 16, y.data(), t.data(), 205), Ravel32::kStatusNumerical);
    // Comparing whole vectors works here because minus infinity equals itself, which NaN would
    // not.
    EXPECT_EQ(y, plain);
}

TEST(LegacySmoothing, SmoothsRunsOfFiniteSamples)
{
    Ravel32 ravel{nullptr};
    std::vector<float> one = {-INFINITY, 5.0f, 6.0f, -INFINITY};
    EXPECT_EQ(ravel.SmoothChannel(one.data(), 4, 1), 0);
    EXPECT_EQ(one[2], 6.0f) << "a run of one sample is shorter than the window";

    std::vector<float> values(102);
    for (int i = 0; i < 102; ++i)
        values[i] = static_cast<float>(i) + ((i % 2) ? 3.0f : -3.0f);
    const auto before = values;
    EXPECT_EQ(ravel.SmoothChannel(values.data(), 102, 1), 0);
    EXPECT_EQ(values[0], before[0]);
    EXPECT_EQ(values[101], before[101]);
    // The ripple is gone inside the run; a straight line stays.
    std::vector<float> reference(128, 0.0f);
    // The 100 inner samples go to the front of a 128-element buffer, a power of two, with zeros
    // behind them. The results must then match exactly, not just closely.
    std::copy(before.begin() + 1, before.begin() + 101, reference.begin());
    fft_smooth(reference, 100, 1.8f);
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(values[i], reference[i - 1]) << i;
    // Samples near the ends are left out of this looser check against the straight line.
    for (int i = 10; i < 90; ++i)
        EXPECT_NEAR(values[i], i, 1.0) << i;

    std::vector<float> longRun(17000, 1.0f);
    // A run that is too long is refused with its own status, and its samples stay as they were.
    EXPECT_EQ(ravel.SmoothChannel(longRun.data(), 17000, 2), Ravel32::kStatusTooLongToSmooth);
    EXPECT_EQ(longRun[500], 1.0f);
    EXPECT_EQ(ravel.SmoothChannel(values.data(), 102, 0), 0);
}
