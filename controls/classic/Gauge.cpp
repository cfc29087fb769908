/*
 * Paints a dial gauge from stacked bitmaps and lets the mouse move, resize and read it. DrawGauge
 * works out geometry and scale and paints the dial and its mask; DrawAlarm joins these with
 * background and rings in FStaticLayer, DrawMarker copies that and adds the marker, DrawNeedle
 * copies the result and adds readout and needle, and paintEvent shows this FFinalLayer. Changes
 * enter the chain through RedrawF, RedrawA, RedrawM or RedrawN, or through DrawGauge itself. The
 * partial redraws do nothing until DrawGauge has set FLayersValid. DrawBorder leaves the regions
 * which the mouse handlers test.
 */
#include "controls/classic/Gauge.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "controls/classic/ClassicCommon.h"
#include "controls/gauges/GaugeParts.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kSqrtHalf = 0.7071067811865;

// The steps must stay in ascending order: CalcStep takes the first row whose labels fit around the
// arc and falls back on the last one.
const GaugeStepRow kGaugeSteps[] = {
    {0.01, 4, "#0.00", "#0.000"}, {0.02, 4, "#0.00", "#0.000"}, {0.05, 5, "#0.00", "#0.000"},
    {0.1, 4, "#0.0", "#0.00"},    {0.2, 4, "#0.0", "#0.00"},    {0.5, 5, "#0.0", "#0.00"},
    {1, 4, "0", "#0.0"},          {2, 4, "0", "#0.0"},          {5, 5, "0", "#0.0"},
    {10, 4, "0", "0"},            {25, 5, "0", "0"},            {50, 5, "0", "0"},
    {100, 4, "0", "0"},           {250, 5, "0", "0"},           {500, 5, "0", "0"},
    {1000, 4, "0", "0"},
};

double Clamp02(double v) { return v < 0 ? 0 : (v > 2 ? 2 : v); }

} // namespace

TG7SegDisp::TG7SegDisp(QObject *owner) : DigitalDisp(owner)
{
    // Colours hold blue in the high byte, so this is dark blue with cyan digits; the border has
    // the background's colour and does not stand out.
    SetColorBkgnd(0x800000);
    SetColorDigit(0xFFFF00);
    SetColorBorder(0x800000);
}

TNeedle::TNeedle(bool ownedByGauge)
{
    if (ownedByGauge) {
        HubColor = 0x808080;
        Accents = 0x808080;
    }
}

int TNeedle::round(double x) { return classic::Round(x); }

// Draws the needle as a thin pie slice whose apex pe is the tip, r0 from the centre towards the
// value, and which widens through the centre to a tail on the far side.
void TNeedle::Draw(TBitmap &bitmap, TColor color) const
{
    const double t = FNdlAngl * kDegToRad;
    const double hw = FSize * Width * 0.5;
    const double L = FSize * Length;
    const double r0 = FSize * FOutRad;
    // The tail corners lie hw from k at 45 degrees to the axis, so k is set back by hw * kSqrtHalf
    // to bring them to the distance L from the tip. With L 120, r0 80 and hw 10, k is 32.9 beyond
    // the centre and the corners 40, which is 120 from the tip.
    const double f = L - r0 - hw * kSqrtHalf;
    const QPoint pe(FCenterX - round(r0 * std::sin(t)), FCenterY + round(r0 * std::cos(t)));
    const QPoint k(FCenterX + round(f * std::sin(t)), FCenterY - round(f * std::cos(t)));
    const int a = round(hw * std::sin(t + 135 * kDegToRad));
    const int b = round(hw * std::cos(t + 135 * kDegToRad));
    const QPoint a1(k.x() - a, k.y() + b), a2(k.x() - b, k.y() - a);
    TCanvas &c = bitmap.Canvas();
    c.Brush.Color = color;
    c.Brush.Style = bsSolid;
    c.Pen.Color = color;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    const int r = static_cast<int>(L);
    // The pie runs counterclockwise from its first point to its second, so a2 comes before a1; the
    // other way round would fill the circle except for the needle.
    c.Pie(pe.x() - r, pe.y() - r, pe.x() + r + 1, pe.y() + r + 1, a2.x(), a2.y(), a1.x(), a1.y());
    c.Pen.Color = Accents;
    c.MoveTo(pe.x(), pe.y());
    c.LineTo(k.x(), k.y());
    c.LineTo(a2.x(), a2.y());
    c.MoveTo(k.x(), k.y());
    c.LineTo(a1.x(), a1.y());
}

void TNeedle::DrawHub(TBitmap &bitmap) const
{
    const int r = static_cast<int>(FSize * HubSize * 0.5 + 0.5);
    TCanvas &c = bitmap.Canvas();
    c.Brush.Color = HubColor;
    c.Brush.Style = bsSolid;
    c.Pen.Color = HubColor;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Ellipse(FCenterX - r, FCenterY - r, FCenterX + r + 1, FCenterY + r + 1);
}

// ---------------------------------------------------------------------------

RGauge::RGauge(QWidget *owner)
    : QWidget(owner), FStaticLayer(std::make_unique<TBitmap>()), FMaskBitmap(std::make_unique<TBitmap>()),
      FDialBitmap(std::make_unique<TBitmap>()), FMarkerLayer(std::make_unique<TBitmap>()),
      FFinalLayer(std::make_unique<TBitmap>())
{
    setMinimumSize(20, 20);
    resize(320, 320);
    // Without tracking Qt sends move events only while a button is held, and the hover branch of
    // mouseMoveEvent would not run.
    setMouseTracking(true);
    // Qt does not clear the widget before paintEvent, which is fine as the final layer has the
    // widget's size and covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    LabelValueFont.SetColor(0xFFFFFF);
    LabelValueFont.SetHeight(24);
    LabelValueFont.SetName("Times New Roman");
    TitleUpperFont = LabelValueFont;
    TitleLowerFont = LabelValueFont;
    m_readout = std::make_unique<TG7SegDisp>(this);
    m_readout->OnChange = [this](QObject *) {
        // DrawGauge sets up the readout while m_drawing is set; without this test those changes
        // would paint a needle layer in the middle of the full redraw.
        if (FLayersValid && !m_drawing) {
            m_readout->Draw7Seg();
            DrawNeedle();
        }
    };
    m_readout->SetFFracHeight(FReadoutFrac);
    m_readout->SetSize(GetResizeArea());
    m_needle = std::make_unique<TNeedle>(true);
    // SizeArcExtent is a fraction of the diameter and the needle's reach one of the radius's
    // scale, hence the half. The tip then ends at the outer edge of the coloured arcs.
    m_needle->SetOutRad(SizeArcExtent * 0.5);
    m_needle->FOnNeedleChange = [this](QObject *) { RedrawN(); };
    m_needle->FOnHubChange = [this](QObject *) { RedrawF(); };
    // The QObject pointer only carries the font's address for FontChanged to compare. It points at
    // no QObject and must not be used as one. Binding comes after the fonts are set up, so the
    // constructor's own settings trigger no redraw.
    auto bind = [this](TFont &f) { f.OnChange = [this, &f](QObject *) { FontChanged(reinterpret_cast<QObject *>(&f)); }; };
    bind(LabelValueFont);
    bind(TitleUpperFont);
    bind(TitleLowerFont);
}

