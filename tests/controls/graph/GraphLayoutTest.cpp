/*
 * Checks the arithmetic behind TAdvancedGraph's axes and panes with direct calls, without
 * simulated mouse input. The static helpers for tick steps, labels and point conversion are tested
 * on plain values. The fixture tests store ranges, lines or pane shares in an 800 by 600 control,
 * let a setter, AutoScaleAxes or DrawGraphs work out the layout, and then read back limits,
 * rectangles and scales. Much of the input is degenerate: empty ranges, NaN, overflow, unknown IDs
 * and out-of-range indexes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/graph/TAdvancedGraph.h"

namespace {

class GraphLayout : public ::testing::Test {
protected:
    void SetUp() override { graph.resize(800, 600); }

    // Adds the points first, then computes the line's bounds, and shows the line last, so that it
    // enters the graph with bounds that cover its points.
    TLineData *AddShown(int axis, std::initializer_list<std::pair<float, float>> points)
    {
        TLineData *line = graph.AddLine();
        line->YAxis = axis;
        for (auto [x, y] : points)
            line->AddPointData(x, y, 0);
        line->FindMinMax();
        graph.ShowLine(line->ID);
        return line;
    }

    TAdvancedGraph graph;
};

} // namespace

TEST(GraphStep, TableOfRangesGivesStepAndLabelFormat)
{
    // A step of -1 means no ticks. The step depends on the pixels as well as the range: 0..100
    // gets ten divisions of 10 over 600 pixels, but four of 25 over 300.
    struct Case {
        double min, max;
        int pixels;
        double step;
        const char *format;
    };
    const Case cases[] = {
        {0, 100, 600, 10, "%1.0f"},
        {0, 100, 300, 25, "%1.0f"},
        {0, 0.4, 600, 0.05, "%1.2f"},
        {0, 1, 300, 0.25, "%1.2f"},
        {0, 10, 300, 2, "%1.0f"},
        {0, 1000, 300, 250, "%1.0f"},
        {0, 0, 300, 0.2, "%1.1f"},      // no range at all
        {1e15, 1e15 + 0.005, 300, 0.2, "%1.1f"}, // the minimum range is below a double's resolution there
        {-1e15, 1e15, 300, 5e14, "%1.0f"},
        {0, 100, 0, -1, "%e"},           // a pane smaller than its insets
        {0, 100, -20, -1, "%e"},
    };
    for (const Case &c : cases) {
        const double step = TAdvancedGraph::CalcStep(c.min, c.max, c.pixels);
        // The tolerance scales with the step, because the table runs from 0.05 to 5e14: the
        // largest row may be off by 500, the smallest by 5e-14.
        EXPECT_NEAR(step, c.step, std::abs(c.step) * 1e-12) << c.min << ".." << c.max << " over " << c.pixels;
        if (step != -1) {
            EXPECT_EQ(TAdvancedGraph::StepFormat(step), c.format) << step;
        }
    }
    EXPECT_EQ(TAdvancedGraph::StepFormat(1e-5), "%e");
    EXPECT_EQ(TAdvancedGraph::StepFormat(1.5e-5), "%1.4f");
    // Ranges too wide for a double give no ticks instead of a loop that never ends.
    EXPECT_EQ(TAdvancedGraph::CalcStep(-1e308, 1e308, 600), -1);
    // NaN makes ordered comparisons false, so a test such as max <= min does not catch it.
    EXPECT_EQ(TAdvancedGraph::CalcStep(0, std::numeric_limits<double>::quiet_NaN(), 600), -1);
}

TEST(GraphStep, LabelsNeverShowMinusZero)
{
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%1.0f", -0.0), "0");
    // Plain printf rounding would keep the sign and print -0.00 here, and -0 for the -0.4 below.
    // The sign stays when a nonzero digit survives, as with -20.
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%1.2f", -1e-17), "0.00");
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%1.0f", -0.4), "0");
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%1.0f", -20), "-20");
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%1.2f", 0.25), "0.25");
    // A format the control did not make is never handed to printf.
    EXPECT_EQ(TAdvancedGraph::FormatLabel("%s%n", 3), "3");
}

TEST_F(GraphLayout, HugeAndTinyRangesLayOutWithoutHanging)
{
    // While updates are held the setters just store, so both extreme limits are in place before
    // the layout judges them as a pair.
    graph.HoldUpdates = true;
    graph.SetYMin(0, -1e308);
    graph.SetYMax(0, 1e308);
    graph.SetXMin(1e15);
    graph.SetXMax(1e15);
    graph.HoldUpdates = false;
    graph.DrawGraphs();
    // Not finite in width: back to 0..100. 1e15 with the minimum range: a range the numbers can hold.
    EXPECT_EQ(graph.GetYMin(0), 0);
    EXPECT_EQ(graph.GetYMax(0), 100);
    EXPECT_GT(graph.GetXMax(), graph.GetXMin());
    EXPECT_NEAR(graph.GetXMin(), 1e15, 1e4);
    EXPECT_GT(graph.XStep, 0);
    graph.Paint();
    EXPECT_FALSE(graph.Buffer.Empty());
}

TEST_F(GraphLayout, AutoScaleWithoutLinesGivesZeroToHundred)
{
    TLineData *hidden = graph.AddLine(); // never shown: not used for scaling
    hidden->AddPointData(-500, -500, 0);
    hidden->FindMinMax();
    graph.AutoScaleAxes();
    EXPECT_EQ(graph.GetXMin(), 0);
    EXPECT_EQ(graph.GetXMax(), 100);
    for (int a = 0; a < 6; ++a) {
        EXPECT_EQ(graph.GetYMin(a), 0) << a;
        EXPECT_EQ(graph.GetYMax(a), 100) << a;
    }
}

TEST_F(GraphLayout, AutoScaleSinglePointAndLockedAxes)
{
    AddShown(0, {{5, 7}});
    graph.AutoScaleAxes();
    // One point has no width, so the expected limits are a range of 1 centred on it plus 15% at
    // each end: 4.5..5.5 becomes 4.35..5.65.
    EXPECT_NEAR(graph.GetXMin(), 4.35, 1e-9);
    EXPECT_NEAR(graph.GetXMax(), 5.65, 1e-9);
    EXPECT_NEAR(graph.GetYMin(0), 6.35, 1e-9);
    EXPECT_NEAR(graph.GetYMax(0), 7.65, 1e-9);
    EXPECT_NEAR(graph.GetYMin(1), 6.35, 1e-9); // locked: the right axis follows
    // Once unlocked, axis 1 no longer copies axis 0. It has no line of its own, so it falls back
    // to 0..100.
    graph.SetLockAxesTogether(false);
    graph.AutoScaleAxes();
    EXPECT_EQ(graph.GetYMin(1), 0);
    EXPECT_EQ(graph.GetYMax(1), 100);
}

TEST_F(GraphLayout, AutoScaleSpansEveryLineOfAnAxis)
{
    AddShown(0, {{0, 10}, {10, 20}});
    AddShown(0, {{0, 3}, {20, 3}});
    AddShown(2, {{0, 3}, {5, 3}}); // a constant line alone on its axis
    graph.AutoScaleAxes();
    // The two lines on axis 0 together span 3..20, so the margin is 17 * 0.15 = 2.55 and the
    // limits are 0.45 and 22.55.
    EXPECT_NEAR(graph.GetYMin(0), 3 - 17 * 0.15, 1e-9);
    EXPECT_NEAR(graph.GetYMax(0), 20 + 17 * 0.15, 1e-9);
    EXPECT_NEAR(graph.GetYMin(2), 2.35, 1e-9);
    EXPECT_NEAR(graph.GetYMax(2), 3.65, 1e-9);
    // X is shared by the lines of both axes: 0..20 plus 15% of 20 ends at 23.
    EXPECT_NEAR(graph.GetXMax(), 23, 1e-9);
}

TEST_F(GraphLayout, MinimumZoomAndHoldUpdates)
{
    graph.SetXMin(10);
    graph.SetXMax(10);
    // An empty range is widened about its centre to 0.005, hence 10 plus and minus 0.0025.
    EXPECT_NEAR(graph.GetXMin(), 9.9975, 1e-12);
    EXPECT_NEAR(graph.GetXMax(), 10.0025, 1e-12);

    graph.SetXMin(0);
    graph.SetXMax(100);
    graph.SaveZoomLevel();
    graph.HoldUpdates = true;
    graph.SetXMax(200);
    EXPECT_EQ(graph.GetXMax(), 200);
    EXPECT_EQ(graph.ZoomLevelCount, 1); // only stored
    graph.HoldUpdates = false;
    // A rejected value must leave both the limit and the saved zoom level alone; the accepted one
    // below empties the stack.
    graph.SetXMin(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(graph.GetXMin(), 0);
    EXPECT_EQ(graph.ZoomLevelCount, 1);
    graph.SetXMin(5);
    EXPECT_EQ(graph.ZoomLevelCount, 0);

    // Axis indexes outside 0..5 are ignored.
    graph.SetYMax(6, 5);
    graph.SetYMin(-1, 5);
    // Reading a bad index gives 0. Axis 5 still at 100 shows that index 6 was not clamped onto it.
    EXPECT_EQ(graph.GetYMax(6), 0);
    EXPECT_EQ(graph.GetYMax(5), 100);
}

TEST_F(GraphLayout, ShowHideRemoveById)
{
    TLineData *a = graph.AddLine();
    TLineData *b = graph.AddLine();
    EXPECT_NE(a->ID, 0u);
    EXPECT_NE(a->ID, b->ID);
    EXPECT_EQ(graph.LineCount, 2);
    EXPECT_TRUE(graph.ShowLine(a->ID));
    // Showing a line twice succeeds but lists it once, whereas hiding it a second time reports
    // false.
    EXPECT_TRUE(graph.ShowLine(a->ID));
    EXPECT_EQ(graph.ShownCount, 1);
    EXPECT_FALSE(graph.ShowLine(12345));
    EXPECT_TRUE(graph.ShowPoints(b->ID));
    EXPECT_TRUE(graph.HideLine(a->ID));
    EXPECT_FALSE(graph.HideLine(a->ID));
    EXPECT_EQ(graph.GetIdxFromID(b->ID), 1);
    // The ID is copied so that the checks after the removal need not read through b.
    const uint32_t bid = b->ID;
    EXPECT_TRUE(graph.RemoveLine(bid));
    EXPECT_EQ(graph.PointsCount, 0);
    EXPECT_EQ(graph.GetIdxFromID(bid), -1);
    EXPECT_FALSE(graph.RemoveLine(bid));
    graph.ShowLine(a->ID);
    graph.RemoveAllLines();
    EXPECT_EQ(graph.LineCount, 0);
    EXPECT_EQ(graph.ShownCount, 0);
}

TEST_F(GraphLayout, PanesAndButtonsFollowTheShares)
{
    // Counts of 0 and 4 are ignored, not clamped: 4 would otherwise leave three panes.
    graph.SetNumGraphs(0);
    graph.SetNumGraphs(4);
    EXPECT_EQ(graph.GetNumGraphs(), 1);
    graph.DrawGraphs();
    // One pane: the X button sits 15 pixels under it.
    EXPECT_EQ(graph.XButtonRect.Top, graph.PaneRect[0].Bottom + 15);
    EXPECT_EQ(graph.PaneRect[0].Bottom - graph.PaneRect[0].Top, 600 - graph.MarginTop - graph.MarginBottom);

    graph.SetGraph2PercentH(1.5);
    graph.SetGraph2PercentH(-0.1);
    EXPECT_EQ(graph.Graph2Percent, 0);
    graph.SetGraph1PercentH(0.34);
    graph.SetGraph2PercentH(0.33);
    graph.SetGraph3PercentH(0.33);
    graph.SetNumGraphs(3);
    const int avail = 600 - graph.MarginTop - graph.MarginBottom;
    EXPECT_EQ(graph.PaneRect[0].Top, graph.MarginTop);
    // Edges are truncated to whole pixels, and each lower pane starts from the truncated edge
    // above it, so the expected values must be built in the same order.
    EXPECT_EQ(graph.PaneRect[0].Bottom, static_cast<int>(graph.MarginTop + avail * 0.34));
    EXPECT_EQ(graph.PaneRect[1].Top, graph.PaneRect[0].Bottom);
    EXPECT_EQ(graph.PaneRect[2].Bottom, static_cast<int>(graph.PaneRect[1].Bottom + avail * 0.33));
    EXPECT_EQ(graph.PaneRect[1].Left, graph.MarginLeft);
    EXPECT_EQ(graph.PaneRect[1].Right, 800 - graph.MarginRight);
    EXPECT_EQ(graph.YButtonRect[3].Top, graph.PaneRect[1].Top + graph.PlotInsetTop);
    EXPECT_EQ(graph.YButtonRect[3].Right, 800 - 10);
    EXPECT_EQ(graph.YButtonRect[4].Left, 10);
    EXPECT_EQ(graph.PlotInsetX, graph.PlotInsetLeft + graph.PlotInsetRight);

    // Plot coordinates and back.
    EXPECT_EQ(graph.FindCurrentGraph(400, graph.PaneRect[1].Top + 30), 2);
    EXPECT_EQ(graph.FindCurrentGraph(5, graph.PaneRect[1].Top + 30), -1);
    QPoint p(graph.MarginLeft + graph.PlotInsetLeft + 100, graph.PaneRect[0].Bottom - graph.PlotInsetBottom - 50);
    // Converts the point in place to plot pixels, with y counted upwards from the plot's bottom
    // edge.
    graph.FormToGraphPoint(&p, 1);
    EXPECT_EQ(p, QPoint(100, 50));
    // The scales are pixels per unit and must be current before the pixels are turned back into
    // values.
    graph.CalcAxisScales(graph.PaneRect[0], 1);
    const auto v = graph.GetValsFromPoint(p, 0);
    EXPECT_NEAR(v[0], 100 / graph.XScale, 1e-9);
    EXPECT_NEAR(v[1], 50 / graph.YScale[0], 1e-9);
}

TEST(GraphConvert, NonFiniteAndOverflowingPointsBecomeGaps)
{
    PointList points(4);
    points[0].X = 1.5f, points[0].Y = 2.5f;
    points[1].X = std::numeric_limits<float>::infinity(), points[1].Y = 1;
    // This value is finite, but 3e30 * 10 does not fit an int, so it has to become a gap just like
    // infinity.
    points[2].X = 3e30f, points[2].Y = 1;
    points[3].X = -2.5f, points[3].Y = 4;
    int xs[4], ys[4];
    TAdvancedGraph::ConvertDataToPoints(points, xs, ys, 4, 10, 10);
    EXPECT_EQ(xs[0], 15);
    EXPECT_EQ(ys[0], 25);
    EXPECT_EQ(xs[1], TAdvancedGraph::kGap);
    EXPECT_EQ(xs[2], TAdvancedGraph::kGap);
    EXPECT_EQ(xs[3], -25);
    EXPECT_EQ(TAdvancedGraph::WorldToPixel(-10, 3, 15), 15);
    // Halves round away from zero on both sides.
    EXPECT_EQ(TAdvancedGraph::RoundToNearest(-2.5), -3);
    EXPECT_EQ(TAdvancedGraph::RoundToNearest(2.5), 3);
}
