// The file tree view's mouse, keyboard, hints and drag and drop.

#include "controls/classic/KVTreeView.h"

#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "platform/shell/FileOperation.h"

namespace {

// Marks the data of a drag started by StartDrag. The payload is the list of paths, one to a line,
// but DropOn takes the paths from the current selection instead.
const char *kDragMime = "application/x-hxr-tree-selection";

} // namespace

// ---------------------------------------------------------------- mouse and keyboard

void TKVTreeView::mousePressEvent(QMouseEvent *event)
{
    // While a name is being edited, the press belongs to the base class, and the selection fields
    // stay as they are.
    if (state() == QAbstractItemView::EditingState) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    TKVTreeNode *node = NodeAt(p);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Cleared for every press and set again only by a plain left press on an entry. Presses with
    // Ctrl or Shift or on the expand button therefore start no drag and do not reduce the
    // selection on release.
    m_pressOnSelected = false;
    if (event->button() == Qt::RightButton) {
        if (!m_rightClickSelect)
            return;
        setFocus();
        m_hitNode = node;
        // A right press inside the selection keeps all of it. On any other entry the selection
        // starts anew with that entry alone.
        if (node && !CountsAsSelected(node)) {
            SelectAll(false);
            m_selParent = node->Parent();
            m_anchorNode = node;
            SetFocused(node);
            m_multiDrag = false;
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    if (!node) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // The expand button: left of the item's indented rectangle.
    const QRect rect = visualItemRect(node); // starts after the indentation
    // With an indentation of 20 and the item starting at x = 60, positions 40 to 59 belong to the
    // button; 60 is already the item.
    if (p.x() < rect.left() && p.x() >= rect.left() - indentation()) {
        m_hitNode = node;
        // Entries below this node are deselected, because closing it would hide them while they
        // were still selected. NextInTree walks in display order, so the first node that is not
        // deeper ends the branch.
        const int level = node->Level();
        for (TKVTreeNode *n = NextInTree(node); n && n->Level() > level; n = NextInTree(n))
            SelectNode(n, false, true);
        // When the selection's parent lies inside this branch, it moves up to the node's own
        // parent, so that m_selParent does not point into a closed branch. The base class then
        // handles the button itself.
        if (m_selParent && m_selParent->Level() > level && m_selParent != node) {
            for (TKVTreeNode *a = m_selParent; a; a = a->Parent())
                if (a == node) {
                    m_selParent = node->Parent();
                    break;
                }
        }
        if (m_selParent == node)
            m_selParent = node->Parent();
        QTreeWidget::mousePressEvent(event);
        return;
    }
    m_hitNode = node;
    if (!m_selParent)
        m_anchorNode = node;
    // A selection only ever holds children of one parent. An empty m_selParent means there is no
    // such limit yet, so any node fits.
    const bool sameParent = !m_selParent || node->Parent() == m_selParent;
    if (ctrl && sameParent) {
        if (CountsAsSelected(node)) {
            if (node == Focused()) {
                m_populating = true;
                SetFocused(nullptr);
                m_populating = false;
            }
            SelectNode(node, false, true);
            return;
        }
        // The entry that had the focus gets its own selection mark before the focus moves on;
        // otherwise it would drop out of the selection.
        SelectNode(Focused(), true, true);
        m_selParent = node->Parent();
        m_anchorNode = node;
        SetFocused(node);
        m_multiDrag = SelectedPaths().size() > 1;
        return;
    }
    // Adding an entry from another folder would break the rule of one parent, so the selection
    // starts again with this entry.
    if (ctrl || (shift && !sameParent)) {
        SelectAll(false);
        m_multiDrag = false;
        m_selParent = node->Parent();
        m_anchorNode = node;
        SetFocused(node);
        return;
    }
    // The range runs from the anchor to the pressed entry. The anchor is left alone, so with the
    // anchor on the third child, a Shift press on the sixth selects three to six, and a following
    // one on the fourth selects three to four.
    if (shift) {
        SelectAll(false);
        m_selParent = m_anchorNode ? m_anchorNode->Parent() : node->Parent();
        SelectNodes(node, m_anchorNode, true, true);
        m_populating = true;
        SetFocused(node);
        m_populating = false;
        m_multiDrag = SelectedPaths().size() > 1;
        return;
    }
    m_selParent = node->Parent();
    m_anchorNode = node;
    // The entry is selected on the press rather than the release, so a drag that starts at once
    // already carries it.
    if (!CountsAsSelected(node)) {
        SelectAll(false);
        m_multiDrag = false;
        SetFocused(node);
        m_pressPos = p;
        m_pressOnSelected = true; // a drag may begin from here
        return;
    }
    // A press on the selection: a drag takes all of it, a click only this one.
    m_dragStarted = false;
    m_multiDrag = SelectedPaths().size() > 1;
    m_pressPos = p;
    m_pressOnSelected = true;
    SetFocused(node);
}

void TKVTreeView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    TKVTreeNode *node = NodeAt(p);
    // The callback runs once for each change of node, not for each move, and gets null when the
    // pointer reaches empty space.
    if (node != m_hoverNode) {
        m_hoverNode = node;
        if (OnMouseOver)
            OnMouseOver(this, node);
    }
    // With a start distance of 10, a move of 6 across and 4 down is enough. The flag is cleared
    // before StartDrag because that call lasts until the drop, and moves arriving meanwhile must
    // not start a second drag.
    if (m_pressOnSelected && (event->buttons() & Qt::LeftButton) &&
        (p - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressOnSelected = false;
        StartDrag();
    }
}

void TKVTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is still set only if the press did not become a drag. The focused entry is marked
    // before the others are dropped, so the selection is never empty in between.
    if (m_pressOnSelected && !m_dragStarted && event->button() == Qt::LeftButton) {
        // A click on one of several selected entries leaves only that one.
        if (TKVTreeNode *f = Focused()) {
            SelectNode(f, true, true);
            SelectAllExcept(f, f, false);
            m_multiDrag = false;
        }
    }
    m_pressOnSelected = false;
    QTreeWidget::mouseReleaseEvent(event);
}

// Runs the whole drag and returns after it has ended. A set m_dragMime means that a drag is in
// progress, so a nested call is refused. False means that nothing was started.
bool TKVTreeView::StartDrag()
{
    TKVTreeNode *f = Focused();
    if (!f || f == m_rootNode || f->Data.IsDrive || !m_selParent || m_selParent == m_rootNode || m_dragMime)
        return false; // the root, drives and mapped folders stay where they are
    m_dragStarted = true;
    m_dragHoverNode = nullptr;
    m_dragPos = QPoint(-1, -1);
    // The drag object can be deleted while the drag runs, so it is held by a guarded pointer and
    // checked before deleteLater.
    QPointer<QDrag> drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setData(kDragMime, SelPaths().join('\n').toUtf8());
    drag->setMimeData(mime);
    // Must be set before the drag runs: OwnDrag recognises the drag by this pointer, and the
    // scroll timer stops itself when it is null.
    m_dragMime = mime;
    m_scrollTimer.start();
    QPointer<TKVTreeView> self(this);
    if (DragRunner)
        DragRunner(*drag);
    else
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (drag)
        drag->deleteLater();
    // The drag runs an event loop in which this control may be destroyed. In that case no member
    // may be touched any more.
    if (!self)
        return true;
    m_dragMime = nullptr;
    // The end of the drag: the dragged entries lose their drop mark.
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            m_selParent->Child(i)->States &= ~TVIS_DROPHILITED;
    }
    m_scrollTimer.stop();
    m_dragHoverNode = nullptr;
    viewport()->update();
    return true;
}

