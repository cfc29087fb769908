#include "controls/classic/KVEllipseBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr TColor kKeyGreen = 0x00FF00;

TRect Grow(const TRect &r, int n) { return Rect(r.Left - n, r.Top - n, r.Right + n, r.Bottom + n); }

} // namespace

TKVEllipseBar::TKVEllipseBar(QWidget *owner) : QWidget(owner)
{
    resize(200, 100);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_ts = StartDegree * 2 * kPi / 360 + kPi / 2;
    m_te = EndDegree * 2 * kPi / 360 + kPi / 2;
    FColorStops = {{0xFF0000, 0.0}, {0x0000FF, 10.0}};
}

TKVEllipseBar::~TKVEllipseBar() = default;

int TKVEllipseBar::Round(double x) { return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5); }

TRect TKVEllipseBar::TranslateRect(const TRect &r, int n) { return Grow(r, n); }

TRect TKVEllipseBar::TranslateRect(const TRect &r, double f)
{
    const double dx = r.Width() * f * 0.5, dy = r.Height() * f * 0.5;
    return Rect(static_cast<int>(r.Left - dx), static_cast<int>(r.Top - dy), static_cast<int>(r.Right + dx),
                static_cast<int>(r.Bottom + dy));
}

double TKVEllipseBar::SweepEnd() const { return m_ts >= m_te ? m_te + 2 * kPi : m_te; }

double TKVEllipseBar::OuterEdgeLength() const
{
    constexpr int kSteps = 720;
    const double span = SweepEnd() - m_ts;
    double length = 0;
    QPointF p = PointAt(m_ts, m_rxO, m_ryO);
    for (int i = 1; i <= kSteps; ++i) {
        const QPointF q = PointAt(m_ts + span * i / kSteps, m_rxO, m_ryO);
        length += std::hypot(q.x() - p.x(), q.y() - p.y());
        p = q;
    }
    return length;
}

double TKVEllipseBar::AngleOf(double v) const
{
    if (MaxValue == MinValue)
        return m_ts;
    return m_ts + (SweepEnd() - m_ts) * (v - MinValue) / (MaxValue - MinValue);
}

QPointF TKVEllipseBar::PointAt(double theta, double rx, double ry) const
{
    return {m_cx + rx * std::cos(theta), m_cy + ry * std::sin(theta)};
}

QPoint TKVEllipseBar::RoundPoint(double theta, double rx, double ry) const
{
    const QPointF p = PointAt(theta, rx, ry);
    return {Round(p.x()), Round(p.y())};
}

// --- setters -------------------------------------------------------------------

void TKVEllipseBar::Repaint()
{
    if (m_built)
        update();
}

