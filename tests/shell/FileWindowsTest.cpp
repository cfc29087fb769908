// Before any Qt header: its "signals" keyword would rename a field here.
#include "tests/runs/LegacyFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "core/ChannelFactory.h"
#include "platform/forms/TPanel.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "documents/KVFileRunFile8.h"
#include "runs/ReplayFile.h"
#include "runs/RunFileNames.h"
#include "shell/RunFileSummary.h"
#include "shell/TFrmFileInfo.h"
#include "shell/TFrmFileManager.h"
#include "shell/TFrmTreeView.h"
#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/runs/RecordedRunFiles.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A binary run written by the run-file writer: one ramp channel per name,
// title and notes, saved at the given local time.
fs::path WriteRun(const fs::path &path, const std::vector<std::string> &names, const std::string &title = "",
                  const std::string &notes = "", KVLocalTime savedAt = {2024, 3, 2, 5, 14, 7, 9, 0})
{
    KVFileBase::SetLocalTimeSource([savedAt](KVLocalTime &t) {
        t = savedAt;
        return true;
    });
    KVFileRunFile8 run;
    run.SetLogTimes(10000.0, 12000.0);
    run.SetChannelCount(static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        GenericChannel channel;
        channel.Name = names[i];
        channel.ChanID.Kind = 8;
        channel.ChanID.TypeID = static_cast<uint16_t>(i + 1);
        channel.SetHistoryLimit(0);
        for (double t = 10000.0; t <= 12000.0; t += 100.0) {
            GenericSample s{(t - 10000.0) / 100.0, t};
            channel.AddSample(&s);
        }
        run.WriteChannel(static_cast<uint16_t>(i), channel);
    }
    if (!title.empty())
        run.SetTitle(title);
    if (!notes.empty())
        run.SetNotes(notes);
    EXPECT_EQ(run.Save(path), 0);
    KVFileBase::SetLocalTimeSource({});
    return path;
}

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> LegacyRun() { return legacyfiles::M301File(legacyfiles::SpeedingDrumM301()).data; }

// The date the file windows show for it then: "7/4/2022 9:30:00 AM".
bool SetModifiedOnTheFourthOfJuly(const fs::path &path)
{
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime(QDate(2022, 7, 4), QTime(9, 30, 0)), QFileDevice::FileModificationTime);
}

// A user's double-click on an item: press, release, then the double-click
// and its release, as a window delivers them.
void DoubleClick(QTreeView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

QString Q(const fs::path &path) { return QString::fromStdString(path.string()); }

// Hears every application message, as a view would.
class Listener : public MessageReceiver {
public:
    explicit Listener(MessageHandler *handler)
    {
        OnMessageRange(WM_APP, WM_APP + 0xFF, [this](WindowMessage &m) {
            heard.push_back(m.message);
            if (m.message == WM_REPLAY_FILE_SELECTED)
                if (const auto *s = std::any_cast<ReplayFileSelection>(&m.data))
                    selections.push_back(*s);
            return 0;
        });
        handler->RegisterWindow(Handle());
    }
    size_t Count(UINT message) const { return static_cast<size_t>(std::count(heard.begin(), heard.end(), message)); }
    std::vector<UINT> heard;
    std::vector<ReplayFileSelection> selections;
};

class FileWindowsTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        folder = hxrtest::MakeTempDir("filewindows");
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + ": " + std::string(text));
            return 1;
        });
        listener = std::make_unique<Listener>(core->GetMessageHandler());
    }
    void TearDown() override
    {
        listener.reset();
        FrameTest::TearDown();
    }

    TFrmFileManager *Files() const { return qobject_cast<TFrmFileManager *>(window->FileManagerForm); }
    TFrmTreeView *Tree() const { return qobject_cast<TFrmTreeView *>(window->TreeViewForm); }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Files()->ListView1->topLevelItemCount(); ++i)
            rows.push_back(Files()->ListView1->topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    std::vector<std::string> OpenPaths() const
    {
        std::vector<std::string> paths;
        for (const auto &file : window->ReplayFiles)
            paths.push_back(file->path);
        return paths;
    }
    std::vector<std::string> Channels() const
    {
        KVListT<GenericChannel> list;
        core->GetChannelFactory()->FindMatching(&list, ChannelID{}, ChannelFactory::kMaskFromFile);
        std::vector<std::string> names;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            names.push_back(c->Name);
        list.Clear(false);
        std::sort(names.begin(), names.end());
        return names;
    }
    int SelectedRow() const
    {
        const auto chosen = Files()->ListView1->selectedItems();
        return chosen.isEmpty() ? -1 : Files()->ListView1->indexOfTopLevelItem(chosen.first());
    }
    void ClickRow(int row)
    {
        QTreeWidget *list = Files()->ListView1;
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        Settle();
    }
    void ShowFileManager()
    {
        window->FileManager->trigger();
        Settle();
        ASSERT_TRUE(Files()->isVisible());
    }

    // The file information of a file manager row as its window shows it
    // (every edit by name, the notes label, the label of Name, the
    // caption); the picture is kept as `png` where pictures are asked for.
    std::map<std::string, std::string> FileInfoOfRow(int row, const char *png)
    {
        ClickRow(row);
        Files()->FileManagerPopupPopup();
        EXPECT_TRUE(Files()->ViewFileInfo->isEnabled());
        std::map<std::string, std::string> shown;
        QTimer::singleShot(0, [&] {
            auto *info = qobject_cast<TFrmFileInfo *>(QApplication::activeModalWidget());
            if (!info)
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *candidate = qobject_cast<TFrmFileInfo *>(w); candidate && candidate->isVisible())
                        info = candidate;
            if (!info)
                return;
            for (QLineEdit *edit : info->findChildren<QLineEdit *>())
                shown[edit->objectName().toStdString()] = edit->text().toStdString();
            shown["NotesLabel"] = info->NotesLabel->text().toStdString();
            shown["NameLabel"] = info->LabelOf(info->Name)->text().toStdString();
            shown["caption"] = info->windowTitle().toStdString();
            if (const char *dir = hxrtest::PngDir())
                info->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(png));
            QTest::mouseClick(info->OKButton, Qt::LeftButton);
        });
        Files()->ViewFileInfo->trigger();
        return shown;
    }

    fs::path folder;
    std::vector<std::string> boxes;
    std::unique_ptr<Listener> listener;
};

