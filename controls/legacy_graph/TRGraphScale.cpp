// Requested and displayed ranges, the zoom history and pointer mapping.
#include "controls/legacy_graph/TRGraph.h"

#include <cmath>
#include <limits>

#include <QGuiApplication>
#include <QScreen>

using trgraph::TRunData;

namespace {
// Keeps two sets of axis limits, the requested FRangeMin and FRangeMax and the displayed FViewMin
// and FViewMax; index 0 is the horizontal axis, and graph g has axis 2g+1 on its left and 2g+2 on
// its right. ResetScale derives both sets from the channel data, while manScale sets one axis.
// Both end in UpdateZoom, which records the displayed limits as a level that Unzoom and Rezoom
// step through. The pointer methods turn pixels into a graph, an axis or a value through FPlotRect
// and the displayed limits, so those must be current.
constexpr float kInf = std::numeric_limits<float>::infinity();
}

void TTRGraph::ResetScale()
{
    // Reversed infinities let the first channel value replace them; an axis that no channel uses
    // stays infinite and becomes 0 to 100 further down.
    FViewMax.fill(-kInf);
    FViewMin.fill(kInf);
    for (int r = 0; r < FData->NumRuns; ++r) {
        TRunData *run = FData->Run(r);
        if (!run)
            continue;
        for (int j = 0; j < run->ChannelTotal(); ++j) {
            trgraph::TChannel *c = run->Channels[j].get();
            if (!c)
                continue;
            c->XOffset = c->YOffset = 0;
            c->DispMaxY = c->MaxY;
            c->DispMinY = c->MinY;
            c->DispMaxX = c->MaxX;
            c->DispMinX = c->MinX;
            // A channel with another axis number has its offsets and limits reset but does not
            // widen the horizontal range either.
            if (c->Axis >= 1 && c->Axis <= 6) {
                FViewMax[c->Axis] = std::max(FViewMax[c->Axis], c->MaxY);
                FViewMin[c->Axis] = std::min(FViewMin[c->Axis], c->MinY);
                FViewMax[0] = std::max(FViewMax[0], c->MaxX);
                FViewMin[0] = std::min(FViewMin[0], c->MinX);
            }
        }
    }
    for (int i = 0; i < kAxes; ++i) {
        if (!std::isfinite(FViewMax[i]))
            FViewMax[i] = 100;
        if (!std::isfinite(FViewMin[i]))
            FViewMin[i] = 0;
    }
    for (int i = 1; i <= 6; ++i)
        if (!FData->FixedRange[i - 1] && !FShowNegative)
            FViewMin[i] = std::max(FViewMin[i], 0.0f);
    // The request is copied before the margin is added, so only the displayed range is widened.
    // With FBuffer 5 and data from 0 to 200, d is 200 and the view runs from about -10 to 210.
    FRangeMin = FViewMin;
    FRangeMax = FViewMax;
    const float d = FViewMax[0] - FViewMin[0];
    FViewMax[0] += FBuffer * 0.01f * d;
    FViewMin[0] -= FBuffer * 0.01f * d;
    UpdateZoom();
}

void TTRGraph::UpdateZoom()
{
    const int last = std::min(2 * FNumGraphs, kAxes - 1);
    for (int i = 0; i <= last; ++i) {
        // One differing axis is enough to store a level, which then holds the limits of all axes.
        // Level 0 is not compared: a call there stores a level at once.
        if (FZoomLevel < 1 || FViewMin[i] != FZoomMin[FZoomLevel][i] || FViewMax[i] != FZoomMax[FZoomLevel][i]) {
            ++FZoomLevel;
            if (FZoomLevel >= kZoomLevels) {
                // A full history loses its oldest level, as the others move down one place.
                for (int l = 1; l < kZoomLevels; ++l) {
                    FZoomMax[l - 1] = FZoomMax[l];
                    FZoomMin[l - 1] = FZoomMin[l];
                }
                FZoomLevel = kZoomLevels - 1;
            }
            // The new level becomes the top, so levels undone before it are out of Rezoom's reach.
            FZoomTop = FZoomLevel;
            FZoomMax[FZoomLevel] = FViewMax;
            FZoomMin[FZoomLevel] = FViewMin;
            return;
        }
    }
}

