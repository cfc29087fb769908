#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <QImage>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/canvas/CanvasRecording.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x00A000;

QRgb QtRgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class GraphOverlay : public ::testing::Test {
protected:
    void SetUp() override { graph.resize(800, 600); }

    TLineData *Line(int axis, TColor colour, std::initializer_list<std::pair<float, float>> points)
    {
        TLineData *line = graph.AddLine();
        line->YAxis = axis;
        line->Pen.Color = colour;
        for (auto [x, y] : points)
            line->AddPointData(x, y, 0);
        line->FindMinMax();
        graph.ShowLine(line->ID);
        return line;
    }

    const QImage &Render()
    {
        graph.DrawGraphs();
        graph.Paint();
        return graph.Buffer.Image();
    }

    // Control row of a value on an axis, by the cursor's own rule.
    int RowOf(int axis, double v) const
    {
        const TRect &r = graph.PaneRect[axis / 2];
        return r.Bottom - graph.PlotInsetBottom - static_cast<int>((v - graph.YMin[axis]) * graph.YScale[axis]);
    }
    double CursorColumn() const
    {
        return graph.PaneRect[0].Left + graph.PlotInsetLeft + (graph.CursorVal - graph.XMin) * graph.XScale;
    }
    int CursorRowHeight() const
    {
        QImage scratch(1, 1, QImage::Format_RGB32);
        TCanvas c(&scratch);
        c.Font = graph.CursorFont;
        return c.TextHeight("O");
    }

    TAdvancedGraph graph;
};

bool BlackNear(const QImage &img, int x, int y0, int y1)
{
    for (int y = y0; y <= y1; ++y)
        if (img.pixel(x, y) == qRgb(0, 0, 0))
            return true;
    return false;
}

} // namespace

// The read-out of a line with an X offset used to be taken at the unshifted
// X, so its dot sat off the drawn line.
TEST_F(GraphOverlay, CursorReadsAnOffsetLineWhereItIsDrawn)
{
    TLineData *line = Line(0, kRed, {{0, 0}, {100, 100}});
    line->ApplyXOffset = true;
    line->XOffset = 10;
    graph.SetShowCursor(true);
    graph.SetCursorVal(50);
    const QImage &img = Render();
    const double cx = CursorColumn();
    const int X = static_cast<int>(cx);
    // The drawn line passes the cursor at 40: the dot sits there, not at 50.
    for (int d : {-2, 2}) {
        EXPECT_EQ(img.pixel(X + d, RowOf(0, 40)), QtRgb(kRed)) << d;
        EXPECT_NE(img.pixel(X + d, RowOf(0, 50)), QtRgb(kRed)) << d;
    }
    // The cursor line runs down the plot.
    const TRect &r = graph.PaneRect[0];
    EXPECT_EQ(img.pixel(static_cast<int>(cx), (r.Top + r.Bottom) / 2 + 40), qRgb(0, 0, 0));
}

TEST_F(GraphOverlay, CrowdedLabelsSpreadOneRowApartAroundTheirMean)
{
    Line(0, kRed, {{0, 50}, {100, 50}});
    Line(0, kBlue, {{0, 50.2f}, {100, 50.2f}});
    graph.SetShowCursor(true);
    graph.SetCursorVal(50);
    const QImage &img = Render();
    const int ex = static_cast<int>(CursorColumn() - 25);
    const int low = RowOf(0, 50), high = RowOf(0, 50.2f);
    ASSERT_LE(low - high, 2); // the two values a pixel or so apart
    const int rowH = CursorRowHeight();
    const int first = (high + low) / 2 - rowH / 2;
    // Both on the left of the cursor, their leaders ending one row apart,
    // and nothing between (the dots are on the lines at the cursor).
    EXPECT_TRUE(BlackNear(img, ex + 1, first - 1, first + 1));
    EXPECT_TRUE(BlackNear(img, ex + 1, first + rowH - 1, first + rowH + 1));
    EXPECT_FALSE(BlackNear(img, ex + 1, first + 3, first + rowH - 3));
}

