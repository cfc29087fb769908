/*
 * Paints the dial in two layers and shapes the window to it. DrawMainGauge works out the geometry
 * (InnerExtent, dial centre, radii, StepIndex), paints the face into OffscreenBitmap from back to
 * front, sets FaceCached and hands over to DrawNeedle. DrawNeedle copies the face into
 * ComposedBitmap and adds readout, needle, hub and marker, so a new value costs no face painting.
 * The helpers read the geometry from members, so they fit the control only after DrawMainGauge has
 * set those members for its present size.
 */
#include <algorithm>
#include <cmath>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/vcl/SysUtils.h"

// Painting of the round gauge: the face layer (OffscreenBitmap) and the
// moving layer (ComposedBitmap).

namespace {

using Gdiplus::REAL;

double Rad(double degrees)
{
    return degrees / 180.0 * M_PI;
}

// Cuts towards zero, so callers that want rounding add 0.5 first. The negated range test also
// catches NaN, which fails both comparisons and comes out as -1000000000; a direct cast of such a
// value would be undefined.
int Trunc(double x)
{
    if (!(x > -1e9 && x < 1e9))
        return x > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(x);
}

// A path-gradient fill of `path` with one surround colour.
void FillGradient(Gdiplus::Graphics &g, const Gdiplus::GraphicsPath &path, TColor centre, TColor surround,
                  Gdiplus::PointF centrePoint, const REAL *focus = nullptr)
{
    Gdiplus::PathGradientBrush brush(&path);
    brush.SetCenterColor(Gdiplus::ColorFromTColor(centre));
    brush.SetCenterPoint(centrePoint);
    const Gdiplus::Color s = Gdiplus::ColorFromTColor(surround);
    // SetSurroundColors takes the count by pointer and may write to it, hence a variable.
    int count = 1;
    brush.SetSurroundColors(&s, &count);
    // Focus scales spread the centre colour from a point to a smaller copy of the path, which
    // confines the blend to a strip along the edge.
    if (focus)
        brush.SetFocusScales(focus[0], focus[1]);
    g.FillPath(&brush, &path);
}

} // namespace

QPointF TGDIplusKVGauge::PointAt(double angleDeg, double radius) const
{
    const double a = Rad(angleDeg);
    return QPointF(DialCenterX - radius * std::sin(a), DialCenterY + radius * std::cos(a));
}

// Rounds the offset and not the final coordinate. As round() takes halves away from zero, an
// offset of 2.5 becomes 3 on either side of the centre, which keeps ticks and labels symmetrical.
QPoint TGDIplusKVGauge::RoundPointAt(double angleDeg, double radius) const
{
    const double a = Rad(angleDeg);
    return QPoint(DialCenterX - round(radius * std::sin(a)), DialCenterY + round(radius * std::cos(a)));
}

// Appends a closed figure: a box reaching e below the centre line, topped by a half circle of
// radius r. The lines run right side, bottom, left side, so the arc, starting at 180 degrees and
// sweeping 180, carries on from the left over the top to the right. Keep this order, or the
// outline crosses itself.
void TGDIplusKVGauge::AddHalfShape(Gdiplus::GraphicsPath &path, double cx, double cy, double r, double e)
{
    path.AddLine(REAL(cx + r), REAL(cy), REAL(cx + r), REAL(cy + e));
    path.AddLine(REAL(cx + r), REAL(cy + e), REAL(cx - r), REAL(cy + e));
    path.AddLine(REAL(cx - r), REAL(cy + e), REAL(cx - r), REAL(cy));
    if (r > 0)
        path.AddArc(REAL(cx - r), REAL(cy - r), REAL(2 * r), REAL(2 * r), 180.0f, 180.0f);
    path.CloseFigure();
}

