// The histogram view window over replayed run files: its form, the channel
// pop-up and the automatic choices, counts and means of known samples, "Show
// All" against live accumulation, the percent edit, copying, "Use TB Axes",
// the table properties, wild channels, closed files, the plug-in and what a
// user sees of a recorded pull.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/HXR_Core.h"
#include "controls/gauges/TPanelButton.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/PluginManager.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "documents/KVFileRunFile8.h"
#include "platform/grids/StringGrid.h"
#include "platform/trace/Trace.h"
#include "platform/vcl/SysUtils.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/views/ViewsFixture.h"
#include "tuning/TFormTableProperties.h"
#include "views/PLC_AppHistogramView.h"
#include "views/TAppHistogramView.h"
#include "tests/support/TestEnvironment.h"

using namespace viewstest;

namespace {

// SetUp switches this unit's group to its RPM display, which is where the "(RPM)" in the pop-up
// entries and captions comes from.
constexpr uint32_t kRpmUnit = 0xF0001;
constexpr uint32_t kFeetPerSecond = 0x90005;

using Samples = std::vector<std::pair<double, double>>; // time ms, value

// Fixture with its own core, MDI area, replay and one histogram window. A test goes through
// AddFile, AddChannel and Announce in that order, since the view learns of the channels by the
// messages Announce sends, and then uses Choose to bind the axes.
class HistogramView : public ViewsTest {
protected:
    // The order matters: library, core, MDI area, replay, and the view last, because the view is
    // built as a child of the area and works with the core set by SetCore.
    void SetUp() override
    {
        ViewsTest::SetUp();
        // With the English library the unit labels read as a user sees them.
        hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), app / "Languages", "ENUENG_0409.so");
        // The base fixture's core was started before the English library was in place, so it is
        // shut down and a new one started. Destroy has to be called first: make_unique builds the
        // new core before the assignment deletes the old one.
        core->Destroy();
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        // Engine speed shown in revolutions per minute.
        core->GetUnitsManager()->FindGroup(static_cast<int32_t>(kRpmUnit))->SetDisplayUnit(1);
        area = std::make_unique<QMdiArea>();
        area->resize(1000, 700);
        area->show();
        TForm::SetMDIArea(area.get());
        replay = std::make_unique<DIReplay>(core.get());
        // The hook is a static member and would outlive this fixture, so TearDown empties it
        // again.
        TAppHistogramView::MakeTablePropertiesDialog = [](QWidget *owner) { return new TFormTableProperties(owner); };
        view = new TAppHistogramView(nullptr);
        // Only notes which menu would have popped up and shows none, so a test can go on without a
        // menu waiting for input. Choose later does by hand what the pop-up would have set off.
        view->ShowChannelPopup = [this](QMenu *menu) { popped = menu; };
        Settle();
    }
    // Takes things down against the order of SetUp. The view goes while the area, the replay and
    // the core still exist, and TForm forgets the area before it is deleted, so no pointer to it
    // stays behind.
    void TearDown() override
    {
        delete view;
        TAppHistogramView::MakeTablePropertiesDialog = {};
        replay.reset();
        TForm::SetMDIArea(nullptr);
        area.reset();
        ViewsTest::TearDown();
    }

    // Registers a file that has no content on disk; the path serves as its name. The number is the
    // size after the push, so the first file is 1 and its channels start with "RP1_". The
    // reference stays valid when more files are added, because the vector holds pointers.
    ReplayFile &AddFile(const std::string &path, int32_t stopMs)
    {
        files.push_back(std::make_unique<ReplayFile>());
        ReplayFile &file = *files.back();
        file.path = path;
        file.fileNumber = static_cast<int32_t>(files.size());
        file.stopTime = stopMs;
        return file;
    }
    // A channel of the file, recorded with the samples, as the replay publishes it.
    GenericChannel *AddChannel(ReplayFile &file, const std::string &name, uint32_t unit, const Samples &samples,
                               uint32_t paramId = 0)
    {
        // Only a carrier for the samples: it dies with this call. The caller gets the channel that
        // the factory lists under the same name after the replay has published it.
        GenericChannel source;
        // The prefix must match the one Announce sends with the selection. The view's entries show
        // the name without it.
        source.Name = "RP" + std::to_string(file.fileNumber) + "_" + name;
        source.Unit = unit;
        source.ChanID.Kind = 10;
        // A zero paramId takes the next running number, starting at 101, so equal names in two
        // files still have different ids. Tests give their own number where the id itself matters.
        source.ChanID.ParamID = paramId ? paramId : static_cast<uint32_t>(++m_nextParam);
        source.SetHistoryLimit(0);
        for (const auto &[t, v] : samples) {
            // A GenericSample takes the value first and the time second, the reverse of the pairs
            // in Samples.
            GenericSample s{v, t};
            source.AddSample(&s);
        }
        replay->AddChannel(&source, &file);
        return Find(source.Name);
    }
    // Compares the full name, prefix included. The last match wins, and null comes back when there
    // is none. The list is emptied with false because the channel returned has to outlive it.
    GenericChannel *Find(const std::string &name)
    {
        KVListT<GenericChannel> all;
        core->GetChannelFactory()->FindMatching(&all, ChannelID(), 2);
        GenericChannel *found = nullptr;
        for (GenericChannel *c = all.First(); c; c = all.Next())
            if (c->Name == name)
                found = c;
        all.Clear(false);
        return found;
    }
    // Call this after the file's channels have been added. The first message makes the view read
    // the channel list, the second names the file and the prefix whose channels it should bind.
    // Settle then lets the view finish its work before the test looks at it.
    void Announce(const ReplayFile &file)
    {
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        core->GetMessageHandler()->PostMessageNow(WM_REPLAY_FILE_SELECTED, 0, 0,
                                                  ReplayFileSelection{file.path, "RP" + std::to_string(file.fileNumber)});
        Settle();
    }
    // Reads the data of each action and not its text, the same key that Choose looks for. A test
    // can therefore pass to Choose what this returns.
    QStringList Entries() const
    {
        QStringList texts;
        for (QAction *a : view->ChannelPopup->actions())
            texts.append(a->data().toString());
        return texts;
    }
    // Presses an axis button as the user does and picks the entry.
    void Choose(TPanelButton *button, const QString &entry)
    {
        // Cleared first, so that a menu noted on an earlier press cannot satisfy the check below.
        popped = nullptr;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        // An ASSERT in a helper leaves only the helper. The test itself goes on after a failure
        // here and may report further ones.
        ASSERT_EQ(popped, view->ChannelPopup) << "the button pops the channel menu up";
        // The replaced hook shows no menu, so the handler that readies the entries for the pressed
        // button is called here. It decides, for example, whether Time is enabled.
        view->ChannelPopupPopup();
        for (QAction *a : view->ChannelPopup->actions())
            if (a->data().toString() == entry) {
                // Trigger does nothing on a disabled action, so picking a disabled entry leaves
                // the choice as it was, without a failure from this helper.
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }
    // Starts at 1 because column 0 holds the row headers. Entry i of the result therefore belongs
    // to grid column i + 1.
    std::vector<std::string> ColumnHeaders() const
    {
        std::vector<std::string> h;
        for (int c = 1; c < view->KVCustomStringGrid1->GetColCount(); ++c)
            h.push_back(view->KVCustomStringGrid1->GetCell(c, 0));
        return h;
    }
    std::vector<std::string> RowHeaders() const
    {
        std::vector<std::string> h;
        for (int r = 1; r < view->KVCustomStringGrid1->GetRowCount(); ++r)
            h.push_back(view->KVCustomStringGrid1->GetCell(0, r));
        return h;
    }
    std::string Cell(int c, int r) const { return view->KVCustomStringGrid1->GetCell(c, r); }

    std::unique_ptr<QMdiArea> area;
    std::unique_ptr<DIReplay> replay;
    // The replay's items point at these files, so they must live longer than the replay. TearDown
    // drops the replay while this vector still stands.
    std::vector<std::unique_ptr<ReplayFile>> files;
    // Deleted by hand in TearDown, before the area it sits in.
    TAppHistogramView *view = nullptr;
    QMenu *popped = nullptr;

private:
    int m_nextParam = 100;
};

