#include "controls/classic/KVTreeView.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "platform/paths/AppPaths.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/shell/FileOperation.h"

namespace fs = std::filesystem;

namespace {

// Characters refused in a new name of a file, folder or mapped folder.
const QString InvalidNameChars = QStringLiteral("\\*?/=\"<>|:,;+^");

const char *kDragMime = "application/x-hxr-tree-selection";

fs::path Native(const QString &path) { return fs::path(path.toStdString()); }

bool IsFolder(const QString &path)
{
    std::error_code ec;
    return !path.isEmpty() && fs::is_directory(Native(path), ec);
}

QString LastComponent(const QString &path)
{
    const QString p = TKVTreeView::DelSlash(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

QString FolderPart(const QString &path) // with its trailing '/'
{
    const QString p = TKVTreeView::DelSlash(path);
    return p.left(p.lastIndexOf('/') + 1);
}

// The next component of path after the folder `below` (which path lies below).
QString NextComponent(const QString &path, const QString &below)
{
    const QString rest = path.mid(TKVTreeView::AddSlash(below).size());
    const int slash = rest.indexOf('/');
    return slash < 0 ? rest : rest.left(slash);
}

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

int TKVTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem *p = parent(); p; p = p->parent())
        ++level;
    return level;
}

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
        Tree()->m_editing = false;
        Tree()->Edit(this, value.toString());
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

QVariant TKVTreeNode::data(int column, int role) const
{
    if (column == 0 && role == Qt::DecorationRole) {
        const int index = isExpanded() && SelectedIndex >= 0 ? SelectedIndex : ImageIndex;
        return SystemIconAt(index);
    }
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
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDragEnabled(false); // drags are started by the control itself
    setMouseTracking(true);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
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
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    if (!parent)
        insertTopLevelItem(index < 0 ? topLevelItemCount() : index, node);
    else if (index < 0)
        parent->addChild(node);
    else
        parent->insertChild(index, node);
    return node;
}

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
    for (size_t i = 0; i < going.size(); ++i) {
        for (int c = 0; c < going[i]->childCount(); ++c)
            going.push_back(going[i]->Child(c));
    }
    for (TKVTreeNode *n : going)
        NodeGoing(n);
    const bool wasPopulating = m_populating;
    m_populating = true;
    delete node;
    m_populating = wasPopulating;
}

void TKVTreeView::DeleteNodesBelow(TKVTreeNode *node)
{
    if (!node)
        return;
    setUpdatesEnabled(false);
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
        const int paren = name.indexOf('(');
        name = paren < 0 ? QString() : name.left(paren);
        TKVTreeNode *node = NewNode(m_rootNode, QStringLiteral("(") + root + QStringLiteral(")  ") + name);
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
    if (!allow || (node->childCount() == 0 && !node->HasChildren()))
        node->setExpanded(false);
}

void TKVTreeView::OnItemCollapsed(QTreeWidgetItem *) {}

void TKVTreeView::Expanding(TKVTreeNode *node, bool &allowExpansion)
{
    if (!node)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    const QString path = node->Data.Path;
    if (!path.isEmpty() && !IsFolder(path)) {
        // A folder that went away: nothing to list, and it is read again next time.
        DeleteNodesBelow(node);
        node->SetHasChildren(false);
        allowExpansion = false;
    } else if (node->childCount() == 0 && node != m_rootNode) {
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
            if (m_restrictLevel && node->Data.IsMapped && node->Level() != 4)
                continue;
        }
        TKVTreeNode *child = NewNode(node, name);
        child->Data.Path = full;
        child->Data.IsDir = find.Directory;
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

bool TKVTreeView::HasSubs(const QString &path) const
{
    std::error_code ec;
    fs::directory_iterator it(Native(path), ec);
    return !ec && it != fs::directory_iterator();
}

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
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case srtType: return CompareText(a->Data.Type, b->Data.Type);
    }
    return 0;
}

void TKVTreeView::SortChildren(TKVTreeNode *node)
{
    QList<QTreeWidgetItem *> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return CompareNodes(static_cast<TKVTreeNode *>(a), static_cast<TKVTreeNode *>(b)) < 0;
    });
    node->addChildren(children);
}

QString TKVTreeView::AddSlash(const QString &s)
{
    return s.isEmpty() || s.endsWith('/') ? s : s + '/';
}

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
    viewport()->update();
}

void TKVTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *node = static_cast<TKVTreeNode *>(itemFromIndex(index));
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    if (node && (CountsAsSelected(node) || (node->States & TVIS_DROPHILITED)))
        opt.state |= QStyle::State_Selected | QStyle::State_Active;
    else
        opt.state &= ~QStyle::State_Selected;
    QTreeWidget::drawRow(painter, opt, index);
    if (!node || !m_displayDetails || node == m_rootNode || node->Data.IsDrive || node->Data.IsDir)
        return;
    bool canDisplay = true;
    if (OnCanDisplayDetails)
        OnCanDisplayDetails(node, node->Data.Details, canDisplay);
    if (!canDisplay || node->Data.Details.isEmpty())
        return;
    const QRect cell = visualRect(index);
    const int iconWidth = iconSize().width() > 0 ? iconSize().width() : 16;
    const int x = cell.left() + iconWidth + 8 + opt.fontMetrics.horizontalAdvance(node->Text()) + 5;
    painter->save();
    painter->setPen(palette().color(QPalette::Text));
    painter->drawText(QRect(x, cell.top(), viewport()->width() - x, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      QStringLiteral("[") + node->Data.Details + QStringLiteral("]"));
    painter->restore();
}

// ---------------------------------------------------------------- mapped folders

TKVTreeNode *TKVTreeView::MapFolderAt(int i) const
{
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
    int count = m_mapCount;
    try {
        if (registry.ValueExists("Maps"))
            count = registry.ReadInteger("Maps");
    } catch (const ERegistryException &) {
    }
    count = std::clamp(count, 0, kMaxMaps);
    m_mapCount = 0;
    for (int i = 0; i < count; ++i) {
        const std::string nameKey = "MapName" + std::to_string(i), pathKey = "MapPath" + std::to_string(i);
        if (!registry.ValueExists(nameKey) || !registry.ValueExists(pathKey))
            break; // the list ends at its first gap
        QString name, path;
        try {
            name = QString::fromStdString(registry.ReadString(nameKey));
            path = DelSlash(QString::fromStdString(registry.ReadString(pathKey)));
        } catch (const ERegistryException &) {
            break;
        }
        if (!IsFolder(path) || LogicalDriveRoots().contains(AddSlash(path)) || path.isEmpty())
            continue;
        TKVTreeNode *node = NewNode(m_rootNode, name, 0);
        node->ImageIndex = node->SelectedIndex = m_mapIconIndex;
        node->Data.Path = path;
        node->Data.IsMapped = node->Data.IsDir = node->Data.IsMapFolder = true;
        node->SetHasChildren(HasSubs(path));
        ++m_mapCount;
    }
    registry.CloseKey();
}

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

TKVTreeNode *TKVTreeView::GetNodeAtPath(const QString &path) const
{
    if (!m_rootNode || path.isEmpty())
        return nullptr;
    // The drive whose root the path lies below; then the path's components.
    TKVTreeNode *current = nullptr;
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
    if (!PathIsSameOrBelow(path, target))
        return GetNodeAtPath(path) && GetNodeAtPath(path)->Data.IsDir ? GetNodeAtPath(path) : m_rootNode;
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
        list.removeAt(at);
        n->SetHasChildren(true);
        if (n->isExpanded() && n->childCount() == 0)
            n->setExpanded(false); // an open node emptied by the refresh: open it again to read it
        n->setExpanded(true);
    }
}

