/*
 * Checks gradient fills, bevels, colour arithmetic and plane geometry against exact numbers. The
 * drawing tests paint on a fresh TBitmap whose untouched pixels read white, so a white pixel shows
 * where painting stopped. The other tests call free functions and need no canvas. Colours keep red
 * in the low byte.
 */
#include <gtest/gtest.h>

#include "controls/gauges/DrawingUtils.h"
#include "platform/canvas/Bitmap.h"

TEST(FillGradient, EqualColoursFillTheWholeRectangleInOneBand)
{
    for (bool vertical : {false, true}) {
        TBitmap b(40, 30);
        if (vertical)
            FillGradientVertical(b.Canvas(), Rect(5, 5, 35, 25), 0x336699, 0x336699);
        else
            FillGradientHorizontal(b.Canvas(), Rect(5, 5, 35, 25), 0x336699, 0x336699);
        EXPECT_EQ(b.Canvas().GetPixel(5, 5), 0x336699) << vertical;
        // The right and bottom edges are exclusive: column 34 and row 24 are the last painted.
        EXPECT_EQ(b.Canvas().GetPixel(34, 24), 0x336699) << vertical;
        EXPECT_EQ(b.Canvas().GetPixel(35, 24), clWhite) << vertical;
        EXPECT_EQ(b.Canvas().GetPixel(20, 25), clWhite) << vertical;
    }
}

TEST(FillGradient, HorizontalBandsRoundTheirEdgesAndStopOneStepShort)
{
    TBitmap b(100, 4);
    FillGradientHorizontal(b.Canvas(), Rect(0, 0, 100, 4), 0x000000, 0x0000FF);
    // 255 bands of 100/255 pixels: some are empty, red rises by one per band.
    EXPECT_EQ(b.Canvas().GetPixel(0, 2), 1); // band 0 is one of the empty ones
    // Band i has red i and runs from round(i * 100 / 255) to the same for i + 1. Band 128 goes
    // from 50.2 to 50.6 and so covers column 50; band 253 covers column 99, and band 254 rounds to
    // 100 at both ends.
    EXPECT_EQ(b.Canvas().GetPixel(50, 2), 128);
    EXPECT_EQ(b.Canvas().GetPixel(99, 2), 253);
    EXPECT_EQ(b.Canvas().Brush.Color, 254); // the last band's colour, though it is empty
    int last = -1;
    for (int x = 0; x < 100; ++x) {
        const int red = GetRValue(b.Canvas().GetPixel(x, 0));
        // An unpainted column would read 255 and make the next painted one fail, so this also
        // rules out gaps between bands.
        EXPECT_GE(red, last);
        last = red;
    }
}

TEST(FillGradient, VerticalBlackToWhiteEndsAt254)
{
    TBitmap b(3, 255);
    FillGradientVertical(b.Canvas(), Rect(0, 0, 3, 255), clBlack, clWhite);
    EXPECT_EQ(b.Canvas().GetPixel(1, 0), 0x000000);
    // 255 bands on 255 rows give one row each, so row y holds grey level y: 100 is 0x64.
    EXPECT_EQ(b.Canvas().GetPixel(1, 100), 0x646464);
    EXPECT_EQ(b.Canvas().GetPixel(1, 254), 0xFEFEFE);
}

TEST(DrawBevel, ShadowOnBottomAndRightHighlightOnLeftAndTop)
{
    TBitmap b(12, 12);
    const TColor shadow = 0x404040, light = 0xE0E0E0;
    DrawBevel(b.Canvas(), 0, 0, 10, 10, shadow, light);
    EXPECT_EQ(b.Canvas().GetPixel(5, 9), shadow);
    EXPECT_EQ(b.Canvas().GetPixel(9, 5), shadow);
    // Shadow keeps this corner, but the highlight, whose colour stays in the pen, takes (0, 9) and
    // (9, 0).
    EXPECT_EQ(b.Canvas().GetPixel(9, 9), shadow);
    EXPECT_EQ(b.Canvas().GetPixel(0, 9), light);
    EXPECT_EQ(b.Canvas().GetPixel(0, 5), light);
    EXPECT_EQ(b.Canvas().GetPixel(9, 0), light);
    EXPECT_EQ(b.Canvas().GetPixel(5, 5), clWhite);
    EXPECT_EQ(b.Canvas().GetPixel(10, 0), clWhite);
    EXPECT_EQ(b.Canvas().Pen.Color, light);
    // Nested bevels through InflateRectBy stay inside each other.
    const TRect inner = InflateRectBy(Rect(0, 0, 10, 10), -1);
    EXPECT_EQ(inner, Rect(1, 1, 9, 9));
}

