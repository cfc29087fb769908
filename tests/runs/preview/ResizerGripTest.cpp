/*
 * Checks a panel that scales its children when it is resized, and a frame with grips that the
 * mouse moves and sizes. The panel tests record a layout with Initialize, resize the panel and
 * compare the children's geometry, which must be worked out from the recorded places and not from
 * the last rounded ones. The frame tests ask for hit codes at given points, then send mouse events
 * and check the geometry or the painted pixels that result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "runs/preview/TFrameDraw2.h"
#include "runs/preview/TResizerPanel.h"

namespace {

TEST(TResizerPanel, RoundNumberHalvesGoDown)
{
    // Halves round towards minus infinity, the same as ceil(x - 0.5): 12.5 gives 12, 12.51 gives
    // ceil(12.01) = 13, and -2.5 gives -3.
    EXPECT_EQ(TResizerPanel::RoundNumber(12.5, 1), 12);
    EXPECT_EQ(TResizerPanel::RoundNumber(12.51, 1), 13);
    EXPECT_EQ(TResizerPanel::RoundNumber(2.5, 1), 2);
    EXPECT_EQ(TResizerPanel::RoundNumber(-2.5, 1), -3);
    EXPECT_EQ(TResizerPanel::RoundNumber(7.49, 1), 7);
}

struct PanelFixture : ::testing::Test {
    TResizerPanel panel;
    QWidget *a = nullptr, *b = nullptr, *inner = nullptr;
    void SetUp() override
    {
        panel.resize(400, 300);
        a = new QWidget(&panel);
        a->setGeometry(13, 17, 101, 77);
        b = new QWidget(&panel);
        b->setGeometry(201, 151, 33, 45);
        // The children are on the heap because their parent deletes them. inner sits in b to show
        // that scaling goes below the first level.
        inner = new QWidget(b);
        inner->setGeometry(3, 5, 11, 9);
        // Hidden widgets get their resize events only when shown.
        panel.show();
        panel.Initialize();
    }
};

TEST_F(PanelFixture, GrowAndShrinkRestoresEveryChildExactly)
{
    panel.resize(800, 600);
    EXPECT_EQ(a->geometry(), QRect(26, 34, 202, 154));
    EXPECT_EQ(inner->geometry(), QRect(6, 10, 22, 18));
    // Odd sizes on the way must not drift the layout.
    panel.resize(517, 333);
    panel.resize(1013, 251);
    panel.resize(400, 300);
    EXPECT_EQ(a->geometry(), QRect(13, 17, 101, 77));
    EXPECT_EQ(b->geometry(), QRect(201, 151, 33, 45));
    EXPECT_EQ(inner->geometry(), QRect(3, 5, 11, 9));
}

TEST_F(PanelFixture, InactiveOrMinimisedLeavesChildren)
{
    panel.WMSize(800, 600, true);
    EXPECT_EQ(a->geometry(), QRect(13, 17, 101, 77));
    panel.Active = false;
    panel.resize(800, 600);
    EXPECT_EQ(a->geometry(), QRect(13, 17, 101, 77));
}

TEST_F(PanelFixture, ManualResizeReportsRatiosAndCanChildResizeKeepsPlace)
{
    float hm = 0, wm = 0;
    panel.OnManualResize = [&](float h, float w) { hm = h, wm = w; };
    panel.OnCanChildResize = [&](QWidget *s, bool &move, bool &) {
        if (s == a)
            move = false;
    };
    // The ratios arrive height first: 150 / 300 = 0.5 and 800 / 400 = 2. Refusing the move leaves
    // a at (13, 17), while its size still scales.
    panel.resize(800, 150);
    EXPECT_FLOAT_EQ(hm, 0.5f);
    EXPECT_FLOAT_EQ(wm, 2.0f);
    EXPECT_EQ(a->geometry(), QRect(13, 17, 202, 38)); // 77 * 0.5 = 38.5 goes down
}

TEST_F(PanelFixture, RefreshSizesKeepsDraggedChildRelativePlace)
{
    panel.resize(800, 600);
    a->move(400, 300); // half-way across the panel
    panel.RefreshSizes(a);
    panel.resize(400, 300);
    EXPECT_EQ(a->pos(), QPoint(200, 150));
    // A nudge below a hundredth of the width leaves the record alone.
    a->move(203, 150);
    // 3 of 400 pixels is 0.75 %, so the earlier half-way record stands and doubling gives x = 400,
    // not 406.
    panel.RefreshSizes(a);
    panel.resize(800, 600);
    EXPECT_EQ(a->pos(), QPoint(400, 300));
}

TEST(TResizerPanel, ZeroReferenceSizeDoesNotScaleToInfinity)
{
    TResizerPanel panel;
    panel.resize(0, 0);
    auto *c = new QWidget(&panel);
    c->setGeometry(10, 10, 20, 20);
    panel.show();
    panel.Initialize();
    // The reference is still 0 x 0, so 300 / 0 must not become a factor. This size is recorded
    // instead, and the next resize scales by 2.
    panel.resize(300, 200);
    EXPECT_EQ(c->geometry(), QRect(10, 10, 20, 20));
    // The first real size became the reference.
    panel.resize(600, 400);
    EXPECT_EQ(c->geometry(), QRect(20, 20, 40, 40));
}

struct HitCase {
    bool fullBorder;
    int border, w, h;
    QPoint p;
    int code;
};

TEST(TFrameDraw2, HitTestTable)
{
    // Points are in the frame's own coordinates. With FullBorder only the corners size and the
    // rest of the border drags, so (50, 1) is a caption. Without it the middle of each side sizes
    // as well: (37, 2) is HTTOP, but (20, 2) is a caption. At border 3 the top-left grip reaches 6
    // inclusive, twice the border.
    const HitCase cases[] = {
        {true, 3, 100, 60, {50, 1}, HTCAPTION},
        {true, 3, 100, 60, {50, 30}, HTCLIENT},
        {true, 3, 100, 60, {0, 0}, HTTOPLEFT},
        {true, 3, 100, 60, {99, 59}, HTBOTTOMRIGHT},
        {true, 3, 100, 60, {6, 6}, HTTOPLEFT}, // the grip's right and bottom edges count
        {true, 3, 100, 60, {99, 0}, HTTOPRIGHT},
        {true, 3, 100, 60, {0, 59}, HTBOTTOMLEFT},
        {true, 3, 100, 60, {50, 58}, HTCAPTION},
        {true, 3, 100, 60, {50, 3}, HTCLIENT}, // the inner rectangle's edge is inside it
        {false, 5, 75, 75, {37, 2}, HTTOP},
        {false, 5, 75, 75, {20, 2}, HTCAPTION},
        {false, 5, 75, 75, {72, 37}, HTRIGHT},
        {false, 5, 75, 75, {37, 73}, HTBOTTOM},
        {false, 5, 75, 75, {1, 37}, HTLEFT},
        {false, 5, 75, 75, {37, 37}, HTCLIENT},
    };
    for (const auto &c : cases) {
        QWidget host;
        host.resize(300, 300);
        TFrameDraw2 f(&host);
        f.FullBorder = c.fullBorder;
        f.BorderWidth = c.border;
        f.resize(c.w, c.h);
        f.move(20, 30);
        host.show();
        EXPECT_EQ(f.resolveHitTest(f.mapToGlobal(c.p)), c.code) << c.p.x() << "," << c.p.y();
    }
    TFrameDraw2 g;
    g.BorderWidth = 5;
    g.updateRects();
    EXPECT_EQ(g.GripRect(1).left(), 35);
    EXPECT_EQ(g.GripRect(1).right() + 1, 40);
}

struct FrameFixture : ::testing::Test {
    QWidget host;
    TFrameDraw2 *f = nullptr;
    void SetUp() override
    {
        host.resize(400, 300);
        f = new TFrameDraw2(&host);
        f->FullBorder = true;
        f->FullCaption = true;
        f->BorderWidth = 3;
        f->SetShowGrips(true);
        f->setGeometry(50, 40, 100, 60);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(f, Qt::LeftButton, {}, from);
        // The move is built by hand so that it reports the left button as held; its global
        // position is worked out before the frame moves.
        QMouseEvent mv(QEvent::MouseMove, QPointF(to), QPointF(f->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
        QApplication::sendEvent(f, &mv);
        QTest::mouseRelease(f, Qt::LeftButton, {}, to);
    }
};

TEST_F(FrameFixture, DragInsideMovesAndCornerSizes)
{
    int moves = 0, ends = 0;
    f->OnMove = [&](TFrameDraw2 *) { ++moves; };
    f->OnExitSizeMove = [&](TFrameDraw2 *) { ++ends; };
    Drag({50, 30}, {70, 45});
    EXPECT_EQ(f->geometry(), QRect(70, 55, 100, 60));
    EXPECT_GT(moves, 0);
    EXPECT_EQ(ends, 1);
    // The bottom-right corner grip sizes the frame and keeps its top-left.
    Drag({98, 58}, {118, 68});
    EXPECT_EQ(f->geometry(), QRect(70, 55, 120, 70));
}

TEST_F(FrameFixture, GripsPaintOverContent)
{
    f->OnPaint = [](TFrameDraw2 *s) {
        s->Canvas.Brush.Color = clRed;
        s->Canvas.FillRect(Rect(0, 0, s->width(), s->height()));
    };
    // TColor puts blue in the high byte: 0xC08000 is blue C0, green 80, red 0. OnPaint fills the
    // whole frame with red, so border and corner pixels of other colours prove that the grips are
    // painted afterwards.
    f->CaptionColor = 0xC08000;
    const QImage img = f->grab().toImage();
    EXPECT_EQ(img.pixelColor(50, 30), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(50, 1), QColor(0, 0x80, 0xC0));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(255, 255, 255));
}

TEST(TFrameDraw2, ActiveFrameShowsGripsOnlyWhileMouseIsOver)
{
    TFrameDraw2 f;
    f.SetActive(true);
    EXPECT_FALSE(f.ShowGrips());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&f, &enter);
    EXPECT_TRUE(f.ShowGrips());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&f, &leave);
    EXPECT_FALSE(f.ShowGrips());
}

} // namespace
