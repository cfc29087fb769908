#include <gtest/gtest.h>

#include <QTest>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;

namespace {

// A shown graph with two runs on graph 0 (and on graph 1 when asked), drawn once.
std::unique_ptr<TTRGraph> ShownGraph(int graphs = 1, int w = 720, int h = 480)
{
    auto g = MakeGraph(w, h);
    g->GetData()->YChannels[2] = 2;
    g->SetNumGraphs(graphs);
    AddRun(*g->GetData(), DemoRun(200, 1.0f, "Baseline"));
    AddRun(*g->GetData(), DemoRun(200, 1.3f, "Tuned"));
    g->show();
    g->DrawGraph();
    return g;
}

QPoint Centre(const TRect &r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

// A point on the screen where only `colour` (besides white and black) lies
// within three pixels, inside plot g.
bool FindLonePixel(TTRGraph &g, int plot, TColor colour, QPoint &at)
{
    const QImage &img = g.OffscreenImage();
    const TRect r = g.PlotRect(plot);
    const TColor want = ColorToRGB(colour);
    for (int y = r.Top + 5; y < r.Bottom - 5; ++y)
        for (int x = r.Left + 5; x < r.Right - 5; ++x) {
            if (!IsNear(img.pixel(x, y), want))
                continue;
            bool lone = true;
            for (int dx = -3; dx <= 3 && lone; ++dx)
                for (int dy = -3; dy <= 3 && lone; ++dy) {
                    const QRgb p = img.pixel(x + dx, y + dy) & 0xFFFFFF;
                    lone = p == 0xFFFFFF || p == 0 || IsNear(img.pixel(x + dx, y + dy), want);
                }
            if (lone) {
                at = QPoint(x, y);
                return true;
            }
        }
    return false;
}

void Drag(TTRGraph &g, QPoint from, std::initializer_list<QPoint> path, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseMove(&g, from - QPoint(1, 1));
    QTest::mouseMove(&g, from);
    QTest::mousePress(&g, Qt::LeftButton, mods, from);
    QPoint last = from;
    for (QPoint p : path) {
        QTest::mouseMove(&g, p);
        last = p;
    }
    QTest::mouseRelease(&g, Qt::LeftButton, mods, last);
}

} // namespace

// A rubber band of 10 x 4 pixels is taken for a click; 10 x 5 zooms into it.
TEST(TRGraphPointer, RubberBandZoomsOnlyBeyondFourteenPixels)
{
    auto g = ShownGraph();
    const QPoint c = Centre(g->PlotRect(0));
    const float x0 = g->ViewMin(0), x1 = g->ViewMax(0);
    Drag(*g, c, {c + QPoint(11, 4), c + QPoint(10, 4)});
    EXPECT_EQ(g->MouseState(), 0);
    EXPECT_FLOAT_EQ(g->ViewMin(0), x0);
    EXPECT_FLOAT_EQ(g->ViewMax(0), x1);
    EXPECT_TRUE(g->GetAutoScaling());

    const float want0 = g->Position(0, c.x()), want1 = g->Position(0, c.x() + 10);
    Drag(*g, c, {c + QPoint(11, 5), c + QPoint(10, 5)});
    EXPECT_FALSE(g->GetAutoScaling());
    EXPECT_NEAR(g->ViewMin(0), want0, 1e-3);
    EXPECT_NEAR(g->ViewMax(0), want1, 1e-3);
}

// The pointer over the gap between two graphs takes the splitter; a drag of
// 5 pixels leaves the ratio, 6 pixels moves it by the pixels dragged.
TEST(TRGraphPointer, SplitterMovesFromSixPixels)
{
    auto g = ShownGraph(2);
    const TRect top = g->PlotRect(0), bottom = g->PlotRect(1);
    ASSERT_GT(bottom.Top - top.Bottom, 6);
    const QPoint gap((top.Left + top.Right) / 2, top.Bottom + 3);
    QTest::mouseMove(g.get(), gap - QPoint(0, 40));
    QTest::mouseMove(g.get(), gap);
    EXPECT_EQ(g->MouseState(), 3);
    EXPECT_EQ(g->SplitIndex(), 1);
    const float r0 = g->GetRatio(0), r1 = g->GetRatio(1);
    QTest::mousePress(g.get(), Qt::LeftButton, {}, gap);
    QTest::mouseMove(g.get(), gap + QPoint(0, 5));
    EXPECT_FLOAT_EQ(g->GetRatio(0), r0);
    const float h = static_cast<float>(top.Height());
    QTest::mouseMove(g.get(), gap + QPoint(0, 6));
    EXPECT_NEAR(g->GetRatio(0), r0 / h * (h + 6), 1e-4);
    EXPECT_NEAR(g->GetRatio(0) + g->GetRatio(1), r0 + r1, 1e-4);
    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, gap + QPoint(0, 6));
}

// A click on a line selects every line of its colour in that graph; Ctrl adds
// another colour; a plain click on a selected line clears the selection.
TEST(TRGraphPointer, ClickPicksALineByItsColourAndCtrlAddsToTheSelection)
{
    auto g = ShownGraph();
    trgraph::TGphData &d = *g->GetData();
    const TColor first = g->GetLineColor(d.GetPen(0, 0)->Color, 0);
    const TColor second = g->GetLineColor(d.GetPen(1, 0)->Color, 0);
    ASSERT_NE(first, second);
    QPoint p;
    ASSERT_TRUE(FindLonePixel(*g, 0, first, p));
    Drag(*g, p, {});
    EXPECT_EQ(d.GetPen(0, 0)->Width, 2);
    EXPECT_EQ(d.GetPen(1, 0)->Width, 1);
    EXPECT_EQ(d.GetPen(0, 1)->Width, 1);

    QPoint q;
    ASSERT_TRUE(FindLonePixel(*g, 0, second, q));
    Drag(*g, q, {}, Qt::ControlModifier);
    EXPECT_EQ(d.GetPen(0, 0)->Width, 2);
    EXPECT_EQ(d.GetPen(1, 0)->Width, 2);

    ASSERT_TRUE(FindLonePixel(*g, 0, first, p));
    Drag(*g, p, {});
    EXPECT_EQ(d.GetPen(0, 0)->Width, 1);
    EXPECT_EQ(d.GetPen(1, 0)->Width, 1);
    // The air/fuel baseline's colour is never a line.
    EXPECT_FALSE(g->SelectLine(TTRGraph::kAFRBaselineColor, 1));
}

