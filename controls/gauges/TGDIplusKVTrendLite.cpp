/*
 * Draws a scrolling chart of recorded values against time. SetCurValue keeps the latest value of a
 * channel, and SetTimeIndex stamps the held values with a time and stores them as one point.
 * DrawMainGauge paints the background and leaves the remaining area in PlotRect; RebuildPlot then
 * copies that background and has DrawScale draw grid, range zones, traces and marker on the copy.
 * DrawScale also sets the window start, value steps and plot edges that TimeToX and ValueToY read,
 * so those two are valid only after it has run. Until the first full redraw, RebuildPlot does
 * nothing.
 */
#include "controls/gauges/TGDIplusKVTrendLite.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QPainter>

#include "controls/gauges/GaugeParts.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/vcl/SysUtils.h"

using GaugeParts::Trunc;
using Gdiplus::REAL;

namespace {

// The 1-2-5 step search aiming at five divisions: compared by e(s) at the
// start, then walked while `judge` improves. Returns the step; `mantissa`
// is 1, 2 or 5.
double StepSearch(double d, const std::function<double(double)> &judge, int &mantissa)
{
    static constexpr double kMantissa[3] = {1.0, 2.0, 5.0};
    auto e = [&](double s) { return std::fabs(d / s - 5); };
    int m = 1, x = 0;
    int dir = 0;
    // The walk starts at 2 and goes one way only: up from 5 or down from 1, whichever is nearer
    // five divisions. If neither beats 2, dir stays 0 and the step is 2, as for a span of 10.
    if (e(5) < e(2)) {
        m = 2;
        dir = 1;
    } else if (e(1) < e(2)) {
        m = 0;
        dir = -1;
    }
    auto value = [&](int mm, int xx) { return kMantissa[mm] * std::pow(10.0, xx); };
    // For a span of 60 the walk starts at 5 (12 divisions), takes 10 (6 divisions) and stops at 20
    // (3 divisions), so the step is 10 with mantissa 1. The guard bounds the loop whatever the
    // judge returns.
    for (int guard = 0; dir != 0 && guard < 2000; ++guard) {
        int mm = m + dir, xx = x;
        if (mm > 2) {
            mm = 0;
            ++xx;
        } else if (mm < 0) {
            mm = 2;
            --xx;
        }
        const double candidate = value(mm, xx);
        // The strict comparison keeps the current step on a tie. The negated tests also end the
        // walk when the power of ten underflows to zero or overflows, or when the judge gives NaN.
        if (!(candidate > 0) || !std::isfinite(candidate) || !(judge(candidate) < judge(value(m, x))))
            break;
        m = mm;
        x = xx;
    }
    mantissa = static_cast<int>(kMantissa[m]);
    return value(m, x);
}

// Limits a step count before the cast, because converting an out-of-range double to int is
// undefined. The negated comparison sends NaN to the lower limit.
int ClampSteps(double n)
{
    if (!(n > -TGDIplusKVMainGauge::kMaxSteps))
        return -TGDIplusKVMainGauge::kMaxSteps;
    if (!(n < TGDIplusKVMainGauge::kMaxSteps))
        return TGDIplusKVMainGauge::kMaxSteps;
    return static_cast<int>(n);
}

} // namespace

TGDIplusKVTrendLite::TGDIplusKVTrendLite(QWidget *owner) : TGDIplusKVReadoutGauge(owner)
{
    Initializing = true;
    IgnoreNaNBounds = true;
    resize(480, 320);
    InnerExtent = std::min(width(), height());
    Constraints.MinHeight = 50;
    Constraints.MinWidth = 50;
    MakeFontsAndReadouts(ReadoutHeight);
    Initializing = false;
}

