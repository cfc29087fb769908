// The run graph rendered without its window into any rectangle of any canvas
// (a printer page, a large bitmap): every font, the tick length and the pens
// scaled to the target, the plots laid out afresh, the axis captions drawn as
// rotated text. It reads the ranges, steps and labels of the last screen pass.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QPaintDevice>
#include <QPainter>

#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/TRGraph.h"
#include "platform/text/Text.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {

// Clamping to ±1e9 before the cast keeps the value inside int, since converting a double outside
// that range is undefined. The fraction is cut toward zero, so 2.7 gives 2 and -2.7 gives -2.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }

// The format must hold one floating-point conversion for v. Text beyond 95 characters is cut by
// snprintf, which still terminates the buffer.
std::string Printf1(const std::string &format, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format.c_str(), v);
    return buf;
}

bool Valid(float v) { return std::isfinite(v); }

// The area a canvas draws on, in its own coordinates: its clip, else its
// picture, else the device of its painter (a printer page, a PDF) as the
// painter's transformation maps it.
QRect TargetRect(const TCanvas &canvas)
{
    if (canvas.HasClip())
        return canvas.ClipRegion().boundingRect();
    if (canvas.Image())
        return canvas.Image()->rect();
    const QPainter *p = canvas.Painter();
    if (!p || !p->device())
        return {};
    // The device size is in device pixels while drawing passes through the world transformation,
    // so the inverse is applied. With a painter scaled by 2, a device of 1000 by 800 comes back as
    // 500 by 400.
    const QRect device(0, 0, p->device()->width(), p->device()->height());
    return p->worldTransform().inverted().mapRect(device);
}

} // namespace

// Scales a copy, so the screen font keeps its size. A negative height stays negative, which is why
// DrawMultiLabels2 takes the absolute value before using it as a line pitch.
TFont TTRGraph::ScaledFont(const TFont &font, float scale) const
{
    TFont f = font;
    f.SetHeight(Round(font.GetHeight() * scale));
    return f;
}

// The order of the calls matters because they share the rectangles. CalcGraphRectsVert sets top
// and bottom, DrawAxisLabels2 cuts the sides for the captions, and DrawTickLabels cuts them again
// and paints the plot faces. The lines come next, on top of the faces and in the final rectangles;
// while they are drawn Graph_Gear2 collects the cursor readouts that DrawCrsr2 then places and
// clears.
void TTRGraph::DrawGraphTo3(TCanvas *canvas, TRect *rect, int penWidth)
{
    if (!canvas || !rect || FDrawHeight <= 0 || FDrawWidth <= 0 || rect->Width() <= 0 || rect->Height() <= 0)
        return;
    // The scale follows the longer side of the screen drawing: a view 800 wide and 600 high
    // printed into 2400 by 1800 gives 3.
    const float s = FDrawHeight > FDrawWidth ? rect->Height() / FDrawHeight : rect->Width() / FDrawWidth;
    const int savedTick = FTickLength;
    // DrawTickLabels reads the member itself, so the scaled length replaces it for this pass and
    // is put back below. It stays at least 1 however small the target is.
    FTickLength = std::max(1, Trunc(FTickLength * s));
    std::array<TRect, 3> rects{};
    const int count = std::clamp(FNumGraphs, 0, 3);
    CalcGraphRectsVert(*canvas, *rect, rects.data(), count, s);
    DrawAxisLabels2(*canvas, rects.data(), count, s);
    DrawTickLabels(*canvas, *rect, rects.data(), count, penWidth, s);
    DrawTitles2(*canvas, *rect, s);
    DrawGraphRects(*canvas, rects.data(), count, penWidth);
    DrawCrsr2(*canvas, static_cast<float>(FCursorX), rects.data(), penWidth, count, s);
    DrawMultiLabels2(*canvas, *rect, rects.data(), count, s);
    FTickLength = savedTick;
    // The flag is cleared before ReInit, which redraws the screen, and the screen tick length is
    // already back by then.
    if (m_guardTripped) {
        m_guardTripped = false;
        ReInit();
    }
}

