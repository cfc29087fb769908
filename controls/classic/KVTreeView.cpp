// The file tree view's nodes, construction and loading: the drives and their
// folders read when a folder is first opened, sorted, drawn with details.
// Mapped folders, selection, input and file actions have files of their own
// (KVTreeViewMaps, KVTreeViewSelection, KVTreeViewInput, KVTreeViewFiles).

#include "controls/classic/KVTreeView.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCollator>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QTimer>

#include "controls/classic/KVTreeViewPaths.h"
#include "platform/paths/AppPaths.h"
#include "platform/shell/FileOperation.h"

namespace fs = std::filesystem;
using kvtreeview::IsFolder;
using kvtreeview::LastComponent;
using kvtreeview::Native;

namespace {

// Returns exactly -1, 0 or 1. Names that differ only in case compare as 0, so their order is
// whatever the stable sort found. The collator is static because it is needed for each comparison
// of a sort and is set up once.
int CompareText(const QString &a, const QString &b)
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------- nodes

TKVTreeView *TKVTreeNode::Tree() const { return static_cast<TKVTreeView *>(treeWidget()); }

// The root is level 0, drives and mapped folders right under it are level 1. AddSubs tests this
// number when it limits the files below mapped folders.
int TKVTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem *p = parent(); p; p = p->parent())
        ++level;
    return level;
}