// Delegates to the plain constructor first, so a null source leaves a complete default gauge. The
// recorded points are not copied: WriteIndex stays 0 and the copy has no traces until it records
// its own.
TGDIplusKVTrendLite::TGDIplusKVTrendLite(QWidget *owner, const TGDIplusKVTrendLite *source)
    : TGDIplusKVTrendLite(owner)
{
    if (!source)
        return;
    Initializing = true;
    DrawingInProgress = true;
    CopyReadoutGaugeFrom(*source);
    CurValue = source->CurValue;
    Seconds = source->Seconds;
    Padding = source->Padding;
    WindowStart = source->WindowStart;
    TimeIndex = source->TimeIndex;
    ShowDashedGrid = source->ShowDashedGrid;
    TimeStep = source->TimeStep;
    TimeMinorTicks = source->TimeMinorTicks;
    TimeStepsAbove = source->TimeStepsAbove;
    TimeStepsBelow = source->TimeStepsBelow;
    AxisStart = source->AxisStart;
    AxisEnd = source->AxisEnd;
    ValueStep = source->ValueStep;
    ValueMinorTicks = source->ValueMinorTicks;
    ValueStepsAbove = source->ValueStepsAbove;
    ValueStepsBelow = source->ValueStepsBelow;
    TraceColors = source->TraceColors;
    DrawingInProgress = false;
    JoinParentOf(owner, source);
    Initializing = false;
}

TGDIplusKVTrendLite::~TGDIplusKVTrendLite() = default;

// ---- Recording and time ----

TColor TGDIplusKVTrendLite::Darken(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    auto part = [](int c) { return static_cast<int>(c * 0.67); };
    return RGBColor(part(GetRValue(rgb)), part(GetGValue(rgb)), part(GetBValue(rgb)));
}

