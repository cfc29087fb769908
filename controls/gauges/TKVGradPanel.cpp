/*
 * Paints a panel from a picture prepared in advance. Setters that affect the face go through
 * Rebuild, which has BuildBmp fill FaceCache and then schedules a paint. BuildBmp lays down the
 * gradient or the tiles first and the bevels over them, outer set before inner. The paint and
 * resize handlers compare the cache with the widget's size and rebuild it on a mismatch.
 */
#include "controls/gauges/TKVGradPanel.h"

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/GaugeParts.h"

namespace {

// One set of nested frames from the outside in; n is the inset so far (0 or
// negative) and moves inwards by one for every frame drawn.
void DrawBevelSet(TCanvas &canvas, const TRect &r, TBevelCut cut, int width, TColor dark, TColor light, int &n)
{
    // n is shared by successive calls, so the inner set continues where the outer one ended: two
    // raised outer frames use insets 0 and -1 and leave -2 for the inner set. A cut that is
    // neither raised nor lowered draws nothing and leaves n alone. Swapping the two colours is
    // what makes a frame look lowered.
    for (int i = 0; i < width; ++i) {
        if (cut != bvRaised && cut != bvLowered)
            continue;
        const TRect f = InflateRectBy(r, n);
        if (cut == bvRaised)
            DrawBevel(canvas, f.Left, f.Top, f.Right, f.Bottom, dark, light);
        else
            DrawBevel(canvas, f.Left, f.Top, f.Right, f.Bottom, light, dark);
        --n;
    }
}

} // namespace

TKVGradPanel::TKVGradPanel(QWidget *owner)
    : QWidget(owner)
    , Bitmap(100, 100)
{
    // Gives gTile a plain framed tile to draw until SetBitmap supplies a picture.
    TCanvas &c = Bitmap.Canvas();
    c.Brush.Color = 0x4B4534;
    c.Brush.Style = bsSolid;
    c.Pen.Color = clBlack;
    c.Rectangle(0, 0, 100, 100);
    resize(100, 100);
    setAttribute(Qt::WA_OpaquePaintEvent, !Transparent);
}

void TKVGradPanel::Rebuild()
{
    BuildBmp(FaceCache);
    update();
}

void TKVGradPanel::SetColorFace(TColor value)
{
    if (GaugeParts::StoreChanged(ColorFace, value))
        Rebuild();
}

void TKVGradPanel::SetColorGrad(TColor value)
{
    if (GaugeParts::StoreChanged(ColorGrad, value))
        Rebuild();
}

void TKVGradPanel::SetColorDark(TColor value)
{
    if (GaugeParts::StoreChanged(ColorDark, value))
        Rebuild();
}

void TKVGradPanel::SetColorLight(TColor value)
{
    if (GaugeParts::StoreChanged(ColorLight, value))
        Rebuild();
}

void TKVGradPanel::SetGradDir(GradDir value)
{
    // Rebuilds on every call, even when the direction stays the same.
    GradientDirection = value;
    Rebuild();
}

void TKVGradPanel::SetBitmap(const TBitmap &value)
{
    Bitmap = value;
    Rebuild();
}

void TKVGradPanel::SetTransparent(bool value)
{
    Transparent = value;
    // The attribute promises Qt that paintEvent covers the whole widget. A transparent panel
    // paints nothing, so the promise must be withdrawn for what lies behind to show. The face
    // itself does not depend on this setting and needs no rebuild.
    setAttribute(Qt::WA_OpaquePaintEvent, !Transparent);
    update();
}

void TKVGradPanel::SetBevelInner(TBevelCut value)
{
    if (GaugeParts::StoreChanged(BevelInner, value))
        Rebuild();
}

void TKVGradPanel::SetBevelOuter(TBevelCut value)
{
    if (GaugeParts::StoreChanged(BevelOuter, value))
        Rebuild();
}

void TKVGradPanel::SetBevelWidth(int value)
{
    // Widths below 1 are ignored, so a bevel is removed by setting its cut to bvNone, not its
    // width to 0.
    if (value == BevelWidth || value < 1)
        return;
    BevelWidth = value;
    Rebuild();
}

void TKVGradPanel::Loaded()
{
    Rebuild();
}

void TKVGradPanel::BuildBmp(TBitmap &target) const
{
    target.SetSize(width(), height());
    if (target.Empty())
        return;
    TCanvas &c = target.Canvas();
    const TRect r = Rect(0, 0, target.Width(), target.Height());
    switch (GradientDirection) {
    case gVertical:
        FillGradientVertical(c, r, ColorFace, ColorGrad);
        break;
    case gHorizontal:
        FillGradientHorizontal(c, r, ColorFace, ColorGrad);
        break;
    case gTile:
        // An empty tile would make the divisions below divide by zero.
        if (Bitmap.Width() > 0 && Bitmap.Height() > 0) {
            const int w = Bitmap.Width();
            const int h = Bitmap.Height();
            // The inclusive bound covers the partly visible last tile: for a width of 250 and
            // tiles of 100, i runs 0 to 2 and reaches 300.
            for (int i = 0; i <= width() / w; ++i)
                for (int j = 0; j <= height() / h; ++j)
                    c.Draw(i * w, j * h, Bitmap.Image());
        }
        break;
    }
    int n = 0;
    DrawBevelSet(c, r, BevelOuter, BevelWidth, ColorDark, ColorLight, n);
    DrawBevelSet(c, r, BevelInner, BevelWidth, ColorDark, ColorLight, n);
}

void TKVGradPanel::paintEvent(QPaintEvent *)
{
    if (Transparent)
        return;
    if (FaceCache.Width() != width() || FaceCache.Height() != height())
        BuildBmp(FaceCache);
    QPainter p(this);
    p.drawImage(0, 0, FaceCache.Image());
}

void TKVGradPanel::resizeEvent(QResizeEvent *event)
{
    if (FaceCache.Width() != width() || FaceCache.Height() != height())
        BuildBmp(FaceCache);
    QWidget::resizeEvent(event);
}
