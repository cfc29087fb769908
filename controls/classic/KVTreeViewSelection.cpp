// The file tree view's multi-selection: nodes selected inside one folder, the
// focused node, and the paths of the selection.

#include "controls/classic/KVTreeView.h"

// ---------------------------------------------------------------- selection

void TKVTreeView::SetFocused(TKVTreeNode *node)
{
    if (node)
        setCurrentItem(node);
    else
        setCurrentItem(nullptr);
}

// While m_populating is set, changes of the current item are ignored, so filling the tree does not
// alter the selection. A null current item leaves m_focusSelected and the path list as they were.
void TKVTreeView::OnCurrentChanged(QTreeWidgetItem *current)
{
    if (m_populating || !current)
        return;
    m_focusSelected = true;
    SelectNode(static_cast<TKVTreeNode *>(current), true, false);
}

// A node can be selected through any of three marks: being focused while m_focusSelected holds,
// the TVIS_SELECTED state bit, or Data.IsSelected. GetSelectedNode and SelPaths both rely on this
// test; a null node gives false.
bool TKVTreeView::CountsAsSelected(TKVTreeNode *node) const
{
    return node && ((node == Focused() && m_focusSelected) || (node->States & TVIS_SELECTED) || node->Data.IsSelected);
}

void TKVTreeView::RedrawNode(TKVTreeNode *node)
{
    if (node)
        viewport()->update(visualItemRect(node));
}

// Starts a selection group at this node. m_selParent then limits GetSelectedNode and SelPaths to
// the children of that parent.
void TKVTreeView::FocusGroup(TKVTreeNode *node)
{
    if (!node)
        return;
    SetFocused(node);
    m_anchorNode = node;
    m_selParent = node->Parent();
}

void TKVTreeView::SelectNode(TKVTreeNode *node, bool select, bool redraw)
{
    if (!node)
        return;
    if (node != Focused())
        node->States &= ~TVIS_SELECTED;
    // The path list is brought up to date before the early return below, so a missing or leftover
    // path is corrected even when IsSelected already has the wanted value. The check also keeps
    // duplicates out.
    const bool listed = m_selectedPaths.contains(node->Data.Path);
    if (select && !listed)
        m_selectedPaths << node->Data.Path;
    else if (!select && listed)
        m_selectedPaths.removeOne(node->Data.Path);
    if (node->Data.IsSelected == select)
        return;
    node->Data.IsSelected = select;
    if (redraw)
        RedrawNode(node);
}

void TKVTreeView::SelectNodes(TKVTreeNode *from, TKVTreeNode *to, bool siblingsOnly, bool select)
{
    if (!from)
        return;
    TKVTreeNode *first = from, *last = to;
    // Walks forward from the second end. Meeting the first end on the way means the two were given
    // in reverse, so they are swapped.
    if (to) {
        // Order the ends by tree order.
        for (TKVTreeNode *n = to; n; n = NextInTree(n)) {
            if (n == from) {
                first = to;
                last = from;
                break;
            }
        }
    }
    SelectNode(first, select, true);
    if (siblingsOnly) {
        // With no second end, or with ends under different parents, only the first node is
        // changed.
        if (!last || first->parent() != last->parent() || first == last)
            return;
        QTreeWidgetItem *parent = first->parent();
        const int a = parent ? parent->indexOfChild(first) : indexOfTopLevelItem(first);
        const int b = parent ? parent->indexOfChild(last) : indexOfTopLevelItem(last);
        for (int i = a + 1; i <= b; ++i)
            SelectNode(static_cast<TKVTreeNode *>(parent ? parent->child(i) : topLevelItem(i)), select, true);
        return;
    }
    if (first == last)
        return;
    // A null last never matches, so the walk runs to the end of the tree; SelectAll depends on
    // this.
    for (TKVTreeNode *n = NextInTree(first); n; n = NextInTree(n)) {
        SelectNode(n, select, true);
        if (n == last)
            break;
    }
}

void TKVTreeView::SelectAll(bool select)
{
    if (topLevelItemCount() > 0)
        SelectNodes(static_cast<TKVTreeNode *>(topLevelItem(0)), nullptr, false, select);
}

void TKVTreeView::SelectAllExcept(TKVTreeNode *from, TKVTreeNode *to, bool select)
{
    if (!from || !to || topLevelItemCount() == 0)
        return;
    // Every node of the tree outside the range from..to (in tree order).
    bool inside = false;
    for (TKVTreeNode *n = static_cast<TKVTreeNode *>(topLevelItem(0)); n; n = NextInTree(n)) {
        const bool end = n == from || n == to;
        if (end && !inside) {
            // The two ends are left unchanged, whichever comes first. For nodes A B C D E with
            // ends D and B, only A and E are changed. When both ends are the same node, the range
            // never opens and just that node is skipped.
            inside = from != to;
            continue;
        }
        if (end && inside) {
            inside = false;
            continue;
        }
        if (!inside)
            SelectNode(n, select, true);
    }
}

TKVTreeNode *TKVTreeView::GetSelectedNode() const
{
    if (m_selParent) {
        TKVTreeNode *found = nullptr;
        for (int i = 0; i < m_selParent->childCount(); ++i) {
            if (CountsAsSelected(m_selParent->Child(i))) {
                // A second match means there is no single selected node, so the result is null.
                if (found)
                    return nullptr;
                found = m_selParent->Child(i);
            }
        }
        return found;
    }
    return CountsAsSelected(Focused()) ? Focused() : nullptr;
}

QStringList TKVTreeView::SelPaths() const
{
    QStringList paths;
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i) {
            if (CountsAsSelected(m_selParent->Child(i)))
                paths << m_selParent->Child(i)->Data.Path;
        }
    } else if (Focused()) {
        paths << Focused()->Data.Path;
    }
    return paths;
}

QStringList TKVTreeView::SelectedPaths()
{
    // The focused path is added to the stored list itself, so this call changes state, unlike
    // SelPaths.
    if (TKVTreeNode *f = Focused(); f && !m_selectedPaths.contains(f->Data.Path))
        m_selectedPaths << f->Data.Path;
    return m_selectedPaths;
}

void TKVTreeView::ClearSelected()
{
    // Only direct children of these two nodes are cleared. If both are the same node, the second
    // pass finds nothing left to do.
    for (TKVTreeNode *parent : {m_selParent, m_rootNode}) {
        if (!parent)
            continue;
        for (int i = 0; i < parent->childCount(); ++i) {
            TKVTreeNode *c = parent->Child(i);
            if (c->Data.IsSelected) {
                c->Data.IsSelected = false;
                c->States &= ~TVIS_SELECTED;
                m_selectedPaths.removeOne(c->Data.Path);
                RedrawNode(c);
            }
        }
    }
    // Without a group parent, GetSelectedNode and SelPaths fall back to the focused node.
    m_selParent = nullptr;
}
