// Geometry and axis arithmetic of the graph control: pane and button
// rectangles, margins, automatic ranges, minimum zoom, locked axes, tick
// steps with their label formats, and the value/pixel transforms.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Stands for "no data yet": minima start at this value and maxima at its negative, so the first
// real value replaces both.
constexpr double kLargest = DBL_MAX;

// Drops the fraction and saturates at the int limits, because casting an out-of-range double is
// undefined. NaN fails both comparisons and gives the smallest int.
int Trunc(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A range too narrow to draw becomes 0.005 wide around its midpoint; a range
// that is not finite becomes 0..100.
void MinimumZoom(double &min, double &max)
{
    // The difference is tested too: -1e308 and 1e308 are finite, but their distance overflows.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min)) {
        min = 0;
        max = 100;
        return;
    }
    if (max - min >= 0.005)
        return;
    // 5.000 to 5.001 becomes 4.998 to 5.003. A reversed range also ends up here and is rebuilt
    // around its midpoint.
    const double m = (max + min) / 2;
    min = m - 0.0025;
    max = m + 0.0025;
    // Far from zero 0.0025 can be below the resolution of a double: widen to
    // the smallest range the numbers can hold, so the scale stays finite.
    if (!(max > min)) {
        // Around 1e16 neighbouring doubles are 2 apart and 0.0025 vanishes; the half width becomes
        // 10000 there.
        const double half = std::max(std::abs(m) * 1e-12, 0.0025);
        min = m - half;
        max = m + half;
    }
}

} // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int TAdvancedGraph::RoundToNearest(double x)
{
    return x > 0 ? Trunc(x + 0.5) : Trunc(x - 0.5);
}

// Label widths depend on the current axis limits and formats, while CalcAllAxesStep needs the
// insets and pane sizes that follow from this method. A change on one side reaches the other when
// that side runs again.
void TAdvancedGraph::MeasureMargins()
{
    TCanvas &c = Buffer.Canvas();
    c.Font = AxisLabelsFont;
    int w = 0;
    // Pane p owns axes 2p and 2p + 1, so this covers the axes of the first NumGraphs panes.
    for (int a = 0; a < 2 * NumGraphs; ++a) {
        w = std::max(w, c.TextWidth(FormatLabel(YFormat[a], YMax[a])));
        w = std::max(w, c.TextWidth(FormatLabel(YFormat[a], YMin[a])));
    }
    // The widest label sets the inset on both sides, which lines up the plot areas of all panes.
    PlotInsetLeft = PlotInsetRight = w + 20;
    PlotInsetX = PlotInsetLeft + PlotInsetRight;
    c.Font = AxisButtonsFont;
    const int h = c.TextHeight("007");
    MarginLeft = h + 20;
    MarginRight = h + 22;
    c.Font = MainTitleFont;
    int top = c.TextHeight("O");
    c.Font = TopTitleFont;
    top += c.TextHeight("O");
    MarginTop = top + 10;
    c.Font = BottomTitleFont;
    MarginBottom = c.TextHeight("O") + h + 22;
}

// Each pane starts where the previous one ends, so there are no gaps. With 300 pixels available, a
// top margin of 40 and shares 0.5, 0.3 and 0.2, the bottoms fall at 190, 280 and 340.
void TAdvancedGraph::CalcGraphRects()
{
    const int avail = height() - (MarginTop + MarginBottom);
    const int right = width() - MarginRight;
    const double shares[kPaneCount] = {Graph1Percent, Graph2Percent, Graph3Percent};
    int top = MarginTop;
    for (int p = 0; p < kPaneCount; ++p) {
        const int bottom = Trunc(top + avail * shares[p]);
        PaneRect[p] = Rect(MarginLeft, top, right, bottom);
        top = bottom;
    }
}

