#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "controls/legacy_graph/ThinLine.h"
#include "platform/canvas/CanvasRecording.h"
#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using A = TRGraphTestAccess;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A flat run at Y = y over X 0..100 (101 samples) on axis 1. Its first and
// last samples, which are scanned but not drawn, span the scale to 0..100.
std::unique_ptr<trgraph::TRunData> FlatRun(float y = 50)
{
    return MakeRun(101, {1}, [=](int, int i) { return i == 0 ? 0.0f : i == 100 ? 100.0f : y; });
}

// Screen point of (x, y) on axis 1, as the drawing maps it.
QPoint At(TTRGraph &g, float x, float y) { return g.Graph2Screen(1, x, y); }

} // namespace

TEST(TRGraphDraw, ARunIsDrawnInItsSlotColourWhereItsSamplesAre)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), FlatRun(50));
    AddRun(*g->GetData(), FlatRun(25));
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TColor first = g->GetLineColor(0, 0), second = g->GetLineColor(1, 0);
    EXPECT_EQ(first, clBlue);
    EXPECT_EQ(second, clRed);
    for (float x : {20.0f, 50.0f, 80.0f}) {
        const QPoint a = At(*g, x, 50), b = At(*g, x, 25);
        EXPECT_TRUE(ColourNear(img, a.x(), a.y(), first)) << x;
        EXPECT_TRUE(ColourNear(img, b.x(), b.y(), second)) << x;
        // Half way between the two lines there is no line colour.
        const QPoint mid = At(*g, x, 37.5f);
        EXPECT_FALSE(ColourNear(img, mid.x(), mid.y(), first, 2)) << x;
        EXPECT_FALSE(ColourNear(img, mid.x(), mid.y(), second, 2)) << x;
    }
}

// A channel released from its axis (-1), or on none (0), has no scale: it is
// drawn neither on screen nor on a page, while the run beside it is.
TEST(TRGraphDraw, AChannelOnNoAxisIsNotDrawn)
{
    for (int axis : {-1, 0}) {
        auto g = MakeGraph();
        AddRun(*g->GetData(), FlatRun(50));
        AddRun(*g->GetData(), FlatRun(25));
        g->GetData()->Run(1)->Slots[0]->Axis = axis;
        g->DrawGraph();
        const TColor first = g->GetLineColor(0, 0), second = g->GetLineColor(1, 0);
        QImage page(1280, 960, QImage::Format_ARGB32);
        page.fill(Qt::white);
        TCanvas c(&page);
        TRect r = Rect(0, 0, 1280, 960);
        g->DrawGraphTo3(&c, &r, 2);
        for (const QImage &img : {g->OffscreenImage(), page}) {
            int shown = 0, released = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    shown += IsNear(img.pixel(x, y), first);
                    released += IsNear(img.pixel(x, y), second);
                }
            EXPECT_GT(shown, 100) << axis;
            EXPECT_EQ(released, 0) << axis;
        }
    }
}

TEST(TRGraphDraw, ANaNBreaksTheLineIntoTwoPieces)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    for (int i = 45; i <= 55; ++i)
        run->Slots[0]->YValues[i] = kNaN;
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TColor c = g->GetLineColor(0, 0);
    EXPECT_TRUE(ColourNear(img, At(*g, 30, 50).x(), At(*g, 30, 50).y(), c));
    EXPECT_TRUE(ColourNear(img, At(*g, 70, 50).x(), At(*g, 70, 50).y(), c));
    for (float x = 46; x <= 54; x += 1) {
        const QPoint p = At(*g, x, 50);
        EXPECT_FALSE(ColourNear(img, p.x(), p.y(), c)) << "gap at " << x;
    }
}

TEST(TRGraphDraw, OnlyTheInnerSamplesOfTheCurrentSegmentAreDrawn)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    run->Slots[0]->Segments->FirstPoint = {10};
    run->Slots[0]->Segments->LastPoint = {20};
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TColor c = g->GetLineColor(0, 0);
    EXPECT_TRUE(ColourNear(img, At(*g, 15, 50).x(), At(*g, 15, 50).y(), c));
    EXPECT_FALSE(ColourNear(img, At(*g, 5, 50).x(), At(*g, 5, 50).y(), c, 2));
    EXPECT_FALSE(ColourNear(img, At(*g, 30, 50).x(), At(*g, 30, 50).y(), c, 2));
}

