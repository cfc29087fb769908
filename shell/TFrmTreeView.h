#pragma once

#include <string>

#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include "app/TKVForm.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QTreeView;

// The item filter of the run-folder tree: folders, shortcuts, files without
// an extension and run files pass; every other file is left out.
class TRunFolderFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// The dockable tool window "Tree View": the computer's folders as a tree
// that shows only folders, shortcuts and run files, a panel "Selected File
// Info" with the name, title, date and notes of the selected run file, and
// opening of a run file by double-click. It never closes itself: a close
// request posts WM_TOOL_WINDOW_CLOSED and the main window hides it.
// User-interface thread only (the file-system model reads folders on its
// own thread and reports back here).
class TFrmTreeView : public TKVForm {
    Q_OBJECT

public:
    static constexpr char kComponentName[] = "FrmTreeView";
    // The selection settles this long before its file is read.
    static constexpr int kChangeDelayMs = 50;

    explicit TFrmTreeView(QWidget *owner = nullptr);
    ~TFrmTreeView() override;

    void OnLanguageChange();
    // Whether the tree lists an item: its extension decides (none, ".lnk"
    // or a run file's); folders are always listed.
    static bool PTShellTree1AddItem(const QString &path, bool folder);
    void PTShellTree1Change();
    void PTShellTree1DblClick();

    // The path of the tree's current item, empty for none.
    QString SelectedPath() const;
    // Selects the item of a path, unfolding the folders above it; false
    // when the tree does not list it.
    bool SetSelectedPath(const QString &path);
    // Where the tree opens: the run the file manager listed last; when that
    // names nothing the tree lists, the folder runs are saved in (stored
    // text as the settings hold it), or the nearest folder above it that
    // exists, unfolded. The tree never opens on the whole file system alone.
    void SelectStartPath(const std::string &selectedRunPath, const std::string &storedRunBaseFolder);
    // Reads the folders again (after a run was saved).
    void RefreshNodes();
    // The index in the tree of a path, invalid when it is not listed (yet).
    QModelIndex IndexOf(const QString &path) const;

    // Entering an information field tells the main window to leave its
    // single-key shortcuts alone; leaving it gives them back.
    void FileNameEnter();
    void FileNameExit();
    void TitleEnter();
    void TitleExit();
    void DateCreatedEnter();
    void DateCreatedExit();
    void NotesEnter();
    void NotesExit();

    QTreeView *PTShellTree1 = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *FileNameLabel = nullptr;
    QLabel *TitleLabel = nullptr;
    QLabel *DateCreatedLabel = nullptr;
    QLineEdit *FileName = nullptr;
    QLineEdit *Title = nullptr;
    QLineEdit *DateCreated = nullptr;
    QPlainTextEdit *Notes = nullptr;

    // The paths of the last open request (WM_OPEN_FILES).
    QStringList OpenRequest;

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildModel();
    void SetEditorFocus(bool focused);

    QFileSystemModel *m_files = nullptr;
    TRunFolderFilter *m_filter = nullptr;
    QTimer *m_changeTimer = nullptr;
    // A selection set from code is brought back into view as the folders
    // above it are read (their items push it down), until the user takes
    // over the tree.
    QString m_revealPath;
    QTimer *m_revealTimer = nullptr;
    std::string m_closeName;
};
