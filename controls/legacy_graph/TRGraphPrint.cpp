// The run graph rendered without its window into any rectangle of any canvas
// (a printer page, a large bitmap): every font, the tick length and the pens
// scaled to the target, the plots laid out afresh, the axis captions drawn as
// rotated text. It reads the ranges, steps and labels of the last screen pass.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/TRGraph.h"
#include "platform/text/Text.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {

int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }

std::string Printf1(const std::string &format, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format.c_str(), v);
    return buf;
}

bool Valid(float v) { return std::isfinite(v); }

} // namespace

TFont TTRGraph::ScaledFont(const TFont &font, float scale) const
{
    TFont f = font;
    f.SetHeight(Round(font.GetHeight() * scale));
    return f;
}

void TTRGraph::DrawGraphTo3(TCanvas *canvas, TRect *rect, int penWidth)
{
    if (!canvas || !rect || FDrawHeight <= 0 || FDrawWidth <= 0 || rect->Width() <= 0 || rect->Height() <= 0)
        return;
    const float s = FDrawHeight > FDrawWidth ? rect->Height() / FDrawHeight : rect->Width() / FDrawWidth;
    const int savedTick = FTickLength;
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
}

float TTRGraph::CalcGraphRatios(int count, float)
{
    count = std::clamp(count, 0, 3);
    float S = 0;
    for (int k = 0; k < count; ++k)
        S += FGraphRatio[k];
    bool thin = false;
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

bool TTRGraph::CalcGraphRectsVert(TCanvas &canvas, const TRect &rect, TRect *rects, int count, float s)
{
    if (count < 1 || count > 3)
        return false;
    const float S = CalcGraphRatios(count, s);
    if (S <= 0)
        return false;
    int top = rect.Top;
    int A = rect.Height();
    auto height = [&](const TFont &font, const std::string &text) {
        canvas.Font = ScaledFont(font, s);
        return canvas.TextHeight(text);
    };
    for (const auto &[font, text] : {std::pair{&FMainTitleFont, &FMainTitle}, std::pair{&FSubTitleFont, &FSubTitle}})
        if (!text->empty()) {
            const int d = Trunc(1.5 * height(*font, *text));
            top += d;
            A -= d;
        }
    A -= Trunc(1.1 * height(FAxisBtnFont, FAxisButtons[0]->GetCaption().empty() ? "W" : FAxisButtons[0]->GetCaption()));
    A -= Trunc(1.1 * height(FAxisLabelFont, "-0123456789"));
    if (!FBottomTitle.empty())
        A -= Trunc(1.5 * height(FBottomTitleFont, FBottomTitle));
    // The X labels stand below the shadow: keep room for it, or the X caption
    // falls off the page.
    if (FShowShadow)
        A -= static_cast<int>(std::floor(5.0 * rect.Height() / FDrawHeight));
    const int gap = Round(rect.Height() / FDrawHeight * 10);
    A -= (count - 1) * gap;
    for (int k = 0; k < count; ++k) {
        rects[k].Left = rect.Left;
        rects[k].Right = rect.Right;
        rects[k].Top = k == 0 ? top : rects[k - 1].Bottom + gap;
        rects[k].Bottom = Round(A * FGraphRatio[k] / S) + rects[k].Top;
    }
    return true;
}

void TTRGraph::DrawAxisLabels2(TCanvas &canvas, TRect *rects, int count, float s)
{
    if (!rects || count <= 0)
        return;
    canvas.Font = ScaledFont(FAxisBtnFont, s);
    canvas.Brush.Style = bsClear;
    int leftMost = 0, rightMost = 0;
    auto caption = [&](int a, int room) {
        const int tag = FAxisButtons[a]->Tag;
        if (tag < 1 || tag >= FData->ChannelTotal())
            return std::string();
        std::string suffix;
        if (const uint32_t id = FData->ChannelIDs[tag]; id >= 0x10000)
            suffix = " - " + std::to_string(id / 0x10000 + 1);
        std::string text = trgraph::TGphData::TextAt(FData->ChannelCaptions, tag) + suffix;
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
            canvas.Font = base;
            const int tw = canvas.TextWidth(text), th = canvas.TextHeight(text);
            TFont rotated = base;
            rotated.SetOrientation(side == 0 ? 900 : 2700);
            canvas.Font = rotated;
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
    for (int g = 0; g < count; ++g) {
        rects[g].Left += leftMost;
        rects[g].Right -= rightMost;
    }
    canvas.Brush.Style = bsSolid;
}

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
            const int w = std::max(canvas.TextWidth(format(a, FViewMax[a])), canvas.TextWidth(format(a, FViewMin[a])));
            (side == 0 ? wl : wr) = std::max(side == 0 ? wl : wr, w);
        }
    }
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

        const bool leftDrawn = AxisDrawn(2 * g + 1), rightDrawn = AxisDrawn(2 * g + 2);
        const int m = leftDrawn ? 2 * g + 1 : 2 * g + 2;
        const double spanX = FViewMax[0] - FViewMin[0];
        auto xOf = [&](double v) { return spanX != 0 ? r.Left + (v - FViewMin[0]) * r.Width() / spanX : r.Left; };
        auto yOf = [&](int a, double v) {
            const double span = FViewMax[a] - FViewMin[a];
            return span != 0 ? r.Bottom - (v - FViewMin[a]) * r.Height() / span : r.Bottom;
        };
        // Label values of an axis: the whole steps inside its view.
        auto labels = [&](int a) {
            std::vector<double> out;
            const double step = FStep[a];
            if (!(step > 0) || !Valid(FViewMin[a]) || !Valid(FViewMax[a]))
                return out;
            const double first = FSnapToScale ? FViewMin[a] : FFirstLabel[a];
            const double eps = step * 1e-4;
            for (int k = 0; k < 200; ++k) {
                const double v = first + k * step;
                if (v > FViewMax[a] + eps)
                    break;
                if (v >= FViewMin[a] - eps)
                    out.push_back(v);
            }
            return out;
        };
        // Dotted grid through the labels of X and of the main Y axis.
        canvas.Pen.Style = psDot;
        canvas.Pen.Width = penWidth;
        for (double v : labels(m)) {
            const int y = Trunc(yOf(m, v));
            if (y > r.Top && y < r.Bottom) {
                canvas.MoveTo(r.Left, y);
                canvas.LineTo(r.Right, y);
            }
        }
        for (double v : labels(0)) {
            const int x = Trunc(xOf(v));
            if (x > r.Left && x < r.Right) {
                canvas.MoveTo(x, r.Top);
                canvas.LineTo(x, r.Bottom);
            }
        }
        canvas.Pen.Style = psSolid;
        // Tick marks: each label step cut into its tick divisions.
        const bool lowest = g == count - 1;
        auto ticks = [&](int a, auto &&mark) {
            const double step = FStep[a];
            const int n = TickDivisions(FFormatIndex[a]);
            const std::vector<double> ls = labels(a);
            if (ls.empty() || !(step > 0))
                return;
            for (double v = ls.front() - step; v <= FViewMax[a] + step * 1e-4; v += step / n)
                if (v >= FViewMin[a])
                    mark(v);
        };
        if (FShowTickarks) {
            if (leftDrawn)
                ticks(2 * g + 1, [&](double v) {
                    const int y = Trunc(yOf(2 * g + 1, v));
                    canvas.MoveTo(r.Left - FTickLength / 2, y);
                    canvas.LineTo(r.Left + FTickLength / 2 + 1, y);
                });
            if (rightDrawn)
                ticks(2 * g + 2, [&](double v) {
                    const int y = Trunc(yOf(2 * g + 2, v));
                    canvas.MoveTo(r.Right - FTickLength / 2, y);
                    canvas.LineTo(r.Right + FTickLength / 2 + 1, y);
                });
            if (lowest)
                ticks(0, [&](double v) {
                    const int x = Trunc(xOf(v));
                    canvas.MoveTo(x, r.Bottom - FTickLength / 2);
                    canvas.LineTo(x, r.Bottom + FTickLength / 2 + 1);
                });
        }
        canvas.Font.SetColor(FColorAxisScale);
        if (leftDrawn)
            for (double v : labels(2 * g + 1)) {
                const std::string t = format(2 * g + 1, static_cast<float>(v));
                canvas.TextOut(r.Left - canvas.TextWidth(t) - FTickLength, Trunc(yOf(2 * g + 1, v)) - lh / 2, t);
            }
        if (rightDrawn)
            for (double v : labels(2 * g + 2)) {
                const std::string t = format(2 * g + 2, static_cast<float>(v));
                canvas.TextOut(r.Right + FTickLength + (FShowShadow ? 4 : 0), Trunc(yOf(2 * g + 2, v)) - lh / 2, t);
            }
        if (lowest) {
            const int y = FShowShadow ? r.Bottom + static_cast<int>(std::floor(5 * f)) : r.Bottom;
            for (double v : labels(0)) {
                const std::string t = Lbl2Str(static_cast<float>(v), FStep[0]);
                canvas.TextOut(Trunc(xOf(v)) - canvas.TextWidth(t) / 2, y, t);
            }
            const TFont labelFont = canvas.Font;
            canvas.Font = ScaledFont(FAxisBtnFont, s);
            const std::string caption = FAxisButtons[0]->GetCaption();
            canvas.TextOut(rects[0].Left + rects[0].Width() / 2 - canvas.TextWidth(caption) / 2, y + lh, caption);
            canvas.Font = labelFont;
        }
    }
    canvas.Brush.Style = bsSolid;
}