// Band colours apply only while ranges are shown and at least one bound lies above the minimum;
// otherwise the digits keep their normal colour.
TColor TGDIplusKVTrendLite::ReadoutColour(double v) const
{
    if (!(ShowRanges && (Range1 > MinimumValue || Range2 > MinimumValue || Range3 > MinimumValue)))
        return NormalDigitColor;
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

// Holds the value without recording a point; SetTimeIndex does that. A bad channel or NaN leaves
// the old value in place.
void TGDIplusKVTrendLite::SetCurValue(int channel, double value)
{
    if (channel < 0 || channel >= kChannels || std::isnan(value))
        return;
    const auto j = static_cast<size_t>(channel);
    const double v = Averaged(channel, value);
    CurValue[j] = v;
    // The readout is repainted in the background layer at the position DrawDigital gave it, so the
    // next RebuildPlot carries it into the frame. Before the first layout it has no position,
    // hence the m_drawn test.
    if (ShowDigitalDisp && m_drawn && channel < CountedChannels() && OffscreenBitmap && !OffscreenBitmap->Empty()) {
        DigitalDisp &r = *Readouts[j];
        RememberDigitColour(r);
        r.SetColorDigit(ReadoutColour(v));
        r.SetValue(v);
        r.Draw(OffscreenBitmap->Canvas());
    }
    if (!DeferRedraw)
        RebuildPlot();
}

// Stores one point from the values held now, so the channels' values must be set before the time.
// It rebuilds the plot even while DeferRedraw is set, which lets several channels change at the
// cost of one rebuild.
void TGDIplusKVTrendLite::SetTimeIndex(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    TimeIndex = seconds;
    // Time 0 starts a new recording. After slot 1999 is written WriteIndex is 2000, so the next
    // point goes to slot 0 and the older points are no longer drawn.
    if (seconds == 0 || WriteIndex >= kPoints)
        WriteIndex = 0;
    const auto w = static_cast<size_t>(WriteIndex);
    SampleTimes[w] = seconds;
    for (int c = 0; c < CountedChannels(); ++c)
        SampleValues[static_cast<size_t>(c)][w] = CurValue[static_cast<size_t>(c)];
    ++WriteIndex;
    RebuildPlot();
}

// Old samples stay in the arrays, but nothing at or beyond WriteIndex is drawn. The current values
// and the window length are kept.
void TGDIplusKVTrendLite::ReInit()
{
    WriteIndex = 0;
    TimeIndex = 0;
    DrawMainGauge();
}

// Rounds the window up to whole time steps: 45 gives a step of 10 and five steps, so Seconds
// becomes 50. A zero, negative or non-finite value changes no setting but still redraws.
void TGDIplusKVTrendLite::SetSeconds(double value)
{
    if (value > 0 && std::isfinite(value)) {
        int above = 0, below = 0;
        TimeStep = Scale_Line(above, below, 0, value);
        // Read straight after Scale_Line, because Scale_Y writes the same field on every plot
        // rebuild.
        TimeMinorTicks = LastMinorTicks;
        TimeStepsAbove = ClampSteps(std::ceil(value / TimeStep));
        TimeStepsBelow = 0;
        AxisStart = 0;
        AxisEnd = TimeStep * TimeStepsAbove;
        Seconds = AxisEnd - AxisStart;
    }
    DrawMainGauge();
}

void TGDIplusKVTrendLite::SetPadding(double value)
{
    if (std::isnan(value))
        return;
    Padding = value;
    DrawMainGauge();
}

void TGDIplusKVTrendLite::SetMrkerVal(double value)
{
    if (std::isnan(value))
        return;
    // The limits are put in order first, since std::clamp needs its low bound no greater than its
    // high one and the scale may be reversed.
    MarkerValue = std::clamp(value, std::min(MinimumValue, MaximumValue), std::max(MinimumValue, MaximumValue));
    if (!DeferRedraw)
        RebuildPlot();
}

// ---- Step search ----

double TGDIplusKVTrendLite::Scale_Y(int &above, int &below)
{
    // For a range of -30 to 70 the step is 20, with 4 steps above zero and 2 below, so the axis
    // runs from -40 to 80. When the minimum is positive, below turns negative: 20 to 70 gives step
    // 10, above 7 and below -2, and the axis starts at 20.
    double minimum = 0, maximum = 0;
    GetSafeRange(minimum, maximum);
    const double d = maximum - minimum;
    int mantissa = 2;
    const double step = StepSearch(d, [&](double s) { return std::fabs(d / s - 5); }, mantissa);
    LastMinorTicks = mantissa == 2 ? 3 : 4;
    above = ClampSteps(std::ceil(maximum / step));
    below = ClampSteps(-std::floor(minimum / step));
    return step;
}

double TGDIplusKVTrendLite::Scale_Line(int &above, int &below, double from, double to)
{
    double a = from, b = to;
    RepairRange(a, b);
    const double d = b - a;
    int mantissa = 2;
    // Judges by whole divisions, rounded up. The small subtraction keeps a span that is an exact
    // multiple of the step from counting one division too many through rounding error.
    const double step =
        StepSearch(d, [&](double s) { return std::fabs(std::ceil(d / s - 0.00001) - 5); }, mantissa);
    LastMinorTicks = 1;
    above = ClampSteps(std::ceil(b / step));
    below = ClampSteps(-std::floor(a / step));
    return step;
}

std::string TGDIplusKVTrendLite::ReadoutFormat() const
{
    // The wide range is tested first, so limits of -200 and 0.5 show whole numbers.
    if (MaximumValue >= 100 || MinimumValue <= -100)
        return "#0";
    if (MaximumValue <= 1 && MinimumValue >= -1)
        return ".000";
    return "#0.0";
}

// ---- Appearance ----

void TGDIplusKVTrendLite::SetFColorMarker(TColor value)
{
    ColorMarker = value;
    DrawMainGauge();
}

// The flag also decides the readout colours, which lie in the background layer, so a plot rebuild
// alone would not be enough.
void TGDIplusKVTrendLite::SetShwRanges(bool value)
{
    ShowRanges = value;
    DrawMainGauge();
}

void TGDIplusKVTrendLite::SetShwDashes(bool value)
{
    ShowDashedGrid = value;
    DrawMainGauge();
}

// The captions use the trace colours too, so the background has to be repainted. An index outside
// the channels is ignored.
void TGDIplusKVTrendLite::SetClrLines(int index, TColor value)
{
    if (index < 0 || index >= kChannels)
        return;
    TraceColors[static_cast<size_t>(index)] = value;
    DrawMainGauge();
}

TColor TGDIplusKVTrendLite::GetClrLines(int index) const
{
    if (index < 0 || index >= kChannels)
        return 0;
    return TraceColors[static_cast<size_t>(index)];
}

// Keeps the count within the fixed arrays of readouts and trace colours: 0 becomes 1 and 9 becomes
// 5.
void TGDIplusKVTrendLite::SetNumChannels(int value)
{
    NumChannels = std::clamp(value, 1, kChannels);
    DrawMainGauge();
}

// ---- Painting ----

void TGDIplusKVTrendLite::DrawMainGauge()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    TCanvas &canvas = BeginFace();
    FitFontsToSize();
    DrawBorder(canvas);
    TRect R = Rect(G, G, W - G, H - G);
    const double b = std::max(0.0, InnerExtent * BorderSize * 0.5);
    if (R.Width() > 0 && R.Height() > 0) {
        Gdiplus::Graphics g(canvas);
        GaugeParts::DrawBevelFrame(g, R.Left, R.Top, R.Width(), R.Height(), b, AlarmOn ? ColorAlarmOn : ColorBorder,
                                   W, H, true);
        const int s = Trunc(b);
        R = Rect(R.Left + s, R.Top + s, R.Right - s, R.Bottom - s);
        if (R.Width() > 0 && R.Height() > 0) {
            // An empty bitmap falls back to the gradient. BackgroundBitmap is dereferenced here,
            // so it must exist whenever BackgroundAsBitmap is set.
            if (!BackgroundAsBitmap || BackgroundBitmap->Empty()) {
                GaugeParts::GradientFill face;
                face.centre = ColorShade;
                face.surround = ColorBackground;
                face.hasCentrePoint = true;
                face.centreX = R.Right;
                face.centreY = R.Bottom;
                face.hasFocus = true;
                GaugeParts::FillRectangle(g, R.Left, R.Top, R.Width(), R.Height(), face);
            } else {
                canvas.StretchDraw(R, BackgroundBitmap->Image());
            }
        }
    }
    DrawTitles(canvas, R);
    // DrawTitles has shrunk R to what the title, captions and readouts leave free. This and
    // m_drawn must be set before RebuildPlot, which returns early without the flag and plots
    // inside this rectangle.
    PlotRect = R;
    m_drawn = true;
    const std::optional<GdiRegion> &control = Regions[kShapeRegion];
    if (control)
        ApplyWindowRegion(*control);
    EndFace();
    RebuildPlot();
}

