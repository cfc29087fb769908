// Before any Qt header: its "signals" keyword would rename a field here.
#include "runs/DIReplay.h"
#include "tests/runs/LegacyFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "runs/ReplayFile.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"
#include "tests/views/ViewsFixture.h"
#include "views/TFormRunConfig.h"
#include "tests/support/TestEnvironment.h"

using namespace viewstest;
namespace fs = std::filesystem;

namespace {

// Creates any missing folders, writes the content and backdates the file, so a test decides by
// secondsAgo which file counts as newest (10 is newer than 100).
void Touch(const fs::path &path, const std::string &content, int secondsAgo)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement. The time has to be set
    // after that, because a later flush would stamp the file with the current time again.
    std::ofstream(path, std::ios::binary) << content;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// Saves a run with no channels, for tests that need only its title, notes and age. The ASSERT
// leaves just this helper: if Save fails the test is marked failed, but the caller carries on with
// its next line.
void WriteRun(const fs::path &path, const std::string &title, const std::string &notes, int secondsAgo)
{
    fs::create_directories(path.parent_path());
    KVFileRunFile8 run;
    run.SetLogTimes(0.0, 1000.0);
    run.SetChannelCount(0);
    run.SetTitle(title);
    run.SetNotes(notes);
    ASSERT_EQ(run.Save(path), 0);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // Sorted so that expectations don't depend on the order in which the box lists its folders.
    // Duplicates are kept and would make a comparison fail.
    items.sort();
    return items;
}

// Fixture with a small folder tree under a temporary base. SetUp does not build the dialog, so a
// test first stores its folder, name and files and then calls Show, which lets the dialog start
// from those settings.
class RunConfig : public ViewsTest {
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        base = hxrtest::MakeTempDir("runbase");
        core->GetSettings()->RunBaseFolder = base.string();
        // The expected lists in the tests rest on this tree: Acme holds Coupe and Roadster,
        // Roadster holds 2023 and 2024, only 2024 has a sub-folder, and Zenith is empty. A folder
        // added here changes those lists.
        fs::create_directories(base / "Acme" / "Roadster" / "2024" / "Stage1");
        fs::create_directories(base / "Acme" / "Roadster" / "2023");
        fs::create_directories(base / "Acme" / "Coupe");
        fs::create_directories(base / "Zenith");
    }
    void TearDown() override
    {
        // The dialog goes first, then the replay, and both before the base class tears down,
        // because the replay was constructed with a raw pointer to core.
        dialog.reset();
        replay.reset();
        ViewsTest::TearDown();
    }

    // The dialog as the shell shows it: built, then shown (FormShow runs).
    void Show(bool configuration = true, bool preview = false)
    {
        dialog = std::make_unique<TFormRunConfig>();
        // Both flags are set between construction and show(), so they are in place when FormShow
        // runs.
        dialog->ShowConfiguration = configuration;
        dialog->ShowPreview = preview;
        dialog->show();
        Settle();
    }
    // Replaces the box's text with real key presses, so the dialog sees one change per character
    // and passes through every partial text: "2023" arrives as "2", "20", "202", "2023".
    void Type(QComboBox *box, const QString &text)
    {
        box->setFocus();
        box->lineEdit()->selectAll();
        // Key clicks for an empty text would send nothing, so the selected text is deleted with
        // Backspace instead.
        if (text.isEmpty())
            QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        else
            QTest::keyClicks(box->lineEdit(), text);
    }
    // Puts the four folder levels into the settings, outermost first, with an empty string for a
    // level that is not set. Call it before Show, as an open dialog is not told of the change.
    void StoreFolder(const std::string &make, const std::string &model, const std::string &year,
                     const std::string &final)
    {
        core->GetSettings()->RunPaths = {make, model, year, final};
    }

    fs::path base;
    std::unique_ptr<TFormRunConfig> dialog;
    // Stays null in plain RunConfig tests; RunPreview::SetUp creates it.
    std::unique_ptr<DIReplay> replay;
    // Owns the run files whose raw pointers were handed to the replay. They live until the fixture
    // object is destroyed, which is after TearDown has released the replay.
    std::vector<std::unique_ptr<ReplayFile>> files;
};

