/*
 * Stateless helpers for painting gauges: gradient fills, bevels, colour mixing, and point and line
 * geometry. Both gradient directions share FillBands, which works out colours and offsets along
 * one axis and lets a callback turn each offset pair into a rectangle. The colour functions
 * resolve their inputs with ColorToRGB before splitting them into channels. ClosestPointOnLine
 * combines DistancePointToLine for the length of the step with IsPointBelowLine for its direction.
 */
#include "controls/gauges/DrawingUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int Component(float v)
{
    // The mask wraps instead of clamping, so 256 would become 0. Gradient colours stay between
    // their two end colours and never get that far.
    return static_cast<int>(std::trunc(v)) & 0xFF;
}

// Shared by both directions: `length` is the width (horizontal) or height
// (vertical). The bands are filled through one painter: a painter begun
// for each band would cost more than the band's pixels.
template <class BandFn> void FillBands(TCanvas &canvas, int length, TColor from, TColor to, BandFn band)
{
    const TColor a = ColorToRGB(from), b = ColorToRGB(to);
    const int r1 = GetRValue(a), g1 = GetGValue(a), b1 = GetBValue(a);
    const int r2 = GetRValue(b), g2 = GetGValue(b), b2 = GetBValue(b);
    // One band per step of the channel that changes most. Equal colours would give 0 and a
    // division by zero below, so they get a single band.
    int n = std::max({std::abs(r2 - r1), std::abs(g2 - g1), std::abs(b2 - b1)});
    if (n == 0)
        n = 1;
    const float s = static_cast<float>(length) / static_cast<float>(n);
    const float dr = static_cast<float>(r2 - r1) / static_cast<float>(n);
    const float dg = static_cast<float>(g2 - g1) / static_cast<float>(n);
    const float db = static_cast<float>(b2 - b1) / static_cast<float>(n);
    std::vector<TCanvas::ColourBand> bands;
    bands.reserve(static_cast<size_t>(n));
    // The loop stops one step short of the end colour: from black to white the last band is 254,
    // not 255.
    for (int i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const TColor colour = RGBColor(Component(r1 + fi * dr + 0.5f), Component(g1 + fi * dg + 0.5f),
                                       Component(b1 + fi * db + 0.5f));
        // A band's end uses the same rounding as the next band's start, so bands meet without gaps
        // or overlaps. When there are more bands than pixels some are empty: for length 100 and n
        // = 255 the first runs 0 .. 0 and the second 0 .. 1.
        const int start = static_cast<int>(std::trunc(fi * s + 0.5f));
        const int end = static_cast<int>(std::trunc((fi + 1.0f) * s + 0.5f));
        bands.push_back({band(start, end), colour});
    }
    canvas.FillBands(bands);
}

} // namespace

void FillGradientHorizontal(TCanvas &canvas, TRect rect, TColor from, TColor to)
{
    FillBands(canvas, rect.Width(), from, to,
              [&](int start, int end) { return Rect(rect.Left + start, rect.Top, rect.Left + end, rect.Bottom); });
}

void FillGradientVertical(TCanvas &canvas, TRect rect, TColor from, TColor to)
{
    FillBands(canvas, rect.Height(), from, to,
              [&](int start, int end) { return Rect(rect.Left, rect.Top + start, rect.Right, rect.Top + end); });
}

void DrawBevel(TCanvas &canvas, int left, int top, int right, int bottom, TColor shadow, TColor highlight)
{
    canvas.Pen.Color = shadow;
    canvas.MoveTo(left, bottom - 1);
    canvas.LineTo(right - 1, bottom - 1);
    canvas.LineTo(right - 1, top);
    // The highlight is drawn second and so wins the bottom-left pixel, where both strokes begin.
    canvas.Pen.Color = highlight;
    canvas.MoveTo(left, bottom - 1);
    canvas.LineTo(left, top);
    canvas.LineTo(right, top);
}

// Moves each channel the fraction |f| of its way to white for f >= 0, or to black below: 100
// becomes 177 at 0.5 and 50 at -0.5. Fractions beyond 1 are clamped to the channel's limits.
TColor AdjustColorBrightness(TColor color, float f)
{
    const TColor c = ColorToRGB(color);
    const float a = std::fabs(f);
    const int target = f >= 0 ? 255 : 0;
    auto adjust = [&](int x) {
        const float v = static_cast<float>(x) + a * static_cast<float>(target - x);
        return std::clamp(static_cast<int>(std::trunc(v)), 0, 255);
    };
    return RGBColor(adjust(GetRValue(c)), adjust(GetGValue(c)), adjust(GetBValue(c)));
}