TEST_F(GraphOverlay, XLabelGoesBelowThePlotWhenAValueLabelIsNearTheBottom)
{
    graph.SetNumGraphs(3);
    graph.HoldUpdates = true;
    graph.SetGraph1PercentH(0.34);
    graph.SetGraph2PercentH(0.33);
    graph.SetGraph3PercentH(0.33);
    graph.HoldUpdates = false;
    Line(0, kRed, {{0, 80}, {100, 80}});
    Line(2, kGreen, {{0, 60}, {100, 60}});
    TLineData *low = Line(4, kBlue, {{0, 70}, {100, 70}});
    graph.SetShowCursor(true);
    graph.SetCursorVal(50);
    const QImage *img = &Render();
    const int X = static_cast<int>(CursorColumn());
    // The cursor line crosses all three plots.
    for (int p = 0; p < 3; ++p) {
        const TRect &r = graph.PaneRect[p];
        EXPECT_EQ(img->pixel(X, r.Top + graph.PlotInsetTop + 3), qRgb(0, 0, 0)) << p;
    }
    // The X label's leader climbs 15 pixels from the bottom of the third plot...
    const int bottom = graph.PaneRect[2].Bottom - graph.PlotInsetBottom;
    EXPECT_TRUE(BlackNear(*img, X - 12, bottom - 9, bottom - 5));
    EXPECT_FALSE(BlackNear(*img, X - 12, bottom + 8, bottom + 12));
    // ...and drops 22 below it when a value label sits within 30 pixels of the bottom.
    low->GetPointData()[0].Y = low->GetPointData()[1].Y = 9;
    img = &Render();
    EXPECT_TRUE(BlackNear(*img, X - 12, bottom + 8, bottom + 12));
}

TEST_F(GraphOverlay, SolidKeyCoversTheLineTransparentKeyShowsIt)
{
    TLineData *line = Line(0, kRed, {{0, 10}, {100, 10}});
    line->KeyText = "Torque";
    graph.KeyPosX[0] = 0.3;
    graph.KeyPosY[0] = 0.3;
    Render();
    const TRect k = graph.KeyRect[0];
    ASSERT_GT(k.Width(), 20);
    // Move the line through the key's last pixel row above the bottom margin.
    const int row = k.Bottom - 2;
    const TRect &r = graph.PaneRect[0];
    const float v = static_cast<float>((r.Bottom - graph.PlotInsetBottom - row + 0.5) / graph.YScale[0]);
    line->GetPointData()[0].Y = line->GetPointData()[1].Y = v;
    const int x = k.Right - 3; // right of the text
    EXPECT_EQ(Render().pixel(x, row), qRgb(255, 255, 255));
    EXPECT_EQ(graph.Buffer.Image().pixel(k.Left, k.Top + 3), qRgb(0, 0, 0));
    graph.SetKeyStyle(ksTransparent);
    EXPECT_EQ(Render().pixel(x, row), QtRgb(kRed));
    EXPECT_EQ(graph.Buffer.Image().pixel(k.Left, k.Top + 3), qRgb(0, 0, 0));

    // A pane without lines draws no key and leaves an empty box to hit.
    graph.HideLine(line->ID);
    Render();
    EXPECT_EQ(graph.KeyRect[0].Width(), 0);
    EXPECT_EQ(graph.KeyRect[0].Height(), 0);
}

