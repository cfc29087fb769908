// The drum's power and torque checked against physics: the simulated dyno's
// drum (its constants file as written) accelerated at a known rate must give
// P = m_eff x a x v plus what its losses take, both in the live computation
// from the timing record and in the recorded run's computation from the tab
// stamps. Units as the channels show them: ft/s, lbf, hp, lb-ft.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/GenericChannel.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DrumConstants.h"
#include "hardware/DynoConfigFile.h"
#include "runs/DeviceLog.h"
#include "simulator/SimulatedDrumNode.h"
#include "tests/runs/RecordedRunFiles.h"

using namespace runtest;

namespace {

// The simulated drum's constants as the program reads them from the file.
DrumConstants StoredSimulatedDrum()
{
    DrumConstants c;
    const auto stored = DynoConfigFile::MakeFileBytes(SimulatedDrumConstants());
    EXPECT_TRUE(c.FromBytes(DynoConfigFile::ToRecordOrder(stored)));
    return c;
}

double Losses(const DrumConstants &c, double v) { return c.lossA * v * v + c.lossB * v + c.lossC; }

} // namespace

TEST(DrumPhysics, TheSimulatedDrumHoldsAnEquivalentMassInSlugs)
{
    const DrumConstants c = StoredSimulatedDrum();
    EXPECT_FLOAT_EQ(c.drumMass, 30.0f);
    EXPECT_FLOAT_EQ(c.circumferenceFt, 7.0686f);
    EXPECT_EQ(c.tabCount, 24);
    EXPECT_FLOAT_EQ(c.secondMass, 0.0f);
}

TEST(DrumPhysics, ALiveTimingRecordOfAKnownAccelerationGivesMassTimesAccelerationTimesSpeed)
{
    // Worked by hand. The drum passes 99.0 ft/s and accelerates at 20 ft/s^2.
    // One revolution (7.0686 ft) from 99.0 ft/s: 99 t + 10 t^2 = 7.0686 gives
    // t0 = 0.0708924 s, ending at 100.41785 ft/s; the next one t1 =
    // 0.0699052 s. In whole microseconds (one count each): 70892 and 69905.
    // s0 = 7.0686 / 0.070892 = 99.70942 ft/s, s1 = 7.0686 / 0.069905 =
    // 101.11723 ft/s, v = 100.41332 ft/s (68.46 mph).
    // Force: 30 x (s1 - s0) / t1 = 604.1875 lbf of inertia, plus the losses
    // 0.0012 v^2 + 0.05 v + 2.0 = 19.1011 lbf: 623.2886 lbf.
    // Power: 623.2886 x 100.41332 / 550 = 113.7936 hp.
    // Physics: m a = 600 lbf, so P = (600 + 19.1011) x 100.41332 / 550 =
    // 113.0326 hp; the record's one-revolution periods read the acceleration
    // (s1 - s0) / t1 = a (t0 + t1) / (2 t1), 0.7 % high at this rate.
    // Torque at 9438.85 rpm (94 rpm per ft/s): F v / (rpm 2 pi / 60) =
    // 63.3188 lb-ft.
    const DrumConstants c = StoredSimulatedDrum();
    DeviceDrum::TimingRecord record;
    record.LatestPeriod = 69905;
    record.PreviousPeriod = 70892;
    const float rpm = 9438.852f;
    const auto out = DeviceDrum::ComputeForces(c, record, 1, 0.0f, 1.0f, rpm);
    EXPECT_NEAR(out.Force, 623.2886, 0.01);
    EXPECT_NEAR(out.Power, 113.7936, 0.002);
    EXPECT_NEAR(out.Torque, 63.3188, 0.002);

    const double v = 100.41332, a = 20.0;
    const double physics = (c.drumMass * a + Losses(c, v)) * v / 550.0;
    EXPECT_NEAR(physics, 113.0326, 0.001);
    EXPECT_NEAR(out.Power / physics, 1.0, 0.01);
    // The correction factor scales all of it.
    const auto corrected = DeviceDrum::ComputeForces(c, record, 1, 0.0f, 0.95f, rpm);
    EXPECT_NEAR(corrected.Power, 0.95 * 113.7936, 0.002);
}

TEST(DrumPhysics, RecordedTabStampsOfAKnownAccelerationGiveMassTimesAccelerationTimesSpeed)
{
    // The drum accelerates at 20 ft/s^2 from 60 ft/s for two seconds; one
    // stamp per tab (24 a revolution) at the microsecond the tab passes.
    const DrumConstants c = StoredSimulatedDrum();
    const double a = 20.0, u = 60.0, tab = c.circumferenceFt / c.tabCount;
    std::vector<uint32_t> ticks;
    double last = 0.0;
    for (int k = 1;; ++k) {
        const double t = (-u + std::sqrt(u * u + 2.0 * a * tab * k)) / a;
        if (t > 2.0)
            break;
        const double at = std::round(t * 1e6);
        ticks.push_back(static_cast<uint32_t>(at - last));
        last = at;
    }
    DrumSetup setup;
    setup.k = c.drumMass;
    setup.l = c.secondMass;
    setup.circumferenceFt = c.circumferenceFt;
    setup.pulses = c.tabCount;
    setup.d1 = c.lossA;
    setup.d2 = c.lossB;
    setup.d3 = c.lossC;
    CraftedRun run;
    const uint16_t d = run.AddModule(8);
    run.SetDrum(d, run.DrumRecord(d, 1, setup));
    run.DrumBuffer(d, 0, Stamps(0, ticks, 0x01000000), 0);
    DeviceLog log;
    ASSERT_EQ(log.Load(&run.file), 0);
    const std::vector<GenericSample> *speed = nullptr, *power = nullptr;
    for (size_t i = 0; i < log.ChannelCount(); ++i) {
        if (log.Channel(i)->Name == "Speed 1")
            speed = &log.Samples(i);
        if (log.Channel(i)->Name == "Power 1")
            power = &log.Samples(i);
    }
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(power, nullptr);
    ASSERT_GT(power->size(), 300u);
    // Each sample against m a v at its mean speed, that of the middle of the
    // revolution it spans: from the tab before its stamp, half a revolution
    // on. One microsecond of stamp resolution scatters single samples by a
    // few hp; the mean lies within the 1 % the revolution windows give away
    // (they read the acceleration over one tab's time at the window's start,
    // longer than the shift of its middle while the drum speeds up).
    auto speedAt = [&](double t) {
        double v = u + a * t;
        for (int k = 0; k < 3; ++k)
            v = u + a * (t - tab / v + 0.5 * c.circumferenceFt / v);
        return v;
    };
    double sum = 0.0;
    for (const GenericSample &p : *power) {
        const double v = speedAt(p.time / 1000.0);
        const double expected = (c.drumMass * a + Losses(c, v)) * v / 550.0;
        EXPECT_NEAR(p.value, expected, 25.0) << p.time;
        sum += p.value / expected;
    }
    EXPECT_NEAR(sum / static_cast<double>(power->size()), 1.0, 0.015);
    // Speed: the mean over the revolution from the sample's time, here the
    // last one before two seconds (100 ft/s at the end).
    const double t = speed->back().time / 1000.0;
    EXPECT_NEAR(t, 2.0 - c.circumferenceFt / 100.0, 0.01);
    EXPECT_NEAR(speed->back().value, speedAt(t), 0.02);
}
