/*
 * Draws all runs at full range into an off-screen bitmap and lets the mouse pan or zoom the graph
 * through it. Draw sizes the box, splits the bitmap into one to three stacked sections, works out
 * axis ranges and scales, then plots the curves; Paint only copies that bitmap and adds the frames
 * of the current view. Axis 0 is the shared X axis, and section g holds the Y axes 2g+1 and 2g+2.
 * Bitmap coordinates start below the title bar, so mouse and paint code shift Y by TitleHeight.
 * Mouse moves set HoverSection, which the press, the pan and Position rely on.
 */
#include "controls/legacy_graph/QMBox.h"

#include <algorithm>
#include <cmath>

#include "controls/legacy_graph/TRGraph.h"
#include "controls/legacy_graph/ThinLine.h"
#include "platform/registry/Registry.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }
} // namespace

TQMBox::TQMBox(QWidget *owner) : TGraphBox(owner, 2) {}

TQMBox::~TQMBox() { StorePlace("QMBoxLeft", "QMBoxTop", nullptr); }

void TQMBox::SetParentGraph(TTRGraph *graph) { RestorePlace(graph, "QMBoxLeft", "QMBoxTop", nullptr); }

void TQMBox::SetTitleBarTitle(const std::string &title)
{
    TitleText = title;
    update();
}

// Has to run again whenever data, ranges or the number of graphs change, since Paint reuses the
// bitmap made here.
void TQMBox::Draw()
{
    Graph = dynamic_cast<TTRGraph *>(parentWidget());
    Data = Graph ? Graph->GetData() : nullptr;
    // While the graph scales itself the whole data is in view: nothing to move.
    if (!Data || Data->NumRuns == 0 || !Graph->QuickMove || Graph->GetAutoScaling()) {
        hide();
        return;
    }
    show();
    const int n = std::clamp(Graph->GetNumGraphs(), 1, 3);
    const int w = Graph->width() / 5;
    // Each section is two thirds as high as the box is wide: a graph 900 wide gives a box 180 wide
    // and 120 per section, so two sections need 240 plus the title bar.
    resize(w, Trunc(w * 2.0 / 3.0 * n + TitleHeight));
    KeepInsideGraph();
    OverviewBitmap.SetSize(std::max(1, width()), std::max(1, height() - TitleHeight));
    SetColor(Graph->FColorBackground);
    TCanvas &oc = OverviewBitmap.Canvas();
    oc.Brush.Style = bsSolid;
    oc.Brush.Color = Graph->FColorBackground;
    oc.FillRect(Rect(0, 0, OverviewBitmap.Width(), OverviewBitmap.Height()));
    // The sections must be divided and the axis ranges known before the scales below can be
    // computed from both.
    DivideRect(n);
    Scale_Axes();
    for (int g = 0; g < n; ++g) {
        CurrentSection = SectionRects[g];
        const double sw = CurrentSection.Width(), sh = CurrentSection.Height();
        // Pixels per axis unit. An axis with no span would divide by zero, so it gets a hundredth
        // of the extent per unit instead.
        auto scale = [](double extent, double hi, double lo) { return hi != lo ? extent / (hi - lo) : extent * 0.01; };
        OverviewScale[0] = scale(sw, OverviewMax[0], OverviewMin[0]);
        OverviewScale[2 * g + 1] = scale(sh, OverviewMax[2 * g + 1], OverviewMin[2 * g + 1]);
        if (Data->AxisInUse(2 * g + 2))
            OverviewScale[2 * g + 2] = scale(sh, OverviewMax[2 * g + 2], OverviewMin[2 * g + 2]);
        if (sw < 1 || sh < 1)
            continue;
        // Each section's curves are drawn on a bitmap of its own, so that
        // none leaves its section.
        TBitmap section(CurrentSection.Width(), CurrentSection.Height());
        // The section bitmap starts as a copy of the background already painted, because it is
        // later copied back whole over the same place.
        section.Canvas().CopyRect(Rect(0, 0, section.Width(), section.Height()), oc, CurrentSection);
        for (int r = 0; r < Data->NumRuns; ++r)
            if (const TRunData *run = Data->Run(r))
                for (int s = 2 * g; s <= 2 * g + 1; ++s)
                    if (run->Slots[s])
                        Graph_Data(section.Canvas(), s, r);
        oc.CopyMode = SRCCOPY;
        oc.Draw(CurrentSection.Left, CurrentSection.Top, section.Image());
    }
    oc.Pen = TPen{};
    oc.Pen.Color = Graph->FColorGrid;
    oc.Pen.Width = 2;
    // Dividers lie on the top edge of each section but the first.
    for (int g = 1; g < n; ++g) {
        oc.MoveTo(0, SectionRects[g].Top);
        oc.LineTo(width(), SectionRects[g].Top);
    }
    oc.Pen.Width = 1;
    update();
}

