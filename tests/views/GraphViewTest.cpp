// The graph view window over replayed runs made in the test: the channel
// menu, the panes, the lines built from the runs, the live Y range, the
// cursor's replay moments and the manual scaling dialog.
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>

#include "controls/gauges/DrawingUtils.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitsManager.h"
#include "platform/forms/TForm.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "runs/preview/TPreviewForm.h"
#include "tests/views/ViewsFixture.h"
#include "views/TAppGraphView.h"
#include "views/TManualScalingForm.h"
#include "tests/support/TestEnvironment.h"

using namespace viewstest;

namespace {

// One channel for AddRun to put into a run. The last two members have defaults, so most lists stop
// after the samples; a list that sets the limit has to give the parameter as well, as in
// {"Torque", 1, torque, 0, 8.0}.
struct Recorded {
    std::string name; // recorded name, without the run's prefix
    uint16_t type;
    std::vector<GenericSample> samples;
    uint32_t param = 0;
    double upperLimit = GenericChannel::kNoLimit;
};

// Sample i has the value from + step * i at i * dt milliseconds. Ramp(0, 1, 10) therefore gives 0
// to 9 at 0 to 900 ms, which is why a run with a stop time of 900 keeps all ten. A count of zero
// gives an empty channel.
std::vector<GenericSample> Ramp(double from, double step, int count, double dt = 100.0)
{
    std::vector<GenericSample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({from + step * i, i * dt});
    return samples;
}

// A noisy wave, as a recorded channel looks.
std::vector<GenericSample> Wave(int count, int seed, double dt = 10.0)
{
    std::vector<GenericSample> samples;
    // The state depends on the seed alone, so a test that builds its lines twice works from
    // identical samples. The multiplication below may overflow: unsigned arithmetic wraps, which
    // is defined.
    uint32_t state = 17u + static_cast<uint32_t>(seed);
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so the quotient lies in 0 up to but not including 1 and the
        // noise stays below 6. With the sine term between 20 and 100, a sample is at least 20 and
        // below 106.
        const double noise = static_cast<double>(state >> 8) / (1u << 24) * 6.0;
        samples.push_back({std::sin(i * 0.004 + seed) * 40 + 60 + noise, i * dt});
    }
    return samples;
}

// Catches the application messages the view posts.
class Listener : public MessageReceiver {
public:
    // Message and wParam in order of arrival. The order matters, since the tests address the
    // entries by index and clear the list between steps.
    std::vector<std::pair<UINT, WPARAM>> heard;
    Listener()
    {
        // Both messages share one handler, which only records and answers 0. It captures this, so
        // the listener must be unregistered before it goes out of scope.
        for (UINT m : {WM_REPLAY_POSITION, WM_GRAPH_CURSOR})
            OnMessage(m, [this](WindowMessage &msg) {
                heard.emplace_back(msg.message, msg.wParam);
                return LRESULT{0};
            });
    }
};

// Fixture for the tests that need a real view: it puts the core into replay mode, gives the view
// an MDI area to open in and keeps the runs alive. A test adds its runs, opens the view, makes
// choices through the helpers and then reads the graph's lines and buttons.
class GraphView : public ViewsTest {
protected:
    void SetUp() override
    {
        // The lines below use core, which this fixture does not make itself, so the base class
        // goes first here and last in TearDown.
        ViewsTest::SetUp();
        core->SetChannelMode(0); // replay
        replay = std::make_unique<DIReplay>(core.get());
        area = std::make_unique<QMdiArea>();
        area->resize(1200, 800);
        area->show();
        TForm::SetMDIArea(area.get());
    }
    void TearDown() override
    {
        // The view goes before the replay and the area it works with. A test that has already
        // deleted it sets the pointer to null, and deleting null does nothing.
        delete view;
        // Members are destroyed in reverse order of declaration, which would take the run files
        // before the replay that was given pointers to them. Resetting the replay here makes it go
        // first.
        replay.reset();
        // TForm lets go of the area before the area is destroyed, so no dangling pointer is left
        // for the next test.
        TForm::SetMDIArea(nullptr);
        area.reset();
        ViewsTest::TearDown();
    }

    // Builds a run, hands its channels to the replay and keeps the file. The returned reference
    // stays valid when more runs are added, because the vector holds pointers and only those move
    // when it grows. Tests use it to set ambient values, a title or a dyno designation afterwards.
    ReplayFile &AddRun(const std::string &path, int32_t stopMs, const std::vector<Recorded> &channels)
    {
        auto file = std::make_unique<ReplayFile>();
        file->path = path;
        // The number is the run's index in files, taken before the file is appended: the first run
        // is 0, the second 1.
        file->fileNumber = static_cast<int32_t>(files.size());
        file->startTime = 0;
        file->stopTime = stopMs;
        for (const Recorded &r : channels) {
            GenericChannel source;
            // A channel of the first run is named "RP0_Torque", one of the second "RP1_Torque".
            // The view is expected to offer both as plain "Torque", so the tests choose by the
            // bare name.
            source.Name = "RP" + std::to_string(file->fileNumber) + "_" + r.name;
            source.ChanID.Kind = 8;
            source.ChanID.TypeID = r.type;
            source.ChanID.ParamID = r.param;
            // Without a limit in the list this passes kNoLimit. With 8.0, a stored 50 is expected
            // to be drawn at 8.
            source.SetMaxAllowed(r.upperLimit);
            replay->AddChannel(&source, file.get(), r.samples);
        }
        // The file moves only after the loop, which still needs it for the name prefix and for
        // AddChannel. From here on file is null, so the result comes from files.back().
        files.push_back(std::move(file));
        return *files.back();
    }

    // Call it once per test: a second call would overwrite the only pointer through which the
    // first view gets deleted. What a test wants the view to find when it opens has to be set up
    // before this.
    void OpenView()
    {
        view = new TAppGraphView(nullptr);
        Settle();
    }