TEST(TRGraphDraw, AMarkedSampleGetsAHollowSquare)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    run->Markers = {40, 70};
    run->MarkerCount = 2;
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TColor c = g->GetLineColor(0, 0);
    for (float x : {40.0f, 70.0f}) {
        const QPoint p = At(*g, x, 50);
        // Top and bottom edges of the 7 x 7 square, hollow inside.
        EXPECT_TRUE(ColourNear(img, p.x(), p.y() - 3, c, 0)) << x;
        EXPECT_TRUE(ColourNear(img, p.x(), p.y() + 3, c, 0)) << x;
        EXPECT_FALSE(ColourNear(img, p.x(), p.y() - 2, c, 0)) << x;
    }
    const QPoint plain = At(*g, 55, 50);
    EXPECT_FALSE(ColourNear(img, plain.x(), plain.y() - 3, c, 0));
}

TEST(TRGraphDraw, MarkersThatDoNotExistAreNotRead)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    run->MarkerCount = 5; // announces markers it does not hold
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    EXPECT_EQ(g->GetData()->Run(0)->MarkerTotal(), 0);
}

TEST(TRGraphDraw, SegmentsAndPensOutsideTheirTablesDrawSafely)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    run->Slots[0]->Segments->LastPoint = {5000}; // beyond the samples
    for (auto &p : run->Pens)
        p->Color = 99;
    AddRun(*g->GetData(), std::move(run));
    g->GetData()->Run(0)->Pens[0]->Color = 99; // after NewRun took slot 0
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    // Slot 99 counts as slot 0.
    EXPECT_TRUE(ColourNear(img, At(*g, 60, 50).x(), At(*g, 60, 50).y(), g->GetLineColor(0, 0)));
    auto bad = FlatRun(30);
    bad->Slots[0]->Segments->CurrentSegment = 3;
    AddRun(*g->GetData(), std::move(bad));
    g->DrawGraph();
    const QImage again = g->OffscreenImage();
    SavePicture(again, "legacy_graph_bad_segment");
    EXPECT_FALSE(ColourNear(again, At(*g, 60, 30).x(), At(*g, 60, 30).y(), g->GetLineColor(1, 0), 2));
}

TEST(TRGraphDraw, TheAirFuelBaselineIsDrawnForAnAFRChannel)
{
    auto g = MakeGraph();
    auto run = MakeRun(101, {1}, [](int, int i) { return 10.0f + 6.0f * i / 100; });
    run->Slots[0]->SubID = 4;
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    const QPoint p = At(*g, 50, 13.0f);
    const QImage img = g->OffscreenImage();
    SavePicture(img, "legacy_graph_afr");
    bool red = false;
    for (int x = g->PlotRect(0).Left + 10; x < g->PlotRect(0).Right - 10 && !red; ++x)
        red = ColourNear(img, x, p.y(), TTRGraph::kAFRBaselineColor, 1);
    EXPECT_TRUE(red);
}

TEST(TRGraphDraw, PlotCornersAreRoundedAndTheShadowLiesBehind)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), FlatRun(50));
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TRect p = g->PlotRect(0);
    // Inside the plot the background is white; the very corner (over the
    // grey end of the gradient) is not part of it.
    EXPECT_TRUE(IsNear(img.pixel(p.Right - 20, p.Top + 20), clWhite));
    EXPECT_FALSE(IsNear(img.pixel(p.Right - 1, p.Top), clWhite));
    EXPECT_FALSE(IsNear(img.pixel(p.Right - 1, p.Top), clBlack, 60));
    // The shadow shows just past the bottom right edge.
    EXPECT_TRUE(IsNear(img.pixel(p.Right + 2, (p.Top + p.Bottom) / 2), clBtnShadow));
}

