/*
 * Renders the whole graph into BackBitmap and copies that picture to the widget on paint events.
 * Paint drives it: background and bevels first, then CalcGraphRect finds the plot area, and title,
 * shadows, grid, lines and call-out follow, each over the ones before. Layout and drawing both go
 * through CalcScaleIndex, which turns a value range and a pixel length into a tick step and its
 * text format. GraphRect, PrimaryScaleIndex and the axes' LabelRect are left behind as members,
 * because later drawing steps and the mouse code read them.
 */
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QRegion>

#include "controls/gauges/DrawingUtils.h"
#include "controls/legacy_graph/SimpleGraph.h"
#include "platform/vcl/SysUtils.h"

// One index from CalcScaleIndex selects both the step here and its text in LabelFormats, so the
// tables must keep the same length and order, and the steps must rise. Each format has just the
// decimals its step needs: two for 0.05, one for 0.5, none from 1 up.
const float TSimpleGraph::ScaleSteps[16] = {0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1,   2,
                                            5,     10,    25,    50,   100,  250,  500, 1000};
const char *const TSimpleGraph::LabelFormats[16] = {"#0.00", "#0.00", "#0.00", "#0.0", "#0.0", "#0.0",
                                                    "0",     "0",     "0",     "0",    "0",    "0",
                                                    "0",     "0",     "0",     "0"};
const char *const TSimpleGraph::HitFormats[16] = {"#0.000", "#0.000", "#0.000", "#0.00", "#0.00", "#0.00",
                                                  "#0.0",   "#0.0",   "#0.0",   "0",     "0",     "0",
                                                  "0",      "0",      "0",      "0"};

namespace {

// A range wider than this many of its steps (the widest step is 1000) gets no
// ticks: they would take long to visit and no graph could show them apart.
constexpr double kMaxTicks = 2000;

// The text with its shadow s pixels right and down.
void ShadowText(TCanvas &c, int x, int y, const std::string &text, int s, TColor shadow, TColor colour)
{
    c.Font.SetColor(shadow);
    c.TextOut(x + s, y + s, text);
    c.Font.SetColor(colour);
    c.TextOut(x, y, text);
}

bool RangeUsable(float mn, float mx) { return std::isfinite(mn) && std::isfinite(mx) && mx > mn; }

} // namespace

int TSimpleGraph::ShadowOffset(int height, int reference)
{
    // A plot without height would divide by zero below. Otherwise the ratio is a whole number: 900
    // pixels for a reference of 300 give 3, and anything under twice the reference stays at 1.
    if (reference <= 0)
        return 1;
    return std::max(1, height / reference);
}

double TSimpleGraph::PlaceX(const TRect &r, float x) const
{
    return r.Width() * (static_cast<double>(x) - XMin) / (static_cast<double>(XMax) - XMin) + r.Left;
}

double TSimpleGraph::PlaceY(const TRect &r, const YAXIS &axis, float y) const
{
    // Pixel rows grow downward, so the fraction is turned round: with Top 20, height 200 and an
    // axis from 0 to 10, the value 2.5 lands at 200 * 0.75 + 20 = 170. Equal axis bounds give
    // infinity or NaN, so the drawing code tests the result with isfinite.
    return r.Height() * (1 - (static_cast<double>(y) - axis.DispMin) / (static_cast<double>(axis.DispMax) - axis.DispMin)) +
           r.Top;
}

// Walks up the steps to the first whose ticks would lie more than 75 pixels apart and returns the
// one before. For 0 to 100 over 400 pixels, step 10 gives 40 pixels and step 25 gives 100, so the
// result is index 9, step 10. If even step 500 stays within 75 pixels, the answer is 15, step
// 1000.
int TSimpleGraph::CalcScaleIndex(float min, float max, float pixels)
{
    const float range = max - min;
    for (int i = 1; i <= 14; ++i) {
        // A nearly flat range counts as 1 pixel per step, which cannot pass 75, so it ends at
        // index 15 without a division by zero.
        const float p = std::fabs(range) < 0.0001f ? 1.0f : pixels * ScaleSteps[i] / range;
        if (p > 75)
            return i - 1;
    }
    return 15;
}

