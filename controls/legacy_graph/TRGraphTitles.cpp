// Main, sub and bottom titles, the correction caption and the axis caption
// buttons, and the layout edges they leave for the graphs.
#include "controls/legacy_graph/TRGraph.h"

#include <cmath>

using trgraph::TGphData;

namespace {

// Draws the titles and the correction caption and places the axis buttons, narrowing FLayoutRect
// and FWorkRect to the room left for the graphs. DrawTitles has to run before DrawHorzAxisLabel:
// it restarts FLayoutRect.Bottom from the drawing height and takes off the bottom title's band,
// which DrawBottomTitle paints separately. DrawHorzAxisLabel moves that edge up past its button
// and derives FWorkRect.Bottom from it. DrawVertAxisLabel needs its graph's plot rectangle and
// sets the left and right layout edges.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// " - n" for a channel ID that carries an instance in its high 16 bits.
std::string InstanceSuffix(uint32_t id) { return id > 65535 ? " - " + std::to_string(id / 65536 + 1) : std::string(); }

} // namespace

int TTRGraph::DrawTitles(TCanvas &canvas)
{
    const double W = FDrawWidth, H = FDrawHeight;
    FLayoutRect.Bottom = Trunc(H);
    int h1 = 0, h2 = 0;
    if (!FMainTitle.empty()) {
        canvas.Brush.Style = bsClear;
        canvas.Font = FMainTitleFont;
        const int w1 = canvas.TextWidth(FMainTitle);
        h1 = canvas.TextHeight(FMainTitle);
        canvas.Font.SetColor(FColorMainTitle);
        canvas.TextOut(Trunc(W * 0.5 - w1 / 2), h1 / 4, FMainTitle);
    }
    if (!FSubTitle.empty()) {
        canvas.Brush.Style = bsClear;
        canvas.Font = FSubTitleFont;
        const int w2 = canvas.TextWidth(FSubTitle);
        h2 = canvas.TextHeight("M");
        canvas.Font.SetColor(FColorSubTitle);
        canvas.TextOut(Trunc(W * 0.5 - w2 / 2), (h1 / 4) * 5 + h2 / 4, FSubTitle);
    }
    canvas.Brush.Style = bsSolid;
    if (!FBottomTitle.empty()) {
        // Only the height is needed here, so a separate canvas measures it and the caller's canvas
        // keeps its font.
        TCanvas own(nullptr);
        own.Font = FBottomTitleFont;
        FLayoutRect.Bottom -= Trunc(1.5 * own.TextHeight(FBottomTitle));
    }
    // A missing title counts as height 0. Heights 20 and 16 give 25.5 + 20.5 = 46, plus 10 is 56;
    // with no titles the top is 11.
    FWorkRect.Top = Trunc(1.25 * h1 + 0.5 + 1.25 * h2 + 0.5) + 10;
    return FWorkRect.Top;
}

void TTRGraph::DrawBottomTitle(TCanvas &canvas)
{
    canvas.Font = FBottomTitleFont;
    canvas.Brush.Style = bsClear;
    const int h = canvas.TextHeight(FBottomTitle);
    const int w = canvas.TextWidth(FBottomTitle);
    // The offset repeats the band DrawTitles reserved, so both must change together: a height of
    // 14 takes 21 pixels from the bottom.
    canvas.TextOut(Trunc(FDrawWidth * 0.5 - w / 2), Trunc(FDrawHeight - Trunc(1.5 * h)), FBottomTitle);
    canvas.Brush.Style = bsSolid;
}

void TTRGraph::DrawCorrectionCaption(TCanvas &canvas)
{
    if (!DisplayCorrectionFactor && !DisplaySmoothing)
        return;
    const std::string cf = DisplayCorrectionFactor ? GetGraphString(18) + ": " + GetGraphString(0) : std::string();
    const std::string sm =
        DisplaySmoothing ? GetGraphString(19) + ": " + std::to_string(FData->PictureIndex) : std::string();
    canvas.Font = FMainTitleFont;
    canvas.Brush.Style = bsClear;
    int x = width() - canvas.TextWidth(sm + "  " + cf) - 10;
    const int y = FLabelHeight / 4;
    const int clear = canvas.TextWidth(GetGraphString(1)) / 2 + width() / 2 + 10;
    // The caption is right-aligned but must stay clear of the centred width of string 1. At width
    // 800 with that string 200 wide, the limit is 510: a caption 150 wide stays at 640, one 400
    // wide moves from 390 to 510 and runs past the right edge.
    if (x < clear)
        x = clear;
    canvas.TextOut(x, y, cf + "  " + sm);
    canvas.Brush.Style = bsSolid;
}