    QAction *MenuItem(const QString &caption)
    {
        for (QAction *item : view->MnuChanlist->actions())
            if (item->text() == caption)
                return item;
        return nullptr;
    }
    // Makes a Y choice without opening the menu: it sets the two fields that tell PopupMenuClick
    // which axis is meant, then passes it the item. Axes 0 and 1 belong to pane one, 2 and 3 to
    // pane two, 4 and 5 to pane three.
    void ChooseY(int axis, const QString &caption)
    {
        view->SelectingYAxis = 1;
        view->CurrentAxis = axis;
        QAction *item = MenuItem(caption);
        // A failed ASSERT leaves only this helper, not the test that called it. The test is marked
        // as failed but runs on without the choice.
        ASSERT_NE(item, nullptr) << caption.toStdString();
        view->PopupMenuClick(item);
    }
    void ChooseX(const QString &caption)
    {
        // Zero marks the choice as one for the X axis; CurrentAxis keeps its last value and is not
        // set for it.
        view->SelectingYAxis = 0;
        QAction *item = MenuItem(caption);
        ASSERT_NE(item, nullptr) << caption.toStdString();
        view->PopupMenuClick(item);
    }
    // The pointers belong to the graph and go stale once its lines are rebuilt, so tests call this
    // again after a new X channel, a smoothing change or a refresh.
    std::vector<TLineData *> LinesOfAxis(int axis)
    {
        std::vector<TLineData *> lines;
        for (auto &line : view->AdvancedGraph1->Lines)
            if (line->YAxis == axis)
                lines.push_back(line.get());
        return lines;
    }
    // Two texts for each visible pane, left axis first: two entries with one pane, six with three.
    std::vector<std::string> YButtons()
    {
        return view->AdvancedGraph1->GetYAxisButtonsText().Items();
    }
    // Every line in the graph's order: what it is drawn with and its points,
    // bit for bit (gaps are infinities).
    std::vector<std::string> LineSnapshot()
    {
        std::vector<std::string> lines;
        for (const auto &line : view->AdvancedGraph1->Lines) {
            // Pen colour, selection and label go in along with the points, so two snapshots are
            // equal only if the lines would also look alike.
            std::string text = std::to_string(line->YAxis) + " " + line->Info + " " + line->Name + " " +
                               std::to_string(line->Pen.Color) + (line->Selected ? " selected " : " ") +
                               std::to_string(line->GetNumData()) + " [" + line->KeyText + "]";
            for (const DataPoint &p : line->GetPointData()) {
                // The raw bits are compared instead of printed decimals, which could round two
                // different floats to the same text. Copying with memcpy is the defined way to
                // read a float as an integer.
                uint32_t bits[3];
                std::memcpy(&bits[0], &p.X, 4);
                std::memcpy(&bits[1], &p.Y, 4);
                std::memcpy(&bits[2], &p.Z, 4);
                for (uint32_t b : bits)
                    text += " " + std::to_string(b);
            }
            lines.push_back(std::move(text));
        }
        return lines;
    }
    // Takes the graph widget alone, without the window around it, after pending work has settled.
    QImage Picture()
    {
        Settle();
        return view->AdvancedGraph1->grab().toImage();
    }
    // The combo index is the level itself, 0 for none. The handler is called by hand, so the view
    // takes the level over even when the index was already the same and the combo box signals no
    // change.
    void SetSmoothing(int level)
    {
        view->SmoothingCombo->setCurrentIndex(level);
        view->SmoothingComboSelect();
    }

    std::unique_ptr<DIReplay> replay;
    std::vector<std::unique_ptr<ReplayFile>> files;
    std::unique_ptr<QMdiArea> area;
    TAppGraphView *view = nullptr;
};

// The texts in menu order, which lets a test check positions as well as presence.
QStringList MenuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

TEST_F(GraphView, ANewViewShowsOnePaneTimeNoneSmoothingFiveAndPointerMode)
{
    AddRun("/runs/a.kvl", 1000, {{"Torque", 1, Ramp(0, 1, 10)}});
    OpenView();
    EXPECT_EQ(view->Caption(), "Graph");
    EXPECT_TRUE(view->IsMDIChild());
    EXPECT_EQ(view->AdvancedGraph1->GetNumGraphs(), 1);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Time" and leaves the unit behind it open.
    EXPECT_EQ(view->AdvancedGraph1->GetXAxisButtonText().rfind("Time", 0), 0u);
    EXPECT_EQ(YButtons(), (std::vector<std::string>{"None", "None"}));
    EXPECT_EQ(view->SmoothingLevel, 5);
    EXPECT_EQ(view->SmoothingCombo->currentText(), "5");
    EXPECT_TRUE(view->PointerMode->isChecked());
    EXPECT_EQ(view->AdvancedGraph1->GetMouseMode(), mmNone);
    EXPECT_TRUE(view->AdvancedGraph1->Lines.empty());
    EXPECT_EQ(core->GraphSettingsCount(), 1) << "the settings record is the core's while the view lives";
    // Deleted inside the test to see the settings count fall to 0. Setting the pointer to null
    // keeps TearDown from deleting the view a second time.
    delete view;
    view = nullptr;
    EXPECT_EQ(core->GraphSettingsCount(), 0);
}

TEST_F(GraphView, StoredSettingsOutsideTheirRangesAreIgnoredAndTheRestApplied)
{
    AddRun("/runs/a.kvl", 1000, {{"Torque", 1, Ramp(0, 1, 10)}});
    OpenView();
    struct Case {
        int32_t smoothing, graphs;
        int wantSmoothing, wantGraphs;
    };
    // The cases share one view, so an ignored value leaves what the case before it set. The first
    // two keep the defaults 5 and 1; {2, 3} is applied; {6, -4} then has to leave 2 and 3
    // standing, not return to the defaults.
    for (const Case &c : {Case{9, 7, 5, 1}, Case{-1, 0, 5, 1}, Case{2, 3, 2, 3}, Case{6, -4, 2, 3}}) {
        view->Settings.Smoothing = c.smoothing;
        view->Settings.GraphCount = c.graphs;
        view->ApplyDisplaySettings();
        EXPECT_EQ(view->SmoothingLevel, c.wantSmoothing) << c.smoothing;
        EXPECT_EQ(view->SmoothingCombo->currentText().toInt(), c.wantSmoothing) << c.smoothing;
        EXPECT_EQ(view->AdvancedGraph1->GetNumGraphs(), c.wantGraphs) << c.graphs;
    }
}

TEST_F(GraphView, AChannelChangeNamesTheStandardAndSmoothingAndLeavesTheCoreUnlocked)
{
    AddRun("/runs/a.kvl", 1000, {{"Torque", 1, Ramp(0, 1, 10)}});
    // Set before the view opens, since the first expectation reads the note that opening it
    // produced.
    core->correctionStandard = 1;
    OpenView();
    EXPECT_EQ(view->AdvancedGraph1->GraphNotes, "CF: SAE, Smoothing: 5");
    SetSmoothing(3);
    EXPECT_EQ(view->AdvancedGraph1->GraphNotes, "CF: SAE, Smoothing: 3");
    // The message takes the same way as a real channel change. The note must come out of that
    // refresh with the smoothing chosen above, not with the starting 5.
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    EXPECT_EQ(view->AdvancedGraph1->GraphNotes, "CF: SAE, Smoothing: 3");
    // Another thread gets the core's lock at once: the refresh let it go.
    bool locked = false;
    // A second thread is needed for this: the test's own thread may have run the refresh, and a
    // lock that admits its owner again would let it in even if it were still held.
    std::thread other([&] {
        locked = core->Lock("GraphViewTest", 1);
        if (locked)
            core->Unlock("GraphViewTest");
    });
    // Joining first makes the other thread's write to locked visible here and keeps the two
    // threads from racing on it.
    other.join();
    EXPECT_TRUE(locked);
}

