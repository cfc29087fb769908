/*
 * Draws a bar gauge into an off-screen bitmap, with helpers for scale steps, ranges, ring frames
 * and title splitting that don't depend on the widget. A setter that changes the picture stores
 * its value and calls DrawBar, which paints the rings and then lets readout, titles and scale take
 * their parts of one shrinking rectangle; paintEvent just copies the finished picture. Drawing the
 * scale also records where its ends lie, which mouseReleaseEvent needs to turn a click into a
 * value. The scale runs outwards to whole steps, so it can be longer than the range.
 */
#include "controls/classic/KVBar.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "controls/classic/ClassicCommon.h"
#include "platform/vcl/SysUtils.h"

namespace classic {

namespace {

// 1, 2 or 5 times ten to the power e, computed without drift.
double StepOf(int mantissa, int exponent)
{
    // Negative powers of ten have no exact double, so small steps divide by the positive power: 2
    // and -1 give 2 / 10, the closest double to 0.2.
    return exponent >= 0 ? mantissa * std::pow(10.0, exponent) : mantissa / std::pow(10.0, -exponent);
}

// Walks the series 1, 2, 5, 10, 20 and so on; after 5 the mantissa starts again at 1 in the next
// decade.
void NextUp(int &m, int &e)
{
    if (m == 1)
        m = 2;
    else if (m == 2)
        m = 5;
    else {
        m = 1;
        ++e;
    }
}

void NextDown(int &m, int &e)
{
    if (m == 5)
        m = 2;
    else if (m == 2)
        m = 1;
    else {
        m = 5;
        --e;
    }
}

// Whole steps above and below zero that enclose [lo, hi]; a quotient within
// rounding noise of a whole number counts as that number.
void Enclose(ScaleChoice &c, double lo, double hi)
{
    constexpr double kNoise = 1e-9;
    // Down turns negative when the range lies wholly above zero. For 10 to 18 with step 2, Up is 9
    // and Down is -5, so their sum still gives the 4 steps between the ends.
    c.Up = static_cast<int>(std::ceil(hi / c.Step - kNoise));
    c.Down = static_cast<int>(-std::floor(lo / c.Step + kNoise));
}

// Starts at step 2 and walks up from 5 or down from 1 when that is closer to five intervals,
// stopping at the first step that is no improvement. For 0 to 100 the errors are 15 at step 5, 5
// at 10, 0 at 20 and 3 at 50, so 20 is chosen.
template <class Error> ScaleChoice Choose(double lo, double hi, Error walkError)
{
    const double r = hi - lo;
    auto e = [r](double s) { return std::fabs(r / s - 5); };
    int m = 2, x = 0;
    // An empty, reversed or non-finite range skips the walk and keeps the step at 2.
    if (r > 0 && std::isfinite(r)) {
        if (e(5) < e(2)) {
            m = 5;
            double cur = e(5);
            for (int guard = 0; guard < 400; ++guard) {
                int nm = m, nx = x;
                NextUp(nm, nx);
                const double ne = walkError(r, StepOf(nm, nx));
                if (!(ne < cur))
                    break;
                m = nm;
                x = nx;
                cur = ne;
            }
        } else if (e(1) < e(2)) {
            m = 1;
            double cur = e(1);
            for (int guard = 0; guard < 400; ++guard) {
                int nm = m, nx = x;
                NextDown(nm, nx);
                const double ne = walkError(r, StepOf(nm, nx));
                if (!(ne < cur))
                    break;
                m = nm;
                x = nx;
                cur = ne;
            }
        }
    }
    ScaleChoice c;
    c.Step = StepOf(m, x);
    // The minor ticks fall on round values this way: three cut a step of 2 into parts of 0.5, four
    // cut 1 into parts of 0.2 and 5 into parts of 1.
    c.Minor = m == 2 ? 3 : 4;
    Enclose(c, lo, hi);
    return c;
}

// Fills the bar: `whole` in the first colour, then for each range limit the
// value is above (and the scale's low end below) `fromLimit(limit)` in that
// limit's colour.
template <class FromLimit>
void FillBarBands(TCanvas &c, const TRect &whole, double lo, double v, const double (&limits)[3], TColor first,
                  const TColor (&colors)[3], FromLimit fromLimit)
{
    c.Brush.Style = bsSolid;
    c.Brush.Color = first;
    c.FillRect(whole);
    // Each band is painted over the one before and reaches to the value's end, so the limits are
    // expected in rising order. With a value of 7 and limits 3, 5 and 9, the colour changes at 3
    // and 5 and the third band is skipped.
    for (int i = 0; i < 3; ++i)
        if (lo < limits[i] && limits[i] < v) {
            c.Brush.Color = colors[i];
            c.FillRect(fromLimit(limits[i]));
        }
}

// The marker: a filled triangle in its colour.
void DrawMarkerTriangle(TCanvas &c, TColor color, const std::vector<QPoint> &points)
{
    c.Pen.Color = color;
    c.Brush.Color = color;
    c.Brush.Style = bsSolid;
    c.Polygon(points);
}

// Draws a scale of `n` major steps in the tick colour on the inside colour:
// `major(i)` draws the i-th tick and its label, `minor(i, k)` the k-th of the
// `minorCount` minor ticks that follow it (none after the last).
template <class Major, class Minor>
void DrawScaleTicks(TCanvas &c, TColor inside, TColor ticks, int n, int minorCount, Major major, Minor minor)
{
    // The bar may have left its own brush and pen colours on the shared canvas, so they are set
    // again before ticks and labels.
    c.Brush.Color = inside;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ticks;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    for (int i = 0; i <= n; ++i) {
        major(i);
        if (i < n)
            for (int k = 1; k <= minorCount; ++k)
                minor(i, k);
    }
}

} // namespace

ScaleChoice ScaleBar(double lo, double hi)
{
    return Choose(lo, hi, [](double r, double s) { return std::fabs(r / s - 5); });
}

ScaleChoice ScaleLine(double lo, double hi)
{
    // A started interval counts as a whole one, which can change the choice. For 0 to 65, ScaleBar
    // stops at 10 (6.5 intervals, against 3.25 at 20), while here 10 gives 7 and 20 gives 4, so 20
    // wins. The small subtraction keeps rounding noise from adding an interval.
    ScaleChoice c = Choose(lo, hi, [](double r, double s) { return std::fabs(std::ceil(r / s - 0.00001) - 5); });
    c.Minor = 1;
    return c;
}

std::string ReadoutFormat(double lo, double hi)
{
    // Limits of exactly 100 or -100 already drop the decimals, while exactly 1 or -1 still get
    // three.
    if (hi >= 100 || lo <= -100)
        return "#0";
    if (hi > 1 || lo < -1)
        return "#0.0";
    return ".000";
}

double KeptSpan(double oldMax, double oldMin)
{
    const double span = oldMax - oldMin;
    // A span of 7.75 is kept as 7, one of 0.4 stays 0.4, and a reversed range gives 1.
    const double whole = std::trunc(span);
    if (whole >= 1)
        return whole;
    return span > 0 ? span : 1;
}

bool SetRangeMax(double &max, double &min, double v)
{
    if (v == max || !std::isfinite(v))
        return false;
    // The span has to be taken before max is overwritten. With a range of 0 to 8, a new top of -5
    // moves min to -13.
    const double span = KeptSpan(max, min);
    max = v;
    if (min >= max)
        min = max - span;
    return true;
}

bool SetRangeMin(double &max, double &min, double v)
{
    if (v == min || !std::isfinite(v))
        return false;
    const double span = KeptSpan(max, min);
    min = v;
    if (max <= min)
        max = min + span;
    return true;
}

TRect DrawRingFrame(TCanvas &c, int w, int h, int a, int s, int b, const RingColors &k)
{
    // The rings are full rectangles painted one inside the other; what the next one leaves
    // uncovered is the ring.
    TRect r = Rect(0, 0, w, h);
    c.Brush.Style = bsSolid;
    c.Brush.Color = k.Alarm ? k.AlarmOn : k.AlarmOff;
    c.FillRect(r);
    r = Rect(r.Left + a, r.Top + a, r.Right - a, r.Bottom - a);
    // An active alarm takes over the select ring too, so a selection can't be seen while the alarm
    // is on.
    c.Brush.Color = k.Alarm ? k.AlarmOn : (k.Select ? k.SelectOn : k.SelectOff);
    c.FillRect(r);
    r = Rect(r.Left + s, r.Top + s, r.Right - s, r.Bottom - s);
    c.Brush.Color = k.Border;
    c.FillRect(r);
    r = Rect(r.Left + b, r.Top + b, r.Right - b, r.Bottom - b);
    c.Brush.Color = k.Inside;
    c.FillRect(r);
    return r;
}

void SplitTitles(const TCanvas &c, const std::string &text, std::vector<std::string> &lines, int wR)
{
    // Leading or doubled blanks lead to empty pieces in the recursion, which end here without
    // adding a line.
    if (text.empty())
        return;
    const int w = c.TextWidth(text);
    // A single character, or no room at all, stands on a line of its own.
    if (wR >= w || text.size() <= 1 || wR <= 0) {
        lines.push_back(text);
        return;
    }
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        // A text without blanks is cut into equal pieces by its average character width. Ten
        // characters 250 wide in a room of 100 need p = 3 pieces, so n is 4 and the pieces have 4,
        // 4 and 2 characters. The clamp keeps a piece shorter than the text, which ends the
        // recursion; a piece still too wide is split again.
        const size_t p = static_cast<size_t>(std::ceil(static_cast<double>(w) / wR));
        size_t n = static_cast<size_t>(std::ceil(static_cast<double>(text.size()) / p));
        n = std::clamp<size_t>(n, 1, text.size() - 1);
        for (size_t k = 0; k * n < text.size(); ++k)
            SplitTitles(c, text.substr(k * n, n), lines, wR);
        return;
    }
    // Takes as many words as stay narrower than the room. The first word is taken even when it is
    // too wide, because the recursive call below breaks it up.
    size_t cur = blank;
    for (;;) {
        const size_t next = text.find(' ', cur + 1);
        if (next == std::string::npos || c.TextWidth(text.substr(0, next)) >= wR)
            break;
        cur = next;
    }
    SplitTitles(c, text.substr(0, cur), lines, wR);
    SplitTitles(c, text.substr(cur + 1, 999), lines, wR);
}

} // namespace classic

