/*
 * Checks how TTRGraph arranges itself: starting values, the limits on the number of graphs, the
 * split of the plot area, the height taken by titles, and the axis buttons with their captions.
 * Some tests call DivideRect or DrawTitles directly and compare the result with figures worked out
 * by hand. The others build a control with MakeGraph, usually add a run, and call DrawGraph before
 * they read the plot rectangles, buttons or offscreen picture, because those reads are meant to
 * reflect a finished drawing pass.
 */
#include <gtest/gtest.h>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using A = TRGraphTestAccess;

TEST(TRGraphLayout, NewControlHasTheConstructorsValues)
{
    TTRGraph g;
    EXPECT_EQ(g.width(), 320);
    EXPECT_EQ(g.height(), 320);
    EXPECT_TRUE(g.GetForceScale());
    EXPECT_TRUE(g.GetShowNegative());
    EXPECT_TRUE(g.GetShowAFRBaseline());
    EXPECT_FALSE(g.GetShowBanner());
    EXPECT_FALSE(g.GetShowGraphBmp());
    EXPECT_FALSE(g.VerticalDrag);
    EXPECT_EQ(g.GetColor(TTRGraph::cpBorder), clBtnFace);
    EXPECT_EQ(g.AxisButtonIndex, 1);
    EXPECT_EQ(g.Radius, 10);
    EXPECT_EQ(g.GetMainTitle(), "VELMORA RESEARCH");
    EXPECT_EQ(g.GetGraphString(27), "OK");
    EXPECT_EQ(g.GetGraphString(28), "");
    EXPECT_EQ(g.GetGraphString(-1), "");
    g.SetIDMenuVisible(true);
    EXPECT_FALSE(g.GetIDMenuVisible());
    // Three graphs have ratios 0 to 2; an index past them reads as 0.
    EXPECT_EQ(g.GetRatio(3), 0.0f);
    for (int a = 0; a < 7; ++a)
        EXPECT_EQ(g.GetData()->AxisSelection[a], -1);
}

TEST(TRGraphLayout, NumGraphsIsClampedToNoneToThree)
{
    TTRGraph g;
    int permissions = 0;
    g.OnRequestPermissions = [&](QObject *, trgraph::TGphData *) { ++permissions; };
    // Raising the count, even past the limit, does not call the handler; only a drop such as 3 to
    // 0 does.
    g.SetNumGraphs(5);
    EXPECT_EQ(g.GetNumGraphs(), 3);
    EXPECT_EQ(permissions, 0);
    g.SetNumGraphs(-1);
    EXPECT_EQ(g.GetNumGraphs(), 0);
    EXPECT_EQ(permissions, 1); // fewer graphs: the host may adjust first
    // 0 over 0 is no reduction, so the handler is not called again.
    g.SetNumGraphs(0);
    EXPECT_EQ(permissions, 1);
}

// The area is split by the ratios with a 10-pixel gap; worked by hand:
// rect k's bottom = Round(height * r_k / S - 5 + its top).
TEST(TRGraphLayout, DivideRectSplitsTheAreaByTheRatios)
{
    struct Case {
        int graphs;
        std::array<float, 3> ratio;
        std::array<std::pair<int, int>, 3> expected; // top, bottom
    };
    // Only the ratios of the graphs in use count towards S. For 1:2:1 over 50 to 350, S is 4: the
    // first bottom is 300 * 1 / 4 - 5 + 50 = 120, the second 300 * 2 / 4 - 5 + 130 = 275. The last
    // rect ends at the area's bottom, 350, where the formula would give 355. The {0, 0} entries
    // are fillers and are not compared.
    const Case cases[] = {
        {2, {1, 1, 1}, {{{50, 195}, {205, 350}, {0, 0}}}},
        {3, {1, 1, 1}, {{{50, 145}, {155, 250}, {260, 350}}}},
        {3, {1, 2, 1}, {{{50, 120}, {130, 275}, {285, 350}}}},
        {1, {1, 1, 1}, {{{50, 350}, {0, 0}, {0, 0}}}},
    };
    for (const Case &c : cases) {
        TTRGraph g;
        for (int i = 0; i < 3; ++i)
            g.SetRatio(i, c.ratio[i]);
        TRect area = Rect(10, 50, 600, 350);
        std::array<TRect, 3> rects{};
        // The third argument is the index of the last rect, not the number of rects.
        g.DivideRect(&area, rects.data(), c.graphs - 1);
        for (int i = 0; i < c.graphs; ++i) {
            EXPECT_EQ(rects[i].Top, c.expected[i].first) << c.graphs << " graphs, rect " << i;
            EXPECT_EQ(rects[i].Bottom, c.expected[i].second) << c.graphs << " graphs, rect " << i;
        }
    }
}

TEST(TRGraphLayout, ATooThinRatioFallsBackToTheLastAcceptedOnes)
{
    TTRGraph g;
    TRect area = Rect(0, 0, 100, 310);
    std::array<TRect, 3> rects{};
    g.SetRatio(0, 1);
    g.SetRatio(1, 2);
    g.SetRatio(2, 1);
    g.DivideRect(&area, rects.data(), 2); // accepted and saved
    // The third share is now 310 * 0.05 / 3.05, about 5 pixels, and the gap's 5 would leave
    // nothing, so the split stays at 1:2:1.
    g.SetRatio(2, 0.05f);
    std::array<TRect, 3> again{};
    g.DivideRect(&area, again.data(), 2);
    EXPECT_EQ(again, rects);
    std::array<TRect, 3> untouched{};
    // A last index of 3 would need a fourth rect, so the call must write nothing.
    g.DivideRect(&area, untouched.data(), 3);
    EXPECT_EQ(untouched, (std::array<TRect, 3>{}));
}

