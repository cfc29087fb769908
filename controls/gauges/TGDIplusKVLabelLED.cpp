/*
 * Turns a value or a state into a lit colour and paints a lamp of that colour into
 * OffscreenBitmap. A value passes through SetDisplayValue, Evaluate and Relight to RepaintLit,
 * which shows a remembered picture or falls back on PaintLamp; SetLedState joins at RepaintLit.
 * The shape and gamma setters go through DrawMainGauge, which drops the remembered pictures first.
 * LitColor links the two halves: it is set before a repaint is asked for, so a paint that has to
 * wait still finds the right colour.
 */
#include "controls/gauges/TGDIplusKVLabelLED.h"

#include <algorithm>
#include <cmath>

#include "controls/gauges/DrawingUtils.h"

using GaugeParts::GradientFill;
using GaugeParts::Trunc;
using Gdiplus::REAL;

TGDIplusKVLabelLED::TGDIplusKVLabelLED(QWidget *owner) : TGDIplusKVLabelTabGauge(owner)
{
    Initializing = true;
    MinimumValue = 0.0;
    MaximumValue = 10000.0;
    Range1 = 5000.0;
    Range2 = 10000.0;
    Range3 = 10000.0;
    Color1 = 0x008000;
    Color2 = 0x00FF00;
    Color3 = 0x00FFFF;
    Color4 = 0x0000FF;
    BorderSize = 0.1;
    ColorBorder = 0xFFFFFF;
    NumChannels = 1;
    NumRanges = 2;
    // The resize comes before the area and the label ratio are taken below, because both are read
    // from the current size.
    resize(150, 80);
    Constraints.MinHeight = 33;
    Constraints.MinWidth = 30;
    AreaWidth = width();
    AreaHeight = height();
    // Matches the initial LEDOFF state, so a first value in the off band finds its colour already
    // lit and asks for no repaint.
    LitColor = Color1;
    // (A fixed ratio of 0.075 would shrink the label to a few unreadable
    // pixels at the first paint.)
    TakeLabelRatioAtSize();
    Initializing = false;
}

TGDIplusKVLabelLED::TGDIplusKVLabelLED(QWidget *owner, const TGDIplusKVLabelLED *source)
    : TGDIplusKVLabelTabGauge(owner)
{
    Initializing = true;
    DrawingInProgress = true;
    // These sizes hold when there is no source; otherwise CopyLabelTabFrom replaces them. The lit
    // pictures and LampRegion are not taken over, so the copy builds its own at its first paint.
    AreaWidth = 150;
    AreaHeight = 80;
    if (source) {
        CopyLabelTabFrom(*source);
        DisplayValue = source->DisplayValue;
        CurrentState = source->CurrentState;
        LEDStyle = source->LEDStyle;
        LEDGammaCorrection = source->LEDGammaCorrection;
    }
    NumChannels = 1;
    DrawingInProgress = false;
    JoinParentOf(owner, source);
    Initializing = false;
}

TGDIplusKVLabelLED::~TGDIplusKVLabelLED() = default;

void TGDIplusKVLabelLED::Loaded()
{
    // RepaintLit returns while this is set, so a state evaluated during the base class's loading
    // changes LitColor without painting; the one paint follows at the end.
    Initializing = true;
    TGDIplusKVLabelTabGauge::Loaded();
    Initializing = false;
    DrawMainGauge();
}

// ---- State ----

TColor TGDIplusKVLabelLED::StateColour(int state) const
{
    switch (state) {
    case LEDOFF:
        return Color1;
    case LEDON:
        return Color2;
    case LEDWARNING:
        return Color3;
    // Takes LEDDANGER and also numbers outside the enum, which SetLedState passes in unclamped.
    default:
        return Color4;
    }
}

