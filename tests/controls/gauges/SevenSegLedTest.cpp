#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QColor>
#include <QImage>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A drawn display of 4 positions and 1 decimal (the format ResetFormatString
// builds for them) over a range of -999 .. 999.
struct ShownDisplay {
    ShownDisplay()
    {
        d.Initializing = true;
        d.resize(220, 90);
        d.SetMinValue(-999);
        d.SetMaxValue(999);
        d.Initializing = false;
        d.SetFNumDigits(4);
        d.SetPrecision(1);
        d.InitializeBitmaps();
        d.DrawMainGauge();
    }

    bool Same(const QImage &part, const TBitmap *bitmap) const { return bitmap && part == bitmap->Image(); }

    // What the display shows, read back from its picture: a digit, '-' for a
    // minus or dash, ' ' for a blank, '.' after a position whose point is lit.
    std::string Shown() const
    {
        const QImage &image = d.GetOffscreenBitmap()->Image();
        const TRect &r = d.GetDigitRect();
        const int cw = static_cast<int>(d.GetCellWidth()), ch = static_cast<int>(d.GetCellHeight());
        int x = r.Left + d.GetIndentSpace() + static_cast<int>(d.GetBorderPixels());
        const int y = r.Top + d.GetIndentSpace();
        std::string out;
        for (int pos = 0; pos < d.GetDigitsDiplayed(); ++pos) {
            const QImage cell = image.copy(x, y, cw, ch);
            char c = '?';
            for (int i = 0; i < 12; ++i)
                if (Same(cell, d.GetCharacterBitmap(i)))
                    c = i < 10 ? static_cast<char>('0' + i) : (i == 10 ? '-' : ' ');
            out += c;
            x = static_cast<int>(x + d.GetCellWidth());
            if (pos + 1 < d.GetDigitsDiplayed()) {
                const QImage point = image.copy(x, y, d.GetPointSize(), ch);
                if (Same(point, d.GetPointBitmap(true)))
                    out += '.';
                else if (!Same(point, d.GetPointBitmap(false)))
                    out += '?';
                x += d.GetPointSize() + d.GetDigitSpacing();
            }
        }
        return out;
    }

    TGDIplusKV7SegDisp d;
};

} // namespace

TEST(TGDIplusKV7SegDisp, FormatStringsFollowPositionsAndDecimals)
{
    const struct {
        int digits, precision;
        const char *format;
    } cases[] = {{4, 1, "000.0;00.0"}, {4, 0, "0000;000"}, {3, 5, "0.00;.00"}, {1, 0, "0"}};
    for (const auto &c : cases) {
        TGDIplusKV7SegDisp d;
        d.SetFNumDigits(c.digits);
        d.SetPrecision(c.precision);
        EXPECT_EQ(d.GetFormatString(), c.format) << c.digits << " " << c.precision;
    }
}

TEST(TGDIplusKV7SegDisp, ShowsPositiveNegativeAndFractionalValues)
{
    ShownDisplay t;
    const struct {
        double value;
        const char *shown;
    } cases[] = {
        {5.3, "  5.3"},
        {-12.3, "-12.3"},
        // The minus stands just before the units zero, so -0.5 never reads as -5.
        {-0.5, " -0.5"},
        {0.0, "  0.0"},
        {987.6, "987.6"},
    };
    for (const auto &c : cases) {
        t.d.SetDispVal(c.value);
        EXPECT_EQ(t.Shown(), c.shown) << c.value;
    }
}

TEST(TGDIplusKV7SegDisp, OverRangeShowsDashesUntilAValueInsideArrivesEvenTheMaximum)
{
    ShownDisplay t;
    t.d.SetDispVal(5.3);
    t.d.SetDispVal(1500);
    EXPECT_EQ(t.Shown(), "---.-");
    EXPECT_FALSE(t.d.GetShowDisplayValue());
    EXPECT_DOUBLE_EQ(t.d.GetDisplayValue(), 999);
    // The stored value is the maximum, so the maximum itself must still show.
    t.d.SetDispVal(999);
    EXPECT_TRUE(t.d.GetShowDisplayValue());
    EXPECT_EQ(t.Shown(), "999.0");
    // With a negative value the sign takes the first position: a dash too.
    t.d.SetDispVal(-5000);
    EXPECT_EQ(t.Shown(), "----");
    t.d.SetDispVal(kNaN); // no reading: nothing changes
    EXPECT_EQ(t.Shown(), "----");
}

