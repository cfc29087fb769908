/*
 * Builds a framed body and a caption tab as two pictures, then cuts the window to their joint
 * outline. Setters go through Rebuild, which makes both pictures before the region because the
 * region is measured from them. Painting just copies the pictures at the offsets the region
 * assumes. Resizing and arriving children also lead to AlignControls, which holds the children
 * inside the margin.
 */
#include "controls/classic/KVGradGroupBox.h"

#include <QChildEvent>
#include <QPainter>

#include "controls/classic/ClassicCommon.h"
#include "controls/classic/KVGradCustomControl.h"

TKVGradGroupBox::TKVGradGroupBox(QWidget *owner) : QWidget(owner)
{
    FFont.SetColor(clWhite);
    resize(200, 200);
    // Qt holds back the resize event of a hidden widget until it is shown, so this call makes the
    // pictures and region available before then.
    Rebuild();
}

// A changed colour, kind or caption rebuilds the pictures and the shape at once.
void TKVGradGroupBox::Rebuild()
{
    if (width() < 1)
        return;
    BuildBmpBackground();
    BuildBmpCaption();
    FRegion = BuildRgn();
    SetWindowRgn(this, FRegion, true);
    update();
}

void TKVGradGroupBox::Store(TColor &field, TColor c)
{
    if (field == c)
        return;
    field = c;
    Rebuild();
}

void TKVGradGroupBox::SetGradKind(GradKind k)
{
    BackgroundGradientKind = k;
    Rebuild();
}

void TKVGradGroupBox::SetCaptionGradKind(GradKind k)
{
    CaptionGradientKind = k;
    Rebuild();
}

void TKVGradGroupBox::SetCaption(const std::string &s)
{
    FCaption = s;
    Rebuild();
}

void TKVGradGroupBox::BuildBmpBackground()
{
    // Five pixels shorter than the control, since the body is drawn five pixels down to let the
    // tab stand out above it.
    FBody.SetSize(width(), std::max(1, height() - 5));
    TCanvas &c = FBody.Canvas();
    const TRect r = Rect(0, 0, FBody.Width(), FBody.Height());
    FillGradKind(c, r, BackgroundGradientKind, BackgroundColorFace, BackgroundColorGrad);
    c.Brush.Style = bsClear;
    c.Pen.Color = BackgroundBoarderColor;
    c.Rectangle(r);
    c.Brush.Style = bsSolid;
}

void TKVGradGroupBox::BuildBmpCaption()
{
    TCanvas &c = FTab.Canvas();
    c.Font = FFont;
    // Five pixels of padding on both sides of the text: a 60 pixel caption gives a 70 pixel tab.
    // An empty caption is measured as "W" to keep the height of a line.
    const int w = c.TextWidth(FCaption) + 10, h = std::max(1, c.TextHeight(FCaption.empty() ? "W" : FCaption));
    FTab.SetSize(w, h);
    const TRect r = Rect(0, 0, w, h);
    FillGradKind(c, r, CaptionGradientKind, CaptionColorFace, CaptionColorGrad);
    c.Brush.Style = bsClear;
    c.Pen.Color = CaptionBoarderColor;
    c.Rectangle(r);
    c.Font = FFont;
    c.TextOut(5, 0, FCaption);
    c.Brush.Style = bsSolid;
}

GdiRegion TKVGradGroupBox::BuildRgn() const
{
    // The offsets must match those in paintEvent, or parts of the pictures are cut away. At 200 by
    // 200 with a 70 by 15 tab, the body covers (0, 5) to (200, 200) and the tab (5, 0) to (75,
    // 15).
    return GdiRegion::Combined(GdiRegion::Rect(0, 5, FBody.Width(), FBody.Height() + 5),
                               GdiRegion::Rect(5, 0, FTab.Width() + 5, FTab.Height()), RGN_OR);
}

void TKVGradGroupBox::AlignControls(TRect r)
{
    r.Top += 10;
    r.Left += 5;
    r.Right -= 5;
    r.Bottom -= 5;
    classic::KeepChildrenInside(*this, r);
}

void TKVGradGroupBox::paintEvent(QPaintEvent *)
{
    if (width() < 1)
        return;
    QPainter p(this);
    p.drawImage(0, 5, FBody.Image());
    p.drawImage(5, 0, FTab.Image());
}

void TKVGradGroupBox::resizeEvent(QResizeEvent *)
{
    Rebuild();
    AlignControls(Rect(0, 0, width(), height()));
}

// A child placed in the control is kept inside the margin as it arrives.
void TKVGradGroupBox::childEvent(QChildEvent *e)
{
    QWidget::childEvent(e);
    // Qt sends ChildAdded when the child may not be fully constructed yet; by ChildPolished it is
    // ready to be moved.
    if (e->type() == QEvent::ChildPolished)
        AlignControls(Rect(0, 0, width(), height()));
}
