// Scale selection from the step table, tick labels and their widths, the
// plot edges they leave, and the frame, grid, ticks and labels of one graph.
#include "controls/legacy_graph/TRGraph.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns data ranges into axis scales and draws the frame, grid, ticks and labels that follow from
// them. CalculateAxes runs first: for each drawn axis SelectScale picks the range, SnapScale picks
// a step from the table below, and the label widths then fix the plot edges. Draw_Axes uses the
// stored steps, counts and view limits to paint one graph, and finally sets FPixelsPerUnit for
// code that plots data. The table must stay in ascending order, because SnapScale stops at the
// first step above the wanted one.
constexpr float kSteps[TTRGraph::kStepCount] = {1e-7f, 1e-6f, 1e-5f, 0.0001f, 0.001f, 0.002f, 0.01f,
                                                0.025f, 0.05f, 0.1f, 0.25f, 0.5f, 1, 2, 5, 10, 20, 25,
                                                50, 100, 250, 500, 1000, 2500, 5000, 10000};
// Matched to kSteps by index, so the three tables must change together. Step 0.25 at index 10
// prints with two decimals here and three in the readout table.
const char *const kTickFormats[TTRGraph::kStepCount] = {
    "%.7f", "%.6f", "%.5f", "%.4f", "%.3f", "%.3f", "%.2f", "%.3f", "%.2f", "%.1f", "%.2f", "%.1f", "%.0f",
    "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f"};
const char *const kReadoutFormats[TTRGraph::kStepCount] = {
    "%.8f", "%.7f", "%.6f", "%.5f", "%.4f", "%.3f", "%.3f", "%.4f", "%.3f", "%.2f", "%.3f", "%.3f", "%.1f",
    "%.2f", "%.1f", "%.1f", "%.1f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f", "%.0f"};

// The formats as strings, built once.
const std::vector<std::string> &Formats(const char *const (&table)[TTRGraph::kStepCount])
{
    static const std::vector<std::string> tick(std::begin(kTickFormats), std::end(kTickFormats));
    static const std::vector<std::string> readout(std::begin(kReadoutFormats), std::end(kReadoutFormats));
    // The table is recognised by its address, so anything other than kTickFormats gets the readout
    // strings.
    return &table == &kTickFormats ? tick : readout;
}

// Has no clamp, so callers must pass values that fit an int.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }
int Rnd(double v) { return TTRGraph::Round(v); }

// The format must take exactly one double. Text longer than the buffer is cut but still
// terminated.
std::string Printf(const char *format, double v)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

bool Valid(float v) { return std::isfinite(v); }

// Scale ends in steps, kept within int for values far beyond any real scale.
int ClampToInt(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

// More steps than this on one axis cannot be told apart on a screen; such an
// axis (a value far off any real scale) gets no grid, ticks or labels rather
// than a window that stops answering while it draws them.
constexpr float kMaxDrawnSteps = 5000;

// A dash of the dotted grid, three pixels centred on (x, y).
void HDash(TCanvas &c, int x, int y)
{
    // LineTo stops short of its end point, so aiming at x - 2 covers x + 1, x and x - 1.
    c.MoveTo(x + 1, y);
    c.LineTo(x - 2, y);
}
void VDash(TCanvas &c, int x, int y)
{
    c.MoveTo(x, y + 1);
    c.LineTo(x, y - 2);
}

} // namespace

// An index outside the table gives 10, the same step SnapScale falls back to.
float TTRGraph::StepTable(int i) { return i >= 0 && i < kStepCount ? kSteps[i] : 10.0f; }

const std::string &TTRGraph::TickFormat(int i)
{
    static const std::string kPlain = "%f";
    return i >= 0 && i < kStepCount ? Formats(kTickFormats)[i] : kPlain;
}

const std::string &TTRGraph::ReadoutFormat(int i)
{
    static const std::string kPlain = "%f";
    return i >= 0 && i < kStepCount ? Formats(kReadoutFormats)[i] : kPlain;
}

// Indexes 13 and 16 are steps 2 and 20, which split into four parts of 0.5 and 5. Five parts suit
// the others, such as 10 into 2s.
int TTRGraph::TickDivisions(int i) { return i == 13 || i == 16 ? 4 : 5; }