TEST(TGDIplusKV7SegDisp, DigitsTakeTheBandColourAndKeepItWithoutBounds)
{
    ShownDisplay t;
    t.d.SetFRange1(100);
    t.d.SetFRange2(200);
    t.d.SetFRange3(300);
    const struct {
        double value;
        TColor colour;
    } bands[] = {{50, 0x00FF00}, {100, 0x00FFFF}, {250, 0x0000FF}, {400, 0x0000FF}};
    for (const auto &b : bands) {
        t.d.SetDispVal(b.value);
        EXPECT_EQ(t.d.GetLitColor(), b.colour) << b.value;
    }
    t.d.SetColor4(0xFF00FF);
    EXPECT_EQ(t.d.GetLitColor(), 0xFF00FFu);
    // A lit segment of the character bitmaps carries the lit colour.
    const QImage &eight = t.d.GetCharacterBitmap(8)->Image();
    EXPECT_EQ(eight.pixelColor(eight.width() / 2, eight.height() / 2), QColor(255, 0, 255));
    t.d.SetFRange2(-999); // all bounds at the minimum: the colour stays
    t.d.SetFRange3(-999);
    t.d.SetFRange1(-999);
    EXPECT_DOUBLE_EQ(t.d.GetRange2(), -999);
    t.d.SetDispVal(10);
    EXPECT_EQ(t.d.GetLitColor(), 0xFF00FFu);
}

TEST(TGDIplusKV7SegDisp, RangeLimitsFollowThePositions)
{
    TGDIplusKV7SegDisp d;
    d.SetFNumDigits(4);
    d.SetMaxValue(1e9);
    EXPECT_DOUBLE_EQ(d.GetMaxValue(), 9999.99);
    d.SetMinValue(-1e9);
    EXPECT_DOUBLE_EQ(d.GetMinValue(), -999.99);
    d.SetMinValue(0);
    d.SetMaxValue(8);
    d.SetMaxValue(-3); // to or below the minimum: the minimum moves down by the old span
    EXPECT_DOUBLE_EQ(d.GetMinValue(), -11);
    d.SetMaxValue(kNaN);
    EXPECT_DOUBLE_EQ(d.GetMaxValue(), -3);
}

TEST(TGDIplusKV7SegDisp, ALabelGrowsTheControlAndKeepsTheDisplayArea)
{
    ShownDisplay t;
    TFont font;
    font.SetHeight(12);
    t.d.SetLblValFont(font);
    const int w = t.d.GetDispWidth(), h = t.d.GetDispHeight(), height = t.d.height();
    t.d.SetDisplayLabel("Speed");
    EXPECT_GT(t.d.height(), height);
    EXPECT_EQ(t.d.GetDispWidth(), w);
    EXPECT_EQ(t.d.GetDispHeight(), h);
    // The tab's middle is painted in the tab colour, inside the window.
    const QImage &image = t.d.GetOffscreenBitmap()->Image();
    EXPECT_EQ(image.pixelColor(30, t.d.GetGripSize() + 3), ToQColor(clBtnFace));
    t.d.SetDisplayLabel("");
    EXPECT_EQ(t.d.GetDispHeight(), h);
    EXPECT_EQ(t.d.height(), height);
}

TEST(TGDIplusKV7SegDisp, ALongLabelShrinksItsFontToAtLeastOnePixel)
{
    ShownDisplay t;
    t.d.SetDisplayLabel(std::string(200, 'W'));
    for (int i = 0; i < 50; ++i)
        t.d.DrawMainGauge();
    EXPECT_GE(std::abs(t.d.GetLabelFont().GetHeight()), 1);
    EXPECT_GT(t.d.GetLabelFontRatio(), 0);
}

