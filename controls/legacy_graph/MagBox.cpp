/*
 * Shows one curve enlarged around the graph's cursor, in a small window on the graph. Draw works
 * in a fixed order: it fetches the graph and its data, sizes the window and PictureBitmap, has
 * Scale_Axes set the view, then draws the curve into the bitmap, which Paint copies out below the
 * title bar. The view limits are shared: Scale_Axes sets them, Graph_Gear turns samples into
 * pixels with them and Position turns pixels back into values. A FocusY of 0 means that the
 * curve's height at the cursor has still to be found.
 */
#include "controls/legacy_graph/MagBox.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QMenu>

#include "controls/legacy_graph/TRGraph.h"
#include "platform/registry/Registry.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
// Clamped before the cast, because converting a double beyond the range of int is undefined.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }
constexpr TColor kLightGrey = 0xF1F1F1; // RGB 241, 241, 241
} // namespace

TMagBox::TMagBox(QWidget *owner) : TGraphBox(owner, 3) {}

TMagBox::~TMagBox()
{
    // The value names here must match those in SetParentGraph, which reads the same settings back.
    StorePlace("MagBoxLeft", "MagBoxTop", [this](TRegistry &registry) { registry.WriteBool("FollowData", followData); });
}

void TMagBox::SetParentGraph(TTRGraph *graph)
{
    // A missing value or a registry exception leaves followData as it was.
    RestorePlace(graph, "MagBoxLeft", "MagBoxTop", [this](TRegistry &registry) {
        try {
            if (registry.ValueExists("FollowData"))
                followData = registry.ReadBool("FollowData");
        } catch (const ERegistryException &) {
        }
    });
}

// Gives the slot number back only when the current run has a channel there; -1 tells Draw and
// Scale_Axes that there is no curve.
int TMagBox::GetChanNum() const
{
    const TRunData *run = Data ? Data->Run(CurrentRun) : nullptr;
    if (!run || ChannelNumber < 0 || ChannelNumber > 11)
        return -1;
    return run->Slots[ChannelNumber] ? ChannelNumber : -1;
}

void TMagBox::Draw()
{
    Graph = dynamic_cast<TTRGraph *>(parentWidget());
    Data = Graph ? Graph->GetData() : nullptr;
    if (!Data || Data->NumRuns == 0 || !Graph->Magnifyer) {
        hide();
        return;
    }
    show();
    // The run count can have shrunk since the run was chosen, and RunChanged stores its index
    // unchecked, so the first run stands in for one out of range.
    if (CurrentRun < 0 || CurrentRun >= Data->NumRuns)
        CurrentRun = 0;
    ChannelNumber = std::clamp(ChannelNumber, 0, 5);
    // A fifth of the graph's width, with a picture of 3:2 below the title: a graph 1000 wide gives
    // a box 200 wide and 133 high plus TitleHeight.
    const int w = Graph->width() / 5;
    resize(w, Trunc(w * 2.0 / 3.0 + TitleHeight));
    KeepInsideGraph();
    PictureBitmap.SetSize(std::max(1, width()), std::max(1, height() - TitleHeight));
    PictureBitmap.Canvas().Brush.Style = bsSolid;
    PictureBitmap.Canvas().Brush.Color = kLightGrey;
    PictureBitmap.Canvas().FillRect(Rect(0, 0, PictureBitmap.Width(), PictureBitmap.Height()));
    SetColor(Graph->FColorBackground);
    // Must come before Scale_Axes, which looks for the crossing only when CurrentChannel is not
    // negative; the bitmap must have its new size by then too.
    CurrentChannel = GetChanNum();
    PictureRect = Rect(0, TitleHeight, width(), height());
    Scale_Axes();
    if (CurrentChannel >= 0) {
        if (ViewMaxX == ViewMinX) {
            ViewMinX = 0;
            ViewMaxX = 100;
        }
        if (ViewMaxY == ViewMinY) {
            ViewMinY = 0;
            ViewMaxY = 100;
        }
        // Samples outside the view are still passed to the canvas, so the clip keeps their strokes
        // within the picture.
        PictureBitmap.Canvas().SetClipRect(Rect(0, 0, PictureBitmap.Width(), PictureBitmap.Height()));
        Graph_Data(PictureBitmap.Canvas(), CurrentChannel, CurrentRun);
        PictureBitmap.Canvas().ClearClip();
    }
    update();
}

