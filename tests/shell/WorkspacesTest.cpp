// Workspaces in the real main window: saving and loading the arrangement of
// gauge views (with their gauge layouts), another view kind, a docked tool
// window and the tab order; damaged files that change nothing; the start-up's
// fallback; failed and interrupted saves; the selector.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "core/GlobalSettings.h"
#include "platform/forms/TTabSet.h"
#include "platform/vcl/StringList.h"
#include "shell/TFrmTreeView.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TAppGauges.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace frametest;

namespace {

// Read in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, the same as an empty file, so the callers compare with contents known not to be empty.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The folder must already exist, and the stream closes on return, so the
// bytes can be read back or loaded by the next statement.
void WriteAll(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The real main window with the real gauge view; a plain stand-in for the
// graph view, whose window has no settings of its own here.
class Workspaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables must be set before the tests run, since a std::string takes no null
        // pointer. The new folders are in place before a test calls Start, so files can be laid
        // out for the start-up to find.
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("ws-app");
        settings = hxrtest::MakeTempDir("ws-settings");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", settings.c_str(), 1);
        // Answers every message box at once, so no test waits for a user, and keeps the text in
        // order of appearance. IDNO goes back whatever the buttons are.
        SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
    }
    void TearDown() override
    {
        // Closes while the hook and the temporary folders are still in force: closing saves the
        // last workspace and may report a failure. The hook holds this fixture's pointer, so it is
        // taken out before the fixture goes.
        Stop();
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // With true, an empty last workspace is written first, so the test begins without any views.
    // With false the start-up meets whatever lies in the app folder: a damaged file, the one of
    // the previous close, or none.
    void Start(bool emptyWorkspace = true)
    {
        if (emptyWorkspace)
            WriteEmptyWorkspace(app);
        // The core is made and set before the window, and Stop takes them down in the opposite
        // order, so the window has a core for its whole life.
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
        Settle();
        // Registered after the start has settled, so views opened by the start itself do not come
        // from this creator. The manager gets a bare pointer; the fixture owns the creator, and
        // Stop leaves it alone, so it outlives the core.
        graphs = MakeViewCreator("AppGraphViewMain", kGraphGuid, 3);
        core->GetPluginManager()->RegisterCreator(graphs.get());
    }
    void Stop()
    {
        // Runs the close's saving directly, without a close event, and ignores the answer. A
        // window whose close query has already been accepted is not asked twice, and a second
        // Stop, as from TearDown after a test's own, finds no window and does nothing.
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        window.reset();
        SetCore(nullptr);
        core.reset();
    }
    // Several passes, because handling one event can post others. It does not wait for anything
    // still to come; steps that may take longer use WaitFor.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::vector<TKVForm *> Views() const
    {
        // In order of creation, oldest first, which is the default order of subWindowList, so
        // back() is the view opened last. Views marked for deletion can still be in the list and
        // are left out, or counts after a close or load would be too high.
        std::vector<TKVForm *> views;
        for (QMdiSubWindow *sub : window->MDIClient->subWindowList())
            if (auto *form = qobject_cast<TKVForm *>(sub->widget()); form && !form->PendingDelete)
                views.push_back(form);
        return views;
    }
    std::vector<TAppGauges *> GaugeViews() const
    {
        std::vector<TAppGauges *> gauges;
        for (TKVForm *form : Views())
            if (auto *view = qobject_cast<TAppGauges *>(form))
                gauges.push_back(view);
        return gauges;
    }
    // Compares the whole caption, so "Gauge1" is not found by "Gauge". Loading a workspace
    // replaces the views, so tests look them up again here afterwards.
    TKVForm *ViewCalled(const QString &caption) const
    {
        for (TKVForm *form : Views())
            if (form->Caption() == caption)
                return form;
        return nullptr;
    }
    TAppGauges *OpenGaugeView()
    {
        // Goes through the menu action, as a user would, and takes the newest gauge view. Null
        // means that no gauge view is open at all.
        window->NewGaugeView->trigger();
        Settle();
        return GaugeViews().empty() ? nullptr : GaugeViews().back();
    }
    static TGDIplusKVGauge *AddRoundGauge(TAppGauges &view, QRect bounds, const char *channel, const char *title)
    {
        // Bounds are in the panel's coordinates. The one name in ChannelNames goes with the
        // channel count of 1; the two have to agree.
        auto *gauge = new TGDIplusKVGauge(view.GDIplusEditorPanel1);
        gauge->setGeometry(bounds);
        gauge->SetTitle(title);
        view.GDIplusEditorPanel1->AddGauge(gauge);
        gauge->ChannelNames = std::make_unique<TStringList>();
        gauge->ChannelNames->Add(channel);
        gauge->SetNumChannels(1);
        return gauge;
    }
    // The titles of a view's round gauges, in panel order. (Without a bus
    // here the gauges bind to nothing; bindings go through the program's
    // own test on the simulated dyno.)
    static std::vector<std::string> Gauges(TAppGauges &view)
    {
        std::vector<std::string> found;
        TGDIplusEditorPanel &panel = *view.GDIplusEditorPanel1;
        // Records that hold another kind of gauge are skipped, so the result can be shorter than
        // the panel's count.
        for (int i = 0; i < panel.GaugeCount(); ++i)
            if (auto *round = dynamic_cast<TGDIplusKVGauge *>(panel.Record(i).Gauge))
                found.push_back(round->GetTitle());
        return found;
    }
    ToolWindow *AddFileManager()
    {
        // Takes the file manager's place in the main window, under the form name given here, and
        // is adopted with that window's own menu action, so that docking and saving deal with it
        // as with a real tool window.
        auto *form = new ToolWindow(window.get(), "FrmFileManager", "File Manager", {220, 300});
        window->FileManagerForm = form;
        window->AdoptToolWindow(form, window->FileManager);
        return form;
    }
    QString Templates(const char *file) const { return QString::fromStdString((app / "Templates" / file).string()); }

    // An arrangement to compare before and after a refused load.
    struct Snapshot {
        // Captions and bounds stand at the same index, in the order of Views. The comparison
        // covers order and number too, but not the gauges inside a view.
        QStringList tabs;
        std::vector<QString> captions;
        std::vector<QRect> bounds;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot Take() const
    {
        Snapshot s;
        s.tabs = window->TabSet1->Tabs();
        for (TKVForm *form : Views()) {
            s.captions.push_back(form->Caption());
            s.bounds.push_back(form->BoundsRect());
        }
        return s;
    }

    // lastWorkspace.kvwksp and its numbered gauge layouts lie directly in this folder; workspaces
    // saved under a name go to its Templates subfolder.
    fs::path app;
    fs::path settings;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    std::unique_ptr<PluginCreator> graphs;
    // Grows over the whole test, so it is cleared before a step whose own messages are to be
    // counted.
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(Workspaces, SavedArrangementComesBackWithGaugesDockingTabsAndScaledPositions)
{
    Start();
    ToolWindow *files = AddFileManager();
    // Docked before the save and floated after it, so finding it in the left panel at the end can
    // only be the load's doing.
    ASSERT_TRUE(files->ManualDock(window->LeftPanel));
    files->setVisible(true);
    TAppGauges *first = OpenGaugeView();
    ASSERT_NE(first, nullptr);
    // One gauge in the first view and two in the second, so that layouts swapped between the views
    // would show.
    AddRoundGauge(*first, {20, 60, 200, 200}, "Speed", "Drum");
    first->MDIHost()->setGeometry(10, 10, 420, 330);
    TAppGauges *second = OpenGaugeView();
    ASSERT_NE(second, nullptr);
    AddRoundGauge(*second, {30, 70, 180, 180}, "Power 1", "Power");
    AddRoundGauge(*second, {230, 70, 180, 180}, "Engine RPM", "RPM");
    second->MDIHost()->setGeometry(440, 10, 400, 330);
    window->NewGraphView->trigger();
    Settle();
    TKVForm *graph = ViewCalled("Graph");
    ASSERT_NE(graph, nullptr);
    graph->SetBounds(40, 350, 360, 200);
    // The user dragged the graph's tab to the front.
    window->TabSet1->MoveTab(2, 0);
    // The images are a list beside the tabs, matched by index, so each move is made in both. Tabs
    // "Gauges", "Gauge1", "Graph" become "Graph", "Gauges", "Gauge1" by moving 2 to 0.
    window->TabImages->Move(2, 0);
    ASSERT_EQ(window->TabSet1->Tabs(), QStringList({"Graph", "Gauges", "Gauge1"}));
    // Set by hand so that its clearing can be put down to the save.
    window->LayoutChanged = true;

    QString failure;
    ASSERT_TRUE(window->SaveWorkspace(Templates("Race.kvwksp"), "Race", &failure)) << failure.toStdString();
    EXPECT_FALSE(window->LayoutChanged);
    // Each gauge view gets a layout file of its own, named after the workspace and numbered from
    // 0, here 0 for "Drum" and 1 for the two-gauge view.
    EXPECT_TRUE(fs::is_regular_file(app / "Templates" / "Race0.kvgauge"));
    EXPECT_TRUE(fs::is_regular_file(app / "Templates" / "Race1.kvgauge"));

    // Rearranged: a gauge view closed, the graph moved, the file manager
    // floating.
    core->GetPluginManager()->ClosePlugin([&] {
        // Finds the last of the open gauge views. Its id is copied out before the list is cleared,
        // as the entry is not to be used after that.
        KVListT<PluginInfo> open;
        KVGUID guid;
        guid.SetText(kGaugeGuid);
        core->GetPluginManager()->EnumerateOpenByGUID(&open, guid);
        const uint32_t id = open.Get(open.Count() - 1)->instanceId;
        open.Clear(true);
        return id;
    }());
    graph->SetBounds(300, 100, 200, 150);
    ASSERT_TRUE(files->ManualFloat(QRect(50, 50, 220, 300)));
    Settle();
    // Marked again, so that the check below shows the load clearing it as well.
    window->LayoutChanged = true;

    window->LoadWorkspace(Templates("Race.kvwksp"));
    Settle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_FALSE(window->LayoutChanged);
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Graph", "Gauges", "Gauge1"}));
    EXPECT_EQ(files->HostPanel(), window->LeftPanel) << "docked again by the panel's layout";
    // The views are new objects after the load; first, second and the old graph pointer must not
    // be used any more.
    std::vector<TAppGauges *> gauges = GaugeViews();
    ASSERT_EQ(gauges.size(), 2u);
    // The views come back in their order of saving, not in tab order: the graph has the first tab,
    // yet "Drum" is still gauge view 0.
    EXPECT_EQ(Gauges(*gauges[0]), (std::vector<std::string>{"Drum"}));
    EXPECT_EQ(Gauges(*gauges[1]), (std::vector<std::string>{"Power", "RPM"}));
    EXPECT_EQ(gauges[1]->BoundsRect(), QRect(440, 10, 400, 330));
    graph = ViewCalled("Graph");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->BoundsRect(), QRect(40, 350, 360, 200));
    EXPECT_EQ(window->TabImages->Count(), 3) << "every tab has its window's image";
    hxrtest::SavePng(window->grab(), QStringLiteral("workspace.png"));

    // Saved on a main window half as wide and high as this one: every
    // position comes back twice as far and as large.
    const fs::path file = app / "Templates" / "Race.kvwksp";
    // Both sizes are halved as whole numbers. With the window at 1100 x 760 the file says 550 and
    // 380, and the graph saved at 40,350 with 360 x 200 comes back at 80,700 with 720 x 400.
    const std::string half = "<ScreenResolution>\n    <X>" + std::to_string(window->width() / 2) + "</X>\n    <Y>" +
                             std::to_string(window->height() / 2) + "</Y>";
    const std::string text = std::regex_replace(ReadAll(file), std::regex("<ScreenResolution>\\s*<X>\\d+</X>\\s*<Y>\\d+</Y>"), half);
    // Had the pattern matched nothing, the file would be unchanged and the rest would test an
    // unscaled load.
    ASSERT_NE(text, ReadAll(file));
    WriteAll(file, text);
    window->LoadWorkspace(Templates("Race.kvwksp"));
    Settle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    graph = ViewCalled("Graph");
    ASSERT_NE(graph, nullptr);
    // The quotient is worked out rather than taken as 2, since an odd size does not halve evenly:
    // 1101 / 550 is about 2.0018. Each product is then cut to a whole number.
    const float sx = static_cast<float>(window->width()) / static_cast<float>(window->width() / 2);
    const float sy = static_cast<float>(window->height()) / static_cast<float>(window->height() / 2);
    EXPECT_EQ(graph->BoundsRect(), QRect(static_cast<int>(40 * sx), static_cast<int>(350 * sy),
                                         static_cast<int>(360 * sx), static_cast<int>(200 * sy)));
    gauges = GaugeViews();
    ASSERT_EQ(gauges.size(), 2u);
    EXPECT_EQ(gauges[1]->BoundsRect().left(), static_cast<int>(440 * sx)) << "the gauge layout's bounds scale too";
}

TEST_F(Workspaces, DamagedOrForeignFilesChangeNothingAndSaySoOnce)
{
    Start();
    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    AddRoundGauge(*view, {20, 60, 200, 200}, "Speed", "Drum");
    window->NewGraphView->trigger();
    Settle();
    ASSERT_TRUE(window->SaveWorkspace(Templates("Good.kvwksp"), "Good"));
    const std::string good = ReadAll(app / "Templates" / "Good.kvwksp");
    // Moved after the save, so the windows differ from what the file holds. A refused load that
    // had still placed a view would give a different snapshot.
    ViewCalled("Graph")->SetBounds(200, 220, 300, 180);
    const Snapshot before = Take();

    // The same 700 bytes in every run, starting with 13 and 151, so a failure can be repeated. The
    // values stay below 251.
    std::string random(700, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919u + 13u) % 251u);
    // The third member is a part of the message that has to appear, not its whole text.
    struct Case {
        const char *name;
        std::string bytes;
        const char *says;
    };
    // The later cases each change one thing in a good file, so only that can be the reason for the
    // refusal. Of the checksums just the first is replaced: one bad layout is enough to refuse the
    // whole workspace. A pattern that no longer matches would leave a good file, which loads
    // without a message and fails the case.
    const Case cases[] = {
        {"zero bytes", "", "could not be read"},
        {"truncated", good.substr(0, good.size() / 2), "could not be read"},
        {"random bytes", random, "could not be read"},
        {"another version", std::regex_replace(good, std::regex("1\\.0\\.0\\.0"), "1.0.0.1"),
         "File not compatiable with Halvexor. Invalid file or outdated Workspace"},
        {"a layout off its checksum", std::regex_replace(good, std::regex("Checksum=\"[0-9A-F]{8}\""), "Checksum=\"00000000\"", std::regex_constants::format_first_only),
         "checksum"},
        {"a window value that is no number", std::regex_replace(good, std::regex("<WindowState>0</WindowState>"), "<WindowState>zero</WindowState>"),
         "could not be loaded"},
        // A view's name of a megabyte used to be taken as its caption, and
        // measuring its tab took seconds at every start.
        {"a view name of 1 MiB",
         std::regex_replace(good, std::regex("<Name>Graph</Name>"), "<Name>" + std::string(1 << 20, 'x') + "</Name>"),
         "has a name longer than any window's"},
    };
    for (const Case &c : cases) {
        WriteAll(app / "Templates" / "Bad.kvwksp", c.bytes);
        boxes.clear();
        // A load that succeeds clears this mark and a refused one must not, or the user's unsaved
        // changes would count as saved.
        window->LayoutChanged = true;
        window->LoadWorkspace(Templates("Bad.kvwksp"));
        Settle();
        // Exactly one: neither silence nor a second message from a later step of the same load.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(c.says), std::string::npos) << c.name << ": " << boxes[0];
        EXPECT_TRUE(Take() == before) << c.name << ": the windows are as they were";
        EXPECT_TRUE(window->LayoutChanged) << c.name;
        // The loading state is set back on the refusing path too; otherwise the window would go on
        // as if a load were under way.
        EXPECT_FALSE(window->LoadingWorkspace);
        EXPECT_FALSE(window->LoadingPanel->isVisible());
    }
}

TEST_F(Workspaces, ADamagedLastWorkspaceAtStartFallsBackToTheFirstStartLayout)
{
    // The elements are opened and not closed, so parsing fails. Start must be called with false,
    // or its empty workspace would replace this file.
    WriteAll(app / "lastWorkspace.kvwksp", "<FileRoot><Header><Info>");
    Start(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("lastWorkspace.kvwksp"), std::string::npos) << boxes[0];
    // One window of every kind that opens: the gauge view and the map editor.
    EXPECT_TRUE(window->TabSet1->Tabs().contains("Gauges")) << window->TabSet1->Tabs().join(',').toStdString();
    EXPECT_TRUE(window->TabSet1->Tabs().contains("Trimbay")) << window->TabSet1->Tabs().join(',').toStdString();
    // Each view has one tab, so the fallback left no tab over from the failed load.
    EXPECT_EQ(static_cast<int>(Views().size()), window->TabSet1->count());
}

// A damaged last workspace used to be saved over at the close by the
// first-start windows, and the first gauge view's empty layout saved over the
// user's lastWorkspace0.kvgauge. The message now names the file the damaged
// one is kept as, the layouts stay, and gauges put into the first-start view
// meanwhile are not saved over them either: the close says so.
TEST_F(Workspaces, ADamagedLastWorkspaceAtStartIsKeptAsideAndItsGaugeLayoutsStay)
{
    const std::string damaged = "<FileRoot><Header><Info>";
    WriteAll(app / "lastWorkspace.kvwksp", damaged);
    // Not valid layouts, just recognisable text: the test asks only whether these bytes survive
    // the start and the close.
    WriteAll(app / "lastWorkspace0.kvgauge", "the user's first layout");
    WriteAll(app / "lastWorkspace1.kvgauge", "the user's second layout");
    Start(false);
    ASSERT_EQ(boxes.size(), 1u);
    std::vector<fs::path> aside;
    // What follows the prefix is not fixed, so the file is looked for by the beginning of its
    // name. rfind at position 0 is a test for a prefix.
    for (const fs::directory_entry &entry : fs::directory_iterator(app))
        if (entry.path().filename().string().rfind("lastWorkspace.kvwksp.refused-", 0) == 0)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(aside[0]), damaged);
    // Renamed and not copied, which leaves the name free for the workspace saved at the close.
    EXPECT_FALSE(fs::exists(app / "lastWorkspace.kvwksp"));
    EXPECT_NE(boxes[0].find("It is kept as\n" + aside[0].string() + "\n"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("The program starts with one window of every kind"), std::string::npos) << boxes[0];

    std::vector<TAppGauges *> gauges = GaugeViews();
    // This first gauge view would be saved as number 0, on the name of the user's first layout;
    // that is the clash the close has to avoid.
    ASSERT_EQ(gauges.size(), 1u);
    AddRoundGauge(*gauges[0], {20, 60, 200, 200}, "Speed", "Drum");
    gauges[0]->GDIplusEditorPanel1->SetChanged(true); // as the user's placing it does
    // Drops the message of the start, so the single one counted below comes from the close. The
    // list belongs to the fixture and outlives the window.
    boxes.clear();
    Stop();
    EXPECT_EQ(ReadAll(app / "lastWorkspace0.kvgauge"), "the user's first layout");
    EXPECT_EQ(ReadAll(app / "lastWorkspace1.kvgauge"), "the user's second layout");
    EXPECT_EQ(ReadAll(aside[0]), damaged);
    // Only the layouts are held back; the workspace file itself is written again at the close.
    EXPECT_TRUE(fs::is_regular_file(app / "lastWorkspace.kvwksp")) << "the first-start windows are saved in its place";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the changes to these gauge views were not"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find((app / "lastWorkspace0.kvgauge").string()), std::string::npos) << boxes[0];
}

TEST_F(Workspaces, ASaveFailureAtCloseIsReportedAndTheProgramStillCloses)
{
    Start();
    ASSERT_NE(OpenGaugeView(), nullptr);
    // Something that is no file stands where the last workspace goes.
    fs::remove(app / "lastWorkspace.kvwksp");
    // Start has written an empty workspace there, so that file is removed first. A directory of
    // the same name cannot be replaced by a file, and the save fails.
    fs::create_directory(app / "lastWorkspace.kvwksp");
    bool canClose = false;
    // Called here and not through Stop, so that the answer can be looked at. It sets Closing, so
    // the Stop in TearDown does not ask and report again.
    window->FormCloseQuery(window.get(), canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(window->Closing);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("could not be saved"), std::string::npos) << boxes[0];
    EXPECT_TRUE(fs::is_regular_file(app / "lastWorkspace0.kvgauge")) << "the gauge view's layout was still written";
}

TEST_F(Workspaces, AnInterruptedSaveKeepsThePreviousFileAndTheChangedMark)
{
    Start();
    ASSERT_NE(OpenGaugeView(), nullptr);
    const QString path = Templates("Race.kvwksp");
    ASSERT_TRUE(window->SaveWorkspace(path, "Race"));
    const std::string previous = ReadAll(app / "Templates" / "Race.kvwksp");
    // Changes the arrangement, so the next save has other contents than the previous file and the
    // mark is set before the save breaks off.
    window->NewGraphView->trigger();
    Settle();
    ASSERT_TRUE(window->LayoutChanged);

    // Writes stop after 64 bytes: the save breaks off in the middle.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the save can report.
    auto *previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString failure;
    const bool written = window->SaveWorkspace(path, "Race", &failure);
    // Restored before any check, as the limit holds for the whole process, test output included.
    // The limit goes first and the handler second, so a low limit does not meet the default
    // action.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(window->LayoutChanged) << "only a complete save clears it";
    EXPECT_EQ(ReadAll(app / "Templates" / "Race.kvwksp"), previous);
    // The dot at the end tells leftovers from the workspace itself: "Race.kvwksp" does not contain
    // it, but a temporary name made by adding a suffix does.
    for (const fs::directory_entry &entry : fs::directory_iterator(app / "Templates"))
        EXPECT_EQ(entry.path().filename().string().find("Race.kvwksp."), std::string::npos)
            << "no half-written file is left: " << entry.path();

    // The same save goes through once the limit is lifted, so the failure left nothing behind that
    // blocks the next one.
    EXPECT_TRUE(window->SaveWorkspace(path, "Race"));
    EXPECT_FALSE(window->LayoutChanged);
    EXPECT_NE(ReadAll(app / "Templates" / "Race.kvwksp"), previous);
}

TEST_F(Workspaces, TheSelectorListsWorkspacesOnlyAndAGoneOneIsAnError)
{
    // A folder with a workspace's extension must not be listed. Creating it also creates
    // Templates, which the files below need. They are empty, so the list can go only by name.
    fs::create_directories(app / "Templates" / "Folder.kvwksp");
    for (const char *name : {"Race.kvwksp", "Baseline.kvwksp", "x.kvwksp.bak", "notes.txt"})
        WriteAll(app / "Templates" / name, "");
    Start();
    QStringList items;
    for (int i = 0; i < window->TemplateSelector->count(); ++i)
        items.append(window->TemplateSelector->itemText(i));
    // Sorted by name and without the extension: "Baseline" comes first though "Race" was written
    // first. The backup has the extension only in the middle of its name.
    EXPECT_EQ(items, QStringList({"Baseline", "Race"}));

    // Deleted after the list was filled, so entry 1 still offers "Race". The select handler is
    // then called directly, in place of a user's pick.
    fs::remove(app / "Templates" / "Race.kvwksp");
    window->TemplateSelector->setCurrentIndex(1);
    window->WorkspaceSelectorSelect(window->TemplateSelector);
    Settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("no longer exists"), std::string::npos) << boxes[0];
    EXPECT_TRUE(Views().empty()) << "not the first-start layout";
    // The failed pick also refreshes the list, leaving "Baseline" alone.
    EXPECT_EQ(window->TemplateSelector->count(), 1);
}