// Needs current pane rectangles and insets, so it has to follow CalcGraphRects and MeasureMargins.
void TAdvancedGraph::CalcButtonRects()
{
    TCanvas &c = Buffer.Canvas();
    c.Font = AxisButtonsFont;
    const int h = c.TextHeight("007");
    const int w = width();
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &pane = PaneRect[p];
        YButtonRect[2 * p] = Rect(10, pane.Top + PlotInsetTop, h + 10, pane.Bottom - PlotInsetBottom);
        YButtonRect[2 * p + 1] = Rect(w - (h + 10), pane.Top + PlotInsetTop, w - 10, pane.Bottom - PlotInsetBottom);
    }
    XButtonRect = Rect(PaneRect[0].Left + PlotInsetLeft, PaneRect[2].Bottom + 15, PaneRect[0].Right - PlotInsetRight,
                       PaneRect[2].Bottom + h + 15);
}

// The pane number is one-based: pane 2 sets axes 2 and 3. With any other number only the X scale
// is set. An empty range gets scale 0, which GetValsFromPoint tests before it divides.
void TAdvancedGraph::CalcAxisScales(const TRect &rect, int pane)
{
    const double xr = XMax - XMin;
    XScale = xr == 0 ? 0 : (rect.Width() - PlotInsetX) / xr;
    if (pane < 1 || pane > kPaneCount)
        return;
    for (int a = 2 * pane - 2; a <= 2 * pane - 1; ++a) {
        const double yr = YMax[a] - YMin[a];
        YScale[a] = yr == 0 ? 0 : (rect.Height() - PlotInsetY) / yr;
    }
}

// Only ever widens the limits, so they must be reset first, as AutoScaleAxes does; otherwise the
// old range stays included.
void TAdvancedGraph::CalcAxesMinMax()
{
    for (const TLineData *l : ShownLines) {
        if (std::as_const(*l).GetPointData().empty() || !l->HasExtremes())
            continue;
        XMin = std::min(XMin, l->GetXMin());
        XMax = std::max(XMax, l->GetXMax());
    }
    // A single value 5 becomes 4.5 to 5.5. Limits that no line touched differ in sign and pass
    // through unchanged.
    if (XMin == XMax) {
        XMin -= 0.5;
        XMax += 0.5;
    }
    for (int a = 0; a < kAxisCount; ++a) {
        for (const TLineData *l : ShownLines) {
            if (l->YAxis != a || std::as_const(*l).GetPointData().empty() || !l->HasExtremes())
                continue;
            YMin[a] = std::min(YMin[a], l->GetYMin());
            YMax[a] = std::max(YMax[a], l->GetYMax());
        }
        if (YMin[a] == YMax[a]) {
            YMin[a] -= 0.5;
            YMax[a] += 0.5;
        }
    }
}

// Axis -1 means X, and other values outside the Y axes are ignored.
void TAdvancedGraph::CalcAutoMinMax(int axis)
{
    if (axis != -1 && (axis < 0 || axis >= kAxisCount))
        return;
    double &min = axis < 0 ? XMin : YMin[axis];
    double &max = axis < 0 ? XMax : YMax[axis];
    // An axis without data still holds its start values, whose difference would overflow.
    if (min < kLargest && max > -kLargest) {
        // The margin is taken before either end moves, so both grow equally: 0 to 10 becomes -1.5
        // to 11.5.
        const double margin = (max - min) * 0.15;
        max += margin;
        min -= margin;
    }
}

void TAdvancedGraph::AutoScaleAxes()
{
    ClearZoomLevels();
    XMin = kLargest;
    XMax = -kLargest;
    YMin.fill(kLargest);
    YMax.fill(-kLargest);
    CalcAxesMinMax();
    for (int axis = -1; axis < kAxisCount; ++axis) {
        CalcAutoMinMax(axis);
        double &min = axis < 0 ? XMin : YMin[axis];
        double &max = axis < 0 ? XMax : YMax[axis];
        // An axis without data still holds the exact start values and falls back to 0 to 100.
        if (min == kLargest)
            min = 0;
        if (max == -kLargest)
            max = 100;
    }
    LayOutAndInvalidate();
}

