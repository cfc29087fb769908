/*
 * Checks how a TGphData holder works out value ranges, first per channel and then per axis over
 * the runs it holds. The tests build a run with MakeRun, adjust its channels through raw pointers,
 * and hand it over with AddRun, after which the holder's results are read back. Several tests
 * expect channel extremes straight after AddRun, so a channel must be set up before that call or
 * be rescanned with ScanRun. ScanAxes then joins the channel extremes into AxisMin, AxisMax and
 * MinSpan.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "controls/legacy_graph/GphData.h"
#include "tests/controls/legacy_graph/RunFixture.h"

using namespace trgraph;
using namespace legacygraphtest;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(GphData, EmptyHolderScansToDefaultRangesAndAnswersSafely)
{
    TGphData d;
    d.ScanAxes();
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(d.AxisMin[a], 0.0f) << a;
        EXPECT_EQ(d.AxisMax[a], 100.0f) << a;
    }
    EXPECT_FLOAT_EQ(d.MinSpan, 0.01f);
    EXPECT_EQ(d.GetNumChan(0), 0);
    EXPECT_EQ(d.GetPen(0, 0), nullptr);
    // Valid axes are 0 to 6; an index outside them gives 0, not the default maximum of 100.
    EXPECT_EQ(d.GetAxisMax(7), 0.0f);
    EXPECT_EQ(d.GetAxisMin(-1), 0.0f);
    EXPECT_FALSE(d.RemoveRun(0));
    EXPECT_FALSE(d.AxisInUse(0));
    d.ScanRun(3); // no run: nothing happens
}

TEST(GphData, ScanRunTakesTheCurrentSegmentOnlyAndSkipsInvalidSamples)
{
    TGphData d;
    auto run = MakeRun(10, {1}, [](int, int i) { return static_cast<float>(i * 10); });
    // Taken before the move, since run can no longer be used once AddRun has it.
    TChannel *c = run->Slots[0];
    c->YValues[5] = kNaN;
    c->XValues[6] = std::numeric_limits<float>::infinity();
    // Segment 0 holds Y values 0 to 30, so a minimum of 40 shows that it was left out.
    c->Segments->FirstPoint = {0, 4};
    c->Segments->LastPoint = {3, 8};
    c->Segments->SegmentCount = 2;
    c->Segments->CurrentSegment = 1;
    AddRun(d, std::move(run));
    // Samples 4..8 inclusive, without 5 (NaN Y) and 6 (infinite X).
    EXPECT_EQ(c->MaxY, 80.0f);
    EXPECT_EQ(c->MinY, 40.0f);
    EXPECT_EQ(c->MaxX, 8.0f);
    EXPECT_EQ(c->MinX, 4.0f);
}

TEST(GphData, ScanRunFallsBackToFixedLimitsThenTheXChannelThenDefaults)
{
    TGphData d;
    auto run = MakeRun(4, {1, 2}, [](int, int) { return kNaN; });
    TChannel *fixed = run->Slots[1];
    fixed->FixedMin = -5;
    fixed->FixedMax = 50;
    run->XChannels[0]->MaxY = 70;
    run->XChannels[0]->MinY = 7;
    // With X blanked here and Y already NaN, no channel has a usable sample, so X limits must come
    // from the X channel's 7 and 70.
    for (auto &ch : run->Channels)
        if (ch.get() != run->XChannels[0])
            std::fill(ch->XValues.begin(), ch->XValues.end(), kNaN);
    TChannel *plain = run->Slots[0];
    AddRun(d, std::move(run));
    EXPECT_EQ(plain->MaxY, 100.0f);
    EXPECT_EQ(plain->MinY, 0.0f);
    EXPECT_EQ(plain->MaxX, 70.0f);
    EXPECT_EQ(plain->MinX, 7.0f);
    EXPECT_EQ(fixed->MaxY, 50.0f);
    EXPECT_EQ(fixed->MinY, -5.0f);
}

TEST(GphData, ScanRunSkipsAChannelWhoseSegmentDoesNotExist)
{
    TGphData d;
    auto run = MakeRun(4, {1}, [](int, int i) { return i + 1.0f; });
    TChannel *c = run->Slots[0];
    // A marker that the samples 1 to 4 cannot produce; finding it unchanged proves the channel was
    // skipped.
    c->MaxY = 12345;
    c->Segments->CurrentSegment = 1; // only one segment
    AddRun(d, std::move(run));
    EXPECT_EQ(c->MaxY, 12345.0f);
    c->Segments->CurrentSegment = 0;
    c->Segments->LastPoint = {400}; // past the samples: clamped to them
    d.ScanRun(0);
    EXPECT_EQ(c->MaxY, 4.0f);
}

TEST(GphData, ScanAxesJoinsRunsPerAxisAndTakesTheSmallestSpan)
{
    TGphData d;
    // On axis 1 this run spans 0 to 100 and the next 5 to 45, so the joined range is 0 to 100.
    auto a = MakeRun(11, {1, 2}, [](int axis, int i) { return axis == 1 ? i * 10.0f : -i * 1.0f; });
    auto b = MakeRun(21, {1}, [](int, int i) { return i * 2.0f + 5; });
    a->Slots[0]->ChannelMinSpan = 0.5f;
    b->Slots[0]->ChannelMinSpan = 0.25f;
    a->Slots[1]->ChannelMinSpan = 0; // a zero span counts as the smallest
    AddRun(d, std::move(a));
    AddRun(d, std::move(b));
    d.ScanAxes();
    EXPECT_EQ(d.AxisMax[1], 100.0f);
    EXPECT_EQ(d.AxisMin[1], 0.0f);
    EXPECT_EQ(d.AxisMax[2], 0.0f);
    EXPECT_EQ(d.AxisMin[2], -10.0f);
    EXPECT_EQ(d.AxisMax[0], 20.0f);
    EXPECT_EQ(d.AxisMin[0], 0.0f);
    EXPECT_EQ(d.AxisMin[3], 0.0f);
    EXPECT_EQ(d.AxisMax[3], 100.0f);
    EXPECT_FLOAT_EQ(d.MinSpan, 0.01f); // the 0 span falls back
    // The spans are now 0.5, 0.75 and 0.25, so the smallest comes from the second run.
    d.Runs[0]->Slots[1]->ChannelMinSpan = 0.75f;
    d.ScanAxes();
    EXPECT_FLOAT_EQ(d.MinSpan, 0.25f);
}

TEST(GphData, RemoveRunMovesLaterRunsDownAndRefusesBadIndices)
{
    TGphData d;
    for (int i = 0; i < 3; ++i) {
        auto r = MakeRun(3, {1}, [](int, int) { return 1.0f; });
        r->Title = "run " + std::to_string(i);
        AddRun(d, std::move(r));
    }
    EXPECT_FALSE(d.RemoveRun(3));
    EXPECT_FALSE(d.RemoveRun(-1));
    EXPECT_EQ(d.NumRuns, 3);
    EXPECT_TRUE(d.RemoveRun(1));
    ASSERT_EQ(d.NumRuns, 2);
    EXPECT_EQ(d.Run(1)->Title, "run 2");
    // Pen index 5 is the last one that exists for a run.
    EXPECT_EQ(d.GetPen(1, 6), nullptr);
    EXPECT_NE(d.GetPen(1, 5), nullptr);
}

TEST(GphData, AxisInUseLooksAtEveryChannelOfEveryRun)
{
    TGphData d;
    AddRun(d, MakeRun(3, {3}, [](int, int) { return 1.0f; }));
    // Axis 0 counts as used although the run was made for axis 3 only, because the X channel sits
    // on it.
    EXPECT_TRUE(d.AxisInUse(0));
    EXPECT_TRUE(d.AxisInUse(3));
    EXPECT_FALSE(d.AxisInUse(1));
    EXPECT_EQ(d.GetChannelAxis(0, 1), 3);
}