void TTRGraph::DrawTitles2(TCanvas &canvas, TRect R, float s)
{
    const int Rw = R.Width();
    canvas.Brush.Style = bsClear;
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

void TTRGraph::DrawGraphRects(TCanvas &canvas, TRect *rects, int count, int penWidth)
{
    if (!ValidAxes())
        return;
    const int runs = std::min(FData->NumRuns, kMaxRuns);
    for (int g = 0; g < count; ++g) {
        const TRect &r = rects[g];
        if (r.Width() < 1 || r.Height() < 1)
            continue;
        for (int m = 0; m < runs; ++m) {
            const TRunData *run = FData->Run(m);
            if (!run)
                continue;
            for (int sl = 2 * g; sl <= 2 * g + 1; ++sl) {
                if (run->Slots[sl])
                    Graph_Data2(canvas, sl, m, r, penWidth);
                if (run->Slots[sl + 6])
                    Graph_Data2(canvas, sl + 6, m, r, penWidth);
            }
        }
    }
}

void TTRGraph::Graph_Data2(TCanvas &canvas, int slot, int run, const TRect &rect, int penWidth)
{
    const TRunData *r = FData->Run(run);
    TChannel *c = r && slot >= 0 && slot < 12 ? r->Slots[slot] : nullptr;
    if (!c)
        return;
    canvas.CopyMode = SRCCOPY;
    if (const TPen *pen = FData->GetPen(run, slot % 6)) {
        canvas.Pen = *pen;
        canvas.Pen.Color = FLineColors[SafeSlot(pen->Color)][slot % 2];
        canvas.Pen.Style = FLineStyles[SafeSlot(pen->Color)][slot % 2];
    }
    canvas.Pen.Width = penWidth;
    if (slot > 5)
        canvas.Pen.Style = psDashDotDot;
    if (c->Segments && c->Segments->HasIndexArrays()) {
        const int k = c->Segments->CurrentSegment;
        if (k >= 0 && k < static_cast<int>(c->Segments->FirstPoint.size()) &&
            k < static_cast<int>(c->Segments->LastPoint.size()))
            Graph_Gear2(canvas, rect, c, (std::max(c->Axis, 1) - 1) % 6 + 1, c->Segments->FirstPoint[k],
                        c->Segments->LastPoint[k], run);
    }
    canvas.Pen.Style = psSolid;
}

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
    first = std::max(first, 0);
    end = std::min(end, n - 1);
    const double off = FData->XChannel == 1 ? c->XOffset : 0;
    for (int j = first; j <= end; ++j) {
        const float xv = c->XValues[j], yv = c->YValues[j];
        const bool inside = Valid(xv) && Valid(yv) && FViewMin[0] <= xv && xv <= FViewMax[0] &&
                            FViewMin[axis] <= yv && yv <= FViewMax[axis];
        if (!inside) {
            down = false;
            continue;
        }
        const int px = Trunc(rect.Left + (xv - FViewMin[0] + off) * sx);
        const int py = Trunc(rect.Bottom - (yv - FViewMin[axis]) * sy);
        if (down)
            canvas.LineTo(px, py);
        else
            canvas.MoveTo(px, py);
        down = true;
        if (marks > 0) {
            while (k + 1 < marks && r->Markers[k] < j)
                ++k;
            if (r->Markers[k] == j) {
                const int hs = 3 * std::max(1, canvas.Pen.Width);
                const TBrushStyle keep = canvas.Brush.Style;
                canvas.Brush.Style = bsClear;
                canvas.Rectangle(px - hs, py - hs, px + hs, py + hs);
                canvas.Brush.Style = keep;
                canvas.MoveTo(px, py);
            }
        }
        if (FCursorActive && j > first) {
            const float x0 = c->XValues[j - 1] + off, x1 = xv + off, y0 = c->YValues[j - 1], y1 = yv;
            const double cx = FCursorX;
            if (Valid(x0) && Valid(y0) && x1 != x0 && ((x0 < cx && cx <= x1) || (x1 <= cx && cx < x0))) {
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
        const int d = std::max(1, Round((rect.Width() - 2) * 0.025));
        canvas.MoveTo(rect.Left + 1, y);
        for (int x = rect.Left + d + 1; x < rect.Right - 1;) {
            canvas.LineTo(x, y);
            x += Round(d * 0.5);
            canvas.MoveTo(x, y);
            x += d;
        }
        canvas.MoveTo(rect.Right - 1, y);
        canvas.LineTo(rect.Right - d - 1, y);
        canvas.Pen = keep;
    }
}

void TTRGraph::DrawCrsr2(TCanvas &canvas, float x, const TRect *rects, int penWidth, int count, float s)
{
    if (!DisplayCursor || !FCursorActive || !(FViewMin[0] < x && x < FViewMax[0]) || FViewMax[0] == FViewMin[0] ||
        count <= 0) {
        FReadoutCount = 0;
        return;
    }
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBlack;
    canvas.Pen.Width = penWidth;
    canvas.Font = ScaledFont(FCursorFont, s);
    const int clipWidth = canvas.Image() ? canvas.Image()->width() : 0;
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
        if (p.ey > low.Bottom - 2 * h)
            below = true;
    }
    const double m = (x - FViewMin[0]) * low.Width() / span + low.Left;
    const std::string text = " X = " + Printf1(ReadoutFormat(FFormatIndex[0]), x) + " ";
    const int w = canvas.TextWidth(text);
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

void TTRGraph::DrawMultiLabels2(TCanvas &canvas, TRect, const TRect *rects, int count, float s)
{
    if (FDataLabels.empty() || count <= 0)
        return;
    canvas.Brush.Style = bsClear;
    for (TMultiLabel *l : FDataLabels) {
        if (l->isHidden())
            continue;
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
            if (a->isHidden() && b->isHidden())
                continue;
            const double ly = H * i + y0 + k * gap;
            int side = 0;
            if (const QImage *icon = l->GetIconImage(i)) {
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
