/*
 * Draws and computes what the value gauges have in common. Fills go through FillPath, which turns
 * a GradientFill into a path-gradient brush; FillRectangle wraps a rectangle in a path for it, and
 * DrawBevelFrame lays two such rectangles over each other. DrawLabelTab carves the label strip off
 * the control and reports the area left. The font helpers keep a height as a ratio to the resize
 * area, so a caller must take the ratio with the same area it later multiplies by. The band
 * helpers work on plain bounds. Nothing here keeps state; results go back through return values
 * and reference arguments.
 */
#include "controls/gauges/GaugeParts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"

namespace GaugeParts {

namespace {

// Least difference in lightness (0 to 255) at which a label still reads on
// its tab.
constexpr int kLeastLabelContrast = 64;

} // namespace

using Gdiplus::REAL;

int Trunc(double x)
{
    // Written as a negated range test so that NaN enters the branch too and, failing both sign
    // tests, gives 0. The cast of an out-of-range double would be undefined: 5e12 gives
    // 1000000000, while 2.9 gives 2 and -2.9 gives -2.
    if (!(x > -1e9 && x < 1e9))
        return x > 0 ? 1000000000 : (x < 0 ? -1000000000 : 0);
    return static_cast<int>(x);
}

void FillPath(Gdiplus::Graphics &g, const Gdiplus::GraphicsPath &path, const GradientFill &fill)
{
    Gdiplus::PathGradientBrush brush(&path);
    brush.SetCenterColor(Gdiplus::ColorFromTColor(ColorToRGB(fill.centre)));
    const Gdiplus::Color s = Gdiplus::ColorFromTColor(ColorToRGB(fill.surround));
    // GDI+ takes the number of surround colours by pointer, so it needs a variable; one colour
    // serves the whole outline.
    int count = 1;
    brush.SetSurroundColors(&s, &count);
    if (fill.hasCentrePoint)
        brush.SetCenterPoint(Gdiplus::PointF(REAL(fill.centreX), REAL(fill.centreY)));
    if (fill.hasFocus)
        brush.SetFocusScales(REAL(fill.focusX), REAL(fill.focusY));
    if (fill.gamma)
        brush.SetGammaCorrection(true);
    g.FillPath(&brush, &path);
}

void FillRectangle(Gdiplus::Graphics &g, double x, double y, double w, double h, const GradientFill &fill)
{
    // The negated comparisons turn away NaN as well as zero and negative sizes.
    if (!(w > 0) || !(h > 0))
        return;
    Gdiplus::GraphicsPath path;
    path.AddRectangle(Gdiplus::RectF(REAL(x), REAL(y), REAL(w), REAL(h)));
    FillPath(g, path, fill);
}

void DrawBevelFrame(Gdiplus::Graphics &g, int x, int y, int w, int h, double b, TColor colour, int controlWidth,
                    int controlHeight, bool outerCentre)
{
    if (w <= 0 || h <= 0 || controlWidth <= 0 || controlHeight <= 0)
        return;
    GradientFill outer;
    outer.centre = colour;
    outer.surround = clBlack;
    outer.hasFocus = true;
    // The focus scale is the share of the rectangle that stays in the plain centre colour. With b
    // = 10 and a control 200 wide it is 1 - 11 / 200 = 0.945 here, and 1 - 20 / 200 = 0.9 for the
    // inner fill.
    outer.focusX = 1 - 0.55 * 2 * b / controlWidth;
    outer.focusY = 1 - 0.55 * 2 * b / controlHeight;
    if (outerCentre) {
        outer.hasCentrePoint = true;
        outer.centreX = Trunc(0.5 * w);
        outer.centreY = Trunc(0.5 * h);
    }
    FillRectangle(g, x, y, w, h, outer);
    const double k = 0.55 * b;
    GradientFill inner;
    inner.centre = clBlack;
    inner.surround = colour;
    inner.hasFocus = true;
    inner.focusX = 1 - 2 * b / controlWidth;
    inner.focusY = 1 - 2 * b / controlHeight;
    inner.hasCentrePoint = true;
    inner.centreX = Trunc(0.625 * w);
    inner.centreY = Trunc(0.625 * h);
    // The inner fill goes second, over the outer one, and leaves a rim of about k pixels of it
    // visible on each side.
    FillRectangle(g, Trunc(x + k), Trunc(y + k), Trunc(w - 2 * k), Trunc(h - 2 * k), inner);
}

GdiRegion DrawLabelTab(TCanvas &canvas, const TRect &R, const std::string &label, const TFont &font,
                       TDirOrientation orient, TColor tabColour, bool outline, TColor outlineColour, int controlWidth,
                       TRect &A)
{
    if (label.empty()) {
        A = R;
        return GdiRegion();
    }
    canvas.Font = font;
    const int t = canvas.TextHeight(label) + 2;
    const int tw = canvas.TextWidth(label);
    // The corner diameter follows the tab height but stops at 30, so large labels keep modest
    // corners. A text height of 18 gives t = 20, r = 20 and h = 10.
    const int r = std::min(30, t);
    const double h = r / 2.0;
    std::vector<QPoint> poly;
    GdiRegion e1, e2;
    int textY = 0;
    if (orient == loTop) {
        // The display area starts one pixel below the tab's t rows: with R.Top = 10 and t = 20 the
        // text sits at 11 and the area begins at 31.
        A = Rect(R.Left + 1, R.Top + t + 1, R.Right - 1, R.Bottom);
        textY = R.Top + 1;
        poly = {{A.Left, A.Top},
                {A.Left, Trunc(R.Top + h)},
                {Trunc(A.Left + h), R.Top},
                {Trunc(A.Right - h), R.Top},
                {A.Right, Trunc(R.Top + h)},
                {A.Right, A.Top},
                {A.Left, A.Top}};
        e1 = GdiRegion::Ellipse(R.Right - r, R.Top, R.Right, R.Top + r);
        e2 = GdiRegion::Ellipse(R.Left + 1, R.Top, R.Left + r, R.Top + r);
    } else {
        A = Rect(R.Left + 1, R.Top, R.Right - 1, R.Bottom - t - 1);
        textY = A.Bottom + 1;
        poly = {{A.Left, A.Bottom},
                {A.Left, Trunc(R.Bottom - h)},
                {Trunc(A.Left + h), R.Bottom - 1},
                {Trunc(A.Right - h), R.Bottom - 1},
                {A.Right, Trunc(R.Bottom - h)},
                {A.Right, A.Bottom},
                {A.Left, A.Bottom}};
        e1 = GdiRegion::Ellipse(R.Left + 1, R.Bottom - r, R.Left + r, R.Bottom);
        e2 = GdiRegion::Ellipse(R.Right - r, R.Bottom - r, R.Right, R.Bottom);
    }
    // The polygon cuts the two outer corners off diagonally; joining an ellipse at each corner
    // rounds them.
    GdiRegion tab = GdiRegion::Polygon(poly);
    tab = GdiRegion::Combined(tab, e1, RGN_OR);
    tab = GdiRegion::Combined(tab, e2, RGN_OR);
    canvas.FillRgn(tab, tabColour);
    if (outline)
        canvas.FrameRgn(tab, outlineColour, 1, 1);
    canvas.Brush.Style = bsClear;
    // A label in the colour of its tab would not be seen (the panel's
    // default title font is white, the tab button-face grey): it is then
    // written in black or white, whichever stands out from the tab.
    const auto lightness = [](TColor c) {
        // System colours must be resolved before their components are taken. The weights add up to
        // 1000, which keeps the result within 0 to 255.
        const TColor rgb = ColorToRGB(c);
        return (299 * GetRValue(rgb) + 587 * GetGValue(rgb) + 114 * GetBValue(rgb)) / 1000;
    };
    const int tabLight = lightness(tabColour);
    // Light grey 0xC0C0C0 (192) on a white tab (255) differs by 63, just under the limit, and
    // becomes black. The change is made to the canvas font, so the caller's font keeps its colour.
    if (std::abs(lightness(font.GetColor()) - tabLight) < kLeastLabelContrast)
        canvas.Font.SetColor(tabLight >= 128 ? TColor(0x000000) : TColor(0xFFFFFF));
    canvas.TextOut(Trunc((controlWidth - tw) / 2.0), textY, label);
    canvas.Brush.Style = bsSolid;
    return tab;
}

void FitLabelFont(TFont &font, int textWidth, int controlWidth, double resizeArea, double &ratio)
{
    // Widths between the two tests leave the font alone, which stops it from alternating between
    // growing and shrinking. In a control 200 wide, text up to 174 is sized from the ratio, 175 to
    // 180 is kept, and 181 or more shrinks.
    if (textWidth + 25 < controlWidth) {
        font.SetHeight(std::max(1, Trunc(resizeArea * ratio + 0.5)));
    } else if (textWidth + 20 > controlWidth) {
        // Truncation takes off at least one pixel until the height is 1: 30 becomes 28. The new
        // ratio is stored so that the proportional branch does not bring the old height back.
        const int h = std::max(1, Trunc(std::abs(font.GetHeight()) * 0.95));
        font.SetHeight(h);
        if (resizeArea != 0)
            ratio = std::abs(h) / resizeArea;
    }
}

int BandOf(double x, double minimum, double r1, double r2, double r3)
{
    // A bound not above the minimum counts as unused and is skipped. With minimum 0 and bounds 10,
    // 0 and 30, the value 15 passes the first, skips the second and lands in band 2.
    if (r1 > minimum && x < r1)
        return 0;
    if (r2 > minimum && x < r2)
        return 1;
    if (r3 > minimum && x < r3)
        return 2;
    if (r1 > minimum || r2 > minimum || r3 > minimum)
        return 3;
    return -1;
}

void PlaceBound(double &r1, double &r2, double &r3, int which, double value, double reset)
{
    switch (which) {
    case 1:
        r1 = value;
        if (r2 < r1)
            r2 = r3 = reset;
        break;
    case 2:
        r2 = value;
        if (r2 < r1)
            r2 = reset;
        // This compares with the second bound after its possible reset. From 10, 20, 30 with reset
        // 100, setting the second to 5 makes it 100, and the third, now below it, becomes 100 too.
        if (r3 < r2)
            r3 = reset;
        break;
    case 3:
        r3 = value;
        if (r3 < r1 || r3 < r2)
            r3 = reset;
        break;
    default:
        break;
    }
}

int BandAtOrBelow(double v, double r1, double r2, double r3)
{
    // The comparisons are strict: with bounds 10, 20 and 30 the value 20 gives band 1, where
    // BandOf would give 2.
    if (v > r1 && v > r2 && v > r3)
        return 3;
    if (v > r1 && v > r2)
        return 2;
    if (v > r1)
        return 1;
    return 0;
}

void AssignFontQuietly(TFont &target, const TFont &source)
{
    TNotifyEvent handler = std::move(target.OnChange);
    // A moved-from handler need not be empty, so it is cleared explicitly before the assignment.
    target.OnChange = nullptr;
    target.Assign(source);
    target.OnChange = std::move(handler);
}

void TakeFontRatio(double &ratio, const TFont &font, double resizeArea)
{
    // Font heights may be negative, hence the absolute value.
    if (resizeArea != 0)
        ratio = std::abs(font.GetHeight()) / resizeArea;
}

int FirstLabelGrowth(const TFont &font, const std::string &label)
{
    // The one-pixel bitmap serves only to supply a canvas for measuring. The 2 added must match
    // the tab height in DrawLabelTab.
    TBitmap scratch(1, 1);
    scratch.Canvas().Font = font;
    return scratch.Canvas().TextHeight(label) + 2;
}

double ResizeAreaOf(int width, int height, int grip) { return std::min(width, height) - 4.0 * grip; }

void KeepFontHeights(double before, double after, std::initializer_list<double *> ratios)
{
    if (!(before > 0) || !(after > 0) || before == after)
        return;
    // For areas 80 and 72 a ratio of 0.25 becomes 0.2778, and the height stays 20.
    for (double *ratio : ratios)
        *ratio = *ratio * before / after;
}

} // namespace GaugeParts