// The selector after a restart: the workspaces of the Templates folder, and
// selected the last workspace name the settings keep ("lastWorkspace" when
// that file was there at the start), which no saved workspace bears.
TEST_F(Workspaces, AfterARestartTheSelectorListsTheSavedWorkspacesAgain)
{
    Start();
    window->NewGraphView->trigger();
    Settle();
    ASSERT_TRUE(window->SaveWorkspace(Templates("Race.kvwksp"), "Race"));
    // The list is filled again before "Race" is looked up; a name that findText does not know
    // would give -1 and select nothing.
    window->LoadAvailableTemplates();
    window->TemplateSelector->setCurrentIndex(window->TemplateSelector->findText("Race"));
    window->WorkspaceSelectorSelect(window->TemplateSelector);
    Settle();
    ASSERT_EQ(window->TemplateSelector->currentText(), "Race");
    Stop();

    // False keeps the last workspace that the close has just written; an empty one put in its
    // place would hide errors in loading it.
    Start(false);
    QStringList items;
    for (int i = 0; i < window->TemplateSelector->count(); ++i)
        items.append(window->TemplateSelector->itemText(i));
    EXPECT_EQ(items, QStringList({"Race"}));
    EXPECT_EQ(core->GetSettings()->LastWorkspace, "lastWorkspace");
    // The list holds only "Race", so the kept name "lastWorkspace" matches no entry and nothing is
    // selected. The first entry must not be shown as if it were loaded.
    EXPECT_EQ(window->TemplateSelector->currentIndex(), -1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A new gauge view used to open at 0,0 at 800 x 600 in a document area of
// 716 x 609, past its right edge; Cascade used to shrink every view to its
// size hint in the area's corner (the graph a strip of 370 x 150 with its
// labels on top of each other).
TEST_F(Workspaces, NewViewsOpenInsideTheDocumentAreaAndCascadeKeepsThemReadable)
{
    Start();
    window->resize(720, 740);
    Settle();
    const QRect inside = window->MDIClient->viewport()->rect();
    ASSERT_LT(inside.width(), 800) << "an area narrower than a gauge view's form";
    // After each action the newest view is the one checked. Its rectangle and the viewport's share
    // one origin, so contains needs no conversion.
    for (QAction *kind : {window->NewGaugeView, window->NewGraphView, window->NewHistogramView}) {
        kind->trigger();
        Settle();
        ASSERT_FALSE(Views().empty());
        const QRect r = Views().back()->BoundsRect();
        EXPECT_TRUE(inside.contains(r)) << kind->objectName().toStdString() << ": " << r.x() << "," << r.y() << " "
                                        << r.width() << "x" << r.height() << " in " << inside.width() << "x"
                                        << inside.height();
    }
    // Opening views may have set the mark; it is cleared so that Cascade has to set it.
    window->LayoutChanged = false;

    window->WindowCascade1->trigger();
    Settle();
    EXPECT_TRUE(window->LayoutChanged);
    const std::vector<TKVForm *> views = Views();
    ASSERT_EQ(views.size(), 3u);
    std::vector<int> tops;
    for (TKVForm *view : views) {
        const QRect r = view->BoundsRect();
        EXPECT_TRUE(inside.contains(r)) << view->Caption().toStdString();
        // The product comes before the whole-number division: an area 716 wide asks for at least
        // 1432 / 3 = 477.
        EXPECT_GE(r.width(), inside.width() * 2 / 3) << view->Caption().toStdString();
        EXPECT_GE(r.height(), inside.height() * 2 / 3) << view->Caption().toStdString();
        tops.push_back(r.top());
    }
    // Once sorted, equal tops stand side by side, so adjacent_find finds any two views at the same
    // height, where one would cover the other's caption.
    std::sort(tops.begin(), tops.end());
    EXPECT_TRUE(std::adjacent_find(tops.begin(), tops.end()) == tops.end()) << "each caption shows";
    // The histogram, opened last and active, is in front.
    EXPECT_EQ(window->MDIClient->activeSubWindow(), views.back()->MDIHost());
    hxrtest::SavePng(window->grab(), QStringLiteral("cascaded-views.png"));
}

TEST_F(Workspaces, LayoutNamesAreSingleFileNamesInTheirFolder)
{
    Start();
    // An empty expected path means the name is refused. Only "lastWorkspace" goes to the app
    // folder itself; other names go to Templates. The refused ones could lead out of the folder or
    // are no plain file name: separators of both kinds, "..", nothing at all, a control character
    // and "?".
    const struct {
        const char *name;
        fs::path expected;
    } cases[] = {
        {"Race", app / "Templates" / "Race1.kvgauge"},
        {"lastWorkspace", app / "lastWorkspace1.kvgauge"},
        {"../Race", {}},
        {"a/b", {}},
        {"a\\b", {}},
        {"..", {}},
        {"", {}},
        {"tab\tname", {}},
        {"what?", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window->GaugeLayoutPath(QString::fromUtf8(c.name), 1).toStdString(), c.expected.string()) << c.name;
}

TEST_F(Workspaces, ALoadedWorkspaceHasTheRunFolderTreeShowTheLastListedRun)
{
    const fs::path runs = hxrtest::MakeTempDir("ws-runs");
    WriteAll(runs / "first.kvl", "");
    WriteAll(runs / "pull.kvl", "");
    Start();
    auto *tree = dynamic_cast<TFrmTreeView *>(window->TreeViewForm);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->ManualDock(window->LeftPanel));
    tree->setVisible(true);
    // The other run is selected while the workspace is saved, so a tree that merely kept its
    // selection would fail the last check.
    ASSERT_TRUE(tree->SetSelectedPath(QString::fromStdString((runs / "first.kvl").string())));
    QString failure;
    ASSERT_TRUE(window->SaveWorkspace(Templates("Runs.kvwksp"), "Runs", &failure)) << failure.toStdString();

    // Set after the save, so this path can reach the tree only through the settings and not
    // through the workspace file.
    core->GetSettings()->SelectedRunPath = (runs / "pull.kvl").string();
    window->LoadWorkspace(Templates("Runs.kvwksp"));
    Settle();
    EXPECT_TRUE(tree->isVisible());
    // Waited for, since the tree may reach the run only after the load has returned.
    EXPECT_TRUE(hxrtest::WaitFor([&] { return tree->SelectedPath().toStdString() == (runs / "pull.kvl").string(); }))
        << tree->SelectedPath().toStdString();
}

// The first start's views used to overlap and run past the document area.
TEST_F(Workspaces, TheFirstStartsViewsAreTiledInsideTheDocumentArea)
{
    // With no last workspace and Start(false), the program takes its first-start path without any
    // message about a damaged file.
    fs::remove(app / "lastWorkspace.kvwksp");
    Start(false);
    const std::vector<TKVForm *> views = Views();
    // One view of every kind, the histogram among them.
    std::vector<std::string> captions;
    for (TKVForm *view : views)
        captions.push_back(view->Caption().toStdString());
    // Sorted, because the test is about which kinds open and not in what order.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{"Gauges", "Graph", "Histogram", "Trimbay"}));
    const QRect inside = window->MDIClient->viewport()->rect();
    for (size_t i = 0; i < views.size(); ++i) {
        const QRect r = views[i]->BoundsRect();
        EXPECT_TRUE(inside.contains(r)) << views[i]->Caption().toStdString();
        // Starting at i + 1 takes each pair once, six for four views. Views that only touch do not
        // intersect: a QRect's right edge is its last pixel inside.
        for (size_t k = i + 1; k < views.size(); ++k)
            EXPECT_FALSE(r.intersects(views[k]->BoundsRect()))
                << views[i]->Caption().toStdString() << " and " << views[k]->Caption().toStdString();
    }
}

// A gauge layout or workspace given on the command line used to be read as a
// run ("Unable to open file. The data is unreadable.").
TEST_F(Workspaces, ALayoutOrWorkspaceOnTheCommandLineOpensAsWhatItsExtensionSays)
{
    Start();
    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    AddRoundGauge(*view, {20, 60, 200, 200}, "Speed", "Handed");
    const fs::path layout = app / "Handed.kvgauge";
    ASSERT_TRUE(view->SaveGaugeLayout(layout));
    const QString workspace = Templates("Handed.kvwksp");
    ASSERT_TRUE(window->SaveWorkspace(workspace, QStringLiteral("Handed")));
    const size_t views = GaugeViews().size();

    // Handed over as a second start hands over its command line.
    const auto handOver = [&](const std::string &path) {
        // The path goes as bare bytes without a closing zero; its length is the vector's.
        SendMessage(window->Handle(), WM_COPYDATA, 0, 0,
                    COPYDATASTRUCT{1027, std::vector<uint8_t>(path.begin(), path.end())});
    };
    handOver(layout.string());
    // A layout opens in one more view and leaves the existing one alone.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return GaugeViews().size() == views + 1; }));
    EXPECT_EQ(Gauges(*GaugeViews().back()), (std::vector<std::string>{"Handed"}));

    handOver(workspace.toStdString());
    // A workspace replaces the views instead of adding to them, so the count falls back from 2 to
    // the 1 it was saved with. It gets a longer limit than the layout did.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return GaugeViews().size() == views; }, 20000)) << "the workspace's one view";
    EXPECT_EQ(Gauges(*GaugeViews().front()), (std::vector<std::string>{"Handed"}));
    Settle();
    // Neither path was taken for a run to be replayed.
    EXPECT_TRUE(window->ReplayFiles.empty());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}
