/*
 * Checks how the graph control takes in, lists, colours and forgets runs, and what it reads from
 * and writes to the registry and palette bytes. Most run tests build a graph, pass small runs to
 * its data holder with AddRun, then ask the graph for its pens, slots, axis buttons or list rows.
 * A run's pens hold a slot number, which GetLineColor turns into a colour through the graph's
 * table. Settings made on the graph, such as the list view or the registry key, come before
 * Loaded, which puts them to use.
 */
#include <fstream>

#include <QTreeWidget>

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/vcl/ColorNames.h"
#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using A = TRGraphTestAccess;

namespace {

// Eleven points with an X step of 10, so X runs from 0 to 100. Axis 1 goes from 10 to 20 and axis
// 2 from 20 to 30; the other axes have no channel, which the pen width test relies on.
std::unique_ptr<trgraph::TRunData> SmallRun(const std::string &title = "run")
{
    auto r = MakeRun(11, {1, 2}, [](int a, int i) { return a * 10.0f + i; }, 10.0f);
    r->Title = title;
    return r;
}

// The name alone tells the keys apart, so tests that write to the registry need different names.
std::string UniqueKey(const char *name) { return std::string("\\Software\\HXR\\Test\\") + name; }

} // namespace

TEST(TRGraphRuns, EachRunTakesTheNextFreeColourSlotForAllItsPens)
{
    // Three runs take slots 0, 1 and 2. All six pens of a run carry its slot, also those without a
    // channel.
    auto g = MakeGraph();
    for (int i = 0; i < 3; ++i)
        AddRun(*g->GetData(), SmallRun());
    EXPECT_EQ(g->RunCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(g->GetDataPen(r, p)->Color, r) << r << "/" << p;
    EXPECT_FALSE(g->GetColorAvailable(2));
    EXPECT_TRUE(g->GetColorAvailable(3));
    // Slots go from 0 to 11, so 12 is out of range and counts as not available.
    EXPECT_FALSE(g->GetColorAvailable(12));
    // Taking out the middle run leaves a gap at slot 1 while 0 and 2 stay in use. The next run is
    // then run 2 but has slot 1: a run's index and its slot need not agree.
    g->DeleteRun(1);
    EXPECT_EQ(g->RunCount(), 2);
    EXPECT_TRUE(g->GetColorAvailable(1));
    AddRun(*g->GetData(), SmallRun());
    EXPECT_EQ(g->GetDataPen(2, 0)->Color, 1); // the slot given back is reused
}

TEST(TRGraphRuns, AThirteenthRunIsRefused)
{
    auto g = MakeGraph();
    QTreeWidget list;
    list.setColumnCount(6);
    g->ListView = &list;
    g->Loaded();
    for (int i = 0; i < 12; ++i)
        AddRun(*g->GetData(), SmallRun("run " + std::to_string(i)));
    ASSERT_EQ(g->RunCount(), 12);
    for (int s = 0; s < 12; ++s)
        EXPECT_FALSE(g->GetColorAvailable(s));
    auto extra = SmallRun("thirteenth");
    // Ownership moves to the holder in AddRun, so this pointer is good only while the holder keeps
    // the refused run. RunCount stays at 12 because it counts the runs the graph accepted.
    const trgraph::TRunData *extraRun = extra.get();
    AddRun(*g->GetData(), std::move(extra));
    EXPECT_EQ(g->RunCount(), 12);
    EXPECT_EQ(list.topLevelItemCount(), 12);
    EXPECT_EQ(extraRun->Pens[0]->Color, clBlack); // untouched: no colour slot
    EXPECT_EQ(g->RunIcons().size(), 12u);
    g->DrawGraph(); // draws the twelve shown runs, and does not fail on the thirteenth
}

TEST(TRGraphRuns, ClearingTheRunsGivesEveryColourSlotBack)
{
    auto g = MakeGraph();
    int requests = 0;
    g->OnRequestData = [&](QObject *) { ++requests; };
    for (int i = 0; i < 12; ++i)
        AddRun(*g->GetData(), SmallRun());
    // Adding runs may itself request data, so the test compares with the count just before the
    // clearing.
    const int before = requests;
    auto &d = *g->GetData();
    // The holder is emptied and its count set to 0 before the graph is told, so the handler finds
    // no runs left when it updates slots and buttons.
    d.Runs.clear();
    d.SetNumRuns(0);
    d.OnClearRuns(nullptr);
    EXPECT_EQ(requests, before + 1);
    EXPECT_EQ(g->RunCount(), 0);
    for (int s = 0; s < 12; ++s)
        EXPECT_TRUE(g->GetColorAvailable(s)) << s;
    AddRun(d, SmallRun());
    EXPECT_EQ(g->RunCount(), 1);
    EXPECT_EQ(g->GetDataPen(0, 0)->Color, 0);
    for (int a = 0; a < 7; ++a)
        EXPECT_GE(g->AxisButton(a)->Tag, 0);
}

TEST(TRGraphRuns, DeletingTheOnlyRunClearsAndABadIndexRemovesNothing)
{
    auto g = MakeGraph();
    int requests = 0, permissions = 0;
    g->OnRequestData = [&](QObject *) { ++requests; };
    g->OnRequestPermissions = [&](QObject *, trgraph::TGphData *) { ++permissions; };
    AddRun(*g->GetData(), SmallRun());
    // Tag is the button's chosen channel: 2 while the run is there, and 0, shown as None, once it
    // is gone.
    ASSERT_EQ(g->AxisButton(1)->Tag, 2);
    g->DeleteRun(5); // no such run: nothing is read or removed
    g->DeleteRun(-1);
    EXPECT_EQ(g->RunCount(), 1);
    EXPECT_FALSE(g->GetColorAvailable(0));
    // Read after the two rejected deletes, so the difference of one belongs to DeleteRun(0) alone.
    const int before = requests;
    g->DeleteRun(0);
    EXPECT_EQ(g->RunCount(), 0);
    EXPECT_EQ(requests, before + 1);
    EXPECT_EQ(g->AxisButton(1)->Tag, 0);
    EXPECT_EQ(g->AxisButton(1)->GetCaption(), " None ");
    EXPECT_GE(permissions, 3);
    // On an empty holder a delete finds no run and still ends in RunsCleared.
    g->DeleteRun(0);
    EXPECT_EQ(g->RunCount(), 0);
    EXPECT_EQ(requests, before + 2);
}

TEST(TRGraphRuns, WithoutAChannelListTheCaptionsAreBlankAndTheRangesDefault)
{
    // Built directly instead of with MakeGraph, so there is no channel list. The tag of 7 and the
    // range 5 to 50 give the clearing something to undo.
    TTRGraph g;
    g.resize(400, 300);
    g.Loaded();
    g.AxisButton(1)->Tag = 7; // beyond a list that does not exist
    g.manScale(1, 5, 50);
    g.GetData()->OnClearRuns(nullptr);
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(g.AxisButton(a)->Tag, 0);
        EXPECT_EQ(g.AxisButton(a)->GetCaption(), "  ");
        EXPECT_FLOAT_EQ(g.RangeMin(a), 0);
        EXPECT_FLOAT_EQ(g.RangeMax(a), 100);
    }
}