// Also true for a folder whose contents have not been read yet: there the forced indicator stands
// in for the children.
bool TKVTreeNode::HasChildren() const
{
    return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TKVTreeNode::SetHasChildren(bool has)
{
    // Without the indicator the button still follows real children.
    setChildIndicatorPolicy(has ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TKVTreeNode::setData(int column, int role, const QVariant &value)
{
    // A finished label edit goes through the tree's rename, not into the text.
    if (role == Qt::EditRole && Tree() && Tree()->m_editing) {
        // Cleared before the call, so that an edit-role write made during Edit reaches the base
        // class instead of starting a second rename.
        Tree()->m_editing = false;
        Tree()->Edit(this, value.toString());
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

QVariant TKVTreeNode::data(int column, int role) const
{
    if (column == 0 && role == Qt::DecorationRole) {
        // An expanded node without a SelectedIndex of its own (-1) falls back to ImageIndex.
        const int index = isExpanded() && SelectedIndex >= 0 ? SelectedIndex : ImageIndex;
        return SystemIconAt(index);
    }
    // AddSubs sets the same bit on hidden entries, so hidden and cut nodes are greyed alike.
    if (column == 0 && role == Qt::ForegroundRole && (States & TVIS_CUT))
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    return QTreeWidgetItem::data(column, role);
}

// ---------------------------------------------------------------- construction

TKVTreeView::TKVTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    resize(180, 120);
    setColumnCount(1);
    header()->hide();
    // Long names scroll sideways, as in a file browser's folder pane, instead
    // of being cut short.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setTextElideMode(Qt::ElideNone);
    setSortingEnabled(false);
    // Qt's own selection stays off: the control keeps its selection in the nodes' data, and
    // drawRow paints it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDragEnabled(false); // drags are started by the control itself
    setMouseTracking(true);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    // Population hangs on this default handler. A replacement has to call Expanding itself if
    // folders are still to be filled.
    OnExpanding = [](TKVTreeView *tree, TKVTreeNode *node, bool &allow) { tree->Expanding(node, allow); };
    m_scrollTimer.setInterval(300);
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTimer(); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *i) { OnItemExpanded(i); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *i) { OnItemCollapsed(i); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { OnCurrentChanged(current); });
    const QString icon = QString::fromStdString((AppPath() / "Resources" / "Icons" / "FolderSmall.ico").string());
    const int mapIcon = IconFileIndex(icon);
    // Without the icon file the mapped folders still look apart from the others.
    m_mapIconIndex = mapIcon >= 0 ? mapIcon : SystemLinkFolderIconIndex();
}

TKVTreeView::~TKVTreeView()
{
    m_populating = true; // no current-item signals while the nodes go
    blockSignals(true);
}

TKVTreeNode *TKVTreeView::NewNode(TKVTreeNode *parent, const QString &text, int index)
{
    auto *node = new TKVTreeNode;
    node->setText(0, text);
    // Not selectable for Qt, in line with the control's own selection. Editable is only the
    // default: LoadRoot and LoadDrives take it away again for the computer and the drives.
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    if (!parent)
        insertTopLevelItem(index < 0 ? topLevelItemCount() : index, node);
    else if (index < 0)
        parent->addChild(node);
    else
        parent->insertChild(index, node);
    return node;
}

// Must run for a node before it is deleted, because these members are plain pointers that nothing
// else here resets. A new member that points to a node belongs in this list too.
void TKVTreeView::NodeGoing(TKVTreeNode *node)
{
    m_selectedPaths.removeOne(node->Data.Path);
    for (TKVTreeNode **ref : {&m_rootNode, &m_hitNode, &m_selParent, &m_anchorNode, &m_cutParent, &m_hoverNode,
                              &m_dragHoverNode}) {
        if (*ref == node)
            *ref = nullptr;
    }
}

void TKVTreeView::DeleteNode(TKVTreeNode *node)
{
    if (!node)
        return;
    // Collect the whole subtree first, then let go of the references to it.
    std::vector<TKVTreeNode *> going{node};
    // The vector grows while it is walked, so the loop goes by index; iterators would be
    // invalidated by push_back. Each node appends its children, until the last level adds none.
    for (size_t i = 0; i < going.size(); ++i) {
        for (int c = 0; c < going[i]->childCount(); ++c)
            going.push_back(going[i]->Child(c));
    }
    for (TKVTreeNode *n : going)
        NodeGoing(n);
    // Saved and put back rather than set to false, so that a deletion inside a longer population
    // does not end that state early.
    const bool wasPopulating = m_populating;
    m_populating = true;
    // The item's destructor detaches it from its parent or tree and deletes its children with it,
    // which is why the whole subtree was let go of above.
    delete node;
    m_populating = wasPopulating;
}

void TKVTreeView::DeleteNodesBelow(TKVTreeNode *node)
{
    if (!node)
        return;
    setUpdatesEnabled(false);
    // Copied first because each deletion shifts the rest: with three children, deleting index 0
    // moves the second one to index 0, and a loop going on at 1 would skip it.
    std::vector<TKVTreeNode *> children;
    for (int i = 0; i < node->childCount(); ++i)
        children.push_back(node->Child(i));
    for (TKVTreeNode *child : children)
        DeleteNode(child);
    setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- loading

void TKVTreeView::Loaded()
{
    ReLoad();
    if (m_rootNode)
        m_rootNode->setExpanded(true);
}

void TKVTreeView::ReLoad()
{
    // The order matters. LoadRoot makes the node the other two hang their entries on, and
    // LoadDrives appends, so the mapped folders must already be there to stay the root's first
    // children, as MapFolderAt expects.
    m_selectedPaths.clear();
    LoadRoot();
    RestoreMaps();
    LoadDrives();
}

void TKVTreeView::LoadRoot()
{
    setUpdatesEnabled(false);
    std::vector<TKVTreeNode *> top;
    for (int i = 0; i < topLevelItemCount(); ++i)
        top.push_back(static_cast<TKVTreeNode *>(topLevelItem(i)));
    for (TKVTreeNode *node : top)
        DeleteNode(node);
    // The root's Path stays empty. Expanding relies on that to skip its check that the folder
    // still exists.
    m_rootNode = NewNode(nullptr, QStringLiteral("Computer"));
    m_rootNode->ImageIndex = m_rootNode->SelectedIndex = SystemFolderIconIndex();
    m_rootNode->Data.IsDir = true;
    m_rootNode->setFlags(Qt::ItemIsEnabled);
    setUpdatesEnabled(true);
}

void TKVTreeView::LoadDrives()
{
    setUpdatesEnabled(false);
    for (QString root : LogicalDriveRoots()) {
        root = AddSlash(root);
        QString name = DriveDisplayName(root);
        // Only the part before the parenthesis is kept, as the root is put in front anyway: for
        // root "/" a name "Disk (/)" gives the label "(/)  Disk ". A name without a parenthesis is
        // dropped, leaving "(/)  ".
        const int paren = name.indexOf('(');
        name = paren < 0 ? QString() : name.left(paren);
        TKVTreeNode *node = NewNode(m_rootNode, QStringLiteral("(") + root + QStringLiteral(")  ") + name);
        // Shows the button without touching the drive; its contents are read when it is first
        // opened.
        node->SetHasChildren(true);
        node->ImageIndex = node->SelectedIndex = SystemDriveIconIndex();
        node->Data.Path = root;
        node->Data.IsDir = true;
        node->Data.IsDrive = true;
        node->setFlags(Qt::ItemIsEnabled);
    }
    setUpdatesEnabled(true);
}

void TKVTreeView::OnItemExpanded(QTreeWidgetItem *item)
{
    auto *node = static_cast<TKVTreeNode *>(item);
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, node, allow);
    // The view laid the node out before its children came: lay it out again.
    scheduleDelayedItemsLayout();
    // Closes the node again when the handler refused, or when reading found nothing to show, for
    // example because all entries were hidden or filtered out.
    if (!allow || (node->childCount() == 0 && !node->HasChildren()))
        node->setExpanded(false);
}

void TKVTreeView::OnItemCollapsed(QTreeWidgetItem *) {}

void TKVTreeView::Expanding(TKVTreeNode *node, bool &allowExpansion)
{
    if (!node)
        return;
    // Override cursors stack, so each path from here on must reach the restore at the end; an
    // early return would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    const QString path = node->Data.Path;
    if (!path.isEmpty() && !IsFolder(path)) {
        // A folder that went away: nothing to list, and it is read again next time.
        DeleteNodesBelow(node);
        node->SetHasChildren(false);
        allowExpansion = false;
    } else if (node->childCount() == 0 && node != m_rootNode) {
        // Reached only while the node has no children, so opening a filled folder again does not
        // read the disk. The forced indicator goes first; from here the button follows the
        // children AddSubs really adds.
        node->SetHasChildren(false);
        AddSubs(path, node);
        SortChildren(node);
    }
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TKVTreeView::AddSubs(const QString &path, TKVTreeNode *node)
{
    std::error_code ec;
    // With the error code nothing is thrown: a folder that cannot be read simply lists as empty,
    // and an error on the way ends the loop with what was added so far.
    fs::directory_iterator it(Native(path), ec), end;
    bool added = false;
    const bool populating = m_populating;
    m_populating = true;
    for (; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdString(it->path().filename().string());
        if (name == "." || name == "..")
            continue;
        TFindData find;
        find.Name = name;
        find.Hidden = name.startsWith('.');
        std::error_code e2;
        find.Directory = it->is_directory(e2);
        const auto perms = fs::status(it->path(), e2).permissions();
        // Only the owner's write bit counts, whoever the current user is.
        find.ReadOnly = (perms & fs::perms::owner_write) == fs::perms::none;
        const QFileInfo info(QString::fromStdString(it->path().string()));
        find.LastWriteMs = info.lastModified().toMSecsSinceEpoch();
        find.Size = find.Directory ? 0 : info.size();
        if (!m_showHidden && find.Hidden)
            continue;
        const QString full = AddSlash(path) + name;
        if (!find.Directory) {
            if (!m_showFiles || !ValidRunFile(full))
                continue;
            // Under this limit a mapped folder's files appear only in folders at level 4. The
            // mapped folder itself is level 1, so that is three folders further down; subfolders
            // are listed at each level.
            if (m_restrictLevel && node->Data.IsMapped && node->Level() != 4)
                continue;
        }
        TKVTreeNode *child = NewNode(node, name);
        child->Data.Path = full;
        child->Data.IsDir = find.Directory;
        // Passed down so that the whole branch below a mapped folder counts as mapped. IsMapFolder
        // is not passed on, as it marks the mapped folder alone.
        child->Data.IsMapped = node->Data.IsMapped;
        child->Data.FindData = find;
        if (find.Directory)
            child->SetHasChildren(HasSubs(full));
        child->ImageIndex = child->SelectedIndex = SystemIconIndex(full, find.Directory);
        if (find.Hidden)
            child->States |= TVIS_CUT;
        added = true;
    }
    m_populating = populating;
    if (!added)
        node->SetHasChildren(false);
}

// Stops at the first entry of any kind, so files and hidden entries count as well. The button can
// therefore appear on a folder that turns out to have nothing to show.
bool TKVTreeView::HasSubs(const QString &path) const
{
    std::error_code ec;
    fs::directory_iterator it(Native(path), ec);
    return !ec && it != fs::directory_iterator();
}

// Without a handler each file is let through; a handler refuses one by setting its flag to false.
bool TKVTreeView::ValidRunFile(const QString &path)
{
    const QString name = LastComponent(path);
    if (name == "." || name == "..")
        return false;
    bool allow = true;
    if (OnValidateFile)
        OnValidateFile(this, path, allow);
    return allow;
}

// Folders come before files and are ordered by name whatever the sort method, which applies to
// files only.
int TKVTreeView::CompareNodes(TKVTreeNode *a, TKVTreeNode *b) const
{
    if (a->Data.IsDir != b->Data.IsDir)
        return a->Data.IsDir ? -1 : 1;
    if (a->Data.IsDir)
        return CompareText(a->Text(), b->Text());
    switch (m_sortMethod) {
    case srtName: return CompareText(a->Text(), b->Text());
    case srtTitle: return CompareText(a->Data.Title, b->Data.Title);
    case srtDate: {
        const int64_t x = a->Data.FindData.LastWriteMs, y = b->Data.FindData.LastWriteMs;
        // Compared, not subtracted, since a difference of 64-bit times may not fit an int. Times
        // 1000 and 2000 give -1, so the older file comes first.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case srtType: return CompareText(a->Data.Type, b->Data.Type);
    }
    return 0;
}

void TKVTreeView::SortChildren(TKVTreeNode *node)
{
    // Taking the children out does not delete them, but the view forgets which of them were
    // expanded. Expanding calls this right after AddSubs, when none is open yet.
    QList<QTreeWidgetItem *> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return CompareNodes(static_cast<TKVTreeNode *>(a), static_cast<TKVTreeNode *>(b)) < 0;
    });
    node->addChildren(children);
}

// An empty path stays empty instead of turning into the root "/". "/home" becomes "/home/", and
// "/" is left as it is.
QString TKVTreeView::AddSlash(const QString &s)
{
    return s.isEmpty() || s.endsWith('/') ? s : s + '/';
}

// Takes off one slash at most: "/home/" becomes "/home", and the root "/" becomes empty.
QString TKVTreeView::DelSlash(const QString &s)
{
    return s.endsWith('/') ? s.left(s.size() - 1) : s;
}

QString TKVTreeView::GetPathFromNode(TKVTreeNode *node) { return node ? node->Data.Path : QString(); }

void TKVTreeView::SetState(TKVTreeNode *node, unsigned bits)
{
    if (!node)
        return;
    node->States |= bits;
    RedrawNode(node);
}

void TKVTreeView::ResetState(TKVTreeNode *node, unsigned bits)
{
    if (!node)
        return;
    node->States &= ~bits;
    RedrawNode(node);
}

void TKVTreeView::SetSortMethod(TSort value)
{
    if (value == m_sortMethod)
        return;
    m_sortMethod = value;
    Refresh();
}

void TKVTreeView::SetShowHidden(bool value)
{
    if (value == m_showHidden)
        return;
    m_showHidden = value;
    Refresh();
}

void TKVTreeView::SetShowFiles(bool value)
{
    if (value == m_showFiles)
        return;
    m_showFiles = value;
    Refresh();
}

void TKVTreeView::SetDisplayDetails(bool value)
{
    if (value == m_displayDetails)
        return;
    m_displayDetails = value;
    // The details are only painted over the row, so a repaint is enough and the nodes stay as they
    // are.
    viewport()->update();
}

void TKVTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *node = static_cast<TKVTreeNode *>(itemFromIndex(index));
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    // Replaces Qt's selection state with the control's own; a drop target looks like a selected
    // row. The active state keeps the highlight in its active colours when the tree has no focus.
    if (node && (CountsAsSelected(node) || (node->States & TVIS_DROPHILITED)))
        opt.state |= QStyle::State_Selected | QStyle::State_Active;
    else
        opt.state &= ~QStyle::State_Selected;
    QTreeWidget::drawRow(painter, opt, index);
    if (!node || !m_displayDetails || node == m_rootNode || node->Data.IsDrive || node->Data.IsDir)
        return;
    bool canDisplay = true;
    // Runs on each paint of a file's row and may rewrite the node's Details in place, so the
    // handler should be quick.
    if (OnCanDisplayDetails)
        OnCanDisplayDetails(node, node->Data.Details, canDisplay);
    if (!canDisplay || node->Data.Details.isEmpty())
        return;
    const QRect cell = visualRect(index);
    const int iconWidth = iconSize().width() > 0 ? iconSize().width() : 16;
    // Starts after icon and name: with the cell at 40, a 16 pixel icon and a name 100 wide, x is
    // 40 + 16 + 8 + 100 + 5 = 169.
    const int x = cell.left() + iconWidth + 8 + opt.fontMetrics.horizontalAdvance(node->Text()) + 5;
    painter->save();
    painter->setPen(palette().color(QPalette::Text));
    painter->drawText(QRect(x, cell.top(), viewport()->width() - x, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      QStringLiteral("[") + node->Data.Details + QStringLiteral("]"));
    painter->restore();
}
