// The atmosphere device's conversions of raw words, its calibration and the
// live correction factor; no device needed.
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceAtmo.h"
#include "platform/bytes/Bytes.h"

namespace {

using Calibration = DeviceAtmo::Calibration;

// 12-bit converter, 5.0 V reference.
constexpr uint32_t kFullScale = 4095;
constexpr uint32_t kUpperRef = 50;

} // namespace

TEST(AtmoDecode, NaNCalibrationReadsAsOne)
{
    std::array<uint8_t, 64> identity{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PutF32LE(identity, 0, nan);
    PutF32LE(identity, 4, 0.5f);
    PutF32LE(identity, 8, nan);
    PutF32LE(identity, 12, nan);
    identity[16] = 'A';
    const Calibration c = DeviceAtmo::SanitiseCalibration(identity);
    EXPECT_EQ(c.PressureGain, 1.0f);
    EXPECT_EQ(c.PressureOffset, 0.5f);
    EXPECT_EQ(c.TempGain, 1.0f);
    EXPECT_EQ(c.TempOffset, 1.0f);
    // The block itself carries the replacements (it goes into run files so).
    EXPECT_EQ(GetF32LE(identity, 0), 1.0f);
    EXPECT_EQ(GetF32LE(identity, 4), 0.5f);
    EXPECT_EQ(GetF32LE(identity, 12), 1.0f);
    EXPECT_EQ(identity[16], 'A');
}

TEST(AtmoDecode, AllNaNCalibrationGivesTheBareFormulas)
{
    std::array<uint8_t, 64> identity{};
    for (size_t at = 0; at < 16; at += 4)
        PutF32LE(identity, at, std::numeric_limits<float>::quiet_NaN());
    const Calibration c = DeviceAtmo::SanitiseCalibration(identity);
    // pressure = 3.152174 V + 1.5695952; air temperature = 25 V - 52.5.
    for (float volts : {0.0f, 1.0f, 4.6f}) {
        EXPECT_NEAR(DeviceAtmo::Pressure(volts, c), 3.152174f * volts + 1.5695952f, 1e-5f) << volts;
        EXPECT_NEAR(DeviceAtmo::AirTemperature(volts, c), 25.0f * volts - 52.5f, 1e-5f) << volts;
    }
}

TEST(AtmoDecode, BoardAndProbeReadings)
{
    const Calibration c{1.0f, 0.0f, 1.0f, 1.0f};
    const uint16_t board[4] = {3767, 2441, 819, 1830};
    const DeviceAtmo::BoardGroup b =
        DeviceAtmo::DecodeBoard(board, kFullScale, kUpperRef, c, CorrectionStandard(0));
    EXPECT_NEAR(b.Pressure, 14.498461f, 1e-4f);  // 4.5995 V
    EXPECT_NEAR(b.AirTemp, 22.011597f, 1e-4f);   // 2.9805 V
    EXPECT_NEAR(b.Thermistor, 25.0326f, 1e-3f);  // 1.0 V: 10 kOhm
    EXPECT_NEAR(b.Humidity, 44.984097f, 1e-4f);  // 2.2344 V
    EXPECT_FLOAT_EQ(b.Correction, 1.0f);         // Uncorrected

    const uint16_t probe[4] = {1830, 819, 188, 4095};
    const DeviceAtmo::ProbeGroup p = DeviceAtmo::DecodeProbe(probe, kFullScale, kUpperRef);
    EXPECT_NEAR(p.Humidity, 44.984097f, 1e-4f);
    EXPECT_NEAR(p.Thermistor, 25.0326f, 1e-3f);
    EXPECT_NEAR(p.Temperature, 22.954823f, 1e-4f); // 100 x 0.2295 V
}

TEST(AtmoDecode, ZeroResistanceThermistorReadsZeroDegrees)
{
    EXPECT_EQ(DeviceAtmo::Thermistor(0.0f), 0.0f);
    const uint16_t words[4] = {0, 0, 0, 0};
    const DeviceAtmo::ProbeGroup p = DeviceAtmo::DecodeProbe(words, kFullScale, kUpperRef);
    EXPECT_EQ(p.Thermistor, 0.0f);
    // No full-scale count: every voltage, so the resistance, is 0.
    const uint16_t high[4] = {4000, 4000, 4000, 4000};
    const DeviceAtmo::BoardGroup b =
        DeviceAtmo::DecodeBoard(high, 0, kUpperRef, Calibration{}, CorrectionStandard(1));
    EXPECT_EQ(b.Thermistor, 0.0f);
    EXPECT_FALSE(std::isnan(b.Correction));
}

TEST(AtmoDecode, PressureInPsiIsConvertedBeforeTheCorrectionFactor)
{
    const TCorrectionFactor sae = CorrectionStandard(1);
    // 14.7 psi is 29.9295 inHg: SAE at 25 degrees, dry air. The psi value
    // used to go in as inches of mercury, below 19, so the factor stayed 1.0.
    EXPECT_NEAR(DeviceAtmo::Correction(sae, 14.7f, 25.0f, 0.0f), 0.97262f, 1e-5f);
    // The SAE reference pressure, 29.235 inHg, is 14.3589 psi.
    EXPECT_NEAR(DeviceAtmo::Correction(sae, 14.358892f, 25.0f, 0.0f), 1.0f, 1e-5f);
    // Humid air: its vapour pressure is taken off first.
    const float humid = DeviceAtmo::Correction(sae, 14.498461f, 22.011597f, 44.984097f);
    EXPECT_NEAR(humid, 0.996806f, 1e-5f);
    // Uncorrected stays 1.0.
    EXPECT_EQ(DeviceAtmo::Correction(CorrectionStandard(0), 14.7f, 25.0f, 50.0f), 1.0f);
    // A dry pressure of 19 inHg or less gives 1.0: 9 psi is 18.3 inHg.
    EXPECT_EQ(DeviceAtmo::Correction(sae, 9.0f, 25.0f, 0.0f), 1.0f);
}

TEST(AtmoDecode, UnknownItemsAndUnreadGroups)
{
    DeviceAtmo device; // no gateway
    float value = 0.0f;
    uint32_t time = 0;
    EXPECT_EQ(device.ReadValue(0), 22);
    EXPECT_EQ(device.ReadValue(9), 22);
    EXPECT_EQ(device.ReadValue(8), 18);
    EXPECT_EQ(device.GetValue(9, &value), 22);
    EXPECT_EQ(device.GetValue(8, &value), 66);
    EXPECT_EQ(device.GetValueTime(5, &time), 66);
    EXPECT_EQ(device.GetCorrectionStandard().id, 0); // Uncorrected until told
    EXPECT_EQ(device.Close(), 0);
}