// A binary run as the dyno records it: one channel and the atmosphere
// module's record, whose board read 14.5 psi (29.53 inHg), 22 degrees
// Celsius and 45 % humidity.
fs::path WriteRunWithAir(const fs::path &path)
{
    runtest::CraftedRun run;
    run.file.SetLogTimes(10000.0, 12000.0);
    run.file.SetChannelCount(1);
    GenericChannel channel;
    channel.Name = "Speed";
    channel.ChanID.Kind = 8;
    channel.ChanID.TypeID = 1;
    channel.SetHistoryLimit(0);
    for (double t = 10000.0; t <= 12000.0; t += 100.0) {
        GenericSample sample{(t - 10000.0) / 100.0, t};
        channel.AddSample(&sample);
    }
    run.file.WriteChannel(0, channel);
    const uint16_t atmo = run.AddModule(5);
    run.SetAtmo(atmo, {1.0f, 1.0f, 1.0f, 1.0f}, 3360, 2441, 1830);
    EXPECT_EQ(run.file.Save(path), 0);
    return path;
}

} // namespace

TEST(RunFileExtensions, RunFilesAreKnownByTheirExactExtension)
{
    for (const char *yes : {".kvf", ".drf", ".dlf", ".kvl", ".rf08", ".001", ".999", "x123"})
        EXPECT_TRUE(IsRunFileExtension(yes)) << yes;
    for (const char *no : {"", ".KVL", ".Kvl", ".txt", ".lnk", ".01", ".0001", ".12a", ".rf8", "kvl"})
        EXPECT_FALSE(IsRunFileExtension(no)) << no;
    EXPECT_EQ(RunFileExtension(QStringLiteral("/runs/a.b/pull")).toStdString(), "") << "a dot in the folder is no extension";
    EXPECT_EQ(RunFileExtension(QStringLiteral("/runs/pull.backup.kvl")).toStdString(), ".kvl");
}

