#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "app/TKVForm.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The dockable tool window "File Manager": one row per run file open for
// replay, in the main window's file order (row i is open file i), with its
// name, folder and date. From it the user opens more files, closes one or
// all, picks the file whose channels the views show and looks at a file's
// run information. It holds no run data: opening and closing are requests
// to the main window, and the rows follow the main window's announcements
// (WM_OPEN_FILES_LIST, WM_OPEN_FILE_NAMES, WM_SELECT_OPEN_FILE). It never
// closes itself: a close request posts WM_TOOL_WINDOW_CLOSED and the main
// window hides it. User-interface thread only.
class TFrmFileManager : public TKVForm {
    Q_OBJECT

public:
    static constexpr char kComponentName[] = "FrmFileManager";

    explicit TFrmFileManager(QWidget *owner = nullptr);
    ~TFrmFileManager() override;

    // Adds the row of an opened file and makes it the selected-run path.
    void AddFileToList(const QString &path);

    void ListView1SelectItem(QTreeWidgetItem *item, bool selected);
    void ListView1Click();
    // Enables the entries that need a selected row.
    void FileManagerPopupPopup();
    void ViewFileInfoClick();
    void MnuOpenClick();
    void CloseFileMenuClick();
    // Also run by the main window when it reopens every file.
    void CloseAllFilesMenuClick();

    // Takes away the row and key of open file `index`, which the main window
    // closes itself (nothing is posted).
    void TakeRow(int index);

    // The full path a row stands for.
    QString RowPath(int row) const;
    int RowCount() const;

    QTreeWidget *ListView1 = nullptr;
    QMenu *FileManagerPopup = nullptr;
    QAction *ViewFileInfo = nullptr;
    QAction *MnuOpen = nullptr;
    QAction *CloseFileMenu = nullptr;
    QAction *CloseAllFilesMenu = nullptr;

    // The open dialog's filter and how it is asked: tests answer it
    // through ChooseFiles (start folder in, chosen paths out).
    static const QString kOpenFilter;
    std::function<QStringList(const QString &startFolder)> ChooseFiles;

    // The paths of the last open request (WM_OPEN_FILES), and the keys
    // "RP<n>" of the open files in row order.
    QStringList OpenRequest;
    QStringList FileKeys;

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;

private:
    // Asks the main window to close open file `index` and takes its row and
    // key away, so that rows, keys and files keep the same order.
    void CloseRow(int index);
    bool Register(const char *label);
    void PostSelection(int row);

    std::string m_closeName;
    // Set while rows are taken away: the selection changes it causes are
    // not the user's.
    bool m_removingRows = false;
};
