#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLocale>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/SingleDigit.h"

namespace {

constexpr TColor kBack = 0x000000;
constexpr TColor kFore = 0xC0C0C0;

// A readout of pixel height `pixels` (Height 1 at that scale) over a range.
struct Readout {
    explicit Readout(int pixels, double minimum = 0.0, double maximum = 99.9)
    {
        d.OnChange = [this](QObject *sender) {
            ++changes;
            lastSender = sender;
        };
        d.SetScale(pixels);
        d.SetHeight(1.0);
        d.SetMinValue(minimum);
        d.SetMaxValue(maximum);
        d.Rebuild();
        changes = 0;
    }
    TColor Pixel(int x, int y) const { return FromQColor(d.GetReadoutBitmap().Image().pixelColor(x, y)); }

    DigitalDisp d;
    int changes = 0;
    QObject *lastSender = nullptr;
};

} // namespace

TEST(SingleDigit, GeometryOfAHundredPixelReadout)
{
    const SingleDigit digit(100, kBack, kFore);
    EXPECT_EQ(digit.GetThickness(), 7);
    EXPECT_EQ(digit.GetDigitHeight(), 74);
    EXPECT_EQ(digit.GetMargin(), 13);
    EXPECT_EQ(digit.GetDigitWidth(), 57);
    EXPECT_EQ(digit.GetMinusWidth(), 29);
    EXPECT_EQ(digit.GetPointWidth(), 14);
    EXPECT_EQ(digit.GetPointBox(), Rect(3, 64, 11, 71));

    const std::vector<SingleDigit::Segment> expected = {
        {22, 7, 43, 7},   // a
        {50, 14, 47, 30}, // b
        {45, 44, 42, 60}, // c
        {35, 67, 14, 67}, // d
        {7, 60, 10, 44},  // e
        {12, 30, 15, 14}, // f
        {18, 37, 39, 37}, // g
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(digit.GetSegments()[i], expected[i]) << "segment " << char('a' + i);
}

// Below 14 pixels the segments are drawn with the thinnest pen, and the
// right ones (b, c) stand one column past the rest: they used to fall
// outside the digit's bitmap, so that a small readout showed stray marks.
TEST(SingleDigit, ThinDigitsKeepTheirRightSegments)
{
    for (int height : {9, 13}) {
        SCOPED_TRACE(height);
        const SingleDigit digit(height, kBack, kFore);
        ASSERT_EQ(digit.GetThickness(), 0);
        const QImage &one = digit.GetDigitBitmap(1).Image();
        int lit = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                lit += FromQColor(one.pixelColor(x, y)) == kFore;
        EXPECT_GE(lit, digit.GetDigitHeight() - 2) << "a 1 is its two right segments";
        const SingleDigit::Segment &b = digit.GetSegments()[1];
        EXPECT_LT(std::max(b.x1, b.x2), one.width());
    }
}

TEST(SingleDigit, DigitsLightExactlyTheirSegments)
{
    const SingleDigit digit(100, kBack, kFore);
    // Middle points of segments a (top) and g (middle).
    const auto lit = [&](int d, int x, int y) {
        return FromQColor(digit.GetDigitBitmap(d).Image().pixelColor(x, y)) == kFore;
    };
    EXPECT_TRUE(lit(8, 32, 7));
    EXPECT_TRUE(lit(8, 28, 37));
    EXPECT_FALSE(lit(1, 32, 7));
    EXPECT_FALSE(lit(0, 28, 37));
    EXPECT_TRUE(lit(7, 32, 7));
    EXPECT_FALSE(lit(7, 28, 37));
}

TEST(SingleDigit, ThinReadoutsUseTheThinnestPenAndAPixelPoint)
{
    const SingleDigit thin(13, kBack, kFore);
    EXPECT_EQ(thin.GetThickness(), 0);
    EXPECT_EQ(thin.GetPointWidth(), 0);
    EXPECT_EQ(thin.GetPointBox(), TRect{});

    const SingleDigit empty(0, kBack, kFore);
    EXPECT_EQ(empty.GetDigitHeight(), 0);
    EXPECT_EQ(empty.GetDigitWidth(), 0);
    EXPECT_TRUE(empty.GetDigitBitmap(8).Empty());
    EXPECT_EQ(empty.MeasureText("88.8", true), 0);
}

TEST(SingleDigit, OnlyDigitsAndTheDecimalSeparatorTakeRoom)
{
    const SingleDigit digit(100, kBack, kFore);
    EXPECT_EQ(digit.MeasureText("99.9", false), 2 * 13 + 3 * 57 + 14);
    EXPECT_EQ(digit.MeasureText("9,999.9", false), 2 * 13 + 5 * 57 + 14);
    EXPECT_EQ(digit.MeasureText("5.0", true), 2 * 13 + 29 + 2 * 57 + 14);
    EXPECT_EQ(digit.MeasureText("rpm", false), 2 * 13);
}

TEST(DigitalDisp, InitialFormatAndRangeGiveAReadoutOf211Pixels)
{
    Readout r(100);
    EXPECT_EQ(r.d.GetPixelHeight(), 100);
    EXPECT_EQ(r.d.GetPixelWidth(), 211);
    EXPECT_EQ(r.d.GetReadoutBitmap().Width(), 211);
    EXPECT_EQ(r.d.GetReadoutBitmap().Height(), 100);
    EXPECT_TRUE(r.d.IsBuilt());
    EXPECT_EQ(r.d.GetBorderWidth(), 7);
}

TEST(DigitalDisp, ValuesOutsideTheRangeShowTheNearestBound)
{
    Readout r(40);
    r.d.SetValue(150);
    EXPECT_DOUBLE_EQ(r.d.GetValue(), 99.9);
    r.d.SetValue(-3);
    EXPECT_DOUBLE_EQ(r.d.GetValue(), 0.0);
    r.d.SetValue(12.5);
    EXPECT_DOUBLE_EQ(r.d.GetValue(), 12.5);
    EXPECT_EQ(r.changes, 0); // values never fire the change event
}

TEST(DigitalDisp, ANegativeMinimumReservesTheSignDrawnOnlyWhileNegative)
{
    Readout r(100, -5, 5);
    // "5.0" for both bounds: sign, two digits, point and the margins.
    EXPECT_EQ(r.d.GetPixelWidth(), 2 * 13 + 29 + 2 * 57 + 14);
    // The minus line runs from (7, 37) to (22, 37) of its bitmap, which stands at (13, 13).
    r.d.SetValue(-3);
    EXPECT_EQ(r.Pixel(13 + 14, 13 + 37), kFore);
    r.d.SetValue(3);
    EXPECT_EQ(r.Pixel(13 + 14, 13 + 37), kBack);
}

TEST(DigitalDisp, DigitsAreRightAlignedWithThePointBetween)
{
    Readout r(100);
    r.d.SetValue(12.5);
    const int right = 211 - 13;
    // "12.5" from the right: 5, point, 2, 1.
    const int five = right - 57, point = five - 14, two = point - 57;
    EXPECT_EQ(r.Pixel(five + 32, 13 + 7), kFore);  // segment a of 5
    EXPECT_EQ(r.Pixel(point + 7, 13 + 67), kFore); // the point
    EXPECT_EQ(r.Pixel(two + 28, 13 + 37), kFore);  // segment g of 2
}

TEST(DigitalDisp, DecimalCommaLocaleStillDrawsThePoint)
{
    // The readout used to compare the formatted text with the locale's
    // separator, so a decimal-comma locale lost the point and its room.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Readout r(100);
    r.d.SetValue(12.5);
    QLocale::setDefault(saved);
    EXPECT_EQ(r.d.GetPixelWidth(), 211);
    const int point = 211 - 13 - 57 - 14;
    EXPECT_EQ(r.Pixel(point + 7, 13 + 67), kFore);
}

TEST(DigitalDisp, GeometrySettersChangeThePixelHeightAtOnceButTheBitmapOnlyOnRebuild)
{
    Readout r(50);
    r.d.SetHeight(2.0);
    EXPECT_EQ(r.d.GetPixelHeight(), 100);
    EXPECT_EQ(r.d.GetReadoutBitmap().Height(), 50);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.lastSender, &r.d);
    r.d.SetHeight(2.0); // unchanged: no event
    r.d.SetScale(50.0);
    EXPECT_EQ(r.changes, 1);
    r.d.Rebuild();
    EXPECT_EQ(r.d.GetReadoutBitmap().Height(), 100);
    EXPECT_EQ(r.d.GetPixelWidth(), 211);

    r.d.SetColorDigit(0x00FF00);
    r.d.SetFormatString("#0.00");
    r.d.SetMaxValue(50);
    r.d.SetMinValue(1);
    EXPECT_EQ(r.changes, 5);
}

