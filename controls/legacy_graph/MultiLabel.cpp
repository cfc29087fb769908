/*
 * Arranges rows of paired text labels and optional icons on a draggable panel, and converts the
 * panel's place between pixels and percentages of an area. SetNumLabels keeps the label and icon
 * lists at one length; once texts and icons are filled in, CheckLabels has to run to place the
 * rows and size the panel. SetRect goes from percentages to pixels, while a drag goes back from
 * pixels to percentages through TakePercentages.
 */
#include "controls/legacy_graph/MultiLabel.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace {
// The clamp keeps the cast within int range for very large percentages or areas.
int Trunc(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }

QLabel *NewPart(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // ampersands and markup shown as they are
    l->setAttribute(Qt::WA_TransparentForMouseEvents); // the panel takes the mouse
    l->show();
    return l;
}
} // namespace

TMultiLabel::TMultiLabel(QWidget *owner) : TPanelButton(owner)
{
    AreaRect = Rect(0, 0, Trunc(XPercent), Trunc(YPercent));
}

TMultiLabel::~TMultiLabel() = default; // the line labels are children of the panel

// Shrinking deletes rows from the end and growing appends empty ones, so the rows that stay keep
// their texts and icons. A negative count is taken as zero.
void TMultiLabel::SetNumLabels(int count)
{
    count = std::max(0, count);
    while (static_cast<int>(LineLabels.size()) > count) {
        delete LineLabels.back().first;
        delete LineLabels.back().second;
        LineLabels.pop_back();
    }
    while (static_cast<int>(LineLabels.size()) < count)
        LineLabels.emplace_back(NewPart(this), NewPart(this));
    IconImages.resize(count);
    NumLabels = count;
}

// Hidden parts count as zero size, and a row with both parts hidden takes no height. With a 16
// pixel icon and parts 30 and 20 wide, the texts start at 20 and 50 and the panel needs 16 + 30 +
// 20 + 6 = 72 pixels.
void TMultiLabel::CheckLabels()
{
    int h = 2, w = 0;
    for (int i = 0; i < NumLabels; ++i) {
        QLabel *a = LineLabels[i].first, *b = LineLabels[i].second;
        a->adjustSize();
        b->adjustSize();
        const int ah = a->isHidden() ? 0 : a->height(), bh = b->isHidden() ? 0 : b->height();
        const int aw = a->isHidden() ? 0 : a->width(), bw = b->isHidden() ? 0 : b->width();
        a->move(a->x(), h);
        b->move(b->x(), h);
        const int lh = std::max(ah, bh);
        if (lh > 0)
            h += lh + 2;
        const QImage *icon = IconImages[i].get();
        const int left = icon ? icon->width() + 4 : 2;
        a->move(left, a->y());
        w = icon ? std::max(w, icon->width() + aw + bw + 6) : std::max(w, aw + bw + 4);
        b->move(left + aw, b->y());
    }
    if (NumLabels > 0)
        h += 1;
    resize(w, h);
}

// At 5 percent, an area from 40 to 240 puts the left edge at 0.05 * 200 + 40 = 50.
void TMultiLabel::SetRect(const TRect &area)
{
    AreaRect = area;
    const int x = Trunc(XPercent * 0.01 * (area.Right - area.Left) + area.Left);
    const int y = Trunc(YPercent * 0.01 * (area.Bottom - area.Top) + area.Top);
    if (x != this->x() || y != this->y())
        move(x, y);
}

void TMultiLabel::SetIconImage(const QImage *picture, int line)
{
    if (line < 0 || line >= NumLabels || IconImages.empty())
        return;
    // The label keeps its own copy, so the caller's picture may go afterwards; null removes the
    // icon.
    IconImages[line] = picture ? std::make_unique<QImage>(*picture) : nullptr;
}

const QImage *TMultiLabel::GetIconImage(int line) const
{
    return line >= 0 && line < NumLabels ? IconImages[line].get() : nullptr;
}

void TMultiLabel::WMLButtonDown(int x, int y, TShiftState keys)
{
    TPanelButton::WMLButtonDown(x, y, keys);
    if (Style == pbsDrag && isEnabled()) {
        TakePercentages();
        m_moving = true;
    }
}

void TMultiLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The move follows the pointer until this release; the end-of-drag
    // handler (which may give the label another area) runs inside it.
    const bool ends = m_moving && event->button() == Qt::LeftButton;
    TPanelButton::mouseReleaseEvent(event);
    if (ends) {
        m_moving = false;
        TakePercentages();
    }
}

// The inverse of SetRect: a left edge at 50 in an area from 40 to 240 gives 5 percent.
void TMultiLabel::TakePercentages()
{
    if (AreaRect == TRect{} && parentWidget())
        AreaRect = Rect(0, 0, parentWidget()->width(), parentWidget()->height());
    // A label in an area of no size keeps its percentages.
    if (AreaRect.Width() != 0)
        XPercent = (this->x() - AreaRect.Left) * 100.0 / AreaRect.Width();
    if (AreaRect.Height() != 0)
        YPercent = (this->y() - AreaRect.Top) * 100.0 / AreaRect.Height();
}

void TMultiLabel::Paint(TCanvas &canvas)
{
    if (!isVisible())
        return;
    TPanelButton::Paint(canvas);
    // The text parts are child widgets and paint themselves, so only the icons are drawn here, in
    // the space CheckLabels left free.
    for (int i = 0; i < NumLabels; ++i)
        if (IconImages[i])
            canvas.Draw(2, LineLabels[i].first->y(), *IconImages[i]);
}

void TMultiLabel::PaintTo(TCanvas &canvas, int x, int y)
{
    if (isHidden())
        return;
    QImage *target = canvas.Image();
    if (!target)
        return;
    const QImage self = grab().toImage();
    canvas.Draw(x, y, self);
}
