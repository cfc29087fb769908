// The graph view in the real main window on the simulated dyno: a view of
// the drum's speed and the engine speed against time grows live; after a
// recorded run is opened, a cursor placed in one view moves the replay to
// the cursor's moment and a second view's cursor follows; a recorded pull
// draws power and torque against engine speed. HXR_TEST_PNG_DIR keeps the
// pictures.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "runs/ReplayFile.h"
#include "shell/TFrmHXRMain.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedDynoPull.h"
#include "tests/support/TestEnvironment.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TAppGraphView.h"

namespace fs = std::filesystem;

namespace {

// Runs the graph view through the whole program, with the core, the main window and the simulated
// bus built anew for each test. Helpers wake live channels, open a view and pick its axes through
// the same menu a user clicks, while WriteRun makes a run file whose curves are known in advance.
// The tests then post messages or trigger actions and wait until the plotted lines, the cursors or
// the replay position show the result. Set-up order matters: environment and bus come before the
// core, and the core before the window; tear-down goes the other way. Message boxes are answered
// No and collected, so a test can end by checking that none appeared.
class GraphViewEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("graphs-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("graphs-settings").c_str(), 1);
        setenv("HXR_HID", "simulated", 1);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        // The hook answers instead of a person, so a box cannot hold up the test; its text is kept
        // to name the cause when a test fails. It captures the fixture, so TearDown must take it
        // out again before the fixture goes.
        SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
        // The window's constructor is given no core, so the global pointer has to be set between
        // building the two.
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1280, 860);
        window->show();
        Settle();
    }
    void TearDown() override
    {
        // A window already closing is not asked again. The answer in canClose is ignored, since
        // the window is destroyed next in either case.
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        // The window goes while the core still exists, and the global pointer is cleared before
        // the core it points to is deleted.
        window.reset();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        unsetenv("HXR_HID");
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }
    static void Settle()
    {
        // Handling one event may post another, so several passes let short chains finish. The
        // count is fixed, so this suits only work already queued; anything that takes time needs
        // WaitFor.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // A live channel of the kind and name, made active as the device
    // manager's choice does; the start-up scan can miss the simulated
    // gateway on a loaded machine, so a second scan looks again.
    GenericChannel *LiveChannel(uint16_t kind, const std::string &name)
    {
        // A failed query and an empty list are treated alike, and the scan is repeated once only.
        // If the module is still absent, the search below finds nothing and the caller gets null.
        HardwareManager::ModuleList modules;
        if (core->GetHardwareManager()->GetModulesByKind(kind, modules) != 0 || modules.empty()) {
            core->GetHardwareManager()->ScanHIDDevices();
            core->GetHardwareManager()->ScanCANExtModules();
            Settle();
        }
        // The filter narrows by kind alone; name and origin are checked in the loop. Recorded
        // channels are passed over, because an opened run can hold one of the same name, and if
        // several live ones match, the last is taken.
        KVListT<GenericChannel> channels;
        ChannelID filter;
        filter.Kind = kind;
        core->GetChannelFactory()->FindMatching(&channels, filter, 0);
        GenericChannel *found = nullptr;
        for (GenericChannel *c = channels.First(); c; c = channels.Next())
            if (c->Name == name && !c->IsRecorded())
                found = c;
        // The found channel is used after this, so clearing the list must leave the channels
        // themselves alive.
        channels.Clear(false);
        if (found) {
            // The channel is its own lock, held here while its active state changes.
            std::lock_guard lock(*found);
            found->SetActive(true);
        }
        return found;
    }

    // Opens a view through the main window's action and returns it, or null if the number of
    // windows did not grow by exactly one or the new one holds another kind of widget.
    TAppGraphView *OpenGraphView()
    {
        const int before = static_cast<int>(window->MDIClient->subWindowList().size());
        window->NewGraphView->trigger();
        Settle();
        const QList<QMdiSubWindow *> views = window->MDIClient->subWindowList();
        if (views.size() != before + 1)
            return nullptr;
        // The list comes in creation order by default, so the last entry is the window just
        // opened, whichever one is active.
        return qobject_cast<TAppGraphView *>(views.last()->widget());
    }

    // The channel menu's item whose caption is the name, with or without
    // its unit in brackets.
    static QAction *MenuItem(TAppGraphView &view, const std::string &name)
    {
        // The bracket is part of the match so that longer names stay out: "Power" finds "Power" or
        // "Power (hp)" but not "Power 1".
        const QString bare = QString::fromStdString(name);
        for (QAction *item : view.MnuChanlist->actions())
            if (item->text() == bare || item->text().startsWith(bare + QStringLiteral(" (")))
                return item;
        return nullptr;
    }
    // Picks a channel for a Y axis by way of the axis button's handler and the channel menu, and
    // returns false if the menu does not offer it.
    static bool ChooseY(TAppGraphView &view, int axis, const std::string &name)
    {
        view.AdvancedGraph1YAxisButtonClicked(axis);
        QAction *item = MenuItem(view, name);
        // Hidden before the early return, so a missing channel does not leave the menu open over
        // the window.
        view.MnuChanlist->hide();
        if (!item)
            return false;
        item->trigger();
        return true;
    }
    // Number of points in the first line on the axis. An axis without a line gives -1, which keeps
    // it apart from a line that has no data yet, 0.
    static int Points(TAppGraphView &view, int axis)
    {
        for (auto &line : view.AdvancedGraph1->Lines)
            if (line->YAxis == axis)
                return line->GetNumData();
        return -1;
    }

    // A recorded pull of the given live channels' identities: drum speed
    // and engine speed rising together over 20 s, power and torque over
    // engine speed.
    fs::path WriteRun(const fs::path &path, const ChannelID &speedId, const ChannelID &rpmId)
    {
        // Each channel gets 401 samples, one per 50 ms with both ends included. Halfway, at t =
        // 11000, f is 0.5: speed 70, engine speed 4500, torque about 127.4 and power about 109.2.
        // The tests rely on the engine speed staying within 2000 to 7000 and on there being well
        // over 100 points.
        KVFileRunFile8 run;
        const double start = 1000.0, stop = 21000.0;
        run.SetLogTimes(start, stop);
        run.SetChannelCount(4);
        struct Recorded {
            const char *name;
            ChannelID id;
        };
        // Power and torque have no live counterpart passed in, so they get identities of their
        // own; their ParamIDs must differ from those of the two IDs the caller supplies.
        ChannelID power, torque;
        power.Kind = torque.Kind = kModuleKindDrum;
        power.TypeID = 12;
        torque.TypeID = 20;
        power.ParamID = 901;
        torque.ParamID = 902;
        const Recorded recorded[] = {{"Speed", speedId}, {"RPM", rpmId}, {"Power", power}, {"Torque", torque}};
        for (uint16_t i = 0; i < 4; ++i) {
            GenericChannel channel;
            channel.Name = recorded[i].name;
            channel.ChanID = recorded[i].id;
            // Only the file key is reset. The rest of the identity stays that of the live channel,
            // which lets a view's stored choice find the recorded one.
            channel.ChanID.FileKey = 0;
            channel.SetHistoryLimit(0);
            for (double t = start; t <= stop; t += 50.0) {
                const double f = (t - start) / (stop - start);
                const double rpm = 2000.0 + 5000.0 * f;
                const double torqueValue = 95.0 + 40.0 * std::sin(f * 3.0) - 30.0 * f * f;
                const double values[] = {20.0 + 100.0 * f, rpm, torqueValue * rpm / 5252.0, torqueValue};
                GenericSample s{values[i], t};
                channel.AddSample(&s);
            }
            run.WriteChannel(i, channel);
        }
        run.SetTitle("Stage 2 pull");
        run.SetNotes("Fourth gear, 98 octane");
        // A fatal assertion cannot be used in a function that returns a value, so a failed save is
        // reported here and the path is returned regardless.
        EXPECT_EQ(run.Save(path), 0);
        return path;
    }

    fs::path app;
    // Members are destroyed in reverse order, so with the core declared first the window would
    // still go before it if TearDown had left both standing.
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(GraphViewEndToEnd, GrowsLiveThenACursorPlacedInARecordedRunMovesTheReplayAndASecondView)
{
    GenericChannel *speed = LiveChannel(kModuleKindDrum, "Speed");
    ASSERT_NE(speed, nullptr) << "the simulated drum's speed";
    GenericChannel *rpm = LiveChannel(10, "RPM");
    ASSERT_NE(rpm, nullptr) << "the simulated engine speed";
    // Announces the newly active channels before a view is opened to choose among them.
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();

    TAppGraphView *live = OpenGraphView();
    ASSERT_NE(live, nullptr) << "the graph view plug-in opens its window";
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Graph"}));
    EXPECT_TRUE(live->LiveMode());
    EXPECT_EQ(live->AdvancedGraph1->GetXAxisButtonText(), "Time (Seconds)");
    ASSERT_TRUE(ChooseY(*live, 0, "Speed"));
    ASSERT_TRUE(ChooseY(*live, 1, "RPM"));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*live, 0) >= 3 && Points(*live, 1) >= 3; }, 10000))
        << Points(*live, 0) << " " << Points(*live, 1);
    // Reaching three points could be a single burst, so the count is taken again and has to rise
    // past this value.
    const int grown = Points(*live, 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*live, 0) > grown; })) << "the live lines keep growing";
    EXPECT_LE(Points(*live, 0), TAppGraphView::kLivePoints);
    EXPECT_GT(live->AdvancedGraph1->GetXMax(), live->AdvancedGraph1->GetXMin());
    hxrtest::SavePng(live->MDIHost()->grab(), QStringLiteral("graph-live.png"));

    // The channels are live, so each ID is copied under its own channel's lock. The scopes end
    // before the next lock is taken, and no two are held together.
    ChannelID speedId, rpmId;
    {
        std::lock_guard a(*speed);
        speedId = speed->ChanID;
    }
    {
        std::lock_guard b(*rpm);
        rpmId = rpm->ChanID;
    }
    const fs::path run = WriteRun(hxrtest::MakeTempDir("graph-runs") / "pull.kvl", speedId, rpmId);
    // Opened as the file dialog opens it, then the channel-mode button.
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    Settle();
    window->ToggleLiveChannelsButton();
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    // Both conditions are needed: leaving live mode shows the switch, and more than 100 points
    // shows that the run's 401 samples arrived.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !live->LiveMode() && Points(*live, 0) > 100; }, 10000))
        << "the view follows the switch to replay and draws the recorded speed: " << Points(*live, 0);
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(window->ReplayFiles[0]->title, "Stage 2 pull") << "a binary run carries its title";
    EXPECT_EQ(window->ReplayFiles[0]->notes, "Fourth gear, 98 octane");
    EXPECT_TRUE(live->XAxisIsTime());
    EXPECT_EQ(Points(*live, 1), Points(*live, 0)) << "the stored choices select the same channels of the run";

    TAppGraphView *second = OpenGraphView();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(ChooseY(*second, 0, "Speed"));
    // Both cursors are switched on before the click, so the second view already has one that can
    // follow.
    second->CursorToggle->trigger();
    live->CursorToggle->trigger();
    ASSERT_TRUE(live->AdvancedGraph1->GetShowCursor());

    // A click two thirds across the pane places the cursor there.
    TAdvancedGraph &graph = *live->AdvancedGraph1;
    const TRect pane = graph.PaneRect[0];
    // Multiplying before dividing keeps the integer arithmetic from dropping the fraction: a pane
    // from 60 to 960 gives 60 + 900 * 2 / 3 = 660, whereas 2 / 3 alone would be 0.
    const QPoint click(pane.Left + (pane.Right - pane.Left) * 2 / 3, (pane.Top + pane.Bottom) / 2);
    QTest::mouseClick(&graph, Qt::LeftButton, {}, click);
    Settle();
    const double placed = graph.GetCursorVal();
    // A cursor left at 0 would agree with a replay that never moved, so the checks below need a
    // later moment.
    ASSERT_GT(placed, 0.0);
    // The time axis is in the time group's display unit, seconds unless chosen otherwise.
    const double perMs = graph.GetXAxisButtonText().find("(ms)") != std::string::npos ? 1.0 : 0.001;
    // On an axis in seconds a cursor at 12.5 means 12500 ms; on one in milliseconds the value is
    // used as it is.
    const double expectedMs = placed / perMs;
    ASSERT_TRUE(hxrtest::WaitFor([&] { return std::abs(window->ReplayScroll->value() - expectedMs) <= 1.0; }, 5000))
        << "replay position " << window->ReplayScroll->value() << " for the cursor's " << expectedMs << " ms";
    // Both cursors end at the replay position, the placed moment to the millisecond.
    const double oneMs = perMs * 1.0 + 1e-6;
    EXPECT_TRUE(hxrtest::WaitFor(
        [&] { return std::abs(second->AdvancedGraph1->GetCursorVal() - placed) <= oneMs; }, 5000))
        << "the second view's cursor " << second->AdvancedGraph1->GetCursorVal() << " follows " << placed;
    // The replay position also acts on the view that set it, so its own cursor may shift by the
    // same rounding but no further.
    EXPECT_NEAR(graph.GetCursorVal(), placed, oneMs) << "the placing view keeps its cursor";

    hxrtest::SavePng(window->grab(), QStringLiteral("graph-replay.png"));
    // The message is built only on failure, yet it still tests for empty, since front() on an
    // empty vector is undefined.
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

