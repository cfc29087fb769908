/*
 * Tests the behaviour that gauges built on TGDIplusKVMainGauge share: drawing guards, grips, mouse
 * sizing and moving, value limits and range repair. TestGauge supplies a small real face and
 * counts how often it is composed, and Panel puts one such gauge, selected and editable, on a
 * coloured parent. Mouse tests send Qt events through Panel, which reach the base class and change
 * the gauge's geometry or its sizing mode. Setter tests mostly use a gauge without a parent and
 * read the stored value back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>

#include "controls/gauges/TGDIplusKVMainGauge.h"

namespace {

// TColor keeps red in its low byte, so this is a dark red, distinct from the black border, the
// blue grips and the green parent.
constexpr TColor kFace = 0x0000C0;

// A minimal kind: it follows the drawing rules every kind keeps.
class TestGauge : public TGDIplusKVMainGauge {
public:
    using TGDIplusKVMainGauge::TGDIplusKVMainGauge;

    // Composes the whole face into a fresh offscreen bitmap, then cuts the window to the gauge's
    // shape. A refused call leaves the previous bitmap and the face count as they were.
    void DrawMainGauge() override
    {
        ++drawCalls;
        if (!CanDraw() || Initializing || width() <= 0 || height() <= 0)
            return;
        // CanDraw() is false while this is set, so a redraw asked for during the drawing returns
        // at the guard above instead of replacing the bitmap in use.
        DrawingInProgress = true;
        ++faces;
        OffscreenBitmap = std::make_unique<TBitmap>(width(), height());
        TCanvas &c = OffscreenBitmap->Canvas();
        c.Brush.Color = clBlack;
        c.FillRect(Rect(0, 0, width(), height()));
        DrawBorder(c);
        c.Brush.Color = kFace;
        // The face is inset by one grip on each side: a 150 x 80 gauge with grips of 8 fills (8,
        // 8) to (142, 72), leaving the outer band to the grips.
        c.FillRect(Rect(GripSize, GripSize, width() - GripSize, height() - GripSize));
        // The shape region is empty on a gauge that has not been drawn yet, so this has to stay
        // after DrawBorder.
        ApplyWindowRegion(*GetRegion(kShapeRegion));
        // Left set, this would make CanDraw() refuse every later redraw.
        DrawingInProgress = false;
        update();
    }
    // Stores first and draws second, because RedrawValue may be held back by DeferRedraw and the
    // value must be kept all the same.
    void SetCurValue(double v)
    {
        value = v;
        RedrawValue();
    }
    // Sets the base class's flag from outside, so that a test can act as if a drawing were under
    // way.
    void StartDrawing() { DrawingInProgress = true; }
    void EndDrawing() { DrawingInProgress = false; }
    QPoint Origin() const { return DragOrigin; }

    int drawCalls = 0;
    // Faces really composed. It is raised after the guards, so a refused call does not count.
    int faces = 0;
    double value = 0;
};

// A parent panel with one selected, editable 150 x 80 gauge at (100, 100).
struct Panel {
    Panel()
    {
        parent.resize(500, 400);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        // Green occurs nowhere in the gauge, so a green pixel inside its rectangle proves that the
        // parent shows through.
        pal.setColor(QPalette::Window, QColor(0, 255, 0));
        parent.setPalette(pal);
        gauge = new TestGauge(&parent);
        gauge->Constraints.MinWidth = 40;
        gauge->Constraints.MinHeight = 30;
        gauge->setGeometry(100, 100, 150, 80);
        // Edit mode goes on before the selection; switching it off takes the selection away again.
        gauge->SetBorderActive(true);
        gauge->SetSelected(true);
        parent.show();
    }
    // Delivers the event synchronously, so the caller can check the gauge's state on the next
    // line.
    void Send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPoint global = gauge->mapToGlobal(local);
        QMouseEvent e(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(gauge, &e);
    }
    // Press at a client point, move the cursor by (dx, dy), release.
    void Drag(QPoint start, int dx, int dy)
    {
        Send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Fixed in screen coordinates, because the gauge may move under the cursor. With the left
        // grip dragged right by 30 from (4, 40), the target is local (34, 40) before the move and
        // (4, 40) after it.
        const QPoint target = gauge->mapToGlobal(start) + QPoint(dx, dy);
        const QPoint local = gauge->mapFromGlobal(target);
        // A move event names no button of its own; the held left button appears only in the button
        // state.
        QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(target), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(gauge, &e);
        // Mapped anew, since the move above may have shifted the gauge's origin.
        Send(QEvent::MouseButtonRelease, gauge->mapFromGlobal(target), Qt::LeftButton, Qt::NoButton);
        gauge->WMMouseUp();
    }
    QWidget parent;
    // Owned by parent as its child widget, which deletes it.
    TestGauge *gauge;
};

} // namespace

// Side grips are centred and rectangles exclude their right and bottom edges: the top grip starts
// at (150 - 8) / 2 = 71, the right grip at (80 - 8) / 2 = 36 down, and the bottom-left one at 80 -
// 8 = 72.
TEST(MainGauge, GripRectanglesOfASelectedGauge)
{
    Panel p;
    p.gauge->SetGripShape(gsSquare);
    EXPECT_EQ(*p.gauge->GetRegion(TGDIplusKVMainGauge::kTopGrip), GdiRegion::Rect(71, 0, 79, 8));
    EXPECT_EQ(*p.gauge->GetRegion(TGDIplusKVMainGauge::kRightGrip), GdiRegion::Rect(142, 36, 150, 44));
    EXPECT_EQ(*p.gauge->GetRegion(TGDIplusKVMainGauge::kBottomLeftGrip), GdiRegion::Rect(0, 72, 8, 80));
    const GdiRegion &shape = *p.gauge->GetRegion(TGDIplusKVMainGauge::kShapeRegion);
    EXPECT_TRUE(shape.Contains(75, 40));  // face
    EXPECT_TRUE(shape.Contains(74, 3));   // top grip
    EXPECT_FALSE(shape.Contains(40, 3));  // the band between grips
    EXPECT_TRUE(shape.Contains(149, 79)); // a corner grip

    // The new shape must be in the regions at once, without an explicit draw call.
    p.gauge->SetGripShape(gsCircle);
    const GdiRegion &top = *p.gauge->GetRegion(TGDIplusKVMainGauge::kTopGrip);
    EXPECT_TRUE(top.Contains(75, 4));
    EXPECT_FALSE(top.Contains(71, 0)); // the corner of the box is outside the circle
}

TEST(MainGauge, PaintsGripsAndLetsTheBandBetweenThemShowThrough)
{
    Panel p;
    const QImage shot = p.parent.grab().toImage();
    // Takes gauge coordinates; the gauge lies at (100, 100) in the grabbed picture.
    auto at = [&](QPoint gaugePoint) { return QColor(shot.pixel(gaugePoint + QPoint(100, 100))); };
    EXPECT_EQ(at(QPoint(75, 40)), ToQColor(kFace));
    EXPECT_EQ(at(QPoint(75, 4)), ToQColor(0xFF0000)); // grip in GripColor
    EXPECT_EQ(at(QPoint(40, 3)), QColor(0, 255, 0));  // the panel shows through
    // A press in the band reaches the control beneath.
    EXPECT_EQ(p.parent.childAt(QPoint(140, 103)), nullptr);
    // Gauge point (75, 40) on the face; the press above was at gauge point (40, 3), outside the
    // window region.
    EXPECT_EQ(p.parent.childAt(QPoint(175, 140)), p.gauge);

    // Deselecting must shrink the window region too, not just stop painting grips: parent point
    // (175, 104) is the middle of the former top grip.
    p.gauge->SetSelected(false);
    const QImage plain = p.parent.grab().toImage();
    EXPECT_EQ(QColor(plain.pixel(175, 104)), QColor(0, 255, 0)); // no grip any more
    EXPECT_EQ(p.parent.childAt(QPoint(175, 104)), nullptr);
}

TEST(MainGauge, DragTableSizesAndMovesUnderTheMinimumSize)
{
    // A size below the minimum refuses the whole drag instead of stopping at the limit: 150 - 115
    // = 35 is under 40, so the width stays 150, and 80 - 60 = 20 is under 30. Otherwise the
    // opposite edge or corner stays put: top-left by (-10, -10) gives (90, 90, 160, 90), whose far
    // corner is still (250, 180).
    struct Case {
        const char *name;
        QPoint start;
        int dx, dy;
        QRect expected;
    } cases[] = {
        {"left grip right 30", {4, 40}, 30, 0, {130, 100, 120, 80}},
        {"left grip to 35 wide", {4, 40}, 115, 0, {100, 100, 150, 80}},
        {"right grip", {146, 40}, 20, 0, {100, 100, 170, 80}},
        {"top grip", {75, 4}, 0, 10, {100, 110, 150, 70}},
        {"bottom grip to 20 high", {75, 76}, 0, -60, {100, 100, 150, 80}},
        {"top-left grip", {4, 4}, -10, -10, {90, 90, 160, 90}},
        {"top-right grip", {146, 4}, 10, 10, {100, 110, 160, 70}},
        {"bottom-right grip", {146, 76}, 10, 5, {100, 100, 160, 85}},
        {"bottom-left grip", {4, 76}, 10, 10, {110, 100, 140, 90}},
        {"face moves, never limited", {75, 40}, -300, 50, {-200, 150, 150, 80}},
    };
    for (const Case &c : cases) {
        // A new panel for each case, so that no case starts from the geometry the last one left.
        Panel p;
        p.Drag(c.start, c.dx, c.dy);
        EXPECT_EQ(p.gauge->geometry(), c.expected) << c.name;
        EXPECT_EQ(p.gauge->GetSizingMode(), 0) << c.name;
    }
}

TEST(MainGauge, PressStartsTheRightOperation)
{
    Panel p;
    p.Send(QEvent::MouseButtonPress, {75, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(p.gauge->GetSizingMode(), TGDIplusKVMainGauge::kSizeMove);
    p.gauge->WMMouseUp();
    p.Send(QEvent::MouseButtonPress, {146, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(p.gauge->GetSizingMode(), TGDIplusKVMainGauge::kSizeRight);
    p.gauge->WMMouseUp();

    // Unselected: no grips, so a press on a grip's place never resizes.
    p.gauge->SetSelected(false);
    EXPECT_FALSE(p.gauge->GetRegion(TGDIplusKVMainGauge::kRightGrip).has_value());
    p.Send(QEvent::MouseButtonPress, {146, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(p.gauge->GetSizingMode(), TGDIplusKVMainGauge::kSizeMove);
    p.gauge->WMMouseUp();

    // Outside edit mode nothing starts, and deselection came with it.
    p.gauge->SetBorderActive(false);
    EXPECT_FALSE(p.gauge->GetSelected());
    p.Send(QEvent::MouseButtonPress, {75, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(p.gauge->GetSizingMode(), 0);
}

TEST(MainGauge, HitTestSetsSizingCursorsOnlyOverGrips)
{
    Panel p;
    const QPoint right = p.gauge->mapToGlobal(QPoint(146, 40));
    // Takes screen coordinates and answers HTCLIENT even over a grip; the sizing shows only in the
    // cursor it sets.
    EXPECT_EQ(p.gauge->ResolveHitTest(right.x(), right.y()), TGDIplusKVMainGauge::HTCLIENT);
    EXPECT_EQ(p.gauge->cursor().shape(), Qt::SizeHorCursor);
    const QPoint corner = p.gauge->mapToGlobal(QPoint(3, 3));
    p.gauge->ResolveHitTest(corner.x(), corner.y());
    EXPECT_EQ(p.gauge->cursor().shape(), Qt::SizeFDiagCursor);
    const QPoint face = p.gauge->mapToGlobal(QPoint(75, 40));
    p.gauge->ResolveHitTest(face.x(), face.y());
    // The cursor stays on the widget until changed, so a hit on the face has to put the arrow
    // back.
    EXPECT_EQ(p.gauge->cursor().shape(), Qt::ArrowCursor);
    p.gauge->SetSelected(false);
    p.gauge->ResolveHitTest(right.x(), right.y());
    EXPECT_EQ(p.gauge->cursor().shape(), Qt::ArrowCursor);
}

TEST(MainGauge, MoveGaugeMovesByTheCursorDifference)
{
    Panel p;
    // The step is (25 - 10, 5 - 10) = (15, -5), and the first point is kept as the drag origin.
    p.gauge->MoveGauge(QPoint(10, 10), QPoint(25, 5));
    EXPECT_EQ(p.gauge->geometry(), QRect(115, 95, 150, 80));
    EXPECT_EQ(p.gauge->Origin(), QPoint(10, 10));

    // A gauge exactly at its minimum width used to stay behind when moved along.
    p.gauge->Constraints.MinWidth = 150;
    p.gauge->MoveGauge(QPoint(0, 0), QPoint(-15, 5));
    EXPECT_EQ(p.gauge->geometry(), QRect(100, 100, 150, 80));
    EXPECT_EQ(p.gauge->GetSizingMode(), 0);
}

TEST(MainGauge, RangeBoundsAreKeptInOrder)
{
    TestGauge g;
    g.SetMaxValue(100);
    g.SetFRange2(40);
    g.SetFRange3(60);
    // Range1 at 50 passes Range2 at 40, so Range2 falls back to the minimum, 0. Range3 ends at 0
    // as well, although its 60 is above 50.
    g.SetFRange1(50);
    EXPECT_EQ(g.GetRange1(), 50);
    EXPECT_EQ(g.GetRange2(), 0);
    EXPECT_EQ(g.GetRange3(), 0);

    g.SetMinValue(5);
    g.SetFRange1(10);
    g.SetFRange2(30);
    g.SetFRange3(20); // below Range2: reset to the minimum
    EXPECT_EQ(g.GetRange3(), 5);
    g.SetFRange3(80);
    // The bound just set wins: 90 is kept, and Range3 at 80 falls to the minimum of 5 instead of
    // being pushed up.
    g.SetFRange2(90); // Range3 now below Range2
    EXPECT_EQ(g.GetRange2(), 90);
    EXPECT_EQ(g.GetRange3(), 5);
    g.SetFRange2(1); // below Range1
    EXPECT_EQ(g.GetRange2(), 5);
}

TEST(MainGauge, MarkerIsClampedToTheScale)
{
    TestGauge g;
    g.SetMaxValue(100);
    // Unlike the range bounds, a marker off the scale goes to the nearer end: 120 becomes 100 and
    // -5 becomes 0.
    g.SetMrkerVal(120);
    EXPECT_EQ(g.GetMarkerValue(), 100);
    g.SetMrkerVal(-5);
    EXPECT_EQ(g.GetMarkerValue(), 0);
    g.SetMrkerVal(42);
    EXPECT_EQ(g.GetMarkerValue(), 42);
}

TEST(MainGauge, SettersIgnoreValuesOutsideTheirRange)
{
    TestGauge g;
    g.SetAveraging(21);
    EXPECT_EQ(g.GetAveraging(), 0);
    g.SetAveraging(20);
    EXPECT_EQ(g.GetAveraging(), 20);
    // Zero is refused although a new gauge reports it, so the last accepted value stays.
    g.SetAveraging(0);
    EXPECT_EQ(g.GetAveraging(), 20);
    g.SetGripSize(20);
    EXPECT_EQ(g.GetGripSize(), 8);
    g.SetGripSize(19);
    EXPECT_EQ(g.GetGripSize(), 19);
    g.SetGripSize(0);
    EXPECT_EQ(g.GetGripSize(), 19);
}

TEST(MainGauge, RefreshRateOfZeroOrBelowIsRefused)
{
    // A zero rate used to make the panel's tick test divide by zero.
    TestGauge g;
    EXPECT_EQ(g.GetRefreshRate(), 100);
    // The return value tells the caller of the refusal; the rate in force stays as it was.
    EXPECT_FALSE(g.SetRefreshRate(0));
    EXPECT_FALSE(g.SetRefreshRate(-500));
    EXPECT_EQ(g.GetRefreshRate(), 100);
    EXPECT_TRUE(g.SetRefreshRate(500));
    EXPECT_FALSE(g.SetRefreshRate(0));
    EXPECT_EQ(g.GetRefreshRate(), 500);
}

TEST(MainGauge, NothingIsDrawnWhileInitializingLoadingOrDrawing)
{
    QWidget parent;
    // The parent is never shown, so the counts below come from the calls made here and not from
    // show or paint events.
    auto *g = new TestGauge(&parent);
    g->Initializing = true;
    g->resize(120, 60);
    g->SetTitle("RPM");
    EXPECT_EQ(g->faces, 0);
    EXPECT_FALSE(g->GetRegion(TGDIplusKVMainGauge::kShapeRegion).has_value());
    g->Initializing = false;
    g->DrawMainGauge();
    EXPECT_EQ(g->faces, 1);

    g->BeginLoading();
    EXPECT_FALSE(g->CanDraw());
    g->SetColor1(clRed);
    EXPECT_EQ(g->faces, 1);
    // Ends the loading without composing a face itself: the count is still 1 further down.
    g->Loaded();
    EXPECT_TRUE(g->CanDraw());

    g->StartDrawing();
    EXPECT_FALSE(g->CanDraw());
    g->SetColor2(clRed);
    EXPECT_EQ(g->faces, 1);
    g->EndDrawing();
    g->SetColor2(clBlue);
    EXPECT_EQ(g->faces, 2);
}

TEST(MainGauge, DeferRedrawStoresValuesWithoutDrawing)
{
    TestGauge g;
    g.resize(100, 50);
    // Taken after the resize, so the checks do not depend on whether resizing drew anything.
    const int before = g.faces;
    g.DeferRedraw = true;
    g.SetCurValue(1);
    g.SetCurValue(2);
    EXPECT_EQ(g.faces, before);
    EXPECT_EQ(g.value, 2);
    g.DeferRedraw = false;
    g.SetCurValue(3);
    // Exactly one more: the two deferred values are not drawn afterwards.
    EXPECT_EQ(g.faces, before + 1);
}

TEST(MainGauge, EveryGaugeHoldsOneGdiplusStartUp)
{
    // Compared with a starting count, because gauges alive elsewhere would hold start-ups of their
    // own.
    const int before = Gdiplus::GdiplusStartupCount();
    {
        TestGauge a, b;
        EXPECT_EQ(Gdiplus::GdiplusStartupCount(), before + 2);
    }
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), before);
}

TEST(MainGauge, ExitSizeMoveFiresWithTheGaugeAsSender)
{
    TestGauge g;
    QObject *sender = nullptr;
    g.WMExitSizeMove(); // unassigned: nothing happens
    g.OnExitSizeMove = [&](QObject *s) { sender = s; };
    g.WMExitSizeMove();
    EXPECT_EQ(sender, &g);
}

TEST(MainGauge, RangesAreMadeSafeBeforeAnyDivision)
{
    // An empty or reversed range keeps its minimum and gets a maximum one higher: 10..5 becomes
    // 10..11. A bound that is not finite is replaced by its default, 0 or 100. At 1e308 adding 1
    // changes nothing in a double, so the whole range falls back to 0..100, as it does when the
    // span of 2e308 overflows.
    struct Case {
        double min, max, safeMin, safeMax;
    } cases[] = {
        {0, 100, 0, 100},
        {0, 0, 0, 1},
        {10, 5, 10, 11},
        {std::nan(""), 5, 0, 5},
        {0, std::numeric_limits<double>::infinity(), 0, 100},
        {1e308, 1e308, 0, 100},
        {-1e308, 1e308, 0, 100}, // the span itself overflows
    };
    for (const Case &c : cases) {
        double lo = c.min, hi = c.max;
        TGDIplusKVMainGauge::RepairRange(lo, hi);
        EXPECT_EQ(lo, c.safeMin) << c.min << ".." << c.max;
        EXPECT_EQ(hi, c.safeMax) << c.min << ".." << c.max;
    }
    TestGauge g;
    g.SetMinValue(50);
    g.SetMaxValue(50);
    double lo = 0, hi = 0;
    // The repair is made on the copies handed out, so the user's 50..50 stays stored while the
    // drawing code gets a usable span.
    g.GetSafeRange(lo, hi);
    EXPECT_GT(hi, lo);
    EXPECT_EQ(g.GetMaximumValue(), 50); // the stored value is left alone

    // 100 / 10 gives 10 steps. A huge quotient is capped at kMaxSteps, and a zero step or an
    // infinite span gives 0, so a loop over the count stays bounded.
    EXPECT_EQ(TGDIplusKVMainGauge::SafeStepCount(100, 10), 10);
    EXPECT_EQ(TGDIplusKVMainGauge::SafeStepCount(1e300, 1), TGDIplusKVMainGauge::kMaxSteps);
    EXPECT_EQ(TGDIplusKVMainGauge::SafeStepCount(100, 0), 0);
    EXPECT_EQ(TGDIplusKVMainGauge::SafeStepCount(std::numeric_limits<double>::infinity(), 1), 0);
}

// A panel that is not on screen hands its gauges their pending resize events
// at every render; one that brings no new size must not redraw the gauge (a
// full redraw of every gauge per refresh tripled the panel's cost).
TEST(TGDIplusKVMainGauge, AResizeEventWithoutANewSizeDoesNotRedraw)
{
    // Counts calls, not faces, because the resize handling must drop the event before
    // DrawMainGauge is reached.
    struct Counting : TGDIplusKVMainGauge {
        int draws = 0;
        void DrawMainGauge() override { ++draws; }
    };
    QWidget panel;
    auto *g = new Counting;
    g->setParent(&panel);
    g->setGeometry(0, 0, 100, 80);
    QImage screen(200, 200, QImage::Format_ARGB32_Premultiplied);
    panel.render(&screen);
    const int first = g->draws;
    // The exact number of first draws is left open; the checks below compare with it.
    EXPECT_GE(first, 1) << "the first size is drawn";
    for (int i = 0; i < 3; ++i) {
        // Old and new size are equal, as in a repeated event that brings no change.
        QResizeEvent same(g->size(), g->size());
        QApplication::sendEvent(g, &same);
        panel.render(&screen);
    }
    EXPECT_EQ(g->draws, first);
    g->resize(120, 80);
    panel.render(&screen);
    EXPECT_EQ(g->draws, first + 1) << "a new size is drawn";
}