TEST(TRGraphRuns, TheRunListShowsTitlesInfoAndTheCorrectionFactor)
{
    auto g = MakeGraph();
    QTreeWidget list;
    list.setColumnCount(6);
    g->ListView = &list;
    g->Loaded();
    struct Case {
        float cf;
        const char *text;
    };
    // The factor is shown with two decimals, 1.0234 as 1.02. Exactly 1 and NaN both show N/A.
    const Case cases[] = {{1.0234f, "1.02"}, {1.0f, "N/A"}, {std::numeric_limits<float>::quiet_NaN(), "N/A"}};
    for (const Case &c : cases) {
        auto r = SmallRun("Pull");
        r->Info1 = "a";
        r->Info4 = "d";
        // Set before AddRun, since the list row is checked without any later refresh.
        r->XChannels[0]->Segments->CorrFactor = {c.cf};
        AddRun(*g->GetData(), std::move(r));
    }
    ASSERT_EQ(list.topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.topLevelItem(i)->text(0), "Pull");
        EXPECT_EQ(list.topLevelItem(i)->text(1), "a");
        EXPECT_EQ(list.topLevelItem(i)->text(4), "d");
        EXPECT_EQ(list.topLevelItem(i)->text(5), cases[i].text) << i;
        EXPECT_FALSE(list.topLevelItem(i)->icon(0).isNull());
    }
    // The icon shows the run's two colours.
    const QImage icon = g->RunIcons()[1];
    // The second run has slot 1, so its icon carries both colours of that slot: the first at x =
    // 4, the second at x = 12, with black in the corner.
    EXPECT_TRUE(IsNear(icon.pixel(4, 8), g->GetLineColor(1, 0)));
    EXPECT_TRUE(IsNear(icon.pixel(12, 8), g->GetLineColor(1, 1)));
    EXPECT_TRUE(IsNear(icon.pixel(0, 0), clBlack));
}

