#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "controls/graph/TAdvancedGraph.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

struct Ranges {
    double xMin, xMax, yMin, yMax;
};

// A shown graph on the offscreen screen, driven through QTest. The X scale is
// made exactly 4 pixels a unit, so plot pixels and values convert without
// rounding and the hit distances below are exact.
class GraphMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph.resize(800, 600);
        graph.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
        graph.DrawGraphs();
        const int pw = graph.PaneRect[0].Width() - graph.PlotInsetX;
        graph.SetXMin(0);
        graph.SetXMax(pw / 4.0);
        graph.DrawGraphs();
        ASSERT_EQ(graph.XScale, 4.0);
        // Locked axes reset a pane without lines to 0..100: give it one, low down.
        base = FlatLine(5, kBlue);
    }

    TLineData *Clicked(QPoint p)
    {
        const int i = graph.ClickedLine(p.x(), p.y(), 0);
        return i < 0 ? nullptr : graph.ShownLines[static_cast<size_t>(i)];
    }

    // A horizontal line whose value falls inside plot row `row` of axis 0.
    TLineData *FlatLine(int row, TColor colour = kRed)
    {
        TLineData *line = graph.AddLine();
        line->Pen.Color = colour;
        const double v = (row + 0.5) / graph.YScale[0];
        line->AddPointData(0, static_cast<float>(v), 0);
        line->AddPointData(1000, static_cast<float>(v), 0);
        line->FindMinMax();
        graph.ShowLine(line->ID);
        return line;
    }

    // Control point of plot pixel (px, py) of pane 1 (py counted up from the plot bottom).
    QPoint At(int px, int py) const
    {
        return QPoint(graph.MarginLeft + graph.PlotInsetLeft + px,
                      graph.PaneRect[0].Bottom - graph.PlotInsetBottom - py);
    }
    int PlotHeight() const { return graph.PaneRect[0].Height() - graph.PlotInsetY; }

    Ranges Now() const { return {graph.XMin, graph.XMax, graph.YMin[0], graph.YMax[0]}; }

    void Drag(QPoint from, std::vector<QPoint> path, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(&graph, Qt::LeftButton, mods, from);
        for (const QPoint &p : path)
            QTest::mouseMove(&graph, p);
        QTest::mouseRelease(&graph, Qt::LeftButton, mods, path.empty() ? from : path.back());
    }

    void Wheel(QPoint at, int delta)
    {
        QWheelEvent ev(QPointF(at), QPointF(graph.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&graph, &ev);
    }

    QRgb Pixel(QPoint p) { return graph.Buffer.Image().pixel(p); }

    TAdvancedGraph graph;
    TLineData *base = nullptr;
};

QRgb QtRgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

TEST_F(GraphMouse, ClickPlacesTheCursorButADragOfThreePixelsPans)
{
    graph.SetShowCursor(true);
    graph.SetMousePan();
    std::vector<double> fired;
    graph.OnCursorChanged = [&](QObject *, double v) { fired.push_back(v); };
    const Ranges before = Now();
    const double ys = graph.YScale[0];

    // Two pixels of wobble is still a click: the cursor goes to the release point.
    Drag(At(100, 100), {At(102, 102)});
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_DOUBLE_EQ(fired[0], 102 / 4.0);
    EXPECT_TRUE(graph.CursorPlaced);
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin);
    EXPECT_DOUBLE_EQ(graph.YMin[0], before.yMin);

    // Three pixels starts a pan; the data follows the pointer.
    Drag(At(100, 100), {At(103, 100), At(140, 120)});
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin - 40 / 4.0);
    EXPECT_DOUBLE_EQ(graph.XMax, before.xMax - 40 / 4.0);
    // Up the screen is up in value: the Y range moves down by 20 pixels' worth.
    EXPECT_NEAR(graph.YMin[0], before.yMin - 20 / ys, 1e-9);
    EXPECT_EQ(graph.DragMode, 0);
}

