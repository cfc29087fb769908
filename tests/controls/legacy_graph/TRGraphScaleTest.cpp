#include <gtest/gtest.h>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using A = TRGraphTestAccess;

TEST(TRGraphScale, SixZoomsKeepTheLastFiveLevels)
{
    auto g = MakeGraph();
    g->SetAutoScaling(false);
    g->SetSnapToScale(false); // the requested ranges are shown as they are
    for (int i = 1; i <= 6; ++i)
        g->manScale(0, static_cast<float>(i), 100.0f + i);
    EXPECT_EQ(g->ZoomLevel(), 4);
    EXPECT_EQ(g->ZoomTop(), 4);
    // Levels hold zooms 2..6 (the first one fell out).
    for (int level = 0; level < 5; ++level)
        EXPECT_FLOAT_EQ(g->ZoomMin(level, 0), static_cast<float>(level + 2)) << level;
    for (int i = 0; i < 4; ++i)
        g->Unzoom();
    EXPECT_EQ(g->ZoomLevel(), 0);
    EXPECT_FALSE(g->GetAutoScaling());
    EXPECT_FLOAT_EQ(g->RangeMin(0), 2);
    g->Unzoom(); // nothing older is kept
    EXPECT_EQ(g->ZoomLevel(), 0);
    g->Rezoom();
    EXPECT_EQ(g->ZoomLevel(), 1);
    EXPECT_FLOAT_EQ(g->RangeMin(0), 3);
}

TEST(TRGraphScale, AZoomAfterUnzoomDropsTheUndoneLevels)
{
    auto g = MakeGraph();
    g->SetAutoScaling(false);
    for (int i = 1; i <= 3; ++i)
        g->manScale(0, static_cast<float>(i), 50.0f);
    ASSERT_EQ(g->ZoomLevel(), 2);
    g->Unzoom();
    A::ViewMin(*g, 0) = g->RangeMin(0); // as the drawing would show it
    g->manScale(0, 10, 40);
    EXPECT_EQ(g->ZoomLevel(), 2);
    EXPECT_EQ(g->ZoomTop(), 2);
    g->Rezoom();
    EXPECT_EQ(g->ZoomLevel(), 2);
    EXPECT_FLOAT_EQ(g->ZoomMin(2, 0), 10);
}

TEST(TRGraphScale, AZoomedViewSurvivesTheNextPass)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), MakeRun(101, {1}, [](int, int i) { return i * 1.0f; }));
    g->DrawGraph();
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    g->manScale(0, 20, 40);
    g->DrawGraph();
    EXPECT_FLOAT_EQ(g->ViewMin(0), 20);
    EXPECT_FLOAT_EQ(g->ViewMax(0), 40);
    EXPECT_FALSE(g->GetAutoScaling());
}

// A channel whose smallest meaningful span (10) is larger than the few pixels
// between grid dashes: its zooms used to be undone at once.
TEST(TRGraphScale, TheZoomGuardComparesTheGridStepWithTheSmallestSpan)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), MakeRun(101, {1}, [](int, int i) { return i * 1.0f; }));
    g->GetData()->Run(0)->Slots[0]->ChannelMinSpan = 10;
    g->GetData()->ScanAxes();
    g->DrawGraph();
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    g->manScale(0, 20, 80);
    g->DrawGraph();
    EXPECT_FALSE(g->GetAutoScaling());
    EXPECT_FLOAT_EQ(g->ViewMin(0), 20);
    EXPECT_FLOAT_EQ(g->ViewMax(0), 80);
    // A view whose grid step falls below that span goes back to the data's scale.
    g->manScale(0, 40, 52);
    g->DrawGraph();
    EXPECT_TRUE(g->GetAutoScaling());
    EXPECT_FLOAT_EQ(g->ViewMin(0), 0);
    EXPECT_FLOAT_EQ(g->ViewMax(0), 100);
}

TEST(TRGraphScale, ResetScaleTakesTheDataWithTheBufferOnTheViewOnly)
{
    auto g = MakeGraph();
    g->SetBuffer(10);
    g->SetShowNegative(false);
    AddRun(*g->GetData(), MakeRun(101, {1}, [](int, int i) { return i - 5.0f; }));
    g->ResetScale();
    EXPECT_FLOAT_EQ(g->ViewMin(0), -10);
    EXPECT_FLOAT_EQ(g->ViewMax(0), 110);
    EXPECT_FLOAT_EQ(g->RangeMin(0), 0);
    EXPECT_FLOAT_EQ(g->RangeMax(0), 100);
    EXPECT_FLOAT_EQ(g->ViewMin(1), 0);
    g->GetData()->FixedRange[0] = true;
    g->ResetScale();
    EXPECT_FLOAT_EQ(g->ViewMin(1), -5);
}

TEST(TRGraphScale, PointerMappingAndHitTests)
{
    TTRGraph g;
    g.SetNumGraphs(2);
    A::PlotRect(g, 0) = Rect(100, 50, 500, 250);
    A::PlotRect(g, 1) = Rect(100, 260, 500, 460);
    A::AxisZone(g) = Rect(20, 50, 580, 500);
    A::ViewMin(g, 0) = 0;
    A::ViewMax(g, 0) = 200;
    A::ViewMin(g, 3) = 10;
    A::ViewMax(g, 3) = 20;
    EXPECT_FLOAT_EQ(g.Position(0, 300), 100);
    EXPECT_FLOAT_EQ(g.Position(3, 360), 15);
    struct Hit {
        int x, y, box, axis;
    };
    const Hit hits[] = {
        {100, 50, 0, -1},   // on the plot's corner: inside the box, on no axis
        {300, 255, -1, -1}, // in the gap
        {300, 470, -1, 0},  // below the lowest graph: X axis
        {60, 100, -1, 1},   {540, 100, -1, 2}, {60, 300, -1, 3}, {540, 300, -1, 4},
        {100, 300, 1, -1},  // on the edge between plot and axis area
        {10, 300, -1, -1},  // left of the axis zone
    };
    for (const Hit &h : hits) {
        EXPECT_EQ(g.GetInBox(h.x, h.y), h.box) << h.x << "," << h.y;
        EXPECT_EQ(g.getMouseAxisOnly(h.x, h.y), h.axis) << h.x << "," << h.y;
    }
    float value = -1;
    int axis = 9;
    EXPECT_TRUE(g.GetMouseAxis(60, 360, value, axis));
    EXPECT_EQ(axis, 3);
    EXPECT_FLOAT_EQ(value, 15);
    value = -1;
    EXPECT_FALSE(g.GetMouseAxis(10, 10, value, axis));
    EXPECT_EQ(axis, -1);
    EXPECT_EQ(value, -1);
}

TEST(TRGraphScale, WithoutGraphsThePointerIsOverNoAxis)
{
    TTRGraph g;
    g.SetNumGraphs(0);
    A::AxisZone(g) = Rect(0, 0, 300, 300);
    EXPECT_EQ(g.getMouseAxisOnly(10, 10), -1);
    EXPECT_EQ(g.GetInBox(10, 10), -1);
    float v = 0;
    int axis = 0;
    EXPECT_FALSE(g.GetMouseAxis(150, 150, v, axis));
}