// Three files opened from the file manager's Open; the middle one closed with
// Del: the rows, the keys and the main window's files stay in step, and the
// file that goes is the one the user picked.
TEST_F(FileWindowsTest, ClosingTheMiddleOfThreeFilesClosesThatFileAndKeepsTheRowsInStep)
{
    const fs::path a = WriteRun(folder / "first.kvl", {"Speed"});
    const fs::path b = WriteRun(folder / "second.kvl", {"Torque"});
    const fs::path c = WriteRun(folder / "third.kvl", {"Lambda"});
    ShowFileManager();
    QString askedAt = QStringLiteral("not asked");
    Files()->ChooseFiles = [&](const QString &start) {
        askedAt = start;
        return QStringList{Q(a), Q(b), Q(c)};
    };
    Files()->MnuOpen->trigger();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Files()->RowCount() == 3; }));
    Settle();
    EXPECT_EQ(askedAt, QString()) << "nothing listed yet: no start folder";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"first.kvl", "second.kvl", "third.kvl"}));
    EXPECT_EQ(Files()->ListView1->topLevelItem(0)->text(1).toStdString(), folder.string() + "/");
    EXPECT_EQ(Files()->ListView1->topLevelItem(0)->text(2).toStdString(), "3/5/2024 2:07:09 PM")
        << "a binary run is dated by its save time";
    EXPECT_EQ(core->GetChannelMode(), 0) << "opening from the file manager switches to Replay";
    EXPECT_EQ(SelectedRow(), 2) << "the last file opened is selected";
    ASSERT_FALSE(listener->selections.empty());
    EXPECT_EQ(listener->selections.back().path, c.string());
    EXPECT_EQ(listener->selections.back().key, "RP2");
    EXPECT_EQ(core->GetSettings()->SelectedRunPath, c.string());
    if (const char *dir = hxrtest::PngDir()) {
        Files()->FileManagerPopupPopup();
        Files()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/file-manager.png"));
    }

    // The user picks the middle row and presses Del.
    ClickRow(1);
    EXPECT_EQ(listener->selections.back().path, b.string());
    EXPECT_EQ(listener->selections.back().key, "RP1");
    Files()->ListView1->setFocus();
    QTest::keyClick(Files()->ListView1, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{a.string(), c.string()}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"first.kvl", "third.kvl"}));
    EXPECT_EQ(Channels(), (std::vector<std::string>{"RP0_Speed", "RP2_Lambda"})) << "the middle file's channels went";
    EXPECT_EQ(SelectedRow(), 0) << "the row before the closed one";
    EXPECT_EQ(listener->selections.back().path, a.string());
    EXPECT_EQ(listener->selections.back().key, "RP0");
    EXPECT_GE(listener->Count(WM_CHANNELS_CHANGED), 1u);

    // The third file keeps its key RP2 until the next opening renumbers it:
    // selecting its row names that key, the prefix its channels carry.
    ClickRow(1);
    EXPECT_EQ(listener->selections.back().key, "RP2");

    // A further file renumbers the two left.
    const fs::path d = WriteRun(folder / "fourth.kvl", {"Boost"});
    Files()->ChooseFiles = [&](const QString &start) {
        askedAt = start;
        return QStringList{Q(d)};
    };
    Files()->MnuOpen->trigger();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Files()->RowCount() == 3; }));
    Settle();
    EXPECT_EQ(askedAt.toStdString(), c.string()) << "the open dialog starts at the last file listed";
    EXPECT_EQ(Channels(), (std::vector<std::string>{"RP0_Speed", "RP1_Lambda", "RP2_Boost"}));
    EXPECT_EQ(SelectedRow(), 2);
    EXPECT_EQ(listener->selections.back().key, "RP2");
    EXPECT_EQ(core->GetChannelMode(), 0) << "already in Replay: the mode stays";

    // Shift+Del closes everything.
    QTest::keyClick(Files()->ListView1, Qt::Key_Delete, Qt::ShiftModifier);
    Settle();
    EXPECT_TRUE(window->ReplayFiles.empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Channels().empty());
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_FALSE(Files()->CloseFileMenu->isEnabled()) << "nothing left to close";
}

TEST_F(FileWindowsTest, AFileThatCannotBeReadGetsNoRow)
{
    const fs::path good = WriteRun(folder / "good.kvl", {"Speed"});
    const fs::path junk = folder / "junk.kvl";
    WriteBytes(junk, {1, 2, 3, 4, 5});
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(good), Q(junk)});
    Settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"good.kvl"}));
    EXPECT_EQ(SelectedRow(), 0);

    // Closing from the file manager still closes the file that opened.
    ClickRow(0);
    Files()->CloseFileMenuClick();
    Settle();
    EXPECT_TRUE(window->ReplayFiles.empty());
}

TEST_F(FileWindowsTest, ReopeningAllFilesKeepsOneRowPerFile)
{
    const fs::path a = WriteRun(folder / "a.kvl", {"Speed"});
    const fs::path b = WriteRun(folder / "b.kvl", {"Torque"});
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(a), Q(b)});
    Settle();
    ASSERT_EQ(Rows().size(), 2u);
    PostMessage(window->Handle(), WM_REOPEN_FILES, 0, 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->ReplayFiles.size() == 2 && Files()->RowCount() == 2; }));
    Settle();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a.kvl", "b.kvl"}));
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(Channels(), (std::vector<std::string>{"RP0_Speed", "RP1_Torque"}));
}

