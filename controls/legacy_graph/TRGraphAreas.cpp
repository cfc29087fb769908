// Gear selection and areas under the curves of the run graph.

#include <algorithm>
#include <cmath>

#include "controls/legacy_graph/GearCheck.h"
#include "controls/legacy_graph/TRGraph.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
// Applies the gears a user picks to the run data, and measures and paints the area under each
// curve between two X positions. GetAreaUnderCurve arms the selection by clearing FAreaStart and
// FAreaEnd, and CalcAreaUnderCurve then totals each channel's current segment through CalcArea and
// AddArea. DrawAreas sorts by the AreaHeight those totals leave behind, so it must run after them.
// The totals and the polygons both use FViewMin and FPixelsPerUnit, so the axes need to have been
// laid out and drawn first.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }
bool Valid(float v) { return std::isfinite(v); }
} // namespace

void TTRGraph::GetRpmGears()
{
    // The dialog is worth showing only if some slot's channel has more than one segment; the
    // search stops after the first run that has one.
    bool gears = false;
    for (int r = 0; r < std::min(FRunCount, FData->NumRuns) && !gears; ++r)
        if (const TRunData *run = FData->Run(r))
            for (int s = 0; s < 6; ++s)
                if (run->Slots[s] && run->Slots[s]->Segments && run->Slots[s]->Segments->SegmentCount > 1)
                    gears = true;
    if (gears) {
        TGearCheck check;
        for (int r = 0; r < FData->NumRuns; ++r)
            check.RunList.push_back(FData->Run(r));
        // Every run goes into RunList, null ones too, so that index k in check.Gears still means
        // run k of FData.
        check.RunCount = FData->NumRuns;
        check.Strings.clear();
        for (int i = 23; i <= 27; ++i)
            check.Strings.push_back(GetGraphString(i));
        ReInit();
        // A runner that has been set replaces the built-in dialog; a false result from either
        // leaves the segments as they were.
        const bool ok = GearDialogRunner ? GearDialogRunner(check) : check.Execute();
        if (ok)
            for (int k = 0; k < static_cast<int>(check.Gears.size()); ++k) {
                TRunData *run = FData->Run(k);
                if (!run)
                    continue;
                for (int l = 0; l < static_cast<int>(check.Gears[k].size()) &&
                                l < static_cast<int>(run->XChannels.size());
                     ++l) {
                    TChannel *x = run->XChannels[l];
                    const int chosen = check.Gears[k][l];
                    // A drum whose group had nothing chosen keeps the segment it shows.
                    if (x && x->Segments && chosen >= 0 && chosen < x->Segments->SegmentCount)
                        x->Segments->CurrentSegment = chosen;
                }
            }
        check.RunList.clear();
    }
    // Runs are rescanned even when no dialog was shown or it was cancelled.
    for (int r = 0; r < FData->NumRuns; ++r)
        FData->ScanRun(r);
}

void TTRGraph::GetAreaUnderCurve()
{
    FAreaArmed = true;
    FAreaShown = false;
    // -FLT_MAX marks an end as not yet chosen. DrawAreaEnds skips such an end, and CalcArea adds
    // nothing while both have this value.
    FAreaStart = FAreaEnd = -FLT_MAX;
}

void TTRGraph::CalcAreaUnderCurve()
{
    for (int r = 0; r < FData->NumRuns; ++r) {
        TRunData *run = FData->Run(r);
        if (!run)
            continue;
        for (int j = 0; j < run->ChannelTotal(); ++j) {
            TChannel *c = run->Channels[j].get();
            if (!c || c->Axis <= 0 || c->Axis > 2 * FNumGraphs)
                continue;
            // Cleared before the segment checks, so a channel without a usable segment reports
            // zero and not its previous area.
            c->Area = c->AreaHeight = c->AreaWidth = 0;
            if (!c->Segments)
                continue;
            const int k = c->Segments->CurrentSegment;
            if (k < 0 || k >= static_cast<int>(c->Segments->FirstPoint.size()) ||
                k >= static_cast<int>(c->Segments->LastPoint.size()))
                continue;
            CalcArea(c, c->Segments->FirstPoint[k], c->Segments->LastPoint[k]);
            // AddArea sums height times width, so dividing by the total width gives the mean
            // height in pixels. A zero width is left alone to avoid dividing by it.
            if (c->AreaWidth > 0)
                c->AreaHeight /= c->AreaWidth;
        }
    }
}