TEST_F(RunConfig, StoredFolderIsShownInFullAndLevelsOfferTheirSubFolders)
{
    StoreFolder("Acme", "Roadster", "2024", "Stage1");
    Show();
    EXPECT_EQ(dialog->ComboBoxMake->currentText(), "Acme");
    EXPECT_EQ(Items(dialog->ComboBoxMake), QStringList({"Acme", "Zenith"}));
    EXPECT_EQ(Items(dialog->ComboBoxModel), QStringList({"Coupe", "Roadster"}));
    EXPECT_EQ(Items(dialog->ComboBoxYear), QStringList({"2023", "2024"}));
    EXPECT_EQ(Items(dialog->ComboBoxFinalDir), QStringList({"Stage1"}));
    // The run folder is expected with a trailing slash, which fs::path::string() does not add
    // here.
    const std::string full = (base / "Acme" / "Roadster" / "2024" / "Stage1").string() + "/";
    EXPECT_EQ(dialog->RunFolder(), full);
    EXPECT_EQ(dialog->StaticTextRunDirectory->toolTip().toStdString(), full);
    // Stage1 holds no run yet, so the proposed name starts the default series at 001.
    EXPECT_EQ(dialog->EditRunName->text(), "RunFile_001");
    hxrtest::SavePng(dialog->grab(), QStringLiteral("run_config_pages.png"));
}

TEST_F(RunConfig, InvalidCharactersAndParentLevelsAreRefused)
{
    StoreFolder("Acme", "", "", "");
    Show();
    // The first four keys are accepted; only the "?" is refused. That gives exactly one message
    // box and leaves "Road" in the field.
    Type(dialog->ComboBoxModel, "Road?");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_NE(boxes[0].text.find("Path contains an invalid character."), std::string::npos);
    EXPECT_EQ(dialog->ComboBoxModel->currentText(), "Road");
    // "Road" is not among the folders made in SetUp: the run folder is composed from the typed
    // text, whether or not it exists on disk.
    EXPECT_EQ(dialog->RunFolder(), (base / "Acme" / "Road").string() + "/");

    // A level is one folder: neither a separator nor ".." gets out of the base.
    for (const char *bad : {"..", "a\\b", "a/b"}) {
        // Emptied for each input, so the count below belongs to this input alone.
        boxes.clear();
        Type(dialog->ComboBoxMake, bad);
        EXPECT_EQ(boxes.size(), 1u) << bad;
        // rfind with position 0 matches only at the start, so this checks that the folder still
        // begins with the base path.
        EXPECT_EQ(dialog->RunFolder().rfind(base.string(), 0), 0u) << bad;
        EXPECT_EQ(dialog->RunFolder().find(".."), std::string::npos) << bad;
    }
    EXPECT_FALSE(TFormRunConfig::IsValidPathText(".."));
    // A single dot and a space are allowed within a level; it is the parent reference ".." that is
    // refused.
    EXPECT_TRUE(TFormRunConfig::IsValidPathText("2024 Stage.1"));
}

TEST_F(RunConfig, ClearingALevelClearsTheLevelsBelowInOrder)
{
    StoreFolder("Acme", "Roadster", "2024", "Stage1");
    Show();
    Type(dialog->ComboBoxModel, "");
    EXPECT_EQ(dialog->ComboBoxModel->currentText(), "");
    EXPECT_EQ(dialog->ComboBoxYear->currentText(), "");
    EXPECT_EQ(dialog->ComboBoxFinalDir->currentText(), "");
    // An empty level is left out: the year offers the make's own sub-folders.
    EXPECT_EQ(Items(dialog->ComboBoxYear), QStringList({"Coupe", "Roadster"}));
    // Unlike the year box, which offers the make's folders, the final box is left without items.
    EXPECT_EQ(dialog->ComboBoxFinalDir->count(), 0);
    EXPECT_EQ(dialog->ComboBoxMake->currentText(), "Acme");
    // The empty levels add neither a name nor an extra slash to the path.
    EXPECT_EQ(dialog->RunFolder(), (base / "Acme").string() + "/");

    // Clearing the make offers the base folder's own sub-folders as models.
    Type(dialog->ComboBoxMake, "");
    EXPECT_EQ(Items(dialog->ComboBoxModel), QStringList({"Acme", "Zenith"}));
    EXPECT_EQ(dialog->RunFolder(), base.string() + "/");
}