// R is both input and result: the title takes its height from the top, captions and readouts take
// theirs from the bottom.
void TGDIplusKVTrendLite::DrawTitles(TCanvas &canvas, TRect &R)
{
    canvas.Brush.Style = bsClear;
    canvas.Font = TitleFont;
    if (!Title.empty()) {
        canvas.TextOut((width() - canvas.TextWidth(Title)) / 2, R.Top, Title);
        R.Top += canvas.TextHeight(Title);
    }
    const int N = CountedChannels();
    for (int i = 0; i < N; ++i) {
        DigitalDisp &r = *Readouts[static_cast<size_t>(i)];
        r.SetScale(InnerExtent);
        r.SetMaxValue(MaximumValue);
        r.SetMinValue(MinimumValue);
        r.SetFormatString(ReadoutFormat());
    }
    const int readoutWidth = Readouts[0]->GetPixelWidth(), readoutHeight = Readouts[0]->GetPixelHeight();
    int avail = R.Width();
    if (ShowDigitalDisp)
        avail -= readoutWidth * N;
    // The free width is split into N + 1 equal gaps. With 400 pixels and three readouts 80 wide,
    // each gap is 40 and the readouts start at 40, 160 and 280 from the left. Without readouts the
    // gap is 100 and x is the centre of each caption.
    const int gap = avail / (N + 1);
    int x = R.Left + gap;
    int tallest = ShowDigitalDisp ? readoutHeight : 0;
    for (int i = 0; i < N; ++i) {
        int centre = x;
        if (ShowDigitalDisp) {
            DrawDigital(canvas, i, R.Bottom, x);
            centre = x + readoutWidth / 2;
            x += Readouts[static_cast<size_t>(i)]->GetPixelWidth();
        }
        if (i < TitleSecondary.Count() && !TitleSecondary[i].empty()) {
            const std::string &t = TitleSecondary[i];
            canvas.Font = TitleFont;
            // The font is reset for each caption, so a trace colour does not carry over to the
            // next. A trace in the background colour keeps the title font's colour, as its caption
            // would otherwise blend into the face.
            const TColor trace = TraceColors[static_cast<size_t>(i)];
            if (trace != ColorBackground)
                canvas.Font.SetColor(trace);
            const int th = canvas.TextHeight(t);
            const int bottom = ShowDigitalDisp ? R.Bottom - readoutHeight - 2 : R.Bottom;
            canvas.Brush.Style = bsClear;
            canvas.TextOut(centre - canvas.TextWidth(t) / 2, bottom - th, t);
            tallest = std::max(tallest, ShowDigitalDisp ? readoutHeight + 2 + th : th);
        }
        x += gap;
    }
    R.Bottom -= tallest;
    canvas.Brush.Style = bsSolid;
}

