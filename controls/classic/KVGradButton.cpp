/*
 * Draws a button from four cached pictures, one per look, and turns mouse and focus events into
 * looks and clicks. Setters change a colour, the caption or the font and rebuild the pictures that
 * depend on it. Mouse handlers move FState through Become, and painting asks Showing which picture
 * to copy to the screen. A click needs a left press on the button followed by a left release
 * inside it.
 */
#include "controls/classic/KVGradButton.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/gauges/DrawingUtils.h"
#include "platform/forms/TForm.h"

TKVGradButton::TKVGradButton(QWidget *owner) : QWidget(owner)
{
    // Rows follow the order of Look and columns the order of Part, and the flat copy of 4 * 6 = 24
    // colours below relies on both. The copy bypasses SetColor, so no picture is built until one
    // is needed.
    static const TColor defaults[4][6] = {
        {clGradientInactiveCaption, clActiveCaption, cl3DDkShadow, clGradientActiveCaption, cl3DDkShadow, clCaptionText},
        {clActiveCaption, clGradientInactiveCaption, clGradientActiveCaption, cl3DDkShadow, cl3DDkShadow, clCaptionText},
        {clBtnFace, clActiveCaption, cl3DDkShadow, clGradientActiveCaption, cl3DDkShadow, clCaptionText},
        {clGradientInactiveCaption, clInactiveCaption, clGradientInactiveCaption, clInactiveCaption, clInactiveBorder,
         clInactiveCaptionText},
    };
    std::copy(&defaults[0][0], &defaults[0][0] + 24, &FColors[0][0]);
    // The picture covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a mouse button is down, and the hot look would
    // not appear on hovering.
    setMouseTracking(true);
    resize(100, 25);
}

TKVGradButton::Look TKVGradButton::Showing() const
{
    // Being disabled outranks the mouse state, which is kept but not shown.
    if (!isEnabled())
        return Disabled;
    return FState == msPressed ? Down : FState == msHot ? Over : Up;
}

void TKVGradButton::SetColor(Look look, Part part, TColor c)
{
    if (FColors[look][part] == c)
        return;
    FColors[look][part] = c;
    // The picture is rebuilt even when it is not the one showing, because the paint code checks
    // its size and not its colours.
    BuildLook(look);
    if (Showing() == look)
        repaint();
}

void TKVGradButton::SetColorFocusRect(TColor c)
{
    if (c == FFocusColor)
        return;
    FFocusColor = c;
    repaint();
}

void TKVGradButton::SetCaption(const std::string &s)
{
    if (s == FCaption)
        return;
    FCaption = s;
    RebuildAll();
}

void TKVGradButton::SetFont(const TFont &f)
{
    FFont = f;
    RebuildAll();
}

void TKVGradButton::RebuildAll()
{
    for (int l = Up; l <= Disabled; ++l)
        BuildLook(static_cast<Look>(l));
    repaint();
}

void TKVGradButton::BuildLook(Look look)
{
    TBitmap &img = FImages[look];
    // A widget with no width or height still gets a picture of one pixel.
    const int W = std::max(1, width()), H = std::max(1, height());
    img.SetSize(W, H);
    TCanvas &c = img.Canvas();
    const TColor *k = FColors[look];
    const TRect r = Rect(0, 0, W, H);
    FillGradientVertical(c, r, k[Face], k[Grad]);
    c.Brush.Color = k[Border];
    c.Brush.Style = bsSolid;
    c.FrameRect(r);
    const TRect in = InflateRectBy(r, -1);
    DrawBevel(c, in.Left, in.Top, in.Right, in.Bottom, k[Dark], k[Light]);
    // The caption with a two-pixel shadow in the gradient's end colour.
    const std::string text = RemoveAmpersands(FCaption);
    c.Font = FFont;
    c.Font.SetColor(k[Grad]);
    c.Brush.Style = bsClear;
    // Centres the caption: at width 100 a 40 pixel text starts at 30, with its shadow copies at 31
    // and 32.
    const int x = W / 2 - c.TextWidth(text) / 2, y = H / 2 - c.TextHeight(text) / 2;
    c.SetClipRect(r);
    c.TextOut(x + 1, y + 1, text);
    c.TextOut(x + 2, y + 1, text);
    c.Font.SetColor(k[Text]);
    c.TextOut(x, y, text);
    c.ClearClip();
    c.Brush.Style = bsSolid;
    // The focus frame is part of the picture, which is why both focus handlers rebuild the looks.
    // The disabled look leaves it out.
    if (look != Disabled && FFocused) {
        c.Brush.Color = FFocusColor;
        c.Pen.Color = FFocusColor;
        c.Brush.Style = bsClear;
        const TRect f = InflateRectBy(r, -3);
        c.RoundRect(f.Left, f.Top, f.Right, f.Bottom, 5, 5);
        c.Brush.Style = bsSolid;
    }
}

void TKVGradButton::paintEvent(QPaintEvent *)
{
    const Look look = Showing();
    // After a resize the look being shown is rebuilt here, while the others keep their old size
    // until they are shown.
    if (FImages[look].Width() != width() || FImages[look].Height() != height())
        BuildLook(look);
    QPainter(this).drawImage(0, 0, FImages[look].Image());
}

void TKVGradButton::Become(MouseState s)
{
    if (s == FState)
        return;
    FState = s;
    repaint();
}

void TKVGradButton::mousePressEvent(QMouseEvent *e)
{
    if (isEnabled() && e->button() == Qt::LeftButton) {
        FHeld = true;
        Become(msPressed);
    }
}

void TKVGradButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (!isEnabled() || e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    // Taken before FHeld is cleared, since a release without an earlier press here is no click.
    const bool click = FHeld && Inside(p.x(), p.y());
    FHeld = false;
    Become(Inside(p.x(), p.y()) ? msHot : msUp);
    if (!click)
        return;
    // The form gets its result before OnClick runs. In a window that is not a TForm the cast gives
    // null and this step is skipped.
    if (auto *form = dynamic_cast<TForm *>(window()); form && form != static_cast<QWidget *>(this))
        form->SetModalResult(ModalResult);
    if (OnClick)
        OnClick(this);
}

void TKVGradButton::mouseMoveEvent(QMouseEvent *e)
{
    if (!isEnabled())
        return;
    const QPoint p = e->position().toPoint();
    // FHeld survives dragging out of the button, so coming back with the mouse button still down
    // shows the pressed look again.
    if (Inside(p.x(), p.y()))
        Become(FHeld ? msPressed : msHot);
    else
        Become(msUp);
}

void TKVGradButton::leaveEvent(QEvent *)
{
    if (isEnabled() && FState != msUp)
        Become(msUp);
}

void TKVGradButton::focusInEvent(QFocusEvent *)
{
    FFocused = true;
    RebuildAll();
}

void TKVGradButton::focusOutEvent(QFocusEvent *)
{
    FFocused = false;
    RebuildAll();
}

void TKVGradButton::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange)
        repaint();
    QWidget::changeEvent(e);
}
