#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "controls/classic/KVBar.h"
#include "controls/classic/KVTrend.h"

namespace {

// Whether any pixel of row y inside the bar's picture has the colour.
bool RowHas(const TKVBar &bar, int y, TColor color)
{
    for (int x = 0; x < bar.Picture().Width(); ++x)
        if (bar.Picture().Canvas().GetPixel(x, y) == color)
            return true;
    return false;
}

// The y of a value on the vertical scale, as the bar maps it.
int YOf(const TKVBar &bar, double v)
{
    const int n = static_cast<int>((bar.GetScaleMax() - bar.GetScaleMin()) / 2 + 0.5); // default step 2
    const int pitch = (bar.GetMinEnd() - bar.GetMaxEnd()) / n;
    const int span = n * pitch;
    return static_cast<int>((bar.GetScaleMax() - v) / (bar.GetScaleMax() - bar.GetScaleMin()) * span + bar.GetMaxEnd());
}

} // namespace

TEST(ClassicScaleSteps, BarStepTableWorkedByHand)
{
    struct Case {
        double lo, hi, step;
        int minor, up, down;
    };
    // e(s) = |range / s - 5|; walks go on while the next step's error is strictly smaller.
    const Case cases[] = {
        {0, 8, 2, 3, 4, 0},      // e(1) 3, e(2) 1, e(5) 3.4: step 2
        {0, 100, 20, 3, 5, 0},   // up from 5: 10 (5), 20 (0), 50 (3) stops
        {0, 1, 0.2, 3, 5, 0},    // down from 1: 0.5 (3), 0.2 (0), 0.1 (5) stops
        {0, 3, 0.5, 4, 6, 0},    // down: 0.5 (1), 0.2 (10) stops
        {0, 0.37, 0.1, 4, 4, 0}, // scale 0 .. 0.4
        {-3, 7, 2, 3, 4, 2},     // scale -4 .. 8 in 6 intervals
        {0, 250, 50, 4, 5, 0},
        {0, 1000, 200, 3, 5, 0},
        {5, 5, 2, 3, 3, -2},     // no range: step 2
    };
    for (const Case &c : cases) {
        const classic::ScaleChoice s = classic::ScaleBar(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(s.Step, c.step) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.Minor, c.minor) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.Up, c.up) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.Down, c.down) << c.lo << ".." << c.hi;
    }
}

TEST(ClassicScaleSteps, LineStepTableCountsWholeIntervals)
{
    struct Case {
        double lo, hi, step;
        int up, down;
    };
    // Walk error |ceil(range / s - 0.00001) - 5|.
    const Case cases[] = {
        {0, 60, 10, 6, 0},  // from 5 (7): 10 (1), 20 (2) stops
        {0, 45, 10, 5, 0},  // 45 seconds show as 50
        {0, 30, 5, 6, 0},   // 10 (2) is not better than 5 (1)
        {0, 120, 20, 6, 0}, // 10 (7), 20 (1), 50 (2) stops
        {0, 300, 50, 6, 0}, // 10, 20, 50 (1), 100 (2) stops
        {0, 8, 2, 4, 0},
        {0, 100, 20, 5, 0},
        {-3, 7, 2, 4, 2},
        {40, 100, 10, 10, -4},
    };
    for (const Case &c : cases) {
        const classic::ScaleChoice s = classic::ScaleLine(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(s.Step, c.step) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.Minor, 1);
        EXPECT_EQ(s.Up, c.up) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.Down, c.down) << c.lo << ".." << c.hi;
        int up = -1, down = -1, minor = -1;
        EXPECT_DOUBLE_EQ(TKVTrend::Scale_Line(up, down, c.lo, c.hi, minor), c.step);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(minor, 1);
    }
}

TEST(ClassicBarGauge, ReadoutPatternFollowsTheRange)
{
    EXPECT_EQ(classic::ReadoutFormat(0, 150), "#0");
    EXPECT_EQ(classic::ReadoutFormat(-100, 8), "#0");
    EXPECT_EQ(classic::ReadoutFormat(0, 8), "#0.0");
    EXPECT_EQ(classic::ReadoutFormat(0, 1), ".000");
    EXPECT_EQ(classic::ReadoutFormat(-1, 1), ".000");
}

TEST(ClassicBarGauge, NewBarRingsScaleAndReadout)
{
    TKVBar bar;
    bar.ReInit();
    EXPECT_EQ(bar.width(), 106);
    EXPECT_EQ(bar.height(), 320);
    EXPECT_EQ(bar.GetInside(), Rect(7, 7, 99, 313)); // rings of 2, 4 and 1 pixels
    EXPECT_EQ(bar.GetScaleMin(), 0);
    EXPECT_EQ(bar.GetScaleMax(), 8);
    EXPECT_EQ(bar.GetMinorCount(), 3);
    EXPECT_EQ(bar.DigitalDisplay().GetFormatString(), "#0.0");
    EXPECT_EQ(bar.DigitalDisplay().GetPixelHeight(), 32); // trunc(0.1 x 320 + 0.5)
}