void TGDIplusKVTrendLite::DrawDigital(TCanvas &canvas, int channel, int bottom, int left)
{
    DigitalDisp &r = *Readouts[static_cast<size_t>(channel)];
    // Must come before SetColorDigit, which would replace the digit colour that is to be
    // remembered.
    RememberDigitColour(r);
    r.SetColorDigit(ReadoutColour(CurValue[static_cast<size_t>(channel)]));
    r.SetValue(CurValue[static_cast<size_t>(channel)]);
    r.SetCenterY(bottom - r.GetPixelHeight() / 2 - 2);
    r.SetCenterX(left + r.GetPixelWidth() / 2);
    r.Draw(canvas);
}

// Starting from a fresh copy of the background removes the old grid and traces without erasing
// them.
void TGDIplusKVTrendLite::RebuildPlot()
{
    if (!m_drawn || !OffscreenBitmap || OffscreenBitmap->Empty())
        return;
    FrameBitmap = std::make_unique<TBitmap>(*OffscreenBitmap);
    DrawScale(FrameBitmap->Canvas());
    update();
}

void TGDIplusKVTrendLite::ValueScale(double &top, double &bottom) const
{
    top = ValueStepsAbove * ValueStep;
    bottom = -ValueStepsBelow * ValueStep;
    // ValueToY divides by top minus bottom, so an empty or non-finite span is replaced by the
    // repaired limits.
    if (!(top > bottom) || !std::isfinite(top - bottom)) {
        GetSafeRange(bottom, top);
    }
}

// With a window from 50 over 60 seconds and plot edges at 40 and 440, time 80 gives 240. Times
// outside the window give pixels beyond the edges, which DrawLines clips.
int TGDIplusKVTrendLite::TimeToX(double t) const
{
    const double span = Seconds;
    if (!(span > 0))
        return m_plotLeft;
    return Trunc((t - WindowStart) / span * (m_plotRight - m_plotLeft) + m_plotLeft);
}

// Pixels grow downwards, so the distance is taken from the top: on an axis of -40 to 80 drawn from
// pixel 20 to 260, the value 20 falls at 140.
int TGDIplusKVTrendLite::ValueToY(double v) const
{
    double top = 0, bottom = 0;
    ValueScale(top, bottom);
    return Trunc((top - v) / (top - bottom) * (m_plotYb - PlotTop) + PlotTop);
}