TEST_F(RunConfig, StoredNameWinsOverTheProposedOne)
{
    const fs::path folder = base / "Acme" / "Roadster" / "2024" / "Stage1";
    // An empty file is enough here, since the proposal comes from the file name: Pull_004 leads to
    // Pull_005.
    Touch(folder / "Pull_004.kvl", "", 10);
    StoreFolder("Acme", "Roadster", "2024", "Stage1");
    core->GetSettings()->RunTexts[0] = "MyNext";
    Show();
    EXPECT_EQ(dialog->EditRunName->text(), "MyNext");
    // A change of the final folder proposes the next of its series.
    Type(dialog->ComboBoxFinalDir, "Stage1");
    EXPECT_EQ(dialog->EditRunName->text(), "Pull_005");

    // An empty stored name is replaced by the proposal and kept at once.
    dialog.reset();
    core->GetSettings()->RunTexts[0].clear();
    Show();
    EXPECT_EQ(dialog->EditRunName->text(), "Pull_005");
    // The proposal reaches the settings just by showing the dialog, without OK being pressed.
    EXPECT_EQ(core->GetSettings()->RunTexts[0], "Pull_005");
}

// The folder levels and the run name are the program's code page 1252 texts:
// a degree sign or a middle dot is shown as typed, in the boxes and in the
// run folder line.
TEST_F(RunConfig, FolderAndNameWithDegreesAndMiddleDotAreShownAsTyped)
{
    // The literal is split because F is a hex digit: written as one, "\xB0F" would be read as a
    // single escape too large for a char. The "f" after \xB7 below needs the same split.
    StoreFolder("Acme", "Roadster", "2024", "70 \xB0" "F");
    core->GetSettings()->RunTexts[0] = "lbf\xB7" "ft pull";
    Show();
    EXPECT_EQ(dialog->ComboBoxFinalDir->currentText(), QString::fromUtf8("70 \u00B0F"));
    EXPECT_EQ(dialog->EditRunName->text(), QString::fromUtf8("lbf\u00B7" "ft pull"));
    // RunFolder returns the code page 1252 bytes, with the degree sign as the one byte B0, while
    // the widgets below are compared with Unicode text.
    const std::string full = (base / "Acme" / "Roadster" / "2024").string() + "/70 \xB0" "F/";
    EXPECT_EQ(dialog->RunFolder(), full);
    EXPECT_EQ(dialog->StaticTextRunDirectory->toolTip(),
              QString::fromStdString((base / "Acme" / "Roadster" / "2024").string()) + QString::fromUtf8("/70 \u00B0F/"));
    EXPECT_TRUE(dialog->StaticTextRunDirectory->text().endsWith(QString::fromUtf8("\u00B0F/")));
    hxrtest::SavePng(dialog->grab(), QStringLiteral("run_config_degrees.png"));
}