// Segments are clipped to the bounds with both ends interpolated: bounds
// between two neighbouring points used to give 0 instead of their share.
TEST(GraphArea, TableOfLinesAndBoundsAgainstExactIntegrals)
{
    struct Case {
        const char *what;
        std::vector<std::pair<float, float>> points;
        double start, end, area;
    } cases[] = {
        {"constant", {{0, 3}, {10, 3}}, 2, 5, 9},
        {"constant, between two points", {{0, 3}, {10, 3}}, 2.5, 2.75, 0.75},
        {"ramp, whole", {{0, 0}, {10, 10}}, 0, 10, 50},
        {"ramp, upper half", {{0, 0}, {10, 10}}, 5, 10, 37.5},
        {"ramp, lower half", {{0, 0}, {10, 10}}, 0, 5, 12.5},
        {"ramp, between two points", {{0, 0}, {10, 10}}, 2, 3, 2.5},
        {"ramp, outside the data", {{0, 0}, {10, 10}}, -5, 20, 50},
        {"ramp, swapped", {{0, 0}, {10, 10}}, 8, 2, 30},
        {"triangle, whole", {{0, 0}, {5, 10}, {10, 0}}, 0, 10, 50},
        {"triangle, round the peak", {{0, 0}, {5, 10}, {10, 0}}, 4, 6, 18},
        {"triangle, between points on one side", {{0, 0}, {5, 10}, {10, 0}}, 6, 8, 12},
        {"below zero", {{0, -2}, {4, -2}}, 0, 4, -8},
        {"back in X", {{0, 0}, {10, 10}, {5, 10}}, 0, 10, 100},
        {"one point", {{3, 3}}, 0, 10, 0},
        {"infinite point", {{0, 1}, {5, INFINITY}, {10, 1}, {20, 1}}, 0, 20, 10},
    };
    for (const Case &c : cases) {
        TLineData line;
        for (auto [x, y] : c.points)
            line.AddPointData(x, y, 0);
        EXPECT_NEAR(TAdvancedGraph::AreaOfLine(line, c.start, c.end), c.area, 1e-5) << c.what;
    }
}

// Each line is fitted from the bounds the line before it left in the graph,
// and the last fitted bounds stay there (they used to be dropped).
TEST_F(GraphOverlay, EachLineFitsTheBoundsForItselfAndReportsItsArea)
{
    // Bounds 0..0 lie outside both lines: each is fitted to its own whole range.
    TLineData *a = Line(0, kRed, {{2, 0}, {12, 10}});
    TLineData *b = Line(0, kBlue, {{20, 1}, {30, 1}});
    a->CalcArea = b->CalcArea = true;
    graph.AUCStartX = 0;
    graph.AUCEndX = 0;
    std::vector<std::pair<TLineData *, double>> reported;
    graph.OnCalcedArea = [&](QObject *, double area, TLineData *l) { reported.push_back({l, area}); };
    graph.CalcAreaOfLines();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].first, a);
    EXPECT_DOUBLE_EQ(reported[0].second, 50);
    EXPECT_DOUBLE_EQ(b->Area, 10); // 2..12 left by line a lies outside b: its whole range
    EXPECT_DOUBLE_EQ(graph.AUCStartX, 20);
    EXPECT_DOUBLE_EQ(graph.AUCEndX, 30);

    // Bounds inside the line stay as they are.
    b->CalcArea = false;
    graph.AUCStartX = 4;
    graph.AUCEndX = 6;
    graph.CalcAreaOfLines();
    EXPECT_DOUBLE_EQ(a->Area, 6); // y = x - 2 from 4 to 6
    EXPECT_DOUBLE_EQ(graph.AUCStartX, 4);
    EXPECT_DOUBLE_EQ(graph.AUCEndX, 6);
}