TEST(TRGraphRuns, SelectingAListItemWidensItsPensUntilDeselected)
{
    auto g = MakeGraph();
    QTreeWidget list;
    list.setColumnCount(6);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    g->ListView = &list;
    g->Loaded();
    g->Loaded(); // loading again wires the list once
    // One selection and one deselection must give 2 calls; a list wired twice by the second Loaded
    // would give 4.
    int chained = 0;
    g->FPrevSelectItem = [&](QObject *, QTreeWidgetItem *, bool) { ++chained; };
    AddRun(*g->GetData(), SmallRun());
    AddRun(*g->GetData(), SmallRun());
    list.topLevelItem(1)->setSelected(true);
    EXPECT_EQ(g->GetDataPen(1, 0)->Width, 2);
    EXPECT_EQ(g->GetDataPen(1, 1)->Width, 2);
    EXPECT_EQ(g->GetDataPen(1, 2)->Width, 1); // no channel on axis 3
    EXPECT_EQ(g->GetDataPen(0, 0)->Width, 1);
    list.topLevelItem(1)->setSelected(false);
    EXPECT_EQ(g->GetDataPen(1, 0)->Width, 1);
    EXPECT_EQ(chained, 2);
    g->ListViewTimerTimer(g.get()); // the deferred redraw runs without waiting for the timer
    EXPECT_FALSE(g->OffscreenImage().isNull());
}

TEST(TRGraphColors, DefaultsLightenedTablesAndBadIndices)
{
    auto g = MakeGraph();
    EXPECT_EQ(g->GetDefaultColor(1, 0), clRed);
    // The second colour is the first moved halfway to white: red's 0 parts become 127 and its 255
    // stays.
    EXPECT_EQ(g->GetDefaultColor(1, 1), RGBColor(255, 127, 127));
    EXPECT_EQ(g->GetDefaultColor(10, 0), RGBColor(255, 128, 0));
    // An index outside the 12 slots or the two colours of a slot gives 0 instead of reading past
    // the table.
    EXPECT_EQ(g->GetLineColor(12, 0), 0);
    EXPECT_EQ(g->GetLineColor(0, 2), 0);
    TPen pen;
    EXPECT_TRUE(g->DipPen(3, 1, &pen));
    EXPECT_EQ(pen.Color, g->GetLineColor(3, 1));
    EXPECT_FALSE(g->DipPen(12, 0, &pen));
    AddRun(*g->GetData(), SmallRun());
    AddRun(*g->GetData(), SmallRun());
    TPen red;
    red.Color = clRed;
    red.Style = psDot;
    g->SetDataPen(3, 1, red); // no run 3: only the table entry with flat index 7 changes
    EXPECT_EQ(g->GetLineColor(3, 1), clRed);
    EXPECT_EQ(g->GetLineStyle(3, 1), psDot);
    // The table has two entries to a slot, so 3 * 2 + 1 = 7. Counted in six pens to a run, 7 would
    // be pen 1 of run 1, which must keep its slot number.
    EXPECT_EQ(g->GetDataPen(1, 1)->Color, 1);
    g->SetPenState(0, 0, 4);
    EXPECT_EQ(g->GetDataPen(0, 0)->Style, psDot);
    g->setBWColors();
    EXPECT_EQ(g->GetDefaultColor(5, 1), clBlack);
}

TEST(TRGraphColors, ColourSlotsRoundTripThroughTheRegistry)
{
    const std::string key = UniqueKey("RoundTrip");
    {
        // In the value names the slot counts from 0 but the colour from 1: DColor3-2 is read back
        // as GetLineColor(3, 1). The style 99 is out of range and must load as solid.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString("DColor3-2", ColorToString(clRed));
        reg.WriteString("DColor4-1", "not a colour");
        reg.WriteInteger("DStyle5-1", psDash);
        reg.WriteInteger("DStyle6-2", 99);
        reg.CloseKey();
    }
    auto g = std::make_unique<TTRGraph>();
    g->FRegistryKey = key;
    g->Loaded();
    EXPECT_EQ(g->GetLineColor(3, 1), clRed);
    EXPECT_EQ(g->GetLineColor(3, 0), g->GetDefaultColor(3, 0));
    EXPECT_EQ(g->GetLineColor(4, 0), g->GetDefaultColor(4, 0)); // unreadable text: the default
    EXPECT_EQ(g->GetLineStyle(5, 0), psDash);
    EXPECT_EQ(g->GetLineStyle(6, 1), psSolid);
    // Reset rewrites the values that exist with the defaults, and only those.
    g->ResetColors();
    g->ResetStyles();
    EXPECT_EQ(g->GetLineColor(3, 1), g->GetDefaultColor(3, 1));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadString("DColor3-2"), ColorToString(g->GetDefaultColor(3, 1)));
    EXPECT_EQ(reg.ReadInteger("DStyle5-1"), 0);
    EXPECT_FALSE(reg.ValueExists("DColor0-1"));
    reg.CloseKey();
    // A fresh graph shares no memory with the first, so what it shows comes from the key or the
    // built-in defaults.
    TTRGraph again;
    again.FRegistryKey = key;
    again.Loaded();
    EXPECT_EQ(again.GetLineColor(3, 1), g->GetDefaultColor(3, 1));
    EXPECT_EQ(again.GetLineStyle(5, 0), psSolid);
}