// The first value lies at 0 ms, so ten values 100 ms apart end at 900 ms and not at 1000.
Samples Every(double stepMs, const std::vector<double> &values)
{
    Samples s;
    for (size_t i = 0; i < values.size(); ++i)
        s.emplace_back(i * stepMs, values[i]);
    return s;
}

// A known set: ten samples 100 ms apart of throttle, gear and air/fuel.
struct KnownRun {
    // The three lists belong together by index. Throttle and gear meet in five pairs: (10, 1) at
    // samples 0, 1 and 9, (20, 1) at 2, (20, 2) at 3 and 4, (30, 2) at 5 and 6, (30, 1) at 7 and
    // 8. Changing one value moves the counts and means expected in the tests.
    static std::vector<double> Throttle() { return {10, 10, 20, 20, 20, 30, 30, 30, 30, 10}; }
    static std::vector<double> Gear() { return {1, 1, 1, 2, 2, 2, 2, 1, 1, 1}; }
    static std::vector<double> AirFuel() { return {12, 13, 14, 15, 16, 11, 12, 13, 14, 15}; }
};

// A recorded pull of 60 s: engine speed sweeping up with a swing, throttle
// swinging through its range, air/fuel richer with load.
struct Pull {
    // The swings of speed and throttle have different periods, about 14.5 s and 10.7 s, so the two
    // drift against each other and the run visits many cells. At 0 ms speed is 2500, throttle 52
    // and air/fuel 14.7 - 1.248 = 13.452.
    static double Rpm(double t) { return 2500 + 4500 * (t / 60000.0) + 400 * std::sin(t / 2300.0); }
    static double Throttle(double t) { return 52 + 46 * std::sin(t / 1700.0); }
    static double AirFuel(double t) { return 14.7 - 2.4 * Throttle(t) / 100.0 - (Rpm(t) - 2500) / 9000.0; }
};


} // namespace

// No channels are announced here, so this is the window's state straight from its constructor: a
// 10 by 10 grid, a band of 90 percent and means instead of counts.
TEST_F(HistogramView, BuildsItsFormWithTheCaptionsAndToolsAUserSees)
{
    EXPECT_EQ(view->Caption(), "Histogram");
    EXPECT_TRUE(view->IsMDIChild());
    EXPECT_EQ(view->BoundsRect().size(), QSize(793, 600));
    EXPECT_EQ(view->minimumSize(), QSize(150, 150));
    EXPECT_EQ(view->ButtonUseTBAxes->text(), "   Use TB Axes   ");
    EXPECT_EQ(view->ButtonShowAll->text(), "Show All");
    QStringList hints;
    for (QAction *tool : view->ToolBar1->actions())
        hints.append(tool->toolTip());
    EXPECT_EQ(hints, QStringList({"Clear all current data", "Show/Hide Percent Ranges", "Show/Hide Cell Frequency"}));
    EXPECT_TRUE(view->PercentRange->isChecked());
    EXPECT_FALSE(view->CellFrequencyTool->isChecked());
    EXPECT_EQ(view->PercentEdit->text(), "90");
    EXPECT_EQ(view->percent, 90);
    EXPECT_FALSE(view->XRangeDivisorPanel->isVisible());
    EXPECT_FALSE(view->YRangeDivisorPanel->isVisible());
    EXPECT_EQ(view->XAxisButton->GetCaption(), " X-Axis");
    EXPECT_EQ(view->YAxisButton->GetCaption(), "Y-Axis");
    EXPECT_EQ(view->YAxisButton->GetOrientation(), 900);
    EXPECT_EQ(view->DataButton->GetCaption(), "Data:");
    EXPECT_EQ(view->KVCustomStringGrid1->GetColCount(), 10);
    EXPECT_EQ(view->KVCustomStringGrid1->GetRowCount(), 10);
    EXPECT_EQ(view->maxCount, 20);
    QStringList grid;
    for (QAction *a : view->GridPopup->actions())
        grid.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(grid, QStringList({"Copy", "Paste", "-", "Table Properties"}));
    EXPECT_FALSE(view->ActionPaste->isVisible());
    EXPECT_EQ(view->ActionCopy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));

    // Fresh and narrow: the tools stay on their row, the axis buttons around the grid.
    for (QSize size : {QSize(793, 600), QSize(420, 300)}) {
        view->SetBounds(0, 0, size.width(), size.height());
        Settle();
        const QImage image = view->MDIHost()->grab().toImage();
        hxrtest::SavePng(image, QStringLiteral("hxr-histogram-empty-%1.png").arg(size.width()));
        EXPECT_TRUE(view->ButtonShowAll->isVisible());
        // The right edge of the last button must lie within the bar, or it would be cut off at 420
        // pixels.
        EXPECT_GE(view->ControlBar1->width(), view->ButtonShowAll->geometry().right());
        EXPECT_GT(view->KVCustomStringGrid1->width(), 100);
    }
}