// Sums trapezoids between neighbouring samples, cutting a pair at A or B where it crosses an end.
// With A = 2, the pair (1, 10), (3, 30) is cut at (2, 20) and adds 1 * 50 / 2 = 25. The index last
// is exclusive, and A is expected below B.
void TTRGraph::CalcArea(TChannel *c, int first, int last)
{
    if (!c)
        return;
    const float A = FAreaStart, B = FAreaEnd;
    const int n = c->SampleCount();
    first = std::max(first, 0);
    last = std::min(last, n);
    for (int p = first + 1; p < last; ++p) {
        const float x0 = c->XValues[p - 1], x1 = c->XValues[p], y0 = c->YValues[p - 1], y1 = c->YValues[p];
        // Pairs with a non-finite value, or whose X does not increase, add nothing; they would
        // spoil the sum or count negative width.
        if (!(Valid(x0) && Valid(x1) && Valid(y0) && Valid(y1)) || !(x0 < x1))
            continue;
        const QPointF P0(x0, y0), P1(x1, y1);
        if (x0 < A && A < x1 && x1 < B)
            AddArea(c, P1, PointBetween(P0, P1, A));
        else if (A < x0 && x1 < B)
            AddArea(c, P1, P0);
        else if (A < x0 && x0 < B && B < x1)
            AddArea(c, PointBetween(P0, P1, B), P0);
        else if (x0 < A && B < x1)
            AddArea(c, PointBetween(P0, P1, B), PointBetween(P0, P1, A));
    }
}

// Expects p to the right of q, or the width turns negative. Height is measured from the bottom of
// the view: width 1, mean Y 25, view minimum 5 and 2 pixels per unit add 40.
void TTRGraph::AddArea(TChannel *c, QPointF p, QPointF q)
{
    const int a = std::clamp(c->Axis, 0, kAxes - 1);
    const double w = p.x() - q.x(), s = p.y() + q.y();
    c->Area += static_cast<float>(w * s / 2);
    c->AreaHeight += static_cast<float>(w * (s / 2 - FViewMin[a]) * FPixelsPerUnit[a]);
    c->AreaWidth += static_cast<float>(w);
}

QPointF TTRGraph::PointBetween(QPointF p, QPointF q, float x)
{
    // Equal X values would divide by zero, so p's Y is used.
    if (q.x() == p.x())
        return QPointF(x, p.y());
    return QPointF(x, p.y() + (x - p.x()) * (q.y() - p.y()) / (q.x() - p.x()));
}

void TTRGraph::DrawAreaEnds(TCanvas &canvas)
{
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBlack;
    for (int g = 0; g < FNumGraphs; ++g) {
        const double r = FViewMax[0] - FViewMin[0];
        if (r == 0)
            continue;
        const TRect &pr = FPlotRect[g];
        // Pixels per X unit on the canvas itself: a view of 0..10 in a plot from 50 to 250 gives
        // 20, so an end at 2.5 is drawn at x = 100.
        const double f = (pr.Right - pr.Left) / r;
        for (float v : {FAreaStart, FAreaEnd})
            if (v > -FLT_MAX && FViewMin[0] < v && v < FViewMax[0]) {
                const int x = Trunc((v - FViewMin[0]) * f + pr.Left);
                canvas.MoveTo(x, pr.Top);
                canvas.LineTo(x, pr.Bottom);
            }
    }
}

