/*
 * Drives the classic trend gauge through its setters and checks the axes, scrolling window, stored
 * history, colours and click readout that result. Line values are set first and SetTimeIndex then
 * records them as a row and moves the window, so the tests feed values before times. Most expected
 * numbers rest on the 0 to 8 value axis and the 60 second span of a new trend. Where the drawing
 * itself matters, pixels of the painted picture are counted.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QTest>

#include "controls/classic/KVTrend.h"

namespace {

// Counts exact matches, so pixels blended with a neighbouring colour are left out.
int CountColour(const TKVTrend &t, TColor colour)
{
    int n = 0;
    const TBitmap &b = t.Picture();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.Canvas().GetPixel(x, y) == colour;
    return n;
}

} // namespace

TEST(ClassicTrendGauge, NewTrendAxesRingsAndReadouts)
{
    TKVTrend t;
    t.ReInit();
    EXPECT_EQ(t.width(), 480);
    EXPECT_EQ(t.height(), 320);
    EXPECT_EQ(t.GetInside(), Rect(14, 14, 466, 306)); // rings of 4, 9 and 1 pixels
    EXPECT_EQ(t.VStep(), 2);
    EXPECT_EQ(t.VMin(), 0);
    EXPECT_EQ(t.VMax(), 8);
    EXPECT_EQ(t.TStep(), 10);
    EXPECT_EQ(t.TMin(), 0);
    EXPECT_EQ(t.TMax(), 60);
    EXPECT_EQ(t.GetWindowStart(), 0);
    EXPECT_EQ(t.LineReadout(0).GetPixelHeight(), 32);
    EXPECT_EQ(t.TimeLabels(), (std::vector<double>{0, 10, 20, 30, 40, 50, 60}));
}

TEST(ClassicTrendGauge, SecondsRoundUpToWholeTimeSteps)
{
    struct Case {
        double asked, stored, step;
    };
    // 45 takes step 10 and rounds up to 50, while 30 is already six steps of 5 and stays.
    const Case cases[] = {{45, 50, 10}, {30, 30, 5}, {120, 120, 20}, {300, 300, 50}, {60, 60, 10}};
    for (const Case &c : cases) {
        TKVTrend t;
        t.SetSeconds(c.asked);
        EXPECT_EQ(t.GetSeconds(), c.stored) << c.asked;
        EXPECT_EQ(t.TStep(), c.step) << c.asked;
    }
    TKVTrend t;
    t.SetSeconds(0); // no span: kept as it was
    t.SetSeconds(-5);
    EXPECT_EQ(t.GetSeconds(), 60);
}

TEST(ClassicTrendGauge, WindowFollowsTheNewestTime)
{
    TKVTrend t;
    for (int s = 0; s <= 100; s += 5)
        t.SetTimeIndex(s);
    // The newest time sits at the right edge: 100 - 60 = 40.
    EXPECT_EQ(t.GetWindowStart(), 40);
    EXPECT_EQ(t.TimeLabels(), (std::vector<double>{40, 50, 60, 70, 80, 90, 100}));
    t.SetTimeIndex(105); // the first tick stands half a pitch inside the plot
    EXPECT_EQ(t.GetWindowStart(), 45);
    EXPECT_EQ(t.TimeLabels(), (std::vector<double>{50, 60, 70, 80, 90, 100}));
    t.SetPadding(10); // room on the right of the newest row
    // Padding puts the window's end past the newest time: 105 + 10 - 60 = 55.
    EXPECT_EQ(t.GetWindowStart(), 55);
}

TEST(ClassicTrendGauge, HistoryStartsOverAtTimeZeroAndWhenFull)
{
    TKVTrend t;
    t.BeginUpdate();
    t.SetCurValue(0, 3);
    t.SetTimeIndex(1);
    t.SetTimeIndex(2);
    EXPECT_EQ(t.GetSampleCount(), 2);
    // Time 0 drops the two rows and records a new first one, which still carries the current value
    // of 3.
    t.SetTimeIndex(0);
    EXPECT_EQ(t.GetSampleCount(), 1);
    EXPECT_EQ(t.GetSampleTime(0), 0);
    EXPECT_EQ(t.GetSample(0, 0), 3);
    // Row 0 exists already, so starting at 1 fills the history exactly to kRows.
    for (int i = 1; i < TKVTrend::kRows; ++i)
        t.SetTimeIndex(i);
    EXPECT_EQ(t.GetSampleCount(), TKVTrend::kRows);
    t.SetTimeIndex(20000); // the 10001st row replaces the history
    EXPECT_EQ(t.GetSampleCount(), 1);
    EXPECT_EQ(t.GetSampleTime(0), 20000);
    t.EndUpdate();
}

TEST(ClassicTrendGauge, LinesAreDrawnInTheirColoursFromTheSecondRow)
{
    TKVTrend t;
    t.SetNumLines(2);
    t.SetCurValue(0, 2);
    t.SetCurValue(1, 6);
    t.SetTimeIndex(0);
    // One row has no segment to draw, so this is the red on the picture before there is a trace.
    const int before = CountColour(t, 0x0000FF); // line 1 is red
    t.SetTimeIndex(10);
    t.SetCurValue(1, 7);
    t.SetTimeIndex(20);
    EXPECT_GT(CountColour(t, 0x0000FF), before + 20);
    // A line without a value breaks and its readout shows dashes instead of digits.
    t.SetCurValue(1, std::nan(""));
    t.SetTimeIndex(30);
    EXPECT_TRUE(std::isnan(t.GetCurValue(1)));
}

TEST(ClassicTrendGauge, RangesOutOfOrderGoToTheAxisLowerEnd)
{
    TKVTrend t;
    t.SetRng1(5);
    // 3 lies below the first range of 5, so the axis minimum of 0 is stored instead of 3 or 5.
    t.SetRng2(3);
    EXPECT_EQ(t.GetRange2(), 0);
    t.SetRng3(2);
    EXPECT_EQ(t.GetRange3(), 0);
}

TEST(ClassicTrendGauge, IndexesAndLineCountAreHeldInRange)
{
    TKVTrend t;
    t.SetNumLines(25);
    EXPECT_EQ(t.GetNumLines(), 20);
    t.SetNumLines(-3);
    EXPECT_EQ(t.GetNumLines(), 0);
    t.SetCurValue(25, 4);
    EXPECT_EQ(t.GetCurValue(25), 0);
    t.SetClrLines(-1, 0x123456);
    EXPECT_EQ(t.GetClrLines(-1), 0);
    EXPECT_EQ(t.GetClrLines(0), 0x00FFFF);
    EXPECT_EQ(t.GetClrLines(13), TKVTrend::Darken(0x008080));
    // Components are halved and cut to whole numbers: 255 / 2 = 127, or 0x7F.
    EXPECT_EQ(TKVTrend::Darken(0x00FFFF), 0x007F7F);
}

TEST(ClassicTrendGauge, ValueAxisFromTheLimits)
{
    TKVTrend t;
    t.SetMaxValue(100);
    EXPECT_EQ(t.VStep(), 20);
    EXPECT_EQ(t.VMax(), 100);
    TKVTrend u;
    u.SetMinValue(-3);
    u.SetMaxValue(7);
    EXPECT_EQ(u.VStep(), 2);
    // The limits widen outwards to multiples of the step 2: -3 becomes -4 and 7 becomes 8.
    EXPECT_EQ(u.VMin(), -4);
    EXPECT_EQ(u.VMax(), 8);
}

TEST(ClassicTrendGauge, TemplateReadoutRecoloursEveryLine)
{
    TKVTrend t;
    t.DigitalDisplay().SetColorDigit(0x00FF00);
    for (int i = 0; i < TKVTrend::kLines; ++i)
        EXPECT_EQ(t.LineReadout(i).GetColorDigit(), 0x00FF00);
}

TEST(ClassicTrendGauge, AveragingStartsFromZerosPerLine)
{
    TKVTrend t;
    t.UseAveraging = true;
    t.SetAveraging(4);
    t.SetCurValue(0, 8);
    t.SetCurValue(1, 4);
    EXPECT_DOUBLE_EQ(t.GetCurValue(0), 2);
    EXPECT_DOUBLE_EQ(t.GetCurValue(1), 1);
}

TEST(ClassicTrendGauge, ClickSnapsToTheValueGrid)
{
    TKVTrend t;
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.ReInit();
    const int pitch = (t.GetPlotBottom() - t.GetPlotTop()) / 4; // 0 .. 8 in steps of 2
    QTest::mouseClick(&t, Qt::LeftButton, Qt::NoModifier, QPoint(240, t.GetPlotBottom() - pitch));
    EXPECT_DOUBLE_EQ(t.GetClickValue(), 2);
    // Half a pitch is half of the step 2; snapping absorbs the pixel lost when the pitch is odd.
    QTest::mouseClick(&t, Qt::LeftButton, Qt::NoModifier, QPoint(240, t.GetPlotBottom() - pitch / 2));
    EXPECT_DOUBLE_EQ(t.GetClickValue(), 1); // one dotted line between the major lines
}
