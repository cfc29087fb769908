// The gauge view window: its form, the pop-up menu's entries, the tool-bar
// rows, the top tool bar, following the main window's size and the question
// about unsaved edits when it is closed.
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>

#include "app/TKVForm.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "platform/forms/TForm.h"
#include "tests/views/ViewsFixture.h"
#include "views/TAppGauges.h"
#include "tests/support/TestEnvironment.h"

using namespace viewstest;

namespace {

// The view as the program has it: a document child of a document area.
class GaugeView : public ViewsTest {
protected:
    // The order matters: the document area has to exist and be registered with TForm before the
    // view is constructed, because the view takes its place as a document child from it. Settle
    // then lets the pending layout work finish before a test reads any geometry.
    void SetUp() override
    {
        ViewsTest::SetUp();
        area = std::make_unique<QMdiArea>();
        area->resize(1200, 800);
        area->show();
        TForm::SetMDIArea(area.get());
        view = new TAppGauges(nullptr);
        Settle();
    }
    // Undoes SetUp in reverse. The view goes before the area that hosts it, and the registered
    // pointer is cleared before the area is freed, so TForm never holds a dangling one. A test
    // that has already deleted the view leaves a null pointer here, and deleting null does
    // nothing.
    void TearDown() override
    {
        delete view;
        TForm::SetMDIArea(nullptr);
        area.reset();
        ViewsTest::TearDown();
    }
    // Adds a 160 by 160 round gauge at the given panel position. Selection is set after AddGauge,
    // so the argument decides the final state whatever adding does to it. Adding also marks the
    // layout as changed, which the closing tests rely on.
    TGDIplusKVGauge *AddRound(int left, int top, bool selected)
    {
        auto *gauge = new TGDIplusKVGauge(view->GDIplusEditorPanel1);
        gauge->setGeometry(left, top, 160, 160);
        view->GDIplusEditorPanel1->AddGauge(gauge);
        gauge->SetSelected(selected);
        return gauge;
    }
    std::unique_ptr<QMdiArea> area;
    // Deleted by TearDown, so a test that deletes the view itself must set this to null.
    TAppGauges *view = nullptr;
};

// Separators are listed as "-", so a comparison with a plain list of texts also proves that the
// menu has no separators. Hidden or disabled entries are listed too.
QStringList MenuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST_F(GaugeView, BuildsItsFormToolsAndMenuInTheirOrder)
{
    EXPECT_EQ(view->Caption(), "Gauges");
    EXPECT_TRUE(view->IsMDIChild());
    EXPECT_EQ(view->BoundsRect().size(), QSize(800, 600));
    EXPECT_EQ(view->minimumSize(), QSize(150, 150));
    EXPECT_FALSE(view->ChannelTypeSelector->isVisible());
    EXPECT_FALSE(view->LoadingPanel->isVisible());
    EXPECT_TRUE(view->EditModeButton->isChecked());
    EXPECT_TRUE(view->ToolButton1->isChecked());
    EXPECT_EQ(view->LayoutSelector->width(), 161);
    QStringList hints;
    for (QAction *tool : view->ToolBar2->actions())
        hints.append(tool->toolTip());
    // The order counts as well as the texts: a button's position is the tool number it selects,
    // from 0 for the pointer up to 5 for the last gauge.
    EXPECT_EQ(hints, QStringList({"Get Pointer", "Round Gauge", "Bar Graph", "Trend Graph", "Digital Display", "LED Gauge"}));
    EXPECT_EQ(MenuTexts(view->ConfigPopup),
              QStringList({"Delete", "Snap to Grid", "Align", "Hide Top Toolbar", "Copy", "Cut", "Paste", "Select All",
                           "Properties", "Panel Config", "Save Layout", "Load Layout"}));
    EXPECT_EQ(MenuTexts(view->Align1), QStringList({"Top", "Left", "Height", "Width"}));
    // The Align entries carry their position as data, counted from 1: Top 1, Left 2, Height 3,
    // Width 4. Reordering the menu without renumbering fails here.
    for (int tag = 1; QAction *item : view->Align1->actions())
        EXPECT_EQ(item->data().toInt(), tag++);
    EXPECT_EQ(view->Delete1->shortcut(), QKeySequence(QStringLiteral("Del")));
    EXPECT_EQ(view->Copy1->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    // The panel starts with one gauge of its own, and creating it must not count as an edit, or
    // every untouched window would ask about saving when closed.
    EXPECT_FALSE(view->GDIplusEditorPanel1->DidItChange());
}

TEST_F(GaugeView, PopupEnablesTheEntriesThatTheSelectionAllows)
{
    // Calls the popup handler directly, without showing a menu, and reads the states it leaves.
    // The array order is Delete, Copy, Cut, Snap to Grid, Properties, Align, Paste, Select All.
    auto enabled = [this] {
        view->ConfigPopupPopup();
        return std::array<bool, 8>{view->Delete1->isEnabled(),     view->Copy1->isEnabled(),
                                   view->Cut1->isEnabled(),        view->SnaptoGrid1->isEnabled(),
                                   view->Properties1->isEnabled(), view->Align1->isEnabled(),
                                   view->Paste1->isEnabled(),      view->SelectAll1->isEnabled()};
    };
    using E = std::array<bool, 8>;
    EXPECT_EQ(enabled(), (E{false, false, false, false, false, false, false, true})) << "nothing selected";
    TGDIplusKVGauge *first = AddRound(20, 20, true);
    // Record 0 is the gauge the panel already had. Deselecting it makes sure that the added gauge
    // is the only one selected.
    view->GDIplusEditorPanel1->Record(0).Gauge->SetSelected(false);
    EXPECT_EQ(enabled(), (E{true, true, true, true, true, false, false, true})) << "one selected: no Align";
    AddRound(220, 20, true);
    EXPECT_EQ(enabled(), (E{true, true, true, true, true, true, false, true})) << "two selected";
    // Fills the clipboard, which turns Paste on in the last check. The second gauge is still
    // selected when edit mode ends, so the disabled Delete, Copy and Cut there come from leaving
    // the mode and not from the test's own deselection.
    view->GDIplusEditorPanel1->CopySelected();
    first->SetSelected(false);
    view->GDIplusEditorPanel1->SetEditMode(false);
    // Leaving edit mode leaves nothing selected.
    EXPECT_EQ(enabled(), (E{false, false, false, false, false, false, true, false})) << "clipboard full, not editing";
}

TEST_F(GaugeView, GaugeToolsTakeASecondRowAt429PixelsAndTheFirstAt430)
{
    // Same top edge, and the gauge tools start to the right of the first bar, no further left than
    // 254, with at least 138 pixels of width.
    auto onFirstRow = [this] {
        const QRect first = view->ToolBar1->geometry();
        const QRect second = view->ToolBar2->geometry();
        return second.top() == first.top() && second.left() >= 254 && second.left() > first.right() &&
               second.width() >= 138;
    };
    // QRect::bottom is the last row inside the rectangle, so a second bar that directly touches
    // the first one still passes.
    auto onSecondRow = [this] {
        const QRect first = view->ToolBar1->geometry();
        const QRect second = view->ToolBar2->geometry();
        return second.left() == 11 && second.top() > first.bottom();
    };
    EXPECT_FALSE(view->toolBarOnSecondRow);
    EXPECT_TRUE(onFirstRow());
    EXPECT_EQ(view->ToolBar1->geometry().topLeft(), QPoint(11, 2));
    // Row heights depend on the widget style, so the one-row height is measured and compared later
    // instead of being written as a number.
    const int oneRow = view->ControlBar1->height();
    view->SetBounds(0, 0, 429, 400);
    Settle();
    EXPECT_TRUE(view->toolBarOnSecondRow);
    EXPECT_TRUE(onSecondRow());
    EXPECT_GT(view->ControlBar1->height(), oneRow);
    // One pixel more must bring everything back, including the bar's original height, so the
    // switch leaves nothing behind.
    view->SetBounds(0, 0, 430, 400);
    Settle();
    EXPECT_FALSE(view->toolBarOnSecondRow);
    EXPECT_TRUE(onFirstRow());
    EXPECT_EQ(view->ControlBar1->height(), oneRow);
    EXPECT_FLOAT_EQ(view->RememberedWidth, 430.0f);
}

TEST_F(GaugeView, HidingTheTopToolbarGivesThePanelTheRoomAndRecordsIt)
{
    const int before = view->GDIplusEditorPanel1->height();
    // The entry toggles, and its check mark means hidden: checked goes with TopToolbarShown being
    // false, and a second trigger reverses both.
    view->ShowTopToolbar1->trigger();
    Settle();
    EXPECT_FALSE(view->ControlBar1->isVisible());
    EXPECT_TRUE(view->ShowTopToolbar1->isChecked());
    EXPECT_FALSE(view->GDIplusEditorPanel1->TopToolbarShown);
    EXPECT_GT(view->GDIplusEditorPanel1->height(), before);
    view->ShowTopToolbar1->trigger();
    Settle();
    EXPECT_TRUE(view->ControlBar1->isVisible());
    EXPECT_FALSE(view->ShowTopToolbar1->isChecked());
    EXPECT_TRUE(view->GDIplusEditorPanel1->TopToolbarShown);
}

TEST_F(GaugeView, FollowsTheMainWindowsSizeButIgnoresRatiosThatAreNotFiniteOrPositive)
{
    QWidget main;
    main.resize(1200, 800);
    view->MainWindow = &main;
    view->SetBounds(100, 50, 400, 300);
    Settle();
    const QRect before = view->BoundsRect();
    // The message parameters are integers, so each ratio travels as its raw float bits. A plain
    // numeric conversion would turn 1.5 into 1 and lose the fraction.
    auto post = [this](float rx, float ry) {
        SendMessage(view->Handle(), WM_MAIN_RESIZED, std::bit_cast<uint32_t>(rx), std::bit_cast<uint32_t>(ry));
        Settle();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair holds one usable ratio and one bad one, on alternating axes, so a check of only
    // the width or only the height ratio would be caught.
    for (auto [rx, ry] : {std::pair{nan, 1.0f}, std::pair{1.0f, inf}, std::pair{0.0f, 1.0f}, std::pair{1.5f, -2.0f}}) {
        post(rx, ry);
        EXPECT_EQ(view->BoundsRect(), before) << rx << " " << ry;
    }
    post(1.5f, 2.0f);
    // Position and size both scale: left 100 * 1.5 = 150, top 50 * 2 = 100, width 400 * 1.5 = 600,
    // height 300 * 2 = 600.
    EXPECT_EQ(view->BoundsRect(), QRect(150, 100, 600, 600));
}

TEST_F(GaugeView, ClosingWithUnsavedEditsAsksAndNoDiscardsThem)
{
    AddRound(20, 20, false);
    ASSERT_TRUE(view->GDIplusEditorPanel1->DidItChange());
    // Replies for the message boxes are set before the close command, which asks at once; the
    // boxes shown are collected in boxes.
    answers = {IDNO};
    view->SysCommand(SC_CLOSE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to save your current Gauge Layout?");
    EXPECT_EQ(boxes[0].caption, "Save");
    EXPECT_FALSE(view->Visible());
    // Closing hides the window and marks it for deletion, but the object still exists, so the test
    // can inspect it and then delete it.
    EXPECT_TRUE(view->PendingDelete);
    delete view;
    view = nullptr;
    EXPECT_EQ(boxes.size(), 1u) << "the window goes without a second question";
}

TEST_F(GaugeView, YesThenCancelInTheSaveDialogKeepsTheWindowAndItsEdits)
{
    AddRound(20, 20, false);
    answers = {IDYES};
    // The handler has to be in place before the close command that brings up the dialog.
    // Cancelling there cancels the whole close, so the edits stay and still count as unsaved.
    WhenSaveDialogShows([](TSaveWindow &dialog) { dialog.CancelButton->click(); });
    view->SysCommand(SC_CLOSE);
    Settle();
    EXPECT_TRUE(view->Visible());
    EXPECT_FALSE(view->PendingDelete);
    EXPECT_TRUE(view->GDIplusEditorPanel1->DidItChange());
    // The panel's own gauge plus the added one.
    EXPECT_EQ(view->GDIplusEditorPanel1->GaugeCount(), 2);

    // Yes and a name: saved, then closed.
    answers = {IDYES};
    // The layout is still changed, so the second close asks again and needs a new answer and a new
    // handler. The typed name becomes the file name, with .kvgauge appended.
    WhenSaveDialogShows([](TSaveWindow &dialog) {
        dialog.ComboBox1->setEditText(QStringLiteral("Before close"));
        dialog.OKButton->click();
    });
    view->SysCommand(SC_CLOSE);
    Settle();
    EXPECT_TRUE(std::filesystem::is_regular_file(layouts / "Before close.kvgauge"));
    EXPECT_FALSE(view->Visible());
    EXPECT_TRUE(view->PendingDelete);
}

TEST_F(GaugeView, AnUnchangedLayoutClosesWithoutAQuestion)
{
    view->SysCommand(SC_CLOSE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(view->PendingDelete);
}

namespace {

// The key defaults to 1, so several channels in a test may share it. The ones meant as internal
// are given keys with the top bit set, such as 0x80000001.
GenericChannel *MakeChannel(ChannelFactory &factory, const char *name, bool active, bool recorded, uint32_t key = 1)
{
    GenericChannel *channel = factory.CreateChannel();
    channel->Name = name;
    channel->ChanID.Kind = 8;
    channel->ChanID.ParamID = key;
    channel->SetActive(active);
    channel->SetRecorded(recorded);
    return channel;
}

// First restarts the walk and Next continues it until null, so the position is kept in the channel
// list itself. Sorting makes the result independent of creation order.
QStringList Offered(TGDIplusEditorPanel &panel)
{
    QStringList names;
    for (GenericChannel *c = panel.GetChannels().First(); c; c = panel.GetChannels().Next())
        names.append(QString::fromStdString(c->Name));
    names.sort();
    return names;
}

} // namespace

TEST_F(GaugeView, OffersTheChannelsOfTheCoresModeAndNeverInternalOnes)
{
    ChannelFactory &factory = *core->GetChannelFactory();
    MakeChannel(factory, "Speed", true, false);
    MakeChannel(factory, "Idle", false, false);
    MakeChannel(factory, "RP1_Speed", true, true);
    MakeChannel(factory, "RP1_Power", false, true);
    MakeChannel(factory, "Internal", true, false, 0x80000001u);
    MakeChannel(factory, "RP1_Internal", false, true, 0x80000002u);

    // Mode 1 offers active channels that are not recorded. Idle fails the first condition,
    // RP1_Speed the second, and Internal is dropped for its key, which leaves Speed.
    core->SetChannelMode(1);
    view->RefreshChannelList();
    EXPECT_TRUE(view->GDIplusEditorPanel1->LiveChannels);
    EXPECT_EQ(Offered(*view->GDIplusEditorPanel1), QStringList({"Speed"}))
        << "a recorded channel found as active is still left out in live mode";

    core->SetChannelMode(0);
    // This time the refresh comes through the posted message instead of a direct call. RP1_Power
    // is offered although it is inactive, so activity plays no part in mode 0.
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();
    EXPECT_FALSE(view->GDIplusEditorPanel1->LiveChannels);
    EXPECT_EQ(Offered(*view->GDIplusEditorPanel1), QStringList({"RP1_Power", "RP1_Speed"}));
}

TEST_F(GaugeView, TheSelectedRunFilesKeyBecomesTheReplayPrefix)
{
    EXPECT_TRUE(view->GDIplusEditorPanel1->ReplayPrefix.empty()) << "a new window starts without one";
    core->GetMessageHandler()->PostMessageNow(WM_REPLAY_FILE_SELECTED, 0, 0,
                                              ReplayFileSelection{"/runs/second.kvl", "RP2"});
    Settle();
    EXPECT_EQ(view->GDIplusEditorPanel1->ReplayPrefix, "RP2");
    core->GetMessageHandler()->PostMessageNow(WM_REPLAY_FILE_SELECTED, 0, 0);
    Settle();
    EXPECT_TRUE(view->GDIplusEditorPanel1->ReplayPrefix.empty()) << "a post without a file selects none";
}

TEST_F(GaugeView, AToolPlacesItsGaugeAndThePopupPutsThePointerBack)
{
    view->ToolButton2->trigger();
    EXPECT_EQ(view->GDIplusEditorPanel1->SelectedTool, 1);
    view->ToolButton5->trigger();
    EXPECT_EQ(view->GDIplusEditorPanel1->SelectedTool, 4);
    view->ConfigPopupPopup();
    EXPECT_EQ(view->GDIplusEditorPanel1->SelectedTool, 0);
    EXPECT_TRUE(view->ToolButton5->isChecked()) << "the button itself stays pressed";

    // The popup has reset the tool to the pointer, so the round gauge must be chosen again before
    // drawing.
    view->ToolButton2->trigger();
    TGDIplusEditorPanel &panel = *view->GDIplusEditorPanel1;
    // The drag runs from the lower right to the upper left. The gauge must still be placed by its
    // top left corner, which here is the release point (100, 50) and not the press point.
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&panel, QPoint(200, 120));
    QTest::mouseMove(&panel, QPoint(100, 50));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(100, 50));
    // Stops the test if nothing was placed, since record 1 would not exist.
    ASSERT_EQ(panel.GaugeCount(), 2);
    EXPECT_NE(dynamic_cast<TGDIplusKVGauge *>(panel.Record(1).Gauge), nullptr);
    EXPECT_EQ(panel.Record(1).Gauge->pos(), QPoint(100, 50));
    EXPECT_TRUE(panel.DidItChange());
}

TEST_F(GaugeView, RendersBothToolBarsInsideTheControlBarOnOneRowOrTwo)
{
    AddRound(30, 30, false);
    // 800 is above the 430 pixel limit and gives one row; 420 is below it and gives two.
    for (int width : {800, 420}) {
        view->SetBounds(0, 0, width, 420);
        Settle();
        const QImage image = view->MDIHost()->grab().toImage();
        // The picture is saved for viewing only; the checks below use geometry and visibility.
        hxrtest::SavePng(image, QStringLiteral("hxr-gauge-view-%1.png").arg(width));
        const QRect bar = view->ControlBar1->rect();
        const QRect first = view->ToolBar1->geometry();
        const QRect second = view->ToolBar2->geometry();
        EXPECT_TRUE(bar.contains(first)) << width;
        EXPECT_TRUE(bar.contains(second)) << width;
        EXPECT_FALSE(first.intersects(second)) << width;
        // Every tool button shows whole.
        for (QAction *tool : view->ToolBar2->actions()) {
            QWidget *button = view->ToolBar2->widgetForAction(tool);
            ASSERT_NE(button, nullptr);
            // A QToolBar hides buttons that do not fit and moves them to its extension menu, so a
            // visible button means that the bar was given enough width.
            EXPECT_TRUE(button->isVisible()) << tool->toolTip().toStdString() << " at " << width;
        }
        EXPECT_TRUE(view->ToolBar1->widgetForAction(view->ShowConfigButton)->isVisible()) << width;
    }
}