void TMagBox::Scale_Axes()
{
    if (!Graph)
        return;
    // Zero would divide by zero below; it counts as no enlargement.
    if (ZoomX == 0)
        ZoomX = 1;
    if (ZoomY == 0)
        ZoomY = 1;
    const double pw = PictureBitmap.Width(), ph = PictureBitmap.Height();
    const double ppx = Graph->FPixelsPerUnit[0] != 0 ? Graph->FPixelsPerUnit[0] : 1;
    const double ppy = Graph->FPixelsPerUnit[1] != 0 ? Graph->FPixelsPerUnit[1] : 1;
    // Units across the picture: 200 pixels at 50 pixels per unit and a zoom of 2 show 2 units, one
    // on each side of the cursor.
    const double hs = pw / ppx / ZoomX;
    ViewMinX = Graph->FCursorX - hs / 2;
    ViewMaxX = Graph->FCursorX + hs / 2;
    const double vs = ph / ppy / ZoomY;
    // When the box doesn't follow the data, the height is looked up only while FocusY is 0 and
    // then held, so the view moves with the cursor in X alone. This must precede the Y limits,
    // which are centred on FocusY.
    if (CurrentChannel >= 0 && (followData || FocusY == 0))
        GetCrossing(CurrentChannel, CurrentRun);
    ViewMinY = FocusY - vs / 2;
    ViewMaxY = FocusY + vs / 2;
    // Least span of the view on either axis. A narrower one grows about its centre: 4..5 with a
    // least span of 3 becomes 3..6.
    const double m = (Data ? Data->MinSpan : 0) * Graph->MinZoomMult;
    auto widen = [m](double &lo, double &hi) {
        if (hi - lo < m) {
            const double c = (hi + lo) / 2;
            hi = c + m / 2;
            lo = c - m / 2;
        }
    };
    widen(ViewMinX, ViewMaxX);
    widen(ViewMinY, ViewMaxY);
}

// Goes through all the segments, not just the current one. Each segment that crosses the cursor
// overwrites FocusY, so the last one wins; with no crossing FocusY keeps its old value.
void TMagBox::GetCrossing(int slot, int run)
{
    const TRunData *r = Data ? Data->Run(run) : nullptr;
    const TChannel *c = r && slot >= 0 && slot < 12 ? r->Slots[slot] : nullptr;
    if (!c || !c->Segments)
        return;
    const auto &s = *c->Segments;
    for (int k = 0; k < s.SegmentCount && k < static_cast<int>(s.FirstPoint.size()) &&
                    k < static_cast<int>(s.LastPoint.size());
         ++k)
        GetCrossingSegment(slot, run, s.FirstPoint[k], s.LastPoint[k]);
}

void TMagBox::GetCrossingSegment(int slot, int run, int from, int to)
{
    const TRunData *r = Data ? Data->Run(run) : nullptr;
    const TChannel *c = r && slot >= 0 && slot < 12 ? r->Slots[slot] : nullptr;
    if (!c || c->XValues.empty() || c->YValues.empty() || !Graph)
        return;
    const auto &X = c->XValues;
    const auto &Y = c->YValues;
    // The segment's end is exclusive and may lie beyond the samples held, so it is cut to what
    // both arrays contain.
    to = std::min(to, c->SampleCount());
    const double cx = Graph->FCursorX;
    // Finds the first pair of neighbouring samples where X rises past the cursor. The pair is half
    // open, so a cursor exactly on a sample belongs to the pair that ends there. Pairs with an
    // invalid value are skipped.
    for (int i = std::max(from + 1, 0); i < to - 1; ++i) {
        if (ValidFloat(X[i]) && ValidFloat(X[i + 1]) && ValidFloat(Y[i]) && ValidFloat(Y[i + 1]) && X[i] < cx &&
            cx <= X[i + 1]) {
            // Linear interpolation: between (2, 10) and (4, 20) a cursor at 3 gives 10 + 1/2 * 10
            // = 15.
            FocusY = X[i + 1] == X[i] ? Y[i] : Y[i] + (cx - X[i]) / (X[i + 1] - X[i]) * (Y[i + 1] - Y[i]);
            return;
        }
    }
}