TEST_F(GraphView, TheChannelMenuOffersEachCaptionOnceAndNoInternalChannel)
{
    // The third channel carries the parameter 0x80000005 where the others leave it at 0, and it is
    // the one expected to stay out of the menu.
    AddRun("/runs/a.kvl", 1000, {{"Torque", 1, Ramp(0, 1, 10)}, {"Power", 2, Ramp(0, 2, 10)},
                                 {"Internal", 3, Ramp(0, 1, 10), 0x80000005u}});
    AddRun("/runs/b.kvl", 1000, {{"Torque", 1, Ramp(5, 1, 10)}, {"Power", 2, Ramp(5, 2, 10)}});
    OpenView();
    const QStringList texts = MenuTexts(view->MnuChanlist);
    // Five recorded channels shrink to four items: Torque and Power once each for both runs, then
    // the time item and "None". It is an ASSERT because the lines below index up to texts[3].
    ASSERT_EQ(texts.size(), 4) << texts.join(", ").toStdString();
    EXPECT_EQ(texts.count(QStringLiteral("Torque")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Power")), 1);
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Time"))) << texts[2].toStdString();
    EXPECT_EQ(texts[3], "None");
    EXPECT_FALSE(texts.contains(QStringLiteral("Internal")));

    ChooseY(0, "Torque");
    EXPECT_EQ(LinesOfAxis(0).size(), 2u) << "one line per run of the chosen channel";
    EXPECT_EQ(YButtons()[0], "Torque");
    // The Y menus never offer the time item.
    view->AdvancedGraph1YAxisButtonClicked(1);
    // One menu serves both kinds of axis, so the time item is disabled for Y and not removed.
    // Opening the menu for X has to enable it again.
    EXPECT_FALSE(MenuItem(texts[2])->isEnabled());
    view->MnuChanlist->hide();
    view->AdvancedGraph1XAxisButtonClicked();
    EXPECT_TRUE(MenuItem(texts[2])->isEnabled());
    view->MnuChanlist->hide();
}

TEST_F(GraphView, ThreePanesToOneDropTheirLinesAndReferenceLinesAndXFallsBackToTime)
{
    AddRun("/runs/a.kvl", 1000, {{"Torque", 1, Ramp(0, 1, 10)}, {"Lambda", 4, Ramp(12, 0.1, 10)},
                                 {"Speed", 2, Ramp(0, 3, 10)}});
    OpenView();
    view->ShowThreeGraphs->trigger();
    EXPECT_EQ(view->AdvancedGraph1->GetNumGraphs(), 3);
    EXPECT_EQ(YButtons(), std::vector<std::string>(6, "None"));
    // One channel in each pane: axis 0 is in pane one, 3 in pane two and 4 in pane three. Going
    // back to one pane must then drop exactly two of the three lines.
    ChooseY(0, "Torque");
    ChooseY(3, "Lambda");
    ChooseY(4, "Speed");
    EXPECT_TRUE(view->AdvancedGraph1->RefLineVisible[3]) << "a type-4 channel draws its reference line";
    EXPECT_EQ(view->AdvancedGraph1->RefLineValue[3], 13.0);
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 3u);
    EXPECT_EQ(view->Settings.GraphCount, 3);

    view->ShowOneGraph->trigger();
    EXPECT_EQ(view->AdvancedGraph1->GetNumGraphs(), 1);
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 1u) << "only pane one's line stays";
    EXPECT_EQ(view->AdvancedGraph1->Lines[0]->YAxis, 0);
    EXPECT_FALSE(view->AdvancedGraph1->RefLineVisible[3]);
    // The map holds one entry per line, so it has to shrink together with the graph's lines.
    EXPECT_EQ(view->LineAxisMap.size(), 1u);
    EXPECT_EQ(YButtons().size(), 2u);
    // Axes 2 to 5 are those of panes two and three. Their menu index returns to -1, no choice, so
    // nothing is left over for when the panes are shown again.
    for (int axis = 2; axis < 6; ++axis)
        EXPECT_EQ(view->YMenuIndex[static_cast<size_t>(axis)], -1) << axis;
    EXPECT_EQ(view->Settings.GraphCount, 1);

    view->ShowThreeGraphs->trigger();
    EXPECT_EQ(YButtons(), (std::vector<std::string>{"Torque", "None", "None", "None", "None", "None"}));
    EXPECT_EQ(view->AdvancedGraph1->Lines.size(), 1u) << "newly shown axes get no lines";

    // An X channel, then a refresh without it, then "None": back on time.
    ChooseX("Speed");
    EXPECT_EQ(view->AdvancedGraph1->GetXAxisButtonText(), "Speed");
    EXPECT_FALSE(view->XAxisIsTime());
    // Speed is still among the recorded channels here, so the refresh finds the stored choice and
    // keeps it.
    view->RefreshChannelList();
    EXPECT_EQ(view->AdvancedGraph1->GetXAxisButtonText(), "Speed") << "a stored X choice that is offered stays";
    // Choosing "None" for X stores type 0. The test then refreshes the list before it expects the
    // axis to be on time again.
    ChooseX("None");
    EXPECT_EQ(view->Settings.XChannel.TypeID, 0);
    view->RefreshChannelList();
    EXPECT_TRUE(view->XAxisIsTime()) << view->AdvancedGraph1->GetXAxisButtonText();
}

TEST_F(GraphView, ReplayLinesTakeRunColoursLimitsAndDropRunsWithoutTheXChannel)
{
    // Run a: torque 0..9 with one sample above its limit of 8 and one beyond
    // the run's stop; run b: torque only, no engine speed.
    std::vector<GenericSample> torque = Ramp(0, 1, 10);
    // Sample 4, at 400 ms, becomes 50. Sample 9 has the value 9 and so lies above the limit of 8
    // too, which is why the range check at the end of the test can use 8 as the top.
    torque[4].value = 50.0;
    torque.push_back({3.0, 5000.0}); // after the stop time: not drawn
    // Eleven torque samples go in. The tenth lies at exactly 900 ms, the stop time, and still
    // counts; only the one at 5000 ms is dropped, which leaves the ten points expected below.
    AddRun("/runs/a.kvl", 900, {{"Torque", 1, torque, 0, 8.0}, {"RPM", 5, Ramp(1000, 100, 10)}});
    AddRun("/runs/b.kvl", 900, {{"Torque", 1, Ramp(1, 1, 10), 0, 8.0}});
    OpenView();
    // Smoothing would mix neighbouring samples, and the single points below could not be compared
    // with the stored values.
    SetSmoothing(0);

    ChooseY(0, "Torque");
    std::vector<TLineData *> left = LinesOfAxis(0);
    ASSERT_EQ(left.size(), 2u);
    // The colour follows the run, not the channel: run a takes colour 0 and run b colour 1.
    EXPECT_EQ(left[0]->Pen.Color, TAppGraphView::GetLineColor(0));
    EXPECT_EQ(left[1]->Pen.Color, TAppGraphView::GetLineColor(1));
    EXPECT_EQ(left[0]->GetNumData(), 10) << "the sample beyond the run's stop is left out";
    EXPECT_FLOAT_EQ(left[0]->GetPointData()[4].Y, 8.0f) << "a value above the limit is drawn at the limit";
    EXPECT_FLOAT_EQ(left[0]->GetPointData()[3].Y, 3.0f) << "smoothing 0 leaves the values as stored";
    EXPECT_EQ(left[0]->Info, "/runs/a.kvl");
    EXPECT_TRUE(left[0]->CalcArea);

    ChooseY(1, "Torque");
    std::vector<TLineData *> right = LinesOfAxis(1);
    ASSERT_EQ(right.size(), 2u);
    // The right axis repeats each run's colour at a brightness factor of 0.65, so the two axes can
    // be told apart while a run stays recognisable.
    EXPECT_EQ(right[0]->Pen.Color, AdjustColorBrightness(TAppGraphView::GetLineColor(0), 0.65f));
    EXPECT_EQ(right[1]->Pen.Color, AdjustColorBrightness(TAppGraphView::GetLineColor(1), 0.65f));

    // Against engine speed: run b never recorded it, so its lines go.
    ChooseX("RPM");
    // The counts are asserted because the lines below take element 0 without looking again.
    ASSERT_EQ(LinesOfAxis(0).size(), 1u);
    ASSERT_EQ(LinesOfAxis(1).size(), 1u);
    EXPECT_EQ(LinesOfAxis(0)[0]->Info, "/runs/a.kvl");
    EXPECT_EQ(view->AdvancedGraph1->Lines.size(), view->LineAxisMap.size()) << "no empty line stays behind";
    // A reference into the line itself, good only until the next choice rebuilds the lines. The
    // test is done with it before it returns to the time axis.
    const PointList &points = LinesOfAxis(0)[0]->GetPointData();
    EXPECT_TRUE(std::isinf(points[0].X)) << "the first sample has no X value: a gap";
    // Point 2 pairs the two channels at 200 ms: engine speed 1000 + 2 * 100 = 1200 as X and torque
    // 2 as Y.
    EXPECT_FLOAT_EQ(points[2].X, 1200.0f);
    EXPECT_FLOAT_EQ(points[2].Y, 2.0f);

    // Smoothing at 5 never leaves the range of the unsmoothed values.
    ChooseX(MenuTexts(view->MnuChanlist).filter(QStringLiteral("Time")).first());
    SetSmoothing(5);
    for (TLineData *line : LinesOfAxis(0)) {
        // FindMinMax goes first, so the extents read below are those of the points as they are
        // now. Run a spans 0 to 8 and run b 1 to 8 once the limit is applied, so 0 to 8 holds for
        // both.
        line->FindMinMax();
        EXPECT_LE(line->GetYMax(), 8.0);
        EXPECT_GE(line->GetYMin(), 0.0);
    }
}

