/*
 * Draws a multi-channel bar gauge. A settings change goes through DrawMainGauge, which paints the
 * face and has DrawScale choose a rounded scale and one of the two orientation routines lay it
 * out. Those routines leave pixel positions in m_layout, which Pos, DrawBar and DrawMarkerTriangle
 * then read, so a full redraw must come before bars can be drawn. New channel or marker values
 * take a shorter path: they are stored and ComposeFrame paints bars and marker over a copy of the
 * finished background.
 */
#include "controls/gauges/TGDIplusKVMultiBar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/GaugeParts.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/vcl/SysUtils.h"

using GaugeParts::GradientFill;
using GaugeParts::Trunc;
using Gdiplus::REAL;

// Initializing stays set while the members are only partly built. The font ratios divide by
// InnerExtent, so it is computed from the new size first, and the readouts must exist before a
// redraw dereferences them.
TGDIplusKVMultiBar::TGDIplusKVMultiBar(QWidget *owner) : TGDIplusKVReadoutGauge(owner)
{
    Initializing = true;
    IgnoreNaNBounds = true;
    DeferRedraw = false;
    resize(120, 300);
    Constraints.MinWidth = 50;
    Constraints.MinHeight = 50;
    InnerExtent = std::min(width(), height());
    AttachFontsWhileLoading = true;
    MakeFontsAndReadouts(0.07);
    ValueFontRatio = 14 / InnerExtent;
    TitleFontRatio = 10 / InnerExtent;
    // These values show as bars until SetCurValue replaces them.
    CurValue = {0.0, 2.0, 3.0, 4.0, 5.0};
    Initializing = false;
}

// Delegates to the plain constructor first, so fonts, bitmaps and readouts exist before anything
// is copied into them. A null source leaves a gauge with the default settings.
TGDIplusKVMultiBar::TGDIplusKVMultiBar(QWidget *owner, const TGDIplusKVMultiBar *source)
    : TGDIplusKVMultiBar(owner)
{
    if (!source)
        return;
    Initializing = true;
    DrawingInProgress = true;
    CopyReadoutGaugeFrom(*source);
    Orientation = source->Orientation;
    // Runs after the base copy because it reads this gauge's own NumChannels. Channels beyond that
    // count keep the constructor's start values.
    for (int i = 0; i < std::min(NumChannels, kChannels); ++i)
        CurValue[static_cast<size_t>(i)] = source->CurValue[static_cast<size_t>(i)];
    Show3DBars = source->Show3DBars;
    DigitalLink = source->DigitalLink;
    DrawingInProgress = false;
    JoinParentOf(owner, source);
    Initializing = false;
    // Drawn last, once the settings are copied and both guard flags are cleared.
    DrawMainGauge();
}

TGDIplusKVMultiBar::~TGDIplusKVMultiBar() = default;

// Reached from Redraw7Seg after the template readout's look has been passed on to the channel
// readouts. They are painted into the background layer, so a full redraw is needed to show it.
void TGDIplusKVMultiBar::TemplateReadoutChanged()
{
    if (PaintEnabled)
        DrawMainGauge();
}

// ---- Settings ----

void TGDIplusKVMultiBar::Set3D(bool value)
{
    Show3DBars = value;
    DrawMainGauge();
}

void TGDIplusKVMultiBar::SetFShowRangeLines(bool value)
{
    ShowRanges = value;
    DrawMainGauge();
}

void TGDIplusKVMultiBar::SetFOrientation(TBarOrient value)
{
    // Any value other than boHorizontal is stored as boVertical, so the later tests need to
    // compare against one enumerator only.
    Orientation = value == boHorizontal ? boHorizontal : boVertical;
    DrawMainGauge();
}

void TGDIplusKVMultiBar::SetDLink(TDigitalLink value)
{
    DigitalLink = value == dlMarker ? dlMarker : dlBar;
    DrawMainGauge();
}

void TGDIplusKVMultiBar::SetNumChannels(int value)
{
    // At least one bar: the layout divides by the count.
    NumChannels = std::clamp(value, 1, kChannels);
    DrawMainGauge();
}

// ---- Values ----

TColor TGDIplusKVMultiBar::RangeColour(double v) const
{
    // The band index is one lower than the number in the colour's name: 3 gives Color4, 1 gives
    // Color2, and anything outside 1 to 3 gives Color1.
    switch (GaugeParts::BandAtOrBelow(v, Range1, Range2, Range3)) {
    case 3:
        return Color4;
    case 2:
        return Color3;
    case 1:
        return Color2;
    default:
        return Color1;
    }
}