void TMagBox::Graph_Data(TCanvas &canvas, int slot, int run)
{
    TChannel *c = TakeLinePen(canvas, slot, run);
    if (!c)
        return;
    // Set after TakeLinePen so that the curve here is a solid line one pixel wide, whatever width
    // and style the pen had.
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    int from = 0, to = 0;
    if (CurrentSegmentOf(*c, from, to))
        Graph_Gear(canvas, Rect(0, 0, PictureBitmap.Width(), PictureBitmap.Height()), c, from, to);
}

void TMagBox::Graph_Gear(TCanvas &canvas, const TRect &R, TChannel *ch, int from, int to)
{
    if (!ch || from < 0 || to < from || ChannelNumber < 0 || ChannelNumber > 6 || !Data || CurrentRun < 0 ||
        CurrentRun >= Data->NumRuns)
        return;
    // Pixels per unit. An empty span would divide by zero, so it falls back to a hundredth of the
    // picture's size per unit.
    const double sx = ViewMaxX != ViewMinX ? R.Width() / (ViewMaxX - ViewMinX) : R.Width() * 0.01;
    const double sy = ViewMaxY != ViewMinY ? R.Height() / (ViewMaxY - ViewMinY) : R.Height() * 0.01;
    const TRunData *run = Data->Run(CurrentRun);
    const int marks = run ? run->MarkerTotal() : 0;
    int k = 0;
    bool pen = false;
    to = std::min(to, ch->SampleCount());
    for (int j = from + 1; j < to; ++j) {
        const float xv = ch->XValues[j], yv = ch->YValues[j];
        if (!ValidFloat(xv) || !ValidFloat(yv)) {
            // Lifts the pen, so an invalid sample leaves a gap and the next valid one starts a new
            // stroke.
            pen = false;
            continue;
        }
        const int px = Trunc((xv - ViewMinX) * sx + R.Left), py = Trunc(R.Bottom - (yv - ViewMinY) * sy);
        if (pen)
            canvas.LineTo(px, py);
        else
            canvas.MoveTo(px, py);
        pen = true;
        if (marks > 0) {
            // Moves on to the next marker at or after this sample and inside the segment. k never
            // goes back, so the markers have to be in ascending order: one that follows a larger
            // index would be passed over. The search stops on the last marker even if it doesn't
            // fit, hence the comparison below.
            while (k + 1 < marks && !(run->Markers[k] >= j && run->Markers[k] < to))
                ++k;
            if (run->Markers[k] == j) {
                const int hs = 3 * std::max(1, canvas.Pen.Width);
                // No fill, so the curve stays visible inside the marker's square.
                canvas.Brush.Style = bsClear;
                canvas.Rectangle(px - hs, py - hs, px + hs, py + hs);
                // Back to the sample, so that the next LineTo continues the curve from there.
                canvas.MoveTo(px, py);
            }
        }
    }
}

// The inverse of the scaling in Graph_Gear, for a pixel counted from the top left of the box. With
// a picture 200 wide showing 10..20, pixel 50 is 12.5. Y counts up from the bottom edge, and an
// empty picture gives the lower limit.
double TMagBox::Position(int axis, int pixel) const
{
    const double w = PictureRect.Width(), h = PictureRect.Height();
    if (axis == 0)
        return w != 0 ? ViewMinX + (pixel - PictureRect.Left) / w * (ViewMaxX - ViewMinX) : ViewMinX;
    return h != 0 ? ViewMinY + (PictureRect.Bottom - pixel) / h * (ViewMaxY - ViewMinY) : ViewMinY;
}

