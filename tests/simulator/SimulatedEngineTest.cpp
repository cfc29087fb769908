// The simulated fuel devices' streamed values: coded per channel as the
// devices code them, so that the hosts' own decoding gives back what the
// simulated engine does; and what that engine shows in a pull.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/KR5LiveStream.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedEngine.h"

TEST(SimulatedEngine, EveryStreamedValueTypeDecodesBackToTheShownValue)
{
    int checked = 0;
    for (uint8_t device : {KR5Map::kDeviceRLX, KR5Map::kDeviceKR5}) {
        for (uint16_t id = 0; id < 256; ++id) {
            const uint16_t type = GetChannelValueType(id, device);
            if (GetRawValueSize(type) == 0)
                continue;
            const double resolution = std::pow(10.0, -GetDecimalExponent(type));
            for (double shown : {0.0, resolution, 100.0 * resolution}) {
                const std::vector<uint8_t> raw = EncodeSimulatedValue(type, shown, 1.0);
                ASSERT_EQ(raw.size(), GetRawValueSize(type)) << id;
                double decoded = 0.0;
                ASSERT_EQ(DecodeKR5FrameValues(raw.data(), static_cast<uint32_t>(raw.size()), &type, 1, &decoded), 1);
                EXPECT_NEAR(decoded, shown, resolution * 0.5 + 1e-9) << int(device) << " id " << id;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
    // A value beyond the element's range is held at its limit.
    const uint16_t u8 = kElementU8;
    EXPECT_EQ(EncodeSimulatedValue(u8, 300.0, 1.0), std::vector<uint8_t>{255});
    EXPECT_EQ(EncodeSimulatedValue(u8, -3.0, 1.0), std::vector<uint8_t>{0});
}

TEST(SimulatedEngine, TheControllersFactorsGiveBackTheShownValueThroughTheHostsScaling)
{
    // The controller's host multiplies what it decodes by the catalogue's
    // factor: the throttle in counts of 0.392 %, the pulse width in counts
    // of 13.9 microseconds, the lambda in thousandths.
    // Codes with the device ids the simulated controller lists them under.
    struct Case {
        uint32_t code;
        uint8_t id;
        double shown;
    };
    for (const Case &c : {Case{10, 10, 87.0}, Case{33, 164, 6.25}, Case{25, 67, 0.872}, Case{7, 8, 4.1}}) {
        const uint16_t type = GetChannelValueType(c.id, KR5Map::kDeviceRLX);
        const double factor = GetChannelValueFactor(c.code);
        const std::vector<uint8_t> raw = EncodeSimulatedValue(type, c.shown, factor);
        double decoded = 0.0;
        ASSERT_EQ(DecodeKR5FrameValues(raw.data(), static_cast<uint32_t>(raw.size()), &type, 1, &decoded), 1) << c.code;
        EXPECT_NEAR(decoded * factor, c.shown, factor * std::pow(10.0, -GetDecimalExponent(type))) << c.code;
    }
}

TEST(SimulatedEngine, APullsStateGivesChannelValuesInsideTheirRanges)
{
    SimulatedEngineState wide;
    wide.rpm = 14000.0f;
    wide.throttlePercent = 100.0f;
    wide.mapKpa = 100.0f;
    wide.lambda = 0.87f;
    SimulatedEngineState idle;
    for (const SimulatedEngineState &s : {wide, idle}) {
        EXPECT_NEAR(SimulatedChannelValue(11, s, 12.0), s.rpm, 1e-3);
        EXPECT_NEAR(SimulatedChannelValue(0xF00007, s, 12.0), s.rpm, 1e-3);
        EXPECT_NEAR(SimulatedChannelValue(10, s, 12.0), s.throttlePercent, 1e-3);
        EXPECT_NEAR(SimulatedChannelValue(31, s, 12.0), 12.0, 1e-9); // run time, seconds
        for (uint32_t code : {1u, 2u, 25u}) {
            double low = 0.0, high = 0.0;
            ASSERT_TRUE(GetChannelAllowedRange(code, low, high));
            const double v = SimulatedChannelValue(code, s, 12.0);
            EXPECT_GE(v, low) << code;
            EXPECT_LE(v, high) << code;
        }
        const double mapVolts = SimulatedChannelValue(7, s, 12.0);
        EXPECT_GT(mapVolts, 0.5);
        EXPECT_LT(mapVolts, 4.6);
    }
}

TEST(SimulatedEngine, TheTuningModulesRoadSpeedIsTheDrumsSpeedAndItsTicksReadItThroughTheScalar)
{
    // The road speed the tuning module reports is the drum's in the pull's
    // gear (94 rpm per ft/s, 1 km/h = 0.911344 ft/s); its speed sensor's
    // ticks give that speed back through the module's own scalar, and the
    // gear ratio times the speed is the engine speed.
    for (const float rpm : {900.0f, SimulatedDynoPull::kStartRpm, SimulatedDynoPull::kEndRpm}) {
        SCOPED_TRACE(rpm);
        SimulatedEngineState s;
        s.rpm = rpm;
        const double kmh = SimulatedChannelValue(0xF00008, s, 1.0);
        EXPECT_NEAR(kmh * 0.911344, rpm / SimulatedDynoPull::kRpmPerFtS, 0.01);
        const double ticks = SimulatedChannelValue(0xF0002B, s, 1.0);
        ASSERT_GT(ticks, 0.0);
        EXPECT_NEAR(259200000000.0 / (kSimulatedSpeedScalar * ticks), kmh, 0.01);
        EXPECT_NEAR(SimulatedChannelValue(0xF00009, s, 1.0) * kmh, rpm, 0.5);
    }
    // The wheel standing gives no pulses: no ticks and no ratio.
    SimulatedEngineState stopped;
    stopped.rpm = 0.0f;
    EXPECT_EQ(SimulatedChannelValue(0xF00008, stopped, 1.0), 0.0);
    EXPECT_EQ(SimulatedChannelValue(0xF0002B, stopped, 1.0), 0.0);
    EXPECT_EQ(SimulatedChannelValue(0xF00009, stopped, 1.0), 0.0);
}
