#include <gtest/gtest.h>

#include <vector>

#include <QImage>
#include <QTest>

#include "controls/gauges/TKVGradProgressBar.h"
#include "tests/support/TestEnvironment.h"

namespace {

TColor Px(const QImage &img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// A shown 100 x 25 bar (0..100, value 50, range 25..75, ticks every 10)
// recording the values its events saw, in order.
struct Bar {
    Bar()
    {
        bar.SetColorMarkerDark(0x0000FF);
        bar.SetColorMarkerLight(0x00FF00);
        bar.OnClick = [this](QObject *) { events.push_back("click " + std::to_string(bar.GetValueCurrent())); };
        bar.OnChange = [this](QObject *) {
            events.push_back("change " + std::to_string(bar.GetValueCurrent()));
            values.push_back(bar.GetValueCurrent());
        };
        bar.show();
        bar.grab();
    }
    TKVGradProgressBar bar;
    std::vector<std::string> events;
    std::vector<int> values;
};

} // namespace

// The track lies 4 pixels inside (two bevels and two pixels), so W = 92, H = 17.
TEST(GradProgressBar, NewBarShowsTicksRangeAndCentredCaret)
{
    Bar b;
    const QImage img = b.bar.grab().toImage();
    EXPECT_EQ(b.bar.GetTrackRect(), Rect(4, 4, 96, 21));
    // A lowered outer bevel around a raised inner one.
    const TColor dark = ColorToRGB(clActiveCaption), light = ColorToRGB(clGradientInactiveCaption);
    EXPECT_EQ(Px(img, 0, 12), dark);
    EXPECT_EQ(Px(img, 99, 12), light);
    EXPECT_EQ(Px(img, 1, 12), light);
    EXPECT_EQ(Px(img, 98, 12), dark);
    EXPECT_EQ(Px(img, 50, 0), dark);
    EXPECT_EQ(Px(img, 50, 23), dark);
    // The tick at 0 runs the track's full height, the others are inset by a quarter.
    EXPECT_EQ(Px(img, 4, 4), clBlack);
    EXPECT_EQ(Px(img, 4, 20), clBlack);
    EXPECT_EQ(Px(img, 13, 8), clBlack);
    EXPECT_EQ(Px(img, 13, 16), clBlack);
    EXPECT_NE(Px(img, 13, 6), clBlack);
    EXPECT_NE(Px(img, 13, 17), clBlack);
    EXPECT_EQ(Px(img, 96, 8), clBlack); // the tick at 100 stands just right of the track
    // The range 25..75 is framed in ColorRange.
    EXPECT_EQ(b.bar.GetBarRect(), Rect(27, 7, 74, 18));
    const TColor range = ColorToRGB(clActiveCaption);
    EXPECT_EQ(Px(img, 27, 12), range);
    EXPECT_EQ(Px(img, 73, 12), range);
    EXPECT_NE(Px(img, 24, 12), range);
    // The caret at 50: raised outside (light left, dark right), sunken inside.
    EXPECT_EQ(b.bar.GetCaretRect(), Rect(46, 5, 55, 19));
    EXPECT_EQ(Px(img, 46, 12), TColor(0x00FF00));
    EXPECT_EQ(Px(img, 54, 12), TColor(0x0000FF));
    EXPECT_EQ(Px(img, 47, 12), TColor(0x0000FF));
    EXPECT_EQ(Px(img, 53, 12), TColor(0x00FF00));
}

TEST(GradProgressBar, RangeIsOrderFreeAndHeldToTheTrack)
{
    Bar b;
    const TRect forward = b.bar.GetBarRect();
    b.bar.SetRangeStart(75);
    b.bar.SetRangeStop(25);
    EXPECT_EQ(b.bar.GetBarRect(), forward);
    b.bar.SetRangeStart(-50);
    b.bar.SetRangeStop(500);
    EXPECT_EQ(b.bar.GetBarRect().Left, 4);
    EXPECT_EQ(b.bar.GetBarRect().Right, 97);
}

TEST(GradProgressBar, ScaleSettersRefuseAnEmptyScale)
{
    Bar b;
    b.bar.SetValueMax(0);
    EXPECT_EQ(b.bar.GetValueMax(), 100);
    b.bar.SetValueMin(100);
    EXPECT_EQ(b.bar.GetValueMin(), 0);
}

TEST(GradProgressBar, ValueFromCodeFiresClickThenChangeOnce)
{
    Bar b;
    b.bar.SetValueCurrent(60);
    b.bar.SetValueCurrent(60);
    EXPECT_EQ(b.events, (std::vector<std::string>{"click 60", "change 60"}));
}

TEST(GradProgressBar, DraggingTheCaretClampsAtBothEnds)
{
    Bar b;
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(50, 12));
    EXPECT_TRUE(b.bar.IsDragging());
    QTest::mouseMove(&b.bar, QPoint(32, 12)); // (32 - 4) / 92 of 100 = 30.4
    QTest::mouseMove(&b.bar, QPoint(300, 12));
    QTest::mouseMove(&b.bar, QPoint(-300, 12));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(-300, 12));
    EXPECT_FALSE(b.bar.IsDragging());
    EXPECT_EQ(b.values, (std::vector<int>{30, 100, 0}));
    EXPECT_EQ(b.events.front(), "click 30"); // each move: click first, then change
}