// A run opened while it was open already used to come in a second time: its
// channels drawn over the first copy's and its row listed twice. Now the
// open copy is selected, by its own path or another spelling of it.
TEST_F(FileWindowsTest, OpeningARunThatIsOpenAlreadySelectsItsRowAndAddsNoCopy)
{
    const fs::path a = WriteRun(folder / "a.kvl", {"Speed"});
    const fs::path b = WriteRun(folder / "b.kvl", {"Torque"});
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(a), Q(b)});
    Settle();
    ASSERT_EQ(Rows().size(), 2u);
    fs::create_directories(folder / "sub");
    for (const fs::path &again : {a, folder / "sub" / ".." / "a.kvl"}) {
        SCOPED_TRACE(again.string());
        PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(again), Q(again)});
        Settle();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_EQ(OpenPaths(), (std::vector<std::string>{a.string(), b.string()}));
        EXPECT_EQ(Rows(), (std::vector<std::string>{"a.kvl", "b.kvl"}));
        EXPECT_EQ(Channels(), (std::vector<std::string>{"RP0_Speed", "RP1_Torque"}));
        EXPECT_EQ(SelectedRow(), 0);
        ASSERT_FALSE(listener->selections.empty());
        EXPECT_EQ(listener->selections.back().path, a.string());
        EXPECT_EQ(listener->selections.back().key, "RP0");
    }
}

// A run saved over a file that was open (Yes to "Do you want to replace
// it?") used to leave the run that had been there open beside the saved one:
// two rows of the same name, and the old run's channels replayed under a key
// of their own. The list now holds the saved run once, selected; the other
// runs stay open as they were.
TEST_F(FileWindowsTest, ARunSavedOverAnOpenFileTakesItsPlaceInTheListOnce)
{
    const fs::path a = WriteRun(folder / "a.kvl", {"Speed"});
    const fs::path b = WriteRun(folder / "b.kvl", {"Torque"});
    const fs::path c = WriteRun(folder / "c.kvl", {"Force"});
    ASSERT_NO_FATAL_FAILURE(ShowFileManager());
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(a), Q(b), Q(c)});
    Settle();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"a.kvl", "b.kvl", "c.kvl"}));
    const uint32_t tokenA = window->ReplayFiles[0]->token;
    const uint32_t tokenC = window->ReplayFiles[2]->token;

    // The run to save: one live channel, recorded.
    GenericChannel *lambda = core->GetChannelFactory()->CreateChannel();
    {
        std::lock_guard lock(*lambda);
        lambda->Name = "Lambda";
        lambda->ChanID.Kind = 4;
        lambda->ChanID.FileKey = 0x51;
        lambda->SetActive(true);
        lambda->SetLongHistory(true);
        for (double t = 1000.0; t <= 2000.0; t += 100.0) {
            GenericSample sample{1.0, t};
            lambda->AddSample(&sample);
        }
    }
    std::vector<std::string> asked;
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
        asked.push_back(std::string(caption) + ": " + std::string(text));
        return IDYES;
    });
    // Saved over b, then over b again, now the last file.
    window->ChooseRunFile = [&](const QString &, const QString &) { return Q(b); };
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        asked.clear();
        window->SampleStartTime = 1000;
        window->SampleStopTime = 2000;
        ASSERT_TRUE(window->SaveRunFile8());
        Settle();
        EXPECT_EQ(asked.size(), 1u) << "asked before replacing";
        ASSERT_EQ(window->ReplayFiles.size(), 3u);
        EXPECT_EQ(window->ReplayFiles[0]->path, a.string());
        EXPECT_EQ(window->ReplayFiles[1]->path, c.string());
        EXPECT_EQ(window->ReplayFiles[0]->token, tokenA);
        EXPECT_EQ(window->ReplayFiles[1]->token, tokenC);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"a.kvl", "c.kvl", "b.kvl"}));
        EXPECT_EQ(Files()->FileKeys, (QStringList{"RP0", "RP1", "RP2"}));
        EXPECT_EQ(Channels(), (std::vector<std::string>{"RP0_Speed", "RP1_Force", "RP2_Lambda"}));
        EXPECT_EQ(SelectedRow(), 2);
        EXPECT_EQ(window->ReplayFiles[2]->path, b.string());
        EXPECT_EQ(std::count(core->previewRuns.begin(), core->previewRuns.end(), b.string()), 1);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    if (const char *dir = hxrtest::PngDir())
        Files()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/file-manager-saved-over.png"));
}

