// What the graph control lays over its panes: the key of each pane, the
// zoom box, the cursor with its value read-outs, and the area under the
// selected lines; and the rendering of the whole picture into a rectangle
// of another canvas (printing), which borrows the control's fonts, pens and
// layout and puts them back afterwards.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <QPainter>
#include <QPolygonF>

#include "controls/graph/TAdvancedGraph.h"

namespace {

// Colours hold red in the lowest byte and blue in the third, as Translucent unpacks them.
constexpr TColor kBevelGrey = 0x808080;
constexpr TColor kBoundRed = 0x0000FF;
constexpr TColor kRenderBackground = 0xFFFFFE;
constexpr int kShadeAlpha = 0x40;
// The cursor's leaders run this far sideways; a label needs this much room
// beside them (leader, dot and gap) to go on a side.
constexpr int kLeader = 25;
// These must match the text positions in DrawCursorValues: the leader's 25 pixels plus the gap of
// 4 on the left or 6 on the right.
constexpr int kRoomLeft = 29, kRoomRight = 31;
// The X readout stands this far off its leader's end.
constexpr int kLabelGap = 3;

// The clamp stops at 2^30, well short of the int limit, so callers can still add pane edges and
// insets to the result without overflow. NaN fails the range test and gives the negative end.
int Trunc(double v)
{
    constexpr double kFar = 1 << 30;
    if (!(v > -kFar && v < kFar))
        return v > 0 ? static_cast<int>(kFar) : -static_cast<int>(kFar);
    return static_cast<int>(v);
}

// The read-out format: two decimals.
std::string ValueText(double v)
{
    // The largest double has 309 digits before the point, so with sign, point and two decimals the
    // text still fits.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", 1, 2, v);
    return buf;
}

bool Drawable(const TRect &r, int insetX, int insetY)
{
    // True only if at least one pixel of plot is left inside the insets both ways.
    return r.Height() > insetY && r.Width() > insetX;
}

TRect Moved(const TRect &r, int dx, int dy)
{
    return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

QColor Translucent(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, kShadeAlpha);
}

// The area bounds fitted to a line's X range, lowest first. False when the
// line has no finite point.
bool FitBounds(TLineData &line, double start, double end, double &a, double &b)
{
    // The extremes are brought up to date before they are read.
    line.FindMinMax();
    if (!line.HasExtremes())
        return false;
    const double xmin = line.GetXMin(), xmax = line.GetXMax();
    a = start;
    b = end;
    // A bound outside the line's range is replaced by the line's own end, even when it lies beyond
    // the other one. For a line from 0 to 100, bounds 150 and 200 give the whole 0 to 100, and 20
    // and 500 give 20 to 100.
    if (a < xmin || a > xmax)
        a = xmin;
    if (b > xmax || b < xmin)
        b = xmax;
    // Bounds given the wrong way round are accepted: 80 and 20 become 20 and 80.
    if (a > b)
        std::swap(a, b);
    return true;
}

} // namespace

// ---- Numeric helpers ----

float TAdvancedGraph::LinearInterpolate(float x, float x0, float x1, float y0, float y1)
{
    // t stays 0 when the two X are equal or one is infinite, which makes y0 the answer. An
    // infinite Y, or a result that is not finite, also falls back to y0. Otherwise x 2.5 between 0
    // and 10, with Y 4 and 8, gives 5.
    float t = 0;
    if (x0 != x1 && !std::isinf(x) && !std::isinf(x0) && !std::isinf(x1))
        t = (x - x0) / (x1 - x0);
    if (std::isinf(y0) || std::isinf(y1))
        return y0;
    const float r = y0 + (y1 - y0) * t;
    return std::isfinite(r) ? r : y0;
}

// A binary search in rows[lo, hi), which must be in rising order. It returns the index of an equal
// entry if it meets one, otherwise that of the first larger entry or hi. Inserting there keeps the
// order.
int TAdvancedGraph::FindInsertPosition(const std::vector<int> &rows, int lo, int hi, int value)
{
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (rows[static_cast<size_t>(mid)] < value)
            lo = mid + 1;
        else if (rows[static_cast<size_t>(mid)] == value)
            return mid;
        else
            hi = mid;
    }
    return lo;
}

// ---- Key and zoom box ----

