#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPen>

#include "controls/graph/TAdvancedGraph.h"

namespace {

constexpr TColor kRed = 0x0000FF;   // class-library colour: red
constexpr TColor kBlue = 0xFF0000;  // blue
constexpr TColor kGreen = 0x00A000; // green

QRgb QtRgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class GraphPaint : public ::testing::Test {
protected:
    void SetUp() override { graph.resize(800, 600); }

    TLineData *Line(int axis, TColor color, std::initializer_list<std::pair<float, float>> points, bool show = true)
    {
        TLineData *line = graph.AddLine();
        line->YAxis = axis;
        line->Pen.Color = color;
        for (auto [x, y] : points)
            line->AddPointData(x, y, 0);
        line->FindMinMax();
        if (show)
            graph.ShowLine(line->ID);
        return line;
    }

    // Control pixel of a value on an axis, by the painting's own rules.
    QPoint PixelOf(int axis, double x, double y)
    {
        const int pane = axis / 2;
        const TRect &r = graph.PaneRect[pane];
        graph.CalcAxisScales(r, pane + 1);
        const int ph = r.Height() - graph.PlotInsetY;
        const int xs = static_cast<int>(static_cast<float>(x) * graph.XScale);
        const int ys = static_cast<int>(static_cast<float>(y) * graph.YScale[axis]);
        const double xo = -graph.XMin * graph.XScale, yo = -graph.YMin[axis] * graph.YScale[axis];
        return QPoint(r.Left + graph.PlotInsetLeft + static_cast<int>(xs + xo),
                      r.Top + graph.PlotInsetTop + static_cast<int>(ph - (ys + yo)));
    }

    QRgb At(QPoint p) { return graph.Buffer.Image().pixel(p); }
    // A sloped line between two computed ends may pass one pixel beside a computed middle.
    bool Near(QPoint p, TColor colour)
    {
        for (int dy = -1; dy <= 1; ++dy)
            if (At(p + QPoint(0, dy)) == QtRgb(colour))
                return true;
        return false;
    }

    const QImage &Render()
    {
        graph.DrawGraphs();
        graph.Paint();
        return graph.Buffer.Image();
    }

    TAdvancedGraph graph;
};

int CountInColumn(const QImage &img, int x, int y0, int y1, QRgb colour)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        n += img.pixel(x, y) == colour;
    return n;
}

// Sets the first pane's scaling at once and paints.
void Rescale(TAdvancedGraph &g, double xMin, double xMax, double yMin, double yMax)
{
    g.HoldUpdates = true;
    g.SetXMin(xMin);
    g.SetXMax(xMax);
    g.SetYMin(0, yMin);
    g.SetYMax(0, yMax);
    g.HoldUpdates = false;
    g.DrawGraphs();
    g.Paint();
}

// How the first pane's plot and a reference picture of the plot differ in
// the pixels of one colour, the frame's two pixels left out: pixels that
// differ, pixels painted in the reference, and pixels astray (painted in one
// picture with no painted pixel next to them in the other: the edges may
// differ, the line may not move).
struct Difference {
    int differ, painted, astray;
};
Difference LineDifference(TAdvancedGraph &graph, const QImage &full, TColor colour)
{
    const QImage &ours = graph.PaneBitmap[0].Image();
    const QRgb rgb = QtRgb(colour);
    auto oursAt = [&](int x, int y) { return ours.pixel(x + graph.PlotInsetLeft, y + graph.PlotInsetTop) == rgb; };
    auto fullAt = [&](int x, int y) { return full.pixel(x, y) == rgb; };
    auto near = [](auto &&at, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x + dx, y + dy))
                    return true;
        return false;
    };
    Difference d{0, 0, 0};
    for (int y = 2; y < full.height() - 2; ++y)
        for (int x = 2; x < full.width() - 2; ++x) {
            d.differ += oursAt(x, y) != fullAt(x, y);
            d.painted += fullAt(x, y);
            d.astray += (oursAt(x, y) && !near(fullAt, x, y)) || (fullAt(x, y) && !near(oursAt, x, y));
        }
    return d;
}

} // namespace