RGauge::~RGauge() = default;

const GaugeStepRow *RGauge::Steps(int &count) const
{
    count = static_cast<int>(std::size(kGaugeSteps));
    return kGaugeSteps;
}

const GdiRegion &RGauge::GripRegion(int mode) const
{
    // The numbers are those mousePressEvent stores in FSizingMode; 4 and every other number, 0
    // included, give the bottom grip.
    switch (mode) {
    case 1: return FGripLeft;
    case 2: return FGripTop;
    case 3: return FGripRight;
    default: return FGripBottom;
    }
}

// --- redraw kinds -------------------------------------------------------------

void RGauge::RedrawF()
{
    // With the flag down the partial redraws do nothing until DrawGauge has rebuilt the dial and
    // raised it again. A call made while DrawGauge is already running returns at once from there.
    FLayersValid = false;
    DrawGauge();
}

void RGauge::RedrawA()
{
    // Each layer starts as a copy of the one beneath, so a change low in the stack has to redo
    // those above it, in this order. With invalid layers nothing is lost: the setting is stored
    // and the next full redraw reads it.
    if (FLayersValid) {
        DrawAlarm();
        DrawMarker();
        DrawNeedle();
    }
}

void RGauge::RedrawM()
{
    if (FLayersValid) {
        DrawMarker();
        DrawNeedle();
    }
}

void RGauge::RedrawN()
{
    if (FLayersValid)
        DrawNeedle();
}

void RGauge::FontChanged(QObject *sender)
{
    if (m_drawing)
        return; // the full redraw sets the font heights itself
    const double ra = std::min(width(), height()) - 2.0 * BorderSize;
    // Only the address is used, to find which of the three fonts changed and which fraction goes
    // with it. The fraction is what DrawGauge later turns back into a height, so the font follows
    // the gauge's size.
    const TFont *f = reinterpret_cast<const TFont *>(sender);
    if (f == &LabelValueFont)
        GaugeParts::TakeFontRatio(FLabelFontFrac, *f, ra);
    else if (f == &TitleUpperFont)
        GaugeParts::TakeFontRatio(FUpperFontFrac, *f, ra);
    else if (f == &TitleLowerFont)
        GaugeParts::TakeFontRatio(FLowerFontFrac, *f, ra);
    RedrawF();
}

// --- setters -------------------------------------------------------------------

void RGauge::SetValue(double v)
{
    if (!std::isfinite(v)) {
        // No value: the needle goes and the readout shows dashes; the
        // averaging history is left as it was.
        if (m_noValue)
            return;
        m_noValue = true;
    } else {
        // The push comes before the test for an unchanged value, so a repeated input still moves
        // the average: with a count of 2 and an empty history, 10 gives 5 and a second 10 gives
        // 10.
        if (UseAveraging)
            v = classic::PushAverage(FHistory, v, Averaging);
        // The same number must still pass when m_noValue is set, or the needle would not come back
        // after a gap in the input.
        if (v == DisplayValue && !m_noValue)
            return;
        m_noValue = false;
        DisplayValue = v;
        // The limits are the ends of the drawn scale, not MinimumValue and MaximumValue, so a
        // value can pass MaximumValue and stand in the danger range.
        if (DisplayValue < FScaleStart)
            DisplayValue = FScaleStart;
        if (DisplayValue > HiDangerEndVal)
            DisplayValue = HiDangerEndVal;
    }
    if (FLayersValid)
        DrawNeedle();
    else
        DrawGauge();
}

void RGauge::SetMaxValue(double v)
{
    if (v == MaximumValue || !std::isfinite(v))
        return;
    MaximumValue = v;
    // Keeps the range from becoming empty by moving the other end: a maximum of 5 set over a
    // minimum of 10 makes the minimum 4. SetMinValue does the same upwards.
    if (MaximumValue <= MinimumValue)
        MinimumValue = v - 1;
    if (DisplayValue > HiDangerEndVal)
        DisplayValue = HiDangerEndVal;
    RedrawF();
}

void RGauge::SetMinValue(double v)
{
    if (v == MinimumValue || !std::isfinite(v))
        return;
    MinimumValue = v;
    if (MinimumValue >= MaximumValue)
        MaximumValue = v + 1;
    if (DisplayValue < FScaleStart)
        DisplayValue = FScaleStart;
    RedrawF();
}

void RGauge::SetMrkerVal(double v)
{
    if (v == MarkerValue || !std::isfinite(v))
        return;
    // Unlike the needle, the marker stops at MaximumValue and does not enter the danger range; its
    // lower limit is the start of the drawn scale.
    if (v > MaximumValue)
        v = MaximumValue;
    if (v < FScaleStart)
        v = FScaleStart;
    MarkerValue = v;
    MarkerChanged();
}

void RGauge::MarkerChanged()
{
    if (ShowMarker)
        RedrawM();
    else
        RedrawN();
}

void RGauge::SetAveraging(int v)
{
    // Values out of range are ignored. The upper bound matches kAveragingMax, the length of the
    // history; PushAverage would treat a larger count as 1.
    if (v >= 1 && v <= 20)
        Averaging = v;
}

void RGauge::SetFraction(double &field, double v)
{
    // Clamping comes before the comparison, so setting 3 on a field that already holds 2 causes no
    // redraw.
    v = Clamp02(v);
    if (field == v)
        return;
    field = v;
    RedrawF();
}

void RGauge::SetDiamAlm(double v)
{
    v = Clamp02(v);
    if (v == SizeAlarmRing)
        return;
    SizeAlarmRing = v;
    RedrawA();
}

