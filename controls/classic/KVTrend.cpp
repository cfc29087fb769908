/*
 * Draws a chart of several value lines over time into an off-screen bitmap, which paintEvent
 * copies to the widget. SetCurValue holds the latest value of a line, and SetTimeIndex then stores
 * the current values as one sample row, so the values must be set before the time. DrawTrend
 * rebuilds the picture from the frame inwards: titles and readouts take their share of the
 * rectangle, and DrawScale fits the axes into the rest. DrawScale also sets the time window and
 * plot edges that the line drawing and the mouse handler use afterwards.
 */
#include "controls/classic/KVTrend.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "controls/classic/ClassicCommon.h"
#include "controls/classic/KVBar.h"
#include "controls/gauges/GaugeParts.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Pixel coordinates of far-off values, held where integer conversion is safe.
int ToPixel(double v)
{
    // The negated comparison also catches NaN, which fails every comparison. Converting NaN or a
    // value outside the range of int would be undefined.
    if (!(v > -1e6))
        return -1000000;
    if (v > 1e6)
        return 1000000;
    return static_cast<int>(v);
}

} // namespace

// Halves each colour channel on its own; masking before the shift keeps a low bit from falling
// into the channel below. For example, 0x0080FF becomes 0x00407F.
TColor TKVTrend::Darken(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return ((rgb & 0xFF) >> 1) | ((((rgb >> 8) & 0xFF) >> 1) << 8) | ((((rgb >> 16) & 0xFF) >> 1) << 16);
}

TKVTrend::TKVTrend(QWidget *owner)
    : QWidget(owner), FTimes(kRows, 0.0), FSamples(kLines, std::vector<double>(kRows, 0.0))
{
    setMinimumSize(20, 20);
    resize(static_cast<int>(320 * 1.5), 320);
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover all of it.
    // It does because DrawTrend gives the bitmap the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    LabelValueFont.SetName("Times New Roman");
    LabelValueFont.SetColor(0xFFFFFF);
    LabelValueFont.SetHeight(30);
    TitleFont.SetName("Times New Roman");
    TitleFont.SetColor(0xFFFFFF);
    TitleFont.SetHeight(35);
    // Font heights are remembered as fractions of S(), from which resizeEvent works out the new
    // heights.
    FLabelFontFrac = LabelValueFont.GetHeight() / S();
    FTitleFontFrac = TitleFont.GetHeight() / S();
    auto setUp = [this](DigitalDisp &d) {
        // The captured reference is to the readout object that a unique_ptr member owns, not to a
        // local, so it stays valid after the constructor ends.
        d.OnChange = [this, &d](QObject *) { Redraw7Seg(&d); };
        d.SetHeight(0.1);
        d.SetScale(320);
        d.SetColorBkgnd(0x800000);
        d.SetColorBorder(0x800000);
        d.SetColorDigit(0xFFFF00);
    };
    FUpdating = true; // no drawing while the readouts are set up
    for (auto &r : FLineReadouts) {
        r = std::make_unique<DigitalDisp>(this);
        setUp(*r);
    }
    m_template = std::make_unique<DigitalDisp>(this);
    setUp(*m_template);
    FUpdating = false;
    const TColor first[] = {0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x000080, 0x008080, 0xFF00FF,
                            0x800080, 0x008000, 0x808000, 0x0080FF, 0xFFFF00, 0x800000};
    const TColor darkened[] = {0x008080, 0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x808000};
    for (size_t i = 0; i < std::size(first); ++i)
        ColorLines[i] = first[i];
    // The first table fills indexes 0 to 12, so the seven darkened colours go to 13 to 19. The
    // offset has to change with the length of the first table.
    for (size_t i = 0; i < std::size(darkened); ++i)
        ColorLines[13 + i] = Darken(darkened[i]);
    BindFonts(true);
}

TKVTrend::~TKVTrend() = default;

void TKVTrend::SetLabelValueFont(const TFont &f) { AssignFont(LabelValueFont, f); }

void TKVTrend::SetTitleFont(const TFont &f) { AssignFont(TitleFont, f); }