void TGDIplusKVTrendLite::DrawScale(TCanvas &canvas)
{
    const int L = PlotRect.Left, T = PlotRect.Top, Rt = PlotRect.Right, B = PlotRect.Bottom;
    // Padding leaves room after the newest point: at time 100 with 60 seconds and a padding of 10,
    // the window runs from 50 to 110. It never starts before 0.
    WindowStart = std::max(0.0, TimeIndex - Seconds + Padding);
    ValueStep = Scale_Y(ValueStepsAbove, ValueStepsBelow);
    if (!(TimeStep > 0) || !std::isfinite(TimeStep))
        TimeStep = 10;
    // The kept time step sets the grid: the first line at or after the
    // window's start, the last at or before its end.
    const double window = Seconds > 0 && std::isfinite(Seconds) ? Seconds : TimeStep;
    // For a window from 45 to 105 and a step of 10, below is -5 and above is 10, so the lines run
    // from 50 to 100. The 1e-9 keeps a line that rounding would push just outside the window.
    TimeStepsBelow = ClampSteps(-std::ceil(WindowStart / TimeStep - 1e-9));
    TimeStepsAbove = ClampSteps(std::floor((WindowStart + window) / TimeStep + 1e-9));
    AxisStart = -TimeStep * TimeStepsBelow;
    AxisEnd = TimeStepsAbove * TimeStep;
    double top = 0, bottom = 0;
    ValueScale(top, bottom);
    canvas.Font = LabelValueFont;
    const int th = canvas.TextHeight("8"), w8 = canvas.TextWidth("8");
    // At least one division, because the row height is divided by it.
    const int nV = std::clamp(ValueStepsAbove + ValueStepsBelow, 1, kMaxSteps);
    // Leaves half the last time label plus half a digit free on the right, so that a label centred
    // on the edge still fits.
    const int right = Rt - canvas.TextWidth(FloatToStr(AxisEnd)) / 2 - w8 / 2;
    PlotTop = T + th / 2;
    PlotBottom = B - 2 * th;
    if (PlotBottom < PlotTop)
        std::swap(PlotBottom, PlotTop);
    const double vs = static_cast<double>(PlotBottom - PlotTop) / nV;
    const double vMinor = vs / (ValueMinorTicks + 1);
    int lw = 0;
    // The widest value label, plus a tenth, decides where the plot's left edge goes, so all labels
    // are measured before anything is drawn.
    for (int j = 0; j <= nV; ++j)
        lw = std::max(lw, Trunc(1.1 * canvas.TextWidth(FloatToStr(top - j * ValueStep))));
    const int left = L + lw + th;
    // Pixels per second along the time axis; grid lines and traces share it.
    const double pps = (right - left) / window;
    const double hs = TimeStep * pps;
    const double tMinor = hs / (TimeMinorTicks + 1);
    const int xo = Trunc((WindowStart - AxisStart) * pps); // zero or negative: the first line's offset
    // Shifts the start of the dotted horizontal lines with the scrolling grid in a cycle of six
    // pixels: an offset of -40 gives 10, and 0 gives 6.
    const int dash = Trunc(6 - std::fmod(xo, 6));
    m_plotLeft = left;
    m_plotRight = right;
    const int Yb = Trunc(nV * vs + PlotTop);
    // ValueToY reads this, so it must be set before the zones, traces and marker are drawn.
    m_plotYb = Yb;

    canvas.Pen.Color = ColorLines;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    canvas.Brush.Style = bsClear;
    for (int j = 0; j <= nV; ++j) {
        const int y = Trunc(j * vs + PlotTop);
        canvas.MoveTo(left - 4, y);
        canvas.LineTo(right, y);
        const std::string label = FloatToStr(top - j * ValueStep);
        const int w = canvas.TextWidth(label), s = Trunc(1.1 * w);
        // Every label but the lowest is kept from reaching below the plot. The x sum reduces to
        // left - w - w8, which aligns the labels on the right, one digit's width from the edge.
        const int ly = j == nV ? y - th / 2 : std::min(PlotBottom - th, y - th / 2);
        canvas.TextOut(left - s - w8 + (s - w), ly, label);
    }
    if (ShowDashedGrid) {
        canvas.SetClipRect(Rect(left, PlotTop, right, PlotBottom));
        canvas.Pen.Style = psDot;
        for (int k = 0; k < nV; ++k)
            for (int l = 1; l <= ValueMinorTicks; ++l) {
                // Measured from the truncated pixel of the solid line above, so that rounding
                // matches the solid grid.
                const int y = Trunc(l * vMinor + Trunc(PlotTop + k * vs));
                canvas.MoveTo(left + dash, y);
                canvas.LineTo(right, y);
            }
        // When the first time line lies inside the plot, the minor lines before it belong to a
        // step that began off the left edge. With left 60, a step of 80 pixels and xo of -40, that
        // step began at 20, and a single minor line falls at 60.
        if (xo != 0) {
            const int x0 = Trunc(left - hs - xo);
            for (int k = 1; k <= TimeMinorTicks; ++k) {
                const int X = Trunc(k * tMinor + x0);
                if (X >= left) {
                    canvas.MoveTo(X, PlotTop);
                    canvas.LineTo(X, PlotBottom);
                }
            }
        }
        canvas.ClearClip();
    }
    // TimeStepsBelow is negative once the window starts late enough, so the sum is the number of
    // steps between the first and last line: 10 - 5 = 5 steps, six lines.
    const int lines = std::clamp(TimeStepsAbove + TimeStepsBelow, 0, kMaxSteps);
    for (int i = 0; i <= lines; ++i) {
        const int X = Trunc(left + i * hs - xo);
        canvas.Pen.Style = psSolid;
        canvas.MoveTo(X, PlotTop);
        canvas.LineTo(X, PlotBottom + 4);
        const std::string label = FloatToStr(AxisStart + i * TimeStep);
        canvas.TextOut(X - canvas.TextWidth(label) / 2, PlotBottom + 3, label);
        if (ShowDashedGrid) {
            canvas.Pen.Style = psDot;
            for (int m = 1; m <= TimeMinorTicks; ++m) {
                const int mx = Trunc(m * tMinor + X);
                if (mx > right)
                    break;
                canvas.MoveTo(mx, PlotTop);
                canvas.LineTo(mx, PlotBottom);
            }
        }
    }
    canvas.Pen.Style = psSolid;
    canvas.Brush.Style = bsSolid;
    // The zones come before the traces and marker, which therefore lie on top.
    if (ShowRanges)
        DrawRangeZones(canvas, false, Yb, PlotTop, m_plotLeft, m_plotRight, MinimumValue,
                       [this](double v) { return ValueToY(v); });
    DrawLines(canvas, Yb);
    if (ShowMarker)
        DrawNeedle(canvas, Yb, Trunc(right - (right - left) * SizeMarker));
}

