/*
 * Checks a round gauge by changing its settings and then reading back either the computed scale
 * numbers or the pixels of the picture it composed. Most tests build a local wrapper that sizes
 * and draws the gauge first, because no composed picture exists until a draw has happened. Pixel
 * checks turn a dial value into an angle with the gauge's own mapping, turn that angle and a
 * radius into a point, and judge the colour there with loose margins, so smoothing and shading do
 * not matter. Expected radii and font heights follow from the control's size: a 200 pixel control
 * has a dial edge at radius 92 and a font reference size of 168.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include <QColor>
#include <QImage>
#include <QRegion>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/SingleDigit.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A drawn round gauge of a given size at its initial settings.
struct Gauge {
    // Drawing belongs in the constructor because Image() dereferences the composed bitmap, which
    // is null on a gauge that has not been drawn.
    explicit Gauge(int w = 200, int h = 200)
    {
        g.resize(w, h);
        g.DrawMainGauge();
    }
    // A new value makes the gauge compose a different bitmap, so fetch the image again after a
    // change instead of keeping this reference.
    const QImage &Image() const { return g.GetComposedBitmap()->Image(); }
    QColor Pixel(QPoint p) const { return Image().pixelColor(p); }
    // The pixel at a dial angle and radius.
    QColor At(double angleDeg, double radius) const
    {
        // Angle 0 points straight down and angles grow clockwise as seen on screen: 90 is left,
        // 180 is up, 270 is right. That is why the sine is subtracted from x and the cosine added
        // to y, where y grows downwards.
        const double a = angleDeg / 180.0 * M_PI;
        return Pixel(QPoint(static_cast<int>(std::lround(g.DialCenterX - radius * std::sin(a))),
                            static_cast<int>(std::lround(g.DialCenterY + radius * std::cos(a)))));
    }
    TGDIplusKVGauge g;
};

// The channel must beat both others by more than 50, so greys fail whatever their brightness. Pure
// yellow fails for red and for green, since those two tie.
bool Dominant(const QColor &c, int channel) // 0 red, 1 green, 2 blue
{
    const int v[3] = {c.red(), c.green(), c.blue()};
    return v[channel] > v[(channel + 1) % 3] + 50 && v[channel] > v[(channel + 2) % 3] + 50;
}

// Red and green must each exceed blue by more than 50. Pure red fails because its green is no
// higher than its blue.
bool Yellowish(const QColor &c)
{
    return c.red() > c.blue() + 50 && c.green() > c.blue() + 50;
}

// TColor keeps red in its lowest byte, so in these tests 0x0000FF is red, 0x00FFFF is yellow and
// 0xFF0000 is blue. The tolerance applies to each channel separately.
bool Near(const QColor &c, TColor expected, int tolerance)
{
    return std::abs(c.red() - GetRValue(expected)) <= tolerance &&
           std::abs(c.green() - GetGValue(expected)) <= tolerance &&
           std::abs(c.blue() - GetBValue(expected)) <= tolerance;
}

} // namespace

// No draw happens here, which is what lets the last two checks see an uncached face and a null
// bitmap.
TEST(TGDIplusKVGauge, InitialSettings)
{
    TGDIplusKVGauge g;
    EXPECT_EQ(g.width(), 100);
    EXPECT_EQ(g.height(), 100);
    EXPECT_DOUBLE_EQ(g.GetMinimumValue(), 0.0);
    EXPECT_DOUBLE_EQ(g.GetMaximumValue(), 8.0);
    EXPECT_DOUBLE_EQ(g.GetMarkerValue(), 6.0);
    EXPECT_DOUBLE_EQ(g.GetBorderSize(), 0.92);
    EXPECT_EQ(g.GetAveraging(), 1);
    EXPECT_EQ(g.GetNumChannels(), 1);
    EXPECT_EQ(g.GetColorHiCaution(), 0x00FFFF);
    EXPECT_EQ(g.GetColorHiDanger(), 0x0000FF);
    EXPECT_EQ(g.GetLabelValueFont().GetName(), "Arial");
    EXPECT_EQ(g.GetLabelValueFont().GetHeight(), 18);
    EXPECT_EQ(g.GetTitleLowerFont().GetStyle(), fsBold);
    EXPECT_DOUBLE_EQ(g.Needle()->GetOuterRadius(), 0.4);
    EXPECT_DOUBLE_EQ(g.DigitalDisplay()->GetHeight(), 0.1);
    EXPECT_DOUBLE_EQ(g.DigitalDisplay()->GetScale(), 84.0);
    EXPECT_FALSE(g.IsFaceCached());
    EXPECT_EQ(g.GetComposedBitmap(), nullptr); // nothing is painted while constructing
}

// With steps of 1 split into 4 minor divisions, the caution start of 6.75 is 27 divisions of 0.25.
// The arc spans 280 degrees from 40, so 6.75 on a scale of 0 to 9 lies at 40 + 210 = 250 degrees.
TEST(TGDIplusKVGauge, InitialScaleRunsZeroToNineWithCautionFrom675)
{
    for (int size : {100, 200}) {
        Gauge t(size, size);
        const TGDIplusKVGauge &g = t.g;
        EXPECT_EQ(g.GetStepIndex(), 6) << size;
        EXPECT_EQ(TGDIplusKVGauge::kSteps[6], 1.0);
        EXPECT_EQ(TGDIplusKVGauge::kMinorDivisions[6], 4);
        EXPECT_DOUBLE_EQ(g.GetScaleBottom(), 0.0);
        EXPECT_DOUBLE_EQ(g.GetHiDangerEndVal(), 9.0);
        EXPECT_DOUBLE_EQ(g.GetHiCautionBegin(), 6.75);
        EXPECT_DOUBLE_EQ(g.GetCautionAngle(), 40.0 + 6.75 * 280.0 / 9.0);
        EXPECT_DOUBLE_EQ(g.GetDangerAngle(), 40.0 + 8.0 * 280.0 / 9.0);
        EXPECT_EQ(g.DigitalDisplay()->GetFormatString(), "#0.0");
        EXPECT_TRUE(g.IsFaceCached());
    }
}

TEST(TGDIplusKVGauge, WithoutTheDangerArcTheScaleEndsAtTheMaximum)
{
    Gauge t;
    t.g.SetHiDangerArc(false);
    EXPECT_DOUBLE_EQ(t.g.GetHiDangerEndVal(), 8.0);
    // The maximum now sits at the very end of the arc; with the danger band it stood at about
    // 288.9 degrees, leaving room up to 9.
    EXPECT_DOUBLE_EQ(t.g.Value2Angle(8.0), 320.0);
}

// The quotient is rounded, not a: 6.65 / 0.25 is 26.6 and gives 27, and -7.2 / 2 is -3.6 and gives
// -4. A quotient within a tiny distance of an integer snaps to it, so 3.000001 does not become 4.
// One too large for an int gives the largest int.
TEST(TGDIplusKVGauge, RndDivMovesAwayFromZeroUnlessNearAnInteger)
{
    const struct {
        double a, b;
        int expected;
    } cases[] = {
        {8.8, 1, 9}, {-0.5, 1, -1}, {3.000001, 1, 3}, {0.5, 1, 1}, {2.999999, 1, 3},
        {6.65, 0.25, 27}, {-7.2, 2, -4}, {0, 5, 0}, {10, 5, 2}, {1e20, 1, std::numeric_limits<int>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TGDIplusKVGauge::rnd_div(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(TGDIplusKVGauge, PositiveMinimumRoundsTheScaleBottomUp)
{
    Gauge t;
    t.g.SetMinValue(0.5);
    EXPECT_EQ(t.g.GetStepIndex(), 6);
    // With a step of 1 the bottom goes from 0.5 up to 1, so the scale starts above the minimum
    // that was set.
    EXPECT_DOUBLE_EQ(t.g.GetScaleBottom(), 1.0);
}

TEST(TGDIplusKVGauge, ValueAndAngleMapOntoEachOther)
{
    Gauge t;
    const TGDIplusKVGauge &g = t.g;
    EXPECT_DOUBLE_EQ(g.Value2Angle(g.GetScaleBottom()), g.GetArcStart());
    EXPECT_DOUBLE_EQ(g.Value2Angle(g.GetHiDangerEndVal()), g.GetArcEnd());
    // The round trip goes through floating-point division, so it is compared with a tolerance, not
    // for equality.
    for (double v : {0.0, 1.25, 4.5, 8.0, 9.0})
        EXPECT_NEAR(g.Angle2Value(g.Value2Angle(v)), v, 1e-12);
    // The result is a quarter turn further on, as for drawing angles that count clockwise from the
    // right instead of from straight down.
    EXPECT_DOUBLE_EQ(TGDIplusKVGauge::CorrectAngle(40), 130.0);
}

TEST(TGDIplusKVGauge, GaugeModesSetTheArcAndItsBands)
{
    Gauge t(200, 120);
    t.g.SetGaugeMode(gmHalf);
    EXPECT_EQ(t.g.GetMode(), gmHalf);
    EXPECT_DOUBLE_EQ(t.g.GetArcStart(), 90.0);
    EXPECT_DOUBLE_EQ(t.g.GetArcEnd(), 270.0);
    EXPECT_DOUBLE_EQ(t.g.GetCautionAngle(), 90.0 + t.g.GetHiCautionBegin() * 180.0 / 9.0);
    // The half dial spreads the same 0 to 9 scale over 180 degrees, 20 per unit, so 8 lies at 90 +
    // 160 = 250.
    EXPECT_DOUBLE_EQ(t.g.GetDangerAngle(), 90.0 + 8.0 * 180.0 / 9.0);

    t.g.SetGaugeMode(static_cast<TGaugeModeType>(5)); // any other value is the half dial
    EXPECT_EQ(t.g.GetMode(), gmHalf);
    t.g.SetGaugeMode(gmFull);
    EXPECT_DOUBLE_EQ(t.g.GetArcStart(), 40.0);
    EXPECT_DOUBLE_EQ(t.g.GetArcEnd(), 320.0);
}

TEST(TGDIplusKVGauge, HalfDialInAWideControlSitsHighWithTheReadoutLowerLeft)
{
    Gauge t(200, 120);
    TGDIplusKVGauge &g = t.g;
    // Edge and shade get the same blue, so a face pixel is blue wherever the gradient between them
    // is sampled.
    g.SetColorBackground(0xFF0000);
    g.SetColorShadeto(0xFF0000);
    g.SetGaugeMode(gmHalf);
    // k = 0.7 > 120 / 200: the inner extent is 120 / 0.7 - 16.
    const double inner = 120 / 0.7 - 16;
    // The extent is about 155.4, which puts the centre at y = 85 after truncation and makes the
    // extension 31 pixels.
    EXPECT_DOUBLE_EQ(g.InnerExtent, inner);
    EXPECT_EQ(g.DialCenterX, 100);
    EXPECT_EQ(g.DialCenterY, static_cast<int>(inner * 0.5 + 8));
    EXPECT_EQ(g.GetHalfExtension(), static_cast<int>(inner * 0.2));
    const DigitalDisp &r = *g.DigitalDisplay();
    // This places the readout's left edge 3 pixels inside the leftmost point of the border radius.
    EXPECT_EQ(r.GetCenterX(), g.DialCenterX - g.GetRadiusBorder() + r.GetPixelWidth() / 2 + 3);
    // The face reaches below the centre.
    EXPECT_TRUE(Dominant(t.Pixel(QPoint(120, g.DialCenterY + 20)), 2));
}

TEST(TGDIplusKVGauge, ARangeTooWideForEveryStepFallsBackToThousands)
{
    Gauge t(100, 100);
    t.g.SetMinValue(250);
    t.g.SetMaxValue(1e6);
    EXPECT_EQ(t.g.GetStepIndex(), 15);
    // 250 is half of 500, and a half rounds up, so the bottom becomes 500 and not 0.
    EXPECT_DOUBLE_EQ(t.g.GetScaleBottom(), 500.0);
    EXPECT_DOUBLE_EQ(std::fmod(t.g.GetHiDangerEndVal(), 500.0), 0.0);
}

TEST(TGDIplusKVGauge, AHugeRangeDrawsABoundedTickSeries)
{
    // The tick loop used to run once per step of the scale: a range of 1e15
    // never finished drawing, and the step arithmetic overflowed an int.
    Gauge t(100, 100);
    t.g.SetMaxValue(1e15);
    EXPECT_TRUE(t.g.IsFaceCached());
    EXPECT_EQ(t.g.GetStepIndex(), 15);
    EXPECT_GT(t.g.GetHiDangerEndVal(), 1e15);
    EXPECT_TRUE(std::isfinite(t.g.Value2Angle(5e14)));
}

TEST(TGDIplusKVGauge, ARangeThatDoesNotRiseStillGivesAFiniteScale)
{
    Gauge t;
    t.g.SetMinValue(5);
    t.g.SetMaxValue(5);
    // Value2Angle spreads the span from bottom to top over the arc, so the top has to stay above
    // the bottom for the angle to be finite.
    EXPECT_GT(t.g.GetHiDangerEndVal(), t.g.GetScaleBottom());
    EXPECT_TRUE(std::isfinite(t.g.Value2Angle(5)));
    // This second pair does rise, but by just 0.001, far less than the usual steps.
    t.g.SetMinValue(0.001);
    t.g.SetMaxValue(0.002);
    EXPECT_GT(t.g.GetHiDangerEndVal(), t.g.GetScaleBottom());
}

TEST(TGDIplusKVGauge, ANegativeMaximumStillHasItsDangerBandAboveIt)
{
    // The danger top used to be 1.1 times the maximum, rounded away from
    // zero: for a negative maximum both put the scale's top below it.
    Gauge t;
    // The minimum goes down first, so the range still rises after each of the two calls. For the
    // maximum of -10 the old factor gave -11, which is below it.
    t.g.SetMinValue(-100);
    t.g.SetMaxValue(-10);
    EXPECT_GE(t.g.GetHiDangerEndVal(), -9.0);
    EXPECT_GT(t.g.GetDangerAngle(), t.g.GetCautionAngle());
    EXPECT_LT(t.g.GetDangerAngle(), t.g.GetArcEnd());
}

TEST(TGDIplusKVGauge, ValuesAreClampedToTheScale)
{
    Gauge t;
    // The limit is the scale's end, 9, and not the maximum of 8, so the needle can move into the
    // danger band.
    t.g.SetValue(50);
    EXPECT_DOUBLE_EQ(t.g.GetDisplayValue(), 9.0);
    t.g.SetValue(-std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(t.g.GetDisplayValue(), 0.0);
    t.g.SetValue(3.5);
    t.g.SetValue(std::numeric_limits<double>::quiet_NaN()); // no reading keeps the needle
    EXPECT_DOUBLE_EQ(t.g.GetDisplayValue(), 3.5);
}

TEST(TGDIplusKVGauge, SettingTheSameValueTwicePaintsOnce)
{
    Gauge t;
    t.g.SetValue(3);
    // The bitmap's address stands in for a paint count: the same object means nothing was composed
    // in between.
    const TBitmap *first = t.g.GetComposedBitmap();
    t.g.SetValue(3);
    EXPECT_EQ(t.g.GetComposedBitmap(), first);
    const TBitmap *face = t.g.GetOffscreenBitmap();
    t.g.SetValue(4);
    EXPECT_NE(t.g.GetComposedBitmap(), first);
    EXPECT_EQ(t.g.GetOffscreenBitmap(), face); // a value never repaints the face
}

TEST(TGDIplusKVGauge, AveragingStartsFromAnEmptyBuffer)
{
    Gauge t;
    t.g.UseAveraging = true;
    t.g.SetAveraging(4);
    t.g.SetValue(8);
    // The three places not yet filled count as zero: (8 + 0 + 0 + 0) / 4 is 2, and after the
    // second 8 it is 16 / 4 = 4.
    EXPECT_DOUBLE_EQ(t.g.GetDisplayValue(), 2.0);
    t.g.SetValue(8);
    EXPECT_DOUBLE_EQ(t.g.GetDisplayValue(), 4.0);
}

TEST(TGDIplusKVGauge, SettersClampOrRefuseOutOfRangeValues)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    // Opacity is refused, not clamped: 0 and 255 leave the initial 120 in place, while 1 and 254
    // are accepted.
    g.SetCautionOpacity(255);
    g.SetCautionOpacity(0);
    EXPECT_EQ(g.GetOpacityCaution(), 120);
    g.SetCautionOpacity(254);
    EXPECT_EQ(g.GetOpacityCaution(), 254);
    g.SetDangerOpacity(1);
    EXPECT_EQ(g.GetOpacityDanger(), 1);
    // From here on values are clamped to the nearest limit instead: a marker size of 0.5 becomes
    // 0.3 and 0 becomes 0.02.
    g.SetSizeMarker(0.5);
    EXPECT_DOUBLE_EQ(g.GetSizeMarker(), 0.3);
    g.SetSizeMarker(0.0);
    EXPECT_DOUBLE_EQ(g.GetSizeMarker(), 0.02);
    g.SetBorderSize(-1);
    EXPECT_DOUBLE_EQ(g.GetBorderSize(), 0.0);
    g.SetDiamTic(3);
    EXPECT_DOUBLE_EQ(g.GetSizeTickExtent(), 2.0);
    // The marker is held to the minimum and maximum, 0 to 8, so it cannot enter the danger band as
    // the needle can.
    g.SetMrkerVal(20);
    EXPECT_DOUBLE_EQ(g.GetMarkerValue(), 8.0);
    g.SetMrkerVal(-3);
    EXPECT_DOUBLE_EQ(g.GetMarkerValue(), 0.0);
}

TEST(TGDIplusKVGauge, PointerAngleOnTheDialGivesASetPoint)
{
    // As the load-control window does: the angle of a pointer position
    // around the dial centre becomes the marker value.
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    const QPoint pointer(g.DialCenterX, g.DialCenterY - 50); // straight up
    // This is the inverse of the angle convention in At(): 0 is down and angles grow clockwise.
    // atan2 gives -180 to 180, so adding 360 and taking the remainder brings the result into 0 to
    // 360.
    const double angle = std::fmod(
        std::atan2(-(pointer.x() - g.DialCenterX), pointer.y() - g.DialCenterY) * 180.0 / M_PI + 360.0, 360.0);
    EXPECT_DOUBLE_EQ(angle, 180.0);
    const int step = g.CalcStep();
    EXPECT_EQ(step, 6);
    g.SetMrkerVal(g.Angle2Value(angle));
    // Half way round the arc is half way up the scale: (180 - 40) / 280 * 9 = 4.5.
    EXPECT_DOUBLE_EQ(g.GetMarkerValue(), 4.5);
    g.SetMaxValue(6);
    g.SetLowerTitle("kN");
    EXPECT_EQ(g.GetTitleLower(), "kN");
    EXPECT_DOUBLE_EQ(g.GetMaximumValue(), 6.0);
}

TEST(TGDIplusKVGauge, FaceShowsTheShadeAtItsCentreAndTheBackgroundAtItsEdge)
{
    Gauge t;
    t.g.SetColorBackground(0xFF0000); // blue edge
    // One number serves as both x and y because a square control has its centre on the diagonal.
    // The point lies a little below and to the right of that centre.
    const int c = t.g.DialCenterX + t.g.GetRadiusBorder() / 6;
    EXPECT_TRUE(Near(t.Pixel(QPoint(c, c)), 0xC0C0C0, 12));
    // Straight down falls in the gap between the arc's end at 320 and its start at 40, so no tick
    // or band can cover the sample.
    EXPECT_TRUE(Dominant(t.At(0, 81), 2)); // straight down, just inside the face edge
}

TEST(TGDIplusKVGauge, BezelLightsInTheAlarmColour)
{
    Gauge t;
    // Between the face edge (radius 84.6) and the dial edge (92), straight down.
    const QColor off = t.At(0, 88);
    // Unlit, the bezel is bright but neutral: its red is high, yet does not stand out from the
    // other channels.
    EXPECT_FALSE(Dominant(off, 0));
    EXPECT_GT(off.red(), 150);
    t.g.SetAlarmOn(true);
    EXPECT_TRUE(Dominant(t.At(0, 88), 0));
}

TEST(TGDIplusKVGauge, NeedleTakesTheAlertColourPastTheCautionAndDangerValues)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    // A broad needle with a full-width tip makes sure the single pixel sampled at radius 45 lies
    // on it.
    g.Needle()->Setwidth(0.3);
    g.Needle()->SetTipWidth(1.0);
    g.Needle()->SetNdlClr(0x00C000); // green
    // The angle and the picture are looked up at each call, so the sample follows the needle to
    // its latest position.
    const auto needle = [&] { return t.At(g.Value2Angle(g.GetDisplayValue()), 45); };

    g.SetValue(2);
    EXPECT_TRUE(Dominant(needle(), 1));
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0xC0C0C0);

    g.SetValue(7); // caution band 6.75..8
    EXPECT_TRUE(Yellowish(needle()));
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0x00FFFF);

    g.SetValue(8); // the maximum itself is still caution
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0x00FFFF);

    g.SetValue(8.5); // past the maximum: danger
    EXPECT_TRUE(Dominant(needle(), 0));
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0x0000FF);

    g.SetValue(1); // back to normal: the readout's own colour returns
    EXPECT_TRUE(Dominant(needle(), 1));
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0xC0C0C0);
}

TEST(TGDIplusKVGauge, HiddenBandsKeepTheOwnColours)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    g.Needle()->Setwidth(0.3);
    g.Needle()->SetTipWidth(1.0);
    g.Needle()->SetNdlClr(0x00C000);
    // 7.5 lies past the usual caution start of 6.75, so with the bands shown the needle would turn
    // yellow.
    g.SetHiCautionArc(false);
    g.SetHiDangerArc(false);
    g.SetValue(7.5);
    EXPECT_TRUE(Dominant(t.At(g.Value2Angle(7.5), 45), 1));
    EXPECT_EQ(g.DigitalDisplay()->GetColorDigit(), 0xC0C0C0);
    // No band is painted: the band ring at the caution value shows the face.
    EXPECT_FALSE(Yellowish(t.At(g.Value2Angle(7.2), 65)));
}

TEST(TGDIplusKVGauge, BandsArePaintedBetweenTheMinorAndMajorRadii)
{
    Gauge t;
    const TGDIplusKVGauge &g = t.g;
    // The sampled values avoid the minor ticks, which come every 0.25: 7.1 lies between 7 and
    // 7.25, and 8.6 between 8.5 and 8.75. Radius 65 is within the band ring and 58 is inside its
    // inner edge.
    EXPECT_TRUE(Yellowish(t.At(g.Value2Angle(7.1), 65)));
    EXPECT_TRUE(Dominant(t.At(g.Value2Angle(8.6), 65), 0));
    EXPECT_FALSE(Yellowish(t.At(g.Value2Angle(7.1), 58)));
}

TEST(TGDIplusKVGauge, MarkerIsPaintedOnlyWhenShown)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    g.SetColorMarker(0xFF00FF);
    // 5.5 is below the caution start, so no band colour lies under the marker.
    g.SetMrkerVal(5.5);
    const auto marker = [&] { return t.At(g.Value2Angle(5.5), 70); };
    EXPECT_FALSE(Near(marker(), 0xFF00FF, 30));
    g.SetShowMarker(true);
    EXPECT_TRUE(Near(marker(), 0xFF00FF, 30));
}

TEST(TGDIplusKVGauge, TransparentGaugeIsClippedToTheDialAndItsGrips)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    EXPECT_TRUE(g.mask().contains(QPoint(100, 100)));
    // This point is 88 pixels above the centre, within the dial radius of 92, while (20, 20) is
    // about 113 away and falls outside.
    EXPECT_TRUE(g.mask().contains(QPoint(100, 12)));
    EXPECT_FALSE(g.mask().contains(QPoint(20, 20)));
    EXPECT_FALSE(g.mask().contains(QPoint(3, 3)));
    g.SetSelected(true);
    EXPECT_TRUE(g.mask().contains(QPoint(3, 3)));     // a corner grip
    EXPECT_FALSE(g.mask().contains(QPoint(100, 3)));  // no edge grips on a dial
    EXPECT_TRUE(g.GetRegion(TGDIplusKVMainGauge::kBottomRightGrip).has_value());
    EXPECT_FALSE(g.GetRegion(TGDIplusKVMainGauge::kTopGrip).has_value());
    g.SetTransparent(false);
    // Qt reports an empty region when a widget has no mask, so empty here means unclipped, not
    // fully hidden.
    EXPECT_TRUE(g.mask().isEmpty());
}

TEST(TGDIplusKVGauge, FontsScaleWithTheDial)
{
    Gauge t; // dial 168
    TFont font = t.g.GetLabelValueFont();
    // 21 on a dial of 168 is a ratio of one eighth, which the gauge keeps: a dial of 368 gives 46.
    font.SetHeight(21);
    t.g.SetLblValFont(&font);
    EXPECT_EQ(t.g.GetLabelValueFont().GetHeight(), 21);
    t.g.resize(400, 400); // dial 368
    t.g.DrawMainGauge();
    EXPECT_EQ(t.g.GetLabelValueFont().GetHeight(), static_cast<int>(368 * 21.0 / 168 + 0.5));
}

TEST(TGDIplusKVGauge, ACopyDrawsLikeItsSource)
{
    Gauge t;
    TGDIplusKVGauge &g = t.g;
    g.SetTitle("RPM");
    g.SetLowerTitle("x1000");
    g.SetColorBackground(0x400000);
    g.SetColorBorder(0x00FF00);
    g.Needle()->SetNdlClr(0xFF8000);
    g.Needle()->Setwidth(0.2);
    g.SetShowMarker(true);
    g.SetValue(5.3);

    TGDIplusKVGauge copy(nullptr, &g);
    EXPECT_EQ(copy.size(), g.size());
    EXPECT_DOUBLE_EQ(copy.GetDisplayValue(), 5.3);
    EXPECT_FALSE(copy.GetSelected());
    copy.DrawMainGauge();
    ASSERT_NE(copy.GetComposedBitmap(), nullptr);
    // QImage equality compares the pixels, so a setting lost in the copy fails here if it affects
    // the picture.
    EXPECT_EQ(copy.GetComposedBitmap()->Image(), g.GetComposedBitmap()->Image());
}

TEST(TGDIplusKVGauge, AFontChangedInPlaceRedrawsAtItsNewRatio)
{
    Gauge t; // dial 168
    // No setter of the gauge is called, so it has to learn of the change from the font itself. The
    // new ratio is 42 / 168, a quarter, and a dial of 84 then gives 21.
    t.g.GetLabelValueFont().SetHeight(42);
    EXPECT_TRUE(t.g.IsFaceCached()); // redrawn at once
    t.g.resize(116, 116);            // dial 84
    t.g.DrawMainGauge();
    EXPECT_EQ(t.g.GetLabelValueFont().GetHeight(), 21);
}

TEST(TGDIplusKVGauge, LoadedTakesTheFontRatiosFromTheStreamedHeights)
{
    TGDIplusKVGauge g;
    g.BeginLoading();
    g.resize(200, 200); // dial 168
    TFont font = g.GetTitleUpperFont();
    font.SetHeight(28);
    g.SetTtlUprFont(&font);
    g.SetTitle("Load");
    EXPECT_EQ(g.GetComposedBitmap(), nullptr); // nothing is drawn while loading
    // Loaded() ends the phase begun by BeginLoading() and does the first draw. The ratio has to
    // come from the final size, 28 / 168 or one sixth, which gives 56 on a dial of 336.
    g.Loaded();
    ASSERT_NE(g.GetComposedBitmap(), nullptr);
    EXPECT_EQ(g.GetTitleUpperFont().GetHeight(), 28);
    g.resize(368, 368); // dial twice the size
    g.DrawMainGauge();
    EXPECT_EQ(g.GetTitleUpperFont().GetHeight(), 56);
}

TEST(TGDIplusKVGauge, BackgroundPictureFillsTheFaceOnly)
{
    Gauge t;
    TBitmap picture(10, 10);
    picture.Canvas().Brush.Color = 0x00C000; // green
    picture.Canvas().FillRect(Rect(0, 0, 10, 10));
    t.g.SetBackgroundBitmap(picture);
    t.g.SetBackgroundAsBitmap(true);
    // The picture is just 10 pixels wide, yet it must cover this point near the centre as well as
    // radius 80, close to the face edge at 84.6.
    const int c = t.g.DialCenterX + t.g.GetRadiusBorder() / 6;
    EXPECT_TRUE(Dominant(t.Pixel(QPoint(c, c)), 1));
    EXPECT_TRUE(Dominant(t.At(0, 80), 1));
    EXPECT_FALSE(Dominant(t.At(0, 88), 1)); // the bezel is not covered
}

TEST(TGDIplusKVGauge, TheWindowShowsTheComposedPicture)
{
    Gauge t;
    t.g.SetValue(4);
    const QImage shown = t.g.grab().toImage();
    // The points lie inside the dial, since the window's mask cuts off the corners.
    for (QPoint p : {QPoint(100, 100), QPoint(112, 112), QPoint(100, 150)})
        EXPECT_EQ(shown.pixelColor(p), t.Pixel(p)) << p.x() << "," << p.y();
}

// A dial of 120 pixels has a readout under 14 pixels high, drawn with the
// thinnest pen: its digits used to lose their right segments ("45" read as
// stray marks). Each digit now stands whole in the readout.
TEST(TGDIplusKVGauge, ASmallDialsReadoutShowsWholeDigits)
{
    TGDIplusKVGauge g;
    g.resize(120, 120);
    // With this maximum the readout has no decimals, so 45.3 appears as 45 and the 5 takes the
    // rightmost place.
    g.SetMaxValue(160);
    g.DrawMainGauge();
    g.SetValue(45.3);
    const DigitalDisp &r = *g.DigitalDisplay();
    ASSERT_LT(r.GetPixelHeight(), 14);
    const SingleDigit &digit = r.GetDigit();
    const QImage readout = r.GetReadoutBitmap().Image();
    // Cells are counted leftwards from the right margin: place 1 starts one digit width before it,
    // place 2 two widths.
    const int right = r.GetPixelWidth() - digit.GetMargin();
    for (const auto &[shown, place] : {std::pair{5, 1}, std::pair{4, 2}}) {
        SCOPED_TRACE(shown);
        const QImage cell = readout.copy(right - place * digit.GetDigitWidth(), digit.GetMargin(), digit.GetDigitWidth(),
                                         digit.GetDigitHeight());
        // The whole cell must match the digit's own bitmap, so a missing right segment or a stray
        // neighbouring pixel fails the test.
        EXPECT_EQ(cell, digit.GetDigitBitmap(shown).Image());
    }
    const QImage &face = g.GetComposedBitmap()->Image();
    hxrtest::SavePng(face.scaled(face.size() * 3), QStringLiteral("round-gauge-small-readout.png"));
}