void TKVTrend::Redraw7Seg(DigitalDisp *sender)
{
    sender->Rebuild();
    // Only a change to the template is passed on to the line readouts. A change to a line readout
    // stops after its Rebuild, so the copying below cannot re-enter this branch.
    if (sender == m_template.get() && CanDraw()) {
        for (auto &r : FLineReadouts) {
            r->SetColorBkgnd(m_template->GetColorBkgnd());
            r->SetColorBorder(m_template->GetColorBorder());
            r->SetColorDigit(m_template->GetColorDigit());
            r->SetHeight(m_template->GetHeight());
        }
        DrawTrend();
    }
}

double TKVTrend::GetCurValue(int i) const { return i >= 0 && i < kLines ? FCurValue[static_cast<size_t>(i)] : 0; }

void TKVTrend::SetCurValue(int i, double v)
{
    if (i < 0 || i >= kLines)
        return;
    // Only finite values enter the averaging history, so a missing value does not spoil later
    // averages.
    if (std::isfinite(v) && UseAveraging)
        v = classic::PushAverage(FHistory[i], v, Averaging);
    // A non-finite value is kept as "no value": the line breaks and the readout shows dashes.
    FCurValue[static_cast<size_t>(i)] = std::isfinite(v) ? v : std::nan("");
}

void TKVTrend::SetTimeIndex(double t)
{
    if (!std::isfinite(t))
        return;
    TimeIndex = t;
    // A time of zero or a full buffer starts again at row 0, which drops the earlier samples from
    // the chart. This has to come before the writes below, as it keeps the row index under kRows.
    if (t == 0 || FSampleCount >= kRows)
        FSampleCount = 0;
    FTimes[static_cast<size_t>(FSampleCount)] = t;
    for (int j = 0; j < NumLines; ++j)
        FSamples[static_cast<size_t>(j)][static_cast<size_t>(FSampleCount)] = FCurValue[static_cast<size_t>(j)];
    ++FSampleCount;
    Redraw();
}

double TKVTrend::Scale_Line(int &up, int &down, double lo, double hi, int &minor)
{
    const classic::ScaleChoice c = classic::ScaleLine(lo, hi);
    up = c.Up;
    down = c.Down;
    minor = c.Minor;
    return c.Step;
}

void TKVTrend::SetSeconds(double x)
{
    // A span that is not a positive number would leave the time axis without length.
    if (!(x > 0) || !std::isfinite(x))
        return;
    tStep = Scale_Line(tUp, tDown, 0, x, tMinor);
    tMin = -tStep * tDown;
    tMax = tStep * tUp;
    // The span becomes a whole number of steps and may differ from the requested one. A step of 10
    // with tUp 7 and tDown 0 gives 70 seconds.
    Seconds = tMax - tMin;
    Redraw();
}

// Extends the entered range to whole steps, where vUp and vDown count the steps above and below
// zero. A step of 20 with vUp 5 and vDown 1 gives an axis from -20 to 100.
void TKVTrend::ValueAxis()
{
    vStep = Scale_Line(vUp, vDown, MinimumValue, MaximumValue, vMinor);
    vMin = -vStep * vDown;
    vMax = vStep * vUp;
}

void TKVTrend::SetMaxValue(double v)
{
    if (!classic::SetRangeMax(MaximumValue, MinimumValue, v))
        return;
    ValueAxis();
    Redraw();
}

void TKVTrend::SetMinValue(double v)
{
    if (!classic::SetRangeMin(MaximumValue, MinimumValue, v))
        return;
    ValueAxis();
    Redraw();
}

void TKVTrend::SetMrkerVal(double v)
{
    if (!std::isfinite(v))
        return;
    v = std::min(v, MaximumValue);
    v = std::max(v, MinimumValue);
    Set(MarkerValue, v);
}

void TKVTrend::SetRng1(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 1, v, vMin);
    Redraw();
}

void TKVTrend::SetRng2(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 2, v, vMin);
    Redraw();
}

void TKVTrend::SetRng3(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 3, v, vMin);
    Redraw();
}

void TKVTrend::SetNumLines(int v)
{
    // Loops that run up to NumLines index the per-line arrays without a check of their own and
    // depend on this limit.
    v = std::clamp(v, 0, kLines);
    Set(NumLines, v);
}

void TKVTrend::SetTitle2(const std::vector<std::string> &lines)
{
    TitleSecondary = lines;
    Redraw();
}