// Neighbouring sections share an edge, so no row is lost to rounding: a height of 100 in three
// parts is cut at 33 and 66. Entries beyond count keep the full bitmap, which is why callers loop
// over the graph count and not over the whole array.
void TQMBox::DivideRect(int count)
{
    const int w = OverviewBitmap.Width(), h = OverviewBitmap.Height();
    for (auto &r : SectionRects)
        r = Rect(0, 0, w, h);
    if (count == 2) {
        SectionRects[0].Bottom = SectionRects[1].Top = h / 2;
    } else if (count == 3) {
        SectionRects[0].Bottom = SectionRects[1].Top = h / 3;
        SectionRects[1].Bottom = SectionRects[2].Top = 2 * h / 3;
    }
}

void TQMBox::Scale_Axes()
{
    if (!Data || !Graph)
        return;
    // The limits read below come from this scan, so it has to go first.
    Data->ScanAxes();
    const int n = std::clamp(Graph->GetNumGraphs(), 1, 3);
    for (int i = 0; i <= 2 * n; ++i) {
        // Without runs, or for a Y axis not in use, a plain 0 to 100 range keeps the later scaling
        // defined.
        if (Graph->RunCount() < 1 || (i > 0 && !Data->AxisInUse(i))) {
            OverviewMax[i] = 100;
            OverviewMin[i] = 0;
            continue;
        }
        // k is the one-based section of axis i: axes 3 and 4 both give 2. With forced scaling, two
        // used axes of a section share the wider range of both.
        const int k = (i + 1) / 2;
        if (Graph->GetForceScale() && i > 0 && Data->AxisInUse(2 * k - 1) && Data->AxisInUse(2 * k)) {
            OverviewMax[i] = std::max(Data->GetAxisMax(2 * k - 1), Data->GetAxisMax(2 * k));
            OverviewMin[i] = std::min(Data->GetAxisMin(2 * k - 1), Data->GetAxisMin(2 * k));
        } else {
            OverviewMax[i] = Data->GetAxisMax(i);
            OverviewMin[i] = Data->GetAxisMin(i);
        }
        // The buffer is a percentage of the span added at both ends: 0 to 200 with a buffer of 5
        // becomes -10 to 210. When negatives are not shown, the lower end is then raised to 0.
        const double span = OverviewMax[i] - OverviewMin[i];
        OverviewMax[i] += Graph->GetBuffer() * span * 0.01;
        OverviewMin[i] -= Graph->GetBuffer() * span * 0.01;
        if (!Graph->GetShowNegative())
            OverviewMin[i] = std::max(OverviewMin[i], 0.0);
    }
}

// Gives bitmap coordinates without the title bar; Paint adds TitleHeight. Y is measured up from
// the section's bottom because pixel rows grow downwards.
QPoint TQMBox::Graph2Screen(int axis, double x, double y) const
{
    axis = std::clamp(axis, 1, 6);
    const TRect &s = SectionRects[(axis - 1) / 2];
    return QPoint(Trunc((x - OverviewMin[0]) * OverviewScale[0]),
                  Trunc(s.Bottom - (y - OverviewMin[axis]) * OverviewScale[axis]));
}