TEST_F(GraphOverlay, SelectedLineIsShadedBetweenTheBoundsWithRedBoundLines)
{
    TLineData *line = Line(0, kBlue, {{0, 0}, {100, 100}});
    line->Selected = true;
    graph.AUCStartX = 20;
    graph.AUCEndX = 60;
    graph.SetShowAUC(true);
    const QImage &img = Render();
    const TRect &r = graph.PaneRect[0];
    auto at = [&](double x, double y) {
        return img.pixel(static_cast<int>(r.Left + graph.PlotInsetLeft + x * graph.XScale),
                         static_cast<int>(r.Bottom - graph.PlotInsetBottom - y * graph.YScale[0]));
    };
    const QRgb inside = at(45, 15), outside = at(85, 15);
    EXPECT_EQ(outside, qRgb(255, 255, 255));
    EXPECT_LT(qRed(inside), 255); // blue tint over white
    EXPECT_EQ(qBlue(inside), 255);
    EXPECT_EQ(at(15, 5), qRgb(255, 255, 255)); // left of the start bound
    int red = 0;
    const int col = static_cast<int>(r.Left + graph.PlotInsetLeft + 60 * graph.XScale);
    for (int y = r.Top + graph.PlotInsetTop; y < r.Bottom - graph.PlotInsetBottom - 15; ++y)
        red += img.pixel(col, y) == QtRgb(kRed);
    EXPECT_GT(red, 50);
}

TEST_F(GraphOverlay, RenderingAtFiveTimesScalesPensAndInsetsAndRestoresEverything)
{
    Line(0, kRed, {{0, 50}, {100, 50}});
    TLineData *wide = Line(0, kBlue, {{0, 25}, {100, 25}});
    wide->Pen.Width = 2;
    graph.SetShowCursor(true);
    graph.SetCursorVal(70);
    graph.SetNotesVisible(true);
    const QImage screen = Render().copy();
    const TFont keyFont = graph.KeyFont;
    const int insetLeft = graph.PlotInsetLeft, marginTop = graph.MarginTop;

    QImage print(4000, 3000, QImage::Format_RGB32);
    print.fill(Qt::white);
    TCanvas canvas(&print);
    graph.RenderToCanvas(canvas, Rect(0, 0, 4000, 3000));

    // Target layout by the scaled rules: fonts grow to 5 x their pixel size.
    auto scaled = [](TFont f) {
        f.SetHeight(static_cast<int>(f.GetSize() * 96 / 72 * 5.0f + 0.5));
        return f;
    };
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas m(&scratch);
    m.Font = scaled(graph.AxisLabelsFont);
    int wl = 0;
    for (int i = 0; i < 2; ++i)
        wl = std::max({wl, m.TextWidth(TAdvancedGraph::FormatLabel(graph.YFormat[i], graph.YMax[i])),
                       m.TextWidth(TAdvancedGraph::FormatLabel(graph.YFormat[i], graph.YMin[i]))});
    m.Font = scaled(graph.AxisButtonsFont);
    const int plotLeft = static_cast<int>(5 * 5.0f + m.TextHeight("007")) + static_cast<int>(20 * 5.0f + wl);
    m.Font = scaled(graph.MainTitleFont);
    int titles = m.TextHeight("O");
    m.Font = scaled(graph.TopTitleFont);
    titles += m.TextHeight("O");
    const int plotTop = static_cast<int>(10 * 5.0f + titles) + 10; // the top inset is not scaled

    auto blackShare = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += print.pixel(x, y) == qRgb(0, 0, 0);
        return static_cast<double>(n) / (y1 - y0);
    };
    EXPECT_GT(blackShare(plotLeft, plotTop + 20, plotTop + 1500), 0.95);
    EXPECT_LT(blackShare(plotLeft - 2, plotTop + 20, plotTop + 1500), 0.5);
    EXPECT_LT(blackShare(plotLeft + 2, plotTop + 20, plotTop + 1500), 0.5);
    EXPECT_EQ(print.pixel(plotLeft + 300, plotTop), qRgb(0, 0, 0));
    EXPECT_NE(print.pixel(plotLeft + 300, plotTop - 1), qRgb(0, 0, 0));

    // Pens five times as wide: 1 -> 5 rows, 2 -> 10 rows, in a column between gridlines.
    auto rowsOf = [&](int x, TColor c) {
        int n = 0;
        for (int y = 0; y < print.height(); ++y)
            n += print.pixel(x, y) == QtRgb(c);
        return n;
    };
    const int x = plotLeft + 333;
    EXPECT_EQ(rowsOf(x, kRed), 5);
    EXPECT_EQ(rowsOf(x, kBlue), 10);

    // Everything given back: the screen is as before and a second print is the same.
    EXPECT_EQ(Render(), screen);
    EXPECT_EQ(graph.PlotInsetLeft, insetLeft);
    EXPECT_EQ(graph.MarginTop, marginTop);
    EXPECT_EQ(graph.KeyFont.GetHeight(), keyFont.GetHeight());
    EXPECT_EQ(wide->Pen.Width, 2);
    EXPECT_EQ(graph.BGColor, static_cast<TColor>(clWhite));
    EXPECT_FALSE(graph.Rendering);
    EXPECT_TRUE(graph.NotesVisible);
    QImage again(4100, 3050, QImage::Format_RGB32);
    again.fill(Qt::white);
    TCanvas c2(&again);
    graph.RenderToCanvas(c2, Rect(100, 50, 4100, 3050));
    EXPECT_EQ(again.copy(100, 50, 4000, 3000), print);
}

