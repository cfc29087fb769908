// The run graph's answers to the left mouse button, pointer moves and arrow
// keys: the coordinates readout, splitters between stacked graphs, rubber-band
// zoom, panning, axis drags, shifting selected lines, picking a line by its
// colour, the data cursor and the area interval; and line selection.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "controls/gauges/TPanelButton.h"
#include "controls/legacy_graph/TRGraph.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {

// A pattern with only two conversions may be used as well: printf ignores the surplus argument.
std::string Format3(const char *format, double a, double b, double c = 0)
{
    char buf[192];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

} // namespace

Qt::CursorShape TTRGraph::CursorShapeOf(int cursor)
{
    switch (cursor) {
    case crVSplit: return Qt::SplitVCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    // The overview box's own images are not shipped; these stand in for them.
    case crBoxZoom: return Qt::CrossCursor;
    case crPanHand: return Qt::ClosedHandCursor;
    default: return Qt::ArrowCursor;
    }
}

// The cursor's number is remembered beside the Qt shape, so that a drag can store it in
// FSavedCursor and bring it back afterwards.
void TTRGraph::SetScreenCursor(int cursor)
{
    m_screenCursor = cursor;
    setCursor(CursorShapeOf(cursor));
}

void TTRGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        WMLButtonDown(event->position().toPoint().x(), event->position().toPoint().y(), KeysOf(event));
    else
        QWidget::mousePressEvent(event);
}

void TTRGraph::mouseMoveEvent(QMouseEvent *event)
{
    WMMouseMove(event->position().toPoint().x(), event->position().toPoint().y(), KeysOf(event));
}

void TTRGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        WMLButtonUp(event->position().toPoint().x(), event->position().toPoint().y(), KeysOf(event));
    else
        QWidget::mouseReleaseEvent(event);
}

