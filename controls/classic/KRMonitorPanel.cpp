/*
 * Shows channel rows under two text lines and works out where everything goes. Adding or removing
 * rows, showing or hiding the message, a resize event and a row's visibility callback lead to
 * PanelMonitorResize, which places the labels and rows and sizes the panel. The width is the input
 * of that layout and the height its result. Building holds layouts back while many changes are
 * made, and FLaying stops the panel's own resizing from starting a second layout inside the first.
 */
#include "controls/classic/KRMonitorPanel.h"

#include <QPainter>

#include "controls/classic/IAeverLiquidIndicator.h"
#include "controls/classic/KVGradLabel.h"
#include "controls/classic/PanelChannel.h"

TKRMonitorPanel::TKRMonitorPanel(QWidget *owner) : QWidget(owner)
{
    for (TKVGradLabel **l : {&FTitle, &FMessage}) {
        *l = new TKVGradLabel(this);
        (*l)->SetAlignment(TKVGradLabel::taCenter);
        (*l)->SetColorFace(0);
        (*l)->SetColorGrad(0x735E5B);
        (*l)->SetTransparent(true);
        (*l)->resize((*l)->width(), 0);
        TFont f = (*l)->Font();
        f.SetColor(clWhite);
        (*l)->SetFont(f);
    }
    SetMessage("");
    resize(100, height());
}

TKRMonitorPanel::~TKRMonitorPanel()
{
    // Each callback captures this panel, so they are cut here; a row changing visibility during
    // teardown would otherwise call into a half-destroyed object.
    for (TPanelChannel *r : FRows)
        r->OnVisibleChange = nullptr;
}

// Each byte stops at 255 so that it can't run over into its neighbour; 0x735E5B becomes 0x7A6562.
TColor TKRMonitorPanel::RowSegmentColor(TColor right)
{
    const TColor c = ColorToRGB(right);
    return RGBColor(std::min(255, GetRValue(c) + 7), std::min(255, GetGValue(c) + 7), std::min(255, GetBValue(c) + 7));
}

TPanelChannel *TKRMonitorPanel::Channel(int id) const
{
    // The search keeps the last match, and RemoveChannel walks from the back, so both pick the
    // same row.
    TPanelChannel *found = nullptr;
    for (TPanelChannel *r : FRows)
        if (r->GetID() == id)
            found = r;
    return found;
}

bool TKRMonitorPanel::AddChannel(int id, const std::string &name)
{
    if (Channel(id))
        return false;
    // ClearChannels turns this off, so a row added afterwards has to bring the row layout back.
    FHasRowArray = true;
    auto *row = new TPanelChannel(this);
    FRows.push_back(row);
    row->SetID(id);
    row->SetChannelName(name);
    row->NameLabel()->SetColorFace(GradLeft);
    row->NameLabel()->SetColorGrad(GradRight);
    TFont f = row->NameLabel()->Font();
    f.SetColor(clWhite);
    row->NameLabel()->SetFont(f);
    if (row->LCD()) {
        row->LCD()->SETBackColor(GradRight);
        row->LCD()->SETNumberBackColor(RowSegmentColor(row->LCD()->BackColor()));
    }
    row->SetColor(GradRight);
    row->SetOrientation(1);
    row->resize(row->width(), ChannelHeight);
    row->OnVisibleChange = [this](TPanelChannel *) { PanelMonitorResize(); };
    // A new child widget counts as hidden until shown, and the layout skips hidden rows, so this
    // must precede PanelMonitorResize.
    row->show();
    resize(width(), height() + row->height());
    PanelMonitorResize();
    return true;
}

// Removing or clearing rows lays the panel out again, so that no gap is left
// where a row was.
void TKRMonitorPanel::RemoveChannel(int id)
{
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it) {
        if ((*it)->GetID() != id)
            continue;
        TPanelChannel *row = *it;
        // The base of the next reverse iterator is the forward iterator to this same element. The
        // row leaves the list before its deletion, so the layout below can't meet a dangling
        // pointer.
        FRows.erase(std::next(it).base());
        row->OnVisibleChange = nullptr;
        delete row;
        PanelMonitorResize();
        return;
    }
}

void TKRMonitorPanel::ClearChannels()
{
    for (TPanelChannel *r : FRows) {
        r->OnVisibleChange = nullptr;
        delete r;
    }
    FRows.clear();
    FHasRowArray = false;
    PanelMonitorResize();
}

void TKRMonitorPanel::SetTitle(const std::string &s)
{
    if (FTitle->Caption() == s)
        return;
    FTitle->resize(FTitle->width(), s.empty() ? 0 : 24);
    FTitle->SetCaption(s);
}

std::string TKRMonitorPanel::GetTitle() const { return FTitle->Caption(); }
std::string TKRMonitorPanel::GetMessage() const { return FMessage->Caption(); }

