/*
 * The constructor turns one pixel height into stroke thickness, segment lengths and slant, then
 * rasterises ten digits, a minus and a point into bitmaps that the draw methods only copy. The
 * bitmaps share one height, so characters drawn at the same y line up. Digits and points move x
 * left before copying, so a readout is laid out from its right edge, last character first.
 * MeasureText adds up the same bitmap widths.
 */
#include "controls/gauges/SingleDigit.h"

#include <algorithm>
#include <cmath>

#include "platform/vcl/SysUtils.h"

namespace {

// A bitmap of the given size filled with the background colour (brush and
// pen, pen width 1). Nothing is painted when a side is 0.
void Prepare(TBitmap &bitmap, int width, int height, TColor background)
{
    bitmap.SetSize(std::max(0, width), std::max(0, height));
    if (bitmap.Empty())
        return;
    TCanvas &c = bitmap.Canvas();
    // Brush and pen keep the background colour afterwards, so callers set their own before drawing
    // a glyph.
    c.Brush.Color = background;
    c.Brush.Style = bsSolid;
    c.Pen.Color = background;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Pen.Mode = pmCopy;
    c.Rectangle(0, 0, bitmap.Width(), bitmap.Height());
}

void Line(TCanvas &c, const SingleDigit::Segment &s)
{
    c.MoveTo(s.x1, s.y1);
    c.LineTo(s.x2, s.y2);
}

} // namespace

SingleDigit::SingleDigit(int height, TColor background, TColor foreground)
{
    // Worked example: height 112 gives t = 8, D = 83, L = 17, W = 22, A = 3, B = 1, G = 0, a digit
    // width of 62 and a margin of 14.
    const int H = std::max(0, height);
    const double s = std::sin(10.0 * M_PI / 180.0); // slant of the italic digits
    const int t = H / 14;
    const int D = (13 * H) / 16 - t;
    const int L = (D - 6 * t) / 2;
    const int W = (4 * L) / 3;
    const int A = static_cast<int>(2 * L * s + 0.5) / 2;
    const int B = static_cast<int>(2 * t * s + 0.5) / 2;
    // G is the gap beside a digit. The slant already takes up room, so it is deducted, and G stops
    // at 0: above, W / 6 = 3 is less than A + B = 4.
    int G = W / 6;
    if (A + B > G)
        G = 0;
    else
        G -= A + B;
    Thickness = t;
    DigitHeight = D;
    Margin = (H - D) / 2;
    DigitWidth = 2 * (A + B) + W + 4 * t + G;
    // The thinnest pen still draws a pixel: with a thickness of 0 the right
    // segments stand at x = W, one column beyond the width above, and were
    // cut off (a "4" came out as a stray mark).
    if (t == 0 && W > 0)
        ++DigitWidth;

    // The x positions step left going down the digit, which makes the slant. For height 112, xa =
    // 24, xb = 54, xc = 49, xd = 38, xe = 11 and xg = 20.
    const int xa = 2 * (t + A + B) + G;
    const int xb = xa + W + t;
    const int xc = xb - A - 2 * B;
    const int xd = xc - A - t;
    const int xe = xc - W - 2 * t;
    const int xg = t + xe + B;
    m_segments = {{
        {xa, t, xa + W, t},                              // a
        {xb, 2 * t, xb - A, 2 * t + L},                  // b
        {xc, 4 * t + L, xc - A, 4 * t + 2 * L},          // c
        {xd, 5 * t + 2 * L, xd - W, 5 * t + 2 * L},      // d
        {xd - W - t, 4 * t + 2 * L, xe, 4 * t + L},      // e
        {xb - A - W - 2 * t, 2 * t + L, xb - W - 2 * t, 2 * t}, // f
        {xg, 3 * t + L, xg + W, 3 * t + L},              // g
    }};

    for (size_t digit = 0; digit < DigitBitmaps.size(); ++digit) {
        TBitmap &b = DigitBitmaps[digit];
        Prepare(b, DigitWidth, D, background);
        if (b.Empty())
            continue;
        TCanvas &c = b.Canvas();
        c.Pen.Width = t;
        c.Pen.Color = foreground;
        c.Pen.Mode = pmCopy;
        // Bit n selects m_segments[n], so the array order must match the masks: 0x66 for a 4 draws
        // b, c, f and g.
        for (size_t seg = 0; seg < m_segments.size(); ++seg)
            if (kSegmentMasks[digit] & (1u << seg))
                Line(c, m_segments[seg]);
    }

    Prepare(MinusBitmap, (3 * W) / 4 + 2 * t, D, background);
    if (!MinusBitmap.Empty()) {
        TCanvas &c = MinusBitmap.Canvas();
        c.Pen.Width = t;
        c.Pen.Color = foreground;
        // Same y as segment g, so the minus is level with the middle bar of the digits.
        Line(c, {t, 3 * t + L, MinusBitmap.Width() - t, 3 * t + L});
    }

    Prepare(PointBitmap, 2 * t, D, background);
    if (!PointBitmap.Empty()) {
        TCanvas &c = PointBitmap.Canvas();
        c.Brush.Color = foreground;
        c.Pen.Color = foreground;
        // The point is centred on the height of segment d. With t = 8, y is 74 and the box is (4,
        // 70, 13, 79).
        const int y = 5 * t + 2 * L;
        if (t > 1) {
            m_pointBox = Rect(t / 2, y - t / 2, (3 * t) / 2 + 1, y + t / 2 + 1);
            c.Ellipse(m_pointBox.Left, m_pointBox.Top, m_pointBox.Right, m_pointBox.Bottom);
        } else {
            c.SetPixel(t, y, foreground);
        }
    }
}

char SingleDigit::DecimalSeparator()
{
    return kDecimalSeparator;
}

void SingleDigit::DrawMinus(TCanvas &canvas, int x, int y) const
{
    canvas.Draw(x, y, MinusBitmap.Image());
}

void SingleDigit::DrawDigit(TCanvas &canvas, int &x, int y, int digit) const
{
    // An invalid digit leaves x where it was, so it takes no room.
    if (digit < 0 || digit > 9)
        return;
    const TBitmap &b = DigitBitmaps[static_cast<size_t>(digit)];
    x -= b.Width();
    canvas.Draw(x, y, b.Image());
}

void SingleDigit::DrawPoint(TCanvas &canvas, int &x, int y) const
{
    x -= PointBitmap.Width();
    canvas.Draw(x, y, PointBitmap.Image());
}

int SingleDigit::MeasureText(const std::string &text, bool negative) const
{
    int width = 2 * Margin;
    if (negative)
        width += MinusBitmap.Width();
    const char separator = DecimalSeparator();
    for (char ch : text) {
        // All digit bitmaps have the same width, so the first stands for any. A '-' in the text
        // adds nothing; only `negative` reserves its room.
        if (ch >= '0' && ch <= '9')
            width += DigitBitmaps[0].Width();
        else if (ch == separator)
            width += PointBitmap.Width();
    }
    return width;
}
