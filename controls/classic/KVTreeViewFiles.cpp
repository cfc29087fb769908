// The file tree view's file actions: cut, copy and paste through its own
// clipboard, delete, rename, new folders and the hidden attribute, each
// through the shell's file operation.

#include "controls/classic/KVTreeView.h"

#include <filesystem>
#include <system_error>

#include <QApplication>

#include "controls/classic/KVTreeViewPaths.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/shell/FileOperation.h"

namespace fs = std::filesystem;
using kvtreeview::LastComponent;
using kvtreeview::Native;

namespace {

// Characters refused in a new name of a file, folder or mapped folder.
QString InvalidNameChars() { return QStringLiteral("\\*?/=\"<>|:,;+^"); }

// A trailing slash is removed before the cut, so "/home/u/docs/" and "/home/u/docs" both give
// "/home/u/". A path without any slash gives an empty string, because lastIndexOf then returns -1.
// The renames append the new name straight to this result.
QString FolderPart(const QString &path) // with its trailing '/'
{
    const QString p = TKVTreeView::DelSlash(path);
    return p.left(p.lastIndexOf('/') + 1);
}

} // namespace

// ---------------------------------------------------------------- file operations

void TKVTreeView::Error(int code)
{
    // The beep comes even when no handler is set. Callers that have a text for the user put it in
    // m_lastError before they call, so that the handler can read it while it runs.
    QApplication::beep();
    if (OnError)
        OnError(this, code);
}

namespace {

// The drive root a path lies on: the longest drive root it begins with.
QString DriveOf(const QString &path)
{
    // Both sides get a trailing slash so that "/mnt/a" is not taken for the start of "/mnt/ab".
    // With the roots "/" and "/mnt/usb/", a path below "/mnt/usb" matches both and the longer one
    // wins. The result is empty when no root matches.
    QString drive;
    for (const QString &root : LogicalDriveRoots()) {
        const QString r = TKVTreeView::AddSlash(root);
        if (TKVTreeView::AddSlash(path).startsWith(r) && r.size() > drive.size())
            drive = r;
    }
    return drive;
}

} // namespace

// Every change to existing files made by this control passes through here, with 1 for move, 2 for
// copy, 3 for delete and 4 for rename. The drive check looks at the first source only and decides
// for the whole list. True means done; a false result covers failure and cancelling alike, so
// callers look at m_opCancelled to tell them apart. Both m_opCancelled and m_lastError are
// overwritten by each call and must be read before the next one.
bool TKVTreeView::DoSHFileOp(unsigned operation, const QString &to, const QStringList &from)
{
    // A move to another drive copies: the sources stay where they are.
    if (operation == unsigned(TFileOp::FO_MOVE) && !from.isEmpty() && DriveOf(from.front()) != DriveOf(to))
        operation = unsigned(TFileOp::FO_COPY);
    QString error;
    const TFileOpResult result = SHFileOperation(TFileOp(operation), from, to, &error);
    m_opCancelled = result == TFileOpResult::Cancelled;
    m_lastError = error;
    return result == TFileOpResult::Done;
}

// Only the direct children of m_cutParent are unmarked, so that pointer must still name a live
// node. Hidden entries keep TVIS_CUT, because SetSelectedHidden uses the same state bit to show
// them as hidden.
void TKVTreeView::ClearCutMarks()
{
    if (!m_cutParent)
        return;
    for (int i = 0; i < m_cutParent->childCount(); ++i) {
        TKVTreeNode *c = m_cutParent->Child(i);
        if (!c->Data.FindData.Hidden)
            c->States &= ~TVIS_CUT;
    }
    viewport()->update();
}

// An empty selection returns before anything changes, so an earlier clipboard survives. The old
// marks must go before m_cutParent is replaced below, since ClearCutMarks finds them through it.
bool TKVTreeView::CutSelect()
{
    const QStringList paths = SelPaths();
    if (paths.isEmpty())
        return false;
    // The clipboard holds paths and not nodes, so it stays usable when a refresh deletes and
    // rebuilds the tree.
    m_clipPaths = paths;
    ClearCutMarks();
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            if (CountsAsSelected(m_selParent->Child(i)))
                m_selParent->Child(i)->States |= TVIS_CUT;
    } else if (CountsAsSelected(Focused())) {
        Focused()->States |= TVIS_CUT;
    }
    m_cutParent = m_selParent;
    m_cutMode = true;
    viewport()->update();
    return true;
}

