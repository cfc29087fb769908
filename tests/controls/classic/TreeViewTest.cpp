#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/classic/KVTreeView.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/registry/Registry.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/shell/FileOperation.h"

namespace fs = std::filesystem;

namespace {

// Makes a folder read-only for as long as it lives: by its permissions, and
// where this user's writes pass those (the superuser), by the immutable flag.
// Enforced() says whether the file system now refuses a new entry in it.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (!Refuses())
            m_immutable = SetImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            SetImmutable(false);
        fs::permissions(m_folder, fs::perms::owner_all);
    }
    bool Refuses() const
    {
        const fs::path probe = m_folder / "probe";
        const bool opened = std::ofstream(probe).is_open();
        if (opened)
            fs::remove(probe);
        return !opened;
    }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }
    fs::path m_folder;
    bool m_immutable = false;
};

// A small drive in a temporary folder:
//   A/ (a1.txt a2.txt a3.txt B/ (b.txt C/ (D/ (deep.txt))))  Z/  .hid/  f1.txt  f2.txt  x.ico
class TreeView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        drive = root + "/drive/";
        setenv("HXR_SETTINGS_DIR", (root + "/settings").toUtf8().constData(), 1);
        fs::create_directories(P("drive/A/B/C/D"));
        fs::create_directories(P("drive/Z"));
        fs::create_directories(P("drive/.hid"));
        fs::create_directories(P("trash"));
        fs::create_directories(P("settings"));
        for (const char *f : {"drive/A/a1.txt", "drive/A/a2.txt", "drive/A/a3.txt", "drive/A/B/b.txt",
                              "drive/A/B/C/D/deep.txt", "drive/f1.txt", "drive/f2.txt", "drive/x.ico"})
            std::ofstream(P(f)) << f;
        // f2 is the older file.
        fs::last_write_time(P("drive/f2.txt"), fs::last_write_time(P("drive/f1.txt")) - std::chrono::hours(1));
        previousRoots = SetLogicalDriveRootsHook([this] { return QStringList{drive}; });
        previousTrash = SetTrashHook([this](const QString &path) {
            std::error_code ec;
            fs::rename(path.toStdString(), P("trash") / fs::path(path.toStdString()).filename(), ec);
            if (!ec)
                trashed << path;
            return !ec;
        });
        previousBox = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes << QString::fromStdString(std::string(caption)) + ": " + QString::fromStdString(std::string(text));
            return boxAnswer;
        });
        tree.resize(360, 420);
        tree.SetRegistryKey(QStringLiteral("\\Software\\HXR\\Tree"));
        tree.OnError = [this](TKVTreeView *, int code) { errors.push_back(code); };
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.Loaded();
    }
    void TearDown() override
    {
        SetLogicalDriveRootsHook(previousRoots);
        SetTrashHook(previousTrash);
        SetMessageBoxHook(previousBox);
    }
    fs::path P(const std::string &rel) const { return fs::path(root.toStdString()) / rel; }
    QString D(const QString &rel) const { return drive + rel; }
    TKVTreeNode *Open(const QString &rel)
    {
        TKVTreeNode *n = tree.GetNodeAtPath(D(rel));
        if (n)
            n->setExpanded(true);
        return n;
    }
    static QStringList Texts(TKVTreeNode *n)
    {
        QStringList texts;
        for (int i = 0; n && i < n->childCount(); ++i)
            texts << n->Child(i)->Text();
        return texts;
    }
    // The drag enters the tree's window first, as the window system has it do.
    void EnterDrag(QDrag &drag)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, drag.mimeData(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &enter);
    }
    void Click(TKVTreeNode *n, Qt::KeyboardModifiers mods = {})
    {
        tree.scrollToItem(n);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, mods, tree.visualItemRect(n).center());
    }
    QStringList Rel(QStringList paths) const
    {
        for (QString &p : paths)
            p = p.mid(drive.size());
        paths.sort();
        return paths;
    }

    QTemporaryDir tmp;
    QString root, drive;
    DriveRootsHook previousRoots;
    TrashHook previousTrash;
    QStringList trashed;
    MessageBoxHook previousBox;
    QStringList boxes; // "caption: text" of every message box asked for
    int boxAnswer = IDYES;
    std::vector<int> errors;
    TKVTreeView tree;
};

TEST_F(TreeView, LoadsLazilyWithFiltersAndSortOrders)
{
    TKVTreeNode *rootNode = tree.RootNode();
    ASSERT_NE(rootNode, nullptr);
    ASSERT_EQ(rootNode->childCount(), 1);
    TKVTreeNode *d = rootNode->Child(0);
    EXPECT_TRUE(d->Data.IsDrive);
    EXPECT_TRUE(d->Text().startsWith("(" + drive + ")  "));
    EXPECT_EQ(d->childCount(), 0); // nothing read before it is opened
    EXPECT_TRUE(d->HasChildren());
    d->setExpanded(true);
    EXPECT_EQ(Texts(d), (QStringList{"A", "Z", "f1.txt", "f2.txt", "x.ico"})); // folders first, hidden left out
    EXPECT_EQ(tree.GetNodeAtPath(D("A"))->childCount(), 0);
    EXPECT_TRUE(tree.GetNodeAtPath(D("A"))->HasChildren());

    tree.SetSortMethod(TKVTreeView::srtDate); // refreshes, keeps the drive open
    EXPECT_EQ(Texts(tree.GetNodeAtPath(drive)).mid(0, 2), (QStringList{"A", "Z"}));
    EXPECT_LT(Texts(tree.GetNodeAtPath(drive)).indexOf("f2.txt"), Texts(tree.GetNodeAtPath(drive)).indexOf("f1.txt"));
    tree.SetSortMethod(TKVTreeView::srtName);

    tree.SetShowHidden(true);
    TKVTreeNode *hid = tree.GetNodeAtPath(D(".hid"));
    ASSERT_NE(hid, nullptr);
    EXPECT_TRUE(hid->States & TVIS_CUT); // drawn ghosted
    EXPECT_FALSE(tree.GetNodeAtPath(D("Z"))->HasChildren()); // an empty folder has no button

    tree.SetShowFiles(false);
    EXPECT_EQ(Texts(tree.GetNodeAtPath(drive)), (QStringList{".hid", "A", "Z"}));

    tree.SetShowFiles(true);
    tree.OnValidateFile = [](TKVTreeView *, const QString &name, bool &allow) { allow = !name.endsWith(".txt"); };
    tree.Refresh();
    EXPECT_EQ(Texts(tree.GetNodeAtPath(drive)), (QStringList{".hid", "A", "Z", "x.ico"}));
}

