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
