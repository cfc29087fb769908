/*
 * Sends Qt mouse events to a TPanelButton and checks its bevel, down state, handler counts and
 * painted pixels. Most tests build a fresh Fixture, whose handlers count clicks, Ctrl clicks and
 * mouse-ups, so the counters add up within one test but start from zero in the next. Rendering
 * checks grab the widget, or paint it onto a QImage, and read colours back through Px and InkBox.
 * Widgets are created in the test bodies, so a QApplication has to exist before they run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "controls/gauges/TPanelButton.h"

namespace {

TColor Px(const QImage &img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

QRect InkBox(const QImage &img, TColor background)
{
    // A default QRect is null and uniting with it yields the other operand, so the first ink pixel
    // sets the box. Ink at (3, 4) and (7, 5) gives x 3 to 7 and y 4 to 5, 5 wide and 2 high. With
    // no ink the box stays empty, which callers should check before using its centre.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Px(img, x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A pointer move with no button held, as the window system delivers it.
void Hover(QWidget *w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    // sendEvent delivers synchronously, so the bevel can be checked on the next line.
    QApplication::sendEvent(w, &e);
}

// A shown 300 x 200 parent with one 80 x 30 button at (50, 50).
struct Fixture {
    Fixture()
    {
        parent.resize(300, 200);
        // The parent owns the button and deletes it, so the fixture holds a plain pointer.
        button = new TPanelButton(&parent);
        button->setGeometry(50, 50, 80, 30);
        button->SetCaption("Go");
        // The handlers capture this and write to the counters below, so they are valid only while
        // this fixture lives.
        button->OnClick = [this](QObject *) { ++clicks; };
        button->OnCtrlClick = [this](QObject *) { ++ctrlClicks; };
        button->OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { ++mouseUps; };
        // Shown last, so that the child button becomes visible together with its parent.
        parent.show();
    }
    QWidget parent;
    TPanelButton *button = nullptr;
    int clicks = 0;
    int ctrlClicks = 0;
    int mouseUps = 0;
};

} // namespace

// Press inside, then either release inside or move out and release there: a
// button not down clicks either way (a release outside used to fire nothing),
// but only inside does a check button toggle.
TEST(PanelButton, StyleTableWithPressMoveOutAndRelease)
{
    // One row per style and release place. bevelAfter is separate from down because the two can
    // differ: a pbsCodeControl released inside stays bvLowered although GetDown() is false.
    struct Case {
        TPanelButtonStyle style;
        bool moveOut;
        int clicks;
        bool down;
        TBevelCut bevelAfter;
    } cases[] = {
        {pbsButton, false, 1, false, bvNone},
        {pbsButton, true, 1, false, bvNone},
        {pbsCheck, false, 1, true, bvLowered},
        {pbsCheck, true, 1, false, bvNone},
        {pbsDropDown, false, 1, false, bvNone},
        {pbsCodeControl, false, 1, false, bvLowered},
        {pbsCodeControl, true, 1, false, bvNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << (c.moveOut ? " moved out" : ""));
        Fixture f;
        f.button->Style = c.style;
        Hover(f.button, QPoint(40, 15));
        QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(40, 15));
        EXPECT_EQ(f.button->GetBevelOuter(), bvLowered);
        QPoint at(40, 15);
        if (c.moveOut) {
            // Coordinates are relative to the 80-pixel-wide button, so x = 200 lies well outside
            // it. The bevel must lift to bvRaised while the mouse button is still held.
            at = QPoint(200, 15);
            QTest::mouseMove(f.button, at);
            EXPECT_EQ(f.button->GetBevelOuter(), bvRaised);
        }
        QTest::mouseRelease(f.button, Qt::LeftButton, {}, at);
        EXPECT_EQ(f.clicks, c.clicks);
        EXPECT_EQ(f.button->GetDown(), c.down);
        EXPECT_EQ(f.button->GetBevelOuter(), c.bevelAfter);
        EXPECT_EQ(f.mouseUps, 1); // the class library's OnMouseUp always follows
    }
}

TEST(PanelButton, CheckStyleTogglesAndIgnoresHoverWhileDown)
{
    Fixture f;
    f.button->Style = pbsCheck;
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(40, 15));
    ASSERT_TRUE(f.button->GetDown());
    // The same hover raises a button that is not down; here the lowered bevel has to survive it.
    Hover(f.button, QPoint(41, 16));
    EXPECT_EQ(f.button->GetBevelOuter(), bvLowered);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_FALSE(f.button->GetDown());
}

TEST(PanelButton, DropDownOpensItsMenuOnRelease)
{
    Fixture f;
    QMenu menu;
    menu.addAction("Copy");
    f.button->Style = pbsDropDown;
    f.button->DropdownMenu = &menu;
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(40, 15));
    // mouseClick has returned and the menu is still visible, so opening it must not block until an
    // entry is chosen.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST(PanelButton, DragHandleMovesTheControlWithoutClicking)
{
    Fixture f;
    f.button->Style = pbsDrag;
    int starts = 0;
    QPoint endedAt;
    f.button->OnStartDrag = [&](QObject *) { ++starts; };
    // If this handler never ran, endedAt would stay (0, 0) and the check on it below would fail.
    f.button->OnEndDrag = [&](QObject *, QObject *target, int x, int y) {
        EXPECT_EQ(target, &f.parent);
        endedAt = QPoint(x, y);
    };
    QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(f.button, QPoint(30, 20));
    // The button has moved by (20, 10) under the pointer, so the release is at (10, 10) again: 70
    // + 10 and 60 + 10 give parent point (80, 70), the same as 50 + 30 and 50 + 20 for the move.
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(f.button->pos(), QPoint(70, 60));
    EXPECT_EQ(endedAt, QPoint(70, 60));
    EXPECT_EQ(f.clicks, 0);
    // The capture is expected to outlast the release in this style.
    EXPECT_TRUE(f.button->IsMouseCaptured());
}

TEST(PanelButton, TransparentDragHandleReportsItsMoves)
{
    Fixture f;
    f.button->Style = pbsDrag;
    int moves = 0;
    f.button->OnMove = [&](QObject *) { ++moves; };
    f.button->move(60, 60);
    EXPECT_EQ(moves, 0); // opaque: never
    f.button->SetTransparent(true);
    // The target differs from the current position because Qt sends no move event for an unchanged
    // one.
    f.button->move(70, 60);
    EXPECT_EQ(moves, 1);
}

TEST(PanelButton, HoverRaisesAndLeavingFlattens)
{
    Fixture f;
    int enters = 0, exits = 0;
    f.button->OnMouseEnter = [&](QObject *) { ++enters; };
    f.button->OnMouseExit = [&](QObject *) { ++exits; };
    Hover(f.button, QPoint(40, 15));
    EXPECT_EQ(f.button->GetBevelOuter(), bvRaised);
    EXPECT_EQ(enters, 1);
    // The leave is sent by hand, after the hover that raised the bevel, since no real pointer
    // crosses the edge.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.button, &leave);
    EXPECT_EQ(f.button->GetBevelOuter(), bvNone);
    EXPECT_EQ(exits, 1);
}

// Ctrl alone gives OnCtrlClick; with Shift it is a plain click. A release on
// the first column counts as outside: a check button keeps its state, but a
// button not down still fires its click (it used to fire nothing there);
// outside while down nothing fires.
TEST(PanelButton, CtrlClickNeedsCtrlAloneAndEdgeIsOutside)
{
    Fixture f;
    QTest::mouseClick(f.button, Qt::LeftButton, Qt::ControlModifier, QPoint(40, 15));
    EXPECT_EQ(f.ctrlClicks, 1);
    QTest::mouseClick(f.button, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, QPoint(40, 15));
    EXPECT_EQ(f.clicks, 1);
    f.button->Style = pbsCheck;
    // Column 0 belongs to the widget for Qt, so the event arrives, but the button's own inside
    // test excludes it. The count goes from 1 to 2 while the check state stays off.
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(0, 15));
    EXPECT_EQ(f.clicks, 2);
    EXPECT_FALSE(f.button->GetDown());
    EXPECT_EQ(f.button->GetBevelOuter(), bvNone);
    QTest::mouseClick(f.button, Qt::LeftButton, Qt::ControlModifier, QPoint(0, 15));
    EXPECT_EQ(f.ctrlClicks, 2) << "by the same rule as inside";
    f.button->SetDown(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(0, 15));
    EXPECT_EQ(f.clicks, 2) << "outside while down: nothing";
    EXPECT_TRUE(f.button->GetDown());
}

TEST(PanelButton, DisabledButtonIsHatchedInContrastAndIgnoresInput)
{
    struct Case {
        TColor color;
        TColor hatch;
    } cases[] = {{clWhite, 0x0A0A0A}, {clBtnFace, clWhite}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.color);
        Fixture f;
        f.button->SetCaption("");
        f.button->SetColor(c.color);
        f.button->setEnabled(false);
        const QImage img = f.button->grab().toImage();
        int hatch = 0, face = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const TColor p = Px(img, x, y);
                hatch += p == c.hatch;
                // clBtnFace has to be resolved with ColorToRGB before it can match a grabbed
                // pixel.
                face += p == ColorToRGB(c.color);
            }
        // At a pixel ratio of 1 the grab has 80 x 30 = 2400 pixels. Asking for more than 100 of
        // each colour proves both are present without fixing the hatch pattern.
        EXPECT_GT(hatch, 100);
        EXPECT_GT(face, 100);
        QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(40, 15));
        EXPECT_EQ(f.clicks, 0);
    }
}

TEST(PanelButton, CaptionIsCentredAtZeroNinetyAndOnePointFiveDegrees)
{
    struct Case {
        // In tenths of a degree: 900 is a quarter turn and 15 is 1.5 degrees.
        int orientation;
        int w, h;
        bool tall;
    } cases[] = {{0, 200, 60, false}, {900, 25, 441, true}, {15, 200, 60, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        TPanelButton b;
        b.resize(c.w, c.h);
        b.SetColor(clWhite);
        TFont font;
        font.SetHeight(-16);
        font.SetStyle(fsBold);
        font.SetColor(clBlack);
        b.SetFont(font);
        b.SetOrientation(c.orientation);
        b.SetCaption("Y-Axis");
        const QRect ink = InkBox(b.grab().toImage(), clWhite);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_EQ(ink.height() > ink.width(), c.tall);
        // The tolerance absorbs uneven glyph shapes. For the 25 x 441 case the centre may lie at x
        // 8 to 16 and y 216 to 224.
        EXPECT_NEAR(ink.center().x(), c.w / 2, 4);
        EXPECT_NEAR(ink.center().y(), c.h / 2, 4);
        EXPECT_EQ(b.CaptionHeight() > b.CaptionWidth(), c.tall);
    }
}

TEST(PanelButton, FontChangeKeepsOnlyPositiveAngles)
{
    TPanelButton up;
    up.SetOrientation(900);
    // SetFont carries a positive angle over into the new font, so 900 survives; the -900 below
    // ends as 0.
    up.SetFont(TFont());
    EXPECT_EQ(up.GetFont().GetOrientation(), 900);
    TPanelButton down;
    down.SetOrientation(-900);
    down.SetFont(TFont());
    EXPECT_EQ(down.GetFont().GetOrientation(), 0);
}

TEST(PanelButton, GrayScaleReadsTheStoredValue)
{
    EXPECT_EQ(TPanelButton::GrayScale(clWhite), 255);
    // The result comes from the constant as stored, not from the colour ColorToRGB would give for
    // it.
    EXPECT_EQ(TPanelButton::GrayScale(clBtnFace), 5);
}

TEST(PanelButton, PaintToCanvasDrawsAtTheBounds)
{
    Fixture f;
    f.button->SetColor(0x00FF00);
    QImage page(300, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    TCanvas canvas(&page);
    f.button->PaintToCanvas(canvas);
    // The button's top left is (50, 50) on the page, so (52, 52) is face colour and (48, 52), just
    // left of it, keeps the white fill.
    EXPECT_EQ(Px(page, 52, 52), TColor(0x00FF00));
    EXPECT_EQ(Px(page, 48, 52), clWhite);
}
