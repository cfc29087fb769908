/*
 * Checks the lookup of correction standards by id, the factor computed from a standard and the
 * weather readings, and the vapour pressure series. The lookup result is passed straight into the
 * factor calculation, so a wrong constant in a standard shows up as a wrong factor.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "hardware/CorrectionStandard.h"

TEST(CorrectionStandard, UnknownIdsGiveUncorrected)
{
    // Ids 1 to 5 are the real standards; 0 and anything outside that range fall back to id 0.
    for (int32_t id : {0, 6, -1, 1000}) {
        TCorrectionFactor f = CorrectionStandard(id);
        EXPECT_EQ(f.id, 0) << id;
        EXPECT_EQ(f.name, "Uncorrected");
    }
    EXPECT_EQ(CorrectionStandard(5).name, "JIS");
    EXPECT_EQ(CorrectionStandard(2).humidity, 0);
}

TEST(CorrectionFactor, LowPressureGivesOneForEveryStandard)
{
    // 19.0 is the limit itself and still gives 1.0, so correction starts strictly above it.
    for (int32_t id = 0; id <= 5; ++id) {
        TCorrectionFactor f = CorrectionStandard(id);
        EXPECT_DOUBLE_EQ(CorrectionFactor(f, 19.0, 0.0, 25.0), 1.0) << f.name;
        // 19.5 less 0.6 of vapour is below the limit for the humidity standards only.
        if (f.humidity)
            EXPECT_DOUBLE_EQ(CorrectionFactor(f, 19.5, 0.6, 25.0), 1.0) << f.name;
    }
}

TEST(CorrectionFactor, KnownValues)
{
    struct Case {
        int32_t id;
        double baro, vapor, tempC, expected;
    };
    // Row 4 shows the steps: 28.0 less 0.5 of vapour is 27.5 dry, and 30 C becomes 303. The offset
    // is a plain 273; using 273.15 would miss the 1e-12 tolerance.
    const Case cases[] = {
        {1, 29.235, 0.0, 25.0, 1.0},                                                 // SAE at reference
        {1, 29.935, 0.7, 25.0, 1.0},                                                 // SAE dry pressure at reference
        {2, 29.9139, 5.0, 20.0, 1.0},                                                // DIN ignores vapour
        {0, 25.0, 0.0, 40.0, 1.0},                                                   // Uncorrected
        {4, 28.0, 0.5, 30.0, std::pow(29.92 / 27.5, 1.0) * std::pow(303.0 / 298.0, 0.5)},
        {3, 29.0, 0.0, 35.0, std::pow(29.235 / 29.0, 1.2) * std::pow(308.0 / 298.0, 0.6)},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(CorrectionFactor(CorrectionStandard(c.id), c.baro, c.vapor, c.tempC), c.expected, 1e-12) << c.id;
}

TEST(VaporPressure, TwentyDegreesIsAboutPointSixNineInchesOfMercury)
{
    EXPECT_NEAR(VaporPressure(20.0), 0.6918, 0.0005);
    EXPECT_GT(VaporPressure(30.0), VaporPressure(20.0));
}