// Waits until the press turns out to be a click or a drag, and runs the drag itself in the second
// case. DragDetector, when set, replaces the waiting. True means that a drag was detected,
// whatever StartDrag then returned.
bool TKVTreeView::DetectDrag()
{
    if (!m_selParent)
        return false;
    const QPoint at = QCursor::pos();
    QPointer<TKVTreeView> self(this);
    const bool drags = DragDetector ? DragDetector(at) : [&] {
        // Follow the pointer until it leaves the drag distance (a drag) or the
        // left button comes up (a click); the window keeps painting meanwhile.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return false;
        // The timer looks at the pointer every 10 ms, and the local loop ends on the first
        // decision. The captured locals stay valid because exec returns only after that.
        QEventLoop loop;
        QTimer poll;
        bool moved = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((QCursor::pos() - at).manhattanLength() >= QApplication::startDragDistance()) {
                moved = true;
                loop.quit();
            } else if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
                loop.quit();
            }
        });
        poll.start(10);
        loop.exec();
        return moved;
    }();
    // The control may be gone, or its selection changed, once the check returns.
    if (!self || !drags || !m_selParent)
        return false;
    m_multiDrag = GetSelectedNode() == nullptr;
    StartDrag();
    return true;
}

bool TKVTreeView::OwnDrag(const QDropEvent *event) const
{
    // The drag this control runs carries its own data object: that is known
    // even where the window system does not name the source.
    return event && (event->source() == this || (m_dragMime && event->mimeData() == m_dragMime));
}

