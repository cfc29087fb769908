// The file tree view's mapped folders (named shortcuts above the drives, kept
// in the registry), the lookup of a node by path, and the refresh that keeps
// the opened folders open.

#include "controls/classic/KVTreeView.h"

#include "controls/classic/KVTreeViewPaths.h"
#include "platform/shell/FileOperation.h"

using kvtreeview::IsFolder;
using kvtreeview::LastComponent;

namespace {

// The next component of path after the folder `below` (which path lies below).
QString NextComponent(const QString &path, const QString &below)
{
    // For "/a/b/c" below "/a" the rest is "b/c" and the result "b"; below "/a/b" it is "c". If
    // both paths are equal the result is empty, so the loops that go down a path test for equality
    // before they call this.
    const QString rest = path.mid(TKVTreeView::AddSlash(below).size());
    const int slash = rest.indexOf('/');
    return slash < 0 ? rest : rest.left(slash);
}

} // namespace

// ---------------------------------------------------------------- mapped folders

TKVTreeNode *TKVTreeView::MapFolderAt(int i) const
{
    // The mapped folders are the first m_mapCount children of the root, and the drives follow
    // them. All code that walks mapped folders or drives rests on this order, so the count must
    // change together with the nodes. An index outside the range gives null.
    return m_rootNode && i >= 0 && i < m_mapCount && i < m_rootNode->childCount() ? m_rootNode->Child(i) : nullptr;
}

void TKVTreeView::SaveMaps()
{
    if (m_registryKey.isEmpty() || !m_rootNode)
        return;
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(m_registryKey.toStdString(), true))
        return;
    const int count = std::min(m_mapCount, kMaxMaps);
    registry.WriteInteger("Maps", count);
    // Written from the last to the first, because RestoreMaps inserts each entry at the top. The
    // order A, B, C is stored as C, B, A; reading puts in C, then B above it, then A, which gives
    // A, B, C again.
    for (int j = 0; j < count; ++j) {
        TKVTreeNode *node = MapFolderAt(m_mapCount - 1 - j);
        registry.WriteString("MapName" + std::to_string(j), node->Text().toStdString());
        registry.WriteString("MapPath" + std::to_string(j), node->Data.Path.toStdString());
    }
    registry.CloseKey();
    m_storedMapCount = count;
}

void TKVTreeView::RestoreMaps()
{
    if (m_registryKey.isEmpty())
        return;
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(m_registryKey.toStdString(), true))
        return;
    // Without a readable "Maps" value the present count serves as the number of entries to try.
    // The clamp then keeps a negative or huge stored number from driving the loop.
    int count = m_mapCount;
    try {
        if (registry.ValueExists("Maps"))
            count = registry.ReadInteger("Maps");
    } catch (const ERegistryException &) {
    }
    count = std::clamp(count, 0, kMaxMaps);
    // Counts up again only for entries that are really inserted, so that it equals the number of
    // mapped nodes even when some are passed over.
    m_mapCount = 0;
    for (int i = 0; i < count; ++i) {
        const std::string nameKey = "MapName" + std::to_string(i), pathKey = "MapPath" + std::to_string(i);
        // A missing or unreadable entry is passed over: the entries after it
        // are still read, and the next save writes the list without the gap.
        if (!registry.ValueExists(nameKey) || !registry.ValueExists(pathKey))
            continue;
        QString name, path;
        try {
            name = QString::fromStdString(registry.ReadString(nameKey));
            path = DelSlash(QString::fromStdString(registry.ReadString(pathKey)));
        } catch (const ERegistryException &) {
            continue;
        }
        // An entry whose folder no longer exists gets no node, nor does a drive root, since the
        // drives have nodes of their own.
        if (!IsFolder(path) || LogicalDriveRoots().contains(AddSlash(path)) || path.isEmpty())
            continue;
        TKVTreeNode *node = NewNode(m_rootNode, name, 0);
        node->ImageIndex = node->SelectedIndex = m_mapIconIndex;
        node->Data.Path = path;
        node->Data.IsMapped = node->Data.IsDir = node->Data.IsMapFolder = true;
        // Only whether there is something to expand is found out here; the children themselves are
        // not read yet.
        node->SetHasChildren(HasSubs(path));
        ++m_mapCount;
    }
    registry.CloseKey();
}

