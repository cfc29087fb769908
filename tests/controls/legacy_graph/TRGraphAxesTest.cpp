#include <gtest/gtest.h>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using A = TRGraphTestAccess;

namespace {

// One run whose axis-1 channel spans [lo, hi]; a plot of the given size.
std::unique_ptr<TTRGraph> GraphWithRange(float lo, float hi, int plotW, int plotH)
{
    auto g = MakeGraph(800, 600);
    AddRun(*g->GetData(), MakeRun(11, {1}, [&](int, int i) { return lo + (hi - lo) * i / 10.0f; }, 10.0f));
    A::PlotRect(*g, 0) = Rect(0, 0, plotW, plotH);
    return g;
}

} // namespace

// Raw step = 96 * 0.75 / plot pixels * span; the first larger table entry is
// taken unless the one below it is strictly nearer in whole units.
TEST(TRGraphAxes, StepSelectionTableWorkedByHand)
{
    struct Case {
        float lo, hi;
        int plotH;
        float step;
        int hi_, lo_;
    };
    const Case cases[] = {
        {0, 100, 300, 25, 4, 0},        // raw 24: 25 (distance 1) beats 20 (4)
        {0, 100, 2483, 2, 50, 0},       // raw 2.9: 2 (distance 0) beats 5 (2)
        {0, 100, 2250, 5, 20, 0},       // raw 3.2: the distances tie at 1, 5 is kept
        {0, 1, 240, 0.5f, 2, 0},        // raw 0.3: sub-unit distances tie, 0.5 is kept
        {3, 97, 300, 25, 4, 0},         // raw 22.56: 25
        {-20, 60, 300, 20, 3, -1},      // raw 19.2: 20 (distance 0) beats 25 (5)
        {1000, 9000, 400, 1000, 9, 1},  // raw 1440: 1000 (distance 440) beats 2500 (1060)
        {0, 0.05f, 300, 0.025f, 2, 0},  // raw 0.012: 0.025
    };
    for (const Case &c : cases) {
        auto g = GraphWithRange(c.lo, c.hi, 600, c.plotH);
        g->SetShowNegative(true);
        int hi = 0, lo = 0;
        g->Scale_Axis(1, &hi, &lo);
        EXPECT_FLOAT_EQ(g->Step(1), c.step) << c.lo << ".." << c.hi << " in " << c.plotH;
        EXPECT_EQ(hi, c.hi_) << c.lo << ".." << c.hi;
        EXPECT_EQ(lo, c.lo_) << c.lo << ".." << c.hi;
        EXPECT_FLOAT_EQ(TTRGraph::StepTable(g->FormatIndex(1)), c.step);
    }
}