void TTRGraph::DrawHorzAxisLabel()
{
    TAxisButton *b = FAxisButtons[0];
    const double W = FDrawWidth;
    if (FData->NumRuns > 0) {
        b->SetFont(FAxisBtnFont);
        // A Tag outside the channel list leaves the button's previous caption in place.
        if (b->Tag >= 0 && b->Tag < FData->ChannelTotal()) {
            std::string caption = " " + TGphData::TextAt(FData->ChannelCaptions, b->Tag) + " ";
            const uint32_t id = FData->ChannelIDs[b->Tag];
            if (id > 65535)
                caption += InstanceSuffix(id) + " ";
            b->SetCaption(caption);
        }
        const int w = Trunc(1.2 * b->CaptionWidth());
        const int h = Trunc(1.2 * b->CaptionHeight());
        // The edge moves relative to its present value, so a second call without DrawTitles in
        // between would lift the button again. From 379 with h 18 it goes to 352, leaving 9 pixels
        // below the button.
        FLayoutRect.Bottom = Trunc(FLayoutRect.Bottom - 1.5 * h);
        b->setGeometry(Trunc((W - w) * 0.5), FLayoutRect.Bottom, w, h);
        b->show();
        FWorkRect.Bottom = Trunc(FLayoutRect.Bottom - 1.5 * FLabelHeight) - (FShowShadow ? 5 : 0);
    } else {
        b->hide();
        FLayoutRect.Bottom = height() - 20;
        if (!FBottomTitle.empty()) {
            TCanvas own(nullptr);
            own.Font = FBottomTitleFont;
            FLayoutRect.Bottom -= own.TextHeight("I") + 3;
        }
        FWorkRect.Bottom = FLayoutRect.Bottom - 6;
    }
}

void TTRGraph::DrawVertAxisLabel(int graph)
{
    if (graph < 0 || graph > 2)
        return;
    TAxisButton *bl = FAxisButtons[2 * graph + 1];
    TAxisButton *br = FAxisButtons[2 * graph + 2];
    const TRect &P = FPlotRect[graph];
    const int ph = P.Bottom - P.Top;
    const double W = FDrawWidth;
    if (FData->NumRuns < 1) {
        bl->hide();
        br->hide();
        FLayoutRect.Left = 5;
        FLayoutRect.Right = Trunc(W - 15);
        return;
    }
    auto caption = [&](TAxisButton *b, int orientation) {
        b->SetFont(FAxisBtnFont);
        b->SetOrientation(orientation);
        if (b->Tag >= 0 && b->Tag < FData->ChannelTotal()) {
            const std::string suffix = InstanceSuffix(FData->ChannelIDs[b->Tag]);
            b->SetCaption(" " + TGphData::TextAt(FData->ChannelCaptions, b->Tag) + suffix + " ");
            // A caption too long for the plot's height gives way to the abbreviation: with ph 100
            // the limit is 104, so a CaptionHeight of 90 (108) is replaced and one of 80 (96)
            // stays.
            if (ph + 4 < 1.2 * b->CaptionHeight())
                b->SetCaption(" " + TGphData::TextAt(FData->ChannelAbbrevs, b->Tag) + suffix + " ");
        }
    };
    caption(bl, 900);
    // A plot lower than 6 pixels would otherwise give a negative button height.
    const int hl = std::max(0, ph - 6);
    const int wl = Trunc(1.2 * bl->CaptionWidth());
    bl->setGeometry(wl / 2, (P.Top + P.Bottom) / 2 - hl / 2, wl, hl);
    bl->show();
    // This is the button's right edge: a width of 20 puts it at 10 to 30. Each call overwrites the
    // edge, so the last graph handled decides it.
    FLayoutRect.Left = Trunc(1.5 * bl->width());
    caption(br, 2700);
    const int wr = Trunc(1.2 * br->CaptionWidth());
    br->setGeometry(Trunc(W - 1.5 * wr), (P.Top + P.Bottom) / 2 - hl / 2, wr, hl);
    br->show();
    FLayoutRect.Right = Trunc(W - 1.5 * br->width());
}