// Adds a mapped copy of a folder node at the top of the root, saves the list and focuses the copy.
// The original node stays where it is. A mapped folder itself cannot be mapped again.
bool TKVTreeView::MapNode(TKVTreeNode *node)
{
    if (!node || node->Data.IsMapFolder || !node->Data.IsDir || !m_rootNode)
        return false;
    if (m_mapCount >= kMaxMaps) {
        // More would not come back from the registry at the next start.
        m_lastError = QStringLiteral("No more than %1 folders can be mapped.").arg(kMaxMaps);
        Error(7);
        return false;
    }
    // The label is the key by which GetNodeAtMappedPath finds a mapped folder, so a second one
    // with the same text is refused.
    for (int i = 0; i < m_mapCount; ++i) {
        if (MapFolderAt(i)->Text() == node->Text()) {
            Error(3);
            return false;
        }
    }
    TKVTreeNode *map = NewNode(m_rootNode, node->Text(), 0);
    map->SetHasChildren(node->HasChildren());
    map->ImageIndex = map->SelectedIndex = m_mapIconIndex;
    map->Data.Path = node->Data.Path;
    map->Data.Title = node->Data.Title;
    map->Data.Type = node->Data.Type;
    map->Data.IsDir = node->Data.IsDir;
    map->Data.IsDrive = node->Data.IsDrive;
    map->Data.FindData = node->Data.FindData;
    map->Data.IsMapped = map->Data.IsMapFolder = true;
    // Raised after the node is inserted and before SaveMaps, which takes the number of entries and
    // their places from it.
    ++m_mapCount;
    SaveMaps();
    FocusGroup(map);
    return true;
}

bool TKVTreeView::MapSelected()
{
    if (!m_selParent && !Focused())
        return false;
    TKVTreeNode *n = GetSelectedNode();
    if (!n) {
        Error(2);
        return false;
    }
    // The old focus is given up first, because MapNode moves the focus to the new node. If mapping
    // fails, the focus goes back to the node chosen before.
    if (TKVTreeNode *f = Focused()) {
        f->Data.IsSelected = false;
        SetFocused(nullptr);
        RedrawNode(f);
    }
    if (MapNode(n))
        return true;
    SetFocused(n);
    return false;
}

// Maps a folder by its path, without a node for it. It returns 0 when done, 2 for a path that
// cannot be mapped, 3 for a name in use and 4 when the list is full. Unlike MapNode it raises no
// error and leaves the focus alone.
int TKVTreeView::MapPath(const QString &path, const QString &name)
{
    const QString p = DelSlash(path);
    if (p.isEmpty() || !IsFolder(p) || LogicalDriveRoots().contains(AddSlash(p)) || !m_rootNode)
        return 2;
    for (int i = 0; i < m_mapCount; ++i) {
        if (MapFolderAt(i)->Text() == name)
            return 3;
    }
    if (m_mapCount >= kMaxMaps)
        return 4;
    TKVTreeNode *node = NewNode(m_rootNode, name, 0);
    node->ImageIndex = node->SelectedIndex = m_mapIconIndex;
    node->Data.Path = p;
    node->Data.IsMapped = node->Data.IsDir = node->Data.IsMapFolder = true;
    node->SetHasChildren(HasSubs(p));
    ++m_mapCount;
    SaveMaps();
    return 0;
}

// Climbs from the node, itself included, to the mapped folder it lies in. Nodes below a drive give
// null at once. Callers keep the label of the result to find the place again after a refresh.
TKVTreeNode *TKVTreeView::FindMappedNode(TKVTreeNode *node) const
{
    if (!node || !node->Data.IsMapped)
        return nullptr;
    for (TKVTreeNode *n = node; n && n != m_rootNode; n = n->Parent()) {
        if (n->Data.IsMapFolder)
            return n;
    }
    return nullptr;
}

// Builds the path from the labels, so below a folder mapped as "Work" the child "src" gives
// "Work/src", while "home" below the drive "/" gives "/home". For mapped nodes this is a key and
// not a path on disk: it tells two mappings of the same folder apart.
QString TKVTreeView::MakePath(TKVTreeNode *node) const
{
    QString result;
    for (TKVTreeNode *n = node; n && n != m_rootNode; n = n->Parent()) {
        if (n->Data.IsDrive && n->Level() == 1)
            result = AddSlash(n->Data.Path) + result;
        else
            result = result.isEmpty() ? n->Text() : AddSlash(n->Text()) + result;
    }
    return result;
}

