#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>

#include "controls/gauges/GaugeRefreshTimer.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"

// The gauge panel's data side: which channel each gauge is bound to (by saved
// identity, then by name), how often it is refreshed on the 100 ms beat, and
// the value it shows (newest sample, converted to the display unit, or the
// gauge's minimum while there is none). Time is virtual: the panel's timer
// is a ManualRefreshTimer moved on by hand.

namespace {

constexpr uint16_t kAirfuel = 4;
constexpr uint16_t kFuelController = 2;

class PanelBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(820, 620);
        panel = new TGDIplusEditorPanel(&form);
        panel->setGeometry(0, 0, 800, 600);
        auto timer = std::make_unique<ManualRefreshTimer>();
        clock = timer.get();
        panel->SetRefreshTimer(std::move(timer));
        form.show();
    }

    // A live channel of a module: its name, its identity and its unit.
    GenericChannel *Channel(const std::string &name, uint16_t kind, uint16_t instance, uint16_t type, uint32_t param,
                            uint32_t unit = 0)
    {
        owned.push_back(std::make_unique<GenericChannel>());
        GenericChannel *c = owned.back().get();
        c->Name = name;
        c->ChanID.Kind = kind;
        c->ChanID.Index = instance;
        c->ChanID.TypeID = type;
        c->ChanID.ParamID = param;
        c->Unit = unit;
        offered.Add(c);
        return c;
    }

    GenericChannel *Recorded(const std::string &name)
    {
        GenericChannel *c = Channel(name, 8, 0, 1, 1);
        c->SetRecorded(true);
        return c;
    }

    static void Sample(GenericChannel *c, double value, double time = 0)
    {
        GenericSample s;
        s.value = value;
        s.time = time;
        c->AddSample(&s);
    }

    template <class G> G *Add(int left, int top, int width, int height)
    {
        auto *g = new G();
        g->setGeometry(left, top, width, height);
        panel->AddGauge(g);
        return g;
    }

    // A seven-segment display that shows values up to 99999 as they are.
    TGDIplusKV7SegDisp *Display(int left, int top)
    {
        auto *g = Add<TGDIplusKV7SegDisp>(left, top, 200, 80);
        g->SetFNumDigits(6);
        g->SetMaxValue(99999);
        g->SetMinValue(0);
        return g;
    }

    static void Name(TGDIplusKVMainGauge *g, std::vector<std::string> names)
    {
        g->ChannelNames = std::make_unique<TStringList>();
        for (const std::string &n : names)
            g->ChannelNames->Add(n);
        g->SetNumChannels(static_cast<int>(names.size()));
    }

    static std::shared_ptr<ChannelID> Identity(uint16_t kind, uint16_t instance, uint16_t type, uint32_t param)
    {
        auto id = std::make_shared<ChannelID>();
        id->Kind = kind;
        id->Index = instance;
        id->TypeID = type;
        id->ParamID = param;
        return id;
    }

    GenericChannel *Bound(int record, int entry = 0)
    {
        const auto &list = panel->Record(record).MatchedChannels;
        return list ? list->Get(entry) : nullptr;
    }

    QWidget form;
    TGDIplusEditorPanel *panel = nullptr;
    ManualRefreshTimer *clock = nullptr;
    std::vector<std::unique_ptr<GenericChannel>> owned;
    KVListT<GenericChannel> offered;
};

TEST_F(PanelBindingTest, TwoModulesWithOneChannelNameBindByIdentityFirst)
{
    // Two air/fuel modules publish "AFR"; the layout was made with the second.
    GenericChannel *first = Channel("AFR", kAirfuel, 0, 3, 7);
    GenericChannel *second = Channel("AFR", kAirfuel, 1, 3, 7);
    (void)first;
    second->ChanID.Source.SetText("0123456789ABCDEF0123456789ABCDEF");
    GenericChannel *third = Channel("Lambda", kAirfuel, 1, 4, 7);
    Sample(first, 12.5);
    Sample(second, 14.7);
    auto *g = Display(20, 60);
    g->ChannelIds[0] = Identity(kAirfuel, 1, 3, 7);
    // Listed in this order the first module comes later in the panel's list:
    // by name alone it would win.
    KVListT<GenericChannel> reversed;
    reversed.Add(third);
    reversed.Add(second);
    reversed.Add(first);
    panel->LoadChannels(&reversed, nullptr);
    ASSERT_TRUE(g->ChannelNames);
    EXPECT_EQ(g->ChannelNames->GetCommaText(), "AFR");
    EXPECT_FALSE(g->ChannelIds[0]) << "a bound identity is used up";
    EXPECT_EQ(Bound(1), second);
    clock->Advance(100);
    EXPECT_DOUBLE_EQ(g->GetDisplayValue(), 14.7);

    // A gauge bound by name alone: the later channel of the caller's list wins.
    auto *byName = Add<TGDIplusKVLabelLED>(200, 60, 100, 60);
    Name(byName, {"AFR"});
    panel->LoadChannels(&reversed, nullptr);
    EXPECT_EQ(Bound(2), first);
    EXPECT_EQ(Bound(1), second) << "the identity still decides after the next list";
}