// ---------------------------------------------------------------------------

TKVBar::TKVBar(QWidget *owner) : QWidget(owner)
{
    setMinimumSize(20, 20);
    resize(106, 320);
    // paintEvent covers the whole widget with the picture, so Qt needn't clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    LabelValueFont.SetName("Times New Roman");
    LabelValueFont.SetColor(0xFFFFFF);
    LabelValueFont.SetHeight(23);
    TitleFont.SetName("Times New Roman");
    TitleFont.SetColor(0xFFFFFF);
    TitleFont.SetHeight(25);
    // The fractions relate the font heights to the shorter side, so the widget must already have
    // its size. 23 / 106 is about 0.217, which at a shorter side of 212 gives a height of 46.
    FLabelFontFrac = LabelValueFont.GetHeight() / S();
    FTitleFontFrac = TitleFont.GetHeight() / S();
    m_readout = std::make_unique<DigitalDisp>(this);
    m_readout->OnChange = [this](QObject *) { m_readout->Rebuild(); };
    m_readout->SetHeight(FReadoutFrac);
    m_readout->SetScale(320.0);
    m_readout->SetColorBkgnd(0x800000);
    m_readout->SetColorBorder(0x800000);
    m_readout->SetColorDigit(0xFFFF00);
    // The fonts are bound last, since FontsChanged calls DrawBar and that needs the readout made
    // above.
    BindFonts(true);
}