void TGDIplusKVGauge::DrawMainGauge()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    DrawingInProgress = true;
    // The SetHeight calls below would otherwise raise FontChanged, which derives the ratio from
    // the height; the rounded pixel heights would then feed back into the ratios they came from.
    DetachFontEvents();
    // Moving-layer redraws raised while the face is painted wait for it.
    FaceCached = false;

    OffscreenBitmap = std::make_unique<TBitmap>(W, H);
    TCanvas &canvas = OffscreenBitmap->Canvas();
    DrawBorder(canvas);

    // Extent of a full dial; half mode replaces it below. With a 200 by 200 control and a grip of
    // 4, InnerExtent is 192, GetResizeArea() gives 184, and a ratio of 0.075 makes a font height
    // of 14 (13.8 rounded).
    InnerExtent = std::min(W, H) - 2.0 * G;
    FontRefSize = InnerExtent;
    DialCenterX = W / 2;
    DialCenterY = H / 2;
    double D = GetResizeArea();
    // Fonts scale with the dial; a height of 0 would mean the default size.
    LabelValueFont.SetHeight(std::max(1, Trunc(D * ValueFontRatio + 0.5)));
    TitleUpperFont.SetHeight(std::max(1, Trunc(D * UpperFontRatio + 0.5)));
    TitleLowerFont.SetHeight(std::max(1, Trunc(D * LowerFontRatio + 0.5)));

    if (Mode == gmHalf) {
        // Height of the half dial as a share of its width: 0.5 for the half circle plus
        // SizeHalfRect for the box below. If the control is flatter than that, its height sets the
        // extent, otherwise its width. For 200 by 105 and SizeHalfRect 0.2, k is 0.7, the ratio is
        // 0.525, and the extent is 105 / 0.7 = 150 before the grips come off.
        const double k = SizeHalfRect + 0.5;
        InnerExtent = k > static_cast<double>(H) / W ? H / k : W;
        InnerExtent -= 2.0 * G;
        FontRefSize = InnerExtent;
        HalfExtension = Trunc(InnerExtent * SizeHalfRect);
        if (H < W)
            DialCenterY = Trunc(InnerExtent * 0.5 + G); // the half dial fills the control
    }

    // Read again because half mode has changed InnerExtent. The radii are rounded to whole pixels:
    // D = 184 with SizeTickExtent 0.87, SizeMinorTick 0.8 and SizeMajorTick 0.75 gives 80, 74 and
    // 69.
    D = GetResizeArea();
    RadiusBorder = Trunc(D * BorderSize * 0.5 + 0.5);
    RadiusTickExtent = Trunc(D * SizeTickExtent * 0.5 + 0.5);
    RadiusMinor = Trunc(D * SizeMinorTick * 0.5 + 0.5);
    RadiusMajor = Trunc(D * SizeMajorTick * 0.5 + 0.5);

    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    canvas.Pen.Color = clBlack;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    canvas.Rectangle(G, G, W - G, H - G);

    // The bezel shapes are filled right across the dial, so the background has to follow and cover
    // their middle.
    DrawAlarm();
    ShadeBackground(canvas);

    // StepIndex selects the step, minor divisions and formats for the rest of the painting, so it
    // is chosen before bands, readout, titles and ticks.
    StepIndex = CalcStep();
    RadiusLabels = RadiusMajor - LabelExtent / 2;
    {
        const double s = kSteps[static_cast<size_t>(StepIndex)];
        const double m = kMinorDivisions[static_cast<size_t>(StepIndex)];
        // The caution band starts 15 percent of the scale's span below MaximumValue, moved to a
        // minor tick. With a scale of 0 to 9, MaximumValue 8, and a step of 1 in 5 divisions, 8 -
        // 1.35 = 6.65 is 33.25 divisions; RndDiv makes that 34, so the band begins at 6.8.
        const double k = RndDiv(MaximumValue - 0.15 * (HiDangerEndVal - ScaleBottom) - ScaleBottom, s / m);
        HiCautionBegin = k * s / m + ScaleBottom;
        CautionAngle = Value2Angle(HiCautionBegin);
        DangerAngle = Value2Angle(MaximumValue);
    }

    if (ShowDigitalDisp)
        PlaceReadout(D);
    if (ShowHiCautionArc)
        DrawHiCaution();
    if (ShowHiDangerArc)
        DrawHiDanger();

    // DrawNeedle sets only the angle and colour, so size and hub position must be handed over with
    // each new face.
    m_needle->DialSize = Trunc(D);
    m_needle->HubX = DialCenterX;
    m_needle->HubY = DialCenterY;

    DrawTitles(canvas, D);
    DrawTicksLabels(canvas);

    // Must come before DrawNeedle, which returns at once while the face is not valid.
    FaceCached = true;
    DrawNeedle();
    if (Transparent)
        ShapeWindow();

    EndFace();
    update();
}

