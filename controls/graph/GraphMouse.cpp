// The graph control's mouse: the press, move and release state machine
// (zoom box, panning, axis and divider drags, key drags, dragging selected
// lines sideways, axis-button clicks), the wheel zoom around the pointer, the
// zoom box itself, and the hit test and selection of lines.
//
// DragMode states: 0 idle, 1 pressed on no line, 2 panning, 3..5 dragging the
// key of pane 1..3, 6 drawing the zoom box, 7 and 8 moving the divider under
// pane 1 and pane 2, 9..11 dragging the Y axes of pane 1..3, 15 dragging the
// X axis, 17 an axis button was pressed, 18 a line was pressed.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QWheelEvent>

#include "controls/graph/TAdvancedGraph.h"

namespace {

// A press or drag within this many pixels of its start is still a click.
constexpr int kClickSlop = 2;
// A zoom box must be wider and taller than this to zoom.
constexpr int kSmallestZoomBox = 9;
// Lines farther than this from the pointer are not hit.
constexpr double kHitDistance = 5.0;
// No pane is made smaller than this share of the height by the dividers.
constexpr float kSmallestPaneShare = 0.1f;
constexpr int kWheelNotch = 120;

// Casting a double outside the int range is undefined, so such values are clamped first. The test
// is negated so that NaN also lands in the clamp, where it gives -0x7FFFFFFF. In range the
// fraction is dropped towards zero: -2.7 becomes -2.
int Trunc(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    return static_cast<int>(v);
}

bool StrictlyInside(const TRect &r, int x, int y)
{
    // The edges do not count, so a rectangle of zero size holds no point. DrawKey relies on this
    // when a pane has no key to grab.
    return x > r.Left && x < r.Right && y > r.Top && y < r.Bottom;
}

TMouseButton ButtonOf(Qt::MouseButton b)
{
    return b == Qt::RightButton ? TMouseButton::mbRight
           : b == Qt::MiddleButton ? TMouseButton::mbMiddle
                                   : TMouseButton::mbLeft;
}

// The button flags come from buttons(), which on a release no longer holds the button just let go.
// MouseUp therefore has to look at its button argument, not at ssLeft.
TShiftState ShiftOf(const QMouseEvent *event)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (event->buttons() & Qt::LeftButton)
        s |= ssLeft;
    if (event->buttons() & Qt::RightButton)
        s |= ssRight;
    if (event->buttons() & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

} // namespace

void TAdvancedGraph::LayOutAndPaintNow()
{
    // The layout is redone first, then repaint() paints before returning, so a drag shows each
    // step. A hidden control only gets a queued update().
    DrawGraphs();
    if (isVisible())
        repaint();
    else
        update();
}

// ---- Regions ----

bool TAdvancedGraph::InBand(int x) const
{
    // The band is taken from pane 1 and used for every pane, so the panes have to share their left
    // and right edges.
    const TRect &p1 = PaneRect[0];
    return x > p1.Left + MarginLeft + PlotInsetLeft && x < p1.Right - PlotInsetRight - MarginRight;
}

bool TAdvancedGraph::OnXAxisStrip(int x, int y) const
{
    // The axis row is taken from pane 3 whatever NumGraphs is, so PaneRect[2].Bottom must hold the
    // bottom of the stack even when fewer panes show. With xline at 500, rows 500 to 505 count.
    const int xline = PaneRect[2].Bottom - PlotInsetBottom;
    return y > xline - 1 && y < xline + 6 && InBand(x);
}

// Returns the pane number 1 to 3, or 0 for no strip, so callers can test the result and also add
// it to a DragMode base. Each strip is six columns wide, the axis column and five outside the
// plot: with edge at 60, columns 55 to 60.
int TAdvancedGraph::OnYAxisStrip(int x, int y) const
{
    const int edge = MarginLeft + PlotInsetLeft;
    const int redge = width() - PlotInsetRight - MarginRight;
    const bool left = x > edge - 6 && x < edge + 1;
    const bool right = x > redge - 1 && x < redge + 6;
    if (!left && !right)
        return 0;
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &r = PaneRect[p];
        if (y > r.Top + PlotInsetTop && y < r.Bottom - PlotInsetBottom)
            return p + 1;
    }
    return 0;
}