void TGDIplusKVMultiBar::ColourReadout(DigitalDisp &readout, double value, bool aquaWithoutRanges)
{
    // Must come before the digit colour is overwritten. It picks up a colour set from outside,
    // while a band colour left by an earlier call is not mistaken for the normal one.
    RememberDigitColour(readout);
    // Bands count only if at least one bound lies above the minimum. With ranges shown but all
    // three bounds at the minimum, the digits keep their normal colour.
    const bool banded = ShowRanges && (Range1 > MinimumValue || Range2 > MinimumValue || Range3 > MinimumValue);
    if (banded)
        readout.SetColorDigit(RangeColour(value));
    else
        readout.SetColorDigit(aquaWithoutRanges && !ShowRanges ? clAqua : NormalDigitColor);
}

void TGDIplusKVMultiBar::SetCurValue(int channel, double value)
{
    // NaN is refused before Averaged sees it, since one NaN in the history would spoil each mean
    // it takes part in. The channel test protects the array indexing below.
    if (channel < 0 || channel >= kChannels || std::isnan(value))
        return;
    const auto j = static_cast<size_t>(channel);
    const double x = Averaged(channel, value);
    CurValue[j] = x;
    // The readouts belong to the background layer, so the digits are repainted there in place
    // instead of redrawing the whole face. This relies on an earlier full redraw having set the
    // readout's position and format.
    if (ShowDigitalDisp && m_drawn && channel < CountedChannels() && OffscreenBitmap && !OffscreenBitmap->Empty()) {
        DigitalDisp &r = *Readouts[j];
        ColourReadout(r, x, false);
        r.SetValue(x);
        r.Draw(OffscreenBitmap->Canvas());
    }
    // During a batch the value and its digits are already stored; only the rebuilding of the frame
    // is put off.
    if (DeferRedraw)
        return;
    ComposeFrame();
}

void TGDIplusKVMultiBar::SetMrkerVal(double value)
{
    if (std::isnan(value))
        return;
    // std::clamp needs its lower limit first, so the bounds are sorted here. With a minimum of 10
    // and a maximum of 0, a value of 12 becomes 10.
    MarkerValue = std::clamp(value, std::min(MinimumValue, MaximumValue), std::max(MinimumValue, MaximumValue));
    if (DeferRedraw)
        return;
    ComposeFrame();
}

// ---- Scale ----

double TGDIplusKVMultiBar::Scale_Bar(double &above, double &below)
{
    double minimum = 0, maximum = 0;
    GetSafeRange(minimum, maximum);
    const double span = maximum - minimum;
    // Measures how far a step is from dividing the span into five parts; the search below looks
    // for the smallest result.
    auto d = [&](double s) { return std::fabs(span / s - 5); };
    static constexpr double kMantissa[3] = {1.0, 2.0, 5.0};
    // The step is kMantissa[m] x 10^e.
    int m = 1, e = 0;
    auto value = [&](int mm, int ee) { return kMantissa[mm] * std::pow(10.0, ee); };
    // Moves to the neighbouring step in the 1-2-5 series, changing the exponent when the mantissa
    // wraps: up from 5 gives 10, down from 1 gives 0.5.
    auto next = [](int &mm, int &ee, int dir) {
        mm += dir;
        if (mm > 2) {
            mm = 0;
            ++ee;
        } else if (mm < 0) {
            mm = 2;
            --ee;
        }
    };
    // The search starts at step 2 and goes towards whichever neighbour fits better, or stays put.
    // For a span of 100 it climbs through 5, 10 and 20, with distances 15, 5 and 0, and stops
    // because 50 gives 3.
    int dir = 0;
    if (d(5) < d(2))
        dir = 1;
    else if (d(1) < d(2))
        dir = -1;
    // The walk ends well inside the double range; 2000 steps cover it.
    for (int guard = 0; dir != 0 && guard < 2000; ++guard) {
        int mm = m, ee = e;
        next(mm, ee, dir);
        const double candidate = value(mm, ee);
        // The distance falls and then rises along the series, so the first candidate that is no
        // better ends the search. The candidate is tried in copies, so m and e still hold the best
        // step. Underflow to zero or overflow to infinity also stops here.
        if (!(candidate > 0) || !std::isfinite(candidate) || !(d(candidate) < d(value(m, e))))
            break;
        m = mm;
        e = ee;
    }
    const double step = value(m, e);
    // A step with mantissa 2 is cut into four parts by three ticks, so 2 gives marks 0.5 apart.
    // Mantissas 1 and 5 are cut into five parts by four ticks.
    MinorTicks = m == 1 ? 3 : 4;
    // Both ends are rounded outwards to whole steps. A range of -3 to 7 gets step 2, above 4 and
    // below 2, hence a scale from -4 to 8. If the minimum is positive, below is negative or zero.
    above = std::ceil(maximum / step);
    below = -std::floor(minimum / step);
    return step;
}