// No file is touched here. The only difference for a later paste is m_cutMode, which makes
// PasteSelect pass 2 (copy) instead of 1 (move).
bool TKVTreeView::CopySelect()
{
    const QStringList paths = SelPaths();
    if (paths.isEmpty())
        return false;
    m_clipPaths = paths;
    m_cutMode = false;
    return true;
}

// Pastes into the one selected folder, rebuilds the whole tree and then finds that folder again to
// focus it. The refresh runs after a failure too, so the tree shows what is on disk even if part
// of the work was carried out.
bool TKVTreeView::PasteSelect()
{
    if (!m_selParent && !Focused())
        return false;
    TKVTreeNode *target = GetSelectedNode();
    if (target && m_clipPaths.isEmpty()) {
        QApplication::beep();
        return false;
    }
    if (!target || target == m_rootNode || !target->Data.IsDir) {
        Error(1);
        return false;
    }
    // The path and the mapped folder's name are copied now because Refresh deletes the nodes
    // behind target and map. After it, map may only be tested for null, never followed.
    const QString dest = target->Data.Path;
    TKVTreeNode *map = FindMappedNode(target);
    const QString mapName = map ? map->Text() : QString();
    const bool done = DoSHFileOp(m_cutMode ? 1 : 2, dest, m_clipPaths);
    Refresh();
    // A target inside a mapped folder is looked up through that mapping, so the focus returns
    // there and not to the same folder below its drive.
    if (TKVTreeNode *again = map ? GetNodeAtMappedPath(dest, mapName) : GetNodeAtPath(dest))
        FocusGroup(again);
    if (!done) {
        // Not pasted (failed, or cancelled by the user): the clipboard stays for another try.
        if (!m_opCancelled)
            Error(6);
        return false;
    }
    // The clipboard is emptied after a copy as well as after a move, so a second paste only beeps.
    m_clipPaths.clear();
    return true;
}