TEST_F(PanelBindingTest, IdentityMatchIgnoresTheSourceAndPairsTheControllerKeys)
{
    const ChannelID saved = *Identity(kAirfuel, 0, 3, 7);
    ChannelID other = saved;
    other.Source.SetText("FEDCBA9876543210FEDCBA9876543210");
    other.FileKey = 99;
    EXPECT_TRUE(TGDIplusEditorPanel::ChannelMatches(other, saved)) << "another module of the same kind";
    other.Index = 1;
    EXPECT_FALSE(TGDIplusEditorPanel::ChannelMatches(other, saved));

    struct Case {
        uint16_t kind;
        uint32_t channel, saved;
        bool match;
    } cases[] = {
        {kFuelController, 16, 22, true}, {kFuelController, 22, 16, true}, {kFuelController, 16, 16, true},
        {kFuelController, 16, 21, false}, {3, 16, 22, false},             {kAirfuel, 22, 16, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TGDIplusEditorPanel::ChannelMatches(*Identity(c.kind, 0, 1, c.channel),
                                                      *Identity(c.kind, 0, 1, c.saved)),
                  c.match)
            << c.kind << " " << c.channel << "/" << c.saved;
    }
}

TEST_F(PanelBindingTest, A250MsGaugeRefreshesEvery500MsOnThe100MsBeat)
{
    GenericChannel *rpm = Channel("Engine RPM", 10, 0, 1, 1);
    auto *fast = Display(20, 60);
    auto *slow = Display(240, 60);
    Name(fast, {"Engine RPM"});
    Name(slow, {"Engine RPM"});
    ASSERT_TRUE(slow->SetRefreshRate(250));
    panel->LoadChannels(&offered, nullptr); // beat 100: binds
    EXPECT_TRUE(clock->GetEnabled());

    // One new sample per beat; note at which beats the slow gauge changes.
    std::vector<int> fastTicks, slowTicks;
    double shownFast = fast->GetDisplayValue(), shownSlow = slow->GetDisplayValue();
    for (int beat = 1; beat <= 12; ++beat) {
        const int tick = panel->GetTickCounter();
        Sample(rpm, 1000 + beat);
        clock->Advance(100);
        if (fast->GetDisplayValue() != shownFast)
            fastTicks.push_back(tick);
        if (slow->GetDisplayValue() != shownSlow)
            slowTicks.push_back(tick);
        shownFast = fast->GetDisplayValue();
        shownSlow = slow->GetDisplayValue();
    }
    EXPECT_EQ(fastTicks.size(), 12u);
    EXPECT_EQ(slowTicks, (std::vector<int>{500, 1000}));
    EXPECT_EQ(clock->Beats(), 12);

    // A period the gauge refused leaves it at its own.
    EXPECT_FALSE(slow->SetRefreshRate(0));
    EXPECT_FALSE(slow->SetRefreshRate(-5));
    EXPECT_EQ(slow->GetRefreshRate(), 250);
}

TEST_F(PanelBindingTest, TickCounterWrapsAfterAMinute)
{
    GenericChannel *c = Channel("Speed", 8, 0, 1, 1);
    Sample(c, 1);
    auto *g = Add<TGDIplusKVGauge>(20, 60, 200, 200);
    Name(g, {"Speed"});
    ASSERT_TRUE(g->SetRefreshRate(60000));
    panel->LoadChannels(&offered, nullptr);
    EXPECT_EQ(panel->GetTickCounter(), 200);
    clock->Advance(59800);
    EXPECT_EQ(panel->GetTickCounter(), 60000);
    clock->Advance(100);
    EXPECT_EQ(panel->GetTickCounter(), 100) << "60000 is the last count before the wrap";
}

