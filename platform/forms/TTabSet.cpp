#include "platform/forms/TTabSet.h"

#include <QMouseEvent>

int TImageList::Add(const QIcon &icon)
{
    m_images.append(icon);
    emit Changed();
    return Count() - 1;
}

void TImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_images.removeAt(index);
    emit Changed();
}

void TImageList::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    m_images.move(from, to);
    emit Changed();
}

void TImageList::Clear()
{
    m_images.clear();
    emit Changed();
}

TTabSet::TTabSet(QWidget *parent, const QString &name) : QTabBar(parent)
{
    setObjectName(name);
    setShape(QTabBar::RoundedSouth);
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(true);
    setMovable(false);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        bool allow = true;
        if (OnChange)
            OnChange(this, index, allow);
    });
    connect(this, &QTabBar::tabMoved, this, [this](int, int) { RefreshImages(); });
}

QStringList TTabSet::Tabs() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts.append(tabText(i));
    return texts;
}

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
    const QSignalBlocker block(this);
    while (count() > 0)
        removeTab(count() - 1);
    for (const QString &text : texts)
        addTab(text);
    RefreshImages();
}

int TTabSet::ItemAtPos(QPoint pos, bool ignoreHeight) const
{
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
    setCurrentIndex(forward ? (current + 1) % n : (current - 1 + n) % n);
}

void TTabSet::SetImages(TImageList *images)
{
    if (m_imagesConnection)
        disconnect(m_imagesConnection);
    m_images = images;
    if (images)
        m_imagesConnection = connect(images, &TImageList::Changed, this, &TTabSet::RefreshImages);
    RefreshImages();
}

void TTabSet::RefreshImages()
{
    for (int i = 0; i < count(); ++i)
        setTabIcon(i, m_images ? m_images->Get(i) : QIcon());
}

void TTabSet::mousePressEvent(QMouseEvent *event)
{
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