// The grab zone reaches four pixels into the panes on both sides: with one pane ending and the
// next starting at 200, rows 196 to 204 count. MouseDown asks only after FindCurrentGraph has
// found no pane, so a press that counts as inside a pane never moves a divider.
int TAdvancedGraph::OnDivider(int x, int y) const
{
    if (!InBand(x))
        return 0;
    if (NumGraphs > 1 && y > PaneRect[0].Bottom - 5 && y < PaneRect[1].Top + 5)
        return 1;
    if (NumGraphs > 2 && y > PaneRect[1].Bottom - 5 && y < PaneRect[2].Top + 5)
        return 2;
    return 0;
}

void TAdvancedGraph::ClearSelection()
{
    // Only shown lines are cleared. A line that is in Lines but not in ShownLines keeps its flag.
    for (TLineData *l : ShownLines)
        l->Selected = false;
}

// ---- Press, move, release ----

void TAdvancedGraph::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    setFocus(Qt::MouseFocusReason);

    // Notes are asked first, in coordinates relative to their pane, and only the first group that
    // is hit gets the press. A taken press starts no drag below, but the axis buttons and
    // OnGraphMouseDown still see it.
    bool noteTookIt = false;
    for (int p = 0; p < kPaneCount && !noteTookIt; ++p) {
        const TRect &r = PaneRect[p];
        GdiNoteGroup &g = *NoteGroups[p];
        if (g.HitTest(x - r.Left, y - r.Top)) {
            g.MouseDown(button, shift, x - r.Left, y - r.Top);
            noteTookIt = true;
        }
    }

    if (!noteTookIt && button == TMouseButton::mbLeft) {
        // Kept for the whole drag: panning, drawing the zoom box and ZoomToBox work on the pane
        // where the press began, not on the one now under the pointer.
        ActivePane = FindCurrentGraph(x, y);
        int key = -1;
        // The key lies over the plot, so it is tested before the lines beneath it. The rectangles
        // are those that DrawKey or the last key drag left in KeyRect.
        if (ShowKey)
            for (int p = 0; p < kPaneCount && key < 0; ++p)
                if (StrictlyInside(KeyRect[p], x, y))
                    key = p;
        if (key >= 0) {
            DragMode = 3 + key;
            // The pointer's place inside the key is remembered, so the first move does not make
            // the key's corner jump to the pointer.
            KeyGrab = QPoint(x - KeyRect[key].Left, y - KeyRect[key].Top);
            update();
        } else if (ActivePane > 0) {
            ClickedIndex = ClickedLine(x, y, shift);
            // A press on empty plot only waits in state 1 until MouseMove sees it go past the
            // click slop. The start point is kept in the zoom box's first corner or in LastMouse,
            // depending on the mode.
            if (ClickedIndex < 0) {
                MovedSincePress = false;
                DragMode = 1;
                if (MouseMode == mmZoom)
                    ZoomBox = Rect(x, y, x, y);
                else if (MouseMode == mmPan)
                    LastMouse = QPoint(x, y);
            } else {
                TLineData *line = ShownLines[static_cast<size_t>(ClickedIndex)];
                // A line already selected is left as it is for now, because this press may begin a
                // drag of the whole selection; MouseUp decides if it was only a click. An
                // unselected line is selected at once, so that a drag takes it along, and Ctrl
                // adds it to the others.
                if (line->Selected) {
                    ToggleOnRelease = true;
                } else {
                    if (!(shift & ssCtrl))
                        ClearSelection();
                    SelectLine(ClickedIndex);
                    ToggleOnRelease = false;
                }
                MovedSincePress = false;
                DragMode = 18;
                LastMouse.setX(x);
                LayOutAndInvalidate();
            }
        } else if (const int d = OnDivider(x, y)) {
            DragMode = 6 + d;
        } else {
            // The rows are tested apart from InBand, so a press in these rows but beside the plot
            // ends here and does not go on to the Y axes.
            const int xline = PaneRect[2].Bottom - PlotInsetBottom;
            if (y > xline - 1 && y < xline + 6) {
                if (InBand(x)) {
                    DragMode = 15;
                    LastMouse.setX(x);
                }
            } else if (const int p = OnYAxisStrip(x, y)) {
                // Pane 1 to 3 becomes state 9 to 11, and MouseMove subtracts the 8 again. Only the
                // Y position is recorded, as the drag ignores X.
                DragMode = 8 + p;
                LastMouse.setY(y);
            }
        }
    }

    // This runs for every mouse button and after the left-button handling, so state 17 replaces
    // whatever drag was just set up. The flags are cleared once a button has fired, so the pointer
    // must move over it again before another press counts.
    bool fired = false;
    if (XButtonHot) {
        if (OnXAxisButtonClicked)
            OnXAxisButtonClicked(this, button, shift, x, y);
        DragMode = 17;
        fired = true;
    }
    for (int i = 0; i < kAxisCount; ++i) {
        if (!YButtonHot[i])
            continue;
        if (OnYAxisButtonClicked)
            OnYAxisButtonClicked(this, i, button, shift, x, y);
        DragMode = 17;
        fired = true;
        break;
    }
    if (fired) {
        YButtonHot.fill(false);
        XButtonHot = false;
        update();
    }

    // The pane is looked up again because ActivePane changes only on a left press that no note
    // took. For other presses it still holds an earlier pane.
    const int pane = FindCurrentGraph(x, y);
    if (pane > 0 && OnGraphMouseDown) {
        QPoint pt(x, y);
        FormToGraphPoint(&pt, pane);
        // The value is read on axis 0 whatever the pane: callers rely on it.
        const auto v = GetValsFromPoint(pt, 0);
        OnGraphMouseDown(this, button, shift, x, y, pane, v[0], v[1]);
    }
}

