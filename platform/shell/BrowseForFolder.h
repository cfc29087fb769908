#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

// The system's folder browser, owned by a window, with a title and an edit
// box for the folder's path; answers the chosen file-system folder, or
// nothing when the user cancelled. User-interface thread.
std::optional<QString> BrowseForFolder(QWidget *owner, const QString &title, const QString &startFolder);

// Tests answer the browser through a hook instead of a dialog; the hook gets
// the title and the start folder. An empty hook restores the real browser.
// Returns the previous hook.
using BrowseForFolderHook = std::function<std::optional<QString>(const QString &title, const QString &startFolder)>;
BrowseForFolderHook SetBrowseForFolderHook(BrowseForFolderHook hook);