TEST_F(TreeView, RestrictLevelListsFilesOnlyAtLevelFourOfAMappedFolder)
{
    ASSERT_EQ(tree.MapPath(D("A"), "MapA"), 0);
    TKVTreeNode *map = tree.MapFolderAt(0);
    ASSERT_EQ(map->Level(), 1);
    map->setExpanded(true);
    EXPECT_EQ(Texts(map), QStringList{"B"}); // level 2: folders only
    TKVTreeNode *b = map->Child(0);
    b->setExpanded(true);
    EXPECT_EQ(Texts(b), QStringList{"C"});
    b->Child(0)->setExpanded(true);
    TKVTreeNode *dNode = b->Child(0)->Child(0);
    ASSERT_EQ(dNode->Level(), 4);
    dNode->setExpanded(true);
    EXPECT_EQ(Texts(dNode), QStringList{"deep.txt"});
    EXPECT_TRUE(dNode->Child(0)->Data.IsMapped);
    // Outside mapped folders files show at every level.
    Open("");
    EXPECT_EQ(Texts(Open("A")), (QStringList{"B", "a1.txt", "a2.txt", "a3.txt"}));
    tree.SetRestrictLevel(false);
    tree.Refresh();
    EXPECT_EQ(Texts(tree.MapFolderAt(0)), (QStringList{"B", "a1.txt", "a2.txt", "a3.txt"}));
}

TEST_F(TreeView, MappedFoldersRoundTripThroughTheRegistry)
{
    EXPECT_EQ(tree.MapPath(D("A") + "/", "First"), 0);
    EXPECT_EQ(tree.MapPath(D("A/B"), "Second"), 0);
    EXPECT_EQ(tree.MapPath(D("Z"), "Third"), 0);
    EXPECT_EQ(tree.MapPath(D("f1.txt"), "File"), 2);
    EXPECT_EQ(tree.MapPath(drive, "Drive"), 2);
    EXPECT_EQ(tree.MapPath(D("A/B/C"), "Second"), 3);
    EXPECT_EQ(Texts(tree.RootNode()).mid(0, 3), (QStringList{"Third", "Second", "First"}));
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\HXR\\Tree", false));
        EXPECT_EQ(reg.ReadInteger("Maps"), 3);
        EXPECT_EQ(reg.ReadString("MapName0"), "First");
        EXPECT_EQ(QString::fromStdString(reg.ReadString("MapPath0")), D("A")); // without the trailing '/'
        EXPECT_EQ(reg.ReadString("MapName2"), "Third");
    }
    TKVTreeView again;
    again.SetRegistryKey(tree.RegistryKey());
    again.Loaded();
    EXPECT_EQ(again.MapCount(), 3);
    EXPECT_EQ(Texts(again.RootNode()).mid(0, 3), (QStringList{"Third", "Second", "First"}));
    EXPECT_EQ(again.MapFolderAt(1)->Data.Path, D("A/B"));
    EXPECT_TRUE(again.MapFolderAt(1)->Data.IsMapFolder);

    // A huge stored count is capped, a negative one reads nothing, and a
    // missing index is passed over.
    struct Case {
        int stored;
        int expected;
    } cases[] = {{1 << 30, 2}, {-7, 0}, {3, 2}};
    for (const Case &c : cases) {
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey("\\Software\\HXR\\Tree", false));
            reg.WriteInteger("Maps", c.stored);
            reg.DeleteValue("MapName1");
            reg.WriteString("MapName2", "Third");
            reg.WriteString("MapPath2", D("Z").toStdString());
        }
        TKVTreeView capped;
        capped.SetRegistryKey(tree.RegistryKey());
        capped.Loaded();
        EXPECT_EQ(capped.MapCount(), c.expected) << c.stored;
    }
}

// A gap in the stored list ("MapName1" missing of three) used to end the
// load there: the entries after it were not shown, and the next save wrote
// the shorter list, so they were lost. The missing entry is passed over.
TEST_F(TreeView, MappedFoldersAfterAGapInTheStoredListAreKept)
{
    ASSERT_EQ(tree.MapPath(D("A"), "First"), 0);
    ASSERT_EQ(tree.MapPath(D("A/B"), "Second"), 0);
    ASSERT_EQ(tree.MapPath(D("Z"), "Third"), 0);
    struct Gap {
        const char *missing;
    } gaps[] = {{"MapName1"}, {"MapPath1"}};
    for (const Gap &g : gaps) {
        SCOPED_TRACE(g.missing);
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey("\\Software\\HXR\\Tree", false));
            reg.WriteInteger("Maps", 3);
            reg.WriteString("MapName1", "Second");
            reg.WriteString("MapPath1", D("A/B").toStdString());
            reg.DeleteValue(g.missing);
        }
        TKVTreeView gapped;
        gapped.SetRegistryKey(tree.RegistryKey());
        gapped.Loaded();
        EXPECT_EQ(gapped.MapCount(), 2);
        EXPECT_EQ(Texts(gapped.RootNode()).mid(0, 2), (QStringList{"Third", "First"}));
        ASSERT_NE(gapped.MapFolderAt(0), nullptr);
        EXPECT_EQ(gapped.MapFolderAt(0)->Data.Path, D("Z"));
        gapped.SaveMaps();
        TKVTreeView again;
        again.SetRegistryKey(tree.RegistryKey());
        again.Loaded();
        EXPECT_EQ(Texts(again.RootNode()).mid(0, 2), (QStringList{"Third", "First"}));
        EXPECT_EQ(again.MapCount(), 2);
    }
}

