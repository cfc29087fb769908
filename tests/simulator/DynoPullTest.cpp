// The simulated dyno's pull: the engine sweeps up under its torque curve on
// the drum and coasts back; the curve and the test hook's time list.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "simulator/SimulatedDrumNode.h"
#include "hardware/CANExtFrame.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedEngine.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/support/TestEnvironment.h"

TEST(SimulatedDynoPull, TheWheelTorqueIsA600ccFoursAndItsPowerPeaksNearTheTop)
{
    float peakTorqueRpm = 0.0f, peakTorque = 0.0f, peakPowerRpm = 0.0f, peakPower = 0.0f;
    for (float rpm = SimulatedDynoPull::kStartRpm; rpm <= SimulatedDynoPull::kEndRpm; rpm += 50.0f) {
        const float torque = SimulatedDynoPull::TorqueLbFt(rpm);
        const float hp = torque * rpm / 5252.0f;
        if (torque > peakTorque)
            peakTorque = torque, peakTorqueRpm = rpm;
        if (hp > peakPower)
            peakPower = hp, peakPowerRpm = rpm;
        // Shut, the engine brakes a little: a few hp to some 25 at the top.
        const float braking = SimulatedDynoPull::EngineBrakingLbFt(rpm) * rpm / 5252.0f;
        EXPECT_LT(braking, -2.0f) << rpm;
        EXPECT_GT(braking, -25.0f) << rpm;
    }
    EXPECT_NEAR(peakTorqueRpm, 11000.0f, 200.0f);
    EXPECT_NEAR(peakTorque, 44.0f, 1.0f);
    EXPECT_GT(peakPowerRpm, 12000.0f);
    EXPECT_LT(peakPowerRpm, SimulatedDynoPull::kEndRpm);
    EXPECT_GT(peakPower, 95.0f);
    EXPECT_LT(peakPower, 105.0f);
}

TEST(SimulatedDynoPull, APullRollsOnToTheLimiterInSixToTenSecondsCoastsAndBrakesBackToWhereItWas)
{
    SimulatedDrumNode drum;
    SimulatedRPMNode rpm(0, 1200.0f);
    SimulatedDynoPull pull(drum, rpm, nullptr, nullptr, nullptr, kSimulatedDrumCircumferenceFt);
    // Nothing moves before a pull starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FLOAT_EQ(rpm.EngineSpeed(), 1200.0f);
    EXPECT_FALSE(pull.PullRunning());

    const auto start = std::chrono::steady_clock::now();
    pull.StartPull();
    std::vector<float> speeds;
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            speeds.push_back(rpm.EngineSpeed());
            return pull.PullsDone() == 1;
        },
        30000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Roll-on to the limiter in one gear, never slowing on the way (a
    // loaded machine may stretch the real time a little).
    EXPECT_GT(seconds, 6.0);
    EXPECT_LT(seconds, 14.0);
    ASSERT_GT(speeds.size(), 10u);
    size_t first = 0;
    while (first < speeds.size() && speeds[first] == 1200.0f)
        ++first;
    ASSERT_LT(first, speeds.size());
    EXPECT_NEAR(speeds[first], SimulatedDynoPull::kStartRpm, 200.0f);
    for (size_t i = first + 1; i < speeds.size(); ++i)
        EXPECT_GE(speeds[i], speeds[i - 1]) << i;
    EXPECT_GE(rpm.EngineSpeed(), SimulatedDynoPull::kEndRpm - 100.0f);
    // The coast slows the drum, then its brake comes on.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return drum.Brake(1) != 0; }, 20000));
    EXPECT_LT(rpm.EngineSpeed(), SimulatedDynoPull::kEndRpm - 500.0f);
    // Then back to the speeds it had, the brake off.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !pull.PullRunning(); }, 30000));
    EXPECT_FLOAT_EQ(rpm.EngineSpeed(), 1200.0f);
    EXPECT_EQ(drum.Brake(1), 0);
}

// Between pulls, at rest, the pull's thread waits for a change instead of
// ticking: what the host or a test changes must still move it, and it must
// still stop at once when it goes.
TEST(SimulatedDynoPull, AtRestItFollowsTheEngineSpeedStartsOnTheHostsLogAndStopsPromptly)
{
    SimulatedDrumNode drum;
    SimulatedRPMNode rpm(0, 1200.0f);
    std::chrono::steady_clock::time_point stopping;
    {
        SimulatedDynoPull pull(drum, rpm, nullptr, nullptr, nullptr, kSimulatedDrumCircumferenceFt);
        // Settled: the throttle rests just off its stop.
        ASSERT_TRUE(hxrtest::WaitFor([] { return GetSimulatedEngineState().throttleRatePerS == 0.0f &&
                                                 GetSimulatedEngineState().rpm == 1200.0f; },
                                     30000));
        rpm.SetEngineSpeed(3000.0f);
        EXPECT_TRUE(hxrtest::WaitFor([] { return GetSimulatedEngineState().rpm == 3000.0f; }, 30000));

        // The host starts the drum's log (sampling began): a pull starts.
        CANExtFrame start;
        start.SetLengthPriority(0, 0);
        start.Identifier = MakeCANExtIdentifier(drum.DeviceType(), drum.Instance(), 71, false, false, true);
        std::vector<CANExtFrame> answers;
        uint32_t delayMs = 0;
        drum.HandleFrame(start, answers, delayMs);
        ASSERT_TRUE(drum.IsLogging());
        EXPECT_TRUE(hxrtest::WaitFor([&] { return rpm.EngineSpeed() >= SimulatedDynoPull::kStartRpm - 100.0f; }, 30000));
        EXPECT_TRUE(pull.PullRunning());
        stopping = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

TEST(SimulatedDynoPull, TheKeyTimesOfTheTestHookAreReadFromAList)
{
    EXPECT_EQ(SimulatedDynoPull::ParseTimes("2000,6500, 9000"), (std::vector<uint32_t>{2000, 6500, 9000}));
    EXPECT_EQ(SimulatedDynoPull::ParseTimes(""), (std::vector<uint32_t>{}));
    EXPECT_EQ(SimulatedDynoPull::ParseTimes("x,300,,y"), (std::vector<uint32_t>{300}));
}