TEST_F(GraphMouse, ZoomBoxOfNinePixelsDoesNothingTenZoomsAndUnZoomRestores)
{
    graph.SetMouseZoom();
    const Ranges before = Now();
    Drag(At(100, 200), {At(104, 196), At(109, 191)});
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin);
    EXPECT_DOUBLE_EQ(graph.XMax, before.xMax);
    EXPECT_EQ(graph.ZoomLevelCount, 0);

    const double ys = graph.YScale[0];
    Drag(At(100, 200), {At(104, 196), At(110, 190)});
    EXPECT_EQ(graph.ZoomLevelCount, 1);
    // What the user sees: the axes now run over the box.
    EXPECT_DOUBLE_EQ(graph.XMin, 100 / 4.0);
    EXPECT_DOUBLE_EQ(graph.XMax, 110 / 4.0);
    EXPECT_NEAR(graph.YMin[0], before.yMin + 190 / ys, 1e-9);
    EXPECT_NEAR(graph.YMax[0], before.yMin + 200 / ys, 1e-9);
    EXPECT_EQ(graph.ZoomBox, TRect{});

    graph.UnZoom();
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin);
    EXPECT_DOUBLE_EQ(graph.XMax, before.xMax);
    EXPECT_DOUBLE_EQ(graph.YMin[0], before.yMin);
    EXPECT_DOUBLE_EQ(graph.YMax[0], before.yMax);
}

TEST_F(GraphMouse, FiveZoomsUnZoomThroughTheFourNewestViews)
{
    graph.SetMouseZoom();
    std::vector<Ranges> views;
    for (int i = 0; i < 5; ++i) {
        views.push_back(Now());
        Drag(At(50, 50), {At(60, 60), At(400, PlotHeight() - 30)});
    }
    EXPECT_EQ(graph.ZoomLevelCount, 4);
    for (int i = 4; i >= 1; --i) {
        graph.UnZoom();
        EXPECT_DOUBLE_EQ(graph.XMin, views[static_cast<size_t>(i)].xMin) << i;
        EXPECT_DOUBLE_EQ(graph.XMax, views[static_cast<size_t>(i)].xMax) << i;
        EXPECT_DOUBLE_EQ(graph.YMin[0], views[static_cast<size_t>(i)].yMin) << i;
    }
    graph.UnZoom();
    EXPECT_DOUBLE_EQ(graph.XMin, views[1].xMin);

    // Setting a limit empties the stack.
    Drag(At(50, 50), {At(60, 60), At(400, 200)});
    graph.SetXMax(graph.XMax + 1);
    const Ranges set = Now();
    graph.UnZoom();
    EXPECT_DOUBLE_EQ(graph.XMin, set.xMin);
    EXPECT_DOUBLE_EQ(graph.XMax, set.xMax);
}

TEST_F(GraphMouse, ZoomBoxIsDrawnDottedWhileDragged)
{
    graph.SetMouseZoom();
    const QPoint a = At(100, 200), b = At(200, 120);
    QTest::mousePress(&graph, Qt::LeftButton, {}, a);
    QTest::mouseMove(&graph, a + QPoint(5, 5));
    QTest::mouseMove(&graph, b);
    ASSERT_EQ(graph.DragMode, 6);
    graph.Paint();
    int black = 0;
    for (int x = a.x(); x < b.x(); ++x)
        black += Pixel(QPoint(x, a.y())) == qRgb(0, 0, 0);
    EXPECT_GT(black, 30);
    EXPECT_LT(black, 70); // dotted, not solid
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, b);
    graph.Paint();
    black = 0;
    for (int x = a.x() + 10; x < b.x() - 10; ++x)
        black += Pixel(QPoint(x, a.y())) == qRgb(0, 0, 0);
    EXPECT_EQ(black, 0);
}

TEST_F(GraphMouse, WheelZoomsByNotchesAroundThePointer)
{
    const Ranges before = Now();
    const QPoint p = At(200, 100);
    const double x = 200 / 4.0, y = before.yMin + 100 / graph.YScale[0];
    Wheel(p, 60); // under a notch
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin);
    Wheel(p, 240); // two notches: each bound moves 2 x 0.2 of its way to the pointer
    EXPECT_NEAR(graph.XMin, before.xMin + 0.4 * (x - before.xMin), 1e-9);
    EXPECT_NEAR(graph.XMax, before.xMax - 0.4 * (before.xMax - x), 1e-9);
    EXPECT_NEAR(graph.YMin[0], before.yMin + 0.4 * (y - before.yMin), 1e-9);
    EXPECT_NEAR(graph.YMax[0], before.yMax - 0.4 * (before.yMax - y), 1e-9);
    EXPECT_EQ(graph.ZoomLevelCount, 0);
    graph.MouseWheelZoom = false;
    const Ranges off = Now();
    Wheel(p, 120);
    EXPECT_DOUBLE_EQ(graph.XMin, off.xMin);
}