TEST_F(TreeView, DeletingAnIcoFileOrAFolderKeepsOtherMappings)
{
    ASSERT_EQ(tree.MapPath(D("A"), "MapA"), 0);
    Open("");
    // The ".ico" file may share the mapped folders' icon: it is still just a file.
    TKVTreeNode *ico = tree.GetNodeAtPath(D("x.ico"));
    ASSERT_NE(ico, nullptr);
    Click(ico);
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_EQ(Rel(trashed), QStringList{"x.ico"});
    EXPECT_EQ(tree.MapCount(), 1);
    EXPECT_EQ(tree.MapFolderAt(0)->Text(), "MapA");
    EXPECT_EQ(tree.GetNodeAtPath(D("x.ico")), nullptr);
    // Deleting a folder that holds the mapped one drops that mapping; a
    // selected mapped folder loses only its mapping.
    ASSERT_EQ(tree.MapPath(D("Z"), "MapZ"), 0);
    Click(tree.MapFolderAt(0)); // MapZ
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_TRUE(fs::is_directory(P("drive/Z")));
    EXPECT_EQ(tree.MapCount(), 1);
    Click(tree.GetNodeAtPath(D("A")));
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_EQ(tree.MapCount(), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\HXR\\Tree", false));
    EXPECT_EQ(reg.ReadInteger("Maps"), 0);
}

TEST_F(TreeView, RefreshKeepsExpansionAndFocus)
{
    Open("");
    Open("A");
    Open("A/B");
    Click(tree.GetNodeAtPath(D("A/B/C")));
    std::ofstream(P("drive/A/B/new.txt")) << "n";
    tree.Refresh();
    ASSERT_NE(tree.Focused(), nullptr);
    EXPECT_EQ(tree.Focused()->Data.Path, D("A/B/C"));
    EXPECT_TRUE(tree.GetNodeAtPath(D("A"))->isExpanded());
    EXPECT_TRUE(tree.GetNodeAtPath(D("A/B"))->isExpanded());
    EXPECT_NE(tree.GetNodeAtPath(D("A/B/new.txt")), nullptr);
    // Also inside a mapped folder.
    ASSERT_EQ(tree.MapPath(D("A"), "MapA"), 0);
    TKVTreeNode *map = tree.MapFolderAt(0);
    map->setExpanded(true);
    map->Child(0)->setExpanded(true); // B
    Click(map->Child(0)->Child(0));   // C
    QTest::keyClick(&tree, Qt::Key_F5);
    ASSERT_NE(tree.Focused(), nullptr);
    EXPECT_EQ(tree.Focused()->Data.Path, D("A/B/C"));
    EXPECT_EQ(tree.FindMappedNode(tree.Focused()), tree.MapFolderAt(0));
    EXPECT_TRUE(tree.MapFolderAt(0)->Child(0)->isExpanded());
}

TEST_F(TreeView, RenameThroughTheEditorRepathsMappedFolders)
{
    ASSERT_EQ(tree.MapPath(D("A/B"), "AB"), 0);
    Open("");
    Open("A");
    Click(tree.GetNodeAtPath(D("A")));
    QTest::keyClick(&tree, Qt::Key_F2);
    auto *editor = tree.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "X");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(P("drive/X")); }, 20000));
    EXPECT_TRUE(fs::is_directory(P("drive/X/B")));
    EXPECT_FALSE(fs::exists(P("drive/A")));
    TKVTreeNode *x = tree.GetNodeAtPath(D("X"));
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->isExpanded());
    EXPECT_EQ(tree.GetNodeAtPath(D("X/a1.txt"))->Data.Path, D("X/a1.txt"));
    EXPECT_EQ(tree.MapFolderAt(0)->Data.Path, D("X/B"));
    // Refused names keep the old one, with a message.
    struct Case {
        QString name;
        int error;
    } cases[] = {{"a:b", 5}, {"a+b", 5}, {"a/b", 5}, {"..", 5}, {".", 5}, {QString("a") + QChar(7), 5},
                 {"   ", 5}, {"", 5}, {"X", -1}};
    for (const Case &c : cases) {
        errors.clear();
        tree.Edit(x, c.name);
        EXPECT_EQ(x->Text(), "X") << c.name.toStdString();
        EXPECT_TRUE(fs::is_directory(P("drive/X")));
        EXPECT_EQ(errors, c.error < 0 ? std::vector<int>{} : std::vector<int>{c.error}) << c.name.toStdString();
        if (c.error > 0) {
            EXPECT_FALSE(tree.LastError().isEmpty()) << c.name.toStdString();
        }
    }
    // Escape leaves the editor without a rename and without a message.
    errors.clear();
    Click(x);
    QTest::keyClick(&tree, Qt::Key_F2);
    QPointer<QLineEdit> cancelled = tree.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(cancelled, nullptr);
    cancelled->selectAll();
    QTest::keyClicks(cancelled, "Y");
    QTest::keyClick(cancelled, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelled || !cancelled->isVisible(); }, 20000));
    EXPECT_EQ(x->Text(), "X");
    EXPECT_TRUE(fs::is_directory(P("drive/X")));
    EXPECT_TRUE(errors.empty());
    // A mapped folder changes only its name, and not to another's.
    ASSERT_EQ(tree.MapPath(D("Z"), "MapZ"), 0);
    errors.clear();
    tree.Edit(tree.MapFolderAt(0), "AB");
    EXPECT_EQ(errors, std::vector<int>{3});
    tree.Edit(tree.MapFolderAt(0), "Zed");
    EXPECT_EQ(tree.MapFolderAt(0)->Text(), "Zed");
    EXPECT_TRUE(fs::is_directory(P("drive/Z")));
    // Drives and the root cannot be renamed; nothing can when read-only.
    EXPECT_FALSE(tree.CanEdit(tree.RootNode()));
    EXPECT_FALSE(tree.CanEdit(tree.GetNodeAtPath(drive)));
    tree.SetReadOnly(true);
    EXPECT_FALSE(tree.CanEdit(x));
}

TEST_F(TreeView, MouseAndKeysBuildTheSelection)
{
    Open("");
    Open("A");
    TKVTreeNode *a1 = tree.GetNodeAtPath(D("A/a1.txt")), *a2 = tree.GetNodeAtPath(D("A/a2.txt")),
                *a3 = tree.GetNodeAtPath(D("A/a3.txt"));
    Click(a1);
    Click(a2, Qt::ControlModifier);
    Click(a3, Qt::ControlModifier);
    EXPECT_EQ(Rel(tree.SelectedPaths()), (QStringList{"A/a1.txt", "A/a2.txt", "A/a3.txt"}));
    EXPECT_EQ(Rel(tree.SelPaths()), (QStringList{"A/a1.txt", "A/a2.txt", "A/a3.txt"}));
    EXPECT_TRUE(tree.MultiDragCursor());
    Click(a2, Qt::ControlModifier); // off again
    EXPECT_EQ(Rel(tree.SelPaths()), (QStringList{"A/a1.txt", "A/a3.txt"}));
    // Another folder starts over.
    Click(tree.GetNodeAtPath(D("f1.txt")), Qt::ControlModifier);
    EXPECT_EQ(Rel(tree.SelectedPaths()), QStringList{"f1.txt"});
    // A range of siblings.
    Click(a1);
    Click(a3, Qt::ShiftModifier);
    EXPECT_EQ(Rel(tree.SelPaths()), (QStringList{"A/a1.txt", "A/a2.txt", "A/a3.txt"}));
    // A plain click on one of them, without a drag, keeps only that one.
    Click(a2);
    EXPECT_EQ(Rel(tree.SelectedPaths()), QStringList{"A/a2.txt"});
    // Keys: Down moves the selection, Ctrl+Space adds the focused entry.
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(Rel(tree.SelPaths()), QStringList{"A/a3.txt"});
    QTest::keyClick(&tree, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(tree.Focused(), a2);
    EXPECT_EQ(Rel(tree.SelPaths()), QStringList{"A/a3.txt"});
    QTest::keyClick(&tree, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Rel(tree.SelPaths()), (QStringList{"A/a2.txt", "A/a3.txt"}));
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(tree.Focused(), a3);
    // Collapsing a folder with its button drops the selection inside it.
    Click(a1);
    Click(a2, Qt::ControlModifier);
    TKVTreeNode *a = tree.GetNodeAtPath(D("A"));
    const QRect r = tree.visualItemRect(a);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(r.left() - tree.indentation() / 2, r.center().y()));
    EXPECT_FALSE(a->isExpanded());
    EXPECT_FALSE(a1->Data.IsSelected);
    EXPECT_FALSE(a2->Data.IsSelected);
}