// Decimals shrink as the configured range grows: 0 to 1 shows three, 0 to 5 shows one and 0 to 100
// shows none. The set bounds decide, not the rounded scale ends.
std::string TGDIplusKVMultiBar::ReadoutFormat() const
{
    if (MaximumValue >= 100 || MinimumValue <= -100)
        return "#0";
    if (MaximumValue > 1 || MinimumValue < -1)
        return "#0.0";
    return ".000";
}

// Maps linearly between the layout's two end pixels. In a vertical gauge the end lies above the
// start, so the difference is negative: with start 250, end 50 and a scale of 0 to 100, 25 gives
// 200. Nothing is clamped here, so callers must limit their values. An empty or NaN span gives the
// start pixel and avoids the division.
int TGDIplusKVMultiBar::Pos(double u) const
{
    const double span = ScaleMax - ScaleMin;
    if (!(span > 0))
        return m_layout.start;
    return Trunc((u - ScaleMin) / span * (m_layout.end - m_layout.start) + m_layout.start);
}

// ---- Painting ----

void TGDIplusKVMultiBar::DrawMainGauge()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    TCanvas &canvas = BeginFace();
    // Comes before any text is measured, because the layout depends on font heights. It also
    // refreshes InnerExtent, which sets the bevel width below.
    FitFontsToSize();
    DrawBorder(canvas);
    TRect R = Rect(G, G, W - G, H - G);
    const int w = R.Width(), h = R.Height();
    // A negative BorderSize gives no bevel. With InnerExtent 120 and BorderSize 0.07 the width is
    // 4.2, and the face is inset by the truncated 4 pixels.
    const double b = std::max(0.0, InnerExtent * BorderSize * 0.5);
    const TColor frame = AlarmOn ? ColorAlarmOn : ColorBorder;
    if (w > 0 && h > 0) {
        Gdiplus::Graphics g(canvas);
        Gdiplus::GraphicsPath ring;
        ring.AddRectangle(Gdiplus::RectF(REAL(R.Left), REAL(R.Top), REAL(w), REAL(h)));
        GaugeParts::DrawBevelFrame(g, R.Left, R.Top, w, h, b, frame, W, H, true);
        const int s = Trunc(b);
        R = Rect(R.Left + s, R.Top + s, R.Right - s, R.Bottom - s);
        // On a small control the bevel can use up the whole area, leaving no face to fill.
        if (R.Width() > 0 && R.Height() > 0) {
            if (!BackgroundAsBitmap || BackgroundBitmap->Empty()) {
                // The face's shading keeps the ring's rectangle as its boundary.
                Gdiplus::PathGradientBrush brush(&ring);
                brush.SetCenterColor(Gdiplus::ColorFromTColor(ColorToRGB(ColorShade)));
                const Gdiplus::Color surround = Gdiplus::ColorFromTColor(ColorToRGB(ColorBackground));
                // SetSurroundColors takes the count by pointer and may write to it, so it needs a
                // variable. The one colour serves the whole boundary, while the shade colour is
                // centred on the face's lower right corner.
                int count = 1;
                brush.SetSurroundColors(&surround, &count);
                brush.SetCenterPoint(Gdiplus::PointF(REAL(R.Right), REAL(R.Bottom)));
                brush.SetFocusScales(0, 0);
                g.FillRectangle(&brush, REAL(R.Left), REAL(R.Top), REAL(R.Width()), REAL(R.Height()));
            } else {
                Gdiplus::Bitmap picture(*BackgroundBitmap);
                g.DrawImage(&picture, Gdiplus::Rect(R.Left, R.Top, R.Width(), R.Height()));
            }
        }
    }
    // Keeps the title and scale from painting over the bevel.
    canvas.SetClipRect(R);
    if (!Title.empty()) {
        canvas.Font = TitleFont;
        canvas.Brush.Style = bsClear;
        canvas.TextOut((W - canvas.TextWidth(Title)) / 2, R.Top, Title);
        canvas.Brush.Style = bsSolid;
        // The scale gets only what is left beneath the title.
        R.Top += canvas.TextHeight(Title);
    }
    DrawScale(canvas, R);
    canvas.ClearClip();
    const std::optional<GdiRegion> &control = Regions[kShapeRegion];
    if (control)
        ApplyWindowRegion(*control);
    // Set once DrawScale has filled the layout and before ComposeFrame, which returns at once
    // while the flag is false.
    m_drawn = true;
    EndFace();
    ComposeFrame();
}