// The inverse of Graph2Screen for one axis, from a bitmap pixel to a value. In a section from row
// 0 to 120 with an axis of 0 to 200, row 30 gives (120 - 30) / 120 * 200 = 150. A section of no
// size yields the axis minimum.
double TQMBox::Position(int axis, int pixel) const
{
    if (axis <= 0) {
        const TRect &s = SectionRects[std::clamp(HoverSection, 0, 2)];
        return s.Width() != 0 ? OverviewMin[0] + static_cast<double>(pixel - s.Left) / s.Width() *
                                                     (OverviewMax[0] - OverviewMin[0])
                              : OverviewMin[0];
    }
    axis = std::min(axis, 6);
    const TRect &s = SectionRects[std::clamp((axis + 1) / 2 - 1, 0, 2)];
    return s.Height() != 0 ? OverviewMin[axis] + static_cast<double>(s.Bottom - pixel) / s.Height() *
                                                     (OverviewMax[axis] - OverviewMin[axis])
                           : OverviewMin[axis];
}

// Centres the view on the pointed value. Both ends of a range move by the same amount, so the zoom
// is kept: a view of 20 to 40 pointed at 50 becomes 40 to 60. X and the two Y axes of the hovered
// section move; other sections keep their Y ranges.
void TQMBox::MoveGraphTo(int x, int y)
{
    // Without a section under the pointer there is no axis pair to move.
    if (!Graph || HoverSection < 0 || HoverSection > 2)
        return;
    const int a = 2 * HoverSection + 1, b = a + 1;
    const double px = Position(0, x), pa = Position(a, y), pb = Position(b, y);
    auto centre = [&](int i) { return (Graph->FRangeMax[i] + Graph->FRangeMin[i]) * 0.5; };
    const double cx = centre(0), ca = centre(a), cb = centre(b);
    if (cx == px && ca == pa && cb == pb)
        return;
    auto shift = [&](int i, double d) {
        Graph->FRangeMax[i] = static_cast<float>(Graph->FRangeMax[i] + d);
        Graph->FRangeMin[i] = static_cast<float>(Graph->FRangeMin[i] + d);
    };
    shift(0, px - cx);
    shift(a, pa - ca);
    shift(b, pb - cb);
    // Draw hides the box while the graph scales itself, so automatic scaling goes off along with
    // the new ranges.
    Graph->SetAutoScaling(false);
    Graph->ReInit();
    Graph->UpdateZoom();
}

void TQMBox::BoxZoom(int x1, int y1, int x2, int y2)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // A band whose width and height add up to less than 15 pixels counts as a click: 8 by 6 is
    // dropped, 8 by 7 zooms. Draw then rebuilds the bitmap, which also wipes the band drawn into
    // it.
    if ((x2 - x1) + (y2 - y1) < 15 || x2 == x1 || y2 == y1 || !Graph) {
        Draw();
        return;
    }
    // The band belongs to the section where the press began. Position reads HoverSection for the X
    // axis, so that is swapped in for the two calls and put back.
    const int g = std::clamp(PressSection, 0, 2);
    const int saved = HoverSection;
    HoverSection = g;
    Graph->FRangeMax[0] = static_cast<float>(Position(0, x2));
    Graph->FRangeMin[0] = static_cast<float>(Position(0, x1));
    HoverSection = saved;
    // y1 is the upper row after the swap, so it gives the maximum and y2 the minimum.
    for (int a = 2 * g + 1; a <= 2 * g + 2; ++a) {
        Graph->FRangeMax[a] = static_cast<float>(Position(a, y1));
        Graph->FRangeMin[a] = static_cast<float>(Position(a, y2));
    }
    Graph->SetSnapToScale(false);
    Graph->SetAutoScaling(false);
    Graph->ReInit();
    Graph->UpdateZoom();
}

void TQMBox::Graph_Data(TCanvas &canvas, int slot, int run)
{
    TChannel *c = TakeLinePen(canvas, slot, run);
    if (!c)
        return;
    int from = 0, to = 0;
    if (CurrentSegmentOf(*c, from, to))
        Graph_Gear(canvas, c, TTRGraph::LineAxisOf(*c), from, to);
}