TEST_F(RunConfig, TitleAndNotesComeFromTheNewestRunFile)
{
    const fs::path folder = base / "Acme" / "Roadster" / "2024" / "Stage1";
    WriteRun(folder / "Old_001.kvl", "Old title", "old notes", 100);
    WriteRun(folder / "Base_002.kvl", "Baseline pull", "Cold engine\r\n93 octane", 10);
    // The text file is the newest in the folder, at 1 second against 10 and 100, but it is no run
    // and must not be picked as the source of the texts.
    Touch(folder / "readme.txt", "not a run\r\n", 1);
    StoreFolder("Acme", "Roadster", "2024", "Stage1");
    Show();
    EXPECT_EQ(dialog->EditTitle->text(), "Baseline pull");
    // The stored notes separate lines with CR LF; the memo gives them back with a plain line feed.
    EXPECT_EQ(dialog->MemoNotes->toPlainText(), "Cold engine\n93 octane");

    // A folder without runs keeps the texts and starts the default series.
    Type(dialog->ComboBoxYear, "2023");
    // No folder named "Empty" exists under 2023, so a missing folder is treated like one without
    // runs.
    Type(dialog->ComboBoxFinalDir, "Empty");
    EXPECT_EQ(dialog->EditTitle->text(), "Baseline pull");
    EXPECT_EQ(dialog->EditRunName->text(), "RunFile_001");
}