// Turns the step counts from Scale_Bar into scale ends, then hands over to the routine for the
// orientation. Scale ends and Divisions must be set first, as both routines divide by Divisions
// and label from the ends.
void TGDIplusKVMultiBar::DrawScale(TCanvas &canvas, TRect R)
{
    double above = 0, below = 0;
    ScaleStep = Scale_Bar(above, below);
    ScaleMin = -ScaleStep * below;
    ScaleMax = above * ScaleStep;
    if (!(ScaleMax > ScaleMin) || !std::isfinite(ScaleMax - ScaleMin)) {
        double lo = ScaleMin, hi = ScaleMax;
        RepairRange(lo, hi);
        ScaleMin = lo;
        ScaleMax = hi;
    }
    // The extra half step is a margin for rounding error in the division, and the lower limit of 1
    // keeps the later pixel division valid.
    Divisions = std::max(1, SafeStepCount(ScaleMax - ScaleMin + ScaleStep * 0.5, ScaleStep));
    if (Orientation == boVertical)
        DrawVScale(canvas, R);
    else
        DrawHScale(canvas, R);
}

void TGDIplusKVMultiBar::DrawVScale(TCanvas &canvas, const TRect &R)
{
    const int n = Divisions, N = CountedChannels();
    canvas.Font = LabelValueFont;
    const int th = canvas.TextHeight("8");
    // Scaled before the readout height is read below, since that height decides how much room the
    // bars lose.
    for (int j = 0; j < N; ++j)
        Readouts[static_cast<size_t>(j)]->SetScale(height());
    // Room below the bars for the readouts and the channel titles.
    int bottom = R.Bottom;
    if (ShowDigitalDisp)
        bottom -= Readouts[0]->GetPixelHeight();
    {
        canvas.Font = TitleFont;
        int tallest = 0;
        for (int j = 0; j < std::min(TitleSecondary.Count(), N); ++j)
            tallest = std::max(tallest, canvas.TextHeight(TitleSecondary[j]));
        bottom -= tallest;
        canvas.Font = LabelValueFont;
    }
    const int yTop = R.Top + th / 2;
    const int yBottom = bottom - th / 2;
    const int xRight = R.Right - th / 2;
    // Whole pixels per division keep the lines evenly spaced, and the remainder is left unused at
    // the foot. With yTop 10, yBottom 217 and five divisions, p is 41 and the scale ends at 215.
    const int p = (yBottom - yTop) / n;
    const int yEnd = yTop + p * n;
    const double minor = static_cast<double>(p) / (MinorTicks + 1);
    const int xLeft = R.Left + Trunc(canvas.TextWidth(FloatToStr(ScaleMax)) * 1.1) + 10;
    // The bars together take about half the width, and a lone bar only a quarter. At a width of
    // 200, four bars are 25 wide and a single one 50.
    int bw = R.Width() / (2 * N);
    if (N == 1)
        bw /= 2;
    // Each bar gets an equal share of the free width, half on either side. With xLeft 40, xRight
    // 200 and two bars of 50, g is 30 and the bars start at 55 and 135.
    const int g = (xRight - xLeft - bw * N) / N;
    m_layout.start = yEnd;
    m_layout.end = yTop;
    m_layout.thickness = bw;
    for (int j = 0; j < N; ++j)
        m_layout.bar[static_cast<size_t>(j)] = g / 2 + xLeft + (g + bw) * j;
    m_layout.markerBase = xRight;
    m_layout.markerTip = Trunc(xRight - (xRight - xLeft) * SizeMarker);

    // Needs the layout's start and end, which Pos reads, and comes before the scale lines so that
    // those lie on top.
    if (ShowRanges)
        DrawRangeZones(canvas, false, yEnd, yTop, xLeft, xRight, ScaleMin, [this](double v) { return Pos(v); });
    canvas.Pen.Color = ColorLines;
    canvas.Brush.Style = bsClear;
    // Counts down from the maximum at the top. The line at i equal to n closes the scale, so no
    // minor ticks follow it.
    for (int i = 0; i <= n; ++i) {
        const int y = yTop + p * i;
        canvas.Pen.Style = psSolid;
        canvas.MoveTo(xLeft, y);
        canvas.LineTo(xRight, y);
        const std::string label = FloatToStr(ScaleMax - i * ScaleStep);
        canvas.TextOut(xLeft - canvas.TextWidth(label) - 3, y - th / 2, label);
        if (i < n) {
            canvas.Pen.Style = psDot;
            for (int k = 1; k <= MinorTicks; ++k) {
                const int my = Trunc(y + k * minor);
                canvas.MoveTo(xLeft, my);
                canvas.LineTo(xRight, my);
            }
        }
    }
    canvas.Pen.Style = psSolid;
    canvas.Brush.Style = bsSolid;
    for (int j = 0; j < N; ++j) {
        const int cx = m_layout.bar[static_cast<size_t>(j)] + bw / 2;
        int base = R.Bottom;
        if (ShowDigitalDisp) {
            DigitalDisp &r = *Readouts[static_cast<size_t>(j)];
            r.SetMaxValue(ScaleMax);
            r.SetMinValue(ScaleMin);
            r.SetFormatString(ReadoutFormat());
            ColourReadout(r, CurValue[static_cast<size_t>(j)], false);
            r.SetValue(DigitalLink == dlMarker ? MarkerValue : CurValue[static_cast<size_t>(j)]);
            r.SetCenterY(R.Bottom - r.GetPixelHeight() / 2 - 2);
            r.SetCenterX(cx);
            r.Draw(canvas);
            // Lifts the channel title above the readout; without readouts it sits on the bottom
            // edge.
            base -= Readouts[0]->GetPixelHeight() + 2;
        }
        // The title list may be shorter than the number of channels.
        if (j < TitleSecondary.Count() && !TitleSecondary[j].empty()) {
            canvas.Font = TitleFont;
            canvas.Brush.Style = bsClear;
            const std::string &t = TitleSecondary[j];
            canvas.TextOut(cx - canvas.TextWidth(t) / 2, base - canvas.TextHeight(t), t);
            canvas.Brush.Style = bsSolid;
        }
    }
}