// Decides for the whole selection: one entry that may not go to the target refuses all of them.
// dragMoveEvent, dropEvent and DropOn all ask here, so the pointer shown and the drop itself
// follow the same rules.
bool TKVTreeView::CanDropOn(TKVTreeNode *target) const
{
    if (!m_selParent || !target || m_selParent == m_rootNode || !target->Data.IsDir)
        return false;
    // Dropping into the folder the entries are already in would change nothing. The root takes a
    // single entry only, because a drop there maps it through MapSelected, which needs one node.
    if (target == m_selParent || (target == m_rootNode && m_multiDrag))
        return false;
    for (int i = 0; i < m_selParent->childCount(); ++i) {
        TKVTreeNode *c = m_selParent->Child(i);
        if (!CountsAsSelected(c))
            continue;
        // Only a folder can be mapped, so a file is refused on the root.
        if (target == m_rootNode && !c->Data.IsDir)
            return false;
        // Never into itself nor into a folder below it.
        if (target != m_rootNode && c->Data.IsDir &&
            (PathIsSameOrBelow(target->Data.Path, c->Data.Path) ||
             PathResolvesSameOrBelow(target->Data.Path, c->Data.Path)))
            return false;
    }
    return true;
}

void TKVTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the origin of the drag is checked here. Whether the place under the pointer takes the
    // drop is decided on each move.
    if (OwnDrag(event) && event->mimeData()->hasFormat(kDragMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKVTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The marks are set again on every move, and StartDrag removes them when the drag has ended.
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            if (m_selParent->Child(i)->Data.IsSelected)
                m_selParent->Child(i)->States |= TVIS_DROPHILITED;
    }
    // Stored even when the drop is refused below, because the scroll timer reads it: the tree must
    // scroll and open folders over places that accept no drop.
    m_dragPos = event->position().toPoint();
    if (!OwnDrag(event) || !CanDropOn(NodeAt(m_dragPos))) {
        event->ignore();
        return;
    }
    event->setDropAction(event->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void TKVTreeView::dropEvent(QDropEvent *event)
{
    // The target is looked up and tested again, since the drop position and the tree may differ
    // from those of the last move.
    TKVTreeNode *target = NodeAt(event->position().toPoint());
    if (!OwnDrag(event) || !CanDropOn(target)) {
        event->ignore();
        return;
    }
    DropOn(target, event->modifiers() & Qt::ControlModifier);
    event->setDropAction(Qt::IgnoreAction); // the files moved already: nothing for the source to remove
    event->accept();
}

// A drop on the root creates a mapped folder and touches no file; any other target receives a copy
// or a move. The tree is refreshed before an error is raised, and a cancelled operation raises
// none.
void TKVTreeView::DropOn(TKVTreeNode *target, bool copy)
{
    if (!CanDropOn(target))
        return;
    if (target == m_rootNode) {
        MapSelected();
        return;
    }
    const QStringList paths = SelPaths();
    if (paths.isEmpty())
        return;
    // Copied because Refresh deletes the target node.
    const QString dest = target->Data.Path;
    const bool done = DoSHFileOp(copy ? 2 : 1, dest, paths);
    Refresh();
    if (!done && !m_opCancelled)
        Error(6);
}

void TKVTreeView::ScrollTimerTimer()
{
    // The drag ends with the left button's release: the first tick after it stops.
    if (!m_dragMime) {
        m_scrollTimer.stop();
        return;
    }
    // m_dragPos is (-1, -1) until the first move event of the drag arrives; until then the
    // position of the mouse itself is used.
    const QPoint p = m_dragPos.x() >= 0 ? m_dragPos : viewport()->mapFromGlobal(QCursor::pos());
    // Half the text height: with a height of 16, the outer 8 pixels on each side scroll. Both
    // directions are tested on their own, so a corner scrolls both ways.
    const int margin = std::abs(fontMetrics().height()) / 2;
    bool scrolled = false;
    if (p.x() < margin) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        scrolled = true;
    } else if (p.x() > viewport()->width() - margin) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        scrolled = true;
    }
    if (p.y() < margin) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        scrolled = true;
    } else if (p.y() > viewport()->height() - margin) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        scrolled = true;
    }
    // A tick that scrolls opens nothing, as the node under the pointer has just changed.
    if (scrolled)
        return;
    TKVTreeNode *n = NodeAt(p);
    if (!n)
        return;
    // A folder opens on the second tick in a row that finds it under the pointer: the first stores
    // it here, the next one falls through. For a file null is stored, so a file never matches.
    if (n != m_dragHoverNode) {
        m_dragHoverNode = n->Data.IsDir ? n : nullptr;
        return;
    }
    if (!n->isExpanded())
        n->setExpanded(true);
    m_dragHoverNode = nullptr;
}