TEST(TRGraphDraw, EqualGradientColoursAndEmptyAreasDrawNothingAndDoNotFail)
{
    TTRGraph g;
    TBitmap bmp(50, 50);
    bmp.Canvas().Brush.Color = clLime;
    bmp.Canvas().FillRect(Rect(0, 0, 50, 50));
    g.DrawHorzGrad(bmp.Canvas(), Rect(0, 0, 50, 50), clRed, clRed);
    EXPECT_TRUE(IsNear(bmp.Image().pixel(25, 25), clLime));
    g.DrawHorzGrad(bmp.Canvas(), Rect(0, 0, 50, 50), clBlack, clWhite);
    EXPECT_TRUE(IsNear(bmp.Image().pixel(0, 25), clBlack, 4));
    EXPECT_TRUE(IsNear(bmp.Image().pixel(49, 25), clWhite, 4));
    for (QSize s : {QSize(0, 0), QSize(1, 1), QSize(60, 20), QSize(20, 300)}) {
        auto tiny = MakeGraph(s.width(), s.height());
        tiny->SetNumGraphs(3);
        AddRun(*tiny->GetData(), FlatRun(50));
        tiny->DrawGraph();
        EXPECT_EQ(tiny->GetInBox(-5, -5), -1);
    }
}

TEST(TRGraphDraw, AHiddenControlSkipsThePass)
{
    auto g = MakeGraph();
    g->setVisible(false);
    g->DrawGraph();
    EXPECT_TRUE(g->OffscreenImage().isNull());
    EXPECT_TRUE(g->ReInit());
    EXPECT_TRUE(g->OffscreenImage().isNull());
}

TEST(TRGraphDraw, MetafileHoldsTheGraphOnWhite)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), FlatRun(50));
    g->SetBtmTitle("Bottom");
    auto mf = g->Metafile();
    ASSERT_EQ(mf->Width(), g->width());
    TBitmap target(g->width(), g->height());
    mf->DrawOn(target.Canvas(), 0, 0);
    const TRect p = g->PlotRect(0);
    EXPECT_TRUE(IsNear(target.Image().pixel(3, g->height() / 2), clWhite));
    bool line = false;
    for (int y = p.Top; y < p.Bottom && !line; ++y)
        line = IsNear(target.Image().pixel((p.Left + p.Right) / 2, y), clBlue, 40);
    EXPECT_TRUE(line);
}

TEST(TRGraphDraw, ASelectedRunIsDrawnTwoPixelsWideWithItsGap)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    for (int i = 45; i <= 55; ++i)
        run->Slots[0]->YValues[i] = kNaN;
    AddRun(*g->GetData(), std::move(run));
    g->GetDataPen(0, 0)->Width = 2;
    g->DrawGraph();
    const QImage img = g->OffscreenImage();
    const TColor c = g->GetLineColor(0, 0);
    const QPoint p = At(*g, 30, 50);
    int thickness = 0;
    for (int dy = -3; dy <= 3; ++dy)
        thickness += IsNear(img.pixel(p.x(), p.y() + dy), c);
    EXPECT_EQ(thickness, 2);
    const QPoint gap = At(*g, 50, 50);
    EXPECT_FALSE(ColourNear(img, gap.x(), gap.y(), c, 1));
    EXPECT_TRUE(ColourNear(img, At(*g, 70, 50).x(), At(*g, 70, 50).y(), c));
}

// A sample far beyond any real scale (a damaged run) is shown without the
// window stopping to draw a hundred million grid lines.
TEST(TRGraphDraw, AValueFarOffEveryScaleIsDrawnWithoutAGridOfItsOwn)
{
    auto g = MakeGraph();
    auto run = FlatRun(50);
    run->Slots[0]->YValues[30] = 3e30f;
    run->Slots[0]->YValues[31] = -3e30f;
    AddRun(*g->GetData(), std::move(run));
    g->DrawGraph();
    EXPECT_GT(g->StepCount(1), 5000);
    const TRect p = g->PlotRect(0);
    EXPECT_TRUE(IsNear(g->OffscreenImage().pixel(p.Left + 20, p.Top + 20), clWhite));
}