void TAdvancedGraph::CheckMinimumZoom()
{
    MinimumZoom(XMin, XMax);
    for (int a = 0; a < kAxisCount; ++a)
        MinimumZoom(YMin[a], YMax[a]);
}

bool TAdvancedGraph::AxisHasLine(int axis) const
{
    return std::any_of(ShownLines.begin(), ShownLines.end(), [&](const TLineData *l) { return l->YAxis == axis; });
}

// Gives the two axes of a pane one common range. With lines on both it is the union: 0 to 10 and 5
// to 20 become 0 to 20. With lines on one, the other copies it.
void TAdvancedGraph::MatchAxesMinMax()
{
    for (int p = 0; p < kPaneCount; ++p) {
        const int a = 2 * p, b = 2 * p + 1;
        const bool ha = AxisHasLine(a), hb = AxisHasLine(b);
        if (ha && hb) {
            YMin[a] = YMin[b] = std::min(YMin[a], YMin[b]);
            YMax[a] = YMax[b] = std::max(YMax[a], YMax[b]);
        } else if (ha) {
            YMin[b] = YMin[a];
            YMax[b] = YMax[a];
        } else if (hb) {
            YMin[a] = YMin[b];
            YMax[a] = YMax[b];
        } else {
            YMin[a] = YMin[b] = 0;
            YMax[a] = YMax[b] = 100;
        }
    }
}

// Aims at one tick per 75 pixels and rounds the raw step to a neat number: a range of 100 over 600
// pixels allows 8 ticks, a raw step of 12.5 and a result of 10. -1 means no ticks.
double TAdvancedGraph::CalcStep(double min, double max, int pixels)
{
    const double ticks = pixels * 0.013333333333333334;
    if (ticks <= 0)
        return -1;
    double raw = (max - min) / ticks;
    if (raw == 0)
        return 0.2;
    // A range that is not finite has no ticks (the layout resets such ranges first).
    if (!std::isfinite(raw) || raw < 0)
        return -1;
    // This middle range returns whole steps and has 2 where the scaled path below has 2.5.
    if (raw >= 0.75 && raw < 75) {
        if (raw < 1.5)
            return 1;
        if (raw < 3.25)
            return 2;
        if (raw < 7.5)
            return 5;
        if (raw < 17.5)
            return 10;
        if (raw < 37.5)
            return 25;
        return 50;
    }
    int k = 0;
    // Brings the raw step into the table's range and remembers the power of ten: 0.125 becomes
    // 1.25 with k = -1, and the step is 0.1.
    while (raw < 0.75) {
        raw *= 10;
        --k;
    }
    while (raw > 75) {
        raw *= 0.1;
        ++k;
    }
    const double p = std::pow(10.0, k);
    if (raw < 1.5)
        return p;
    if (raw < 3.25)
        return 2.5 * p;
    if (raw < 7.5)
        return 5 * p;
    if (raw < 17.5)
        return 10 * p;
    if (raw < 37.5)
        return 25 * p;
    if (raw < 75)
        return 50 * p;
    return 100 * p; // exactly 75 after scaling: the next decade
}

// Uses as many decimals as the step's own text has, so 0.25 gives "%1.2f". Text without a point,
// such as that of the -1 from CalcStep, selects the exponent form.
std::string TAdvancedGraph::StepFormat(double step)
{
    if (step >= 1)
        return "%1.0f";
    const std::string text = FloatToStr(step);
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return "%e";
    return "%1." + std::to_string(text.size() - dot - 1) + "f";
}

// The format is checked character by character before snprintf sees it, because a wrong conversion
// would read an argument of the wrong type.
std::string TAdvancedGraph::FormatLabel(const std::string &format, double value)
{
    if (value == 0)
        value = 0.0; // positive zero
    // Only the formats StepFormat makes are used; anything else prints in the general form.
    const bool known = format == "%e" || (format.size() >= 5 && format.compare(0, 3, "%1.") == 0 &&
                                          format.back() == 'f' &&
                                          std::all_of(format.begin() + 3, format.end() - 1, ::isdigit));
    // The largest double printed without decimals has 309 digits, which still fits.
    char buf[512];
    if (known)
        std::snprintf(buf, sizeof buf, format.c_str(), value);
    else
        std::snprintf(buf, sizeof buf, "%g", value);
    std::string s = buf;
    // A tiny negative value rounded to zero would read "-0".
    if (!s.empty() && s[0] == '-' && s.find_first_of("123456789") == std::string::npos)
        s.erase(0, 1);
    return s;
}