// Uses as many decimals as it takes to reach the step's first significant digit: 0.002 gives
// three. The small addend matters for a step like 0.01, whose float lies just under the true value
// and would otherwise get a third decimal.
std::string TTRGraph::Lbl2Str(float value, float step)
{
    const double s = std::fabs(static_cast<double>(step));
    int k = 0;
    // A zero step would never end the search: no more decimals than a float holds.
    while (k < 9 && std::trunc(s * std::pow(10.0, k) + 0.00001) == 0)
        ++k;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", k, static_cast<double>(value));
    return buf;
}

// Divides and rounds away from zero for a positive b, so 7 / 2 gives 4 and -7 / 2 gives -4. A
// quotient within 0.00001 of a whole number takes that number, so float noise cannot add one. A
// zero divisor counts as 1.
int TTRGraph::rnd_div(float a, float b)
{
    if (b == 0)
        b = 1;
    const double q = static_cast<double>(a) / b;
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) <= 0.00001)
        return static_cast<int>(nearest);
    return static_cast<int>(a >= 0 ? std::ceil(q) : std::floor(q));
}

// Leaves the canvas with the scaled font selected. A nonzero width asks for the text's width, zero
// for its height.
int TTRGraph::LabelSize(TCanvas &canvas, const std::string &text, float scale, const TFont &font, int width)
{
    canvas.Font = font;
    canvas.Font.SetHeight(Trunc(scale * 320 + 0.5));
    return width != 0 ? canvas.TextWidth(text) : canvas.TextHeight(text);
}

int TTRGraph::GetMin_Plt(int axis) const { return axis >= 0 && axis < kAxes ? Trunc(FViewMin[axis]) : 0; }

// Advances *value by one step after printing, so a caller's loop walks along the axis by calling
// it repeatedly.
void TTRGraph::DrawLabel(TCanvas &canvas, int x, int y, float *value, float step, int axis)
{
    const std::string &format = axis >= 0 && axis < kAxes ? TickFormat(FFormatIndex[axis]) : TickFormat(-1);
    canvas.TextOut(x, y, Printf(format.c_str(), *value));
    *value += step;
}

// Picks the range from the scanned data when auto scaling, else from the stored range, and writes
// the result back to FRangeMin and FRangeMax. With FForceScale the two Y axes of a graph can share
// one range that covers both.
void TTRGraph::SelectScale(int axis, float *max, float *min)
{
    const bool yAxis = axis >= 1 && axis <= 6;
    // Y axes pair up as 1-2, 3-4 and 5-6; axis 3 gives 4 and axis 4 gives 3.
    const int partner = yAxis ? (axis % 2 == 1 ? axis + 1 : axis - 1) : 0;
    // True for a Y axis without a fixed range. FixedRange has no entry for X, hence the index a -
    // 1.
    auto free = [&](int a) { return a >= 1 && a <= 6 && !FData->FixedRange[a - 1]; };
    const bool inUse = FData->AxisInUse(axis);
    const bool pair = FForceScale && yAxis && inUse && FData->AxisInUse(partner) && free(axis) && free(partner);
    float lo, hi;
    if (FRunCount <= 0 || !inUse) {
        if (FAutoScaling) {
            lo = 0;
            hi = 100;
        } else {
            lo = Valid(FRangeMin[axis]) ? FRangeMin[axis] : 0;
            hi = Valid(FRangeMax[axis]) ? FRangeMax[axis] : 100;
        }
    } else if (FAutoScaling) {
        if (pair) {
            lo = std::min(FData->AxisMin[axis], FData->AxisMin[partner]);
            hi = std::max(FData->AxisMax[axis], FData->AxisMax[partner]);
        } else {
            lo = FData->AxisMin[axis];
            hi = FData->AxisMax[axis];
        }
        // Padding is a percentage of the span at both ends: FBuffer 5 turns 0..200 into -10..210.
        // Fixed Y ranges are not padded.
        if (axis == 0 || free(axis)) {
            const float span = hi - lo;
            hi += FBuffer * 0.01f * span;
            lo -= FBuffer * 0.01f * span;
        }
        // Comes after the padding, which could otherwise push the lower end below zero.
        if (!FShowNegative && yAxis)
            lo = std::max(lo, 0.0f);
    } else if (pair) {
        lo = std::min(FRangeMin[axis], FRangeMin[partner]);
        hi = std::max(FRangeMax[axis], FRangeMax[partner]);
    } else {
        lo = FRangeMin[axis];
        hi = FRangeMax[axis];
    }
    if (!Valid(lo))
        lo = 0;
    if (!Valid(hi))
        hi = 100;
    const float s = FData->MinSpan;
    // A flat curve would give a zero span and a division by it later. With a minimum span of 1,
    // 5..5 becomes 4.5..5.5.
    if (hi - lo < s) {
        const float mid = (hi + lo) / 2;
        lo = mid - s / 2;
        hi = mid + s / 2;
    }
    FRangeMax[axis] = hi;
    FRangeMin[axis] = lo;
    if (FForceScale && yAxis && free(axis) && free(partner)) {
        FRangeMax[partner] = hi;
        FRangeMin[partner] = lo;
    }
    *max = hi;
    *min = lo;
}

