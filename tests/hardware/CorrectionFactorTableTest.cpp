// Correction factors of every standard at conditions away from the reference,
// to five decimals, and the saturation vapour pressure series.
#include <cmath>

#include <gtest/gtest.h>

#include "hardware/CorrectionStandard.h"

namespace {

double FiveDecimals(double v) { return std::round(v * 1e5) / 1e5; }

} // namespace

TEST(CorrectionFactorTable, EveryStandardToFiveDecimals)
{
    struct Case {
        int32_t id;
        double baroInHg, vaporInHg, tempC, expected;
    };
    // Expected: k1 (pref / P)^pe ((t + 273) / tref)^te - k2, worked out by
    // hand from each standard's constants; P is dry for all but DIN.
    const Case cases[] = {
        {1, 29.92, 0.5, 30.0, 1.00238}, {1, 28.5, 0.35, 15.0, 1.02474}, {1, 30.2, 0.0, -5.0, 0.90327},
        {2, 29.92, 0.5, 30.0, 1.01671}, {2, 28.5, 0.35, 15.0, 1.04062}, {2, 30.2, 0.0, -5.0, 0.94733},
        {3, 29.92, 0.5, 30.0, 1.00242}, {3, 28.5, 0.35, 15.0, 1.02522}, {3, 30.2, 0.0, -5.0, 0.90246},
        {4, 29.92, 0.5, 30.0, 1.02549}, {4, 28.5, 0.35, 15.0, 1.04489}, {4, 30.2, 0.0, -5.0, 0.93954},
        {5, 29.92, 0.5, 30.0, 1.00550}, {5, 28.5, 0.35, 15.0, 1.02837}, {5, 30.2, 0.0, -5.0, 0.90524},
    };
    for (const Case &c : cases) {
        const TCorrectionFactor standard = CorrectionStandard(c.id);
        EXPECT_DOUBLE_EQ(FiveDecimals(CorrectionFactor(standard, c.baroInHg, c.vaporInHg, c.tempC)), c.expected)
            << standard.name << " at " << c.baroInHg << " inHg, " << c.vaporInHg << " inHg vapour, " << c.tempC
            << " C";
    }
}

TEST(CorrectionFactorTable, UncorrectedIsOneWhateverTheConditions)
{
    const TCorrectionFactor uncorrected = CorrectionStandard(0);
    for (double baro : {10.0, 19.5, 29.92, 35.0})
        for (double temp : {-20.0, 25.0, 45.0})
            EXPECT_DOUBLE_EQ(CorrectionFactor(uncorrected, baro, 0.8, temp), 1.0) << baro << " " << temp;
}

TEST(CorrectionFactorTable, DryPressureAtOrBelowNineteenIsUncorrected)
{
    // 19.6 less 0.6 of vapour is exactly 19: no factor for the standards
    // that take the dry pressure; DIN takes 19.6 whole and corrects.
    for (int32_t id = 1; id <= 5; ++id) {
        const TCorrectionFactor standard = CorrectionStandard(id);
        const double factor = CorrectionFactor(standard, 19.6, 0.6, 25.0);
        if (standard.humidity)
            EXPECT_DOUBLE_EQ(factor, 1.0) << standard.name;
        else
            EXPECT_GT(factor, 1.4) << standard.name;
    }
}

TEST(VaporPressureSeries, TwentyAndTwentyFiveDegrees)
{
    EXPECT_DOUBLE_EQ(FiveDecimals(VaporPressure(20.0)), 0.69185);
    EXPECT_DOUBLE_EQ(FiveDecimals(VaporPressure(25.0)), 0.93749);
    // Against the tabled saturation pressures of water, 2.339 and 3.169 kPa,
    // in inches of mercury: the series stays within a fifth of a per cent.
    EXPECT_NEAR(VaporPressure(20.0), 2.339 / 3.386389, 0.0015);
    EXPECT_NEAR(VaporPressure(25.0), 3.169 / 3.386389, 0.002);
}