// Six channels in two files share three names, and each name must be offered once. The channel
// called Hidden, whose id has the top bit set, must not show up among the entries.
TEST_F(HistogramView, OffersEachNameOnceMakesTheFirstThreeChoicesAndKeepsTimeFromTheData)
{
    ReplayFile &first = AddFile("/runs/first.kvl", 1000);
    ReplayFile &second = AddFile("/runs/second.kvl", 1000);
    for (ReplayFile *file : {&first, &second}) {
        AddChannel(*file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
        AddChannel(*file, "Throttle", 0, Every(100, KnownRun::Throttle()));
        AddChannel(*file, "Engine Speed", kRpmUnit, Every(100, {3000, 3500, 4000}));
    }
    AddChannel(first, "Hidden", 0, Every(100, {1}), 0x80000001u);
    // The second file is selected although the channels of the first were published earlier. A
    // binding by bare name could take the first file's channel, which the check of the replay
    // item's file would reveal.
    Announce(second);

    EXPECT_EQ(view->FileSelectedLabel->text(), "File Selected: second.kvl");
    EXPECT_EQ(Entries(), QStringList({"Air/Fuel", "Throttle", "Engine Speed (RPM)", "Time (s)"}));
    EXPECT_EQ(view->ChannelPopup->actions().last()->objectName(), "TimeChannel");
    // The first choices follow the order of the entries: entry 0 becomes the data, entry 1 the X
    // axis and entry 2 the Y axis.
    EXPECT_EQ(view->DataButton->GetCaption(), "Data: Air/Fuel");
    EXPECT_EQ(view->XAxisButton->GetCaption(), "Throttle");
    EXPECT_EQ(view->YAxisButton->GetCaption(), "Engine Speed (RPM)");
    EXPECT_EQ(view->dataIndex, 0);
    ASSERT_NE(view->dataChannel, nullptr);
    EXPECT_EQ(GetReplayItem(view->dataChannel)->file, &second) << "the selected file's channel is bound";

    popped = nullptr;
    // The three buttons share one menu, and the button pressed last decides what an entry is
    // chosen for. That is why the button is clicked before the menu is made ready, here and again
    // for the X axis.
    QTest::mouseClick(view->DataButton, Qt::LeftButton, {}, QPoint(40, 20));
    view->ChannelPopupPopup();
    EXPECT_FALSE(view->ChannelPopup->actions().last()->isEnabled()) << "no Time as data";
    view->ChannelPopup->actions().last()->trigger();
    EXPECT_EQ(view->DataButton->GetCaption(), "Data: Air/Fuel") << "a disabled entry chooses nothing";
    QTest::mouseClick(view->XAxisButton, Qt::LeftButton, {}, QPoint(40, 10));
    view->ChannelPopupPopup();
    EXPECT_TRUE(view->ChannelPopup->actions().last()->isEnabled()) << "Time as an axis";
}

// One channel is not enough for the pop-up: not even Time is offered. The choices read as none,
// with a data index of -1 and captions without a name.
TEST_F(HistogramView, ASingleRecordedChannelOffersNothingAndDropsTheChoices)
{
    ReplayFile &file = AddFile("/runs/one.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    Announce(file);
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(view->dataIndex, -1);
    EXPECT_EQ(view->DataButton->GetCaption(), "Data: ");
    EXPECT_EQ(view->XAxisButton->GetCaption(), " ");
}

TEST_F(HistogramView, CountsAndMeansOfAKnownSetOfSamples)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    // Choosing an axis binds the channel and builds its headers. The data needs no choice, since
    // Air/Fuel was added first and so became the data on its own.
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Gear");

    // Throttle 10..30: spacing 2, step 2.5; gear 1..2: step 0.25.
    EXPECT_EQ(ColumnHeaders(), (std::vector<std::string>{"10", "12.5", "15", "17.5", "20", "22.5", "25", "27.5", "30",
                                                         "32.5", "35"}));
    EXPECT_EQ(RowHeaders(), (std::vector<std::string>{"1", "1.25", "1.5", "1.75", "2", "2.25", "2.5"}));
    EXPECT_EQ(view->XStepCombo->currentText(), "2.5");
    // The range of 20 over a step of 2.5 gives 8, and 4 more make 12 lines. One of them holds the
    // headers, which leaves 11 columns. For gear it is 1 / 0.25 + 4 = 8 lines and so 7 rows.
    EXPECT_EQ(view->cellColumns, 11);
    EXPECT_EQ(view->cellRows, 7);

    {
        // The capture lives in its own block, so it ends before the checks that follow.
        TraceCapture trace;
        view->ButtonShowAll->click();
        EXPECT_TRUE(trace.Contains("DataSampleValue == 12 Index = 0"));
        EXPECT_TRUE(trace.Contains("DataSampleValue == 15 Index = 9"));
    }
    struct Expect {
        int col, row, count;
        std::string mean;
    };
    // Columns 1, 5 and 9 are throttle 10, 20 and 30; rows 1 and 5 are gear 1 and 2. The first cell
    // holds samples 0, 1 and 9, and (12 + 13 + 15) / 3 = 13.33. The cell at 5, 5 holds samples 3
    // and 4, and (15 + 16) / 2 = 15.5.
    for (const Expect &e : {Expect{1, 1, 3, "13.33"}, Expect{5, 1, 1, "14"}, Expect{5, 5, 2, "15.5"},
                            Expect{9, 5, 2, "11.5"}, Expect{9, 1, 2, "13.5"}}) {
        EXPECT_EQ(view->cellCounts[e.col - 1][e.row - 1], e.count) << e.col << "," << e.row;
        EXPECT_EQ(Cell(e.col, e.row), e.mean) << e.col << "," << e.row;
    }
    int total = 0;
    for (const auto &column : view->cellCounts)
        for (int n : column)
            total += n;
    // Throttle and gear values sit exactly on a header, so the 90 percent band drops none of them:
    // 3 + 1 + 2 + 2 + 2 = 10.
    EXPECT_EQ(total, 10) << "every sample placed once";
    EXPECT_EQ(Cell(3, 3), "") << "an unvisited cell stays empty";

    // The tool only changes what the cells show. Counts and means are both kept, so switching back
    // brings the mean without another Show All.
    view->CellFrequencyTool->trigger();
    EXPECT_EQ(Cell(1, 1), "3");
    EXPECT_EQ(Cell(3, 3), "0") << "counts show zeros too";
    view->CellFrequencyTool->trigger();
    EXPECT_EQ(Cell(1, 1), "13.33");
    EXPECT_EQ(Cell(3, 3), "");

    // Clearing empties counts and cells but keeps the axes, so accumulation can start again
    // without choosing them anew.
    view->ClearDataTool->trigger();
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_EQ(view->cellCounts[0][0], 0);
    EXPECT_EQ(Cell(1, 0), "10") << "the headers stay";
}

// Two ways to fill the table must agree: one pass over the recording, and the current sample taken
// at each replay step.
TEST_F(HistogramView, ShowAllOnARecordedRunEqualsAccumulatingItLive)
{
    ReplayFile &file = AddFile("/runs/pull.kvl", 20000);
    Samples rpm, throttle, afr;
    for (double t = 0; t <= 20000; t += 20)
        rpm.emplace_back(t, Pull::Rpm(t));
    for (double t = 0; t <= 20000; t += 100)
        throttle.emplace_back(t, Pull::Throttle(t));
    for (double t = 0; t <= 20000; t += 50)
        afr.emplace_back(t + 5, Pull::AirFuel(t + 5)); // between the axis samples
    // The last sample lies at 20005 ms, behind the final axis sample at 20000, and has no later
    // neighbour to read towards.
    afr.pop_back();
    AddChannel(file, "Air/Fuel", 0, afr);
    AddChannel(file, "Throttle", 0, throttle);
    AddChannel(file, "Engine Speed", kRpmUnit, rpm);
    Announce(file);
    // The first choices name the axes; picking them binds them.
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Engine Speed (RPM)");

    // Show All traces a line for each sample, so the output is swallowed for the click. The former
    // sink is put back right after it, for the code that follows.
    TraceSink quiet = SetTraceSink([](std::string_view) {});
    view->ButtonShowAll->click();
    SetTraceSink(quiet);
    // Copies, not references: the view's own arrays are cleared and filled again below.
    const auto counts = view->cellCounts;
    const auto means = view->cellMeans;
    int placed = 0;
    for (const auto &column : counts)
        for (int n : column)
            placed += n;
    // With the 90 percent band each axis drops roughly a tenth of the samples, so about 0.9 * 0.9
    // = 81 percent can be expected. Half is a loose lower bound.
    EXPECT_GT(placed, static_cast<int>(afr.size()) / 2) << "most samples land in a cell";

    view->ClearDataTool->trigger();
    for (const auto &[t, v] : afr) {
        // The time is set before the message goes out, since the view reads the channels at the
        // current replay time. Events are processed before the next step, or several steps could
        // be taken at one and the same time.
        replay->SetReplayTime(t);
        core->GetMessageHandler()->PostMessageNow(WM_REPLAY_PLAYING, 1, 0);
        QCoreApplication::processEvents();
    }
    Settle();
    // Must hold before the loops below, which index the view's arrays by the size of the copies.
    ASSERT_EQ(view->cellCounts.size(), counts.size());
    EXPECT_EQ(view->cellCounts, counts);
    // Counts must be equal, while means are compared with a tolerance, as sums of doubles may
    // differ in their last digits.
    for (size_t c = 0; c < means.size(); ++c)
        for (size_t r = 0; r < means[c].size(); ++r)
            EXPECT_NEAR(view->cellMeans[c][r], means[c][r], 1e-9) << c << "," << r;
    EXPECT_TRUE(view->KVCustomStringGrid1->GetTraceOn()) << "the operating point is traced";
}

TEST_F(HistogramView, ShowAllInterpolatesAnAxisBetweenItsSamplesAndNeedsBothNeighbours)
{
    ReplayFile &file = AddFile("/runs/between.kvl", 1000);
    // 0 ms lies before the first throttle sample and 250 ms after the last:
    // neither has two neighbours to read between.
    AddChannel(file, "Air/Fuel", 0, {{0, 12.0}, {50, 13.0}, {150, 14.0}, {250, 15.0}});
    AddChannel(file, "Throttle", 0, {{10, 14}, {100, 32}, {200, 50}});
    // Gear is recorded from 0 to 250 ms and so covers the four data times. Only the throttle
    // recording can keep a sample out of the table.
    AddChannel(file, "Gear", 0, {{0, 2}, {250, 2}});
    Announce(file);
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Gear");
    // With the full band no value between two headers is dropped, so a sample missing from the
    // total can only lack a neighbour in time.
    view->PercentEdit->setText("100");
    view->ButtonShowAll->click();
    // At 50 ms throttle is 22 (nearest header 20), at 150 ms 41 (header 40).
    const std::vector<std::string> headers = ColumnHeaders();
    // Gives the grid column of a header, counted from 1. A header that is missing gives one more
    // than the number of headers, which the check below catches before the result is used as an
    // index.
    const auto at = [&headers](const char *h) {
        return static_cast<int>(std::find(headers.begin(), headers.end(), h) - headers.begin()) + 1;
    };
    ASSERT_LE(at("40"), static_cast<int>(headers.size()));
    // At 50 ms throttle is 14 + 18 * 40 / 90 = 22, and at 150 ms it is 32 + 18 * 50 / 100 = 41.
    // With a step of 5 the half gap is 2.5, which puts them at headers 20 and 40.
    EXPECT_EQ(view->cellCounts[at("20") - 1][0], 1);
    EXPECT_EQ(view->cellCounts[at("40") - 1][0], 1);
    EXPECT_EQ(Cell(at("20"), 1), "13");
    EXPECT_EQ(Cell(at("40"), 1), "14");
    int total = 0;
    for (const auto &column : view->cellCounts)
        for (int n : column)
            total += n;
    EXPECT_EQ(total, 2) << "the samples outside the throttle recording are not placed";
}

// A recorded pull as the simulated dyno gives it: the throttle opens at 5000
// rpm (MAP rising from 1.5 V), the engine sweeps to 14500 rpm at 4.29 V and
// coasts at 0.9 V. The row headers start at 0, a whole unit below the lowest
// MAP; counted from the lowest MAP they once stopped at 4, so that the whole
// pull at full load lay outside the table and only the throttle's opening
// showed. The last header now reaches the highest MAP and the pull's lambda
// fills the full-load row.
TEST_F(HistogramView, TheRowsReachThePullsFullLoadWhenTheHeadersStartBelowTheLowestValue)
{
    // Engine speed is held in thousands, so 5.0 stands for 5000 rpm. The three lists get the same
    // times, so each lambda value has an axis value at its own moment and none between two
    // samples.
    Samples lambda, rpm, map;
    double t = 0;
    // The opening of the throttle has a lambda of its own, 0.9, at a fixed 5.0. Only its last
    // sample reaches full load, where it falls into the same row as the sweep.
    for (double v : {1.5, 2.2, 2.9, 3.6, 4.29}) {
        lambda.emplace_back(t, 0.9);
        rpm.emplace_back(t, 5.0);
        map.emplace_back(t, v);
        t += 100;
    }
    for (double r = 5.2; r <= 14.5; r += 0.1, t += 100) {
        lambda.emplace_back(t, 0.88);
        rpm.emplace_back(t, r);
        map.emplace_back(t, 4.29);
    }
    for (double r = 14.5; r >= 12.7; r -= 0.2, t += 100) {
        lambda.emplace_back(t, 0.98);
        rpm.emplace_back(t, r);
        map.emplace_back(t, 0.9);
    }
    ReplayFile &file = AddFile("/runs/pull.kvl", static_cast<int32_t>(t));
    AddChannel(file, "Lambda 1", 0, lambda);
    AddChannel(file, "RPM", 0, rpm);
    AddChannel(file, "MAP In", 0, map);
    Announce(file);
    // The data is not chosen by hand below, so the test relies on lambda being the first choice.
    ASSERT_EQ(view->DataButton->GetCaption(), "Data: Lambda 1");
    Choose(view->XAxisButton, "RPM");
    Choose(view->YAxisButton, "MAP In");
    const std::vector<std::string> rows = RowHeaders();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "0");
    double last = 0.0;
    ASSERT_TRUE(TryStrToFloat(rows.back(), last)) << rows.back();
    EXPECT_GE(last, 4.29) << "the last row header reaches the highest MAP";
    view->ButtonShowAll->click();
    // MAP runs from 0.9 to 4.29; a tenth of that is 0.339, which gives a step of 0.5. The 90
    // percent band around 4.5 reaches 0.225 down to 4.275, so 4.29 belongs to this header.
    const auto fullLoad = std::find(rows.begin(), rows.end(), "4.5");
    ASSERT_NE(fullLoad, rows.end());
    const int row = static_cast<int>(fullLoad - rows.begin()) + 1;
    int rich = 0;
    for (int c = 1; c < view->KVCustomStringGrid1->GetColCount(); ++c)
        if (Cell(c, row) == "0.88")
            ++rich;
    // With a step of 1 the headers 6 to 14 hold nothing but the sweep in this row, nine columns in
    // all. Column 5 also takes in the 0.9 of the opening, and the coasting at 0.9 V lands in
    // another row.
    EXPECT_GE(rich, 8) << "the pull's lambda across the engine speeds at full load";
    hxrtest::SavePng(view->MDIHost()->grab().toImage(), QStringLiteral("hxr-histogram-full-load.png"));
}