TEST(TGDIplusKV7SegDisp, DotMatrixStyleLightsTheDotsOfEachCharacter)
{
    ShownDisplay t;
    t.d.SetDisplayStyle(dtMatrix);
    t.d.InitializeBitmaps(); // the second build uses the first one's dot size
    t.d.SetDispVal(-12.3);
    EXPECT_EQ(t.Shown(), "-12.3");
}

// ---- Label LED ----

namespace {

QColor Centre(const TGDIplusKVLabelLED &lamp)
{
    const QImage &image = lamp.GetOffscreenBitmap()->Image();
    return image.pixelColor(image.width() / 2, image.height() - lamp.GetGripSize() - lamp.GetLEDHeight() / 2);
}

bool Near(const QColor &c, TColor expected, int tolerance = 40)
{
    const QColor e = ToQColor(expected);
    return std::abs(c.red() - e.red()) <= tolerance && std::abs(c.green() - e.green()) <= tolerance &&
           std::abs(c.blue() - e.blue()) <= tolerance;
}

} // namespace

TEST(TGDIplusKVLabelLED, ValuesPickTheStateByTheBounds)
{
    TGDIplusKVLabelLED lamp;
    const struct {
        double value;
        TLEDState state;
    } cases[] = {{4999.9, LEDOFF}, {5000, LEDON}, {9999, LEDON}, {10000, LEDDANGER}, {-5, LEDOFF}};
    for (const auto &c : cases) {
        lamp.SetDisplayValue(c.value);
        EXPECT_EQ(lamp.GetCurrentState(), c.state) << c.value;
    }
    lamp.SetFRange1(20000); // above Range2: Range2 and Range3 reset to the minimum
    EXPECT_DOUBLE_EQ(lamp.GetRange2(), 0);
    lamp.SetDisplayValue(30000);
    EXPECT_EQ(lamp.GetCurrentState(), LEDDANGER);
    lamp.SetLedState(LEDON);
    lamp.SetDisplayValue(30000); // the same value twice does nothing
    EXPECT_EQ(lamp.GetCurrentState(), LEDON);
    lamp.SetDisplayValue(kNaN);
    EXPECT_EQ(lamp.GetCurrentState(), LEDON);
    lamp.SetLedState(17);
    EXPECT_EQ(lamp.GetLitColor(), lamp.GetColor4());
}

TEST(TGDIplusKVLabelLED, TheLampLightsInTheStateColourInTwoShapes)
{
    for (TGaugeShape shape : {gshapeCircle, gshapeDiamond}) {
        TGDIplusKVLabelLED lamp;
        lamp.resize(80, 80);
        lamp.SetGaugeShape(shape);
        lamp.SetLedState(LEDOFF);
        EXPECT_TRUE(Near(Centre(lamp), 0x008000)) << shape;
        lamp.SetLedState(LEDON);
        EXPECT_TRUE(Near(Centre(lamp), 0x00FF00)) << shape;
        lamp.SetLedState(LEDDANGER);
        EXPECT_TRUE(Near(Centre(lamp), 0x0000FF)) << shape;
        // The window is the lamp: a corner of the lamp rectangle is outside it.
        const int g = lamp.GetGripSize();
        EXPECT_FALSE(lamp.mask().contains(QPoint(g + 2, g + 2))) << shape;
        EXPECT_TRUE(lamp.mask().contains(QPoint(40, 40))) << shape;
    }
}