void TGDIplusKVLabelLED::Evaluate(double x, bool fromValue)
{
    const int band = GaugeParts::BandOf(x, MinimumValue, Range1, Range2, Range3);
    if (band < 0) {
        // No bound in use: always off, always repainted.
        CurrentState = LEDOFF;
        LitColor = Color1;
        Relight(fromValue);
        return;
    }
    CurrentState = static_cast<TLEDState>(band);
    const TColor colour = StateColour(band);
    // The test is on the colour, not the state: two states that share a colour switch without a
    // repaint, while a new colour for the same state does repaint. For example, band 2 gives
    // LEDWARNING and Color3, 0x00FFFF by default, and repaints if Color2 was lit before.
    if (colour != LitColor) {
        LitColor = colour;
        Relight(fromValue);
    }
}

void TGDIplusKVLabelLED::Relight(bool fromValue)
{
    // Deferral applies to changes that come from a value; a call from BandsChanged has fromValue
    // false and repaints at once.
    if (fromValue && DeferRedraw) {
        m_relightPending = true;
        return;
    }
    RepaintLit();
}

void TGDIplusKVLabelLED::SetDisplayValue(double value)
{
    // A NaN compares unequal to everything, itself included, so it would pass the test below each
    // time; the last value and state stay instead.
    if (std::isnan(value))
        return;
    // An unchanged value costs no paint, but it does make up for a repaint held back earlier once
    // DeferRedraw is off.
    if (value == DisplayValue) {
        if (m_relightPending && !DeferRedraw)
            RepaintLit();
        return;
    }
    Evaluate(value, true);
    DisplayValue = value;
}

void TGDIplusKVLabelLED::SetLedState(int state)
{
    // A number outside 0 to 3 counts as danger, in step with StateColour: 7 gives LEDDANGER and
    // Color4. DisplayValue is left alone, so giving the same value again does not undo a state set
    // here.
    CurrentState = state >= LEDOFF && state <= LEDDANGER ? static_cast<TLEDState>(state) : LEDDANGER;
    LitColor = StateColour(state);
    RepaintLit();
}

// ---- Appearance ----

void TGDIplusKVLabelLED::SetGaugeShape(TGaugeShape value)
{
    LEDStyle = value >= gshapeRect && value <= gshapeArrow ? value : gshapeRect;
    // A full DrawMainGauge is needed because LitKey holds neither the shape nor the gamma setting;
    // RepaintLit could bring back a picture of the old shape.
    DrawMainGauge();
}

void TGDIplusKVLabelLED::SetGammaCorrection(bool value)
{
    LEDGammaCorrection = value;
    DrawMainGauge();
}

// ---- Painting ----

namespace {

// Corner points in outline order, with halves and quarters rounded down to whole pixels. `inner`
// alters only the triangle, whose body is pulled in a pixel at the sides and moved a pixel down:
// for a 100 x 60 area at the origin the corners (50,0), (0,60), (100,60) become (50,1), (1,61),
// (99,61).
std::vector<Gdiplus::PointF> ShapePoints(TGaugeShape shape, const TRect &P, bool inner)
{
    const int L = P.Left, T = P.Top, Rt = P.Right, B = P.Bottom;
    const int w = P.Width(), h = P.Height(), w2 = w / 2, h2 = h / 2, h4 = h / 4;
    std::vector<QPoint> p;
    switch (shape) {
    case gshapeDiamond:
        p = {{L + w2, T}, {L, T + h2}, {L + w2, T + h}, {L + w, T + h2}};
        break;
    case gshapeTriangle:
        if (inner)
            p = {{L + w2, T + 1}, {L + 1, B + 1}, {Rt - 1, B + 1}};
        else
            p = {{L + w2, T}, {L, B}, {L + w, B}};
        break;
    default: // arrow, pointing left
        // In a 100 x 60 area at the origin the tip is at (0,30), the head ends at x = 50, and the
        // shaft runs from there to x = 100 between y = 15 and y = 45.
        p = {{L + w2, T}, {L, T + h2}, {L + w2, B}, {L + w2, B - h4}, {L + w, B - h4}, {L + w, T + h4}, {L + w2, T + h4}};
        break;
    }
    std::vector<Gdiplus::PointF> out;
    for (const QPoint &q : p)
        out.emplace_back(REAL(q.x()), REAL(q.y()));
    return out;
}

GdiRegion PolygonRegion(const std::vector<Gdiplus::PointF> &points, bool winding)
{
    std::vector<QPoint> p;
    for (const auto &q : points)
        p.emplace_back(Trunc(q.X), Trunc(q.Y));
    return GdiRegion::Polygon(p, winding ? WINDING : ALTERNATE);
}

} // namespace

