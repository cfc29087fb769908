/*
 * Opens a path through the installed hook, or through the desktop's URL service while the hook is
 * empty; SetShellOpenHook swaps the hook.
 */
#include "platform/shell/ShellOpen.h"

#include <utility>

#include <QDesktopServices>
#include <QUrl>

namespace {

ShellOpenHook &Hook()
{
    static ShellOpenHook hook;
    return hook;
}

} // namespace

bool ShellOpen(const QString &path)
{
    if (Hook())
        return Hook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

ShellOpenHook SetShellOpenHook(ShellOpenHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}