// A fixed-range axis takes the step below the one chosen, at most 2, where
// its labels stand at least a label's height apart; otherwise the finest step
// of the table whose labels do. It used to take 2 whatever the range: 0..100
// got 50 labels over each other, 0..10000 5000 of them.
TEST(TRGraphAxes, FixedRangeAxisStepKeepsItsLabelsALabelApart)
{
    struct Case {
        float lo, hi;
        int plotH;
        float below; // the step below the chosen one, at most 2
    };
    const Case cases[] = {
        {0, 100, 3000, 1},   // raw 2.4 selects 2; 1 stands 30 pixels apart
        {0, 100, 300, 2},    // raw 24 selects 25; 2 would stand 6 pixels apart
        {0, 100, 550, 2},    // raw 13.1 selects 10; 2 would stand 11 pixels apart
        {0, 10000, 300, 2},  // raw 2400 selects 2500; 2 would stand 0.06 pixels apart
        {0, 10, 2000, 0.25f}, // raw 0.36 selects 0.5; 0.25 stands 50 pixels apart
    };
    for (const Case &c : cases) {
        auto g = GraphWithRange(c.lo, c.hi, 600, c.plotH);
        g->GetData()->FixedRange[0] = true;
        TBitmap bmp(800, 600);
        g->CalculateAxes(bmp.Canvas());
        const int label = g->LabelHeight();
        ASSERT_GT(label, 4);
        const double perUnit = c.plotH / double(c.hi - c.lo);
        const float step = g->Step(1);
        EXPECT_FLOAT_EQ(TTRGraph::StepTable(g->FormatIndex(1)), step);
        if (c.below * perUnit >= label) {
            EXPECT_FLOAT_EQ(step, c.below) << c.lo << ".." << c.hi << " in " << c.plotH;
        } else {
            // The finest step whose labels fit: the one below it does not fit.
            EXPECT_GE(step * perUnit, label) << c.lo << ".." << c.hi << " in " << c.plotH;
            EXPECT_LT(TTRGraph::StepTable(g->FormatIndex(1) - 1) * perUnit, label);
            EXPECT_GT(step, c.below);
        }
        EXPECT_LE(g->StepCount(1), c.plotH / label + 1) << c.lo << ".." << c.hi;
    }
    // The whole pass over 0..10000 shows a readable axis.
    auto g = MakeGraph(640, 480);
    AddRun(*g->GetData(), MakeRun(11, {1}, [](int, int i) { return 1000.0f * i; }, 10.0f));
    g->GetData()->FixedRange[0] = true;
    g->DrawGraph();
    SavePicture(g->OffscreenImage(), "legacy_fixed_range_axis");
    EXPECT_LE(g->StepCount(1), g->PlotRect(0).Height() / g->LabelHeight() + 1);
}

TEST(TRGraphAxes, SnappedLabelsAndUnsnappedLabelsInsideTheView)
{
    // Snapped: 0..100 at step 25 gives five labels 0, 25, ..., 100.
    auto g = GraphWithRange(0, 100, 600, 300);
    TBitmap bmp(800, 600);
    g->CalculateAxes(bmp.Canvas());
    A::PlotRect(*g, 0).Top = 0;
    A::PlotRect(*g, 0).Bottom = 300;
    EXPECT_FLOAT_EQ(g->ViewMin(1), 0);
    EXPECT_FLOAT_EQ(g->ViewMax(1), 100);
    EXPECT_FLOAT_EQ(g->StepCount(1), 4);
    // Without snapping a view of 3..97 keeps its ends; labels 25, 50, 75.
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    g->manScale(1, 3, 97);
    A::PlotRect(*g, 0) = Rect(0, 0, 600, 300);
    g->CalculateAxes(bmp.Canvas());
    EXPECT_FLOAT_EQ(g->ViewMin(1), 3);
    EXPECT_FLOAT_EQ(g->ViewMax(1), 97);
    EXPECT_FLOAT_EQ(g->FirstLabel(1), 25);
    EXPECT_FLOAT_EQ(g->LastLabel(1), 75);
    EXPECT_FLOAT_EQ(g->LabelCount(1), 2);
}

TEST(TRGraphAxes, AutoRangeTakesTheBufferAndStopsAtZeroWithoutNegatives)
{
    auto g = MakeGraph(800, 600);
    g->SetBuffer(10);
    AddRun(*g->GetData(), MakeRun(11, {1}, [](int, int i) { return -20.0f + 12 * i; }, 10.0f));
    g->GetData()->ScanAxes();
    float max = 0, min = 0;
    g->SelectScale(1, &max, &min);
    EXPECT_FLOAT_EQ(max, 100 + 12);
    EXPECT_FLOAT_EQ(min, -20 - 12);
    g->SelectScale(0, &max, &min);
    EXPECT_FLOAT_EQ(max, 110);
    EXPECT_FLOAT_EQ(min, -10);
    g->SetShowNegative(false);
    g->SelectScale(1, &max, &min);
    EXPECT_FLOAT_EQ(min, 0);
}