TEST_F(HistogramView, AConstantChannelAndAHugeOutlierAccumulateWithoutAHugeGrid)
{
    ReplayFile &file = AddFile("/runs/wild.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, std::vector<double>(10, 14.7)));
    // A tenth of this range is 1e299, so the step is the largest one, 1e8, and the number of grid
    // lines runs into its cap of 500. The first header is 0, because 10 is aligned down to a
    // multiple of the step.
    AddChannel(file, "Throttle", 0, Every(100, {10, 20, 30, 40, 1e300, 50, 60, 70, 80, 90}));
    AddChannel(file, "Gear", 0, Every(100, std::vector<double>(10, 3)));
    Announce(file);
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Gear");
    EXPECT_LE(view->KVCustomStringGrid1->GetColCount(), 500) << "an outlier used to ask for ~1e292 columns";
    EXPECT_GT(view->KVCustomStringGrid1->GetColCount(), 1);
    // A range of zero still gives 4 lines: the header and three rows.
    EXPECT_EQ(view->KVCustomStringGrid1->GetRowCount(), 4) << "a constant axis gets a few rows";
    view->ButtonShowAll->click();
    EXPECT_EQ(Cell(1, 1), "14.7");
    // The first band reaches up to 4.5e7 and holds the nine values from 10 to 90. The outlier lies
    // beyond the last header and is not placed.
    EXPECT_EQ(view->cellCounts[0][0], 9) << "every finite throttle lies within the first band";

    // The selected cell may be painted in another colour, which would spoil the pixel read below.
    view->KVCustomStringGrid1->SetSelection({5, 3, 5, 3}); // away from the filled cell
    const QImage image = view->KVCustomStringGrid1->grab().toImage();
    const TRect r = view->KVCustomStringGrid1->CellRect(1, 1);
    // Three pixels in from the corner keeps clear of the grid line and of the text.
    const QColor fill = image.pixelColor(r.Left + 3, r.Top + 3);
    EXPECT_EQ(fill, QColor(255, 0, 0)) << "a constant channel has one colour, the top of its scale";
}

TEST_F(HistogramView, ATooNarrowColumnWidensAfterThePaintNotDuringIt)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    // A text too long for the 45 pixels of the column. The paint finds this out, but the new width
    // must wait for the event loop.
    view->KVCustomStringGrid1->SetCell(2, 2, "123456.789012");
    EXPECT_EQ(view->KVCustomStringGrid1->GetColWidth(2), 45);
    (void)view->KVCustomStringGrid1->grab();
    EXPECT_EQ(view->KVCustomStringGrid1->GetColWidth(2), 45) << "the paint itself changes no width";
    // Runs the events left pending by the paint. Only the column with the long text grows; its
    // neighbour keeps its width.
    Settle();
    EXPECT_GT(view->KVCustomStringGrid1->GetColWidth(2), 60);
    EXPECT_EQ(view->KVCustomStringGrid1->GetColWidth(3), 45);
}

