/*
 * Moves, copies, renames and trashes paths, and hands out indices into one shared icon list.
 * SHFileOperation puts the question, the progress window and the error box around
 * ShellFileOperation, which checks sources and target names before it changes the disk. A move is
 * tried as a rename first and falls back to CopyEntry across file systems; one CopyRun carries the
 * byte counts and the cancel through that recursion. The hooks and the icon list are
 * function-local statics without a lock, so callers have to keep to one thread.
 */
#include "platform/shell/FileOperation.h"

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPixmap>
#include <QProgressDialog>
#include <QStorageInfo>
#include <QStyle>

#include "platform/canvas/PictureFile.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace {

fs::path Native(const QString &path) { return fs::path(path.toStdString()); }

// Drops trailing slashes but stops at one character, so "/a/b//" becomes "/a/b" while the root "/"
// stays itself instead of turning empty.
QString Trimmed(QString path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Trimming first makes "/a/b/" give "b" rather than an empty name. Without a slash lastIndexOf is
// -1 and the whole text is the name; the root gives an empty one.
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

// Entries are only appended, so an index once given out keeps its icon for the life of the
// process. byKey holds the position in icons for each key.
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
    // The closing slash makes the prefix end at a whole component: "/a/bc" is not below "/a/b"
    // because it does not start with "/a/b/". The root already ends in a slash, and a second one
    // would break its match.
    if (!f.endsWith('/'))
        f += '/';
    return p.startsWith(f);
}

bool PathResolvesSameOrBelow(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so a target
    // not yet created can be compared too. If either side cannot be resolved, the plain texts are
    // compared.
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

FileProgressHook &ProgressHook()
{
    static FileProgressHook hook;
    return hook;
}

// One copy under way: the bytes of all its files and those copied so far.
struct CopyRun {
    int64_t total = 0;
    int64_t done = 0;
    const FileProgress *progress = nullptr;
    bool cancelled = false;
    // Tells the progress where the copy stands; false once it was cancelled.
    bool Step(const QString &name)
    {
        if (!cancelled && progress && *progress && !(*progress)(done, total, name))
            cancelled = true;
        return !cancelled;
    }
};

// Counts regular files only, to match what CopyFileInChunks adds to done: links and folders
// themselves give 0, and so does a path that is gone. symlink_status and the iterator's default
// options keep it from following links to folders.
int64_t BytesOf(const fs::path &path)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (fs::is_regular_file(st))
        return int64_t(fs::file_size(path, ec));
    if (!fs::is_directory(st))
        return 0;
    int64_t bytes = 0;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            bytes += int64_t(it->file_size(ec));
    }
    return bytes;
}

// Each read asks for at most 4 * 1048576 = 4194304 bytes, so a file of 10 MiB reports after 4, 8
// and 10 MiB.
constexpr qint64 kChunkBytes = qint64(4) << 20;

// A file copied a chunk at a time, so the progress moves and a cancel is seen
// inside a large file; its permissions and time follow.
bool CopyFileInChunks(const fs::path &from, const fs::path &to, CopyRun &run, std::error_code &ec)
{
    QFile in(QString::fromStdString(from.string()));
    QFile out(QString::fromStdString(to.string()));
    const QString name = QString::fromStdString(from.filename().string());
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    QByteArray chunk;
    for (;;) {
        chunk = in.read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        if (out.write(chunk) != chunk.size()) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        run.done += chunk.size();
        // A cancel returns false without setting ec; ShellFileOperation tells it from a failure by
        // run.cancelled.
        if (!run.Step(name))
            return false;
    }
    // An empty read means either the end or a read error, so the error state decides which; the
    // flush brings out write errors that are still buffered.
    if (in.error() != QFileDevice::NoError || !out.flush()) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    // Closed before the time is set, since a later write would move the modification time again.
    out.close();
    fs::permissions(to, fs::status(from, ec).permissions(), ec);
    if (!ec)
        fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return !ec;
}

