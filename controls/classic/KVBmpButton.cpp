#include "controls/classic/KVBmpButton.h"

#include <QMouseEvent>
#include <QPainter>

TKVBmpButton::TKVBmpButton(QWidget *owner) : QWidget(owner)
{
    setMouseTracking(true);
    resize(25, 25);
}

void TKVBmpButton::Refresh()
{
    // The parent repaints what lies behind before the picture goes on top.
    if (parentWidget())
        parentWidget()->update(geometry());
    update();
}

void TKVBmpButton::SetGlyphUp(const TBitmap &b)
{
    FUp = b;
    if (AutoSize && !b.Empty())
        resize(b.Width(), b.Height());
    if (FState == stUp)
        Refresh();
}

void TKVBmpButton::SetGlyphDown(const TBitmap &b)
{
    FDown = b;
    if (FState == stPressed)
        Refresh();
}

void TKVBmpButton::SetGlyphOver(const TBitmap &b)
{
    FOver = b;
    if (FState == stHot)
        Refresh();
}

QImage TKVBmpButton::Rendered() const
{
    QImage out(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const TBitmap &g = (!isEnabled() || FState == stUp) ? FUp : FState == stPressed ? FDown : FOver;
    if (g.Empty() || g.Width() == 0 || g.Height() == 0) {
        QPainter p(&out);
        p.setPen(Qt::black);
        p.drawRect(0, 0, out.width() - 1, out.height() - 1);
        return out;
    }
    const QImage &src = g.Image();
    const QRgb key = src.pixel(0, src.height() - 1) & 0xFFFFFF;
    for (int y = 0; y < std::min(src.height(), out.height()); ++y)
        for (int x = 0; x < std::min(src.width(), out.width()); ++x)
            if ((src.pixel(x, y) & 0xFFFFFF) != key)
                out.setPixel(x, y, src.pixel(x, y) | 0xFF000000u);
    return out;
}

void TKVBmpButton::paintEvent(QPaintEvent *) { QPainter(this).drawImage(0, 0, Rendered()); }

void TKVBmpButton::mouseMoveEvent(QMouseEvent *)
{
    if (FState == stUp && isEnabled()) {
        FState = stHot;
        Refresh();
    }
    FInside = true;
}

void TKVBmpButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    FPressed = true;
    FState = stPressed;
    Refresh();
}

void TKVBmpButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(e->position().toPoint());
    const bool click = FPressed && inside;
    FPressed = false;
    FInside = inside;
    FState = FInside ? stHot : stUp;
    if (click && OnClick)
        OnClick(this);
    Refresh();
}

void TKVBmpButton::leaveEvent(QEvent *)
{
    if (!isEnabled())
        return;
    FState = stUp;
    FInside = false;
    Refresh();
}