TEST_F(HistogramView, ABindingWhoseFileWasClosedPlacesNothing)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Gear");
    // Puts the replay at a time where each of the three channels has a sample, so AddCurrentSample
    // would place one if the binding still held.
    replay->SetReplayTime(100);
    // The channels go without a message, so the view still has its choices when both ways of
    // filling the table are tried. Neither may read the samples of a channel that is gone.
    replay->RemoveFileChannels(file.token);
    view->ButtonShowAll->click();
    view->AddCurrentSample();
    int total = 0;
    for (const auto &column : view->cellCounts)
        for (int n : column)
            total += n;
    EXPECT_EQ(total, 0);
    // Now the view is told, and its entries vanish. Show All and a paint are tried once more in
    // that state, where nothing is bound.
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    EXPECT_TRUE(Entries().isEmpty());
    view->ButtonShowAll->click();
    (void)view->grab();
}

TEST_F(HistogramView, TheStepComboRebuildsTheAxisWithTheChosenStep)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    Choose(view->XAxisButton, "Throttle");
    QStringList entries;
    for (int i = 0; i < view->XStepCombo->count(); ++i)
        entries.append(view->XStepCombo->itemText(i));
    // The step chosen for the range, 2.5, stands in the middle with its two smaller and two larger
    // neighbours. Index 4 below is therefore the 10.
    EXPECT_EQ(entries, QStringList({"0.5", "1", "2.5", "5", "10"}));
    view->XStepCombo->setCurrentIndex(4);
    // Setting the index from code does not send the combo's activated signal, as a user's pick
    // would, so the handler is called directly.
    view->StepComboSelect(view->XStepCombo);
    // The pick is kept until the axis is chosen again; only a choice rebuilds it.
    EXPECT_EQ(view->xStep, 10.0);
    Choose(view->YAxisButton, "Gear");
    EXPECT_EQ(ColumnHeaders().front(), "10");
}