TColor TKVTrend::GetClrLines(int i) const { return i >= 0 && i < kLines ? ColorLines[static_cast<size_t>(i)] : 0; }

void TKVTrend::SetClrLines(int i, TColor c)
{
    if (i < 0 || i >= kLines)
        return;
    ColorLines[static_cast<size_t>(i)] = c;
    Redraw();
}

// A count outside 1 to 20 is ignored, not clamped.
void TKVTrend::SetAveraging(int v)
{
    if (v != Averaging && v >= 1 && v <= 20)
        Averaging = v;
}

void TKVTrend::EndUpdate()
{
    FUpdating = false;
    DrawTrend();
}

void TKVTrend::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bitmap.Image());
}

void TKVTrend::resizeEvent(QResizeEvent *)
{
    BindFonts(false);
    // The height comes from the stored fraction and not from the present height, so rounding
    // errors do not add up over many resizes. Adding 0.5 makes the truncating cast round to the
    // nearest pixel.
    LabelValueFont.SetHeight(static_cast<int>(S() * FLabelFontFrac + 0.5));
    TitleFont.SetHeight(static_cast<int>(S() * FTitleFontFrac + 0.5));
    DrawTrend();
    BindFonts(true);
}

void TKVTrend::DrawTrend()
{
    const int W = width(), H = height();
    m_bitmap.SetSize(W, H);
    TCanvas &c = m_bitmap.Canvas();
    c.ClearClip();
    c.CopyMode = SRCCOPY;
    const double s = S();
    const int a = static_cast<int>(s * SizeAlarm * 0.5);
    const int sel = static_cast<int>(s * SizeSelect * 0.5);
    const int b = std::max(1, static_cast<int>(s * 0.005));
    TRect r = classic::DrawRingFrame(
        c, W, H, a, sel, b,
        {ColorAlarmOn, ColorAlarmOff, ColorSelectOn, ColorSelectOff, ColorBorder, ColorInside, ShowAlarmRing, ShowSelectRing});
    m_inside = r;
    // The order matters: DrawTitles shrinks r by the title at the top and the readout row at the
    // bottom, and DrawScale fits the plot into what remains. m_inside keeps the rectangle from
    // before these cuts.
    DrawTitles(r);
    DrawScale(r);
    update();
}

void TKVTrend::DrawDigital(int j, int bottom, int x)
{
    DigitalDisp &d = *FLineReadouts[static_cast<size_t>(j)];
    const int ph = d.GetPixelHeight(), pw = d.GetPixelWidth();
    // The display is placed by its centre, while the caller passes the bottom of the row and a
    // left edge. With bottom 300 and a height of 20 the centre is 288, leaving 2 pixels below. The
    // place is set before the NaN test because the dashes need it too.
    d.SetCenterY(bottom - ph / 2 - 2);
    d.SetCenterX(x + pw / 2);
    const double v = FCurValue[static_cast<size_t>(j)];
    if (std::isnan(v)) {
        classic::DrawNoValue(d, m_bitmap.Canvas());
        return;
    }
    d.SetValue(v);
    d.Draw(m_bitmap.Canvas());
}