void TSimpleGraph::Paint()
{
    if (FLockUpdate || width() <= 0 || height() <= 0)
        return;
    BackBitmap.SetSize(width(), height());
    TCanvas &c = BackBitmap.Canvas();
    // The canvas is kept between paints, so the clip is removed first; CalcGraphRect would
    // otherwise take its shadow offset from the clip's height.
    c.ClearClip();
    c.Pen.Style = psSolid;
    const TRect client = Rect(0, 0, width(), height());
    FillGradientVertical(c, client, FColorFace, FColorGrad);
    // A negative inset that grows by one with each ring. Two bevels of width 1 leave it at -2, so
    // the plot layout starts 7 pixels inside the control; a cut that is neither raised nor lowered
    // takes no room.
    int d = 0;
    auto rings = [&](TBevelCut cut) {
        for (int i = 0; i < FBevelWidth; ++i) {
            if (cut != bvRaised && cut != bvLowered)
                continue;
            const TRect r = InflateRectBy(client, d);
            if (cut == bvRaised)
                DrawBevel(c, r.Left, r.Top, r.Right, r.Bottom, FColorDark, FColorLight);
            else
                DrawBevel(c, r.Left, r.Top, r.Right, r.Bottom, FColorLight, FColorDark);
            --d;
        }
    };
    rings(FBevelOuter);
    rings(FBevelInner);
    GraphRect = CalcGraphRect(c, InflateRectBy(client, d - 5));
    if (GraphRect.Width() < 1 || GraphRect.Height() < 1) {
        update();
        return;
    }
    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    c.Pen.Color = FMajorGridColor;
    c.Brush.Style = bsSolid;
    c.Brush.Color = FGraphColor;
    c.RoundRect(GraphRect.Left - 1, GraphRect.Top - 1, GraphRect.Right + 1, GraphRect.Bottom + 1, FRadius, FRadius);
    DrawTitles(c, client);
    // Shadows go under the grid and the data lines over it. The call-out must follow DrawGrid,
    // which sets the PrimaryScaleIndex that its number format depends on.
    DrawDataShadows(c, GraphRect);
    DrawGrid(c, GraphRect);
    DrawData(c, GraphRect);
    DrawDataCallOuts(c, GraphRect);
    update();
}

void TSimpleGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (BackBitmap.Empty() || GraphRect.Width() < 1 || GraphRect.Height() < 1)
        p.fillRect(rect(), ToQColor(ColorToRGB(FColorFace)));
    if (!BackBitmap.Empty())
        p.drawImage(0, 0, BackBitmap.Image());
}

void TSimpleGraph::resizeEvent(QResizeEvent *) { Paint(); }

// Cuts from each side the room the texts need and returns the rest as the plot. The order matters:
// the title comes off before the Y steps are chosen from the height, and the Y axes before the X
// step is chosen from the width.
TRect TSimpleGraph::CalcGraphRect(TCanvas &canvas, TRect R)
{
    TRect r = InflateRectBy(R, -1);
    canvas.Font = *FAxisFont;
    const int s = ShadowOffset(canvas.HasClip() ? canvas.ClipRegion().boundingRect().height() : height(), height());
    if (!FTitle.empty())
        r.Top += Round((canvas.TextHeight(FTitle) + s) * 1.1);
    r.Top += (canvas.TextHeight("0.0") + s) / 2;
    // The caption is drawn rotated, so its text height counts as width, beside the wider of the
    // two end labels. The factor 1.1 adds some air: a 19 pixel caption and 29 pixel labels with a
    // 1 pixel shadow take 22 + 33 = 55.
    auto take = [&](const YAXIS &axis) {
        const int k = CalcScaleIndex(axis.DispMin, axis.DispMax, static_cast<float>(r.Height()));
        const int caption = Round((canvas.TextHeight(axis.AxisName) + s) * 1.1);
        int w = 0;
        if (RangeUsable(axis.DispMin, axis.DispMax))
            w = std::max(canvas.TextWidth(FormatFloat(LabelFormats[k], axis.DispMin)),
                         canvas.TextWidth(FormatFloat(LabelFormats[k], axis.DispMax)));
        return caption + Round((w + s) * 1.1);
    };
    for (size_t i = 0; i < GraphedAxes.size(); ++i) {
        const YAXIS &axis = *Axes[static_cast<size_t>(GraphedAxes[i].first)];
        if (i == 0)
            r.Left += take(axis);
        else if (axis.UseCount > 0)
            r.Right -= take(axis);
    }
    if (!DataSets.empty()) {
        const int k = CalcScaleIndex(XMin, XMax, static_cast<float>(r.Width()));
        r.Bottom -= Round((canvas.TextHeight(FXAxisName) + s) * 1.1);
        const int h = std::max(canvas.TextHeight(FormatFloat(LabelFormats[k], XMin)),
                               canvas.TextHeight(FormatFloat(LabelFormats[k], XMax)));
        r.Bottom -= Round((h + s) * 1.1);
    }
    return r;
}