TKVBar::~TKVBar() = default;

void TKVBar::SetLblValFont(const TFont &f) { AssignFont(LabelValueFont, f); }

void TKVBar::SetTtlFont(const TFont &f) { AssignFont(TitleFont, f); }

void TKVBar::SetValue(double v)
{
    if (!std::isfinite(v)) {
        m_noValue = true; // no bar and a dashed readout until a valid value comes
    } else {
        m_noValue = false;
        // With averaging on, DisplayValue holds the mean and not the value passed in. Invalid
        // values never reach the history, and the value isn't limited to the range here; the
        // drawing does that.
        if (UseAveraging)
            v = classic::PushAverage(FHistory, v, Averaging);
        DisplayValue = v;
    }
    DrawBar();
}

void TKVBar::SetMaxValue(double v)
{
    if (!classic::SetRangeMax(MaximumValue, MinimumValue, v))
        return;
    DrawBar();
}

void TKVBar::SetMinValue(double v)
{
    if (!classic::SetRangeMin(MaximumValue, MinimumValue, v))
        return;
    DrawBar();
}

void TKVBar::SetMrkerVal(double v)
{
    if (!std::isfinite(v))
        return;
    v = std::min(v, MaximumValue);
    v = std::max(v, MinimumValue);
    Set(MarkerValue, v);
}