void RGauge::SetDiamSel(double v)
{
    v = Clamp02(v);
    if (v == SizeSelectRing)
        return;
    SizeSelectRing = v;
    RedrawA();
}

void RGauge::SetHHMult(double v)
{
    if (v == SizeHalfRect)
        return;
    SizeHalfRect = v;
    RedrawF();
}

void RGauge::SetScaledFont(TFont &font, double &frac, const TFont &f)
{
    // The quiet assignment keeps the font's handler from running, so the fraction is taken and the
    // gauge redrawn once, here.
    GaugeParts::AssignFontQuietly(font, f);
    GaugeParts::TakeFontRatio(frac, font, std::min(width(), height()) - 2.0 * BorderSize);
    RedrawF();
}

void RGauge::SetLblValFont(const TFont &f) { SetScaledFont(LabelValueFont, FLabelFontFrac, f); }
void RGauge::SetTtlUprFont(const TFont &f) { SetScaledFont(TitleUpperFont, FUpperFontFrac, f); }
void RGauge::SetTtlLwrFont(const TFont &f) { SetScaledFont(TitleLowerFont, FLowerFontFrac, f); }

void RGauge::SetUpperTitle(const std::string &t) { SetFull(TitleUpper, t); }
void RGauge::SetLowerTitle(const std::string &t) { SetFull(TitleLower, t); }

void RGauge::SetClrBkgnd(TColor c)
{
    if (c == ColorBackground)
        return;
    ColorBackground = c;
    DrawGauge(); // the layers' validity is left as it is
}

void RGauge::SetClrAlmOn(TColor c)
{
    if (c == ColorAlarmOn)
        return;
    ColorAlarmOn = c;
    // The colour shows only while the ring is lit; otherwise it is just stored, and the redraw in
    // SetAlarmOn picks it up.
    if (ShowAlarmRing)
        RedrawA();
}

void RGauge::SetClrAlmOf(TColor c)
{
    if (c == ColorAlarmOff)
        return;
    ColorAlarmOff = c;
    if (!ShowAlarmRing)
        RedrawA();
}

void RGauge::SetClrSelOn(TColor c)
{
    if (c == ColorSelectOn)
        return;
    ColorSelectOn = c;
    // A lit alarm ring replaces the select ring in DrawAlarm, so this colour is visible only when
    // the alarm is off.
    if (ShowSelectRing && !ShowAlarmRing)
        RedrawA();
}

void RGauge::SetClrSelOf(TColor c)
{
    if (c == ColorSelectOff)
        return;
    ColorSelectOff = c;
    if (!ShowSelectRing && !ShowAlarmRing)
        RedrawA();
}

void RGauge::SetClrCaption(TColor c)
{
    if (c == ColorCaption)
        return;
    ColorCaption = c;
    if (FLayersValid)
        DrawGauge();
}

void RGauge::SetClrGrip(TColor c)
{
    if (c == ColorGrip)
        return;
    ColorGrip = c;
    if (FLayersValid)
        DrawGauge();
}

void RGauge::SetClrMrker(TColor c)
{
    if (c == MarkerColor)
        return;
    MarkerColor = c;
    RedrawM();
}

void RGauge::SetAutoNdlChg(bool v)
{
    if (v == AutoNeedleColor)
        return;
    AutoNeedleColor = v;
    RedrawN();
}

void RGauge::SetSelectOn(bool v)
{
    if (v == ShowSelectRing)
        return;
    ShowSelectRing = v;
    if (FLayersValid)
        DrawGauge();
}

void RGauge::SetAlarmOn(bool v)
{
    if (v == ShowAlarmRing)
        return;
    ShowAlarmRing = v;
    RedrawA();
}

void RGauge::SetMrkerOn(bool v)
{
    if (v == ShowMarker)
        return;
    ShowMarker = v;
    RedrawM();
}

void RGauge::SetTransparent(bool v)
{
    if (v == Transparent)
        return;
    Transparent = v;
    // DrawGauge sets a window region only while Transparent is on, so the old one has to be
    // replaced here or the widget would stay cut to the dial's outline.
    if (!v)
        SetWindowRgn(this, GdiRegion(), true);
    RedrawF();
}

void RGauge::SetBSize(int v)
{
    if (v == BorderSize)
        return;
    BorderSize = v;
    RedrawF();
}

void RGauge::SetGaugeMode(TGaugeModeType m)
{
    if (m == Mode)
        return;
    Mode = m;
    // Angles start at straight down and grow clockwise. The full dial runs from 40 to 320 and
    // leaves a gap of 80 degrees at the bottom; the half dial runs from 90, at the left, over the
    // top to 270, at the right.
    FStartAngle = m == gmFull ? 40 : 90;
    FEndAngle = m == gmFull ? 320 : 270;
    RedrawF();
}

// --- scale -------------------------------------------------------------------

int RGauge::rnd_div(double a, double b)
{
    // Divides and rounds away from zero, with a tolerance for floating-point noise: 4.4 gives 5,
    // -4.4 gives -5, but 4.000001 stays 4. The direction follows the sign of a, so b is expected
    // to be positive. A quotient that is not finite gives 0.
    const double q = a / b;
    if (!std::isfinite(q))
        return 0;
    int n = static_cast<int>(q);
    if (std::fabs(q - n) > 0.00001)
        n += a >= 0 ? 1 : -1;
    return n;
}

