#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "controls/classic/IAeverLiquidIndicator.h"
#include "controls/classic/KVLiquidIndicator.h"

using LCD = TIAeverLiquidIndicator;

namespace {

std::string Show(const std::vector<LCD::Cell> &cells)
{
    std::string s;
    for (const LCD::Cell &c : cells) {
        s += c.Char == ' ' ? '_' : c.Char;
        if (c.Point)
            s += '*';
    }
    return s;
}

} // namespace

TEST(ClassicLcd, TextToLitAndUnlitCells)
{
    struct Case {
        const char *text;
        int cells;
        LCD::TIAIndicatorKind kind;
        const char *shown; // '_' a blank cell, '*' the point of the cell before lit
    } cases[] = {
        {"3.14", 5, LCD::ik7segment, "__3*14"},
        {".5", 5, LCD::ik7segment, "____*5"},   // a leading point sits on a blank cell of its own
        {"1..5", 5, LCD::ik7segment, "__1*.5"}, // the second point stands alone in a cell
        {"-1.5", 5, LCD::ik7segment, "__-1*5"},
        {"123456", 5, LCD::ik7segment, "12345"}, // too long: the leftmost cells stay
        {"12.34.56", 4, LCD::ik7segment, "12*34*"},
        {"", 3, LCD::ik7segment, "___"},
        {"12:30", 5, LCD::ik9segment, "12:30"},
        {"AB", 5, LCD::ik5x7matrix, "___AB"},
        {"ABCDEFG", 5, LCD::ik5x7matrix, "ABCDE"}, // the 5x7 kind keeps the first characters
        {"1.5", 4, LCD::ik5x7matrix, "_1.5"},      // and gives a point its own cell
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show(LCD::TextToCells(c.text, c.cells, c.kind)), c.shown) << c.text;
    EXPECT_EQ(LCD::CellsNeeded("3.14", 5), 3);
    EXPECT_EQ(LCD::CellsNeeded(".5", 5), 2);
    EXPECT_EQ(LCD::CellsNeeded("1..5", 5), 3);

    // Lit and unlit polygons of one cell.
    LCD lcd;
    LCD::PolyList lit, unlit;
    const TRect cell = Rect(0, 0, 16, 24);
    struct Glyph {
        LCD::TIAIndicatorKind kind;
        char ch;
        bool point;
        int lit, unlit;
    } glyphs[] = {
        {LCD::ik7segment, '8', true, 8, 0}, {LCD::ik7segment, '1', false, 2, 6}, {LCD::ik7segment, '.', false, 1, 7},
        {LCD::ik7segment, ':', false, 0, 8}, {LCD::ik7segment, 'x', true, 1, 7}, {LCD::ik9segment, ':', false, 2, 8},
        {LCD::ik9segment, ',', false, 1, 9}, {LCD::ik9segment, 'M', false, 7, 3}, {LCD::ik5x7matrix, 'A', true, 18, 17},
        {LCD::ik5x7matrix, ' ', false, 0, 35}, {LCD::ik5x7matrix, '`', false, 0, 35},
    };
    for (const Glyph &g : glyphs) {
        lcd.SETIndicatorKind(g.kind);
        lcd.GetSinglePolyPoly(cell, g.ch, g.point, lit, unlit);
        EXPECT_EQ(lit.PolyCount, g.lit) << g.ch;
        EXPECT_EQ(unlit.PolyCount, g.unlit) << g.ch;
        EXPECT_EQ(lit.Counts.size(), static_cast<size_t>(g.lit));
    }
    // The pattern of '1' lights the two right-hand verticals.
    EXPECT_EQ(LCD::SegmentPattern7('1'), "0001100");
    EXPECT_EQ(LCD::SegmentPattern9('m'), "100010101");
}

