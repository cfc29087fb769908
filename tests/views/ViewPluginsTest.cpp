// The three view plug-ins: their creators' records, the instance limit and
// its slots, Open and Close, and the gauge view window they make.
#include <memory>
#include <string>

#include <QPointer>

#include <gtest/gtest.h>

#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "core/PluginInfo.h"
#include "core/PluginItem.h"
#include "core/PluginManager.h"
#include "tests/views/ViewsFixture.h"
#include "views/PLC_AppGaugeView.h"
#include "views/PLC_AppGraphView.h"
#include "views/PLC_AppHistogramView.h"
#include "views/TAppGauges.h"

using namespace viewstest;

namespace {

KVGUID Guid(const char *text)
{
    KVGUID guid;
    guid.SetText(text);
    return guid;
}

// Reaches a plug-in's window the way a caller outside it can: the manager's record for the
// instance, then the object slot of its guard. Answers null when the manager gives no record for
// the id; form starts as null, so a guard that hands over nothing gives null too.
TKVForm *WindowOf(PluginManager &plugins, uint32_t instanceId)
{
    PluginInfo info;
    if (plugins.GetInfo(instanceId, info) != 0)
        return nullptr;
    TKVForm *form = nullptr;
    info.guard.Get(form);
    return form;
}

// Registers one creator of each kind with the core's plug-in manager. The creators are members of
// the fixture, so they are still there when TearDown closes the plug-ins they made.
class ViewPlugins : public ViewsTest {
protected:
    void SetUp() override
    {
        // The base makes the core, so it has to run before the manager can be fetched from it.
        ViewsTest::SetUp();
        plugins = core->GetPluginManager();
        for (PluginCreator *creator : {static_cast<PluginCreator *>(&gauges), static_cast<PluginCreator *>(&graphs),
                                       static_cast<PluginCreator *>(&histograms)})
            plugins->RegisterCreator(creator);
    }
    void TearDown() override
    {
        // The plug-ins are closed while the core still exists; the base's TearDown destroys it,
        // and the manager pointer is of no use after that.
        plugins->CloseAll();
        ViewsTest::TearDown();
    }
    PLC_AppGaugeView gauges;
    PLC_AppGraphView graphs;
    PLC_AppHistogramView histograms;
    PluginManager *plugins = nullptr;
};

} // namespace

// Needs no core or manager: the creators are only built, and the records their constructors fill
// are read back.
TEST(ViewPluginCreators, CarryTheirNameTypeGuidAndLimit)
{
    PLC_AppGaugeView gauge;
    PLC_AppGraphView graph;
    PLC_AppHistogramView histogram;
    struct Case {
        PluginCreator *creator;
        const char *name;
        const char *guid;
    };
    for (const Case &c : {Case{&gauge, "AppGaugeViewMain", "9D9FE34FB8C47B4B92A7EDCDF311BBDA"},
                          Case{&graph, "AppGraphViewMain", "34AC6B9FCF77C343B743F0F63F1CB2D2"},
                          Case{&histogram, "AppHistogramViewMain", "CEF4491665C96647A9A2D915DE1E675B"}}) {
        EXPECT_EQ(c.creator->info.name, c.name);
        EXPECT_EQ(c.creator->info.type, 1);
        EXPECT_EQ(c.creator->info.identifier.GetText(), c.guid);
        EXPECT_EQ(c.creator->maximumInstances, 3) << c.name;
        EXPECT_EQ(c.creator->liveInstances, 0) << c.name;
    }
}

TEST_F(ViewPlugins, GaugeViewsOpenUpToTheLimitAndClosingOneFreesItsSlot)
{
    uint32_t ids[3] = {};
    // Taken by reference, so that each id lands in the array and the middle one can be closed
    // later.
    for (uint32_t &id : ids) {
        ASSERT_EQ(plugins->OpenPlugin(Guid(PLC_AppGaugeView::kGUIDText), id), 0);
        TKVForm *form = WindowOf(*plugins, id);
        // qobject_cast gives null for a null form as well as for a window of another class, so
        // this one check covers both.
        ASSERT_NE(qobject_cast<TAppGauges *>(form), nullptr);
        EXPECT_EQ(form->Caption(), "Gauges");
    }
    EXPECT_EQ(gauges.liveInstances, 3);
    uint32_t fourth = 0;
    EXPECT_EQ(plugins->OpenPlugin(Guid(PLC_AppGaugeView::kGUIDText), fourth), 2) << "a fourth is refused";
    // A refused open must leave the caller's id as it was, here the 0 it started with.
    EXPECT_EQ(fourth, 0u);
    EXPECT_EQ(gauges.liveInstances, 3);

    // A QPointer turns null when its object is deleted, which a plain pointer could not show. It
    // has to be taken before ClosePlugin, while the record still leads to the window.
    QPointer<TKVForm> closed(WindowOf(*plugins, ids[1]));
    plugins->ClosePlugin(ids[1]);
    EXPECT_TRUE(closed.isNull()) << "Close deletes the window";
    EXPECT_EQ(gauges.liveInstances, 2);
    EXPECT_EQ(plugins->OpenPlugin(Guid(PLC_AppGaugeView::kGUIDText), fourth), 0) << "the freed slot is taken again";
    EXPECT_NE(WindowOf(*plugins, fourth), nullptr);
    EXPECT_EQ(gauges.liveInstances, 3);
}