void TGDIplusKVGauge::PlaceReadout(double D)
{
    DigitalDisp &r = *m_digitalDisplay;
    // The scale comes first because the positions below use the pixel size that results from it.
    r.SetScale(D);
    r.SetFormatString(kReadoutFormats[static_cast<size_t>(StepIndex)]);
    r.SetMaxValue(HiDangerEndVal);
    r.SetMinValue(ScaleBottom);
    r.SetValue(DisplayValue);
    if (Mode == gmFull) {
        // Puts the lower edge of the readout at the inner end of the major ticks: with RadiusMajor
        // 69 and a height of 20, its centre lies 59 below the dial centre.
        r.SetCenterY(DialCenterY + RadiusMajor - r.GetPixelHeight() / 2);
        r.SetCenterX(DialCenterX);
    } else {
        // At the lower left inside the half face.
        r.SetCenterX(DialCenterX - RadiusBorder + r.GetPixelWidth() / 2 + 3);
        r.SetCenterY(Trunc(DialCenterY + HalfExtension - (1 - ConvertToFullSize(BorderSize)) * InnerExtent * 0.5 -
                           r.GetPixelHeight() / 2 - 3));
    }
}

void TGDIplusKVGauge::DrawTitles(TCanvas &canvas, double D)
{
    const int hub = Trunc(D * m_needle->GetHubSize() * 0.5 + 0.5);
    // Midway between the hub's edge and the inner side of the labels. With RadiusMajor 69,
    // LabelExtent 15 and hub 12, this is 21 + 12 = 33 pixels above or below the centre.
    const int offset = (RadiusMajor - LabelExtent - hub) / 2 + hub;
    m_titleBoxes[0] = m_titleBoxes[1] = QRect();
    std::vector<QRect> labels;
    if (!Title.empty() || !TitleLower.empty())
        labels = LabelBoxes();
    // A title wider than the room between the scale labels at its height is
    // written smaller, so that no label is written over it.
    auto write = [&](const std::string &text, const TFont &font, double ratio, int direction, QRect &written) {
        canvas.Font = font;
        // Starts from the full size on each redraw. Only the canvas font shrinks; the title's own
        // font and ratio stay as set, so the title grows back when there is room.
        int height = std::max(1, Trunc(D * ratio + 0.5));
        for (;;) {
            canvas.Font.SetHeight(height);
            const int tw = canvas.TextWidth(text), th = std::abs(canvas.TextHeight(text));
            const QRect box(DialCenterX - tw / 2, DialCenterY + direction * offset - th / 2, tw, th);
            const bool clear = std::none_of(labels.begin(), labels.end(),
                                            [&](const QRect &label) { return label.intersects(box); });
            // The height test ends the loop: at one pixel the title is written even if it still
            // touches a label.
            if (clear || height <= 1) {
                canvas.TextOut(box.left(), box.top(), text);
                written = box;
                return;
            }
            --height;
        }
    };
    canvas.Brush.Style = bsClear;
    if (!Title.empty())
        write(Title, TitleUpperFont, UpperFontRatio, -1, m_titleBoxes[0]);
    if (!TitleLower.empty())
        write(TitleLower, TitleLowerFont, LowerFontRatio, 1, m_titleBoxes[1]);
    canvas.Brush.Style = bsSolid;
}

