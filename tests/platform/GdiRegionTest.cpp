/*
 * Checks region shapes, fill modes and set operations by asking whether chosen points lie inside,
 * then checks that a region set on a widget decides which points hit it.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/gdi/GdiRegion.h"

TEST(GdiRegion, RectanglesAndEllipsesExcludeRightAndBottom)
{
    const GdiRegion r = GdiRegion::Rect(2, 3, 6, 8);
    EXPECT_TRUE(r.Contains(2, 3));
    EXPECT_TRUE(r.Contains(5, 7));
    EXPECT_FALSE(r.Contains(6, 7));
    EXPECT_FALSE(r.Contains(5, 8));
    const GdiRegion e = GdiRegion::Ellipse(0, 0, 20, 10);
    EXPECT_TRUE(e.Contains(10, 5));
    EXPECT_FALSE(e.Contains(0, 0));
    EXPECT_FALSE(e.Contains(19, 9));
    EXPECT_TRUE(GdiRegion::Rect(5, 5, 5, 9).IsEmpty());
}

TEST(GdiRegion, PolygonFillModesDifferOnOverlaps)
{
    // A five-pointed star drawn in one stroke: its centre is inside only by winding.
    const std::vector<QPoint> star{{50, 0}, {79, 90}, {2, 34}, {98, 34}, {21, 90}};
    // The outline winds twice around the centre, an even count that alternate filling leaves out;
    // the tip tested last is enclosed once, so it is inside.
    EXPECT_FALSE(GdiRegion::Polygon(star, ALTERNATE).Contains(50, 45));
    EXPECT_TRUE(GdiRegion::Polygon(star, WINDING).Contains(50, 45));
    EXPECT_TRUE(GdiRegion::Polygon(star, ALTERNATE).Contains(50, 10));
}

TEST(GdiRegion, CombineAnswersTheKindOfRegion)
{
    const GdiRegion full = GdiRegion::Rect(0, 0, 10, 10);
    const GdiRegion inner = GdiRegion::Rect(2, 2, 8, 8);
    GdiRegion out;
    EXPECT_EQ(out.Combine(full, inner, RGN_XOR), COMPLEXREGION);
    EXPECT_TRUE(out.Contains(1, 1));
    EXPECT_FALSE(out.Contains(5, 5));
    EXPECT_EQ(out.Combine(full, inner, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(out, inner);
    EXPECT_EQ(out.Combine(inner, full, RGN_DIFF), NULLREGION);
    // (full xor grip xor inner) xor full: the inner rectangle and the grip.
    const GdiRegion grip = GdiRegion::Ellipse(0, 0, 2, 2);
    // The two passes of the full rectangle cancel out, leaving grip xor inner. The grip stays
    // within 0 to 2 and the inner rectangle starts at 2, so they share no point and xor equals or.
    GdiRegion shape = GdiRegion::Combined(full, grip, RGN_XOR);
    shape = GdiRegion::Combined(shape, inner, RGN_XOR);
    shape = GdiRegion::Combined(shape, full, RGN_XOR);
    EXPECT_EQ(shape, GdiRegion::Combined(inner, grip, RGN_OR));
}

TEST(GdiRegion, WindowShapeDecidesWhichPointsReachTheWindow)
{
    QWidget parent;
    parent.resize(100, 100);
    auto *child = new QWidget(&parent);
    child->setGeometry(10, 10, 50, 50);
    // The region is in the child's own coordinates: parent point (30, 30) is (20, 20) in the
    // child, inside the shape, while (12, 12) is (2, 2), outside it.
    SetWindowRgn(child, GdiRegion::Rect(5, 5, 45, 45), true);
    EXPECT_EQ(parent.childAt(30, 30), child);
    EXPECT_EQ(parent.childAt(12, 12), nullptr); // in the cut-out band
    // An empty region removes the shape and gives back the whole rectangle, rather than hiding
    // everything.
    SetWindowRgn(child, GdiRegion(), true);
    EXPECT_EQ(parent.childAt(12, 12), child);
}
