/*
 * Draws a rotatable lamp and keeps its window fitted to it. Setters that alter the geometry go
 * through Changed, which measures the figure, resizes the window, builds four matching outlines,
 * and then renders them into one bitmap. Setters that alter only colours or textures skip the
 * measuring. Halo setters just ask for a repaint, because the halo is added to a copy of the
 * bitmap when painting. Resizing from outside enters through WMSize, which refits the body or
 * restores the window size. Outlines must be built before the bitmap, since the rings are filled
 * between them.
 */
#include "controls/classic/IAgaloLED.h"

#include <cmath>

#include <QPainter>
#include <QResizeEvent>

namespace {

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double x) { return static_cast<int>(std::lrint(x)); }

// Each byte of a 24-bit picture raised (lighter) or lowered by n, within 0..255.
void ShiftBytes(QImage &img, int n, bool lighter)
{
    // The cast to QRgb needs a picture stored with 32 bits per pixel; alpha passes through
    // unchanged.
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            auto f = [&](int b) { return lighter ? std::min(255, b + n) : std::max(0, b - n); };
            line[x] = qRgba(f(qRed(line[x])), f(qGreen(line[x])), f(qBlue(line[x])), qAlpha(line[x]));
        }
    }
}

TColor Shifted32(TColor c, bool lighter)
{
    // System colours must be resolved to real RGB before the channels can be shifted. A channel of
    // 128 becomes 160 or 96.
    c = ColorToRGB(c);
    auto f = [&](int b) { return lighter ? std::min(255, b + 32) : std::max(0, b - 32); };
    return RGBColor(f(GetRValue(c)), f(GetGValue(c)), f(GetBValue(c)));
}

bool Usable(const TBitmap &b) { return !b.Empty() && b.Width() > 0 && b.Height() > 0; }

} // namespace

TIAgaloLED::TIAgaloLED(QWidget *owner) : QWidget(owner)
{
    // Qt need not erase the background, because paintEvent covers the whole window with the
    // bitmap.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(24, 14);
    // The first size message fits the body into the window.
    WMSize(24, 14);
}

TIAgaloLED::~TIAgaloLED() = default;

int TIAgaloLED::Border() const
{
    return FGap + (FInnerBorderStyle != iablsNone ? FInnerBorderDepth : 0) +
           (FOuterBorderStyle != iablsNone ? FOuterBorderDepth : 0);
}

bool TIAgaloLED::AxisAligned() const
{
    // The tolerance absorbs floating-point error, as cos(90 degrees) is not exactly 0. One tenth
    // of a degree already has a sine of about 0.0017, so only whole multiples of 900 pass.
    const double t = FAngle * M_PI / 1800.0;
    return std::fabs(std::cos(t)) < 0.0001 || std::fabs(std::sin(t)) < 0.0001;
}

// A border that would take half the figure or more leaves no lamp to shade:
// such values are refused.
bool TIAgaloLED::BorderFits(int gap, int inner, int outer, TIABorderLedStyle innerStyle,
                            TIABorderLedStyle outerStyle) const
{
    // Measured against the current total size, before the change is applied. With a 24x14 figure a
    // border of 6 passes (12 < 14) and 7 is refused. The depth of an undrawn border counts as 0.
    const int b = gap + (innerStyle != iablsNone ? inner : 0) + (outerStyle != iablsNone ? outer : 0);
    return 2 * b < std::min(FTotalWidth, FTotalHeight);
}

void TIAgaloLED::Changed(bool measure)
{
    // Measuring comes first because the rendering reads the window size and the outlines.
    if (measure)
        DefineWidthHeight();
    GetPaintBitmap();
    update();
}

// ---- setters ----

void TIAgaloLED::SetWidth(int v)
{
    // At a slanted angle the window width depends on both body sizes, so it cannot be set alone.
    // Otherwise the body follows through the resize event and WMSize.
    if (!AxisAligned())
        return;
    resize(v, height());
    FTotalWidth = v;
}

void TIAgaloLED::SetHeight(int v)
{
    if (!AxisAligned())
        return;
    resize(width(), v);
    FTotalHeight = v;
}

int TIAgaloLED::GetWidth() { return width(); }
int TIAgaloLED::GetHeight() { return height(); }

