/*
 * Builds and empties one run record step by step, checking that new channels are numbered in
 * order, that a removal by index or by key and ordinal closes the gap, and that one without a
 * match returns false.
 */
#include <gtest/gtest.h>

#include "runs/legacy/TRunData.h"

TEST(TRunData, AddsAndRemovesRecords)
{
    TRunData run;
    EXPECT_TRUE(run.despikeFlag);
    EXPECT_EQ(run.correctionFactor, 1.0);
    EXPECT_EQ(run.AddDrum(0), 0u);
    EXPECT_TRUE(run.drums[0]->speed.empty());
    EXPECT_EQ(run.AddDrum(4), 1u);
    EXPECT_EQ(run.drums[1]->acceleration, std::vector<double>(4, kInvalidSample));
    EXPECT_TRUE(run.drums[1]->lossCoefficients.empty());

    EXPECT_FALSE(run.RemoveDrum(2));
    EXPECT_TRUE(run.RemoveDrum(0));
    EXPECT_EQ(run.DrumCount(), 1u);
    EXPECT_EQ(run.drums[0]->sampleCount, 4u);

    for (int32_t type : {261, 256, 261 + 65536, 261})
        run.ints[run.AddInt(2)]->typeCode = type;
    run.ints[3]->sampleCount = 99; // marks the third type-261 channel
    // Types 261, 256, 65797 and 261 match at indices 0, 2 and 3, so ordinal 1 takes index 2 and
    // the marked channel slides from 3 to 2.
    EXPECT_TRUE(run.RemoveIntByType(261, 1)); // the second of type 261 (low 16 bits)
    ASSERT_EQ(run.IntCount(), 3u);
    EXPECT_EQ(run.ints[0]->typeCode, 261);
    EXPECT_EQ(run.ints[2]->sampleCount, 99u);
    EXPECT_FALSE(run.RemoveIntByType(257, 0));

    run.floats[run.AddFloat(3)]->channelId = 0x8001;
    EXPECT_FALSE(run.RemoveFloatById(0x8001, 1));
    EXPECT_TRUE(run.RemoveFloatById(0x8001, 0));
    EXPECT_EQ(run.FloatCount(), 0u);

    run.title = "x";
    run.Clear();
    EXPECT_EQ(run.DrumCount() + run.RPMCount() + run.IntCount() + run.FloatCount(), 0u);
    EXPECT_TRUE(run.title.empty());
    run.Clear();
}
