#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include "platform/registry/Registry.h"

// The file tree view: the computer's drives with their folders and files,
// loaded when a folder is first opened, the user's mapped folders (named
// shortcuts kept in the registry) above the drives, a multi-selection inside
// one folder, drag and drop, and the file operations on the selection.
// Paths use '/'; a drive is a folder root such as "/" (ending in '/').

// The scanned entry behind a folder or file node (all zero where no scan made it).
struct TFindData {
    bool Directory = false;
    bool Hidden = false;
    bool ReadOnly = false;
    int64_t LastWriteMs = 0;
    int64_t Size = 0;
    QString Name;
};

struct NodeData {
    QString Path;
    QString Title;
    QString Type;
    QString Details;
    bool IsDir = false;
    bool IsDrive = false;
    bool IsMapped = false;
    bool IsSelected = false;
    // The node is a mapped folder itself (not a folder below one).
    bool IsMapFolder = false;
    TFindData FindData;
};

class TKVTreeView;
class QDrag;
class QDropEvent;
class QMimeData;

class TKVTreeNode : public QTreeWidgetItem {
public:
    NodeData Data;
    unsigned States = 0; // TVIS_* bits of the node
    int ImageIndex = -1;
    int SelectedIndex = -1;

    void setData(int column, int role, const QVariant &value) override;
    QVariant data(int column, int role) const override;
    TKVTreeNode *Parent() const { return static_cast<TKVTreeNode *>(parent()); }
    TKVTreeNode *Child(int i) const { return static_cast<TKVTreeNode *>(child(i)); }
    QString Text() const { return text(0); }
    int Level() const;
    bool HasChildren() const;
    void SetHasChildren(bool has);

private:
    friend class TKVTreeView;
    TKVTreeView *Tree() const;
};

constexpr unsigned TVIS_SELECTED = 2;
constexpr unsigned TVIS_CUT = 4;
constexpr unsigned TVIS_DROPHILITED = 8;

class TKVTreeView : public QTreeWidget {
public:
    enum TSort { srtName, srtTitle, srtDate, srtType };
    // Most mapped folders kept in (and read from) the registry.
    static constexpr int kMaxMaps = 64;

    explicit TKVTreeView(QWidget *parent = nullptr);
    ~TKVTreeView() override;

    // Published
    TSort SortMethod() const { return m_sortMethod; }
    void SetSortMethod(TSort value);
    bool ShowHidden() const { return m_showHidden; }
    void SetShowHidden(bool value);
    bool ShowFiles() const { return m_showFiles; }
    void SetShowFiles(bool value);
    bool RestrictLevel() const { return m_restrictLevel; }
    void SetRestrictLevel(bool value) { m_restrictLevel = value; }
    QString RegistryKey() const { return m_registryKey; }
    void SetRegistryKey(const QString &key) { m_registryKey = key; }
    QStringList SelectedPaths();
    bool DisplayDetails() const { return m_displayDetails; }
    void SetDisplayDetails(bool value);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    bool RightClickSelect() const { return m_rightClickSelect; }
    void SetRightClickSelect(bool value) { m_rightClickSelect = value; }

    std::function<void(TKVTreeView *, const QString &fileName, bool &allowFile)> OnValidateFile;
    // After a refused action, with a beep: 1 paste without one target folder,
    // 2 map without one selected folder, 3 a mapped folder of that name exists,
    // 4 rename without one selected node, 5 a name that cannot be used,
    // 6 a file operation that failed (nothing is reported done), 7 no room for
    // another mapped folder. LastError() says why for 5, 6 and 7.
    std::function<void(TKVTreeView *, int errorCode)> OnError;
    std::function<void(TKVTreeView *, TKVTreeNode *node)> OnMouseOver;
    // Before a hint shows over a node: its text may be changed, or the hint refused.
    std::function<void(TKVTreeNode *, QString &hint, bool &canShow)> OnNodeHint;
    std::function<void(TKVTreeNode *, QString &details, bool &canDisplay)> OnCanDisplayDetails;
    std::function<void(TKVTreeView *, TKVTreeNode *node, QString &text)> OnEdited;
    // The control's own expansion; a form that replaces it stops population.
    std::function<void(TKVTreeView *, TKVTreeNode *node, bool &allowExpansion)> OnExpanding;
    // Whether the user drags from the cursor's screen position (the system's
    // drag check: it returns once the pointer leaves the drag distance with the
    // left button held, true, or the button is released, false). A host or a
    // test may replace it.
    std::function<bool(const QPoint &globalPos)> DragDetector;
    // Runs a drag the control begins (by default QDrag::exec, which blocks
    // until the drop or cancel). A test may replace it to send the drag's
    // events itself.
    std::function<Qt::DropAction(QDrag &)> DragRunner;
    // What the last refused file operation or name said (empty after a successful file operation).
    QString LastError() const { return m_lastError; }