// t = 0 gives a and t = 1 gives b. Keep t within that range, because channels wrap here rather
// than clamp: from 0 to 200 at t = 1.5 the result is 300 & 0xFF = 44.
TColor InterpolateColor(TColor a, TColor b, float t)
{
    const TColor ca = ColorToRGB(a), cb = ColorToRGB(b);
    auto mix = [&](int x, int y) {
        const float v = static_cast<float>(x) + static_cast<float>(y - x) * t + 0.5f;
        return static_cast<int>(std::trunc(v)) & 0xFF;
    };
    return RGBColor(mix(GetRValue(ca), GetRValue(cb)), mix(GetGValue(ca), GetGValue(cb)),
                    mix(GetBValue(ca), GetBValue(cb)));
}

TColor BlendColors(TColor a, TColor b, float t)
{
    return InterpolateColor(a, b, t);
}

// A negative n shrinks the rectangle.
TRect InflateRectBy(TRect rect, int n)
{
    return Rect(rect.Left - n, rect.Top - n, rect.Right + n, rect.Bottom + n);
}

bool PointInRect(int x, int y, int left, int top, int right, int bottom)
{
    // The right and bottom edges are excluded, so a point on the border of two adjoining
    // rectangles belongs to just one.
    return left <= x && x < right && top <= y && y < bottom;
}

double PointDistance(float x1, float y1, float x2, float y2)
{
    const double dx = static_cast<double>(x1) - x2, dy = static_cast<double>(y1) - y2;
    return std::sqrt(dx * dx + dy * dy);
}

// The line's ends are the first and last pairs, with the point between them; IsPointBelowLine
// takes the point first. The line counts as endless, not as a segment.
double DistancePointToLine(double x1, double y1, double px, double py, double x2, double y2)
{
    const auto fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const auto fpx = static_cast<float>(px), fpy = static_cast<float>(py);
    const auto fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    const double a = PointDistance(fx1, fy1, fpx, fpy);
    const double b = PointDistance(fpx, fpy, fx2, fy2);
    const double c = PointDistance(fx2, fy2, fx1, fy1);
    const double a2 = a * a, b2 = b * b, c2 = c * c;
    // Heron's formula: s is 16 times the squared area of the triangle, so its height over side c
    // is sqrt(s) / (2c). Sides 3, 4 and 5 give s = 576 and a distance of 24 / 10 = 2.4.
    const double s = 2 * a2 * b2 + 2 * a2 * c2 + 2 * b2 * c2 - a2 * a2 - b2 * b2 - c2 * c2;
    if (std::fabs(s) <= 1e-16 || std::fabs(c) <= 1e-12)
        return 0.0;
    // Rounding can leave a tiny negative s for a point on the line.
    return s < 0 ? 0.0 : std::sqrt(s) / (2 * c);
}

bool IsPointBelowLine(double px, double py, double x1, double y1, double x2, double y2)
{
    // True when the line's y at px is greater than py, so "below" means a smaller y. The line must
    // not be vertical, as the slope would divide by zero.
    const double m = (y1 - y2) / (x1 - x2);
    return m * px + (y1 - x1 * m) > py;
}

QPointF ClosestPointOnLine(double x1, double y1, double px, double py, double x2, double y2)
{
    // Vertical and horizontal lines are answered first, because they would make m or k a division
    // by zero.
    if (x1 == x2)
        return QPointF(x1, py);
    if (y1 == y2)
        return QPointF(px, y1);
    const double d = DistancePointToLine(x1, y1, px, py, x2, y2);
    const double m = (y1 - y2) / (x1 - x2);
    const double k = -1.0 / m;
    // u is the horizontal part of a step of length d along the perpendicular, whose slope is k.
    // For the line (0,0)-(10,10) and the point (5,1), d is about 2.83 and u is 2. The point is
    // below and m > 0, so u turns to -2 and the result is (3,3).
    double u = d / std::sqrt(k * k + 1.0);
    const bool below = IsPointBelowLine(px, py, x1, y1, x2, y2);
    if ((below && m > 0) || (!below && m < 0))
        u = -u;
    return QPointF(px + u, py + u * k);
}

std::string RemoveAmpersands(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '&')
            out += c;
    return out;
}

int RoundToInt(float x)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Adding 0.5 to a negative number
    // before truncating would give -2 instead. The result must fit an int.
    return x >= 0 ? static_cast<int>(std::trunc(x + 0.5f)) : static_cast<int>(std::trunc(x - 0.5f));
}
