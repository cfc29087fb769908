/*
 * Provides a list of images that announces its changes, and a flat tab bar that paints itself and
 * shows those images. Images and tabs are paired by position alone, so the bar reads its icons
 * again whenever the list changes or tabs are moved or replaced. Mouse events go to QTabBar first
 * and then to the callbacks. The size hint and the painting rely on the same spacing constants and
 * must be changed together.
 */
#include "platform/forms/TTabSet.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The flat tabs: a light face, the selected tab darker, each tab framed on
// its sides and foot; the text 8 pixels in from each side.
const QColor kFace(0xE9, 0xE9, 0xE9);
const QColor kSelectedFace(0xCD, 0xCD, 0xCD);
const QColor kFrame(0xA0, 0xA0, 0xA0);
constexpr int kTextHeight = 17;
constexpr int kPadding = 8;
constexpr int kIconSpacing = 4;

} // namespace

int TImageList::Add(const QIcon &icon)
{
    m_images.append(icon);
    Q_EMIT Changed();
    return Count() - 1;
}

// Later images move down one place, so the tabs from `index` on show a different image unless the
// matching tab is removed too. An index out of range is ignored and sends no signal.
void TImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_images.removeAt(index);
    Q_EMIT Changed();
}

void TImageList::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    m_images.move(from, to);
    Q_EMIT Changed();
}

void TImageList::Clear()
{
    m_images.clear();
    Q_EMIT Changed();
}

TTabSet::TTabSet(QWidget *parent, const QString &name) : QTabBar(parent)
{
    setObjectName(name);
    setShape(QTabBar::RoundedSouth);
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(true);
    setMovable(false);
    // It paints its whole face itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Runs for changes made by code as well as by the user, and with index -1 once no tab is left.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        bool allow = true;
        if (OnChange)
            OnChange(this, index, allow);
    });
    // QTabBar carries the icon along with a moved tab; reading the icons again restores the
    // pairing by position. To keep a tab's image with it, move the image in the list too.
    connect(this, &QTabBar::tabMoved, this, [this](int, int) { RefreshImages(); });
}

QStringList TTabSet::Tabs() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts.append(tabText(i));
    return texts;
}

// Compares the exact text; among tabs with equal texts the first wins.
int TTabSet::IndexOf(const QString &text) const
{
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == text)
            return i;
    return -1;
}

void TTabSet::MoveTab(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    moveTab(from, to);
}

void TTabSet::SetTabs(const QStringList &texts)
{
    // Keeps OnChange from running for each tab removed or added. The new current tab is therefore
    // not reported, and the caller has to act on it.
    const QSignalBlocker block(this);
    while (count() > 0)
        removeTab(count() - 1);
    for (const QString &text : texts)
        addTab(text);
    RefreshImages();
}

int TTabSet::ItemAtPos(QPoint pos, bool ignoreHeight) const
{
    // Puts the point at the height of the tabs, so only its horizontal position counts. Beside the
    // tabs the result is still -1.
    if (ignoreHeight && count() > 0)
        pos.setY(tabRect(0).center().y());
    return tabAt(pos);
}

void TTabSet::SelectNext(bool forward)
{
    const int n = count();
    if (n < 2)
        return;
    const int current = currentIndex();
    // Wraps at both ends: with three tabs, forward from 2 gives 0 and back from 0 gives 2. Adding
    // n matters because % of a negative number is negative in C++.
    setCurrentIndex(forward ? (current + 1) % n : (current - 1 + n) % n);
}

void TTabSet::SetImages(TImageList *images)
{
    // Otherwise the former list would go on triggering refreshes here.
    if (m_imagesConnection)
        disconnect(m_imagesConnection);
    m_images = images;
    if (images)
        m_imagesConnection = connect(images, &TImageList::Changed, this, &TTabSet::RefreshImages);
    RefreshImages();
}

void TTabSet::RefreshImages()
{
    // Without a list each tab gets a null icon, which also takes the icon's space out of
    // tabSizeHint.
    for (int i = 0; i < count(); ++i)
        setTabIcon(i, m_images ? m_images->Get(i) : QIcon());
}

void TTabSet::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first, so a tab change caused by the press has already happened when the
    // callback runs.
    QTabBar::mousePressEvent(event);
    if (OnMouseDown) {
        const QPoint p = event->position().toPoint();
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
    }
}

void TTabSet::mouseMoveEvent(QMouseEvent *event)
{
    QTabBar::mouseMoveEvent(event);
    if (OnMouseMove) {
        const QPoint p = event->position().toPoint();
        OnMouseMove(this, event->modifiers(), p.x(), p.y());
    }
}

void TTabSet::mouseReleaseEvent(QMouseEvent *event)
{
    QTabBar::mouseReleaseEvent(event);
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
    }
}

QSize TTabSet::tabSizeHint(int index) const
{
    // Padding on both sides plus a pixel for each side line. A 40-pixel text needs 58; with a
    // 16-pixel icon, 78. paintEvent takes 9 off each side, leaving 60 for icon, gap and text.
    int width = fontMetrics().size(Qt::TextShowMnemonic, tabText(index)).width() + 2 * kPadding + 2;
    if (!tabIcon(index).isNull())
        width += iconSize().width() + kIconSpacing;
    return {width, kTextHeight + 1};
}

// Equal to the full hint, so tabs are not squeezed when room runs out; the scroll buttons serve
// instead.
QSize TTabSet::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void TTabSet::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Qt does not clear the background of an opaque widget, so the area beside the tabs must be
    // filled too.
    p.fillRect(event->rect(), kFace);
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        if (!tab.intersects(event->rect()))
            continue;
        p.fillRect(tab, i == currentIndex() ? kSelectedFace : kFace);
        p.setPen(kFrame);
        p.drawLine(tab.topLeft(), tab.bottomLeft());
        p.drawLine(tab.topRight(), tab.bottomRight());
        p.drawLine(tab.bottomLeft(), tab.bottomRight());
        QRect content = tab.adjusted(1 + kPadding, 0, -1 - kPadding, -1);
        if (const QIcon icon = tabIcon(i); !icon.isNull()) {
            const QSize size = iconSize();
            const QRect place(content.left(), content.top() + (content.height() - size.height()) / 2, size.width(),
                              size.height());
            icon.paint(&p, place);
            content.setLeft(place.right() + 1 + kIconSpacing);
        }
        style()->drawItemText(&p, content, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isTabEnabled(i),
                              tabText(i), QPalette::WindowText);
    }
}