TEST_F(PanelBindingTest, UnitChangeConvertsTheShownValue)
{
    UnitsManager units;
    units.LoadUnits();
    const int32_t kmh = UnitsManager::MakeUnitId(9, 3);
    UnitGroup *speed = units.FindGroup(kmh);
    ASSERT_NE(speed, nullptr);
    speed->SetDisplayUnit(3);
    GenericChannel *drum = Channel("Drum Speed", 8, 0, 1, 1, static_cast<uint32_t>(kmh));
    Sample(drum, 100.0);
    auto *g = Display(20, 60);
    Name(g, {"Drum Speed"});
    panel->LoadChannels(&offered, &units);
    clock->Advance(100);
    EXPECT_NEAR(g->GetDisplayValue(), 100.0, 1e-4) << "shown in its own unit";

    speed->SetDisplayUnit(7); // miles per hour
    clock->Advance(100);
    EXPECT_NEAR(g->GetDisplayValue(), 62.137, 1e-2);

    // A unit of no group is shown as it comes; so is every value without units.
    drum->Unit = static_cast<uint32_t>(UnitsManager::MakeUnitId(99, 1));
    clock->Advance(100);
    EXPECT_DOUBLE_EQ(g->GetDisplayValue(), 100.0);
}

TEST_F(PanelBindingTest, RecordedChannelsAreFoundOnlyUnderTheReplayPrefix)
{
    GenericChannel *live = Channel("Power", 8, 0, 2, 1);
    GenericChannel *run1 = Recorded("RP1_Power");
    GenericChannel *run2 = Recorded("RP2_Power");
    GenericChannel *under = Recorded("RP1_Under_Score");
    panel->LoadChannels(&offered, nullptr);
    EXPECT_EQ(panel->FindChannel("Power"), live);
    EXPECT_EQ(panel->FindChannel("RP1_Power"), nullptr) << "a recorded channel is never found by its full name";
    panel->ReplayPrefix = "RP2";
    EXPECT_EQ(panel->FindChannel("Power"), run2) << "later in the list, found first";
    panel->ReplayPrefix = "RP1";
    EXPECT_EQ(panel->FindChannel("Power"), run1);
    EXPECT_EQ(panel->FindChannel("Under_Score"), under) << "only the part up to the first \"_\" is the prefix";
    EXPECT_EQ(TGDIplusEditorPanel::BindingName(*under), "Under_Score");
    Channel("Live_Name", 8, 0, 3, 1);
    EXPECT_EQ(TGDIplusEditorPanel::BindingName(*owned.back()), "Live_Name") << "a live channel keeps its whole name";
}

// The key used to be matched anywhere in the name: with eleven runs open
// "RP1" found RP10's channel, and the bare "RP" found any run's.
TEST_F(PanelBindingTest, TheReplayPrefixMatchesOnlyTheWholeFileKey)
{
    GenericChannel *tenth = Recorded("RP10_Power");
    std::vector<GenericChannel *> runs;
    for (int n = 0; n < 10; ++n)
        runs.push_back(Recorded("RP" + std::to_string(n) + "_Power"));
    Recorded("XRP1_Power");
    panel->LoadChannels(&offered, nullptr);
    panel->ReplayPrefix = "RP1";
    EXPECT_EQ(panel->FindChannel("Power"), runs[1]);
    panel->ReplayPrefix = "RP10";
    EXPECT_EQ(panel->FindChannel("Power"), tenth);
    panel->ReplayPrefix = "RP";
    EXPECT_EQ(panel->FindChannel("Power"), nullptr) << "the key of no file finds no run";
}

TEST_F(PanelBindingTest, NoSampleShowsTheMinimumAndAMultiBarRedrawsOnce)
{
    GenericChannel *a = Channel("A", 8, 0, 1, 1);
    GenericChannel *b = Channel("B", 8, 0, 2, 1);
    Channel("C", 8, 0, 3, 1); // never sampled
    Sample(a, 40);
    Sample(b, 60);
    auto *bar = Add<TGDIplusKVMultiBar>(20, 60, 300, 300);
    bar->SetMaxValue(100);
    bar->SetMinValue(10);
    Name(bar, {"A", "B", "C"});
    auto *led = Add<TGDIplusKVLabelLED>(400, 60, 100, 60);
    led->SetMinValue(-5);
    led->SetMaxValue(5);
    Name(led, {"Nowhere"});
    panel->LoadChannels(&offered, nullptr);
    ASSERT_EQ(panel->Record(1).MatchedChannels->Count(), 3);
    EXPECT_EQ(Bound(2), nullptr) << "a name without a channel binds to nothing";
    clock->Advance(100);
    EXPECT_DOUBLE_EQ(bar->GetCurValue(0), 40);
    EXPECT_DOUBLE_EQ(bar->GetCurValue(1), 60);
    EXPECT_DOUBLE_EQ(bar->GetCurValue(2), 10) << "no sample: the minimum";
    EXPECT_FALSE(bar->DeferRedraw);
    EXPECT_DOUBLE_EQ(led->GetDisplayValue(), -5);

    // The bars are drawn from one frame composed after the last value: the
    // frame shows all three at their new heights.
    Sample(a, 90);
    Sample(b, 20);
    const QImage before = bar->GetFrameBitmap()->Image();
    clock->Advance(100);
    const QImage after = bar->GetFrameBitmap()->Image();
    EXPECT_NE(before, after);
}