void TTRGraph::Unzoom()
{
    if (FZoomLevel <= 0)
        return;
    --FZoomLevel;
    SetAutoScaling(false);
    // FZoomTop is left alone, which is what lets Rezoom come back to the level just left.
    FRangeMin = FZoomMin[FZoomLevel];
    FRangeMax = FZoomMax[FZoomLevel];
    DrawGraph();
}

void TTRGraph::Rezoom()
{
    if (FZoomLevel >= FZoomTop)
        return;
    ++FZoomLevel;
    SetAutoScaling(false);
    FRangeMin = FZoomMin[FZoomLevel];
    FRangeMax = FZoomMax[FZoomLevel];
    DrawGraph();
}

void TTRGraph::manScale(int axis, float min, float max)
{
    if (axis < 0 || axis >= kAxes)
        return;
    FRangeMin[axis] = min;
    FRangeMax[axis] = max;
    // Under auto scaling only the request changes, and the displayed limits, which UpdateZoom
    // compares, stay as they are.
    if (!FAutoScaling) {
        FViewMin[axis] = min;
        FViewMax[axis] = max;
    }
    UpdateZoom();
}

float TTRGraph::Position(int axis, int pixel) const
{
    if (axis == 0) {
        const TRect &r = FPlotRect[FHoverGraph >= 0 && FHoverGraph < 3 ? FHoverGraph : 0];
        if (r.Right == r.Left)
            return FViewMin[0];
        return FViewMin[0] + static_cast<float>(pixel - r.Left) / (r.Right - r.Left) * (FViewMax[0] - FViewMin[0]);
    }
    if (axis < 1 || axis > 6)
        return 0;
    const TRect &r = FPlotRect[(axis - 1) / 2];
    if (r.Bottom == r.Top)
        return FViewMin[axis];
    // Rows grow downwards, so the distance is taken from Bottom: with Top 100, Bottom 300 and
    // limits 0 to 80, pixel 250 gives 50 / 200 * 80 = 20. A pixel outside the rectangle
    // extrapolates.
    return FViewMin[axis] + static_cast<float>(r.Bottom - pixel) / (r.Bottom - r.Top) * (FViewMax[axis] - FViewMin[axis]);
}

float TTRGraph::fullScreenPosition(int axis, int pixel) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    if (axis == 0)
        return FViewMin[0] + static_cast<float>(pixel - r.left()) / std::max(1, r.width()) * (FViewMax[0] - FViewMin[0]);
    if (axis >= 1 && axis <= 6)
        return FViewMin[axis] +
               static_cast<float>(r.top() + r.height() - pixel) / std::max(1, r.height()) * (FViewMax[axis] - FViewMin[axis]);
    return 0;
}

bool TTRGraph::InRect(const TRect &rect, int x, int y)
{
    return rect.Left <= x && x <= rect.Right && rect.Top <= y && y <= rect.Bottom;
}

int TTRGraph::GetInBox(int x, int y) const
{
    for (int g = 0; g < FNumGraphs; ++g)
        if (InRect(FPlotRect[g], x, y))
            return g;
    return -1;
}

int TTRGraph::getMouseAxisOnly(int x, int y) const
{
    // Without a graph there is no axis to be over.
    if (FNumGraphs < 1)
        return -1;
    const TRect &b = FPlotRect[FNumGraphs - 1];
    // The comparisons are strict, unlike InRect's, so a pointer exactly on a plot's edge is over
    // no axis.
    if (b.Bottom < y && y < FAxisZone.Bottom && b.Left < x && x < b.Right)
        return 0;
    for (int g = 0; g < FNumGraphs; ++g) {
        const TRect &p = FPlotRect[g];
        if (p.Top < y && y < p.Bottom) {
            if (FAxisZone.Left < x && x < p.Left)
                return 2 * g + 1;
            if (p.Right < x && x < FAxisZone.Right)
                return 2 * g + 2;
        }
    }
    return -1;
}

bool TTRGraph::GetMouseAxis(int x, int y, float &value, int &axis) const
{
    axis = getMouseAxisOnly(x, y);
    // On failure axis is -1 and value keeps what the caller had in it.
    if (axis < 0)
        return false;
    value = axis == 0 ? Position(0, x) : Position(axis, y);
    return true;
}

double TTRGraph::RoundNumber(double x, double step)
{
    if (step == 0)
        return x;
    const double q = x / step;
    const double base = std::floor(q) * step;
    return step * 0.5 >= q - std::floor(q) ? base : base + step;
}