void TKVEllipseBar::SetGaugeBackground(TColor c)
{
    if (c == GaugeBackgroundColor)
        return;
    GaugeBackgroundColor = c;
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetStartDegree(double v)
{
    if (v == StartDegree || !std::isfinite(v))
        return;
    StartDegree = v;
    m_ts = v * 2 * kPi / 360 + kPi / 2;
    Loaded();
}

void TKVEllipseBar::SetEndDegree(double v)
{
    if (v == EndDegree || !std::isfinite(v))
        return;
    EndDegree = v;
    m_te = v * 2 * kPi / 360 + kPi / 2;
    Loaded();
}

void TKVEllipseBar::SetDisplayValue(double v)
{
    if (v == DisplayValue)
        return;
    DisplayValue = v;
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetMinValue(double v)
{
    if (v == MinValue || !std::isfinite(v))
        return;
    MinValue = v;
    DrawColors();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetMaxValue(double v)
{
    if (v == MaxValue || !std::isfinite(v))
        return;
    MaxValue = v;
    DrawColors();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetTransparent(bool v)
{
    if (v == Transparent)
        return;
    Transparent = v;
    DrawBackground();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetOutlineWidth(int v)
{
    if (v == OutlineWidth)
        return;
    OutlineWidth = v;
    Loaded();
}

void TKVEllipseBar::SetOutlineVisible(bool v)
{
    if (v == OutlineVisible)
        return;
    OutlineVisible = v;
    Loaded();
}

void TKVEllipseBar::SetOutlineColor(TColor c)
{
    if (c == OutlineColor)
        return;
    OutlineColor = c;
    DrawBackground();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetBorderInside(int v)
{
    if (v == BorderInside)
        return;
    BorderInside = v;
    Loaded();
}

void TKVEllipseBar::SetFont(const TFont &f)
{
    Font = f;
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::SetDisplayType(TKVDisplayType t)
{
    if (t == DisplayType)
        return;
    DisplayType = t;
    DrawBackground();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::AddColor(double value, TColor color)
{
    FColorStops.push_back({color, value});
    DrawColors();
    AssembleGauge();
    Repaint();
}

void TKVEllipseBar::ClearColors()
{
    FColorStops.clear();
    DrawColors();
    AssembleGauge();
    Repaint();
}

// --- building --------------------------------------------------------------------

void TKVEllipseBar::Loaded()
{
    CalcValues();
    DrawBackground();
    DrawColors();
    AssembleGauge();
    ApplyRegion();
    m_built = true;
    update();
}

void TKVEllipseBar::resizeEvent(QResizeEvent *) { Loaded(); }

void TKVEllipseBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_shown.isNull())
        p.drawImage(0, 0, m_shown);
}

void TKVEllipseBar::CalcValues()
{
    const TRect client = Rect(0, 0, width(), height());
    m_r0 = Grow(client, -(OutlineVisible ? Border + OutlineWidth : Border));
    m_r1 = TranslateRect(m_r0, -GaugeThickness * 0.01);
    m_r2 = Grow(client, -Border);
    m_r3 = OutlineVisible ? Grow(m_r1, -OutlineWidth) : m_r1;
    m_cx = m_r2.Left + m_r2.Width() * 0.5;
    m_cy = m_r2.Top + m_r2.Height() * 0.5;
    m_rxI = m_r1.Width() * 0.5;
    m_ryI = m_r1.Height() * 0.5;
    m_rxO = m_r0.Width() * 0.5;
    m_ryO = m_r0.Height() * 0.5;
    m_rxL = m_rxI + (m_rxO - m_rxI) * 0.33;
    m_ryL = m_ryI + (m_ryO - m_ryI) * 0.33;
    m_pIs = RoundPoint(m_ts, m_rxI, m_ryI);
    m_pIe = RoundPoint(m_te, m_rxI, m_ryI);
    m_pOs = RoundPoint(m_ts, m_rxO, m_ryO);
    m_pOe = RoundPoint(m_te, m_rxO, m_ryO);
}

GdiRegion TKVEllipseBar::BuildRgn() const
{
    GdiRegion ring = GdiRegion::Combined(GdiRegion::Ellipse(m_r2.Left, m_r2.Top, m_r2.Right, m_r2.Bottom),
                                         GdiRegion::Ellipse(m_r3.Left, m_r3.Top, m_r3.Right, m_r3.Bottom), RGN_DIFF);
    if (m_ts == m_te)
        return ring;
    const double gap = (m_ts > m_te ? m_ts : m_ts + 2 * kPi) - m_te;
    const int k = static_cast<int>(gap * 2 / kPi + 3);
    const double rx = std::sqrt(2.1) * m_rxO, ry = std::sqrt(2.1) * m_ryO;
    std::vector<QPoint> pts;
    pts.emplace_back(Round(m_cx), Round(m_cy));
    pts.push_back(RoundPoint(m_te, rx, ry));
    for (int i = 1; i <= k - 3; ++i)
        pts.push_back(RoundPoint(m_te + i * kPi / 2, rx, ry));
    pts.push_back(RoundPoint(m_ts, rx, ry));
    return GdiRegion::Combined(ring, GdiRegion::Polygon(pts), RGN_DIFF);
}

void TKVEllipseBar::ApplyRegion()
{
    m_region = BuildRgn();
    SetWindowRgn(this, m_region, true);
}

void TKVEllipseBar::BuildBarMask()
{
    m_mask.SetSize(width(), height());
    TCanvas &c = m_mask.Canvas();
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, width(), height()));
    c.Brush.Color = clWhite;
    c.Pen.Color = clWhite;
    c.Ellipse(m_r0.Left, m_r0.Top, m_r0.Right, m_r0.Bottom);
    c.Brush.Color = clBlack;
    c.Pen.Color = clBlack;
    c.Ellipse(m_r1.Left, m_r1.Top, m_r1.Right, m_r1.Bottom);
    c.Pen.Style = psClear;
    const TRect g = Grow(m_r2, 1);
    // The gap, clockwise from the sweep's end round to its start.
    c.Pie(g.Left, g.Top, g.Right, g.Bottom, m_pOs.x(), m_pOs.y(), m_pOe.x(), m_pOe.y());
    c.Pen.Style = psSolid;
}

void TKVEllipseBar::DrawBackground()
{
    BuildBarMask();
    m_background.SetSize(width(), height());
    TCanvas &c = m_background.Canvas();
    c.CopyMode = SRCCOPY;
    c.Brush.Style = bsSolid;
    c.Brush.Color = kKeyGreen;
    c.FillRect(Rect(0, 0, width(), height()));
    if (OutlineVisible) {
        c.Brush.Color = OutlineColor;
        c.Pen.Color = OutlineColor;
        c.Pen.Width = 1;
        c.Pen.Style = psSolid;
        c.Pie(m_r2.Left, m_r2.Top, m_r2.Right, m_r2.Bottom, m_pOe.x(), m_pOe.y(), m_pOs.x(), m_pOs.y());
        if (Transparent) {
            c.Brush.Color = kKeyGreen;
            c.Pen.Style = psClear;
            c.Ellipse(m_r3.Left, m_r3.Top, m_r3.Right, m_r3.Bottom);
            c.Pen.Style = psSolid;
        }
    }
    BitBlt(c, 0, 0, width(), height(), m_mask.Canvas(), 0, 0, SRCPAINT);
}

std::vector<TKVEllipseBar::ColorStop> TKVEllipseBar::BuildColorList() const
{
    const std::vector<ColorStop> &s = FColorStops;
    int inside = 0;
    for (const ColorStop &c : s)
        if (MinValue < c.Value && c.Value < MaxValue)
            ++inside;
    const size_t n = 2 + static_cast<size_t>(inside);
    std::vector<ColorStop> out;
    out.reserve(n);

    // First stop, at the minimum.
    size_t lead = 0;
    while (lead < s.size() && s[lead].Value <= MinValue)
        ++lead;
    TColor first = s.empty() ? ColorToRGB(clBtnFace) : s[0].Color;
    if (lead > 0) {
        size_t best = 0;
        for (size_t i = 1; i < lead; ++i)
            if (s[i].Value > s[best].Value)
                best = i;
        first = s[best].Color;
        if (best + 1 < s.size() && s[best + 1].Value > s[best].Value)
            first = BlendColors(first, s[best + 1].Color,
                                static_cast<float>((MinValue - s[best].Value) / (s[best + 1].Value - s[best].Value)));
    }
    out.push_back({first, MinValue});

    // Middle stops: those that follow, copied.
    size_t next = lead;
    while (out.size() < n - 1 && next < s.size())
        out.push_back(s[next++]);
    while (out.size() < n - 1) // stops out of order: fill with the last colour
        out.push_back(out.back());

    // Last stop, at the maximum.
    TColor last = out.back().Color;
    if (n == 2) {
        last = out.front().Color;
        for (const ColorStop &c : s)
            if (c.Value > MinValue) {
                last = c.Color;
                break;
            }
    } else if (next < s.size()) {
        const ColorStop &prev = out.back();
        const ColorStop &further = s[next];
        last = further.Value == prev.Value
                   ? prev.Color
                   : BlendColors(prev.Color, further.Color,
                                 static_cast<float>((MaxValue - prev.Value) / (further.Value - prev.Value)));
    }
    out.push_back({last, MaxValue});
    return out;
}

void TKVEllipseBar::DrawRadialGrad(TCanvas &c, const TRect &e, double a0, double a1, TColor c0, TColor c1)
{
    if (a1 <= a0)
        a1 += 2 * kPi;
    const double rx = e.Width() * 0.5, ry = e.Height() * 0.5;
    const int cx = static_cast<int>(rx + e.Left + 0.5), cy = static_cast<int>(ry + e.Top + 0.5);
    c0 = ColorToRGB(c0);
    c1 = ColorToRGB(c1);
    const int r0 = c0 & 0xFF, g0 = (c0 >> 8) & 0xFF, b0 = (c0 >> 16) & 0xFF;
    const int r1 = c1 & 0xFF, g1 = (c1 >> 8) & 0xFF, b1 = (c1 >> 16) & 0xFF;
    const int d = std::max({std::abs(r1 - r0), std::abs(g1 - g0), std::abs(b1 - b0)});
    const int K = d + 1;
    const double step = (a1 - a0) / K;
    const double dr = K > 1 ? static_cast<double>(r1 - r0) / d : 0;
    const double dg = K > 1 ? static_cast<double>(g1 - g0) / d : 0;
    const double db = K > 1 ? static_cast<double>(b1 - b0) / d : 0;
    const TPen savedPen = c.Pen;
    const TBrush savedBrush = c.Brush;
    c.Pen.Width = 2;
    c.Pen.Style = psSolid;
    c.Brush.Style = bsSolid;
    auto point = [&](double a) {
        return QPoint(static_cast<int>(std::cos(a) * rx + cx + 0.5), static_cast<int>(std::sin(a) * ry + cy + 0.5));
    };
    for (int s = 0; s < K; ++s) {
        const TColor col = static_cast<TColor>(static_cast<int>(s * dr + r0 + 0.5)) |
                           static_cast<TColor>(static_cast<int>(s * dg + g0 + 0.5)) << 8 |
                           static_cast<TColor>(static_cast<int>(s * db + b0 + 0.5)) << 16;
        c.Pen.Color = col;
        c.Brush.Color = col;
        const QPoint p = point(a0 + s * step), q = point(a0 + (s + 1) * step);
        if (p != q)
            c.Pie(e.Left, e.Top, e.Right, e.Bottom, q.x(), q.y(), p.x(), p.y());
    }
    c.Pen = savedPen;
    c.Pen.Width = 1;
    c.Brush = savedBrush;
}

void TKVEllipseBar::DrawColors()
{
    m_colors.SetSize(width(), height());
    TCanvas &c = m_colors.Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = GaugeBackgroundColor;
    c.Pen.Color = GaugeBackgroundColor;
    c.FillRect(Rect(0, 0, width(), height()));
    // Without a span the stops have no angles: the band keeps the background colour.
    if (MaxValue == MinValue)
        return;
    const std::vector<ColorStop> stops = BuildColorList();
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const double a0 = AngleOf(stops[i].Value), a1 = AngleOf(stops[i + 1].Value);
        if (a1 == a0)
            continue; // stops of one value leave no wedge
        DrawRadialGrad(c, m_r2, a0, a1, stops[i].Color, stops[i + 1].Color);
    }
}

void TKVEllipseBar::AssembleGauge()
{
    m_assembled = m_background;
    DrawMarker(m_assembled.Canvas());
    DrawTicks(m_assembled.Canvas());
    // When transparent, the assembled image is drawn with its bottom-left
    // pixel's colour see-through.
    m_shown = m_assembled.Image().convertToFormat(QImage::Format_ARGB32);
    if (Transparent && !m_shown.isNull()) {
        const QRgb key = m_shown.pixel(0, m_shown.height() - 1);
        for (int y = 0; y < m_shown.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(m_shown.scanLine(y));
            for (int x = 0; x < m_shown.width(); ++x)
                if (line[x] == key)
                    line[x] = 0;
        }
    }
}

void TKVEllipseBar::DrawMarker(TCanvas &target)
{
    m_marker = m_colors;
    TCanvas &c = m_marker.Canvas();
    const bool noValue = !std::isfinite(DisplayValue);
    if (!noValue && (DisplayValue > MaxValue || MinValue == MaxValue)) {
        // the whole band shows its colours
    } else {
        const bool below = noValue || DisplayValue < MinValue;
        const double tv = below ? m_ts : AngleOf(DisplayValue);
        m_pM = RoundPoint(tv, m_rxO, m_ryO);
        if (DisplayType == dtBar) {
            c.Brush.Color = GaugeBackgroundColor;
            c.Brush.Style = bsSolid;
            c.Pen.Width = 1;
            c.Pen.Style = psClear;
            const TRect g = Grow(m_r2, 10);
            if (below) // nothing swept: the whole band is background
                c.FillRect(g);
            else
                c.Pie(g.Left, g.Top, g.Right, g.Bottom, m_pOs.x(), m_pOs.y(), m_pM.x(), m_pM.y());
        } else if (!below) {
            c.Pen.Style = psSolid;
            c.Pen.Color = MarkerColor;
            c.Pen.Width = 5;
            c.MoveTo(Round(m_cx), Round(m_cy));
            c.LineTo(m_pM.x(), m_pM.y());
            c.Pen.Color = OutlineColor;
            c.Pen.Width = 1;
            c.LineTo(Round(m_cx), Round(m_cy));
        }
        c.Pen.Style = psSolid;
    }
    const unsigned saved = target.CopyMode;
    BitBlt(target, 0, 0, m_marker.Width(), m_marker.Height(), c, 0, 0, SRCAND);
    target.CopyMode = saved;
}

void TKVEllipseBar::DrawTicks(TCanvas &c)
{
    if (MinValue == MaxValue)
        return;
    if (MajorTicks < 0 || MinorTicks < 0)
        return;
    // At most one division a pixel of the band's outer edge: more would only
    // paint the band over, and a count from a form may be anything. The major
    // ticks (the labelled ones) are kept first, the minor ones thinned.
    const int64_t limit = std::max<int64_t>(1, static_cast<int64_t>(OuterEdgeLength()));
    const int64_t majors = std::min<int64_t>(int64_t{MajorTicks} + 1, limit);
    const int64_t minors = std::clamp<int64_t>(int64_t{MinorTicks} + 1, 1, std::max<int64_t>(1, limit / majors));
    const int divisions = static_cast<int>(majors * minors);
    const int perMajor = static_cast<int>(minors);
    const double step = (SweepEnd() - m_ts) / divisions;
    c.Brush.Style = bsClear;
    c.Font = Font;
    for (int i = 0; i <= divisions; ++i) {
        const double a = m_ts + i * step;
        c.Pen.Width = 1;
        c.Pen.Style = psSolid;
        if (i % perMajor != 0) {
            c.Pen.Color = MinorTickColor;
            const QPoint p = RoundPoint(a, m_rxI + (m_rxO - m_rxI) * 0.7, m_ryI + (m_ryO - m_ryI) * 0.7);
            const QPoint q = RoundPoint(a, m_rxI + (m_rxO - m_rxI) * 0.95, m_ryI + (m_ryO - m_ryI) * 0.95);
            c.MoveTo(p.x(), p.y());
            c.LineTo(q.x(), q.y());
            continue;
        }
        c.Pen.Color = MajorTickColor;
        const QPoint p = RoundPoint(a, m_rxI, m_ryI), q = RoundPoint(a, m_rxO, m_ryO);
        c.MoveTo(p.x(), p.y());
        c.LineTo(q.x(), q.y());
        if (i > 0 && i < divisions) {
            const std::string text = FormatFloat("0.0", MinValue + (MaxValue - MinValue) / divisions * i);
            const QPointF l = PointAt(a, m_rxL, m_ryL);
            const int x = Round(l.x() - c.TextWidth(text) * 0.5), y = Round(l.y() - c.TextHeight(text) * 0.5);
            c.Font.SetColor(clBlack);
            c.TextOut(x + 1, y + 1, text);
            c.Font.SetColor(Font.GetColor());
            c.TextOut(x, y, text);
        }
    }
    c.Brush.Style = bsSolid;
}

void TKVEllipseBar::DrawBorder(TCanvas &c)
{
    c.Pen.Color = BlendColors(GaugeBackgroundColor, 0x000000, 0.3f);
    c.Pen.Width = 3;
    c.Pen.Style = psSolid;
    c.Arc(m_r1.Left - 1, m_r1.Top, m_r1.Right, m_r1.Bottom, m_pIe.x(), m_pIe.y(), m_pIs.x(), m_pIs.y());
    c.Arc(m_r0.Left, m_r0.Top, m_r0.Right, m_r0.Bottom, m_pOe.x(), m_pOe.y(), m_pOs.x(), m_pOs.y());
    c.MoveTo(m_pIs.x(), m_pIs.y());
    c.LineTo(m_pOs.x(), m_pOs.y());
    c.MoveTo(m_pIe.x(), m_pIe.y());
    c.LineTo(m_pOe.x(), m_pOe.y());
    c.Pen.Width = 1;
}