// Returns the sum of the plots' height ratios, so that FGraphRatio[k] divided by it is the share
// of plot k. It also repairs the ratios: a good set is remembered, a bad one is replaced by the
// remembered one.
float TTRGraph::CalcGraphRatios(int count, float)
{
    count = std::clamp(count, 0, 3);
    float S = 0;
    for (int k = 0; k < count; ++k)
        S += FGraphRatio[k];
    bool thin = false;
    // A plot below a tenth of the sum counts as too thin. Ratios 1, 1 and 0.1 add up to 2.1, and
    // 0.1 is less than 0.21, so the whole saved set returns, not just the thin entry.
    for (int k = 0; k < count; ++k)
        thin = thin || FGraphRatio[k] < 0.1f * S;
    if (thin) {
        S = 0;
        for (int k = 0; k < count; ++k) {
            FGraphRatio[k] = FSavedRatio[k];
            S += FSavedRatio[k];
        }
    } else {
        for (int k = 0; k < count; ++k)
            FSavedRatio[k] = FGraphRatio[k];
    }
    return S;
}

// Shares the target's height among the plots. A starts as the full height and loses the room for
// titles, the X caption, the X labels, the shadow and the gaps; what remains is split by ratio.
// Left and right stay at the full width here. A count outside 1 to 3 or a zero ratio sum returns
// false with the rectangles untouched.
bool TTRGraph::CalcGraphRectsVert(TCanvas &canvas, const TRect &rect, TRect *rects, int count, float s)
{
    if (count < 1 || count > 3)
        return false;
    const float S = CalcGraphRatios(count, s);
    if (S <= 0)
        return false;
    int top = rect.Top;
    int A = rect.Height();
    // Measuring needs the font selected, so this leaves the canvas with the last font measured;
    // the drawing methods select their own.
    auto height = [&](const TFont &font, const std::string &text) {
        canvas.Font = ScaledFont(font, s);
        return canvas.TextHeight(text);
    };
    for (const auto &[font, text] : {std::pair{&FMainTitleFont, &FMainTitle}, std::pair{&FSubTitleFont, &FSubTitle}})
        if (!text->empty()) {
            // One and a half text heights per title match DrawTitles2, which leaves a quarter of
            // the height above the text and a quarter below.
            const int d = Trunc(1.5 * height(*font, *text));
            top += d;
            A -= d;
        }
    // An empty X caption is measured as "W", so its row keeps its height.
    A -= Trunc(1.1 * height(FAxisBtnFont, FAxisButtons[0]->GetCaption().empty() ? "W" : FAxisButtons[0]->GetCaption()));
    A -= Trunc(1.1 * height(FAxisLabelFont, "-0123456789"));
    if (!FBottomTitle.empty())
        A -= Trunc(1.5 * height(FBottomTitleFont, FBottomTitle));
    // The X labels stand below the shadow: keep room for it, or the X caption
    // falls off the page.
    if (FShowShadow)
        A -= static_cast<int>(std::floor(5.0 * rect.Height() / FDrawHeight));
    // Ten screen units between plots, scaled by the height ratio.
    const int gap = Round(rect.Height() / FDrawHeight * 10);
    A -= (count - 1) * gap;
    // With top 100, gap 30, A 900 and ratios 1 and 2, the plots run from 100 to 400 and from 430
    // to 1030.
    for (int k = 0; k < count; ++k) {
        rects[k].Left = rect.Left;
        rects[k].Right = rect.Right;
        rects[k].Top = k == 0 ? top : rects[k - 1].Bottom + gap;
        rects[k].Bottom = Round(A * FGraphRatio[k] / S) + rects[k].Top;
    }
    return true;
}