// Needs no live channel: the IDs are made up, with ParamIDs clear of the 901 and 902 that WriteRun
// uses, and the views see only the opened file.
TEST_F(GraphViewEndToEnd, ARecordedPullDrawsPowerAndTorqueAgainstEngineSpeed)
{
    ChannelID speedId, rpmId;
    speedId.Kind = kModuleKindDrum;
    speedId.TypeID = 2;
    speedId.ParamID = 903;
    rpmId.Kind = 10;
    rpmId.TypeID = 1;
    rpmId.ParamID = 904;
    const fs::path run = WriteRun(hxrtest::MakeTempDir("graph-pull") / "pull_014.kvl", speedId, rpmId);
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    Settle();
    // The button flips the mode, so it is pressed only when replay, mode 0, is not already on;
    // otherwise it would switch back to live.
    if (core->GetChannelMode() != 0)
        window->ToggleLiveChannelsButton();
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();

    TAppGraphView *view = OpenGraphView();
    ASSERT_NE(view, nullptr);
    view->MDIHost()->setGeometry(0, 0, 900, 600);
    // The X axis is chosen by the same steps as ChooseY, but through its own button handler.
    view->AdvancedGraph1XAxisButtonClicked();
    QAction *x = MenuItem(*view, "RPM");
    view->MnuChanlist->hide();
    ASSERT_NE(x, nullptr);
    x->trigger();
    ASSERT_TRUE(ChooseY(*view, 0, "Power"));
    ASSERT_TRUE(ChooseY(*view, 1, "Torque"));
    Settle();
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 2u);
    for (auto &line : view->AdvancedGraph1->Lines) {
        // The extremes are worked out before they are read. The bounds are the ends of WriteRun's
        // engine speed ramp.
        line->FindMinMax();
        EXPECT_GE(line->GetXMin(), 2000.0) << line->Name;
        EXPECT_LE(line->GetXMax(), 7000.0) << line->Name;
    }
    // The limit leaves room for an axis that begins somewhat below the data's 2000, but fails one
    // that begins at 0.
    EXPECT_GE(view->AdvancedGraph1->GetXMin(), 1000.0) << "the X axis spans the engine speeds";
    const QImage image = view->MDIHost()->grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("graph-pull.png"));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