void TAdvancedGraph::MouseMove(TShiftState shift, int x, int y)
{
    // An axis button has no drag. The first move after it is handled as idle, in this same call,
    // so cursor shape and hover flags are up to date again.
    if (DragMode == 17)
        DragMode = 0;
    switch (DragMode) {
    case 0: {
        setCursor(Qt::ArrowCursor);
        const int xline = PaneRect[2].Bottom - PlotInsetBottom;
        if (y > xline - 1 && y < xline + 6 && InBand(x)) {
            setCursor(Qt::SizeHorCursor);
        } else if (OnYAxisStrip(x, y)) {
            setCursor(Qt::SizeVerCursor);
        } else if (OnDivider(x, y)) {
            setCursor(Qt::SplitVCursor);
        } else {
            // MouseDown acts on these flags and does not test the button rectangles itself, so a
            // button can be clicked only after a move has marked it.
            for (int i = 0; i < kAxisCount; ++i) {
                if (StrictlyInside(YButtonRect[i], x, y)) {
                    YButtonHot[i] = true;
                    update();
                    break;
                }
                if (YButtonHot[i]) {
                    YButtonHot[i] = false;
                    update();
                }
            }
            if (StrictlyInside(XButtonRect, x, y)) {
                XButtonHot = true;
                update();
            } else if (XButtonHot) {
                XButtonHot = false;
                update();
            }
        }
        break;
    }
    case 1:
        MovedSincePress = true;
        if (MouseMode == mmPan) {
            // After a press at x 100, moves to 98 through 102 are still a click and 103 starts the
            // pan. LastMouse is left at the press point, so the next move pans by the whole
            // distance and nothing is lost.
            if (std::abs(x - LastMouse.x()) > kClickSlop || std::abs(y - LastMouse.y()) > kClickSlop)
                DragMode = 2;
        } else if (MouseMode == mmZoom) {
            if (std::abs(x - ZoomBox.Left) > kClickSlop || std::abs(y - ZoomBox.Top) > kClickSlop)
                DragMode = 6;
        }
        break;
    case 2: {
        if (XScale != 0) {
            // Pixels become X units, and both limits shift alike, so the span stays the same. At 4
            // pixels per unit a move of 20 to the right gives 5: limits 0 and 100 become -5 and
            // 95, and the picture follows the pointer.
            const double dx = (x - LastMouse.x()) / XScale;
            XMin -= dx;
            XMax -= dx;
        }
        if (ActivePane >= 1 && ActivePane <= kPaneCount)
            for (int a = 2 * ActivePane - 2; a <= 2 * ActivePane - 1; ++a) {
                // Pane p owns axes 2p-2 (left) and 2p-1 (right), so pane 2 has axes 2 and 3. Each
                // has its own scale, and one with scale 0 is passed over to avoid dividing by it.
                if (YScale[a] == 0)
                    continue;
                const double dy = (y - LastMouse.y()) / YScale[a];
                // Added, where X subtracts, because pixel rows grow downwards while values grow
                // upwards: dragging down must raise the limits.
                YMin[a] += dy;
                YMax[a] += dy;
            }
        // The limits already contain this step, so the next one must be measured from here.
        LastMouse = QPoint(x, y);
        LayOutAndPaintNow();
        break;
    }
    case 3:
    case 4:
    case 5: {
        // Moves outside the control are ignored, so the key stops at its last place inside and
        // cannot be dragged out of reach.
        if (x > 0 && x < width() && y > 0 && y < height()) {
            const int p = DragMode - 3;
            TRect &key = KeyRect[p];
            // The size is read before Left and Top change, since the right and bottom edges are
            // rebuilt from it.
            const int w = key.Width(), h = key.Height();
            key.Left = x - KeyGrab.x();
            key.Top = y - KeyGrab.y();
            key.Right = key.Left + w;
            key.Bottom = key.Top + h;
            const TRect &pane = PaneRect[p];
            // The place is stored as a share of the plot, and DrawKey turns it back into pixels,
            // so the key keeps its relative place when the pane is resized. A key 100 pixels into
            // a plot 400 wide is stored as 0.25.
            const int pw = pane.Width() - PlotInsetX, ph = pane.Height() - PlotInsetY;
            if (pw != 0)
                KeyPosX[p] = static_cast<double>(key.Left - pane.Left - PlotInsetLeft) / pw;
            if (ph != 0)
                KeyPosY[p] = static_cast<double>(key.Top - pane.Top - PlotInsetTop) / ph;
            update();
        }
        break;
    }
    case 6:
        // Outside the pane of the press the box keeps its last corner, so both corners can be
        // converted with the same pane's axes.
        if (FindCurrentGraph(x, y) == ActivePane) {
            ZoomBox.Right = x;
            ZoomBox.Bottom = y;
            update();
        }
        break;
    case 7:
    case 8: {
        const int avail = height() - MarginTop - MarginBottom;
        if (avail <= 0)
            break;
        if (DragMode == 7) {
            // The share of the height above the pointer becomes pane 1, and pane 2 takes up the
            // difference, so pane 3 does not move. From 0.4, 0.3 and 0.3, a pointer at 0.5 gives
            // 0.5, 0.2 and 0.3; one at 0.65 would leave pane 2 only 0.05 and is ignored.
            const float f = static_cast<float>(static_cast<double>(y - MarginTop) / avail);
            if (f >= kSmallestPaneShare && Graph1Percent + Graph2Percent - f >= kSmallestPaneShare) {
                // Pane 2 must be set first, as it needs pane 1's old share.
                Graph2Percent += Graph1Percent - f;
                Graph1Percent = f;
                LayOutAndPaintNow();
            }
        } else {
            // The mirror case: pane 3's share is measured up from the bottom margin, and pane 1
            // stays as it is.
            const float f = static_cast<float>(static_cast<double>(height() - MarginBottom - y) / avail);
            if (f >= kSmallestPaneShare && Graph2Percent + Graph3Percent - f >= kSmallestPaneShare) {
                Graph2Percent += Graph3Percent - f;
                Graph3Percent = f;
                LayOutAndPaintNow();
            }
        }
        break;
    }
    case 9:
    case 10:
    case 11: {
        // The pane comes from the state, because a press on an axis strip is handled only when
        // ActivePane names no pane.
        const int p = DragMode - 8;
        for (int a = 2 * p - 2; a <= 2 * p - 1; ++a) {
            if (YScale[a] == 0)
                continue;
            const double dy = (y - LastMouse.y()) / YScale[a];
            YMin[a] += dy;
            YMax[a] += dy;
        }
        LastMouse.setY(y);
        LayOutAndPaintNow();
        break;
    }
    case 15:
        if (XScale != 0) {
            const double dx = (x - LastMouse.x()) / XScale;
            XMin -= dx;
            XMax -= dx;
        }
        LastMouse.setX(x);
        LayOutAndPaintNow();
        break;
    case 18:
        // A purely vertical move leaves the press a click. The first sideways pixel makes it a
        // drag, which cancels the pending change of selection in MouseUp.
        if (XScale != 0 && x != LastMouse.x()) {
            ToggleOnRelease = false;
            MovedSincePress = true;
            for (TLineData *l : ShownLines)
                if (l->Selected && l->ApplyXOffset)
                    l->XOffset += (x - LastMouse.x()) / XScale;
        }
        LastMouse.setX(x);
        LayOutAndPaintNow();
        break;
    default:
        break;
    }
    NotesMouseMove(shift, x, y);
}