void TMagBox::Zoom(int x, int y)
{
    // The point is one corner of a frame centred on the picture, and the opposite corner is its
    // mirror image. y is measured from below the title bar. DrawBox works out the same frame.
    int x1 = x, y1 = y, x2 = width() - x, y2 = height() - TitleHeight - y;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // A frame this small is taken as a click rather than a zoom; the test also keeps the divisions
    // below from dividing by zero.
    if ((x2 - x1) + (y2 - y1) < 15 || x2 == x1 || y2 == y1) {
        Draw();
        return;
    }
    // Multiplied into the present zoom, so successive frames add up: in a picture 200 wide, x = 50
    // frames 50..150 and doubles ZoomX.
    ZoomX *= static_cast<double>(PictureBitmap.Width()) / (x2 - x1);
    ZoomY *= static_cast<double>(PictureBitmap.Height()) / (y2 - y1);
    if (Graph)
        Graph->ReInit();
}

void TMagBox::DrawBox(TCanvas &canvas, int x, int y)
{
    canvas.Pen = TPen{};
    // In this mode drawing the same frame a second time restores the pixels beneath it, so a frame
    // can be removed by repeating the call with the same point.
    canvas.Pen.Mode = pmNotXor;
    canvas.Pen.Color = clBlack;
    canvas.Brush.Style = bsClear;
    const int x2 = width() - x, y2 = height() - TitleHeight - y;
    canvas.Rectangle(std::min(x, x2), std::min(y, y2), std::max(x, x2), std::max(y, y2));
    canvas.Pen.Mode = pmCopy;
}

void TMagBox::DrawHorzGradient(TBitmap &b, TColor from, TColor to)
{
    from = ColorToRGB(from);
    to = ColorToRGB(to);
    const int dr = GetRValue(to) - GetRValue(from), dg = GetGValue(to) - GetGValue(from),
              db = GetBValue(to) - GetBValue(from);
    // One band for each step of the colour part that changes most, so no part moves by more than
    // about one step between bands. Equal colours give no bands and leave the bitmap untouched.
    const int n = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    if (n < 1)
        return;
    const double w = static_cast<double>(b.Width()) / n;
    TCanvas &c = b.Canvas();
    c.Brush.Style = bsSolid;
    for (int i = 0; i < n; ++i) {
        c.Brush.Color = RGBColor(Trunc(GetRValue(from) + i * dr / static_cast<double>(n) + 0.5),
                            Trunc(GetGValue(from) + i * dg / static_cast<double>(n) + 0.5),
                            Trunc(GetBValue(from) + i * db / static_cast<double>(n) + 0.5));
        // Both edges are rounded from the same formula, so each band starts where the one before
        // it ended and no gap shows. Bands narrower than a pixel may come out empty.
        c.FillRect(Rect(Trunc(i * w + 0.5), 0, Trunc((i + 1) * w + 0.5), b.Height()));
    }
}

void TMagBox::SetFollowData(QAction *item)
{
    // Switching off needs no new drawing, since FocusY simply stays where it is.
    followData = !followData;
    if (followData && Graph)
        Graph->ReInit();
    if (item) {
        item->setCheckable(true);
        item->setChecked(followData);
    }
    if (Graph)
        Graph->setFocus();
}

void TMagBox::RunChanged(QAction *item, int index)
{
    if (item) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    CurrentRun = index;
    // The old height belongs to another run's curve; 0 makes Scale_Axes look it up again even when
    // followData is off.
    FocusY = 0;
    if (Graph) {
        Graph->ReInit();
        Graph->setFocus();
    }
}

void TMagBox::ChannelChanged(QAction *item, int index)
{
    if (item) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    // Only the six primary slots have a place on the graph to frame.
    ChannelNumber = std::clamp(index, 0, 5);
    // As in RunChanged, drops the height of the curve shown before.
    FocusY = 0;
    if (Graph) {
        Graph->ReInit();
        Graph->setFocus();
    }
}