// Aims for a label about every three quarters of an inch. At 96 pixels per inch that is 72 pixels,
// so a plot 360 pixels high with a span of 100 wants a step of 20. An empty plot leaves raw at 0,
// which SnapScale answers with step 10.
void TTRGraph::Scale_Axis(int axis, int *hi, int *lo)
{
    float max = 0, min = 0;
    SelectScale(axis, &max, &min);
    const double span = static_cast<double>(max) - min;
    const TRect &r = FPlotRect[axis == 0 ? 0 : (axis - 1) / 2];
    double raw = 0;
    if (r.Height() >= 1 && r.Width() >= 1 && span > 0)
        raw = m_pixelsPerInch * 0.75 / (axis == 0 ? r.Width() : r.Height()) * span;
    // A fixed-range Y axis takes the step below the chosen one, at most 2,
    // where its labels stand a label's height apart; else the finest step
    // whose labels do (labels every 2 of 0..10000 would be 5000 overlapping
    // texts).
    const bool fixed = FRunCount > 0 && axis >= 1 && FData->FixedRange[axis - 1];
    const double pixelsPerUnit = span > 0 ? (axis == 0 ? r.Width() : r.Height()) / span : 0;
    SnapScale(axis, raw, max, min, fixed ? 1 : 0, hi, lo, pixelsPerUnit);
}

// Like Scale_Axis, but the caller gives the wanted label spacing in pixels. A bad axis or a null
// pointer returns with nothing written.
void TTRGraph::Scale_Axis2(int axis, int *hi, int *lo, int xSpacing, int ySpacing)
{
    if (axis < 0 || axis >= kAxes || !hi || !lo)
        return;
    float max = 0, min = 0;
    SelectScale(axis, &max, &min);
    const double span = static_cast<double>(max) - min;
    const TRect &r = FPlotRect[axis == 0 ? 0 : (axis - 1) / 2];
    const int room = axis == 0 ? FPlotRect[0].Width() : r.Height();
    const double raw = room >= 1 && span > 0 ? (axis == 0 ? xSpacing : ySpacing) / static_cast<double>(room) * span : 0;
    // A fixed-range Y axis keeps the chosen step, but never above 2.
    const bool fixed = FData->NumRuns > 0 && axis >= 1 && FData->FixedRange[axis - 1];
    SnapScale(axis, raw, max, min, fixed ? 2 : 0, hi, lo);
}