void TSimpleGraph::DrawTitles(TCanvas &c, const TRect &R)
{
    if (FTitle.empty())
        return;
    c.Font = *FAxisFont;
    c.Brush.Style = bsClear;
    const int s = ShadowOffset(R.Height(), GraphRect.Height());
    const int y = R.Top + Round((c.TextHeight(FTitle) + s) * 0.05);
    const int x = Round(R.Width() * 0.5 - (c.TextWidth(FTitle) + s) * 0.5);
    ShadowText(c, x, y, FTitle, s, clBlack, FAxisFont->GetColor());
}

void TSimpleGraph::DrawGrid(TCanvas &c, const TRect &R)
{
    if (DataSets.empty()) {
        c.FillRect(R);
        return;
    }
    c.Font = *FAxisFont;
    c.Brush.Style = bsClear;
    c.Pen.Color = FMajorGridColor;
    c.Pen.Style = psDot;
    c.Pen.Width = 1;
    const int pw = c.Pen.Width;
    const int s = ShadowOffset(R.Height(), GraphRect.Height());
    const TColor fontColour = FAxisFont->GetColor();
    const int th = c.TextHeight("0");

    // The labels of one Y axis; `lineAt` draws the grid line of a tick (front axis only).
    auto yTicks = [&](const YAXIS &axis, int k, auto &&label, bool lines) {
        if (!RangeUsable(axis.DispMin, axis.DispMax))
            return;
        const double step = ScaleSteps[k];
        if ((static_cast<double>(axis.DispMax) - axis.DispMin) / step > kMaxTicks)
            return;
        // Counting whole steps keeps rounding errors from adding up and makes zero exact, which
        // the solid zero line relies on. trunc goes toward zero: with step 1, an axis from 3.5
        // starts at 3, which falls below the plot and is skipped, while one from -3.5 starts at
        // -3, already inside.
        for (double n = std::trunc(axis.DispMin / step); n * step <= axis.DispMax; ++n) {
            const double v = n * step;
            const int y = Round(R.Bottom - R.Height() * (v - axis.DispMin) / (axis.DispMax - axis.DispMin));
            if (y < R.Top || y > R.Bottom)
                continue;
            if (lines) {
                c.Pen.Style = n == 0 ? psSolid : psDot;
                c.MoveTo(R.Left, y);
                c.LineTo(R.Right, y);
            }
            label(FormatFloat(LabelFormats[k], v), y - Round((th + s) * 0.5));
        }
    };
    auto labelWidth = [&](const YAXIS &axis, int k) {
        if (!RangeUsable(axis.DispMin, axis.DispMax))
            return s;
        return std::max(c.TextWidth(FormatFloat(LabelFormats[k], axis.DispMin)),
                        c.TextWidth(FormatFloat(LabelFormats[k], axis.DispMax))) +
               s;
    };

    // Left edge of the next axis on the right side; each one moves it past its own labels and
    // caption, so they stand side by side.
    int x0 = R.Right + pw + 2;
    for (size_t i = 0; i < GraphedAxes.size(); ++i) {
        YAXIS &axis = *Axes[static_cast<size_t>(GraphedAxes[i].first)];
        const int k = CalcScaleIndex(axis.DispMin, axis.DispMax, static_cast<float>(R.Height()));
        const int w = labelWidth(axis, k);
        const int gap = static_cast<int>(std::ceil(w * 0.025));
        const QSize ext = c.TextExtent(axis.AxisName);
        const int hgt = ext.height() + s, len = ext.width() + s;
        if (i == 0) {
            PrimaryScaleIndex = k;
            const TColor shadow = BlendColors(axis.AxisColor, clBlack, 0.5f);
            const TColor text = BlendColors(axis.AxisColor, fontColour, 0.75f);
            int e = R.Left - pw - 2 - gap;
            yTicks(axis, k, [&](const std::string &t, int top) {
                ShadowText(c, e - s - c.TextWidth(t), top, t, s, shadow, text);
            }, true);
            c.Pen.Style = psDot;
            e -= w;
            // Orientation is in tenths of a degree: at 900 the caption reads upward from its lower
            // end. With Top 20, height 200 and length 60 it starts at y 150, centred on 120.
            c.Font.SetOrientation(900);
            ShadowText(c, e - hgt, static_cast<int>(R.Height() * 0.5 + R.Top + len * 0.5), axis.AxisName, s, shadow,
                       text);
            c.Font.SetOrientation(0);
            axis.LabelRect = Rect(e - hgt + gap, R.Top + pw, R.Left - pw - 2, R.Bottom - pw);
        } else {
            int x1 = x0 + gap;
            yTicks(axis, k, [&](const std::string &t, int top) {
                ShadowText(c, x1, top, t, s, clBlack, fontColour);
            }, false);
            x1 += w;
            // At 2700 the caption reads downward, so it starts at its upper end, and its anchor is
            // on the right because the glyphs extend to the left.
            c.Font.SetOrientation(2700);
            ShadowText(c, x1 + hgt, static_cast<int>(R.Height() * 0.5 + R.Top - len * 0.5), axis.AxisName, s,
                       clBlack, BlendColors(axis.AxisColor, fontColour, 0.5f));
            c.Font.SetOrientation(0);
            // Covers tick labels and caption together; WMMouseUp compares clicks with it to bring
            // this axis to the front.
            axis.LabelRect = Rect(x0, R.Top + pw, x1 + hgt + gap, R.Bottom - pw);
            x0 = axis.LabelRect.Right + 2;
        }
    }

    // X axis
    c.Font = *FAxisFont;
    // Tallest tick label with its shadow and some air. The axis name is drawn this far below the
    // plot, or right at its edge when there are no ticks.
    int l = 0;
    const int kx = CalcScaleIndex(XMin, XMax, static_cast<float>(R.Width()));
    if (RangeUsable(XMin, XMax) && (static_cast<double>(XMax) - XMin) / ScaleSteps[kx] <= kMaxTicks) {
        const int k = kx;
        const double step = ScaleSteps[k];
        for (double n = std::trunc(XMin / step); n * step < XMax; ++n) {
            const double v = n * step;
            const int x = Round(R.Width() * (v - XMin) / (static_cast<double>(XMax) - XMin) + R.Left);
            // Drops ticks on the side edges, where the frame already has a line, and a first tick
            // that trunc placed before XMin.
            if (x <= R.Left || x >= R.Right)
                continue;
            c.Pen.Style = n == 0 ? psSolid : psDot;
            c.MoveTo(x, R.Top);
            c.LineTo(x, R.Bottom);
            const std::string t = FormatFloat(LabelFormats[k], v);
            const int h = c.TextHeight(t);
            ShadowText(c, x - Round((c.TextWidth(t) + s) * 0.5), R.Bottom + Round((h + s) * 0.05), t, s, clBlack,
                       fontColour);
            l = std::max(l, Round((h + s) * 1.05));
        }
    }
    c.Pen.Style = psSolid;
    c.Font.SetColor(fontColour);
    c.TextOut(R.Left + static_cast<int>(R.Width() * 0.5 - c.TextWidth(FXAxisName) * 0.5), R.Bottom + l, FXAxisName);
}