void TMagBox::Paint(TCanvas &canvas)
{
    // Nothing to copy until Draw has sized the bitmap.
    if (PictureBitmap.Empty())
        return;
    const int w = std::max(1, width() - 1);
    TitleBitmap.SetSize(w, std::max(1, TitleHeight));
    DrawHorzGradient(TitleBitmap, clBlue, kLightGrey);
    TCanvas &t = TitleBitmap.Canvas();
    // The close button, raised.
    const TRect close = Rect(w - TitleHeight, 2, w - 3, TitleHeight - 2);
    t.Pen = TPen{};
    t.Pen.Color = clBtnHighlight;
    t.MoveTo(close.Left, close.Bottom - 1);
    t.LineTo(close.Left, close.Top);
    t.LineTo(close.Right, close.Top);
    t.Pen.Color = clBtnShadow;
    t.MoveTo(close.Right - 1, close.Top);
    t.LineTo(close.Right - 1, close.Bottom - 1);
    t.LineTo(close.Left - 1, close.Bottom - 1);
    t.Brush.Style = bsClear;
    t.Font = m_font;
    t.Font.SetColor(clWhite);
    t.TextOut(3, 0, TitleText);
    t.Font.SetColor(clBlack);
    t.Font.SetSize(6);
    t.TextOut(w - TitleHeight + ((TitleHeight - 2) / 2 - t.TextWidth("x") / 2) - 2, -2, "x");
    t.Pen.Color = clBtnShadow;
    t.MoveTo(0, TitleHeight - 1);
    t.LineTo(w, TitleHeight - 1);
    canvas.CopyMode = SRCCOPY;
    canvas.Draw(1, TitleHeight, PictureBitmap.Image());
    canvas.Draw(1, 1, TitleBitmap.Image());
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBtnShadow;
    canvas.FrameRect(Rect(0, 0, width() - 1, height() - 1));
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBtnShadow;
    canvas.MoveTo(width() - 1, 1);
    canvas.LineTo(width() - 1, height() - 1);
    canvas.LineTo(1, height() - 1);
}

void TMagBox::WMMouseMove(int x, int y, TShiftState keys) { TPanelButton::WMMouseMove(x, y, keys); }

void TMagBox::WMLButtonDown(int x, int y, TShiftState keys)
{
    // A canvas without a target, used just to measure the text in the box's font; WMLButtonUp
    // measures the same close area.
    TCanvas probe(nullptr);
    probe.Font = m_font;
    const int xw = probe.TextWidth("x");
    // A press on the close area does nothing yet; the box closes on release.
    if (InRect(Rect(width() - (xw + 8), 0, width(), TitleHeight), x, y))
        return;
    if (InRect(Rect(0, 0, width(), TitleHeight), x, y)) {
        if (Graph) {
            // Draw hides the box while Magnifyer is false, so the graph is renewed without it. The
            // flag is then set again and the box shown before the base class handles the press.
            Graph->Magnifyer = false;
            Graph->ReInit();
            Graph->Magnifyer = true;
        }
        show();
        update();
        TPanelButton::WMLButtonDown(x, y, keys);
    }
}

void TMagBox::WMLButtonUp(int x, int y, TShiftState)
{
    TCanvas probe(nullptr);
    probe.Font = m_font;
    const int xw = probe.TextWidth("x");
    // Magnifyer is cleared before ReInit, so that a Draw from then on hides the box. A release
    // elsewhere only hands the focus back to the graph.
    if (InRect(Rect(width() - (xw + 8), 0, width(), TitleHeight), x, y) && Graph) {
        Graph->Magnifyer = false;
        Graph->ReInit();
    }
    if (Graph)
        Graph->setFocus();
}

void TMagBox::WMRButtonUp(int, int, TShiftState)
{
    if (PopupMenu)
        PopupMenu->popup(QCursor::pos());
}