// Works out the label rectangles without painting, so DrawTitles can avoid labels that
// DrawTicksLabels writes later. Step count, format, radius and centring must match
// DrawTicksLabels; change both together.
std::vector<QRect> TGDIplusKVGauge::LabelBoxes() const
{
    std::vector<QRect> boxes;
    // Serves only to measure text, so its size does not matter.
    TBitmap scratch(1, 1);
    TCanvas &canvas = scratch.Canvas();
    canvas.Font = LabelValueFont;
    const double s = kSteps[static_cast<size_t>(StepIndex)];
    const int n = SafeStepCount(HiDangerEndVal - ScaleBottom + 0.4 * s, s);
    const char *format = kLabelFormats[static_cast<size_t>(StepIndex)];
    const int height = canvas.Font.GetHeight();
    for (int i = 0; i <= n; ++i) {
        const double v = i * s + ScaleBottom;
        const std::string label = FormatFloat(format, v);
        const QPoint at = RoundPointAt(Value2Angle(v), RadiusLabels);
        const int w = canvas.TextWidth(label);
        boxes.emplace_back(at.x() - w / 2, at.y() - height / 2, w, std::abs(canvas.TextHeight(label)));
    }
    return boxes;
}

// Only the four corner grips: a dial is sized from its corners.
void TGDIplusKVGauge::DrawBorder(TCanvas &canvas) { DrawGrips(canvas, true, GripShape == gsCircle); }

void TGDIplusKVGauge::DrawAlarm()
{
    const double IE = InnerExtent;
    // R1 and rim together make half of InnerExtent: at an extent of 200 and BorderSize 0.9 they
    // are 90 and 10.
    const double R1 = IE * BorderSize * 0.5; // radius of the face edge
    const double rim = IE * (1 - BorderSize) * 0.5;
    const TColor lamp = AlarmOn ? ColorAlarmOn : ColorBorder;
    const double W = width(), H = height();
    // Set off to the lower right by a sixth of the face radius, so the shading looks lit from one
    // side.
    const Gdiplus::PointF centre(REAL(Trunc(DialCenterX + RadiusBorder / 6.0)),
                                 REAL(Trunc(DialCenterY + RadiusBorder / 6.0)));
    Gdiplus::Graphics g(OffscreenBitmap->Canvas());
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const double cx = DialCenterX, cy = DialCenterY;

    if (Mode == gmFull) {
        const int half = Trunc(IE / 2);
        const Gdiplus::RectF outer(REAL(cx - half), REAL(cy - half), REAL(Trunc(IE)), REAL(Trunc(IE)));
        const int shrink = Trunc((1 - BorderSize) * 0.6 * R1);
        const Gdiplus::RectF inner(outer.X + shrink, outer.Y + shrink, outer.Width - 2 * shrink,
                                   outer.Height - 2 * shrink);
        if (outer.Width > 0 && outer.Height > 0) {
            Gdiplus::GraphicsPath outerPath;
            outerPath.AddEllipse(outer);
            // Two opposed gradients round the bezel: this one goes from the lamp colour inside to
            // black at the rim, the smaller one on top from black inside to the lamp colour at its
            // edge. With W = 200 and rim = 10 the horizontal focus is 0.95 here and 0.9 for the
            // inner one.
            const REAL outerFocus[2] = {REAL(1 - rim * 2 / W * 0.5), REAL(1 - rim * 2 / H * 0.5)};
            FillGradient(g, outerPath, lamp, clBlack, centre, outerFocus);
        }
        if (inner.Width > 0 && inner.Height > 0) {
            Gdiplus::GraphicsPath innerPath;
            innerPath.AddEllipse(inner);
            const REAL innerFocus[2] = {REAL(1 - rim * 2 / W), REAL(1 - rim * 2 / H)};
            FillGradient(g, innerPath, clBlack, lamp, centre, innerFocus);
        }
        const Gdiplus::Pen thin(Gdiplus::Color(255, 0, 0, 0), 1.0f);
        g.DrawEllipse(&thin, outer);
        const int shrink2 = Trunc((1 - BorderSize + 0.1) * R1);
        const Gdiplus::RectF ring(outer.X + shrink2, outer.Y + shrink2, outer.Width - 2 * shrink2,
                                  outer.Height - 2 * shrink2);
        const Gdiplus::Pen wide(Gdiplus::Color(255, 0, 0, 0), 1.5f);
        if (ring.Width > 0 && ring.Height > 0)
            g.DrawEllipse(&wide, ring);
        return;
    }

    Gdiplus::GraphicsPath outerPath;
    // The same two gradients on the half shape. With R1 90, rim 10 and HalfExtension 40, the outer
    // radius is 100 and the inner 94, and the inner box ends 32 below the centre.
    AddHalfShape(outerPath, cx, cy, rim + R1, HalfExtension);
    const REAL outerFocus[2] = {REAL(1 - rim * 2 / W * 0.45), REAL(1 - rim * 2 / H * 0.45)};
    FillGradient(g, outerPath, lamp, clBlack, centre, outerFocus);
    Gdiplus::GraphicsPath innerPath;
    AddHalfShape(innerPath, cx, cy, R1 + 0.4 * rim, HalfExtension - 0.8 * rim);
    const REAL innerFocus[2] = {REAL(1 - rim * 2 / W), REAL(1 - rim * 2 / H)};
    FillGradient(g, innerPath, clBlack, lamp, centre, innerFocus);
}