// Draws the Y captions at the outer edges and then narrows the rectangles by the room they took.
// Plot g owns axis 2g + 1 on its left and 2g + 2 on its right, so plot 1 has axes 3 and 4.
void TTRGraph::DrawAxisLabels2(TCanvas &canvas, TRect *rects, int count, float s)
{
    if (!rects || count <= 0)
        return;
    canvas.Font = ScaledFont(FAxisBtnFont, s);
    canvas.Brush.Style = bsClear;
    int leftMost = 0, rightMost = 0;
    auto caption = [&](int a, int room) {
        // Tag is an index into the channel lists; 0 stands for no channel and gives an empty
        // caption, which the loop skips.
        const int tag = FAxisButtons[a]->Tag;
        if (tag < 1 || tag >= FData->ChannelTotal())
            return std::string();
        std::string suffix;
        // The upper 16 bits of the ID become a number in the suffix: 0x20005 gives 2 + 1, so " -
        // 3".
        if (const uint32_t id = FData->ChannelIDs[tag]; id >= 0x10000)
            suffix = " - " + std::to_string(id / 0x10000 + 1);
        std::string text = trgraph::TGphData::TextAt(FData->ChannelCaptions, tag) + suffix;
        // The rotated text runs along the plot's height. With a room of 200, a caption 180 wide
        // needs 216 against the 204 allowed, so the abbreviation is used; that one is not measured
        // again.
        if (canvas.TextWidth(text) * 1.2 > room + 4)
            text = trgraph::TGphData::TextAt(FData->ChannelAbbrevs, tag) + suffix;
        return text;
    };
    for (int g = 0; g < count && FData->NumRuns > 0; ++g) {
        const TRect &r = rects[g];
        const TFont base = canvas.Font;
        for (int side = 0; side < 2; ++side) {
            const int a = 2 * g + 1 + side;
            if (!AxisDrawn(a))
                continue;
            const std::string text = caption(a, r.Height());
            if (text.empty())
                continue;
            // Width and height are taken with the upright font, so tw is the length along the text
            // whatever its rotation.
            canvas.Font = base;
            const int tw = canvas.TextWidth(text), th = canvas.TextHeight(text);
            TFont rotated = base;
            rotated.SetOrientation(side == 0 ? 900 : 2700);
            canvas.Font = rotated;
            // Orientation is in tenths of a degree. Text turned by 90 degrees runs upward, so it
            // starts half its length below the plot's middle; at 270 degrees it runs downward and
            // starts half its length above.
            if (side == 0) {
                canvas.TextOut(r.Left, r.Top + r.Height() / 2 + tw / 2, text);
                leftMost = std::max(leftMost, Trunc(1.5 * th));
            } else {
                canvas.TextOut(r.Right, r.Top + r.Height() / 2 - tw / 2, text);
                rightMost = std::max(rightMost, Trunc(1.5 * th));
            }
        }
        canvas.Font = base;
    }
    // The widest margin on each side is applied to all the plots, so their X scales stay lined up
    // under one another.
    for (int g = 0; g < count; ++g) {
        rects[g].Left += leftMost;
        rects[g].Right -= rightMost;
    }
    canvas.Brush.Style = bsSolid;
}

// Finds the room for the Y numbers, narrows the rectangles a last time and paints shadow, face,
// grid, ticks and numbers plot by plot. DrawGraphRects and DrawCrsr2 rely on the rectangles left
// here.
void TTRGraph::DrawTickLabels(TCanvas &canvas, const TRect &rect, TRect *rects, int count, int penWidth, float s)
{
    canvas.Font = ScaledFont(FAxisLabelFont, s);
    canvas.Brush.Style = bsClear;
    const int lh = canvas.TextHeight("-0123456789");
    auto format = [&](int a, float v) { return Printf1(TickFormat(FFormatIndex[a]), v); };
    int wl = 0, wr = 0;
    for (int g = 0; g < count; ++g) {
        for (int side = 0; side < 2; ++side) {
            const int a = 2 * g + 1 + side;
            if (!AxisDrawn(a))
                continue;
            // The ends of the view stand in for the numbers between them, so the width is
            // estimated from two texts per axis.
            const int w = std::max(canvas.TextWidth(format(a, FViewMax[a])), canvas.TextWidth(format(a, FViewMin[a])));
            (side == 0 ? wl : wr) = std::max(side == 0 ? wl : wr, w);
        }
    }
    // The numbers stand beyond the ticks, so the tick length is added to both margins. The right
    // one also gets 4 units when a shadow is shown.
    wl += FTickLength;
    wr += FTickLength + (FShowShadow ? 4 : 0);
    const double f = rect.Height() / FDrawHeight;
    const int rr = Trunc(Radius * f);
    for (int g = 0; g < count; ++g) {
        TRect &r = rects[g];
        r.Left += wl;
        r.Right -= wr;
        if (r.Width() < 1 || r.Height() < 1)
            break;
        // The shadow is the same rounded rectangle moved right and down. It has to be painted
        // before the face, which then covers it except along the right and bottom edges.
        if (FShowShadow) {
            canvas.CopyMode = SRCCOPY;
            canvas.Brush.Style = bsSolid;
            canvas.Brush.Color = FColorShadow;
            canvas.Pen = TPen{};
            canvas.Pen.Color = FColorShadow;
            canvas.RoundRect(Trunc(r.Left + 4 * f), Trunc(r.Top + 5 * f), Trunc(r.Right + 4 * f),
                             Trunc(r.Bottom + 5 * f), rr, rr);
        }
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = FColorGraph;
        canvas.Pen = TPen{};
        canvas.Pen.Color = FColorTickMarks;
        canvas.Pen.Width = penWidth;
        canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, rr, rr);
        canvas.Brush.Style = bsClear;

        // Grid, ticks and labels as on screen, straight onto the page with the
        // scaled tick length and the print pen.
        const bool lowest = g == count - 1;
        // The grid follows the left axis if it is drawn, otherwise the right one.
        const int m = AxisDrawn(2 * g + 1) ? 2 * g + 1 : 2 * g + 2;
        auto span = [&](int a) { return FViewMax[a] - FViewMin[a]; };
        // A view with no extent cannot be mapped to the plot, so the scale is reset before the
        // grid and ticks use it.
        if (span(m) == 0 || span(0) == 0 || span(2 * g + 1) == 0 || span(2 * g + 2) == 0)
            ResetScale();
        if (!DrawableSteps(g))
            continue;
        if (!DrawGrid(canvas, r.Left, r.Top, r.Width(), r.Height(), m)) {
            // The view was broken: the control starts again from the data's
            // scale once the page is done (DrawGraphTo3).
            m_guardTripped = true;
            break;
        }
        if (FShowTickarks)
            DrawTickMarks(canvas, r, g, lowest);
        canvas.Font.SetColor(FColorAxisScale);
        const int xLabelY = FShowShadow ? r.Bottom + static_cast<int>(std::floor(5 * f)) : r.Bottom;
        // The labels measure themselves into FLabelHeight, which belongs to the screen.
        const int screenLabelHeight = FLabelHeight;
        DrawTickValues(canvas, r, g, lowest, TickValuePlace{FTickLength, FTickLength, lh / 2, xLabelY});
        FLabelHeight = screenLabelHeight;
        // The X caption belongs to the lowest plot, one label line below the X numbers. Centring
        // on the first plot gives the same place, as the plots share left and right edges.
        if (lowest) {
            const TFont labelFont = canvas.Font;
            canvas.Font = ScaledFont(FAxisBtnFont, s);
            const std::string caption = FAxisButtons[0]->GetCaption();
            canvas.TextOut(rects[0].Left + rects[0].Width() / 2 - canvas.TextWidth(caption) / 2, xLabelY + lh, caption);
            canvas.Font = labelFont;
        }
    }
    canvas.Brush.Style = bsSolid;
}