void TAdvancedGraph::NotesMouseMove(TShiftState shift, int x, int y)
{
    bool moved = false;
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &r = PaneRect[p];
        // The |= does not stop at the first true, so each pane's group gets the move even after
        // another has reported one.
        moved |= NoteGroups[p]->MouseMove(shift, x - r.Left, y - r.Top);
    }
    if (moved)
        LayOutAndPaintNow();
}

void TAdvancedGraph::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    switch (DragMode) {
    // The moves have already shifted the limits. Having its own case keeps a pan from placing the
    // cursor or clearing the selection, as the default case would.
    case 2:
        break;
    case 3:
    case 4:
    case 5:
    case 17:
        // update() only queues the paint, so by the time it runs DragMode is back at 0.
        update();
        break;
    case 6:
        // The box may have been drawn in any direction, hence the absolute sizes. Both must be at
        // least 10 pixels; otherwise the box is dropped and the limits stay.
        if (std::abs(ZoomBox.Right - ZoomBox.Left) > kSmallestZoomBox &&
            std::abs(ZoomBox.Bottom - ZoomBox.Top) > kSmallestZoomBox)
            ZoomToBox();
        ZoomBox = TRect{};
        LayOutAndInvalidate();
        break;
    case 18:
        // Reached only for a click on a line that was selected before the press. With Ctrl it
        // leaves the selection; without, it becomes the only selected line.
        if (!MovedSincePress && ToggleOnRelease) {
            if (shift & ssCtrl) {
                DeselectLine(ClickedIndex);
            } else {
                // Clearing comes first because SelectLine refuses a line that is still selected
                // and would then not raise OnLineSelected.
                ClearSelection();
                SelectLine(ClickedIndex);
            }
        }
        LayOutAndInvalidate();
        break;
    default: {
        const int pane = FindCurrentGraph(x, y);
        if (button == TMouseButton::mbLeft && pane > 0) {
            // With the cursor shown, a click moves the cursor and leaves the selection alone. Only
            // the X half of the reading is used, so axis 0 serves every pane.
            if (ShowCursor) {
                QPoint pt(x, y);
                FormToGraphPoint(&pt, pane);
                CursorVal = GetValsFromPoint(pt, 0)[0];
                CursorPlaced = true;
                if (OnCursorChanged)
                    OnCursorChanged(this, CursorVal);
            } else if (!(shift & ssCtrl)) {
                ClearSelection();
            }
        }
        LayOutAndInvalidate();
        break;
    }
    }
    DragMode = 0;
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &r = PaneRect[p];
        NoteGroups[p]->MouseUp(button, shift, x - r.Left, y - r.Top);
    }
}

