#include <gtest/gtest.h>

#include <cmath>

#include <QTest>
#include <QWidget>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVLogo.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

// The editor panel as a tuner uses it with the mouse: selecting, dragging,
// snapping, copying, pasting and deleting gauges, and resizing the panel.

namespace {

class EditorPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(820, 620);
        panel = new TGDIplusEditorPanel(&form);
        panel->setGeometry(0, 0, 800, 600);
        form.show();
    }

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
        panel->DeselectAll();
    }

    QWidget form;
    TGDIplusEditorPanel *panel = nullptr;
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
    EXPECT_TRUE(a->GetSelected());
    EXPECT_TRUE(b->GetSelected());
    EXPECT_TRUE(c->GetSelected());
    EXPECT_FALSE(d->GetSelected());
    EXPECT_FALSE(panel->GetLogo()->GetSelected());
    EXPECT_EQ(panel->GetLastRectangle(), QRect(QPoint(10, 60), QPoint(400, 200)));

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
    EXPECT_EQ(panel->GetReferenceGauge(), a);
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 30));
    EXPECT_TRUE(a->GetSelected());
    EXPECT_TRUE(c->GetSelected());
    EXPECT_FALSE(b->GetSelected());

    // Drag the selection by (23, 17) from inside gauge a.
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(a, QPoint(83, 77));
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
    EXPECT_EQ(fresh->Record(1).PanelWidth, 0);
    host.show();
    fresh->resize(640, 480);
    const QRect placed = g->geometry();
    EXPECT_EQ(placed.topLeft(), QPoint(10, 10)) << "not scaled from the placeholder size";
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
    ASSERT_EQ(panel->GaugeCount(), 6);
    TGDIplusKVMainGauge *first = panel->Record(5).Gauge;
    EXPECT_NE(dynamic_cast<TGDIplusKV7SegDisp *>(first), nullptr);
    EXPECT_EQ(first->geometry(), QRect(165, 45, 140, 70));
    EXPECT_TRUE(first->GetSelected());
    EXPECT_FALSE(b->GetSelected()) << "the paste becomes the selection";
    panel->PasteClipboard();
    ASSERT_EQ(panel->GaugeCount(), 7);
    EXPECT_EQ(panel->Record(6).Gauge->geometry(), QRect(170, 50, 140, 70));

    // Only the logo selected: nothing goes.
    panel->DeselectAll();
    panel->GetLogo()->SetSelected(true);
    panel->DeleteGauges();
    EXPECT_EQ(panel->GaugeCount(), 7);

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
    EXPECT_EQ(panel->GetGripSize(), 5);
    panel->SetGripSize(40);
    EXPECT_EQ(panel->GetGripSize(), 15);
    panel->SetGridSpacing(2);
    EXPECT_EQ(panel->GetGridpointSpacing(), 5);
    panel->SetGridSpacing(30);
    EXPECT_EQ(panel->GetGridpointSpacing(), 25);
}

} // namespace