TEST_F(GraphViewEndToEnd, APullRecordedOnTheSimulatedDynoGraphsA600ccsPowerAndTorqueAgainstEngineSpeed)
{
    // Wakes every channel that is plotted later, before the recording starts.
    for (const char *name : {"Speed", "Power 1", "Torque 1"})
        ASSERT_NE(LiveChannel(kModuleKindDrum, name), nullptr) << name;
    ASSERT_NE(LiveChannel(10, "RPM"), nullptr);
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    // A view of the live drum speed, kept open across the switches to the
    // recorded run and back: its axis used to read "None" after each.
    TAppGraphView *switching = OpenGraphView();
    ASSERT_NE(switching, nullptr);
    ASSERT_TRUE(switching->LiveMode());
    ASSERT_TRUE(ChooseY(*switching, 0, "Speed"));
    // Set before logging begins, so the recording lands in a temporary folder.
    core->GetSettings()->RunBaseFolder = hxrtest::MakeTempDir("graph-recorded").string();
    window->RunConfigured = true;
    window->ActionLogExecute(nullptr);
    ASSERT_TRUE(window->Sampling);
    SimulatedDynoPull *pull = GetPopulatedPull();
    ASSERT_NE(pull, nullptr);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return pull->PullsDone() >= 1; }, 30000));
    // The condition is never true, so this wait runs its full length and its result is dropped; it
    // is a pause between the end of the pull and the end of the recording.
    hxrtest::WaitFor([] { return false; }, 1000);
    // The same action that starts logging stops it, as the check on Sampling confirms.
    window->ActionLog->trigger();
    ASSERT_FALSE(window->Sampling);
    ASSERT_EQ(window->ReplayFiles.size(), 1u) << "the recorded run opens at once";
    if (core->GetChannelMode() != 0)
        window->ToggleLiveChannelsButton();
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !switching->LiveMode() && Points(*switching, 0) > 100; }, 20000))
        << "the live speed's view draws the recorded speed: " << switching->AdvancedGraph1->GetYAxisButtonsText()[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that allows a unit after the name.
    EXPECT_EQ(switching->AdvancedGraph1->GetYAxisButtonsText()[0].rfind("Speed", 0), 0u)
        << switching->AdvancedGraph1->GetYAxisButtonsText()[0];

    // Against time: the run starts at 0.
    TAppGraphView *overTime = OpenGraphView();
    ASSERT_NE(overTime, nullptr);
    overTime->MDIHost()->setGeometry(0, 0, 900, 600);
    ASSERT_TRUE(ChooseY(*overTime, 0, "Power 1"));
    ASSERT_TRUE(ChooseY(*overTime, 1, "Speed 1"));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*overTime, 0) > 100 && Points(*overTime, 1) > 100; }, 20000))
        << Points(*overTime, 0) << " " << Points(*overTime, 1);
    ASSERT_TRUE(overTime->XAxisIsTime());
    for (auto &line : overTime->AdvancedGraph1->Lines) {
        line->FindMinMax();
        EXPECT_GE(line->GetXMin(), 0.0) << line->Name << ": time starts with the run";
        EXPECT_LT(line->GetXMin(), 0.1) << line->Name;
    }
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        overTime->MDIHost()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/recorded-pull-time.png"));

    TAppGraphView *view = OpenGraphView();
    ASSERT_NE(view, nullptr);
    view->MDIHost()->setGeometry(0, 0, 900, 600);
    view->AdvancedGraph1XAxisButtonClicked();
    QAction *x = MenuItem(*view, "RPM");
    view->MnuChanlist->hide();
    ASSERT_NE(x, nullptr);
    x->trigger();
    ASSERT_TRUE(ChooseY(*view, 0, "Power 1"));
    ASSERT_TRUE(ChooseY(*view, 1, "Torque 1"));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*view, 0) > 100 && Points(*view, 1) > 100; }, 20000))
        << Points(*view, 0) << " " << Points(*view, 1);
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 2u);
    for (auto &line : view->AdvancedGraph1->Lines) {
        // Lines are told apart by name, not by order; with exactly two present, the one that is
        // not power must be torque.
        line->FindMinMax();
        // Named after the run ("RP0_Power 1").
        if (line->Name.find("Power 1") != std::string::npos) {
            // Puts the measured peak into the test report, so its value can be read even when the
            // band below is met.
            RecordProperty("MaxPower", std::to_string(line->GetYMax()));
            EXPECT_GT(line->GetYMax(), 90.0) << "Max Power";
            EXPECT_LT(line->GetYMax(), 110.0) << "Max Power";
        } else {
            RecordProperty("MaxTorque", std::to_string(line->GetYMax()));
            EXPECT_GT(line->GetYMax(), 38.0) << "Max Torque";
            EXPECT_LT(line->GetYMax(), 50.0) << "Max Torque";
        }
        // From the roll-on at 5000 rpm to the limiter at 14500, whatever
        // the engine speed's display unit.
        EXPECT_NEAR(line->GetXMax() / line->GetXMin(), 14500.0 / 5000.0, 0.1) << line->Name;
    }
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        view->MDIHost()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/recorded-pull-rpm.png"));

    // Back to Live: the live choice is there again.
    window->ToggleLiveChannelsButton();
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return switching->LiveMode(); }, 10000));
    const std::string liveCaption = switching->AdvancedGraph1->GetYAxisButtonsText()[0];
    // Stricter than the prefix test used in replay: "Speed" or "Speed (" passes, while "Speed 1"
    // or "None" does not.
    EXPECT_TRUE(liveCaption == "Speed" || liveCaption.rfind("Speed (", 0) == 0) << liveCaption;
    // Zero is enough here, because a line just put back may not have received a sample yet; only
    // the -1 of a missing line fails.
    EXPECT_GE(Points(*switching, 0), 0) << "the live speed has its line again";
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}
