// The data cursor of the run graph: the vertical line through every graph,
// a readout beside each line it crosses (pushed apart until none overlap), the
// X readout below the lowest graph and the magnifier's frame.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/legacy_graph/MagBox.h"
#include "controls/legacy_graph/TRGraph.h"

namespace {

// Clamping comes first because converting a double outside the int range is undefined.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }

// The format must consume exactly one double. Output longer than the buffer is cut off, not
// overrun.
std::string Value(const char *format, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The leader from a curve's crossing to its readout, ending in a dot of the
// readout's colour; leaves the brush clear for the readout's text.
void DrawReadoutLeader(TCanvas &canvas, const TTRGraph::ReadoutPlace &p, const TPen &cursorPen, TColor color, int h)
{
    // The line must be drawn before the pen is recoloured: it uses the cursor pen, while the dot's
    // outline takes the readout's colour. With a text height of 15 the dot has a radius of 5.
    canvas.MoveTo(p.x, p.y);
    canvas.Pen = cursorPen;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = color;
    canvas.LineTo(p.ex, p.ey);
    canvas.Pen.Color = color;
    const int r = h / 3;
    canvas.Ellipse(p.ex - r, p.ey - r, p.ex + r, p.ey + r);
    canvas.Brush.Style = bsClear;
}
} // namespace

// Queues one readout for the next cursor drawing, which consumes the queue. The index wraps at
// kReadouts, so writes stay inside the arrays.
void TTRGraph::AddReadout(int x, int y, TColor color, float value, const std::string &run,
                          const std::string &channel)
{
    const int i = FReadoutCount;
    FReadoutX[i] = x;
    FReadoutY[i] = y;
    FReadoutColor[i] = color;
    FReadoutValue[i] = value;
    FReadoutRun[i] = run;
    FReadoutChannel[i] = channel;
    FReadoutCount = (FReadoutCount + 1) % kReadouts;
}

// Works out where each queued readout goes without drawing anything. Sides alternate from the left
// unless the plot edge forces one. Results keep the queue's order, and callers rely on this to
// match them with FReadoutColor and FReadoutValue.
std::vector<TTRGraph::ReadoutPlace> TTRGraph::PlaceReadouts(TCanvas &canvas, int h, int leader,
                                                            const TRect &first, int leftGap) const
{
    if (leftGap < 0)
        leftGap = leader + 1;
    std::vector<ReadoutPlace> out;
    bool left = true;
    for (int i = 0; i < FReadoutCount; ++i) {
        std::string measure = Value(" %.2f ", FReadoutValue[i]);
        if (crsrTitles)
            measure += FReadoutRun[i] + " ";
        if (crsrTypes)
            measure += FReadoutChannel[i] + " ";
        const int w = canvas.TextWidth(measure);
        ReadoutPlace p;
        p.x = FReadoutX[i];
        p.y = FReadoutY[i];
        bool side = left;
        // Too little room on the left forces the right side. With a plot starting at 50, x 120,
        // gap 21, width 60 and height 15, the text would start near 34, so it goes right.
        if (first.Left >= p.x - leftGap - w - 0.33 * h)
            side = false;
        // This test runs second, so the left side wins when the text fits on neither.
        if (first.Right <= p.x + (leader + 1) + w + 0.33 * h)
            side = true;
        p.left = side;
        if (side) {
            p.ex = Trunc(p.x - leader);
            p.tx = Trunc(p.x - leftGap - w - 0.33 * h);
        } else {
            p.ex = Trunc(p.x + leader);
            p.tx = Trunc(p.x + (leader + 1) + 0.33 * h);
        }
        p.ey = p.y;
        p.ty = p.y - h / 2;
        // The next readout prefers the side opposite to the one actually used, not the one first
        // intended.
        left = !side;
        std::string text = Value(" %.2f ", FReadoutValue[i]);
        if (crsrTypes)
            text += FReadoutChannel[i] + " ";
        if (crsrTitles)
            text += FReadoutRun[i];
        p.text = text;
        out.push_back(p);
    }
    // Readouts on one side closer than a text height are pushed apart, the
    // higher one up, until a full sweep moves nothing. Each move separates a
    // pair by more than a text height; the cap only guards against a loop.
    for (int sweep = 0; sweep < 100000; ++sweep) {
        bool moved = false;
        for (size_t i = 0; i < out.size(); ++i)
            for (size_t j = i + 1; j < out.size(); ++j) {
                // Readouts at the same cursor x share an end point exactly when they are on the
                // same side, so comparing ex compares sides.
                if (out[i].ex != out[j].ex)
                    continue;
                const int d = std::abs(out[j].ey - out[i].ey);
                if (d > h)
                    continue;
                // With height 15 and distance 5, each moves by 6 and the gap grows to 17. The
                // extra 1 matters at a distance of exactly 15, where the halved difference is
                // zero.
                const int s = (h - d) / 2 + 1;
                // The direction follows the crossing heights, not the current text positions. On
                // equal heights the later readout goes up.
                ReadoutPlace &up = out[i].y < out[j].y ? out[i] : out[j];
                ReadoutPlace &down = &up == &out[i] ? out[j] : out[i];
                up.ey -= s;
                up.ty -= s;
                down.ey += s;
                down.ty += s;
                moved = true;
            }
        if (!moved)
            break;
    }
    return out;
}

// Draws the cursor at data value x, then the magnifier. The readouts must have been queued with
// AddReadout beforehand. What was placed is kept in m_lastReadouts, X readout last, and that list
// stays empty when x is outside the view.
void TTRGraph::DrawCrsr(TCanvas &canvas, float x)
{
    canvas.CopyMode = SRCCOPY;
    m_lastReadouts.clear();
    // The strict comparison also guarantees a non-empty view, so the division below cannot be by
    // zero.
    if (FViewMin[0] < x && x < FViewMax[0]) {
        canvas.Font = FCursorFont;
        canvas.Pen = TPen{};
        canvas.Pen.Color = clBlack;
        const int h = canvas.TextHeight("8");
        for (int g = 0; g < FNumGraphs; ++g) {
            const TRect &pr = FPlotRect[g];
            const double f = pr.Width() / static_cast<double>(FViewMax[0] - FViewMin[0]);
            // For a view of 0 to 10 on a plot 400 wide starting at 50, x 2.5 lands on pixel 150.
            const int px = Round((x - FViewMin[0]) * f) + pr.Left;
            canvas.MoveTo(px, pr.Top);
            canvas.LineTo(px, pr.Bottom);
        }
        std::vector<ReadoutPlace> places = PlaceReadouts(canvas, h, 20, FPlotRect[0]);
        const int lowest = FPlotRect[std::clamp(FNumGraphs - 1, 0, 2)].Bottom;
        bool below = false;
        for (int i = 0; i < static_cast<int>(places.size()); ++i) {
            const ReadoutPlace &p = places[i];
            // Place i still belongs to queue entry i here, so the X readout may join the list only
            // after this loop and the queue may be cleared only later.
            DrawReadoutLeader(canvas, p, CursorPen, FReadoutColor[i], h);
            canvas.Font.SetColor(clBlack);
            canvas.TextOut(p.tx, p.ty, p.text);
            // A readout within two text heights of the bottom edge would crowd the X readout,
            // which then moves underneath. With the edge at 400 and height 15 its top is 420
            // instead of 375.
            if (p.ey > lowest - 2 * h)
                below = true;
        }
        // The X readout, on the side the alternation reached.
        canvas.Pen = CursorPen;
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clBlack;
        const double m = (x - FViewMin[0]) * FPixelsPerUnit[0] + FWorkRect.Left;
        const std::string text = " X = " + Value(ReadoutFormat(FFormatIndex[0]).c_str(), x) + " ";
        const int w = canvas.TextWidth(text);
        // Continues the alternation from the last readout, or starts on the left when there is
        // none. The edge tests that follow work as in PlaceReadouts, left side winning.
        bool left = places.empty() ? true : !places.back().left;
        if (FPlotRect[0].Left >= m - 21 - w - 0.33 * h)
            left = false;
        if (FPlotRect[0].Right <= m + 21 + w + 0.33 * h)
            left = true;
        const int tx = left ? Trunc(m - 21 - w - 0.33 * h) : Trunc(m + 21 + 0.33 * h);
        const int ty = below ? Trunc(lowest - 2 + 1.5 * h) : Trunc(lowest - 2 - 1.5 * h);
        canvas.Brush.Style = bsClear;
        canvas.Font.SetColor(clBlack);
        canvas.TextOut(tx, ty, text);
        canvas.MoveTo(Trunc(m), lowest);
        // The leader ends at the near edge of the text, half a text height down: its right end
        // when the text is on the left, its start otherwise.
        canvas.LineTo(left ? tx + Trunc(w - 0.33 * h) : tx, ty + h / 2);
        ReadoutPlace xr;
        xr.x = Trunc(m);
        xr.y = lowest;
        xr.tx = tx;
        xr.ty = ty;
        xr.left = left;
        xr.text = text;
        places.push_back(xr);
        m_lastReadouts = std::move(places);
        canvas.Brush.Style = bsSolid;
    }
    // The queue is emptied even when x was out of view, so stale readouts cannot appear in the
    // next drawing.
    FReadoutCount = 0;
    if (Magnifyer && FMagBox && FRunCount > 0) {
        FMagBox->Draw();
        // Channel numbers 0 to 5 map to Y axes 1 to 6, since axis 0 is X.
        const int axis = std::clamp(FMagBox->ChannelNumber, 0, 5) + 1;
        const QPoint a = Graph2Screen(axis, FMagBox->ViewMinX, FMagBox->ViewMaxY);
        const QPoint b = Graph2Screen(axis, FMagBox->ViewMaxX, FMagBox->ViewMinY);
        // Two Y axes share a plot: axes 1 and 2 use plot 0, 3 and 4 plot 1, 5 and 6 plot 2. The
        // clip keeps the frame inside that plot.
        canvas.SetClipRect(FPlotRect[(axis - 1) / 2]);
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clBlack;
        // Sorting the corners gives a proper rectangle whichever way the axes run on screen.
        canvas.FrameRect(Rect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                              std::max(a.y(), b.y())));
        // The clip is lifted before the magnifier's picture is drawn, since the box may lie
        // outside the plot.
        canvas.ClearClip();
        if (FMagBox->isVisibleTo(this))
            canvas.Draw(FMagBox->x(), FMagBox->y(), FMagBox->Picture());
    } else if (FMagBox && FMagBox->isVisibleTo(this)) {
        FMagBox->hide();
    }
    FHoverGraph = -1;
}