// The lines of a long run are built off the user-interface thread: those
// that arrive are whole and draw the very picture the build at once draws,
// on a time axis and on a channel, with a run selected while they were built
// and an axis with a reference line.
TEST_F(GraphView, LinesBuiltOffTheThreadArriveWholeAndDrawTheSamePicture)
{
    constexpr int kSamples = 3000;
    // 3000 samples at 10 ms end at 29990 ms, just inside the stop time of 30000, so each line is
    // expected to have all 3000 points.
    const int32_t stop = kSamples * 10;
    AddRun("/runs/a.kvl", stop,
           {{"Torque", 1, Wave(kSamples, 0)}, {"Power", 2, Wave(kSamples, 1)}, {"RPM", 5, Ramp(1000, 1, kSamples, 10)},
            {"Lambda", 4, Ramp(11, 0.002, kSamples, 10)}});
    AddRun("/runs/b.kvl", stop,
           {{"Torque", 1, Wave(kSamples, 2)}, {"Power", 2, Wave(kSamples, 3)}, {"RPM", 5, Ramp(900, 1, kSamples, 10)},
            {"Lambda", 4, Ramp(12, 0.001, kSamples, 10)}});
    OpenView();
    view->ShowTwoGraphs->trigger();
    ChooseY(0, "Torque");
    ChooseY(1, "Power");
    ChooseY(2, "Power");
    ChooseY(3, "Lambda"); // a reference line and its own range
    // The caption carries the time unit, so it is looked up in the menu and not spelled out here.
    const QString time = MenuTexts(view->MnuChanlist).filter(QStringLiteral("Time")).first();
    struct Case {
        QString x;
        int smoothing;
        bool select;
    };
    // Each case builds the lines twice from the same choices, first at once and then off the
    // thread, and compares the two. The cases vary the X axis, the smoothing level and whether a
    // run is selected.
    for (const Case &c : {Case{time, 5, false}, Case{"RPM", 3, true}, Case{time, 0, true}}) {
        SCOPED_TRACE(c.x.toStdString() + " smoothing " + std::to_string(c.smoothing));
        // The sample count from which lines are built off the thread. The largest possible value
        // keeps every build on this thread; 0, further down, sends even the smallest one away.
        view->OffThreadLineSamples = std::numeric_limits<size_t>::max();
        ChooseX(c.x);
        SetSmoothing(c.smoothing);
        // Both builds come from the same call, so a difference between them can only come from
        // where the lines were built.
        view->RefreshChannelList();
        if (c.select)
            view->SelectReplayFile("/runs/b.kvl");
        ASSERT_FALSE(view->LinesPending());
        // Kept as text, because the refresh below replaces the lines and pointers to them would no
        // longer be valid.
        const std::vector<std::string> atOnce = LineSnapshot();
        const QImage atOncePicture = Picture();
        ASSERT_EQ(atOnce.size(), 8u) << "four axes, two runs";
        for (const auto &line : view->AdvancedGraph1->Lines)
            EXPECT_EQ(line->GetNumData(), kSamples);

        view->OffThreadLineSamples = 0;
        view->RefreshChannelList();
        EXPECT_TRUE(view->LinesPending()) << "built off the thread";
        EXPECT_TRUE(view->AdvancedGraph1->Lines.empty()) << "no half-built line is shown";
        // The selection now comes while the lines are still being built. It has to reach lines
        // that arrive later, which the snapshot shows through its "selected" mark.
        if (c.select)
            view->SelectReplayFile("/runs/b.kvl");
        // If the lines do not arrive the test ends here, since comparing an unfinished graph would
        // say nothing.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !view->LinesPending(); }));
        EXPECT_EQ(LineSnapshot(), atOnce);
        EXPECT_EQ(view->LineAxisMap.size(), 8u);
        const QImage offThread = Picture();
        // Equal sizes are asserted first, because the loop reads both pictures at the same
        // coordinates and a pixel outside an image is not valid.
        ASSERT_EQ(offThread.size(), atOncePicture.size());
        int differing = 0;
        for (int y = 0; y < offThread.height(); ++y)
            for (int x = 0; x < offThread.width(); ++x)
                differing += offThread.pixel(x, y) != atOncePicture.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
        hxrtest::SavePng(offThread, QStringLiteral("graph-lines-off-thread-%1.png").arg(c.smoothing));
    }
}

// Lines still being built give way: a second refresh builds each line once,
// a run closed meanwhile never gets its line, and a window closed with lines
// in hand stops its builder.
TEST_F(GraphView, LinesStillBeingBuiltGiveWayToARefreshAClosedRunAndTheWindowsEnd)
{
    AddRun("/runs/a.kvl", 900, {{"Torque", 1, Ramp(0, 1, 10)}});
    // The reference is kept for the run's token, with which its channels are removed further down.
    ReplayFile &b = AddRun("/runs/b.kvl", 900, {{"Torque", 1, Ramp(5, 1, 10)}});
    OpenView();
    SetSmoothing(0);
    ChooseY(0, "Torque");
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 2u);
    // Set only after the two lines were built at once, so the test starts from a known graph and
    // each refresh from here on goes off the thread.
    view->OffThreadLineSamples = 0;

    view->RefreshChannelList();
    // The second refresh comes while the first one's lines are still on their way. If both sets
    // arrived, the graph would hold four lines instead of two.
    view->RefreshChannelList();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !view->LinesPending(); }));
    EXPECT_EQ(view->AdvancedGraph1->Lines.size(), 2u);
    EXPECT_EQ(view->LineAxisMap.size(), 2u);

    view->RefreshChannelList();
    ASSERT_TRUE(view->LinesPending());
    // Takes run b's channels away while its line is being built. Only run a's line may arrive,
    // complete with its ten points.
    replay->RemoveFileChannels(b.token);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !view->LinesPending(); }));
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 1u);
    EXPECT_EQ(view->AdvancedGraph1->Lines[0]->Info, "/runs/a.kvl");
    EXPECT_EQ(view->AdvancedGraph1->Lines[0]->GetNumData(), 10);

    view->RefreshChannelList();
    EXPECT_TRUE(view->LinesPending());
    delete view;
    view = nullptr;
    // No expectation follows. Settling gives anything the builder still had under way a chance to
    // turn up with the window gone, and the test passes if that does no harm.
    Settle();
}