// Copies one entry: a link as a link, a folder with all it holds (its
// permissions set once its entries are in), a file in chunks.
bool CopyEntry(const fs::path &from, const fs::path &to, CopyRun &run, std::error_code &ec)
{
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec)
        return false;
    if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    if (fs::is_directory(st)) {
        // create_directory answers false without an error for a folder already there; that is
        // turned into file_exists, because the caller needs a reason beside the false.
        if (!fs::create_directory(to, ec) || ec) {
            if (!ec)
                ec = std::make_error_code(std::errc::file_exists);
            return false;
        }
        if (!run.Step(QString::fromStdString(from.filename().string())))
            return false;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (!CopyEntry(it->path(), to / it->path().filename(), run, ec))
                return false;
        }
        if (ec)
            return false;
        // A source folder without write permission would refuse its own entries if its mode were
        // set at creation.
        fs::permissions(to, st.permissions(), ec);
        return !ec;
    }
    if (fs::is_regular_file(st))
        return CopyFileInChunks(from, to, run, ec);
    fs::copy(from, to, ec); // other kinds as the file system copies them
    return !ec;
}

// Every source exists and none is a drive.
bool CheckSources(const QStringList &from, QString *error)
{
    if (from.isEmpty())
        return Fail(error, QStringLiteral("Nothing to do."));
    std::error_code ec;
    for (const QString &source : from) {
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // an existing source.
        if (source.isEmpty() || !fs::exists(fs::symlink_status(Native(source), ec)))
            return Fail(error, QStringLiteral("\"%1\" does not exist.").arg(source));
        if (IsDriveRoot(source))
            return Fail(error, QStringLiteral("\"%1\" is a drive: it cannot be moved, copied, renamed or deleted.").arg(source));
    }
    return true;
}

} // namespace

