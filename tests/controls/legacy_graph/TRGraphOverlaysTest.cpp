#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "controls/legacy_graph/GearCheck.h"
#include "controls/legacy_graph/MagBox.h"
#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/QMBox.h"
#include "platform/registry/Registry.h"
#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using trgraph::TChannel;
using trgraph::TRunData;

namespace {

std::string Key(const char *name) { return std::string("\\Software\\HXR\\Test\\Overlays\\") + name; }

std::unique_ptr<TRunData> GearRun(const std::string &title, int drums, int segments)
{
    auto r = std::make_unique<TRunData>();
    r->Title = title;
    r->Info1 = "4th";
    for (int d = 0; d < drums; ++d) {
        auto x = MakeChannel(10, [](int i) { return float(i); }, AddDrum(*r, 10), 1.0f, 0);
        x->Segments->SegmentCount = segments;
        x->Segments->CorrFactor.assign(segments, 1.0f);
        x->Segments->FirstPoint.assign(segments, 0);
        x->Segments->LastPoint.assign(segments, 9);
        r->XChannels.push_back(x.get());
        r->Channels.push_back(std::move(x));
    }
    r->NumChan = static_cast<int>(r->Channels.size());
    return r;
}

} // namespace

// Readouts on one side within a text height of each other are pushed apart,
// the highest moving up, until every pair is more than a text height apart.
TEST(TRGraphReadouts, CloseReadoutsArePushedApart)
{
    TTRGraph g;
    g.Loaded();
    for (int y : {100, 104, 108})
        g.AddReadout(290, y, clRed, 1.5f, "R1", "Pwr");
    QImage img(400, 400, QImage::Format_ARGB32);
    TCanvas c(&img);
    // Near the right edge: each readout is forced to the left.
    const auto places = g.PlaceReadouts(c, 12, 20, Rect(0, 0, 300, 400));
    ASSERT_EQ(places.size(), 3u);
    for (const auto &p : places) {
        EXPECT_TRUE(p.left);
        EXPECT_EQ(p.ex, 270);
    }
    EXPECT_LT(places[0].ey, 100);
    EXPECT_GT(places[2].ey, 108);
    EXPECT_GT(places[1].ey - places[0].ey, 12);
    EXPECT_GT(places[2].ey - places[1].ey, 12);
    for (const auto &p : places)
        EXPECT_EQ(p.ty, p.ey - 6);
    // Two crossings at one pixel alternate sides, so neither moves.
    TTRGraph g2;
    g2.Loaded();
    g2.AddReadout(150, 100, clRed, 1.0f, "R1", "Pwr");
    g2.AddReadout(150, 100, clBlue, 2.0f, "R2", "Pwr");
    const auto two = g2.PlaceReadouts(c, 12, 20, Rect(0, 0, 300, 400));
    EXPECT_NE(two[0].left, two[1].left);
    EXPECT_EQ(two[0].ey, 100);
    EXPECT_EQ(two[1].ey, 100);
}

// Value, channel name and run title, in that order, with two decimals (the
// class library's "%f"); a percent sign in a title is drawn as it stands.
TEST(TRGraphReadouts, TextReadsValueChannelAndTitle)
{
    TTRGraph g;
    g.Loaded();
    g.crsrTitles = g.crsrTypes = true;
    g.AddReadout(150, 100, clRed, 12.345f, "100% run", "Pwr");
    QImage img(400, 400, QImage::Format_ARGB32);
    TCanvas c(&img);
    const auto p = g.PlaceReadouts(c, 12, 20, Rect(0, 0, 300, 400));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].text, " 12.35 Pwr 100% run");
}