// Lines reduced to their pixel columns paint what drawing every point paints,
// pixel for pixel: solid and styled pens (the dash pattern goes on across
// each column's strokes), a wide pen, gaps, markers, values far off the
// scale, X falling back, views with many, a few and less than one point a
// column, and the QuickMove box's overview.
TEST(TRGraphDraw, LinesReducedToPixelColumnsPaintWhatEveryPointPaints)
{
    auto g = MakeGraph(600, 400);
    auto &d = *g->GetData();
    d.YChannels[2] = 2;
    d.YChannels[3] = 3;
    g->SetNumGraphs(2);
    constexpr int n = 6000; // about thirteen points a pixel column
    for (int r = 0; r < 3; ++r) {
        auto run = MakeRun(n, {1, 2, 3, 4}, [&](int axis, int i) {
            return static_cast<float>(40 * axis + 8 * r + 30 * std::sin(i * 0.0011 + axis) +
                                      3 * std::sin(i * 0.37 * (r + 1)));
        }, 100.0f / n);
        // Second channels on the first two axes, drawn dash-dot-dot.
        for (int s : {6, 7}) {
            auto c = MakeChannel(n, [&](int i) {
                return static_cast<float>(60 + 20 * std::cos(i * 0.002 * (s + r)) + 3 * std::sin(i * 0.9));
            }, run->SegmentTables.front().get(), 100.0f / n, s - 5);
            run->Slots[s] = c.get();
            run->Channels.push_back(std::move(c));
        }
        run->NumChan = static_cast<int>(run->Channels.size());
        trgraph::TChannel *first = run->Slots[0];
        first->YValues[1000] = kNaN;  // a gap
        first->YValues[2000] = 1e30f; // far off the scale
        for (int i = 3000; i < 3100; ++i) // X falls back for a while
            first->XValues[i] = first->XValues[3000] - (i - 3000) * 0.01f;
        // A piece ending in one column on a new lowest point, after its
        // highest: that last point is not painted.
        for (int s : {3, 7}) {
            trgraph::TChannel *c = run->Slots[s];
            const float y0 = c->YValues[3995];
            const float ys[] = {y0, y0 + 6, y0 + 3, y0 - 6};
            for (int k = 0; k < 4; ++k) {
                c->XValues[3996 + k] = c->XValues[3996];
                c->YValues[3996 + k] = ys[k];
            }
            c->YValues[4000] = kNaN;
        }
        if (r == 0) { // the other runs take the walk without markers
            run->Markers = {500, 2500, 4100};
            run->MarkerCount = 3;
        }
        run->Pens[1]->Style = r == 1 ? psDot : psSolid;
        run->Pens[2]->Style = r == 2 ? psDash : psSolid;
        AddRun(d, std::move(run));
    }
    d.Run(2)->Pens[3]->Width = 2; // a selected line
    g->QuickMove = true;
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    struct View {
        const char *name;
        float x0, x1;
        bool fewerStrokes;
    };
    for (const View &v : {View{"legacy_reduced_whole", 0, 100, true}, View{"legacy_reduced_half", 20, 65, false},
                          View{"legacy_reduced_deep", 31.3f, 34.1f, false}}) {
        g->manScale(0, v.x0, v.x1);
        for (int a : {1, 2})
            g->manScale(a, 0, 150);
        for (int a : {3, 4})
            g->manScale(a, 50, 250);
        g->DrawGraph(); // the layout settles in the first pass
        CanvasRecording calls;
        g->ReduceLines = false;
        g->DrawGraph();
        const QImage every = g->OffscreenImage().copy();
        const int everyStrokes = calls.Count("LineTo");
        calls.Clear();
        g->ReduceLines = true;
        g->DrawGraph();
        const QImage &reduced = g->OffscreenImage();
        if (v.fewerStrokes) {
            EXPECT_LT(calls.Count("LineTo") * 3, everyStrokes) << v.name;
        }
        ASSERT_EQ(every.size(), reduced.size());
        int differ = 0;
        for (int y = 0; y < every.height(); ++y)
            for (int x = 0; x < every.width(); ++x)
                differ += every.pixel(x, y) != reduced.pixel(x, y);
        EXPECT_EQ(differ, 0) << v.name;
        SavePicture(reduced, v.name);
    }
}