void TKVBar::SetAveraging(int v)
{
    // FHistory has 20 slots, so a longer average would run past its end. The new count takes
    // effect with the next SetValue.
    if (v != Averaging && v >= 1 && v <= 20)
        Averaging = v;
}

double TKVBar::Scale_Bar(int &nTop, int &nBot)
{
    const classic::ScaleChoice c = classic::ScaleBar(MinimumValue, MaximumValue);
    // Besides answering the step, this stores the minor tick count that the scale drawing and the
    // click handler both divide by.
    FMinorCount = c.Minor;
    nTop = c.Up;
    nBot = c.Down;
    return c.Step;
}

void TKVBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bitmap.Image());
}

void TKVBar::resizeEvent(QResizeEvent *)
{
    BindFonts(false);
    // The heights come from the stored fractions and not from the current heights, so rounding
    // doesn't build up over many resizes.
    LabelValueFont.SetHeight(static_cast<int>(S() * FLabelFontFrac + 0.5));
    TitleFont.SetHeight(static_cast<int>(S() * FTitleFontFrac + 0.5));
    DrawBar();
    BindFonts(true);
}

void TKVBar::DrawBar()
{
    const int W = width(), H = height();
    m_bitmap.SetSize(W, H);
    TCanvas &c = m_bitmap.Canvas();
    c.ClearClip();
    // The rings scale with the shorter side. At 106 by 320 the widths are 2, 4 and 1, which leaves
    // an inside from (7, 7) to (99, 313).
    const int a = static_cast<int>(std::min(W * SizeAlarm * 0.5, H * SizeAlarm * 0.5));
    const int s = static_cast<int>(std::min(W * SizeSelect * 0.5, H * SizeSelect * 0.5));
    const int b = std::max(1, static_cast<int>((W * 0.01 + H * 0.01) * 0.25));
    TRect r = classic::DrawRingFrame(
        c, W, H, a, s, b,
        {ColorAlarmOn, ColorAlarmOff, ColorSelectOn, ColorSelectOff, ColorBorder, ColorInside, ShowAlarmRing, ShowSelectRing});
    m_inside = r;
    // Titles, labels and ticks that are too large are cut off at the inside and can't paint over
    // the rings.
    c.SetClipRect(r);
    // The order matters: the readout takes the bottom, the titles then take the top and the space
    // above the readout, and the scale gets what is left in r.
    if (Orientation == boVertical) {
        if (ShowDigitalDisp)
            DrawVDigital(r);
        DrawVTitle(r);
        DrawVScale(r);
    } else {
        // Here readout and titles share one strip at the bottom, so each answers its top edge and
        // the scale ends at the higher one. The readout goes first because it sets the scale
        // before DrawHTitle asks for its width.
        const int b1 = ShowDigitalDisp ? DrawHDigital(r) : r.Bottom;
        const int b2 = DrawHTitle(r);
        r.Bottom = std::min(b1, b2);
        DrawHScale(r);
    }
    c.ClearClip();
    update();
}

