/*
 * Paints gradient panels and rotated labels off screen with grab() and checks single pixels, or
 * the box around the drawn ink, against worked-out positions. No window is shown: each test sets
 * the properties first and grabs afterwards, so a picture reflects the settings made up to that
 * moment. The transparency tests grab the parent instead, since what shows through a child can
 * only be seen there.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "controls/gauges/TKVGradPanel.h"
#include "controls/gauges/TKVRotateLabel.h"

namespace {

// TColor keeps red in the low byte, so 0x0000FF is red and 0xFF0000 is blue, the reverse of the
// usual RGB notation.
TColor Px(const QImage &img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// Bounding box of the pixels that differ from the background.
QRect InkBox(const QImage &img, TColor background)
{
    // Starts as a null rectangle, which adds nothing to a union. A picture wholly in the
    // background colour therefore returns an empty box.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Px(img, x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(GradPanel, RaisedOuterAndLoweredInnerGiveFourNestedFrames)
{
    TKVGradPanel panel;
    panel.resize(40, 30);
    panel.SetColorFace(0x808080);
    panel.SetColorGrad(0x808080);
    panel.SetColorDark(0x000080);
    panel.SetColorLight(0x00FF00);
    panel.SetBevelOuter(bvRaised);
    panel.SetBevelInner(bvLowered);
    panel.SetBevelWidth(2);
    const QImage img = panel.grab().toImage();
    // Insets 0 and 1 raised (light top-left, dark bottom-right), 2 and 3 lowered.
    const struct {
        int inset;
        TColor topLeft, bottomRight;
    } frames[] = {{0, 0x00FF00, 0x000080}, {1, 0x00FF00, 0x000080}, {2, 0x000080, 0x00FF00}, {3, 0x000080, 0x00FF00}};
    // Each bevel is 2 pixels wide, so the inner one starts at inset 2. The probes sit mid-edge,
    // away from the corners where light and dark meet. In a 40 x 30 panel inset 3 is read at row
    // 26 and column 36 on the far sides.
    for (const auto &f : frames) {
        SCOPED_TRACE(f.inset);
        EXPECT_EQ(Px(img, 20, f.inset), f.topLeft);
        EXPECT_EQ(Px(img, f.inset, 15), f.topLeft);
        EXPECT_EQ(Px(img, 20, 29 - f.inset), f.bottomRight);
        EXPECT_EQ(Px(img, 39 - f.inset, 15), f.bottomRight);
    }
    EXPECT_EQ(Px(img, 20, 15), TColor(0x808080)); // the face inside
}

TEST(GradPanel, HorizontalGradientRunsLeftToRightAndFollowsTheSize)
{
    TKVGradPanel panel;
    panel.SetBevelOuter(bvNone);
    panel.SetColorFace(0xF0F0F0);
    panel.SetColorGrad(0x6E6E6E);
    panel.SetGradDir(gHorizontal);
    panel.resize(200, 50);
    const QImage img = panel.grab().toImage();
    EXPECT_EQ(panel.GetFaceCache().Width(), 200);
    EXPECT_EQ(Px(img, 0, 25), TColor(0xF0F0F0));
    // Both end colours are grey, so comparing one channel is enough to show the fall from 0xF0
    // towards 0x6E.
    EXPECT_GT(GetRValue(Px(img, 10, 25)), GetRValue(Px(img, 190, 25)));
    EXPECT_EQ(Px(img, 100, 0), Px(img, 100, 49)); // bands are vertical
}

TEST(GradPanel, TransparentPanelPaintsNoFace)
{
    QWidget parent;
    parent.resize(60, 60);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(pal);
    // The parent owns the panel and deletes it when the test ends.
    auto *panel = new TKVGradPanel(&parent);
    panel->setGeometry(10, 10, 40, 40);
    panel->SetColorFace(0x00FF00);
    panel->SetColorGrad(0x00FF00);
    // Parent point (30, 30) is (20, 20) in the panel, its middle and well clear of the bevels.
    EXPECT_EQ(Px(parent.grab().toImage(), 30, 30), TColor(0x00FF00));
    panel->SetTransparent(true);
    EXPECT_EQ(Px(parent.grab().toImage(), 30, 30), TColor(0xFF0000)); // the parent's blue shows
}

TEST(GradPanel, TileRepeatsThePicture)
{
    TKVGradPanel panel;
    panel.SetBevelOuter(bvNone);
    TBitmap tile(10, 10);
    tile.Canvas().Brush.Color = 0x0000FF;
    tile.Canvas().FillRect(Rect(0, 0, 10, 10));
    tile.Canvas().SetPixel(0, 0, 0x00FF00);
    panel.SetBitmap(tile);
    panel.SetGradDir(gTile);
    panel.resize(35, 25);
    const QImage img = panel.grab().toImage();
    // Both 30 and 20 are multiples of the tile size 10, so this is a tile's marked (0, 0) pixel;
    // (31, 21) falls on its plain (1, 1).
    EXPECT_EQ(Px(img, 30, 20), TColor(0x00FF00));
    EXPECT_EQ(Px(img, 31, 21), TColor(0x0000FF));
}

// Where the caption's ink lies for each angle: horizontal and centred at 0,
// upright and centred at 900, nearly horizontal at 15.
TEST(RotateLabel, CaptionIsCentredAtItsAngle)
{
    struct Case {
        int orientation;
        bool tall;
    } cases[] = {{0, false}, {900, true}, {15, false}};
    // Angles are in tenths of a degree: 900 stands upright, while 15 is only 1.5 degrees and
    // leaves the ink wider than tall.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        TKVRotateLabel label;
        label.resize(200, 200);
        label.SetColor(clWhite);
        TFont f;
        f.SetHeight(-16);
        f.SetColor(clBlack);
        label.SetFont(f);
        label.SetOrientation(c.orientation);
        label.SetCaption("RPM Engine Speed");
        const QRect ink = InkBox(label.grab().toImage(), clWhite);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_EQ(ink.height() > ink.width(), c.tall);
        EXPECT_NEAR(ink.center().x(), 100, 4);
        EXPECT_NEAR(ink.center().y(), 100, 4);
    }
}

TEST(RotateLabel, FontChangeKeepsOnlyPositiveAngles)
{
    TKVRotateLabel up;
    up.SetOrientation(900);
    up.SetFont(TFont());
    EXPECT_EQ(up.GetFont().GetOrientation(), 900);
    TKVRotateLabel down;
    down.SetOrientation(-900);
    // The negative angle is held until a new font is set; only then does it drop to 0.
    EXPECT_EQ(down.GetFont().GetOrientation(), -900);
    down.SetFont(TFont());
    EXPECT_EQ(down.GetFont().GetOrientation(), 0);
}

TEST(RotateLabel, TransparentLabelLeavesTheParentVisible)
{
    QWidget parent;
    parent.resize(100, 40);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(pal);
    auto *label = new TKVRotateLabel(&parent);
    label->setGeometry(0, 0, 100, 40);
    label->SetColor(clWhite);
    label->SetCaption("X");
    // The corner pixel lies away from the centred caption, so it shows background alone.
    EXPECT_EQ(Px(parent.grab().toImage(), 2, 2), clWhite);
    label->SetTransparent(true);
    EXPECT_EQ(Px(parent.grab().toImage(), 2, 2), TColor(0xFF0000));
}