// Paints border and body inside P, which is a copy because the border shrinks it. With
// regionFromTab set, PaintLamp has already made the whole area the lamp's region and LampRegion is
// left alone here.
void TGDIplusKVLabelLED::PaintShape(TCanvas &canvas, TRect P, bool regionFromTab)
{
    const int W = width(), H = height();
    const TColor lit = ColorToRGB(LitColor);
    const TColor dark = InterpolateColor(lit, clBlack, 0.6f);
    const TColor frame = AlarmOn ? ColorAlarmOn : ColorBorder;
    const double b = BorderPixels;
    Gdiplus::Graphics g(canvas);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const TRect outer = P;
    const bool round = LEDStyle == gshapeCircle;
    if (LEDStyle == gshapeRect || round) {
        auto path = [&](double x, double y, double w, double h) {
            Gdiplus::GraphicsPath p;
            if (round)
                p.AddEllipse(REAL(x), REAL(y), REAL(w), REAL(h));
            else
                p.AddRectangle(Gdiplus::RectF(REAL(x), REAL(y), REAL(w), REAL(h)));
            return p;
        };
        if (ShowBorder && P.Width() > 0 && P.Height() > 0) {
            const double f = round ? 0.5 : 0.55;
            // Two gradients in opposite directions make the bevel: this one runs from the frame
            // colour to a black edge, the next, slightly smaller, from black to a frame-coloured
            // edge. The body then covers the middle. With b = 4 and a P of 150 x 80, the inner one
            // starts 2 pixels in and measures 145 x 75, and the body starts 4 pixels in.
            GradientFill o;
            o.centre = frame;
            o.surround = clBlack;
            o.hasFocus = true;
            o.focusX = 1 - f * 2 * b / W;
            o.focusY = 1 - f * 2 * b / H;
            GaugeParts::FillPath(g, path(P.Left, P.Top, P.Width(), P.Height()), o);
            const double k = 0.55 * b;
            GradientFill i;
            i.centre = clBlack;
            i.surround = frame;
            i.hasFocus = true;
            i.focusX = 1 - 2 * b / W;
            i.focusY = 1 - 2 * b / H;
            i.hasCentrePoint = true;
            i.centreX = Trunc(0.625 * P.Width());
            i.centreY = Trunc(0.625 * P.Height());
            const double iw = Trunc(P.Width() - 2 * k), ih = Trunc(P.Height() - 2 * k);
            if (iw > 0 && ih > 0)
                GaugeParts::FillPath(g, path(Trunc(P.Left + k), Trunc(P.Top + k), iw, ih), i);
            const int s = Trunc(b);
            P = Rect(P.Left + s, P.Top + s, P.Right - s, P.Bottom - s);
        }
        if (P.Width() > 0 && P.Height() > 0) {
            GradientFill body;
            body.centre = lit;
            body.surround = dark;
            body.gamma = LEDGammaCorrection;
            const Gdiplus::GraphicsPath p = path(P.Left, P.Top, P.Width(), P.Height());
            if (round) {
                GaugeParts::FillPath(g, p, body);
            }
            body.hasFocus = true;
            body.focusX = body.focusY = 0.4;
            GaugeParts::FillPath(g, p, body);
        }
        if (!regionFromTab) {
            // P has shrunk by the border's thickness by now; a region taken from it would cut the
            // border off the window.
            const TRect &r = ShowBorder ? outer : P;
            LampRegion = round ? GdiRegion::Ellipse(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1)
                               : GdiRegion::Rect(r.Left, r.Top, r.Right, r.Bottom);
        }
        return;
    }
    const bool winding = LEDStyle == gshapeTriangle;
    std::vector<Gdiplus::PointF> points = ShapePoints(LEDStyle, P, false);
    if (ShowBorder) {
        Gdiplus::GraphicsPath p;
        p.AddPolygon(points.data(), static_cast<int>(points.size()));
        GradientFill o;
        o.centre = frame;
        o.surround = clBlack;
        o.hasFocus = true;
        o.focusX = 1 - 2 * b / W;
        o.focusY = 1 - 2 * b / H;
        GaugeParts::FillPath(g, p, o);
        // Taken before the points are replaced by the inner ones, so that the region includes the
        // border.
        if (!regionFromTab)
            LampRegion = PolygonRegion(points, winding);
        const int s = Trunc(b);
        P = Rect(P.Left + s, P.Top + s, P.Right - s, P.Bottom - s);
        points = ShapePoints(LEDStyle, P, true);
    } else if (!regionFromTab) {
        LampRegion = PolygonRegion(points, winding);
    }
    Gdiplus::GraphicsPath p;
    p.AddPolygon(points.data(), static_cast<int>(points.size()));
    GradientFill body;
    body.centre = lit;
    body.surround = dark;
    GaugeParts::FillPath(g, p, body);
}