void TAdvancedGraph::WMMouseWheel(int delta, const QPoint &pos)
{
    if (!MouseWheelZoom)
        return;
    // Only whole notches count, so a delta of 60 gives 0. Nothing changes then, and wheelEvent
    // passes the turn on to the parent.
    const int n = delta / kWheelNotch;
    if (n == 0)
        return;
    const int p = FindCurrentGraph(pos.x(), pos.y());
    if (p < 1)
        return;
    QPoint pt = pos;
    FormToGraphPoint(&pt, p);
    const int a = 2 * p - 2, b = 2 * p - 1;
    // Both axes are read before any limit moves, so the whole zoom is about one point of the
    // picture as it was.
    const auto va = GetValsFromPoint(pt, a), vb = GetValsFromPoint(pt, b);
    // Each limit moves by this share of its distance to the pointer's value, which therefore keeps
    // its place on screen. With limits 0 and 100, the pointer at 25 and r 0.1, they become 2.5 and
    // 92.5, and 25 is still a quarter of the way. A negative turn gives a negative r and widens
    // the range.
    const double r = MouseWheelZoomRate * n;
    const double x = va[0];
    XMin += r * (x - XMin);
    XMax -= r * (XMax - x);
    YMin[a] += r * (va[1] - YMin[a]);
    YMax[a] -= r * (YMax[a] - va[1]);
    YMin[b] += r * (vb[1] - YMin[b]);
    YMax[b] -= r * (YMax[b] - vb[1]);
    LayOutAndInvalidate();
}