// Sets FStep, and the scale ends as whole numbers of steps. A raw of 0 keeps step 10 and leaves
// FFormatIndex as it was.
void TTRGraph::SnapScale(int axis, double raw, float max, float min, int fixedRule, int *hi, int *lo,
                         double pixelsPerUnit)
{
    float step = 10;
    if (raw != 0) {
        // Starts at 1 so that entry i - 1 exists for the comparison below.
        int i = 1;
        while (i < kStepCount && !(kSteps[i] > raw))
            ++i;
        if (i >= kStepCount) {
            i = kStepCount - 1;
        } else {
            // Takes the nearer neighbour: raw 60 stops at 100, 40 away, while 50 is 10 away and
            // wins. Distances are cut to whole numbers, so among small steps both become 0 and the
            // larger step stays: raw 0.12 gives 0.25.
            const double here = std::fabs(std::trunc(kSteps[i] - raw));
            const double before = std::fabs(std::trunc(kSteps[i - 1] - raw));
            if (before < here)
                --i;
        }
        if (fixedRule == 1) {
            // Starts at step 2 or finer, then coarsens until labels fit. For 0..10000 on 500
            // pixels with labels 15 high, 250 leaves 12.5 pixels and fails, while 500 leaves 25
            // and is taken.
            i = std::clamp(i - 1, 0, 13);
            while (i < kStepCount - 1 && kSteps[i] * pixelsPerUnit < FLabelHeight)
                ++i;
        } else if (fixedRule == 2)
            i = std::min(i, 13);
        i = std::max(i, 0);
        step = kSteps[i];
        FFormatIndex[axis] = i;
    }
    FStep[axis] = step;
    if (!Valid(max)) {
        *hi = Rnd(100.0 / step);
        *lo = 0;
        return;
    }
    // Ends within a ten-thousandth of a step of the grid snap onto it.
    const double h = RoundNumber(static_cast<double>(max) / step, 0.0001);
    // The upper end rounds up and the lower end down, so the steps enclose the range: 3.2..47 with
    // step 10 gives lo 0 and hi 5.
    const double l = RoundNumber(static_cast<double>(min) / step, 0.0001);
    *hi = ClampToInt(std::ceil(h - 1e-9));
    *lo = ClampToInt(std::floor(l + 1e-9));
}

bool TTRGraph::AxisDrawn(int a) const
{
    if (a == 0)
        return true;
    const bool right = a % 2 == 0;
    if (FData->AxisInUse(a))
        return true;
    // With neither axis in use the left one is still drawn, so a graph is not left without a Y
    // scale.
    return !right && !FData->AxisInUse(a + 1);
}

// Rebuilds the scale of each drawn axis, then the plot edges. Must run before Draw_Axes, which
// relies on the steps and counts stored here.
void TTRGraph::CalculateAxes(TCanvas &canvas)
{
    // SelectScale reads AxisMin and AxisMax, so they have to be refreshed first.
    if (FAutoScaling)
        FData->ScanAxes();
    canvas.Font = FAxisLabelFont;
    // Measured before any Scale_Axis call, because SnapScale compares label spacing with it.
    FLabelHeight = canvas.TextHeight("8");
    // The steps are chosen for the plot's size, which the label widths then
    // refine: before the first pass has set the plot edges, take the room
    // between the axis captions, or every step would fall back to 10.
    for (int g = 0; g < FNumGraphs; ++g)
        if (FPlotRect[g].Width() < 1) {
            FPlotRect[g].Left = FLayoutRect.Left + FLabelHeight;
            FPlotRect[g].Right = FLayoutRect.Right - FLabelHeight;
        }
    const int last = std::min(2 * FNumGraphs, kAxes - 1);
    for (int a = 0; a <= last; ++a) {
        if (!AxisDrawn(a)) {
            FAxisLabelWidth[a] = 0;
            continue;
        }
        int hi = 0, lo = 0;
        Scale_Axis(a, &hi, &lo);
        const float step = FStep[a];
        FStepCount[a] = static_cast<float>(hi - lo);
        if (FSnapToScale) {
            // Snapping widens the stored range as well as the view to whole steps, so the first
            // and last labels sit on the plot's edges.
            FViewMin[a] = FFirstLabel[a] = FRangeMin[a] = lo * step;
            FViewMax[a] = FLastLabel[a] = FRangeMax[a] = hi * step;
        } else {
            FFirstLabel[a] = lo * step;
            FLastLabel[a] = hi * step;
            FViewMin[a] = FRangeMin[a];
            FViewMax[a] = FRangeMax[a];
            FLabelCount[a] = FStepCount[a];
            // Labels outside the view are dropped. A range of 3.2..47 with step 10 starts as 0..50
            // with 5 steps and ends as 10..40 with a count of 3, which counts the gaps between
            // labels and not the labels.
            if (FFirstLabel[a] < FViewMin[a]) {
                FFirstLabel[a] += step;
                FLabelCount[a] -= 1;
            }
            if (FLastLabel[a] > FViewMax[a]) {
                FLastLabel[a] -= step;
                FLabelCount[a] -= 1;
            }
        }
        const std::string &format = TickFormat(FFormatIndex[a]);
        // The longer of the two end labels stands for the whole axis.
        FAxisLabelWidth[a] = std::max(canvas.TextWidth(Printf(format.c_str(), FFirstLabel[a])),
                                      canvas.TextWidth(Printf(format.c_str(), FLastLabel[a])));
        // The grid and tick code divides by the step count, so it must not stay zero.
        if (FStepCount[a] == 0)
            FStepCount[a] = 1;
        if (FStep[a] == 0)
            FStep[a] = 1;
    }
    // The widest labels over all graphs set both edges, so the plots line up one above the other.
    int leftW = 0, rightW = 0;
    for (int g = 0; g < FNumGraphs; ++g) {
        leftW = std::max(leftW, FAxisLabelWidth[2 * g + 1]);
        rightW = std::max(rightW, FAxisLabelWidth[2 * g + 2]);
    }
    for (int g = 0; g < FNumGraphs; ++g) {
        FPlotRect[g].Left = FLayoutRect.Left + FLabelHeight + leftW - 5;
        FPlotRect[g].Right = FLayoutRect.Right - FLabelHeight - rightW + 5;
    }
    FLayoutChanged = true;
}

