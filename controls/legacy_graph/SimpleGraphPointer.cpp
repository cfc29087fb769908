/*
 * Turns mouse events into tracking, dragging and axis choice, and finds the point or line under
 * the pointer. A move without a drag stores the nearest point in HotSet and HotPoint; a left press
 * starts a drag only if such a point is already tracked, later moves then rewrite its Y value, and
 * the release ends the drag. GetChannelAt stands apart from that path: it looks for a line and
 * leaves its result in HitInfo and HitChannel. The tests use the GraphRect and LabelRect values of
 * the last drawing, so they match what is on screen.
 */
#include <cmath>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "controls/gauges/DrawingUtils.h"
#include "controls/legacy_graph/SimpleGraph.h"
#include "platform/vcl/SysUtils.h"

float TSimpleGraph::Distance(float x1, float y1, float x2, float y2)
{
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double TSimpleGraph::Interpolate(double a, double x0, double x1, double y0, double y1)
{
    // Happens for a vertical segment, where the division has no answer. Otherwise a may lie
    // outside x0 to x1 and the line is simply continued; a = 5 between 0 and 10 with values 20 and
    // 40 gives 30.
    if (x0 == x1)
        return y0;
    return y0 + (y1 - y0) * (a - x0) / (x1 - x0);
}

// The left button is the graph's own (tracking, dragging, axis choice): it
// raises no click or mouse event; the right button and double clicks do.
void TSimpleGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        WMMouseDown(event->position().toPoint().x(), event->position().toPoint().y());
    else
        QWidget::mousePressEvent(event);
}

void TSimpleGraph::mouseMoveEvent(QMouseEvent *event)
{
    WMMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TSimpleGraph::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        WMMouseUp(p.x(), p.y());
        return;
    }
    if (OnMouseUp)
        OnMouseUp(this, event->button(), p.x(), p.y());
    QWidget::mouseReleaseEvent(event);
}

void TSimpleGraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDblClick)
        OnDblClick(this);
    // Qt's default handler calls mousePressEvent, so a left double click still reaches WMMouseDown
    // and can start a drag.
    QWidget::mouseDoubleClickEvent(event);
}

void TSimpleGraph::contextMenuEvent(QContextMenuEvent *event)
{
    if (PopupMenu)
        PopupMenu->popup(event->globalPos());
}

void TSimpleGraph::WMMouseDown(int x, int y)
{
    // Qt holds the pointer for the widget while the button is down.
    if (PointInRect(x, y, 0, 0, width(), height()) && HotSet >= 0 && HotPoint >= 0 && FTrackData)
        Dragging = true;
}

void TSimpleGraph::WMMouseMove(int x, int y)
{
    if (Dragging) {
        TGraphPoints *set = GetPointsByIndex(HotSet);
        YAXIS *axis = set ? GetAxis(set->AxisIndex) : nullptr;
        if (axis && HotPoint >= 0 && HotPoint < set->PointCount && GraphRect.Height() > 0) {
            const double t = std::clamp((y - GraphRect.Top) / static_cast<double>(GraphRect.Height()), 0.0, 1.0);
            // The plot's top edge stands for DataMax and its bottom for DataMin, and a pointer
            // beyond them counts as on the edge. With data from 0 to 50, Top 20 and height 200, y
            // = 60 gives t = 0.2 and the value 40. The result is a whole number unless the handler
            // changes it.
            float v = static_cast<float>(Round(axis->DataMax - (static_cast<double>(axis->DataMax) - axis->DataMin) * t));
            if (OnCanDragDataPoint) {
                OnCanDragDataPoint(this, HotSet, HotPoint, v);
                // The handler may have removed data sets: find the point again
                // (a removed point is no longer tracked, and the drag has ended).
                set = GetPointsByIndex(HotSet);
                if (!set || HotPoint < 0 || HotPoint >= set->PointCount)
                    return;
            }
            float &stored = set->YData[static_cast<size_t>(HotPoint)];
            // An unchanged value is skipped, because Paint redraws the whole picture.
            if (stored != v) {
                stored = v;
                Paint();
            }
        }
        return;
    }
    if (FTrackData || FShowDataMarkers) {
        const auto [s, p] = GetDataAt(x, y);
        if (s != HotSet || p != HotPoint) {
            HotSet = s;
            HotPoint = p;
            Paint();
        }
    }
}

void TSimpleGraph::WMMouseUp(int x, int y)
{
    // Starts at 1 because the front axis has nothing to gain from a click. Only the place of the
    // release counts, not that of the press.
    for (size_t i = 1; i < GraphedAxes.size(); ++i) {
        YAXIS &axis = *Axes[static_cast<size_t>(GraphedAxes[i].first)];
        if (PointInRect(x, y, axis.LabelRect)) {
            YAXIS &front = *Axes[static_cast<size_t>(GraphedAxes[0].first)];
            std::swap(axis.Order, front.Order);
            // GraphedAxes still has the old order until this call, so it must come before Paint.
            // The loop then has to stop, since the list it walks has changed.
            UpdateGraphedIndexes();
            Paint();
            break;
        }
    }
    Dragging = false;
}