void TAdvancedGraph::DrawKeys()
{
    TCanvas &c = Buffer.Canvas();
    // DrawKey measures and writes with whatever font the canvas has, so its callers must set
    // KeyFont first.
    c.Font = KeyFont;
    for (int p = 1; p <= NumGraphs; ++p)
        if (Drawable(PaneRect[p - 1], PlotInsetX, PlotInsetY))
            DrawKey(p, c, PaneRect[p - 1]);
}

void TAdvancedGraph::DrawKey(int pane, TCanvas &c, const TRect &r)
{
    if (pane < 1 || pane > kPaneCount)
        return;
    const int k = pane - 1, L = 2 * pane - 2, R = 2 * pane - 1;
    c.Pen = TPen{};
    // Turns the stored share of the plot back into pixels, the reverse of the key drag in
    // MouseMove.
    const int left = Trunc((r.Width() - PlotInsetX) * KeyPosX[k] + PlotInsetLeft + r.Left);
    const int top = Trunc((r.Height() - PlotInsetY) * KeyPosY[k] + PlotInsetTop + r.Top);
    c.Brush = TBrush{clWhite, KeyStyle == ksTransparent ? bsClear : bsSolid};
    int w = 0, h = 0;
    bool any = false;
    for (const TLineData *l : ShownLines) {
        if (l->YAxis != L && l->YAxis != R)
            continue;
        any = true;
        h += c.TextHeight(l->KeyText);
        // The 20 pixels hold the line sample, drawn from 2 to 15, and the gap before the text. The
        // box must be measured in full before it is drawn, hence the two passes over the lines.
        w = std::max(w, c.TextWidth(l->KeyText) + 20);
    }
    if (!any) {
        // A key without lines gets a rectangle of zero size, so the mouse cannot pick up a key
        // that is not there.
        KeyRect[k] = Rect(left, top, left, top);
        return;
    }
    const int right = left + w + 5, bottom = top + h + 5;
    c.Rectangle(left, top, right, bottom);
    c.Pen.Color = kBevelGrey;
    // States 3 to 5 drag the keys of pane 1 to 3, so this is true while this key is held. The grey
    // edge then runs inside the top left, and otherwise along the bottom right.
    if (DragMode == 2 + pane) {
        c.MoveTo(left + 1, bottom - 2);
        c.LineTo(left + 1, top + 1);
        c.LineTo(right - 1, top + 1);
    } else {
        c.MoveTo(left + 1, bottom);
        c.LineTo(right, bottom);
        c.LineTo(right, top);
    }
    int y = top + 2;
    for (const TLineData *l : ShownLines) {
        if ((l->YAxis != L && l->YAxis != R) || l->KeyText.empty())
            continue;
        const int th = c.TextHeight(l->KeyText);
        c.Pen = l->Pen;
        c.MoveTo(left + 2, y + th / 2);
        c.LineTo(left + 15, y + th / 2);
        c.TextOut(left + 20, y, l->KeyText);
        y += th;
    }
    c.Pen = TPen{};
    c.Brush = TBrush{};
    // MouseDown hit-tests this rectangle and the key drag takes the box's size from it.
    KeyRect[k] = Rect(left, top, right, bottom);
}

void TAdvancedGraph::DrawZoomBox()
{
    TCanvas &c = Buffer.Canvas();
    // Without a fill, the plot stays visible inside the box.
    c.Brush.Style = bsClear;
    c.Pen = TPen{clBlack, 1, psDot};
    c.Rectangle(ZoomBox);
    c.Pen = TPen{};
    c.Brush = TBrush{};
}

// ---- Cursor ----