TEST(GradProgressBar, CanDragCaretMayRefuseTheMove)
{
    Bar b;
    b.bar.OnCanDragCaret = [&](QObject *, int &v) {
        if (v > 70)
            v = b.bar.GetValueCurrent();
    };
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(50, 12));
    QTest::mouseMove(&b.bar, QPoint(90, 12));
    QTest::mouseMove(&b.bar, QPoint(60, 12));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_EQ(b.values, (std::vector<int>{61}));
}

// Holding the button left of the caret steps down towards the pointer's value
// (17 at x = 20) and stops there instead of swinging around it.
TEST(GradProgressBar, PagingReachesTheTargetAndStops)
{
    Bar b;
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(b.bar.GetValueCurrent(), 45); // the first step comes at once
    EXPECT_TRUE(hxrtest::WaitFor([&] { return !b.bar.IsPaging(); }));
    QTest::qWait(3 * TKVGradProgressBar::kPagePeriodMs);
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(b.values, (std::vector<int>{45, 40, 35, 30, 25, 20, 17}));
}

TEST(GradProgressBar, PagingWithCtrlStepsByOneAndEndsAtRelease)
{
    Bar b;
    QTest::mousePress(&b.bar, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 12));
    EXPECT_EQ(b.bar.GetValueCurrent(), 51);
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(90, 12));
    EXPECT_FALSE(b.bar.IsPaging());
    QTest::qWait(2 * TKVGradProgressBar::kPagePeriodMs);
    EXPECT_EQ(b.bar.GetValueCurrent(), 51);
}

TEST(GradProgressBar, PagingStaysWithinTheScale)
{
    Bar b;
    b.bar.SetValueCurrent(250); // from code: not range-checked
    b.values.clear();
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(93, 12));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(93, 12));
    ASSERT_FALSE(b.values.empty());
    EXPECT_LE(b.values.back(), 100);
}

TEST(GradProgressBar, VerticalBarPutsTheMinimumAtTheBottom)
{
    TKVGradProgressBar bar;
    bar.resize(25, 100);
    bar.SetOrientation(kvboVert);
    bar.SetValueCurrent(0);
    bar.grab();
    EXPECT_GT(bar.GetCaretRect().Top, 80);
    bar.SetValueCurrent(100);
    EXPECT_LT(bar.GetCaretRect().Bottom, 20);
}

TEST(GradProgressBar, TinyBarPaintsWithoutFault)
{
    for (const QSize size : {QSize(1, 1), QSize(6, 6), QSize(0, 25)}) {
        TKVGradProgressBar bar;
        bar.resize(size);
        bar.SetCaption("Progress");
        bar.grab();
        bar.SetOrientation(kvboVert);
        bar.grab();
    }
}