void TIAgaloLED::SetLedClass(TIALedClass v)
{
    if (v == FLedClass)
        return;
    // The total size does not depend on the shape, but the outlines and the window region do, so a
    // full measure is still needed.
    FLedClass = v;
    Changed(true);
}

void TIAgaloLED::SetInnerBorderStyle(TIABorderLedStyle v)
{
    // The new style is tested as if already set, because switching a border on adds its stored
    // depth to the total.
    if (v == FInnerBorderStyle || !BorderFits(FGap, FInnerBorderDepth, FOuterBorderDepth, v, FOuterBorderStyle))
        return;
    FInnerBorderStyle = v;
    Changed(true);
}

void TIAgaloLED::SetOuterBorderStyle(TIABorderLedStyle v)
{
    if (v == FOuterBorderStyle || !BorderFits(FGap, FInnerBorderDepth, FOuterBorderDepth, FInnerBorderStyle, v))
        return;
    FOuterBorderStyle = v;
    Changed(true);
}

void TIAgaloLED::SetGap(int v)
{
    if (v < 0 || v == FGap ||
        !BorderFits(v, FInnerBorderDepth, FOuterBorderDepth, FInnerBorderStyle, FOuterBorderStyle))
        return;
    FGap = v;
    Changed(true);
}

void TIAgaloLED::SetInnerBorderDepth(int v)
{
    if (v < 0 || v == FInnerBorderDepth ||
        !BorderFits(FGap, v, FOuterBorderDepth, FInnerBorderStyle, FOuterBorderStyle))
        return;
    FInnerBorderDepth = v;
    Changed(true);
}

void TIAgaloLED::SetOuterBorderDepth(int v)
{
    if (v < 0 || v == FOuterBorderDepth ||
        !BorderFits(FGap, FInnerBorderDepth, v, FInnerBorderStyle, FOuterBorderStyle))
        return;
    FOuterBorderDepth = v;
    Changed(true);
}

void TIAgaloLED::SetLedWidth(int v)
{
    if (v < 0 || v == FLedWidth)
        return;
    // Here the body leads and the window is resized around it, the reverse of SetWidth.
    FLedWidth = v;
    Changed(true);
}

void TIAgaloLED::SetLedHeight(int v)
{
    if (v < 0 || v == FLedHeight)
        return;
    FLedHeight = v;
    Changed(true);
}

void TIAgaloLED::SetAngle(int v)
{
    if (v == FAngle)
        return;
    // Brings the angle into -1799..1800 tenths of a degree: 2700 becomes -900, and -1800 becomes
    // 1800.
    while (v > 1800)
        v -= 3600;
    while (v <= -1800)
        v += 3600;
    FAngle = v;
    Changed(true);
}

// The return leaves the setter that uses the macro, so an unchanged value costs no rendering.
// Geometry is left alone, so this suits only properties that do not affect size or outline.
#define STORE_AND_RENDER(field, v)                                                                                     \
    if ((field) == (v))                                                                                                \
        return;                                                                                                        \
    (field) = (v);                                                                                                     \
    Changed(false);

void TIAgaloLED::SetBorderColor(TColor v) { STORE_AND_RENDER(FBorderColor, v) }
void TIAgaloLED::SetGapColor(TColor v) { STORE_AND_RENDER(FGapColor, v) }
void TIAgaloLED::SetLedPlasticColor(TColor v) { STORE_AND_RENDER(FLedPlasticColor, v) }
void TIAgaloLED::SetLedOn(bool v) { STORE_AND_RENDER(FLedOn, v) }
void TIAgaloLED::SetLedPlasticSubsMode(TIAglSubstanceMode v) { STORE_AND_RENDER(FLedPlasticSubsMode, v) }
void TIAgaloLED::SetBorderSubsMode(TIAglSubstanceMode v) { STORE_AND_RENDER(FBorderSubsMode, v) }

void TIAgaloLED::SetLedPlasticDepth(int v)
{
    // The lower limit also keeps the noise range in GetPaintBitmap valid, since its upper bound is
    // 3 * depth - 1.
    if (v < 1 || v > 10)
        return;
    STORE_AND_RENDER(FLedPlasticDepth, v)
}

void TIAgaloLED::SetGaloON(bool v)
{
    if (v == FGaloON)
        return;
    // Set only when the halo goes from on to off; the next paintEvent clears it.
    FGaloErasePending = FGaloON && !v;
    FGaloON = v;
    update();
}

