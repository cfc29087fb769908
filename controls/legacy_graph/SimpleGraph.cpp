/*
 * Holds sets of X and Y samples, groups them on Y axes shared by name, and keeps the ranges needed
 * to plot them. AddData copies the samples, finds or makes the axis, then refreshes the list of
 * graphed axes, the axis bounds and the common X range before painting. Sets refer to axes by
 * index, so removing a set only lowers the axis's UseCount and leaves the axis in place; ClearData
 * drops both together. Infinity stands for "no value" in bounds and in results.
 */
#include "controls/legacy_graph/SimpleGraph.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The class library's single-precision SameValue tolerance.
bool SameValue(float a, float b)
{
    // The tolerance is relative for large values and at least 0.0001: 50000 and 50003 count as
    // equal (tolerance 5), 1 and 1.001 do not.
    const float tol = std::max(0.0001f, 0.0001f * std::min(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= tol;
}

} // namespace

// A negative count makes an empty set, so PointCount agrees with the array sizes.
TGraphPoints::TGraphPoints(int count)
    : XData(static_cast<size_t>(std::max(count, 0))), YData(static_cast<size_t>(std::max(count, 0))),
      PointCount(std::max(count, 0))
{
}

TSimpleGraph::TSimpleGraph(QWidget *owner) : QWidget(owner), FAxisFont(std::make_unique<TFont>())
{
    resize(250, 200);
    setMouseTracking(true); // the pointer is tracked without a button held
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetDataBorder(10);
}

TSimpleGraph::~TSimpleGraph()
{
    FLockUpdate = true; // nothing is painted while the graph goes
    ClearData();
}

bool TSimpleGraph::ValidFloat(float v) { return std::isfinite(v); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Values beyond int are held at its
// limits, and NaN gives 0.
int TSimpleGraph::Round(double v)
{
    if (!std::isfinite(v))
        return v > 0 ? INT_MAX : (v < 0 ? INT_MIN : 0);
    const double r = v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    return static_cast<int>(std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

YAXIS *TSimpleGraph::GetAxis(int i) const
{
    return i >= 0 && i < AxisCount() ? Axes[static_cast<size_t>(i)].get() : nullptr;
}

int TSimpleGraph::AddData(const float *x, const float *y, int count, TColor color, int lineWidth,
                          const std::string &axisName, void *userData)
{
    // Infinite bounds mean the axis range is taken from the samples.
    return AddData(x, y, count, color, lineWidth, axisName, userData, kInf, kInf);
}

int TSimpleGraph::AddData(const float *x, const float *y, int count, TColor color, int lineWidth,
                          const std::string &axisName, void *userData, float fixedMax, float fixedMin)
{
    // Ids are never given twice, so RemoveData(id) removes the one set it was given for.
    if (NextSetID >= INT_MAX - 1)
        return INT_MAX;
    auto set = std::make_unique<TGraphPoints>(count);
    if (x && y)
        for (int i = 0; i < set->PointCount; ++i) {
            set->XData[static_cast<size_t>(i)] = x[i];
            set->YData[static_cast<size_t>(i)] = y[i];
        }
    set->LineColor = color;
    // Bounds given the wrong way round still make an upright axis.
    set->BoundMax = std::isnan(fixedMin) ? fixedMax : std::max(fixedMax, fixedMin);
    set->BoundMin = std::isnan(fixedMax) ? fixedMin : std::min(fixedMax, fixedMin);
    set->UserData = userData;
    set->SetID = NextSetID++;
    set->LineWidth = lineWidth;
    set->AxisIndex = static_cast<int16_t>(GetYAxis(axisName, color));
    // Both are read before the move below, which leaves set empty.
    const int id = set->SetID;
    const int axis = set->AxisIndex;
    DataSets.push_back(std::move(set));
    UpdateGraphedIndexes();
    // GetYAxis has already computed bounds, but before this set was in the list, so they are
    // computed again with its samples.
    SetAxisBounds(axis);
    SetScale();
    Paint();
    return id;
}

// Counts one more user of the axis. An axis already there keeps its first colour and its order,
// even if its count had fallen to zero in the meantime.
int TSimpleGraph::GetYAxis(const std::string &name, TColor color)
{
    int index = -1;
    for (int i = 0; i < AxisCount(); ++i)
        if (Axes[static_cast<size_t>(i)]->AxisName == name) {
            ++Axes[static_cast<size_t>(i)]->UseCount;
            index = i;
            break;
        }
    if (index < 0) {
        auto axis = std::make_unique<YAXIS>();
        index = AxisCount();
        axis->UseCount = 1;
        axis->Order = index;
        axis->AxisColor = color;
        axis->AxisName = name;
        Axes.push_back(std::move(axis));
    }
    SetAxisBounds(index);
    return index;
}

void TSimpleGraph::SetAxisBounds(int i)
{
    YAXIS *axis = GetAxis(i);
    if (!axis)
        return;
    float mx = -kInf, mn = kInf;
    for (const auto &set : DataSets) {
        if (set->AxisIndex != i)
            continue;
        // Two finite bounds stand in for the set's samples, which are then not scanned; with just
        // one finite bound the samples are used.
        if (ValidFloat(set->BoundMax) && ValidFloat(set->BoundMin)) {
            mx = set->BoundMax;
            mn = set->BoundMin;
            continue;
        }
        for (float v : set->YData)
            if (ValidFloat(v)) {
                mx = std::max(mx, v);
                mn = std::min(mn, v);
            }
    }
    // Flat data would give an axis without height, so samples that are all 5 get the range 4 to 6.
    if (SameValue(mx, mn)) {
        mx += 1;
        mn -= 1;
    }
    // The displayed range is reset too, so adding or removing a set on this axis discards a
    // display range set apart from the data.
    axis->DataMin = axis->DispMin = mn;
    axis->DataMax = axis->DispMax = mx;
}

void TSimpleGraph::UpdateGraphedIndexes()
{
    GraphedAxes.clear();
    for (int i = 0; i < AxisCount(); ++i)
        if (Axes[static_cast<size_t>(i)]->UseCount > 0)
            GraphedAxes.emplace_back(i, Axes[static_cast<size_t>(i)]->Order);
    // Equal orders fall back to the axis index, which keeps the sequence the same from one call to
    // the next.
    std::sort(GraphedAxes.begin(), GraphedAxes.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
}

void TSimpleGraph::SetScale()
{
    float mn = kInf, mx = -kInf;
    for (const auto &set : DataSets)
        for (float v : set->XData)
            if (ValidFloat(v)) {
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
    // The border is added on both sides: X from 0 to 50 with a fraction of 0.1 gives -5 to 55.
    // Without valid X values the limits are not finite and become 0 and 100.
    const float m = (mx - mn) * BorderFraction;
    XMax = mx + m;
    XMin = mn - m;
    if (!ValidFloat(XMin))
        XMin = 0;
    if (!ValidFloat(XMax))
        XMax = 100;
}

void TSimpleGraph::DeleteGraphPoint(int i)
{
    if (i < 0 || i >= DataSetCount())
        return;
    // Read before the erase, as the axis bounds are needed once the set is gone.
    const int axisIndex = DataSets[static_cast<size_t>(i)]->AxisIndex;
    if (YAXIS *axis = GetAxis(axisIndex))
        --axis->UseCount;
    DataSets.erase(DataSets.begin() + i);
    // The tracked point must not point into another set, or past the end.
    if (HotSet == i) {
        HotSet = HotPoint = -1;
        Dragging = false;
    } else if (HotSet > i) {
        --HotSet;
    }
    UpdateGraphedIndexes();
    SetAxisBounds(axisIndex);
}

// NextSetID is left as it is, so an old id cannot match a set added later.
void TSimpleGraph::ClearData()
{
    DataSets.clear();
    Axes.clear();
    GraphedAxes.clear();
    HotSet = HotPoint = -1;
    Dragging = false;
    Paint();
}

void TSimpleGraph::RemoveData(int setId)
{
    // Runs backwards because deleting a set moves the later ones down by one.
    for (int i = DataSetCount() - 1; i >= 0; --i)
        if (DataSets[static_cast<size_t>(i)]->SetID == setId)
            DeleteGraphPoint(i);
    Paint();
}

void TSimpleGraph::RemoveData(void *userData)
{
    // Several sets may carry the same pointer, and all of them go; null matches each set added
    // without one.
    for (int i = DataSetCount() - 1; i >= 0; --i)
        if (DataSets[static_cast<size_t>(i)]->UserData == userData)
            DeleteGraphPoint(i);
    Paint();
}

TGraphPoints *TSimpleGraph::GetPointsByIndex(int index) const
{
    return index >= 0 && index < DataSetCount() ? DataSets[static_cast<size_t>(index)].get() : nullptr;
}

// Interpolates linearly and expects X in ascending order. With samples (0, 10) and (10, 30), x = 4
// gives 10 + 20 * 4 / 10 = 18. Before the first sample, after the last, or next to an invalid one,
// the result is infinity.
float TSimpleGraph::GetValueAtX(float x, int index) const
{
    const TGraphPoints *set = GetPointsByIndex(index);
    if (!set || set->PointCount == 0)
        return kInf;
    int k = 0;
    while (k < set->PointCount) {
        const float xk = set->XData[static_cast<size_t>(k)];
        // The first sample stops the search only if it lies beyond x. An x equal to it goes on to
        // the next sample, so there is a pair to interpolate between.
        if (k == 0 ? xk > x : xk >= x)
            break;
        ++k;
    }
    if (k <= 0 || k >= set->PointCount)
        return kInf;
    const float x0 = set->XData[static_cast<size_t>(k - 1)], x1 = set->XData[static_cast<size_t>(k)];
    const float y0 = set->YData[static_cast<size_t>(k - 1)], y1 = set->YData[static_cast<size_t>(k)];
    if (!ValidFloat(x0) || !ValidFloat(x1) || !ValidFloat(y0) || !ValidFloat(y1))
        return kInf;
    if (x1 == x0) // no span to interpolate over: the later sample
        return y1;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// --- properties ---

void TSimpleGraph::SetDataBorder(int percent)
{
    percent = std::clamp(percent, 0, 40);
    // The fraction is compared as well, so a border whose fraction does not match yet is still
    // applied.
    if (percent == FDataBorder && BorderFraction == percent / 100.0f)
        return;
    FDataBorder = percent;
    BorderFraction = percent / 100.0f;
    SetScale();
    Refresh();
}

void TSimpleGraph::SetRadius(int v)
{
    if (v == FRadius)
        return;
    FRadius = v;
    Refresh();
}

void TSimpleGraph::SetColorFace(TColor c)
{
    if (c != FColorFace) {
        FColorFace = c;
        Paint();
    }
}

void TSimpleGraph::SetColorGrad(TColor c)
{
    if (c != FColorGrad) {
        FColorGrad = c;
        Paint();
    }
}

void TSimpleGraph::SetColorDark(TColor c)
{
    if (c != FColorDark) {
        FColorDark = c;
        Paint();
    }
}

void TSimpleGraph::SetColorLight(TColor c)
{
    if (c != FColorLight) {
        FColorLight = c;
        Paint();
    }
}

void TSimpleGraph::SetAxisFont(const TFont &font)
{
    if (!FAxisFont)
        FAxisFont = std::make_unique<TFont>();
    FAxisFont->Assign(font);
    Refresh();
}

void TSimpleGraph::SetTitle(const std::string &t)
{
    if (t == FTitle)
        return;
    FTitle = t;
    Refresh();
}

void TSimpleGraph::SetXAxisName(const std::string &t)
{
    if (t == FXAxisName)
        return;
    FXAxisName = t;
    Refresh();
}

void TSimpleGraph::SetTrackData(bool v)
{
    if (v == FTrackData)
        return;
    FTrackData = v;
    // The last hit belongs to the old tracking state, so it is dropped whether tracking goes on or
    // off.
    HitInfo.reset();
    HitChannel = -1;
    Refresh();
}

void TSimpleGraph::SetLockUpdate(bool v)
{
    FLockUpdate = v;
    // Unlocking paints once, so changes made under the lock become visible.
    if (!v)
        Paint();
}