// Sideways counterpart of DrawVScale: values grow to the right, labels stand below and the bars
// are stacked from the top.
void TGDIplusKVMultiBar::DrawHScale(TCanvas &canvas, const TRect &R)
{
    const int n = Divisions, N = CountedChannels();
    canvas.Font = LabelValueFont;
    const int th = canvas.TextHeight("8");
    const int tm = canvas.TextWidth(FloatToStr(MaximumValue));
    const int yBottom = R.Bottom - th - 10;
    const int yTop = R.Top + th / 2;
    // Room left of the scale for the channel titles and readouts.
    int left = 0;
    {
        canvas.Font = TitleFont;
        for (int j = 0; j < std::min(TitleSecondary.Count(), N); ++j)
            left = std::max(left, canvas.TextWidth(TitleSecondary[j]));
        canvas.Font = LabelValueFont;
    }
    const int scale = std::min(width(), height());
    if (ShowDigitalDisp) {
        for (int j = 0; j < N; ++j) {
            DigitalDisp &r = *Readouts[static_cast<size_t>(j)];
            r.SetScale(scale);
            r.SetMaxValue(ScaleMax);
            r.SetMinValue(ScaleMin);
            r.SetFormatString(ReadoutFormat());
        }
        // Title and readout share one column, the title above the bar's centre line and the
        // readout below it, so the wider of the two sets the width rather than their sum.
        left = std::max(left, Readouts[0]->GetPixelWidth());
    }
    const int barLeft = R.Left + 2 + left;
    // End labels are centred on their lines, so half of each would stick out; the scale is pulled
    // in by that much plus a further margin.
    const int xMax = R.Right - canvas.TextWidth(FloatToStr(ScaleMax)) / 2 - tm / 2;
    const int xMin = canvas.TextWidth(FloatToStr(ScaleMin)) / 2 + barLeft + tm / 2;
    const int p = (xMax - xMin) / n;
    const int xEnd = xMin + p * n;
    const double minor = static_cast<double>(p) / (MinorTicks + 1);
    const int bw = R.Height() / (2 * N);
    const int g = (yBottom - yTop - bw * N) / N;
    m_layout.start = xMin;
    m_layout.end = xEnd;
    m_layout.thickness = bw;
    for (int j = 0; j < N; ++j)
        m_layout.bar[static_cast<size_t>(j)] = g / 2 + yTop + (g + bw) * j;
    m_layout.markerBase = yTop;
    m_layout.markerTip = Trunc(yTop + (xMax - xMin) * SizeMarker);

    if (ShowRanges)
        DrawRangeZones(canvas, true, xMin, xEnd, yTop, yBottom, ScaleMin, [this](double v) { return Pos(v); });
    canvas.Pen.Color = ColorLines;
    canvas.Brush.Style = bsClear;
    for (int i = 0; i <= n; ++i) {
        const int x = xMin + p * i;
        canvas.Pen.Style = psSolid;
        canvas.MoveTo(x, yTop);
        canvas.LineTo(x, yBottom);
        const std::string label = FloatToStr(ScaleMin + i * ScaleStep);
        canvas.TextOut(x - canvas.TextWidth(label) / 2, yBottom + 3, label);
        if (i < n) {
            canvas.Pen.Style = psDot;
            for (int k = 1; k <= MinorTicks; ++k) {
                const int mx = Trunc(x + k * minor);
                canvas.MoveTo(mx, yTop);
                canvas.LineTo(mx, yBottom);
            }
        }
    }
    canvas.Pen.Style = psSolid;
    canvas.Brush.Style = bsSolid;
    for (int j = 0; j < N; ++j) {
        const int cy = m_layout.bar[static_cast<size_t>(j)] + bw / 2;
        if (ShowDigitalDisp) {
            DigitalDisp &r = *Readouts[static_cast<size_t>(j)];
            ColourReadout(r, CurValue[static_cast<size_t>(j)], true);
            r.SetValue(DigitalLink == dlMarker ? MarkerValue : CurValue[static_cast<size_t>(j)]);
            r.SetCenterY(cy + r.GetPixelHeight() / 2);
            r.SetCenterX(R.Left + 2 + r.GetPixelWidth() / 2);
            r.Draw(canvas);
        }
        if (j < TitleSecondary.Count() && !TitleSecondary[j].empty()) {
            canvas.Font = TitleFont;
            canvas.Brush.Style = bsClear;
            const std::string &t = TitleSecondary[j];
            canvas.TextOut(R.Left + 2, cy - canvas.TextHeight(t), t);
            canvas.Brush.Style = bsSolid;
        }
    }
}