TEST(GraphGrid, ZeroToTenStepTwoDrawsInsideTheRangeOnly)
{
    TAdvancedGraph graph;
    graph.XMin = 0;
    graph.XMax = 10;
    graph.XScale = 30;
    graph.XStep = 2;
    graph.YStep[0] = -1;
    TBitmap plot(300, 100);
    graph.DrawGridlines(&plot, 0);
    const QRgb grey = QtRgb(clGray);
    for (int x = 0; x < 300; ++x) {
        const bool expected = x == 60 || x == 120 || x == 180 || x == 240;
        EXPECT_EQ(CountInColumn(plot.Image(), x, 0, 100, grey) > 0, expected) << x;
    }
    // Dotted: three on, three off.
    EXPECT_EQ(plot.Image().pixel(60, 0), grey);
    EXPECT_EQ(plot.Image().pixel(60, 3), qRgb(255, 255, 255));

    // No X step: no vertical gridlines; the horizontal ones of the axis instead.
    graph.XStep = -1;
    graph.YMin[0] = 0;
    graph.YMax[0] = 10;
    graph.YScale[0] = 10;
    graph.YStep[0] = 2;
    TBitmap rows(300, 100);
    graph.DrawGridlines(&rows, 0);
    EXPECT_EQ(rows.Image().pixel(0, 80), grey);   // 2 at 100 - 20
    EXPECT_EQ(rows.Image().pixel(0, 100 - 100 + 0), qRgb(255, 255, 255)); // nothing at 10
    EXPECT_EQ(CountInColumn(rows.Image(), 1, 0, 100, grey), 4);
}

TEST_F(GraphPaint, LinesAreDrawnWhereTheDataSays)
{
    Line(0, kRed, {{10, 10}, {90, 90}});
    Render();
    EXPECT_TRUE(Near(PixelOf(0, 50, 50), kRed));
    EXPECT_EQ(At(PixelOf(0, 10, 10)), QtRgb(kRed));
    EXPECT_FALSE(Near(PixelOf(0, 50, 20), kRed));
    // The plot area is white away from lines and gridlines.
    EXPECT_EQ(At(PixelOf(0, 33, 71)), qRgb(255, 255, 255));
}