bool TAdvancedGraph::CursorReadout(const TLineData &line, double x, double &value) const
{
    // A line that passes the cursor many times (engine speed wandering near
    // idle) still gets one readout: the crossing next to the sample nearest
    // the cursor, the first of equals.
    const PointList &pts = line.GetPointData();
    // A lone point is read at every x; DrawCursor decides beforehand on which side of it that may
    // happen.
    if (pts.size() == 1) {
        value = pts.front().Y;
        return std::isfinite(value);
    }
    double nearest = std::numeric_limits<double>::infinity();
    bool found = false;
    // Points known to be in X order (every X finite, none below the one
    // before) can only cross the cursor where it falls among them: the walk
    // starts there and ends past the last point at the cursor, which gives
    // what the whole walk gives.
    size_t from = 1, to = pts.size();
    // xOrdered holds only for the revision it was worked out for. After a change to the points the
    // whole line is walked, since a binary search needs the order.
    if (line.Drawn.orderRevision == line.Revision() && line.Drawn.xOrdered) {
        const auto lo = std::lower_bound(pts.begin(), pts.end(), x,
                                         [](const DataPoint &p, double v) { return p.X < v; });
        const auto hi = std::upper_bound(lo, pts.end(), x, [](double v, const DataPoint &p) { return v < p.X; });
        // Segment i runs from point i-1 to point i, so the walk begins at the first point not
        // below x, but never before segment 1. For X at 0, 10, 20 and 30 and x = 15, both searches
        // give index 2, and only the segment from 10 to 20 is visited.
        from = std::max<size_t>(1, static_cast<size_t>(lo - pts.begin()));
        to = std::min(pts.size(), static_cast<size_t>(hi - pts.begin()) + 1);
    }
    for (size_t i = from; i < to; ++i) {
        const DataPoint &a = pts[i - 1], &b = pts[i];
        if (!TLineData::IsFinite(a) || !TLineData::IsFinite(b))
            continue;
        double v = 0;
        // The same crossing rule as in FindInterpolatedPoints, so a point shared by two segments
        // is taken once.
        if (b.X == x)
            v = b.Y;
        else if ((b.X >= a.X && a.X < x && x < b.X) || (b.X < a.X && b.X < x && x < a.X))
            v = LinearInterpolate(static_cast<float>(x), a.X, b.X, a.Y, b.Y);
        else
            continue;
        // A point exactly at the cursor has distance 0 and beats any interpolated crossing.
        // Between samples at 0 and 10, a cursor at 3 has distance 3.
        const double distance = b.X == x ? 0.0 : std::min(std::abs(a.X - x), std::abs(b.X - x));
        if (distance < nearest) {
            nearest = distance;
            value = v;
            found = true;
        }
    }
    return found;
}

void TAdvancedGraph::DrawCursor(TCanvas &c, const TRect &pane1, const TRect &pane2, const TRect &pane3)
{
    const TRect panes[kPaneCount] = {pane1, pane2, pane3};
    c.Font = CursorFont;
    c.Pen = TPen{};
    // Nothing is drawn for a cursor on or outside the limits. The negated test also catches NaN.
    if (!(XMin < CursorVal && CursorVal < XMax))
        return;
    const double cx = pane1.Left + PlotInsetLeft + (CursorVal - XMin) * XScale;
    const int X = Trunc(cx);

    // Index 0 holds the left labels, 1 the right ones. The three lists of a side run in parallel
    // and must be inserted into at the same position.
    std::vector<int> rows[2], lines[2];
    std::vector<double> values[2];
    for (size_t i = 0; i < ShownLines.size(); ++i) {
        TLineData &line = *ShownLines[i];
        const int a = line.YAxis;
        // Axes from 2 * NumGraphs on belong to panes that are not shown.
        if (a < 0 || a >= 2 * NumGraphs)
            continue;
        // The read-out is taken where the drawn line crosses the cursor, so a
        // line shifted by its offset is read at the shifted place.
        const double at = CursorVal - (line.ApplyXOffset ? line.XOffset : 0);
        // A line that starts to the right of the cursor has no crossing. For a lone point, which
        // CursorReadout would answer anywhere, this leaves only cursors at or to the right of it.
        if (line.GetXMin() > at)
            continue;
        const TRect &r = panes[a / 2];
        double readout = 0;
        if (!CursorReadout(line, at, readout))
            continue;
        {
            const double v = readout;
            const int Y = r.Bottom - PlotInsetBottom - Trunc((v - YMin[a]) * YScale[a]);
            const std::string text = ValueText(v);
            const int tw = c.TextWidth(text), th = c.TextHeight(text);
            // The label, centred on the crossing, must fit between the top and bottom of the plot.
            // Otherwise the line gets neither dot nor value.
            if (!(Y - th / 2 > r.Top + PlotInsetTop && Y + th / 2 < r.Bottom - PlotInsetBottom))
                continue;
            const bool roomLeft = cx - tw - kRoomLeft > r.Left + PlotInsetLeft;
            const bool roomRight = r.Right - PlotInsetRight > cx + tw + kRoomRight;
            // Lines on a left axis go left if there is room and otherwise right; lines on a right
            // axis go right if there is room and otherwise left. With no room on either side, each
            // ends up opposite its own axis.
            const int side = (a % 2 == 0 ? roomLeft : !roomRight) ? 0 : 1;
            const int at2 = FindInsertPosition(rows[side], 0, static_cast<int>(rows[side].size()), Y);
            rows[side].insert(rows[side].begin() + at2, Y);
            lines[side].insert(lines[side].begin() + at2, static_cast<int>(i));
            values[side].insert(values[side].begin() + at2, v);
        }
    }
    const int lastLeft = DrawCursorValues(c, cx, true, rows[0], lines[0], values[0]);
    const int lastRight = DrawCursorValues(c, cx, false, rows[1], lines[1], values[1]);

    const TRect &rb = panes[NumGraphs - 1];
    if (!Drawable(rb, PlotInsetX, PlotInsetY))
        return;
    const std::string label = "X = " + ValueText(CursorVal);
    const int tw = c.TextWidth(label), th = c.TextHeight(label);
    const int bottom = rb.Bottom - PlotInsetBottom;
    c.Pen = TPen{};
    c.MoveTo(X, bottom);
    c.Brush.Style = bsClear;
    // The X label avoids the lowest value label on its side. With the plot's bottom at 400, a last
    // label starting at 350 leaves room and the X label stands at 385; one starting at 380 sends
    // it below the axis, to 422. With no labels the -1 always leaves it inside.
    if (cx - tw - kRoomLeft - kLabelGap > rb.Left + PlotInsetLeft) {
        const int ex = Trunc(cx - kLeader), ey = bottom - 30 > lastLeft ? bottom - 15 : bottom + 22;
        c.LineTo(ex, ey);
        c.TextOut(ex - tw - kLabelGap, ey - th / 2 - 1, label);
    } else {
        const int ex = Trunc(cx + kLeader), ey = bottom - 30 > lastRight ? bottom - 15 : bottom + 22;
        c.LineTo(ex, ey);
        c.TextOut(ex + kLabelGap, ey - th / 2 - 1, label);
    }
    c.Brush = TBrush{};
    // The cursor runs unbroken through the readouts' dots on it.
    for (int k = 0; k < NumGraphs; ++k) {
        c.MoveTo(X, panes[k].Top + PlotInsetTop);
        c.LineTo(X, panes[k].Bottom - PlotInsetBottom);
    }
}