TEST_F(HistogramView, PercentOutsideOneToHundredPutsThePreviousBack)
{
    struct Case {
        const char *typed;
        int percent;
        const char *shown;
    };
    // The cases build on each other: after a refused entry the last accepted number stays. The
    // empty text therefore gives 50, because "50" was accepted just before it, while "abc" gives
    // the initial 90.
    for (const Case &c : {Case{"0", 90, "90"}, Case{"150", 90, "90"}, Case{"abc", 90, "90"}, Case{"50", 50, "50"},
                          Case{"", 50, "50"}, Case{"100", 100, "100"}}) {
        view->PercentEdit->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(view->percent, c.percent) << c.typed;
        EXPECT_EQ(view->PercentEdit->text(), c.shown) << c.typed;
    }
    // With the old text selected, the first key replaces it. The edit then goes through 7 to 75,
    // and both lie within the range, so the number is not put back halfway through the typing.
    view->PercentEdit->selectAll();
    QTest::keyClicks(view->PercentEdit, "75");
    EXPECT_EQ(view->percent, 75);
}

TEST_F(HistogramView, CopyGivesTheSelectionTabSeparatedWithASpaceForAnEmptyCell)
{
    TKVCustomStringGrid &grid = *view->KVCustomStringGrid1;
    grid.SetCell(1, 1, "13.5");
    grid.SetCell(2, 1, "14");
    grid.SetSelection({1, 1, 2, 2});
    // A known text on the clipboard shows whether the copy without focus wrote anything.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    view->ActionCopyExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "only while the grid has the focus";
    // A widget gets the keyboard focus only in the active window, so the area is activated first.
    // Settle lets the focus change arrive.
    QApplication::setActiveWindow(area.get());
    grid.setFocus();
    Settle();
    ASSERT_TRUE(grid.hasFocus());
    view->ActionCopyExecute();
    // Tabs part the columns and a line break parts the rows, with none after the last. Row 2 was
    // not filled, so each of its two cells gives a space.
    EXPECT_EQ(QApplication::clipboard()->text(), "13.5\t14\r\n \t ");
}

TEST_F(HistogramView, UseTBAxesTakesTheMapEditorsAxesConvertedAndClampedToTheRecord)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    GenericChannel *throttle = AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()), 501);
    GenericChannel *speed = AddChannel(file, "Road Speed", kFeetPerSecond, Every(100, {10, 20}), 502);
    Announce(file);
    ASSERT_TRUE(throttle && speed);
    UnitsManager *units = core->GetUnitsManager();
    units->FindGroup(static_cast<int32_t>(kFeetPerSecond))->SetDisplayUnit(7); // miles per hour

    // Starts from the recorded channel's id, then blanks the parts that tell a live channel from a
    // recorded one. The match must come from what remains of the id.
    core->axisX.Channel = throttle->ChanID;
    core->axisX.Channel.Source = KVGUID(); // the live channel's source is not compared
    core->axisX.Channel.FileKey = 0;
    core->axisX.Count = 3;
    core->axisX.Points[0] = 0;
    core->axisX.Points[1] = 50;
    core->axisX.Points[2] = 100;
    core->axisY.Channel = speed->ChanID;
    core->axisY.Channel.FileKey = 0;
    core->axisY.Count = 100000; // more than the record holds
    // Fills the points the record has room for. The count set above is far larger, so the view has
    // to limit it before it reads them.
    for (size_t i = 0; i < HXR_Core::kMaxAxisPoints; ++i)
        core->axisY.Points[i] = 22.0 * static_cast<double>(i);

    view->ButtonUseTBAxes->click();
    EXPECT_EQ(view->XAxisButton->GetCaption(), "Throttle");
    // Searching backwards from position 0 tests for a beginning, which leaves the unit's label
    // after the bracket open.
    EXPECT_EQ(view->YAxisButton->GetCaption().rfind("Road Speed (", 0), 0u);
    EXPECT_EQ(view->xChannel, throttle);
    EXPECT_EQ(view->yChannel, speed);
    EXPECT_EQ(ColumnHeaders(), (std::vector<std::string>{"0", "50", "100"}));
    EXPECT_EQ(view->KVCustomStringGrid1->GetRowCount(), 193) << "192 values at most";
    // Row 1 holds point 0, so row 2 holds point 1, which is 22 feet per second: 22 * 0.3048 =
    // 6.7056 metres per second, and divided by 0.44704 that is 15 miles per hour. The tolerance is
    // there because the header is text with a limited number of digits.
    EXPECT_NEAR(std::stod(Cell(0, 2)), 22.0 * 0.3048 / 0.44704, 1e-5) << "feet per second shown in mph";
    EXPECT_EQ(view->cellColumns, 3);
    EXPECT_EQ(view->cellRows, 192);
    EXPECT_EQ(view->maxCount, 20);

    // Empty axes with default ids match no channel. The captions stay, but the table shrinks to
    // its header lines, as there are no points to show.
    core->axisX.Count = 0;
    core->axisY.Count = 0;
    core->axisX.Channel = ChannelID();
    core->axisY.Channel = ChannelID();
    view->ButtonUseTBAxes->click();
    EXPECT_EQ(view->XAxisButton->GetCaption(), "Throttle") << "no match leaves the buttons";
    EXPECT_EQ(view->KVCustomStringGrid1->GetColCount(), 1);
    EXPECT_EQ(view->KVCustomStringGrid1->GetRowCount(), 1);
}

