#include "platform/shell/FileOperation.h"

#include <filesystem>
#include <map>
#include <system_error>

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QApplication>
#include <QStorageInfo>
#include <QStyle>

#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace {

fs::path Native(const QString &path) { return fs::path(path.toStdString()); }

QString Trimmed(QString path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QString NamePart(const QString &path)
{
    const QString p = Trimmed(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

DriveRootsHook &RootsHook()
{
    static DriveRootsHook hook;
    return hook;
}

TrashHook &Trash()
{
    static TrashHook hook;
    return hook;
}

struct IconList {
    std::vector<QIcon> icons;
    std::map<QString, int> byKey;
    int Add(const QString &key, const QIcon &icon)
    {
        const auto it = byKey.find(key);
        if (it != byKey.end())
            return it->second;
        icons.push_back(icon);
        byKey[key] = int(icons.size()) - 1;
        return int(icons.size()) - 1;
    }
};

IconList &Icons()
{
    static IconList list;
    return list;
}

QFileIconProvider &Provider()
{
    static QFileIconProvider provider;
    return provider;
}

} // namespace

bool PathIsSameOrBelow(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    QString p = Trimmed(path), f = Trimmed(folder);
    if (p == f)
        return true;
    if (!f.endsWith('/'))
        f += '/';
    return p.startsWith(f);
}

bool PathResolvesSameOrBelow(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(Native(path), ec);
    if (ec)
        return PathIsSameOrBelow(path, folder);
    const fs::path f = fs::weakly_canonical(Native(folder), ec);
    if (ec)
        return PathIsSameOrBelow(path, folder);
    return PathIsSameOrBelow(QString::fromStdString(p.string()), QString::fromStdString(f.string()));
}

namespace {

bool IsDriveRoot(const QString &path)
{
    const QString p = Trimmed(path);
    if (p == QStringLiteral("/"))
        return true;
    for (const QString &root : LogicalDriveRoots()) {
        if (Trimmed(root) == p)
            return true;
    }
    return false;
}

// Every source exists and none is a drive.
bool CheckSources(const QStringList &from, QString *error)
{
    if (from.isEmpty())
        return Fail(error, QStringLiteral("Nothing to do."));
    std::error_code ec;
    for (const QString &source : from) {
        if (source.isEmpty() || !fs::exists(fs::symlink_status(Native(source), ec)))
            return Fail(error, QStringLiteral("\"%1\" does not exist.").arg(source));
        if (IsDriveRoot(source))
            return Fail(error, QStringLiteral("\"%1\" is a drive: it cannot be moved, copied, renamed or deleted.").arg(source));
    }
    return true;
}

} // namespace

bool ShellFileOperation(TFileOp op, const QStringList &from, const QString &to, QString *error)
{
    if (!CheckSources(from, error))
        return false;
    std::error_code ec;
    if (op == TFileOp::FO_DELETE) {
        for (const QString &source : from) {
            const bool gone = Trash() ? Trash()(source) : QFile::moveToTrash(source);
            if (!gone)
                return Fail(error, QStringLiteral("\"%1\" could not be deleted.").arg(source));
        }
        return true;
    }
    if (op == TFileOp::FO_RENAME) {
        if (from.size() != 1 || to.isEmpty())
            return Fail(error, QStringLiteral("Nothing to rename."));
        if (fs::exists(fs::symlink_status(Native(to), ec)))
            return Fail(error, QStringLiteral("\"%1\" already exists.").arg(to));
        fs::rename(Native(from.front()), Native(to), ec);
        return ec ? Fail(error, QString::fromStdString(ec.message())) : true;
    }
    // Links are copied as links: a link to a folder above the source would
    // otherwise be followed without end.
    constexpr fs::copy_options kCopyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    // Move or copy into the folder `to`: check all before doing any.
    if (!fs::is_directory(Native(to), ec))
        return Fail(error, QStringLiteral("\"%1\" is not a folder.").arg(to));
    for (const QString &source : from) {
        // A link is moved or copied as a link, so only a real folder is checked
        // through the links on the way to the target.
        const bool folder = fs::is_directory(Native(source), ec);
        const bool realFolder = fs::is_directory(fs::symlink_status(Native(source), ec));
        if ((folder && PathIsSameOrBelow(to, source)) || (realFolder && PathResolvesSameOrBelow(to, source)))
            return Fail(error, QStringLiteral("\"%1\" cannot go into itself.").arg(source));
        const QString target = Trimmed(to) + '/' + NamePart(source);
        if (fs::exists(fs::symlink_status(Native(target), ec)))
            return Fail(error, QStringLiteral("\"%1\" already exists.").arg(target));
    }
    for (const QString &source : from) {
        const fs::path target = Native(Trimmed(to) + '/' + NamePart(source));
        if (op == TFileOp::FO_MOVE) {
            fs::rename(Native(source), target, ec);
            if (ec == std::errc::cross_device_link) {
                ec.clear();
                fs::copy(Native(source), target, kCopyOptions, ec);
                if (!ec)
                    fs::remove_all(Native(source), ec);
            }
        } else {
            fs::copy(Native(source), target, kCopyOptions, ec);
        }
        if (ec)
            return Fail(error, QStringLiteral("\"%1\": %2").arg(source, QString::fromStdString(ec.message())));
    }
    return true;
}

TFileOpResult SHFileOperation(TFileOp op, const QStringList &from, const QString &to, QString *error)
{
    QString why;
    // What cannot be deleted at all is said at once, before the question.
    if (op == TFileOp::FO_DELETE && CheckSources(from, &why)) {
        const QString question =
            from.size() == 1
                ? QStringLiteral("Are you sure you want to move \"%1\" to the trash?").arg(NamePart(from.front()))
                : QStringLiteral("Are you sure you want to move these %1 items to the trash?").arg(from.size());
        const char *caption = from.size() == 1 ? "Confirm File Delete" : "Confirm Multiple File Delete";
        if (MessageBox(nullptr, ToCp1252(question), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            if (error)
                error->clear();
            return TFileOpResult::Cancelled;
        }
    }
    if (why.isEmpty() && ShellFileOperation(op, from, to, &why)) {
        if (error)
            error->clear();
        return TFileOpResult::Done;
    }
    const char *caption = "Error Renaming File or Folder";
    switch (op) {
    case TFileOp::FO_MOVE: caption = "Error Moving File or Folder"; break;
    case TFileOp::FO_COPY: caption = "Error Copying File or Folder"; break;
    case TFileOp::FO_DELETE: caption = "Error Deleting File or Folder"; break;
    case TFileOp::FO_RENAME: break;
    }
    MessageBox(nullptr, ToCp1252(why), caption, MB_OK | MB_ICONERROR);
    if (error)
        *error = why;
    return TFileOpResult::Failed;
}

TrashHook SetTrashHook(TrashHook hook)
{
    TrashHook previous = std::move(Trash());
    Trash() = std::move(hook);
    return previous;
}

QStringList LogicalDriveRoots()
{
    if (RootsHook())
        return RootsHook()();
    return {QStringLiteral("/")};
}

DriveRootsHook SetLogicalDriveRootsHook(DriveRootsHook hook)
{
    DriveRootsHook previous = std::move(RootsHook());
    RootsHook() = std::move(hook);
    return previous;
}

QString DriveDisplayName(const QString &root)
{
    const QStorageInfo info(root);
    return info.isValid() ? info.displayName() : QString();
}

int SystemIconIndex(const QString &path, bool isFolder)
{
    if (isFolder)
        return Icons().Add(QStringLiteral("<folder>"), Provider().icon(QAbstractFileIconProvider::Folder));
    const QString suffix = QFileInfo(path).suffix().toLower();
    return Icons().Add(QStringLiteral("*.") + suffix, Provider().icon(QFileInfo(path)));
}

int SystemFolderIconIndex()
{
    return Icons().Add(QStringLiteral("<computer>"), Provider().icon(QAbstractFileIconProvider::Computer));
}

int SystemLinkFolderIconIndex()
{
    return Icons().Add(QStringLiteral("<link-folder>"), QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon));
}

int SystemDriveIconIndex()
{
    return Icons().Add(QStringLiteral("<drive>"), Provider().icon(QAbstractFileIconProvider::Drive));
}

QIcon SystemIconAt(int index)
{
    if (index < 0 || index >= int(Icons().icons.size()))
        return {};
    return Icons().icons[size_t(index)];
}

int IconFileIndex(const QString &iconFile)
{
    const QIcon icon(iconFile);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return -1;
    return Icons().Add(QStringLiteral("<file>") + iconFile, icon);
}