void TAdvancedGraph::CalcAllAxesStep()
{
    // All panes have the same width, so the first one serves for the shared X axis.
    XStep = CalcStep(XMin, XMax, PaneRect[0].Width() - PlotInsetX);
    XFormat = StepFormat(XStep);
    for (int a = 0; a < kAxisCount; ++a) {
        const TRect &pane = PaneRect[a / 2];
        YStep[a] = CalcStep(YMin[a], YMax[a], pane.Height() - PlotInsetY);
        YFormat[a] = StepFormat(YStep[a]);
    }
}

int TAdvancedGraph::WorldToPixel(double a, double scale, double b)
{
    // Both terms are added before the single truncation: 0.6 + 0.6 gives 1, where truncating each
    // would give 0.
    return Trunc(a * scale + b * scale);
}

// Scales points without subtracting an origin. Both arrays need room for count entries; those
// beyond the last point are left untouched.
void TAdvancedGraph::ConvertDataToPoints(const PointList &points, int *xs, int *ys, int count, double xScale,
                                         double yScale)
{
    auto convert = [](float v, double scale) {
        if (!std::isfinite(v))
            return kGap;
        const double d = v * scale;
        if (!(d > -2147483648.0 && d < 2147483647.0))
            return kGap;
        return static_cast<int>(d);
    };
    int i = 0;
    for (auto it = points.begin(); it != points.end() && i < count; ++it, ++i) {
        int x = convert(it->X, xScale), y = convert(it->Y, yScale);
        // One unusable coordinate turns the whole point into a gap, so no half-valid position is
        // left.
        if (x == kGap || y == kGap)
            x = y = kGap;
        xs[i] = x;
        ys[i] = y;
    }
}

// Returns the one-based pane whose plot area holds the point, or -1. The edges themselves count as
// outside.
int TAdvancedGraph::FindCurrentGraph(int x, int y) const
{
    auto inside = [&](int p) {
        const TRect &r = PaneRect[p];
        return x > r.Left + PlotInsetLeft && x < r.Right - PlotInsetRight && y > r.Top + PlotInsetTop &&
               y < r.Bottom - PlotInsetBottom;
    };
    if (y < PaneRect[0].Bottom)
        return inside(0) ? 1 : -1;
    if (y < PaneRect[1].Bottom)
        return inside(1) ? 2 : -1;
    if (y < PaneRect[2].Bottom && inside(2))
        return 3;
    return -1;
}

// Moves the origin to the lower left corner of the pane's plot area and turns Y upwards, the form
// GetValsFromPoint takes. An invalid pane leaves the point unchanged.
void TAdvancedGraph::FormToGraphPoint(QPoint *point, int pane) const
{
    if (!point || pane < 1 || pane > kPaneCount)
        return;
    point->setX(point->x() - (MarginLeft + PlotInsetLeft));
    point->setY(PaneRect[pane - 1].Bottom - PlotInsetBottom - point->y());
}

std::array<double, 2> TAdvancedGraph::GetValsFromPoint(const QPoint &point, int axis) const
{
    const int a = std::clamp(axis, 0, kAxisCount - 1);
    // With a scale of 2 pixels per unit and a minimum of 10, pixel 100 gives 60. A zero scale
    // yields the axis minimum instead of dividing.
    const double x = XScale == 0 ? XMin : point.x() / XScale + XMin;
    const double y = YScale[a] == 0 ? YMin[a] : point.y() / YScale[a] + YMin[a];
    return {x, y};
}