TEST(ColourHelpers, BrightnessAndInterpolationFollowTheirFormulas)
{
    EXPECT_EQ(AdjustColorBrightness(0x808080, 1.0f), 0xFFFFFF);
    EXPECT_EQ(AdjustColorBrightness(0x808080, -1.0f), 0x000000);
    // Brightening drops the fraction: 0.65 * 255 = 165.75 gives 165, 0xA5. InterpolateColor
    // rounds: 127.5 gives 128, 0x80.
    EXPECT_EQ(AdjustColorBrightness(0x000000, 0.65f), 0xA5A5A5);
    EXPECT_EQ(AdjustColorBrightness(0x808080, -0.5f), 0x404040);
    EXPECT_EQ(InterpolateColor(0x000000, 0x0000FF, 0.5f), 0x000080);
    EXPECT_EQ(InterpolateColor(0x112233, 0x445566, 0.0f), 0x112233);
    EXPECT_EQ(InterpolateColor(0x112233, 0x445566, 1.0f), 0x445566);
    EXPECT_EQ(InterpolateColor(0x000000, 0x0000FF, 2.0f), 0x0000FE); // not clamped: modulo 256
    EXPECT_EQ(BlendColors(clBtnFace, clBtnFace, 0.3f), 0xF0F0F0);    // system colours resolved
}

TEST(Geometry, PointsLinesAndRounding)
{
    EXPECT_TRUE(PointInRect(0, 0, 0, 0, 10, 10));
    EXPECT_FALSE(PointInRect(10, 10, 0, 0, 10, 10));
    EXPECT_FALSE(PointInRect(9, 10, Rect(0, 0, 10, 10)));
    // The middle pair is the point, the outer pairs are the line's ends: (0, 10) lies 7.07 from
    // the diagonal through (0, 0) and (10, 10). ClosestPointOnLine takes the same order, but
    // IsPointBelowLine takes the point first.
    EXPECT_NEAR(DistancePointToLine(0, 0, 0, 10, 10, 10), 7.0710678, 1e-4);
    EXPECT_EQ(DistancePointToLine(3, 3, 0, 10, 3, 3), 0.0);
    EXPECT_NEAR(PointDistance(0, 0, 3, 4), 5.0, 1e-12);
    const QPointF a = ClosestPointOnLine(0, 0, 0, 10, 10, 10);
    EXPECT_NEAR(a.x(), 5.0, 1e-4);
    EXPECT_NEAR(a.y(), 5.0, 1e-4);
    const QPointF b = ClosestPointOnLine(0, 0, 10, 0, 10, 10);
    EXPECT_NEAR(b.x(), 5.0, 1e-4);
    EXPECT_NEAR(b.y(), 5.0, 1e-4);
    EXPECT_EQ(ClosestPointOnLine(4, 0, 9, 7, 4, 20), QPointF(4, 7));
    EXPECT_EQ(ClosestPointOnLine(0, 3, 9, 7, 20, 3), QPointF(9, 3));
    EXPECT_TRUE(IsPointBelowLine(5, 2, 0, 0, 10, 10)); // the line is at y 5 there, below y 2 on screen
    EXPECT_FALSE(IsPointBelowLine(5, 8, 0, 0, 10, 10));
    // Halves round away from zero.
    EXPECT_EQ(RoundToInt(2.5f), 3);
    EXPECT_EQ(RoundToInt(-2.5f), -3);
    EXPECT_EQ(RoundToInt(2.49f), 2);
    EXPECT_EQ(RemoveAmpersands("&File"), "File");
    EXPECT_EQ(RemoveAmpersands("Save && &Exit"), "Save  Exit");
}