void TKVTrend::DrawTitles(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    c.Font = TitleFont;
    c.Brush.Color = ColorInside;
    c.Brush.Style = bsSolid;
    if (!TitlePrimary.empty()) {
        c.TextOut((width() - c.TextWidth(TitlePrimary)) / 2, r.Top, TitlePrimary);
        r.Top += c.TextHeight(TitlePrimary);
    }
    // The readouts are sized for this drawing before the row is laid out.
    for (int j = 0; j < NumLines && ShowDigitalDisp; ++j) {
        DigitalDisp &d = *FLineReadouts[static_cast<size_t>(j)];
        d.SetScale(S());
        d.SetMaxValue(vMax);
        d.SetMinValue(vMin);
        d.SetFormatString(classic::ReadoutFormat(MinimumValue, MaximumValue));
    }
    int avail = r.Width();
    if (ShowDigitalDisp)
        avail -= FLineReadouts[0]->GetPixelWidth() * NumLines;
    int k = 0;
    const int titled = std::min(NumLines, static_cast<int>(TitleSecondary.size()));
    for (int i = 0; i < titled; ++i)
        if (!TitleSecondary[static_cast<size_t>(i)].empty()) {
            avail -= c.TextWidth(TitleSecondary[static_cast<size_t>(i)]);
            ++k;
        }
    // Titles wider than the row leave no gap rather than a negative one.
    const int gap = std::max(0, static_cast<int>(avail / (NumLines + 1 + k / 3.0)));
    int x = r.Left + gap;
    int hMax = 0;
    for (int j = 0; j < NumLines; ++j) {
        if (ShowDigitalDisp) {
            DrawDigital(j, r.Bottom, x);
            x += FLineReadouts[static_cast<size_t>(j)]->GetPixelWidth();
            hMax = std::max(hMax, FLineReadouts[static_cast<size_t>(j)]->GetPixelHeight());
        }
        if (j < static_cast<int>(TitleSecondary.size()) && !TitleSecondary[static_cast<size_t>(j)].empty()) {
            const std::string &t = TitleSecondary[static_cast<size_t>(j)];
            x += gap / 3;
            // A line in the background colour would make its title invisible, so the title keeps
            // the font colour used before it.
            if (ColorLines[static_cast<size_t>(j)] != ColorInside)
                c.Font.SetColor(ColorLines[static_cast<size_t>(j)]);
            const int th = c.TextHeight(t);
            c.TextOut(x, r.Bottom - th, t);
            x += c.TextWidth(t);
            hMax = std::max(hMax, th);
        }
        x += gap;
    }
    r.Bottom -= hMax;
}