// Places the titles in the room that CalcGraphRectsVert kept free. With a main title 40 high and a
// subtitle 20 high at top 0, they start at 10 and at 50 + 5 = 55.
void TTRGraph::DrawTitles2(TCanvas &canvas, TRect R, float s)
{
    const int Rw = R.Width();
    canvas.Brush.Style = bsClear;
    // Stays 0 without a main title, which moves the subtitle up to the top.
    int h1 = 0;
    canvas.Font = ScaledFont(FMainTitleFont, s);
    if (!FMainTitle.empty()) {
        canvas.Font.SetColor(FColorMainTitle);
        h1 = canvas.TextHeight(FMainTitle);
        canvas.TextOut(Rw / 2 + R.Left - canvas.TextWidth(FMainTitle) / 2, Trunc(R.Top + 0.25 * h1), FMainTitle);
    }
    if (DisplayCorrectionFactor || DisplaySmoothing) {
        const std::string cf = DisplayCorrectionFactor ? GetGraphString(18) + ": " + GetGraphString(0) : std::string();
        const std::string sm =
            DisplaySmoothing ? GetGraphString(19) + ": " + std::to_string(FData->PictureIndex) : std::string();
        const std::string text = cf + "  " + sm;
        int x = R.Right - canvas.TextWidth(text) - 10;
        // The note is set ten units in from the right edge but may not start left of this
        // position, so a long one runs over the right edge instead of into the middle.
        const int clear = canvas.TextWidth(GetGraphString(1)) / 2 + Rw / 2 + 10;
        if (x < clear)
            x = clear;
        canvas.TextOut(x, R.Top, text);
    }
    if (!FSubTitle.empty()) {
        canvas.Font = ScaledFont(FSubTitleFont, s);
        canvas.Font.SetColor(FColorSubTitle);
        const int h2 = canvas.TextHeight(FSubTitle);
        canvas.TextOut(Rw / 2 + R.Left - canvas.TextWidth(FSubTitle) / 2, Trunc(R.Top + 1.25 * h1 + 0.25 * h2),
                       FSubTitle);
    }
    if (!FBottomTitle.empty()) {
        canvas.Font = ScaledFont(FBottomTitleFont, s);
        canvas.Font.SetColor(FColorBottomTitle);
        canvas.TextOut(Rw / 2 + R.Left - canvas.TextWidth(FBottomTitle) / 2,
                       R.Bottom - canvas.TextHeight(FBottomTitle), FBottomTitle);
    }
    canvas.Brush.Style = bsSolid;
}