TEST_F(PanelBindingTest, TrendAdvancesItsTimeOnlyWhenAChannelHasASample)
{
    GenericChannel *a = Channel("A", 8, 0, 1, 1);
    auto *trend = Add<TGDIplusKVTrendLite>(20, 60, 400, 300);
    Name(trend, {"A", "B"});
    ASSERT_TRUE(trend->SetRefreshRate(200));
    panel->LoadChannels(&offered, nullptr);
    clock->Advance(1000);
    EXPECT_DOUBLE_EQ(trend->GetTimeIndex(), 0.0) << "nothing sampled yet";
    Sample(a, 3);
    clock->Advance(400); // ticks 1200 and 1400 refresh the 200 ms trend
    EXPECT_NEAR(trend->GetTimeIndex(), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(trend->GetCurValue(0), 3);
    EXPECT_FALSE(trend->DeferRedraw);
}

// The slot that bound first used to move up to the first place and a later
// one joined behind it, so the bars swapped their channels.
TEST_F(PanelBindingTest, LaterIdentityMatchBindsInItsOwnSlotBesideTheNamesBoundBefore)
{
    // A multi-bar from a layout: slots 0 and 2 saved, names still placeholders.
    auto *bar = Add<TGDIplusKVMultiBar>(20, 60, 300, 300);
    Name(bar, {"Title0", "Title1"});
    bar->ChannelIds[0] = Identity(kAirfuel, 0, 3, 7);
    bar->ChannelIds[2] = Identity(5, 0, 1, 2);
    GenericChannel *atmo = Channel("Air Temp", 5, 0, 1, 2);
    panel->LoadChannels(&offered, nullptr);
    EXPECT_EQ(bar->ChannelNames->GetCommaText(), "Title0,Title1,\"Air Temp\"");
    EXPECT_EQ(bar->GetNumChannels(), 3);
    EXPECT_EQ(Bound(1, 0), nullptr) << "unmatched: waits in its slot";
    EXPECT_EQ(Bound(1, 2), atmo);

    // The air/fuel module arrives: it binds in its own slot.
    GenericChannel *afr = Channel("AFR", kAirfuel, 0, 3, 7);
    panel->LoadChannels(&offered, nullptr);
    EXPECT_EQ(bar->ChannelNames->GetCommaText(), "AFR,Title1,\"Air Temp\"");
    EXPECT_EQ(bar->GetNumChannels(), 3);
    EXPECT_FALSE(bar->ChannelIds[0]);
    EXPECT_EQ(Bound(1, 0), afr);
    EXPECT_EQ(Bound(1, 1), nullptr);
    EXPECT_EQ(Bound(1, 2), atmo);
}

// In Replay a gauge bound live to a one-drum dyno's "Speed" used to show its
// minimum: the run names that channel "Speed 1" and the binding went by name
// only. The run's channel of the same module kind and quantity code stands
// in, without becoming the gauge's binding: back in Live the live channel
// shows again, and the gauge still names it.
TEST_F(PanelBindingTest, InReplayTheRunsChannelOfTheLiveOnesModuleAndQuantityStandsIn)
{
    constexpr uint16_t kDrum = 8;
    GenericChannel *speed = Channel("Speed", kDrum, 0, 2, 1);
    GenericChannel *cell = Channel("Cell Torque", kDrum, 0, 20, 11);
    Sample(speed, 30);
    Sample(cell, 40);
    KVListT<GenericChannel> live;
    live.Add(speed);
    live.Add(cell);

    // A run rebuilt from the drum's log: quantity codes as live, channel
    // codes 0x4000 above the live items; the engine torque shares the cell
    // torque's quantity code. Another run open beside it.
    const auto replayed = [this](const char *name, uint16_t type, uint32_t code, double value) {
        GenericChannel *c = Channel(name, kDrum, 0, type, code);
        c->SetRecorded(true);
        Sample(c, value);
        return c;
    };
    GenericChannel *torque1 = replayed("RP0_Torque 1", 20, 0x4011, 7);
    GenericChannel *cell1 = replayed("RP0_Cell Torque 1", 20, 0x400B, 44);
    GenericChannel *speed1 = replayed("RP0_Speed 1", 2, 0x4001, 55);
    GenericChannel *otherRun = replayed("RP1_Speed 1", 2, 0x4001, 66);
    KVListT<GenericChannel> run;
    for (GenericChannel *c : {otherRun, speed1, cell1, torque1}) // the later ones are found first
        run.Add(c);
    (void)torque1;

    auto *speedGauge = Display(20, 60);
    Name(speedGauge, {"Speed"});
    auto *cellGauge = Display(20, 160);
    Name(cellGauge, {"Cell Torque"});
    panel->LoadChannels(&live, nullptr);
    clock->Advance(100);
    ASSERT_EQ(Bound(1), speed);
    ASSERT_DOUBLE_EQ(speedGauge->GetDisplayValue(), 30);
    // A trend from a layout read while the drum was away: its saved identity waits.
    auto *trend = Add<TGDIplusKVTrendLite>(300, 60, 400, 300);
    Name(trend, {"Title0"});
    trend->ChannelIds[0] = Identity(kDrum, 0, 2, 1);

    panel->ReplayPrefix = "RP0";
    panel->LoadChannels(&run, nullptr);
    clock->Advance(100);
    EXPECT_EQ(Bound(1), speed1);
    EXPECT_DOUBLE_EQ(speedGauge->GetDisplayValue(), 55) << "the run's speed, shown where the live speed was";
    EXPECT_EQ(Bound(2), cell1) << "of the module's torques, the run's channel of the live item";
    EXPECT_DOUBLE_EQ(cellGauge->GetDisplayValue(), 44);
    EXPECT_EQ(Bound(3), speed1) << "a waiting identity finds the run's channel too";
    EXPECT_DOUBLE_EQ(trend->GetCurValue(0), 55);
    EXPECT_EQ(speedGauge->ChannelNames->GetCommaText(), "Speed") << "the binding stays the live one";
    EXPECT_EQ(cellGauge->ChannelNames->GetCommaText(), "\"Cell Torque\"");

    panel->ReplayPrefix = "RP1"; // another file selected
    panel->LoadChannels(&run, nullptr);
    EXPECT_EQ(Bound(1), otherRun);

    panel->ReplayPrefix = "RP0";
    panel->LoadChannels(&live, nullptr); // back in Live
    clock->Advance(100);
    EXPECT_EQ(Bound(1), speed);
    EXPECT_DOUBLE_EQ(speedGauge->GetDisplayValue(), 30);
    EXPECT_EQ(Bound(2), cell);
    EXPECT_EQ(Bound(3), speed);
    EXPECT_EQ(trend->ChannelNames->GetCommaText(), "Speed");
}

TEST_F(PanelBindingTest, EmptyListKeepsEveryBindingAndRunsNoRefresh)
{
    GenericChannel *a = Channel("A", 8, 0, 1, 1);
    auto *g = Display(20, 60);
    Name(g, {"A"});
    panel->LoadChannels(&offered, nullptr);
    ASSERT_EQ(Bound(1), a);
    const int tick = panel->GetTickCounter();
    KVListT<GenericChannel> none;
    panel->LoadChannels(&none, nullptr);
    EXPECT_EQ(Bound(1), a) << "bindings kept";
    EXPECT_EQ(panel->GetTickCounter(), tick) << "no refresh step";
    EXPECT_TRUE(clock->GetEnabled());
    clock->Advance(300);
    EXPECT_EQ(panel->GetTickCounter(), tick + 300) << "the beat goes on with nothing to feed";
}

TEST(PanelRefreshTimer, TheClassLibraryTimerRunsOnlyAfterTheFirstChannelList)
{
    QWidget form;
    auto *panel = new TGDIplusEditorPanel(&form);
    EXPECT_FALSE(panel->GetRefreshTimer().GetEnabled()) << "nothing shown before the first list";
    EXPECT_EQ(panel->GetRefreshTimer().GetInterval(), 100);
    GenericChannel c;
    c.Name = "A";
    KVListT<GenericChannel> list;
    list.Add(&c);
    panel->LoadChannels(&list, nullptr);
    EXPECT_TRUE(panel->GetRefreshTimer().GetEnabled());
    const int tick = panel->GetTickCounter();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->GetTickCounter() > tick; }, 5000));
    delete panel; // the timer goes with the panel, no beat reaches it afterwards
    QTest::qWait(150);
}

} // namespace