// A plain TEST, since the function is static and needs neither a view nor the core.
TEST(GraphViewRanges, ALiveLineGetsAUsableYRangeEvenWhenConstant)
{
    struct Case {
        double min, max, bottom, top;
    };
    // The largest double. With it as minimum and its negative as maximum the range is upside down,
    // as a search that met no sample would leave it; the wanted answer is then 0 to 100.
    const double big = 1.7976931348623157e308;
    // The margin is a tenth of the span: 5 to 10 gives 0.5 on each side. A constant line has no
    // span and takes a tenth of its size instead, 1 for -10 and 20 for 200, and a constant 0 gets
    // half a unit each way.
    for (const Case &c : {Case{5, 10, 4.5, 10.5}, Case{-10, -10, -11, -9}, Case{0, 0, -0.5, 0.5},
                          Case{200, 200, 180, 220}, Case{big, -big, 0, 100}}) {
        const auto [bottom, top] = TAppGraphView::LiveYRange(c.min, c.max);
        EXPECT_DOUBLE_EQ(bottom, c.bottom) << c.min << ".." << c.max;
        EXPECT_DOUBLE_EQ(top, c.top) << c.min << ".." << c.max;
        // Without a bottom strictly below the top the axis would have no height to scale by.
        EXPECT_LT(bottom, top);
    }
}

TEST(GraphViewCursor, CursorMomentsAreClampedAndNeverWrap)
{
    // 4,800,000 ms. In microseconds that is 4,800,000,000, more than the 4,294,967,295 that fits
    // into 32 bits.
    const double eightyMinutes = 80.0 * 60.0 * 1000.0;
    EXPECT_EQ(TAppGraphView::ClampCursorTime(-250.0, 10000.0), 0.0);
    EXPECT_EQ(TAppGraphView::ClampCursorTime(12500.0, 10000.0), 10000.0);
    EXPECT_EQ(TAppGraphView::ClampCursorTime(4200.5, 10000.0), 4200.5);
    // A NaN is neither below nor above a bound, so plain comparisons would let it through; the
    // start of the run is wanted instead.
    EXPECT_EQ(TAppGraphView::ClampCursorTime(std::nan(""), 10000.0), 0.0);
    // A negative end means that no end is known: the moment passes unchanged and is not pulled
    // back to -1.
    EXPECT_EQ(TAppGraphView::ClampCursorTime(eightyMinutes, -1.0), eightyMinutes);
    // 80 minutes in microseconds is past 2^32: carried whole.
    EXPECT_EQ(TAppGraphView::CursorMicroseconds(eightyMinutes), WPARAM{4800000000u});
    // Converting a negative double to an unsigned type is undefined in C++, so a moment before the
    // start has to become 0 first.
    EXPECT_EQ(TAppGraphView::CursorMicroseconds(-5.0), WPARAM{0});
    EXPECT_EQ(TAppGraphView::CursorMicroseconds(12500.0), WPARAM{12500000u});
}

TEST_F(GraphView, APlacedCursorPostsTheMomentWithinTheRunAndOtherViewsFollow)
{
    // 51 samples 100 seconds apart put the last one at 5,000,000 ms, exactly the stop time. The
    // run is this long so that its later moments pass 2^32 in microseconds.
    AddRun("/runs/long.kvl", 5000000, {{"Torque", 1, Ramp(0, 1, 51, 100000.0)}});
    OpenView();
    ChooseY(0, "Torque");
    Listener listener;
    // Registered after the channel was chosen, so the list holds only what the cursor moves below
    // cause.
    core->GetMessageHandler()->RegisterWindow(listener.Handle());
    // The time unit shown: seconds unless the user chose another.
    const double perSecond = view->AdvancedGraph1->GetXAxisButtonText().find("ms") != std::string::npos ? 1000.0 : 1.0;

    view->AdvancedGraph1CursorChanged(4500.0 * perSecond); // 75 minutes
    Settle();
    // Each cursor move posts two messages: first the replay position in milliseconds, then the
    // graph cursor in microseconds.
    ASSERT_EQ(listener.heard.size(), 2u);
    // The unit conversion of the display unit is good to a few parts in 10^8.
    EXPECT_EQ(listener.heard[0].first, WM_REPLAY_POSITION);
    EXPECT_NEAR(static_cast<double>(listener.heard[0].second), 4500000.0, 1.0);
    EXPECT_EQ(listener.heard[1].first, WM_GRAPH_CURSOR);
    EXPECT_NEAR(static_cast<double>(listener.heard[1].second), 4500000000.0, 1000.0)
        << "75 minutes in microseconds, past 2^32, unwrapped";
    EXPECT_NEAR(view->AdvancedGraph1->GetCursorVal(), 4500.0 * perSecond, 0.01) << "the sender follows its own post";

    listener.heard.clear();
    // Two moves before settling give four entries in order, 0 and 1 from the first and 2 and 3
    // from the second. The run ends at 5000 s, so the 9000 s of the second move become 5,000,000
    // ms and 5,000,000,000 microseconds.
    view->AdvancedGraph1CursorChanged(-3.0 * perSecond);
    view->AdvancedGraph1CursorChanged(9000.0 * perSecond);
    Settle();
    ASSERT_EQ(listener.heard.size(), 4u);
    EXPECT_EQ(listener.heard[0].second, WPARAM{0}) << "a moment before the run is its start";
    EXPECT_EQ(listener.heard[1].second, WPARAM{0});
    EXPECT_EQ(listener.heard[2].second, WPARAM{5000000}) << "a moment after the run is its end";
    EXPECT_EQ(listener.heard[3].second, WPARAM{5000000000u});

    // 12.5 s comes out of the unit conversion a hair under 12500 ms; it used
    // to be posted as 12499.
    listener.heard.clear();
    view->AdvancedGraph1CursorChanged(12.5 * perSecond);
    // 12.4996 s is 12499.6 ms. Rounding gives 12500 where cutting off the fraction would give
    // 12499.
    view->AdvancedGraph1CursorChanged(12.4996 * perSecond);
    Settle();
    ASSERT_EQ(listener.heard.size(), 4u);
    EXPECT_EQ(listener.heard[0].second, WPARAM{12500});
    EXPECT_EQ(listener.heard[1].second, WPARAM{12500000});
    EXPECT_EQ(listener.heard[2].second, WPARAM{12500}) << "to the nearest millisecond";
    // The handler holds a pointer to the local listener, so it must be gone before the listener
    // is.
    core->GetMessageHandler()->UnregisterWindow(listener.Handle());
}