// The interval 0.5 .. 3.5 over the polyline (0,0) (1,2) (2,2) (3,4) (4,4):
// 0.5 x 1.5 + 1 x 2 + 1 x 3 = 5.75 over a width of 2.5; the last sample pair
// is not part of the sum.
TEST(TRGraphAreas, AreaUnderAKnownPolylineWorkedByHand)
{
    auto g = MakeGraph();
    const float ys[] = {0, 2, 2, 4, 4};
    auto run = MakeRun(5, {1}, [&](int, int i) { return ys[i]; });
    AddRun(*g->GetData(), std::move(run));
    TRGraphTestAccess::ViewMin(*g, 1) = 0;
    TRGraphTestAccess::Ppu(*g, 1) = 2;
    TChannel *c = g->GetData()->Run(0)->Slots[0];
    // The interval as two clicks set it.
    TRGraphTestAccess::AreaStart(*g) = 0.5f;
    TRGraphTestAccess::AreaEnd(*g) = 3.5f;
    g->CalcAreaUnderCurve();
    EXPECT_FLOAT_EQ(c->Area, 5.75f);
    EXPECT_FLOAT_EQ(c->AreaWidth, 2.5f);
    EXPECT_FLOAT_EQ(c->AreaHeight, (0.5f * 1.5f * 2 + 1 * 2 * 2 + 1 * 3 * 2) / 2.5f);
    // An interval that misses the curve leaves no area and no division by zero.
    TRGraphTestAccess::AreaStart(*g) = 10;
    TRGraphTestAccess::AreaEnd(*g) = 20;
    g->CalcAreaUnderCurve();
    EXPECT_EQ(c->AreaWidth, 0);
    EXPECT_EQ(c->AreaHeight, 0);
    EXPECT_EQ(c->Area, 0);
    EXPECT_EQ(TTRGraph::PointBetween(QPointF(0, 0), QPointF(2, 4), 0.5f), QPointF(0.5, 1));
}

TEST(TRGraphLabels, ConditionsLineReadsAsTheTunerKnowsIt)
{
    auto g = MakeGraph();
    auto run = MakeRun(5, {1}, [](int, int i) { return float(i); });
    run->Title = "R1";
    run->CondValue1 = 75;
    run->CondValue2 = 29.92;
    run->Humidity = 45;
    run->CondValue3 = 1.02;
    AddRun(*g->GetData(), std::move(run));
    EXPECT_EQ(g->GetConditionsString(0), "R1: 75.00 , 29.92 , Humidity: 45%, NONE: 1.02");
    EXPECT_EQ(g->GetConditionsString(1), "");
    EXPECT_EQ(g->GetConditionsString(-1), "");
}

