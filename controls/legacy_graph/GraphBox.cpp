/*
 * Supplies what floating boxes on a graph have in common: their place, their line pens and a
 * picture of themselves. RestorePlace attaches a box to its graph and reads the stored place;
 * StorePlace writes it back under the same registry key. The drawing helpers depend on Data, and
 * TakeLinePen also on Graph, so both must be set before a line is drawn.
 */
#include "controls/legacy_graph/GraphBox.h"

#include <algorithm>
#include <cmath>

#include "controls/legacy_graph/TRGraph.h"
#include "platform/registry/Registry.h"

namespace {
// The clamp comes first because converting a double beyond the range of int is undefined.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }
} // namespace

TGraphBox::TGraphBox(QWidget *owner, int titleGap) : TPanelButton(owner), Registry(std::make_unique<TRegistry>())
{
    Style = pbsDrag;
    SetTransparent(false);
    // Measured before SetFont below switches to the small title font, so the bar's height follows
    // the original font.
    TitleHeight = std::abs(m_font.GetHeight()) + titleGap;
    TFont f = m_font;
    f.SetName("Small Fonts");
    f.SetColor(clWhite);
    f.SetSize(7);
    SetFont(f);
}

TGraphBox::~TGraphBox() = default;

void TGraphBox::RestorePlace(TTRGraph *graph, const std::string &left, const std::string &top,
                             const RegistryStep &more)
{
    setParent(graph);
    Graph = graph;
    if (!Graph || Graph->FRegistryKey.empty())
        return;
    if (Registry->OpenKey(Graph->FRegistryKey, true)) {
        double v = 0;
        if (TTRGraph::ReadBoxPercent(*Registry, left, v))
            move(Trunc(v * Graph->width()), y());
        // The top is scaled by the width as well, matching StorePlace: in an 800 by 400 graph, 200
        // is kept as 0.25 and read back as 200.
        if (TTRGraph::ReadBoxPercent(*Registry, top, v))
            move(x(), Trunc(v * Graph->width()));
        if (more)
            more(*Registry);
        Registry->CloseKey();
    }
}

void TGraphBox::KeepInsideGraph()
{
    if (!Graph)
        return;
    const int left = std::max(0, std::min(x(), Graph->width() - width()));
    const int top = std::max(0, std::min(y(), Graph->height() - height()));
    if (left != x() || top != y())
        move(left, top);
}

void TGraphBox::StorePlace(const std::string &left, const std::string &top, const RegistryStep &more)
{
    if (!Graph || Graph->FRegistryKey.empty())
        return;
    try {
        if (Registry->OpenKey(Graph->FRegistryKey, true)) {
            TTRGraph::WriteBoxPercent(*Registry, left, x(), Graph->width());
            TTRGraph::WriteBoxPercent(*Registry, top, y(), Graph->width());
            if (more)
                more(*Registry);
            Registry->CloseKey();
        }
    } catch (const ERegistryException &) {
    }
}

trgraph::TChannel *TGraphBox::TakeLinePen(TCanvas &canvas, int slot, int run) const
{
    const trgraph::TRunData *r = Data ? Data->Run(run) : nullptr;
    trgraph::TChannel *c = r && slot >= 0 && slot < 12 ? r->Slots[slot] : nullptr;
    if (!c)
        return nullptr;
    canvas.CopyMode = SRCCOPY;
    if (const TPen *pen = Data->GetPen(run, slot % 6)) {
        canvas.Pen = *pen;
        const int cs = pen->Color >= 0 && pen->Color < 12 ? pen->Color : 0;
        canvas.Pen.Color = Graph->FLineColors[cs][slot % 2];
    }
    return c;
}

bool TGraphBox::CurrentSegmentOf(const trgraph::TChannel &c, int &from, int &to)
{
    if (!c.Segments || !c.Segments->HasIndexArrays())
        return false;
    const int k = c.Segments->CurrentSegment;
    if (k < 0 || k >= static_cast<int>(c.Segments->FirstPoint.size()) ||
        k >= static_cast<int>(c.Segments->LastPoint.size()))
        return false;
    from = c.Segments->FirstPoint[k];
    to = c.Segments->LastPoint[k];
    return true;
}

bool TGraphBox::InRect(const TRect &r, int x, int y) { return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom; }

bool TGraphBox::ValidFloat(double v) { return std::isfinite(v); }

QImage TGraphBox::Picture()
{
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TCanvas c(&image);
    Paint(c);
    return image;
}