TEST_F(GraphView, LabelsOfOneRunShowItsMaximaAndConditions)
{
    ReplayFile &run = AddRun("/runs/run_014.kvl", 900, {{"Torque", 1, Ramp(0, 1, 10)}, {"Power", 2, Ramp(0, 2, 10)}});
    run.airTemperature = 25.0;
    run.airPressure = 29.92;
    run.humidity = 40.0;
    run.correctionFactor = 1.02;
    OpenView();
    SetSmoothing(0);
    ChooseY(0, "Torque");
    ChooseY(1, "Power");
    EXPECT_EQ(view->DisplayMode, TAppGraphView::kShowMinMax) << "replay labels start on the maxima";
    ASSERT_EQ(view->AdvancedGraph1->Lines.size(), 2u);
    TLineData *left = LinesOfAxis(0)[0];
    TLineData *right = LinesOfAxis(1)[0];
    // A run has one label for all its lines. It sits on the run's first line and covers both
    // channels, with 9 * 1 = 9 and 9 * 2 = 18 as maxima; the second line's text stays empty.
    EXPECT_EQ(left->KeyText, "run_014.kvl: Max Torque = 9, Max Power = 18");
    EXPECT_EQ(right->KeyText, "");

    // The menu choice rewrites the labels of the existing lines. The test relies on that, since it
    // goes on reading through the pointer it took before.
    view->MnuDisplayConditions->trigger();
    // The literal is split after the degree sign because F is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(left->KeyText, "run_014.kvl: 77 \xB0" "F, 29.92 in.-Hg, Humidity: 40 %, SAE: 1.02");
    view->MnuDisplayNothing->trigger();
    EXPECT_EQ(left->KeyText, "");
    EXPECT_FALSE(view->AdvancedGraph1->GetShowKey());
}

// A run with no valid power (every sample a gap, as an older run's power
// without engine speed) used to be labelled "Max Power = -INF".
TEST_F(GraphView, ALineWithoutAValueHasNoMaximumInItsLabel)
{
    // Minus infinity in every sample stands for a gap, so the channel exists and can be chosen but
    // has no value to take a maximum from.
    std::vector<GenericSample> gaps = Ramp(0, 1, 10);
    for (GenericSample &s : gaps)
        s.value = -std::numeric_limits<double>::infinity();
    AddRun("/runs/run_015.kvl", 900, {{"Torque", 1, Ramp(0, 1, 10)}, {"Power", 2, gaps}});
    OpenView();
    SetSmoothing(0);
    ChooseY(0, "Torque");
    ChooseY(1, "Power");
    ASSERT_EQ(LinesOfAxis(0).size(), 1u);
    EXPECT_EQ(LinesOfAxis(0)[0]->KeyText, "run_015.kvl: Max Torque = 9, Max Power = N/A");
    EXPECT_EQ(TAppGraphView::MaxText(-std::numeric_limits<double>::infinity()), "N/A");
    EXPECT_EQ(TAppGraphView::MaxText(std::nan("")), "N/A");
    // A maximum shows at most two decimals; a whole number shows none, as the 9 in the label
    // above.
    EXPECT_EQ(TAppGraphView::MaxText(412.345), "412.35");
}

TEST_F(GraphView, PrintPreviewGetsOneEntryPerRunWithItsPenAndTexts)
{
    ReplayFile &a = AddRun("/runs/run_014.kvl", 900, {{"Torque", 1, Ramp(0, 1, 10)}, {"Power", 2, Ramp(0, 2, 10)}});
    a.airTemperature = 25.0;
    a.airPressure = 29.92;
    a.humidity = 40.0;
    a.correctionFactor = 1.02;
    a.title = "Stage 2";
    a.notes = "New plugs";
    // This run has no ambient values, title or power channel, so its entry must show "No
    // Conditions" and leave power out of the maxima.
    AddRun("/runs/run_015.kvl", 900, {{"Torque", 1, Ramp(0, 3, 10)}});
    OpenView();
    SetSmoothing(0);
    ChooseY(0, "Torque");
    ChooseY(1, "Power");
    TPreviewForm preview;
    view->FillPreviewRunInfo(preview);
    // Three lines but two entries: the preview counts runs, not lines.
    ASSERT_EQ(preview.RunConditions.Count(), 2);
    EXPECT_EQ(preview.RunNames[0], "/runs/run_014.kvl");
    EXPECT_EQ(preview.RunTitles[0], "Stage 2");
    EXPECT_EQ(preview.RunNotes[0], "New plugs");
    EXPECT_EQ(preview.RunConditions[0], "77 \xB0" "F, 29.92 in.-Hg, Humidity: 40 %, SAE: 1.02");
    EXPECT_EQ(preview.RunMaxValues[0], "Max Torque = 9, Max Power = 18");
    EXPECT_EQ(preview.RunConditions[1], "No Conditions") << "a run without ambient values";
    // The ramp rises by 3 over nine steps, hence 27.
    EXPECT_EQ(preview.RunMaxValues[1], "Max Torque = 27");
    // Each entry's pen is its run's first line, so the legend mark has the line's colour.
    const TLineData *first = nullptr;
    // A line's UserData points to its replay item, whose file tells which run the line belongs to.
    // The search goes by that and does not count on the order of the lines.
    for (TLineData *l : LinesOfAxis(0))
        if (static_cast<ReplayItem *>(l->UserData)->file == files[1].get())
            first = l;
    ASSERT_NE(first, nullptr);
    // The address is compared, not the colour: the preview borrows the pen from the line, so the
    // line has to outlive its use there.
    EXPECT_EQ(preview.RunPens[1], &first->Pen);
    // The slot after the last run is null, so a reader can tell where the pens end.
    EXPECT_EQ(preview.RunPens[2], nullptr);
    EXPECT_EQ(view->PrintPreview->objectName(), QStringLiteral("PrintPreview"));
}

TEST_F(GraphView, TheBottomTitleNamesEachDynoModelOfTheShownRunsOnce)
{
    AddRun("/runs/a.kvl", 900, {{"Torque", 1, Ramp(0, 1, 10)}}).dynoDesignation = "D-250";
    AddRun("/runs/b.kvl", 900, {{"Torque", 1, Ramp(0, 2, 10)}}).dynoDesignation = "D-250";
    // A run without a designation adds nothing to the title, not even an empty place between
    // commas.
    AddRun("/runs/c.kvl", 900, {{"Torque", 1, Ramp(0, 3, 10)}});
    OpenView();
    view->UpdateBottomTitle();
    EXPECT_EQ(view->AdvancedGraph1->BottomTitle, "As tested on a Velmora D-250") << "one model, named once";

    // Added with the view already open. This time the channel change alone has to bring the title
    // up to date; the test does not call UpdateBottomTitle for it.
    AddRun("/runs/d.kvl", 900, {{"Torque", 1, Ramp(0, 4, 10)}}).dynoDesignation = "D-450-2";
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    EXPECT_EQ(view->AdvancedGraph1->BottomTitle, "As tested on a Velmora D-250, D-450-2");

    // Live channels carry no run: no title.
    for (auto &file : files)
        file->dynoDesignation.clear();
    view->UpdateBottomTitle();
    EXPECT_EQ(view->AdvancedGraph1->BottomTitle, "");
}