// The rows must come in rising order, with lineIndices and values in step. Returns the top of the
// last label drawn, or -1 when there is none, which DrawCursor uses to place the X label.
int TAdvancedGraph::DrawCursorValues(TCanvas &c, double cx, bool leftSide, const std::vector<int> &rows,
                                     const std::vector<int> &lineIndices, const std::vector<double> &values)
{
    const int n = static_cast<int>(rows.size());
    if (n == 0)
        return -1;
    const int rowH = c.TextHeight("O");
    // Runs of labels closer than a text row each are spread evenly around
    // their mean, one row apart.
    std::vector<int> placed = rows;
    for (int i = 0; i < n;) {
        int m = -1;
        for (int j = i + 1; j < n; ++j)
            if (rows[static_cast<size_t>(j)] - rows[static_cast<size_t>(i)] < (j - i) * rowH)
                m = j;
        if (m < 0) {
            ++i;
            continue;
        }
        long long total = 0;
        for (int j = i; j <= m; ++j)
            total += rows[static_cast<size_t>(j)];
        // With a row height of 10, rows 100, 104 and 106 have the mean 103 and are placed at 93,
        // 103 and 113.
        const int mean = static_cast<int>(total / (m - i + 1));
        placed[static_cast<size_t>(i)] = mean - ((m - i) * rowH) / 2;
        for (int j = i + 1; j <= m; ++j)
            placed[static_cast<size_t>(j)] = placed[static_cast<size_t>(j - 1)] + rowH;
        // The search goes on behind the run, so no label is placed twice.
        i = m + 1;
    }
    const int x0 = Trunc(cx), ex = Trunc(leftSide ? cx - kLeader : cx + kLeader);
    int lastTop = -1;
    for (int k = 0; k < n; ++k) {
        // The dot marks the crossing on the line; the leader takes the eye
        // from it to the value beside it.
        const int y = placed[static_cast<size_t>(k)], crossing = rows[static_cast<size_t>(k)];
        c.Pen = TPen{};
        // The leader starts at the true crossing and ends at the spread row, so it slants when the
        // label had to move.
        c.MoveTo(x0, crossing);
        c.LineTo(ex, y);
        const TColor colour = ShownLines[static_cast<size_t>(lineIndices[static_cast<size_t>(k)])]->Pen.Color;
        c.Pen = TPen{colour};
        c.Brush = TBrush{colour};
        c.Ellipse(x0 - 3, crossing - 3, x0 + 4, crossing + 4);
        c.Pen = TPen{};
        c.Brush.Style = bsClear;
        const std::string text = ValueText(values[static_cast<size_t>(k)]);
        const int tw = c.TextWidth(text), th = c.TextHeight(text);
        lastTop = y - th / 2 - 1;
        c.TextOut(leftSide ? ex - tw - 4 : ex + 6, lastTop, text);
    }
    c.Brush = TBrush{};
    return lastTop;
}