// The newest run's texts are read without its channels: a run whose channel
// section is damaged (so a whole load refuses it) still gives them.
TEST_F(RunConfig, TheNewestRunsTextsAreReadWithoutItsChannels)
{
    const fs::path folder = base / "Acme" / "Roadster" / "2024" / "Stage2";
    fs::create_directories(folder);
    const fs::path path = folder / "Pull_001.kvl";
    {
        KVFileRunFile8 run;
        run.SetLogTimes(0.0, 1000.0);
        run.SetChannelCount(1);
        GenericChannel channel;
        channel.Name = "Speed";
        channel.SetHistoryLimit(0);
        for (int i = 0; i < 100; ++i) {
            // A sample is the value followed by its time. The 100 samples lie at times 0 to 990,
            // within the log times of 0 to 1000 set above.
            GenericSample s{static_cast<double>(i), i * 10.0};
            channel.AddSample(&s);
        }
        run.WriteChannel(0, channel);
        run.SetTitle("Hot pull");
        run.SetNotes("Second gear");
        ASSERT_EQ(run.Save(path), 0);
    }
    KVFileRunFile8 whole;
    whole.FileName = path;
    // The undamaged file must load first. That fills the table of contents searched below and
    // shows that the later failure comes from the changed byte alone.
    ASSERT_EQ(whole.Load(), 0);
    uint32_t channelSection = 0;
    for (const KVFileToCEntry &e : whole.Entries())
        if (e.Type == 31)
            channelSection = e.Offset;
    // Zero stands for "not found". Without this stop, the byte would be changed near the start of
    // the file instead of in the channel section.
    ASSERT_NE(channelSection, 0u);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(channelSection + 40);
        char byte = 0;
        f.seekg(channelSection + 40);
        f.get(byte);
        // Reading the byte moved the position past it, and a file stream also needs a seek between
        // reading and writing, so the position is set back before the put.
        f.seekp(channelSection + 40);
        // XOR with a non-zero value always changes the byte, whatever it was, so the damage cannot
        // come out as a no-op.
        f.put(static_cast<char>(byte ^ 0x5A));
    }
    KVFileRunFile8 damaged;
    damaged.FileName = path;
    // Guards the test's premise: if the whole load still succeeded, the checks below would prove
    // nothing about skipping the channels.
    ASSERT_NE(damaged.Load(), 0) << "the damage is one a whole load finds";

    StoreFolder("Acme", "Roadster", "2024", "Stage2");
    Show();
    EXPECT_EQ(dialog->EditTitle->text(), "Hot pull");
    EXPECT_EQ(dialog->MemoNotes->toPlainText(), "Second gear");

    // A newer run of the older software, cut off where its samples begin:
    // its texts are read from its head all the same.
    legacyfiles::M301Run m301;
    m301.title = "Older pull";
    // The three blank lines at the end are expected to be gone from the memo, which shows only the
    // first two.
    m301.notes = {"Wet track", "Second line", "", "", ""};
    std::vector<uint8_t> bytes = legacyfiles::M301File(m301).data;
    const std::string samplesStart = "<RUN_DATA>\r\n";
    const auto at = std::search(bytes.begin(), bytes.end(), samplesStart.begin(), samplesStart.end());
    ASSERT_NE(at, bytes.end());
    // Cuts after the marker, so the file ends with the <RUN_DATA> line itself and holds no sample.
    bytes.erase(at + static_cast<std::ptrdiff_t>(samplesStart.size()), bytes.end());
    const fs::path older = folder / "Pull_002.001";
    {
        std::ofstream out(older, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Dated from the other run's time and not from the clock, so this file is the newer one by 5
    // seconds however quickly the two were written.
    fs::last_write_time(older, fs::last_write_time(path) + std::chrono::seconds(5));
    TRunData run;
    // Shows that a full load of the cut file fails, so the texts found below cannot have come from
    // one.
    ASSERT_NE(Ravel32(core.get()).LoadRunFile(older.string(), &run, 1), 0) << "its data cannot be loaded";
    dialog.reset();
    Show();
    // The format keeps its title in a fixed field, padded with spaces.
    EXPECT_EQ(dialog->EditTitle->text().trimmed(), "Older pull");
    EXPECT_EQ(dialog->MemoNotes->toPlainText(), "Wet track\nSecond line");
}

TEST_F(RunConfig, MaximumPreviewRunsOutOfRangeBlocksOk)
{
    Show();
    for (const char *bad : {"0", "13", "-1", ""}) {
        boxes.clear();
        dialog->EditMaxPreviewRuns->setText(bad);
        // The handler is called directly, so the check doesn't depend on setText triggering it. As
        // it may then run more than once, the test asks for at least one box and not for an exact
        // number.
        dialog->EditMaxPreviewRunsChange();
        EXPECT_FALSE(boxes.empty()) << bad;
        EXPECT_FALSE(dialog->BitBtnOK->isEnabled()) << bad;
    }
    // Typed: "1" is fine, "13" is not, and the whole text is selected.
    dialog->EditMaxPreviewRuns->clear();
    // Emptying the field may itself raise a message, so the boxes are cleared after it. The single
    // box counted below is then the one for "13", as "1" passes silently.
    boxes.clear();
    QTest::keyClicks(dialog->EditMaxPreviewRuns, "13");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Value should be an integer greater than 0 and less than 13.");
    // With the whole text selected, the next key typed replaces the bad number.
    EXPECT_EQ(dialog->EditMaxPreviewRuns->selectedText(), "13");
    EXPECT_FALSE(dialog->BitBtnOK->isEnabled());
    // Neither OK nor the pendant's log key closes the dialog meanwhile.
    QTest::mouseClick(dialog->BitBtnOK, Qt::LeftButton);
    WindowMessage key;
    key.message = WM_PENDANT_KEY + 5;
    dialog->WndProc(key);
    EXPECT_EQ(dialog->ModalResult(), mrNone);

    for (const char *good : {"1", "12"}) {
        boxes.clear();
        dialog->EditMaxPreviewRuns->selectAll();
        QTest::keyClicks(dialog->EditMaxPreviewRuns, good);
        EXPECT_TRUE(dialog->BitBtnOK->isEnabled()) << good;
    }
    // Other messages are tolerated here; only the range message must not be the last one shown.
    EXPECT_TRUE(boxes.empty() || boxes.back().text.find("Value should") == std::string::npos);
    // The same key message that was ignored while the number was out of range now closes the
    // dialog as OK.
    dialog->WndProc(key);
    EXPECT_EQ(dialog->ModalResult(), mrOk);
}

// Two recorded runs open for replay and listed as preview runs.
class RunPreview : public RunConfig {
protected:
    void SetUp() override
    {
        RunConfig::SetUp();
        core->SetChannelMode(0);
        replay = std::make_unique<DIReplay>(core.get());
    }
    // Makes one open run and lists it for preview. The path serves only as a name, so no file has
    // to exist. The scale alters the Power curve alone; Speed is the same in each run.
    void AddRun(const std::string &path, double scale)
    {
        auto file = std::make_unique<ReplayFile>();
        file->path = path;
        // Taken before the file is added to the list, so the first run gets 0 and the second 1.
        // Their channels become RP0_Power, RP1_Power and so on, which keeps the names distinct
        // between runs.
        file->fileNumber = static_cast<int32_t>(files.size());
        file->stopTime = 10000;
        for (int c = 0; c < 2; ++c) {
            GenericChannel source;
            source.Name = "RP" + std::to_string(file->fileNumber) + (c == 0 ? "_Power" : "_Speed");
            source.ChanID.Kind = 8;
            source.ChanID.TypeID = static_cast<uint16_t>(c + 1);
            std::vector<GenericSample> samples;
            for (int i = 0; i <= 100; ++i) {
                const double t = i * 100.0;
                // Power is a sine that peaks near i = 63 at 100 times the scale. Speed rises
                // evenly from 0 to 150, at times from 0 to 10000, which matches stopTime.
                const double v = c == 0 ? scale * 100.0 * std::sin(i / 40.0) : i * 1.5;
                samples.push_back({v, t});
            }
            replay->AddChannel(&source, file.get(), samples);
        }
        core->previewRuns.push_back(path);
        // Moving the unique_ptr leaves the ReplayFile at the same address, so the pointer given to
        // AddChannel above stays valid.
        files.push_back(std::move(file));
    }
    // Picks a channel for a Y axis as the popup menu would: it sets which axis the menu belongs
    // to, then passes the item with exactly this caption to the click handler. A caption that
    // isn't found fails the test without ending it.
    void ChooseY(int axis, const QString &caption)
    {
        dialog->PopupForYAxis = true;
        dialog->PopupAxis = axis;
        for (QAction *item : dialog->PopupMenuChannels->actions())
            if (item->text() == caption)
                return dialog->ChannelMenuClick(item);
        ADD_FAILURE() << "no channel item " << caption.toStdString();
    }
};

TEST_F(RunPreview, EachPreviewRunGetsALineAndClosingRemovesExactlyThatRun)
{
    AddRun("/runs/a/Pull_001.kvl", 1.0);
    AddRun("/runs/a/Pull_002.kvl", 1.2);
    core->previewRuns.push_back("/runs/a/Pull_001.kvl"); // listed twice
    Show(true, true);
    // The list has a row for each entry, so the run listed twice takes two of the three rows,
    // while the lines further down are counted per open file.
    ASSERT_EQ(dialog->ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(dialog->ListView1->topLevelItem(1)->text(0), "Pull_002.kvl");
    EXPECT_EQ(dialog->ListView1->topLevelItem(1)->text(1), "/runs/a/");
    ChooseY(0, "Power");
    EXPECT_EQ(dialog->PreviewLines.size(), 2u); // one per run file open

    dialog->ListView1->setCurrentItem(dialog->ListView1->topLevelItem(0));
    dialog->CloseClick();
    // Only the entry at the selected row goes. The second listing of Pull_001 stays, so closing
    // works by position and not by path.
    EXPECT_EQ(core->previewRuns, std::vector<std::string>({"/runs/a/Pull_002.kvl", "/runs/a/Pull_001.kvl"}));
    EXPECT_EQ(dialog->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->ListView1->topLevelItem(0)->text(0), "Pull_002.kvl");
    dialog->CloseAllClick();
    EXPECT_TRUE(core->previewRuns.empty());
    EXPECT_TRUE(dialog->PreviewLines.empty());
}

TEST_F(RunPreview, ChannelNamedTimeOnTheXAxisIsNotTakenForTime)
{
    AddRun("/runs/a/Pull_001.kvl", 1.0);
    Show(false, true);
    ChooseY(0, "Power");
    ASSERT_EQ(dialog->PreviewLines.size(), 1u);
    // X = Speed: every point's X is the speed at its time, not the time.
    dialog->PopupForYAxis = false;
    for (QAction *item : dialog->PopupMenuChannels->actions())
        if (item->text() == "Speed")
            dialog->ChannelMenuClick(item);
    ASSERT_EQ(dialog->PreviewLines.size(), 1u);
    // Renaming the X button to a text with "Time" in it changes nothing.
    dialog->AdvancedGraph1->SetXAxisButtonText("Speed Time");
    // The lines are rebuilt so that the changed button text would have its effect if it were
    // consulted.
    dialog->BuildSlotLines(0);
    ASSERT_EQ(dialog->PreviewLines.size(), 1u);
    TLineData *line = dialog->PreviewLines[0];
    const int last = line->GetNumData() - 1;
    // Makes sure there are enough points before the last one is used as an index.
    ASSERT_GT(last, 10);
    // The last sample has speed 100 * 1.5 = 150 at time 10000, so a curve drawn against time would
    // end far from 150.
    EXPECT_NEAR(line->GetPointData()[static_cast<size_t>(last)].X, 150.0, 5.0);
}

TEST_F(RunPreview, NoneOnTheXAxisRemovesEveryLineAndFewerPanesDropTheirLines)
{
    AddRun("/runs/a/Pull_001.kvl", 1.0);
    AddRun("/runs/a/Pull_002.kvl", 1.2);
    Show(false, true);
    dialog->ShowThreeGraphsMenuClick();
    ChooseY(0, "Power");
    ChooseY(3, "Speed");
    ChooseY(4, "Power");
    // Three axes with two runs each give 6 lines.
    EXPECT_EQ(dialog->PreviewLines.size(), 6u);
    // Going to two panes drops the third pane's lines and keeps the second's.
    dialog->ShowTwoGraphsMenuClick();
    // Axis 4 belongs to the third pane, so its two lines go; axes 0 and 3 keep two each, which
    // makes 4.
    EXPECT_EQ(dialog->PreviewLines.size(), 4u);
    for (TLineData *line : dialog->PreviewLines)
        EXPECT_LT(line->YAxis, 4);
    EXPECT_EQ(dialog->AdvancedGraph1->GetYAxisButtonsText()[4], "");
    // A right-hand axis draws its runs lighter than the left-hand one.
    EXPECT_NE(dialog->PreviewLines.front()->Pen.Color, dialog->PreviewLines.back()->Pen.Color);

    dialog->PopupForYAxis = false;
    for (QAction *item : dialog->PopupMenuChannels->actions())
        if (item->text() == "None")
            dialog->ChannelMenuClick(item);
    EXPECT_TRUE(dialog->PreviewLines.empty());
    EXPECT_EQ(dialog->AdvancedGraph1->GetXAxisButtonText(), "None");

    // The next showing starts with time on the X axis again.
    dialog.reset();
    Show(false, true);
    EXPECT_NE(dialog->AdvancedGraph1->GetXAxisButtonText().find("Time"), std::string::npos);
    // No channel is chosen again here: the choices for axes 0 and 3 outlive the dialog and give
    // two lines each, even though None on the X axis had removed them all.
    EXPECT_EQ(dialog->PreviewLines.size(), 4u);
}

TEST_F(RunPreview, DialogWithItsPreviewOfTwoRunsLooksRight)
{
    AddRun("/runs/Acme/Pull_001.kvl", 1.0);
    AddRun("/runs/Acme/Pull_002.kvl", 1.25);
    StoreFolder("Acme", "Roadster", "2024", "Stage1");
    Show(true, true);
    ChooseY(0, "Power");
    ChooseY(1, "Speed");
    Settle();
    const QImage image = dialog->grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("run_config_dialog.png"));
    // The preview shows the first run's red line somewhere in the graph.
    const QImage graph = dialog->AdvancedGraph1->grab().toImage();
    bool red = false;
    for (int y = 0; y < graph.height() && !red; y += 1)
        for (int x = 0; x < graph.width() && !red; x += 1) {
            const QColor c = graph.pixelColor(x, y);
            // The limits leave room for blended edge pixels, and both loops stop at the first
            // match.
            red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(red);
    EXPECT_EQ(dialog->AdvancedGraph1->GetYAxisButtonsText()[0], "Power");
}

} // namespace
