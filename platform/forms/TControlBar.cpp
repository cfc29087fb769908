/*
 * Lays tool bars out in rows of kRowSize pixels and lets the user drag them by a grip painted to
 * their left. A bar's row is not stored: RowOf works it out from the bar's current y, so moving a
 * widget is what changes its row. The setters move or resize a bar and then call Arrange, which
 * snaps, pushes apart and sets the strip's height. During a drag m_dragged keeps one bar out of
 * that layout until the mouse is released.
 */
#include "platform/forms/TControlBar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kBackground(0xE9, 0xE9, 0xE9);
const QColor kGripLight(0xFF, 0xFF, 0xFF);
const QColor kGripDark(0x9A, 0x9A, 0x9A);

} // namespace

TControlBar::TControlBar(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, kBackground);
    setPalette(look);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_height);
}

void TControlBar::AddBar(QWidget *bar, int left, int top)
{
    if (!bar)
        return;
    // Reparenting hides a widget, hence the show() below. It must come before Arrange, which
    // passes over hidden bars.
    bar->setParent(this);
    bar->move(left, top);
    m_bars.emplace_back(bar);
    bar->show();
    Arrange();
}

int TControlBar::BarLeft(const QWidget *bar) const
{
    return bar ? bar->x() : 0;
}

int TControlBar::BarTop(const QWidget *bar) const
{
    return bar ? bar->y() : 0;
}

void TControlBar::SetBarLeft(QWidget *bar, int left)
{
    if (!bar)
        return;
    bar->move(left, bar->y());
    Arrange();
}

void TControlBar::SetBarTop(QWidget *bar, int top)
{
    if (!bar)
        return;
    bar->move(bar->x(), top);
    Arrange();
}

void TControlBar::SetBarWidth(QWidget *bar, int width)
{
    if (!bar)
        return;
    bar->setFixedWidth(std::max(1, width));
    Arrange();
}

void TControlBar::SetBarVisible(QWidget *bar, bool visible)
{
    if (!bar)
        return;
    bar->setVisible(visible);
    Arrange();
}

// Row r has its bars at r * 34 + 2, and the border lies halfway between two rows. A top of 18
// gives (18 - 2 + 17) / 34 = 0, while 19 gives 34 / 34 = 1. Tops above the strip count as row 0.
int TControlBar::RowOf(int top) const
{
    // The row whose bars would sit nearest to this top.
    const int row = (top - kRowMargin + kRowSize / 2) / kRowSize;
    return std::max(0, row);
}

// Counts up to the lowest row in use, empty rows above it included: a single visible bar in row 2
// gives 3. Without visible bars it is 0.
int TControlBar::Rows() const
{
    int rows = 0;
    for (const QPointer<QWidget> &bar : m_bars)
        if (bar && !bar->isHidden())
            rows = std::max(rows, RowOf(bar->y()) + 1);
    return rows;
}

void TControlBar::Arrange()
{
    // The dragged bar is left out so that it neither snaps nor pushes others while it is under the
    // pointer.
    std::vector<QWidget *> shown;
    for (const QPointer<QWidget> &bar : m_bars)
        if (bar && !bar->isHidden() && bar != m_dragged)
            shown.push_back(bar);
    // Row by row, left to right: each bar keeps its place unless its grip
    // would cover the bar before it.
    std::stable_sort(shown.begin(), shown.end(), [this](QWidget *a, QWidget *b) {
        const int ra = RowOf(a->y());
        const int rb = RowOf(b->y());
        return ra != rb ? ra < rb : a->x() < b->x();
    });
    int row = -1;
    int nextLeft = kGripWidth;
    for (QWidget *bar : shown) {
        const int barRow = RowOf(bar->y());
        if (barRow != row) {
            row = barRow;
            nextLeft = kGripWidth;
        }
        const int left = std::max(bar->x(), nextLeft);
        bar->move(left, row * kRowSize + kRowMargin);
        // Leaves room for the gap and the next bar's grip: a bar at 11 that is 100 wide puts the
        // next one at 124 or further right.
        nextLeft = left + bar->width() + kBandGap + kGripWidth;
    }
    // The strip stays one row high even when it has no visible bar.
    const int rows = std::max(1, Rows());
    m_height = rows * kRowSize;
    setFixedHeight(m_height);
    updateGeometry();
    update();
}

