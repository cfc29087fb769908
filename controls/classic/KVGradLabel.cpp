/*
 * Draws one line of text, over a gradient unless the label is transparent. Setters store a value
 * and call Repaint, which counts the request and schedules a paint. The paint renders into a
 * see-through image, where CaptionOrigin both places the text and selects its font, and then
 * copies the image to the widget.
 */
#include "controls/classic/KVGradLabel.h"

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"

TKVGradLabel::TKVGradLabel(QWidget *owner) : QWidget(owner)
{
    resize(75, 15);
}

void TKVGradLabel::Repaint()
{
    // Counts requests, not paints: Qt may merge several updates into one paint event.
    ++FRepaints;
    update();
}

void TKVGradLabel::SetColorFace(TColor c)
{
    if (c != FColorFace)
        FColorFace = c, Repaint();
}
void TKVGradLabel::SetColorGrad(TColor c)
{
    if (c != FColorGrad)
        FColorGrad = c, Repaint();
}
// Direction, alignment and font are stored without comparing, so setting the same value again
// still counts as a repaint.
void TKVGradLabel::SetGradDir(GradDir d) { FGradDir = d, Repaint(); }
void TKVGradLabel::SetTransparent(bool t)
{
    if (t != FTransparent)
        FTransparent = t, Repaint();
}
void TKVGradLabel::SetAlignment(TAlignment a) { FAlignment = a, Repaint(); }
void TKVGradLabel::SetCaption(const std::string &s)
{
    if (s != FCaption)
        FCaption = s, Repaint();
}
void TKVGradLabel::SetFont(const TFont &f) { FFont = f, Repaint(); }

QPoint TKVGradLabel::CaptionOrigin(TCanvas &c) const
{
    // Render relies on this font staying selected on the canvas for its own TextOut.
    c.Font = FFont;
    const QSize ext = c.TextExtent(FCaption);
    // At width 75 a 35 pixel caption starts at 0, 40 or 20 for left, right and centre. A caption
    // wider than the label gets a negative start when right-aligned or centred, and loses its
    // beginning.
    const int x = FAlignment == taLeftJustify ? 0 : FAlignment == taRightJustify ? width() - ext.width()
                                                                                 : (width() - ext.width()) / 2;
    return QPoint(x, (height() - ext.height()) / 2);
}

void TKVGradLabel::Render(TCanvas &c)
{
    if (!FTransparent) {
        FBackground.SetSize(std::max(1, width()), std::max(1, height()));
        const TRect r = Rect(0, 0, FBackground.Width(), FBackground.Height());
        if (FGradDir == gHorizontal)
            FillGradientHorizontal(FBackground.Canvas(), r, FColorFace, FColorGrad);
        else
            FillGradientVertical(FBackground.Canvas(), r, FColorFace, FColorGrad);
        c.Draw(0, 0, FBackground.Image());
    }
    const QPoint at = CaptionOrigin(c);
    c.Brush.Style = bsClear;
    c.Pen.Style = psClear;
    c.TextOut(at.x(), at.y(), FCaption);
    // Brush and pen go back to solid for whoever uses the canvas next.
    c.Brush.Style = bsSolid;
    c.Pen.Style = psSolid;
}

void TKVGradLabel::paintEvent(QPaintEvent *)
{
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    // The cleared pixels are what lets the parent show through a transparent label.
    img.fill(Qt::transparent);
    TCanvas c(&img);
    Render(c);
    QPainter p(this);
    p.drawImage(0, 0, img);
}