TEST_F(FileWindowsTest, RowsAreDatedByTheirKindOfFile)
{
    const fs::path kvl = WriteRun(folder / "saved.kvl", {"Speed"}, "", "", {2023, 12, 0, 31, 23, 59, 58, 0});
    const fs::path legacy = folder / "older.001";
    WriteBytes(legacy, LegacyRun());
    const fs::path kvf = folder / "session.kvf";
    WriteBytes(kvf, {'K', 'V', 'F'});
    const fs::path junk = folder / "broken.kvl";
    WriteBytes(junk, {0, 1, 2});
    const fs::path other = folder / "notes.txt";
    WriteBytes(other, {'h', 'i'});
    // The file system's time of the files that are dated by it.
    for (const fs::path &p : {legacy, kvf})
        ASSERT_TRUE(SetModifiedOnTheFourthOfJuly(p));
    struct Case {
        fs::path path;
        const char *date;
    };
    for (const Case &c : {Case{kvl, "12/31/2023 11:59:58 PM"}, Case{legacy, "7/4/2022 9:30:00 AM"},
                          Case{kvf, "7/4/2022 9:30:00 AM"}, Case{junk, ""}, Case{other, ""}}) {
        Files()->AddFileToList(Q(c.path));
        const int row = Files()->RowCount() - 1;
        EXPECT_EQ(Files()->ListView1->topLevelItem(row)->text(2).toStdString(), c.date) << c.path;
        EXPECT_EQ(Files()->RowPath(row).toStdString(), c.path.string());
    }
}

// The file windows read an older run's head alone: a run whose data is cut
// short, which does not open, still shows its title, notes and date, as an
// intact one does.
TEST_F(FileWindowsTest, AnOlderRunShowsItsTextsEvenWhenItsDataIsDamaged)
{
    legacyfiles::M301Run damagedRun;
    damagedRun.title = "Cut short";
    damagedRun.notes = {"Power failed", "mid pull", "", "", ""};
    std::vector<uint8_t> damagedBytes = legacyfiles::M301File(damagedRun).data;
    const std::string runData = "<RUN_DATA>\r\n";
    damagedBytes.resize(static_cast<size_t>(
        std::search(damagedBytes.begin(), damagedBytes.end(), runData.begin(), runData.end()) - damagedBytes.begin()));
    const fs::path intact = folder / "stage.001";
    WriteBytes(intact, LegacyRun());
    const fs::path damaged = folder / "cut.002";
    WriteBytes(damaged, damagedBytes);
    for (const fs::path &p : {intact, damaged})
        ASSERT_TRUE(SetModifiedOnTheFourthOfJuly(p));

    struct Case {
        fs::path path;
        QString title, notes;
    };
    const Case cases[] = {
        {intact, QStringLiteral("Stage two pull").leftJustified(38), QStringLiteral("First note\nSecond")},
        {damaged, QStringLiteral("Cut short").leftJustified(38), QStringLiteral("Power failed\nmid pull")},
    };
    window->TreeView->trigger();
    Settle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.string());
        Files()->AddFileToList(Q(c.path));
        EXPECT_EQ(Files()->ListView1->topLevelItem(Files()->RowCount() - 1)->text(2),
                  QStringLiteral("7/4/2022 9:30:00 AM"));

        ASSERT_TRUE(Tree()->SetSelectedPath(Q(c.path)));
        const QString name = QString::fromStdString(c.path.filename().string());
        ASSERT_TRUE(hxrtest::WaitFor([&] { return Tree()->FileName->text() == name; }));
        EXPECT_EQ(Tree()->Title->text(), c.title);
        EXPECT_EQ(Tree()->Notes->toPlainText(), c.notes);
        EXPECT_EQ(Tree()->DateCreated->text(), QStringLiteral("7/4/2022 9:30:00 AM"));
    }

    // Opening the damaged run still fails, and says so.
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(damaged)});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return boxes.size() == 1; }));
    EXPECT_TRUE(window->ReplayFiles.empty());
}

TEST_F(FileWindowsTest, ViewFileInfoShowsTheSelectedRunsInformation)
{
    const fs::path kvl = WriteRun(folder / "pull.kvl", {"Speed"});
    const fs::path legacy = folder / "stage.001";
    WriteBytes(legacy, LegacyRun());
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(kvl), Q(legacy)});
    Settle();
    ShowFileManager();
    ASSERT_EQ(Rows().size(), 2u);
    std::map<std::string, std::string> shown = FileInfoOfRow(1, "file-information.png");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown["caption"], "File Information");
    EXPECT_EQ(shown["Name"], "stage.001");
    EXPECT_EQ(shown["Title"].rfind("Stage two pull", 0), 0u);
    EXPECT_EQ(shown["NameLabel"], "File Name") << "translated labels carry no colon";
    EXPECT_EQ(shown["NotesLabel"], "Notes");
    EXPECT_FALSE(shown["Modified"].empty());
}