    // Loading
    void Loaded();
    void ReLoad();
    void LoadRoot();
    void LoadDrives();
    void Expanding(TKVTreeNode *node, bool &allowExpansion);
    void AddSubs(const QString &path, TKVTreeNode *node);
    bool HasSubs(const QString &path) const;
    bool ValidRunFile(const QString &path);
    static QString AddSlash(const QString &s);
    static QString DelSlash(const QString &s);
    static QString GetPathFromNode(TKVTreeNode *node);
    bool IsNodeRoot(TKVTreeNode *node) const { return node && node == m_rootNode; }
    static bool IsNodeDrive(TKVTreeNode *node) { return node && node->Data.IsDrive; }
    static bool IsNodeDirectory(TKVTreeNode *node) { return node && node->Data.IsDir; }
    static bool IsNodeMapped(TKVTreeNode *node) { return node && node->Data.IsMapped; }
    static bool IsMapFolder(TKVTreeNode *node) { return node && node->Data.IsMapFolder; }
    void SetState(TKVTreeNode *node, unsigned bits);
    void ResetState(TKVTreeNode *node, unsigned bits);
    void DeleteNodesBelow(TKVTreeNode *node);
    int CompareNodes(TKVTreeNode *a, TKVTreeNode *b) const;
    TKVTreeNode *RootNode() const { return m_rootNode; }
    int MapCount() const { return m_mapCount; }
    int MapIconIndex() const { return m_mapIconIndex; }

    // Mapped folders, lookup and refresh
    void SaveMaps();
    void RestoreMaps();
    bool MapNode(TKVTreeNode *node);
    bool MapSelected();
    // 0 added, 2 not a usable folder, 3 the name is taken, 4 no room for another.
    int MapPath(const QString &path, const QString &name);
    TKVTreeNode *FindMappedNode(TKVTreeNode *node) const;
    QString MakePath(TKVTreeNode *node) const;
    TKVTreeNode *GetNodeAtPath(const QString &path) const;
    TKVTreeNode *GetNodeAtMappedPath(const QString &path, const QString &mapName) const;
    QString SetExpansionState(const QString &path, bool &isMapped, const QString &mapName);
    void Refresh();
    void RefreshFromNode(TKVTreeNode *node);
    void RefreshFromPath(const QString &path);
    void Repath(TKVTreeNode *node, const QString &newPath);
    TKVTreeNode *MapFolderAt(int i) const; // the root's child i, below the first FMapCount a mapped folder

    // Selection
    TKVTreeNode *Focused() const { return static_cast<TKVTreeNode *>(currentItem()); }
    void SetFocused(TKVTreeNode *node);
    bool CountsAsSelected(TKVTreeNode *node) const;
    bool IsNodeSelected(TKVTreeNode *node) const { return node && node->Data.IsSelected; }
    void RedrawNode(TKVTreeNode *node);
    void SelectNode(TKVTreeNode *node, bool select, bool redraw);
    void SelectNodes(TKVTreeNode *from, TKVTreeNode *to, bool siblingsOnly, bool select);
    void SelectAll(bool select);
    void SelectAllExcept(TKVTreeNode *from, TKVTreeNode *to, bool select);
    TKVTreeNode *GetSelectedNode() const;
    QStringList SelPaths() const;
    void ClearSelected();
    TKVTreeNode *SelParent() const { return m_selParent; }
    TKVTreeNode *AnchorNode() const { return m_anchorNode; }
    bool MultiDragCursor() const { return m_multiDrag; }
    // Begins a drag of the selection at once when the user drags from the
    // cursor's position; false without a selection group or when no drag begins.
    bool DetectDrag();
    bool IsDragging() const { return m_dragMime != nullptr; }
    // One tick of the drag timer (every 300 ms while a drag runs): scrolls near
    // the edges, expands a folder the drag rests on for two ticks.
    void ScrollTimerTimer();
    TKVTreeNode *DragHoverNode() const { return m_dragHoverNode; }
    // Whether the selection may be dropped on target (the drag-over rule).
    bool CanDropOn(TKVTreeNode *target) const;
    void DropOn(TKVTreeNode *target, bool copy);
    TKVTreeNode *NodeAt(const QPoint &p) const { return static_cast<TKVTreeNode *>(itemAt(p)); }
    static TKVTreeNode *NextInTree(TKVTreeNode *node);