void TKVTrend::DrawScale(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    // The window ends Padding after the latest time and never starts below zero. With TimeIndex
    // 98, Seconds 60 and Padding 5 it runs from 43 to 103.
    FWindowStart = std::max(0.0, TimeIndex - Seconds + Padding);
    // The small tolerance stops rounding noise from pushing a window edge that lies on a step to
    // the next one.
    tUp = static_cast<int>(std::ceil((FWindowStart + Seconds) / tStep - 1e-9));
    tDown = static_cast<int>(-std::floor(FWindowStart / tStep + 1e-9));
    tMin = -tStep * tDown;
    tMax = tUp * tStep;
    // tMin becomes the first tick inside the window. For a start of 43 and a step of 10 it moves
    // from 40 to 50 and tDown from -4 to -5; with tUp at 11 there are still 6 steps, and tMax -
    // tMin is still 60.
    if (tMin < FWindowStart) {
        tMin += tStep;
        tDown -= 1;
    }
    c.Font = LabelValueFont;
    const int h8 = c.TextHeight("8"), w8 = c.TextWidth("8");
    // At least one division is kept on each axis so that the pitches below never divide by zero.
    const int nV = std::max(1, vUp + vDown);
    const int nT = std::max(1, tUp + tDown);
    int xR = r.Right - c.TextWidth(FloatToStr(tMax)) / 2 - w8 / 2;
    FPlotTop = r.Top + h8 / 2;
    FPlotBottom = r.Bottom - 2 * h8;
    // In a very small widget the edges can cross; swapping them keeps top above bottom, and
    // likewise left before right further down.
    if (FPlotTop > FPlotBottom)
        std::swap(FPlotTop, FPlotBottom);
    const double vPitch = static_cast<double>(FPlotBottom - FPlotTop) / nV;
    const double vMinorPitch = vPitch / (vMinor + 1);
    int wMax = 0;
    for (int i = 0; i <= nV; ++i)
        wMax = std::max(wMax, static_cast<int>(1.1 * c.TextWidth(FloatToStr(vMax - i * vStep))));
    int xL = r.Left + wMax + h8;
    if (xL > xR)
        std::swap(xL, xR);
    const double tPitch = static_cast<double>(xR - xL) / nT;
    const double tMinorPitch = tPitch / (tMinor + 1);
    // This is zero or negative: the first tick lies -x0 pixels to the right of the left edge. In
    // the example above that is 7/60 of the plot width.
    const int x0 = static_cast<int>(nT * tPitch * (FWindowStart - tMin) / Seconds);
    const int p = static_cast<int>(6 - std::fmod(x0, 6));

    c.Brush.Color = ColorInside;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorTickMarks;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    for (int i = 0; i <= nV; ++i) {
        const int y = static_cast<int>(FPlotTop + i * vPitch);
        c.MoveTo(xL - 4, y);
        c.LineTo(xR, y);
        const std::string label = FloatToStr(vMax - i * vStep);
        // The lowest label is raised so that it ends at the plot bottom and stays clear of the
        // time labels. With a text height of 20 and the bottom at 400, its top is 380 instead of
        // 390.
        c.TextOut(xL - static_cast<int>(1.1 * c.TextWidth(label)) - w8, std::min(FPlotBottom - h8, y - h8 / 2), label);
    }
    if (ShowDashedGrid) {
        c.Pen.Style = psDot;
        c.SetClipRect(Rect(xL, FPlotTop, xR, FPlotBottom));
        for (int i = 0; i < nV; ++i)
            for (int k = 1; k <= vMinor; ++k) {
                // The main line's position is truncated first, just as it was when drawn, so the
                // minor lines are spaced from its real pixel.
                const int y = static_cast<int>(k * vMinorPitch + static_cast<int>(FPlotTop + i * vPitch));
                c.MoveTo(xL + p, y);
                c.LineTo(xR, y);
            }
        c.ClearClip();
        if (x0 != 0) {
            // When the window starts between two steps, part of a step lies left of the first
            // tick. Its minor lines are counted from the tick before that one, which is off the
            // plot, and those left of xL are skipped.
            const int xs = static_cast<int>(xL - tPitch - x0);
            for (int j = 1; j <= tMinor; ++j) {
                const int v = static_cast<int>(j * tMinorPitch + xs);
                if (v >= xL) {
                    c.MoveTo(v, FPlotTop);
                    c.LineTo(v, FPlotBottom);
                }
            }
        }
    }
    m_timeLabels.clear();
    // With a shifted window the tick numbered nT would fall beyond the right edge, so it is left
    // out. In the example the ticks run from 50 to 100, not to 110.
    const int lastTick = x0 == 0 ? nT : nT - 1;
    for (int i = 0; i <= lastTick; ++i) {
        const int xt = static_cast<int>(xL + i * tPitch - x0);
        c.Pen.Style = psSolid;
        c.MoveTo(xt, FPlotTop);
        c.LineTo(xt, FPlotBottom + 4);
        const double t = tMin + i * tStep;
        m_timeLabels.push_back(t);
        const std::string label = FloatToStr(t);
        c.TextOut(xt - c.TextWidth(label) / 2, FPlotBottom + 3, label);
        if (ShowDashedGrid) {
            c.Pen.Style = psDot;
            for (int l = 1; l <= tMinor; ++l) {
                const int v = static_cast<int>(l * tMinorPitch + xt);
                if (v <= xR) {
                    c.MoveTo(v, FPlotTop);
                    c.LineTo(v, FPlotBottom);
                }
            }
        }
    }
    c.Pen.Style = psSolid;
    const int yB = static_cast<int>(nV * vPitch + FPlotTop);
    // The ranges are combined with the grid already drawn, and the lines and marker follow so that
    // they keep their own colours.
    if (ShowRanges)
        DrawRanges(yB, FPlotTop, xL, xR);
    DrawLines(yB, FPlotTop, xL, xR);
    if (ShowMarker)
        DrawNeedle(yB, FPlotTop, static_cast<int>(xR - r.Width() * SizeMarker), xR);
}

void TKVTrend::DrawRanges(int yB, int yT, int xL, int xR)
{
    if (vMax <= vMin || xR < xL || yB < yT)
        return;
    TCanvas &c = m_bitmap.Canvas();
    TBitmap bands(xR - xL + 1, yB - yT + 1);
    TCanvas &b = bands.Canvas();
    b.Brush.Style = bsSolid;
    if (Range1 > vMin || Range2 > vMin || Range3 > vMin) {
        b.Brush.Color = Darken(Color1);
        b.FillRect(Rect(0, 0, bands.Width(), bands.Height()));
    }
    const double limits[] = {Range1, Range2, Range3};
    const TColor colors[] = {Color2, Color3, Color4};
    for (int i = 0; i < 3; ++i)
        if (vMin < limits[i] && limits[i] < vMax) {
            b.Brush.Color = Darken(colors[i]);
            // Each band is filled from the top down to its limit, so later fills cover the upper
            // part of earlier ones. With an axis of 0 to 100, a height of 200 and limits 25, 50
            // and 75, the fills are 151, 101 and 51 rows high, and the lowest 50 rows keep Color1.
            b.FillRect(Rect(0, 0, bands.Width(), static_cast<int>((vMax - limits[i]) / (vMax - vMin) * (yB - yT)) + 1));
        }
    // SRCAND keeps only the bits set in both pictures, so the grid is merged with the bands and
    // not painted over. The mode is put back afterwards because later copies use the same canvas.
    c.CopyMode = SRCAND;
    c.Draw(xL, yT, bands.Image());
    c.CopyMode = SRCCOPY;
}