TEST_F(GraphMouse, HitDistancesPickTheNearestLineWithinFivePixels)
{
    TLineData *three = FlatLine(103, kRed);
    TLineData *four = FlatLine(96, kBlue);
    // Pointer at row 100: the red line is 3 pixels away, the blue 4.
    EXPECT_EQ(Clicked(At(150, 100)), three);
    graph.RemoveLine(three->ID);
    graph.RemoveLine(four->ID);

    struct Case {
        int distance;
        bool clicked, selected;
    } cases[] = {{0, true, true}, {4, true, true}, {5, true, false}, {6, false, false}, {20, false, false}};
    for (const Case &c : cases) {
        TLineData *line = FlatLine(100 + c.distance);
        const QPoint p = At(150, 100);
        EXPECT_EQ(Clicked(p) == line, c.clicked) << c.distance;
        EXPECT_EQ(graph.SelectLine(p.x(), p.y(), 0), c.selected) << c.distance;
        graph.RemoveLine(line->ID);
    }
}

TEST_F(GraphMouse, ClickingALineSelectsItAndClickingFarAwayMisses)
{
    TLineData *a = FlatLine(100, kRed);
    TLineData *b = FlatLine(200, kBlue);
    std::vector<TLineData *> selected;
    graph.OnLineSelected = [&](QObject *, TLineData *l) { selected.push_back(l); };

    QTest::mouseClick(&graph, Qt::LeftButton, {}, At(150, 103));
    EXPECT_TRUE(a->Selected);
    EXPECT_FALSE(b->Selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], a);

    // Ctrl adds the second line; Ctrl on a selected line toggles it off on release.
    QTest::mouseClick(&graph, Qt::LeftButton, Qt::ControlModifier, At(150, 200));
    EXPECT_TRUE(a->Selected);
    EXPECT_TRUE(b->Selected);
    QTest::mouseClick(&graph, Qt::LeftButton, Qt::ControlModifier, At(150, 100));
    EXPECT_FALSE(a->Selected);
    EXPECT_TRUE(b->Selected);

    // Without Ctrl a click on a selected line makes it the only one, firing again.
    a->Selected = true;
    selected.clear();
    QTest::mouseClick(&graph, Qt::LeftButton, {}, At(150, 200));
    EXPECT_FALSE(a->Selected);
    EXPECT_TRUE(b->Selected);
    EXPECT_EQ(selected.size(), 1u);

    // Far from every line: the selection goes.
    QTest::mouseClick(&graph, Qt::LeftButton, {}, At(150, 150));
    EXPECT_FALSE(a->Selected);
    EXPECT_FALSE(b->Selected);
}

TEST_F(GraphMouse, DraggingASelectedLineShiftsItsOffset)
{
    TLineData *line = FlatLine(100);
    line->ApplyXOffset = true;
    const Ranges before = Now();
    Drag(At(150, 100), {At(158, 100), At(170, 101)});
    EXPECT_TRUE(line->Selected);
    EXPECT_DOUBLE_EQ(line->XOffset, 20 / 4.0);
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin); // the plot itself did not pan
}

TEST_F(GraphMouse, AxisStripsDragTheirRangesAndReleaseInsideMovesTheCursor)
{
    graph.SetShowCursor(true);
    const Ranges before = Now();
    // The X axis strip: the row of the plot's bottom edge, inside the band.
    const int xline = graph.PaneRect[2].Bottom - graph.PlotInsetBottom;
    const int x0 = graph.MarginLeft * 2 + graph.PlotInsetLeft + 50;
    Drag(QPoint(x0, xline + 2), {QPoint(x0 + 16, xline + 2)});
    EXPECT_DOUBLE_EQ(graph.XMin, before.xMin - 16 / 4.0);
    EXPECT_FALSE(graph.CursorPlaced); // released outside the plot

    // The left Y axis strip; the release lands inside the plot and places the cursor.
    const int edge = graph.MarginLeft + graph.PlotInsetLeft;
    const double ys = graph.YScale[0];
    Drag(QPoint(edge - 2, At(0, 100).y()), {QPoint(edge - 2, At(0, 80).y()), At(30, 80)});
    EXPECT_NEAR(graph.YMin[0], before.yMin + 20 / ys, 1e-9);
    EXPECT_TRUE(graph.CursorPlaced);
}