TGDIplusKVLabelLED::LitKey TGDIplusKVLabelLED::CurrentLitKey() const
{
    // A setting missing from this key, such as the label, border size or shape, has to go through
    // DrawMainGauge when it changes, or RepaintLit may show an outdated picture.
    return LitKey{width(), height(), GripSize, Selected, AlarmOn, ColorBorder, ColorAlarmOn, LitColor};
}

void TGDIplusKVLabelLED::DrawMainGauge()
{
    // Settings may have changed: every lit picture is painted anew.
    m_litPictures.clear();
    PaintLamp();
}

void TGDIplusKVLabelLED::RepaintLit()
{
    if (!CanDraw() || Initializing)
        return;
    // Only the lit colour changed since the pictures were painted: a picture
    // of that colour is shown again as it was (same shape, same window).
    const LitKey key = CurrentLitKey();
    for (const LitPicture &picture : m_litPictures) {
        if (picture.key == key) {
            // Cleared here as well because this path bypasses PaintLamp, which otherwise does it.
            m_relightPending = false;
            OffscreenBitmap = std::make_unique<TBitmap>(picture.bitmap);
            update();
            return;
        }
    }
    PaintLamp();
}

void TGDIplusKVLabelLED::PaintLamp()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    // Cleared only after the check above, so a paint that is refused leaves the held-back change
    // pending.
    m_relightPending = false;
    TCanvas &canvas = BeginFace();
    DrawBorder(canvas);
    RecomputeInnerExtent();
    const TRect R = Rect(G, G, W - G, H - G);
    TRect P;
    const GdiRegion tab = DrawTab(canvas, R, P);
    AreaWidth = P.Width();
    AreaHeight = P.Height();
    FitLabel(canvas);
    // The smaller side decides, so the border is equally thick all round: 150 x 80 at 0.1 gives
    // min(7.5, 4) = 4 pixels. The lower limit of 1 applies even to a BorderSize of 0.
    BorderPixels = std::max(1.0, std::min(W * BorderSize / 2, H * BorderSize / 2));
    LampRegion = GdiRegion();
    const bool regionFromTab = !Label.empty() && LEDStyle != gshapeRect;
    // With a label, the corners around a shape that is not a rectangle are filled in the tab's
    // colour and stay part of the window, so lamp and tab form one block.
    if (regionFromTab) {
        canvas.Brush.Color = ColorLabelTab;
        canvas.FillRect(P);
        LampRegion = GdiRegion::Rect(P.Left, P.Top, P.Right, P.Bottom);
    }
    PaintShape(canvas, P, regionFromTab);
    ApplyTabShape(LampRegion, tab, R);
    EndFace();
    // A picture for each lit colour of the current settings (at most the
    // four state colours and the lamp's own).
    const LitKey key = CurrentLitKey();
    std::erase_if(m_litPictures, [&](const LitPicture &p) { return p.key == key; });
    // New pictures are added at the end, so the front one is the oldest: with six held, a seventh
    // key pushes out the first.
    if (m_litPictures.size() >= kLitPictureLimit)
        m_litPictures.erase(m_litPictures.begin());
    m_litPictures.push_back(LitPicture{key, *OffscreenBitmap});
    update();
}