TEST(ClassicLcd, DefaultCellsAndSegmentGeometry)
{
    LCD lcd;
    EXPECT_EQ(lcd.size(), QSize(172, 36));
    EXPECT_EQ(lcd.Border(), 6);
    EXPECT_EQ(lcd.CellSize(), QSize(16, 24));
    EXPECT_EQ(lcd.Unlit().PolyCount, 80); // ten blank 7-segment cells
    EXPECT_EQ(lcd.Lit().PolyCount, 0);
    // The top segment of a 16 x 24 cell, normal strokes (thickness 3).
    EXPECT_DOUBLE_EQ(lcd.SegmentThickness(16, 24), 3.0);
    const Tpoints top = lcd.GetsinglePoly7segment(Rect(0, 0, 16, 24), 3);
    EXPECT_EQ(top, (Tpoints{{5, 1}, {6, 1}, {10, 1}, {12, 1}, {10, 4}, {6, 4}}));
    // Very small cells keep the floors of the strokes and dots.
    lcd.SETIndicatorStyle(LCD::isThick);
    EXPECT_DOUBLE_EQ(lcd.SegmentThickness(4, 4), 4.0);
    lcd.SETIndicatorKind(LCD::ik5x7matrix);
    const Tpoints dot = lcd.GetsinglePoly5x7matrix(Rect(0, 0, 5, 7), 1, 1);
    EXPECT_EQ(dot[2] - dot[0], QPoint(3, 3));
    // A border larger than the indicator falls back to whole cells.
    lcd.SETIndicatorGap(90);
    EXPECT_EQ(lcd.CellSize(), QSize(17, 36));
}

TEST(ClassicLcd, BoundingSizeAndLightAtTheAngles)
{
    EXPECT_EQ(LCD::BoundingSize(172, 36, 0), QSize(172, 36));
    EXPECT_EQ(LCD::BoundingSize(172, 36, 450), QSize(147, 147));
    EXPECT_EQ(LCD::BoundingSize(172, 36, 900), QSize(36, 172));
    EXPECT_EQ(LCD::BoundingSize(172, 36, 1800), QSize(172, 36));

    LCD lcd;
    lcd.show();
    lcd.Loaded();
    EXPECT_EQ(lcd.Octant(), 8);
    lcd.SETIndicatorAngle(900);
    EXPECT_EQ(lcd.size(), QSize(36, 172));
    EXPECT_EQ(lcd.Octant(), 2); // the rectangle's top and right faces take the light
    EXPECT_TRUE(lcd.WindowRegion().Contains(18, 86));
    lcd.SETIndicatorAngle(450);
    EXPECT_EQ(lcd.size(), QSize(147, 147));
    EXPECT_FALSE(lcd.WindowRegion().Contains(2, 2)); // the corners are cut away
    EXPECT_TRUE(lcd.WindowRegion().Contains(73, 73));
    lcd.resize(300, 200); // a slanted indicator keeps its own size
    EXPECT_EQ(lcd.size(), QSize(147, 147));
    lcd.SETIndicatorAngle(0);
    lcd.resize(100, 30); // upright, resizing resizes the indicator
    EXPECT_EQ(lcd.IndicatorWidth(), 100);
    EXPECT_EQ(lcd.IndicatorHeight(), 30);
}

TEST(ClassicLcd, TransparencySchemesAndMaterials)
{
    LCD lcd;
    lcd.Loaded();
    lcd.SETIndicatorString("8");
    EXPECT_FALSE(lcd.HasClipRegion());
    lcd.SETTransparentMode(LCD::tmAll);
    ASSERT_TRUE(lcd.HasClipRegion());
    // Lit segments and bevels come through, the background between them does not.
    EXPECT_TRUE(lcd.ClipRegion().Contains(1, 18));     // outer bevel
    EXPECT_FALSE(lcd.ClipRegion().Contains(86, 18));   // background
    const QPoint litAt = lcd.Lit().Points[0];
    EXPECT_TRUE(lcd.ClipRegion().Contains(litAt.x() + 1, litAt.y() - 2) ||
                lcd.ClipRegion().Contains(litAt.x(), litAt.y() - 1));

    // A scheme applied again overrides colours set one by one since.
    lcd.SETColorScheme(LCD::csPlasma);
    EXPECT_EQ(lcd.NumberForeColor(), 0x48BFFF);
    lcd.SETNumberForeColor(0x123456);
    lcd.SETColorScheme(LCD::csPlasma);
    EXPECT_EQ(lcd.NumberForeColor(), 0x48BFFF);
    QCoreApplication::sendPostedEvents(&lcd);

    // A tiled material covers the background.
    TBitmap tile(10, 10);
    tile.Canvas().Brush.Color = 0x2040C0;
    tile.Canvas().FillRect(Rect(0, 0, 10, 10));
    lcd.SETTransparentMode(LCD::tmNone);
    lcd.SETMaterialMode(LCD::mmTile);
    lcd.SETBackMaterial(tile);
    EXPECT_EQ(lcd.Image().Canvas().GetPixel(86, 18), 0x2040C0);
    EXPECT_EQ(lcd.Image().Canvas().GetPixel(86, 0), 0x6080FF); // lighter copy on the lit top face
}