// ---- Area under the curve ----

double TAdvancedGraph::AreaOfLine(TLineData &line, double start, double end, double *usedStart, double *usedEnd)
{
    double A = 0, B = 0;
    const bool fitted = FitBounds(line, start, end, A, B);
    // The bounds are reported even when nothing could be fitted, then unchanged from the input.
    // Either pointer may be null.
    if (usedStart)
        *usedStart = fitted ? A : start;
    if (usedEnd)
        *usedEnd = fitted ? B : end;
    const PointList &pts = std::as_const(line).GetPointData();
    if (!fitted || pts.size() < 2)
        return 0;
    // Each segment is clipped to the bounds with both ends interpolated, so
    // bounds between two neighbouring points still give their share; a
    // segment going back in X counts with positive width.
    double area = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
        const DataPoint &p = pts[i - 1], &q = pts[i];
        if (!TLineData::IsFinite(p) || !TLineData::IsFinite(q))
            continue;
        double x0 = p.X, y0 = p.Y, x1 = q.X, y1 = q.Y;
        // Swapping the ends makes a segment that runs back in X look like a forward one, so the
        // clipping below needs only one case.
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double lo = std::max(x0, A), hi = std::min(x1, B);
        // This drops segments outside the bounds and also vertical ones, so the division by x1 -
        // x0 below never sees zero.
        if (!(hi > lo))
            continue;
        auto at = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
        // The trapezoid between the clipped ends. From (0, 0) to (10, 10) with bounds 2 and 4 it
        // is 2 * (2 + 4) / 2 = 6. Parts below zero count as negative.
        const double piece = (hi - lo) * (at(lo) + at(hi)) / 2;
        // A piece that overflows is left out, so it cannot spoil the whole sum.
        if (std::isfinite(piece))
            area += piece;
    }
    return area;
}

void TAdvancedGraph::CalcAreaOfLines()
{
    // The bounds fitted to a line stay in the graph: the next line starts
    // from them, and the owner reads them back afterwards.
    for (const auto &l : Lines) {
        // Goes by CalcArea alone, so lines that are not shown or not selected are measured too.
        if (!l->CalcArea)
            continue;
        double start = AUCStartX, end = AUCEndX;
        l->Area = AreaOfLine(*l, AUCStartX, AUCEndX, &start, &end);
        // With bounds 0 and 100, a first line from 20 to 60 narrows them, and a second line from 0
        // to 100 is then measured from 20 to 60. They are stored before OnCalcedArea, so the
        // handler can read the bounds this area was taken with.
        AUCStartX = start;
        AUCEndX = end;
        if (OnCalcedArea)
            OnCalcedArea(this, l->Area, l.get());
    }
}