int RGauge::CalcStep()
{
    // Picks the smallest step whose labels fit along the arc and returns its row index. On the way
    // it sets FScaleStart, HiDangerEndVal, FLabelSize and FRadLabels; each pass overwrites them,
    // so on leaving they belong to the chosen row.
    int count = 0;
    const GaugeStepRow *rows = Steps(count);
    // The danger range adds a tenth of the maximum: 100 gives a top of 110.
    const double top = ShowHiDangerArc ? MaximumValue + 0.1 * MaximumValue : MaximumValue;
    const double range = top - MinimumValue;
    TBitmap scratch(1, 1);
    TCanvas &c = scratch.Canvas();
    c.Font = LabelValueFont;
    auto labelSize = [&c](const std::string &text) {
        // The diagonal is the room a label can need at whatever angle it meets its neighbour. The
        // 2 added to it below also keeps FLabelSize above zero for the division in the fit test.
        const double w = c.TextWidth(text), h = c.TextHeight(text);
        return std::sqrt(w * w + h * h);
    };
    int i = 0;
    for (; i < count; ++i) {
        const double s = rows[i].Step;
        FScaleStart = rnd_div(MinimumValue, s) * s;
        const int w1 = static_cast<int>(labelSize(FormatFloat(rows[i].LabelFormat, FScaleStart))) + 2;
        HiDangerEndVal = rnd_div(top, s) * s;
        const int w2 = static_cast<int>(labelSize(FormatFloat(rows[i].LabelFormat, HiDangerEndVal))) + 2;
        FLabelSize = std::max(w1, w2);
        FRadLabels = FRadArcBegin - FLabelSize / 2;
        const int arc = static_cast<int>((FEndAngle - FStartAngle) / 360.0 * 2 * 3.14159265358979323846 * FRadLabels);
        const int n = static_cast<int>(range / s + 0.5);
        // With a label radius of 100 the full dial's arc is 488 long, so labels of size 40 allow
        // 488 / 40 + 1 = 13.2 steps. A range of 110 needs 22 steps of 5, which is refused, and 11
        // of 10, which is taken. Stopping at the last row keeps i a valid index.
        if (static_cast<double>(arc) / FLabelSize + 1 >= n || i == count - 1)
            break;
    }
    // A span narrower than one step around a non-multiple would leave the
    // scale without length; it then ends one step above its start.
    if (HiDangerEndVal <= FScaleStart)
        HiDangerEndVal = FScaleStart + rows[i].Step;
    return i;
}

double RGauge::SnapToMinorTick(double v, double start, double m)
{
    // Expects v at or above start, which mouseReleaseEvent ensures by clamping. An exact half goes
    // down: with start 0 and m 2.5, 6.25 gives 5 and 6.3 gives 7.5.
    const double q = (v - start) / m;
    int k = static_cast<int>(q);
    if (q - k > 0.5)
        ++k;
    return k * m + start;
}

double RGauge::Value2Angle(double v) const
{
    // Linear from scale to angle: on a full dial with a scale of 0 to 100 the value 25 lies at 40
    // + 25 * 280 / 100 = 110 degrees. Without a span the start angle is returned instead of
    // dividing by zero.
    const double span = HiDangerEndVal - FScaleStart;
    if (span == 0)
        return FStartAngle;
    return FStartAngle + (v - FScaleStart) * (FEndAngle - FStartAngle) / span;
}

double RGauge::Angle2Value(double a) const
{
    // The inverse of Value2Angle. It needs no test of its divisor, as SetGaugeMode gives an angle
    // span of 280 or 180.
    return FScaleStart + (a - FStartAngle) * (HiDangerEndVal - FScaleStart) / (FEndAngle - FStartAngle);
}

QPoint RGauge::P(double r, double theta) const
{
    // Turns a radius and a dial angle into a pixel: 0 lies below the centre, 90 to the left, 180
    // above and 270 to the right. All parts of the scale go through here, so they share this sense
    // of rotation.
    const double t = theta * (1.0 / 180.0) * 3.14159265358979323846;
    return {FCenterX - classic::Round(r * std::sin(t)), FCenterY + classic::Round(r * std::cos(t))};
}

int RGauge::RadiusOf(double f) const { return static_cast<int>(GetResizeArea() * f * 0.5 + 0.5); }

// --- painting ----------------------------------------------------------------

void RGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!FFinalLayer->Empty())
        p.drawImage(0, 0, FFinalLayer->Image());
}

void RGauge::resizeEvent(QResizeEvent *) { RedrawF(); }

void RGauge::DrawBackground(TCanvas &c, double x)
{
    // Fills the dial's outline at the fraction x of its diameter. The half dial is an upper half
    // disc with a rectangle under it, whose lower edge moves in as far as the disc does: with a
    // diameter of 200, x 0.9 and a rectangle height of 60 the radius is 90 and the rectangle ends
    // 50 below the centre.
    const int r = static_cast<int>(x * FDiameter * 0.5 + 0.5);
    if (Mode == gmFull) {
        c.Ellipse(FCenterX - r, FCenterY - r, FCenterX + r + 1, FCenterY + r + 1);
        return;
    }
    c.Pie(FCenterX - r, FCenterY - r, FCenterX + r + 1, FCenterY + r + 1, FCenterX + r + 1, FCenterY, FCenterX - r,
          FCenterY);
    c.Rectangle(FCenterX - r, FCenterY, FCenterX + r + 1,
                static_cast<int>(FCenterY + FHalfRectHeight - (1 - x) * FDiameter * 0.5));
}

GdiRegion RGauge::BorderRgn(double x) const
{
    // One pixel wider than the radius DrawBackground uses for the same x (91 against 90 for a
    // diameter of 200 and x 0.9), so a window cut to this region keeps the painted edge.
    const int a = static_cast<int>(x * FDiameter * 0.5 + 1.5);
    GdiRegion r = GdiRegion::Ellipse(FCenterX - a, FCenterY - a, FCenterX + a + 2, FCenterY + a + 2);
    if (Mode == gmHalf) {
        r = GdiRegion::Combined(r, GdiRegion::Rect(0, FCenterY, width(), height()), RGN_DIFF);
        r = GdiRegion::Combined(
            r,
            GdiRegion::Rect(FCenterX - a, FCenterY, FCenterX + a + 1,
                            static_cast<int>(FCenterY + FHalfRectHeight - (1 - x) * FDiameter * 0.5)),
            RGN_OR);
    }
    return r;
}