void TKVTrend::DrawLines(int yB, int yT, int xL, int xR)
{
    if (vMax <= vMin || tMax <= tMin)
        return;
    int first = -1;
    // The search starts at 1 so that first - 1 is a valid row. Drawing begins with that earlier
    // sample, and the clip rectangle cuts its segment at the left edge.
    for (int i = 1; i < FSampleCount; ++i)
        if (FTimes[static_cast<size_t>(i)] >= FWindowStart) {
            first = i;
            break;
        }
    if (first < 0)
        return;
    TCanvas &c = m_bitmap.Canvas();
    c.SetClipRect(Rect(xL, yT, xR, yB));
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    for (int j = 0; j < NumLines; ++j) {
        const std::vector<double> &samples = FSamples[static_cast<size_t>(j)];
        c.Pen.Color = ColorLines[static_cast<size_t>(j)];
        bool down = false;
        for (int k = first - 1; k < FSampleCount; ++k) {
            const double v = samples[static_cast<size_t>(k)];
            if (std::isnan(v)) {
                down = false; // no value: the line breaks here
                continue;
            }
            // Positions count from the window start, not from tMin, which is only the first tick;
            // tMax - tMin serves as the window length. With a start of 43 and a length of 60, a
            // sample at 73 lands in the middle.
            const int px = ToPixel(xL + (xR - xL) * (FTimes[static_cast<size_t>(k)] - FWindowStart) / (tMax - tMin));
            const int py = ToPixel(yT + (yB - yT) * (vMax - v) / (vMax - vMin));
            // The first value after a break only moves the pen, so a single value between two
            // breaks leaves no mark.
            if (down)
                c.LineTo(px, py);
            else
                c.MoveTo(px, py);
            down = true;
        }
    }
    c.ClearClip();
}

void TKVTrend::DrawNeedle(int yB, int yT, int xM, int xR)
{
    // The marker was clamped to the range that held when it was set, so it is tested against the
    // present axis before drawing.
    if (MarkerValue < vMin || MarkerValue > vMax || vMax <= vMin)
        return;
    TCanvas &c = m_bitmap.Canvas();
    const int y = static_cast<int>((vMax - MarkerValue) / (vMax - vMin) * (yB - yT) + yT);
    const int d = (xR - xM) / 3;
    c.Pen.Color = MarkerColor;
    c.Brush.Color = MarkerColor;
    c.Brush.Style = bsSolid;
    // The triangle has its tip at xM, level with the value, and its base on the right plot edge.
    c.Polygon({{xM, y}, {xR, y - d}, {xR, y + d}});
}

void TKVTrend::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && vUp + vDown > 0) {
        const int pitch = (FPlotBottom - FPlotTop) / (vUp + vDown);
        if (pitch > 0) { // a plot without height gives no click value
            const double m = static_cast<double>(pitch) / (vMinor + 1);
            // Snaps the click to the nearest minor division. With a plot from 100 to 400, 5 steps
            // of 20 from zero and vMinor 1, m is 30; a click at y 290 gives k = 4 and the value
            // 40.
            const int k = static_cast<int>((FPlotBottom - e->position().y()) / m + 0.5);
            double v = k * vStep / (vMinor + 1) + vMin;
            // The axis can reach beyond the entered range, so the result is limited to
            // MinimumValue and MaximumValue.
            v = std::min(v, MaximumValue);
            v = std::max(v, MinimumValue);
            FClickValue = v;
        }
    }
    QWidget::mouseReleaseEvent(e);
}