// Calls draw for the lines of plot g, run by run, so later runs lie on top. Plot 1 visits slots 2,
// 8, 3 and 9 where they are filled. Slots has 12 entries, so g must be 0 to 2; runs beyond
// kMaxRuns are left out.
void TTRGraph::ForEachLine(int g, const std::function<void(int slot, int run)> &draw) const
{
    const int runs = std::min(FData->NumRuns, kMaxRuns);
    for (int m = 0; m < runs; ++m) {
        const TRunData *run = FData->Run(m);
        if (!run)
            continue;
        for (int sl = 2 * g; sl <= 2 * g + 1; ++sl) {
            if (run->Slots[sl])
                draw(sl, m);
            if (run->Slots[sl + 6])
                draw(sl + 6, m);
        }
    }
}

void TTRGraph::DrawGraphRects(TCanvas &canvas, TRect *rects, int count, int penWidth)
{
    if (!ValidAxes())
        return;
    for (int g = 0; g < count; ++g) {
        const TRect &r = rects[g];
        if (r.Width() < 1 || r.Height() < 1)
            continue;
        ForEachLine(g, [&](int slot, int run) { Graph_Data2(canvas, slot, run, r, penWidth); });
    }
}

void TTRGraph::Graph_Data2(TCanvas &canvas, int slot, int run, const TRect &rect, int penWidth)
{
    const TRunData *r = FData->Run(run);
    TChannel *c = r && slot >= 0 && slot < 12 ? r->Slots[slot] : nullptr;
    if (!c)
        return;
    canvas.CopyMode = SRCCOPY;
    // Slots n and n + 6 share a pen: slot 8 uses pen 2. The pen's Color is not a colour but a row
    // of FLineColors, set in NewRun, and even or odd slots choose the column.
    if (const TPen *pen = FData->GetPen(run, slot % 6)) {
        canvas.Pen = *pen;
        canvas.Pen.Color = FLineColors[SafeSlot(pen->Color)][slot % 2];
    }
    canvas.Pen.Width = penWidth;
    // The second set of six slots is dashed to tell it from the first, which has the same colours.
    if (slot > 5)
        canvas.Pen.Style = psDashDotDot;
    // Just the current segment is drawn, and its index is checked against both arrays since they
    // may differ in length.
    if (c->Segments && c->Segments->HasIndexArrays()) {
        const int k = c->Segments->CurrentSegment;
        if (k >= 0 && k < static_cast<int>(c->Segments->FirstPoint.size()) &&
            k < static_cast<int>(c->Segments->LastPoint.size()))
            Graph_Gear2(canvas, rect, c, LineAxisOf(*c), c->Segments->FirstPoint[k],
                        c->Segments->LastPoint[k], run);
    }
    canvas.Pen.Style = psSolid;
}