TEST_F(HistogramView, TablePropertiesEditsTheHeadersAndEmptiesTheTable)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Gear");
    view->ButtonShowAll->click();
    // An unusual value, so that the 20 checked after the dialog proves a reset and not an
    // untouched field.
    view->maxCount = 33;

    bool shown = false;
    // Queued before the dialog opens, because the trigger below does not return while the dialog
    // is up. The timer fires inside the dialog's own event loop, checks and edits it, and closes
    // it with OK.
    QTimer::singleShot(0, [&shown] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TFormTableProperties *>(w); dialog && dialog->isVisible()) {
                shown = true;
                EXPECT_EQ(dialog->EditXMin->text(), "10");
                // The maximum is the last header and not the highest sample of 30: ten steps of
                // 2.5 from 10 make 35.
                EXPECT_EQ(dialog->EditXMax->text(), "35");
                EXPECT_EQ(dialog->EditXStep->text(), "2.5");
                EXPECT_EQ(dialog->EditYElementCount->text(), "7");
                EXPECT_FALSE(dialog->ComboBoxYChannel->isVisible());
                EXPECT_FALSE(dialog->StaticText1->isVisible());
                // The preview has no corner cell, so its column 0 is the first header and ends up
                // in grid column 1.
                dialog->StringGridXPreview->SetColCount(3);
                dialog->StringGridXPreview->SetCell(0, 0, "0");
                dialog->StringGridXPreview->SetCell(1, 0, "50");
                dialog->StringGridXPreview->SetCell(2, 0, "100");
                dialog->ButtonOK->click();
                return;
            }
        ADD_FAILURE() << "no table properties dialog";
    });
    view->ActionTableProperties->trigger();
    // If the dialog did not show, the checks that follow would only repeat that failure.
    ASSERT_TRUE(shown);
    EXPECT_EQ(ColumnHeaders(), (std::vector<std::string>{"0", "50", "100"}));
    // Only the X preview was edited, so the seven gear rows come back as they were, though the
    // cells are emptied.
    EXPECT_EQ(RowHeaders().size(), 7u);
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_EQ(view->cellColumns, 3);
    EXPECT_EQ(view->maxCount, 20);

    // After the refresh there are no headers left to edit, so the action must answer with a
    // message box, which the fixture collects in boxes, and not with the dialog.
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle(); // a refresh empties the headers
    view->ActionTableProperties->trigger();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Cannot edit table properties. No current table.");
    EXPECT_EQ(boxes.back().caption, "Error!");
}

TEST_F(HistogramView, TheTimeAxisFollowsTheDataSamples)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    Choose(view->XAxisButton, "Time (s)");
    Choose(view->YAxisButton, "Gear");
    // Time is no recorded channel: the view makes one and owns it, and the axis pointer only
    // refers to it. It has one sample for each of the ten data samples, so each data sample finds
    // its own time.
    ASSERT_NE(view->timeChannel, nullptr);
    EXPECT_EQ(view->xChannel, view->timeChannel.get());
    EXPECT_EQ(GetReplayItem(view->timeChannel.get())->Count(), 10u);
    EXPECT_FALSE(ColumnHeaders().empty());
    view->ButtonShowAll->click();
    int total = 0;
    for (const auto &column : view->cellCounts)
        for (int n : column)
            total += n;
    EXPECT_GT(total, 0);
}

TEST_F(HistogramView, ThePluginOpensHistogramWindowsUpToTheLimit)
{
    PLC_AppHistogramView creator;
    PluginManager &plugins = *core->GetPluginManager();
    plugins.RegisterCreator(&creator);
    KVGUID guid;
    guid.SetText(PLC_AppHistogramView::kGUIDText);
    uint32_t ids[3] = {};
    // OpenPlugin returns 0 on success, and three windows are allowed. The fixture's own view does
    // not count towards the limit, since it was made directly and not through the plug-in.
    for (uint32_t &id : ids)
        ASSERT_EQ(plugins.OpenPlugin(guid, id), 0);
    uint32_t fourth = 0;
    // The fourth is refused with its own result code.
    EXPECT_EQ(plugins.OpenPlugin(guid, fourth), 2);
    PluginInfo info;
    ASSERT_EQ(plugins.GetInfo(ids[0], info), 0);
    // The form comes through a guard and as the base type, so the cast proves that the plug-in
    // made a histogram window.
    TKVForm *form = nullptr;
    info.guard.Get(form);
    ASSERT_NE(qobject_cast<TAppHistogramView *>(form), nullptr);
    EXPECT_EQ(form->Caption(), "Histogram");
    // Closing through the manager has to bring the creator's count back to zero, or later windows
    // would meet the limit too early.
    plugins.CloseAll();
    EXPECT_EQ(creator.liveInstances, 0);
}