void TGDIplusKVGauge::ShadeBackground(TCanvas &canvas)
{
    const double r = InnerExtent * BorderSize * 0.5 - 1;
    const double cx = DialCenterX, cy = DialCenterY;
    // Lifts the flat bottom of the face above the bezel's lower edge: with extent 200, BorderSize
    // 0.9 and HalfExtension 40 it lies 30.5 below the centre.
    const double halfExtension = HalfExtension - (1 - BorderSize - 0.005) * InnerExtent * 0.5;
    if (!BackgroundAsBitmap) {
        if (r <= 0)
            return;
        Gdiplus::Graphics g(canvas);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::GraphicsPath path;
        if (Mode == gmFull) {
            path.AddEllipse(REAL(cx - r), REAL(cy - r), REAL(2 * r), REAL(2 * r));
            FillGradient(g, path, ColorShade, ColorBackground,
                         Gdiplus::PointF(REAL(Trunc(cx + RadiusBorder / 6.0)), REAL(Trunc(cy + RadiusBorder / 6.0))));
        } else {
            AddHalfShape(path, cx, cy, r, halfExtension);
            FillGradient(g, path, ColorShade, ColorBackground, Gdiplus::PointF(REAL(cx), REAL(cy)));
        }
        return;
    }

    if (!BackgroundBitmap || BackgroundBitmap->Empty())
        return;
    const int W = width(), H = height();
    // The picture goes through a mask of the face: picture AND mask, then
    // mask OR face (black inside the face), so it shows clipped to the face.
    TBitmap mask(W, H);
    TCanvas &m = mask.Canvas();
    m.Brush.Color = clBlack;
    m.FillRect(Rect(0, 0, W, H));
    if (Mode == gmFull) {
        const int l = Trunc(cx - r), t = Trunc(cy - r), rr = Trunc(cx + r + 4), b = Trunc(cy + r + 4);
        m.Brush.Color = clWhite;
        m.Pen.Color = clWhite;
        m.Ellipse(l, t, rr, b);
        // The face must be black before the final OR, or the bezel colours beneath would mix into
        // the picture.
        canvas.Brush.Color = clBlack;
        canvas.Pen.Color = clBlack;
        canvas.Ellipse(l, t, rr, b);
    } else {
        Gdiplus::GraphicsPath path;
        AddHalfShape(path, cx, cy, r, halfExtension);
        Gdiplus::Graphics gm(m);
        const Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
        gm.FillPath(&white, &path);
        Gdiplus::Graphics gc(canvas);
        const Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
        gc.FillPath(&black, &path);
    }
    TBitmap picture(W, H);
    {
        // The picture is stretched to a square without keeping its proportions; in half mode the
        // mask cuts off its lower part. The block closes the Graphics before BitBlt reads the same
        // bitmap.
        Gdiplus::Bitmap source(*BackgroundBitmap);
        Gdiplus::Graphics gp(picture.Canvas());
        const REAL side = REAL(Trunc(2 * r + 4));
        gp.DrawImage(&source, REAL(cx - r), REAL(cy - r), side, side);
    }
    BitBlt(m, 0, 0, W, H, picture.Canvas(), 0, 0, SRCAND);
    // Outside the face the masked picture is black, and OR with black leaves bezel and grips as
    // they were.
    BitBlt(canvas, 0, 0, W, H, m, 0, 0, SRCPAINT);
}