// ---- Zoom ----

void TAdvancedGraph::ZoomToBox()
{
    const int p = ActivePane;
    if (p < 1 || p > kPaneCount)
        return;
    // c1 is made the lower left corner and c2 the upper right, whichever way the box was drawn, so
    // c1 gives the lower limits and c2 the upper ones. A box from (300, 80) to (100, 200) gives
    // (100, 200) and (300, 80).
    QPoint c1(std::min(ZoomBox.Left, ZoomBox.Right), std::max(ZoomBox.Top, ZoomBox.Bottom));
    QPoint c2(std::max(ZoomBox.Left, ZoomBox.Right), std::min(ZoomBox.Top, ZoomBox.Bottom));
    FormToGraphPoint(&c1, p);
    FormToGraphPoint(&c2, p);
    const int a = 2 * p - 2, b = 2 * p - 1;
    const auto v1a = GetValsFromPoint(c1, a), v1b = GetValsFromPoint(c1, b);
    const auto v2a = GetValsFromPoint(c2, a), v2b = GetValsFromPoint(c2, b);
    // One span of at least 0.0005 is enough to zoom. The current level is saved before the limits
    // are overwritten.
    if (v2a[0] - v1a[0] >= 0.0005 || v2a[1] - v1a[1] >= 0.0005 || v2b[1] - v1b[1] >= 0.0005) {
        SaveZoomLevel();
        XMin = v1a[0];
        XMax = v2a[0];
        YMin[a] = v1a[1];
        YMax[a] = v2a[1];
        YMin[b] = v1b[1];
        YMax[b] = v2b[1];
    }
    CheckMinimumZoom();
    if (LockAxesTogether)
        MatchAxesMinMax();
}

// ---- Lines under the pointer ----

int TAdvancedGraph::HitLine(int x, int y, bool laterWins) const
{
    // The distance is measured in the pointer's own column: each line is evaluated at the
    // pointer's X, and the crossing is compared with the pointer in pixels. laterWins decides
    // ties, and also lets a distance of exactly kHitDistance count.
    const int p = FindCurrentGraph(x, y);
    if (p < 1)
        return -1;
    QPoint pt(x, y);
    FormToGraphPoint(&pt, p);
    const double xv = GetValsFromPoint(pt, 0)[0];
    double best = kHitDistance;
    int hit = -1;
    for (size_t i = 0; i < ShownLines.size(); ++i) {
        const TLineData &line = *ShownLines[i];
        const int a = line.YAxis;
        if (a != 2 * p - 2 && a != 2 * p - 1)
            continue;
        // The line is drawn shifted by its offset, so its data are looked up at the unshifted
        // place: with an offset of 10, a pointer at 50 reads the data at 40.
        const double xs = line.ApplyXOffset ? xv - line.XOffset : xv;
        for (double yv : FindInterpolatedPoints(line, xs)) {
            const int qx = Trunc((xv - XMin) * XScale);
            const int qy = Trunc((yv - YMin[a]) * YScale[a]);
            const double d = std::hypot(static_cast<double>(qx - pt.x()), static_cast<double>(qy - pt.y()));
            if (laterWins ? d <= best : d < best) {
                best = d;
                hit = static_cast<int>(i);
            }
        }
    }
    return hit;
}