// Draws samples first to end, both included, as a polyline scaled from the view to the rectangle.
// On the way it marks the run's markers and records where the line crosses the cursor, for
// DrawCrsr2.
void TTRGraph::Graph_Gear2(TCanvas &canvas, const TRect &rect, TChannel *c, int axis, int first, int end, int run)
{
    if (!c || axis < 1 || axis >= kAxes)
        return;
    const double spanX = FViewMax[0] - FViewMin[0], spanY = FViewMax[axis] - FViewMin[axis];
    const double sx = spanX != 0 ? rect.Width() / spanX : rect.Width() * 0.01;
    const double sy = spanY != 0 ? rect.Height() / spanY : rect.Height() * 0.01;
    const TRunData *r = FData->Run(run);
    const int marks = r ? r->MarkerTotal() : 0;
    int k = 0;
    bool down = false;
    const int n = c->SampleCount();
    // The segment bounds are cut to the samples present. With no samples end becomes -1 and the
    // loop does not run.
    first = std::max(first, 0);
    end = std::min(end, n - 1);
    const double off = FData->XChannel == 1 ? c->XOffset : 0;
    for (int j = first; j <= end; ++j) {
        const float xv = c->XValues[j], yv = c->YValues[j];
        const bool inside = Valid(xv) && Valid(yv) && FViewMin[0] <= xv && xv <= FViewMax[0] &&
                            FViewMin[axis] <= yv && yv <= FViewMax[axis];
        // A sample outside the view or not finite lifts the pen. The line breaks there and starts
        // again at the next visible sample, without being extended to the plot's edge.
        if (!inside) {
            down = false;
            continue;
        }
        // With a view from 0 to 100 in a plot from 200 to 1200, sx is 10 and a value of 25 lands
        // at 450. Y is taken from the bottom because canvas coordinates grow downward.
        const int px = Trunc(rect.Left + (xv - FViewMin[0] + off) * sx);
        const int py = Trunc(rect.Bottom - (yv - FViewMin[axis]) * sy);
        if (down)
            canvas.LineTo(px, py);
        else
            canvas.MoveTo(px, py);
        down = true;
        if (marks > 0) {
            // k moves forward along with j, which requires the markers in ascending order. It
            // stops at the last marker, so the index stays in range.
            while (k + 1 < marks && r->Markers[k] < j)
                ++k;
            if (r->Markers[k] == j) {
                const int hs = 3 * std::max(1, canvas.Pen.Width);
                const TBrushStyle keep = canvas.Brush.Style;
                canvas.Brush.Style = bsClear;
                canvas.Rectangle(px - hs, py - hs, px + hs, py + hs);
                canvas.Brush.Style = keep;
                // Returns the pen to the sample, so the next LineTo continues the curve and not
                // the marker's outline.
                canvas.MoveTo(px, py);
            }
        }
        // Tests the step from the previous sample to this one, starting at the second so that the
        // step stays within the segment. The previous sample needs to be finite but may lie
        // outside the view.
        if (FCursorActive && j > first) {
            const float x0 = c->XValues[j - 1] + off, x1 = xv + off, y0 = c->YValues[j - 1], y1 = yv;
            const double cx = FCursorX;
            // The ranges are open at the previous sample and closed at this one, so a sample
            // exactly on the cursor is not counted by both neighbouring steps. Equal X values are
            // excluded, as they would divide by zero.
            if (Valid(x0) && Valid(y0) && x1 != x0 && ((x0 < cx && cx <= x1) || (x1 <= cx && cx < x0))) {
                // Linear interpolation: from (10, 100) to (20, 200) with the cursor at 15, v is
                // 150.
                const double v = y0 + (cx - x0) / (x1 - x0) * (y1 - y0);
                if (FViewMin[axis] < v && v < FViewMax[axis]) {
                    const TPen *pen = FData->GetPen(run, (axis - 1) % 6);
                    const int tag = FAxisButtons[axis]->Tag;
                    AddReadout(Trunc((cx - FViewMin[0]) * sx + rect.Left), Trunc(rect.Bottom - (v - FViewMin[axis]) * sy),
                               FLineColors[SafeSlot(pen ? pen->Color : 0)][(axis - 1) % 2], static_cast<float>(v),
                               r ? r->Title : std::string(), trgraph::TGphData::TextAt(FData->ChannelAbbrevs, tag));
                }
            }
        }
    }
    if (FShowAFRBaseline && c->SubID == 4 && FViewMin[axis] < FAFRBaseline && FAFRBaseline < FViewMax[axis]) {
        const TPen keep = canvas.Pen;
        canvas.Pen.Color = kAFRBaselineColor;
        const int y = Trunc(rect.Bottom - (FAFRBaseline - FViewMin[axis]) * sy);
        // A dash is d long and a gap half of that. A plot 802 wide gives dashes of 20 and gaps of
        // 10. The minimum of 1 makes x advance, so the loop ends.
        const int d = std::max(1, Round((rect.Width() - 2) * 0.025));
        canvas.MoveTo(rect.Left + 1, y);
        for (int x = rect.Left + d + 1; x < rect.Right - 1;) {
            canvas.LineTo(x, y);
            x += Round(d * 0.5);
            canvas.MoveTo(x, y);
            x += d;
        }
        // Closes the baseline with a dash drawn back from the right edge, so it reaches the edge
        // wherever the pattern stopped.
        canvas.MoveTo(rect.Right - 1, y);
        canvas.LineTo(rect.Right - d - 1, y);
        canvas.Pen = keep;
    }
}