void TGDIplusKVTrendLite::DrawLines(TCanvas &canvas, int yb)
{
    if (WriteIndex < 2)
        return;
    int p = -1;
    // Finds the first point from index 1 on that is inside the window. Drawing starts one point
    // earlier, so each trace enters from the left edge instead of beginning in mid-plot; the clip
    // cuts off the part outside.
    for (int i = 1; i < WriteIndex; ++i)
        if (SampleTimes[static_cast<size_t>(i)] >= WindowStart) {
            p = i;
            break;
        }
    if (p < 0)
        return;
    canvas.SetClipRect(Rect(m_plotLeft, PlotTop, m_plotRight + 1, yb + 1));
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    std::vector<QPoint> points;
    points.reserve(static_cast<size_t>(WriteIndex - p + 1));
    for (int c = 0; c < CountedChannels(); ++c) {
        points.clear();
        for (int i = p - 1; i < WriteIndex; ++i)
            points.emplace_back(TimeToX(SampleTimes[static_cast<size_t>(i)]),
                                ValueToY(SampleValues[static_cast<size_t>(c)][static_cast<size_t>(i)]));
        canvas.Pen.Color = TraceColors[static_cast<size_t>(c)];
        canvas.Polyline(points);
    }
    canvas.ClearClip();
}

void TGDIplusKVTrendLite::DrawNeedle(TCanvas &canvas, int yb, int tip)
{
    (void)yb;
    // Tested again here because the limits may have changed since the marker was set; outside them
    // no marker is drawn.
    if (!(MarkerValue >= MinimumValue && MarkerValue <= MaximumValue))
        return;
    const int y = ValueToY(MarkerValue);
    // The triangle points left with its base on the right edge. A length of 28 pixels gives 9
    // above and 9 below the value.
    const int s = (m_plotRight - tip) / 3;
    canvas.Pen.Color = ColorMarker;
    canvas.Brush.Color = ColorMarker;
    canvas.Brush.Style = bsSolid;
    canvas.Polygon({{tip, y}, {m_plotRight, y - s}, {m_plotRight, y + s}});
}