TEST(TRGraphLabels, LabelTypesShowTheirLabelsAndADraggedLabelChangesGraph)
{
    auto g = MakeGraph(720, 480);
    g->GetData()->YChannels[2] = 2;
    g->SetNumGraphs(2);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->SetLabelType(7);
    EXPECT_EQ(g->LabelType, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(g->DataLabel(i)->isHidden());
    g->SetLabelType(1);
    TMultiLabel *peak = g->DataLabel(0);
    EXPECT_FALSE(peak->isHidden());
    ASSERT_EQ(peak->NumLabels, 1);
    EXPECT_EQ(peak->LineLabels[0].first->text().toStdString().rfind("Baseline Max Power = ", 0), 0u);
    g->SetLabelType(3);
    EXPECT_TRUE(peak->isHidden());
    EXPECT_FALSE(g->DataLabel(4)->isHidden());
    EXPECT_EQ(g->DataLabel(4)->LineLabels[0].first->text(), "Baseline");

    // Label 1 of graph 1 dropped into graph 0's band moves to graph 0.
    TMultiLabel *l = g->DataLabel(1);
    const TRect r0 = g->PlotRect(0);
    l->move(r0.Left + r0.Width() / 2, r0.Top + r0.Height() / 4);
    g->LabelMoved(l, g.get(), 0, 0);
    EXPECT_EQ(l->GraphIndex, 0);
    EXPECT_NEAR(l->XPercent, 50.0, 1.0);
    EXPECT_NEAR(l->YPercent, 25.0, 1.0);
}

// A label dragged within its own graph stays where it was dropped through
// the next drawing pass: its percentages follow the drop. They used to be
// taken at the press, so the pass put the label back where it started.
TEST(TRGraphLabels, ALabelMovedInsideItsGraphStaysWhereItWasDropped)
{
    auto g = MakeGraph(720, 480);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->show();
    g->SetLabelType(1);
    TMultiLabel *l = g->DataLabel(0);
    ASSERT_FALSE(l->isHidden());
    const QPoint start = l->pos(), grab(2, 2), by(60, 40);
    QTest::mouseMove(l, grab - QPoint(1, 1));
    QTest::mouseMove(l, grab);
    QTest::mousePress(l, Qt::LeftButton, {}, grab);
    QTest::mouseMove(l, grab + by);
    ASSERT_EQ(l->pos(), start + by);
    QTest::mouseRelease(l, Qt::LeftButton, {}, grab);
    EXPECT_EQ(l->GraphIndex, 0);
    g->DrawGraph();
    SavePicture(g->grab().toImage(), "legacy_label_dropped");
    EXPECT_NEAR(l->x(), start.x() + by.x(), 1);
    EXPECT_NEAR(l->y(), start.y() + by.y(), 1);
    // A larger graph keeps the label at the same share of its plot.
    const TRect r0 = g->PlotRect(0);
    const double xShare = double(l->x() - r0.Left) / r0.Width(), yShare = double(l->y() - r0.Top) / r0.Height();
    g->resize(900, 600);
    g->DrawGraph();
    const TRect r1 = g->PlotRect(0);
    EXPECT_NEAR(l->x(), r1.Left + xShare * r1.Width(), 2);
    EXPECT_NEAR(l->y(), r1.Top + yShare * r1.Height(), 2);
}

TEST(TMultiLabel, LinesAreLaidOutUnderEachOther)
{
    TMultiLabel l;
    l.SetNumLabels(-3);
    EXPECT_EQ(l.NumLabels, 0);
    l.CheckLabels();
    EXPECT_EQ(l.height(), 2);
    EXPECT_EQ(l.width(), 0);
    l.SetNumLabels(2);
    QImage icon(16, 16, QImage::Format_ARGB32);
    l.SetIconImage(&icon, 0);
    l.LineLabels[0].first->setText("first part");
    l.LineLabels[0].second->setText("second");
    l.CheckLabels();
    const int h0 = l.LineLabels[0].first->height();
    EXPECT_EQ(l.LineLabels[0].first->x(), 20);
    EXPECT_EQ(l.LineLabels[0].second->x(), 20 + l.LineLabels[0].first->width());
    EXPECT_EQ(l.height(), 2 + (h0 + 2) * 2 + 1);
    l.SetRect(Rect(100, 100, 300, 200));
    EXPECT_EQ(l.pos(), QPoint(110, 105));
}

// A label dropped into, or dragged within, an area of no width or height
// keeps the percentage it cannot compute instead of dividing by zero.
TEST(TMultiLabel, AnAreaOfNoSizeKeepsThePercentages)
{
    QWidget parent;
    parent.resize(400, 300);
    TMultiLabel l(&parent);
    l.Style = pbsDrag;
    l.SetRect(Rect(10, 20, 10, 220)); // no width
    l.move(60, 120);
    l.WMLButtonDown(2, 2, ssLeft);
    l.WMLButtonUp(2, 2, 0);
    EXPECT_DOUBLE_EQ(l.XPercent, 5.0);
    EXPECT_DOUBLE_EQ(l.YPercent, 50.0);

    auto g = MakeGraph(720, 480);
    g->GetData()->YChannels[2] = 2;
    g->SetNumGraphs(2);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->SetLabelType(1);
    TMultiLabel *label = g->DataLabel(1);
    ASSERT_EQ(label->GraphIndex, 1);
    const double xp = label->XPercent, yp = label->YPercent;
    TRGraphTestAccess::PlotRect(*g, 0) = Rect(50, 40, 50, 40); // graph 0 squeezed to nothing
    label->move(50, 30);
    g->LabelMoved(label, g.get(), 0, 0);
    EXPECT_EQ(label->GraphIndex, 0);
    EXPECT_DOUBLE_EQ(label->XPercent, xp);
    EXPECT_DOUBLE_EQ(label->YPercent, yp);
}

// Seven groups: a 400-pixel dialog, four groups in the first column and three
// in the second; six: 210 pixels, one column.
TEST(TGearSelector, SevenGroupsTakeTwoColumns)
{
    std::vector<std::unique_ptr<TRunData>> runs;
    TGearSelector d;
    for (int i = 0; i < 7; ++i) {
        runs.push_back(GearRun("R" + std::to_string(i + 1), 1, 2));
        d.RunList.push_back(runs.back().get());
    }
    d.RunCount = 7;
    d.FormShow();
    EXPECT_EQ(d.width(), 400);
    EXPECT_EQ(d.RowsPerColumn, 4);
    for (int i = 0; i < 7; ++i) {
        TRadioGroup *g = d.RadioGroups[i][0];
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->x(), i < 4 ? 10 : 200) << i;
        EXPECT_EQ(g->y(), 10 + (i % 4) * (64 + 8)) << i;
        EXPECT_EQ(g->height(), 64);
    }
    EXPECT_EQ(d.height(), 10 + 4 * 72 + 60);
    EXPECT_EQ(d.OKBtn->x(), 400 / 2 - 75 / 2);
    EXPECT_EQ(d.RadioGroups[0][0]->Caption(), "R1: 4th");
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir)
        d.grab().save(QString::fromLocal8Bit(dir) + "/gear_dialog_seven.png");

    TGearSelector six;
    for (int i = 0; i < 6; ++i)
        six.RunList.push_back(runs[i].get());
    six.RunCount = 6;
    six.FormShow();
    EXPECT_EQ(six.width(), 210);
    EXPECT_EQ(six.RadioGroups[5][0]->x(), 10);
}

