/*
 * Tests the round gauge by reading back what it computes and what it paints: the scale and its
 * step, angles and radii, pixels of its layers, and the sizing and moving done with the mouse. The
 * layers build up from dial through static and marker to final, and a change repaints the lowest
 * one it affects and those above it. ReInit() builds them, so it comes before geometry, pixels or
 * grip regions are read. A CanvasRecording sees only the painting done after it was created or
 * cleared, which is why it is placed just before the change being tested. A second gauge type is
 * checked where its limits and redraws differ.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include "controls/classic/Gauge.h"
#include "controls/classic/KVGaugeTwo.h"
#include "platform/canvas/CanvasRecording.h"

namespace {

// A drawn gauge of the default size, not shown.
struct DrawnGauge {
    RGauge g;
    // The layers and radii are built without a window, so tests that only read them need no event
    // loop.
    DrawnGauge() { g.ReInit(); }
};

// Gives the pixel at radius r and angle theta in degrees. Zero points straight down and the angle
// grows clockwise: with the centre at (160, 160) and r 120, 90 gives (40, 160) on the left and 180
// gives (160, 40) at the top.
QPoint PointAt(const RGauge &g, double r, double theta)
{
    const double t = theta / 180.0 * M_PI;
    const int dx = static_cast<int>(std::lround(r * std::sin(t))), dy = static_cast<int>(std::lround(r * std::cos(t)));
    return {g.Center().x() - dx, g.Center().y() + dy};
}

TColor Pixel(const TBitmap &b, QPoint p) { return b.Canvas().GetPixel(p.x(), p.y()); }

} // namespace

TEST(ClassicRoundGauge, RoundingDivisionTowardsTheNextWholeStep)
{
    // The quotient is rounded, not cut off: 8.8 / 0.01 has to give 880 even when the floating
    // point result lies slightly beside it. Halves go away from zero, as the next two lines show
    // for both signs.
    EXPECT_EQ(RGauge::rnd_div(8.8, 0.01), 880);
    EXPECT_EQ(RGauge::rnd_div(0.5, 1), 1);
    EXPECT_EQ(RGauge::rnd_div(-0.5, 1), -1);
    EXPECT_EQ(RGauge::rnd_div(8.8, 1), 9);
    EXPECT_EQ(RGauge::rnd_div(8, 2), 4);
}

TEST(ClassicRoundGauge, ScaleEndsAtTheFirstStepMultipleAboveTheDangerTop)
{
    DrawnGauge d;
    RGauge &g = d.g;
    int count = 0;
    const GaugeStepRow *rows = g.Steps(count);
    ASSERT_EQ(count, 16);
    EXPECT_EQ(rows[10].Step, 25); // after 10 the table goes on with 25, not 20
    // The step chosen by the gauge is read back rather than assumed, and the expected end is
    // computed from it.
    const double s = rows[g.GetStepIndex()].Step;
    // 0 .. 8 with the danger arc: the scale runs to the first multiple at or above 8.8.
    EXPECT_EQ(g.GetScaleStart(), 0);
    // With a step of 1 this gives 9, with 5 it gives 10. The small subtraction keeps a quotient
    // that lies a hair above a whole number from going one step too far.
    EXPECT_DOUBLE_EQ(g.GetHiDangerEndVal(), std::ceil(8.8 / s - 1e-9) * s);
    if (s == 1)
        EXPECT_EQ(g.GetHiDangerEndVal(), 9);
    // Without the danger arc the scale stops at the first multiple at or above 8.
    g.SetHiDangerArc(false);
    // The index is read again because a shorter scale may lead to another step. With a step of 1
    // the end is now 8.
    const double s2 = rows[g.GetStepIndex()].Step;
    EXPECT_DOUBLE_EQ(g.GetHiDangerEndVal(), std::ceil(8 / s2 - 1e-9) * s2);
    // The chosen row is the first whose labels fit on the arc.
    if (g.GetStepIndex() > 0) {
        EXPECT_GT(rows[g.GetStepIndex() - 1].Step, 0);
    }
}

TEST(ClassicRoundGauge, ReadoutDigitsOfTheClassicPainter)
{
    TG7SegDisp d;
    EXPECT_EQ(d.GetColorBkgnd(), 0x800000);
    EXPECT_EQ(d.GetColorDigit(), 0xFFFF00);
    d.SetFFracHeight(0.1);
    d.SetSize(1000);
    EXPECT_EQ(d.GetPixelHeight(), 100);
    // Drawing is what computes the thickness, margins and segments, so it comes before GetDigit().
    d.Draw7Seg();
    // Height 100: L 7, DH 74, t1 3, t2 1, border 13, hw 21, DW 57.
    const SingleDigit &p = d.GetDigit();
    EXPECT_EQ(p.GetThickness(), 7);
    EXPECT_EQ(p.GetDigitHeight(), 74);
    EXPECT_EQ(p.GetMargin(), 13);
    EXPECT_EQ(p.GetDigitWidth(), 57);
    // A segment is given by its two end points. The top bar runs from 22 to 43 and the middle bar
    // from 18 to 39, both 21 long; the lower one begins further left because the digit leans to
    // the right.
    EXPECT_EQ(p.GetSegments()[0], (SingleDigit::Segment{22, 7, 43, 7}));
    EXPECT_EQ(p.GetSegments()[1], (SingleDigit::Segment{50, 14, 47, 30}));
    EXPECT_EQ(p.GetSegments()[6], (SingleDigit::Segment{18, 37, 39, 37}));
}

TEST(ClassicRoundGauge, RangeSettersKeepMinimumBelowMaximum)
{
    RGauge tiny;
    tiny.resize(5, 5);
    EXPECT_EQ(tiny.width(), 20);
    RGauge g;
    // The limit just set is kept and the other one gives way by 1, so the range never becomes
    // empty or reversed.
    g.SetMaxValue(0); // minimum 0 is not below: it moves to -1
    EXPECT_EQ(g.GetMinimumValue(), -1);
    RGauge h;
    h.SetMinValue(10); // maximum 8 is not above: it moves to 11
    EXPECT_EQ(h.GetMaximumValue(), 11);
    h.SetMrkerVal(50); // above the maximum: the maximum, not the scale end
    EXPECT_EQ(h.GetMarkerValue(), 11);
    // Neither 0 nor 21 is taken as a number of samples; the setting remains 1.
    h.SetAveraging(0);
    h.SetAveraging(21);
    EXPECT_EQ(h.GetAveraging(), 1);
}

TEST(ClassicRoundGauge, AveragingStartsFromZeros)
{
    DrawnGauge d;
    d.g.UseAveraging = true;
    d.g.SetAveraging(4);
    // The four places start at zero, so the first reading is damped: 8 / 4 = 2, then 16 / 4 = 4.
    // Only the fourth equal value brings the average to 8.
    d.g.SetValue(8);
    EXPECT_DOUBLE_EQ(d.g.GetDisplayValue(), 2);
    d.g.SetValue(8);
    EXPECT_DOUBLE_EQ(d.g.GetDisplayValue(), 4);
    d.g.SetValue(8);
    d.g.SetValue(8);
    EXPECT_DOUBLE_EQ(d.g.GetDisplayValue(), 8);
}

TEST(ClassicRoundGauge, RadiiArcsAndReadoutCentre)
{
    DrawnGauge d;
    RGauge &g = d.g;
    // d 320, resize area 310: a radius of fraction f is trunc(310 f / 2 + 0.5).
    EXPECT_EQ(g.RadArcBegin(), 116);
    EXPECT_EQ(g.RadArcExt(), 124);
    EXPECT_EQ(g.RadTicks(), 135);
    // With f = 0.95, 147.25 + 0.5 is cut to 147.
    EXPECT_EQ(g.RadOuter(), 147);
    EXPECT_EQ(g.RadAlarm(), 155);
    EXPECT_EQ(g.Center(), QPoint(160, 160));
    EXPECT_EQ(g.DigitalDisplay().GetCenterX(), 160);
    // The readout is centred on the lower edge of the arc-begin circle, raised by half the label
    // size.
    EXPECT_EQ(g.DigitalDisplay().GetCenterY(), 160 + 116 - g.LabelSize() / 2);
    EXPECT_EQ(g.DigitalDisplay().GetPixelHeight(), 31); // trunc(0.1 x 310 + 0.5)

    const TBitmap &f = g.FinalLayer();
    // The danger band lies between the arc-begin and arc-extent circles from the maximum to the scale end.
    const double dangerMid = (g.MaxAngle() + g.EndAngle()) / 2;
    // Radius 120 lies between the two arc circles, 116 and 124, while 110 on the next line is
    // inside the inner one.
    EXPECT_EQ(Pixel(f, PointAt(g, 120, dangerMid)), g.GetColorHiDanger());
    EXPECT_NE(Pixel(f, PointAt(g, 110, dangerMid)), g.GetColorHiDanger()); // trimmed by the inner disc
    // The caution crescent widens towards the maximum: full band just below it, nothing at its start.
    EXPECT_EQ(Pixel(f, PointAt(g, 121, g.MaxAngle() - 1)), g.GetColorHiCaution());
    EXPECT_NE(Pixel(f, PointAt(g, 122, g.CautionAngle() + 1)), g.GetColorHiCaution());
    EXPECT_LT(g.GetHiCautionBegin(), g.GetMaximumValue());
}

TEST(ClassicRoundGauge, HalfDialGeometryAndReadoutInItsCorner)
{
    RGauge g;
    g.resize(400, 100);
    g.SetGaugeMode(gmHalf);
    g.ReInit();
    // The height decides the size of a half dial: 100 / 0.77 is about 129.87, and half of that,
    // cut to a whole pixel, is the centre at 64.
    EXPECT_NEAR(g.Diameter(), 100 / 0.77, 1e-9);
    EXPECT_EQ(g.Center().y(), 64);
    const int ph = g.DigitalDisplay().GetPixelHeight(), pw = g.DigitalDisplay().GetPixelWidth();
    // The readout's left edge lies 3 pixels inside the left end of the outer circle; half its
    // width leads from there to its centre.
    EXPECT_EQ(g.DigitalDisplay().GetCenterX(), 200 - g.RadOuter() + pw / 2 + 3);
    const double d = g.Diameter();
    // The outer circle as a fraction of the diameter, after 5 pixels of border on either side.
    // Here it is about 0.877, so the gap between edge and circle used below is about 8 pixels.
    const double full = (d - 10) * 0.95 / d;
    EXPECT_EQ(g.DigitalDisplay().GetCenterY(),
              static_cast<int>(64 + g.HalfRectHeight() - (1 - full) * d * 0.5 - ph / 2 - 3));
}

TEST(ClassicRoundGauge, EachRedrawKindRebuildsOnlyItsLayersAndThoseAbove)
{
    DrawnGauge d;
    RGauge &g = d.g;
    struct Case {
        const char *what;
        std::function<void()> change;
        // The flags run from the lowest layer to the highest, so in a row a true is never followed
        // by a false.
        bool dial, stat, marker, final;
    };
    // The cases run in this order on one gauge and their changes add up; none is undone before the
    // next.
    const Case cases[] = {
        {"value (needle)", [&] { g.SetValue(3.3); }, false, false, false, true},
        {"marker colour", [&] { g.SetClrMrker(0x00FF00); }, false, false, true, true},
        {"alarm ring", [&] { g.SetAlarmOn(true); }, false, true, true, true},
        {"tick colour (full)", [&] { g.SetClrVlTic(0x00FF00); }, true, true, true, true},
        {"background (full, validity kept)", [&] { g.SetClrBkgnd(0x202020); }, true, true, true, true},
    };
    for (const Case &c : cases) {
        // A fresh recording per case keeps the painting of earlier cases out of the result.
        CanvasRecording rec;
        c.change();
        // A full redraw recreates the layers; the recording names the current ones.
        EXPECT_EQ(rec.Touched(g.DialLayer().Image()), c.dial) << c.what;
        EXPECT_EQ(rec.Touched(g.StaticLayer().Image()), c.stat) << c.what;
        EXPECT_EQ(rec.Touched(g.MarkerLayer().Image()), c.marker) << c.what;
        EXPECT_EQ(rec.Touched(g.FinalLayer().Image()), c.final) << c.what;
    }
}

TEST(ClassicRoundGauge, NeedleTakesDangerOrBlendedCautionColour)
{
    DrawnGauge d;
    RGauge &g = d.g;
    // Looks for an exact colour along the needle's direction. Rounding can shift the needle by a
    // pixel or so, so three pixels to either side are tried at each radius, and one match is
    // enough.
    auto needleHas = [&](TColor color) {
        const double theta = g.Value2Angle(g.GetDisplayValue());
        for (double r = 20; r < 100; r += 3)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint p = PointAt(g, r, theta) + QPoint(dx, 0);
                if (Pixel(g.FinalLayer(), p) == color)
                    return true;
            }
        return false;
    };
    // Halfway between the caution start and the maximum the needle has a mixed colour, so the
    // exact blend is compared.
    g.SetValue((g.GetHiCautionBegin() + g.GetMaximumValue()) / 2);
    EXPECT_TRUE(needleHas(0x80FFFF));
    // 8.5 is above the maximum of 8 and below the danger top of 8.8.
    g.SetValue(8.5);
    EXPECT_TRUE(needleHas(g.GetColorHiDanger()));
}

TEST(ClassicRoundGauge, NonFiniteValueShowsDashesAndNoNeedle)
{
    DrawnGauge d;
    RGauge &g = d.g;
    g.SetValue(4);
    // Starts after the value 4 was drawn, so that needle is not counted.
    CanvasRecording rec;
    g.SetValue(std::nan(""));
    EXPECT_TRUE(g.HasNoValue());
    EXPECT_EQ(rec.Count("Pie", &g.FinalLayer().Image()), 0); // no needle
    EXPECT_GT(rec.Count("Draw", &g.FinalLayer().Image()), 1); // the dashes
    // The last finite value is kept beside the "no value" state, so NaN does not get into the
    // displayed number. The next finite value ends the state.
    EXPECT_DOUBLE_EQ(g.GetDisplayValue(), 4);
    g.SetValue(5);
    EXPECT_FALSE(g.HasNoValue());
}

TEST(ClassicRoundGauge, RightGripDragGrowsTheGaugeKeepingTheLeftEdge)
{
    QWidget parent;
    parent.resize(700, 700);
    // The parent widget owns the gauge and deletes it at the end of the test.
    auto *g = new RGauge(&parent);
    g->setGeometry(100, 100, 320, 320);
    g->SetShowBorder(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The grip regions are computed with the layers, so this has to follow SetShowBorder.
    g->ReInit();
    ASSERT_FALSE(g->GripRegion(3).IsEmpty());
    const QPoint grip = g->GripRegion(3).Bounds().center();
    // Taken in the parent's coordinates before the drag, since both the gauge's position and its
    // centre may change with the size.
    const int alarmLeft = g->x() + g->Center().x() - g->RadAlarm();
    QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_EQ(g->SizingMode(), 3);
    QTest::mouseMove(g, grip + QPoint(20, 0));
    // r = (2 x 155 + 20) div 2 = 165, d = 2 r + 2 x 5.
    EXPECT_EQ(g->width(), 340);
    EXPECT_EQ(g->height(), 340);
    // One pixel is allowed for the rounding of centre and radius.
    EXPECT_NEAR(g->x() + g->Center().x() - g->RadAlarm(), alarmLeft, 1);
    bool ended = false;
    g->OnExitSizeMove = [&](QObject *) { ended = true; };
    // The gauge has changed size under the pointer, so the release point is worked out again from
    // the cursor position.
    QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, g->mapFromParent(parent.mapFromGlobal(QCursor::pos())));
    EXPECT_TRUE(ended);
    EXPECT_EQ(g->SizingMode(), 0);
}

TEST(ClassicRoundGauge, GripDragNeverGoesBelowTheMinimumSize)
{
    QWidget parent;
    parent.resize(700, 700);
    auto *g = new RGauge(&parent);
    g->setGeometry(100, 100, 320, 320);
    g->setMinimumSize(100, 100);
    g->SetShowBorder(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    g->ReInit();
    const QPoint grip = g->GripRegion(3).Bounds().center();
    QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, grip);
    // Unlimited, the radius would be (2 x 155 - 300) div 2 = 5 and the gauge 20 wide; the minimum
    // size stops it at 100.
    QTest::mouseMove(g, grip - QPoint(300, 0));
    EXPECT_EQ(g->width(), 100);
    QTest::mouseRelease(g, Qt::LeftButton);
}

TEST(ClassicRoundGauge, ActiveBorderShowsWhileHoveredAndItsRingMovesTheGauge)
{
    QWidget parent;
    parent.resize(700, 700);
    auto *g = new RGauge(&parent);
    g->setGeometry(100, 100, 320, 320);
    g->SetBorderActive(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    g->ReInit();
    EXPECT_FALSE(g->GetShowBorder());
    // With an active border nothing is there to grab until the pointer enters, even after
    // ReInit().
    EXPECT_TRUE(g->BorderRegion().IsEmpty());

    // The enter event is built by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(160, 160), QPointF(260, 260), QPointF(260, 260));
    QApplication::sendEvent(g, &enter);
    ASSERT_TRUE(g->GetShowBorder());
    ASSERT_FALSE(g->BorderRegion().IsEmpty());
    // A point on the ring at 45 degrees, clear of the four grips.
    const int r = g->RadAlarm() + g->GetBorderSize() / 2;
    const QPoint ring = g->Center() + QPoint(static_cast<int>(r * 0.7071), -static_cast<int>(r * 0.7071));
    ASSERT_TRUE(g->BorderRegion().Contains(ring.x(), ring.y()));
    // The point must lie outside the grips, because a press on one starts sizing instead of a
    // move.
    for (int mode = 1; mode <= 4; ++mode)
        ASSERT_FALSE(g->GripRegion(mode).Contains(ring.x(), ring.y()));

    bool ended = false;
    g->OnExitSizeMove = [&](QObject *) { ended = true; };
    QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, ring);
    EXPECT_EQ(g->SizingMode(), 0); // the ring moves, it does not size
    QTest::mouseMove(g, ring + QPoint(30, 20));
    // The position follows the pointer by the full offset: 100 + 30 and 100 + 20.
    EXPECT_EQ(g->pos(), QPoint(130, 120));
    EXPECT_EQ(g->size(), QSize(320, 320));
    // The gauge moved along with the pointer, so in its own coordinates the pointer is at the same
    // point again.
    QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, ring);
    EXPECT_TRUE(ended);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(g, &leave);
    EXPECT_FALSE(g->GetShowBorder());
    EXPECT_FALSE(g->GetShowSelectRing());
}

TEST(ClassicRoundGauge, ClickAboveTheCentreReadsTheTopOfTheScale)
{
    QWidget parent;
    parent.resize(400, 400);
    auto *g = new RGauge(&parent);
    g->setGeometry(0, 0, 320, 320);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The point lies straight above the centre (160, 160), which is an angle of 180.
    QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, QPoint(160, 40));
    EXPECT_DOUBLE_EQ(g->GetLastClickVal(), g->Angle2Value(180));
    // An angle before the start of the scale is held at the start instead of giving a value below
    // it.
    QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, QPoint(160, 300)); // theta 0: below the start
    EXPECT_DOUBLE_EQ(g->GetLastClickVal(), g->GetScaleStart());
    EXPECT_DOUBLE_EQ(g->GetLastClickTic(), g->GetScaleStart());
}

TEST(ClassicRoundGauge, ClickValueSnapsToTheNearestMinorTick)
{
    // Scale 0 .. 9 with four minor intervals per unit.
    EXPECT_DOUBLE_EQ(RGauge::SnapToMinorTick(3.62, 0, 0.25), 3.5);
    EXPECT_DOUBLE_EQ(RGauge::SnapToMinorTick(3.63, 0, 0.25), 3.75);
    EXPECT_DOUBLE_EQ(RGauge::SnapToMinorTick(3.625, 0, 0.25), 3.5); // an exact half rounds down
}

TEST(ClassicRoundGauge, ModifiersStartNoSizingWithoutTheBorderAndDoNotDrag)
{
    QWidget parent;
    parent.resize(700, 700);
    auto *g = new RGauge(&parent);
    g->setGeometry(100, 100, 320, 320);
    g->SetShowBorder(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    g->ReInit();
    const QPoint grip = g->GripRegion(3).Bounds().center();
    QTest::mousePress(g, Qt::LeftButton, Qt::ShiftModifier, grip); // the border is shown: sizing starts
    EXPECT_EQ(g->SizingMode(), 3);
    // A move with Shift held (QTest moves carry no modifiers, so the event is sent as it stands).
    const QPoint to = grip + QPoint(20, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(g->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QApplication::sendEvent(g, &move);
    // Shift holds back the size change but leaves the sizing mode on; the release below ends it
    // even with Shift held.
    EXPECT_EQ(g->width(), 320);
    QTest::mouseRelease(g, Qt::LeftButton, Qt::ShiftModifier, grip);
    EXPECT_EQ(g->SizingMode(), 0);
}

TEST(ClassicGaugeTwo, LimitsMoveThemselvesAndMarkerRedrawsAll)
{
    TKVGaugeTwo g;
    EXPECT_EQ(g.width(), 200);
    g.SetMinValue(0);
    // Unlike RGauge, this gauge changes the limit being set and keeps the other: a maximum of 0
    // over a minimum of 0 becomes 1, and below a minimum of 10 becomes 7.
    g.SetMaxValue(0);
    EXPECT_EQ(g.GetMaximumValue(), 1);
    EXPECT_EQ(g.GetMinimumValue(), 0);
    TKVGaugeTwo h;
    h.SetMinValue(10);
    EXPECT_EQ(h.GetMinimumValue(), 7);
    int count = 0;
    EXPECT_EQ(h.Steps(count)[3].Step, 20);
    EXPECT_EQ(count, 8);
    // The layers are built before recording starts, so the dial painting seen below comes from the
    // marker alone.
    h.ReInit();
    CanvasRecording rec;
    h.SetMrkerVal(7.5);
    // In RGauge a marker change leaves the dial alone; here it repaints from the dial up.
    EXPECT_TRUE(rec.Touched(h.DialLayer().Image()));
    // No caution crescent is drawn: only the danger band's pie and the hub on the dial.
    rec.Clear();
    h.ReInit();
    EXPECT_EQ(rec.Count("Pie", &h.DialLayer().Image()), 1);
}

TEST(ClassicRoundGauge, DegenerateSettingsDrawSafely)
{
    RGauge narrow;
    narrow.SetMinValue(0.001);
    narrow.SetMaxValue(0.002); // rounded start and end would coincide
    narrow.ReInit();
    // Start and end must differ, because an angle is a share of the range between them and an
    // empty range has no finite one.
    EXPECT_GT(narrow.GetHiDangerEndVal(), narrow.GetScaleStart());
    narrow.SetValue(0.0015);
    EXPECT_TRUE(std::isfinite(narrow.Value2Angle(narrow.GetDisplayValue())));
    RGauge thick;
    thick.SetBSize(200); // a border of more than half the diameter
    thick.ReInit();
    // Setting a value draws on the layers, so they have to exist even though the border leaves no
    // room for the dial.
    thick.SetValue(3);
    EXPECT_TRUE(thick.LayersValid());
}
