/*
 * Drives the main window's frame through mouse, keys, actions and window messages, then reads back
 * sizes, tabs and docking state. Tool windows move between floating, the edge panels and the tab
 * sets, while view windows live in the document area, each with a tab. Most tests make a change,
 * call Settle so that queued layout and messages take effect, and only then compare. Closing a
 * view hides it at once and leaves the freeing to the clean-up timer, whose clock FrameTestTicks
 * controls. The other tests cover saved panel layouts, scaling on resize, renaming, and where
 * dialogs open and how they close.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <QAction>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform/forms/PanelData.h"
#include "platform/forms/TDockTabSet.h"
#include "platform/forms/TPanel.h"
#include "platform/forms/TTabSet.h"
#include "shell/TRenameTabForm.h"
#include "tuning/TFormEditSelected.h"
#include "tuning/TFormTableProperties.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace frametest;

namespace {

// Drags cross from one widget to another, so their targets are given in screen coordinates.
QPoint GlobalCentre(QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Drags a form by its grip with the mouse to a point on screen.
void DragGrip(TForm *form, QPoint to)
{
    QWidget *grip = form->HostWidget()->findChild<QWidget *>(QStringLiteral("DockGrip"));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(grip, nullptr);
    // The grab point, 20 pixels in and halfway down the grip, decides where a dropped window
    // lands. The last test of this file subtracts the same offset.
    const QPoint start(20, grip->height() / 2);
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    // A short first move of 15 pixels each way comes before the jump, so the drag is under way
    // when it reaches the target.
    QTest::mouseMove(grip, start + QPoint(15, 15));
    QTest::mouseMove(grip, grip->mapFromGlobal(to));
    // The target is mapped afresh for the release, since the grip may have moved along with the
    // window.
    QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFromGlobal(to));
}

// Gives the tests a tick count they set by hand, so deadlines can be checked to the millisecond
// without waiting.
class FrameTestTicks : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The source reads the member at each call, so assigning `tick` is enough to move the
        // clock.
        SetTickCountSource([this] { return tick; });
    }
    uint32_t tick = 1000;
};

} // namespace

TEST_F(FrameTest, PanelsStartCollapsedWithTheTabRowAtTheBottom)
{
    Settle();
    // Collapsed means 1 pixel and not 0, which leaves a strip that a dragged window can still hit.
    EXPECT_EQ(window->LeftPanel->Width(), 1);
    EXPECT_EQ(window->RightPanel->Width(), 1);
    EXPECT_EQ(window->TopPanel->Height(), 1);
    EXPECT_EQ(window->LeftDockTabSet->Width(), 1);
    EXPECT_EQ(window->RightDockTabSet->Width(), 1);
    EXPECT_EQ(window->BottomMainPanel->Height(), window->TabSet1->height() + 4);
    // Together with the line above this fixes the tab row at 19 pixels: 19 + 4 = 23.
    EXPECT_EQ(window->BottomMainPanel->Height(), 23);
    EXPECT_EQ(window->LeftPanel->Tag, 0);
    EXPECT_EQ(window->RightPanel->Tag, 0);
    EXPECT_EQ(window->TopPanel->Tag, 1);
    EXPECT_EQ(window->BottomPanel->Tag, 1);
    for (QWidget *splitter : {static_cast<QWidget *>(window->LeftSplitter), static_cast<QWidget *>(window->RightSplitter),
                              static_cast<QWidget *>(window->TopSplitter), static_cast<QWidget *>(window->BottomSplitter)})
        EXPECT_FALSE(splitter->isVisible()) << splitter->objectName().toStdString();
    EXPECT_TRUE(window->FormCleanUpTimer->isActive());
    EXPECT_EQ(window->FormCleanUpTimer->interval(), 200);
    for (QAction *view : {window->NewGaugeView, window->NewGraphView, window->NewHistogramView, window->NewTrimbay})
        EXPECT_TRUE(view->isVisible());
}

// The base window's own panel bookkeeping, for a window that does close.
TEST_F(FrameTest, ClosingTheOnlyWindowOfTheBottomPanelCollapsesItAndItsParent)
{
    auto *form = new TKVForm(window.get());
    form->setObjectName(QStringLiteral("Docked"));
    form->resize(300, 150);
    // The action stands for the menu entry whose check mark must follow the window.
    QAction toggle;
    toggle.setCheckable(true);
    toggle.setChecked(true);
    form->ToggleAction = &toggle;
    ASSERT_TRUE(form->ManualDock(window->BottomPanel));
    form->setVisible(true);
    Settle();
    // 150 for the window plus the 23 that the tab row keeps, so 173.
    EXPECT_EQ(window->BottomMainPanel->Height(), 150 + 23) << "shown docked, the panel's parent opens to the window";
    EXPECT_GE(window->BottomPanel->Height(), 100);
    EXPECT_TRUE(window->BottomSplitter->isVisible());

    form->close(); // the form hides itself through its dock zone
    Settle();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(window->BottomMainPanel->Height(), 23);
    EXPECT_LE(window->BottomPanel->Height(), 1);
    EXPECT_FALSE(window->BottomSplitter->isVisible());
    EXPECT_FALSE(toggle.isChecked()) << "the toggle action follows the close";
    // The action lives on this test's stack, so the form lets go of it before it is deleted.
    form->ToggleAction = nullptr;
    delete form;
}

TEST_F(FrameTest, ClosingOneOfTwoWindowsOfASidePanelKeepsItsWidth)
{
    auto *first = new TKVForm(window.get());
    auto *second = new TKVForm(window.get());
    first->resize(240, 200);
    second->resize(180, 200);
    for (TKVForm *form : {first, second}) {
        ASSERT_TRUE(form->ManualDock(window->LeftPanel));
        form->setVisible(true);
    }
    Settle();
    // Taken with both windows shown, this is the width that must outlast the first close.
    const int width = window->LeftPanel->Width();
    // The panel has to be at least as wide as the wider window, 240 against 180.
    EXPECT_GE(width, 240);
    EXPECT_EQ(window->LeftPanel->VisibleDockClientCount(), 2);
    first->close();
    Settle();
    EXPECT_EQ(window->LeftPanel->Width(), width);
    EXPECT_EQ(window->LeftPanel->VisibleDockClientCount(), 1);
    second->close();
    Settle();
    EXPECT_EQ(window->LeftPanel->Width(), 1) << "the last one collapses it";
    delete first;
    delete second;
}

TEST_F(FrameTest, AFrozenWindowKeepsItsRememberedBounds)
{
    window->NewGaugeView->trigger();
    ASSERT_EQ(window->TabSet1->count(), 1);
    auto *view = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(view, nullptr);
    // An ordinary move while not frozen, which the remembered bounds are expected to follow.
    view->SetBounds(10, 20, 300, 200);
    Settle();
    EXPECT_FLOAT_EQ(view->RememberedLeft, 10);
    EXPECT_FLOAT_EQ(view->RememberedTop, 20);

    // The window itself still moves to 50, 60 while frozen; only the remembered place stays at 10,
    // 20.
    view->FrozenBounds = true;
    view->SetBounds(50, 60, 300, 200);
    Settle();
    EXPECT_FLOAT_EQ(view->RememberedLeft, 10);
    EXPECT_FLOAT_EQ(view->RememberedTop, 20);
    view->FrozenBounds = false;
    // No real move happens here. The message alone makes the view take over its present position,
    // and 50, 60 comes from its bounds, not from the zero parameters.
    SendMessage(view->Handle(), WM_MOVE, 0, 0);
    EXPECT_FLOAT_EQ(view->RememberedLeft, 50);
    EXPECT_FLOAT_EQ(view->RememberedTop, 60);
}

TEST_F(FrameTestTicks, SystemCloseHidesADocumentChildAtOnceAndFreesItNoEarlierThan100ms)
{
    window->NewGaugeView->trigger();
    window->NewGaugeView->trigger();
    ASSERT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges", "Gauge1"}));
    ASSERT_EQ(window->TabImages->Count(), 2);
    ASSERT_EQ(g_viewsAlive, 2);
    auto *first = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->IsMDIChild());
    // QPointer turns null when the object is destroyed, so the test can watch for the deletion
    // without touching freed memory.
    QPointer<TKVForm> watch(first);

    // The system menu's Close, which must hide the window, drop its tab and its tab image, and
    // mark it for deletion in one go.
    SendMessage(first->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(first->Visible());
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauge1"}));
    EXPECT_EQ(window->TabImages->Count(), 1);
    EXPECT_TRUE(first->PendingDelete);
    // The tick count of 1000 plus 100.
    EXPECT_EQ(first->DeleteDeadline, 1100u);

    // The handler frees a window once tick - 200 has reached the deadline. At 1299 that gives
    // 1099, still short of 1100; at 1300 it gives 1100. The handler is called directly, so the
    // real 200 ms timer plays no part.
    for (uint32_t at : {1000u, 1099u, 1100u, 1299u}) {
        tick = at;
        window->FormCleanUpTimerTimer(window->FormCleanUpTimer);
        ASSERT_FALSE(watch.isNull()) << at;
    }
    tick = 1300;
    window->FormCleanUpTimerTimer(window->FormCleanUpTimer);
    EXPECT_TRUE(watch.isNull()) << "freed once the tick count minus 200 reached the deadline";
    EXPECT_EQ(g_viewsAlive, 1);
}

TEST_F(FrameTestTicks, DeadlinesSurviveTheTickCountWrap)
{
    // A deadline set just before the 32-bit tick count wraps used to be
    // compared unsigned: freed at once (now - 200 wrapped high) or never.
    window->NewGaugeView->trigger();
    auto *view = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(view, nullptr);
    QPointer<TKVForm> watch(view);
    // Sixteen ticks before the wrap, so the deadline 100 later comes out as 84.
    tick = 0xFFFFFFF0u;
    window->CloseWindowClick(nullptr);
    ASSERT_TRUE(view->PendingDelete);
    EXPECT_EQ(view->DeleteDeadline, 0xFFFFFFF0u + 100u);
    // The first two counts lie before the wrap and the last two after it. At 0xFFFFFFF0 a plain
    // unsigned comparison would find tick - 200 far above 84 and free the view at once. At 0x100 =
    // 256 the result is 56, still too early.
    for (uint32_t at : {0xFFFFFFF0u, 0xFFFFFFFFu, 0u, 0x100u}) {
        tick = at;
        window->FormCleanUpTimerTimer(nullptr);
        ASSERT_FALSE(watch.isNull()) << at;
    }
    // This wraps to 284, and 284 - 200 = 84 is exactly the deadline.
    tick = 0xFFFFFFF0u + 300u;
    window->FormCleanUpTimerTimer(nullptr);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(FrameTest, ClosingAViewFromTheMdiCloseBoxOnlyHidesIt)
{
    window->NewGraphView->trigger();
    QMdiSubWindow *frame = window->MDIClient->subWindowList().value(0);
    ASSERT_NE(frame, nullptr);
    auto *view = qobject_cast<TKVForm *>(frame->widget());
    // Closes the frame around the view and not the view itself, so the close has to be passed on
    // to the form inside.
    frame->close();
    EXPECT_FALSE(view->Visible());
    EXPECT_TRUE(view->PendingDelete);
    EXPECT_EQ(window->TabSet1->count(), 0);
}

TEST_F(FrameTest, AToolWindowDocksUndocksClosesAndReopensWithItsCheckMark)
{
    ToolWindow *form = AddFileManager({220, 300});
    window->FileManager->setChecked(true);
    form->setVisible(true);
    Settle();
    ASSERT_TRUE(form->Floating());

    // Dragged by its grip onto the left edge: the panel opens on entering and
    // takes the window on release.
    DragGrip(form, window->LeftPanel->mapToGlobal(QPoint(0, 200)));
    Settle();
    ASSERT_EQ(form->HostPanel(), window->LeftPanel);
    EXPECT_EQ(window->LeftPanel->Width(), 220);
    EXPECT_TRUE(window->LeftSplitter->isVisible());
    EXPECT_TRUE(window->LayoutChanged);

    // Its close box: the window refuses, reports, and the main window hides
    // it, unchecks its action and collapses the panel.
    QToolButton *closeBox = form->HostWidget()->findChild<QToolButton *>(QStringLiteral("DockClose"));
    // The button belongs to the host widget around the form and is found by its object name.
    ASSERT_NE(closeBox, nullptr);
    QTest::mouseClick(closeBox, Qt::LeftButton);
    // The close is waited for, because the window only reports the request and the main window
    // acts on it afterwards.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->FileManager->isChecked(); }));
    EXPECT_EQ(form->closeRequests, 1);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->HostPanel(), window->LeftPanel) << "hidden where it was docked";
    Settle();
    EXPECT_EQ(window->LeftPanel->Width(), 1);
    // The width is remembered as the panel collapses, so 220 survives although the panel now
    // measures 1.
    EXPECT_EQ(window->LeftPanelWidth, 220);

    // Its action: shown again, and the panel back at its remembered width.
    window->FileManager->trigger();
    Settle();
    EXPECT_TRUE(window->FileManager->isChecked());
    EXPECT_TRUE(form->Visible());
    // Shown docked in the collapsed panel, the window widens it by its
    // undocked width.
    EXPECT_EQ(window->LeftPanel->Width(), 1 + 220);

    // The action off: the same close protocol.
    window->FileManager->trigger();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !form->Visible(); }));
    EXPECT_FALSE(window->FileManager->isChecked());
    // Counts both ways of closing so far, the close box and the action, which shows that they take
    // the same route through the window.
    EXPECT_EQ(form->closeRequests, 2);
    window->FileManager->trigger();
    Settle();

    // Dragged out into the document area: it floats and the panel collapses.
    DragGrip(form, GlobalCentre(window->MDIClient));
    Settle();
    EXPECT_TRUE(form->Floating());
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(window->LeftPanel->Width(), 1);
    EXPECT_FALSE(window->LeftSplitter->isVisible());
}

TEST_F(FrameTest, DraggingOverAnEmptyPanelOpensItAndLeavingClosesIt)
{
    ToolWindow *form = AddFileManager({230, 300});
    form->setVisible(true);
    Settle();
    TDockDrag::Begin(form, QPoint(10, 5));
    // Only a move, with no release: the panel already opens to the window's width of 230 as a
    // preview.
    TDockDrag::Move(window->RightPanel->mapToGlobal(QPoint(0, 100)));
    EXPECT_EQ(TDockDrag::Target(), window->RightPanel);
    EXPECT_EQ(window->RightPanel->Width(), 230);
    // Leaving must undo the preview, or a drag that merely passes by would leave an empty panel
    // open.
    TDockDrag::Move(GlobalCentre(window->MDIClient));
    EXPECT_EQ(TDockDrag::Target(), nullptr);
    EXPECT_EQ(window->RightPanel->Width(), 1);
    TDockDrag::End(GlobalCentre(window->MDIClient), false);
    EXPECT_TRUE(form->Floating());
}

TEST_F(FrameTest, TheTreeAndLoadControlWindowsNeverDockAtTopOrBottom)
{
    auto *tree = new ToolWindow(window.get(), "FrmTreeView", "Tree View", {200, 200});
    window->TreeViewForm = tree;
    window->AdoptToolWindow(tree, window->TreeView);
    tree->setVisible(true);
    ToolWindow *files = AddFileManager();
    files->setVisible(true);
    Settle();
    // Height 0 is the only row of the collapsed panel, which is 1 pixel high. Both windows are
    // tried at this same point, so a different answer can only come from the window.
    const QPoint top = window->TopPanel->mapToGlobal(QPoint(300, 0));
    EXPECT_EQ(TDockDrag::FindSite(tree, top), nullptr);
    EXPECT_EQ(TDockDrag::FindSite(files, top), window->TopPanel);
    EXPECT_EQ(TDockDrag::FindSite(tree, window->LeftPanel->mapToGlobal(QPoint(0, 50))), window->LeftPanel);
}

TEST_F(FrameTest, DockTabSetsOpenTo25PixelsAndUnfoldIntoTheirPanel)
{
    ToolWindow *files = AddFileManager();
    ToolWindow *devices = AddDeviceManager();
    window->FileManager->setChecked(true);
    window->DeviceManager->setChecked(true);
    window->DockToTabSet(files, "LeftDockTabSet");
    window->DockToTabSet(devices, "");
    Settle();
    EXPECT_EQ(files->HostDockSite(), window->LeftDockTabSet);
    EXPECT_EQ(devices->HostDockSite(), window->RightDockTabSet) << "any other name means the right tab set";
    EXPECT_EQ(window->LeftDockTabSet->Width(), 25);
    EXPECT_EQ(window->RightDockTabSet->Width(), 25);
    // A window folded into a tab set is hidden but still has a dock site, and that is how it
    // differs from a closed one below.
    EXPECT_FALSE(files->Visible());
    window->UncheckHiddenToolWindows();
    EXPECT_TRUE(window->FileManager->isChecked()) << "folded away, not closed";

    // Unfolding moves the window out of the tab set into the panel on the same side, and the
    // emptied tab set shrinks back to 1.
    window->LeftDockTabSet->ShowForm(0);
    Settle();
    EXPECT_EQ(files->HostPanel(), window->LeftPanel);
    EXPECT_TRUE(files->Visible());
    EXPECT_EQ(window->LeftDockTabSet->Width(), 1);
    EXPECT_TRUE(window->FileManager->isChecked()) << "a shown window keeps its check mark";
    EXPECT_GE(window->LeftPanel->Width(), files->UndockWidth());
}

TEST_F(FrameTest, UncheckHiddenToolWindowsUnchecksOnlyHiddenOnes)
{
    // The channel table and load-control window used to be unchecked when
    // they were visible, and kept their mark when hidden.
    auto *table = new ToolWindow(window.get(), "FrmTableView", "Table View", {300, 200});
    window->TableViewForm = table;
    // Adopted without an action, so the test sets the mark itself and watches what the call does
    // to it.
    window->AdoptToolWindow(table, nullptr);
    window->ActTableView->setChecked(true);
    table->setVisible(true);
    window->UncheckHiddenToolWindows();
    EXPECT_TRUE(window->ActTableView->isChecked());
    table->setVisible(false);
    window->UncheckHiddenToolWindows();
    EXPECT_FALSE(window->ActTableView->isChecked());
}

TEST_F(FrameTest, APanelLayoutRoundTripsAndABrokenOneChangesNothing)
{
    ToolWindow *files = AddFileManager();
    ToolWindow *devices = AddDeviceManager();
    // The order matters: the layout stores its windows in docking order, so the device manager
    // comes first in the bytes and again after loading.
    for (ToolWindow *form : {devices, files}) {
        ASSERT_TRUE(form->ManualDock(window->LeftPanel));
        form->setVisible(true);
    }
    // One window is hidden so that the round trip has to carry visibility as well as order.
    files->setVisible(false);
    Settle();
    const std::vector<uint8_t> saved = SavePanelData(*window->LeftPanel);
    // Golden start: magic, version 1, two forms, the first one's name.
    ASSERT_GE(saved.size(), 10u);
    // All numbers are 16 bits, low byte first: version 1, 2 windows, then 16, the length of
    // "FrmDeviceManager".
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 10),
              (std::vector<uint8_t>{'H', 'X', 'P', 'D', 1, 0, 2, 0, 16, 0}));

    // The layout holds names only. This lookup turns them into live windows and gives null for a
    // name it does not know.
    auto resolve = [&](const QString &name) -> TForm * {
        return name == QLatin1String("FrmFileManager") ? static_cast<TForm *>(files)
               : name == QLatin1String("FrmDeviceManager") ? static_cast<TForm *>(devices)
                                                           : nullptr;
    };
    // Everything moves to the right; the saved layout brings it back.
    for (ToolWindow *form : {files, devices})
        ASSERT_TRUE(form->ManualDock(window->RightPanel));
    ASSERT_EQ(window->RightPanel->DockClientCount(), 2);
    // Loading pulls the windows out of the right panel, since a window can be docked in one place
    // only.
    ASSERT_TRUE(LoadPanelData(*window->LeftPanel, saved, resolve));
    Settle();
    ASSERT_EQ(window->LeftPanel->DockClientCount(), 2);
    EXPECT_EQ(window->LeftPanel->DockClients(0), devices);
    EXPECT_EQ(window->LeftPanel->DockClients(1), files);
    EXPECT_TRUE(devices->Visible());
    EXPECT_FALSE(files->Visible());
    EXPECT_EQ(window->RightPanel->DockClientCount(), 0);
    EXPECT_EQ(SavePanelData(*window->LeftPanel), saved);

    // Truncated at every length, or random: refused, nothing moves.
    for (ToolWindow *form : {files, devices})
        ASSERT_TRUE(form->ManualDock(window->RightPanel));
    // Covers each proper prefix from the empty one up to a single missing byte. A layout has to be
    // checked in full before the first window is moved.
    for (size_t n = 0; n < saved.size(); ++n) {
        const std::vector<uint8_t> cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(LoadPanelData(*window->LeftPanel, cut, resolve)) << n;
    }
    std::vector<uint8_t> longer = saved;
    longer.push_back(0);
    EXPECT_FALSE(LoadPanelData(*window->LeftPanel, longer, resolve)) << "trailing bytes";
    // A fixed seed gives the same noise at each run, so a failing round can be repeated.
    std::mt19937 random(29);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> noise(random() % 64);
        for (uint8_t &b : noise)
            b = static_cast<uint8_t>(random());
        // Even rounds long enough for it begin with the real magic and version. The noise then
        // reaches the code behind those checks instead of failing at the first byte.
        if (round % 2 == 0 && noise.size() >= 6) {
            std::copy_n(saved.begin(), 6, noise.begin()); // a valid start, rubbish after
        }
        EXPECT_FALSE(LoadPanelData(*window->LeftPanel, noise, resolve)) << round;
    }
    // Checked after all the refused layouts, so a single window moved by one of them would show
    // here.
    EXPECT_EQ(window->LeftPanel->DockClientCount(), 0);
    EXPECT_EQ(window->RightPanel->DockClientCount(), 2);
    EXPECT_EQ(files->HostPanel(), window->RightPanel);
}

TEST_F(FrameTest, ResizingAnnouncesFiniteRatiosAndViewsFollow)
{
    std::vector<std::pair<float, float>> ratios;
    window->OnMessage(WM_MAIN_RESIZED, [&](WindowMessage &m) {
        // The ratios travel as the raw bits of a float inside integer parameters. They are cut to
        // 32 bits first because bit_cast needs both types to have the same size.
        ratios.emplace_back(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                            std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
        return 0;
    });
    window->NewGraphView->trigger();
    auto *view = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(view, nullptr);
    view->SetBounds(100, 50, 300, 200);
    Settle();
    ratios.clear();

    window->resize(window->width(), window->height()); // nothing changed
    // Qt sends no resize event for an unchanged size, so the handler is called by hand.
    window->FormResize(window.get());
    Settle();
    ASSERT_FALSE(ratios.empty());
    EXPECT_EQ(ratios.back(), std::make_pair(1.0f, 1.0f));

    ratios.clear();
    window->resize(1500, 700);
    Settle();
    // Exactly one announcement for one resize. With two, the views would be scaled twice.
    ASSERT_EQ(ratios.size(), 1u);
    // A ratio of 1.5 for a new width of 1500 means the window was 1000 wide before; the height
    // stayed at 700.
    EXPECT_FLOAT_EQ(ratios[0].first, 1.5f);
    EXPECT_FLOAT_EQ(ratios[0].second, 1.0f);
    // Left and width scale with the window, 100 * 1.5 = 150 and 300 * 1.5 = 450. The vertical
    // ratio is 1, so top 50 and height 200 stay.
    EXPECT_FLOAT_EQ(view->RememberedLeft, 150);
    EXPECT_FLOAT_EQ(view->RememberedWidth, 450);
    EXPECT_EQ(view->BoundsRect(), QRect(150, 50, 450, 200));

    // While a workspace loads nothing is announced.
    ratios.clear();
    window->LoadingWorkspace = true;
    window->resize(1200, 700);
    Settle();
    EXPECT_TRUE(ratios.empty());
    window->LoadingWorkspace = false;

    // Bad ratios are never applied.
    const QRect before = view->BoundsRect();
    // NaN needs a test of its own, since comparisons such as "<= 0" are false for it.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        view->ProportionalResize(bad, 1.0f);
    EXPECT_EQ(view->BoundsRect(), before);
}

TEST_F(FrameTest, AMinimisedOrEmptyWindowAnnouncesNothing)
{
    // Sizes of 0 used to give infinite or zero ratios that shrank every view.
    int announced = 0;
    window->OnMessage(WM_MAIN_RESIZED, [&](WindowMessage &) { return ++announced, 0; });
    Settle();
    // Whatever the opening of the window announced is not part of this check.
    announced = 0;
    // Sets the state that would make the next ratio a division by zero.
    window->LastClientWidth = 0;
    window->LastClientHeight = 0;
    window->FormResize(window.get());
    Settle();
    EXPECT_EQ(announced, 0) << "a ratio against 0 is never announced";
    // The size is still taken over although nothing was announced, otherwise every later resize
    // would meet the same 0.
    EXPECT_EQ(window->LastClientWidth, window->width()) << "the next one is relative to the size now";

    window->showMinimized();
    Settle();
    // Not every platform really minimises a window, so this part runs only where it did.
    if (window->isMinimized()) {
        announced = 0;
        const int lastWidth = window->LastClientWidth;
        window->FormResize(window.get());
        Settle();
        EXPECT_EQ(announced, 0);
        // Were the minimised size remembered, restoring would scale the views by a wrong ratio.
        EXPECT_EQ(window->LastClientWidth, lastWidth) << "restoring compares with the size before";
    }
    window->showNormal();
}

TEST_F(FrameTest, ViewWindowsAreNamedLimitedAndStepped)
{
    for (int i = 0; i < 3; ++i)
        window->NewGaugeView->trigger();
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges", "Gauge1", "Gauge2"}));
    EXPECT_EQ(window->TabSet1->TabIndex(), 2);

    // A fourth is refused: the newest one comes forward, restored.
    auto *newest = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(2)->widget());
    ASSERT_NE(newest, nullptr);
    // Minimised first, so that bringing it forward without restoring it would be noticed.
    newest->SetWindowState(TWindowState::wsMinimized);
    ASSERT_EQ(newest->WindowState(), TWindowState::wsMinimized);
    window->NewGaugeView->trigger();
    EXPECT_EQ(window->TabSet1->count(), 3);
    EXPECT_EQ(g_viewsAlive, 3);
    EXPECT_EQ(newest->WindowState(), TWindowState::wsNormal);

    // Three gauge views are open, yet a graph view is still allowed.
    window->NewGraphView->trigger();
    EXPECT_EQ(window->TabSet1->Tabs().last(), "Graph") << "the kinds count apart";

    // Stepping wraps around and shows the window of the tab.
    window->TabSet1->SetTabIndex(0);
    window->PreviousWindow->trigger();
    EXPECT_EQ(window->TabSet1->TabIndex(), 3);
    window->NextWindow->trigger();
    EXPECT_EQ(window->TabSet1->TabIndex(), 0);
    // The document area must follow the tab, not just the tab row.
    EXPECT_EQ(window->MDIClient->currentSubWindow(), window->MDIClient->subWindowList().value(0));
}

TEST_F(FrameTest, RenamingRefusesATakenNameAndFreesTheFirstName)
{
    window->NewGaugeView->trigger();
    window->NewGaugeView->trigger();
    ASSERT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges", "Gauge1"}));
    std::vector<std::string> boxes;
    // Catches the message box, which would otherwise wait for a user, and answers OK.
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
        boxes.push_back(std::string(caption) + "|" + std::string(text));
        return IDOK;
    });
    // The first answer is already taken by the second tab; the other one is free.
    std::vector<QString> answers{"Gauge1", "Race"};
    QTimer timer;
    // The rename dialog runs its own event loop and trigger() does not return until it closes, so
    // the typing is done by a timer firing inside that loop. A round without the dialog on screen
    // does nothing.
    QObject::connect(&timer, &QTimer::timeout, [&answers] {
        auto *dialog = qobject_cast<TRenameTabForm *>(QApplication::activeModalWidget());
        if (!dialog || answers.empty())
            return;
        dialog->Edit1->setText(answers.front());
        // Removed before the key press, because the press may open a message or the next dialog
        // and let the timer fire again.
        answers.erase(answers.begin());
        QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    });
    timer.start(20);
    window->TabSet1->SetTabIndex(0);
    window->RenameTab->trigger();
    timer.stop();
    // One box for the one refused name. The dialog was then offered again within the same trigger,
    // since both answers were used.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error!|Duplicate tab name, please choose a new tab name.");
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Race", "Gauge1"}));
    auto *renamed = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    EXPECT_EQ(renamed->Caption(), "Race");

    window->NewGaugeView->trigger();
    // Renaming the first view freed the plain name "Gauges", so the next view gets it instead of
    // "Gauge2".
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Race", "Gauge1", "Gauges"}));

    // Cancelling leaves the name.
    QTimer::singleShot(20, [] {
        if (auto *dialog = qobject_cast<TRenameTabForm *>(QApplication::activeModalWidget()))
            dialog->Button2->click();
    });
    window->TabSet1->SetTabIndex(1);
    window->RenameTab->trigger();
    EXPECT_EQ(window->TabSet1->tabText(1), "Gauge1");
}

TEST_F(FrameTest, DraggingATabSwapsOnlyPastTheNarrowerTabsWidthAndRightClickPutsItBack)
{
    window->NewGraphView->trigger();     // "Graph"
    window->NewGaugeView->trigger();     // "Gauges"
    window->NewGraphView->trigger();     // "Graph1"
    ASSERT_EQ(window->TabSet1->Tabs(), QStringList({"Graph", "Gauges", "Graph1"}));
    TTabSet *tabs = window->TabSet1;
    // Both rectangles are taken before the drag, as a swap changes what tabRect returns.
    const QRect first = tabs->tabRect(0);
    const QRect second = tabs->tabRect(1);
    const int y = first.center().y();
    // The positions below assume that the dragged tab is not the wider one.
    ASSERT_LE(first.width(), second.width());

    window->TabSet1MouseDown(tabs, Qt::LeftButton, {}, first.center().x(), y);
    ASSERT_TRUE(window->TabDragging);
    // Into the wider neighbour, but not yet within the dragged tab's width of
    // its far edge: no swap.
    const int shallow = second.left() + (second.width() - first.width()) / 2;
    // The point lies halfway into the extra width. With tabs 40 and 60 wide it is 10 pixels in,
    // while the swap starts at 20. Swapping sooner would leave the pointer over the wider tab
    // again and make the two flip back and forth.
    window->TabSet1MouseMove(tabs, {}, shallow, y);
    EXPECT_EQ(tabs->Tabs(), QStringList({"Graph", "Gauges", "Graph1"}));
    // Two pixels from the far edge is well within the dragged tab's width, so the swap happens
    // now.
    window->TabSet1MouseMove(tabs, {}, second.right() - 2, y);
    EXPECT_EQ(tabs->Tabs(), QStringList({"Gauges", "Graph", "Graph1"}));
    EXPECT_EQ(window->TabDragTarget, 1);
    EXPECT_EQ(tabs->TabIndex(), 1);

    // A right click while dragging cancels: the drag ends and the order from before it returns.
    window->TabSet1MouseDown(tabs, Qt::RightButton, {}, second.right() - 2, y);
    EXPECT_FALSE(window->TabDragging);
    EXPECT_EQ(tabs->Tabs(), QStringList({"Graph", "Gauges", "Graph1"}));

    // A completed drag keeps the new order.
    window->TabSet1MouseDown(tabs, Qt::LeftButton, {}, first.center().x(), y);
    // The rectangle is read anew, because the cancelled drag has put the tabs back in their first
    // order.
    window->TabSet1MouseMove(tabs, {}, tabs->tabRect(1).right() - 2, y);
    window->TabSet1MouseUp(tabs, Qt::LeftButton, {}, tabs->tabRect(1).right() - 2, y);
    EXPECT_FALSE(window->TabDragging);
    EXPECT_EQ(tabs->Tabs(), QStringList({"Gauges", "Graph", "Graph1"}));
}

TEST_F(FrameTest, SelectingTheTabOfAMinimisedWindowRestoresIt)
{
    window->NewGaugeView->trigger();
    window->NewGraphView->trigger();
    auto *gauge = qobject_cast<TKVForm *>(window->MDIClient->subWindowList().value(0)->widget());
    window->TabSet1->SetTabIndex(0);
    window->MinimizeOne->trigger();
    EXPECT_EQ(gauge->WindowState(), TWindowState::wsMinimized);
    // Tab 0 is already selected, so another one is chosen first to make its selection a real
    // change.
    window->TabSet1->SetTabIndex(1);
    window->TabSet1->SetTabIndex(0);
    EXPECT_EQ(gauge->WindowState(), TWindowState::wsNormal);
}

// The frame as a tuner sees it: two tool windows docked left and below, two
// view windows in the document area. Set HXR_TEST_PNG_DIR to keep the picture.
TEST_F(FrameTest, MainWindowWithDockedToolsAndTwoViewsRenders)
{
    window->resize(1100, 720);
    ToolWindow *files = AddFileManager({230, 300});
    ToolWindow *devices = AddDeviceManager({400, 150});
    window->FileManager->setChecked(true);
    window->DeviceManager->setChecked(true);
    files->setVisible(true);
    devices->setVisible(true);
    Settle();
    // Docked by mouse and not by call, so the picture shows what a user's drag leads to.
    DragGrip(files, window->LeftPanel->mapToGlobal(QPoint(0, 150)));
    DragGrip(devices, window->BottomPanel->mapToGlobal(QPoint(200, 0)));
    window->NewGaugeView->trigger();
    window->NewGraphView->trigger();
    Settle();
    ASSERT_EQ(files->HostPanel(), window->LeftPanel);
    ASSERT_EQ(devices->HostPanel(), window->BottomPanel);
    const QList<QMdiSubWindow *> views = window->MDIClient->subWindowList();
    ASSERT_EQ(views.size(), 2);
    // Fixed places keep the two views from covering each other and make the sampled pixels
    // predictable.
    views[0]->setGeometry(10, 10, 380, 260);
    views[1]->setGeometry(400, 60, 380, 260);
    Settle();

    // grab() paints the widgets themselves, so other windows on the screen cannot get into the
    // picture.
    const QImage image = window->grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("main-window-frame.png"));
    // The left panel shows the docked list, not the document area's grey.
    const QPoint inLeft = window->LeftPanel->mapTo(window.get(), QPoint(window->LeftPanel->width() / 2, 100));
    // Samples the middle of the panel, 100 pixels down, where the docked window has to have
    // painted over the grey.
    EXPECT_NE(image.pixelColor(inLeft), QColor(0xAB, 0xAB, 0xAB));
    // The first view's readout is drawn in its own dark colour.
    QWidget *readout = views[0]->widget()->findChild<QWidget *>(QStringLiteral("Readout"));
    ASSERT_NE(readout, nullptr);
    // A few pixels in from the corner, mapped to the main window because the picture has its
    // coordinates.
    const QPoint inReadout = readout->mapTo(window.get(), QPoint(4, 4));
    EXPECT_EQ(image.pixelColor(inReadout), QColor(0x10, 0x20, 0x40));
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges", "Graph"}));
    EXPECT_GE(window->BottomMainPanel->Height(), 150);
}

// Dialogs and tool windows used to open at the screen's corner over the menu
// bar, and a large new view partly outside the document area.
TEST_F(FrameTest, DialogsOpenCentredOnTheirOwnerToolWindowsBesideItAndViewsInsideTheArea)
{
    window->setGeometry(20, 30, 700, 500);
    Settle();
    const QPoint middle = window->frameGeometry().center();
    auto centredOnOwner = [&](QWidget &dialog) {
        const QPoint c = dialog.frameGeometry().center();
        // One pixel of play, because QRect::center() rounds down and the two rectangles may differ
        // in being odd or even.
        return std::abs(c.x() - middle.x()) <= 1 && std::abs(c.y() - middle.y()) <= 1;
    };
    {
        TFormEditSelected edit(window.get());
        edit.setVisible(true);
        Settle();
        EXPECT_TRUE(centredOnOwner(edit)) << edit.x() << "," << edit.y();
        edit.setVisible(false);
        TFormTableProperties properties(window.get());
        properties.setVisible(true);
        Settle();
        EXPECT_TRUE(centredOnOwner(properties)) << properties.x() << "," << properties.y();
        // A place the program gives stays.
        TFormEditSelected placed(window.get());
        // Set before the window is shown, so showing it must not centre it over the given place.
        placed.SetBounds(40, 50, 300, 150);
        placed.setVisible(true);
        Settle();
        EXPECT_EQ(placed.BoundsRect().topLeft(), QPoint(40, 50));
    }
    {
        // A floating tool window without a remembered place: beside the main
        // window, or inside its right edge below the bars where the screen
        // has no room beside it.
        TForm tool(window.get());
        tool.resize(200, 240);
        tool.SetDockable(true);
        tool.setVisible(true);
        Settle();
        const QRect owner = window->frameGeometry();
        const QRect at = tool.BoundsRect();
        const QRect screen = window->screen()->availableGeometry();
        // QRect::right() is the last column inside the rectangle, so a window placed directly
        // beside it starts at right() + 1.
        EXPECT_TRUE(at.left() == owner.right() + 1 || (owner.contains(at.topLeft()) && at.top() > owner.top() + 40))
            << at.x() << "," << at.y() << " beside " << owner.x() << "," << owner.y() << " " << owner.width();
        EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y();
    }
    {
        // A view larger than the document area opens inside it.
        auto *view = new TForm(window.get());
        // Far larger than the 700 by 500 main window, so it has to be shrunk as well as moved to
        // fit.
        view->resize(2000, 1500);
        view->SetFormStyle(TFormStyle::fsMDIChild);
        Settle();
        const QRect inside = window->MDIClient->viewport()->rect();
        EXPECT_TRUE(inside.contains(view->BoundsRect()))
            << view->BoundsRect().width() << "x" << view->BoundsRect().height() << " in " << inside.width() << "x"
            << inside.height();
        delete view;
    }
}

// Escape used to do nothing in the program's dialogs and information windows,
// and modal dialogs offered minimise and maximise buttons.
TEST_F(FrameTest, EscapeClosesDialogsAndModalDialogsCannotBeMinimised)
{
    TFormEditSelected edit(window.get());
    bool flagsChecked = false;
    // The check is queued before ShowModal, which blocks, and runs as soon as the dialog's own
    // event loop turns.
    QTimer::singleShot(0, &edit, [&] {
        const Qt::WindowFlags flags = edit.windowFlags();
        // The mask separates the kind of window from the button hints stored in the same value.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        flagsChecked = true;
        QTest::keyClick(&edit, Qt::Key_Escape);
    });
    EXPECT_EQ(edit.ShowModal(), mrCancel) << "Escape is Cancel";
    // Shows that the queued check really ran, since the expectations inside it would otherwise be
    // skipped in silence.
    EXPECT_TRUE(flagsChecked);
    EXPECT_FALSE(edit.isVisible());

    // An information window with one OK button closes on Escape too.
    TForm info(window.get());
    auto *ok = new QPushButton(QStringLiteral("OK"), &info);
    bool pressed = false;
    // The window has no closing code of its own for Escape. It goes away only if Escape presses
    // its single button, and `pressed` tells that apart from a plain hide.
    QObject::connect(ok, &QPushButton::clicked, &info, [&] {
        pressed = true;
        info.setVisible(false);
    });
    info.setVisible(true);
    Settle();
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(info.isVisible());
}

TEST_F(FrameTest, AToolWindowDockedInAnyPanelFloatsAgainWhenDraggedOutByItsCaption)
{
    ToolWindow *form = AddFileManager({260, 320});
    window->FileManager->setChecked(true);
    form->setVisible(true);
    Settle();
    ASSERT_TRUE(form->Floating());

    struct Case {
        const char *name;
        TPanel *panel;
        QPoint at; // where on the collapsed panel the window is dropped
    };
    // Side panels are 1 pixel wide when collapsed and the others 1 pixel high, so one coordinate
    // of each drop point must be 0.
    const Case cases[] = {
        {"left", window->LeftPanel, {0, 200}},
        {"right", window->RightPanel, {0, 200}},
        {"top", window->TopPanel, {300, 0}},
        {"bottom", window->BottomPanel, {300, 0}},
    };
    // The same window goes through all four panels, and each round has to leave it floating for
    // the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DragGrip(form, c.panel->mapToGlobal(c.at));
        Settle();
        ASSERT_EQ(form->HostPanel(), c.panel);
        ASSERT_GT(c.panel->VisibleDockClientCount(), 0);

        // Its caption dragged a short way off the edge it hangs on, still
        // over the panel it fills: the window comes loose and floats there.
        QWidget *grip = form->HostWidget()->findChild<QWidget *>(QStringLiteral("DockGrip"));
        ASSERT_NE(grip, nullptr);
        // Taken 40 pixels in, while DragGrip presses at 20. The pointer therefore travels 20
        // pixels further to the right than `inward` says: 80 right and 60 down for a side panel.
        const QPoint gripAt = grip->mapToGlobal(QPoint(40, grip->height() / 2));
        const bool side = c.panel == window->LeftPanel || c.panel == window->RightPanel;
        const QPoint inward = side ? QPoint(60, 60) : c.panel == window->TopPanel ? QPoint(0, 60) : QPoint(0, -60);
        const QPoint out = gripAt + inward;
        DragGrip(form, out);
        Settle();
        EXPECT_TRUE(form->Floating());
        EXPECT_EQ(form->HostPanel(), nullptr);
        EXPECT_TRUE(form->Visible());
        EXPECT_EQ(c.panel->DockClientCount(), 0);
        // The bottom panel sits in a parent that also holds the tab row, so it is the parent that
        // returns to the row's height plus 4. The others go back to 1 pixel.
        if (c.panel == window->BottomPanel)
            EXPECT_EQ(window->BottomMainPanel->Height(), window->TabSet1->height() + 4);
        else
            EXPECT_EQ(side ? c.panel->Width() : c.panel->Height(), 1);
        // The window keeps its place under the pointer: its corner is the drop point less the 20
        // pixels and half grip height at which DragGrip took hold.
        EXPECT_EQ(form->HostWidget()->geometry().topLeft(), out - QPoint(20, grip->height() / 2))
            << "floats where it was dropped";
    }
}