void TGDIplusKVGauge::DrawHiCaution()
{
    DrawBand(CautionAngle, DangerAngle, OpacityCaution, Color1);
}

void TGDIplusKVGauge::DrawHiDanger()
{
    DrawBand(DangerAngle, ArcEnd, OpacityDanger, Color2);
}

// Fills the ring segment between RadiusMajor and RadiusMinor from a1 to a2. The outline goes out
// along a1, follows the minor radius to a2, comes back in and returns along the major radius with
// a negative sweep. For 250 to 285 the arcs are 340 sweeping 35 and 375 sweeping -35, as GDI+
// counts from the right and CorrectAngle adds 90.
void TGDIplusKVGauge::DrawBand(double a1, double a2, int alpha, TColor colour)
{
    if (!std::isfinite(a1) || !std::isfinite(a2) || RadiusMinor <= 0 || RadiusMajor <= 0)
        return;
    const double cx = DialCenterX, cy = DialCenterY;
    const double rMinor = RadiusMinor, rMajor = RadiusMajor;
    Gdiplus::GraphicsPath path;
    const QPointF p1 = PointAt(a1, rMajor), p2 = PointAt(a1, rMinor);
    path.AddLine(REAL(p1.x()), REAL(p1.y()), REAL(p2.x()), REAL(p2.y()));
    path.AddArc(REAL(cx - rMinor), REAL(cy - rMinor), REAL(2 * rMinor), REAL(2 * rMinor), REAL(CorrectAngle(a1)),
                REAL(a2 - a1));
    const QPointF p3 = PointAt(a2, rMinor), p4 = PointAt(a2, rMajor);
    path.AddLine(REAL(p3.x()), REAL(p3.y()), REAL(p4.x()), REAL(p4.y()));
    path.AddArc(REAL(cx - rMajor), REAL(cy - rMajor), REAL(2 * rMajor), REAL(2 * rMajor), REAL(CorrectAngle(a2)),
                REAL(a1 - a2));
    path.CloseFigure();
    Gdiplus::Graphics g(OffscreenBitmap->Canvas());
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // alpha must lie in 0 to 255; the cast keeps the low byte, so 256 would become 0.
    const Gdiplus::SolidBrush brush(Gdiplus::ColorFromTColor(colour, static_cast<Gdiplus::BYTE>(alpha)));
    g.FillPath(&brush, &path);
}