void RGauge::DrawGauge()
{
    // Setting font heights and the readout below can call back into the redraw methods; this guard
    // stops them from starting a second full redraw inside the first.
    if (m_drawing)
        return;
    m_drawing = true;
    const int w = std::max(20, width()), h = std::max(20, height());
    FStaticLayer = std::make_unique<TBitmap>(w, h);
    FMarkerLayer = std::make_unique<TBitmap>(w, h);
    FFinalLayer = std::make_unique<TBitmap>(w, h);
    FMaskBitmap = std::make_unique<TBitmap>(w, h);
    FDialBitmap = std::make_unique<TBitmap>(w, h);

    FDiameter = std::min(w, h);
    FMinSize = std::min(minimumHeight(), minimumWidth());
    FCenterX = w / 2;
    FCenterY = h / 2;
    const double ra0 = GetResizeArea();
    LabelValueFont.SetHeight(static_cast<int>(ra0 * FLabelFontFrac + 0.5));
    TitleUpperFont.SetHeight(static_cast<int>(ra0 * FUpperFontFrac + 0.5));
    TitleLowerFont.SetHeight(static_cast<int>(ra0 * FLowerFontFrac + 0.5));
    if (Mode == gmHalf) {
        // The half dial needs a height of SizeHalfRect + 0.5 diameters. At 0.25 and a widget of
        // 300 by 200, 0.75 exceeds 0.67, so the height decides: the diameter is about 266, the
        // rectangle 66 high and the centre at 133, which fills 199 of the 200 pixels.
        if (SizeHalfRect + 0.5 > static_cast<double>(h) / w)
            FDiameter = h / (SizeHalfRect + 0.5);
        else
            FDiameter = w;
        FHalfRectHeight = static_cast<int>(FDiameter * SizeHalfRect);
        if (h < w)
            FCenterY = static_cast<int>(FDiameter * 0.5);
    }
    const double ra = GetResizeArea();
    FRadOuter = RadiusOf(SizeOutDiameter);
    FRadTicks = RadiusOf(SizeTickExtent);
    FRadArcExt = RadiusOf(SizeArcExtent);
    FRadArcBegin = RadiusOf(SizeArcBegin);
    FRadAlarm = RadiusOf(SizeAlarmRing);
    FLineWidth = static_cast<int>(ra * FLineFrac / 3 + 0.5);
    FBorderFrac = 2.0 * (FRadAlarm + BorderSize) / FDiameter;

    TCanvas &mask = FMaskBitmap->Canvas();
    mask.Brush.Color = clBlack;
    mask.Pen.Color = clBlack;
    // The same pen width as the dial's outer ring below, so that the mask covers the ring's full
    // stroke as well.
    mask.Pen.Width = FLineWidth;
    mask.CopyMode = SRCCOPY;
    DrawBackground(mask, ConvertToFullSize(SizeOutDiameter));

    TCanvas &dial = FDialBitmap->Canvas();
    // The dial bitmap has to be black outside the dial, because DrawAlarm merges it with OR and
    // black leaves the rings beneath unchanged.
    dial.Brush.Color = clBlack;
    dial.Pen.Color = clBlack;
    dial.Pen.Width = 1;
    dial.Rectangle(0, 0, w, h);

    // Has to follow the font heights and FRadArcBegin, which the fit test measures with, and
    // precede every Value2Angle, which needs the scale ends it sets.
    FStepIndex = CalcStep();
    FRadLabels = FRadArcBegin - FLabelSize / 2;
    int count = 0;
    const GaugeStepRow &row = Steps(count)[FStepIndex];
    const double minor = row.Step / row.MinorIntervals;
    // The caution range starts 15 percent of the scale's span below the maximum, rounded up to a
    // minor tick. For a scale of 0 to 110, a maximum of 100 and a minor interval of 2.5, 83.5
    // becomes 85.
    HiCautionBegin =
        rnd_div(MaximumValue - 0.15 * (HiDangerEndVal - FScaleStart) - FScaleStart, minor) * minor + FScaleStart;
    FCautionAngle = Value2Angle(HiCautionBegin);
    FMaxAngle = Value2Angle(MaximumValue);

    if (ShowDigitalDisp) {
        m_readout->SetSize(ra);
        m_readout->SetFormatString(row.ReadoutFormat);
        m_readout->SetMaxValue(HiDangerEndVal);
        m_readout->SetMinValue(FScaleStart);
        m_readout->Draw7Seg();
        m_readout->SetValue(DisplayValue);
        if (Mode == gmFull) {
            m_readout->SetCenterX(FCenterX);
            // The same distance from the centre as the scale labels, in the gap the full scale
            // leaves at the bottom.
            m_readout->SetCenterY(FCenterY + FRadArcBegin - FLabelSize / 2);
        } else {
            m_readout->SetCenterX(FCenterX - FRadOuter + m_readout->GetPixelWidth() / 2 + 3);
            m_readout->SetCenterY(static_cast<int>(FCenterY + FHalfRectHeight -
                                                   (1 - ConvertToFullSize(SizeOutDiameter)) * FDiameter * 0.5 -
                                                   m_readout->GetPixelHeight() / 2 - 3));
        }
    }

    dial.Brush.Color = ColorInside;
    dial.Pen.Color = ColorOuterRing;
    dial.Pen.Width = FLineWidth;
    DrawBackground(dial, ConvertToFullSize(SizeOutDiameter));
    if (ShowHiCautionArc)
        DrawHiCaution(dial);
    if (ShowHiDangerArc)
        DrawHiDanger(dial);
    // The two arcs were painted as slices reaching far into the dial. This inner disc covers them
    // up to FRadArcBegin and leaves a band, so it must come after them and before hub, titles and
    // ticks.
    dial.Brush.Color = ColorInside;
    dial.Pen.Color = ColorInside;
    dial.Pen.Width = 1;
    DrawBackground(dial, ConvertToFullSize(SizeArcBegin));

    m_needle->FSize = static_cast<int>(ra);
    m_needle->FCenterX = FCenterX;
    m_needle->FCenterY = FCenterY;
    // The hub belongs to the dial bitmap and so lies under the needle. A change of it therefore
    // needs RedrawF, while a change of the needle gets by with RedrawN.
    m_needle->DrawHub(*FDialBitmap);

    const int rh = static_cast<int>(ra * m_needle->GetHubSize() * 0.5 + 0.5);
    // Halfway between the hub's edge and the inner edge of the labels: with FRadArcBegin 120,
    // labels of 40 and a hub radius of 20 the titles are centred 50 above and below the centre.
    const int t = (FRadArcBegin - FLabelSize - rh) / 2 + rh;
    auto title = [&](const std::string &text, const TFont &font, double frac, bool upper) {
        if (text.empty())
            return;
        dial.Brush.Color = ColorInside;
        dial.Brush.Style = bsSolid;
        dial.Font = font;
        dial.Font.SetHeight(static_cast<int>(ra * frac + 0.5));
        const int tw = dial.TextWidth(text), th = std::abs(dial.TextHeight(text));
        dial.TextOut(FCenterX - tw / 2, (upper ? FCenterY - t : FCenterY + t) - th / 2, text);
    };
    title(TitleUpper, TitleUpperFont, FUpperFontFrac, true);
    title(TitleLower, TitleLowerFont, FLowerFontFrac, false);

    DrawTicksLabels(dial);

    // Must be set before the three calls below, which return at once while it is false.
    FLayersValid = true;
    DrawAlarm();
    DrawMarker();
    DrawNeedle();
    // Comes after DrawAlarm, since DrawBorder may change FBorderFrac there when no border is
    // shown.
    if (Transparent)
        SetWindowRgn(this, BorderRgn(FBorderFrac), true);
    m_drawing = false;
    update();
}