// The file information of the record as a user reads it.
TEST_F(FileWindowsTest, FileInformationFormatsTheConditions)
{
    struct Case {
        double pressure, vapour, temperatureC, humidity, factor, altitude;
        const char *pressureText, *temperatureText, *humidityText, *vapourText, *factorText, *altitudeText;
    };
    const Case cases[] = {
        {29.92, 0.35, 20.0, 45.5, 1.0234, 0.0, "29.92 in.-Hg.", "68 \xB0" "F", "45.5 %", "0.35 in.-Hg.", "1.02", "0 ft."},
        {29.90, 0.0, 21.111, 100.0, 0.987, 1234.5, "29.9 in.-Hg.", "70 \xB0" "F", "100 %", "0 in.-Hg.", "0.99",
         "1234.5 ft."},
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "0 in.-Hg.", "32 \xB0" "F", "0 %", "0 in.-Hg.", "0", "0 ft."},
    };
    for (const Case &c : cases) {
        ReplayFile file;
        file.path = "/runs/pull.kvl";
        file.airPressure = c.pressure;
        file.vapourPressure = c.vapour;
        file.airTemperature = c.temperatureC;
        file.humidity = c.humidity;
        file.correctionFactor = c.factor;
        file.altitude = c.altitude;
        file.notes = "First\r\nSecond";
        TFrmFileInfo info(window.get());
        info.ShowFile(file);
        EXPECT_EQ(info.Name->text(), QStringLiteral("pull.kvl"));
        EXPECT_EQ(info.AbsolutePressure->text(), FromCp1252(c.pressureText));
        EXPECT_EQ(info.AirTemperature->text(), FromCp1252(c.temperatureText));
        EXPECT_EQ(info.Humidity->text(), FromCp1252(c.humidityText));
        EXPECT_EQ(info.VaporPressure->text(), FromCp1252(c.vapourText));
        EXPECT_EQ(info.CorrectionFactor->text(), FromCp1252(c.factorText));
        EXPECT_EQ(info.Altitude->text(), FromCp1252(c.altitudeText));
        EXPECT_EQ(info.Notes->toPlainText(), QStringLiteral("First\nSecond"));
        EXPECT_TRUE(info.AirTemperature->isReadOnly());
    }
}

// A recorded run's air used to show in the board's psi read as inches of
// mercury ("14.5 in.-Hg." for air that reads 29.5 inHg live), and the
// correction standards, seeing a pressure under 19, gave it no correction.
TEST_F(FileWindowsTest, ARecordedRunsAirShowsInInchesOfMercuryWithItsCorrection)
{
    const fs::path run = WriteRunWithAir(folder / "pull-with-air.kvl");
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(run)});
    Settle();
    ShowFileManager();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"pull-with-air.kvl"}));
    const std::map<std::string, std::string> shown = FileInfoOfRow(0, "file-information-air.png");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.at("AbsolutePressure"), "29.53 in.-Hg.");
    EXPECT_EQ(shown.at("VaporPressure"), "0.35 in.-Hg.");
    EXPECT_EQ(shown.at("Humidity"), "44.98 %");
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    const double factor = window->ReplayFiles.front()->correctionFactor;
    EXPECT_NE(factor, 1.0) << "the run is corrected";
    EXPECT_NEAR(factor, 1.0, 0.05) << "ordinary air corrects by about 1";
    EXPECT_EQ(shown.at("CorrectionFactor"), FormatFloat("0.##", factor));
}

// The file information of a binary or XML run used to leave "Created On"
// and "Modified On" empty: they are the file's times, as for older runs.
TEST_F(FileWindowsTest, FileInformationDatesEveryKindOfRunByItsFile)
{
    const fs::path kvl = WriteRun(folder / "dated.kvl", {"Speed"});
    const fs::path xml = folder / "dated.rf08";
    xmltest::WriteRunFile8(xml, xmltest::MakeRunFile8(xmltest::GenRamps(1, 20)));
    for (const fs::path &path : {kvl, xml})
        ASSERT_TRUE(SetModifiedOnTheFourthOfJuly(path));
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(kvl), Q(xml)});
    Settle();
    ShowFileManager();
    ASSERT_EQ(Rows().size(), 2u);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(Rows()[static_cast<size_t>(row)]);
        const std::map<std::string, std::string> shown = FileInfoOfRow(row, "file-information-dates.png");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.at("Modified"), "7/4/2022 9:30:00 AM");
        EXPECT_FALSE(shown.at("Created").empty());
    }
}