TEST_F(TreeView, DropRefusals)
{
    Open("");
    Open("A");
    TKVTreeNode *a = tree.GetNodeAtPath(D("A")), *z = tree.GetNodeAtPath(D("Z")), *b = tree.GetNodeAtPath(D("A/B")),
                *f1 = tree.GetNodeAtPath(D("f1.txt")), *d = tree.GetNodeAtPath(drive), *r = tree.RootNode();
    struct Case {
        std::vector<TKVTreeNode *> selection;
        TKVTreeNode *target;
        bool accepted;
    } cases[] = {
        {{a}, z, true},        {{a}, r, true},   // mapped by a drop on the root
        {{a}, d, false},                         // where it already is
        {{a}, a, false},       {{a}, b, false},  // into itself or below it
        {{a}, f1, false},                        // not a folder
        {{a, z}, r, false},                      // only one folder maps
        {{f1}, r, false},      {{f1}, z, true},  // a file cannot map
        {{f1, z}, a, true},    {{f1, z}, z, false},
        {{d}, z, false},                         // drives stay
    };
    for (const Case &c : cases) {
        Click(c.selection[0]);
        for (size_t i = 1; i < c.selection.size(); ++i)
            Click(c.selection[i], Qt::ControlModifier);
        EXPECT_EQ(tree.CanDropOn(c.target), c.accepted)
            << Rel(tree.SelPaths()).join(",").toStdString() << " on " << c.target->Text().toStdString();
    }
    // The file layer refuses the same, whoever calls it, and leaves all as it was.
    QString error;
    EXPECT_FALSE(ShellFileOperation(TFileOp::FO_MOVE, {D("A")}, D("A/B"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ShellFileOperation(TFileOp::FO_COPY, {D("A")}, D("A"), &error));
    EXPECT_TRUE(fs::exists(P("drive/A/B/C/D/deep.txt")));
    // A drop moves (Ctrl copies) and the tree shows it.
    Click(a);
    tree.DropOn(z, false);
    EXPECT_TRUE(fs::exists(P("drive/Z/A/a1.txt")));
    EXPECT_EQ(tree.GetNodeAtPath(D("A")), nullptr);
    tree.GetNodeAtPath(D("Z"))->setExpanded(true);
    EXPECT_NE(tree.GetNodeAtPath(D("Z/A")), nullptr);
    Click(tree.GetNodeAtPath(D("f1.txt")));
    tree.DropOn(tree.GetNodeAtPath(D("Z")), true);
    EXPECT_TRUE(fs::exists(P("drive/Z/f1.txt")));
    EXPECT_TRUE(fs::exists(P("drive/f1.txt")));
}

TEST_F(TreeView, ClipboardDeleteNewFolderAndHideThroughTheFileLayer)
{
    Open("");
    Open("A");
    // Cut and paste moves; the tree shows it at once.
    Click(tree.GetNodeAtPath(D("A/a1.txt")));
    Click(tree.GetNodeAtPath(D("A/a2.txt")), Qt::ControlModifier);
    QTest::keyClick(&tree, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(tree.GetNodeAtPath(D("A/a1.txt"))->States & TVIS_CUT);
    Click(tree.GetNodeAtPath(D("Z")));
    QTest::keyClick(&tree, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(P("drive/Z/a1.txt")));
    EXPECT_FALSE(fs::exists(P("drive/A/a2.txt")));
    EXPECT_TRUE(tree.ClipPaths().isEmpty());
    tree.GetNodeAtPath(D("Z"))->setExpanded(true);
    EXPECT_EQ(Texts(tree.GetNodeAtPath(D("Z"))), (QStringList{"a1.txt", "a2.txt"}));
    EXPECT_EQ(tree.GetNodeAtPath(D("A/a1.txt")), nullptr);
    // Copy and paste copies; a second paste only beeps.
    Click(tree.GetNodeAtPath(D("f1.txt")));
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    Click(tree.GetNodeAtPath(D("A")));
    errors.clear();
    EXPECT_TRUE(tree.PasteSelect());
    EXPECT_FALSE(tree.PasteSelect());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::exists(P("drive/A/f1.txt")));
    EXPECT_TRUE(fs::exists(P("drive/f1.txt")));
    EXPECT_NE(tree.GetNodeAtPath(D("A/f1.txt")), nullptr);
    EXPECT_NE(tree.GetNodeAtPath(D("f1.txt")), nullptr);
    // Pasting into a file is refused.
    tree.CopySelect();
    Click(tree.GetNodeAtPath(D("f2.txt")));
    EXPECT_FALSE(tree.PasteSelect());
    EXPECT_EQ(errors, std::vector<int>{1});
    // Delete.
    Click(tree.GetNodeAtPath(D("f2.txt")));
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(Rel(trashed), QStringList{"f2.txt"});
    EXPECT_EQ(tree.GetNodeAtPath(D("f2.txt")), nullptr);
    EXPECT_EQ(tree.Focused(), tree.GetNodeAtPath(drive));
    // New folders: "New Folder", then "New Folder (2)", each opened for its name.
    TKVTreeNode *z = tree.GetNodeAtPath(D("Z"));
    EXPECT_TRUE(tree.AddNewDirectory(z, QString()));
    EXPECT_TRUE(fs::is_directory(P("drive/Z/New Folder")));
    ASSERT_NE(tree.Focused(), nullptr);
    EXPECT_EQ(tree.Focused()->Data.Path, D("Z/New Folder"));
    EXPECT_TRUE(tree.AddNewDirectory(tree.GetNodeAtPath(D("Z")), QString()));
    EXPECT_TRUE(fs::is_directory(P("drive/Z/New Folder (2)")));
    EXPECT_NE(tree.GetNodeAtPath(D("Z/New Folder (2)")), nullptr);
    // Hide and unhide: the name takes or loses its leading '.'.
    Click(tree.GetNodeAtPath(D("f1.txt")));
    EXPECT_TRUE(tree.SetSelectedHidden(true));
    EXPECT_TRUE(fs::exists(P("drive/.f1.txt")));
    EXPECT_EQ(tree.GetNodeAtPath(D("f1.txt")), nullptr);
    tree.SetShowHidden(true);
    TKVTreeNode *hidden = tree.GetNodeAtPath(D(".f1.txt"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->States & TVIS_CUT);
    Click(hidden);
    EXPECT_TRUE(tree.GetSelectedHidden());
    fs::permissions(P("drive/.f1.txt"), fs::perms::owner_read);
    EXPECT_TRUE(tree.SetSelectedHidden(false));
    EXPECT_TRUE(fs::exists(P("drive/f1.txt")));
    EXPECT_EQ(fs::status(P("drive/f1.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    tree.Refresh();
    EXPECT_FALSE(tree.GetNodeAtPath(D("f1.txt"))->States & TVIS_CUT);
}

TEST_F(TreeView, AFailedPasteIsReportedAndKeepsTheClipboard)
{
    Open("");
    // A name already taken at the target: nothing is overwritten.
    std::ofstream(P("drive/Z/f1.txt")) << "the other one";
    Click(tree.GetNodeAtPath(D("f1.txt")));
    tree.CutSelect();
    Click(tree.GetNodeAtPath(D("Z")));
    errors.clear();
    EXPECT_FALSE(tree.PasteSelect());
    EXPECT_EQ(errors, std::vector<int>{6});
    EXPECT_FALSE(tree.LastError().isEmpty());
    EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"f1.txt"});
    EXPECT_TRUE(fs::exists(P("drive/f1.txt")));
    std::ifstream other(P("drive/Z/f1.txt"));
    std::string text;
    std::getline(other, text);
    EXPECT_EQ(text, "the other one");
}

// A cut pasted on another drive copies (the sources stay); on the same drive
// it moves. A new folder takes the first free of ten numbered names and none
// when all ten are taken. The folder picker gives its choice, or nothing.
TEST_F(TreeView, CutToAnotherDriveCopiesAndNewFolderNamesRunOut)
{
    fs::create_directories(P("second/S"));
    const QString second = root + "/second/";
    SetLogicalDriveRootsHook([first = drive, second] { return QStringList{first, second}; });
    tree.ReLoad();
    tree.RootNode()->setExpanded(true);
    Open("");
    Click(tree.GetNodeAtPath(D("f1.txt")));
    tree.CutSelect();
    TKVTreeNode *secondDrive = tree.GetNodeAtPath(second);
    ASSERT_NE(secondDrive, nullptr);
    secondDrive->setExpanded(true);
    Click(tree.GetNodeAtPath(second + "S"));
    EXPECT_TRUE(tree.PasteSelect());
    EXPECT_TRUE(fs::exists(P("second/S/f1.txt")));
    EXPECT_TRUE(fs::exists(P("drive/f1.txt")));
    Click(tree.GetNodeAtPath(D("f2.txt")));
    tree.CutSelect();
    Click(tree.GetNodeAtPath(D("Z")));
    EXPECT_TRUE(tree.PasteSelect());
    EXPECT_TRUE(fs::exists(P("drive/Z/f2.txt")));
    EXPECT_FALSE(fs::exists(P("drive/f2.txt")));

    fs::create_directories(P("drive/Z/New Folder"));
    fs::create_directories(P("drive/Z/New Folder (2)"));
    EXPECT_TRUE(tree.AddNewDirectory(tree.GetNodeAtPath(D("Z")), QString()));
    EXPECT_TRUE(fs::is_directory(P("drive/Z/New Folder (3)")));
    for (int i = 4; i <= 10; ++i)
        fs::create_directories(P("drive/Z/New Folder (" + std::to_string(i) + ")"));
    EXPECT_FALSE(tree.AddNewDirectory(tree.GetNodeAtPath(D("Z")), QString()));
    EXPECT_FALSE(fs::exists(P("drive/Z/New Folder (11)")));

    QString askedTitle;
    const BrowseForFolderHook previous = SetBrowseForFolderHook([&](const QString &title, const QString &) {
        askedTitle = title;
        return title == "Cancel" ? std::optional<QString>() : std::optional<QString>(D("A"));
    });
    EXPECT_EQ(tree.BrowseForFolder("Pick a run folder"), D("A"));
    EXPECT_EQ(askedTitle, "Pick a run folder");
    EXPECT_EQ(tree.BrowseForFolder("Cancel"), QString());
    SetBrowseForFolderHook(previous);
}

// In a read-only folder every file operation fails: each is reported as failed
// (error 6 with a reason), the files and the tree stay as they were and the
// clipboard keeps what was cut or copied.
TEST_F(TreeView, AReadOnlyFolderFailsEachFileOperationAndLosesNothing)
{
    fs::create_directories(P("drive/RO/sub"));
    std::ofstream(P("drive/RO/inside.txt")) << "kept";
    ReadOnlyFolder readOnly(P("drive/RO"));
    // The superuser in a container without the right to set the immutable
    // flag can write into any folder: nothing can fail here then.
    if (!readOnly.Refuses())
        GTEST_SKIP() << "this user's writes pass a read-only folder";
    Open("");
    Open("RO");
    // Each failure is reported to the host (error 6) and, for an operation of
    // the shell, shown to the user in its error box.
    auto failed = [&](const char *what, const QString &box = QString()) {
        EXPECT_EQ(errors, std::vector<int>{6}) << what;
        EXPECT_FALSE(tree.LastError().isEmpty()) << what;
        if (!box.isEmpty()) {
            ASSERT_FALSE(boxes.isEmpty()) << what;
            EXPECT_TRUE(boxes.last().startsWith(box + ": ")) << what << ": " << boxes.last().toStdString();
            EXPECT_GT(boxes.last().size(), box.size() + 2) << what;
        }
        errors.clear();
        boxes.clear();
    };
    auto intact = [&](const char *what) {
        EXPECT_TRUE(fs::exists(P("drive/RO/inside.txt"))) << what;
        EXPECT_TRUE(fs::is_directory(P("drive/RO/sub"))) << what;
        EXPECT_TRUE(fs::exists(P("drive/f2.txt"))) << what;
        EXPECT_EQ(Texts(tree.GetNodeAtPath(D("RO"))), (QStringList{"sub", "inside.txt"})) << what;
        EXPECT_TRUE(trashed.isEmpty()) << what;
    };
    errors.clear();
    // Paste into it.
    Click(tree.GetNodeAtPath(D("f2.txt")));
    tree.CopySelect();
    Click(tree.GetNodeAtPath(D("RO")));
    EXPECT_FALSE(tree.PasteSelect());
    failed("paste", "Error Copying File or Folder");
    EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"f2.txt"});
    intact("paste");
    // Move out of it.
    Click(tree.GetNodeAtPath(D("RO/inside.txt")));
    tree.CutSelect();
    Click(tree.GetNodeAtPath(D("Z")));
    EXPECT_FALSE(tree.PasteSelect());
    failed("move out", "Error Moving File or Folder");
    EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"RO/inside.txt"});
    EXPECT_FALSE(fs::exists(P("drive/Z/inside.txt")));
    intact("move out");
    // Delete, rename and hide an entry of it.
    Click(tree.GetNodeAtPath(D("RO/inside.txt")));
    EXPECT_FALSE(tree.DeleteSelected());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.front(), "Confirm File Delete: Are you sure you want to move \"inside.txt\" to the trash?");
    failed("delete", "Error Deleting File or Folder");
    intact("delete");
    tree.Edit(tree.GetNodeAtPath(D("RO/inside.txt")), "renamed.txt");
    failed("rename", "Error Renaming File or Folder");
    intact("rename");
    Click(tree.GetNodeAtPath(D("RO/inside.txt")));
    EXPECT_FALSE(tree.SetSelectedHidden(true));
    failed("hide", "Error Renaming File or Folder");
    intact("hide");
    // A new folder in it.
    EXPECT_FALSE(tree.AddNewDirectory(tree.GetNodeAtPath(D("RO")), QString()));
    failed("new folder");
    EXPECT_FALSE(fs::exists(P("drive/RO/New Folder")));
    intact("new folder");
}