// Each curve on its own channel's axis.
void TQMBox::Graph_Gear(TCanvas &canvas, TChannel *ch, int a, int from, int to)
{
    // Coordinates are local to the section's own bitmap, so Y is taken from the section height and
    // not from its place in the overview.
    if (!ch || a < 1 || a > 6 || ch->XValues.empty() || ch->YValues.empty())
        return;
    const double sh = CurrentSection.Height();
    to = std::min(to, ch->SampleCount());
    ThinLine line(canvas, ThinLine::ModeFor(canvas, !Graph || Graph->ReduceLines));
    bool pen = false;
    // Plotting starts two samples after from. An invalid sample lifts the pen, so the curve shows
    // a gap there instead of a line across it.
    for (int i = std::max(from + 2, 0); i < to; ++i) {
        const float xv = ch->XValues[i], yv = ch->YValues[i];
        if (!ValidFloat(xv) || !ValidFloat(yv)) {
            pen = false;
            continue;
        }
        const int px = Trunc((xv - OverviewMin[0]) * OverviewScale[0]);
        const int py = Trunc(sh - (yv - OverviewMin[a]) * OverviewScale[a]);
        if (pen)
            line.LineTo(px, py);
        else
            line.MoveTo(px, py);
        pen = true;
    }
    line.Flush();
}

void TQMBox::Paint(TCanvas &canvas)
{
    if (!Graph || OverviewBitmap.Empty())
        return;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBlue;
    canvas.FillRect(Rect(0, 0, width(), TitleHeight));
    canvas.Font = m_font;
    canvas.Font.SetColor(clWhite);
    canvas.Brush.Style = bsClear;
    canvas.TextOut(3, 0, TitleText);
    canvas.TextOut(width() - canvas.TextWidth("X") - 2, 0, "X");
    canvas.CopyMode = SRCCOPY;
    canvas.Draw(0, TitleHeight, OverviewBitmap.Image());
    const int n = std::clamp(Graph->GetNumGraphs(), 1, 3);
    // Every axis in use gets its own frame, so a section with two axes may show two frames of
    // different heights.
    for (int d = 1; d <= 2 * n; ++d) {
        if (!Data || !Data->AxisInUse(d))
            continue;
        // The clip keeps a view that reaches beyond the overview range from drawing into the next
        // section or the title bar.
        TRect clip = SectionRects[(d - 1) / 2];
        clip.Top += TitleHeight;
        clip.Bottom += TitleHeight;
        canvas.SetClipRect(clip);
        const QPoint A = Graph2Screen(d, Graph->FViewMin[0], Graph->FViewMax[d]);
        const QPoint B = Graph2Screen(d, Graph->FViewMax[0], Graph->FViewMin[d]);
        canvas.Pen = TPen{};
        canvas.Pen.Color = Graph->FColorGrid;
        // A frame whose width and height add up to 14 pixels or less is hard to see, so a cross
        // with arms of 20 pixels marks its centre.
        if ((B.x() - A.x()) + (B.y() - A.y()) <= 14) {
            const int cx = (A.x() + B.x()) / 2, cy = (A.y() + B.y()) / 2 + TitleHeight;
            canvas.MoveTo(cx, cy - 20);
            canvas.LineTo(cx, cy + 20);
            canvas.MoveTo(cx - 20, cy);
            canvas.LineTo(cx + 20, cy);
        }
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = Graph->FColorGrid;
        canvas.FrameRect(Rect(A.x(), A.y() + TitleHeight, B.x(), B.y() + TitleHeight));
    }
    canvas.ClearClip();
    // Sunken bevel, then a black frame over its outer ring.
    const int w = width(), h = height();
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBtnShadow;
    canvas.MoveTo(1, h - 2);
    canvas.LineTo(1, 1);
    canvas.LineTo(w - 1, 1);
    canvas.Pen.Color = clBtnHighlight;
    canvas.MoveTo(w - 2, 1);
    canvas.LineTo(w - 2, h - 2);
    canvas.LineTo(0, h - 2);
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBlack;
    canvas.FrameRect(Rect(0, 0, w, h));
}