void TAdvancedGraph::DrawAUC(TCanvas &c, const TRect &pane1, const TRect &pane2, const TRect &pane3)
{
    const TRect panes[kPaneCount] = {pane1, pane2, pane3};
    // This comes first because it may change AUCStartX and AUCEndX, which the shading and the
    // bound lines below use. It also means that each drawing raises OnCalcedArea again.
    CalcAreaOfLines();
    for (TLineData *line : ShownLines) {
        const int a = line->YAxis;
        if (!line->Selected || a < 0 || a >= 2 * NumGraphs)
            continue;
        const TRect &r = panes[a / 2];
        if (!Drawable(r, PlotInsetX, PlotInsetY))
            continue;
        double A = 0, B = 0;
        if (!FitBounds(*line, AUCStartX, AUCEndX, A, B))
            continue;
        // The bounds are compared with the line's own X values; the offset is added only on the
        // way to pixels, to match the drawn line.
        const double off = line->ApplyXOffset ? line->XOffset : 0;
        const double left = r.Left + PlotInsetLeft, bottom = r.Bottom - PlotInsetBottom;
        auto px = [&](double x) { return left + (x + off - XMin) * XScale; };
        auto py = [&](double y) { return bottom - (y - YMin[a]) * YScale[a]; };
        // The line between the bounds, then back along the zero row.
        QPolygonF poly;
        double firstX = 0, lastX = 0;
        const PointList &pts = std::as_const(*line).GetPointData();
        for (size_t i = 1; i < pts.size(); ++i) {
            const DataPoint &p = pts[i - 1], &q = pts[i];
            if (!TLineData::IsFinite(p) || !TLineData::IsFinite(q))
                continue;
            const double dx = q.X - p.X;
            double t0 = 0, t1 = 1;
            // A vertical segment has no X range to clip, so it is taken whole or not at all.
            if (dx == 0) {
                if (p.X < A || p.X > B)
                    continue;
            } else {
                // The bounds as fractions of the segment: from X 0 to 10, bounds 2 and 4 give 0.2
                // and 0.4. The min and max below put them in order when the segment runs back in
                // X.
                const double ta = (A - p.X) / dx, tb = (B - p.X) / dx;
                t0 = std::max(0.0, std::min(ta, tb));
                t1 = std::min(1.0, std::max(ta, tb));
                if (t0 > t1)
                    continue;
            }
            const double dy = static_cast<double>(q.Y) - p.Y;
            const QPointF s(px(p.X + t0 * dx), py(p.Y + t0 * dy)), e(px(p.X + t1 * dx), py(p.Y + t1 * dy));
            if (poly.isEmpty()) {
                // The column of the first point is kept so the shape can be closed down to the
                // zero row there.
                firstX = s.x();
                poly << s;
            } else if (poly.back() != s) {
                poly << s;
            }
            poly << e;
            lastX = e.x();
        }
        if (poly.size() < 2)
            continue;
        const double zero = py(0);
        poly << QPointF(lastX, zero) << QPointF(firstX, zero);
        // Only one painter can be active on an image, so this one lives for a single pass of the
        // loop. The clip keeps the shape inside the plot when the line or the zero row lies beyond
        // it.
        QPainter painter(c.Image());
        painter.setClipRect(QRect(r.Left + PlotInsetLeft, r.Top + PlotInsetTop, r.Width() - PlotInsetX,
                                  r.Height() - PlotInsetY));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Translucent(line->Pen.Color));
        painter.drawPolygon(poly);
    }
    c.Pen = TPen{kBoundRed, 1, psDot};
    for (double v : {AUCStartX, AUCEndX}) {
        // A bound outside the visible X range gets no line.
        if (!(XMin < v && v < XMax))
            continue;
        const double x = (v - XMin) * XScale;
        for (int k = 0; k < NumGraphs; ++k) {
            const TRect &r = panes[k];
            const int col = Trunc(r.Left + x + PlotInsetLeft);
            c.MoveTo(col, r.Top + PlotInsetTop);
            c.LineTo(col, r.Bottom - PlotInsetBottom - 15);
        }
    }
    c.Pen = TPen{};
    c.Brush = TBrush{};
}

// ---- Rendering into another canvas ----