TEST(DigitalDisp, AZeroHeightReadoutBuildsEmptyAndDrawsNothing)
{
    DigitalDisp d;
    d.SetValue(5); // not built yet: builds
    EXPECT_TRUE(d.IsBuilt());
    EXPECT_EQ(d.GetPixelHeight(), 20);
    Readout r(0);
    EXPECT_TRUE(r.d.GetReadoutBitmap().Empty());
    TBitmap target(10, 10);
    r.d.SetCenterX(5);
    r.d.SetCenterY(5);
    r.d.Draw(target.Canvas());
    r.d.SetValue(7);
    EXPECT_EQ(FromQColor(target.Image().pixelColor(5, 5)), clWhite);
}

TEST(DigitalDisp, DrawCentresTheBitmapOnTheCentrePoint)
{
    Readout r(20);
    TBitmap target(200, 100);
    r.d.SetCenterX(100);
    r.d.SetCenterY(50);
    r.d.Draw(target.Canvas());
    const int left = 100 - r.d.GetPixelWidth() / 2, top = 50 - r.d.GetPixelHeight() / 2;
    // The frame's corner is border colour; the pixel before it untouched.
    EXPECT_EQ(FromQColor(target.Image().pixelColor(left, top)), DigitalDisp::kDefaultColorBorder);
    EXPECT_EQ(FromQColor(target.Image().pixelColor(left - 1, top)), clWhite);
}