// Right and left step the cursor to the next tick, Up and Down by a label
// step, Ctrl+Right by exactly one pixel; nothing moves without DisplayCursor.
TEST(TRGraphPointer, ArrowKeysStepTheCursorByATickAndCtrlByAPixel)
{
    auto g = ShownGraph();
    g->SetCursorX(23.3);
    QTest::keyClick(g.get(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(g->CursorX(), 23.3);

    g->DisplayCursor = true;
    const double s = g->Step(0), u = s / TTRGraph::TickDivisions(g->FormatIndex(0));
    ASSERT_GT(u, 0);
    QTest::keyClick(g.get(), Qt::Key_Right);
    const double tick = (std::floor(23.3 / u) + 1) * u;
    EXPECT_NEAR(g->CursorX(), tick, 1e-6);
    QTest::keyClick(g.get(), Qt::Key_Right);
    EXPECT_NEAR(g->CursorX(), tick + u, 1e-6);
    QTest::keyClick(g.get(), Qt::Key_Left);
    EXPECT_NEAR(g->CursorX(), tick, 1e-6);
    QTest::keyClick(g.get(), Qt::Key_Up);
    EXPECT_NEAR(g->CursorX(), (std::floor(tick / s) + 1) * s, 1e-6);

    const double before = g->CursorX();
    QTest::keyClick(g.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NEAR(g->CursorX() - before, 1.0 / g->PixelsPerUnit(0), 1e-6);
    QTest::keyClick(g.get(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(g->CursorX(), before, 1e-6);
}

// A click places the data cursor where the pointer is.
TEST(TRGraphPointer, ClickPlacesTheDataCursor)
{
    auto g = ShownGraph();
    g->DisplayCursor = true;
    const TRect r = g->PlotRect(0);
    // An empty spot near the top left of the plot: no line to pick there.
    const QPoint p(r.Left + 8, r.Top + 8);
    Drag(*g, p, {});
    EXPECT_TRUE(g->CursorActive());
    EXPECT_NEAR(g->CursorX(), g->Position(0, p.x()), 1e-4);
}

// Two clicks after GetAreaUnderCurve mark the interval, in either order.
TEST(TRGraphPointer, TwoClicksMarkTheAreaIntervalInEitherOrder)
{
    auto g = ShownGraph();
    g->GetAreaUnderCurve();
    const TRect r = g->PlotRect(0);
    const QPoint right(r.Left + r.Width() * 3 / 4, r.Top + 8), left(r.Left + r.Width() / 4, r.Top + 8);
    Drag(*g, right, {});
    EXPECT_TRUE(g->AreaShown());
    EXPECT_NEAR(g->AreaStart(), g->Position(0, right.x()), 1e-4);
    EXPECT_EQ(g->AreaEnd(), -FLT_MAX);
    Drag(*g, left, {});
    EXPECT_NEAR(g->AreaStart(), g->Position(0, left.x()), 1e-4);
    EXPECT_NEAR(g->AreaEnd(), g->Position(0, right.x()), 1e-4);
    EXPECT_GT(g->GetData()->Run(0)->Slots[0]->Area, 0);
}

// Pointer travel of half the screen's extent zooms an axis by 1.5.
TEST(TRGraphPointer, AxisDragZoomsByThePointerTravel)
{
    auto g = ShownGraph();
    const float lo = g->ZoomMin(g->ZoomLevel(), 0), hi = g->ZoomMax(g->ZoomLevel(), 0);
    const float r = g->ViewMax(0) - g->ViewMin(0);
    // v half the view's extent below the press value: f = 1.5, zoom in.
    const float p = g->fullScreenPosition(0, 0);
    g->Zoom(0, p - r / 2);
    const float mid = (hi + lo) / 2, half = (hi - lo) / 2;
    EXPECT_NEAR(g->RangeMin(0), mid - half / 1.5f, 1e-3);
    EXPECT_NEAR(g->RangeMax(0), mid + half / 1.5f, 1e-3);
}

// The coordinates readout sits up and left of the pointer and the picture
// under it comes back when the pointer leaves the graphs.
TEST(TRGraphPointer, CoordinatesReadoutFollowsThePointerAndIsPutBack)
{
    auto g = ShownGraph();
    g->DisplayCoordinates = true;
    const QImage before = g->OffscreenImage().copy();
    const QPoint c = Centre(g->PlotRect(0));
    QTest::mouseMove(g.get(), c);
    QTest::mouseMove(g.get(), c + QPoint(5, 5));
    const TRect r = g->CoordRect();
    EXPECT_EQ(r.Right, c.x() + 5 - 2);
    EXPECT_EQ(r.Bottom, c.y() + 5 - 2);
    EXPECT_GT(r.Width(), 40);
    EXPECT_NE(g->OffscreenImage().copy(r.ToQRect()), before.copy(r.ToQRect()));
    QTest::mouseMove(g.get(), QPoint(2, 2)); // outside every graph
    EXPECT_EQ(g->OffscreenImage().copy(r.ToQRect()), before.copy(r.ToQRect()));
}