// An older, plainer form of the cursor drawing, kept for hosts that call it.
void TTRGraph::addDataLabel(TCanvas &canvas, float x)
{
    // Unlike DrawCrsr, this draws no X readout, leaves m_lastReadouts alone and truncates the
    // line's pixel position instead of rounding it.
    if (FViewMin[0] < x && x < FViewMax[0]) {
        canvas.Font = FCursorFont;
        const int h = canvas.TextHeight("8");
        for (int g = 0; g < FNumGraphs; ++g) {
            const TRect &pr = FPlotRect[g];
            const double f = pr.Width() / static_cast<double>(FViewMax[0] - FViewMin[0]);
            const int px = Trunc((x - FViewMin[0]) * f) + pr.Left;
            canvas.MoveTo(px, pr.Top);
            canvas.LineTo(px, pr.Bottom);
        }
        std::vector<ReadoutPlace> places = PlaceReadouts(canvas, h, 20, FPlotRect[0]);
        for (int i = 0; i < static_cast<int>(places.size()); ++i) {
            const ReadoutPlace &p = places[i];
            DrawReadoutLeader(canvas, p, CursorPen, FReadoutColor[i], h);
            // Only the number is drawn, although the placement reserved room for the run and
            // channel names when those are switched on.
            canvas.TextOut(p.tx, p.ty, Value("%.2f", FReadoutValue[i]));
        }
    }
    // This also consumes the queue, so a DrawCrsr call straight afterwards has no readouts unless
    // they are queued again.
    FReadoutCount = 0;
    if (Magnifyer && FMagBox && FRunCount > 0)
        FMagBox->Draw();
    else if (FMagBox)
        FMagBox->hide();
}