// Searches below the drives only and opens nothing: a folder whose parent has not been read yet
// gives null, even if it exists on disk.
TKVTreeNode *TKVTreeView::GetNodeAtPath(const QString &path) const
{
    if (!m_rootNode || path.isEmpty())
        return nullptr;
    // The drive whose root the path lies below; then the path's components.
    TKVTreeNode *current = nullptr;
    // Starts after the mapped folders. With the drives "/" and "/mnt/usb/", the path
    // "/mnt/usb/x/y" takes the longer one and leaves the pieces "x" and "y". The path of a drive
    // itself leaves no pieces, so the drive node is returned.
    for (int i = m_mapCount; i < m_rootNode->childCount(); ++i) {
        TKVTreeNode *drive = m_rootNode->Child(i);
        if (AddSlash(path).startsWith(drive->Data.Path) &&
            (!current || drive->Data.Path.size() > current->Data.Path.size()))
            current = drive;
    }
    if (!current)
        return nullptr;
    const QStringList pieces = path.mid(current->Data.Path.size()).split('/', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        TKVTreeNode *next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            if (current->Child(i)->Text() == piece)
                next = current->Child(i);
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

// Follows the path inside one mapped folder. Unlike GetNodeAtPath it does not give up at a missing
// piece but returns the deepest folder it reached. Callers that need an exact match must compare
// the result.
TKVTreeNode *TKVTreeView::GetNodeAtMappedPath(const QString &path, const QString &mapName) const
{
    if (!m_rootNode || path.isEmpty())
        return nullptr;
    TKVTreeNode *current = nullptr;
    for (int i = 0; i < m_mapCount && !current; ++i) {
        if (MapFolderAt(i)->Text() == mapName)
            current = MapFolderAt(i);
    }
    if (!current)
        return nullptr;
    QString target = current->Data.Path;
    if (DelSlash(path) == DelSlash(target))
        return current;
    // The path lies outside this mapping, so its folder below the drive is used, or the root if
    // none is loaded there.
    if (!PathIsSameOrBelow(path, target))
        return GetNodeAtPath(path) && GetNodeAtPath(path)->Data.IsDir ? GetNodeAtPath(path) : m_rootNode;
    // For a folder mapped to "/a" and the path "/a/b/c", target is first "/a/b" and then "/a/b/c".
    // Children are compared by path, with slashes added on both sides, so a trailing slash makes
    // no difference.
    target = AddSlash(target) + NextComponent(path, target);
    for (;;) {
        TKVTreeNode *next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            TKVTreeNode *c = current->Child(i);
            if (c->Data.IsDir && AddSlash(c->Data.Path) == AddSlash(target))
                next = c;
        }
        if (!next)
            break;
        current = next;
        if (AddSlash(path) == AddSlash(target) || !PathIsSameOrBelow(path, target))
            break;
        target = AddSlash(target) + NextComponent(path, target);
    }
    return current;
}

// Notes the open folders from this node down. A closed node ends its branch, so open folders below
// it are forgotten. Mapped nodes are noted by MakePath and the others by path, and
// RestoreExpansionState must build its keys the same way.
void TKVTreeView::SaveExpansionState(TKVTreeNode *node)
{
    if (!node || !node->isExpanded())
        return;
    if (node->Data.IsMapped)
        m_expandedMapPaths << MakePath(node);
    else
        m_expandedPaths << node->Data.Path;
    for (int i = 0; i < node->childCount(); ++i)
        SaveExpansionState(node->Child(i));
}

// Steps through the tree from top to bottom: first child, else next sibling, else the next sibling
// of the nearest ancestor that has one, and null at the end. It does not stop at the branch it
// started in; callers that want one branch compare levels.
TKVTreeNode *TKVTreeView::NextInTree(TKVTreeNode *node)
{
    if (node->childCount() > 0)
        return node->Child(0);
    for (QTreeWidgetItem *n = node; n; n = n->parent()) {
        QTreeWidgetItem *parent = n->parent();
        QTreeWidget *tree = n->treeWidget();
        const int index = parent ? parent->indexOfChild(n) : tree->indexOfTopLevelItem(n);
        const int count = parent ? parent->childCount() : tree->topLevelItemCount();
        if (index + 1 < count)
            return static_cast<TKVTreeNode *>(parent ? parent->child(index + 1) : tree->topLevelItem(index + 1));
    }
    return nullptr;
}

// Opening a node reads its children before the walk moves on, so folders nested in it are met and
// opened in the same pass.
void TKVTreeView::RestoreExpansionState(TKVTreeNode *node)
{
    for (TKVTreeNode *n = node; n; n = NextInTree(n)) {
        QStringList &list = n->Data.IsMapped ? m_expandedMapPaths : m_expandedPaths;
        const QString key = n->Data.IsMapped ? MakePath(n) : n->Data.Path;
        int at = -1;
        for (int i = 0; i < list.size() && at < 0; ++i)
            if (list[i].compare(key, Qt::CaseInsensitive) == 0)
                at = i;
        if (at < 0)
            continue;
        // Each noted entry is used once, so it opens one node and the list shrinks as the walk
        // goes on.
        list.removeAt(at);
        n->SetHasChildren(true);
        if (n->isExpanded() && n->childCount() == 0)
            n->setExpanded(false); // an open node emptied by the refresh: open it again to read it
        n->setExpanded(true);
    }
}

// Rereads a node's children and opens again what was open below it. The selection, the cut marks
// and the lists of paths are lost on the way, and pointers to nodes below become invalid, so
// callers keep paths and labels instead.
void TKVTreeView::RefreshFromNode(TKVTreeNode *node)
{
    if (!node)
        return;
    m_selParent = nullptr;
    // The marks have to be cleared while the parent still exists; the pointer is then dropped,
    // because the nodes are about to be deleted.
    ClearCutMarks();
    m_cutParent = nullptr;
    setUpdatesEnabled(false);
    m_selectedPaths.clear();
    m_expandedPaths.clear();
    m_expandedMapPaths.clear();
    SaveExpansionState(node);
    if (node == m_rootNode) {
        ReLoad();
        // ReLoad may have replaced the root node, so the old pointer is not used any further.
        node = m_rootNode;
        m_expandedPaths.removeAll(QString()); // the root itself
        if (node)
            node->setExpanded(true);
    } else {
        DeleteNodesBelow(node);
    }
    RestoreExpansionState(node);
    // For a node that stays closed, the expand button is set by asking the disk again, since its
    // subfolders may have come or gone.
    if (node && !node->isExpanded() && node != m_rootNode)
        node->SetHasChildren(HasSubs(node->Data.Path));
    setUpdatesEnabled(true);
}

// The focus is kept as a path and a mapped folder's label, because all nodes are rebuilt. It is
// put back only if the reload has not set one itself and the place is still found.
void TKVTreeView::Refresh()
{
    TKVTreeNode *focused = Focused();
    const QString path = focused ? focused->Data.Path : QString();
    TKVTreeNode *map = FindMappedNode(focused);
    const QString mapName = map ? map->Text() : QString();
    const bool wasMapFolder = IsMapFolder(focused);
    RefreshFromNode(m_rootNode);
    if (Focused() || path.isEmpty())
        return;
    TKVTreeNode *again = map ? GetNodeAtMappedPath(path, mapName) : GetNodeAtPath(path);
    if (again && map && !wasMapFolder && again->Data.IsMapFolder)
        again = nullptr; // only the mapped folder was found, not the focused folder inside it
    if (again) {
        FocusGroup(again);
        scrollToItem(again);
    }
}

void TKVTreeView::RefreshFromPath(const QString &path)
{
    if (path.isEmpty())
        return;
    // A path without a loaded node gives null, which RefreshFromNode ignores.
    RefreshFromNode(GetNodeAtPath(path));
    for (int i = 0; i < m_mapCount; ++i) {
        TKVTreeNode *map = MapFolderAt(i);
        // For the path "/a/b", a folder mapped to "/a/b/c" is reread as a whole, while one mapped
        // to "/a" is reread only from its node for "/a/b", or from the nearest loaded folder above
        // it.
        if (PathIsSameOrBelow(map->Data.Path, path))
            RefreshFromNode(map);
        else if (PathIsSameOrBelow(path, map->Data.Path))
            RefreshFromNode(GetNodeAtMappedPath(path, map->Text()));
    }
}

// Opens the tree down to a path, through the named mapped folder if asked, and focuses the deepest
// folder reached. It returns the path of that folder, which is shorter than the one asked for when
// a piece is missing. isMapped is set to false when no mapped folder has that name, and the drive
// is used instead.
QString TKVTreeView::SetExpansionState(const QString &path, bool &isMapped, const QString &mapName)
{
    if (!m_rootNode)
        return {};
    TKVTreeNode *current = m_rootNode;
    if (path.isEmpty()) {
        for (int i = 0; i < m_rootNode->childCount(); ++i)
            m_rootNode->Child(i)->setExpanded(false);
    } else {
        bool matched = false;
        if (isMapped) {
            for (int i = 0; i < m_mapCount; ++i) {
                if (MapFolderAt(i)->Text() == mapName) {
                    current = MapFolderAt(i);
                    current->setExpanded(true);
                    matched = true;
                    break;
                }
            }
        }
        QString target = matched ? current->Data.Path : QString();
        if (isMapped && !matched) {
            isMapped = false;
        }
        // An empty target means that the starting node is already the goal, so the loop below does
        // not run.
        if (matched && DelSlash(path) == DelSlash(target)) {
            target.clear();
        } else if (matched && PathIsSameOrBelow(path, target)) {
            target = AddSlash(target) + NextComponent(path, target);
        } else {
            // From the drive the path lies on.
            current = nullptr;
            for (int i = m_mapCount; i < m_rootNode->childCount(); ++i) {
                TKVTreeNode *drive = m_rootNode->Child(i);
                if (AddSlash(path).startsWith(drive->Data.Path) &&
                    (!current || drive->Data.Path.size() > current->Data.Path.size()))
                    current = drive;
            }
            if (!current) {
                current = m_rootNode;
                target.clear();
            } else {
                current->setExpanded(true);
                target = AddSlash(path) == current->Data.Path ? QString()
                                                                : current->Data.Path + NextComponent(path, current->Data.Path);
            }
        }
        // A folder must be opened before its children can be searched, as opening is what reads
        // them. So each round finds one child, opens it and extends target by one piece.
        while (!target.isEmpty()) {
            TKVTreeNode *next = nullptr;
            for (int i = 0; i < current->childCount() && !next; ++i) {
                TKVTreeNode *c = current->Child(i);
                if (c->Data.IsDir && AddSlash(c->Data.Path) == AddSlash(target))
                    next = c;
            }
            // The piece is missing or is a file, since only folders match; the folder reached so
            // far gets the focus.
            if (!next)
                break;
            next->setExpanded(true);
            current = next;
            if (AddSlash(path) == AddSlash(target) || !PathIsSameOrBelow(path, target))
                break;
            target = AddSlash(target) + NextComponent(path, target);
        }
    }
    if (TKVTreeNode *f = Focused()) {
        f->Data.IsSelected = false;
        SetFocused(nullptr);
    }
    SelectAll(false);
    FocusGroup(current);
    scrollToItem(current);
    return current->Data.Path;
}

// Gives a node its new path after a rename on disk and brings the other nodes that show the same
// place into line. The callers set the node's text themselves.
void TKVTreeView::Repath(TKVTreeNode *node, const QString &newPath)
{
    if (!node)
        return;
    const QString old = node->Data.Path;
    // Set before the refresh, which reads the children from this path; the old one no longer
    // exists.
    node->Data.Path = newPath;
    RefreshFromNode(node);
    if (node->Data.IsMapped) {
        // The node below the drive still carries the old name, so it can be found by the old path.
        // It gets the new path and text here.
        if (TKVTreeNode *n = GetNodeAtPath(old)) {
            n->Data.Path = newPath;
            if (!LastComponent(newPath).isEmpty())
                n->setText(0, LastComponent(newPath));
            RefreshFromNode(n);
        }
        return;
    }
    for (int i = 0; i < m_mapCount; ++i) {
        TKVTreeNode *map = MapFolderAt(i);
        // After a rename from "/a/b" to "/a/x", a folder mapped to "/a/b" now points to "/a/x",
        // and one mapped to "/a/b/c" to "/a/x/c". One mapped to "/a" keeps its path and is only
        // reread, because the renamed entry shows inside it. Others are left alone.
        const QString mp = map->Data.Path;
        if (mp == old) {
            map->Data.Path = newPath;
        } else if (PathIsSameOrBelow(old, mp)) {
        } else if (PathIsSameOrBelow(mp, old)) {
            map->Data.Path = AddSlash(newPath) + mp.mid(AddSlash(old).size());
        } else {
            continue;
        }
        RefreshFromNode(map);
    }
}
