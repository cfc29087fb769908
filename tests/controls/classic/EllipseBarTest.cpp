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

// Tick counts far beyond what the band can show used to overflow the division
// count (100000 x 100000) and never finish the build, or draw a million ticks
// onto a few hundred pixels (1000 x 1000). At most one division a pixel of
// the band's outer edge is drawn; the counts as set stay as they are.
TEST(ClassicEllipseBar, TickCountsBeyondTheBandsPixelsAreClamped)
{
    struct Case {
        int major, minor;
    };
    for (const Case c : {Case{1000, 1000}, Case{100000, 100000}, Case{0, 100000}, Case{2000000000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.major << " x " << c.minor);
        TKVEllipseBar e;
        e.MajorTicks = c.major;
        e.MinorTicks = c.minor;
        CanvasRecording rec;
        e.Loaded();
        // The outer edge of the default 300-degree band, in pixels.
        double edge = 0;
        const int n = 3600;
        const double rx = e.R0().Width() / 2.0, ry = e.R0().Height() / 2.0;
        const double a0 = e.AngleOf(0), a1 = e.AngleOf(10);
        for (int i = 0; i < n; ++i) {
            const QPointF p = e.PointAt(a0 + (a1 - a0) * i / n, rx, ry);
            const QPointF q = e.PointAt(a0 + (a1 - a0) * (i + 1) / n, rx, ry);
            edge += std::hypot(q.x() - p.x(), q.y() - p.y());
        }
        ASSERT_GT(edge, 100);
        const int ticks = rec.Count("LineTo", &e.Assembled().Image());
        EXPECT_LE(ticks, edge + 1);
        EXPECT_GE(ticks, edge / 2); // still a full band of ticks, not none
        EXPECT_EQ(e.MajorTicks, c.major);
        EXPECT_EQ(e.MinorTicks, c.minor);
    }
}