// Short random paths, most of their points in one pixel column, some off the
// picture, some not drawn (gaps): reduced, point by point or a block at a
// time, or as spans of a column known by their extremes, they paint what
// every point paints, in a solid, a styled and a wide pen (among them paths
// that end in their column on a point visited before).
TEST(ThinLine, ReducedPathsPaintWhatEveryPointPaints)
{
    std::mt19937 random(7);
    auto any = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
    for (int round = 0; round < 9000; ++round) {
        // The later rounds crowd many points into few columns and rows, as
        // a long run does, so that spans of points pass over rows a styled
        // pen has marked already.
        const bool crowded = round >= 6000;
        std::vector<int> xs, ys;
        int x = any(-2, 6);
        for (int i = 0, n = crowded ? any(8, 60) : any(2, 12); i < n; ++i) {
            if (any(0, crowded ? 24 : 3) == 0)
                x += any(0, 2);
            xs.push_back(any(0, crowded ? 80 : 15) == 0 ? ThinLine::kGap : x);
            ys.push_back(crowded ? any(-1, 6) : any(-3, 18));
        }
        xs[0] = x;
        TPen pen;
        pen.Style = round % 2 ? psSolid : psDashDotDot;
        if (round % 6 == 1)
            pen.Width = 2; // a selected line: one polyline a piece, reduced

        auto draw = [&](int how) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::white);
            TCanvas c(&image);
            c.Pen = pen;
            ThinLine line(c, how == 0 ? ThinLine::kEvery : ThinLine::ModeFor(c, true));
            if (how == 2) {
                const int cut = any(0, static_cast<int>(xs.size()));
                const bool down = line.Walk(xs.data(), ys.data(), cut, false);
                line.Walk(xs.data() + cut, ys.data() + cut, static_cast<int>(xs.size()) - cut, down);
            } else if (how == 3) {
                // Spans of points in one column given by their extremes
                // where the line takes them, the rest point by point.
                bool down = false;
                for (size_t i = 0; i < xs.size();) {
                    const size_t k = std::min(xs.size() - i, static_cast<size_t>(any(2, 6)));
                    bool column = down && k >= 2 && xs[i] != ThinLine::kGap;
                    for (size_t j = i; j < i + k; ++j)
                        column = column && xs[j] == xs[i];
                    if (column) {
                        const auto [low, high] = std::minmax_element(ys.begin() + i, ys.begin() + i + k - 1);
                        if (line.Widen(xs[i], *low, *high, ys[i + k - 2], ys[i + k - 1])) {
                            i += k;
                            continue;
                        }
                    }
                    if (xs[i] == ThinLine::kGap)
                        down = false;
                    else if (down)
                        line.LineTo(xs[i], ys[i]);
                    else {
                        line.MoveTo(xs[i], ys[i]);
                        down = true;
                    }
                    ++i;
                }
            } else {
                bool down = false;
                for (size_t i = 0; i < xs.size(); ++i) {
                    if (xs[i] == ThinLine::kGap)
                        down = false;
                    else if (down)
                        line.LineTo(xs[i], ys[i]);
                    else {
                        line.MoveTo(xs[i], ys[i]);
                        down = true;
                    }
                }
            }
            line.Flush();
            return image;
        };
        const QImage every = draw(0);
        ASSERT_EQ(draw(1), every) << "round " << round;
        ASSERT_EQ(draw(2), every) << "round " << round;
        ASSERT_EQ(draw(3), every) << "round " << round;
    }
}