QSize TControlBar::sizeHint() const
{
    int right = 0;
    for (const QPointer<QWidget> &bar : m_bars)
        if (bar && !bar->isHidden())
            right = std::max(right, bar->x() + bar->width() + kBandGap);
    return {right, m_height};
}

QSize TControlBar::minimumSizeHint() const
{
    // No minimum width, so the bars do not stop the window from being made narrower than they are.
    return {0, m_height};
}

QWidget *TControlBar::GripAt(QPoint pos) const
{
    for (const QPointer<QWidget> &bar : m_bars) {
        if (!bar || bar->isHidden())
            continue;
        // The grip ends just before the bar's own left edge; clicks on the bar itself go to the
        // bar.
        const QRect grip(bar->x() - kGripWidth, bar->y(), kGripWidth, bar->height());
        if (grip.contains(pos))
            return bar;
    }
    return nullptr;
}

void TControlBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    for (const QPointer<QWidget> &bar : m_bars) {
        if (!bar || bar->isHidden())
            continue;
        // Two raised ridges left of the bar.
        const int top = bar->y() + 3;
        const int bottom = bar->y() + bar->height() - 4;
        for (int x : {bar->x() - kGripWidth + 3, bar->x() - kGripWidth + 6}) {
            p.setPen(kGripLight);
            p.drawLine(x, top, x, bottom);
            p.setPen(kGripDark);
            p.drawLine(x + 1, top, x + 1, bottom);
        }
    }
}

void TControlBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QWidget *bar = GripAt(event->position().toPoint());
    if (!bar)
        return QWidget::mousePressEvent(event);
    m_dragged = bar;
    // The offset is from the bar's corner to the pointer. Its x is negative, as the grip lies left
    // of the bar; subtracting it in mouseMoveEvent gives the bar's new corner.
    m_dragOffset = event->position().toPoint() - bar->pos();
    bar->raise();
    setCursor(Qt::SizeAllCursor);
}

void TControlBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragged)
        return QWidget::mouseMoveEvent(event);
    const QPoint to = event->position().toPoint() - m_dragOffset;
    // The bar follows along its row and snaps into the row under the pointer;
    // it may open one row below the last.
    const int row = std::min(RowOf(to.y()), Rows());
    m_dragged->move(std::max(kGripWidth, to.x()), row * kRowSize + kRowMargin);
    const int rows = std::max({1, Rows(), row + 1});
    // The height is touched only when the number of rows changes, not on each mouse move.
    if (rows * kRowSize != m_height) {
        m_height = rows * kRowSize;
        setFixedHeight(m_height);
    }
    update();
}

void TControlBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragged)
        return QWidget::mouseReleaseEvent(event);
    QWidget *bar = m_dragged;
    // Cleared before Arrange runs, since Arrange skips the dragged bar and would leave the dropped
    // one out of its row.
    m_dragged = nullptr;
    unsetCursor();
    // The dropped bar keeps its place; the others make room for it.
    const int row = RowOf(bar->y());
    // A bar dropped at 100 with width 50 moves those of its row that reach into 89 to 161, grips
    // included, to 163. Several may land on the same left; Arrange then spreads them out in the
    // order of m_bars.
    for (const QPointer<QWidget> &other : m_bars)
        if (other && other != bar && !other->isHidden() && RowOf(other->y()) == row &&
            other->x() + other->width() > bar->x() - kGripWidth && other->x() < bar->x() + bar->width() + kGripWidth)
            other->move(bar->x() + bar->width() + kBandGap + kGripWidth, other->y());
    Arrange();
}
