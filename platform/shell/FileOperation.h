#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QIcon>
#include <QString>
#include <QStringList>

// The shell's file operations, drives and file icons, over std::filesystem
// and Qt. Paths use '/'; a drive is a folder root such as "/" (ending in '/').

enum class TFileOp : unsigned { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };

// True when path equals folder or lies below it (whole components, exact case).
bool PathIsSameOrBelow(const QString &path, const QString &folder);
// The same once both are resolved through symbolic links, so that a link to a
// folder below `folder` counts as below it. False when either is empty.
bool PathResolvesSameOrBelow(const QString &path, const QString &folder);

// Moves or copies every source into the folder `to`, deletes every source
// (into the desktop's trash) or renames the one source to the full path `to`.
// Refuses, before touching anything, a drive root as a source, a folder moved
// or copied into itself or a folder below it (also through a symbolic link), a
// missing source, and a name already taken at the target. Symbolic links are
// copied as links. True only when every entry was done; error (when given)
// says what failed. A copy (also a move to another file system, which copies
// and then removes the source) tells progress how many bytes of how many are
// done, at every folder and every few megabytes; progress answering false
// cancels it. An entry not copied whole, cancelled or failed, is taken away
// again at the target; the sources stay.
using FileProgress = std::function<bool(int64_t doneBytes, int64_t totalBytes, const QString &name)>;
bool ShellFileOperation(TFileOp op, const QStringList &from, const QString &to, QString *error = nullptr,
                        const FileProgress &progress = {});

// The same operation as the user meets the shell's: a delete first asks
// whether the entries go to the trash ("Confirm File Delete"), and a failure is
// shown in an error box that says what went wrong. Cancelled when the user
// declined; nothing was then done. A copy of at least kProgressFromBytes
// shows a progress window with a Cancel button; a cancelled copy is Cancelled
// (the entries copied whole before it stay). Boxes go through the platform
// message box (tests answer them by its hook). User-interface thread.
enum class TFileOpResult { Done, Failed, Cancelled };
constexpr int64_t kProgressFromBytes = int64_t(16) << 20;
TFileOpResult SHFileOperation(TFileOp op, const QStringList &from, const QString &to, QString *error = nullptr);

// Tests follow a copy's progress through a hook instead of the progress
// window, for copies of any size; the hook answers false to cancel. An empty
// hook restores the window. Returns the previous hook.
using FileProgressHook = FileProgress;
FileProgressHook SetFileProgressHook(FileProgressHook hook);

// Tests take deleted entries through a hook instead of the desktop's trash;
// the hook gets the path and answers whether it is gone. An empty hook
// restores the trash. Returns the previous hook.
using TrashHook = std::function<bool(const QString &path)>;
TrashHook SetTrashHook(TrashHook hook);

// The drive roots, in order; "/" unless a test replaced them.
QStringList LogicalDriveRoots();
using DriveRootsHook = std::function<QStringList()>;
DriveRootsHook SetLogicalDriveRootsHook(DriveRootsHook hook);

// The display name of a drive root ("" when it has none).
QString DriveDisplayName(const QString &root);

// The shared list of file icons: an index for a path's icon (a folder's or a
// file's by its kind); the icon at an index (null for an unknown index).
int SystemIconIndex(const QString &path, bool isFolder);
int SystemFolderIconIndex(); // the icon of the computer's drives folder
int SystemLinkFolderIconIndex(); // a folder with the shortcut mark
int SystemDriveIconIndex();      // a drive
QIcon SystemIconAt(int index);
// An icon file (such as an ".ico") read as an image of its own, not as the
// icon of its file kind; -1 when it cannot be read.
int IconFileIndex(const QString &iconFile);