    // File operations
    bool CutSelect();
    bool CopySelect();
    bool PasteSelect();
    // The shell's operation with its confirmation and error boxes; true only when done.
    bool DoSHFileOp(unsigned operation, const QString &to, const QStringList &from);
    bool DeleteSelected();
    bool CanEdit(TKVTreeNode *node) const;
    bool EditSelected();
    // The end of a label edit on node with the typed text ("" when cancelled).
    void Edit(TKVTreeNode *node, const QString &text);
    bool AddNewDirectory(TKVTreeNode *node, QString name);
    bool GetSelectedHidden() const;
    bool SetSelectedHidden(bool hide);
    QString BrowseForFolder(const QString &title);
    static bool StrContains(const QString &chars, const QString &text);
    // Why a new name is refused ("" when it is fine).
    static QString InvalidNameReason(const QString &name);
    void OpenPath(const QString &) {}
    QStringList ClipPaths() const { return m_clipPaths; }
    bool CutMode() const { return m_cutMode; }

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TKVTreeNode;
    TKVTreeNode *NewNode(TKVTreeNode *parent, const QString &text, int index = -1);
    void NodeGoing(TKVTreeNode *node);
    void DeleteNode(TKVTreeNode *node);
    void SaveExpansionState(TKVTreeNode *node);
    void RestoreExpansionState(TKVTreeNode *node);
    void SortChildren(TKVTreeNode *node);
    void Error(int code);
    void FocusGroup(TKVTreeNode *node);
    bool StartDrag();
    // Whether a drag event carries this control's own drag.
    bool OwnDrag(const QDropEvent *event) const;
    void OnItemExpanded(QTreeWidgetItem *item);
    void OnItemCollapsed(QTreeWidgetItem *item);
    void OnCurrentChanged(QTreeWidgetItem *current);
    void ClearCutMarks();

    TSort m_sortMethod = srtName;
    bool m_showHidden = false;
    bool m_showFiles = true;
    bool m_restrictLevel = true;
    bool m_displayDetails = false;
    bool m_readOnly = false;
    bool m_rightClickSelect = true;
    QString m_registryKey;
    QStringList m_selectedPaths;
    TKVTreeNode *m_rootNode = nullptr;
    TKVTreeNode *m_hitNode = nullptr;
    TKVTreeNode *m_selParent = nullptr;
    TKVTreeNode *m_anchorNode = nullptr;
    TKVTreeNode *m_cutParent = nullptr;
    TKVTreeNode *m_hoverNode = nullptr;
    TKVTreeNode *m_dragHoverNode = nullptr;
    QTimer m_scrollTimer;
    int m_mapIconIndex = 0;
    int m_mapCount = 0;
    int m_storedMapCount = 0;
    QStringList m_expandedPaths;
    QStringList m_expandedMapPaths;
    QStringList m_clipPaths;
    bool m_cutMode = false;
    bool m_dragStarted = false;
    bool m_multiDrag = false;
    bool m_editing = false;
    bool m_focusSelected = true; // the focused node counts as selected
    bool m_populating = false;
    bool m_pressOnSelected = false;
    QPoint m_pressPos;
    const QMimeData *m_dragMime = nullptr; // the running drag's data
    QPoint m_dragPos{-1, -1};               // where the running drag was last seen (viewport)
    QString m_lastError;
    bool m_opCancelled = false; // the user declined the last file operation
};