void TGDIplusKVGauge::DrawTicksLabels(TCanvas &canvas)
{
    Gdiplus::Graphics g(canvas);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    canvas.Font = LabelValueFont;
    // A clear brush lets the face show through behind the label text.
    canvas.Brush.Style = bsClear;
    const double s = kSteps[static_cast<size_t>(StepIndex)];
    const int m = kMinorDivisions[static_cast<size_t>(StepIndex)];
    // A range far wider than the step gets a bounded number of ticks.
    const int n = SafeStepCount(HiDangerEndVal - ScaleBottom + 0.4 * s, s);
    const Gdiplus::Color colour = Gdiplus::ColorFromTColor(ColorTickMarks);
    const Gdiplus::Pen major(colour, 4.0f);
    const Gdiplus::Pen minor(colour, 1.0f);
    const char *format = kLabelFormats[static_cast<size_t>(StepIndex)];
    const int halfFont = canvas.Font.GetHeight() / 2;
    for (int i = 0; i <= n; ++i) {
        // Multiplied out from the bottom for each mark, so rounding errors do not add up along the
        // scale.
        const double v = i * s + ScaleBottom;
        const double a = Value2Angle(v);
        const QPoint outer = RoundPointAt(a, RadiusTickExtent), inner = RoundPointAt(a, RadiusMajor);
        g.DrawLine(&major, REAL(outer.x()), REAL(outer.y()), REAL(inner.x()), REAL(inner.y()));
        const std::string label = FormatFloat(format, v);
        const QPoint at = RoundPointAt(a, RadiusLabels);
        canvas.TextOut(at.x() - canvas.TextWidth(label) / 2, at.y() - halfFont, label);
        if (i < n) {
            double mv = v;
            // Starts at 1 and stops before m because both ends of the step carry major ticks: 5
            // divisions give 4 minor ticks.
            for (int j = 1; j < m; ++j) {
                mv += s / m;
                const double ma = Value2Angle(mv);
                const QPoint o = RoundPointAt(ma, RadiusTickExtent), in = RoundPointAt(ma, RadiusMinor);
                g.DrawLine(&minor, REAL(o.x()), REAL(o.y()), REAL(in.x()), REAL(in.y()));
            }
        }
    }
    canvas.Brush.Style = bsSolid;
}

void TGDIplusKVGauge::DrawNeedle()
{
    if (!FaceCached || !OffscreenBitmap)
        return;
    // Remembers this run's number; a nested call raises the counter, which the check after
    // SetColorDigit notices.
    const unsigned run = ++m_composeCount;
    const int W = width(), H = height();
    if (OffscreenBitmap->Width() == W && OffscreenBitmap->Height() == H) {
        ComposedBitmap = std::make_unique<TBitmap>(*OffscreenBitmap);
    } else {
        // The control has been resized since the face was painted: the old face is drawn unscaled
        // at the top left until DrawMainGauge runs again.
        ComposedBitmap = std::make_unique<TBitmap>(W, H);
        ComposedBitmap->Canvas().Draw(0, 0, OffscreenBitmap->Image());
    }
    DigitalDisp &readout = *m_digitalDisplay;
    const TColor digit = readout.GetColorDigit();
    // A digit colour equal to a band colour is taken for an alert and not stored, so the normal
    // colour survives it. A normal colour chosen equal to Color1 or Color2 is therefore not picked
    // up either.
    if (digit != NormalDigitColor && digit != Color1 && digit != Color2)
        NormalDigitColor = digit;
    if (ShowDigitalDisp) {
        // A new digit colour rebuilds the readout, which recomposes the whole
        // layer once more; that inner run has finished the picture.
        readout.SetColorDigit(AlertColor(NormalDigitColor));
        if (m_composeCount != run)
            return;
        readout.SetValue(DisplayValue);
        readout.Draw(ComposedBitmap->Canvas());
    }
    m_needle->SetNdlAngl(Value2Angle(DisplayValue));
    // The alert colour goes in as an argument, leaving the needle's own colour unchanged. The hub
    // follows to cover the needle's root, and the marker lies on top.
    m_needle->Draw(*ComposedBitmap, AlertColor(m_needle->GetColor()));
    m_needle->DrawHub(*ComposedBitmap);
    DrawMarker();
}