// A copy tells how far it is: every folder and every few megabytes, up to all
// its bytes. A cancel is the user's and no failure: nothing is left half
// copied at the target, the sources and the clipboard stay.
TEST_F(TreeView, ACopyShowsProgressAndACancelLeavesNothingHalfCopied)
{
    std::vector<std::pair<int64_t, int64_t>> steps;
    bool cancel = true;
    const FileProgressHook previous = SetFileProgressHook([&](int64_t done, int64_t total, const QString &) {
        steps.emplace_back(done, total);
        return !(cancel && steps.size() == 2);
    });
    Open("");
    Click(tree.GetNodeAtPath(D("A")));
    tree.CopySelect();
    Click(tree.GetNodeAtPath(D("Z")));
    errors.clear();
    EXPECT_FALSE(tree.PasteSelect());
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(fs::exists(P("drive/Z/A")));
    EXPECT_TRUE(fs::exists(P("drive/A/B/C/D/deep.txt")));
    EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"A"});
    int64_t bytes = 0;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(P("drive/A")))
        if (e.is_regular_file())
            bytes += int64_t(e.file_size());
    steps.clear();
    cancel = false;
    EXPECT_TRUE(tree.PasteSelect());
    EXPECT_TRUE(fs::exists(P("drive/Z/A/B/C/D/deep.txt")));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(bytes, bytes));
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].first, steps[i].first);
    SetFileProgressHook(previous);
}

