/*
 * Draws with the GDI+ classes into small Qt images and checks single pixels against colours worked
 * out by hand. A drawing test makes a canvas filled with green, opens a Graphics on its image,
 * fills with a brush and reads pixels back, so what a fill left alone shows up as exact green.
 * Gradient brushes run from red at the centre to blue at the boundary. Their samples have
 * tolerances, because a pixel's middle lies half a unit off the point named. Other tests check
 * regions, paths, string measuring and the startup count through return values instead of pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "platform/gdiplus/Gdiplus.h"

using namespace Gdiplus;

namespace {

// Red and blue have no green in them, so a mix of the two cannot be mistaken for the background.
const Color kCentre(255, 255, 0, 0);   // red
const Color kSurround(255, 0, 0, 255); // blue
const QRgb kBackground = qRgb(0, 255, 0);

// The default size of 100 by 100 makes one pixel one percent of a side. The fill comes first,
// since a new QImage holds uninitialised pixels.
struct Canvas {
    explicit Canvas(int w = 100, int h = 100) : image(w, h, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(kBackground);
    }
    QColor at(int x, int y) const { return QColor(image.pixel(x, y)); }
    QImage image;
};

::testing::AssertionResult Near(const QColor &got, const Color &want, int tolerance)
{
    // Alpha is left out of the comparison. The limit is inclusive, so a tolerance of 0 asks for
    // exactly the same red, green and blue.
    if (std::abs(got.red() - want.GetR()) <= tolerance && std::abs(got.green() - want.GetG()) <= tolerance &&
        std::abs(got.blue() - want.GetB()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.red() << ", " << got.green() << ", " << got.blue()
                                         << "), want (" << int(want.GetR()) << ", " << int(want.GetG()) << ", "
                                         << int(want.GetB()) << ")";
}

// The path is destroyed on return, so the brush that is handed back must work without it.
PathGradientBrush RectBrush(REAL x, REAL y, REAL w, REAL h)
{
    GraphicsPath path;
    path.AddRectangle(RectF(x, y, w, h));
    PathGradientBrush brush(&path);
    brush.SetCenterColor(kCentre);
    // The count goes in by pointer and therefore needs a variable. One colour serves for the whole
    // boundary.
    int one = 1;
    brush.SetSurroundColors(&kSurround, &one);
    return brush;
}

} // namespace

TEST(PathGradientBrush, RectangleRunsFromCentreColourToSurroundColour)
{
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 100, 60);
    g.FillRectangle(&brush, 0, 0, 100, 60);
    EXPECT_TRUE(Near(c.at(50, 30), kCentre, 8));
    // The middle of this pixel is at x = 0.5, one percent of the way to the centre at 50, which is
    // under 3 levels of red. Row 59 below is half a pixel from the edge on a ray of 30, about 4
    // levels.
    EXPECT_TRUE(Near(c.at(0, 30), kSurround, 8));
    EXPECT_TRUE(Near(c.at(50, 59), kSurround, 12));
    // Halfway along a ray the colours are mixed half and half.
    EXPECT_TRUE(Near(c.at(25, 30), Color(255, 128, 0, 127), 8));
    EXPECT_EQ(c.image.pixel(50, 70), kBackground); // outside the rectangle
}

TEST(PathGradientBrush, EllipseHasCentreInsideAndSurroundAtTheRim)
{
    Canvas c;
    Graphics g(&c.image);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    GraphicsPath path;
    path.AddEllipse(0, 0, 100, 100);
    PathGradientBrush brush(&path);
    brush.SetCenterColor(kCentre);
    int one = 1;
    brush.SetSurroundColors(&kSurround, &one);
    g.FillPath(&brush, &path);
    EXPECT_TRUE(Near(c.at(50, 50), kCentre, 8));
    EXPECT_TRUE(Near(c.at(50, 1), kSurround, 12));
    // The pixel's middle is 34.5 from the centre in both directions, about 48.8 along the
    // diagonal, just inside the radius of 50.
    EXPECT_TRUE(Near(c.at(84, 84), kSurround, 20)); // the rim on the diagonal
    // The corner of the bounding box is outside the circle: 46.5 both ways is about 65.8 from the
    // centre.
    EXPECT_EQ(c.image.pixel(3, 3), kBackground);
}

TEST(PathGradientBrush, PolygonCentreDefaultsToItsCentroid)
{
    Canvas c;
    Graphics g(&c.image);
    const PointF triangle[] = {{0, 0}, {90, 0}, {0, 90}};
    PathGradientBrush brush(triangle, 3);
    PointF centre;
    brush.GetCenterPoint(&centre);
    // The mean of the corners is 90 / 3 = 30 in each direction. The middle of the bounding box
    // would be 45 and fail here.
    EXPECT_NEAR(centre.X, 30.0, 1e-3);
    EXPECT_NEAR(centre.Y, 30.0, 1e-3);
    brush.SetCenterColor(kCentre);
    int one = 1;
    brush.SetSurroundColors(&kSurround, &one);
    g.FillPolygon(&brush, triangle, 3);
    EXPECT_TRUE(Near(c.at(30, 30), kCentre, 12));
    // The hypotenuse is x + y = 90, and the pixel's middle gives 44.5 + 44.5 = 89. From the
    // centre, where the sum is 60, that is 29/30 of the way.
    EXPECT_TRUE(Near(c.at(44, 44), kSurround, 16)); // near the hypotenuse
    EXPECT_EQ(c.image.pixel(80, 80), kBackground);
}

TEST(PathGradientBrush, FocusScalesMakeAFlatPlateauOfTheCentreColour)
{
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 100, 100);
    // Half of the 100 by 100 rectangle around its centre gives a plateau from 25 to 75 in both
    // directions.
    brush.SetFocusScales(0.5f, 0.5f);
    g.FillRectangle(&brush, 0, 0, 100, 100);
    // These points lie just within the plateau or well inside it. The tolerance of 0 asks for the
    // pure centre colour there, not a shade near it.
    for (const QPoint &p : {QPoint(26, 50), QPoint(73, 50), QPoint(50, 26), QPoint(30, 70)})
        EXPECT_TRUE(Near(c.at(p.x(), p.y()), kCentre, 0)) << p.x() << "," << p.y();
    // Between the plateau's edge (25) and the boundary (0) the colour runs linearly.
    EXPECT_TRUE(Near(c.at(12, 50), Color(255, 128, 0, 127), 12));
    EXPECT_TRUE(Near(c.at(0, 50), kSurround, 12));
}

TEST(PathGradientBrush, SeparateFocusScalesShapeThePlateau)
{
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 100, 100);
    brush.SetFocusScales(0.8f, 0.2f); // plateau 10..90 across, 40..60 down
    g.FillRectangle(&brush, 0, 0, 100, 100);
    EXPECT_TRUE(Near(c.at(15, 50), kCentre, 0));
    EXPECT_TRUE(Near(c.at(85, 55), kCentre, 0));
    // Row 30 is above the plateau, which starts at 40. About 30.5/40 of the way from the top edge,
    // red is near 194, some 60 levels short of the centre colour.
    EXPECT_FALSE(Near(c.at(50, 30), kCentre, 20));
    EXPECT_TRUE(Near(c.at(50, 0), kSurround, 12));
}

TEST(PathGradientBrush, OffCentreCentrePointMovesTheCentreColour)
{
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 100, 100);
    // The boundary stays where it is, so the rays to the right are 25 long and those to the left
    // 75.
    brush.SetCenterPoint(PointF(75, 50));
    g.FillRectangle(&brush, 0, 0, 100, 100);
    EXPECT_TRUE(Near(c.at(75, 50), kCentre, 8));
    // Halfway from the centre point to each side along the horizontal.
    EXPECT_TRUE(Near(c.at(87, 50), Color(255, 128, 0, 127), 16));
    // Column 37 is half of 75. One pixel changes the colour by about 3 levels here but by about 10
    // on the short right side, hence the wider tolerance there.
    EXPECT_TRUE(Near(c.at(37, 50), Color(255, 128, 0, 127), 8));
}

TEST(PathGradientBrush, CentrePointOnACornerShadesTowardsIt)
{
    // The trend and bar backgrounds: centre at the bottom-right corner, no focus.
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 100, 100);
    brush.SetCenterPoint(PointF(100, 100));
    g.FillRectangle(&brush, 0, 0, 100, 100);
    EXPECT_TRUE(Near(c.at(99, 99), kCentre, 12));
    EXPECT_TRUE(Near(c.at(0, 0), kSurround, 12));
    // The pixel's middle at 49.5 is almost halfway along the diagonal from the far corner to the
    // centre point.
    EXPECT_TRUE(Near(c.at(49, 49), Color(255, 128, 0, 127), 12));
}

TEST(PathGradientBrush, KeepsItsOwnGeometryWhenFillingAnotherShape)
{
    Canvas c;
    Graphics g(&c.image);
    PathGradientBrush brush = RectBrush(0, 0, 50, 50);
    // The filled rectangle is larger than the brush's own. Beyond 50 the brush has no colour to
    // give, so the background must stay, neither stretched over nor tiled.
    g.FillRectangle(&brush, 0, 0, 100, 100);
    EXPECT_TRUE(Near(c.at(25, 25), kCentre, 8));
    EXPECT_EQ(c.image.pixel(75, 75), kBackground);
    EXPECT_EQ(c.image.pixel(60, 10), kBackground);
}

TEST(PathGradientBrush, GammaCorrectionBrightensTheMiddle)
{
    Canvas plain, gamma;
    for (Canvas *c : {&plain, &gamma}) {
        Graphics g(&c->image);
        PathGradientBrush brush = RectBrush(0, 0, 100, 100);
        brush.SetCenterColor(Color(255, 255, 255, 255));
        const Color black(255, 0, 0, 0);
        int one = 1;
        brush.SetSurroundColors(&black, &one);
        // The flag is the one difference between the two drawings.
        brush.SetGammaCorrection(c == &gamma);
        g.FillRectangle(&brush, 0, 0, 100, 100);
    }
    // Column 25 is halfway from the edge to the centre, so a plain mix of black and white gives
    // about 128. The corrected one must be clearly lighter.
    EXPECT_NEAR(plain.at(25, 50).red(), 128, 6);
    EXPECT_GT(gamma.at(25, 50).red(), plain.at(25, 50).red() + 30);
}

TEST(LinearGradientBrush, RunsBetweenItsColoursAndRepeatsBeyond)
{
    Canvas c(200, 10);
    Graphics g(&c.image);
    LinearGradientBrush brush(PointF(0, 0), PointF(100, 0), kCentre, kSurround);
    g.FillRectangle(&brush, 0, 0, 200, 10);
    EXPECT_TRUE(Near(c.at(0, 5), kCentre, 6));
    EXPECT_TRUE(Near(c.at(99, 5), kSurround, 6));
    EXPECT_TRUE(Near(c.at(50, 5), Color(255, 128, 0, 127), 6));
    // The gradient line is 100 long, so x = 101.5 falls 1.5 into the second repeat and starts
    // again at the first colour.
    EXPECT_TRUE(Near(c.at(101, 5), kCentre, 8)); // tiled
}

TEST(Graphics, SavedStateRestoresTheClipAndTransform)
{
    Canvas c;
    Graphics g(&c.image);
    SolidBrush white(Color(255, 255, 255, 255));
    const GraphicsState state = g.Save();
    g.SetClip(Rect(0, 0, 10, 10));
    g.TranslateTransform(50, 50);
    // The translation puts this rectangle at 0,0 to 100,100 of the image, so the clip alone limits
    // what is painted.
    g.FillRectangle(&white, -50, -50, 100, 100);
    // The clip stays where it was set, in device pixels.
    EXPECT_EQ(c.image.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(c.image.pixel(15, 15), kBackground);
    g.Restore(state);
    // Pixel 15,15 turns white only if both came back: the old clip would cut it off, and the old
    // translation would move the fill to 50..70.
    g.FillRectangle(&white, 0, 0, 20, 20);
    EXPECT_EQ(c.image.pixel(15, 15), qRgb(255, 255, 255));
    EXPECT_EQ(c.image.pixel(30, 30), kBackground);

    const GraphicsContainer box = g.BeginContainer();
    g.SetClip(Rect(60, 60, 10, 10));
    g.EndContainer(box);
    EXPECT_FALSE(g.IsClipEmpty());
    // A clip left over from the container would not be empty either, so the check above is not
    // enough. A point outside 60..70 tells them apart.
    EXPECT_TRUE(g.IsVisible(90, 90));
}

TEST(Graphics, AlphaBrushBlendsOverThePicture)
{
    Canvas c;
    Graphics g(&c.image);
    SolidBrush shade(Color(0x40, 255, 0, 0));
    g.FillRectangle(&shade, 0, 0, 10, 10);
    const QColor p = c.at(5, 5);
    // Alpha 0x40 is 64 of 255, so red becomes 64 and the green beneath keeps 255 - 64 = 191.
    EXPECT_NEAR(p.red(), 64, 2);
    EXPECT_NEAR(p.green(), 191, 2);
}

TEST(Graphics, StringsAreMeasuredAndDrawnInsideTheirRectangle)
{
    Canvas c(200, 60);
    Graphics g(&c.image);
    Font font(QStringLiteral("DejaVu Sans"), 12, FontStyleRegular, UnitPixel);
    RectF bounds;
    g.MeasureString(QStringLiteral("1523.5, 98.25"), &font, PointF(0, 0), &bounds);
    EXPECT_GT(bounds.Width, 40);
    EXPECT_GT(bounds.Height, 10);
    SolidBrush black(Color(255, 0, 0, 0));
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    // Twenty wide letters do not fit on one line of 60 pixels, so the text has to be wrapped or
    // cut at the rectangle.
    g.DrawString(QStringLiteral("WWWWWWWWWWWWWWWWWWWW"), &font, RectF(50, 10, 60, 30), &centred, &black);
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (c.image.pixel(x, y) != kBackground)
                (QRect(50, 10, 60, 30).contains(x, y) ? inside : outside)++;
    // Without this check a call that drew nothing would pass the one after it.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST(Region, HitTestsFollowThePath)
{
    GraphicsPath path;
    path.AddEllipse(0, 0, 40, 40);
    Region r(&path);
    EXPECT_TRUE(r.IsVisible(20, 20));
    // Point 2,2 is in the bounding box but about 25 from the centre, beyond the radius of 20.
    EXPECT_FALSE(r.IsVisible(2, 2));
    r.Exclude(Rect(15, 15, 10, 10));
    EXPECT_FALSE(r.IsVisible(20, 20));
    Region all;
    EXPECT_TRUE(all.IsInfinite());
    all.Intersect(Rect(0, 0, 5, 5));
    EXPECT_TRUE(all.IsVisible(4, 4));
    // The right and bottom edges do not belong to the rectangle: 0 with a width of 5 covers 0 to
    // 4.
    EXPECT_FALSE(all.IsVisible(5, 5));
}

TEST(GdiplusStartup, CountsStartUpsAndShutDowns)
{
    // The test compares with the count found at the start, as the process may already hold
    // startups of its own.
    const int before = GdiplusStartupCount();
    GdiplusStartupInput input;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
    EXPECT_NE(a, b);
    EXPECT_EQ(GdiplusStartupCount(), before + 2);
    GdiplusShutdown(a);
    GdiplusShutdown(a); // twice: no effect
    // The second shutdown of the same token must not use up the startup that b still holds.
    EXPECT_EQ(GdiplusStartupCount(), before + 1);
    GdiplusShutdown(b);
    EXPECT_EQ(GdiplusStartupCount(), before);
}

TEST(GraphicsPath, ArcsUseClockwiseAnglesAndJoinTheFigure)
{
    GraphicsPath path;
    // The line ends at 100,50, where the arc begins. Closing the figure leads from 50,100 back to
    // 50,50 and makes the lower right quarter of the disc.
    path.AddLine(50, 50, 100, 50);
    path.AddArc(0, 0, 100, 100, 0, 90); // from three o'clock down to six o'clock
    path.CloseFigure();
    EXPECT_TRUE(path.IsVisible(70, 70));
    EXPECT_FALSE(path.IsVisible(70, 30));
    RectF b;
    path.GetBounds(&b);
    EXPECT_NEAR(b.GetBottom(), 100, 0.5);
}

TEST(Graphics, GdiRegionFilledWithAnAlphaBrushShadesOnlyItsPixels)
{
    // The area-under-curve shading: a polygon region cut to the plot rectangle.
    Canvas c;
    Graphics g(&c.image);
    const GdiRegion polygon = GdiRegion::Polygon({{0, 80}, {50, 20}, {100, 80}});
    const GdiRegion plot = GdiRegion::Combined(polygon, GdiRegion::Rect(0, 0, 60, 100), RGN_AND);
    Region r(plot);
    SolidBrush shade(Color(0x40, 0, 0, 255));
    g.FillRegion(&shade, &r);
    EXPECT_NEAR(c.at(50, 60).blue(), 64, 2);
    // At row 60 the triangle reaches to about x = 83, so this pixel is missing only because the
    // plot ends at 60.
    EXPECT_EQ(c.image.pixel(70, 60), kBackground);
    EXPECT_EQ(c.image.pixel(50, 10), kBackground);
}

TEST(GraphicsPath, EllipticArcAnglesAreTrueAnglesOfTheRay)
{
    // On a wide ellipse the 45-degree ray meets the rim where x - cx = y - cy.
    GraphicsPath path;
    // The ellipse has its centre at 100,50 and half axes of 100 and 50. The 45-degree ray meets it
    // about 44.7 away in both x and y. Taken as the ellipse's parameter, the angle would give 70.7
    // and 35.4 instead.
    path.AddArc(0, 0, 200, 100, 45, 10);
    const QPointF start = path.ToQPainterPath().elementAt(0);
    EXPECT_NEAR(start.x() - 100, start.y() - 50, 0.5);
    EXPECT_GT(start.y(), 50); // clockwise on the screen: below the centre
}