void TKVBar::DrawReadoutValue(TCanvas &c)
{
    m_readout->SetFormatString(classic::ReadoutFormat(MinimumValue, MaximumValue));
    // A readout linked to the marker still has a number to show when the bar has no value.
    if (m_noValue && DigitalLink == dlBar) {
        classic::DrawNoValue(*m_readout, c);
        return;
    }
    m_readout->SetValue(DigitalLink == dlBar ? DisplayValue : MarkerValue);
    m_readout->Draw(c);
}

void TKVBar::DrawVDigital(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    m_readout->SetScale(height());
    m_readout->SetFormatString(classic::ReadoutFormat(MinimumValue, MaximumValue));
    const int ph = m_readout->GetPixelHeight();
    m_readout->SetCenterY(r.Bottom - ph / 2 - 2);
    m_readout->SetCenterX(width() / 2);
    DrawReadoutValue(c);
    r.Bottom -= ph + 2;
}

void TKVBar::DrawVTitle(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    c.Font = TitleFont;
    c.Brush.Color = ColorInside;
    c.Brush.Style = bsSolid;
    const int W = width();
    if (!Title1.empty()) {
        std::vector<std::string> lines;
        classic::SplitTitles(c, Title1, lines, r.Width());
        for (const std::string &l : lines) {
            c.TextOut((W - c.TextWidth(l)) / 2, r.Top, l);
            r.Top += c.TextHeight(l);
        }
    }
    const int h = c.TextHeight("M");
    if (!Title2.empty()) {
        std::vector<std::string> lines;
        classic::SplitTitles(c, Title2, lines, r.Width());
        // The space for all the lines is taken off the bottom first; they are then written
        // downwards from the new edge.
        r.Bottom -= static_cast<int>(lines.size()) * h;
        for (size_t j = 0; j < lines.size(); ++j)
            c.TextOut((W - c.TextWidth(lines[j])) / 2, r.Bottom + static_cast<int>(j) * h, lines[j]);
    }
}