TEST_F(GraphPaint, SinglePointIsADotAndNoValidPointDrawsNothing)
{
    Line(0, kRed, {{50, 50}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Line(0, kBlue, {{nan, 20}, {30, nan}});
    const QImage &img = Render();
    const QPoint p = PixelOf(0, 50, 50);
    EXPECT_EQ(At(p), QtRgb(kRed));
    EXPECT_EQ(At(p + QPoint(1, 0)), QtRgb(kRed));
    EXPECT_EQ(At(p + QPoint(0, -1)), QtRgb(kRed)); // three wide
    EXPECT_NE(At(p + QPoint(5, 0)), QtRgb(kRed));
    int blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            blue += img.pixel(x, y) == QtRgb(kBlue);
    EXPECT_EQ(blue, 0);
}

TEST_F(GraphPaint, NonFinitePointsBreakTheLine)
{
    const float inf = std::numeric_limits<float>::infinity();
    Line(0, kRed, {{10, 50}, {30, 50}, {40, inf}, {60, 50}, {90, 50}, {95, inf}});
    Render();
    EXPECT_EQ(At(PixelOf(0, 20, 50)), QtRgb(kRed));
    EXPECT_NE(At(PixelOf(0, 45, 50)), QtRgb(kRed)); // the gap
    EXPECT_EQ(At(PixelOf(0, 75, 50)), QtRgb(kRed));
}

TEST_F(GraphPaint, SelectedLineIsTwiceAsWide)
{
    TLineData *line = Line(0, kRed, {{10, 50.5f}, {90, 50.5f}});
    const QImage &img = Render();
    const QPoint p = PixelOf(0, 50, 50.5);
    const int thin = CountInColumn(img, p.x(), p.y() - 6, p.y() + 6, QtRgb(kRed));
    line->Selected = true;
    const QImage &img2 = Render();
    const int wide = CountInColumn(img2, p.x(), p.y() - 6, p.y() + 6, QtRgb(kRed));
    EXPECT_EQ(thin, 1);
    EXPECT_EQ(wide, 2);
}

TEST_F(GraphPaint, MarkersAreFourByFourLeftAndSixBySixRight)
{
    TLineData *left = Line(0, kRed, {{30, 40}}, false);
    TLineData *right = Line(1, kBlue, {{70, 60}}, false);
    graph.ShowPoints(left->ID);
    graph.ShowPoints(right->ID);
    Render();
    const QPoint l = PixelOf(0, 30, 40);
    EXPECT_EQ(At(l + QPoint(-2, 0)), QtRgb(kRed));
    EXPECT_EQ(At(l + QPoint(1, 0)), QtRgb(kRed));
    EXPECT_NE(At(l + QPoint(2, 0)), QtRgb(kRed));
    EXPECT_EQ(At(l), qRgb(255, 255, 255)); // white inside
    const QPoint r = PixelOf(1, 70, 60);
    EXPECT_EQ(At(r + QPoint(-3, 0)), QtRgb(kBlue));
    EXPECT_EQ(At(r + QPoint(2, 0)), QtRgb(kBlue));
    EXPECT_NE(At(r + QPoint(3, 0)), QtRgb(kBlue));
    EXPECT_EQ(At(r), qRgb(255, 255, 255));
}

TEST_F(GraphPaint, ReferenceLineOnlyInItsPane)
{
    graph.SetGraph1PercentH(0.5);
    graph.SetGraph2PercentH(0.5);
    graph.SetNumGraphs(2);
    graph.RefLineVisible[3] = true;
    graph.RefLineValue[3] = 50;
    Render();
    const QRgb red = QtRgb(clRed);
    int inPane2 = 0, inPane1 = 0;
    const QImage &img = graph.Buffer.Image();
    const QPoint p2 = PixelOf(3, 0, 50), p1 = PixelOf(0, 0, 50);
    for (int x = p2.x(); x < p2.x() + 200; ++x) {
        inPane2 += img.pixel(x, p2.y()) == red;
        inPane1 += img.pixel(x, p1.y()) == red;
    }
    EXPECT_GT(inPane2, 50);
    EXPECT_EQ(inPane1, 0);
}

TEST_F(GraphPaint, TickLabelsSitUnderTheirTicks)
{
    graph.DrawGraphs();
    ASSERT_EQ(graph.XStep, 10);
    const QImage &img = Render();
    // The label of 50 under its major tick, nothing dark between the labels of 50 and 60.
    const QPoint p = PixelOf(0, 50, 0);
    const int B = p.y();
    EXPECT_EQ(img.pixel(p.x(), B + 2), qRgb(0, 0, 0)); // major tick, 5 long
    const QPoint q = PixelOf(0, 52, 0);
    EXPECT_EQ(img.pixel(q.x(), B + 2), qRgb(0, 0, 0)); // minor tick at 52, 3 long
    EXPECT_NE(img.pixel(q.x(), B + 4), qRgb(0, 0, 0));
    auto dark = [&](int x0, int x1) {
        int n = 0;
        for (int y = B + 5; y < B + 20; ++y)
            for (int x = x0; x < x1; ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    const QPoint p60 = PixelOf(0, 60, 0);
    EXPECT_GT(dark(p.x() - 6, p.x() + 6), 5);
    EXPECT_EQ(dark(p.x() + 10, p60.x() - 10), 0);
    // A Y label to the left of the left axis at 50.
    const QPoint y50 = PixelOf(0, 0, 50);
    int n = 0;
    for (int y = y50.y() - 5; y < y50.y() + 5; ++y)
        for (int x = y50.x() - 30; x < y50.x() - 6; ++x)
            n += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(n, 5);
}

TEST_F(GraphPaint, ThreePanesEachDrawTheirOwnLines)
{
    graph.SetGraph1PercentH(0.34);
    graph.SetGraph2PercentH(0.33);
    graph.SetGraph3PercentH(0.33);
    graph.SetNumGraphs(3);
    Line(0, kRed, {{0, 20}, {100, 80}});
    Line(2, kBlue, {{0, 80}, {100, 20}});
    Line(5, kGreen, {{0, 50}, {100, 50}});
    Render();
    EXPECT_TRUE(Near(PixelOf(0, 50, 50), kRed));
    EXPECT_TRUE(Near(PixelOf(2, 50, 50), kBlue));
    EXPECT_EQ(At(PixelOf(5, 50, 50)), QtRgb(kGreen));
    EXPECT_FALSE(Near(PixelOf(2, 50, 70), kBlue));
    // X labels only under the last pane: none under pane 1.
    const QPoint p = PixelOf(0, 50, 0);
    int dark = 0;
    for (int y = p.y() + 6; y < p.y() + 18; ++y)
        dark += qGray(graph.Buffer.Image().pixel(p.x(), y)) < 100;
    EXPECT_EQ(dark, 0);
}

TEST_F(GraphPaint, AxisButtonsShowCaptionsAndFrameWhenHot)
{
    TStringList captions;
    captions.Add("Power");
    captions.Add("Torque");
    graph.SetYAxisButtonsText(captions);
    graph.SetXAxisButtonText("RPM");
    graph.YButtonHot[0] = true;
    const QImage &img = Render();
    const TRect &b0 = graph.YButtonRect[0];
    EXPECT_EQ(img.pixel(b0.Left, (b0.Top + b0.Bottom) / 2), qRgb(0, 0, 0)); // framed
    const TRect &b1 = graph.YButtonRect[1];
    EXPECT_NE(img.pixel(b1.Right - 1, b1.Top + 2), qRgb(0, 0, 0)); // not hot: no frame
    auto dark = [&](const TRect &r) {
        int n = 0;
        for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
            for (int x = r.Left + 1; x < r.Right - 1; ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(dark(b1), 20); // caption
    EXPECT_GT(dark(graph.XButtonRect), 10);
    EXPECT_EQ(dark(graph.YButtonRect[2]), 0); // no caption for axis 2
}

TEST_F(GraphPaint, ZoomedFarInAndHugeValuesStillPaintQuickly)
{
    Line(0, kRed, {{-1e9f, -1e9f}, {1e9f, 1e9f}, {50, 50}, {3e38f, 1}});
    // The same far points with a selected wide pen, and a vertical span far
    // past the plot's top and bottom.
    Line(0, kGreen, {{-1e4f, 1e4f}, {1e4f, -1e4f}, {50.005f, -1e4f}, {50.005f, 1e4f}})->Selected = true;
    graph.HoldUpdates = true;
    graph.SetXMin(49.99);
    graph.SetXMax(50.01);
    graph.SetYMin(0, 49.99);
    graph.SetYMax(0, 50.01);
    graph.HoldUpdates = false;
    Render();
    EXPECT_EQ(At(PixelOf(0, 50, 50)), QtRgb(kRed));
    EXPECT_TRUE(Near(PixelOf(0, 50.005, 50.005), kGreen));
}

TEST_F(GraphPaint, DenseLinePaintsExactlyThePixelsOfThePointByPointWalk)
{
    // 20,000 noisy points over a few hundred pixel columns, with gaps: the
    // column reduction must not change a single pixel of a one-pixel solid pen.
    TLineData *line = graph.AddLine();
    line->Pen.Color = kBlue;
    uint32_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 30.0f;
        const bool gap = (i / 1500) % 5 == 4 && i % 1500 < 40;
        line->AddPointData(5 + i * 0.0045f, gap ? std::numeric_limits<float>::quiet_NaN() : 35 + noise, 0);
    }
    line->FindMinMax();
    graph.ShowLine(line->ID);
    Render();

    const TRect &r = graph.PaneRect[0];
    graph.CalcAxisScales(r, 1);
    const int pw = r.Width() - graph.PlotInsetX, ph = r.Height() - graph.PlotInsetY;
    TBitmap reference(pw, ph);
    TCanvas &c = reference.Canvas();
    c.Pen.Color = kBlue;
    std::vector<int> xs(20000), ys(20000);
    TAdvancedGraph::ConvertDataToPoints(line->GetPointData(), xs.data(), ys.data(), 20000, graph.XScale,
                                        graph.YScale[0]);
    const double xo = -graph.XMin * graph.XScale, yo = -graph.YMin[0] * graph.YScale[0];
    bool pen = false;
    for (int i = 0; i < 20000; ++i) {
        if (xs[i] == TAdvancedGraph::kGap) {
            pen = false;
            continue;
        }
        const int x = static_cast<int>(xs[i] + xo), y = static_cast<int>(ph - (ys[i] + yo));
        if (pen)
            c.LineTo(x, y);
        else
            c.MoveTo(x, y);
        pen = true;
    }
    const QImage &ours = graph.PaneBitmap[0].Image();
    int differ = 0, painted = 0;
    for (int y = 1; y < ph - 1; ++y)
        for (int x = 1; x < pw - 1; ++x) {
            const bool a = ours.pixel(x + graph.PlotInsetLeft, y + graph.PlotInsetTop) == QtRgb(kBlue);
            const bool b = reference.Image().pixel(x, y) == QtRgb(kBlue);
            differ += a != b;
            painted += b;
        }
    EXPECT_GT(painted, 5000);
    EXPECT_EQ(differ, 0);
}

TEST_F(GraphPaint, SelectedLinesDrawThePictureOfEveryPoint)
{
    // A selected line (pen doubled to 2 px) drawn through the column
    // reduction must show what a round-joined 2-px polyline through every
    // point shows, within a few pixels of the rasteriser's edges: 20,000
    // noisy points (many per column), and a sparse zigzag of long slopes.
    struct Case {
        const char *name;
        int count;
        int pen;
        std::function<std::pair<float, float>(int)> point;
    };
    uint32_t seed = 5;
    const Case cases[] = {
        {"dense", 20000, 1,
         [&](int i) {
             seed = seed * 1664525u + 1013904223u;
             const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 3.0f;
             return std::pair{5 + i * 0.0045f, 35 + noise + 20 * std::sin(i * 0.0004f)};
         }},
        {"sparse", 40, 2, [](int i) { return std::pair{5 + i * 2.2f, i % 2 ? 80.0f - i : 15.0f + i * 0.5f}; }},
    };
    for (const Case &c : cases) {
        graph.RemoveAllLines();
        TLineData *line = graph.AddLine();
        line->Pen.Color = kGreen;
        line->Pen.Width = c.pen;
        line->Selected = true;
        for (int i = 0; i < c.count; ++i) {
            const auto [x, y] = c.point(i);
            line->AddPointData(x, y, 0);
        }
        line->FindMinMax();
        graph.ShowLine(line->ID);
        Render();

        const TRect &r = graph.PaneRect[0];
        graph.CalcAxisScales(r, 1);
        const int pw = r.Width() - graph.PlotInsetX, ph = r.Height() - graph.PlotInsetY;
        std::vector<int> xs(c.count), ys(c.count);
        TAdvancedGraph::ConvertDataToPoints(line->GetPointData(), xs.data(), ys.data(), c.count, graph.XScale,
                                            graph.YScale[0]);
        const double xo = -graph.XMin * graph.XScale, yo = -graph.YMin[0] * graph.YScale[0];
        std::vector<QPoint> all;
        for (int i = 0; i < c.count; ++i) {
            const QPoint p(static_cast<int>(xs[i] + xo), static_cast<int>(ph - (ys[i] + yo)));
            if (all.empty() || all.back() != p)
                all.push_back(p);
        }
        QImage full(pw, ph, QImage::Format_RGB32);
        full.fill(Qt::white);
        {
            QPainter p(&full);
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen pen(QColor::fromRgb(QtRgb(kGreen)));
            pen.setWidth(2 * c.pen);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawPolyline(all.data(), static_cast<int>(all.size()));
        }
        if (const char *dir = std::getenv("HXR_TEST_PNG_DIR")) {
            const QString base = QString::fromUtf8(dir) + QStringLiteral("/graph-selected-") + QLatin1String(c.name);
            graph.Buffer.Image().save(base + QStringLiteral("-reduced.png"));
            full.save(base + QStringLiteral("-full.png"));
        }
        const auto [differ, painted, astray] = LineDifference(graph, full, kGreen);
        EXPECT_GT(painted, 3000) << c.name;
        EXPECT_EQ(astray, 0) << c.name;
        EXPECT_LE(differ, painted / 50) << c.name << ": " << differ << " of " << painted << " pixels differ";
        if (c.count > 1000)
            EXPECT_LE(differ, 20) << c.name << ": " << differ << " of " << painted << " pixels differ";
    }
}

TEST_F(GraphPaint, ZoomedInDrawingOfATimeOrderedLineEqualsAFreshOne)
{
    // A line ordered by X is drawn once whole; zoomed in, only the points in
    // view are walked. The picture must be the one a graph that never saw the
    // whole line draws at that zoom, for a thin and for a selected line.
    auto fill = [](TAdvancedGraph &g, bool selected) {
        TLineData *line = g.AddLine();
        line->Pen.Color = kBlue;
        line->Selected = selected;
        uint32_t seed = 9;
        for (int i = 0; i < 50000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 10.0f;
            line->AddPointData(i * 0.002f, 40 + noise + 30 * std::sin(i * 0.0003f), 0);
        }
        line->FindMinMax();
        g.ShowLine(line->ID);
    };
    auto zoom = [](TAdvancedGraph &g) {
        g.HoldUpdates = true;
        g.SetXMin(41.3);
        g.SetXMax(47.9);
        g.SetYMin(0, 0);
        g.SetYMax(0, 100);
        g.HoldUpdates = false;
        g.DrawGraphs();
        g.Paint();
    };
    for (bool selected : {false, true}) {
        graph.RemoveAllLines();
        fill(graph, selected);
        Render();
        zoom(graph);
        TAdvancedGraph fresh;
        fresh.resize(800, 600);
        fill(fresh, selected);
        zoom(fresh);
        EXPECT_EQ(graph.Buffer.Image(), fresh.Buffer.Image()) << (selected ? "selected" : "thin");
        EXPECT_GT(CountInColumn(graph.Buffer.Image(), 400, 0, 600, QtRgb(kBlue)), 0);
    }
}

TEST_F(GraphPaint, ColumnsFoundFromBlocksDrawThePictureOfEveryPointAtEveryScaling)
{
    // Long X-ordered lines at a new scaling find the extremes of their pixel
    // columns from per-block extremes. The picture must be, pixel for pixel,
    // the one walking every point draws: thin, selected and wide pens, a
    // flat stretch, a gap, a noted point, whole and zoomed in.
    auto fill = [](TAdvancedGraph &g) {
        uint32_t seed = 3;
        for (int l = 0; l < 3; ++l) {
            TLineData *line = g.AddLine();
            line->Pen.Color = l == 0 ? kBlue : l == 1 ? kRed : kGreen;
            for (int i = 0; i < 60000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 12.0f;
                float y = 20 + l * 25 + noise + 15 * std::sin(i * 0.0002f * (l + 1));
                if (i >= 10000 && i < 14000)
                    y = 30.0f + l; // flat: columns of one value
                if (l == 1 && i >= 30000 && i < 30150)
                    y = std::numeric_limits<float>::quiet_NaN();
                const float x = i * (100.0f / 60000.0f);
                if (l == 2 && i == 45001)
                    line->AddPointData(x, y, 0, "note", 0);
                else
                    line->AddPointData(x, y, 0);
            }
            line->FindMinMax();
            g.ShowLine(line->ID);
        }
    };
    TAdvancedGraph walked;
    walked.resize(800, 600);
    walked.ReduceFromBlocks = false;
    fill(graph);
    fill(walked);
    struct Case {
        bool selected;
        int width;
        double xMin, xMax, yMin, yMax;
    };
    const Case cases[] = {{false, 1, 0, 100, 0, 100},  {true, 1, 0, 100.5, 0, 100},  {true, 1, 20, 60, 10, 90},
                          {true, 3, -5, 102, 25, 75}, {false, 1, 37.2, 73.9, 0, 100}, {true, 2, 0, 100, -3, 103}};
    int fromBlocks = 0;
    for (const Case &c : cases) {
        for (TAdvancedGraph *g : {&graph, &walked})
            for (const auto &line : g->Lines) {
                line->Selected = c.selected;
                line->Pen.Width = c.width;
            }
        Rescale(graph, c.xMin, c.xMax, c.yMin, c.yMax);
        Rescale(walked, c.xMin, c.xMax, c.yMin, c.yMax);
        for (const auto &line : graph.Lines)
            fromBlocks += line->Drawn.fromBlocks ? 1 : 0;
        const QImage &a = graph.Buffer.Image();
        const QImage &b = walked.Buffer.Image();
        ASSERT_EQ(a.size(), b.size());
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << "selected " << c.selected << " width " << c.width << " x " << c.xMin << ".."
                             << c.xMax;
        EXPECT_GT(CountInColumn(a, 400, 0, 600, QtRgb(kBlue)), 0);
        if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
            a.save(QString::fromUtf8(dir) + QStringLiteral("/graph-from-blocks-%1.png").arg(&c - cases));
    }
    // The first scaling walks every point (the order is not known yet); the
    // later ones find the columns from the blocks.
    EXPECT_GE(fromBlocks, 3 * (static_cast<int>(std::size(cases)) - 1));
}

TEST_F(GraphPaint, WidePensFillColumnSpansWithThePixelsOfTheirStrokes)
{
    // A wide solid pen fills each pixel column's run of segments as one span.
    // The picture must be, pixel for pixel, the one stamping the pen along
    // every segment draws, and within a few edge pixels of a round-joined
    // painter polyline through every point: noisy columns of many points, a
    // flat stretch, a gap, a jump, whole and zoomed in (spans running off the
    // plot; steep slopes across several columns), at 1, 2, 4 and 6 px.
    auto fill = [](TAdvancedGraph &g) {
        TLineData *line = g.AddLine();
        line->Pen.Color = kGreen;
        uint32_t seed = 17;
        for (int i = 0; i < 40000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 14.0f;
            float y = 30 + noise + 20 * std::sin(i * 0.00025f);
            if (i >= 8000 && i < 11000)
                y = 44.0f; // flat
            if (i >= 20000 && i < 20100)
                y = std::numeric_limits<float>::quiet_NaN();
            if (i >= 26000 && i < 26003)
                y = 95.0f; // a jump
            line->AddPointData(i * (100.0f / 40000.0f), y, 0);
        }
        line->FindMinMax();
        g.ShowLine(line->ID);
    };
    TAdvancedGraph stamped;
    stamped.resize(800, 600);
    stamped.FillColumnSpans = false;
    fill(graph);
    fill(stamped);
    struct Case {
        int width; // drawn width: a selected line's pen is doubled
        bool selected;
        double xMin, xMax, yMin, yMax;
    };
    const Case cases[] = {{1, false, 0, 100, 0, 100}, {2, true, 0, 100, 0, 100},   {4, true, 0, 100, 0, 100},
                          {6, false, 0, 100, 0, 100}, {2, true, 18, 31, 38, 52},   {4, true, 22.5, 29, 40, 60},
                          {6, true, 3, 40, 20, 80},   {1, false, 18, 31, 38, 52},  {2, true, 64.9, 65.1, 0, 100},
                          {6, false, 64.95, 65.05, 20, 60}};
    for (const Case &c : cases) {
        for (TAdvancedGraph *g : {&graph, &stamped}) {
            TLineData &line = *g->Lines.front();
            line.Selected = c.selected;
            line.Pen.Width = c.selected ? c.width / 2 : c.width;
        }
        Rescale(graph, c.xMin, c.xMax, c.yMin, c.yMax);
        Rescale(stamped, c.xMin, c.xMax, c.yMin, c.yMax);
        const std::string name = std::to_string(c.width) + " px, x " + std::to_string(c.xMin) + ".." +
                                 std::to_string(c.xMax);
        const QImage &ours = graph.PaneBitmap[0].Image();
        const QImage &theirs = stamped.PaneBitmap[0].Image();
        ASSERT_EQ(ours.size(), theirs.size());
        int unequal = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                unequal += ours.pixel(x, y) != theirs.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(unequal, 0) << name;

        // The painter's own stroke through every point; a one-pixel pen is
        // the canvas's, walked through every point.
        const TRect &r = graph.PaneRect[0];
        graph.CalcAxisScales(r, 1);
        const int pw = r.Width() - graph.PlotInsetX, ph = r.Height() - graph.PlotInsetY;
        const PointList &points = graph.Lines.front()->GetPointData();
        const int n = static_cast<int>(points.size());
        std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        TAdvancedGraph::ConvertDataToPoints(points, xs.data(), ys.data(), n, graph.XScale, graph.YScale[0]);
        const double xo = -graph.XMin * graph.XScale, yo = -graph.YMin[0] * graph.YScale[0];
        std::vector<std::vector<QPoint>> pieces(1);
        for (int i = 0; i < n; ++i) {
            if (xs[i] == TAdvancedGraph::kGap || ys[i] == TAdvancedGraph::kGap) {
                if (!pieces.back().empty())
                    pieces.emplace_back();
                continue;
            }
            const QPoint q(static_cast<int>(xs[i] + xo), static_cast<int>(ph - (ys[i] + yo)));
            if (pieces.back().empty() || pieces.back().back() != q)
                pieces.back().push_back(q);
        }
        QImage full(pw, ph, QImage::Format_RGB32);
        TBitmap walked(pw, ph);
        if (c.width == 1) {
            TCanvas &canvas = walked.Canvas();
            canvas.Pen.Color = kGreen;
            for (const auto &piece : pieces) {
                if (piece.empty())
                    continue;
                canvas.MoveTo(piece[0].x(), piece[0].y());
                for (size_t k = 1; k < piece.size(); ++k)
                    canvas.LineTo(piece[k].x(), piece[k].y());
            }
            full = walked.Image().convertToFormat(QImage::Format_RGB32);
        } else {
            full.fill(Qt::white);
            QPainter p(&full);
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen pen(QColor::fromRgb(QtRgb(kGreen)));
            pen.setWidth(c.width);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            for (const auto &piece : pieces)
                p.drawPolyline(piece.data(), static_cast<int>(piece.size()));
        }
        if (const char *dir = std::getenv("HXR_TEST_PNG_DIR")) {
            const QString base = QString::fromUtf8(dir) + QStringLiteral("/graph-spans-%1").arg(&c - cases);
            graph.Buffer.Image().save(base + QStringLiteral("-spans.png"));
            full.save(base + QStringLiteral("-painter.png"));
        }
        const auto [differ, painted, astray] = LineDifference(graph, full, kGreen);
        std::printf("%s: %d of %d pixels differ from the painter's stroke\n", name.c_str(), differ, painted);
        EXPECT_GT(painted, 5000) << name;
        EXPECT_EQ(astray, 0) << name;
        // Zoomed in to a few points a slope, the disc swept along each slope
        // and the painter's stroke of it differ along their edges by a pixel
        // (the same without spans); in crowded columns by a few pixels only.
        const bool slopes = c.xMax - c.xMin < 1;
        EXPECT_LE(differ, slopes ? painted / 10 : 10) << name << ": " << differ << " of " << painted
                                                      << " pixels differ";
    }
}

// A graph painted again unchanged shows its first picture, pixel for pixel:
// its first paint draws the frames' round rectangles with the painter, the
// later ones lay them from what the first drew, and the gradients and
// labels are written and measured again. (A size no other case takes, so
// the first paint is the painter's.)
TEST_F(GraphPaint, RepaintsOfAnUnchangedGraphShowItsFirstPicture)
{
    graph.resize(737, 523);
    graph.SetGraph1PercentH(0.34);
    graph.SetGraph2PercentH(0.33);
    graph.SetGraph3PercentH(0.33);
    graph.SetNumGraphs(3);
    TStringList captions;
    for (const char *caption : {"Speed", "RPM", "Power", "Torque", "AFR", "Boost"})
        captions.Add(caption);
    graph.SetYAxisButtonsText(captions);
    graph.SetXAxisButtonText("Time (Seconds)");
    Line(0, kRed, {{0, 20}, {50, 90}, {100, 80}});
    Line(1, kBlue, {{0, 80}, {100, 20}});
    Line(2, kGreen, {{0, 50}, {100, 50}});
    Line(5, kRed, {{0, 10}, {30, 60}, {100, 50}});
    const QImage first = Render().copy();
    for (int again = 1; again <= 2; ++again) {
        const QImage &later = Render();
        int differ = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                differ += first.pixel(x, y) != later.pixel(x, y);
        EXPECT_EQ(differ, 0) << "paint " << again + 1;
    }
}