// Starts from a fresh copy of the background each time, so bars and marker from the last frame
// vanish without being erased. The marker is drawn after the bars to stay visible, and update()
// then asks Qt for a repaint.
void TGDIplusKVMultiBar::ComposeFrame()
{
    if (!m_drawn || !OffscreenBitmap || OffscreenBitmap->Empty())
        return;
    FrameBitmap = std::make_unique<TBitmap>(*OffscreenBitmap);
    TCanvas &canvas = FrameBitmap->Canvas();
    for (int j = 0; j < CountedChannels(); ++j)
        DrawBar(canvas, j, CurValue[static_cast<size_t>(j)]);
    if (ShowMarker)
        DrawMarkerTriangle(canvas);
    update();
}

// Fills the front face, then with 3D on adds a top and a right side face slanting up and to the
// right by about 11.5 and 9.6 pixels. Needs l below r and t below b.
void TGDIplusKVMultiBar::ShadeRect(Gdiplus::Graphics &g, TCanvas &canvas, TColor c, int l, int t, int r, int b)
{
    canvas.Brush.Color = c;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(Rect(l, t, r, b));
    if (!Show3DBars)
        return;
    const double dx = 15 * std::cos(40 * M_PI / 180), dy = -15 * std::sin(40 * M_PI / 180);
    const TColor rgb = ColorToRGB(c);
    const auto shade = [&](float t) { return Gdiplus::ColorFromTColor(InterpolateColor(rgb, clBlack, t)); };
    Gdiplus::GraphicsPath top;
    const Gdiplus::PointF a{REAL(l), REAL(t)};
    const Gdiplus::PointF a2{REAL(Trunc(l + dx)), REAL(Trunc(t + dy))};
    const Gdiplus::PointF a3{REAL(Trunc(r + dx)), REAL(Trunc(t + dy))};
    const Gdiplus::PointF a4{REAL(r), REAL(t)};
    const Gdiplus::PointF topFace[] = {a, a2, a3, a4};
    top.AddPolygon(topFace, 4);
    // A linear gradient repeats outside its rectangle, so the rectangle is made to span the
    // slanted face's extent.
    const Gdiplus::LinearGradientBrush topBrush(
        Gdiplus::RectF(REAL(l), REAL(t + dy), REAL(r + dx - l), REAL(std::fabs(dy))), shade(0.6f), shade(0.4f),
        Gdiplus::LinearGradientModeVertical);
    g.FillPath(&topBrush, &top);
    Gdiplus::GraphicsPath side;
    const Gdiplus::PointF sideFace[] = {Gdiplus::PointF(REAL(r), REAL(b)), a4, a3,
                                        Gdiplus::PointF(REAL(Trunc(r + dx)), REAL(Trunc(b + dy)))};
    side.AddPolygon(sideFace, 4);
    const Gdiplus::LinearGradientBrush sideBrush(
        Gdiplus::RectF(REAL(r), REAL(t + dy), REAL(dx), REAL(std::fabs(dy) + b - t)), shade(0.6f), shade(0.85f),
        Gdiplus::LinearGradientModeHorizontal);
    g.FillPath(&sideBrush, &side);
}