void TKVTreeView::RefreshFromNode(TKVTreeNode *node)
{
    if (!node)
        return;
    m_selParent = nullptr;
    ClearCutMarks();
    m_cutParent = nullptr;
    setUpdatesEnabled(false);
    m_selectedPaths.clear();
    m_expandedPaths.clear();
    m_expandedMapPaths.clear();
    SaveExpansionState(node);
    if (node == m_rootNode) {
        ReLoad();
        node = m_rootNode;
        m_expandedPaths.removeAll(QString()); // the root itself
        if (node)
            node->setExpanded(true);
    } else {
        DeleteNodesBelow(node);
    }
    RestoreExpansionState(node);
    if (node && !node->isExpanded() && node != m_rootNode)
        node->SetHasChildren(HasSubs(node->Data.Path));
    setUpdatesEnabled(true);
}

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
    RefreshFromNode(GetNodeAtPath(path));
    for (int i = 0; i < m_mapCount; ++i) {
        TKVTreeNode *map = MapFolderAt(i);
        if (PathIsSameOrBelow(map->Data.Path, path))
            RefreshFromNode(map);
        else if (PathIsSameOrBelow(path, map->Data.Path))
            RefreshFromNode(GetNodeAtMappedPath(path, map->Text()));
    }
}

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
        while (!target.isEmpty()) {
            TKVTreeNode *next = nullptr;
            for (int i = 0; i < current->childCount() && !next; ++i) {
                TKVTreeNode *c = current->Child(i);
                if (c->Data.IsDir && AddSlash(c->Data.Path) == AddSlash(target))
                    next = c;
            }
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

void TKVTreeView::Repath(TKVTreeNode *node, const QString &newPath)
{
    if (!node)
        return;
    const QString old = node->Data.Path;
    node->Data.Path = newPath;
    RefreshFromNode(node);
    if (node->Data.IsMapped) {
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

// ---------------------------------------------------------------- selection

void TKVTreeView::SetFocused(TKVTreeNode *node)
{
    if (node)
        setCurrentItem(node);
    else
        setCurrentItem(nullptr);
}

void TKVTreeView::OnCurrentChanged(QTreeWidgetItem *current)
{
    if (m_populating || !current)
        return;
    m_focusSelected = true;
    SelectNode(static_cast<TKVTreeNode *>(current), true, false);
}

bool TKVTreeView::CountsAsSelected(TKVTreeNode *node) const
{
    return node && ((node == Focused() && m_focusSelected) || (node->States & TVIS_SELECTED) || node->Data.IsSelected);
}

void TKVTreeView::RedrawNode(TKVTreeNode *node)
{
    if (node)
        viewport()->update(visualItemRect(node));
}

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
    if (TKVTreeNode *f = Focused(); f && !m_selectedPaths.contains(f->Data.Path))
        m_selectedPaths << f->Data.Path;
    return m_selectedPaths;
}

void TKVTreeView::ClearSelected()
{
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
    m_selParent = nullptr;
}

// ---------------------------------------------------------------- mouse and keyboard

void TKVTreeView::mousePressEvent(QMouseEvent *event)
{
    if (state() == QAbstractItemView::EditingState) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    TKVTreeNode *node = NodeAt(p);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    m_pressOnSelected = false;
    if (event->button() == Qt::RightButton) {
        if (!m_rightClickSelect)
            return;
        setFocus();
        m_hitNode = node;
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
    if (p.x() < rect.left() && p.x() >= rect.left() - indentation()) {
        m_hitNode = node;
        const int level = node->Level();
        for (TKVTreeNode *n = NextInTree(node); n && n->Level() > level; n = NextInTree(n))
            SelectNode(n, false, true);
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
        SelectNode(Focused(), true, true);
        m_selParent = node->Parent();
        m_anchorNode = node;
        SetFocused(node);
        m_multiDrag = SelectedPaths().size() > 1;
        return;
    }
    if (ctrl || (shift && !sameParent)) {
        SelectAll(false);
        m_multiDrag = false;
        m_selParent = node->Parent();
        m_anchorNode = node;
        SetFocused(node);
        return;
    }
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
    if (node != m_hoverNode) {
        m_hoverNode = node;
        if (OnMouseOver)
            OnMouseOver(this, node);
    }
    if (m_pressOnSelected && (event->buttons() & Qt::LeftButton) &&
        (p - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressOnSelected = false;
        StartDrag();
    }
}

void TKVTreeView::mouseReleaseEvent(QMouseEvent *event)
{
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

bool TKVTreeView::StartDrag()
{
    TKVTreeNode *f = Focused();
    if (!f || f == m_rootNode || f->Data.IsDrive || !m_selParent || m_selParent == m_rootNode || m_dragMime)
        return false; // the root, drives and mapped folders stay where they are
    m_dragStarted = true;
    m_dragHoverNode = nullptr;
    m_dragPos = QPoint(-1, -1);
    QPointer<QDrag> drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setData(kDragMime, SelPaths().join('\n').toUtf8());
    drag->setMimeData(mime);
    m_dragMime = mime;
    m_scrollTimer.start();
    QPointer<TKVTreeView> self(this);
    if (DragRunner)
        DragRunner(*drag);
    else
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (drag)
        drag->deleteLater();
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

bool TKVTreeView::CanDropOn(TKVTreeNode *target) const
{
    if (!m_selParent || !target || m_selParent == m_rootNode || !target->Data.IsDir)
        return false;
    if (target == m_selParent || (target == m_rootNode && m_multiDrag))
        return false;
    for (int i = 0; i < m_selParent->childCount(); ++i) {
        TKVTreeNode *c = m_selParent->Child(i);
        if (!CountsAsSelected(c))
            continue;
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
    if (OwnDrag(event) && event->mimeData()->hasFormat(kDragMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKVTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_selParent) {
        for (int i = 0; i < m_selParent->childCount(); ++i)
            if (m_selParent->Child(i)->Data.IsSelected)
                m_selParent->Child(i)->States |= TVIS_DROPHILITED;
    }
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
    TKVTreeNode *target = NodeAt(event->position().toPoint());
    if (!OwnDrag(event) || !CanDropOn(target)) {
        event->ignore();
        return;
    }
    DropOn(target, event->modifiers() & Qt::ControlModifier);
    event->setDropAction(Qt::IgnoreAction); // the files moved already: nothing for the source to remove
    event->accept();
}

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
    const QPoint p = m_dragPos.x() >= 0 ? m_dragPos : viewport()->mapFromGlobal(QCursor::pos());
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
    if (scrolled)
        return;
    TKVTreeNode *n = NodeAt(p);
    if (!n)
        return;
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

// ---------------------------------------------------------------- file operations

void TKVTreeView::Error(int code)
{
    QApplication::beep();
    if (OnError)
        OnError(this, code);
}

namespace {

// The drive root a path lies on: the longest drive root it begins with.
QString DriveOf(const QString &path)
{
    QString drive;
    for (const QString &root : LogicalDriveRoots()) {
        const QString r = TKVTreeView::AddSlash(root);
        if (TKVTreeView::AddSlash(path).startsWith(r) && r.size() > drive.size())
            drive = r;
    }
    return drive;
}

} // namespace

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

bool TKVTreeView::CutSelect()
{
    const QStringList paths = SelPaths();
    if (paths.isEmpty())
        return false;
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

bool TKVTreeView::CopySelect()
{
    const QStringList paths = SelPaths();
    if (paths.isEmpty())
        return false;
    m_clipPaths = paths;
    m_cutMode = false;
    return true;
}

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
    const QString dest = target->Data.Path;
    TKVTreeNode *map = FindMappedNode(target);
    const QString mapName = map ? map->Text() : QString();
    const bool done = DoSHFileOp(m_cutMode ? 1 : 2, dest, m_clipPaths);
    Refresh();
    if (TKVTreeNode *again = map ? GetNodeAtMappedPath(dest, mapName) : GetNodeAtPath(dest))
        FocusGroup(again);
    if (!done) {
        // Not pasted (failed, or cancelled by the user): the clipboard stays for another try.
        if (!m_opCancelled)
            Error(6);
        return false;
    }
    m_clipPaths.clear();
    return true;
}

bool TKVTreeView::DeleteSelected()
{
    if (!m_selParent) {
        QApplication::beep();
        return false;
    }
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
        --m_mapCount;
        SaveMaps();
    }
    if (!m_selParent)
        m_selParent = selParent == m_rootNode ? m_rootNode : nullptr;
    if (!m_selParent)
        return true;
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

bool TKVTreeView::CanEdit(TKVTreeNode *node) const
{
    if (!node || node == m_rootNode || (node->Data.IsDrive && node->Level() == 1 && !node->Data.IsMapFolder))
        return false;
    return !m_readOnly;
}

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

QString TKVTreeView::InvalidNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("A name cannot be empty.");
    if (name == "." || name == "..")
        return QStringLiteral("\"%1\" cannot be used as a name.").arg(name);
    if (StrContains(InvalidNameChars, name))
        return QStringLiteral("A name cannot contain any of %1").arg(InvalidNameChars);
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
    const QString reason = InvalidNameReason(name);
    if (!reason.isEmpty()) {
        m_lastError = reason;
        Error(5);
        name = node->Text();
    }
    if (node->Data.IsMapFolder) {
        bool taken = false;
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
        QString edited = name;
        OnEdited(this, node, edited);
        if (edited != name)
            node->setText(0, edited);
    }
}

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
    for (int i = 1; i <= 10 && created.isEmpty(); ++i) {
        const QString candidate = AddSlash(parentPath) + name + (i == 1 ? QString() : QStringLiteral(" (%1)").arg(i));
        std::error_code ec;
        if (!fs::exists(Native(candidate), ec))
            created = candidate;
    }
    if (created.isEmpty())
        return false;
    std::error_code ec;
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
    for (int i = 0; i < m_mapCount; ++i) {
        TKVTreeNode *other = MapFolderAt(i);
        if (other == node || other == map)
            continue;
        if (PathIsSameOrBelow(other->Data.Path, parentPath) || PathIsSameOrBelow(parentPath, other->Data.Path))
            RefreshFromNode(other);
    }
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
    for (TKVTreeNode *node : nodes) {
        const QString path = DelSlash(node->Data.Path);
        const QString name = LastComponent(path);
        const bool hidden = name.startsWith('.');
        if (hidden == hide)
            continue;
        const QString newName = hide ? QStringLiteral(".") + name : name.mid(1);
        if (newName.isEmpty() || !InvalidNameReason(newName).isEmpty() ||
            !DoSHFileOp(4, FolderPart(path) + newName, {path})) {
            all = false;
            continue;
        }
        node->setText(0, newName);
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
    if (!all)
        Error(6);
    viewport()->update();
    return all;
}

QString TKVTreeView::BrowseForFolder(const QString &title)
{
    const std::optional<QString> folder = ::BrowseForFolder(this, title, QString());
    return folder ? *folder : QString();
}

bool TKVTreeView::StrContains(const QString &chars, const QString &text)
{
    for (const QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}