// Paints background, frame and grid into the graph's bitmap with origin 0, 0, but ticks and labels
// onto the canvas at FWorkRect.
void TTRGraph::Draw_Axes(TCanvas &canvas, int g)
{
    const int p = 2 * g + 1, q = 2 * g + 2;
    const int L = FWorkRect.Left, T = FWorkRect.Top, R = FWorkRect.Right, B = FWorkRect.Bottom;
    const int w = R - L, h = B - T;
    const bool leftDrawn = !FData->AxisInUse(q) || FData->AxisInUse(p);
    const bool rightDrawn = FData->AxisInUse(q);
    // The grid follows the left axis if it is drawn, else the right one.
    const int m = leftDrawn ? p : q;
    if (w < 1 || h < 1)
        return;
    auto span = [&](int a) { return FViewMax[a] - FViewMin[a]; };
    // Resets a collapsed view before anything is computed from it; DrawableSteps must therefore
    // come after.
    if (span(m) == 0 || span(0) == 0 || span(p) == 0 || span(q) == 0)
        ResetScale();
    const bool drawable = DrawableSteps(g);

    if (FLayoutChanged)
        SizePlotBitmaps(g);
    TCanvas &pc = FPlotBitmap[g].Canvas();
    pc.Brush.Style = bsSolid;
    pc.Brush.Color = clWhite;
    pc.FillRect(Rect(0, 0, w, h));
    pc.Pen = TPen{};
    pc.Pen.Color = FColorGrid;
    pc.Brush.Style = bsClear;
    pc.RoundRect(0, 0, w, h, Radius, Radius);
    pc.Brush.Style = bsSolid;
    canvas.Pen = TPen{};
    canvas.Pen.Color = FColorTickMarks;

    if (!drawable) {
        // Frame only.
    } else if (!DrawGrid(pc, 0, 0, w, h, m)) {
        m_guardTripped = true; // the pass re-initialises when it ends
        return;
    }
    if (drawable && FShowTickarks)
        DrawTickMarks(canvas, FWorkRect, g, g == FNumGraphs - 1);
    canvas.Font = FAxisLabelFont;
    if (drawable) {
        canvas.Brush.Style = bsClear;
        DrawTickValues(canvas, FWorkRect, g, g == FNumGraphs - 1, TickValuePlace{5, 2, -1, B + (FShowShadow ? 5 : 0)});
        canvas.Brush.Style = bsSolid;
    }

    // Area and curve drawing convert with these factors. An empty span is treated as 100 units,
    // hence the 0.01.
    FPixelsPerUnit[0] = span(0) != 0 ? w / span(0) : w * 0.01f;
    FPixelsPerUnit[p] = span(p) != 0 ? h / span(p) : h * 0.01f;
    if (rightDrawn)
        FPixelsPerUnit[q] = span(q) != 0 ? h / span(q) : h * 0.01f;
}