int TAdvancedGraph::ClickedLine(int x, int y, TShiftState)
{
    // Of equally near lines a press takes the last, while SelectLine and DeselectLine by position
    // take the first.
    return HitLine(x, y, true);
}

bool TAdvancedGraph::SelectLine(int x, int y, TShiftState)
{
    const int i = HitLine(x, y, false);
    return i >= 0 && SelectLine(i);
}

bool TAdvancedGraph::SelectLine(int index)
{
    if (index < 0 || index >= static_cast<int>(ShownLines.size()))
        return false;
    TLineData *line = ShownLines[static_cast<size_t>(index)];
    if (line->Selected)
        return false;
    // The handler runs before the flag is set, so it still sees the line as unselected.
    if (OnLineSelected)
        OnLineSelected(this, line);
    line->Selected = true;
    return true;
}

bool TAdvancedGraph::DeselectLine(int x, int y, TShiftState shift)
{
    // Without Ctrl the line under the pointer is already unselected by the time it is looked up,
    // so the result is then false. Only with Ctrl can this return true.
    if (!(shift & ssCtrl))
        ClearSelection();
    const int i = HitLine(x, y, false);
    return i >= 0 && DeselectLine(i);
}

bool TAdvancedGraph::DeselectLine(int index)
{
    if (index < 0 || index >= static_cast<int>(ShownLines.size()))
        return false;
    TLineData *line = ShownLines[static_cast<size_t>(index)];
    if (!line->Selected)
        return false;
    line->Selected = false;
    return true;
}

std::vector<double> TAdvancedGraph::FindInterpolatedPoints(const TLineData &line, double x) const
{
    std::vector<double> out;
    const PointList &pts = std::as_const(line).GetPointData();
    if (pts.empty())
        return out;
    // A lone point answers for every x, so HitLine finds such a line anywhere along its row.
    if (pts.size() == 1) {
        if (std::isfinite(pts.front().Y))
            out.push_back(pts.front().Y);
        return out;
    }
    for (size_t i = 1; i < pts.size(); ++i) {
        const DataPoint &a = pts[i - 1], &b = pts[i];
        // A point that is not finite breaks the line: neither segment touching it is considered.
        if (!TLineData::IsFinite(a) || !TLineData::IsFinite(b))
            continue;
        // A match on a point counts only for the segment ending there, and the tests below leave
        // out both ends, so a shared point is not reported twice. With points at 0, 10 and 20, x =
        // 10 gives one value. The second half of the test covers segments running back in X.
        if (b.X == x) {
            out.push_back(b.Y);
        } else if ((b.X >= a.X && a.X < x && x < b.X) || (b.X < a.X && b.X < x && x < a.X)) {
            out.push_back(LinearInterpolate(static_cast<float>(x), a.X, b.X, a.Y, b.Y));
        }
    }
    return out;
}

// ---- Qt hooks ----

void TAdvancedGraph::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    MouseDown(ButtonOf(event->button()), ShiftOf(event), p.x(), p.y());
    event->accept();
}

void TAdvancedGraph::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    MouseMove(ShiftOf(event), p.x(), p.y());
    event->accept();
}

void TAdvancedGraph::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    MouseUp(ButtonOf(event->button()), ShiftOf(event), p.x(), p.y());
    event->accept();
}

void TAdvancedGraph::wheelEvent(QWheelEvent *event)
{
    // WMMouseWheel returns nothing, so comparing the limits before and after is how a turn that
    // zoomed is recognised.
    const double xMin = XMin, xMax = XMax;
    const auto yMin = YMin, yMax = YMax;
    WMMouseWheel(event->angleDelta().y(), event->position().toPoint());
    // A turn that zoomed is ours; otherwise the parent (a scroll area) may use it.
    if (xMin == XMin && xMax == XMax && yMin == YMin && yMax == YMax)
        QWidget::wheelEvent(event);
    else
        event->accept();
}