void TKVTreeView::keyPressEvent(QKeyEvent *event)
{
    if (state() == QAbstractItemView::EditingState) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    // The clipboard and delete keys.
    if (ctrl && key == Qt::Key_X) { CutSelect(); return; }
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) { CopySelect(); return; }
    if (ctrl && key == Qt::Key_V) { PasteSelect(); return; }
    // Shift+Delete cuts and only Delete alone deletes, which is why the test for deleting demands
    // that neither modifier is down.
    if (shift && key == Qt::Key_Delete) { CutSelect(); return; }
    if (shift && key == Qt::Key_Insert) { PasteSelect(); return; }
    if (!ctrl && !shift && key == Qt::Key_Delete) { DeleteSelected(); return; }
    TKVTreeNode *f = Focused();
    switch (key) {
    case Qt::Key_Space:
        if (!ctrl)
            break;
        if (!f)
            return;
        // Ctrl+Space switches the focused entry in or out of the selection. If the selection
        // belongs to another parent, it is dropped first. Without Ctrl, Space goes to the base
        // class.
        if ((m_selParent && f->Parent() != m_selParent) || !CountsAsSelected(f)) {
            if (m_selParent && f->Parent() != m_selParent)
                SelectAll(false);
            m_focusSelected = true;
            SelectNode(f, true, true);
        } else {
            m_focusSelected = false;
            SelectNode(f, false, true);
        }
        m_selParent = f->Parent();
        m_anchorNode = f;
        return;
    case Qt::Key_Left: {
        QTreeWidget::keyPressEvent(event);
        // After the base class has closed the node or moved to its parent, whatever lies below the
        // current entry is deselected so that nothing hidden stays selected.
        if (TKVTreeNode *now = Focused()) {
            const int level = now->Level();
            for (TKVTreeNode *n = NextInTree(now); n && n->Level() > level; n = NextInTree(n))
                SelectNode(n, false, true);
        }
        return;
    }
    case Qt::Key_Right:
        SelectAll(false);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!f)
            return;
        if (!m_selParent) {
            m_anchorNode = f;
            m_selParent = f->Parent();
        }
        // The base class moves the focus first, then the range is rebuilt from the anchor. From an
        // anchor on the second child, Down twice selects two to four, and Up once leaves two to
        // three. Crossing into another parent starts a new selection there.
        if (shift) {
            m_populating = true;
            QTreeWidget::keyPressEvent(event);
            m_populating = false;
            TKVTreeNode *now = Focused();
            if (!now)
                return;
            if (now->Parent() != m_selParent) {
                SelectNode(now, true, true);
                SelectAllExcept(now, now, false);
                m_selParent = now->Parent();
                m_anchorNode = now;
            } else {
                SelectAll(false);
                m_selParent = m_anchorNode ? m_anchorNode->Parent() : now->Parent();
                SelectNodes(now, m_anchorNode, true, true);
            }
            return;
        }
        if (ctrl) {
            QTreeWidgetItem *next = key == Qt::Key_Up ? itemAbove(f) : itemBelow(f);
            if (!next)
                return;
            auto *n = static_cast<TKVTreeNode *>(next);
            // Read before the focus moves, so that it tells whether the entry was selected earlier
            // and not whether the move selected it. An entry that was already selected stays so
            // when the focus passes over it.
            const bool wasSelected = n->Data.IsSelected;
            m_populating = true;
            SetFocused(n);
            m_populating = false;
            if (n->Parent() != m_selParent) {
                SelectNode(n, true, true);
                SelectAllExcept(n, n, false);
                m_selParent = n->Parent();
                m_anchorNode = n;
            } else if (!wasSelected) {
                m_focusSelected = false; // the focus moves without selecting
                SelectNode(n, false, true);
            }
            viewport()->update();
            return;
        }
        // Without a modifier the selection follows the focus, and the anchor moves along, so a
        // later Shift range starts here.
        QTreeWidget::keyPressEvent(event);
        if (TKVTreeNode *now = Focused()) {
            SelectAllExcept(now, now, false);
            m_selParent = now->Parent();
            m_anchorNode = now;
        }
        return;
    }
    case Qt::Key_F2:
        EditSelected();
        return;
    case Qt::Key_F5:
        Refresh();
        return;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(event);
}

bool TKVTreeView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    TKVTreeNode *node = NodeAt(help->pos());
    // The control's own tooltip is the default text. OnNodeHint may change the text or forbid the
    // hint; an empty text hides it as well. True is returned in both cases, so the event goes no
    // further.
    QString hint = toolTip();
    bool canShow = true;
    if (node && OnNodeHint)
        OnNodeHint(node, hint, canShow);
    if (!canShow || hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The hint stays while the mouse is on the node's row.
    QToolTip::showText(help->globalPos(), hint, viewport(), node ? visualItemRect(node) : QRect());
    return true;
}