// Gives the pixel distance between X labels and the first label's distance from the left edge.
// Width 400, view 0..100 and step 25 give 100. An empty span counts as 100.
TTRGraph::LabelSpacing TTRGraph::Spacing(int w, int h) const
{
    LabelSpacing sp{this, h};
    const double sx = FViewMax[0] - FViewMin[0] != 0 ? FViewMax[0] - FViewMin[0] : 100;
    sp.px = w * FStep[0] / sx;
    sp.ox = w * (FFirstLabel[0] - FViewMin[0]) / sx;
    return sp;
}

double TTRGraph::LabelSpacing::py(int a) const
{
    const double span = graph->FViewMax[a] - graph->FViewMin[a];
    return span != 0 ? h * graph->FStep[a] / span : h * graph->FStep[a] / 100.0;
}

double TTRGraph::LabelSpacing::oy(int a) const
{
    const double span = graph->FViewMax[a] - graph->FViewMin[a];
    return span != 0 ? h * (graph->FFirstLabel[a] - graph->FViewMin[a]) / span : 0.0;
}

// The right axis is tested only when in use, since CalculateAxes skips it otherwise and its count
// may be old.
bool TTRGraph::DrawableSteps(int g) const
{
    const int p = 2 * g + 1, q = 2 * g + 2;
    const int m = AxisDrawn(p) ? p : q;
    return FStepCount[0] <= kMaxDrawnSteps && FStepCount[m] <= kMaxDrawnSteps && FStepCount[p] <= kMaxDrawnSteps &&
           (!FData->AxisInUse(q) || FStepCount[q] <= kMaxDrawnSteps);
}

// Returns false only after it has switched to auto scaling and reset the scale; the caller must
// then stop, as its values are out of date.
bool TTRGraph::DrawGrid(TCanvas &pc, int ox, int oy, int w, int h, int m)
{
    auto span = [&](int a) { return FViewMax[a] - FViewMin[a]; };
    const double stepsX = FStepCount[0], stepsM = FStepCount[m];
    // Dashes per grid step, at least one: 400 pixels over 4 steps with FTickLength 10 gives 10.
    const int nx = std::max(1, Rnd(w / stepsX / FTickLength));
    const int ny = std::max(1, Rnd(h / stepsM / FTickLength));
    const double sX = span(0) != 0 ? span(0) : 100, sY = span(m) != 0 ? span(m) : 100;
    const double PX = w * FStep[0] / sX, PY = h * FStep[m] / sY;
    const double OX = w * (FFirstLabel[0] - FViewMin[0]) / sX, OY = h * (FFirstLabel[m] - FViewMin[m]) / sY;
    // Snapped views have grid lines starting at the plot's edge, so positions follow from the step
    // counts alone and no offset is needed.
    if (FSnapToScale) {
        for (int k = 0; k < static_cast<int>(stepsM); ++k) {
            const int y = Rnd(h * k / stepsM);
            for (int j = 1; j <= nx * static_cast<int>(stepsX) - 1; ++j)
                HDash(pc, ox + std::min(Rnd(w - 2), Rnd(w * j / stepsX / nx)), oy + y);
        }
        for (int j = 0; j < static_cast<int>(stepsX); ++j) {
            const int x = Rnd(w * j / stepsX);
            for (int k = ny * static_cast<int>(stepsM); k >= 1; --k)
                VDash(pc, ox + x, oy + Rnd(h * k / stepsM / ny));
        }
        return true;
    }
    // A view whose grid step (in data units) is finer than the smallest
    // meaningful span is broken: go back to the data's own scale instead
    // of drawing it. Pixels are not compared with data units here.
    if (FStep[0] < FData->MinSpan || FStep[m] < FData->MinSpan) {
        SetAutoScaling(true);
        ResetScale();
        return false;
    }
    const double dx = PX / nx, dy = PY / ny;
    // Dashes less than a pixel apart are not drawn. The check also keeps the open-ended loops
    // below advancing, so that they end.
    if (dx >= 1 && dy >= 1) {
        for (int k = 0; k <= static_cast<int>(FLabelCount[m]); ++k) {
            const int y = Rnd(h - k * PY - OY);
            if (y <= 0 || y >= h)
                continue;
            for (int j = 0;; ++j) {
                // The remainder puts the dashes in phase with the labels: a first label at 37 and
                // a pitch of 10 start the row at 7.
                const int x = Rnd(j * dx + std::fmod(OX, dx));
                if (x > w - dx)
                    break;
                HDash(pc, ox + x, oy + y);
            }
        }
        for (int j = 0; j <= static_cast<int>(FLabelCount[0]); ++j) {
            const int x = Rnd(j * PX + OX);
            if (x >= w)
                continue;
            for (int k = 0;; ++k) {
                // Same phase for the columns, but counted upwards from the bottom edge.
                const int y = Trunc(h - k * dy - std::fmod(OY, dy));
                if (y < dy)
                    break;
                VDash(pc, ox + x, oy + y);
            }
        }
    }
    return true;
}