void TKVBar::DrawVScale(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    int nTop = 0, nBot = 0;
    const double step = Scale_Bar(nTop, nBot);
    FScaleMax = nTop * step;
    FScaleMin = -nBot * step;
    // A range of 0 to 0 has no steps at all, and the pitch below divides by n, so at least one is
    // assumed.
    const int n = std::max(1, nTop + nBot);
    c.Font = LabelValueFont;
    const int h8 = c.TextHeight("8");
    // Half a label's height stays free at both ends, because labels are centred on their ticks.
    FMaxEnd = r.Top + h8 / 2;
    FMinEnd = r.Bottom - h8 / 2;
    int xc = width() / 2;
    int rt = r.Right;
    int xm = (rt - xc) / 2 + xc;
    // The pitch is cut to whole pixels to space the major ticks evenly, so the last one can lie a
    // little above FMinEnd. Ends at 20 and 257 with 4 steps give a pitch of 59 and a last tick at
    // 256, which is why the bar uses yB.
    const int pitch = (FMinEnd - FMaxEnd) / n;
    const double m = static_cast<double>(pitch) / (FMinorCount + 1);
    m_readout->SetMaxValue(FScaleMax);
    m_readout->SetMinValue(FScaleMin);
    int wMax = 0;
    for (int i = 0; i <= n; ++i)
        wMax = std::max(wMax, c.TextWidth(FloatToStr(FScaleMax - i * step)));
    // Half the free width moves labels and ticks left as one group to centre them. An inside 92
    // wide, with labels of 30, the gap of 3 and ticks of 46, leaves 13, so the shift is 6.
    const int o = (r.Width() - wMax - 3 - (rt - xc)) / 2;
    xc -= o;
    rt -= o;
    xm -= o;
    const int yB = static_cast<int>(n * pitch + FMaxEnd);
    // The bar is painted before the ticks so that they stay visible on it, and the marker comes
    // last, on top of both.
    DrawVGauge(yB, FScaleMin, FMaxEnd, FScaleMax, xm, rt);
    classic::DrawScaleTicks(
        c, ColorInside, ColorTickMarks, n, FMinorCount,
        [&](int j) {
            const int y = j * pitch + FMaxEnd;
            c.MoveTo(xc, y);
            c.LineTo(rt, y);
            const std::string label = FloatToStr(FScaleMax - j * step);
            c.TextOut(xc - c.TextWidth(label) - 3, y - h8 / 2, label);
        },
        [&](int j, int k) {
            // The offset is cut only after multiplying, so errors don't add up: a pitch of 59 with
            // 3 minor ticks gives 14, 29 and 44.
            const int y2 = static_cast<int>(k * m + (j * pitch + FMaxEnd));
            c.MoveTo(xm, y2);
            c.LineTo(rt, y2);
        });
    if (ShowMarker)
        DrawVNeedle(yB, FScaleMin, FMaxEnd, FScaleMax, xm, rt);
}

void TKVBar::DrawVGauge(int yB, double lo, int yT, double hi, int xL, int xR)
{
    if (m_noValue || DisplayValue <= lo || hi <= lo)
        return;
    TCanvas &c = m_bitmap.Canvas();
    const int span = yB - yT;
    // The y axis runs downwards, so the distance is measured from the top value. On a scale of 0
    // to 8 between y 20 and 256, a value of 6 lands at 79.
    auto f = [&](double v) { return static_cast<int>((hi - v) / (hi - lo) * span + yT); };
    const double v = std::min(DisplayValue, hi);
    const int yv = f(v);
    const double limits[] = {Range1, Range2, Range3};
    const TColor colors[] = {Color2, Color3, Color4};
    classic::FillBarBands(c, Rect(xL, yv, xR, yB), lo, v, limits, Color1, colors,
                          [&](double limit) { return Rect(xL, yv, xR, f(limit)); });
    c.Pen.Color = ColorNeedle;
    c.Pen.Width = 1;
    // The needle's thickness grows downwards from the bar's end, so its upper edge marks the
    // value.
    for (int y = yv; y < yv + NeedleSize; ++y) {
        c.MoveTo(xL, y);
        c.LineTo(xR, y);
    }
}

void TKVBar::DrawVNeedle(int yB, double lo, int yT, double hi, int xL, int xR)
{
    if (MarkerValue < lo || MarkerValue > hi || hi <= lo)
        return;
    TCanvas &c = m_bitmap.Canvas();
    const int y = static_cast<int>((hi - MarkerValue) / (hi - lo) * (yB - yT) + yT);
    const int d = (xR - xL) / 3;
    classic::DrawMarkerTriangle(c, MarkerColor, {{xL, y}, {xR, y - d}, {xR, y + d}});
}