// Draws the cursor through the plots, then the readouts that Graph_Gear2 collected, then the X
// value at the lowest plot. It must follow the drawing of the lines.
void TTRGraph::DrawCrsr2(TCanvas &canvas, float x, const TRect *rects, int penWidth, int count, float s)
{
    if (!DisplayCursor || !FCursorActive || !(FViewMin[0] < x && x < FViewMax[0]) || FViewMax[0] == FViewMin[0] ||
        count <= 0) {
        // Readouts are dropped even when no cursor is drawn, or they would show up in the next
        // pass.
        FReadoutCount = 0;
        return;
    }
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBlack;
    canvas.Pen.Width = penWidth;
    canvas.Font = ScaledFont(FCursorFont, s);
    const int clipWidth = TargetRect(canvas).width();
    // Twenty screen units scaled to the canvas width: 2400 against a screen width of 800 gives 60.
    const int L = Trunc(clipWidth * 20.0 / FDrawWidth);
    const int h = canvas.TextHeight("-0123456789");
    const double span = FViewMax[0] - FViewMin[0];
    for (int g = 0; g < count; ++g) {
        const TRect &r = rects[g];
        const int px = Round((x - FViewMin[0]) * r.Width() / span) + r.Left;
        canvas.MoveTo(px, r.Top);
        canvas.LineTo(px, r.Bottom);
    }
    const std::vector<ReadoutPlace> places = PlaceReadouts(canvas, h, L, rects[0], L - 1);
    const TRect &low = rects[count - 1];
    bool below = false;
    for (int i = 0; i < static_cast<int>(places.size()); ++i) {
        const ReadoutPlace &p = places[i];
        canvas.MoveTo(p.x, p.y);
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = FReadoutColor[i];
        canvas.LineTo(p.ex, p.ey);
        const TColor keep = canvas.Pen.Color;
        canvas.Pen.Color = FReadoutColor[i];
        canvas.Ellipse(p.ex - h / 3, p.ey - h / 3, p.ex + h / 3, p.ey + h / 3);
        canvas.Pen.Color = keep;
        canvas.Brush.Style = bsClear;
        canvas.TextOut(p.tx, p.ty, p.text);
        // A readout ending within two text heights of the lowest plot's bottom would collide with
        // the X value, so that moves below the edge.
        if (p.ey > low.Bottom - 2 * h)
            below = true;
    }
    const double m = (x - FViewMin[0]) * low.Width() / span + low.Left;
    const std::string text = " X = " + Printf1(ReadoutFormat(FFormatIndex[0]), x) + " ";
    const int w = canvas.TextWidth(text);
    // The X value goes to the side opposite the last readout, or left without one. The two tests
    // after this override it when a side lacks room; if neither has enough, the second one wins
    // and the text goes left.
    bool left = places.empty() ? true : !places.back().left;
    if (rects[0].Left >= m - (L - 1) - w - 0.33 * h)
        left = false;
    if (rects[0].Right <= m + L + 1 + w + 0.33 * h)
        left = true;
    const int tx = left ? Trunc(m - L + 1 - w - 0.33 * h) : Trunc(m + L + 1 + 0.33 * h);
    const int ty = below ? Trunc(low.Bottom - 2 + 1.5 * h) : Trunc(low.Bottom - 2 - 1.5 * h);
    canvas.Brush.Style = bsClear;
    canvas.TextOut(tx, ty, text);
    canvas.MoveTo(Trunc(m), low.Bottom);
    canvas.LineTo(left ? tx + Trunc(w - 0.33 * h) : tx, ty + h / 2);
    canvas.Brush.Style = bsSolid;
    FReadoutCount = 0;
}

// Places the data labels by percentages of their plot, so they keep their relative position at
// whatever size is printed.
void TTRGraph::DrawMultiLabels2(TCanvas &canvas, TRect, const TRect *rects, int count, float s)
{
    if (FDataLabels.empty() || count <= 0)
        return;
    canvas.Brush.Style = bsClear;
    for (TMultiLabel *l : FDataLabels) {
        if (l->isHidden())
            continue;
        // A label assigned to a plot that is not shown moves to the nearest one that is.
        const int k = std::clamp(l->GraphIndex, 0, count - 1);
        const TRect &r = rects[k];
        const int gap = k == 0 ? 0 : r.Top - rects[k - 1].Bottom;
        const double x0 = r.Width() * l->XPercent * 0.01 + r.Left;
        const double y0 = r.Height() * l->YPercent * 0.01 + r.Top;
        const TFont font = ScaledFont(FMultiLabelFont, s);
        canvas.Font = font;
        const int H = std::abs(font.GetHeight());
        for (int i = 0; i < l->NumLabels; ++i) {
            const QLabel *a = l->LineLabels[i].first, *b = l->LineLabels[i].second;
            // A hidden row is skipped but keeps its line, since the position depends on i.
            if (a->isHidden() && b->isHidden())
                continue;
            const double ly = H * i + y0 + k * gap;
            int side = 0;
            if (const QImage *icon = l->GetIconImage(i)) {
                // The icon takes three quarters of the line height: 30 for a height of 40, with
                // the text 37.5 further right. Without an icon side is 0 and the text starts at
                // x0.
                side = H - H / 4;
                if (side > 0)
                    canvas.Draw(Trunc(x0), Trunc(ly), icon->scaled(side, side));
            }
            const QColor colour = a->palette().color(QPalette::WindowText);
            canvas.Font.SetColor(RGBColor(colour.red(), colour.green(), colour.blue()));
            const std::string text = (a->isHidden() ? std::string() : ToCp1252(a->text())) +
                                     (b->isHidden() ? std::string() : ToCp1252(b->text()));
            canvas.TextOut(Trunc(x0 + 1.25 * side), Trunc(ly), text);
        }
    }
    canvas.Brush.Style = bsSolid;
}