TTRGraph::TickFrame TTRGraph::TickFrameOf(const TRect &rect, int g) const
{
    TickFrame f;
    f.p = 2 * g + 1;
    f.q = 2 * g + 2;
    f.L = rect.Left;
    f.T = rect.Top;
    f.R = rect.Right;
    f.B = rect.Bottom;
    f.w = f.R - f.L;
    f.h = f.B - f.T;
    f.leftDrawn = AxisDrawn(f.p);
    f.rightDrawn = FData->AxisInUse(f.q);
    f.sp = Spacing(f.w, f.h);
    return f;
}

void TTRGraph::DrawTickMarks(TCanvas &canvas, const TRect &rect, int g, bool lowest)
{
    // Binds by position, so this list and the one in DrawTickValues must follow the field order of
    // TickFrame.
    const auto [p, q, L, T, R, B, w, h, leftDrawn, rightDrawn, sp] = TickFrameOf(rect, g);
    auto pyOf = [&](int a) { return sp.py(a); };
    auto oyOf = [&](int a) { return sp.oy(a); };
    const double PX = sp.px, OX = sp.ox;
    // Ticks closer than this to a corner are left out, where the frame is rounded.
    const int r = Radius / 2;
    auto hTick = [&](int x0, int x1, int y) {
        canvas.MoveTo(x0, y);
        canvas.LineTo(x1, y);
    };
    auto yTicks = [&](int a, int x0, int x1, bool roundPhase, bool downwards) {
        const int n = TickDivisions(FFormatIndex[a]);
        if (FSnapToScale) {
            // Major and minor ticks are counted together: 5 steps of 5 divisions give 25.
            const int count = Rnd(n * FStepCount[a]);
            for (int i = 0; i <= count; ++i) {
                const int k = downwards ? count - i : i;
                if (!downwards && k == count)
                    break;
                const int y = Rnd(h * k / FStepCount[a] / n + T);
                if (T + r < y && y < B - r)
                    hTick(x0, x1, y);
            }
        } else {
            const double d = pyOf(a) / n;
            // A pitch below one pixel would smear into a bar, and a zero pitch would never end the
            // loop below.
            if (d < 1)
                return;
            // Distance of the lowest tick from the bottom: a first label 37 pixels up with ticks 8
            // apart leaves 5.
            const double e = std::fmod(std::trunc(oyOf(a)), d);
            for (int k = 0;; ++k) {
                const int y = Rnd(B - k * d - (roundPhase ? Rnd(e) : e));
                if (y < T + d + r)
                    break;
                if (y < B - r)
                    hTick(x0, x1, y);
            }
        }
    };
    if (leftDrawn)
        yTicks(p, L - Rnd(0.5 * FTickLength), L + Rnd(0.5 * FTickLength + 1), false, false);
    if (rightDrawn)
        yTicks(q, R - FTickLength / 2, R + FTickLength / 2 + 1, true, true);
    // Only the lowest graph carries the X axis, which the stacked graphs share.
    if (!lowest)
        return;
    const int n = TickDivisions(FFormatIndex[0]);
    auto vTick = [&](int x) {
        canvas.MoveTo(x, B - FTickLength / 2);
        canvas.LineTo(x, B + FTickLength / 2 + 1);
    };
    if (FSnapToScale) {
        for (int k = 0; k <= Rnd(n * FStepCount[0]) - 1; ++k) {
            const int x = Rnd(w * k / FStepCount[0] / n + L);
            if (L + r < x && x < R - r)
                vTick(x);
        }
    } else {
        const double d = PX / n;
        if (d >= 1)
            for (int k = 0;; ++k) {
                const int x = Rnd(k * d + L) + Rnd(std::fmod(std::trunc(OX), d));
                if (x > R - d - r)
                    break;
                if (x > L + r)
                    vTick(x);
            }
    }
}