TEST(TRGraphAxes, ForceScaleGivesBothAxesOfAGraphOneRange)
{
    auto g = MakeGraph(800, 600);
    AddRun(*g->GetData(), MakeRun(11, {1, 2}, [](int a, int i) { return a == 1 ? i * 10.0f : 300.0f + i; }, 10.0f));
    g->DrawGraph();
    EXPECT_FLOAT_EQ(g->ViewMin(1), g->ViewMin(2));
    EXPECT_FLOAT_EQ(g->ViewMax(1), g->ViewMax(2));
    EXPECT_GE(g->ViewMax(1), 310);
    g->SetForceScale(false);
    g->DrawGraph();
    EXPECT_GE(g->ViewMin(2), 250);
}

TEST(TRGraphAxes, LabelTextsAndRoundingHelpers)
{
    struct LabelCase {
        float value, step;
        const char *text;
    };
    const LabelCase labels[] = {{2.5f, 0.25f, "2.5"}, {15, 5, "15"}, {0.004f, 0.002f, "0.004"},
                                {1e-7f, 1e-7f, "0.0000001"}, {3, 0, "3.000000000"}};
    for (const LabelCase &c : labels)
        EXPECT_EQ(TTRGraph::Lbl2Str(c.value, c.step), c.text) << c.step;
    EXPECT_EQ(TTRGraph::RoundNumber(2.5, 1), 2);
    EXPECT_EQ(TTRGraph::RoundNumber(2.51, 1), 3);
    EXPECT_EQ(TTRGraph::rnd_div(7, 2), 4);
    EXPECT_EQ(TTRGraph::rnd_div(-7, 2), -4);
    EXPECT_EQ(TTRGraph::rnd_div(6.000001f, 2), 3);
    EXPECT_EQ(TTRGraph::rnd_div(5, 0), 5);
    EXPECT_EQ(TTRGraph::Round(2.5), 3);
    EXPECT_EQ(TTRGraph::Round(-2.5), -3);
    EXPECT_TRUE(TTRGraph::CompareFloat(0, 0));
    EXPECT_FALSE(TTRGraph::CompareFloat(0, 1e-9f));
    EXPECT_TRUE(TTRGraph::CompareFloat(1, 1 + 1e-8f));
    EXPECT_EQ(TTRGraph::TickFormat(7), "%.3f");
    EXPECT_EQ(TTRGraph::ReadoutFormat(13), "%.2f");
    EXPECT_EQ(TTRGraph::TickFormat(26), "%f");
    EXPECT_EQ(TTRGraph::TickDivisions(13), 4);
    EXPECT_EQ(TTRGraph::TickDivisions(16), 4);
    EXPECT_EQ(TTRGraph::TickDivisions(17), 5);
}

// The left-axis labels of 0..100 at step 25 stand beside their ticks, bottom first.
TEST(TRGraphAxes, DrawnLabelsReadTheStepsOfTheScale)
{
    auto g = MakeGraph(640, 480);
    AddRun(*g->GetData(), MakeRun(11, {1}, [](int, int i) { return i * 10.0f; }, 10.0f));
    g->DrawGraph();
    ASSERT_FLOAT_EQ(g->ViewMin(1), 0);
    const float step = g->Step(1);
    const int n = static_cast<int>(g->StepCount(1));
    const TRect p = g->PlotRect(0);
    // Every label sits left of the plot; its ink lies in the band of its tick.
    const QImage img = g->OffscreenImage();
    for (int k = 0; k <= n; ++k) {
        const int y = TTRGraph::Round(p.Height() * (n - k) / static_cast<double>(n) + p.Top);
        bool ink = false;
        for (int dy = -3; dy <= 3 && !ink; ++dy)
            for (int x = 5; x < p.Left - 4 && !ink; ++x)
                ink = IsNear(img.pixel(x, y + dy), clBlack, 90);
        EXPECT_TRUE(ink) << "label " << k * step;
    }
}
