#pragma once

#include <functional>

#include <QString>

// The shell's "open" verb: hands a file to the desktop's viewer for its kind.
// False when the desktop refused it.
bool ShellOpen(const QString &path);

// Tests answer the verb through a hook instead of the desktop; the hook gets
// the path. An empty hook restores the desktop. Returns the previous hook.
using ShellOpenHook = std::function<bool(const QString &path)>;
ShellOpenHook SetShellOpenHook(ShellOpenHook hook);