TEST(ClassicBarGauge, AveragingStartsFromZeros)
{
    TKVBar bar;
    bar.UseAveraging = true;
    bar.SetAveraging(4);
    const double expected[] = {2, 4, 6, 8, 8};
    for (double e : expected) {
        bar.SetValue(8);
        EXPECT_DOUBLE_EQ(bar.GetDisplayValue(), e);
    }
    bar.UseAveraging = false;
    bar.SetValue(3);
    EXPECT_DOUBLE_EQ(bar.GetDisplayValue(), 3);
}

TEST(ClassicBarGauge, LimitsKeepTheirSpanAndAMarkerStaysOnTheScale)
{
    TKVBar bar;
    bar.SetMaxValue(-5); // 0 .. 8: the minimum moves by the whole old span
    EXPECT_EQ(bar.GetMinimumValue(), -13);
    TKVBar small;
    small.SetMaxValue(0.5);
    small.SetMaxValue(-2); // the old span 0.5 has no whole part; it used to collapse to -2 .. -2
    EXPECT_DOUBLE_EQ(small.GetMinimumValue(), -2.5);
    small.SetMinValue(4);
    EXPECT_DOUBLE_EQ(small.GetMaximumValue(), 4.5);
    TKVBar m;
    m.SetMrkerVal(9);
    EXPECT_EQ(m.GetMarkerValue(), 8);
}

TEST(ClassicBarGauge, BarBandsAndNeedle)
{
    TKVBar bar;
    bar.ReInit();
    bar.SetRng1(6);
    bar.SetRng2(4);
    bar.SetValue(7); // rows between the ticks, which cross the bar
    EXPECT_TRUE(RowHas(bar, YOf(bar, 3.1), 0x008000));  // below both limits: Color1
    EXPECT_TRUE(RowHas(bar, YOf(bar, 5.1), 0x0000FF));  // the Color3 band from 4 up covers Color2
    EXPECT_FALSE(RowHas(bar, YOf(bar, 5.1), 0x00FFFF));
    EXPECT_FALSE(RowHas(bar, YOf(bar, 7.5), 0x0000FF)); // above the value
    bar.SetValue(0); // at the lower end: no bar, no needle
    EXPECT_FALSE(RowHas(bar, YOf(bar, 3.1), 0x008000));
    bar.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(RowHas(bar, YOf(bar, 3.1), 0x008000));
    EXPECT_EQ(bar.GetDisplayValue(), 0);
}

TEST(ClassicBarGauge, ReadoutFollowsTheMarkerWhenLinked)
{
    TKVBar bar;
    bar.SetValue(5);
    bar.SetMrkerVal(3);
    bar.SetDLink(dlMarker);
    EXPECT_DOUBLE_EQ(bar.DigitalDisplay().GetValue(), 3);
    bar.resize(320, 106);
    bar.SetOrient(boHorizontal);
    EXPECT_EQ(bar.DigitalDisplay().GetCenterX(), 160); // no titles: centred
}

TEST(ClassicBarGauge, ClickSnapsToMinorSteps)
{
    TKVBar bar;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.ReInit();
    const int pitch = (bar.GetMinEnd() - bar.GetMaxEnd()) / 4;
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, bar.GetMinEnd() - pitch));
    EXPECT_DOUBLE_EQ(bar.GetClickValue(), 2);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 1)); // above the scale: the maximum
    EXPECT_DOUBLE_EQ(bar.GetClickValue(), 8);
}

TEST(ClassicBarGauge, TitlesSplitIntoLinesThatFit)
{
    TBitmap bmp(10, 10);
    TCanvas &c = bmp.Canvas();
    c.Font.SetHeight(-16);
    const std::string words = "Exhaust gas temperature bank one";
    const int wR = c.TextWidth("temperature bank") + 2;
    std::vector<std::string> lines;
    classic::SplitTitles(c, words, lines, wR);
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    for (const std::string &l : lines) {
        EXPECT_LE(c.TextWidth(l), wR) << l;
        joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, words);
    // One word wider than the inside is cut into pieces of equal length.
    const std::string word = "TURBOCHARGERBOOST";
    lines.clear();
    classic::SplitTitles(c, word, lines, c.TextWidth(word) / 3);
    ASSERT_GE(lines.size(), 3u);
    std::string rejoined;
    for (const std::string &l : lines)
        rejoined += l;
    EXPECT_EQ(rejoined, word);
    // No room at all still ends, one line as it stands.
    lines.clear();
    classic::SplitTitles(c, word, lines, 0);
    EXPECT_EQ(lines, std::vector<std::string>{word});
}

TEST(ClassicBarGauge, ClickBeforeAnyDrawingGivesNoValue)
{
    TKVBar bar; // never drawn: the scale has no length yet
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(50, 100), QPointF(50, 100), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&bar, &up);
    EXPECT_EQ(bar.GetClickValue(), 0);
}