TEST(ClassicValueLcd, FormatsRoundsAndClamps)
{
    TKVLiquidIndicator v;
    EXPECT_EQ(v.Indicatorstring(), "0.0");
    EXPECT_EQ(v.SignNumber(), 5);
    EXPECT_EQ(v.Lit().PolyCount + v.Unlit().PolyCount, 5 * 8); // five cells from the start
    struct Case {
        double in;
        const char *shown;
    } cases[] = {
        {3.14159, "3.1"}, {2, "2.0"}, {0.96, "1.0"}, {1.25, "1.2"}, {1.26, "1.3"}, {123456, "9999.9"},
        {-1.5, "-1.5"},   {-5000, "-999.9"}, // the floor keeps a cell for the minus sign
        {-0.04, "0.0"},
    };
    for (const Case &c : cases) {
        v.SetCurValue(c.in);
        EXPECT_EQ(v.Indicatorstring(), c.shown) << c.in;
    }
    EXPECT_DOUBLE_EQ(v.GetDisplayValue(), -0.04);
    v.SetCurValue(-5000);
    EXPECT_NEAR(v.GetDisplayValue(), -999.9, 1e-9);
    v.SetPrecision(2);
    v.SetCurValue(7);
    EXPECT_EQ(v.Indicatorstring(), "7.00");
    v.SetPrecision(-3);
    EXPECT_EQ(v.GetPrecision(), 0);
    EXPECT_EQ(v.Indicatorstring(), "7");

    // Cells that adapt to the value; the clamp follows the current cells.
    TKVLiquidIndicator a;
    a.SetCurValue(1234.5);
    a.SetSignNumberAuto(true);
    a.SetSignNumberAutoMin(3);
    EXPECT_EQ(a.SignNumber(), 5);
    a.SetCurValue(5.0);
    EXPECT_EQ(a.SignNumber(), 3);
    a.SetCurValue(1234.5);
    EXPECT_EQ(a.Indicatorstring(), "99.9");
    EXPECT_EQ(a.SignNumber(), 3);
}

TEST(ClassicValueLcd, AveragingBandsAndText)
{
    TKVLiquidIndicator v;
    v.UseAveraging = true;
    v.SetAveraging(4);
    v.SetCurValue(10);
    EXPECT_EQ(v.Indicatorstring(), "2.5");
    for (int i = 0; i < 3; ++i)
        v.SetCurValue(10);
    EXPECT_EQ(v.Indicatorstring(), "10.0");
    v.SetAveraging(21);
    EXPECT_EQ(v.GetAveraging(), 4);

    TKVLiquidIndicator b;
    b.SetClr3(0x0000C0);
    b.SetRng1(50);
    b.SetRng2(80);
    b.SetCurValue(90);
    EXPECT_EQ(b.NumberForeColor(), 0x0000C0);
    b.SetRng3(70); // below Range2: reset, the band stays off
    EXPECT_EQ(b.GetRange3(), 0);
    EXPECT_EQ(b.NumberForeColor(), 0x0000C0);
    b.SetCurValue(60);
    EXPECT_EQ(b.NumberForeColor(), 0x00FFFF);
    b.SetCurValue(10);
    EXPECT_EQ(b.NumberForeColor(), 0x00FF00);

    b.SetDisplayKind(TKVLiquidIndicator::dkString);
    EXPECT_EQ(b.Indicatorstring(), "----");
    b.SetCurValue(95); // stored, but neither text nor colour change
    EXPECT_EQ(b.Indicatorstring(), "----");
    EXPECT_EQ(b.NumberForeColor(), 0x00FF00);
    b.SetDisplayString("HOLD");
    EXPECT_EQ(b.Indicatorstring(), "HOLD");
    b.SetDisplayKind(TKVLiquidIndicator::dkValue);
    EXPECT_EQ(b.Indicatorstring(), "95.0");
}