// What a tuner sees: engine speed against throttle over a recorded pull read
// back from its run file, the means of the air/fuel ratio coloured by value,
// then the visit counts, and a replay under way with its trace.
TEST_F(HistogramView, RendersAPullOfEngineSpeedAgainstThrottle)
{
    const std::filesystem::path path = app / "pull.kvl";
    {
        // Written by one object and read back by another in the next block, so the channels the
        // view gets have been through the file on disk.
        KVFileRunFile8 run;
        const char *names[3] = {"Air/Fuel", "Throttle", "Engine Speed"};
        for (int c = 0; c < 3; ++c) {
            GenericChannel channel;
            channel.Name = names[c];
            channel.Unit = c == 2 ? kRpmUnit : 0;
            channel.ChanID.Kind = 10;
            channel.ChanID.ParamID = static_cast<uint32_t>(300 + c);
            channel.SetHistoryLimit(0);
            // Air/fuel is sampled every 50 ms and the axes every 20 ms, so at odd multiples of 50
            // the axes are read between two of their samples.
            for (double t = 0; t <= 60000; t += c == 0 ? 50 : 20) {
                const double v = c == 0 ? Pull::AirFuel(t) : c == 1 ? Pull::Throttle(t) : Pull::Rpm(t);
                GenericSample s{v, t};
                channel.AddSample(&s);
            }
            run.WriteChannel(static_cast<uint16_t>(c), channel);
        }
        run.SetChannelCount(3);
        run.SetLogTimes(0, 60000);
        ASSERT_EQ(run.Save(path), 0);
    }
    ReplayFile &file = AddFile(path.string(), 60000);
    {
        KVFileRunFile8 run;
        run.FileName = path;
        std::vector<std::unique_ptr<GenericChannel>> channels;
        ASSERT_EQ(run.LoadChannels(channels), 0);
        ASSERT_EQ(channels.size(), 3u);
        for (auto &channel : channels) {
            // The file holds plain names. The prefix is added here, as AddChannel does for made-up
            // channels, and the 1 matches the number AddFile gave to the first file.
            channel->Name = "RP1_" + channel->Name;
            replay->AddChannel(channel.get(), &file);
        }
    }
    Announce(file);
    ASSERT_EQ(view->XAxisButton->GetCaption(), "Throttle");
    ASSERT_EQ(view->YAxisButton->GetCaption(), "Engine Speed (RPM)");
    Choose(view->XAxisButton, "Throttle");
    Choose(view->YAxisButton, "Engine Speed (RPM)");
    view->SetBounds(0, 0, 900, 560);
    TraceSink quiet = SetTraceSink([](std::string_view) {});
    view->ButtonShowAll->click();
    SetTraceSink(quiet);
    const int lastCol = view->KVCustomStringGrid1->GetColCount() - 1;
    const int lastRow = view->KVCustomStringGrid1->GetRowCount() - 1;
    // The selection moves to the far corner and the trace goes off, so neither covers the cells
    // whose colours are counted below.
    view->KVCustomStringGrid1->SetSelection({lastCol, lastRow, lastCol, lastRow});
    view->KVCustomStringGrid1->SetTraceOn(false);
    Settle();

    const QImage means = view->MDIHost()->grab().toImage();
    hxrtest::SavePng(means, QStringLiteral("hxr-histogram-pull-means.png"));
    // Some visited cell is coloured by its mean; the headers are grey.
    TKVCustomStringGrid &grid = *view->KVCustomStringGrid1;
    const QImage cells = grid.grab().toImage();
    int coloured = 0;
    for (int c = 1; c < grid.GetColCount(); ++c)
        for (int r = 1; r < grid.GetRowCount(); ++r) {
            const TRect rect = grid.CellRect(c, r);
            // Skips cells scrolled out of view, which have no rectangle to read, and cells without
            // a sample, which have no mean to be coloured by.
            if (rect.Width() <= 0 || grid.GetCell(c, r).empty())
                continue;
            const QColor px = cells.pixelColor(rect.Left + 2, rect.Top + 2);
            // Greys, black text and grid lines have little or no saturation, so only a real fill
            // colour is counted.
            if (px != QColor(Qt::white) && px.saturation() > 60)
                ++coloured;
        }
    EXPECT_GT(coloured, 10);
    const TRect header = grid.CellRect(1, 0);
    EXPECT_EQ(cells.pixelColor(header.Left + 2, header.Top + 2), QColor(0xDD, 0xDD, 0xDD));

    view->CellFrequencyTool->trigger();
    Settle();
    hxrtest::SavePng(view->MDIHost()->grab().toImage(), QStringLiteral("hxr-histogram-pull-counts.png"));

    view->CellFrequencyTool->trigger();
    // Empties the table, so that the last picture shows only what the replay adds in its first 20
    // of 60 seconds.
    view->ClearDataTool->trigger();
    for (double t = 0; t <= 20000; t += 50) {
        replay->SetReplayTime(t);
        core->GetMessageHandler()->PostMessageNow(WM_REPLAY_PLAYING, 1, 0);
        QCoreApplication::processEvents();
    }
    Settle();
    // The grid's timer handlers are called by hand, so the trace in the picture does not depend on
    // how much time has passed.
    view->KVCustomStringGrid1->OnTimer();
    view->KVCustomStringGrid1->OnPaintTimer();
    hxrtest::SavePng(view->MDIHost()->grab().toImage(), QStringLiteral("hxr-histogram-pull-live.png"));
}

TEST_F(HistogramView, AnAxisLeavingTimeLetsGoOfTheOldTimeChannel)
{
    ReplayFile &file = AddFile("/runs/known.kvl", 1000);
    AddChannel(file, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(file, "Throttle", 0, Every(100, KnownRun::Throttle()));
    AddChannel(file, "Gear", 0, Every(100, KnownRun::Gear()));
    Announce(file);
    // Makes the X axis point at the time channel the view owns, the pointer that must not outlive
    // that channel.
    Choose(view->XAxisButton, "Time (s)");
    Choose(view->YAxisButton, "Gear");
    // The run file goes and one with fewer channels comes: the choices are
    // dropped, the first ones made again, and the data bound anew makes a
    // new time channel.
    ReplayFile &other = AddFile("/runs/other.kvl", 1000);
    AddChannel(other, "Air/Fuel", 0, Every(100, KnownRun::AirFuel()));
    AddChannel(other, "Throttle", 0, Every(100, KnownRun::Throttle()));
    // The new channels are already there when the old ones go, and one announcement tells the view
    // of both changes at once.
    replay->RemoveFileChannels(file.token);
    Announce(other);
    EXPECT_EQ(view->XAxisButton->GetCaption(), "Throttle");
    ASSERT_NE(view->dataChannel, nullptr);
    EXPECT_EQ(view->xChannel, nullptr) << "the X axis used to keep the freed time channel";
    // Takes a live sample and a full pass while the X axis has a caption but no channel. Both ways
    // of filling the table must cope with the null pointer.
    replay->SetReplayTime(100);
    view->AddCurrentSample();
    view->ButtonShowAll->click();
}
