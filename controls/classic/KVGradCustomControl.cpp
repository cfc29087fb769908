/*
 * Stores the look of a gradient control and builds its background picture from it. Setters
 * schedule a repaint and draw nothing themselves; the picture is made when BuildBmp is called. The
 * fill, bevel and paint helpers do not depend on an instance of the class, so other controls can
 * share them.
 */
#include "controls/classic/KVGradCustomControl.h"

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"

TKVGradCustomControl::TKVGradCustomControl(QWidget *owner) : QWidget(owner) {}

void TKVGradCustomControl::Store(TColor &field, TColor c)
{
    if (field == c)
        return;
    field = c;
    update();
}

void TKVGradCustomControl::SetGradKind(GradKind k)
{
    if (k != FGradKind)
        FGradKind = k, update();
}

void TKVGradCustomControl::SetBorderKind(BorderKind k)
{
    if (k != FBorderKind)
        FBorderKind = k, update();
}

void TKVGradCustomControl::SetTransparent(bool t)
{
    if (t != FTransparent)
        FTransparent = t, update();
}

void TKVGradCustomControl::SetBevels(TBevelCut outer, TBevelCut inner, int width)
{
    FBevelOuter = outer;
    FBevelInner = inner;
    FBevelWidth = width;
    update();
}

void TKVGradCustomControl::SetCaption(const std::string &s)
{
    if (s != FCaption)
        FCaption = s, update();
}

// The kind is a plain int so that controls with their own enums can pass them, as long as these
// run vertical, horizontal, solid. Other values leave the rectangle untouched.
void FillGradKind(TCanvas &c, const TRect &r, int kind, TColor face, TColor grad)
{
    if (kind == 0) {
        FillGradientVertical(c, r, face, grad);
    } else if (kind == 1) {
        FillGradientHorizontal(c, r, face, grad);
    } else if (kind == 2) {
        c.Brush.Color = face;
        // The outline takes the face colour too, or Rectangle would leave a visible edge.
        c.Pen.Color = face;
        c.Brush.Style = bsSolid;
        c.Rectangle(r);
    }
}

void TKVGradCustomControl::DrawBevelFrames(TCanvas &c, TRect r, TBevelCut outer, TBevelCut inner, int width,
                                           TColor shadow, TColor highlight)
{
    // Counts on across both cuts, so the inner frames start where the outer ones stop: with width
    // 2 the outer cut is inset by 0 and 1, the inner by 2 and 3. A skipped cut uses up no inset.
    int k = 0;
    for (TBevelCut cut : {outer, inner}) {
        if (cut != bvLowered && cut != bvRaised)
            continue;
        for (int i = 0; i < width; ++i, ++k) {
            const TRect f = InflateRectBy(r, -k);
            DrawBevel(c, f.Left, f.Top, f.Right, f.Bottom, shadow, highlight);
        }
    }
}

void TKVGradCustomControl::BuildBmp(TBitmap &b)
{
    if (FTransparent)
        return;
    b.SetSize(std::max(1, width()), std::max(1, height()));
    TCanvas &c = b.Canvas();
    const TRect r = Rect(0, 0, b.Width(), b.Height());
    FillGradKind(c, r, FGradKind, ColorFace, ColorGrad);
    if (FBorderKind == bSolid) {
        // A clear brush keeps the gradient under the frame.
        c.Brush.Style = bsClear;
        c.Pen.Color = ColorBorder;
        c.Rectangle(r);
        c.Brush.Style = bsSolid;
    } else if (FBorderKind == bBevel) {
        DrawBevelFrames(c, r, FBevelOuter, FBevelInner, FBevelWidth, ColorDark, ColorLight);
    }
}

void PaintThroughImage(QWidget *w, const std::function<void(TCanvas &)> &render)
{
    QImage img(std::max(1, w->width()), std::max(1, w->height()), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    img.fill(Qt::transparent);
    TCanvas c(&img);
    render(c);
    // The widget's painter opens after rendering has finished; Qt expects this inside a paint
    // event.
    QPainter p(w);
    p.drawImage(0, 0, img);
}
