#include <gtest/gtest.h>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;

// Two runs on one graph, power on the left axis and torque on the right, as
// a tuner compares a baseline pull with a tuned one.
TEST(TRGraphDemo, TwoRunsAreDrawnWithTitlesAxesAndCaptions)
{
    auto g = MakeGraph(720, 480);
    g->SetSubTitle("Baseline against tuned");
    AddRun(*g->GetData(), DemoRun(400, 1.0f, "Baseline"));
    AddRun(*g->GetData(), DemoRun(400, 1.12f, "Tuned"));
    g->DrawGraph();
    const QImage shot = g->grab().toImage();
    SavePicture(shot, "legacy_graph_two_runs");
    EXPECT_TRUE(g->AxisButton(0)->isVisibleTo(g.get()));
    EXPECT_TRUE(g->AxisButton(1)->isVisibleTo(g.get()));
    EXPECT_EQ(g->AxisButton(1)->GetCaption(), " Power kW ");
    EXPECT_EQ(g->AxisButton(2)->GetCaption(), " Torque Nm ");
    EXPECT_EQ(g->AxisButton(0)->GetCaption(), " Speed km/h ");
}

// The same runs zoomed by hand: the view keeps its odd ends, the labels sit
// on whole steps inside it and the grid follows the labels.
TEST(TRGraphDemo, AZoomedViewShowsLabelsOnWholeStepsInsideIt)
{
    auto g = MakeGraph(720, 480);
    AddRun(*g->GetData(), DemoRun(400, 1.0f, "Baseline"));
    AddRun(*g->GetData(), DemoRun(400, 1.12f, "Tuned"));
    g->DrawGraph();
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    g->manScale(0, 22, 73);
    g->manScale(1, 37, 212);
    g->manScale(2, 37, 212);
    g->DrawGraph();
    SavePicture(g->grab().toImage(), "legacy_graph_zoomed");
    EXPECT_FLOAT_EQ(g->ViewMin(0), 22);
    EXPECT_FLOAT_EQ(g->ViewMax(0), 73);
    EXPECT_GT(g->FirstLabel(0), 22);
    EXPECT_LT(g->LastLabel(0), 73);
    EXPECT_EQ(std::fmod(g->FirstLabel(0), g->Step(0)), 0.0f);
    EXPECT_GT(g->FirstLabel(1), 37);
    EXPECT_LT(g->LastLabel(1), 212);
}