TEST(TGearSelector, CaptionsAndItemsCarryDrumsAndRatios)
{
    auto two = GearRun("Pull", 2, 2);
    two->XChannels[0]->Segments->CorrFactor = {3.5f, 1.0f};
    TGearSelector d;
    d.RunList = {two.get()};
    d.RunCount = 1;
    d.FormShow();
    EXPECT_EQ(d.RadioGroups[0][0]->Caption(), "Pull - Drum 1: 4th");
    EXPECT_EQ(d.RadioGroups[0][1]->Caption(), "Pull - Drum 2: 4th");
    EXPECT_EQ(d.RadioGroups[0][0]->Item(0), "Gear 1: Gear Ratio = 3.50");
    EXPECT_EQ(d.RadioGroups[0][0]->Item(1), "Gear 2: Gear Ratio = N/A");

    // Four or six texts: the dialog keeps its English defaults.
    TGearCheck check;
    check.RunList = {two.get()};
    check.RunCount = 1;
    check.Strings = {"a", "b", "c", "d"};
    check.ShowModal = [](TGearSelector &s) {
        s.FormShow();
        EXPECT_EQ(s.GearText, "Gear");
        s.RadioGroups[0][0]->SetItemIndex(1);
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(check.Execute());
    ASSERT_EQ(check.Gears.size(), 1u);
    EXPECT_EQ(check.Gears[0][0], 1);
    check.ShowModal = [](TGearSelector &) { return int(QDialog::Rejected); };
    check.Gears = {{7}};
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ(check.Gears[0][0], 7);
}

// The channels of one drum share its segment table, so the gear chosen for
// the drum is the gear of every curve drawn against it, and each drum keeps
// its own. Each channel used to hold a table of its own: the gear went only
// to the X channels, and the curves stayed in the first gear.
TEST(TRGraphGears, AChosenGearIsTheGearOfEveryCurveOfItsDrum)
{
    auto g = MakeGraph();
    // Gear 1: samples 0..9 at 10..19; gear 2: samples 10..19 at 100..109.
    auto run = MakeRun(20, {1, 2}, [](int, int i) { return i < 10 ? 10.0f + i : 90.0f + i; });
    TRunData &r = *run;
    auto gears = [](trgraph::TSegmentTable &t) {
        t.SegmentCount = 2;
        t.FirstPoint = {0, 10};
        t.LastPoint = {9, 19};
        t.CorrFactor = {1.0f, 1.25f};
    };
    gears(*r.XChannels[0]->Segments);
    // A second drum with an X channel and a curve of its own on axis 3.
    trgraph::TSegmentTable *drum2 = AddDrum(r, 20);
    gears(*drum2);
    auto x2 = MakeChannel(20, [](int i) { return float(i); }, drum2, 1.0f, 0);
    auto y2 = MakeChannel(20, [](int i) { return i < 10 ? 10.0f + i : 90.0f + i; }, drum2, 1.0f, 3);
    r.XChannels.push_back(x2.get());
    r.Slots[2] = y2.get();
    r.Channels.push_back(std::move(x2));
    r.Channels.push_back(std::move(y2));
    r.NumChan = static_cast<int>(r.Channels.size());
    AddRun(*g->GetData(), std::move(run));
    const TRunData *shown = g->GetData()->Run(0);
    EXPECT_FLOAT_EQ(shown->Slots[0]->MaxY, 19);
    g->DrawGraph();
    EXPECT_LT(g->ViewMax(1), 50);

    g->GearDialogRunner = [](TGearCheck &c) {
        c.Gears = {{1, 0}}; // the first drum in gear 2, the second in gear 1
        return true;
    };
    g->GetRpmGears();
    for (int s : {0, 1}) {
        EXPECT_EQ(shown->Slots[s]->Segments->CurrentSegment, 1) << "slot " << s;
        EXPECT_FLOAT_EQ(shown->Slots[s]->MinY, 100) << "slot " << s;
        EXPECT_FLOAT_EQ(shown->Slots[s]->MaxY, 109) << "slot " << s;
    }
    EXPECT_EQ(shown->Slots[2]->Segments->CurrentSegment, 0);
    EXPECT_FLOAT_EQ(shown->Slots[2]->MaxY, 19);
    // The next pass draws the curves of the first drum in their second gear.
    g->DrawGraph();
    EXPECT_GE(g->ViewMin(1), 50);
    EXPECT_GE(g->ViewMax(1), 109);
    // Closing the run frees its tables with the channels that point at them.
    EXPECT_TRUE(g->GetData()->RemoveRun(0));
    g->DrawGraph();
}

// A drum with nothing chosen keeps the segment it shows; a chosen one takes it.
TEST(TRGraphGears, NothingChosenKeepsTheSegment)
{
    auto g = MakeGraph();
    auto run = MakeRun(10, {1}, [](int, int i) { return float(i); });
    auto &seg = *run->Slots[0]->Segments;
    seg.SegmentCount = 2;
    seg.FirstPoint = {0, 5};
    seg.LastPoint = {4, 9};
    seg.CorrFactor = {1, 1};
    auto &xs = *run->XChannels[0]->Segments;
    xs = seg;
    xs.CurrentSegment = 1;
    AddRun(*g->GetData(), std::move(run));
    int shown = 0;
    g->GearDialogRunner = [&](TGearCheck &c) {
        ++shown;
        EXPECT_EQ(c.Strings[0], "Select Gear Ratios");
        c.Gears = {{-1}};
        return true;
    };
    g->GetRpmGears();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g->GetData()->Run(0)->XChannels[0]->Segments->CurrentSegment, 1);
    g->GearDialogRunner = [](TGearCheck &c) {
        c.Gears = {{0}};
        return true;
    };
    g->GetRpmGears();
    EXPECT_EQ(g->GetData()->Run(0)->XChannels[0]->Segments->CurrentSegment, 0);
}