namespace {

// Draws the graph with every point and then reduced to its pixel columns
// (from what it keeps of its lines), and counts the pixels that differ.
int ReducedDiffers(TTRGraph &g)
{
    g.ReduceLines = false;
    g.DrawGraph();
    const QImage every = g.OffscreenImage().copy();
    g.ReduceLines = true;
    g.DrawGraph();
    const QImage &reduced = g.OffscreenImage();
    if (every.size() != reduced.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < every.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(every.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(reduced.constScanLine(y));
        for (int x = 0; x < every.width(); ++x)
            differ += a[x] != b[x];
    }
    return differ;
}

// Long crowded runs on two graphs: solid, dash-dot-dot second channels,
// dotted and dashed pens, one run selected (two pixels wide). Along them: a
// gap, X falling back, a value far off the scale, flat stretches, jumps
// taller than a column's marks hold, rows above and below the view, and
// a sparse stretch of a point every few columns between crowded ones, where
// a styled pen's pattern goes on from columns taken whole to points walked
// one by one and back.
std::unique_ptr<TTRGraph> CrowdedGraph(int n)
{
    auto g = MakeGraph(700, 460);
    auto &d = *g->GetData();
    d.YChannels[2] = 2;
    d.YChannels[3] = 3;
    g->SetNumGraphs(2);
    for (int r = 0; r < 3; ++r) {
        auto wave = [&](int axis, int i) {
            return static_cast<float>(40 * axis + 8 * r + 30 * std::sin(i * 20.0 / n + axis) +
                                      4 * std::sin(i * 0.37 * (r + 1)));
        };
        auto run = MakeRun(n, {1, 2, 3, 4}, wave, 100.0f / n);
        for (int s : {6, 7}) {
            auto c = MakeChannel(n, [&](int i) { return wave(s - 5, i) + 25; }, run->SegmentTables.front().get(),
                                 100.0f / n, s - 5);
            run->Slots[s] = c.get();
            run->Channels.push_back(std::move(c));
        }
        run->NumChan = static_cast<int>(run->Channels.size());
        for (int s : {0, 6}) {
            trgraph::TChannel *c = run->Slots[s];
            c->YValues[n / 10] = kNaN;                    // a gap
            c->YValues[n / 5] = 1e30f;                    // far off the scale
            for (int i = n / 4; i < n / 4 + n / 50; ++i) // X falls back for a while
                c->XValues[i] = c->XValues[n / 4] - (i - n / 4) * 0.001f;
            for (int i = n / 3; i < n / 3 + n / 40; ++i) // flat, then a step
                c->YValues[i] = i < n / 3 + n / 80 ? 70.0f : 71.0f;
            for (int i = n / 2; i < n / 2 + n / 30; ++i) // jumps across the whole plot
                c->YValues[i] = (i / 3) % 2 ? -40.0f : 190.0f;
            const int sparse = 3 * n / 5;
            for (int i = sparse; i < sparse + 40; ++i) // a point every few columns
                c->XValues[i] = c->XValues[sparse] + (i - sparse) * 0.6f;
            for (int i = sparse + 40; i < sparse + n / 20; ++i) // crowded again
                c->XValues[i] = c->XValues[sparse] + 24.0f + (i - sparse - 40) * 0.0005f;
            for (int i = 4 * n / 5; i < 4 * n / 5 + n / 40; ++i) // above the view
                c->YValues[i] = 160.0f + (i % 7);
        }
        run->Pens[1]->Style = r == 1 ? psDot : psSolid;
        run->Pens[2]->Style = r == 2 ? psDash : psSolid;
        AddRun(d, std::move(run));
    }
    for (auto &p : d.Run(1)->Pens)
        p->Width = 2; // a selected run
    g->SetAutoScaling(false);
    g->SetSnapToScale(false);
    g->manScale(0, 0, 100);
    for (int a : {1, 2})
        g->manScale(a, 0, 150);
    for (int a : {3, 4})
        g->manScale(a, 50, 250);
    g->DrawGraph(); // the layout settles in the first pass
    return g;
}

} // namespace

// A line walked column by column from what the graph keeps of it paints
// what every point paints after each pan and zoom: a pan by a few pixels
// either way (the points fall into other columns), past the whole width and
// back, a zoom in to less than a point a column and out again.
TEST(TRGraphDraw, ColumnWalkPaintsWhatEveryPointPaintsAcrossPansAndZooms)
{
    auto g = CrowdedGraph(16000);
    const float perPixel = 100.0f / g->PlotRect(0).Width();
    struct View {
        const char *name;
        float x0, x1;
    };
    const View views[] = {
        {"whole", 0, 100},
        {"pan right 3.4 px", 3.4f * perPixel, 100 + 3.4f * perPixel},
        {"pan left 2.7 px", 0.7f * perPixel, 100 + 0.7f * perPixel},
        {"past the width", 130, 230},
        {"back from past the width", -17.3f, 82.7f},
        {"zoom in", 31.3f, 37.1f},
        {"zoom in deep", 55.02f, 55.4f},
        {"zoom out", -40, 160},
    };
    for (const View &v : views) {
        g->manScale(0, v.x0, v.x1);
        EXPECT_EQ(ReducedDiffers(*g), 0) << v.name;
    }
    SavePicture(g->OffscreenImage(), "legacy_column_walk");
}

// What the graph keeps of a line is taken again whenever the picture would
// come out otherwise: samples appended (into the same arrays or new ones),
// samples rewritten and the run scanned again, another gear, another Y
// scale (the dash pattern's places), another size, another pen style or
// width, a run removed and another of the same size added in its place.
TEST(TRGraphDraw, TheColumnWalkFollowsEveryChangeOfTheLines)
{
    auto g = CrowdedGraph(12000);
    auto &d = *g->GetData();
    g->manScale(0, 2.2f, 97.9f);
    ASSERT_EQ(ReducedDiffers(*g), 0);
    auto append = [&](trgraph::TChannel *c, int more, float dy) {
        const size_t n = c->XValues.size();
        for (int k = 0; k < more; ++k) {
            c->XValues.push_back(c->XValues[n - 1] + (k + 1) * 0.0001f);
            c->YValues.push_back(c->YValues[n - 1] + dy * (k % 5));
        }
        c->NumPoints = static_cast<int>(c->XValues.size());
    };
    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"samples appended into room the arrays had",
         [&] {
             trgraph::TRunData *r = d.Run(0);
             for (int s : {0, 6}) {
                 r->Slots[s]->XValues.reserve(r->Slots[s]->XValues.size() + 4000);
                 r->Slots[s]->YValues.reserve(r->Slots[s]->YValues.size() + 4000);
             }
             g->ReduceLines = true;
             g->DrawGraph(); // kept with the room reserved
             for (int s : {0, 6})
                 append(r->Slots[s], 3000, 9.0f);
             r->SegmentTables.front()->LastPoint = {r->Slots[0]->NumPoints - 1};
         }},
        {"samples appended into new arrays",
         [&] {
             trgraph::TRunData *r = d.Run(2);
             for (int s : {1, 7}) {
                 r->Slots[s]->XValues.shrink_to_fit();
                 r->Slots[s]->YValues.shrink_to_fit();
                 append(r->Slots[s], 500, -7.0f);
             }
         }},
        {"samples rewritten and the run scanned again",
         [&] {
             trgraph::TRunData *r = d.Run(0);
             for (int s : {0, 6})
                 for (int i = 2000; i < 8000; ++i)
                     r->Slots[s]->YValues[i] = static_cast<float>(20 + (i % 97));
             d.ScanRun(0);
         }},
        {"another gear",
         [&] {
             trgraph::TSegmentTable *t = d.Run(1)->SegmentTables.front().get();
             t->FirstPoint = {0, 3000};
             t->LastPoint = {11999, 9000};
             t->CorrFactor = {1, 1};
             t->SegmentCount = 2;
             t->CurrentSegment = 1;
         }},
        {"another Y scale", [&] { g->manScale(1, -3.3f, 171.7f); }},
        {"another size", [&] { g->resize(610, 500); }},
        {"another pen style", [&] { d.Run(2)->Pens[0]->Style = psDashDot; }},
        {"a run no longer selected and another selected",
         [&] {
             for (auto &p : d.Run(1)->Pens)
                 p->Width = 1;
             d.Run(0)->Pens[0]->Width = 2;
         }},
        {"a run removed and one of the same size added",
         [&] {
             d.RemoveRun(0);
             auto run = MakeRun(12000, {1, 2}, [](int axis, int i) {
                 return static_cast<float>(60 + 20 * axis + 25 * std::cos(i * 0.003) + 3 * std::sin(i * 0.5));
             }, 100.0f / 12000);
             AddRun(d, std::move(run));
         }},
    };
    for (const Change &c : changes) {
        c.apply();
        EXPECT_EQ(ReducedDiffers(*g), 0) << c.name;
    }
}