// A unit label with a degree sign used to come out of the channel menu as
// "(\uFFFD F)", reach the axis button as "(ï¿½F)", and, since live lines were
// matched by that text, such a channel was never drawn and as X stopped
// every live line.
TEST_F(GraphView, ALiveChannelWithADegreeUnitIsOfferedDrawnAndServesAsX)
{
    UnitsManager &units = *core->GetUnitsManager();
    const char *groups[] = {"99, 0, 1, Probe temperature, 1"};
    const char *unitRows[] = {"99, 1, 1, 1, 0, Fahrenheit, Fahrenheit, \xB0" "F, 1.0, 0.0",
                              "99, 2, 1, 1, 0, Torque, Torque, lbf\xB7" "ft, 1.0, 0.0"};
    // The rows are loaded before the channels are made, which refer to them through group 99. The
    // degree sign is the single byte B0 here, while the menu captions are Unicode, so the text has
    // to be converted on the way.
    units.LoadUnitsFrom(groups, unitRows);
    ChannelFactory &factory = *core->GetChannelFactory();
    // Creates an active live channel. A unit of 0 leaves the channel without one, so its caption
    // is the bare name; any other number is looked up in group 99.
    auto make = [&](const char *name, uint32_t key, int16_t unit) {
        GenericChannel *channel = factory.CreateChannel();
        channel->Name = name;
        channel->ChanID.Kind = 8;
        channel->ChanID.ParamID = key;
        channel->Unit = static_cast<uint32_t>(unit ? UnitsManager::MakeUnitId(99, unit) : 0);
        channel->SetActive(true);
        return channel;
    };
    GenericChannel *air = make("Air Temperature", 11, 1);
    GenericChannel *speed = make("Speed", 12, 0);
    // Gives both channels a sample at the same moment, offset by their parameter so that they
    // differ: at 100 ms air gets 21 and speed 22. Each channel is locked while it is written, and
    // the lock ends with its turn of the loop.
    auto feed = [&](double timeMs) {
        for (GenericChannel *c : {air, speed}) {
            const GenericSample sample{timeMs / 10.0 + static_cast<double>(c->ChanID.ParamID), timeMs};
            std::lock_guard lock(*c);
            c->AddSample(&sample);
        }
    };
    feed(0);
    feed(100);
    // SetUp chose replay, so live mode has to be set before the view opens.
    core->SetChannelMode(1);
    OpenView();
    view->RefreshChannelList();

    const QString airCaption = QStringLiteral("Air Temperature (\u00B0F)");
    const QStringList texts = MenuTexts(view->MnuChanlist);
    EXPECT_TRUE(texts.contains(airCaption)) << texts.join(QLatin1Char('|')).toStdString();

    ChooseY(0, airCaption);
    // The same caption as in the menu, but with the degree sign as one byte, the form the graph's
    // own texts use.
    EXPECT_EQ(YButtons().at(0), "Air Temperature (\xB0" "F)");
    ASSERT_EQ(LinesOfAxis(0).size(), 1u) << "the degree channel gets its live line";
    // The timer's handler is called directly, so the test does not have to wait for the timer.
    view->LiveChannelUpdateTimer();
    EXPECT_GT(LinesOfAxis(0).front()->GetNumData(), 0) << "and it is drawn";
    hxrtest::SavePng(view->grab(), QStringLiteral("graph_degree_unit_y.png"));

    ChooseX(airCaption);
    EXPECT_EQ(view->AdvancedGraph1->GetXAxisButtonText(), "Air Temperature (\xB0" "F)");
    ChooseY(0, QStringLiteral("Speed"));
    // Compared by pointer: the caption must have led back to the very channel, not just to an
    // equal text.
    EXPECT_EQ(view->XAxisChannel, air);
    ASSERT_EQ(LinesOfAxis(0).size(), 1u);
    // A sample newer than the change of X, so the next update has something to add for both
    // channels.
    feed(200);
    view->LiveChannelUpdateTimer();
    EXPECT_GT(LinesOfAxis(0).front()->GetNumData(), 0) << "a degree channel as X keeps the live lines going";
    hxrtest::SavePng(view->grab(), QStringLiteral("graph_degree_unit_x.png"));
}