std::pair<int, int> TSimpleGraph::GetDataAt(int x, int y) const
{
    std::pair<int, int> best(-1, -1);
    if (!PointInRect(x, y, 0, 0, width(), height()))
        return best;
    // Only points closer than 10 pixels count. The test below is strict, so of two equally near
    // points the first one found is kept.
    double nearest = 10;
    for (int s = 0; s < DataSetCount(); ++s) {
        const TGraphPoints &set = *DataSets[static_cast<size_t>(s)];
        const YAXIS *axis = GetAxis(set.AxisIndex);
        if (!axis)
            continue;
        for (int i = 0; i < set.PointCount; ++i) {
            const float px = set.XData[static_cast<size_t>(i)], py = set.YData[static_cast<size_t>(i)];
            if (!ValidFloat(px) || !ValidFloat(py))
                continue;
            const double sx = PlaceX(GraphRect, px);
            const double sy = GraphRect.Bottom - GraphRect.Height() * (static_cast<double>(py) - axis->DispMin) /
                                                     (static_cast<double>(axis->DispMax) - axis->DispMin);
            // With equal axis or X bounds the place is infinite or NaN; the distance then fails
            // the comparison below and the point is passed over.
            const double d = std::hypot(sx - x, sy - y);
            if (d < nearest) {
                nearest = d;
                best = {s, i};
            }
        }
    }
    return best;
}

int TSimpleGraph::GetChannelAt(int x, int y)
{
    HitChannel = -1;
    int result = -1;
    float hitX = 0, hitY = 0;
    if (GraphRect.Width() > 0 && GraphRect.Height() > 0 && PointInRect(x, y, GraphRect)) {
        for (int s = 0; s < DataSetCount(); ++s) {
            const TGraphPoints &set = *DataSets[static_cast<size_t>(s)];
            const YAXIS *axis = GetAxis(set.AxisIndex);
            if (!axis)
                continue;
            bool haveA = false;
            double ax = 0, ay = 0;
            float aX = 0, aY = 0; // the data values of A
            for (int i = 0; i < set.PointCount; ++i) {
                const float X = set.XData[static_cast<size_t>(i)], Y = set.YData[static_cast<size_t>(i)];
                if (!ValidFloat(X) || !ValidFloat(Y))
                    continue;
                const double bx = PlaceX(GraphRect, X);
                const double by = GraphRect.Bottom - GraphRect.Height() * (static_cast<double>(Y) - axis->DispMin) /
                                                         (static_cast<double>(axis->DispMax) - axis->DispMin);
                if (!haveA) {
                    ax = bx, ay = by, aX = X, aY = Y;
                    haveA = true;
                    continue;
                }
                // One end must lie inside the plot; a segment that merely crosses it with both
                // ends outside is not considered.
                if (PointInRect(static_cast<int>(ax), static_cast<int>(ay), GraphRect) ||
                    PointInRect(static_cast<int>(bx), static_cast<int>(by), GraphRect)) {
                    const double a = std::hypot(x - ax, y - ay), b = std::hypot(x - bx, y - by),
                                 c = std::hypot(ax - bx, ay - by);
                    // Inside the circle on AB as diameter or on it (so the
                    // foot of the perpendicular lies within the segment),
                    // including a pointer lying exactly on the segment or on
                    // one of its ends.
                    if (c > 0 && a * a + b * b <= c * c) {
                        // Distance from the pointer to the line through A and B, as a cross
                        // product over the length. With A (0, 0), B (100, 0) and the pointer at
                        // (50, 4), the squares sum to 5032, within 10000, and h is 4, a hit.
                        const double h = std::fabs((bx - ax) * (ay - y) - (ax - x) * (by - ay)) / c;
                        if (h < 6) {
                            const QPointF f = ClosestPointOnLine(ax, ay, x, y, bx, by);
                            // Across a gap the segment runs from A, so A's values are the ones before B.
                            hitX = static_cast<float>(Interpolate(f.x(), ax, bx, aX, X));
                            hitY = static_cast<float>(Interpolate(f.x(), ax, bx, aY, Y));
                            // The search goes on after a hit, so the last match wins. DrawData
                            // paints sets in the same order, so that is the line on top.
                            result = s;
                            HitChannel = s;
                        }
                    }
                }
                ax = bx, ay = by, aX = X, aY = Y;
            }
        }
    }
    if (result < 0) {
        // A miss frees the object, so a pointer taken from GetHitInfo is valid only until a later
        // call finds nothing.
        HitInfo.reset();
        return -1;
    }
    if (!HitInfo)
        HitInfo = std::make_unique<TSimpleGraphHit>();
    *HitInfo = TSimpleGraphHit{};
    const TGraphPoints &set = *DataSets[static_cast<size_t>(result)];
    HitInfo->UserData = set.UserData;
    HitInfo->AxisIndex = set.AxisIndex;
    HitInfo->XValue = hitX;
    HitInfo->YValue = hitY;
    HitInfo->XText = FormatFloat("#0.000", hitX);
    HitInfo->YText = FormatFloat("#0.000", hitY);
    return result;
}