// A move to another file system copies and then removes the source; cancelled
// half way, the source stays whole and nothing is left at the target.
TEST_F(TreeView, AMoveToAnotherFileSystemIsWholeOrNotAtAll)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/hxr_tree_test-XXXXXX"));
    if (!other.isValid())
        GTEST_SKIP() << "no second file system";
    fs::create_directory_symlink(P("drive/A/B"), P("drive/A/link"));
    struct stat here {}, there {};
    ASSERT_EQ(stat(P("drive").c_str(), &here), 0);
    ASSERT_EQ(stat(other.path().toUtf8().constData(), &there), 0);
    const bool crossDevice = here.st_dev != there.st_dev;
    int steps = 0;
    QString error;
    const bool moved = ShellFileOperation(TFileOp::FO_MOVE, {D("A")}, other.path(), &error,
                                          [&](int64_t, int64_t, const QString &) { return ++steps < 3; });
    const fs::path target = fs::path(other.path().toStdString()) / "A";
    if (crossDevice) {
        EXPECT_FALSE(moved);
        EXPECT_EQ(steps, 3);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fs::exists(P("drive/A/B/C/D/deep.txt")));
        EXPECT_TRUE(fs::is_symlink(P("drive/A/link")));
        EXPECT_TRUE(ShellFileOperation(TFileOp::FO_MOVE, {D("A")}, other.path(), &error)) << error.toStdString();
    } else {
        EXPECT_TRUE(moved);
    }
    EXPECT_FALSE(fs::exists(P("drive/A")));
    EXPECT_TRUE(fs::exists(target / "B/C/D/deep.txt"));
    EXPECT_TRUE(fs::exists(target / "a3.txt"));
    EXPECT_TRUE(fs::is_symlink(target / "link"));
}

// A large copy shows the progress window; its Cancel stops the copy and takes
// away the part already copied.
TEST_F(TreeView, ALargeCopyShowsAProgressWindowThatCancels)
{
    {
        std::ofstream big(P("drive/big.bin"), std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int64_t i = 0; i < kProgressFromBytes / (1 << 20) + 4; ++i)
            big << block;
    }
    Open("");
    Click(tree.GetNodeAtPath(D("big.bin")));
    tree.CopySelect();
    Click(tree.GetNodeAtPath(D("Z")));
    QString label, title;
    bool modal = false;
    std::function<void()> cancelWhenShown = [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            label = dialog->labelText();
            title = dialog->windowTitle();
            modal = dialog->windowModality() == Qt::ApplicationModal;
            if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir)
                dialog->grab().save(QString::fromLocal8Bit(dir) + "/treeview_copy_progress.png");
            dialog->cancel();
            return;
        }
        QTimer::singleShot(0, cancelWhenShown);
    };
    QTimer::singleShot(0, cancelWhenShown);
    errors.clear();
    EXPECT_FALSE(tree.PasteSelect());
    EXPECT_EQ(label, "Copying \"big.bin\"");
    EXPECT_EQ(title, "Copying...");
    EXPECT_TRUE(modal);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(fs::exists(P("drive/Z/big.bin")));
    EXPECT_EQ(int64_t(fs::file_size(P("drive/big.bin"))), kProgressFromBytes + (int64_t(4) << 20));
    EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"big.bin"});
}