// Works in two stages: selected mapped folders lose their mapping without any file being touched,
// then what is left of the selection is deleted on disk. Afterwards the mapped folders that
// overlap the deleted paths are removed or reread, and the parent folder gets the focus.
bool TKVTreeView::DeleteSelected()
{
    if (!m_selParent) {
        QApplication::beep();
        return false;
    }
    // The focus is turned into an ordinary selection mark, so the entry stays part of the
    // selection although no item is current while nodes are being deleted.
    if (TKVTreeNode *f = Focused()) {
        m_populating = true;
        SetFocused(nullptr);
        m_populating = false;
        SelectNode(f, true, true);
    }
    // Selected mapped folders lose their mapping only; collect them first.
    std::vector<TKVTreeNode *> unmap;
    for (int i = 0; i < m_selParent->childCount(); ++i)
        if (CountsAsSelected(m_selParent->Child(i)) && m_selParent->Child(i)->Data.IsMapFolder)
            unmap.push_back(m_selParent->Child(i));
    TKVTreeNode *selParent = m_selParent;
    for (TKVTreeNode *map : unmap) {
        DeleteNode(map);
        // The count must drop before SaveMaps runs: the first m_mapCount children of the root are
        // taken as the mapped folders, and a stale count would take a drive for one.
        --m_mapCount;
        SaveMaps();
    }
    // Deleting nodes can leave m_selParent empty. Mapped folders are children of the root, so the
    // root is put back for the second stage. The saved pointer is only compared, not followed.
    if (!m_selParent)
        m_selParent = selParent == m_rootNode ? m_rootNode : nullptr;
    if (!m_selParent)
        return true;
    // RefreshFromNode clears m_selectedPaths, so the loop over deleted paths further down needs
    // its own copy.
    const QStringList copy = m_selectedPaths;
    const QString parentPath = m_selParent->Data.Path;
    TKVTreeNode *parentMap = FindMappedNode(m_selParent);
    const QString mapName = parentMap ? parentMap->Text() : QString();
    const QStringList paths = SelPaths();
    if (paths.isEmpty()) {
        if (!Focused() && m_selParent != m_rootNode)
            FocusGroup(m_selParent);
        return true;
    }
    const bool done = DoSHFileOp(3, QString(), paths);
    if (done) {
        // With "/a/b" deleted, a folder mapped to "/a/b/c" goes into gone, as its target no longer
        // exists, while one mapped to "/a" goes into refresh, as it still shows the deleted entry.
        // Each map enters a list once, so none is deleted or counted down twice.
        std::vector<TKVTreeNode *> gone, refresh;
        for (const QString &d : copy) {
            for (int i = 0; i < m_mapCount; ++i) {
                TKVTreeNode *map = MapFolderAt(i);
                if (PathIsSameOrBelow(map->Data.Path, d)) {
                    if (std::find(gone.begin(), gone.end(), map) == gone.end())
                        gone.push_back(map);
                } else if (PathIsSameOrBelow(d, map->Data.Path) &&
                           std::find(refresh.begin(), refresh.end(), map) == refresh.end()) {
                    refresh.push_back(map);
                }
            }
        }
        for (TKVTreeNode *map : gone) {
            // A map about to be deleted must leave the refresh list first, or the next loop would
            // follow a dead pointer.
            refresh.erase(std::remove(refresh.begin(), refresh.end(), map), refresh.end());
            DeleteNode(map);
            --m_mapCount;
            SaveMaps();
        }
        for (TKVTreeNode *map : refresh)
            RefreshFromNode(map);
    } else if (!m_opCancelled) {
        Error(6); // the user's own "no" to the delete is no failure
    }
    if (TKVTreeNode *f = Focused()) {
        f->States &= ~TVIS_SELECTED;
        f->Data.IsSelected = false;
        SetFocused(nullptr);
    }
    TKVTreeNode *n = parentPath.isEmpty() ? nullptr : GetNodeAtPath(parentPath);
    // For a parent inside a mapped folder, the same folder below its drive is reread first. Then n
    // changes to the mapped one, which is reread and focused in turn. parentMap is only tested
    // here, since the refreshes may have deleted nodes.
    if (parentMap) {
        if (n)
            RefreshFromNode(n);
        n = GetNodeAtMappedPath(parentPath, mapName);
    }
    if (n) {
        RefreshFromNode(n);
        FocusGroup(n);
    }
    return done;
}

// The root and the drives on the first level have no name to change. A mapped drive also has
// IsDrive set on level 1, and the IsMapFolder test lets its label be edited.
bool TKVTreeView::CanEdit(TKVTreeNode *node) const
{
    if (!node || node == m_rootNode || (node->Data.IsDrive && node->Level() == 1 && !node->Data.IsMapFolder))
        return false;
    return !m_readOnly;
}

// True means that the editor was opened, not that anything was renamed. The rename itself happens
// later in Edit.
bool TKVTreeView::EditSelected()
{
    if (!m_selParent && !Focused())
        return false;
    TKVTreeNode *node = GetSelectedNode();
    if (!node) {
        Error(4);
        return false;
    }
    if (!CanEdit(node))
        return false;
    m_editing = true; // a cancelled edit never reaches the rename
    editItem(node, 0);
    return true;
}

// An empty result means the name can be used; otherwise it is the text to show. "a:b" is refused
// for its colon and a name with a tab for its control character, while "a b" passes.
QString TKVTreeView::InvalidNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("A name cannot be empty.");
    if (name == "." || name == "..")
        return QStringLiteral("\"%1\" cannot be used as a name.").arg(name);
    if (StrContains(InvalidNameChars(), name))
        return QStringLiteral("A name cannot contain any of %1").arg(InvalidNameChars());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("A name cannot contain control characters.");
    }
    return {};
}

