/*
 * Sends synthetic mouse and menu events to a panel in a shown window and reads back gauge
 * geometry, selection and the panel's records. Each test gets its own fixture with an 800 by 600
 * panel, on which the expected coordinates rest. Record 0 is the logo, so added gauges are
 * numbered from 1 in the order of adding, and GaugeCount() includes the logo. Mouse positions are
 * relative to the widget that receives them, be it the panel or a gauge.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVLogo.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"

// The editor panel as a tuner uses it with the mouse: selecting, dragging,
// snapping, copying, pasting and deleting gauges, and resizing the panel.

namespace {

class EditorPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(820, 620);
        // The form is the panel's parent and deletes it, so the fixture needs no TearDown().
        panel = new TGDIplusEditorPanel(&form);
        panel->setGeometry(0, 0, 800, 600);
        // A child widget counts as visible only when its window is shown, and later tests check
        // isVisible().
        form.show();
    }

    // Sets the geometry before AddGauge(), because the panel keeps the rectangle, together with
    // its own size at that moment, as the base for later scaling. The gauge is created without a
    // parent and handed to the panel; tests keep a plain pointer and do not delete it.
    template <class G> G *Add(int left, int top, int width, int height)
    {
        auto *g = new G();
        g->setGeometry(left, top, width, height);
        panel->AddGauge(g);
        return g;
    }

    // Three gauges in a row at y 40, below the logo's band, and a fourth well below.
    void AddRow()
    {
        a = Add<TGDIplusKVGauge>(20, 40, 120, 120);
        b = Add<TGDIplusKV7SegDisp>(160, 40, 140, 70);
        c = Add<TGDIplusKVLabelLED>(320, 40, 120, 60);
        d = Add<TGDIplusKVMultiBar>(20, 300, 200, 180);
        // The tests start from an empty selection, whatever adding the gauges left selected.
        panel->DeselectAll();
    }

    QWidget form;
    TGDIplusEditorPanel *panel = nullptr;
    // Null until AddRow() has run; a to d are then records 1 to 4.
    TGDIplusKVMainGauge *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(EditorPanelTest, RubberBandSelectsTheGaugesItTouches)
{
    AddRow();
    // Drawn from the lower right to the upper left: the band is normalised.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(400, 200));
    QTest::mouseMove(panel, QPoint(200, 100));
    QTest::mouseMove(panel, QPoint(10, 60));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(10, 60));
    // The band covers x 10 to 400 and y 60 to 200. It cuts a and c only in part, which is enough
    // to select them; d starts at y 300 and stays out.
    EXPECT_TRUE(a->GetSelected());
    EXPECT_TRUE(b->GetSelected());
    EXPECT_TRUE(c->GetSelected());
    EXPECT_FALSE(d->GetSelected());
    EXPECT_FALSE(panel->GetLogo()->GetSelected());
    EXPECT_EQ(panel->GetLastRectangle(), QRect(10, 60, 390, 140));

    // A press on the background clears the selection.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(700, 300));
    EXPECT_FALSE(a->GetSelected());
    EXPECT_EQ(panel->GetReferenceGauge(), nullptr);
}

TEST_F(EditorPanelTest, CtrlClickAddsToTheSelectionAndADragMovesItTogetherThenSnaps)
{
    AddRow();
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_TRUE(a->GetSelected());
    // A click without Ctrl makes the gauge the reference; the Ctrl-click below only extends the
    // selection.
    EXPECT_EQ(panel->GetReferenceGauge(), a);
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 30));
    EXPECT_TRUE(a->GetSelected());
    EXPECT_TRUE(c->GetSelected());
    EXPECT_FALSE(b->GetSelected());

    // Drag the selection by (23, 17) from inside gauge a.
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(a, QPoint(83, 77));
    // The gauge has followed the pointer, so the same screen position is its local (60, 60) again.
    // Releasing at (83, 77) would mean a further (23, 17) of travel.
    QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(a->pos(), QPoint(43, 57));
    EXPECT_EQ(c->pos(), QPoint(343, 57));
    EXPECT_EQ(b->pos(), QPoint(160, 40)) << "an unselected gauge stays";
    EXPECT_TRUE(a->GetSelected() && c->GetSelected()) << "a drag keeps the selection";
    EXPECT_EQ(panel->Record(1).Left, 43) << "the release takes the new geometry";

    // Spacing 10: 43 goes down to 40, 57 up to 60, 343 to 340; -3 would go to 0.
    panel->SnapToGrid();
    EXPECT_EQ(a->pos(), QPoint(40, 60));
    EXPECT_EQ(c->pos(), QPoint(340, 60));
    // 15 lies halfway between two grid lines and goes up to 20. b has not been selected so far,
    // hence the SelectAll().
    b->setGeometry(15, -3, 140, 70);
    panel->SelectAll();
    panel->SnapToGrid();
    EXPECT_EQ(b->pos(), QPoint(20, 0));
}

TEST_F(EditorPanelTest, ResizingThePanelAndBackGivesTheSameGeometry)
{
    AddRow();
    const QRect before[] = {a->geometry(), b->geometry(), c->geometry(), d->geometry(),
                            panel->GetLogo()->geometry()};
    panel->resize(400, 300);
    EXPECT_EQ(b->geometry(), QRect(80, 20, 70, 35));
    // A size that does not divide evenly forces rounding. Scaling from the rounded geometry would
    // drift: top 40 becomes 30.5 at height 457, is stored as 30, and would return as 39 at height
    // 600. The exact match below shows that each resize starts from the recorded base.
    panel->resize(613, 457);
    panel->resize(800, 600);
    const QRect after[] = {a->geometry(), b->geometry(), c->geometry(), d->geometry(),
                           panel->GetLogo()->geometry()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
}

TEST_F(EditorPanelTest, GaugeAddedBeforeThePanelWasLaidOutIsNotScaledFromZero)
{
    QWidget host;
    auto *fresh = new TGDIplusEditorPanel(&host); // 0 x 0 until laid out
    auto *g = new TGDIplusKVLabelLED();
    g->setGeometry(10, 10, 120, 60);
    fresh->AddGauge(g);
    // Width 0 marks a record that has no usable base size yet.
    EXPECT_EQ(fresh->Record(1).PanelWidth, 0);
    host.show();
    fresh->resize(640, 480);
    const QRect placed = g->geometry();
    EXPECT_EQ(placed.topLeft(), QPoint(10, 10)) << "not scaled from the placeholder size";
    // The first real size becomes the base without moving the gauge; only the next resize scales
    // it, here by one half.
    EXPECT_EQ(fresh->Record(1).PanelWidth, 640);
    fresh->resize(320, 240);
    EXPECT_EQ(g->geometry(), QRect(5, 5, placed.width() / 2, placed.height() / 2));
}

TEST_F(EditorPanelTest, PasteLandsFiveAndThenTenPixelsOnAndDeleteKeepsTheLogo)
{
    AddRow();
    b->SetSelected(true);
    panel->CopySelected();
    EXPECT_EQ(panel->ClipboardCount(), 1);
    panel->PasteClipboard();
    // Logo, four gauges and the paste. The assertion stops the test before Record(5) would be
    // asked for an entry that does not exist.
    ASSERT_EQ(panel->GaugeCount(), 6);
    TGDIplusKVMainGauge *first = panel->Record(5).Gauge;
    EXPECT_NE(dynamic_cast<TGDIplusKV7SegDisp *>(first), nullptr);
    EXPECT_EQ(first->geometry(), QRect(165, 45, 140, 70));
    EXPECT_TRUE(first->GetSelected());
    EXPECT_FALSE(b->GetSelected()) << "the paste becomes the selection";
    panel->PasteClipboard();
    ASSERT_EQ(panel->GaugeCount(), 7);
    // The clipboard survives a paste, and the second copy lands 10 pixels on from b, so it does
    // not hide the first one.
    EXPECT_EQ(panel->Record(6).Gauge->geometry(), QRect(170, 50, 140, 70));

    // Only the logo selected: nothing goes.
    panel->DeselectAll();
    panel->GetLogo()->SetSelected(true);
    panel->DeleteGauges();
    EXPECT_EQ(panel->GaugeCount(), 7);

    // Seven records are selected now, the logo among them. Copying takes the six others, and
    // deleting leaves the logo as record 0.
    panel->SelectAll();
    panel->CopySelected();
    EXPECT_EQ(panel->ClipboardCount(), 6) << "the logo is never copied";
    panel->DeleteGauges();
    ASSERT_EQ(panel->GaugeCount(), 1);
    EXPECT_EQ(panel->Record(0).Gauge, panel->GetLogo());
    EXPECT_TRUE(panel->GetLogo()->isVisible());
}

TEST_F(EditorPanelTest, LimitsOfGripSizeAndGridSpacing)
{
    panel->SetGripSize(3);
    // Values out of range are clamped, not refused: grip size to 5 to 15, grid spacing to 5 to 25.
    EXPECT_EQ(panel->GetGripSize(), 5);
    panel->SetGripSize(40);
    EXPECT_EQ(panel->GetGripSize(), 15);
    panel->SetGridSpacing(2);
    EXPECT_EQ(panel->GetGridpointSpacing(), 5);
    panel->SetGridSpacing(30);
    EXPECT_EQ(panel->GetGridpointSpacing(), 25);
}

TEST_F(EditorPanelTest, ToolBandPlacesAGaugeOfTheToolWithThePanelDefaults)
{
    QToolBar tools;
    QAction *pointer = tools.addAction("Pointer");
    // Checkable, because the end of this test reads the tool's state from the button.
    pointer->setCheckable(true);
    tools.addAction("Round")->setCheckable(true);
    panel->SetButtons(&tools);
    panel->SetDefaultBackgroundColor(0x402000);
    panel->SetDefaultShadeColor(0x808080);
    panel->SetDefaultBorderColor(0x00FFFF);

    struct Tool {
        int tool;
        const char *kind;
    } tools5[] = {{1, "round"}, {2, "multi-bar"}, {3, "trend"}, {4, "display"}, {5, "LED"}};
    int x = 20;
    for (const Tool &t : tools5) {
        // The tool is set directly, so the tool bar needs no button for each of the five numbers.
        panel->SelectedTool = t.tool;
        // Drawn from lower right to upper left, 150 by 160 at (x, 100).
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(x + 150, 260));
        QTest::mouseMove(panel, QPoint(x + 60, 180));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(x, 100));
        // A new gauge is appended, so the last record is the one just drawn.
        TGDIplusKVMainGauge *g = panel->Record(panel->GaugeCount() - 1).Gauge;
        EXPECT_EQ(g->geometry(), QRect(x, 100, 150, 160)) << t.kind;
        EXPECT_TRUE(g->GetSelected()) << t.kind;
        EXPECT_EQ(g->GetColorBorder(), 0x00FFFFu) << t.kind;
        EXPECT_EQ(panel->SelectedTool, t.tool) << "the tool stays until a press on a gauge";
        // 150 pixels of gauge and a gap of 5: the next press has to start on free background,
        // since a press on a gauge would drop the tool. The fifth gauge ends at x 790, still
        // inside the panel.
        x += 155;
    }
    ASSERT_EQ(panel->GaugeCount(), 6);
    auto *round = dynamic_cast<TGDIplusKVGauge *>(panel->Record(1).Gauge);
    // The pointer is used below, so a wrong type has to end the test here.
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->GetColorBackground(), 0x402000u);
    EXPECT_EQ(round->GetColorShade(), 0x808080u);
    EXPECT_EQ(round->GetTitleUpperFont().GetName(), "Times New Roman");
    EXPECT_EQ(round->GetLabelValueFont().GetName(), "Arial");
    EXPECT_NE(dynamic_cast<TGDIplusKVMultiBar *>(panel->Record(2).Gauge), nullptr);
    EXPECT_NE(dynamic_cast<TGDIplusKVTrendLite *>(panel->Record(3).Gauge), nullptr);
    EXPECT_NE(dynamic_cast<TGDIplusKV7SegDisp *>(panel->Record(4).Gauge), nullptr);
    EXPECT_NE(dynamic_cast<TGDIplusKVLabelLED *>(panel->Record(5).Gauge), nullptr);
    // The default title font keeps its height on the gauge as drawn (not the
    // height scaled from the constructor's size up to the drawn one).
    EXPECT_EQ(round->GetTitleUpperFont().GetHeight(), 18);
    EXPECT_EQ(dynamic_cast<TGDIplusKVMultiBar *>(panel->Record(2).Gauge)->GetTitleFont().GetHeight(), 18);
    EXPECT_EQ(dynamic_cast<TGDIplusKVTrendLite *>(panel->Record(3).Gauge)->GetTitleFont().GetHeight(), 18);

    // A click without a drag still gives a gauge of at least its minimum size.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(700, 500));
    // Tool 5 is still active from the last round of the loop, so the click places an LED with its
    // corner at the pressed point.
    TGDIplusKVMainGauge *led = panel->Record(6).Gauge;
    EXPECT_EQ(led->pos(), QPoint(700, 500));
    EXPECT_EQ(led->width(), led->Constraints.MinWidth);
    EXPECT_EQ(led->height(), led->Constraints.MinHeight);

    // A press on a gauge goes back to the pointer.
    QTest::mouseClick(round, Qt::LeftButton, {}, QPoint(75, 80));
    // Tool 0 is the pointer, and the panel checks the first button of the tool bar to match.
    EXPECT_EQ(panel->SelectedTool, 0);
    EXPECT_TRUE(pointer->isChecked());
}

TEST_F(EditorPanelTest, AlignmentFollowsTheReferenceGaugeOrTheSelection)
{
    AddRow();
    // a becomes the reference, b and c join by Ctrl-click.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseClick(b, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 30));
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 30));
    ASSERT_EQ(panel->GetReferenceGauge(), a);
    b->move(160, 55);
    // The argument picks what is aligned: 1 the top, 2 the left edge, 3 the height, 4 the width.
    // Here each value comes from a, the reference: 120 by 120 at y 40.
    panel->AlignGauges(3);
    EXPECT_EQ(b->height(), 120);
    EXPECT_EQ(c->height(), 120);
    panel->AlignGauges(4);
    EXPECT_EQ(b->width(), 120);
    panel->AlignGauges(1);
    EXPECT_EQ(b->y(), 40);
    EXPECT_EQ(d->geometry(), QRect(20, 300, 200, 180)) << "not selected";
    EXPECT_TRUE(panel->DidItChange());

    // Without a reference: the smallest top and left, the largest size.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(700, 560));
    ASSERT_EQ(panel->GetReferenceGauge(), nullptr);
    // b was resized to 120 by 120 above, so it gets a size of its own again. The extremes are now
    // split between the two gauges: d has the smaller left and the larger size, b the smaller top.
    b->setGeometry(160, 70, 140, 70);
    d->SetSelected(true);
    b->SetSelected(true);
    panel->AlignGauges(2);
    // The smaller of 160 and 20.
    EXPECT_EQ(b->x(), 20);
    panel->AlignGauges(1);
    // The smaller of 300 and 70, so this time d is the one that moves.
    EXPECT_EQ(d->y(), 70);
    panel->AlignGauges(3);
    // The larger of 70 and 180; the width below is likewise the larger of 140 and 200.
    EXPECT_EQ(b->height(), 180);
    panel->AlignGauges(4);
    EXPECT_EQ(b->width(), 200);
}

// A lamp whose settings dialog answers OK and remembers the names offered.
class AcceptingLed : public TGDIplusKVLabelLED {
public:
    // Replaces the dialog, so the test does not wait for a user. A null list is recorded as
    // "(none)" to tell it from an empty one.
    bool ShowConfig(QWidget *, const TStringList *names) override
    {
        offered = names != nullptr ? names->GetCommaText() : "(none)";
        return true;
    }
    // Holds the text itself, so it can be checked after the call, whatever happens to the list.
    std::string offered;
};

// A display whose settings dialog is cancelled.
class CancellingDisplay : public TGDIplusKV7SegDisp {
public:
    bool ShowConfig(QWidget *, const TStringList *) override { return false; }
};

TEST_F(EditorPanelTest, ConfirmedSettingsDialogBindsTheGaugeAgain)
{
    GenericChannel power, replayed, afr;
    power.Name = "Power";
    replayed.Name = "RP1_Power";
    // The name alone does not make a channel a recorded one here; the flag is set as well as the
    // prefix.
    replayed.SetRecorded(true);
    afr.Name = "AFR";
    KVListT<GenericChannel> offered;
    offered.Add(&power);
    offered.Add(&afr);
    offered.Add(&replayed);
    auto *lamp = new AcceptingLed();
    lamp->setGeometry(20, 80, 100, 60);
    lamp->ChannelNames = std::make_unique<TStringList>();
    lamp->ChannelNames->Add("AFR");
    // A filled id, so that the check after the dialog can see it being cleared.
    lamp->ChannelIds[1] = std::make_shared<ChannelID>();
    panel->AddGauge(lamp);
    auto *other = Add<CancellingDisplay>(200, 80, 160, 80);
    other->ChannelNames = std::make_unique<TStringList>();
    other->ChannelNames->Add("Power");
    // Matching goes by name, so both gauges have their ChannelNames by now. The assertion below
    // makes sure that the later false is a change and not the initial state.
    panel->LoadChannels(&offered, nullptr);
    ASSERT_TRUE(panel->Record(1).MatchedChannels);
    panel->DeselectAll();
    lamp->SetSelected(true);
    other->SetSelected(true);
    panel->CallConfig();
    // RP1_Power without its prefix is Power, which is already in the list, so three channels give
    // two names.
    EXPECT_EQ(lamp->offered, "Power,AFR") << "each name once, the recorded one without its prefix";
    EXPECT_FALSE(panel->Record(1).MatchedChannels) << "bound again by the names chosen";
    EXPECT_FALSE(lamp->ChannelIds[1]);
    EXPECT_TRUE(panel->Record(2).MatchedChannels) << "a dialog that answers false changes nothing";
}

TEST_F(EditorPanelTest, RightClickSelectsTheGaugeAndOpensThePanelMenu)
{
    AddRow();
    a->SetSelected(true);
    auto *menu = new QMenu;
    menu->addAction("Delete");
    panel->SetPopupMenu(menu);
    // With the panel as parent, the menu is deleted along with it and the test does not have to.
    EXPECT_EQ(menu->parent(), panel) << "an unowned menu becomes the panel's";
    QTest::mousePress(c, Qt::RightButton, {}, QPoint(30, 30));
    QTest::mouseRelease(c, Qt::RightButton, {}, QPoint(30, 30));
    EXPECT_TRUE(c->GetSelected());
    EXPECT_FALSE(a->GetSelected());
    // The menu request is an event of its own, apart from the button press, so it is sent by hand.
    // It goes to the gauge, not to the panel, to test that it is passed on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 30), c->mapToGlobal(QPoint(30, 30)));
    QCoreApplication::sendEvent(c, &event);
    EXPECT_TRUE(menu->isVisible()) << "a gauge passes the request on to the panel";
    // An open popup holds the mouse and keyboard, so it is closed before the fixture goes.
    menu->hide();
}

TEST_F(EditorPanelTest, GridBitmapAndPanelSettings)
{
    panel->SetClrBkgrnd(0x101010);
    panel->SetClrGridpoint(0x00FF00);
    const TBitmap &grid = panel->GetGridBitmap();
    // The bitmap is larger than the 800 by 600 panel, so its size is not the panel's.
    EXPECT_EQ(grid.Width(), 1200);
    EXPECT_EQ(grid.Height(), 900);
    // Both coordinates are multiples of the spacing; (25, 35) below lies midway between points and
    // shows the background.
    EXPECT_EQ(grid.Image().pixelColor(20, 30), QColor(0, 255, 0)) << "a grid point (spacing 10)";
    EXPECT_EQ(grid.Image().pixelColor(25, 35), QColor(16, 16, 16));
    const QImage shown = panel->grab().toImage();
    // The same two cases on the painted panel, at a spot near the lower left where no gauge lies.
    EXPECT_EQ(shown.pixelColor(40, 560), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(45, 565), QColor(16, 16, 16));
    panel->SetEditMode(false);
    // The bitmap is fetched again after the switch, and the former grid point now has the
    // background colour.
    EXPECT_EQ(panel->GetGridBitmap().Image().pixelColor(20, 30), QColor(16, 16, 16)) << "no grid outside editing";
    panel->SetEditMode(true);

    AddRow();
    PanelConfig config;
    config.Background = 0x303030;
    config.GripColor = 0x0000FF;
    config.GridpointColor = 0xFFFFFF;
    config.GripShapeIndex = 1;
    config.EditMode = true;
    // The sizes arrive as text. A text without a number reads as 0 and is clamped up to 5; "40 px"
    // reads as 40 and is clamped down to 15.
    config.GridSpacingText = "spacing";
    config.GripSizeText = "40 px";
    config.DefaultBorderColor = 0x123456;
    panel->ApplyPanelConfig(config);
    EXPECT_EQ(panel->GetColor(), 0x303030u);
    EXPECT_EQ(panel->GetGridpointSpacing(), 5) << "unreadable: 0, clamped";
    EXPECT_EQ(panel->GetGripSize(), 15);
    // Grip shape, colour and size reach gauges that are already on the panel, unlike the default
    // colours.
    EXPECT_EQ(a->GetGripShape(), gsSquare);
    EXPECT_EQ(a->GetGripColor(), 0x0000FFu);
    EXPECT_EQ(a->GetGripSize(), 15);
    EXPECT_EQ(panel->GetDefaultBorderColor(), 0x123456u);
    EXPECT_NE(a->GetColorBorder(), 0x123456u) << "defaults are for new gauges";
}

TEST_F(EditorPanelTest, ClicksOnAGaugeAreReportedAlsoOutsideEditing)
{
    AddRow();
    panel->SetEditMode(false);
    std::vector<QObject *> clicks, doubles;
    panel->OnGaugeClick = [&clicks](QObject *s) { clicks.push_back(s); };
    panel->OnGaugeDblClick = [&doubles](QObject *s) { doubles.push_back(s); };
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(30, 30));
    // A double click also sends ordinary presses and releases, so the number of clicks is left
    // open and only the first sender is checked. The double click itself has to be reported
    // exactly once.
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks.front(), b);
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles.front(), b);
    EXPECT_FALSE(b->GetSelected()) << "no selecting outside editing";
}

} // namespace