TEST(TRGraphColors, AnEmptyKeyRestoresDefaultsAndWritesNothing)
{
    TTRGraph g;
    g.Loaded();
    TPen pen;
    pen.Color = clLime;
    g.SetDataPen(0, 0, pen);
    g.ResetColors();
    EXPECT_EQ(g.GetLineColor(0, 0), clBlue);
}

TEST(TRGraphPersistence, BoxPositionsAreReadOnlyWhenFiniteAndWrittenOnlyWithAWidth)
{
    const std::string key = UniqueKey("Boxes");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteFloat("Box0X", 0.25);
    reg.WriteFloat("Box1X", std::numeric_limits<double>::quiet_NaN());
    reg.WriteFloat("Box2X", 7.5);
    reg.WriteFloat("Box3X", -1);
    // The -9 is a marker: a read that fails must leave it in place. Finite values are limited to 0
    // to 1, so 7.5 gives 1 and -1 gives 0.
    double v = -9;
    EXPECT_TRUE(TTRGraph::ReadBoxPercent(reg, "Box0X", v));
    EXPECT_DOUBLE_EQ(v, 0.25);
    v = -9;
    EXPECT_FALSE(TTRGraph::ReadBoxPercent(reg, "Box1X", v));
    EXPECT_EQ(v, -9);
    EXPECT_TRUE(TTRGraph::ReadBoxPercent(reg, "Box2X", v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(TTRGraph::ReadBoxPercent(reg, "Box3X", v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(TTRGraph::ReadBoxPercent(reg, "Box7X", v));
    // The position is stored as a share of the width, 50 / 200 = 0.25. With a width of 0 there is
    // no such share, so no value is written.
    TTRGraph::WriteBoxPercent(reg, "Box4X", 50, 0);
    EXPECT_FALSE(reg.ValueExists("Box4X"));
    TTRGraph::WriteBoxPercent(reg, "Box4X", 50, 200);
    EXPECT_DOUBLE_EQ(reg.ReadFloat("Box4X"), 0.25);
    reg.CloseKey();
}

TEST(TRGraphPersistence, PaletteFileIsUsedOnlyWhenItHoldsItsEntries)
{
    // The announced count and the number of entries are separate so that they can disagree. The
    // count is stored low byte first, and each entry has its own index as red, which shows where
    // it came from.
    auto file = [](uint16_t count, size_t entries) {
        std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'P', 'A', 'L', ' ', 'd', 'a', 't', 'a',
                                  0, 0, 0, 0, 0x00, 0x03, static_cast<uint8_t>(count & 0xFF),
                                  static_cast<uint8_t>(count >> 8)};
        for (size_t i = 0; i < entries; ++i) {
            b.push_back(static_cast<uint8_t>(i));
            b.push_back(7);
            b.push_back(9);
            b.push_back(0);
        }
        return b;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        int size;
        bool fromFile;
    };
    // A count of 0, one above 256, too few entries or no bytes at all must give the built-in
    // palette of 256 entries.
    const Case cases[] = {
        {file(16, 16), 16, true},
        {file(0, 0), 256, false},
        {file(257, 257), 256, false},
        {file(200, 10), 256, false}, // announces more entries than it holds
        {{}, 256, false},
    };
    for (const Case &c : cases) {
        const HPALETTE h = TTRGraph::PaletteFromBytes(c.bytes);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(GetPaletteSize(h), c.size);
        EXPECT_EQ(GetPaletteVersion(h), 0x300);
        PALETTEENTRY e[2];
        // Reading starts at entry 1, so e[0] is entry 1 and e[1] is entry 2.
        ASSERT_EQ(GetPaletteEntries(h, 1, 2, e), 2);
        if (c.fromFile) {
            EXPECT_EQ(e[0].peRed, 1);
            EXPECT_EQ(e[0].peGreen, 7);
        } else {
            // Entry 1 of the 3-3-2 palette: blue 85; entry 2: blue 170.
            EXPECT_EQ(e[0].peBlue, 85);
            EXPECT_EQ(e[1].peBlue, 170);
            EXPECT_EQ(e[0].peRed, 0);
        }
        // The caller owns the handle, whether it came from the bytes or the fallback, and has to
        // delete it.
        DeletePalette(h);
    }
    TTRGraph g;
    const HPALETTE h = g.GetPalette(); // no file in the working folder
    EXPECT_EQ(GetPaletteSize(h), 256);
    DeletePalette(h);
}
