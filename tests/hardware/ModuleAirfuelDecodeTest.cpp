// The air/fuel device's decoding of raw sensor words into voltage, lambda and
// air/fuel ratio, and its fuel block; no device needed.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/DeviceAirfuel.h"

namespace {

using Group = DeviceAirfuel::SensorGroup;

constexpr float kGasoline = 14.7f;

} // namespace

TEST(AirfuelDecode, LambdaAndRatioForRawReadings)
{
    struct Case {
        uint16_t word;
        uint32_t fullScale;
        float lambda, ratio;
    };
    // Lambda = k0 + k1 x + ... + k5 x^5 of x = word / full scale, worked out
    // in single precision; ratio = lambda x 14.7.
    const Case cases[] = {
        {512, 1024, 0.9344571f, 13.736520f},  // half scale
        {1024, 1024, 3.0250006f, 44.467506f}, // full scale
        {300, 1000, 0.8411213f, 12.364483f},
        {0, 1023, 0.6803505f, 10.001152f},    // no signal: k0
        {700, 0, 0.6803505f, 10.001152f},     // no full-scale count: x is 0
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(DeviceAirfuel::Lambda(c.word, c.fullScale), c.lambda, 2e-6) << c.word << "/" << c.fullScale;
        const uint16_t words[4] = {0, 0, c.word, 0};
        const Group g = DeviceAirfuel::DecodeSensor(true, words, c.fullScale, 50, kGasoline);
        EXPECT_NEAR(g.Lambda, c.lambda, 2e-6);
        EXPECT_NEAR(g.Ratio, c.ratio, 2e-5) << c.word << "/" << c.fullScale;
    }
}

TEST(AirfuelDecode, SensorsCarryLambdaAndTemperatureInOppositeWords)
{
    // w2 = 0, w3 = half scale; 5.0 V upper reference.
    const uint16_t words[4] = {256, 768, 0, 512};
    const Group sensor2 = DeviceAirfuel::DecodeSensor(false, words, 1024, 50, kGasoline);
    EXPECT_FLOAT_EQ(sensor2.TempVoltage, 0.0f);
    EXPECT_NEAR(sensor2.Lambda, 0.9344571f, 2e-6);

    const Group sensor1 = DeviceAirfuel::DecodeSensor(true, words, 1024, 50, kGasoline);
    EXPECT_FLOAT_EQ(sensor1.Lambda, 0.6803505f);
    EXPECT_FLOAT_EQ(sensor1.TempVoltage, 2.5f); // half the reference

    // Words 0 and 1 become voltages in both.
    EXPECT_FLOAT_EQ(sensor1.VoltageWord0, 1.25f);
    EXPECT_FLOAT_EQ(sensor1.VoltageWord1, 3.75f);
    EXPECT_FLOAT_EQ(sensor2.VoltageWord0, 1.25f);
}

TEST(AirfuelDecode, NoFullScaleCountGivesZeroVoltsAndLambdaK0)
{
    const uint16_t words[4] = {100, 200, 300, 400};
    const Group g = DeviceAirfuel::DecodeSensor(true, words, 0, 50, kGasoline);
    EXPECT_FLOAT_EQ(g.VoltageWord0, 0.0f);
    EXPECT_FLOAT_EQ(g.VoltageWord1, 0.0f);
    EXPECT_FLOAT_EQ(g.TempVoltage, 0.0f);
    EXPECT_FLOAT_EQ(g.Lambda, 0.6803505f);
}

TEST(AirfuelDecode, FuelBlockLayout)
{
    DeviceAirfuel::AirfuelFuelBlock block;
    block.LogResolution = 2;
    const std::vector<uint8_t> bytes = block.Write();
    ASSERT_EQ(bytes.size(), 128u);
    std::vector<uint8_t> expected(128, 0);
    // 14.7f is 0x416B3333.
    expected[0] = 0x33;
    expected[1] = 0x33;
    expected[2] = 0x6B;
    expected[3] = 0x41;
    std::memcpy(&expected[4], "Gasoline", 8);
    expected[68] = 2;
    EXPECT_EQ(bytes, expected);
}

TEST(AirfuelDecode, UnknownItemsAndUnreadGroups)
{
    DeviceAirfuel device; // no gateway
    float value = 0.0f;
    uint32_t time = 0;
    EXPECT_EQ(device.ReadValue(0), 22);
    EXPECT_EQ(device.ReadValue(7), 22);
    EXPECT_EQ(device.ReadValue(1), 18);
    EXPECT_EQ(device.GetValue(7, &value), 22);
    EXPECT_EQ(device.GetValue(1, nullptr), 64);
    EXPECT_EQ(device.GetValue(1, &value), 66);
    EXPECT_EQ(device.GetValueTime(6, &time), 66);
    EXPECT_EQ(device.SetChannelRate(6, 10), 26);
    EXPECT_EQ(device.ReadChannelConfig(6), 26);
    EXPECT_EQ(device.DownloadLog(6), 26);
    EXPECT_EQ(device.Open(nullptr), 64);
    EXPECT_FALSE(device.IsOpen());
}

TEST(AirfuelDecode, UnknownResolutionModeChangesNothing)
{
    DeviceAirfuel device;
    EXPECT_EQ(device.SetLogResolution(3), 26);
    EXPECT_EQ(device.FuelBlock().LogResolution, 0);
    for (uint8_t i = 0; i < DeviceAirfuel::kLogChannels; ++i)
        EXPECT_EQ(device.LogConfig(i).Rate, 0) << int(i);
    // A known mode writes its rates even when sending them fails.
    EXPECT_EQ(device.SetLogResolution(1), 18);
    EXPECT_EQ(device.FuelBlock().LogResolution, 1);
    EXPECT_EQ(device.LogConfig(0).Rate, 100);
    EXPECT_EQ(device.LogConfig(5).Rate, 1000);
}