void RGauge::DrawHiCaution(TCanvas &c)
{
    const double rb = FRadArcBegin, o = FRadArcExt;
    const double delta = (FMaxAngle - FCautionAngle) * kDegToRad;
    const double l = rb * std::cos(delta), m = rb * std::sin(delta);
    // R is the radius of a circle centred on the radius of the maximum that passes through the
    // outer edge there and through the inner edge at the caution angle, so the band grows from
    // nothing to full width. With o 100, rb 80 and 60 degrees between them, l is 40, m 69.3 and R
    // 70, the centre lying 30 out. Equal o and l would divide by zero.
    const double R = o == l ? 0 : (o * o - 2 * o * l + l * l + m * m) / (2 * o - 2 * l);
    const QPoint q = P(o - R, FMaxAngle);
    const int rr = classic::Round(R);
    c.Brush.Color = ColorHiCaution;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorHiCaution;
    c.Pen.Width = 1;
    const QPoint p1 = P(o, FMaxAngle), p2 = P(rb, FCautionAngle);
    c.Pie(q.x() - rr, q.y() - rr, q.x() + rr + 1, q.y() + rr + 1, p1.x(), p1.y(), p2.x(), p2.y());
}

void RGauge::DrawHiDanger(TCanvas &c)
{
    const int o = FRadArcExt;
    c.Brush.Color = ColorHiDanger;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorHiDanger;
    c.Pen.Width = 1;
    // The slice starts at the higher angle because the pie runs counterclockwise while the scale
    // runs clockwise; DrawHiCaution orders its points the same way.
    const QPoint p1 = P(o, FEndAngle), p2 = P(o, FMaxAngle);
    c.Pie(FCenterX - o, FCenterY - o, FCenterX + o + 1, FCenterY + o + 1, p1.x(), p1.y(), p2.x(), p2.y());
}

const GaugeStepRow &RGauge::BeginScale(TCanvas &c, int penWidth, TBrushStyle brushStyle, int &majors) const
{
    int count = 0;
    const GaugeStepRow &row = Steps(count)[FStepIndex];
    c.Pen.Color = ColorTickMarks;
    c.Pen.Width = penWidth;
    c.Brush.Color = ColorInside;
    c.Brush.Style = brushStyle;
    c.Font = LabelValueFont;
    // The span is a whole number of steps apart from rounding noise; adding 0.4 makes 10.9999
    // count as 11 without turning 11 into 12.
    majors = static_cast<int>((HiDangerEndVal - FScaleStart) / row.Step + 0.4);
    return row;
}

void RGauge::DrawTicksLabels(TCanvas &c)
{
    int N = 0;
    const GaugeStepRow &row = BeginScale(c, 1, bsSolid, N);
    const double s = row.Step;
    const int n = row.MinorIntervals;
    // Draws N + 1 labelled ticks, with minor ones after each but the last, where the scale ends. A
    // step of 10 in 4 intervals puts them at 2.5, 5 and 7.5 past the major tick.
    for (int i = 0; i <= N; ++i) {
        double v = i * s + FScaleStart;
        const double theta = Value2Angle(v);
        QPoint a = P(FRadTicks, theta), b = P(FRadArcBegin, theta);
        c.MoveTo(a.x(), a.y());
        c.LineTo(b.x(), b.y());
        const std::string text = FormatFloat(row.LabelFormat, v);
        const QPoint lp = P(FRadLabels, theta);
        c.TextOut(lp.x() - c.TextWidth(text) / 2, lp.y() - c.Font.GetHeight() / 2, text);
        if (i < N)
            for (int j = 1; j < n; ++j) {
                v += s / n;
                const double tj = Value2Angle(v);
                a = P(FRadTicks, tj);
                b = P(FRadArcExt, tj);
                c.MoveTo(a.x(), a.y());
                c.LineTo(b.x(), b.y());
            }
    }
}

void RGauge::DrawAlarm()
{
    if (!FLayersValid)
        return;
    TCanvas &c = FStaticLayer->Canvas();
    c.CopyMode = SRCCOPY;
    c.Brush.Color = ColorBackground;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorBackground;
    c.Pen.Width = 1;
    c.Rectangle(0, 0, FStaticLayer->Width(), FStaticLayer->Height());
    DrawBorder(c);
    const TColor alarm = ShowAlarmRing ? ColorAlarmOn : ColorAlarmOff;
    c.Brush.Color = alarm;
    c.Pen.Color = alarm;
    DrawBackground(c, ConvertToFullSize(SizeAlarmRing));
    // With the alarm on, its colour fills the select ring's place too, so the alarm hides the
    // selection.
    if (!ShowAlarmRing) {
        const TColor sel = ShowSelectRing ? ColorSelectOn : ColorSelectOff;
        c.Brush.Color = sel;
        c.Pen.Color = sel;
        DrawBackground(c, ConvertToFullSize(SizeSelectRing));
    }
    const int w = FStaticLayer->Width(), h = FStaticLayer->Height();
    // The AND with the mask blacks out the dial's area and the OR then puts the dial into it.
    // Reversing the two would erase the dial again.
    BitBlt(c, 0, 0, w, h, FMaskBitmap->Canvas(), 0, 0, SRCAND);
    BitBlt(c, 0, 0, w, h, FDialBitmap->Canvas(), 0, 0, SRCPAINT);
    update();
}

