#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "controls/classic/IAgaloLED.h"
#include "controls/classic/KVLED.h"
#include "platform/canvas/CanvasRecording.h"

using LED = TIAgaloLED;

TEST(ClassicLed, DefaultFitsTheBodyIntoTheWindow)
{
    LED led;
    EXPECT_EQ(led.size(), QSize(24, 14));
    EXPECT_EQ(led.Border(), 2);
    EXPECT_EQ(led.LedWidth(), 20);
    EXPECT_EQ(led.LedHeight(), 10);
    EXPECT_EQ(led.WindowRegion().Bounds(), QRect(0, 0, 24, 14));
}

TEST(ClassicLed, OutlinesPerShape)
{
    struct Case {
        LED::TIALedClass shape;
        size_t points;
        std::vector<QPoint> body, outer; // the first points of each (all of them for the polygons)
    } cases[] = {
        {LED::ialcRect, 4, {{2, 2}, {22, 2}, {22, 12}, {2, 12}}, {{0, 0}, {24, 0}, {24, 14}, {0, 14}}},
        {LED::ialcRomb, 4, {{12, 2}, {22, 7}, {12, 12}, {2, 7}}, {{12, 0}, {24, 7}, {12, 14}, {0, 7}}},
        {LED::ialcTriangle, 3, {{12, 2}, {22, 12}, {2, 12}}, {{12, 0}, {24, 14}, {0, 14}}},
        {LED::ialcTrapezium, 4, {{7, 2}, {17, 2}, {22, 12}, {2, 12}}, {{6, 0}, {18, 0}, {24, 14}, {0, 14}}},
        {LED::ialcRound, 40, {{12, 2}}, {{12, 0}}},     // an ellipse from its top, clockwise
        {LED::ialcHalfCircle, 42, {{2, 2}}, {{2, 0}}}, // the arc from the top-left corner
    };
    for (const Case &c : cases) {
        LED led;
        led.SetLedClass(c.shape);
        ASSERT_EQ(led.LedPoly().size(), c.points) << c.shape;
        ASSERT_EQ(led.OuterBorderPoly().size(), c.points);
        EXPECT_EQ(led.GapPoly(), led.LedPoly()); // no gap: the same outline
        for (size_t i = 0; i < c.body.size(); ++i) {
            EXPECT_EQ(led.LedPoly()[i], c.body[i]) << c.shape << " point " << i;
            EXPECT_EQ(led.OuterBorderPoly()[i], c.outer[i]) << c.shape << " point " << i;
        }
        EXPECT_EQ(led.size(), QSize(24, 14));
    }
    LED round;
    round.SetLedClass(LED::ialcRound);
    EXPECT_EQ(round.LedPoly()[10], QPoint(22, 7)); // a quarter round: the right end
    EXPECT_EQ(round.OuterBorderPoly()[10], QPoint(24, 7));
    LED half;
    half.SetLedClass(LED::ialcHalfCircle);
    EXPECT_EQ(half.LedPoly()[40], QPoint(2, 12)); // closes along the left edge
    EXPECT_EQ(half.LedPoly()[41], QPoint(2, 2));
    // A gap ring pushes the outlines out; borders in the light from the upper left.
    LED gap;
    gap.SetGap(2);
    EXPECT_EQ(gap.size(), QSize(28, 18));
    EXPECT_EQ(gap.LedPoly()[0], QPoint(4, 4));
    EXPECT_EQ(gap.GapPoly()[0], QPoint(2, 2));
    EXPECT_EQ(gap.OuterBorderPoly()[0], QPoint(0, 0));
    EXPECT_TRUE(LED::AngleIsDark(1800 + 0));  // a sunk top edge is shaded
    EXPECT_FALSE(LED::AngleIsDark(0));        // a raised top edge is lit
    EXPECT_TRUE(LED::AngleIsDark(-900));      // a raised right edge (running down) is shaded
}

TEST(ClassicLed, AnglesSizesAndRefusedBorders)
{
    LED led;
    led.show();
    led.SetAngle(3600); // stored as 0 after the comparison
    EXPECT_EQ(led.Angle(), 0);
    led.SetAngle(-1800);
    EXPECT_EQ(led.Angle(), 1800);

    LED slanted;
    slanted.show();
    slanted.SetLedWidth(16);
    slanted.SetLedHeight(16);
    slanted.SetAngle(450);
    EXPECT_EQ(slanted.size(), QSize(28, 28));
    slanted.resize(60, 40); // snaps back
    EXPECT_EQ(slanted.size(), QSize(28, 28));

    LED upright;
    upright.show();
    upright.SetAngle(900);
    upright.resize(30, 50);
    EXPECT_EQ(upright.LedHeight(), 26);
    EXPECT_EQ(upright.LedWidth(), 46);
    upright.resize(3, 50); // smaller than the border: the body is 0, not negative
    EXPECT_EQ(upright.LedHeight(), 0);

    // A border of half the figure or more is refused.
    LED b;
    EXPECT_EQ(b.size(), QSize(24, 14));
    b.SetOuterBorderDepth(7);
    EXPECT_EQ(b.OuterBorderDepth(), 2);
    b.SetGap(5);
    EXPECT_EQ(b.Gap(), 0);
    b.SetOuterBorderDepth(6);
    EXPECT_EQ(b.OuterBorderDepth(), 6);
    EXPECT_EQ(b.size(), QSize(32, 22));
    b.SetLedPlasticDepth(0);
    b.SetLedPlasticDepth(11);
    b.SetGaloSize(50);
    b.SetGaloIntensity(0);
    EXPECT_EQ(b.LedPlasticDepth(), 5);
    EXPECT_EQ(b.GaloSize(), 10);
    EXPECT_EQ(b.GaloIntensity(), 5);
}