// A folder of every kind of file: only folders, shortcuts, names without an
// extension and run files are listed (by their extension, as the open
// request dispatches them); selecting a run shows its information, and a
// double-click opens it.
TEST_F(FileWindowsTest, TheBrowserListsOnlyRunFilesAndOpensOneByDoubleClick)
{
    const fs::path runs = folder / "DynoRuns";
    fs::create_directories(runs / "Runs.2024");
    const fs::path pull = WriteRun(runs / "pull.kvl", {"Speed"}, "Baseline pull", "Third gear\r\nWOT");
    WriteRun(runs / "copy-of-pull.bak", {"Speed"}); // a run, but not by its name
    xmltest::WriteRunFile8(runs / "older.rf08", xmltest::MakeRunFile8(xmltest::GenRamps(1, 20)));
    WriteBytes(runs / "stage.001", LegacyRun());
    WriteBytes(runs / "session.kvf", {'K', 'V', 'F'});
    WriteBytes(runs / "damaged.kvl", {9, 9, 9});
    WriteBytes(runs / "notes.txt", {'h', 'i'});
    WriteBytes(runs / "picture.jpg", {0xFF, 0xD8, 0xFF});
    WriteBytes(runs / "README", {'r'});
    fs::create_symlink(runs / "Runs.2024", runs / "latest.lnk");

    window->TreeView->trigger();
    Settle();
    TFrmTreeView *tree = Tree();
    ASSERT_TRUE(tree->isVisible());
    ASSERT_TRUE(tree->SetSelectedPath(Q(runs)));
    QTreeView *view = tree->PTShellTree1;
    view->expand(tree->IndexOf(Q(runs)));
    const std::vector<std::string> expected{"Runs.2024", "README",  "damaged.kvl", "latest.lnk",
                                            "older.rf08", "pull.kvl", "session.kvf", "stage.001"};
    auto listed = [&] {
        std::vector<std::string> names;
        const QModelIndex parent = tree->IndexOf(Q(runs));
        for (int i = 0; i < view->model()->rowCount(parent); ++i)
            names.push_back(view->model()->index(i, 0, parent).data().toString().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return listed() == sorted; })) << testing::PrintToString(listed());

    // Selecting a run shows its information once the selection settles.
    // (The model sorts as it reads: indexes are looked up again each time.)
    QModelIndex pullIndex = tree->IndexOf(Q(pull));
    ASSERT_TRUE(pullIndex.isValid());
    view->scrollTo(pullIndex);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(pullIndex).center());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !tree->FileName->text().isEmpty(); }));
    EXPECT_EQ(tree->FileName->text(), QStringLiteral("pull.kvl"));
    EXPECT_EQ(tree->Title->text(), QStringLiteral("Baseline pull"));
    EXPECT_EQ(tree->DateCreated->text(), QStringLiteral("3/5/2024 2:07:09 PM"));
    EXPECT_EQ(tree->Notes->toPlainText(), QStringLiteral("Third gear\nWOT"));
    EXPECT_EQ(tree->Label1->text(), QStringLiteral("Selected File Info:"));
    if (const char *dir = hxrtest::PngDir())
        tree->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/run-folder-browser.png"));

    // A run file that cannot be read leaves the fields empty.
    ASSERT_TRUE(tree->SetSelectedPath(Q(runs / "damaged.kvl")));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return tree->FileName->text().isEmpty(); }));
    QTest::qWait(2 * TFrmTreeView::kChangeDelayMs);
    EXPECT_TRUE(tree->Title->text().isEmpty());
    EXPECT_TRUE(tree->DateCreated->text().isEmpty());

    // A double-click on a folder or a shortcut opens nothing.
    for (const char *name : {"Runs.2024", "latest.lnk"}) {
        const QModelIndex index = tree->IndexOf(Q(runs / name));
        ASSERT_TRUE(index.isValid()) << name;
        DoubleClick(view, index);
        Settle();
    }
    EXPECT_TRUE(window->ReplayFiles.empty());
    EXPECT_EQ(listener->Count(WM_OPEN_FILES), 0u);

    // A double-click on the run opens it and switches to Replay.
    const size_t toggles = listener->Count(WM_TOGGLE_CHANNEL_MODE);
    pullIndex = tree->IndexOf(Q(pull));
    DoubleClick(view, pullIndex);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->ReplayFiles.size() == 1; }));
    Settle();
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{pull.string()}));
    EXPECT_EQ(core->GetChannelMode(), 0);
    EXPECT_EQ(listener->Count(WM_TOGGLE_CHANNEL_MODE), toggles + 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"pull.kvl"})) << "the file manager lists it";

    // In Replay mode a double-click only asks for the file; the run is open
    // already, so no second copy comes.
    const size_t requests = listener->Count(WM_OPEN_FILES);
    pullIndex = tree->IndexOf(Q(pull));
    DoubleClick(view, pullIndex);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return listener->Count(WM_OPEN_FILES) == requests + 1; }));
    Settle();
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{pull.string()}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"pull.kvl"}));
    EXPECT_EQ(listener->Count(WM_TOGGLE_CHANNEL_MODE), toggles + 1);
    EXPECT_EQ(core->GetChannelMode(), 0);
}

