/*
 * Checks that axis buttons, the channel menu and the run data stay in step when a Y axis is given
 * another channel. Clicking a button opens the menu for its axis, and choosing an item updates the
 * button's Tag and YChannels, then calls OnRequestData so that the host can supply the samples.
 * The last test covers channel lookup, which uses the same callback.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "tests/controls/legacy_graph/GraphFixture.h"

using namespace legacygraphtest;
using trgraph::TChannel;

namespace {

std::unique_ptr<TTRGraph> SelectionGraph()
{
    auto g = MakeGraph(720, 480);
    trgraph::TGphData &d = *g->GetData();
    d.ChannelIDs.push_back(0x30002); // a fourth instance of power
    d.ChannelNames.push_back("Power");
    d.ChannelCaptions.push_back("Power kW");
    d.ChannelAbbrevs.push_back("Pwr");
    d.ChannelCount = 5;
    // Each axis needs one flag per channel, so these lists grow to five along with ChannelCount.
    for (auto &allowed : d.AxisChannelAllowed)
        allowed.assign(5, true);
    AddRun(d, DemoRun(50, 1.0f, "Baseline"));
    AddRun(d, DemoRun(50, 1.2f, "Tuned"));
    g->SetAxisBtnTags();
    g->DrawGraph();
    return g;
}

QAction *Item(TTRGraph &g, int i) { return g.AxisMenu()->actions().at(i); }

} // namespace

TEST(TRGraphChannels, MenuAndCaptionCarryTheChannelsInstance)
{
    auto g = SelectionGraph();
    g->AxisBtnClick(g->AxisButton(1));
    EXPECT_EQ(g->AxisButtonIndex, 1);
    ASSERT_EQ(g->AxisMenu()->actions().size(), 5);
    // The suffix is the instance, one more than the 3 in the upper half of 0x30002; the menu index
    // only happens to be 4 as well.
    EXPECT_EQ(Item(*g, 4)->text(), "Power - 4");
    EXPECT_EQ(g->AxisButton(1)->DropdownMenu, g->AxisMenu());
    g->AxisButton(1)->Tag = 4;
    g->SetAxisCaption(1);
    EXPECT_EQ(g->AxisButton(1)->GetCaption(), " Power kW - 4 ");
}

// The channel another Y axis shows moves: that axis falls back to none.
TEST(TRGraphChannels, ChoosingAChannelShownElsewhereMovesIt)
{
    auto g = SelectionGraph();
    trgraph::TGphData &d = *g->GetData();
    ASSERT_EQ(g->AxisButton(1)->Tag, 2);
    int requests = 0;
    // The host loads the chosen channel onto its axis.
    g->OnRequestData = [&](QObject *) {
        ++requests;
        d.Run(0)->Slots[1]->Axis = d.Run(1)->Slots[1]->Axis = 2;
        d.Run(0)->Slots[1]->DispMinY = -3;
        d.Run(0)->Slots[1]->DispMaxY = 40;
        d.Run(1)->Slots[1]->DispMinY = 2;
        d.Run(1)->Slots[1]->DispMaxY = 60;
    };
    g->SetAutoScaling(false);
    g->SetSnapToScale(false); // the requested limits stay as they are
    // SelectChannel is passed no axis, so the click must come first to make axis 2 the target.
    g->AxisBtnClick(g->AxisButton(2));
    g->SelectChannel(Item(*g, 2), 0);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(g->AxisButton(2)->Tag, 2);
    // YChannels starts at the first Y axis, so axis 2 is entry 1.
    EXPECT_EQ(d.YChannels[1], 2);
    EXPECT_EQ(g->AxisButton(1)->Tag, 0);
    EXPECT_EQ(d.YChannels[0], 0);
    // The range joins both runs: min(-3, 2) = -3 and max(40, 60) = 60.
    EXPECT_FLOAT_EQ(g->RangeMin(2), -3);
    EXPECT_FLOAT_EQ(g->RangeMax(2), 60);
    EXPECT_FALSE(d.FixedRange[1]);

    // Ctrl: nothing is assigned, but the captions and the host are refreshed.
    g->SelectChannel(Item(*g, 3), ssCtrl);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(g->AxisButton(2)->Tag, 2);
}

TEST(TRGraphChannels, LookupAndAxisIds)
{
    auto g = SelectionGraph();
    EXPECT_NE(g->ChannelByID(0, 0, 0), nullptr);
    EXPECT_EQ(g->ChannelByID(0, 77, 0), nullptr);
    EXPECT_EQ(g->GetChannel(0, 77, 0), nullptr); // no host to ask
    g->OnRequestData = [&](QObject *) {
        auto &run = *g->GetData()->Run(0);
        // The handler sets neither 77 nor 2 on the new channel; GetChannel stamps them on
        // afterwards.
        run.Channels.push_back(MakeChannel(5, [](int i) { return float(i); }, AddDrum(run, 5)));
        run.NumChan = static_cast<int>(run.Channels.size());
    };
    TChannel *c = g->GetChannel(0, 77, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ChannelID, 77);
    EXPECT_EQ(c->SubID, 2);
    // Entry 0 is the X axis; without a channel there the axes are invalid, although two Y axes
    // have one.
    const int ids[] = {0, 2, 3, 0, 0, 0, 0};
    g->SetAxisChannels(ids, 7);
    EXPECT_EQ(g->GetData()->XChannel, 0);
    EXPECT_FALSE(g->ValidAxes());
}