void RGauge::DrawBorder(TCanvas &c)
{
    // Without a border the regions are emptied, so the hit tests find neither grip nor ring.
    // During a resize the border is drawn even if ShowBorder is off.
    if (FSizingMode == 0 && !ShowBorder) {
        FBorderFrac = ConvertToFullSize(SizeAlarmRing);
        FBorderRgn = GdiRegion();
        FGripTop = FGripLeft = FGripRight = FGripBottom = GdiRegion();
        return;
    }
    const int B = BorderSize;
    c.Brush.Color = ColorCaption;
    c.Pen.Color = ColorCaption;
    DrawBackground(c, FBorderFrac);
    // The fraction is of the diameter, so taking off 2 * B / FDiameter shrinks the radius by B
    // pixels and leaves a ring of that width.
    FBorderRgn = GdiRegion::Combined(BorderRgn(FBorderFrac), BorderRgn(FBorderFrac - 2.0 * B / FDiameter), RGN_DIFF);
    const int k = static_cast<int>(FBorderFrac * FDiameter * 0.5);
    const int cx = FCenterX, cy = FCenterY;
    const int yb = Mode == gmFull ? cy + k
                                  : static_cast<int>(cy + FHalfRectHeight - (1 - SizeAlarmRing) * FDiameter * 0.5);
    auto grip = [&](GdiRegion &g, int l, int t, int r, int b) {
        // A grip is the part of the ring inside its rectangle, and is then cut out of FBorderRgn.
        // The regions do not overlap: a press on a grip resizes, one on the rest of the ring
        // moves.
        g = GdiRegion::Combined(GdiRegion::Rect(l, t, r, b), FBorderRgn, RGN_AND);
        FBorderRgn = GdiRegion::Combined(FBorderRgn, g, RGN_DIFF);
        c.FillRgn(g, ColorGrip);
    };
    grip(FGripTop, static_cast<int>(cx - 1.5 * B), cy - k - B, static_cast<int>(cx + 1.5 * B), cy - k + B);
    grip(FGripLeft, cx - k - B, static_cast<int>(cy - 1.5 * B), cx - k + B, static_cast<int>(cy + 1.5 * B));
    grip(FGripRight, cx + k - B, static_cast<int>(cy - 1.5 * B), cx + k + B, static_cast<int>(cy + 1.5 * B));
    grip(FGripBottom, static_cast<int>(cx - 1.5 * B), yb - B, static_cast<int>(cx + 1.5 * B), yb + B);
}

void RGauge::DrawMarker()
{
    if (!FLayersValid)
        return;
    *FMarkerLayer = *FStaticLayer;
    if (ShowMarker) {
        const double theta = Value2Angle(MarkerValue);
        const double cc = static_cast<int>(GetResizeArea() * SizeSelectRing * 10 / 21 + 0.5);
        // The marker is a slice with its apex on the outer edge of the arcs, opening outwards to
        // cc. With cc 150 and FRadArcExt 120 it is 30 long and e is 10, which sets its width
        // through the two points around T.
        const double v = cc - FRadArcExt;
        const double e = v / 3;
        const double rho = cc - e * kSqrtHalf;
        const QPoint T = P(rho, theta);
        const double t = (theta + 135) * kDegToRad;
        const int a = classic::Round(e * std::sin(t)), b = classic::Round(e * std::cos(t));
        const QPoint q = P(FRadArcExt, theta);
        const int r = static_cast<int>(v);
        TCanvas &c = FMarkerLayer->Canvas();
        c.Brush.Color = MarkerColor;
        c.Brush.Style = bsSolid;
        c.Pen.Color = MarkerColor;
        c.Pen.Width = 1;
        c.Pie(q.x() - r, q.y() - r, q.x() + r + 1, q.y() + r + 1, T.x() - a, T.y() + b, T.x() - b, T.y() - a);
    }
    update();
}

void RGauge::DrawNeedle()
{
    if (!FLayersValid)
        return;
    *FFinalLayer = *FMarkerLayer;
    // The layer was just copied without needle or readout, so leaving here removes the needle;
    // dashes take the number's place.
    if (m_noValue) {
        if (ShowDigitalDisp)
            classic::DrawNoValue(*m_readout, FFinalLayer->Canvas());
        update();
        return;
    }
    if (ShowDigitalDisp) {
        m_readout->SetValue(DisplayValue);
        m_readout->CopyBmp(FFinalLayer->Canvas());
    }
    TColor color = m_needle->GetColor();
    if (AutoNeedleColor && ShowHiDangerArc && DisplayValue > MaximumValue) {
        color = ColorHiDanger;
    } else if (AutoNeedleColor && ShowHiCautionArc && HiCautionBegin <= DisplayValue && DisplayValue <= MaximumValue) {
        // The fraction is held to 1, and is 1 when the caution band has no span.
        const double span = MaximumValue - HiCautionBegin;
        // With a caution start of 85 and a maximum of 100 the value 92.5 gives 0.5, and the needle
        // takes a colour halfway between its own and the caution colour. The loop below blends
        // each colour byte on its own: 255 towards 0 at 0.5 gives 128.
        const double t = span > 0 ? std::min(1.0, (DisplayValue - HiCautionBegin) / span) : 1.0;
        const TColor from = ColorToRGB(m_needle->GetColor()), to = ColorToRGB(ColorHiCaution);
        color = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int c0 = (from >> shift) & 0xFF, k = (to >> shift) & 0xFF;
            color |= static_cast<TColor>((c0 + static_cast<int>((k - c0) * t)) & 0xFF) << shift;
        }
    }
    m_needle->SetNdlAngl(Value2Angle(DisplayValue));
    DrawNeedleShape(*FFinalLayer, color);
    update();
}

void RGauge::DrawNeedleShape(TBitmap &final, TColor color) { m_needle->Draw(final, color); }

// --- mouse ---------------------------------------------------------------------

int RGauge::ResolveHitTest(QPoint p)
{
    // The two arrays run in parallel, each cursor matching the grip at its index. The result is 1
    // over a grip, 2 over the rest of the ring and 0 elsewhere.
    const GdiRegion *grips[] = {&FGripTop, &FGripRight, &FGripBottom, &FGripLeft};
    const Qt::CursorShape shapes[] = {Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeHorCursor};
    for (int i = 0; i < 4; ++i)
        if (grips[i]->Contains(p.x(), p.y())) {
            setCursor(shapes[i]);
            return 1;
        }
    if (FBorderRgn.Contains(p.x(), p.y()))
        return 2; // the ring moves the gauge
    if (FSizingMode == 0)
        setCursor(Qt::ArrowCursor);
    if (HoverDrivesSelectRing() && (BorderActive || ShowBorder))
        ShowSelectRing = true;
    return 0;
}

void RGauge::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    if (BorderActive) {
        SetShowBorder(true);
        DrawGauge();
    }
}

void RGauge::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    if (!BorderActive && !ShowBorder)
        return;
    setCursor(Qt::ArrowCursor);
    // The border stays while a resize or move is under way, even if the pointer leaves the widget.
    if (BorderActive && FSizingMode == 0 && !m_moving) {
        SetShowBorder(false);
        if (HoverDrivesSelectRing())
            ShowSelectRing = false;
        DrawGauge();
    }
}