void TIAgaloLED::SetGaloSize(int v)
{
    // A size of 0 is accepted and makes Shown skip the halo.
    if (v < 0 || v > 49 || v == FGaloSize)
        return;
    FGaloSize = v;
    update();
}

void TIAgaloLED::SetGaloIntensity(int v)
{
    if (v < 1 || v > 10 || v == FGaloIntensity)
        return;
    FGaloIntensity = v;
    update();
}

void TIAgaloLED::SetBorderSubstance(const TBitmap *b)
{
    if (b && Usable(*b)) {
        // The lighter and darker copies are made once here, so PaintRing can pick one per bevel
        // side without shifting pixels at each rendering. A null or empty picture clears all
        // three, and the rings fall back to plain colours.
        FBorderSubstance = *b;
        FBorderSubstanceLight = *b;
        FBorderSubstanceDark = *b;
        ShiftBytes(FBorderSubstanceLight.Image(), 64, true);
        ShiftBytes(FBorderSubstanceDark.Image(), 64, false);
    } else {
        FBorderSubstance = FBorderSubstanceLight = FBorderSubstanceDark = TBitmap();
    }
    GetPaintBitmap();
    update();
}

void TIAgaloLED::SetLedPlasticSubstance(const TBitmap *b)
{
    FLedPlasticSubstance = (b && Usable(*b)) ? *b : TBitmap();
    GetPaintBitmap();
    update();
}

// ---- geometry ----

void TIAgaloLED::BodyOutline(TIALedClass shape, int b, int w, int h, TIAxyPoly &p, TIAxyPoly &push)
{
    p.clear();
    push.clear();
    // A push component of +-0.5 stands for +-(d div 2).
    auto add = [&](double x, double y, double px, double py) {
        p.emplace_back(x, y);
        push.emplace_back(px, py);
    };
    // At least 1, so the angle steps below never divide by zero, even for an empty body.
    const int m = std::max({w, h, 1});
    switch (shape) {
    case ialcRound:
        // Points run clockwise from the top, and the end angle is left out because the polygon
        // closes itself. A 20x10 body gets 40 points, 9 degrees apart.
        for (int i = 0; i < 2 * m; ++i) {
            const double t = i * M_PI / m;
            add(b + w / 2.0 + (w / 2.0) * std::sin(t), b + h / 2.0 - (h / 2.0) * std::cos(t), std::sin(t), -std::cos(t));
        }
        break;
    case ialcRomb:
        add(b + w / 2, b, 0, -1);
        add(b + w, b + h / 2, 1, 0);
        add(b + w / 2, b + h, 0, 1);
        add(b, b + h / 2, -1, 0);
        break;
    case ialcHalfCircle: {
        const int n = 2 * m;
        // Both ends of the arc are included, hence n - 1. The two corners added afterwards
        // coincide with the arc ends in the body but have different pushes, so they separate in
        // the rings and close the flat left side.
        for (int i = 0; i < n; ++i) {
            const double t = i * M_PI / (n - 1);
            add(b + w * std::sin(t), b + h / 2.0 - (h / 2.0) * std::cos(t), std::sin(t), -std::cos(t));
        }
        add(b, b + h, -1, 1);
        add(b, b, -1, -1);
        break;
    }
    case ialcTriangle:
        add(b + w / 2, b, 0, -1);
        add(b + w, b + h, 1, 1);
        add(b, b + h, -1, 1);
        break;
    case ialcTrapezium:
        add(b + w / 4, b, -0.5, -1);
        add(b + (3 * w) / 4, b, 0.5, -1);
        add(b + w, b + h, 1, 1);
        add(b, b + h, -1, 1);
        break;
    default:
        add(b, b, -1, -1);
        add(b + w, b, 1, -1);
        add(b + w, b + h, 1, 1);
        add(b, b + h, -1, 1);
        break;
    }
}