void TGDIplusKVMultiBar::DrawBar(TCanvas &canvas, int channel, double v)
{
    // Written as a negation so that NaN is skipped too; a value at the scale's foot draws no bar.
    if (!(v > ScaleMin))
        return;
    const double vv = std::min(v, ScaleMax);
    const int near = m_layout.bar[static_cast<size_t>(channel)], far = near + m_layout.thickness;
    const bool any = Range1 > ScaleMin || Range2 > ScaleMin || Range3 > ScaleMin;
    struct Layer {
        TColor colour;
        double from;
    };
    // Each layer runs from its lower bound to the bar's tip, and later ones cover the upper part
    // of earlier ones. With a scale from 0, bounds 30, 60 and 80 and value 70, Color1 starts at 0,
    // Color2 at 30 and Color3 at 60; Color4 is left out because 70 is not above 80.
    std::vector<Layer> layers = {{Color1, ScaleMin}};
    if (Range2 > ScaleMin && vv > Range1)
        layers.push_back({Color2, Range1});
    if (Range3 > ScaleMin && vv > Range2)
        layers.push_back({Color3, std::max(Range1, Range2)});
    if (any && vv > Range1 && vv > Range2 && vv > Range3)
        layers.push_back({Color4, std::max({Range1, Range2, Range3})});
    Gdiplus::Graphics g(canvas);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const int tip = Pos(vv);
    for (const Layer &layer : layers) {
        // A bound below the scale would map to a pixel outside it, so such a layer starts at the
        // foot.
        const int from = layer.from <= ScaleMin ? m_layout.start : Pos(layer.from);
        if (Orientation == boVertical)
            ShadeRect(g, canvas, layer.colour, near, tip, far, from);
        else
            ShadeRect(g, canvas, layer.colour, from, near, tip, far);
    }
}

void TGDIplusKVMultiBar::DrawMarkerTriangle(TCanvas &canvas)
{
    // A marker outside the scale, or NaN, is not drawn.
    if (!(MarkerValue >= ScaleMin && MarkerValue <= ScaleMax))
        return;
    const int at = Pos(MarkerValue);
    // Half the base is a third of the length: base 200 and tip 170 give s 10, a triangle 30 long
    // and 20 wide. The absolute value is needed because the tip lies on opposite sides of the base
    // in the two orientations.
    const int s = std::abs(m_layout.markerBase - m_layout.markerTip) / 3;
    canvas.Pen.Color = ColorMarker;
    canvas.Brush.Color = ColorMarker;
    canvas.Brush.Style = bsSolid;
    if (Orientation == boVertical)
        canvas.Polygon({{m_layout.markerTip, at}, {m_layout.markerBase, at - s}, {m_layout.markerBase, at + s}});
    else
        canvas.Polygon({{at, m_layout.markerTip}, {at + s, m_layout.markerBase}, {at - s, m_layout.markerBase}});
}