void RGauge::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    const bool leftOnly = e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier;
    if (e->button() == Qt::LeftButton && (ShowBorder || leftOnly)) {
        FSizingMode = 0;
        if (FGripTop.Contains(p.x(), p.y()))
            FSizingMode = 2;
        else if (FGripRight.Contains(p.x(), p.y()))
            FSizingMode = 3;
        else if (FGripBottom.Contains(p.x(), p.y()))
            FSizingMode = 4;
        else if (FGripLeft.Contains(p.x(), p.y()))
            FSizingMode = 1;
        // Positions are kept in the parent's coordinates, because the widget itself moves and
        // changes size under the pointer during the drag.
        const QPoint inParent = mapToParent(p);
        FDownMouseX = inParent.x();
        FDownMouseY = inParent.y();
        // The geometry at the press is the base for the whole drag: mouseMoveEvent applies the
        // total distance to it each time, so rounding does not add up from event to event.
        FDownRadAlarm = FRadAlarm;
        FDownHalfExt = static_cast<int>(FHalfRectHeight - (1 - SizeAlarmRing) * FDiameter * 0.5);
        FDownCenterX = x() + FCenterX + 1;
        FDownCenterY = y() + FCenterY + 1;
        if (FSizingMode == 0 && (BorderActive || ShowBorder) && FBorderRgn.Contains(p.x(), p.y())) {
            m_moving = true;
            m_moveOffset = p;
        }
    }
    QWidget::mousePressEvent(e);
}

void RGauge::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (m_moving && e->buttons() == Qt::LeftButton) {
        // Keeps the pressed point of the ring under the pointer.
        move(mapToParent(p) - m_moveOffset);
        return;
    }
    if (e->buttons() == Qt::NoButton) {
        if (BorderActive || ShowBorder)
            ResolveHitTest(p);
        return;
    }
    if (e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier || FSizingMode == 0)
        return;
    const QPoint m = mapToParent(p);
    const double r0 = FDownRadAlarm, e0 = FDownHalfExt, Xc = FDownCenterX, Yc = FDownCenterY;
    const double q = SizeAlarmRing;
    const int B = BorderSize;
    // Positive when the grip is pulled away from the centre, whichever side it is on.
    int delta = 0;
    switch (FSizingMode) {
    case 1: delta = FDownMouseX - m.x(); break;
    case 2: delta = FDownMouseY - m.y(); break;
    case 3: delta = m.x() - FDownMouseX; break;
    default: delta = m.y() - FDownMouseY; break;
    }
    if (q <= 0 || r0 <= 0)
        return;
    double r = 0, d = 0;
    const bool vertical = FSizingMode == 2 || FSizingMode == 4;
    if (!vertical || Mode == gmFull) {
        // The opposite edge stays put, so the ring's diameter grows by delta and its radius by
        // half of it. From a radius of 100 a pull of 20 gives 110; with q 0.8 and B 5 the widget's
        // side d becomes 275 + 10 = 285.
        r = (2 * FDownRadAlarm + delta) / 2;
        d = 2 * r / q + 2 * B;
        if (FMinSize > d) {
            d = FMinSize;
            r = (d - 2.0 * B) * q * 0.5;
        }
    } else {
        // The half dial's visible height, r0 above the centre and e0 below it, grows by delta with
        // the proportion of the two kept: 100, 50 and a pull of 30 give 180 / 1.5 = 120.
        r = (r0 + e0 + delta) / (e0 / r0 + 1);
        d = 2 * r / q + 2 * B;
        if (FMinSize > d) {
            d = FMinSize;
            if (FSizingMode == 4)
                r = (d - 2.0 * B) * q * 0.5;
        }
        FHalfRectHeight = static_cast<int>(d * SizeHalfRect);
    }
    d = std::max(d, 20.0);
    int left = 0, top = 0;
    // Each case moves the centre so that the edge opposite the grip stays where it was. For the
    // left grip and a radius going from 100 to 110 the centre moves 10 to the left, and the right
    // edge remains at Xc + 100.
    switch (FSizingMode) {
    case 1:
        left = static_cast<int>(r0 + Xc - r - d * 0.5);
        top = static_cast<int>(Yc - d * 0.5);
        break;
    case 3:
        left = static_cast<int>(Xc - r0 + r - d * 0.5);
        top = static_cast<int>(Yc - d * 0.5);
        break;
    case 2:
        left = static_cast<int>(Xc - d * 0.5);
        top = Mode == gmFull ? static_cast<int>(r0 + Yc - r - d * 0.5)
                             : static_cast<int>(e0 + Yc - (FHalfRectHeight - (1 - q) * d * 0.5) - d * 0.5);
        break;
    default:
        left = static_cast<int>(Xc - d * 0.5);
        top = static_cast<int>(Yc - r0 + r - d * 0.5);
        break;
    }
    // The new size brings a resizeEvent, whose full redraw works out all radii again.
    setGeometry(left, top, static_cast<int>(d), static_cast<int>(d));
    if (parentWidget())
        parentWidget()->update();
}

void RGauge::mouseReleaseEvent(QMouseEvent *e)
{
    if (FSizingMode > 0 || m_moving) {
        FSizingMode = 0;
        m_moving = false;
        if (OnExitSizeMove)
            OnExitSizeMove(this);
    }
    const QPoint p = e->position().toPoint();
    const int dx = p.x() - FCenterX, dy = p.y() - FCenterY;
    // The angle from the vertical, 0 to 90; on the centre's row it is set to 90, as the division
    // would fail there. The quadrant then turns it into a dial angle: 100 right and 100 below the
    // centre gives 45, hence 315.
    const double a = dy == 0 ? 90.0 : std::atan(std::fabs(static_cast<double>(dx)) / std::fabs(static_cast<double>(dy))) / kDegToRad;
    double theta = 0;
    if (p.x() > FCenterX)
        theta = p.y() > FCenterY ? 360 - a : 180 + a;
    else
        theta = p.y() <= FCenterY ? 180 - a : a;
    double v = Angle2Value(theta);
    // A click in the gap under a full scale lands on the nearer end: 20 degrees gives the start,
    // 340 the end.
    if (v > HiDangerEndVal)
        v = HiDangerEndVal;
    if (v < FScaleStart)
        v = FScaleStart;
    LastClickVal = v;
    int count = 0;
    const GaugeStepRow &row = Steps(count)[FStepIndex];
    const double m = row.Step / row.MinorIntervals;
    LastClickTic = SnapToMinorTick(v, FScaleStart, m);
    QWidget::mouseReleaseEvent(e);
    // Redraws with FSizingMode back at 0, so a border shown only for the resize disappears.
    DrawGauge();
}