void TQMBox::WMMouseMove(int x, int y, TShiftState keys)
{
    const int by = y - TitleHeight;
    // Worked out afresh on each move; -1 means the pointer is over no section, and MoveGraphTo
    // then does nothing.
    HoverSection = -1;
    for (int g = 0; g < std::clamp(Graph ? Graph->GetNumGraphs() : 1, 1, 3); ++g)
        if (InRect(SectionRects[g], x, by)) {
            HoverSection = g;
            break;
        }
    const bool inTitle = InRect(Rect(0, 0, width(), TitleHeight), x, y);
    if ((keys & ssLeft) && !inTitle && Graph) {
        raise();
        if (!InRect(Rect(0, 0, width(), height()), x, y))
            return;
        if (Graph->ZoomMode == zmZoom) {
            // The band only follows the pointer inside the section where the press began, because
            // its ends are read on that section's axes.
            if (HoverSection == PressSection) {
                // The cursor is saved only while it is not yet the band cursor; otherwise the
                // second move would save the band cursor itself and the release would restore
                // that.
                if (Graph->ScreenCursor() != crBoxZoom)
                    SavedCursor = Graph->ScreenCursor();
                Graph->SetScreenCursor(crBoxZoom);
                TCanvas &c = OverviewBitmap.Canvas();
                c.Pen = TPen{};
                c.Pen.Mode = pmNotXor;
                c.Pen.Color = clBlack;
                c.Brush.Style = bsClear;
                // In this pen mode, drawing the same rectangle twice brings the pixels back, so
                // the old band is erased before the new one is drawn. A BandEndX of -1 means no
                // band has been drawn yet.
                if (BandEndX > -1)
                    c.Rectangle(BandStartX, BandStartY, BandEndX, BandEndY);
                BandEndX = x;
                BandEndY = by;
                c.Rectangle(BandStartX, BandStartY, BandEndX, BandEndY);
                c.Pen.Mode = pmCopy;
                c.Brush.Style = bsSolid;
                update();
            }
        } else {
            if (Graph->ScreenCursor() != crPanHand)
                SavedCursor = Graph->ScreenCursor();
            Graph->SetScreenCursor(crPanHand);
            MoveGraphTo(x, by);
        }
        return;
    }
    TPanelButton::WMMouseMove(x, y, keys);
}

void TQMBox::WMLButtonDown(int x, int y, TShiftState keys)
{
    TCanvas probe(nullptr);
    probe.Font = m_font;
    // Measured with the same font as in Paint, so the close area matches the X drawn there.
    const int xw = probe.TextWidth("X");
    if (InRect(Rect(width() - xw - 2, 0, width(), TitleHeight), x, y)) {
        if (Graph) {
            Graph->QuickMove = false;
            Graph->ReInit();
        }
        return;
    }
    // The section comes from the last mouse move, as the press does not look it up itself.
    PressSection = HoverSection;
    BandStartX = x;
    BandStartY = y - TitleHeight;
    BandEndX = BandEndY = -1;
    if (InRect(Rect(0, 0, width(), TitleHeight), x, y)) {
        if (Graph) {
            // QuickMove is off only while the graph reinitialises; it is set again at once and the
            // box shown, so a press on the title does not close it. The base class then gets the
            // press.
            Graph->QuickMove = false;
            Graph->ReInit();
            Graph->QuickMove = true;
        }
        show();
        update();
        TPanelButton::WMLButtonDown(x, y, keys);
    } else if (Graph && Graph->ZoomMode == zmPan) {
        MoveGraphTo(x, y - TitleHeight);
    }
}

void TQMBox::WMLButtonUp(int x, int y, TShiftState keys)
{
    if (Graph)
        Graph->SetScreenCursor(SavedCursor);
    TPanelButton::WMLButtonUp(x, y, keys);
    if (!InRect(Rect(0, 0, width(), TitleHeight), x, y) && Graph) {
        // Needs a band that was really drawn, so a press without a move does not zoom. The band
        // ends are cleared only after this, since BoxZoom takes them as arguments.
        if (Graph->ZoomMode == zmZoom && BandEndX > -1)
            BoxZoom(BandStartX, BandStartY, BandEndX, BandEndY);
        else if (Graph->ZoomMode == zmPan)
            Graph->UpdateZoom();
    }
    BandEndX = BandEndY = -1;
    if (Graph)
        Graph->setFocus();
}
