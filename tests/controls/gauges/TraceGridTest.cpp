#include <gtest/gtest.h>

#include <QImage>

#include "controls/gauges/TKVCustomStringGrid.h"

namespace {

TColor Px(const QImage &img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// Header row 1000, 2000, 3000 in columns 1..3 of 40-pixel cells from pixel
// 50; header column 10, 20, 30 in rows 1..3 of 20-pixel rows from pixel 25.
struct Grid {
    Grid()
    {
        g.resize(300, 200);
        g.SetColCount(4);
        g.SetRowCount(4);
        g.SetDefaultColWidth(40);
        g.SetDefaultRowHeight(20);
        g.SetColWidth(0, 49);
        g.SetRowHeight(0, 24);
        const char *xs[] = {"1000", "2000", "3000"};
        const char *ys[] = {"10", "20", "30"};
        for (int i = 0; i < 3; ++i) {
            g.Cells[i + 1][0] = xs[i];
            g.Cells[0][i + 1] = ys[i];
        }
        g.TraceColor = 0x0000FF;
        g.TraceShadowColor = 0xFF0000;
    }
    TKVCustomStringGrid g;
};

} // namespace

TEST(TraceGrid, AxisValuesMapBetweenHeaderCentres)
{
    Grid t;
    EXPECT_EQ(t.g.LocateX(1500, false), 90); // 50 + 40 / 2 + 20
    EXPECT_NEAR(t.g.LocateX(3000, false), t.g.CellRect(3, 0).Left + 20, 1);
    EXPECT_EQ(t.g.LocateX(500, false), 0);
    EXPECT_EQ(t.g.LocateY(15, false), 25 + 10 + 10);
    t.g.Cells[2][0] = "rpm"; // a pair with text is skipped
    EXPECT_EQ(t.g.LocateX(1500, false), 0);
}

TEST(TraceGrid, EqualHeadersPlaceTheValueAtTheFirstColumn)
{
    Grid t;
    t.g.Cells[2][0] = "1000";
    EXPECT_EQ(t.g.LocateX(1000, false), 70);
}

// Ten update steps (1500 ms of the timer's clock) fill the trail; one step
// after the trace goes off (150 ms) it is empty.
TEST(TraceGrid, TrailHoldsTenPointsAndEmptiesAfterTraceOff)
{
    Grid t;
    EXPECT_EQ(t.g.GetUpdateTime(), 150);
    EXPECT_EQ(t.g.GetDwellTime(), 1500);
    t.g.SetTraceOn(true);
    t.g.SetXPosition(1500);
    t.g.SetYPosition(15);
    for (int i = 0; i < 12; ++i)
        t.g.OnTimer();
    ASSERT_EQ(t.g.GetTrail().size(), 10u);
    EXPECT_EQ(t.g.GetTrailAges().front(), 150);
    EXPECT_EQ(t.g.GetTrailAges().back(), 1500);
    t.g.SetTraceOn(false);
    t.g.OnTimer();
    EXPECT_TRUE(t.g.GetTrail().empty());
}

TEST(TraceGrid, UpdateLongerThanDwellKeepsNoTrail)
{
    Grid t;
    t.g.SetTraceOn(true);
    t.g.SetUpdateTimer(2000);
    t.g.OnTimer();
    EXPECT_TRUE(t.g.GetTrail().empty());
}

TEST(TraceGrid, MarkerAndTrailPixelsAtTheOperatingPoint)
{
    Grid t;
    t.g.SetTraceOn(true);
    t.g.SetXPosition(2500);
    t.g.SetYPosition(25);
    t.g.OnTimer(); // the trail's newest point: dark grey
    t.g.SetXPosition(1500);
    t.g.SetYPosition(15);
    t.g.OnPaintTimer();
    const QImage img = t.g.grab().toImage();
    const int X = 90, Y = 45;
    EXPECT_EQ(Px(img, X, Y - 4), TColor(0x0000FF));  // the cross
    EXPECT_EQ(Px(img, X - 4, Y), TColor(0x0000FF));
    EXPECT_EQ(Px(img, X - 2, Y + 3), TColor(0xFF0000)); // its shadow
    EXPECT_EQ(Px(img, X - 3, 2), TColor(0x0000FF));     // the arrow on the top edge
    EXPECT_EQ(Px(img, 2, Y - 3), TColor(0x0000FF));     // and on the left edge
    const int tx = t.g.LocateX(2500, false), ty = t.g.LocateY(25, false);
    bool grey = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            grey |= Px(img, tx + dx, ty + dy) == TColor(0x444444);
    EXPECT_TRUE(grey);
}

TEST(TraceGrid, TraceOffPaintsTheOrdinaryGridWithOwnerDraw)
{
    Grid t;
    t.g.OnDrawCell = [&](QObject *, int col, int row, TRect r, TGridDrawState state) {
        t.g.Canvas().Brush.Color = (state & gdFixed) ? 0xDDDDDD : 0x00FFFF;
        t.g.Canvas().FillRect(r);
    };
    const QImage img = t.g.grab().toImage();
    EXPECT_EQ(Px(img, 10, 10), TColor(0xDDDDDD));
    EXPECT_EQ(Px(img, 100, 60), TColor(0x00FFFF));
    EXPECT_NE(Px(img, 90, 2), TColor(0x0000FF)); // no marker
}