TEST(ClassicLed, ShadingAndHaloStayInTheWindow)
{
    LED led;
    led.SetOuterBorderStyle(LED::iablsNone);
    led.resize(40, 40);
    led.WMSize(40, 40);
    const QImage dim = led.PaintBitmap().Image().copy();
    led.SetLedOn(true);
    const QImage lit = led.PaintBitmap().Image();
    EXPECT_GT(qRed(lit.pixel(20, 20)), qRed(dim.pixel(20, 20)) + 60); // lit: twice as bright
    EXPECT_GT(qRed(lit.pixel(20, 20)), qRed(lit.pixel(2, 2)));         // brightest in the middle
    EXPECT_EQ(led.Shown(), led.PaintBitmap().Image()); // no halo without GaloON
    led.SetGaloON(true);
    const QImage glow = led.Shown();
    EXPECT_EQ(glow.size(), led.size()); // the glow never leaves the lamp's own window
    EXPECT_GE(qRed(glow.pixel(20, 20)), qRed(lit.pixel(20, 20)));
    EXPECT_GT(qRed(glow.pixel(30, 20)) + qGreen(glow.pixel(30, 20)), qRed(lit.pixel(30, 20)) + qGreen(lit.pixel(30, 20)) - 1);
    led.SetGaloON(false);
    EXPECT_TRUE(led.GaloErasePending());
    led.SetLedOn(false);
    led.SetGaloON(true);
    EXPECT_EQ(led.Shown(), led.PaintBitmap().Image()); // an unlit lamp has no halo
}

TEST(ClassicValueLed, BandsAveragingAndSize)
{
    TKVLED led;
    EXPECT_EQ(led.Band(), 1);
    EXPECT_EQ(led.GaloIntensity(), 10);
    led.SetRng1(10);
    led.SetRng2(20);
    led.SetRng3(30);
    led.SetHaloOn(4, true);
    struct Case {
        double v;
        int band;
    } cases[] = {{10, 1}, {10.5, 2}, {20, 2}, {25, 3}, {31, 4}};
    for (const Case &c : cases) {
        led.SetCurValue(c.v);
        EXPECT_EQ(led.Band(), c.band) << c.v;
    }
    EXPECT_EQ(led.LedPlasticColor(), clRed);
    EXPECT_TRUE(led.LedOn());
    led.SetCurValue(12);
    EXPECT_EQ(led.LedPlasticColor(), clYellow);
    EXPECT_FALSE(led.LedOn());
    {
        CanvasRecording rec;
        led.SetCurValue(13); // same band: nothing rendered
        EXPECT_FALSE(rec.Touched(led.PaintBitmap().Image()));
    }
    led.SetRng1(50); // above Range2: the upper bands are switched off
    EXPECT_EQ(led.GetRange2(), 0);
    EXPECT_EQ(led.GetRange3(), 0);
    led.SetCurValue(100);
    EXPECT_EQ(led.Band(), 2);

    TKVLED avg;
    avg.UseAveraging = true;
    avg.SetAveraging(4);
    avg.SetCurValue(8);
    EXPECT_DOUBLE_EQ(avg.GetDisplayValue(), 2);
    avg.SetAveraging(0);
    avg.SetAveraging(21);
    EXPECT_EQ(avg.GetAveraging(), 4);
    avg.SetAveraging(20);
    EXPECT_EQ(avg.GetAveraging(), 20);
    avg.SetWidth(4);
    EXPECT_EQ(avg.GetWidth(), 10);

    // A NaN falls into the first band and stays out of the history: it used
    // to make the next averages NaN as well.
    TKVLED nan;
    nan.UseAveraging = true;
    nan.SetAveraging(2);
    nan.SetRng1(5);
    nan.SetClr1(clBlue);
    nan.SetHalo2On(true);
    EXPECT_EQ(nan.GetClr(1), clBlue);
    EXPECT_TRUE(nan.GetHaloOn(2));
    nan.SetCurValue(8);
    nan.SetCurValue(8);
    EXPECT_EQ(nan.Band(), 2);
    EXPECT_TRUE(nan.LedOn());
    nan.SetCurValue(std::nan(""));
    EXPECT_EQ(nan.Band(), 1);
    EXPECT_EQ(nan.LedPlasticColor(), clBlue);
    nan.SetCurValue(6); // averaged with the last 8, not with the NaN
    EXPECT_DOUBLE_EQ(nan.GetDisplayValue(), 7);
    EXPECT_EQ(nan.Band(), 2);
}

TEST(ClassicLed, Picture)
{
    QWidget panel;
    panel.resize(360, 150);
    panel.setStyleSheet("background: #303030");
    const LED::TIALedClass shapes[] = {LED::ialcRect, LED::ialcRound, LED::ialcRomb, LED::ialcHalfCircle,
                                      LED::ialcTriangle, LED::ialcTrapezium};
    for (int i = 0; i < 6; ++i) {
        for (int row = 0; row < 2; ++row) {
            auto *led = new LED(&panel);
            led->SetLedClass(shapes[i]);
            led->SetInnerBorderDepth(2);
            led->SetInnerBorderStyle(LED::iablsUp);
            led->SetOuterBorderDepth(3);
            led->SetGap(1);
            led->SetLedWidth(36);
            led->SetLedHeight(30);
            led->SetLedPlasticColor(row == 0 ? clLime : 0x00A0FF);
            led->SetLedOn(row == 0);
            led->SetGaloON(row == 0);
            if (i == 5)
                led->SetAngle(300);
            led->move(8 + i * 58, 8 + row * 70);
        }
    }
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QImage shot = panel.grab().toImage();
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_led.png"));
    EXPECT_FALSE(shot.isNull());
}