// Paints the set-point wedge on the present ComposedBitmap without erasing an earlier one, so a
// moved marker needs DrawNeedle, which starts from a fresh copy.
void TGDIplusKVGauge::DrawMarker()
{
    if (!FaceCached)
        return;
    if (ShowMarker && ComposedBitmap && !ComposedBitmap->Empty()) {
        const double a = Value2Angle(MarkerValue);
        const double D = GetResizeArea();
        // Sets the wedge's size: with D 184, tick extent 0.87 and marker 0.1, c is 67, so d is 80
        // - 67 = 13 and q is 3.
        const int c = Trunc(D * (SizeTickExtent - SizeMarker) * 10.0 / 21.0 + 0.5);
        const int d = RadiusTickExtent - c;
        const QPoint P = RoundPointAt(a, RadiusTickExtent);
        const int q = d / 4;
        const int s2 = round(std::sin(Rad(a + 135.0)) * q);
        const int c2 = round(std::cos(Rad(a + 135.0)) * q);
        const QPoint C = RoundPointAt(a, RadiusTickExtent * (1 - SizeMarker));
        const int e = d;
        TCanvas &canvas = ComposedBitmap->Canvas();
        canvas.Pen.Color = ColorMarker;
        canvas.Pen.Width = 1;
        canvas.Pen.Style = psSolid;
        canvas.Brush.Color = ColorMarker;
        canvas.Brush.Style = bsSolid;
        // Pie runs counter-clockwise from the first radial point to the second; swapped, they
        // would fill the rest of the circle. At 180 degrees, with the sizes above, the tip is 72
        // above the dial centre and the points lie 78 above it, 2 to the right and 2 to the left,
        // so the wedge opens outwards. The box gets 1 extra because GDI leaves out its right and
        // bottom edges.
        canvas.Pie(C.x() - e, C.y() - e, C.x() + e + 1, C.y() + e + 1, P.x() - s2, P.y() + c2, P.x() - c2,
                   P.y() - s2);
    }
    // Runs even when the marker is hidden, since DrawNeedle relies on it to get the new picture
    // shown.
    update();
}

GdiRegion TGDIplusKVGauge::BorderRgn(double factor) const
{
    const int b = Trunc(factor * InnerExtent * 0.5);
    const int cx = DialCenterX, cy = DialCenterY;
    if (Mode == gmFull)
        return GdiRegion::Ellipse(cx - b + 1, cy - b + 1, cx + b + 1, cy + b + 1);
    GdiRegion region = GdiRegion::Ellipse(cx - b, cy - b, cx + b + 1, cy + b);
    // Cuts the ellipse at the centre line; the box of height HalfExtension is then joined on
    // below.
    region = GdiRegion::Combined(region, GdiRegion::Rect(0, cy, width(), height()), RGN_DIFF);
    return GdiRegion::Combined(region, GdiRegion::Rect(cx - b, cy, cx + b, cy + HalfExtension), RGN_OR);
}

void TGDIplusKVGauge::ShapeWindow()
{
    const int W = width(), H = height(), G = GripSize;
    const GdiRegion inner = GdiRegion::Rect(G, G, W - G, H - G);
    // XOR leaves what lies between the rectangle inside the grips and the dial, the corners. A
    // second XOR with a stored region covering the whole control takes those corners out, leaving
    // the dial and the grip frame.
    GdiRegion region = GdiRegion::Combined(inner, BorderRgn(1.0), RGN_XOR);
    const std::optional<GdiRegion> &control = Regions[kShapeRegion];
    region = GdiRegion::Combined(region, control ? *control : GdiRegion(), RGN_XOR);
    ApplyWindowRegion(region);
}