void TIAgaloLED::DefineWidthHeight()
{
    const double t = FAngle * M_PI / 1800.0;
    const int b = Border();
    // Size of the box around the rotated rectangle. A 20x10 body with border 2 measures 24x14
    // upright, 14x24 at 900 and 27x27 at 450.
    const double w0 = FLedWidth + 2 * b, h0 = FLedHeight + 2 * b;
    FTotalWidth = RoundEven(std::fabs(std::cos(t)) * w0 + std::fabs(std::sin(t)) * h0);
    FTotalHeight = RoundEven(std::fabs(std::sin(t)) * w0 + std::fabs(std::cos(t)) * h0);
    // The totals are stored before resizing, because the resize may re-enter WMSize, which
    // compares the new size with them. The outlines come after it, as they are centred on the
    // actual window size.
    if (size() != QSize(FTotalWidth, FTotalHeight))
        resize(FTotalWidth, FTotalHeight);
    DefinePointArrays();
}

void TIAgaloLED::DefinePointArrays()
{
    const int b = Border();
    TIAxyPoly push;
    BodyOutline(FLedClass, b, FLedWidth, FLedHeight, FLedPolyXY, push);
    auto pushed = [&](const TIAxyPoly &from, int d) {
        TIAxyPoly out = from;
        for (size_t i = 0; i < out.size(); ++i) {
            // For a ring 3 wide, a push of 0.5 moves the point by 1, not 1.5.
            auto off = [&](double u) { return std::fabs(u) == 0.5 ? (u > 0 ? 1 : -1) * (d / 2) : u * d; };
            out[i] += QPointF(off(push[i].x()), off(push[i].y()));
        }
        return out;
    };
    // Each ring grows from the previous one, and an undrawn border repeats the outline inside it.
    // All four outlines therefore keep the same number of points in the same order, which the ring
    // painting relies on.
    FGapPolyXY = pushed(FLedPolyXY, FGap);
    FInnerPolyXY = FInnerBorderStyle == iablsNone ? FGapPolyXY : pushed(FGapPolyXY, FInnerBorderDepth);
    FOuterPolyXY = FOuterBorderStyle == iablsNone ? FInnerPolyXY : pushed(FInnerPolyXY, FOuterBorderDepth);

    const double t = FAngle * M_PI / 1800.0, c = std::cos(t), s = std::sin(t);
    const double w0 = FLedWidth + 2 * b, h0 = FLedHeight + 2 * b;
    // This shift puts the centre of the rotated figure at the centre of the window.
    const double fx = width() / 2.0 - (c * w0 / 2 + s * h0 / 2), fy = height() / 2.0 - (-s * w0 / 2 + c * h0 / 2);
    auto place = [&](TIAxyPoly &real, TIAglPoly &whole) {
        whole.resize(real.size());
        for (size_t i = 0; i < real.size(); ++i) {
            const QPointF q = real[i];
            // Positive angles turn the figure anticlockwise on screen, where y grows downwards.
            // Rotation must follow the pushes, which are given along the unrotated axes, and
            // rounding comes last so that errors do not add up.
            real[i] = QPointF(c * q.x() + s * q.y() + fx, -s * q.x() + c * q.y() + fy);
            whole[i] = QPoint(RoundEven(real[i].x()), RoundEven(real[i].y()));
        }
    };
    place(FLedPolyXY, FLedPoly);
    place(FGapPolyXY, FGapPoly);
    place(FInnerPolyXY, FInnerPoly);
    place(FOuterPolyXY, FOuterPoly);
    FWindowRegion = GdiRegion::Polygon(FOuterPoly, ALTERNATE);
    SetWindowRgn(this, FWindowRegion, true);
}

bool TIAgaloLED::AngleIsDark(int a)
{
    // Dark directions run from about 135 to 315 degrees. With the clockwise outlines, a top edge
    // (0) and a left edge (900) are light, while a right edge (-900) and a bottom edge (1800) are
    // dark, as if lit from the upper left.
    const double s = std::sin(a * M_PI / 1800.0), c = std::cos(a * M_PI / 1800.0);
    return s > 0 ? c <= -1 / std::sqrt(2.0) : c <= 1 / std::sqrt(2.0);
}

// ---- rendering ----

void TIAgaloLED::CoverWith(TCanvas &c, const TBitmap &b, TIAglSubstanceMode mode)
{
    // Fills the area of the paint bitmap, limited by whatever clip the caller has set. Callers
    // check Usable first, because a tile of zero size would never advance the loops.
    const int W = FPaintBitmap.Width(), H = FPaintBitmap.Height();
    if (mode == iasmStretch) {
        c.StretchDraw(Rect(0, 0, W, H), b.Image());
        return;
    }
    for (int x = 0; x < W; x += b.Width())
        for (int y = 0; y < H; y += b.Height())
            c.Draw(x, y, b.Image());
}