// KeyDown takes the key by reference and sets it to 0 when it has used it. A key left unchanged,
// as when DisplayCursor is off, goes on to the default handling.
void TTRGraph::keyPressEvent(QKeyEvent *event)
{
    int key = 0;
    switch (event->key()) {
    case Qt::Key_Left: key = VK_LEFT; break;
    case Qt::Key_Right: key = VK_RIGHT; break;
    case Qt::Key_Up: key = VK_UP; break;
    case Qt::Key_Down: key = VK_DOWN; break;
    default: QWidget::keyPressEvent(event); return;
    }
    const TShiftState shift = (event->modifiers() & Qt::ControlModifier ? ssCtrl : 0) |
                              (event->modifiers() & Qt::ShiftModifier ? ssShift : 0);
    KeyDown(key, shift);
    if (key == 0)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TTRGraph::leaveEvent(QEvent *) { CMMouseLeave(); }

// The pointer left the control: the coordinates readout goes.
void TTRGraph::CMMouseLeave()
{
    if (FHoverGraph >= 0 && DisplayCoordinates && !FCoordSave.Empty()) {
        FOffscreen.Canvas().Draw(FCoordRect.Left, FCoordRect.Top, FCoordSave.Image());
        update();
    }
    FHoverGraph = -1;
}

// Records where the press happened; the later moves and the release measure from FDownX and
// FDownY. Only a press on an axis or a splitter starts dragging at once, while box zoom and
// panning wait in WMMouseMove until the pointer has gone far enough.
void TTRGraph::WMLButtonDown(int x, int y, TShiftState)
{
    if (parentWidget())
        setFocus();
    // Qt holds the pointer for the control while a button is down.
    FDownGraph = GetInBox(x, y);
    FDownX = x;
    FDownY = y;
    if (const int a = getMouseAxisOnly(x, y); a != -1) {
        FAxisHit = a;
        FDragging = true;
    }
    if (FMouseState == 3)
        FDragging = true;
    // A press inside a graph discards a finished area interval. The value -FLT_MAX marks a bound
    // that has not been set.
    if (FHoverGraph >= 0 && FAreaEnd > -FLT_MAX) {
        FAreaShown = FAreaArmed = false;
        FAreaStart = FAreaEnd = -FLT_MAX;
        DrawGraph();
    }
}

// The live "(x, y)" readout beside the pointer, drawn over the picture with
// what it covers kept aside so that the next move can put it back.
void TTRGraph::ShowCoordinates(int x, int y)
{
    TCanvas &screen = FOffscreen.Canvas();
    // The old readout must go before the new background is copied; where the two overlap, its text
    // would otherwise be saved as part of the picture.
    if (!FCoordSave.Empty())
        screen.Draw(FCoordRect.Left, FCoordRect.Top, FCoordSave.Image());
    const int g = FHoverGraph;
    std::string text;
    const bool right = FData->AxisInUse(2 * g + 2), left = FData->AxisInUse(2 * g + 1);
    if (right && left)
        text = Format3("(%.2f, %.2f, %.2f)", Position(0, x), Position(2 * g + 1, y), Position(2 * g + 2, y));
    else
        text = Format3("(%.2f, %.2f)", Position(0, x), Position(right ? 2 * g + 2 : 2 * g + 1, y));
    TCanvas &cb = FCoordBitmap.Canvas();
    const int w = std::max(1, cb.TextWidth(text)), h = std::max(1, cb.TextHeight(text));
    FCoordBitmap.SetSize(w, h);
    FCoordSave.SetSize(w, h);
    // The readout ends two pixels left of and above the pointer. A text of 60 by 12 pixels with
    // the pointer at (200, 100) covers 138 to 198 across and 86 to 98 down.
    FCoordRect = Rect(x - w - 2, y - h - 2, x - 2, y - 2);
    TCanvas &c2 = FCoordBitmap.Canvas();
    c2.Brush.Style = bsSolid;
    c2.Brush.Color = clWhite;
    c2.FillRect(Rect(0, 0, w, h));
    c2.TextOut(0, 0, text);
    FCoordSave.Canvas().CopyRect(Rect(0, 0, w, h), screen, FCoordRect);
    // Even when the text is skipped, the background has been saved for the new place, so the next
    // restore still matches FCoordRect.
    if (!FSkipReadout) {
        screen.Brush.Style = bsClear;
        screen.Font = c2.Font;
        screen.TextOut(FCoordRect.Left, FCoordRect.Top, text);
        screen.Brush.Style = bsSolid;
    }
    update();
}

// FMouseState steers the whole gesture: 0 is idle, 1 a box zoom, 2 a pan and 3 a splitter under
// the pointer or being dragged. Each move updates the hover and the readout first, then the
// splitter, and then carries on or starts a drag.
void TTRGraph::WMMouseMove(int x, int y, TShiftState keys)
{
    const int prev = FHoverGraph;
    if (x == FLastMouseX && y == FLastMouseY)
        return;
    FLastMouseX = x;
    FLastMouseY = y;
    FHoverGraph = GetInBox(x, y);
    // The readout needs the previous move to have been inside a graph too, so the first move after
    // entering, or after FHoverGraph was reset to -1, draws none.
    if (FHoverGraph >= 0 && DisplayCoordinates && FSplitIndex == 0 && prev >= 0)
        ShowCoordinates(x, y);
    FSkipReadout = false;
    if (FHoverGraph < 0 && prev >= 0 && DisplayCoordinates && !FCoordSave.Empty()) {
        FOffscreen.Canvas().Draw(FCoordRect.Left, FCoordRect.Top, FCoordSave.Image());
        update();
    }
    FOverSplitter = false;
    if ((!FDragging || (FMouseState != 1 && FMouseState != 2)) && FAxisHit == -1) {
        for (int f = 1; f < FNumGraphs; ++f) {
            // A splitter is the empty strip between the bottom of one plot and the top of the
            // next, within the lower plot's width. The cursor is saved only on entering state 3,
            // or the split cursor would be saved over the real one.
            if (FPlotRect[f - 1].Bottom < y && y < FPlotRect[f].Top && FPlotRect[f].Left < x &&
                x < FPlotRect[f].Right) {
                if (FMouseState != 3) {
                    FSplitIndex = f;
                    FSavedCursor = m_screenCursor;
                    SetScreenCursor(crVSplit);
                    FMouseState = 3;
                }
                if (FSplitIndex == f)
                    FOverSplitter = true;
            }
        }
    }
    if (FMouseState == 3) {
        if (FDragging)
            DragSplit(FSplitIndex, y);
        else if (!FOverSplitter) {
            FMouseState = 0;
            FSplitIndex = 0;
            SetScreenCursor(FSavedCursor);
        }
    }
    // A drag starts only after more than 10 pixels across and down together: 6 and 5 are enough, 5
    // and 5 are not. Below that the release counts as a click. The keys must be the left button
    // alone, so a Ctrl click never turns into a zoom or pan.
    if (keys == ssLeft && !FDragging && FMouseState == 0 && FHoverGraph >= 0 && GetInBox(FDownX, FDownY) >= 0 &&
        std::abs(x - FDownX) + std::abs(y - FDownY) > 10) {
        FDragging = true;
        FDragGraph = FHoverGraph;
        FSavedCursor = m_screenCursor;
        if (ZoomMode == zmZoom) {
            SetScreenCursor(crBoxZoom);
            FMouseState = 1;
        } else if (ZoomMode == zmPan) {
            SetScreenCursor(crPanHand);
            FMouseState = 2;
        }
        return;
    }
    if (FDragging && (FMouseState == 1 || FMouseState == 2)) {
        if (ZoomMode == zmZoom && FHoverGraph == FDragGraph) {
            TCanvas &c = FOffscreen.Canvas();
            c.Pen = TPen{};
            // Drawing the same rectangle twice in this mode restores the pixels, so the previous
            // box is drawn again to erase it before the new one appears. A corner x of 0 means
            // that no box has been drawn yet.
            c.Pen.Mode = pmNotXor;
            c.Pen.Color = clBlack;
            c.Brush.Style = bsClear;
            if (FBoxCornerX > 0)
                c.Rectangle(FDownX, FDownY, FBoxCornerX, FBoxCornerY);
            c.Rectangle(FDownX, FDownY, x, y);
            update();
            c.Brush.Style = bsSolid;
            c.Pen.Mode = pmCopy;
            FBoxCornerX = x;
            FBoxCornerY = y;
        } else if (ZoomMode == zmPan && FDownGraph == FDragGraph) {
            // Lines with a pen wider than 1 are the selected ones. If there are some and the x
            // channel is 1, the drag shifts those lines instead of the view.
            int selected = 0;
            for (int r = 0; r < FData->NumRuns; ++r)
                if (const TRunData *run = FData->Run(r))
                    for (int s = 0; s < 2 * FNumGraphs && s < 6; ++s)
                        if (run->Slots[s] && FData->GetPen(r, s) && FData->GetPen(r, s)->Width > 1)
                            ++selected;
            if (selected > 0 && FData->XChannel == 1)
                Offset(x, y);
            else
                Pan(x, y);
        }
        if (DisplayCoordinates && !FCoordBitmap.Empty()) {
            FOffscreen.Canvas().Draw(FCoordRect.Left, FCoordRect.Top, FCoordBitmap.Image());
            update();
        }
        return;
    }
    if (FMouseState != 0)
        return;
    // An axis drag leaves FMouseState at 0 and is known by FAxisHit alone. For panning, the press
    // coordinate is passed for the direction that does not concern the axis, so no movement arises
    // there.
    if (FDragging && FAxisHit != -1) {
        const float v = FAxisHit == 0 ? fullScreenPosition(0, x) : fullScreenPosition(FAxisHit, y);
        if (ZoomMode == zmZoom)
            Zoom(FAxisHit, v);
        else if (ZoomMode == zmPan)
            Pan(FAxisHit == 0 ? x : FDownX, FAxisHit == 0 ? FDownY : y);
    }
    const int a = getMouseAxisOnly(x, y);
    if (a == -1 && !FDragging) {
        FSavedCursor = crDefault;
        SetScreenCursor(crDefault);
    }
    if (!FDragging && a >= 0) {
        if (ZoomMode == zmZoom)
            SetScreenCursor(a == 0 ? crHSplit : crVSplit);
        else if (ZoomMode == zmPan)
            SetScreenCursor(a == 0 ? crSizeWE : crSizeNS);
    }
}

// Ends whichever gesture was running. The branches are tried in order and only one runs, so a
// release that closes a zoom, a pan or an area bound does not also pick a line.
void TTRGraph::WMLButtonUp(int x, int y, TShiftState keys)
{
    FDragging = false;
    bool redraw = false, cursorAllowed = true;
    if (FMouseState == 1) {
        BoxZoom(FDownX, FDownY, FBoxCornerX, FBoxCornerY);
    } else if (FMouseState == 2) {
        SetScreenCursor(FSavedCursor);
        FSkipReadout = true;
        FMouseState = 0;
        UpdateZoom();
        redraw = true;
    } else if (FMouseState == 3 && !FOverSplitter) {
        SetScreenCursor(FSavedCursor);
        FSplitIndex = 0;
        FMouseState = 0;
        redraw = true;
    } else if (FAreaArmed && FHoverGraph >= 0) {
        FAreaShown = true;
        // The first click sets the start and the second the end, in either order: clicks at 5000
        // and then 3000 give an interval from 3000 to 5000. The area is calculated only once both
        // are known.
        if (!(FAreaStart > -FLT_MAX)) {
            FAreaStart = Position(0, x);
        } else {
            FAreaEnd = Position(0, x);
            if (FAreaStart > FAreaEnd)
                std::swap(FAreaStart, FAreaEnd);
            CalcAreaUnderCurve();
        }
        // This also keeps the cursor step below from moving the data cursor with the same click.
        FHoverGraph = -1;
        redraw = true;
    } else if (FHoverGraph >= 0) {
        // The colour under the press, when only one line colour lies within
        // three pixels of it (an edge between two lines picks nothing).
        TCanvas &c = FOffscreen.Canvas();
        TColor found = 0;
        bool have = false, ambiguous = false;
        // Looks at a square of 7 by 7 pixels around the press. Pure white and pure black do not
        // count as line colours. The inner break leaves only one column, so the outer loop tests
        // the flag as well.
        for (int px = FDownX - 3; px <= FDownX + 3 && !ambiguous; ++px)
            for (int py = FDownY - 3; py <= FDownY + 3; ++py) {
                const TColor pc = c.GetPixel(px, py);
                if (pc == 0xFFFFFF || pc == 0)
                    continue;
                if (!have) {
                    found = pc;
                    have = true;
                } else if (pc != found) {
                    ambiguous = true;
                    break;
                }
            }
        if (have && !ambiguous) {
            // Graphs are numbered from 1 in the selection methods, hence the added one. They
            // return true for a colour other than the baseline's even if no line matched, and the
            // data cursor then stays where it is.
            const bool picked = keys == ssCtrl ? CtrlSelectLine(found, FHoverGraph + 1)
                                               : SelectLine(found, FHoverGraph + 1);
            if (picked) {
                redraw = true;
                cursorAllowed = false;
            }
        }
    } else if (FAxisHit != -1) {
        FAxisHit = getMouseAxisOnly(x, y);
        FSavedCursor = crDefault;
        SetScreenCursor(crDefault);
        UpdateZoom();
        FDownGraph = -1;
        redraw = true;
    }
    if (cursorAllowed && DisplayCursor && FHoverGraph >= 0) {
        FCursorActive = true;
        FCursorX = Position(0, x);
        redraw = true;
    }
    // Clears the corner so that the next box zoom does not try to erase a rectangle from this one.
    FBoxCornerX = FBoxCornerY = 0;
    if (redraw)
        DrawGraph();
}

// Turns the dragged box into new ranges for the x axis and both y axes of the graph where the drag
// began. The corners may come in any order; after the swaps y1 is the upper edge and so supplies
// the maximum.
void TTRGraph::BoxZoom(int x1, int y1, int x2, int y2)
{
    FMouseState = 0;
    SetScreenCursor(FSavedCursor);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Width and height must add up to more than 14 pixels: a box of 8 by 7 zooms, one of 7 by 7
    // only redraws.
    if ((x2 - x1) + (y2 - y1) > 14) {
        SetSnapToScale(false);
        SetAutoScaling(false);
        FHoverGraph = -1;
        const int g = std::clamp(FDragGraph, 0, 2);
        auto apply = [&](int a, float hi, float lo) {
            // An axis whose new span would be smaller than MinSpan keeps its range, while the
            // other axes can still zoom.
            if (hi - lo >= FData->MinSpan) {
                FRangeMax[a] = FViewMax[a] = hi;
                FRangeMin[a] = FViewMin[a] = lo;
            }
        };
        apply(0, Position(0, x2), Position(0, x1));
        for (int a = 2 * g + 1; a <= 2 * g + 2; ++a)
            apply(a, Position(a, y1), Position(a, y2));
        UpdateZoom();
    }
    DrawGraph();
}

// Shifts the ranges by the distance between the press and the pointer. The shift is added to the
// bounds stored for the zoom level, not to the current range, so successive moves do not pile up.
// With stored bounds 0 to 100, a press at 40 and the pointer at 30, the range becomes 10 to 110.
void TTRGraph::Pan(int x, int y)
{
    const int level = std::clamp(FZoomLevel, 0, kZoomLevels - 1);
    if (FDownGraph >= 0) {
        const int g = FDownGraph;
        const float dx = Position(0, FDownX) - Position(0, x);
        FRangeMin[0] = FZoomMin[level][0] + dx;
        FRangeMax[0] = FZoomMax[level][0] + dx;
        for (int a = 2 * g + 1; a <= 2 * g + 2; ++a)
            if (FData->AxisInUse(a)) {
                const float dy = Position(a, FDownY) - Position(a, y);
                FRangeMin[a] = FZoomMin[level][a] + dy;
                FRangeMax[a] = FZoomMax[level][a] + dy;
            }
    } else if (FAxisHit >= 0 && FAxisHit < kAxes) {
        const int a = FAxisHit;
        const float d = a == 0 ? Position(a, FDownX) - Position(a, x) : Position(a, FDownY) - Position(a, y);
        FRangeMin[a] = FZoomMin[level][a] + d;
        FRangeMax[a] = FZoomMax[level][a] + d;
        FollowPartnerAxis(a, true);
    }
    SetSnapToScale(false);
    SetAutoScaling(false);
    DrawGraph();
}

// With ForceScale the other axis of the axis's graph takes the same range;
// respectFixed leaves both alone where either has a fixed range.
void TTRGraph::FollowPartnerAxis(int axis, bool respectFixed)
{
    if (!FForceScale || axis <= 0)
        return;
    // Odd axes are the left ones, so 1 pairs with 2 and 3 with 4. The x axis has no partner and
    // has already returned. FixedRange leaves out the x axis, hence the index one lower.
    const int partner = axis % 2 ? axis + 1 : axis - 1;
    if (respectFixed && (FData->FixedRange[axis - 1] || FData->FixedRange[partner - 1]))
        return;
    FRangeMin[partner] = FRangeMin[axis];
    FRangeMax[partner] = FRangeMax[axis];
}

// Scales an axis about the middle of its stored bounds, by the drag's share of the visible span.
// With view and stored bounds 0 to 100, a press at 80 dragged to 30 gives a factor of 1.5 and a
// range of about 16.7 to 83.3; the same drag upwards widens it to -25 to 125.
void TTRGraph::Zoom(int axis, float v)
{
    if (axis < 0 || axis >= kAxes)
        return;
    const float p = axis == 0 ? fullScreenPosition(0, FDownX) : fullScreenPosition(axis, FDownY);
    const float r = FViewMax[axis] - FViewMin[axis];
    // An empty view would otherwise lead to a division by zero below.
    if (r == 0)
        return;
    const int level = std::clamp(FZoomLevel, 0, kZoomLevels - 1);
    const float d = p - v;
    const float f = std::fabs(d) / r + 1;
    const float mid = (FZoomMax[level][axis] + FZoomMin[level][axis]) / 2;
    const float half = (FZoomMax[level][axis] - FZoomMin[level][axis]) / 2;
    if (d >= 0) {
        FRangeMin[axis] = mid - half / f;
        FRangeMax[axis] = mid + half / f;
    } else {
        FRangeMin[axis] = mid - half * f;
        FRangeMax[axis] = mid + half * f;
    }
    FollowPartnerAxis(axis, true);
    SetSnapToScale(false);
    SetAutoScaling(false);
    DrawGraph();
}

// Shifts one axis so that the value under the last press moves to v, again counted from the stored
// bounds. Unlike Pan, it lets the partner axis follow even where a fixed range is set.
void TTRGraph::ManualMove(int axis, float v)
{
    if (axis < 0 || axis >= kAxes)
        return;
    const int level = std::clamp(FZoomLevel, 0, kZoomLevels - 1);
    const float p = axis == 0 ? fullScreenPosition(0, FDownX) : fullScreenPosition(axis, FDownY);
    const float d = p - v;
    FRangeMin[axis] = FZoomMin[level][axis] + d;
    FRangeMax[axis] = FZoomMax[level][axis] + d;
    FollowPartnerAxis(axis, false);
    SetSnapToScale(false);
    SetAutoScaling(false);
    DrawGraph();
}

// Moves the selected lines along x with the pointer: pressed at 10 and now at 14, dx is -4 and
// XOffset becomes 4. The offset is assigned, not added, so repeated moves within a drag do not
// accumulate.
void TTRGraph::Offset(int x, int)
{
    const float dx = Position(0, FDownX) - Position(0, x);
    bool any = false;
    for (int r = 0; r < FData->NumRuns; ++r)
        if (TRunData *run = FData->Run(r))
            for (int s = 0; s < 2 * FNumGraphs && s < 6; ++s)
                if (run->Slots[s] && FData->GetPen(r, s) && FData->GetPen(r, s)->Width > 1) {
                    run->Slots[s]->XOffset = -dx;
                    any = true;
                }
    if (any)
        DrawGraph();
}

// Moves height between two neighbouring graphs. Steps under 6 pixels are ignored without touching
// FDownY, so slow movement adds up until it counts.
void TTRGraph::DragSplit(int split, int y)
{
    if (split < 1 || split >= FNumGraphs)
        return;
    int d = y - FDownY;
    if (std::abs(d) < 6)
        return;
    FDownY = y;
    const TRect &above = FPlotRect[split - 1], &below = FPlotRect[split];
    // The step is cut to how far the pointer lies beyond the plot's edge. A move of 10 pixels down
    // that ends 5 below the upper plot's bottom counts as 5, and a pointer not past the edge
    // changes nothing.
    if (d > 0 && y > above.Bottom)
        d = std::min(d, y - above.Bottom);
    else if (d < 0 && y < below.Top)
        d = std::max(d, y - below.Top);
    else
        return;
    const float h = static_cast<float>(above.Height());
    if (h <= 0)
        return;
    // The two ratios keep their sum, so the other graphs are not affected. With ratios of 1 and 1,
    // an upper height of 200 and a step of 20, they become 1.1 and 0.9.
    const float total = FGraphRatio[split - 1] + FGraphRatio[split];
    FGraphRatio[split - 1] = FGraphRatio[split - 1] / h * (h + d);
    FGraphRatio[split] = total - FGraphRatio[split - 1];
    DrawGraph();
}

void TTRGraph::KeyDown(int &Key, TShiftState Shift)
{
    // The keys move the interval's end if it is set, otherwise its start, and the data cursor when
    // no interval is shown.
    double v = FAreaShown ? (FAreaEnd > -FLT_MAX ? FAreaEnd : FAreaStart) : FCursorX;
    if (!DisplayCursor)
        return;
    const double s = FStep[0];
    const double t = TickDivisions(FFormatIndex[0]);
    const bool ctrl = (Shift & ssCtrl) != 0;
    const double pixel = FPixelsPerUnit[0] != 0 ? 1.0 / FPixelsPerUnit[0] : 0.0;
    switch (Key) {
    case VK_LEFT:
        if (ctrl) {
            v -= pixel;
        } else if (const double u = s / t; u != 0) {
            v = RoundNumber(v / u, 1.0) * u - u;
        }
        Key = 0;
        break;
    case VK_RIGHT:
        if (ctrl) {
            v += pixel;
        } else if (const double u = s / t; u != 0) {
            // Rounding before the floor removes small floating-point residue, so a value already
            // on a tick moves on by a full tick. With ticks of 50, both 100 and 120 go to 150.
            v = std::floor(RoundNumber(v / u, 0.0001)) * u + u;
        }
        Key = 0;
        break;
    case VK_UP:
        // Up and Down move by whole scale steps, or with Ctrl by half a small division: a step of
        // 100 with 5 divisions gives 100 or 10. A zero step leaves the value alone, yet the key
        // still counts as used.
        if (const double u = ctrl ? s / (2 * t) : s; u != 0)
            v = std::floor(RoundNumber(v / u, 0.0001)) * u + u;
        Key = 0;
        break;
    case VK_DOWN:
        if (const double u = ctrl ? s / (2 * t) : s; u != 0)
            v = std::ceil(RoundNumber(v / u, 0.0001)) * u - u;
        Key = 0;
        break;
    default: break;
    }
    if (Key != 0)
        return;
    if (FAreaShown) {
        if (!(FAreaEnd > -FLT_MAX)) {
            FAreaStart = static_cast<float>(v);
        } else {
            FAreaEnd = static_cast<float>(v);
            // If the end is moved past the start the two trade places, so the next key press moves
            // the former start.
            if (FAreaStart > FAreaEnd)
                std::swap(FAreaStart, FAreaEnd);
            CalcAreaUnderCurve();
        }
    } else {
        FCursorX = v;
    }
    FHoverGraph = -1;
    DrawGraph();
}

// --- line selection -------------------------------------------------------

bool TTRGraph::SelectLine(TColor c, int n)
{
    if (c == kAFRBaselineColor)
        return false;
    for (int r = 0; r < FData->NumRuns; ++r) {
        const TRunData *run = FData->Run(r);
        for (int s = 0; s < 6; ++s) {
            TPen *pen = FData->GetPen(r, s);
            if (!pen)
                continue;
            const bool match = run && s < 2 * FNumGraphs && run->Slots[s] &&
                               ColorToRGB(FLineColors[SafeSlot(pen->Color)][s % 2]) == c && n == s / 2 + 1 &&
                               pen->Width == 1;
            pen->Width = match ? 2 : 1;
        }
    }
    return true;
}

// Toggles only the matching lines and leaves other pens alone, so a selection can be built up over
// several clicks.
bool TTRGraph::CtrlSelectLine(TColor c, int n)
{
    if (c == kAFRBaselineColor)
        return false;
    for (int r = 0; r < FData->NumRuns; ++r) {
        const TRunData *run = FData->Run(r);
        for (int s = 0; s < 6; ++s) {
            TPen *pen = FData->GetPen(r, s);
            if (pen && run && s < 2 * FNumGraphs && run->Slots[s] &&
                ColorToRGB(FLineColors[SafeSlot(pen->Color)][s % 2]) == c && n == s / 2 + 1)
                pen->Width = pen->Width == 1 ? 2 : 1;
        }
    }
    return true;
}

// Resets the pens without redrawing; the caller has to call DrawGraph for the change to be seen.
void TTRGraph::UnselectAll()
{
    for (int r = 0; r < FData->NumRuns; ++r)
        for (int s = 0; s < 6; ++s)
            if (TPen *pen = FData->GetPen(r, s))
                pen->Width = 1;
}