void TKVTreeView::Edit(TKVTreeNode *node, const QString &text)
{
    if (!node)
        return;
    // A cancelled edit never comes here: an empty text is one the user entered.
    QString name = text.trimmed();
    // A refused name is reported and then replaced by the node's current text. Both branches below
    // then see no change and rename nothing, yet OnEdited is still called.
    const QString reason = InvalidNameReason(name);
    if (!reason.isEmpty()) {
        m_lastError = reason;
        Error(5);
        name = node->Text();
    }
    if (node->Data.IsMapFolder) {
        bool taken = false;
        // Mapped folders are found again by their label, so two of them may not share one. Only
        // the label changes here; the folder on disk keeps its name.
        for (int i = 0; i < m_mapCount; ++i) {
            if (MapFolderAt(i) != node && MapFolderAt(i)->Text() == name) {
                Error(3);
                taken = true;
            }
        }
        if (!taken && name != node->Text()) {
            node->setText(0, name);
            SaveMaps();
        }
    } else if (name != node->Text()) {
        // For "/a/old" and the new name "x", the rename goes from "/a/old" to "/a/x". The node's
        // text and path change only after the shell reports success.
        const QString old = DelSlash(node->Data.Path);
        const QString renamed = FolderPart(old) + name;
        if (DoSHFileOp(4, renamed, {old})) {
            node->setText(0, name);
            Repath(node, renamed);
        } else {
            Error(6);
        }
    }
    if (OnEdited) {
        // The callback gets a copy that it may alter. A changed text becomes the node's label
        // only, without another rename on disk.
        QString edited = name;
        OnEdited(this, node, edited);
        if (edited != name)
            node->setText(0, edited);
    }
}

// Creates the folder on disk first, then rereads each place in the tree that shows the parent, and
// finally opens the name editor on the new entry.
bool TKVTreeView::AddNewDirectory(TKVTreeNode *node, QString name)
{
    if (!node)
        node = GetSelectedNode();
    if (!node || node == m_rootNode || node->Data.Path.isEmpty())
        return false;
    if (name.isEmpty())
        name = QStringLiteral("New Folder");
    if (!InvalidNameReason(name).isEmpty())
        return false;
    const QString parentPath = node->Data.Path;
    QString created;
    // Up to ten names are tried: "New Folder", "New Folder (2)" and so on to "New Folder (10)". If
    // the check itself fails, the name counts as free and create_directory meets the error.
    for (int i = 1; i <= 10 && created.isEmpty(); ++i) {
        const QString candidate = AddSlash(parentPath) + name + (i == 1 ? QString() : QStringLiteral(" (%1)").arg(i));
        std::error_code ec;
        if (!fs::exists(Native(candidate), ec))
            created = candidate;
    }
    if (created.isEmpty())
        return false;
    std::error_code ec;
    // create_directory also returns false, without an error code, when the folder already exists.
    // Both results are tested, so a folder that appeared since the check is not taken for a new
    // one.
    if (!fs::create_directory(Native(created), ec) || ec) {
        m_lastError = QStringLiteral("\"%1\": %2").arg(created, QString::fromStdString(ec.message()));
        Error(6);
        return false;
    }
    setUpdatesEnabled(false);
    TKVTreeNode *map = FindMappedNode(node);
    const QString mapName = map ? map->Text() : QString();
    if (node->isExpanded()) {
        RefreshFromNode(node);
    } else {
        const bool had = node->childCount() > 0;
        node->SetHasChildren(true);
        bool mapped = node->Data.IsMapped;
        // Expand down to node (through its mapped folder when it lies in one).
        if (had)
            DeleteNodesBelow(node);
        node->setExpanded(true);
        SetExpansionState(parentPath, mapped, mapName);
    }
    if (node->Data.IsMapped) {
        if (TKVTreeNode *twin = GetNodeAtPath(parentPath); twin && twin->isExpanded())
            RefreshFromNode(twin);
    }
    // The folder may be visible through other mappings as well. Those above the parent show it,
    // and those below it are reread too; node and its own map were dealt with above.
    for (int i = 0; i < m_mapCount; ++i) {
        TKVTreeNode *other = MapFolderAt(i);
        if (other == node || other == map)
            continue;
        if (PathIsSameOrBelow(other->Data.Path, parentPath) || PathIsSameOrBelow(parentPath, other->Data.Path))
            RefreshFromNode(other);
    }
    // The children of node are searched first so that the focus stays inside a mapped folder.
    // GetNodeAtPath would find the entry below its drive.
    TKVTreeNode *found = nullptr;
    for (int i = 0; i < node->childCount() && !found; ++i)
        if (node->Child(i)->Data.Path == created)
            found = node->Child(i);
    if (!found)
        found = GetNodeAtPath(created);
    SelectAll(false);
    setUpdatesEnabled(true);
    if (!found)
        return false;
    FocusGroup(found);
    EditSelected();
    return true;
}