TEST_F(FileWindowsTest, TheBrowserStartsAtTheLastFileListed)
{
    const fs::path run = WriteRun(folder / "listed.kvl", {"Speed"});
    Files()->AddFileToList(Q(run));
    TFrmTreeView another(window.get());
    EXPECT_EQ(another.SelectedPath().toStdString(), run.string());

    // A saved run shows once the tree is told the run folder changed.
    const fs::path saved = folder / "saved.kvl";
    WriteRun(saved, {"Speed"});
    core->GetMessageHandler()->PostMessageNow(WM_RUN_FOLDER_CHANGED, 0, 0);
    Settle();
    EXPECT_EQ(another.SelectedPath().toStdString(), run.string()) << "the selection stays";
    EXPECT_TRUE(hxrtest::WaitFor([&] { return another.IndexOf(Q(saved)).isValid(); }));
}

// With no run listed yet (or the one listed since removed) the tree used to
// open on the whole file system: it opens at the folder runs are saved in,
// or the nearest folder above it that exists.
TEST_F(FileWindowsTest, TheBrowserStartsAtTheRunFolderWhenNoListedRunIsThere)
{
    const fs::path runs = folder / "DynoRuns";
    fs::create_directories(runs);
    WriteRun(runs / "pull.kvl", {"Speed"});
    struct Case {
        std::string selectedRun, runFolder;
        fs::path expected;
    };
    const Case cases[] = {
        {"", runs.string(), runs},
        {(folder / "removed.kvl").string(), runs.string() + "/", runs},
        {"", (folder / "not-yet" / "DynoRuns").string(), folder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selectedRun + " | " + c.runFolder);
        core->GetSettings()->SelectedRunPath = c.selectedRun;
        core->GetSettings()->RunBaseFolder = c.runFolder;
        TFrmTreeView tree(window.get());
        EXPECT_EQ(tree.SelectedPath().toStdString(), c.expected.string());
        EXPECT_TRUE(tree.PTShellTree1->isExpanded(tree.PTShellTree1->currentIndex())) << "opened, not only selected";
        EXPECT_EQ(tree.PTShellTree1->currentIndex().data().toString().toStdString(), c.expected.filename().string());
    }
}

TEST_F(FileWindowsTest, FileWindowsReportTheirCloseAndAreHidden)
{
    for (QAction *toggle : {window->FileManager, window->TreeView}) {
        toggle->trigger();
        Settle();
        TKVForm *form = window->ToolWindowOf(toggle);
        ASSERT_TRUE(form->isVisible());
        form->close();
        Settle();
        EXPECT_FALSE(form->Visible()) << form->objectName().toStdString();
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(window->ToolWindowOf(toggle), form) << "hidden, not freed";
    }
}

// Docked in the main window's frame, as a tuner keeps them: the tree at the
// left, the file manager at the bottom, each opening its panel to its size.
TEST_F(FileWindowsTest, TheFileWindowsDockInTheFrame)
{
    const fs::path a = WriteRun(folder / "pull-001.kvl", {"Speed"}, "First pull");
    const fs::path b = WriteRun(folder / "pull-002.kvl", {"Speed"}, "Second pull");
    ASSERT_TRUE(Tree()->ManualDock(window->LeftPanel));
    ASSERT_TRUE(Files()->ManualDock(window->BottomPanel));
    window->TreeView->trigger();
    window->FileManager->trigger();
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{Q(a), Q(b)});
    Settle();
    ASSERT_TRUE(Tree()->SetSelectedPath(Q(b)));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Tree()->Title->text() == QStringLiteral("Second pull"); }));
    // The rest of the run's folder follows as it is read.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !Tree()->PTShellTree1->visualRect(Tree()->IndexOf(Q(a))).isEmpty(); }));
    Settle();
    EXPECT_EQ(window->LeftPanel->VisibleDockClientCount(), 1);
    EXPECT_EQ(window->BottomPanel->VisibleDockClientCount(), 1);
    EXPECT_GE(window->LeftPanel->Width(), 200);
    EXPECT_GE(window->BottomPanel->Height(), 150);
    EXPECT_TRUE(Files()->ListView1->isVisible());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"pull-001.kvl", "pull-002.kvl"}));
    // The selected row is drawn in the highlight colour.
    QTreeWidget *list = Files()->ListView1;
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    const QImage shot = list->viewport()->grab().toImage();
    const QColor pixel = shot.pixelColor(row.right() - 4, row.center().y());
    EXPECT_TRUE(pixel == list->palette().color(QPalette::Active, QPalette::Highlight) ||
                pixel == list->palette().color(QPalette::Inactive, QPalette::Highlight))
        << pixel.name().toStdString();
    EXPECT_NE(pixel, list->palette().color(QPalette::Base));
    if (const char *dir = hxrtest::PngDir())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-window-file-windows.png"));
}