void TTRGraph::DrawAreas(int g, TCanvas &canvas)
{
    if (!ValidAxes() || g < 0 || g > 2)
        return;
    struct Item {
        float height;
        int run, slot;
    };
    std::vector<Item> items;
    for (int i = 0; i < FData->NumRuns; ++i)
        if (const TRunData *run = FData->Run(i))
            for (int j = 2 * g; j <= 2 * g + 1; ++j)
                if (run->Slots[j])
                    items.push_back({run->Slots[j]->AreaHeight, i, j});
    // Tallest first, so lower areas are painted over higher ones and stay visible. Equal heights
    // keep run and slot order.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.height > b.height; });
    for (const Item &it : items)
        Area_Graph_Data(canvas, it.slot, it.run);
}

void TTRGraph::Area_Graph_Data(TCanvas &canvas, int slot, int run)
{
    const TRunData *r = FData->Run(run);
    if (!r || slot < 0 || slot >= 12 || !r->Slots[slot])
        return;
    canvas.CopyMode = SRCCOPY;
    if (const TPen *pen = FData->GetPen(run, slot % 6)) {
        canvas.Pen = *pen;
        canvas.Pen.Color = FLineColors[SafeSlot(pen->Color)][slot % 2];
    }
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = canvas.Pen.Color;
    if (slot > 5)
        canvas.Pen.Style = psDashDotDot;
    TChannel *c = r->Slots[slot];
    // Without index arrays there is no first and last point to fill between.
    if (c->Segments && c->Segments->HasIndexArrays()) {
        const int k = c->Segments->CurrentSegment;
        if (k >= 0 && k < static_cast<int>(c->Segments->FirstPoint.size()) &&
            k < static_cast<int>(c->Segments->LastPoint.size()))
            Area_Graph_Gear(canvas, c, LineAxisOf(*c), c->Segments->FirstPoint[k],
                            c->Segments->LastPoint[k]);
    }
    // Undoes the dashed style set for slots above 5, so later drawing on this canvas starts solid.
    canvas.Pen.Style = psSolid;
}

void TTRGraph::Area_Graph_Gear(TCanvas &canvas, TChannel *c, int a, int first, int last)
{
    if (!c || a < 1 || a >= kAxes)
        return;
    const double h = FWorkRect.Height();
    const float A = FAreaStart, B = FAreaEnd;
    // Maps data to pixels inside the plot, with Y growing downwards from height h. The channel's
    // offsets move the drawn shape only, not the comparison with A and B.
    auto pixel = [&](QPointF p) {
        return QPoint(Trunc((p.x() + c->XOffset - FViewMin[0]) * FPixelsPerUnit[0]),
                      Trunc(h - (p.y() + c->YOffset - FViewMin[a]) * FPixelsPerUnit[a]));
    };
    std::vector<QPoint> pts;
    const int n = c->SampleCount();
    first = std::max(first, 0);
    last = std::min(last, n);
    for (int j = first + 1; j < last; ++j) {
        const float xj = c->XValues[j], yj = c->YValues[j], xp = c->XValues[j - 1], yp = c->YValues[j - 1];
        if (!(Valid(xj) && Valid(yj) && Valid(xp) && Valid(yp)))
            continue;
        const QPointF P0(xp, yp), P1(xj, yj);
        if (xj > A) {
            if (j > first + 1 && xp < A)
                pts.push_back(pixel(PointBetween(P0, P1, A)));
            if (xj < B)
                pts.push_back(pixel(P1));
        }
        if (xj <= B)
            continue;
        if (j != first + 1)
            pts.push_back(pixel(PointBetween(P0, P1, B)));
        // X is taken as ascending, so nothing after the first sample beyond B can lie in the area.
        break;
    }
    if (pts.size() >= 2) {
        // Pixel row of data value 0, where the polygon is closed: height 200, view minimum -5 and
        // 10 pixels per unit give 200 - 50 = 150.
        const int zero = Trunc(h + FViewMin[a] * FPixelsPerUnit[a]);
        pts.push_back(QPoint(pts.back().x(), zero));
        pts.push_back(QPoint(pts.front().x(), zero));
        canvas.Polygon(pts);
    }
}