// Both boxes store their top as a fraction of the graph's width. Reopened in
// a graph shorter than the one they were stored from, or from a value out of
// shape, they used to open below the graph, out of reach.
TEST(TRGraphBoxes, ABoxReopensInsideTheGraph)
{
    struct Case {
        const char *box;
        double left, top;
        int w, h;
    };
    const Case cases[] = {
        {"QMBox", 0.1, 0.5, 800, 300},   // top 400 in a graph 300 high
        {"QMBox", 0.9, 1e308, 800, 600}, // clamped to 1: top 800
        {"MagBox", 0.1, 0.5, 800, 300},
        {"MagBox", 1e308, 0.7, 600, 400},
    };
    for (const Case &c : cases) {
        const std::string key = Key((std::string("Reopen") + c.box).c_str());
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(key, true));
            reg.WriteFloat(std::string(c.box) + "Left", c.left);
            reg.WriteFloat(std::string(c.box) + "Top", c.top);
            reg.CloseKey();
        }
        auto g = std::make_unique<TTRGraph>();
        g->FRegistryKey = key;
        g->resize(c.w, c.h);
        g->Loaded();
        AddChannelList(*g->GetData());
        AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
        const bool quickMove = std::string(c.box) == "QMBox";
        g->QuickMove = quickMove;
        g->Magnifyer = !quickMove;
        g->SetAutoScaling(false);
        g->DisplayCursor = true;
        g->SetCursorX(50);
        g->DrawGraph();
        QWidget *box = quickMove ? static_cast<QWidget *>(g->QuickMoveBox()) : g->MagBox();
        ASSERT_FALSE(box->isHidden()) << c.box;
        SavePicture(g->grab().toImage(), (std::string("legacy_reopened_") + c.box).c_str());
        const QRect inside(0, 0, c.w, c.h);
        EXPECT_TRUE(inside.contains(box->geometry())) << c.box << " at " << box->x() << "," << box->y() << " in "
                                                      << c.w << "x" << c.h;
    }
}