// One data set's points, joined where both ends are valid, with a marker on
// each when data markers are shown; offset moves the whole trace (the shadow
// lies a pixel down and right). markerFill, where given, fills the markers and
// leaves the brush clear after each point; without it the brush is left as set.
void TSimpleGraph::TraceDataSet(TCanvas &c, const TRect &R, const TGraphPoints &set, const YAXIS &axis, int offset,
                                const TColor *markerFill)
{
    // True while the previous point could be drawn. For valid, valid, invalid, valid, one line
    // joins the first two and the last point starts afresh, visible only by its marker.
    bool joined = false;
    for (int i = 0; i < set.PointCount; ++i) {
        const float x = set.XData[static_cast<size_t>(i)], y = set.YData[static_cast<size_t>(i)];
        const double py = PlaceY(R, axis, y);
        if (!ValidFloat(x) || !ValidFloat(y) || !std::isfinite(py)) {
            joined = false;
            continue;
        }
        const int px = Round(PlaceX(R, x)) + offset, pyi = Round(py) + offset;
        if (FShowDataMarkers) {
            // The next LineTo starts from the pen position, so it is put back after the marker in
            // case drawing the marker moves it.
            const QPoint keep = c.PenPos();
            const int r = FDataMarkerRadius;
            if (markerFill) {
                c.Brush.Style = bsSolid;
                c.Brush.Color = *markerFill;
            }
            c.Ellipse(px - r, pyi - r, px + r + 1, pyi + r + 1);
            c.MoveTo(keep.x(), keep.y());
        }
        if (markerFill)
            c.Brush.Style = bsClear;
        if (joined)
            c.LineTo(px, pyi);
        else
            c.MoveTo(px, pyi);
        joined = true;
    }
}

