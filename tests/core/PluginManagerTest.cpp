/*
 * Exercises PluginManager with a plug-in whose window is a heap-allocated int. Creators are
 * registered with the manager, which opens plug-ins by GUID, hands out ids and closes them by id.
 * A PluginInfo copied from the manager carries a guard on the plug-in's item: code locks it,
 * fetches the window, and unlocks it, and closing has to wait for such a holder. The plug-in's
 * static members let a test steer and observe instances that the manager creates; the fixture
 * resets them before each test.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/Plugin.h"
#include "core/PluginCreator.h"
#include "core/PluginManager.h"
#include "core/ThreadSafe.h"

namespace {

// A plug-in whose "window" is an int; counts live windows.
class TestPlugin : public Plugin {
public:
    static inline int windows = 0;
    static inline bool failOpen = false;
    // Set by Close: whether another thread could take the item's lock while
    // the plug-in was being closed (-1 not probed).
    static inline int lockFreeInClose = -1;
    // A lock the close takes, as a window's close takes the core's.
    static inline ThreadSafe *lockInClose = nullptr;

    // The guard is given the address of the m_window member, not the window itself, which does not
    // exist yet. It thus sees the window after Open and null after Close.
    TestPlugin(const PluginInfo &creatorInfo, PluginItem *item) : Plugin(creatorInfo), m_item(item)
    {
        info.guard.SetObject(&m_window);
        info.guard.SetItem(item);
    }
    // Close may already have run. It sets m_window to null, so a second call does nothing and
    // windows is lowered once per window.
    ~TestPlugin() override { Close(); }
    uint16_t Open() override
    {
        // The window is made before a failure is reported, so a failed open has something that
        // must be cleaned up.
        m_window = new int(42);
        ++windows;
        return failOpen ? 7 : 0;
    }
    void Close() override
    {
        if (m_window && m_item) {
            // The lock is tried from another thread because a lock that its holder may take again
            // would look free from this one.
            std::thread probe([this] {
                lockFreeInClose = m_item->lock.try_lock() ? 1 : 0;
                if (lockFreeInClose == 1)
                    m_item->lock.unlock();
            });
            probe.join();
        }
        // Taken while the window still exists, so the repeated Close from the destructor does not
        // touch this lock again.
        if (m_window && lockInClose) {
            ThreadSafeGuard guard(*lockInClose, "TestPlugin::Close");
        }
        if (m_window) {
            delete m_window;
            m_window = nullptr;
            --windows;
        }
    }

private:
    int *m_window = nullptr;
    PluginItem *m_item = nullptr;
};

class TestCreator : public TPluginCreator<TestPlugin> {
public:
    // The default of -1 sets no limit: EnumerationsFollowMaskAndOrder opens two gauges from such a
    // creator.
    TestCreator(const char *name, const char *guid, uint16_t type, int32_t maximum = -1)
    {
        info.name = name;
        info.type = type;
        info.identifier.SetText(guid);
        maximumInstances = maximum;
    }
};

constexpr const char *kGaugeGuid = "1A2B3C4D5E6F708192A3B4C5D6E7F801";
constexpr const char *kReplayGuid = "00112233445566778899AABBCCDDEEFF";

KVGUID Guid(const char *text)
{
    KVGUID g;
    g.SetText(text);
    return g;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestPlugin::windows = 0;
        TestPlugin::failOpen = false;
        TestPlugin::lockFreeInClose = -1;
        TestPlugin::lockInClose = nullptr;
    }
};

} // namespace

TEST_F(PluginTest, TheNewestCreatorOfAKindWins)
{
    PluginManager manager;
    TestCreator older("Old", kGaugeGuid, 1), newer("New", kGaugeGuid, 1);
    manager.RegisterCreator(&older);
    manager.RegisterCreator(&newer);
    // A null creator is ignored and does not hide the ones registered before it.
    manager.RegisterCreator(nullptr);
    uint32_t id = 0;
    Plugin *object = nullptr;
    ASSERT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id, &object), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(object->info.name, "New");
    EXPECT_EQ(newer.liveInstances, 1);
    EXPECT_EQ(older.liveInstances, 0);
    uint32_t none = 99;
    // An unknown GUID answers 1 and also overwrites the id; it starts at 99 so that this can be
    // seen.
    EXPECT_EQ(manager.OpenPlugin(Guid("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), none), 1);
    EXPECT_EQ(none, 0u);
}

TEST_F(PluginTest, TheInstanceLimitAnswersTwoUntilOneCloses)
{
    PluginManager manager;
    TestCreator creator("Gauge", kGaugeGuid, 1, 3);
    manager.RegisterCreator(&creator);
    uint32_t ids[3];
    for (auto &id : ids)
        ASSERT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 0);
    uint32_t fourth = 0;
    // Three are open and the limit is 3, so the answer is 2. Closing ids[1] brings the live count
    // down to 2, and the same call then succeeds.
    EXPECT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), fourth), 2);
    manager.ClosePlugin(ids[1]);
    EXPECT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), fourth), 0);
    EXPECT_EQ(TestPlugin::windows, 3);
}

TEST_F(PluginTest, AFailedOpenDestroysWhatItMadeAndFreesItsSlot)
{
    // A failed open used to leave its plug-in and window behind and keep its
    // slot taken, so a limited kind could never open again.
    PluginManager manager;
    TestCreator creator("Gauge", kGaugeGuid, 1, 1);
    manager.RegisterCreator(&creator);
    TestPlugin::failOpen = true;
    uint32_t id = 0;
    // The plug-in's own error 7 is not passed on; the manager answers 3 for any failed open tested
    // here.
    EXPECT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 3);
    EXPECT_EQ(TestPlugin::windows, 0);
    EXPECT_EQ(creator.liveInstances, 0);
    TestPlugin::failOpen = false;
    // The limit is 1, so a slot still taken by the failed open would make this answer 2.
    EXPECT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 0);
}

TEST_F(PluginTest, GuardRefusesOnceItsPluginIsClosed)
{
    PluginManager manager;
    TestCreator creator("Gauge", kGaugeGuid, 1);
    manager.RegisterCreator(&creator);
    uint32_t id = 0;
    ASSERT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 0);
    // This copy outlives the plug-in, so its guard must be able to tell that the plug-in has been
    // closed.
    PluginInfo copy;
    ASSERT_EQ(manager.GetInfo(id, copy), 0);
    ASSERT_TRUE(copy.guard.Lock("TAppGraphView"));
    int *window = nullptr;
    EXPECT_TRUE(copy.guard.Get(window));
    EXPECT_EQ(*window, 42);
    copy.guard.Unlock("TAppGraphView");

    manager.ClosePlugin(id);
    EXPECT_FALSE(copy.guard.Lock("TAppGraphView"));
    // Get also sets the pointer to null when it refuses, so a caller is not left with the address
    // of a deleted window.
    EXPECT_FALSE(copy.guard.Get(window));
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(manager.GetInfo(id, copy), 1);
    EXPECT_EQ(TestPlugin::windows, 0);
    manager.ClosePlugin(id); // not open any more: nothing
    EXPECT_EQ(manager.OpenCount(), 0);
}

TEST_F(PluginTest, CloseWaitsForAHolderOnAnotherThread)
{
    PluginManager manager;
    TestCreator creator("Gauge", kGaugeGuid, 1);
    manager.RegisterCreator(&creator);
    uint32_t id = 0;
    ASSERT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 0);
    PluginInfo copy;
    manager.GetInfo(id, copy);

    std::atomic<bool> holding{false}, release{false};
    std::atomic<int> seen{0};
    std::thread user([&] {
        // The thread uses its own copy of the info; both guards refer to the same item, so the
        // lock is shared.
        PluginInfo mine(copy);
        if (mine.guard.Lock("Worker")) {
            holding = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int *window = nullptr;
            mine.guard.Get(window);
            seen = window ? *window : -1; // still alive while held
            mine.guard.Unlock("Worker");
        }
    });
    // Closing before the worker holds the guard would leave nothing to wait for.
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A separate thread has to release the holder, since this one is blocked inside ClosePlugin.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    manager.ClosePlugin(id); // blocks until the user lets go
    // If ClosePlugin had returned without waiting, the 30 ms delay would most likely still be
    // running and this would be false.
    EXPECT_TRUE(release.load());
    user.join();
    releaser.join();
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(TestPlugin::windows, 0);
}

// A window's close takes the core's lock, and the main window takes window
// guards while it holds the core's: the item's lock must be let go before the
// plug-in is closed, or the two orders could deadlock (the thread sanitizer
// reports the inversion here as well).
TEST_F(PluginTest, APluginIsClosedWithoutItsGuardHeld)
{
    // One round for each way of closing, as both must let go of the item's lock first.
    for (bool all : {false, true}) {
        ThreadSafe core;
        TestPlugin::lockInClose = &core;
        PluginManager manager;
        TestCreator creator("Gauge", kGaugeGuid, 1);
        manager.RegisterCreator(&creator);
        uint32_t id = 0;
        ASSERT_EQ(manager.OpenPlugin(Guid(kGaugeGuid), id), 0);
        PluginInfo copy;
        ASSERT_EQ(manager.GetInfo(id, copy), 0);
        {
            // The main window's order: the core's lock, then a window's guard.
            ThreadSafeGuard coreGuard(core, "TFrmHXRMain");
            ThreadSafeGuard windowGuard(copy.guard, "TFrmHXRMain");
            ASSERT_TRUE(windowGuard);
        }
        // Set back to "not probed", so that a 1 below can only come from the close in this round.
        TestPlugin::lockFreeInClose = -1;
        if (all)
            manager.CloseAll();
        else
            manager.ClosePlugin(id);
        EXPECT_EQ(TestPlugin::lockFreeInClose, 1) << (all ? "CloseAll" : "ClosePlugin");
        EXPECT_FALSE(copy.guard.Lock("Worker")) << "closed before the plug-in's close ran";
        EXPECT_EQ(TestPlugin::windows, 0);
        // The pointer is static and would outlive the local lock it points to.
        TestPlugin::lockInClose = nullptr;
    }
}

TEST_F(PluginTest, EnumerationsFollowMaskAndOrder)
{
    PluginManager manager;
    // The type is a set of bits and a mask selects any creator that shares one. The graph's 1 |
    // 0x10 matches mask 0x1 together with the gauge, while mask 0x4 matches only the replay.
    TestCreator gauge("AppGaugeViewMain", kGaugeGuid, 1), replay("DIREplay", kReplayGuid, 4),
        graph("AppGraphViewMain", "22222222222222222222222222222222", 1 | 0x10);
    manager.RegisterCreator(&gauge);
    manager.RegisterCreator(&replay);
    manager.RegisterCreator(&graph);

    KVListT<PluginInfo> list;
    list.Add(new PluginInfo); // emptied (not deleted) by the enumeration
    // Kept because the enumeration drops the entry from the list without deleting it, which leaves
    // the test to do so.
    PluginInfo *stale = list.PeekFirst();
    manager.EnumerateCreators(&list, 0x4);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->name, "DIREplay");
    // The entries belong to the caller. They must be freed here, since the next enumeration would
    // only empty the list.
    list.Clear(true);
    delete stale;

    manager.EnumerateCreators(&list, 0x1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->name, "AppGaugeViewMain");
    EXPECT_EQ(list.Get(1)->name, "AppGraphViewMain");
    list.Clear(true);

    uint32_t a = 0, b = 0, c = 0;
    manager.OpenPlugin(Guid(kGaugeGuid), a);
    manager.OpenPlugin(Guid(kReplayGuid), b);
    manager.OpenPlugin(Guid(kGaugeGuid), c);
    // The replay opened between the two gauges has type 4, so mask 0x1 leaves it out.
    manager.EnumerateOpen(&list, 0x1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->instanceId, a); // in the order opened
    EXPECT_EQ(list.Get(1)->instanceId, c);
    list.Clear(true);
    KVGUID lower;
    // SetText keeps the letters as given, so this text does not equal the upper-case GUID of the
    // open gauges.
    lower.SetText("1a2b3c4d5e6f708192a3b4c5d6e7f801");
    manager.EnumerateOpenByGUID(&list, lower); // letter case matters
    EXPECT_EQ(list.Count(), 0);
    manager.EnumerateOpenByGUID(&list, Guid(kGaugeGuid));
    EXPECT_EQ(list.Count(), 2);
    list.Clear(true);

    manager.CloseAll();
    EXPECT_EQ(manager.OpenCount(), 0);
    EXPECT_EQ(TestPlugin::windows, 0);
}

TEST_F(PluginTest, InfoCopyRebuildsTheIdentifierUpperCase)
{
    PluginInfo info;
    info.name = "X";
    info.identifier.SetText("abcdefabcdefabcdefabcdefabcdefab");
    // Copying rebuilds the text in upper case. A copied identifier can therefore match an
    // upper-case GUID that its lower-case source does not.
    PluginInfo copy(info);
    EXPECT_EQ(copy.identifier.GetText(), "ABCDEFABCDEFABCDEFABCDEFABCDEFAB");
    PluginInfo empty;
    // An empty identifier must stay null when copied and not turn into a text of zeros.
    PluginInfo emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.identifier.IsNull());
}