// Unlike DrawGraphTo3, this runs the screen's own layout and drawing methods on the canvas with
// unscaled fonts, so it overwrites FLayoutRect and FPlotRect. m_inPass keeps a second pass from
// starting while those are in use.
void TTRGraph::DrawGraphToCanvas(TCanvas *canvas)
{
    if (!canvas || (!canvas->Image() && !canvas->Painter()) || FNumGraphs < 1 || m_inPass)
        return;
    const QRect clip = TargetRect(*canvas);
    const int clipRight = clip.x() + clip.width(), clipBottom = clip.y() + clip.height();
    // A target of 1000 by 800 at the origin leaves 150, 150 to 850, 650. The size test comes
    // before m_inPass is set, so returning there leaves no pass open.
    FLayoutRect = Rect(150, 150, clipRight - 150, clipBottom - 150);
    if (FLayoutRect.Width() < 1 || FLayoutRect.Height() < 1)
        return;
    if (FDrawWidth <= 0 || FDrawHeight <= 0) {
        FDrawWidth = width();
        FDrawHeight = height();
    }
    m_inPass = true;
    // Kept for comparison with the new division, so that FLayoutChanged is raised when a plot has
    // moved or changed size.
    const std::array<TRect, 3> before = FPlotRect;
    DivideRect(&FLayoutRect, FPlotRect.data(), FNumGraphs - 1);
    CalculateAxes(*canvas);

    // The correction and smoothing caption, always, in the canvas's font.
    {
        const std::string text = GetGraphString(18) + ": " + GetGraphString(0) + "  " + GetGraphString(19) + ": " +
                                 std::to_string(FData->PictureIndex);
        const TBrushStyle keep = canvas->Brush.Style;
        canvas->Brush.Style = bsClear;
        int x = clipRight - canvas->TextWidth(text) - 10;
        const int clear = canvas->TextWidth(GetGraphString(1)) / 2 + clipRight / 2 + 10;
        if (x < clear)
            x = clear;
        canvas->TextOut(x, FLabelHeight / 4, text);
        canvas->Brush.Style = keep;
    }
    DrawHorzAxisLabel();
    for (int g = 0; g < FNumGraphs; ++g)
        DrawVertAxisLabel(g);

    const bool axesValid = ValidAxes();
    for (int g = 0; g < FNumGraphs; ++g) {
        const TRect pr = FPlotRect[g];
        if (!(pr.Top < pr.Bottom && pr.Left < pr.Right))
            continue;
        FWorkRect = pr;
        FLayoutChanged = FLayoutChanged || before != FPlotRect;
        Draw_Axes(*canvas, g);
        if (m_guardTripped)
            break;
        if (!axesValid)
            continue;
        if (QPainter *painter = canvas->Painter(); painter && !canvas->Image()) {
            // On a printer or PDF the lines stay lines: drawn through the
            // page's painter moved to the plot and clipped to it.
            painter->save();
            // The clip is set before the translation because pr is in page coordinates; afterwards
            // it would be shifted by the plot's origin a second time.
            painter->setClipRect(pr.ToQRect(), Qt::IntersectClip);
            painter->translate(pr.Left, pr.Top);
            {
                // The inner scope ends this canvas before the painter it draws with is restored.
                TCanvas lc(painter);
                ForEachLine(g, [&](int slot, int run) { Graph_Data(lc, slot, run); });
            }
            painter->restore();
            continue;
        }
        // The lines go through a clear layer the plot's size, so that they
        // land inside the plot rectangle and cover nothing else.
        QImage layer(pr.Width(), pr.Height(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it must be cleared before the lines are drawn.
        layer.fill(Qt::transparent);
        TCanvas lc(&layer);
        ForEachLine(g, [&](int slot, int run) { Graph_Data(lc, slot, run); });
        const unsigned keep = canvas->CopyMode;
        canvas->CopyMode = SRCCOPY;
        canvas->Draw(pr.Left, pr.Top, layer);
        canvas->CopyMode = keep;
    }
    FReadoutCount = 0;
    // Both flags are cleared before ReInit, because it starts a new drawing of the screen.
    m_inPass = false;
    if (m_guardTripped) {
        m_guardTripped = false;
        ReInit();
    }
}
