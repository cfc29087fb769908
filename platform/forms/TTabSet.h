#pragma once

#include <functional>

#include <QIcon>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTabBar>

// An image list: icons by index, as a tab set shows them beside its tabs.
class TImageList : public QObject {
    Q_OBJECT

public:
    explicit TImageList(QObject *owner = nullptr) : QObject(owner) {}

    int Count() const { return static_cast<int>(m_images.size()); }
    QIcon Get(int index) const { return index >= 0 && index < Count() ? m_images[index] : QIcon(); }
    int Add(const QIcon &icon);
    void Delete(int index);
    void Move(int from, int to);
    void Clear();

Q_SIGNALS:
    void Changed();

private:
    QList<QIcon> m_images;
};

// The class library's tab set: a strip of flat text tabs that it paints
// itself (no style sheet, whose style costs at start), image i beside tab i,
// one selected tab. OnChange runs after the selection changed, also when code
// changed it.
class TTabSet : public QTabBar {
    Q_OBJECT

public:
    using ChangeEvent = std::function<void(TTabSet *sender, int newTab, bool &allowChange)>;

    TTabSet(QWidget *parent, const QString &name);

    QStringList Tabs() const;
    int IndexOf(const QString &text) const;
    int TabIndex() const { return currentIndex(); }
    void SetTabIndex(int index) { setCurrentIndex(index); }
    // Moves tab `from` (its text; the caller moves the image) to `to`.
    void MoveTab(int from, int to);
    void SetTabs(const QStringList &texts);
    // The tab under a point, or -1; with ignoreHeight only x counts.
    int ItemAtPos(QPoint pos, bool ignoreHeight) const;
    // Selects the next (or previous) tab, wrapping around; nothing with fewer
    // than two tabs.
    void SelectNext(bool forward);

    TImageList *Images() const { return m_images; }
    void SetImages(TImageList *images);

    using MouseEvent = std::function<void(TTabSet *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    using MouseMoveEvent = std::function<void(TTabSet *sender, Qt::KeyboardModifiers shift, int x, int y)>;

    ChangeEvent OnChange;
    // After the tab set's own handling (a left press has selected its tab).
    MouseEvent OnMouseDown;
    MouseMoveEvent OnMouseMove;
    MouseEvent OnMouseUp;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void RefreshImages();

    TImageList *m_images = nullptr;
    QMetaObject::Connection m_imagesConnection;
};