// Every switch between Live and Replay used to leave both axes on "None": a
// choice made in one mode found nothing in the other and the other mode's
// choice was lost. Each mode now keeps its own choices, and an axis chosen
// only in the other mode takes the channel of the same name there, else the
// one of the same module kind and quantity (live "Speed", recorded "Speed 1").
TEST_F(GraphView, EachModeKeepsItsChoicesAndTheOtherModeTakesTheirCounterparts)
{
    ChannelFactory &factory = *core->GetChannelFactory();
    // Creates an active live channel with two samples. The codes are passed in because the
    // matching between the modes depends on them.
    auto live = [&](const char *name, uint16_t kind, uint16_t type, uint32_t param) {
        GenericChannel *channel = factory.CreateChannel();
        channel->Name = name;
        channel->ChanID.Kind = kind;
        channel->ChanID.TypeID = type;
        channel->ChanID.ParamID = param;
        channel->ChanID.FileKey = 77;
        channel->SetActive(true);
        for (double t : {0.0, 100.0}) {
            const GenericSample sample{t / 10.0, t};
            std::lock_guard lock(*channel);
            channel->AddSample(&sample);
        }
        return channel;
    };
    // Kind 8 and type 2 are also the codes of the recorded "Speed 1", so this one is found by
    // quantity although name and parameter differ.
    live("Speed", 8, 2, 1);
    // Kind 10 and type 1, while the recorded RPM has kind 8 and type 3. No code agrees, so only
    // the name can bring the two together.
    live("RPM", 10, 1, 1);
    live("Cell Torque", 8, 20, 3);
    // The run's channels as the modules' own logs give them: other codes,
    // and the drum's speed under another name.
    AddRun("/runs/pull.kvl", 1000,
           {{"Cell Torque 1", 20, Ramp(0, 1, 10), 0x400B},
            {"Speed 1", 2, Ramp(0, 3, 10), 0x4001},
            {"RPM", 3, Ramp(2000, 100, 10), 0x4002},
            {"Power 1", 12, Ramp(0, 2, 10), 0x400F}});
    // Changing the mode in the core is followed by the channel message, on which the view rebuilds
    // its menu and picks the choices of the new mode.
    auto switchTo = [&](uint8_t mode) {
        core->SetChannelMode(mode);
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        Settle();
    };
    // Goes the way a user does, from the axis button to the menu item, with -1 standing for X. The
    // item is looked up after the click, when the menu has been set up for that axis.
    auto choose = [&](int axis, const QString &caption) {
        if (axis < 0)
            view->AdvancedGraph1XAxisButtonClicked();
        else
            view->AdvancedGraph1YAxisButtonClicked(axis);
        QAction *item = MenuItem(caption);
        view->MnuChanlist->hide();
        ASSERT_NE(item, nullptr) << caption.toStdString();
        item->trigger();
    };
    // The X button first, then the Y buttons, so one comparison covers the whole state of the
    // view.
    auto shown = [&] {
        std::vector<std::string> texts{view->AdvancedGraph1->GetXAxisButtonText()};
        for (const std::string &y : YButtons())
            texts.push_back(y);
        return texts;
    };
    using Texts = std::vector<std::string>;

    core->SetChannelMode(1);
    OpenView();
    ASSERT_TRUE(view->LiveMode());
    choose(-1, QStringLiteral("RPM"));
    choose(0, QStringLiteral("Speed"));
    EXPECT_EQ(shown(), (Texts{"RPM", "Speed", "None"}));

    struct Step {
        uint8_t mode;
        const char *chooseY0; // chosen after the switch, or null
        Texts expected;
        size_t lines;
    };
    const Step steps[] = {
        // X by its name, Y0 by the drum's speed quantity.
        {0, nullptr, {"RPM", "Speed 1", "None"}, 1},
        {0, "Power 1", {"RPM", "Power 1", "None"}, 1},
        // Live's own choices come back; so do Replay's.
        {1, nullptr, {"RPM", "Speed", "None"}, 1},
        {0, nullptr, {"RPM", "Power 1", "None"}, 1},
        {1, nullptr, {"RPM", "Speed", "None"}, 1},
    };
    for (const Step &step : steps) {
        // The second step stays in replay and only makes a new choice, so the mode is switched
        // only when it differs.
        if (view->LiveMode() != (step.mode == 1))
            switchTo(step.mode);
        if (step.chooseY0)
            choose(0, QString::fromLatin1(step.chooseY0));
        SCOPED_TRACE(step.mode == 1 ? "live" : "replay");
        EXPECT_EQ(view->LiveMode(), step.mode == 1);
        EXPECT_EQ(shown(), step.expected);
        EXPECT_EQ(LinesOfAxis(0).size(), step.lines) << "the axis is drawn";
        // Only replay lines are checked for points: live ones get theirs from the update timer,
        // whose handler this loop does not call.
        if (!view->LiveMode() && !LinesOfAxis(0).empty())
            EXPECT_GT(LinesOfAxis(0).front()->GetNumData(), 0);
        if (&step == &steps[0])
            hxrtest::SavePng(view->grab(), QStringLiteral("graph_mode_switch_replay.png"));
    }
    hxrtest::SavePng(view->grab(), QStringLiteral("graph_mode_switch_live.png"));

    // A stored choice of the other mode (the program left in Replay, started
    // in Live) is Replay's own, and Live shows its counterpart at once: it
    // used to wait on "None" until a switch to Replay and back, so a graph
    // set up in Live and closed in Replay came back empty.
    ChannelID recordedSpeed;
    // The codes of the recorded "Speed 1". Its parameter 0x4001 is no live channel's, so in live
    // mode the choice can be met only through its kind and type, which lead to "Speed".
    recordedSpeed.Kind = 8;
    recordedSpeed.TypeID = 2;
    recordedSpeed.ParamID = 0x4001;
    // An empty identifier is stored as the X choice, which leaves the axis on time.
    view->Settings.XChannel = ChannelID{};
    view->Settings.YChannels[0] = recordedSpeed;
    view->ApplyDisplaySettings();
    EXPECT_EQ(shown(), (Texts{"Time (Seconds)", "Speed", "None"}));
    switchTo(0);
    EXPECT_EQ(shown().at(1), "Speed 1");
    switchTo(1);
    EXPECT_EQ(shown().at(1), "Speed");

    // A channel refresh within a mode still leaves a choice whose channel
    // is gone on "None" (and stored), as before.
    switchTo(0);
    // Power 1 has no counterpart among the remaining channels once the run is removed, so the axis
    // has to fall back to "None" while the stored parameter 0x400F stays.
    choose(0, QStringLiteral("Power 1"));
    replay->RemoveFileChannels(files.front()->token);
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    EXPECT_EQ(YButtons().at(0), "None");
    EXPECT_EQ(view->Settings.YChannels[0].ParamID, 0x400Fu) << "Power 1 stays chosen";
}

TEST(ManualScalingDialog, RefusesATextThatIsNoNumberAndAMinimumNotBelowTheMaximum)
{
    std::vector<std::string> boxes;
    // The hook stands in for the message box, which would otherwise wait for a click, and keeps
    // the text so the test can tell whether one was shown.
    SetMessageBoxHook([&](std::string_view text, std::string_view, unsigned) {
        boxes.emplace_back(text);
        return IDOK;
    });
    TAdvancedGraph graph;
    // Locked axes without lines would follow each other to 0 .. 100.
    graph.SetLockAxesTogether(false);
    graph.SetYMin(0, 0.0);
    graph.SetYMax(0, 100.0);
    graph.SetXMin(0.0);
    graph.SetXMax(10.0);
    // The callback gets its owner as an untyped pointer and sets this flag through it, so the test
    // sees whether the dialog reported anything.
    bool manual = false;
    TManualScalingForm dialog;
    dialog.Graph = &graph;
    dialog.OnManualScaling = [](void *owner, bool on) { *static_cast<bool *>(owner) = on; };
    dialog.CallbackOwner = &manual;

    dialog.Fill();
    EXPECT_FALSE(dialog.ButtonApply->isEnabled()) << "unchecked: nothing to edit";
    EXPECT_FALSE(dialog.AxisMax[0]->isEnabled());
    dialog.CheckBoxManualScaling->setChecked(true);
    // Setting the check mark from code sends no clicked signal in Qt, so the handler is called by
    // hand.
    dialog.CheckBoxManualScalingClick();
    EXPECT_TRUE(dialog.AxisMax[0]->isEnabled());
    EXPECT_FALSE(dialog.AxisMax[2]->isEnabled()) << "one pane: pane two stays disabled";
    EXPECT_EQ(dialog.AxisMax[0]->text(), "100");

    struct Case {
        const char *min, *max;
        bool applied;
    };
    // The one accepted pair comes last, so every refused case before it can expect the graph still
    // at 0 to 100. Equal bounds such as 20 and 20 are refused as well, since they leave the axis
    // no height.
    for (const Case &c : {Case{"abc", "150", false}, Case{"0", "", false}, Case{"20", "20", false},
                          Case{"30", "20", false}, Case{"0", "150.5", true}}) {
        // Both records are cleared for each case; otherwise a box or a callback from an earlier
        // one would count for this one.
        boxes.clear();
        manual = false;
        dialog.AxisMin[0]->setText(QString::fromLatin1(c.min));
        dialog.AxisMax[0]->setText(QString::fromLatin1(c.max));
        dialog.ButtonApply->click();
        // A box must appear exactly when the entry is refused: none for the good pair and at least
        // one for each of the others.
        EXPECT_EQ(boxes.empty(), c.applied) << c.min << ".." << c.max;
        EXPECT_EQ(manual, c.applied) << "a refused entry tells the caller nothing";
        if (!c.applied) {
            EXPECT_EQ(graph.GetYMin(0), 0.0) << c.min << ".." << c.max;
            EXPECT_EQ(graph.GetYMax(0), 100.0) << c.min << ".." << c.max;
        }
    }
    EXPECT_EQ(graph.GetYMax(0), 150.5);
    EXPECT_EQ(dialog.AxisMax[0]->text(), "150.5") << "Apply refills from the graph";
    hxrtest::SavePng(dialog.grab(), QStringLiteral("graph-scaling.png"));
    // The hook refers to the local list of boxes, so it is taken out before that list goes out of
    // scope.
    SetMessageBoxHook({});
}