TEST(TQMBox, SizeFollowsTheGraphAndThePositionIsAFractionOfItsWidth)
{
    const std::string key = Key("QM");
    {
        auto g = std::make_unique<TTRGraph>();
        g->FRegistryKey = key;
        g->resize(800, 600);
        g->Loaded();
        AddChannelList(*g->GetData());
        AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
        g->QuickMove = true;
        g->SetAutoScaling(false);
        g->DrawGraph();
        TQMBox *box = g->QuickMoveBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(box->width(), 160);
        EXPECT_EQ(box->height(), static_cast<int>(160 * 2.0 / 3.0 + box->TitleHeight));
        g->GetData()->YChannels[2] = 2;
        g->SetNumGraphs(3);
        g->DrawGraph();
        EXPECT_EQ(box->height(), static_cast<int>(320 + box->TitleHeight));
        // Without a section under the pointer the graph stays where it is.
        box->HoverSection = -1;
        const float lo = g->RangeMin(0);
        box->MoveGraphTo(10, 10);
        EXPECT_EQ(g->RangeMin(0), lo);
        box->move(100, 160);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    EXPECT_DOUBLE_EQ(reg.ReadFloat("QMBoxLeft"), 100.0 / 800);
    EXPECT_DOUBLE_EQ(reg.ReadFloat("QMBoxTop"), 160.0 / 800);
    reg.CloseKey();
    auto g = std::make_unique<TTRGraph>();
    g->FRegistryKey = key;
    g->resize(500, 600);
    g->Loaded();
    EXPECT_EQ(g->QuickMoveBox()->pos(), QPoint(62, 100));
}

TEST(TMagBox, ShowsTheCursorsNeighbourhoodAndKeepsItsPlace)
{
    const std::string key = Key("Mag");
    {
        auto g = std::make_unique<TTRGraph>();
        g->FRegistryKey = key;
        g->resize(600, 400);
        g->Loaded();
        AddChannelList(*g->GetData());
        AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
        g->Magnifyer = true;
        TMagBox *m = g->MagBox();
        TRGraphTestAccess::Ppu(*g, 0) = 2;
        TRGraphTestAccess::Ppu(*g, 1) = 1;
        g->SetCursorX(50);
        m->Draw();
        EXPECT_EQ(m->width(), 120);
        EXPECT_EQ(m->height(), static_cast<int>(80 + m->TitleHeight));
        EXPECT_DOUBLE_EQ(m->ViewMaxX - m->ViewMinX, 15);
        EXPECT_DOUBLE_EQ((m->ViewMaxX + m->ViewMinX) / 2, 50);
        // The view centres on the curve at the cursor: 20 + 1.6 x - 0.008 x^2 at 50.
        EXPECT_NEAR(m->FocusY, 20 + 1.6 * 50 - 0.008 * 2500, 0.2);
        // A channel number beyond the six slots is kept in range; a run
        // beyond the runs becomes the first.
        m->ChannelChanged(nullptr, 9);
        EXPECT_EQ(m->ChannelNumber, 5);
        m->ChannelNumber = 14;
        EXPECT_EQ(m->GetChanNum(), -1);
        m->CurrentRun = 7;
        m->Draw();
        EXPECT_EQ(m->CurrentRun, 0);
        m->ChannelNumber = 0;
        m->followData = false;
        m->move(150, 90);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    EXPECT_DOUBLE_EQ(reg.ReadFloat("MagBoxLeft"), 150.0 / 600);
    EXPECT_DOUBLE_EQ(reg.ReadFloat("MagBoxTop"), 90.0 / 600);
    EXPECT_FALSE(reg.ReadBool("FollowData"));
    reg.CloseKey();
    auto g = std::make_unique<TTRGraph>();
    g->FRegistryKey = key;
    g->resize(600, 400);
    g->Loaded();
    EXPECT_EQ(g->MagBox()->pos(), QPoint(150, 90));
    EXPECT_FALSE(g->MagBox()->followData);
}

// The fill of an area lies between the interval's ends and under the curve,
// down to the axis's zero line, in the plot bitmap's pixels.
TEST(TRGraphAreas, FillLiesUnderTheCurveBetweenTheEnds)
{
    auto g = MakeGraph();
    AddRun(*g->GetData(), MakeRun(11, {1}, [](int, int) { return 5.0f; }, 10.0f));
    TRGraphTestAccess::ViewMin(*g, 0) = 0;
    TRGraphTestAccess::ViewMin(*g, 1) = 0;
    TRGraphTestAccess::Ppu(*g, 0) = 2; // 200 pixels for 0..100
    TRGraphTestAccess::Ppu(*g, 1) = 10; // 100 pixels for 0..10
    TRGraphTestAccess::WorkRect(*g) = Rect(0, 0, 200, 100);
    TRGraphTestAccess::AreaStart(*g) = 25;
    TRGraphTestAccess::AreaEnd(*g) = 65;
    QImage plot(200, 100, QImage::Format_ARGB32);
    plot.fill(Qt::white);
    TCanvas c(&plot);
    g->DrawAreas(0, c);
    const TColor fill = g->GetLineColor(g->GetData()->GetPen(0, 0)->Color, 0);
    EXPECT_TRUE(IsNear(plot.pixel(90, 75), fill));  // x 45, y 2.5: inside
    EXPECT_FALSE(IsNear(plot.pixel(20, 75), fill)); // x 10: before the start
    EXPECT_FALSE(IsNear(plot.pixel(150, 75), fill)); // x 75: after the end
    EXPECT_FALSE(IsNear(plot.pixel(90, 25), fill)); // y 7.5: above the curve
}

// A band of 14 pixels or less in the box only redraws it; a larger one zooms
// the graph to the band's values.
TEST(TQMBox, BandZoomsTheGraphOnlyBeyondFourteenPixels)
{
    auto g = MakeGraph(800, 600);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->QuickMove = true;
    g->SetAutoScaling(false);
    g->DrawGraph();
    TQMBox *box = g->QuickMoveBox();
    box->PressSection = 0;
    const float lo = g->RangeMin(0), hi = g->RangeMax(0);
    box->BoxZoom(20, 20, 30, 24);
    EXPECT_EQ(g->RangeMin(0), lo);
    EXPECT_EQ(g->RangeMax(0), hi);
    box->HoverSection = 0;
    const double x1 = box->Position(0, 20), x2 = box->Position(0, 60);
    box->BoxZoom(60, 70, 20, 20);
    EXPECT_NEAR(g->RangeMin(0), x1, 1e-3);
    EXPECT_NEAR(g->RangeMax(0), x2, 1e-3);
    EXPECT_FALSE(g->GetSnapToScale());
}

// Pressed and dragged with the mouse inside the box: a band of 10 x 4 pixels
// only redraws the box, 10 x 5 zooms the graph to the band's values; in zmPan
// a press and drag move the middle of the graph's X range to the pointer.
TEST(TQMBox, MouseDragsZoomBeyondFourteenPixelsAndPanToThePointer)
{
    auto g = MakeGraph(800, 600);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->QuickMove = true;
    g->SetAutoScaling(false);
    g->show();
    g->DrawGraph();
    TQMBox *box = g->QuickMoveBox();
    ASSERT_FALSE(box->isHidden());
    const QPoint start(40, box->TitleHeight + 30);
    auto drag = [&](std::initializer_list<QPoint> path) {
        QTest::mouseMove(box, start - QPoint(1, 1));
        QTest::mouseMove(box, start);
        QTest::mousePress(box, Qt::LeftButton, {}, start);
        QPoint last = start;
        for (QPoint p : path)
            QTest::mouseMove(box, last = p);
        QTest::mouseRelease(box, Qt::LeftButton, {}, last);
    };
    const float lo = g->RangeMin(0), hi = g->RangeMax(0);
    drag({start + QPoint(11, 4), start + QPoint(10, 4)});
    EXPECT_EQ(g->RangeMin(0), lo);
    EXPECT_EQ(g->RangeMax(0), hi);
    EXPECT_EQ(box->BandEndX, -1);
    EXPECT_FALSE(g->GetAutoScaling());

    const double x1 = box->Position(0, start.x()), x2 = box->Position(0, start.x() + 10);
    drag({start + QPoint(11, 5), start + QPoint(10, 5)});
    EXPECT_EQ(box->PressSection, 0);
    EXPECT_NEAR(g->RangeMin(0), x1, 1e-3);
    EXPECT_NEAR(g->RangeMax(0), x2, 1e-3);
    EXPECT_FALSE(g->GetSnapToScale());
    EXPECT_EQ(box->BandEndX, -1);

    g->ZoomMode = zmPan;
    const QPoint to = start + QPoint(30, 0);
    drag({start + QPoint(15, 0), to});
    const double want = box->Position(0, to.x());
    EXPECT_NEAR((g->RangeMin(0) + g->RangeMax(0)) / 2, want, 1e-3);
    EXPECT_NEAR(g->RangeMax(0) - g->RangeMin(0), x2 - x1, 1e-3);
}

// Releasing on the magnifier's close button hides it; a press there alone does nothing.
TEST(TMagBox, CloseButtonHidesOnRelease)
{
    auto g = MakeGraph(600, 400);
    AddRun(*g->GetData(), DemoRun(100, 1.0f, "Baseline"));
    g->Magnifyer = true;
    g->DisplayCursor = true;
    g->SetCursorX(50);
    g->DrawGraph();
    TMagBox *m = g->MagBox();
    ASSERT_FALSE(m->isHidden());
    const QPoint close(m->width() - 4, m->TitleHeight / 2);
    m->WMLButtonDown(close.x(), close.y(), ssLeft);
    EXPECT_TRUE(g->Magnifyer);
    EXPECT_FALSE(m->isHidden());
    m->WMLButtonUp(close.x(), close.y(), 0);
    EXPECT_FALSE(g->Magnifyer);
    EXPECT_TRUE(m->isHidden());
}