int TKVBar::DrawHDigital(const TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    m_readout->SetScale(width());
    m_readout->SetFormatString(classic::ReadoutFormat(MinimumValue, MaximumValue));
    c.Font = TitleFont;
    const int w1 = Title1.empty() ? 0 : c.TextWidth(Title1), w2 = Title2.empty() ? 0 : c.TextWidth(Title2);
    const int pw = m_readout->GetPixelWidth(), ph = m_readout->GetPixelHeight();
    const int wR = r.Width();
    // The free width is shared equally between the gaps, as in DrawHTitle. With 400 pixels, titles
    // of 60 and 80 and a readout of 100, each of the four gaps is 40 and the readout's centre lies
    // at 190 from the left edge.
    int x = 0;
    if (Title1.empty() && Title2.empty())
        x = width() / 2;
    else if (Title1.empty())
        x = r.Left + (wR - w2 - pw) / 3 + pw / 2;
    else if (Title2.empty())
        x = r.Right - (wR - w1 - pw) / 3 - pw / 2;
    else
        x = r.Left + w1 + 2 * ((wR - w1 - w2 - pw) / 4) + pw / 2;
    m_readout->SetCenterX(x);
    m_readout->SetCenterY(r.Bottom - ph / 2 - 2);
    DrawReadoutValue(c);
    return r.Bottom - ph - 2;
}

int TKVBar::DrawHTitle(const TRect &r)
{
    if (Title1.empty() && Title2.empty())
        return r.Bottom;
    TCanvas &c = m_bitmap.Canvas();
    c.Font = TitleFont;
    c.Brush.Color = ColorInside;
    c.Brush.Style = bsSolid;
    const int h1 = Title1.empty() ? 0 : c.TextHeight(Title1), w1 = Title1.empty() ? 0 : c.TextWidth(Title1);
    const int h2 = Title2.empty() ? 0 : c.TextHeight(Title2), w2 = Title2.empty() ? 0 : c.TextWidth(Title2);
    const int pw = m_readout->GetPixelWidth();
    const int wR = r.Width();
    if (!Title1.empty()) {
        // g is the width left over and k the number of gaps, one more than the number of items in
        // the strip.
        int g = wR - w1, k = 2;
        if (ShowDigitalDisp) {
            g -= pw;
            k = 3;
        }
        if (!Title2.empty()) {
            g -= w2;
            k += 1;
        }
        c.TextOut(r.Left + g / k, r.Bottom - h1, Title1);
    }
    if (!Title2.empty()) {
        int g = wR - w2, k = 2;
        if (ShowDigitalDisp) {
            g -= pw;
            k = 3;
        }
        if (!Title1.empty()) {
            g -= w1;
            k += 1;
        }
        c.TextOut(r.Right - g / k - w2, r.Bottom - h2, Title2);
    }
    return std::min(r.Bottom - h1, r.Bottom - h2);
}

void TKVBar::DrawHScale(TRect &r)
{
    TCanvas &c = m_bitmap.Canvas();
    int nTop = 0, nBot = 0;
    const double step = Scale_Bar(nTop, nBot);
    FScaleMax = nTop * step;
    FScaleMin = -nBot * step;
    const int n = std::max(1, nTop + nBot);
    c.Font = LabelValueFont;
    const int h8 = c.TextHeight("8"), w8 = c.TextWidth("8");
    int yT = r.Top;
    int yM = (r.Bottom + r.Top) / 2;
    int yQ = (yM - yT) / 2 + yT;
    // The end labels are centred on the outer ticks, so half of each label plus half a digit is
    // kept free beside them.
    FMaxEnd = r.Right - c.TextWidth(FloatToStr(FScaleMax)) / 2 - w8 / 2;
    FMinEnd = c.TextWidth(FloatToStr(FScaleMin)) / 2 + r.Left + w8 / 2;
    const int pitch = (FMaxEnd - FMinEnd) / n;
    const double m = static_cast<double>(pitch) / (FMinorCount + 1);
    m_readout->SetMaxValue(FScaleMax);
    m_readout->SetMinValue(FScaleMin);
    // Ticks, gap and label height form one group, and half the spare height centres it.
    const int o = (r.Height() - h8 - 3 - (yM - yT)) / 2;
    yT += o;
    yM += o;
    yQ += o;
    const int xE = n * pitch + FMinEnd;
    DrawHGauge(FMinEnd, FScaleMin, xE, FScaleMax, yQ, yT);
    classic::DrawScaleTicks(
        c, ColorInside, ColorTickMarks, n, FMinorCount,
        [&](int i) {
            const int x = i * pitch + FMinEnd;
            c.MoveTo(x, yT);
            c.LineTo(x, yM);
            const std::string label = FloatToStr(FScaleMin + i * step);
            c.TextOut(x - c.TextWidth(label) / 2, yM + 3, label);
        },
        [&](int i, int k) {
            const int x2 = static_cast<int>(k * m + (i * pitch + FMinEnd));
            c.MoveTo(x2, yT);
            c.LineTo(x2, yQ);
        });
    if (ShowMarker)
        DrawHNeedle(FMinEnd, FScaleMin, xE, FScaleMax, yQ, yT);
}

