/*
 * Runs the program core from its start to its close and checks what survives into the next start:
 * language, units, channel choices, graph records, texts and values. Most tests write Default.usr
 * first, either through the Destroy of one core or directly with KVFileHXRSettings, and then start
 * another core on the same program folder. The fixture gives each test its own folders through two
 * environment variables and makes the test's core the global one. Other tests cover locking,
 * data-intercept plug-ins, the timer with a made-up counter, and damaged settings files.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/DataIntercept.h"
#include "core/GenericChannel.h"
#include "core/HighResTimer.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/Plugin.h"
#include "core/PluginCreator.h"
#include "core/PluginManager.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "app/HXR_Core.h"
#include "documents/KVFileHXRSettings.h"
#include "hardware/HardwareManager.h"
#include "hardware/IUserNotifier.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Every test runs in its own program folder with the English and German
// libraries installed, and its own registry files.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables must already be set, since a std::string cannot be assigned from a null
        // pointer. They are kept as copies because setenv replaces the values below.
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
        hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), app / "Languages", "ENUENG_0409.so");
        hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), app / "Languages", "DEUGER_0407.so");
    }
    void TearDown() override
    {
        // The test's own core is gone by now, so the global pointer is cleared before the next
        // test begins.
        SetCore(nullptr);
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // Makes the core global before Initialize runs. DoLoading is left to the test, so that
    // channels, receivers and plug-in creators can be put in place between the two.
    std::unique_ptr<HXR_Core> Start()
    {
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        return core;
    }

    // Makes a channel through the core's factory, as a module on the bus would have one; the tests
    // do not delete it. Its file key of 77 sets it apart from a saved choice, which is expected to
    // come back with key 0.
    GenericChannel *LiveChannel(HXR_Core &core, uint16_t kind, uint16_t index, uint16_t type, uint32_t param)
    {
        GenericChannel *c = core.GetChannelFactory()->CreateChannel();
        c->ChanID.Kind = kind;
        c->ChanID.Index = index;
        c->ChanID.TypeID = type;
        c->ChanID.ParamID = param;
        c->ChanID.FileKey = 77;
        return c;
    }

    fs::path app;

private:
    std::string m_savedApp, m_savedSettings;
};

// Counts two of the core's broadcasts. It hears them only after its handle is registered with the
// core's message handler, and the test runs the event loop before it reads the counts.
class Counter : public MessageReceiver {
public:
    Counter()
    {
        OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) { return ++channelsChanged; });
        OnMessage(WM_LANGUAGE_CHANGED, [this](WindowMessage &) { return ++languageChanged; });
    }
    int channelsChanged = 0;
    int languageChanged = 0;
};

} // namespace

TEST_F(CoreTest, LockIsRefusedBeforeInitializeAndAfterDestroy)
{
    HXR_Core core;
    SetCore(&core);
    EXPECT_FALSE(core.Lock("Test", 1));
    EXPECT_FALSE(core.Lock("Test"));
    core.Initialize(nullptr);
    ASSERT_TRUE(core.Lock("Test"));
    core.Unlock("Test");
    // Kept to show that the second Initialize leaves the same handler in place instead of making a
    // new one.
    MessageHandler *broadcaster = core.GetMessageHandler();
    core.Initialize(nullptr); // a second call changes nothing
    EXPECT_EQ(core.GetMessageHandler(), broadcaster);
    core.Destroy();
    EXPECT_FALSE(core.Lock("Test"));
    EXPECT_EQ(core.GetChannelFactory(), nullptr);
    EXPECT_EQ(core.GetMessageHandler(), nullptr);
}

TEST_F(CoreTest, FreshStartUsesTheExecutablesFolderAndCreatesItsFolders)
{
    // Without the variable the core falls back to the folder of the running executable, which the
    // test finds through /proc/self/exe.
    unsetenv("HXR_APP_DIR");
    const fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path names[] = {"Users", "Languages", "Templates", fs::path("Templates") / "Gauges"};
    // Remembers which folders were there before, so that the cleanup removes only those this start
    // created.
    bool existed[4];
    for (int i = 0; i < 4; ++i)
        existed[i] = fs::exists(exeFolder / names[i]);
    {
        auto core = Start();
        EXPECT_EQ(core->ProgramFolder(), exeFolder);
        for (const auto &n : names)
            EXPECT_TRUE(fs::is_directory(exeFolder / n)) << n;
        EXPECT_EQ(core->UserSettingsPath(), exeFolder / "Users" / "Default.usr");
        EXPECT_EQ(core->GetSettings()->LastWorkspace, "");
        EXPECT_EQ(core->GetSettings()->PlugFires, 720);
        EXPECT_FLOAT_EQ(core->GetSettings()->TireSpeed, 294.0f);
        EXPECT_EQ(core->correctionStandard, 1);
        EXPECT_EQ(core->GetChannelMode(), 1);
    }
    // Leave the build tree as it was (the destructor saved a settings file there).
    std::error_code ec;
    fs::remove(exeFolder / "Users" / "Default.usr", ec);
    // Runs backwards because Templates/Gauges, entry 3, must go before Templates, entry 2:
    // fs::remove takes only empty folders. A failure lands in ec and does not throw.
    for (int i = 3; i >= 0; --i)
        if (!existed[i])
            fs::remove(exeFolder / names[i], ec);
}

TEST_F(CoreTest, SettingsRoundTripRestoresLanguageUnitsChannelsAndGraphs)
{
    // Lives outside the block because the first core holds a pointer to it until that core is
    // gone.
    GraphSettings viewRecord;
    viewRecord.Smoothing = 3;
    int16_t pressureGroup = 0;
    uint16_t chosenIndex = 0;
    {
        auto core = Start();
        core->DoLoading();
        EXPECT_EQ(core->GetLanguage()->GetLanguage(), 0x0409);
        core->GetLanguage()->SelectLanguage(0x0407);
        UnitGroup *group = core->GetUnitsManager()->GetGroupList()[2].get();
        pressureGroup = group->GetGroup();
        // Picks a unit that differs from the current one (2 if that is 1, otherwise 1), so the
        // check after the restart cannot pass on the default alone.
        chosenIndex = group->GetDisplayUnit() == 1 ? 2 : 1;
        group->SetDisplayUnit(chosenIndex);
        core->GetSettings()->DefaultGraph.Smoothing = 2;
        core->GetSettings()->RunPaths[0] = "Customer";
        core->GetSettings()->RunPaths[1] = "0"; // never written
        ASSERT_TRUE(core->AddGraphSettings(&viewRecord));
        // The user's choice of a module: the drum's channel 5 on, channel 6 off.
        auto *on = new GenericChannel;
        on->ChanID.Kind = 8;
        on->ChanID.Index = 1;
        on->ChanID.TypeID = 3;
        on->ChanID.ParamID = 5;
        on->SetActive(true);
        auto *off = new GenericChannel;
        off->ChanID = on->ChanID;
        off->ChanID.ParamID = 6;
        // A channel that is accepted belongs to the hardware manager from here on; the test must
        // not delete it.
        ASSERT_TRUE(core->GetHardwareManager()->AddSavedChannel(on));
        ASSERT_TRUE(core->GetHardwareManager()->AddSavedChannel(off));
        // Destroy is what writes Default.usr, so every change above has to come before it.
        core->Destroy();
    }
    ASSERT_TRUE(fs::is_regular_file(app / "Users" / "Default.usr"));

    auto core = Start();
    GenericChannel *drum5 = LiveChannel(*core, 8, 1, 3, 5);
    GenericChannel *drum6 = LiveChannel(*core, 8, 1, 3, 6);
    // Switched on beforehand to prove that loading also turns channels off, not only on.
    drum6->SetActive(true);
    Counter counter;
    // Registered before DoLoading, since the changes it should hear of happen during that call.
    core->GetMessageHandler()->RegisterWindow(counter.Handle());
    core->DoLoading();
    QCoreApplication::processEvents();

    EXPECT_EQ(core->GetLanguage()->GetLanguage(), 0x0407);
    // Unit 0 here only serves to build an identifier; the lookup goes by the group number.
    UnitGroup *group = core->GetUnitsManager()->FindGroup(UnitsManager::MakeUnitId(pressureGroup, 0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetDisplayUnit(), chosenIndex);
    EXPECT_TRUE(drum5->IsActive());
    EXPECT_FALSE(drum6->IsActive()); // cleared: not among the saved choices
    KVListT<GenericChannel> *saved = core->GetHardwareManager()->SavedList(0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->Count(), 1); // only the active copy was saved
    EXPECT_EQ(saved->PeekFirst()->ChanID.ParamID, 5u);
    EXPECT_EQ(saved->PeekFirst()->ChanID.FileKey, 0u);
    EXPECT_EQ(core->GetSettings()->DefaultGraph.Smoothing, 2);
    EXPECT_EQ(core->GetSettings()->RunPaths[0], "Customer");
    EXPECT_EQ(core->GetSettings()->RunPaths[1], "");
    // One broadcast for the whole load, although the states of both channels were settled in it.
    EXPECT_EQ(counter.channelsChanged, 1);
    EXPECT_EQ(counter.languageChanged, 1);

    // Graph records are read by this separate call, into a slot of the core's own because no view
    // has registered a record here.
    core->LoadGraphSettings();
    ASSERT_EQ(core->GraphSettingsCount(), 1);
    EXPECT_EQ(core->GraphSettingsAt(0)->Smoothing, 3);
}

namespace {

// The section types of a saved container, in their order on disk: the
// section count at offset 8, then 42-byte table entries from offset 12, each
// beginning with its type.
std::vector<uint32_t> SectionTypesOnDisk(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads four bytes, lowest first, and gives 0 beyond the end, so a short or missing file
    // yields no types instead of a read past the buffer.
    auto u32 = [&](size_t at) {
        return at + 4 <= raw.size() ? uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
                                          uint32_t(raw[at + 3]) << 24
                                    : 0u;
    };
    std::vector<uint32_t> types;
    const uint32_t count = u32(8);
    // The limit of 1000 keeps a nonsensical count from filling memory. Entry 2, for example, has
    // its type at 12 + 84 = 96.
    for (uint32_t i = 0; i < count && i < 1000; ++i)
        types.push_back(u32(12 + 42 * size_t(i)));
    return types;
}

} // namespace

TEST_F(CoreTest, TextsThatAreEmptyOrZeroAreNotWrittenAtExit)
{
    // An empty text used to be written, so a cleared run base folder came
    // back empty at the next start instead of getting its default.
    {
        auto core = Start();
        core->DoLoading();
        GlobalSettings &s = *core->GetSettings();
        // Real texts, an empty one and the text "0" are mixed, so the file shows that the first
        // kind is stored and the other two are treated alike.
        s.RunPaths[0] = "Customer";
        s.RunPaths[1] = "0";
        s.RunPaths[2] = "";
        s.RunPaths[3] = "Final";
        s.LastRunFolder = "";
        s.RunWorkspace = "0";
        s.RunBaseFolder = "";
        ASSERT_EQ(core->Destroy(), 0);
    }
    KVFileHXRSettings file;
    file.FileName = app / "Users" / "Default.usr";
    ASSERT_EQ(file.Load(), 0);
    struct Case {
        const char *name;
        uint16_t (KVFileHXRSettings::*get)(std::string &) const;
        const char *stored; // null: no section
    };
    const Case cases[] = {
        {"run path 1", &KVFileHXRSettings::GetRunPath1, "Customer"},
        {"run path 2", &KVFileHXRSettings::GetRunPath2, nullptr},
        {"run path 3", &KVFileHXRSettings::GetRunPath3, nullptr},
        {"run path 4", &KVFileHXRSettings::GetRunPath4, "Final"},
        {"last run folder", &KVFileHXRSettings::GetLastRunFolder, nullptr},
        {"run workspace", &KVFileHXRSettings::GetRunWorkspace, nullptr},
        {"run base folder", &KVFileHXRSettings::GetRunBaseFolder, nullptr},
    };
    for (const Case &c : cases) {
        // A marker that must survive a failed read: a getter without a section returns 521 and
        // leaves the caller's text alone.
        std::string text = "untouched";
        const uint16_t found = (file.*c.get)(text);
        if (c.stored) {
            EXPECT_EQ(found, 0) << c.name;
            EXPECT_EQ(text, c.stored) << c.name;
        } else {
            EXPECT_EQ(found, 521) << c.name;
            EXPECT_EQ(text, "untouched") << c.name;
        }
    }

    auto core = Start();
    core->DoLoading();
    // With no section stored, the default takes effect; a stored empty text would have replaced
    // it.
    EXPECT_EQ(core->GetSettings()->RunBaseFolder, "C:\\DynoRuns");
    EXPECT_EQ(core->GetSettings()->RunPaths[0], "Customer");
    EXPECT_EQ(core->GetSettings()->RunPaths[1], "");
}

TEST_F(CoreTest, SectionsLieInTheOrderOfTheWritesAtExit)
{
    GraphSettings viewRecord;
    size_t groups = 0;
    {
        auto core = Start();
        core->DoLoading();
        core->GetSettings()->RunPaths[0] = "Customer";
        ASSERT_TRUE(core->AddGraphSettings(&viewRecord));
        auto *chosen = new GenericChannel;
        chosen->ChanID.Kind = 8;
        chosen->SetActive(true);
        ASSERT_TRUE(core->GetHardwareManager()->AddSavedChannel(chosen));
        // Asked for while the core still runs. The file gets one section of type 64 for each unit
        // group, even though no unit was changed here.
        groups = core->GetUnitsManager()->GetGroupList().size();
        ASSERT_EQ(core->Destroy(), 0);
    }
    // The user record, the texts, flags and values, the graph and channel
    // records, then the defaults; the header moves behind each of its later
    // field writes (the counts), so it lies before the unit choices; the
    // write time comes last.
    std::vector<uint32_t> expected = {27, 35, 70, 41, 42, 43, 65, 66, 67, 68, 71, 28, 29, 62, 69, 63, 26};
    // With three groups, for instance, the expected list would be the 17 types above, three times
    // 64 and then 32.
    expected.insert(expected.end(), groups, 64);
    expected.push_back(32);
    EXPECT_EQ(SectionTypesOnDisk(app / "Users" / "Default.usr"), expected);
}

TEST_F(CoreTest, GraphSlotsNeverPointAtAFreedRecord)
{
    // Loading again after a removal used to free a record that a moved-down
    // slot still pointed at.
    fs::create_directories(app / "Users");
    {
        KVFileHXRSettings file;
        file.FileName = app / "Users" / "Default.usr";
        KVUser user;
        file.WriteUser(user);
        // The file is built by hand, and the count is written along with the records, so the start
        // below finds exactly two.
        file.SetGraphCount(2);
        GraphSettings first, second;
        first.Smoothing = 7;
        second.Smoothing = 8;
        file.SetGraphSettings(0, first);
        file.SetGraphSettings(1, second);
        file.SetSavedChannelCount(0);
        ASSERT_EQ(file.SaveCurrent(), 0);
    }
    auto core = Start();
    core->LoadGraphSettings();
    ASSERT_EQ(core->GraphSettingsCount(), 2);
    // The pointer is kept past the removal on purpose; it is read again below to show that the
    // record was not freed.
    GraphSettings *removed = core->GraphSettingsAt(0);
    core->RemoveGraphSettings(removed);
    // The second record has moved down, so slot 0 now holds the one with smoothing 8.
    ASSERT_EQ(core->GraphSettingsCount(), 1);
    EXPECT_EQ(core->GraphSettingsAt(0)->Smoothing, 8);

    core->LoadGraphSettings(); // record 0 into the held slot, record 1 into a new one
    ASSERT_EQ(core->GraphSettingsCount(), 2);
    const int expected[] = {7, 8};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(core->GraphSettingsAt(i)->Smoothing, expected[i]) << i;
    EXPECT_EQ(removed->Smoothing, 7); // a removed record stays valid for its holder

    // Removing and loading over and over keeps every slot readable.
    for (int round = 0; round < 5; ++round) {
        // The last slot goes first. Removing slot 0 first would move the other record down and
        // leave index 1 without one.
        core->RemoveGraphSettings(core->GraphSettingsAt(1));
        core->RemoveGraphSettings(core->GraphSettingsAt(0));
        core->LoadGraphSettings();
        ASSERT_EQ(core->GraphSettingsCount(), 2);
        // The stored values are 7 and 8, so anything smaller would mean a slot with defaults or
        // with memory no longer in use.
        for (int i = 0; i < 2; ++i)
            EXPECT_GE(core->GraphSettingsAt(i)->Smoothing, 7) << round << ":" << i;
    }
    core->Destroy();
}

TEST_F(CoreTest, GraphViewsRegisteredBeforeALoadTakeTheirStoredRecords)
{
    // The workspace loader creates the graph views (each registers its own
    // record) and then loads: the views' records used to stay at their
    // defaults while the stored ones went into slots nobody read, so a
    // graph's channel choices were lost on every restart.
    fs::create_directories(app / "Users");
    {
        KVFileHXRSettings file;
        file.FileName = app / "Users" / "Default.usr";
        KVUser user;
        file.WriteUser(user);
        file.SetGraphCount(3);
        for (uint16_t i = 0; i < 3; ++i) {
            GraphSettings stored;
            // Each record gets its own smoothing (1 to 3) and channel type (40 to 42), so a record
            // landing in the wrong slot shows up.
            stored.Smoothing = 1 + i;
            stored.YChannels[0].TypeID = static_cast<uint16_t>(40 + i);
            file.SetGraphSettings(i, stored);
        }
        file.SetSavedChannelCount(0);
        ASSERT_EQ(file.SaveCurrent(), 0);
    }
    auto core = Start();
    // Registered in this order, the two views stand for slots 0 and 1 and should take stored
    // records 0 and 1.
    GraphSettings first, second;
    ASSERT_TRUE(core->AddGraphSettings(&first));
    ASSERT_TRUE(core->AddGraphSettings(&second));
    core->LoadGraphSettings();
    EXPECT_EQ(first.Smoothing, 1);
    EXPECT_EQ(first.YChannels[0].TypeID, 40);
    EXPECT_EQ(second.Smoothing, 2);
    EXPECT_EQ(second.YChannels[0].TypeID, 41);
    ASSERT_EQ(core->GraphSettingsCount(), 3) << "the third record in a slot of the core's own";
    EXPECT_EQ(core->GraphSettingsAt(2)->Smoothing, 3);
    // These records are locals declared after the core and so die before it. They are taken out
    // first, so that the core keeps no pointer to them.
    core->RemoveGraphSettings(&first);
    core->RemoveGraphSettings(&second);
    core->Destroy();
}

TEST_F(CoreTest, UnknownUnitIdsAndUnsafeUserFileNamesAreIgnored)
{
    fs::create_directories(app / "Users");
    {
        KVFileHXRSettings file;
        file.FileName = app / "Users" / "Default.usr";
        KVUser user;
        // Seen from the Users folder, this name leads to the parent of the program folder. The
        // core must stay with Default.usr instead.
        user.UserFileName = "../../escaped.usr";
        file.WriteUser(user);
        file.SetUnitGroupCount(2);
        // The first choice names an existing group with an unknown unit, the second an unknown
        // group, so both ways of failing are covered.
        file.SetUnitChoice(0, static_cast<uint32_t>(UnitsManager::MakeUnitId(1, 99))); // no such unit
        file.SetUnitChoice(1, static_cast<uint32_t>(UnitsManager::MakeUnitId(300, 1))); // no such group
        file.SetGraphCount(0);
        file.SetSavedChannelCount(0);
        ASSERT_EQ(file.SaveCurrent(), 0);
    }
    auto core = Start();
    core->DoLoading();
    UnitGroup *group = core->GetUnitsManager()->FindGroup(UnitsManager::MakeUnitId(1, 0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetDisplayUnit(), 6); // the default of group 1 stays
    EXPECT_EQ(core->UserSettingsPath(), app / "Users" / "Default.usr");
    core->Destroy();
    // Checked after Destroy, because that is when the settings are written. The name resolves to
    // the second path; the first would be hit if one level less were climbed.
    EXPECT_FALSE(fs::exists(app / "escaped.usr"));
    EXPECT_FALSE(fs::exists(app.parent_path() / "escaped.usr"));
}

TEST_F(CoreTest, SavedIdentityWithoutAFreeListIsDropped)
{
    auto core = Start();
    HardwareManager *hw = core->GetHardwareManager();
    // Kinds 100 to 115 are 16 different identities, and each takes up one saved list, which leaves
    // none free.
    for (uint16_t kind = 100; kind < 116; ++kind) {
        auto *c = new GenericChannel;
        c->ChanID.Kind = kind;
        ASSERT_TRUE(hw->AddSavedChannel(c));
    }
    auto *late = new GenericChannel;
    late->ChanID.Kind = 8;
    EXPECT_FALSE(hw->AddSavedChannel(late));
    // A refused channel stays with the caller, so the test frees it itself.
    delete late;
    auto *same = new GenericChannel;
    // Kind 105 was the sixth identity added, so it owns list 5. A channel of a known identity
    // joins that list and needs no free one.
    same->ChanID.Kind = 105;
    EXPECT_TRUE(hw->AddSavedChannel(same));
    EXPECT_EQ(hw->SavedList(5)->Count(), 2);
}

namespace {

// A data intercept that replays nothing and only remembers whether it was started and in which
// mode.
class Replay : public DataIntercept {
public:
    void Start(uint8_t mode) override
    {
        running = true;
        startedMode = mode;
    }
    void Stop() override { running = false; }
    bool IsRunning() override { return running; }
    bool IsEnabled() override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    bool running = false;
    bool enabled = true;
    uint8_t startedMode = 0;
};

// Creates its Replay in Open and deletes it in Close. The static pointer lets the test reach the
// object that the plug-in manager opened.
class ReplayPlugin : public Plugin {
public:
    static inline Replay *last = nullptr;
    ReplayPlugin(const PluginInfo &info, PluginItem *item) : Plugin(info)
    {
        // The guard gets the address of the member, not its value, so it sees the object that Open
        // creates later. The parameter hides the member of the same name, hence this->info.
        this->info.guard.SetObject(&m_object);
        this->info.guard.SetItem(item);
    }
    uint16_t Open() override
    {
        m_object = new Replay;
        last = m_object;
        return 0;
    }
    void Close() override
    {
        // The static pointer is not cleared here, so it may be read only while the plug-in is
        // open.
        delete m_object;
        m_object = nullptr;
    }

private:
    Replay *m_object = nullptr;
};

class ReplayCreator : public TPluginCreator<ReplayPlugin> {
public:
    ReplayCreator()
    {
        info.name = "DIREplay";
        info.type = PluginInfo::kTypeDataIntercept;
        info.identifier.SetText("0123456789ABCDEF0123456789ABCDEF");
    }
};

} // namespace

TEST_F(CoreTest, DoLoadingStartsTheDataIntercepts)
{
    // Declared before the core so that it is destroyed after it, as the core's manager holds a
    // pointer to it.
    ReplayCreator creator;
    auto core = Start();
    // Has to come after Start, which sets up the manager, and before DoLoading, which opens and
    // starts the intercepts.
    core->GetPluginManager()->RegisterCreator(&creator);
    core->DoLoading();
    ASSERT_NE(ReplayPlugin::last, nullptr);
    EXPECT_TRUE(ReplayPlugin::last->running);
    EXPECT_EQ(ReplayPlugin::last->startedMode, 1);
    EXPECT_EQ(core->GetPluginManager()->OpenCount(), 1);
    core->Destroy(); // closes the plug-in before the creator goes
    EXPECT_EQ(creator.liveInstances, 0);
}

TEST(HighResTimer, WithoutACounterItIsInvalid)
{
    // The second member is the counter's ticks per second. A rate of 0 means there is no counter,
    // and the elapsed time must then be 0 and not the result of a division by zero.
    HighResTimer none(HighResTimer::Counter{[] { return int64_t(0); }, 0});
    EXPECT_FALSE(none.IsValid());
    none.Start();
    EXPECT_DOUBLE_EQ(none.ElapsedMs(), 0.0);

    int64_t ticks = 1000;
    // The lambda reads the local by reference, so the test moves time by hand: 2500 ticks at 1000
    // per second are 2500 ms.
    HighResTimer fake(HighResTimer::Counter{[&] { return ticks; }, 1000});
    ASSERT_TRUE(fake.IsValid());
    fake.Start();
    ticks += 2500;
    EXPECT_DOUBLE_EQ(fake.ElapsedMs(), 2500.0);
    EXPECT_TRUE(fake.IsRunning());
    fake.Stop();
    EXPECT_FALSE(fake.IsRunning());
}

namespace {

// Takes what the program would show in a message box.
class Notices : public IUserNotifier {
public:
    // Installs itself for its own lifetime. Declare it before the core, so that it still takes
    // messages while the core closes.
    Notices() { SetUserNotifier(this); }
    ~Notices() override { SetUserNotifier(nullptr); }
    void ShowMessage(const std::string &text, const std::string &caption) override
    {
        texts.push_back(caption + "|" + text);
    }
    std::vector<std::string> texts;
};

std::vector<uint8_t> Bytes(const fs::path &path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files beside the settings file whose names say they were refused.
std::vector<fs::path> RefusedBeside(const fs::path &file)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(file.filename().string() + ".refused-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

} // namespace

// A damaged settings file used to be dropped without a word and replaced by
// the defaults at the close, the user's channel choices with it. Now the
// user is told which file and where it was kept, the damaged bytes are kept
// aside, and every setting that still reads is used and saved again.
TEST_F(CoreTest, ADamagedSettingsFileIsKeptAsideAndWhatStillReadsIsUsed)
{
    const fs::path usr = app / "Users" / "Default.usr";
    {
        auto core = Start();
        core->DoLoading();
        core->GetSettings()->PlugFires = 360;
        core->GetSettings()->RunPaths[0] = "Customer";
        core->GetLanguage()->SelectLanguage(0x0407);
        // Three choices, so that losing the middle one can be told from losing all or only the
        // last.
        for (uint32_t param : {1u, 15u, 22u}) {
            auto *chosen = new GenericChannel;
            chosen->ChanID.Kind = 8;
            chosen->ChanID.TypeID = 2;
            chosen->ChanID.ParamID = param;
            chosen->SetActive(true);
            ASSERT_TRUE(core->GetHardwareManager()->AddSavedChannel(chosen));
        }
        ASSERT_EQ(core->Destroy(), 0);
    }
    // Taken once and copied for each case, so the damage of one case does not carry over into the
    // next.
    const std::vector<uint8_t> intact = Bytes(usr);
    KVFileHXRSettings layout;
    layout.FileName = usr;
    ASSERT_EQ(layout.Load(), 0);
    // Where the sections lie: the table entry's offset, then the length.
    const auto sectionAt = [&](uint32_t type, uint16_t index) {
        for (const KVFileToCEntry &e : layout.Entries())
            if (e.Type == type && e.Index == index)
                return size_t{e.Offset};
        // Records a test failure if the section is missing; the 0 returned only lets the lambda
        // finish.
        ADD_FAILURE() << type;
        return size_t{0};
    };
    // Index 1 is the second choice, the one with parameter 15. Damage inside it should cost that
    // choice alone.
    const size_t secondChoice = sectionAt(29, 1) + 5;
    // Cutting the file here keeps the sections that lie before it, the channel choices among them,
    // and loses the language, which then falls back to 0x0409.
    const size_t languageAt = sectionAt(63, 0);

    struct Case {
        const char *damage;
        std::function<void(std::vector<uint8_t> &)> apply;
        uint16_t plugFires; // what the start took
        std::vector<uint32_t> choices; // saved again at the close
        uint16_t language;
    };
    // The first case spoils only the last byte, so everything still reads although the file counts
    // as damaged. In the last two nothing can be read, so the defaults 720 and 0x0409 apply and no
    // choices remain.
    const Case cases[] = {
        {"checksum", [](auto &b) { b.back() ^= 0xFF; }, 360, {1, 15, 22}, 0x0407},
        {"a byte of a channel choice's identifier", [&](auto &b) { b[secondChoice + 4 + 20] = 'x'; }, 360, {1, 22}, 0x0407},
        {"truncated before the language", [&](auto &b) { b.resize(languageAt); }, 360, {1, 15, 22}, 0x0409},
        {"foreign file", [](auto &b) { b.assign(200, 'x'); }, 720, {}, 0x0409},
        {"empty", [](auto &b) { b.clear(); }, 720, {}, 0x0409},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.damage);
        // Files kept aside by the case before are cleared away, so that the count of one further
        // down concerns this case only.
        for (const fs::path &old : RefusedBeside(usr))
            fs::remove(old);
        std::vector<uint8_t> damaged = intact;
        c.apply(damaged);
        {
            std::ofstream out(usr, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        }
        // In place before the start, since the damage is noticed while the core loads.
        Notices notices;
        auto core = Start();
        core->DoLoading();
        EXPECT_EQ(core->GetSettings()->PlugFires, c.plugFires);
        EXPECT_EQ(core->GetLanguage()->GetLanguage(), c.language);
        EXPECT_EQ(core->UserSettingsPath(), usr);

        const std::vector<fs::path> kept = RefusedBeside(usr);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Bytes(kept[0]), damaged) << "kept as it was";
        // The message need not have arrived when DoLoading returns, hence the wait; after it there
        // must be exactly one.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !notices.texts.empty(); }));
        ASSERT_EQ(notices.texts.size(), 1u);
        const std::string &text = notices.texts[0];
        EXPECT_EQ(text.rfind("Warning!|The settings file \"" + usr.string() + "\" is damaged", 0), 0u) << text;
        EXPECT_NE(text.find("kept as \"" + kept[0].string() + "\""), std::string::npos) << text;
        // The cases without choices are those where nothing could be read; the damaged file has
        // then been moved away and no new one appears before the close.
        EXPECT_EQ(fs::exists(usr), !c.choices.empty()) << "what was read is in the file's place at once";

        ASSERT_EQ(core->Destroy(), 0);
        KVFileHXRSettings back;
        back.FileName = usr;
        // Loading without an error shows that the close has replaced the damaged file with an
        // intact one.
        ASSERT_EQ(back.Load(), 0);
        uint32_t count = 0;
        ASSERT_EQ(back.GetSavedChannelCount(count), 0);
        std::vector<uint32_t> choices;
        for (uint16_t i = 0; i < count; ++i) {
            ChannelID id;
            // A choice that does not read is left out, so the comparison below fails on the
            // shorter list.
            if (back.GetSavedChannel(i, id) == 0)
                choices.push_back(id.ParamID);
        }
        EXPECT_EQ(choices, c.choices);
        // Starts at 0, which no case expects, so a missing section fails the comparison without a
        // check of the getter's result.
        uint16_t plugFires = 0;
        back.GetPlugFires(plugFires);
        EXPECT_EQ(plugFires, c.plugFires);
        EXPECT_EQ(RefusedBeside(usr).size(), 1u) << "the close writes the file, nothing else";
    }
}

TEST_F(CoreTest, AnIntactOrMissingSettingsFileIsReadWithoutAWord)
{
    const fs::path usr = app / "Users" / "Default.usr";
    // Lives across both starts, so a message from either would be caught.
    Notices notices;
    for (int start = 0; start < 2; ++start) { // without a file, then with the one the first close wrote
        auto core = Start();
        core->DoLoading();
        ASSERT_EQ(core->Destroy(), 0);
        // Gives a message still waiting in the event queue its chance to arrive; without this the
        // empty list below would prove little.
        QCoreApplication::processEvents();
        EXPECT_TRUE(fs::is_regular_file(usr));
    }
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_TRUE(RefusedBeside(usr).empty());
}