// A delete asks first: "no" leaves everything as it was and is no failure;
// several entries are asked for together.
TEST_F(TreeView, DeleteAsksFirstAndNoKeepsEverything)
{
    Open("");
    Click(tree.GetNodeAtPath(D("f1.txt")));
    Click(tree.GetNodeAtPath(D("f2.txt")), Qt::ControlModifier);
    boxAnswer = IDNO;
    errors.clear();
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(boxes, QStringList{"Confirm Multiple File Delete: Are you sure you want to move these 2 items to the trash?"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_NE(tree.GetNodeAtPath(D("f1.txt")), nullptr);
    EXPECT_NE(tree.GetNodeAtPath(D("f2.txt")), nullptr);
    boxes.clear();
    boxAnswer = IDYES;
    Click(tree.GetNodeAtPath(D("f1.txt")));
    Click(tree.GetNodeAtPath(D("f2.txt")), Qt::ControlModifier);
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(Rel(trashed), (QStringList{"f1.txt", "f2.txt"}));
    EXPECT_EQ(tree.GetNodeAtPath(D("f1.txt")), nullptr);
}

// A folder never goes into itself or below itself, also not through a link to
// a folder below it: the drop is refused, the paste fails and keeps the
// clipboard, and the file layer refuses it for any caller. A link inside a
// copied folder is copied as a link, never followed.
TEST_F(TreeView, AFolderNeverGoesIntoItselfNorThroughALink)
{
    fs::create_directory_symlink(P("drive/A/B"), P("drive/L"));
    fs::create_directory_symlink(P("drive"), P("drive/Z/up"));
    Open("");
    TKVTreeNode *l = tree.GetNodeAtPath(D("L"));
    ASSERT_NE(l, nullptr);
    Click(tree.GetNodeAtPath(D("A")));
    EXPECT_FALSE(tree.CanDropOn(l));
    tree.CopySelect();
    Open("A");
    for (const char *target : {"A", "A/B", "L"}) {
        errors.clear();
        Click(tree.GetNodeAtPath(D(target)));
        EXPECT_FALSE(tree.PasteSelect()) << target;
        EXPECT_EQ(errors, std::vector<int>{6}) << target;
        EXPECT_EQ(Rel(tree.ClipPaths()), QStringList{"A"}) << target;
    }
    QString error;
    EXPECT_FALSE(ShellFileOperation(TFileOp::FO_MOVE, {D("A")}, D("L"), &error));
    EXPECT_FALSE(ShellFileOperation(TFileOp::FO_COPY, {D("A/B")}, D("L"), &error));
    EXPECT_FALSE(fs::exists(P("drive/A/B/A")));
    EXPECT_FALSE(fs::exists(P("drive/A/B/B")));
    EXPECT_TRUE(fs::exists(P("drive/A/B/C/D/deep.txt")));
    // A link itself may go below the folder it points to: it moves as a link.
    EXPECT_TRUE(ShellFileOperation(TFileOp::FO_COPY, {D("L")}, D("A/B/C"), &error)) << error.toStdString();
    EXPECT_TRUE(fs::is_symlink(P("drive/A/B/C/L")));
    // Copying Z, which holds a link up to the drive, copies the link.
    EXPECT_TRUE(ShellFileOperation(TFileOp::FO_COPY, {D("Z")}, D("A"), &error)) << error.toStdString();
    EXPECT_TRUE(fs::is_symlink(P("drive/A/Z/up")));
}

// A drive is never deleted, moved, copied or renamed: the tree reports the
// refusal and the file layer refuses it for any caller.
TEST_F(TreeView, ADriveIsNeverDeletedOrMoved)
{
    Open("");
    errors.clear();
    Click(tree.GetNodeAtPath(drive));
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(errors, std::vector<int>{6});
    ASSERT_EQ(boxes.size(), 1); // the refusal, without asking first
    EXPECT_TRUE(boxes.front().startsWith("Error Deleting File or Folder: ")) << boxes.front().toStdString();
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_TRUE(fs::exists(P("drive/A/a1.txt")));
    QString error;
    for (TFileOp op : {TFileOp::FO_DELETE, TFileOp::FO_MOVE, TFileOp::FO_COPY})
        EXPECT_FALSE(ShellFileOperation(op, {drive}, D("Z"), &error)) << unsigned(op);
    EXPECT_FALSE(ShellFileOperation(TFileOp::FO_RENAME, {drive}, root + "/other", &error));
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_FALSE(fs::exists(P("drive/Z/drive")));
    EXPECT_FALSE(fs::exists(P("other")));
}

// Several selected entries are each handled: the nodes to remove are collected
// before any goes, so none next to a removed one is skipped.
TEST_F(TreeView, SeveralSelectedEntriesAreEachRemoved)
{
    ASSERT_EQ(tree.MapPath(D("A"), "MapA"), 0);
    ASSERT_EQ(tree.MapPath(D("A/B"), "MapB"), 0);
    ASSERT_EQ(tree.MapPath(D("Z"), "MapZ"), 0);
    Click(tree.MapFolderAt(0));
    Click(tree.MapFolderAt(1), Qt::ControlModifier);
    Click(tree.MapFolderAt(2), Qt::ControlModifier);
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_EQ(tree.MapCount(), 0);
    EXPECT_TRUE(trashed.isEmpty()); // only the mappings went
    EXPECT_TRUE(fs::is_directory(P("drive/A/B")));
    EXPECT_TRUE(fs::is_directory(P("drive/Z")));
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\HXR\\Tree", false));
        EXPECT_EQ(reg.ReadInteger("Maps"), 0);
    }
    Open("");
    Open("A");
    Click(tree.GetNodeAtPath(D("A/a1.txt")));
    Click(tree.GetNodeAtPath(D("A/a3.txt")), Qt::ShiftModifier);
    EXPECT_TRUE(tree.SetSelectedHidden(true));
    EXPECT_EQ(Texts(tree.GetNodeAtPath(D("A"))), QStringList{"B"});
    for (const char *f : {"drive/A/.a1.txt", "drive/A/.a2.txt", "drive/A/.a3.txt"})
        EXPECT_TRUE(fs::exists(P(f))) << f;
    Click(tree.GetNodeAtPath(D("f1.txt")));
    Click(tree.GetNodeAtPath(D("x.ico")), Qt::ShiftModifier);
    EXPECT_TRUE(tree.DeleteSelected());
    EXPECT_EQ(Rel(trashed), (QStringList{"f1.txt", "f2.txt", "x.ico"}));
    EXPECT_EQ(Texts(tree.GetNodeAtPath(drive)), (QStringList{"A", "Z"}));
}

// No more folders are mapped than the registry list gives back at the next
// start: the one beyond is refused, and all that were mapped come back.
TEST_F(TreeView, MappingStopsWhereTheStoredListEnds)
{
    for (int i = 0; i <= TKVTreeView::kMaxMaps; ++i)
        fs::create_directories(P("drive/M/m" + std::to_string(i)));
    for (int i = 0; i < TKVTreeView::kMaxMaps; ++i)
        ASSERT_EQ(tree.MapPath(D("M/m") + QString::number(i), "Map " + QString::number(i)), 0);
    EXPECT_EQ(tree.MapPath(D("M/m") + QString::number(TKVTreeView::kMaxMaps), "One more"), 4);
    Open("");
    Open("M");
    errors.clear();
    EXPECT_FALSE(tree.MapNode(tree.GetNodeAtPath(D("M/m") + QString::number(TKVTreeView::kMaxMaps))));
    EXPECT_EQ(errors, std::vector<int>{7});
    EXPECT_EQ(tree.MapCount(), TKVTreeView::kMaxMaps);
    TKVTreeView again;
    again.SetRegistryKey(tree.RegistryKey());
    again.Loaded();
    EXPECT_EQ(again.MapCount(), TKVTreeView::kMaxMaps);
    EXPECT_EQ(again.MapFolderAt(0)->Text(), "Map " + QString::number(TKVTreeView::kMaxMaps - 1));
}

TEST_F(TreeView, MouseOverAndHintsNameTheNode)
{
    Open("");
    TKVTreeNode *z = tree.GetNodeAtPath(D("Z"));
    std::vector<TKVTreeNode *> over;
    tree.OnMouseOver = [&](TKVTreeView *, TKVTreeNode *n) { over.push_back(n); };
    QTest::mouseMove(tree.viewport(), tree.visualItemRect(z).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !over.empty(); }, 20000));
    EXPECT_EQ(over.back(), z);
    TKVTreeNode *hinted = nullptr;
    tree.OnNodeHint = [&](TKVTreeNode *n, QString &hint, bool &canShow) {
        hinted = n;
        hint = n->Data.Path;
        canShow = true;
    };
    const QPoint at = tree.visualItemRect(z).center();
    QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &help);
    EXPECT_EQ(hinted, z);
}

TEST_F(TreeView, Picture)
{
    ASSERT_EQ(tree.MapPath(D("A/B"), "Engine maps"), 0);
    tree.MapFolderAt(0)->setExpanded(true);
    Open("");
    Open("A");
    Click(tree.GetNodeAtPath(D("A/a1.txt")));
    Click(tree.GetNodeAtPath(D("A/a3.txt")), Qt::ControlModifier);
    tree.SetDisplayDetails(true);
    tree.OnCanDisplayDetails = [](TKVTreeNode *n, QString &details, bool &) {
        details = QString::number(n->Data.FindData.Size) + " B";
    };
    const QImage image = tree.grab().toImage();
    // The selected rows carry the highlight, the others do not.
    const QRect a1 = tree.visualItemRect(tree.GetNodeAtPath(D("A/a1.txt")));
    const QRect a2 = tree.visualItemRect(tree.GetNodeAtPath(D("A/a2.txt")));
    const QPoint off = tree.viewport()->mapTo(&tree, QPoint(0, 0));
    const QColor highlight = tree.palette().color(QPalette::Active, QPalette::Highlight);
    auto rowHasHighlight = [&](const QRect &r) {
        for (int x = r.left(); x < r.right(); ++x)
            if (image.pixelColor(off + QPoint(x, r.center().y())) == highlight)
                return true;
        return false;
    };
    EXPECT_TRUE(rowHasHighlight(a1));
    EXPECT_FALSE(rowHasHighlight(a2));
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        image.save(QString::fromLocal8Bit(dir) + "/treeview.png");

    // Hidden and cut entries are drawn ghosted: their darkest text is lighter
    // than that of a plain entry. A narrow tree scrolls sideways instead of
    // cutting names short.
    tree.SetDisplayDetails(false);
    tree.SetShowHidden(true);
    Click(tree.GetNodeAtPath(D("f1.txt")));
    tree.CutSelect();
    Click(tree.GetNodeAtPath(D("Z"))); // the cut mark stays on the entry left behind
    tree.resize(150, 300);
    QApplication::processEvents();
    const QImage ghosts = tree.grab().toImage();
    auto darkest = [&](TKVTreeNode *n) {
        const QRect r = tree.visualItemRect(n);
        int least = 255 * 3;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 20; x < std::min(r.right(), tree.viewport()->width()); ++x) {
                const QColor c = ghosts.pixelColor(off + QPoint(x, y));
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        return least;
    };
    const int plain = darkest(tree.GetNodeAtPath(D("f2.txt")));
    EXPECT_GT(darkest(tree.GetNodeAtPath(D(".hid"))), plain + 60);
    EXPECT_GT(darkest(tree.GetNodeAtPath(D("f1.txt"))), plain + 60);
    EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0);
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        ghosts.save(QString::fromLocal8Bit(dir) + "/treeview_hidden_cut.png");
}

} // namespace