void TKVBar::DrawHGauge(int x0, double lo, int x1, double hi, int yQ, int yT)
{
    if (m_noValue || DisplayValue <= lo || hi <= lo)
        return;
    TCanvas &c = m_bitmap.Canvas();
    auto g = [&](double v) { return static_cast<int>((v - lo) / (hi - lo) * (x1 - x0) + x0); };
    const double v = std::min(DisplayValue, hi);
    const int xv = g(v);
    const double limits[] = {Range1, Range2, Range3};
    const TColor colors[] = {Color2, Color3, Color4};
    classic::FillBarBands(c, Rect(x0, yT, xv, yQ), lo, v, limits, Color1, colors,
                          [&](double limit) { return Rect(g(limit), yT, xv, yQ); });
    c.Pen.Color = ColorNeedle;
    c.Pen.Width = 1;
    // The needle's thickness grows to the left, back into the bar, so its right edge marks the
    // value.
    for (int x = xv; x > xv - NeedleSize; --x) {
        c.MoveTo(x, yT);
        c.LineTo(x, yQ);
    }
}

void TKVBar::DrawHNeedle(int x0, double lo, int x1, double hi, int yQ, int yT)
{
    if (MarkerValue < lo || MarkerValue > hi || hi <= lo)
        return;
    TCanvas &c = m_bitmap.Canvas();
    const int x = static_cast<int>((MarkerValue - lo) / (hi - lo) * (x1 - x0) + x0);
    const int d = (yQ - yT) / 3;
    classic::DrawMarkerTriangle(c, MarkerColor, {{x, yQ}, {x + d, yT}, {x - d, yT}});
}

void TKVBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        int nTop = 0, nBot = 0;
        const double step = Scale_Bar(nTop, nBot);
        const double scaleMin = -nBot * step;
        const int n = std::max(1, nTop + nBot);
        const QPoint p = e->position().toPoint();
        const int pitch = Orientation == boHorizontal ? (FMaxEnd - FMinEnd) / n : (FMinEnd - FMaxEnd) / n;
        // A scale without length (nothing drawn yet, or no room) gives no click value.
        if (pitch > 0) {
            const double m = static_cast<double>(pitch) / (FMinorCount + 1);
            // The click snaps to the nearest minor tick, counted from the low end. On a vertical
            // scale from 0 in steps of 2, with pitch 59, 3 minor ticks and FMinEnd at 257, a click
            // at y 170 gives k = 6 and a value of 3.
            const int k = Orientation == boHorizontal ? static_cast<int>((p.x() - FMinEnd) / m + 0.5)
                                                      : static_cast<int>((FMinEnd - p.y()) / m + 0.5);
            double v = k * step / (FMinorCount + 1) + scaleMin;
            // The scale can reach past the range, so the result is brought back to its limits. It
            // is only stored for GetClickValue; the displayed value stays as it was.
            v = std::min(v, MaximumValue);
            v = std::max(v, MinimumValue);
            FClickValue = v;
        }
    }
    QWidget::mouseReleaseEvent(e);
}