void TSimpleGraph::DrawDataShadows(TCanvas &c, const TRect &R)
{
    // PlaceX would divide by zero, and TraceDataSet tests only the Y place of a point.
    if (XMax == XMin)
        return;
    c.Pen.Style = psSolid;
    const TColor shade = BlendColors(FGraphColor, clBlack, 0.5f);
    for (const auto &set : DataSets) {
        const YAXIS *axis = GetAxis(set->AxisIndex);
        if (!axis)
            continue;
        // TraceDataSet gets no fill colour here and leaves the brush alone, so this solid brush is
        // what fills the markers' shadows.
        c.Pen.Color = shade;
        c.Brush.Color = shade;
        c.Brush.Style = bsSolid;
        c.Pen.Width = set->LineWidth;
        TraceDataSet(c, R, *set, *axis, 1, nullptr);
    }
}

void TSimpleGraph::DrawData(TCanvas &c, const TRect &R)
{
    if (XMax == XMin)
        return;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    for (const auto &set : DataSets) {
        const YAXIS *axis = GetAxis(set->AxisIndex);
        if (!axis)
            continue;
        c.Pen.Color = set->LineColor;
        c.Pen.Width = set->LineWidth;
        TraceDataSet(c, R, *set, *axis, 0, &set->LineColor);
    }
}