void TKRMonitorPanel::SetMessage(const std::string &s)
{
    // The label's height, 0 or 24, tells whether the line is showing, so swapping one text for
    // another needs no new layout.
    if (s.empty() && FMessage->height() != 0) {
        FMessage->resize(FMessage->width(), 0);
        PanelMonitorResize();
    } else if (!s.empty() && FMessage->height() != 24) {
        FMessage->resize(FMessage->width(), 24);
        PanelMonitorResize();
    }
    FMessage->SetCaption(s);
    update();
}

void TKRMonitorPanel::SetGradLeft(TColor c)
{
    if (c == GradLeft)
        return;
    GradLeft = c;
    FTitle->SetColorFace(c);
    for (TPanelChannel *r : FRows)
        r->NameLabel()->SetColorFace(c);
}

void TKRMonitorPanel::SetGradRight(TColor c)
{
    if (c == GradRight)
        return;
    GradRight = c;
    FTitle->SetColorGrad(c);
    for (TPanelChannel *r : FRows) {
        r->NameLabel()->SetColorGrad(c);
        if (r->LCD())
            r->LCD()->SETBackColor(c);
    }
}

void TKRMonitorPanel::SetChannelHeight(int h)
{
    if (h == ChannelHeight)
        return;
    ChannelHeight = h;
    for (TPanelChannel *r : FRows)
        r->resize(r->width(), h);
}

void TKRMonitorPanel::SetMaxHeight(int h)
{
    // The initial -1 means no limit. Zero and negative values are ignored, so a limit can be
    // changed later but not lifted.
    if (h > 0)
        MaxHeight = h;
}

void TKRMonitorPanel::SetNumCols(int n)
{
    if (n != NumCols && n > 0)
        NumCols = n;
}

void TKRMonitorPanel::SetBuilding(bool b)
{
    if (b == Building)
        return;
    Building = b;
    if (!b)
        PanelMonitorResize();
}

void TKRMonitorPanel::PanelMonitorResize()
{
    if (Building || FLaying)
        return;
    FLaying = true;
    const int cw = width();
    auto placeLabel = [&](TKVGradLabel *l, int top) {
        TFont f = l->Font();
        f.SetHeight(20);
        l->SetFont(f);
        l->setGeometry(0, top, cw, l->height());
    };
    if (FHasRowArray) {
        placeLabel(FTitle, 0);
        const int t = FTitle->y(), h1 = FTitle->height();
        placeLabel(FMessage, t + h1);
        const int h2 = FMessage->height();
        int v = 0, d = 0;
        // isHidden is true only for rows hidden themselves, so rows count even before the panel is
        // on screen. A row of orientation 0 is two units high, hence the second count.
        for (TPanelChannel *r : FRows)
            if (!r->isHidden()) {
                ++v;
                d += r->GetOrientation() == 0;
            }
        // One unit is a fifth of the width, shrunk pixel by pixel until the total fits. At width
        // 200, five single rows without text lines start at 40 each; a MaxHeight of 150 brings
        // them to 30. Shrinking ends at 15, so many rows can still exceed the limit.
        int rh = static_cast<int>(cw * 0.2f);
        auto totalOf = [&](int r) { return t + h1 + h2 + (v + d) * r; };
        int total = totalOf(rh);
        while (MaxHeight > 0 && rh > 15 && total > MaxHeight)
            total = totalOf(--rh);
        for (TPanelChannel *r : FRows)
            if (!r->isHidden())
                r->resize(r->width(), r->GetOrientation() == 0 ? 2 * rh : rh);
        if (Layout != 0) {
            resize(width(), total);
            int y = t + h1 + h2;
            for (TPanelChannel *r : FRows) {
                if (r->isHidden())
                    continue;
                r->setGeometry(0, y, cw, r->height());
                y += r->height();
            }
        } else {
            const int cols = std::max(1, NumCols);
            resize(width(), total / cols);
            int k = 0;
            for (TPanelChannel *r : FRows) {
                if (r->isHidden())
                    continue;
                const int rowH = height() / std::max(1, NumChannels() / cols);
                // k counts shown rows only, so a hidden one leaves no hole. With two columns the
                // fourth shown row has k = 3 and goes to column 1 of grid row 1, counted from 0.
                r->setGeometry((cw / cols) * (k % cols), (k / cols) * ChannelHeight, cw / cols, rowH);
                ++k;
            }
        }
    } else {
        for (TKVGradLabel *l : {FTitle, FMessage}) {
            l->resize(cw, 24);
            l->SetTransparent(true);
        }
        placeLabel(FTitle, 0);
        placeLabel(FMessage, FTitle->height());
        int h = FTitle->height() + FMessage->height();
        if (MaxHeight > 0)
            h = std::min(h, MaxHeight);
        resize(width(), h);
    }
    FLaying = false;
}

void TKRMonitorPanel::resizeEvent(QResizeEvent *) { PanelMonitorResize(); }

void TKRMonitorPanel::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), Qt::black); }