TEST_F(GraphMouse, DividerStopsWhereAPaneWouldGetLessThanATenth)
{
    graph.SetNumGraphs(2);
    graph.HoldUpdates = true;
    graph.SetGraph1PercentH(0.5);
    graph.SetGraph2PercentH(0.5);
    graph.HoldUpdates = false;
    graph.DrawGraphs();
    const int x = graph.MarginLeft * 2 + graph.PlotInsetLeft + 100;
    const int y = graph.PaneRect[0].Bottom;
    const int avail = graph.height() - graph.MarginTop - graph.MarginBottom;
    std::vector<QPoint> path;
    for (int step = 10; y + step < graph.height(); step += 10)
        path.push_back(QPoint(x, y + step));
    Drag(QPoint(x, y), path);
    EXPECT_NEAR(graph.Graph1Percent + graph.Graph2Percent, 1.0, 1e-6);
    EXPECT_GE(graph.Graph2Percent, 0.1 - 1e-7);
    EXPECT_LT(graph.Graph2Percent, 0.1 + 10.0 / avail);
}

TEST_F(GraphMouse, HoverShowsDragCursorsAndLightsAxisButtons)
{
    const int xline = graph.PaneRect[2].Bottom - graph.PlotInsetBottom;
    QTest::mouseMove(&graph, QPoint(graph.MarginLeft * 2 + graph.PlotInsetLeft + 50, xline + 2));
    EXPECT_EQ(graph.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&graph, QPoint(graph.MarginLeft + graph.PlotInsetLeft - 2, At(0, 100).y()));
    EXPECT_EQ(graph.cursor().shape(), Qt::SizeVerCursor);
    const TRect &b = graph.XButtonRect;
    QTest::mouseMove(&graph, QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    EXPECT_EQ(graph.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(graph.XButtonHot);
    int clicked = 0;
    graph.OnXAxisButtonClicked = [&](QObject *, TMouseButton, TShiftState, int, int) { ++clicked; };
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(graph.DragMode, 17);
    EXPECT_FALSE(graph.XButtonHot);
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    EXPECT_EQ(graph.DragMode, 0);
}

TEST_F(GraphMouse, KeyIsDrawnWhereItsPlaceSaysAndCanBeDragged)
{
    TLineData *line = FlatLine(50, kRed);
    line->KeyText = "Power";
    graph.KeyPosX[0] = 0.5;
    graph.KeyPosY[0] = 0.25;
    graph.Paint();
    const TRect k = graph.KeyRect[0];
    const int plotLeft = graph.MarginLeft + graph.PlotInsetLeft;
    EXPECT_EQ(k.Left, static_cast<int>((graph.PaneRect[0].Width() - graph.PlotInsetX) * 0.5 + plotLeft));
    EXPECT_GT(k.Width(), 25);
    // Frame black, fill white, the sample line in the line's colour.
    EXPECT_EQ(Pixel(QPoint(k.Left + 8, k.Top)), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(QPoint(k.Right - 3, k.Bottom - 3)), qRgb(255, 255, 255));
    const int mid = k.Top + 2 + graph.Buffer.Canvas().TextHeight("Power") / 2;
    EXPECT_EQ(Pixel(QPoint(k.Left + 8, mid)), QtRgb(kRed));

    Drag(QPoint(k.Left + 5, k.Top + 5), {QPoint(k.Left + 45, k.Top + 35)});
    EXPECT_EQ(graph.KeyRect[0].Left, k.Left + 40);
    EXPECT_EQ(graph.KeyRect[0].Top, k.Top + 30);
    const int pw = graph.PaneRect[0].Width() - graph.PlotInsetX;
    EXPECT_DOUBLE_EQ(graph.KeyPosX[0], static_cast<double>(k.Left + 40 - plotLeft) / pw);
    graph.Paint();
    const TRect k2 = graph.KeyRect[0];
    EXPECT_NEAR(k2.Left, k.Left + 40, 1);
    EXPECT_NEAR(k2.Top, k.Top + 30, 1);
    EXPECT_EQ(Pixel(QPoint(k2.Left + 8, k2.Top)), qRgb(0, 0, 0));
    EXPECT_FALSE(line->Selected); // the key took the press, not the plot
}

TEST_F(GraphMouse, NoteBoxTakesThePressAndFollowsTheDrag)
{
    graph.SetNotesVisible(true);
    TLineData *line = graph.AddLine();
    line->AddPointData(20, 30, 0);
    line->AddPointData(60, 80, 0);
    line->AddPointData(100, 40, 0);
    line->FindMinMax();
    graph.ShowLine(line->ID);
    graph.DrawGraphs();
    GdiNoteGroup &g = *graph.NoteGroups[0];
    int mine = -1;
    for (int i = 0; i < g.Count(); ++i)
        if (g.Box(i).LineID == line->ID)
            mine = i;
    ASSERT_GE(mine, 0);
    const QRect box = g.Box(mine).BoxRect;
    const QPoint c = box.center() + QPoint(graph.PaneRect[0].Left, graph.PaneRect[0].Top);
    graph.SetMouseZoom();
    Drag(c, {c + QPoint(12, 8), c + QPoint(30, 20)});
    // The pressed box went to the top of the group, and moved with the pointer.
    EXPECT_EQ(g.Box(g.Count() - 1).LineID, line->ID);
    EXPECT_EQ(g.Box(g.Count() - 1).BoxRect.topLeft(), box.topLeft() + QPoint(30, 20));
    EXPECT_EQ(graph.ZoomLevelCount, 0); // no zoom box was started under the note
}

TEST(GraphInterpolation, FindInterpolatedPointsFollowsEveryPass)
{
    TAdvancedGraph graph;
    TLineData line;
    auto values = [&](std::initializer_list<std::pair<float, float>> pts, double x) {
        line.ClearPointData();
        for (auto [px, py] : pts)
            line.AddPointData(px, py, 0);
        return graph.FindInterpolatedPoints(line, x);
    };
    EXPECT_EQ(values({{5, 10}, {10, 20}}, 7.5), std::vector<double>({15}));
    // Up and back in X: one value from the rising pair, one from the falling.
    EXPECT_EQ(values({{0, 0}, {10, 10}, {5, 20}}, 7.5), std::vector<double>({7.5, 15}));
    EXPECT_EQ(values({{5, 10}, {10, 20}}, 10), std::vector<double>({20}));
    EXPECT_EQ(values({{5, 10}, {10, 20}}, 5), std::vector<double>()); // the first point only by passing
    EXPECT_EQ(values({{5, 10}}, 99), std::vector<double>({10}));
    EXPECT_EQ(values({{0, 0}, {NAN, 5}, {10, 10}}, 5), std::vector<double>());
    EXPECT_EQ(values({}, 5), std::vector<double>());

    EXPECT_FLOAT_EQ(TAdvancedGraph::LinearInterpolate(5, 0, 10, 0, 100), 50);
    EXPECT_FLOAT_EQ(TAdvancedGraph::LinearInterpolate(5, 3, 3, 7, 100), 7);
    EXPECT_FLOAT_EQ(TAdvancedGraph::LinearInterpolate(5, 0, 10, 7, INFINITY), 7);
    const std::vector<int> rows = {10, 20, 30};
    EXPECT_EQ(TAdvancedGraph::FindInsertPosition(rows, 0, 3, 5), 0);
    EXPECT_EQ(TAdvancedGraph::FindInsertPosition(rows, 0, 3, 15), 1);
    EXPECT_EQ(TAdvancedGraph::FindInsertPosition(rows, 0, 3, 20), 1);
    EXPECT_EQ(TAdvancedGraph::FindInsertPosition(rows, 0, 3, 35), 3);
}