// A panel refreshing many lamps sets DeferRedraw: the state follows the value
// at once, the lamp repaints when the value next arrives without it.
TEST(TGDIplusKVLabelLED, DeferRedrawHoldsTheRepaintUntilTheNextValue)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(80, 80);
    lamp.SetGaugeShape(gshapeCircle);
    lamp.SetDisplayValue(1000); // off
    ASSERT_TRUE(Near(Centre(lamp), 0x008000));

    lamp.DeferRedraw = true;
    lamp.SetDisplayValue(6000);
    EXPECT_EQ(lamp.GetCurrentState(), LEDON);
    EXPECT_TRUE(Near(Centre(lamp), 0x008000)) << "repainted while deferred";
    lamp.SetDisplayValue(6000);
    EXPECT_TRUE(Near(Centre(lamp), 0x008000)) << "repainted while deferred";

    lamp.DeferRedraw = false;
    lamp.SetDisplayValue(6000); // the same value: only the held repaint
    EXPECT_TRUE(Near(Centre(lamp), 0x00FF00));

    // Settings still repaint at once, deferred or not.
    lamp.DeferRedraw = true;
    lamp.SetColor2(0xFF0000);
    EXPECT_TRUE(Near(Centre(lamp), 0xFF0000));
}

TEST(TGDIplusKVLabelLED, ALabelAddsATabAndKeepsTheLampSize)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(90, 90);
    lamp.SetGaugeShape(gshapeCircle);
    TFont font; // a font in proportion to the lamp keeps its height from paint to paint
    font.SetHeight(12);
    lamp.SetLblValFont(font);
    const int w = lamp.GetLEDWidth(), h = lamp.GetLEDHeight(), height = lamp.height();
    lamp.SetLedLabel("Brake");
    EXPECT_GT(lamp.height(), height);
    EXPECT_EQ(lamp.GetLEDWidth(), w);
    EXPECT_EQ(lamp.GetLEDHeight(), h);
    // With a label and a round lamp the whole lamp rectangle is window, in the tab colour.
    const int g = lamp.GetGripSize();
    EXPECT_TRUE(lamp.mask().contains(QPoint(g + 2, lamp.height() - g - 2)));
    EXPECT_EQ(lamp.GetOffscreenBitmap()->Image().pixelColor(g + 2, lamp.height() - g - 2), ToQColor(clBtnFace));
    lamp.SetLedLabel("");
    EXPECT_EQ(lamp.height(), height);
    EXPECT_EQ(lamp.GetLEDHeight(), h);
}

TEST(TGDIplusKVLabelLED, BorderSizeOutsideItsRangeIsIgnoredAndZeroStillFramesOnePixel)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(60, 60);
    for (double bad : {-0.1, 0.5, 3.0, kNaN})
        lamp.SetBorderSize(bad);
    EXPECT_DOUBLE_EQ(lamp.GetBorderSize(), 0.1);
    lamp.SetBorderSize(0);
    EXPECT_DOUBLE_EQ(lamp.GetBorderPixels(), 1.0);
}

// The panel gives a new display its default title font, white, and the tab
// is button-face grey: the label used to be written white on grey, unseen.
TEST(TGDIplusKV7SegDisp, AWhiteLabelOnTheGreyTabIsWrittenDark)
{
    ShownDisplay t;
    TFont white;
    white.SetName("Times New Roman");
    white.SetColor(0xFFFFFF);
    white.SetHeight(18);
    t.d.SetLabelFont(white);
    t.d.SetDisplayLabel("HP");
    t.d.SetDispVal(5.3);
    const QImage &image = t.d.GetOffscreenBitmap()->Image();
    // Above the display's frame, around the middle where the label stands.
    const int tabBottom = t.d.GetDigitRect().Top - static_cast<int>(t.d.GetBorderPixels()) - 2;
    ASSERT_GT(tabBottom, t.d.GetGripSize() + 4);
    int dark = 0;
    for (int y = t.d.GetGripSize() + 1; y < tabBottom; ++y)
        for (int x = t.d.width() / 2 - 20; x < t.d.width() / 2 + 20; ++x)
            dark += image.pixelColor(x, y).lightness() < 80;
    EXPECT_GT(dark, 10) << "the label's strokes stand out from the tab";
    hxrtest::SavePng(image, QStringLiteral("seven-segment-label.png"));
}
