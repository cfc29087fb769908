/*
 * Answers from the hook when one is set, without using the owner, and otherwise runs Qt's
 * directory dialog.
 */
#include "platform/shell/BrowseForFolder.h"

#include <QFileDialog>

namespace {

BrowseForFolderHook &Hook()
{
    static BrowseForFolderHook hook;
    return hook;
}

} // namespace

BrowseForFolderHook SetBrowseForFolderHook(BrowseForFolderHook hook)
{
    BrowseForFolderHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

std::optional<QString> BrowseForFolder(QWidget *owner, const QString &title, const QString &startFolder)
{
    if (Hook())
        return Hook()(title, startFolder);
    const QString folder = QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled dialog as an empty string, which becomes nullopt here; a hook's
    // answer is passed on unchanged.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}