void TAdvancedGraph::RenderToCanvas(TCanvas &canvas, const TRect &rect)
{
    const int w = rect.Width(), h = rect.Height();
    // Nothing has been borrowed yet, so leaving here is free. Below, there must be no return
    // before the values are given back. The size checks also guard the divisions in the scale.
    if (w <= 0 || h <= 0 || width() <= 0 || height() <= 0 || (!canvas.Image() && !canvas.Painter()))
        return;
    // The layout below starts at 0, 0 of the target; these offsets are added only when drawing.
    const int ox = rect.Left, oy = rect.Top;

    // ---- Borrow ----
    TFont *const fonts[] = {&MainTitleFont, &TopTitleFont, &BottomTitleFont, &GraphNotesFont,
                            &KeyFont,       &AxisLabelsFont, &AxisButtonsFont, &CursorFont};
    std::vector<TFont> savedFonts;
    std::vector<TNotifyEvent> savedHandlers;
    for (TFont *f : fonts) {
        savedFonts.push_back(*f);
        savedHandlers.push_back(f->OnChange);
        // The scaled fonts must not lay the screen out on every change.
        f->OnChange = nullptr;
    }
    std::vector<int> savedPens;
    for (const auto &l : Lines)
        savedPens.push_back(l->Pen.Width);
    // The give-back at the end reads these by index, so the order must match there. The top and
    // bottom insets are not listed because they are not changed here.
    const int layout[] = {MarginTop,     MarginBottom,   MarginLeft, MarginRight,
                          PlotInsetLeft, PlotInsetRight, PlotInsetX};
    const TColor fade = FadeColor, bg = BGColor;
    const bool notes = NotesVisible;
    // DrawKey overwrites KeyRect with places on the target, so the screen's boxes are kept.
    const auto keys = KeyRect;
    const TFont canvasFont = canvas.Font;

    Rendering = true;
    FadeColor = BGColor = kRenderBackground;
    // Note boxes are not printed, and the screen's boxes must not follow the print layout.
    NotesVisible = false;
    // One scale serves both directions, taken along the control's longer side: a control of 800 by
    // 600 on a target of 2400 by 1200 gives 3.
    const float s = height() > width() ? static_cast<float>(h) / height() : static_cast<float>(w) / width();
    for (TFont *f : fonts) {
        // Points to pixels at 72 points to the inch. The result is scaled and rounded, and a
        // height that comes out as 0 is raised to 1.
        const int px = f->GetSize() * TFont::kPixelsPerInch / 72;
        const int height = Trunc(px * s + 0.5);
        f->SetHeight(height == 0 ? 1 : height);
    }
    for (const auto &l : Lines)
        l->Pen.Width = Trunc(l->Pen.Width * s + 0.5);

    // ---- Layout in target pixels ----
    canvas.Font = AxisLabelsFont;
    // The widest limit label on the axes shown sets the inset, the same on both sides, so the
    // numbers fit beside the plot.
    int wl = 0;
    for (int i = 0; i < 2 * NumGraphs; ++i) {
        wl = std::max(wl, canvas.TextWidth(FormatLabel(YFormat[i], YMax[i])));
        wl = std::max(wl, canvas.TextWidth(FormatLabel(YFormat[i], YMin[i])));
    }
    PlotInsetLeft = PlotInsetRight = Trunc(20 * s + wl);
    // Drawable, DrawKey and DrawAUC read the sum, so it must follow its two parts.
    PlotInsetX = PlotInsetLeft + PlotInsetRight;
    canvas.Font = AxisButtonsFont;
    const int hb = canvas.TextHeight("007");
    // The Y captions are written sideways, so the side margins need the height of the text, not
    // its width.
    MarginLeft = MarginRight = Trunc(5 * s + hb);
    canvas.Font = MainTitleFont;
    int titles = canvas.TextHeight("O");
    canvas.Font = TopTitleFont;
    titles += canvas.TextHeight("O");
    MarginTop = Trunc(10 * s + titles);
    canvas.Font = BottomTitleFont;
    // The X axis caption takes one row of the axis-button font under the panes.
    MarginBottom = Trunc(10 * s + hb + canvas.TextHeight("O") + hb);
    TRect panes[kPaneCount];
    {
        const int avail = h - MarginTop - MarginBottom;
        const double shares[kPaneCount] = {Graph1Percent, Graph2Percent, Graph3Percent};
        int top = MarginTop;
        for (int p = 0; p < kPaneCount; ++p) {
            // Each pane starts where the one above ends, so rounding leaves no gaps. With 1000
            // pixels from 100 on and shares 0.4, 0.3 and 0.3, the bottoms are 500, 800 and 1100.
            // All three are laid out even if fewer are drawn, because the X caption hangs from
            // panes[2].
            const int bottom = Trunc(avail * shares[p] + top);
            panes[p] = Rect(MarginLeft, top, w - MarginRight, bottom);
            top = bottom;
        }
    }

    // ---- Titles ----
    canvas.Brush.Style = bsClear;
    canvas.Font = MainTitleFont;
    const int mainH = canvas.TextHeight(MainTitle);
    canvas.TextOut(ox + w / 2 - canvas.TextWidth(MainTitle) / 2, oy + Trunc(3 * s), MainTitle);
    canvas.Font = TopTitleFont;
    canvas.TextOut(ox + w / 2 - canvas.TextWidth(TopTitle) / 2, oy + Trunc(8 * s + mainH), TopTitle);
    canvas.Font = BottomTitleFont;
    canvas.TextOut(ox + w / 2 - canvas.TextWidth(BottomTitle) / 2,
                   oy + Trunc(h - (6 * s + canvas.TextHeight(BottomTitle))), BottomTitle);
    canvas.Font = GraphNotesFont;
    canvas.TextOut(ox + Trunc(w - canvas.TextWidth(GraphNotes) - 5 * s), oy + Trunc(3 * s), GraphNotes);
    canvas.Brush.Style = bsSolid;

    // ---- Panes ----
    bool drawn[kPaneCount] = {};
    {
        TBitmap work;
        for (int p = 1; p <= NumGraphs; ++p) {
            const TRect &r = panes[p - 1];
            if (!Drawable(r, PlotInsetX, PlotInsetY))
                continue;
            drawn[p - 1] = true;
            // With a painter the pane is drawn straight onto the target. Otherwise it goes through
            // the work bitmap and is copied into the image.
            if (canvas.Painter()) {
                DrawGraphOn(p, canvas, r, ox, oy);
                continue;
            }
            DrawGraph(p, &work, r);
            QPainter painter(canvas.Image());
            // A new painter knows nothing of the canvas's clip, so it has to be passed on.
            if (canvas.HasClip())
                painter.setClipRegion(canvas.ClipRegion());
            // Source mode replaces the target's pixels instead of blending with them.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(ox + r.Left, oy + r.Top, work.Image());
        }
    }

    // ---- Axis captions, without frames ----
    canvas.Font = AxisButtonsFont;
    canvas.Brush.Style = bsClear;
    canvas.TextOut(ox + w / 2 - canvas.TextWidth(XAxisButtonText) / 2, oy + Trunc(10 * s + panes[2].Bottom),
                   XAxisButtonText);
    // Captions of panes not shown stay out, as on the screen.
    for (int i = 0; i < 2 * NumGraphs && i < YAxisButtonsText.Count(); ++i) {
        const TRect &r = panes[i / 2];
        const std::string &caption = YAxisButtonsText[i];
        // The width is measured with upright text and then used along the vertical.
        canvas.Font.SetOrientation(0);
        const int cw = canvas.TextWidth(caption);
        if (i % 2 == 0) {
            // Angles are in tenths of a degree. At 900 the text runs upwards, so it starts half
            // its width below the pane's middle; at 2700 it runs downwards and starts half its
            // width above.
            canvas.Font.SetOrientation(900);
            canvas.TextOut(ox + Trunc(4 * s), oy + r.Top + r.Height() / 2 + cw / 2, caption);
        } else {
            canvas.Font.SetOrientation(2700);
            canvas.TextOut(ox + Trunc(w - 4 * s), oy + r.Top + r.Height() / 2 - cw / 2, caption);
        }
    }
    canvas.Font.SetOrientation(0);
    canvas.Brush.Style = bsSolid;

    // ---- Cursor and keys ----
    if (ShowCursor && CursorPlaced)
        DrawCursor(canvas, Moved(panes[0], ox, oy), Moved(panes[1], ox, oy), Moved(panes[2], ox, oy));
    for (int p = 1; p <= NumGraphs; ++p) {
        // A pane too small to be drawn gets no key either.
        if (!drawn[p - 1])
            continue;
        canvas.Font = KeyFont;
        DrawKey(p, canvas, Moved(panes[p - 1], ox, oy));
    }

    // ---- Give back ----
    FadeColor = fade;
    BGColor = bg;
    for (size_t i = 0; i < std::size(fonts); ++i) {
        *fonts[i] = savedFonts[i];
        // The handler is put back separately because it was cleared on the live font.
        fonts[i]->OnChange = savedHandlers[i];
    }
    for (size_t i = 0; i < Lines.size() && i < savedPens.size(); ++i)
        Lines[i]->Pen.Width = savedPens[i];
    Rendering = false;
    NotesVisible = notes;
    MarginTop = layout[0];
    MarginBottom = layout[1];
    MarginLeft = layout[2];
    MarginRight = layout[3];
    PlotInsetLeft = layout[4];
    PlotInsetRight = layout[5];
    PlotInsetX = layout[6];
    // The screen's key boxes are the ones the mouse hits.
    KeyRect = keys;
    // This must come after the fonts, pens, margins and insets are back, since it lays the screen
    // out from them. XScale and YScale are not among the saved values, so the mouse code depends
    // on this call for the screen's scales.
    DrawGraphs();
    canvas.Font = canvasFont;
    update();
}
