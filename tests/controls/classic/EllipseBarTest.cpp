#include <cmath>

#include <gtest/gtest.h>

#include "controls/classic/KVEllipseBar.h"
#include "controls/gauges/DrawingUtils.h"
#include "platform/canvas/CanvasRecording.h"

namespace {

// The assembled picture at the middle of the band, at a value's angle.
TColor BandAt(const TKVEllipseBar &e, double value)
{
    const QRectF o(e.R0().Left, e.R0().Top, e.R0().Width(), e.R0().Height());
    const QRectF i(e.R1().Left, e.R1().Top, e.R1().Width(), e.R1().Height());
    const double rx = (o.width() + i.width()) / 4, ry = (o.height() + i.height()) / 4;
    const QPointF p = e.PointAt(e.AngleOf(value), rx, ry);
    return e.Assembled().Canvas().GetPixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

} // namespace

TEST(ClassicEllipseBar, DefaultGeometryAndWindowShape)
{
    TKVEllipseBar e;
    e.Loaded();
    EXPECT_EQ(e.R2(), Rect(5, 5, 195, 95));
    EXPECT_EQ(e.R0(), Rect(7, 7, 193, 93));
    EXPECT_EQ(e.R1(), Rect(30, 17, 169, 82));
    EXPECT_EQ(e.R3(), Rect(32, 19, 167, 80));
    EXPECT_EQ(e.Centre(), QPointF(100, 50));
    EXPECT_TRUE(e.WindowRegion().Contains(100, 10));   // the band at the top
    EXPECT_FALSE(e.WindowRegion().Contains(100, 90));  // the gap at the bottom
    EXPECT_FALSE(e.WindowRegion().Contains(100, 50));  // the hole
    EXPECT_TRUE(e.WindowRegion().Contains(8, 50));     // the band at the left
}

TEST(ClassicEllipseBar, ArcAtTheBottomAndClosedRing)
{
    TKVEllipseBar e;
    e.SetStartDegree(330);
    e.SetEndDegree(30);
    e.Loaded();
    EXPECT_TRUE(e.WindowRegion().Contains(100, 90));
    EXPECT_FALSE(e.WindowRegion().Contains(100, 10));
    e.SetEndDegree(330); // start equals end: a full ring
    EXPECT_TRUE(e.WindowRegion().Contains(100, 90));
    EXPECT_TRUE(e.WindowRegion().Contains(100, 10));
}

TEST(ClassicEllipseBar, ColourListFromMinimumToMaximum)
{
    using Stops = std::vector<TKVEllipseBar::ColorStop>;
    TKVEllipseBar e;
    EXPECT_EQ(e.BuildColorList(), (Stops{{0xFF0000, 0}, {0x0000FF, 10}}));
    e.SetMaxValue(5); // no stop inside: the last takes the first stop above the minimum, unblended
    EXPECT_EQ(e.BuildColorList(), (Stops{{0xFF0000, 0}, {0x0000FF, 5}}));

    TKVEllipseBar three;
    three.ClearColors();
    three.AddColor(0, 0xFF0000);
    three.AddColor(5, 0x00FF00);
    three.AddColor(10, 0x0000FF);
    three.SetMaxValue(7);
    EXPECT_EQ(three.BuildColorList(),
              (Stops{{0xFF0000, 0}, {0x00FF00, 5}, {BlendColors(0x00FF00, 0x0000FF, 0.4f), 7}}));
    three.SetMinValue(2.5); // the first stop blends half way from red to green
    EXPECT_EQ(three.BuildColorList().front(), (TKVEllipseBar::ColorStop{BlendColors(0xFF0000, 0x00FF00, 0.5f), 2.5}));

    TKVEllipseBar none;
    none.ClearColors();
    const Stops s = none.BuildColorList();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Color, ColorToRGB(clBtnFace));
    EXPECT_EQ(s[1].Color, ColorToRGB(clBtnFace));
}

TEST(ClassicEllipseBar, BarColoursTheSweepUpToTheValue)
{
    TKVEllipseBar e;
    e.Loaded();
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_NE(BandAt(e, 2.5), face);
    EXPECT_EQ(BandAt(e, 7.5), face);
    e.SetDisplayValue(12); // above the maximum: the whole band
    EXPECT_NE(BandAt(e, 7.5), face);
    e.SetDisplayType(dtGauge);
    EXPECT_NE(BandAt(e, 7.5), face);
    e.SetDisplayValue(std::nan("")); // no value: an empty band
    e.SetDisplayType(dtBar);
    EXPECT_EQ(BandAt(e, 2.5), face);
}

TEST(ClassicEllipseBar, TicksAndLabelsOnTheBand)
{
    TKVEllipseBar e;
    e.Loaded();
    {
        CanvasRecording rec;
        e.SetDisplayValue(4);
        EXPECT_EQ(rec.Count("TextOut", &e.Assembled().Image()), 2 * 9); // nine labels, each with a shadow
        EXPECT_EQ(rec.Count("LineTo", &e.Assembled().Image()), 101);    // 100 divisions, both ends ticked
    }
    e.MajorTicks = 4;
    e.MinorTicks = 1;
    CanvasRecording rec;
    e.SetDisplayValue(5);
    EXPECT_EQ(rec.Count("TextOut", &e.Assembled().Image()), 2 * 4);
    EXPECT_EQ(rec.Count("LineTo", &e.Assembled().Image()), 11);
}

TEST(ClassicEllipseBar, EqualLimitsDrawNoTicksAndNoValue)
{
    TKVEllipseBar e;
    e.Loaded();
    CanvasRecording rec;
    e.SetMaxValue(0); // equal to the minimum
    EXPECT_EQ(rec.Count("TextOut", &e.Assembled().Image()), 0);
    EXPECT_EQ(rec.Count("LineTo", &e.Assembled().Image()), 0);
    EXPECT_EQ(e.Assembled().Canvas().GetPixel(100, 10), ColorToRGB(clBtnFace)); // the band at its top: background
}