// One hidden entry in the selection is enough for true. Without a selection parent, the focused
// entry alone decides.
bool TKVTreeView::GetSelectedHidden() const
{
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            if (CountsAsSelected(m_selParent->Child(i)) && LastComponent(m_selParent->Child(i)->Data.Path).startsWith('.'))
                return true;
        return false;
    }
    TKVTreeNode *f = Focused();
    return CountsAsSelected(f) && LastComponent(f->Data.Path).startsWith('.');
}

bool TKVTreeView::SetSelectedHidden(bool hide)
{
    // On this system an entry is hidden by a leading '.' in its name.
    std::vector<TKVTreeNode *> nodes;
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            if (CountsAsSelected(m_selParent->Child(i)) && !m_selParent->Child(i)->Data.IsMapFolder &&
                !m_selParent->Child(i)->Data.IsDrive)
                nodes.push_back(m_selParent->Child(i));
    } else if (CountsAsSelected(Focused())) {
        nodes.push_back(Focused());
    }
    if (nodes.empty())
        return false;
    bool all = true;
    std::vector<TKVTreeNode *> remove;
    // The nodes were gathered beforehand because Repath resets m_selParent through RefreshFromNode
    // while this loop is still running.
    for (TKVTreeNode *node : nodes) {
        const QString path = DelSlash(node->Data.Path);
        const QString name = LastComponent(path);
        const bool hidden = name.startsWith('.');
        if (hidden == hide)
            continue;
        // Hiding "notes" gives ".notes", and showing ".notes" gives "notes". Showing "..." would
        // give "..", which InvalidNameReason refuses. The checks stand before DoSHFileOp in the
        // condition, so a refused name never reaches the disk.
        const QString newName = hide ? QStringLiteral(".") + name : name.mid(1);
        if (newName.isEmpty() || !InvalidNameReason(newName).isEmpty() ||
            !DoSHFileOp(4, FolderPart(path) + newName, {path})) {
            all = false;
            continue;
        }
        node->setText(0, newName);
        // Hidden must be up to date before Repath, since the refresh inside it calls
        // ClearCutMarks, which reads this flag.
        node->Data.FindData.Hidden = hide;
        if (hide && !m_showHidden) {
            remove.push_back(node);
            continue;
        }
        Repath(node, FolderPart(path) + newName);
        if (hide)
            node->States |= TVIS_CUT;
        else
            node->States &= ~TVIS_CUT;
    }
    for (TKVTreeNode *node : remove)
        DeleteNode(node);
    // However many entries failed, one error is raised, and the entries that could be renamed stay
    // renamed.
    if (!all)
        Error(6);
    viewport()->update();
    return all;
}

QString TKVTreeView::BrowseForFolder(const QString &title)
{
    // The leading :: picks the free function; without it the name would resolve to this member. A
    // dialog closed without a choice gives an empty string.
    const std::optional<QString> folder = ::BrowseForFolder(this, title, QString());
    return folder ? *folder : QString();
}

// Tests for any single character of chars, not for chars as a whole: "*?" and "a?b" give true. The
// order of the arguments matters, and an empty argument on either side gives false.
bool TKVTreeView::StrContains(const QString &chars, const QString &text)
{
    for (const QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}