// Once a drawing has found a line's points in X order, the cursor's readout
// looks only where the cursor falls among them; it reads what the walk over
// every point reads: between two samples, at a sample, at the first of equal
// X, beside a gap, and outside the line.
TEST_F(GraphOverlay, TheReadoutOfAnOrderedLineIsTheWholeWalksReadout)
{
    TLineData *line = graph.AddLine();
    line->YAxis = 0;
    const std::vector<std::pair<float, float>> points{{0, 1},  {1, 3},  {2, 3}, {2, 7},           {2, 9},
                                                      {3, 2},  {4, std::nanf("")}, {5, 6},        {6, 4},
                                                      {6, 4},  {7, 10}, {8, 0}};
    for (auto [x, y] : points)
        line->AddPointData(x, y, 0);
    line->FindMinMax();
    graph.ShowLine(line->ID);
    graph.DrawGraphs();
    ASSERT_EQ(line->Drawn.orderRevision, line->Revision());
    ASSERT_TRUE(line->Drawn.xOrdered);
    const uint64_t ordered = line->Drawn.orderRevision;
    // Without the order known the readout walks every point.
    line->Drawn.orderRevision = ~uint64_t{0};
    const double xs[] = {-1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 6.5, 7.99, 8, 9};
    std::vector<std::pair<bool, double>> walked;
    for (double x : xs) {
        double v = -1;
        const bool found = graph.CursorReadout(*line, x, v);
        walked.emplace_back(found, found ? v : -1);
    }
    line->Drawn.orderRevision = ordered;
    for (size_t i = 0; i < std::size(xs); ++i) {
        double v = -1;
        const bool found = graph.CursorReadout(*line, xs[i], v);
        EXPECT_EQ(found, walked[i].first) << "at " << xs[i];
        if (found && walked[i].first)
            EXPECT_EQ(v, walked[i].second) << "at " << xs[i];
    }
}