TEST_F(ViewPlugins, TheThreeKindsRegisterAndCountApart)
{
    KVListT<PluginInfo> registered;
    plugins->EnumerateCreators(&registered, PluginInfo::kTypeWindow);
    EXPECT_EQ(registered.Count(), 3);
    registered.Clear(true);
    // Gauge views are left out of this loop; their three slots are filled afterwards, when the
    // other two kinds are already open.
    for (PluginCreator *creator : {static_cast<PluginCreator *>(&graphs), static_cast<PluginCreator *>(&histograms)}) {
        uint32_t id = 0;
        EXPECT_EQ(plugins->OpenPlugin(creator->info.identifier, id), 0) << creator->info.name;
        EXPECT_NE(WindowOf(*plugins, id), nullptr) << creator->info.name;
        EXPECT_EQ(creator->liveInstances, 1) << creator->info.name;
    }
    // A graph and a histogram open take no gauge view's slot.
    for (int i = 0; i < 3; ++i) {
        uint32_t id = 0;
        EXPECT_EQ(plugins->OpenPlugin(Guid(PLC_AppGaugeView::kGUIDText), id), 0);
    }
    // One graph, one histogram and three gauge views make 5, more than the limit of 3 that holds
    // for each creator by itself.
    EXPECT_EQ(plugins->OpenCount(), 5);
}

TEST_F(ViewPlugins, OpenOnAnOpenPluginAndCloseOnAClosedOneChangeNothing)
{
    // The plug-in is made by its creator directly, without the manager, so that Open and Close can
    // be called in states of the test's choosing. The item is declared first and so outlives the
    // plug-in that was given its address.
    PluginItem item;
    std::unique_ptr<Plugin> plugin(gauges.CreatePlugin(&item));
    ASSERT_NE(plugin, nullptr);
    item.open = 1;
    auto *view = static_cast<PLAppGaugeView *>(plugin.get());
    // A Close before the first Open has no window to delete and must leave the pointer null.
    view->Close();
    EXPECT_EQ(view->window, nullptr);
    EXPECT_EQ(view->Open(), 0);
    TKVForm *first = view->window;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view->Open(), 0);
    EXPECT_EQ(view->window, first) << "a second Open makes no second window";
    view->Close();
    EXPECT_EQ(view->opened, 0);
    // The second Close in a row finds the plug-in closed already and must not touch the deleted
    // window.
    view->Close();
    // release() hands the plug-in over, so that the unique_ptr does not delete it as well.
    EXPECT_EQ(gauges.DestroyPlugin(plugin.release()), 0);
    EXPECT_EQ(gauges.liveInstances, 0);
}

TEST_F(ViewPlugins, DestroyingAnotherKindsPluginAnswers1AndKeepsTheCount)
{
    PluginItem item;
    Plugin *gaugeView = gauges.CreatePlugin(&item);
    ASSERT_NE(gaugeView, nullptr);
    // A creator answers 1 for a plug-in of another kind and must leave it alive, because the same
    // pointer goes to its own creator below.
    EXPECT_EQ(graphs.DestroyPlugin(gaugeView), 1);
    EXPECT_EQ(histograms.DestroyPlugin(gaugeView), 1);
    EXPECT_EQ(gauges.liveInstances, 1);
    EXPECT_EQ(gauges.DestroyPlugin(gaugeView), 0);
    EXPECT_EQ(gauges.liveInstances, 0);
}

TEST_F(ViewPlugins, AGaugeViewHearsTheApplicationMessagesUntilItIsClosed)
{
    MessageHandler &handler = *core->GetMessageHandler();
    // The test compares with the count before the open, not with zero, so windows registered
    // earlier make no difference.
    const int32_t before = handler.WindowCount();
    uint32_t id = 0;
    ASSERT_EQ(plugins->OpenPlugin(Guid(PLC_AppGaugeView::kGUIDText), id), 0);
    EXPECT_EQ(handler.WindowCount(), before + 1);
    plugins->ClosePlugin(id);
    EXPECT_EQ(handler.WindowCount(), before) << "a closed view used to stay registered until its posts failed";
}