void TSimpleGraph::DrawDataCallOuts(TCanvas &c, const TRect &R)
{
    if (!FShowDataMarkers || XMax == XMin)
        return;
    const TGraphPoints *set = GetPointsByIndex(HotSet);
    // The tracked point dates from an earlier pointer move and the data may have changed since, so
    // its index is checked again.
    if (!set || HotPoint < 0 || HotPoint >= set->PointCount)
        return;
    const YAXIS *axis = GetAxis(set->AxisIndex);
    const float x = set->XData[static_cast<size_t>(HotPoint)], y = set->YData[static_cast<size_t>(HotPoint)];
    if (!axis || !ValidFloat(x) || !ValidFloat(y))
        return;
    const double pyd = PlaceY(R, *axis, y);
    if (!std::isfinite(pyd))
        return;
    const int px = Round(PlaceX(R, x)), py = Round(pyd);
    const int rr = FDataMarkerRadius + 2;
    c.Brush.Style = bsClear;
    c.Pen.Style = psSolid;
    c.Pen.Color = set->LineColor;
    c.Pen.Width = set->LineWidth;
    c.Ellipse(px - rr, py - rr, px + rr + 1, py + rr + 1);
    const std::string text = FormatFloat(LabelFormats[std::clamp(PrimaryScaleIndex, 0, 15)], y);

    // Turn clockwise from up-right until the text fits inside the plot; a
    // whole turn at most. When no direction fits (a tiny plot) the first one is used.
    const double kPi = 3.14159265358979323846;
    const double kStep = kPi / 16;
    double a = kPi / 4 - kStep;
    QPoint anchor(static_cast<int>(px + 35 * std::cos(a)), static_cast<int>(py - 35 * std::sin(a)));
    const double first = a;
    bool found = false;
    for (int tries = 0; tries < 32 && !found; ++tries) {
        // The first try is at 33.75 degrees and each further one is 11.25 degrees on. The text's
        // centre must stay more than 17.5 pixels from the edges. With the plot ending at x 500, a
        // point at 490 and ample room above and below, the search stops at -112.5 degrees, centre
        // x 476.
        a = kPi / 4 - kStep * (tries + 1);
        const int cx = static_cast<int>(px + 35 * std::cos(a)), cy = static_cast<int>(py - 35 * std::sin(a));
        found = PointInRect(cx, cy, R) && cx - R.Left > 17.5 && R.Right - cx > 17.5 && cy - R.Top > 17.5 &&
                R.Bottom - cy > 17.5;
        if (found)
            anchor = QPoint(cx, cy);
    }
    if (!found)
        a = first;
    c.MoveTo(static_cast<int>(px + rr * std::cos(a)), static_cast<int>(py - rr * std::sin(a)));
    c.LineTo(anchor.x(), anchor.y());
    c.Font = *FAxisFont;
    const int tx = anchor.x() - c.TextWidth(text) / 2, ty = anchor.y() - c.TextHeight(text) / 2;
    c.Font.SetColor(FGraphColor);
    // Eight copies in the plot's colour, each one pixel off, form an outline that sets the text
    // apart from the lines behind it.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                c.TextOut(tx + dx, ty + dy, text);
    c.Font.SetColor(set->LineColor);
    c.TextOut(tx, ty, text);
}

void TSimpleGraph::DrawZoomImage(TCanvas *canvas, const TRect &r)
{
    // The grid is laid out anew for r with its own steps, not stretched, and the data lines are
    // left out.
    if (canvas && r.Width() > 0 && r.Height() > 0)
        DrawGrid(*canvas, r);
}

void TSimpleGraph::DrawParentImage(QWidget *control, const QRegion *clip, TCanvas *canvas)
{
    if (!control || !canvas || !canvas->Image() || canvas->Image()->isNull())
        return;
    QWidget *parent = control->parentWidget();
    if (!parent)
        return;
    QImage *image = canvas->Image();
    // The parent's own pixels of the area the control covers, in the parent's
    // coordinates; the painter is moved back by the control's position so that
    // they land at the canvas's origin.
    const QRegion behind = QRegion(QRect(control->pos(), image->size())) & parent->rect();
    if (behind.isEmpty())
        return;
    QPainter p(image);
    // The clip is in canvas coordinates, so it has to be set before the translation, which would
    // otherwise shift it.
    if (clip)
        p.setClipRegion(*clip);
    p.translate(-control->x(), -control->y());
    // render puts the region's top-left at the given offset, so passing that same corner keeps the
    // parent's coordinates: for a control at (40, 30) that pixel is drawn at (40, 30) and the
    // translation brings it to (0, 0). DrawChildren is left out because the control is itself a
    // child.
    parent->render(&p, behind.boundingRect().topLeft(), behind, QWidget::DrawWindowBackground);
}