// A drag of the selection begins from the mouse: a press on one of two selected
// entries and a move beyond the drag distance. While it runs the dragged
// entries carry the drop mark, a folder elsewhere accepts them and their own
// folder refuses them; at its end the marks are gone.
TEST_F(TreeView, DragOfTheSelectionStartsFromTheMouse)
{
    Open("");
    Open("A");
    TKVTreeNode *a1 = tree.GetNodeAtPath(D("A/a1.txt")), *a2 = tree.GetNodeAtPath(D("A/a2.txt"));
    TKVTreeNode *z = tree.GetNodeAtPath(D("Z")), *a = tree.GetNodeAtPath(D("A"));
    Click(a1);
    Click(a2, Qt::ControlModifier);
    int runs = 0;
    bool dragging = false, onZ = false, onOwnFolder = true;
    unsigned marks = 0;
    QStringList carried;
    tree.DragRunner = [&](QDrag &drag) {
        ++runs;
        dragging = tree.IsDragging();
        carried = QString::fromUtf8(drag.mimeData()->data("application/x-hxr-tree-selection")).split('\n');
        auto over = [&](TKVTreeNode *n) {
            QDragMoveEvent move(tree.visualItemRect(n).center(), Qt::MoveAction | Qt::CopyAction, drag.mimeData(),
                                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &move);
            return move.isAccepted();
        };
        EnterDrag(drag);
        onZ = over(z);
        onOwnFolder = over(a);
        marks = a1->States & a2->States & TVIS_DROPHILITED;
        if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir)
            tree.grab().save(QString::fromLocal8Bit(dir) + "/tree_view_dragging.png");
        return Qt::IgnoreAction;
    };
    const QPoint from = tree.visualItemRect(a1).center();
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(tree.viewport(), from + QPoint(0, QApplication::startDragDistance() + 3));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, from + QPoint(0, QApplication::startDragDistance() + 3));
    ASSERT_EQ(runs, 1);
    EXPECT_TRUE(dragging);
    EXPECT_EQ(Rel(carried), (QStringList{"A/a1.txt", "A/a2.txt"}));
    EXPECT_TRUE(onZ);
    EXPECT_FALSE(onOwnFolder);
    EXPECT_EQ(marks, TVIS_DROPHILITED);
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ((a1->States | a2->States) & TVIS_DROPHILITED, 0u);
    EXPECT_TRUE(tree.MultiDragCursor());
    // A drive cannot be dragged.
    TKVTreeNode *driveNode = tree.GetNodeAtPath(drive);
    Click(driveNode);
    const QPoint d = tree.visualItemRect(driveNode).center();
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, d);
    QTest::mouseMove(tree.viewport(), d + QPoint(0, QApplication::startDragDistance() + 3));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, d + QPoint(0, QApplication::startDragDistance() + 3));
    EXPECT_EQ(runs, 1);
}

// DetectDrag asks the system only inside a selection group; when the user
// drags, the drag begins at once with the cursor of one or of several entries.
TEST_F(TreeView, DetectDragAsksTheSystemThenDragsAtOnce)
{
    int asked = 0, runs = 0;
    bool answer = false, multi = false;
    tree.DragDetector = [&](const QPoint &) {
        ++asked;
        return answer;
    };
    tree.DragRunner = [&](QDrag &) {
        ++runs;
        multi = tree.MultiDragCursor();
        return Qt::IgnoreAction;
    };
    ASSERT_EQ(tree.SelParent(), nullptr);
    EXPECT_FALSE(tree.DetectDrag());
    EXPECT_EQ(asked, 0);
    Open("");
    Open("A");
    TKVTreeNode *a1 = tree.GetNodeAtPath(D("A/a1.txt")), *a3 = tree.GetNodeAtPath(D("A/a3.txt"));
    Click(a1);
    EXPECT_FALSE(tree.DetectDrag()); // the user did not drag
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runs, 0);
    answer = true;
    EXPECT_TRUE(tree.DetectDrag());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(multi);
    Click(a3, Qt::ShiftModifier);
    EXPECT_TRUE(tree.DetectDrag());
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(multi);
    // The system's own check: with the left button up it is a click at once.
    tree.DragDetector = nullptr;
    EXPECT_FALSE(tree.DetectDrag());
    EXPECT_EQ(runs, 2);
}

// While a drag runs, resting on a collapsed folder for two ticks of the drag
// timer expands it (one tick does not); near the top or bottom edge each tick
// scrolls a line.
TEST_F(TreeView, DragRestingOnAFolderExpandsItAndEdgesScroll)
{
    tree.resize(360, 150);
    Open("");
    Open("A");
    TKVTreeNode *b = tree.GetNodeAtPath(D("A/B"));
    ASSERT_TRUE(b);
    b->setExpanded(false);
    Click(tree.GetNodeAtPath(D("A/a1.txt")));
    bool afterOne = true, afterTwo = false, hovered = false, up = false, down = false, ranged = false;
    tree.DragDetector = [](const QPoint &) { return true; };
    tree.DragRunner = [&](QDrag &drag) {
        auto moveTo = [&](QPoint at) {
            QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, drag.mimeData(), Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &move);
        };
        EnterDrag(drag);
        tree.scrollToItem(b, QAbstractItemView::PositionAtCenter);
        moveTo(tree.visualItemRect(b).center());
        tree.ScrollTimerTimer();
        afterOne = b->isExpanded();
        hovered = tree.DragHoverNode() == b;
        tree.ScrollTimerTimer();
        afterTwo = b->isExpanded();
        QScrollBar *v = tree.verticalScrollBar();
        ranged = v->maximum() > 1;
        v->setValue(v->maximum());
        moveTo(QPoint(60, 1));
        tree.ScrollTimerTimer();
        up = v->value() == v->maximum() - v->singleStep();
        v->setValue(0);
        moveTo(QPoint(60, tree.viewport()->height() - 2));
        tree.ScrollTimerTimer();
        down = v->value() == v->singleStep();
        return Qt::IgnoreAction;
    };
    ASSERT_TRUE(tree.DetectDrag());
    EXPECT_FALSE(afterOne);
    EXPECT_TRUE(hovered);
    EXPECT_TRUE(afterTwo);
    ASSERT_TRUE(ranged);
    EXPECT_TRUE(up);
    EXPECT_TRUE(down);
    // Outside a drag a tick does nothing.
    const int v = tree.verticalScrollBar()->value();
    tree.ScrollTimerTimer();
    EXPECT_EQ(tree.verticalScrollBar()->value(), v);
}