void TIAgaloLED::PaintRing(TCanvas &c, const TIAglPoly &in, const TIAglPoly &out, TIABorderLedStyle style)
{
    GdiRegion light, dark;
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // One four-cornered face per outline edge, joining points of equal index, so both outlines
        // must have the same length.
        const GdiRegion quad = GdiRegion::Polygon({in[i], out[i], out[j], in[j]}, ALTERNATE);
        const int dx = out[j].x() - out[i].x(), dy = out[i].y() - out[j].y();
        // A sunken border turns every edge direction by half a circle, which swaps its light and
        // dark sides. Neighbouring points that rounded to the same pixel have no direction and
        // keep this starting value.
        int a = style == iablsDown ? 1800 : 0;
        if (!(dx == 0 && dy == 0)) {
            if (dx == 0)
                a += dy > 0 ? 900 : -900;
            else
                a += RoundEven(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 1800 / M_PI);
        }
        GdiRegion &to = AngleIsDark(a) ? dark : light;
        to = GdiRegion::Combined(to, quad, RGN_OR);
    }
    if (Usable(FBorderSubstance) && Usable(FBorderSubstanceLight) && Usable(FBorderSubstanceDark)) {
        c.SetClipRegion(light);
        CoverWith(c, FBorderSubstanceLight, FBorderSubsMode);
        c.SetClipRegion(dark);
        CoverWith(c, FBorderSubstanceDark, FBorderSubsMode);
        c.ClearClip();
    } else {
        c.FillRgn(light, Shifted32(FBorderColor, true));
        c.FillRgn(dark, Shifted32(FBorderColor, false));
    }
}

void TIAgaloLED::GetPaintBitmap()
{
    // A bitmap of at least 1x1 is kept even when the window has no area.
    const int W = std::max(1, width()), H = std::max(1, height());
    FPaintBitmap.SetSize(W, H);
    TCanvas &c = FPaintBitmap.Canvas();
    c.ClearClip();
    // An unlit lamp shows half the brightness: a channel of 255 gives at most 127.
    const int q = FLedOn ? 2 : 1;
    const bool textured = Usable(FLedPlasticSubstance);
    // The texture has to be laid down first, as the shading below reads its pixels back and
    // darkens them in place.
    if (textured)
        CoverWith(c, FLedPlasticSubstance, FLedPlasticSubsMode);
    const TColor plastic = ColorToRGB(FLedPlasticColor);
    const int b = Border();
    const double hx = W / 2.0 - b, hy = H / 2.0 - b;
    // A greater depth enlarges m and so shrinks the spread, making the brightness fall faster
    // towards the edges. A 24x14 window with border 2 and depth 5 gives hx 10, hy 5, m 1.25 and a
    // spread of 12.5.
    const double m = (FLedPlasticDepth / 20.0) * std::min(hx, hy);
    const double spread = (hx - m) + (hy - m);
    std::uniform_int_distribution<int> noise(0, 3 * FLedPlasticDepth - 1);
    QImage &img = FPaintBitmap.Image();
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // Brightness falls with the horizontal plus vertical distance from the window centre.
            // With a spread of 12.5, a point 15 away gets 255 - 152.4, rounded to 103. A zero
            // spread would divide by zero, so it gives 0.
            int k = spread == 0 ? 0 : RoundEven(255 - (std::fabs(x - W / 2.0) + std::fabs(y - H / 2.0)) * 127 / spread);
            // Adds grain: depth 5 draws 0..14 and shifts k by +1 to +15, while depth 10 shifts it
            // by -14 to +15. The generator moves on with each pixel, so two renderings differ
            // slightly.
            k = std::clamp(k + 15 - noise(FNoise), 0, 255);
            auto shade = [&](int p) { return ((p * q) / 2) * k / 255; };
            if (textured)
                line[x] = qRgb(shade(qRed(line[x])), shade(qGreen(line[x])), shade(qBlue(line[x])));
            else
                line[x] = qRgb(shade(GetRValue(plastic)), shade(GetGValue(plastic)), shade(GetBValue(plastic)));
        }
    }
    // The gap is one flat ring without light and dark sides, so it takes the unshifted border
    // texture or the gap colour.
    if (FGap != 0 && !FLedPoly.empty()) {
        GdiRegion ring;
        const size_t n = FLedPoly.size();
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            ring = GdiRegion::Combined(
                ring, GdiRegion::Polygon({FLedPoly[i], FGapPoly[i], FGapPoly[j], FLedPoly[j]}, ALTERNATE), RGN_OR);
        }
        if (Usable(FBorderSubstance)) {
            c.SetClipRegion(ring);
            CoverWith(c, FBorderSubstance, FBorderSubsMode);
            c.ClearClip();
        } else {
            c.FillRgn(ring, FGapColor);
        }
    }
    if (FOuterBorderStyle != iablsNone && !FOuterPoly.empty())
        PaintRing(c, FInnerPoly, FOuterPoly, FOuterBorderStyle);
    if (FInnerBorderStyle != iablsNone && !FInnerPoly.empty())
        PaintRing(c, FGapPoly, FInnerPoly, FInnerBorderStyle);
}