TEST(TRGraphLayout, TitlesSetTheTopOfTheGraphs)
{
    TTRGraph g;
    TBitmap bmp(320, 320);
    g.SetTitle("");
    g.SetSubTitle("");
    // DrawTitles is called without DrawGraph here, so the test sets the drawing size itself.
    A::DrawWidth(g) = 320;
    A::DrawHeight(g) = 320;
    // This is the formula below with a text height of 0: the two halves make 1, plus 10.
    EXPECT_EQ(g.DrawTitles(bmp.Canvas()), 11);
    g.SetTitle("VELMORA RESEARCH");
    // Measuring with the control's own font keeps the expected value right whatever font the
    // machine supplies.
    TCanvas probe(nullptr);
    probe.Font = g.FMainTitleFont;
    const int h1 = probe.TextHeight("VELMORA RESEARCH");
    EXPECT_EQ(g.DrawTitles(bmp.Canvas()), static_cast<int>(1.25 * h1 + 0.5 + 0.5) + 10);
}

// Two and three graphs stacked below the titles: each graph's plot lies
// below the previous one with the gap between them, and the title's ink is
// above the first graph.
TEST(TRGraphLayout, StackedGraphsLieBelowTheTitlesInRatio)
{
    for (int graphs : {2, 3}) {
        auto g = MakeGraph(640, 600);
        g->SetNumGraphs(graphs);
        g->SetSubTitle("Pull 3");
        g->GetData()->YChannels[2] = 3;
        auto run = MakeRun(50, {1, 2, 3, 4, 5}, [](int a, int i) { return 10.0f * a + i; });
        AddRun(*g->GetData(), std::move(run));
        g->SetRatio(0, 2);
        g->DrawGraph();
        const QImage img = g->OffscreenImage();
        SavePicture(g->grab().toImage(), graphs == 2 ? "legacy_graph_two_graphs" : "legacy_graph_three_graphs");
        const TRect first = g->PlotRect(0);
        // Title ink (black) somewhere in the band above the first plot.
        bool ink = false;
        for (int y = 0; y < first.Top && !ink; ++y)
            for (int x = 200; x < 440 && !ink; ++x)
                ink = IsNear(img.pixel(x, y), clBlack, 60);
        EXPECT_TRUE(ink) << graphs;
        // The gaps push the quotient slightly above 2: with three graphs in 500 pixels the heights
        // are 245, 120 and 115, giving 245 / 117.5 = 2.09, hence the tolerance.
        float others = 0;
        for (int i = 1; i < graphs; ++i) {
            EXPECT_EQ(g->PlotRect(i).Top, g->PlotRect(i - 1).Bottom + 10) << graphs;
            EXPECT_EQ(g->PlotRect(i).Left, first.Left);
            EXPECT_EQ(g->PlotRect(i).Right, first.Right);
            others += g->PlotRect(i).Height();
        }
        // Ratio 2 : 1 (: 1): the first graph is about twice as high as each other one.
        EXPECT_NEAR(first.Height() / (others / (graphs - 1)), 2.0, 0.15) << graphs;
        // Graph k owns axes 2k + 1 and 2k + 2. With two graphs button 3 shows while 5 and 6 are
        // hidden; with three the loop below has nothing to check.
        EXPECT_TRUE(g->AxisButton(2 * graphs - 1)->isVisibleTo(g.get()));
        for (int a = 2 * graphs + 1; a < 7; ++a)
            EXPECT_FALSE(g->AxisButton(a)->isVisibleTo(g.get())) << a;
    }
}

TEST(TRGraphLayout, WithoutRunsTheButtonsHideAndThePlotKeepsItsMargins)
{
    auto g = MakeGraph(400, 300);
    g->DrawGraph();
    for (int a = 0; a < 7; ++a)
        EXPECT_FALSE(g->AxisButton(a)->isVisibleTo(g.get())) << a;
    EXPECT_EQ(g->LayoutRect().Left, 5);
    EXPECT_EQ(g->LayoutRect().Right, 400 - 15);
    EXPECT_EQ(g->LayoutRect().Bottom, 300 - 20);
}

TEST(TRGraphLayout, ChannelCaptionsCarryTheInstanceAndShortenWhenTooTall)
{
    auto g = MakeGraph(640, 480);
    auto &d = *g->GetData();
    // 131077 is 2 * 65536 + 5. The caption counts instances from one, so instance 2 reads as 3.
    d.ChannelIDs[2] = 131077; // instance 2 in the high word
    d.YChannels[0] = 131077;
    AddRun(d, MakeRun(20, {1}, [](int, int i) { return i * 1.0f; }));
    g->DrawGraph();
    EXPECT_EQ(g->AxisButton(1)->GetCaption(), " Power kW - 3 ");
    // A low plot: the rotated caption does not fit, the short one is used.
    d.ChannelCaptions[2] = std::string(80, 'W');
    g->resize(640, 140);
    g->DrawGraph();
    EXPECT_EQ(g->AxisButton(1)->GetCaption(), " Pwr - 3 ");
}

TEST(TRGraphLayout, CorrectionCaptionShowsTheChosenParts)
{
    auto g = MakeGraph(640, 300);
    // An empty title keeps its ink out of the strip compared below, the top 10 rows from x 400 to
    // 629.
    g->SetTitle("");
    g->DisplayCorrectionFactor = false;
    g->DisplaySmoothing = false;
    g->DrawGraph();
    const QImage none = g->OffscreenImage().copy(400, 0, 230, 10);
    g->DisplaySmoothing = true;
    g->GetData()->PictureIndex = 3;
    g->DrawGraph();
    const QImage some = g->OffscreenImage().copy(400, 0, 230, 10);
    EXPECT_NE(none, some);
}