// Against engine speed near idle a line passes the cursor's X hundreds of
// times; the cursor used to stack one label per crossing into a black column.
// Each line now has one readout: the crossing by the sample nearest the cursor.
TEST_F(GraphOverlay, TheCursorShowsOneReadoutPerLineHoweverOftenALinePassesIt)
{
    std::vector<std::pair<float, float>> wander;
    for (int i = 0; i <= 120; ++i)
        wander.emplace_back(i % 2 == 0 ? 49.0f : 51.0f, 10.0f + 0.6f * static_cast<float>(i));
    TLineData *idle = graph.AddLine();
    idle->YAxis = 0;
    idle->Pen.Color = kRed;
    for (auto [x, y] : wander)
        idle->AddPointData(x, y, 0);
    // The sample nearest the cursor: the crossing beside it is the readout.
    idle->AddPointData(50.2f, 5.0f, 0);
    idle->FindMinMax();
    graph.ShowLine(idle->ID);
    // A short line (it stays clear of the leaders' ends).
    Line(0, kBlue, {{49.5f, 90}, {50.5f, 90}});
    graph.SetShowCursor(true);
    graph.SetCursorVal(50);
    CanvasRecording calls;
    const QImage &img = Render();
    double value = 0;
    ASSERT_TRUE(graph.CursorReadout(*idle, 50, value));
    EXPECT_NEAR(value, 5.0 + (82.0 - 5.0) * (0.2 / 1.2), 0.01) << "between the last two samples";

    // One dot for each of the two lines.
    EXPECT_EQ(calls.Count("Ellipse", &graph.Buffer.Image()), 2) << "one readout for each of the two lines";
    // The blue line's dot sits on it at the cursor.
    const int X = static_cast<int>(CursorColumn()), blueRow = RowOf(0, 90);
    for (int d : {-2, 2})
        EXPECT_EQ(img.pixel(X + d, blueRow), QtRgb(kBlue)) << d;
    if (const char *folder = std::getenv("HXR_TEST_PNG_DIR"))
        img.save(QString::fromLocal8Bit(folder) + QStringLiteral("/cursor_one_readout_per_line.png"));
}

// The readout's dot marks where the line crosses the cursor, with its value
// beside it at the leader's end; the X readout keeps a gap above the plot's
// bottom edge (the X axis) instead of sitting on it.
TEST_F(GraphOverlay, TheReadoutDotSitsOnTheCrossingAndTheXLabelKeepsClearOfTheAxis)
{
    Line(0, kRed, {{0, 0}, {100, 100}});
    graph.SetShowCursor(true);
    graph.SetCursorVal(60);
    const QImage &img = Render();
    const int X = static_cast<int>(CursorColumn()), row = RowOf(0, 60);

    // The dot: the line's colour all around the crossing (the line alone
    // runs diagonally through it), either side of the cursor drawn over it;
    // and not at the leader's end.
    int dot = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx : {-2, -1, 1, 2})
            dot += img.pixel(X + dx, row + dy) == QtRgb(kRed);
    EXPECT_EQ(dot, 20);
    EXPECT_EQ(img.pixel(X, row + 2), qRgb(0, 0, 0)) << "the cursor runs through the dot";
    const int ex = static_cast<int>(CursorColumn() - 25);
    int atLeaderEnd = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            atLeaderEnd += img.pixel(ex + dx, row + dy) == QtRgb(kRed);
    EXPECT_LT(atLeaderEnd, 8) << "only the line itself may pass there";
    // Its value is beside it: dark text left of the leader's end on the dot's row.
    auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 100; };
    int text = 0;
    for (int x = ex - 60; x < ex - 2; ++x)
        for (int y = row - 4; y <= row + 4; ++y)
            text += dark(x, y);
    EXPECT_GT(text, 10);

    // The X label: dark pixels left of its leader, all at least a few rows
    // above the plot's bottom edge.
    const TRect &r = graph.PaneRect[0];
    const int axisRow = r.Bottom - graph.PlotInsetBottom - 1;
    int lowest = -1, labelPixels = 0;
    for (int x = std::max(r.Left + graph.PlotInsetLeft + 2, ex - 90); x < ex; ++x)
        for (int y = axisRow - 40; y < axisRow; ++y)
            if (dark(x, y)) {
                ++labelPixels;
                lowest = std::max(lowest, y);
            }
    ASSERT_GT(labelPixels, 10) << "the X label is drawn left of its leader";
    EXPECT_LE(lowest, axisRow - 4) << "the X label touches the axis";
    if (const char *folder = std::getenv("HXR_TEST_PNG_DIR"))
        img.save(QString::fromLocal8Bit(folder) + QStringLiteral("/cursor_dot_on_the_crossing.png"));
}