QImage TIAgaloLED::Shown() const
{
    // Works on a copy, so repeated paints do not pile the glow up in the stored bitmap.
    QImage img = FPaintBitmap.Image().copy();
    const int g0 = FGaloSize;
    if (!(FLedOn && FGaloON && g0 > 0))
        return img;
    // The glow of an ellipse reaching GaloSize beyond the window, laid over
    // the window's own pixels only.
    const double wb = img.width() + 2.0 * g0, hb = img.height() + 2.0 * g0;
    const TColor c = ColorToRGB(FLedPlasticColor);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const double dx = 2 * (x + g0) / wb - 1, dy = 2 * (y + g0) / hb - 1;
            // Strongest at the centre and 0 from the ellipse's edge outwards. With a 24x14 window,
            // size 10 and intensity 5, the centre gets 128 and the middle of the left edge 58. The
            // glow is added to each channel in proportion to the plastic colour.
            const int g = std::clamp(RoundEven((255 - 255 * std::sqrt(dx * dx + dy * dy)) * FGaloIntensity / 10), 0, 255);
            auto add = [&](int v, int p) { return std::min(255, v + p * g / 255); };
            line[x] = qRgb(add(qRed(line[x]), GetRValue(c)), add(qGreen(line[x]), GetGValue(c)),
                           add(qBlue(line[x]), GetBValue(c)));
        }
    }
    return img;
}

void TIAgaloLED::paintEvent(QPaintEvent *)
{
    FGaloErasePending = false;
    QPainter p(this);
    p.drawImage(0, 0, Shown());
}

void TIAgaloLED::resizeEvent(QResizeEvent *e) { WMSize(e->size().width(), e->size().height()); }

void TIAgaloLED::WMSize(int w, int h)
{
    // Resizing from inside this method can bring a new resize event straight back here; the flag
    // stops that recursion.
    if (FInSize)
        return;
    FInSize = true;
    if (AxisAligned()) {
        const double t = FAngle * M_PI / 1800.0;
        // Upright or upside down, the window width is the body width; on its side the two swap. A
        // 14x24 window at 900 with border 2 gives a body 20 wide and 10 high.
        if (std::fabs(std::fabs(std::cos(t)) - 1) < 0.0001)
            FLedWidth = w, FLedHeight = h;
        else
            FLedHeight = w, FLedWidth = h;
        const int b = Border();
        FLedWidth -= 2 * b;
        FLedHeight -= 2 * b;
        // A window smaller than its borders leaves an empty body, and DefineWidthHeight then
        // enlarges the window to hold the borders: 3x3 with border 2 becomes 4x4.
        FLedWidth = std::max(0, FLedWidth);
        FLedHeight = std::max(0, FLedHeight);
        DefineWidthHeight();
        GetPaintBitmap();
    } else if (QSize(w, h) == QSize(FTotalWidth, FTotalHeight)) {
        // The size already matches the slanted figure, as after a resize made by
        // DefineWidthHeight, so only the outlines and bitmap are renewed.
        DefineWidthHeight();
        GetPaintBitmap();
    } else {
        // The body cannot be derived from a slanted window's size, so the window returns to the
        // figure's size; outlines and bitmap stay as they were.
        resize(FTotalWidth, FTotalHeight);
    }
    FInSize = false;
    update();
}