// Labels are placed with the same steps and offsets as the grid. It also overwrites FLabelHeight
// with the height measured here.
void TTRGraph::DrawTickValues(TCanvas &canvas, const TRect &rect, int g, bool lowest, const TickValuePlace &place)
{
    const auto [p, q, L, T, R, B, w, h, leftDrawn, rightDrawn, sp] = TickFrameOf(rect, g);
    auto pyOf = [&](int a) { return sp.py(a); };
    auto oyOf = [&](int a) { return sp.oy(a); };
    const double PX = sp.px, OX = sp.ox;
    auto format = [&](int a, float v) { return Printf(TickFormat(FFormatIndex[a]).c_str(), v); };
    auto yLabels = [&](int a, bool left) {
        auto xOf = [&](float v) {
            // Left labels are right-aligned against the plot by subtracting their own width; right
            // labels all start at the same x.
            return left ? L - canvas.TextWidth(format(a, v)) - place.leftGap
                        : R + place.rightGap + (FShowShadow ? 4 : 0);
        };
        if (FSnapToScale) {
            FLabelHeight = canvas.TextHeight("8");
            // A negative half height in place means half the measured label height, which centres
            // the text on its tick.
            const int half = place.halfHeight >= 0 ? place.halfHeight : FLabelHeight / 2;
            float v = FViewMin[a];
            // Pixel rows grow downwards, so the last k is the bottom edge, where the lowest value
            // v belongs. Both advance together, one label per pass.
            for (int k = static_cast<int>(FStepCount[a]); k >= 0; --k) {
                const int y = Rnd(h * k / FStepCount[a] + T);
                DrawLabel(canvas, xOf(v), y - half, &v, FStep[a], a);
            }
        } else {
            FLabelHeight = canvas.TextHeight("M");
            const int half = place.halfHeight >= 0 ? place.halfHeight : FLabelHeight / 2;
            float v = FFirstLabel[a];
            const double py = pyOf(a), oy = oyOf(a);
            // FLabelCount counts gaps, so the inclusive end draws one label more: a count of 3
            // gives 10, 20, 30 and 40.
            for (int k = 0; k <= static_cast<int>(FLabelCount[a]); ++k) {
                const int y = Rnd(B - k * py) - Trunc(oy);
                DrawLabel(canvas, xOf(v), y - half, &v, FStep[a], a);
            }
        }
    };
    if (leftDrawn)
        yLabels(p, true);
    if (rightDrawn)
        yLabels(q, false);
    if (lowest) {
        const bool snap = FSnapToScale;
        // A snapped view starts labelling at its edge, any other at the first whole step inside
        // it.
        float v = snap ? FViewMin[0] : FFirstLabel[0];
        const int count = static_cast<int>(snap ? FStepCount[0] : FLabelCount[0]);
        for (int k = 0; k <= count; ++k) {
            const int x = snap ? Rnd(w * k / FStepCount[0] + L) : Rnd(k * PX + L) + Trunc(OX);
            DrawLabel(canvas, x - canvas.TextWidth(Lbl2Str(v, FStep[0])) / 2, place.xLabelY, &v, FStep[0], 0);
        }
    }
}