TEST(ClassicValueLcd, NonFiniteValueShowsDashesAndLeavesTheAverage)
{
    // A NaN or an infinity is no value: it used to be shown as "nan" or
    // clamped to the largest showable value, and a NaN spoilt the averages
    // that followed.
    TKVLiquidIndicator v;
    v.UseAveraging = true;
    v.SetAveraging(2);
    v.SetRng1(50);
    v.SetCurValue(80);
    v.SetCurValue(80);
    EXPECT_EQ(v.Indicatorstring(), "80.0");
    EXPECT_EQ(v.NumberForeColor(), 0x00FFFF);
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        v.SetCurValue(bad);
        EXPECT_TRUE(v.NoValue());
        EXPECT_EQ(v.Indicatorstring(), "-----") << bad;
        EXPECT_EQ(v.NumberForeColor(), 0x00FF00) << bad; // dashes take the first band's colour
        EXPECT_DOUBLE_EQ(v.GetDisplayValue(), 80) << bad;
    }
    v.SetPrecision(2); // re-formatting keeps the dashes
    EXPECT_EQ(v.Indicatorstring(), "-----");
    v.SetCurValue(40); // averaged with the last good value, not with the NaN
    EXPECT_FALSE(v.NoValue());
    EXPECT_EQ(v.Indicatorstring(), "60.00");
    v.SetDisplayKind(TKVLiquidIndicator::dkString);
    v.SetCurValue(std::nan(""));
    EXPECT_EQ(v.Indicatorstring(), "----"); // the free text stays
    v.SetDisplayKind(TKVLiquidIndicator::dkValue);
    EXPECT_EQ(v.Indicatorstring(), "-----");
}

// A precision beyond the cells used to be taken as given: 400 decimals made
// the rounding step zero and the readout showed "nan". It is bounded to the
// decimals the cells can show beside the units digit (with cells that adapt
// to the value, to the 15 digits a double carries).
TEST(ClassicValueLcd, PrecisionIsBoundedToWhatTheCellsShow)
{
    struct Case {
        bool autoCells;
        int precision;
        int kept;
        double value;
        const char *shown;
    } cases[] = {
        {false, 400, 4, 3.14159, "3.1416"},
        {false, 4, 4, 3.14159, "3.1416"},
        {false, 5, 4, 3.14159, "3.1416"},
        {false, 3, 3, 3.14159, "3.142"},
        {true, 400, 15, 2.5, "2.500000000000000"},
        {true, 6, 6, 3.14159, "3.141590"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.autoCells ? "adapting " : "five cells ") << c.precision);
        TKVLiquidIndicator v;
        v.SetSignNumberAuto(c.autoCells);
        v.SetCurValue(c.value);
        v.SetPrecision(c.precision);
        EXPECT_EQ(v.GetPrecision(), c.kept);
        v.SetCurValue(c.value);
        EXPECT_EQ(v.Indicatorstring(), c.shown);
        for (double x : {0.0, -2.5, 1e300, 99999.0}) {
            v.SetCurValue(x);
            EXPECT_EQ(v.Indicatorstring().find("nan"), std::string::npos) << x;
            EXPECT_EQ(v.Indicatorstring().find("inf"), std::string::npos) << x;
        }
    }
}

// The family on one picture, for a look by eye when HXR_TEST_PNG_DIR names a folder.
TEST(ClassicLcd, Picture)
{
    QWidget panel;
    panel.resize(420, 360);
    panel.setStyleSheet("background: #404040");
    auto *a = new LCD(&panel);
    a->Loaded();
    a->SETIndicatorString("-12.34");
    a->move(10, 10);
    auto *b = new LCD(&panel);
    b->Loaded();
    b->SETIndicatorKind(LCD::ik9segment);
    b->SETColorScheme(LCD::csNavy);
    QCoreApplication::sendPostedEvents(b);
    b->SETIndicatorString("12:45:30");
    b->move(10, 56);
    auto *c = new LCD(&panel);
    c->Loaded();
    c->SETIndicatorKind(LCD::ik5x7matrix);
    c->SETColorScheme(LCD::csPlasma);
    QCoreApplication::sendPostedEvents(c);
    c->SETIndicatorString("RPM 6500");
    c->move(10, 102);
    auto *d = new TKVLiquidIndicator(&panel);
    d->Loaded();
    d->SETIndicatorWidth(160);
    d->SETIndicatorHeight(40);
    d->SetCurValue(351.7);
    d->move(10, 150);
    auto *e = new LCD(&panel);
    e->Loaded();
    e->SETColorScheme(LCD::csBlack);
    QCoreApplication::sendPostedEvents(e);
    e->SETSignNumber(4);
    e->SETIndicatorWidth(120);
    e->SETIndicatorHeight(40);
    e->SETIndicatorString("88.8");
    e->SETIndicatorAngle(450);
    e->move(230, 10);
    auto *f = new LCD(&panel);
    f->Loaded();
    f->SETSignNumber(4);
    f->SETIndicatorWidth(170);
    f->SETIndicatorHeight(50);
    f->SETIndicatorString("1.5.");
    f->SETIndicatorAngle(900);
    f->move(360, 170);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::sendPostedEvents();
    const QImage shot = panel.grab().toImage();
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_lcd.png"));
    EXPECT_FALSE(shot.isNull());
}