bool ShellFileOperation(TFileOp op, const QStringList &from, const QString &to, QString *error,
                        const FileProgress &progress)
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
        // A rename would replace an existing file on POSIX systems without asking, so a taken name
        // is refused here. symlink_status also catches a dangling link.
        if (fs::exists(fs::symlink_status(Native(to), ec)))
            return Fail(error, QStringLiteral("\"%1\" already exists.").arg(to));
        fs::rename(Native(from.front()), Native(to), ec);
        return ec ? Fail(error, QString::fromStdString(ec.message())) : true;
    }
    // Move or copy into the folder `to`: check all before doing any.
    if (!fs::is_directory(Native(to), ec))
        return Fail(error, QStringLiteral("\"%1\" is not a folder.").arg(to));
    for (const QString &source : from) {
        // A link is moved or copied as a link, so only a real folder is checked
        // through the links on the way to the target.
        const bool folder = fs::is_directory(Native(source), ec);
        const bool realFolder = fs::is_directory(fs::symlink_status(Native(source), ec));
        // With source "/a/b" and to "/a/b/c" the text test refuses at once. A link "/x/l" to "/y"
        // may go into "/y", but not into "/x/l" itself, which the first test catches.
        if ((folder && PathIsSameOrBelow(to, source)) || (realFolder && PathResolvesSameOrBelow(to, source)))
            return Fail(error, QStringLiteral("\"%1\" cannot go into itself.").arg(source));
        const QString target = Trimmed(to) + '/' + NamePart(source);
        if (fs::exists(fs::symlink_status(Native(target), ec)))
            return Fail(error, QStringLiteral("\"%1\" already exists.").arg(target));
    }
    CopyRun run;
    run.progress = &progress;
    bool counted = false;
    for (const QString &source : from) {
        const fs::path target = Native(Trimmed(to) + '/' + NamePart(source));
        bool copy = op == TFileOp::FO_COPY;
        if (op == TFileOp::FO_MOVE) {
            // A rename moves a whole tree without copying its bytes, but works only inside one
            // file system; errors other than cross_device_link end the run at the check below.
            fs::rename(Native(source), target, ec);
            if (ec == std::errc::cross_device_link) {
                ec.clear();
                copy = true; // to another file system: copied, then the source goes
            }
        }
        if (copy) {
            // The total is taken once, at the first entry that needs copying, and over all
            // sources. Sources of a move already renamed are gone from their old paths and count
            // 0, so done can still reach total.
            if (!counted) {
                for (const QString &s : from)
                    run.total += BytesOf(Native(s));
                counted = true;
            }
            // An entry not copied whole is taken away again: what was there
            // before stays, nothing half copied is left.
            if (!CopyEntry(Native(source), target, run, ec)) {
                // A failure without a code gets io_error, or the check on ec below would take it
                // for success.
                if (!ec && !run.cancelled)
                    ec = std::make_error_code(std::errc::io_error);
                std::error_code ignored;
                fs::remove_all(target, ignored);
                if (run.cancelled)
                    return Fail(error, QStringLiteral("Cancelled."));
            } else if (op == TFileOp::FO_MOVE) {
                fs::remove_all(Native(source), ec);
            }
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
    // A long copy shows how far it is and can be cancelled; input goes only to
    // the progress window meanwhile.
    std::unique_ptr<QProgressDialog> dialog;
    bool cancelled = false;
    const FileProgress progress = [&](int64_t done, int64_t total, const QString &name) {
        if (ProgressHook()) {
            cancelled = cancelled || !ProgressHook()(done, total, name);
            return !cancelled;
        }
        if (total < kProgressFromBytes)
            return true;
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
            dialog->setWindowTitle(op == TFileOp::FO_MOVE ? QStringLiteral("Moving...") : QStringLiteral("Copying..."));
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            // Left on, these two would reset and hide the window as soon as the value reaches
            // 1000, which can come before the last entry is done.
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setRange(0, 1000);
            dialog->setMinimumWidth(360);
            dialog->show();
        }
        dialog->setLabelText(QStringLiteral("%1 \"%2\"").arg(op == TFileOp::FO_MOVE ? "Moving" : "Copying", name));
        // Large byte counts do not fit the int range of the bar, so they are scaled to
        // thousandths: 8 MiB of 32 MiB gives 250.
        dialog->setValue(int(done * 1000 / std::max<int64_t>(total, 1)));
        // The copy runs on this thread, so a click on Cancel is seen only when events are handled;
        // wasCanceled is read after that.
        QCoreApplication::processEvents();
        cancelled = cancelled || dialog->wasCanceled();
        return !cancelled;
    };
    if (why.isEmpty() && ShellFileOperation(op, from, to, &why, progress)) {
        if (error)
            error->clear();
        return TFileOpResult::Done;
    }
    dialog.reset();
    if (cancelled) {
        if (error)
            error->clear();
        return TFileOpResult::Cancelled;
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

FileProgressHook SetFileProgressHook(FileProgressHook hook)
{
    FileProgressHook previous = std::move(ProgressHook());
    ProgressHook() = std::move(hook);
    return previous;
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
    // Files share an icon by suffix: "/a/B.TXT" and "/c/d.txt" both use the key "*.txt", and the
    // first one seen supplies the icon. Names without a suffix share "*.". The angle-bracket keys
    // of the other functions cannot meet these.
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
    // Takes the -1 of IconFileIndex as well, which gives a null icon.
    if (index < 0 || index >= int(Icons().icons.size()))
        return {};
    return Icons().icons[size_t(index)];
}

int IconFileIndex(const QString &iconFile)
{
    // An icon file is decoded whole by Qt's icon reader, every image it
    // lists: its size and count are checked first. Another picture is read
    // through the checked loader.
    const std::filesystem::path file(QFile::encodeName(iconFile).toStdString());
    QIcon icon;
    QImage image;
    if (CheckIconFile(file).status == PictureStatus::Ok)
        icon = QIcon(iconFile);
    else if (LoadPictureFile(file, image, PictureKinds::AnyRaster).status == PictureStatus::Ok)
        icon = QIcon(QPixmap::fromImage(image));
    // An icon made from a file name is not null even if nothing could be read from it, so its
    // sizes are asked too.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return -1;
    // The path is part of the key, so each icon file has its own entry, and a path already listed
    // keeps the icon it was first added with.
    return Icons().Add(QStringLiteral("<file>") + iconFile, icon);
}
